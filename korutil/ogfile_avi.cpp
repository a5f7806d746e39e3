// OGFile kind 128: an AVI movie of uncompressed 8- or 24-bit DIBs, or of
// Motion-JPEG frames (flag OGFILE_MJPEG, or $KOR_AVI_CODEC=mjpeg[:QUALITY];
// $KOR_AVI_CODEC=raw keeps DIBs), with an optional PCM sound stream that
// runs about three quarters of a second ahead of the pictures. Chunks go
// out in the order they are handed in, so sound and pictures interleave;
// past 1 GB the file continues in OpenDML parts. The streams are fixed at
// the first frame: sound is asked for before it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korutil/aviwrite.h"
#include "korutil/bytes.h"
#include "korutil/jpegframe.h"
#include "korutil/ogfile.h"

namespace {

const int32_t kDefaultQuality = 90;

struct AviOut {
  bool mjpeg;
  int32_t quality;
  uint8_t header[40 + 1024];  // BITMAPINFOHEADER and palette (8-bit)
  uint32_t headerSize;
  uint8_t palette[1024];      // the palette of the frame before (blue, green, red, 0)
  bool started;               // the streams are fixed
  bool soundAsked;            // OGFilePutSoundAmount was called
  bool soundFailed;
  uint8_t* pending;           // sound handed in before the first frame
  uint32_t pendingSize, pendingRoom;
};

// $KOR_AVI_CODEC: "mjpeg" or "mjpeg:QUALITY" (1 to 100) asks for
// Motion-JPEG, "raw" for DIBs; anything else leaves the flag's choice.
void Codec(uint32_t flags, AviOut* a) {
  a->mjpeg = (flags & OGFILE_MJPEG) != 0;
  a->quality = kDefaultQuality;
  const char* e = getenv("KOR_AVI_CODEC");
  if (!e) return;
  if (!strncmp(e, "mjpeg", 5) && (!e[5] || e[5] == ':')) {
    a->mjpeg = true;
    const int q = e[5] ? atoi(e + 6) : 0;
    if (q >= 1 && q <= 100) a->quality = q;
  } else if (!strcmp(e, "raw")) {
    a->mjpeg = false;
  }
}

bool Create(OGFile* og, uint32_t flags) {
  if (!OGFileMayWrite(og, og->name, flags)) return false;
  AviOut* a = (AviOut*)kormalloc(sizeof(AviOut));
  if (!a) {
    OGFileFail(og, nullptr, "Out of memory.");
    return false;
  }
  memset(a, 0, sizeof *a);
  Codec(flags, a);
  KORAVIInit();
  const uint32_t bits = a->mjpeg ? 24 : (uint32_t)og->depth;
  og->stride = (bits * og->width + 31) / 32 * 4;
  og->bitmap = (uint8_t*)kormalloc((int32_t)(og->stride * og->height));
  char why[MOVIE_WHY_SIZE] = "";
  if (og->bitmap) og->avi = AviWriterCreate(og->name, AVIW_OPENDML, 0, why);
  if (!og->avi) {
    if (!og->bitmap) snprintf(why, sizeof why, "Out of memory.");
    OGFileFail(og, why, "Error creating the output AVI file.");
    korfree(og->bitmap);
    og->bitmap = nullptr;
    korfree(a);
    return false;
  }
  a->headerSize = AviBitmapInfo(a->header, (int32_t)og->width, (int32_t)og->height, bits,
                                a->mjpeg ? FourCC("MJPG") : 0, a->palette, bits == 8 ? 256 : 0);
  og->aviOpen = 1;
  og->priv = a;
  return true;
}

// The palette of an 8-bit frame as blue, green, red, 0.
void Bgr0(const uint8_t* rgb, uint8_t* out) {
  for (int i = 0; i < 256; i++)
    out[4 * i] = rgb[3 * i + 2], out[4 * i + 1] = rgb[3 * i + 1], out[4 * i + 2] = rgb[3 * i], out[4 * i + 3] = 0;
}

void PutPending(OGFile* og, AviOut* a) {
  if (a->pendingSize && !AviWriterPut((AviWriter*)og->avi, og->soundStream, a->pending, a->pendingSize, 1))
    og->error = 1;
  korfree(a->pending);
  a->pending = nullptr;
  a->pendingSize = a->pendingRoom = 0;
}

// The streams at the first frame: the video stream (with that frame's
// palette), then the sound stream when sound was asked for.
void Start(OGFile* og, AviOut* a, const uint8_t* palette) {
  AviWriter* w = (AviWriter*)og->avi;
  a->started = true;
  if (og->depth == 8 && !a->mjpeg) {
    Bgr0(palette, a->palette);
    memcpy(a->header + 40, a->palette, 1024);
  }
  const uint32_t handler = a->mjpeg ? FourCC("MJPG") : 0;  // 0: uncompressed
  og->videoStream = AviWriterAddVideo(w, handler, og->rateNum, og->rateDen, a->header, a->headerSize);
  if (og->videoStream < 0) og->error = 1;
  if (a->soundAsked && !a->soundFailed) {
    uint8_t format[18];
    const uint32_t size = AviWaveFormat(format, og->pcmChannels, og->pcmRate, og->pcmBits);
    og->soundStream = AviWriterAddSound(w, format, size);
    if (og->soundStream < 0) {
      og->error = 1;
      return;
    }
    AviWriterSetInitialFrames(w, og->soundStream, og->soundPreroll / og->pcmBlock);
    PutPending(og, a);
  }
}

void Put(OGFile* og, const uint8_t* pixels, const uint8_t* palette) {
  AviOut* a = (AviOut*)og->priv;
  AviWriter* w = (AviWriter*)og->avi;
  if (!a->started) {
    Start(og, a, palette);
  } else if (og->depth == 8 && !a->mjpeg) {
    // A changed palette goes out before the frame that shows it.
    uint8_t now[1024];
    Bgr0(palette, now);
    if (memcmp(now, a->palette, 1024)) {
      uint32_t first = 0, last = 255;
      while (!memcmp(now + 4 * first, a->palette + 4 * first, 4)) first++;
      while (!memcmp(now + 4 * last, a->palette + 4 * last, 4)) last--;
      if (!AviWriterPutPalette(w, og->videoStream, first, last - first + 1, now + 4 * first)) og->error = 1;
      memcpy(a->palette, now, 1024);
    }
  }
  bool ok;
  if (a->mjpeg) {
    // Top row first, 24 bits.
    OGFileFillRows(og, pixels, palette, og->bitmap, (int32_t)og->stride, 24);
    uint8_t* jpeg = nullptr;
    uint32_t size = 0;
    ok = JpegFrameEncode(og->bitmap, (int32_t)og->stride, 24, og->width, og->height, a->quality, &jpeg, &size) &&
         AviWriterPut(w, og->videoStream, jpeg, size, 1);
    og->bytes += size + 8;
    korfree(jpeg);
  } else {
    // DIB rows bottom-up.
    OGFileFillRows(og, pixels, palette, og->bitmap + (size_t)og->stride * (og->height - 1), -(int32_t)og->stride,
                   og->depth);
    ok = AviWriterPut(w, og->videoStream, og->bitmap, og->stride * og->height, 1);
    og->bytes += og->stride * og->height + 8;
  }
  if (!ok) og->error = 1;
}

}  // namespace

extern "C" uint32_t OGFilePutSoundAmount(OGFile* og, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (!og || og->kind != OGFILE_AVI || !og->priv) return 0;
  AviOut* a = (AviOut*)og->priv;
  if (!a->soundAsked) {
    a->soundAsked = true;
    if (a->started || !rate || rate > 1000000 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
      a->soundFailed = true;
      OGFileFail(og, a->started ? "Sound must be asked for before the first frame." : nullptr,
                 "Error creating the output sound track.");
      return 0;
    }
    og->pcmTag = 1;
    og->pcmChannels = (uint16_t)channels;
    og->pcmRate = rate;
    og->pcmBits = (uint16_t)bits;
    og->pcmBlock = (uint16_t)(bits * channels / 8);
    og->pcmBytesPerSecond = rate * og->pcmBlock;
    // About three quarters of a second, in whole groups of 4 samples.
    og->soundPreroll = ((rate * 3 / 4 + 3) & ~3u) * og->pcmBlock;
    const uint64_t total = (uint64_t)og->pcmBytesPerSecond * og->frames * og->rateDen / og->rateNum;
    og->soundTotal = og->soundLeft = (uint32_t)((total > 0xFFFFFFF0u ? 0xFFFFFFF0u : total) / og->pcmBlock * og->pcmBlock);
  }
  if (a->soundFailed) return 0;
  const int64_t due = (int64_t)((uint64_t)og->pcmBytesPerSecond * og->frame * og->rateDen / og->rateNum) +
                      og->soundPreroll - og->soundBytes;
  if (due <= 0) return 0;
  const uint32_t amount = due < (int64_t)og->soundLeft ? (uint32_t)due : og->soundLeft;
  return amount / og->pcmBlock * og->pcmBlock;
}

extern "C" void OGFilePutSound(OGFile* og, const void* sound, uint32_t bytes) {
  if (!og || og->kind != OGFILE_AVI || !og->priv || !sound) return;
  AviOut* a = (AviOut*)og->priv;
  if (!a->soundAsked || a->soundFailed || !og->pcmBlock) return;
  bytes = bytes / og->pcmBlock * og->pcmBlock;
  if (!bytes) return;
  if (!a->started) {
    // Held until the first frame fixes the streams.
    if ((uint64_t)a->pendingSize + bytes > 0x7FFFFFF0u) {
      og->error = 1;
      return;
    }
    if (a->pendingSize + bytes > a->pendingRoom) {
      const uint32_t room = (a->pendingSize + bytes) * 2 > 0x7FFFFFF0u ? 0x7FFFFFF0u : (a->pendingSize + bytes) * 2;
      uint8_t* p = (uint8_t*)kormalloc((int32_t)room);
      if (!p) {
        og->error = 1;
        return;
      }
      if (a->pendingSize) memcpy(p, a->pending, a->pendingSize);
      korfree(a->pending);
      a->pending = p;
      a->pendingRoom = room;
    }
    memcpy(a->pending + a->pendingSize, sound, bytes);
    a->pendingSize += bytes;
  } else if (!AviWriterPut((AviWriter*)og->avi, og->soundStream, sound, bytes, 1)) {
    og->error = 1;
  }
  og->soundSamples += bytes / og->pcmBlock;
  og->soundBytes += bytes;
  og->soundLeft = bytes < og->soundLeft ? og->soundLeft - bytes : 0;
  og->bytes += bytes + 8;
}

namespace {

uint32_t Close(OGFile* og) {
  AviOut* a = (AviOut*)og->priv;
  AviWriter* w = (AviWriter*)og->avi;
  // A movie without frames still gets its streams.
  if (!a->started) {
    static const uint8_t kBlack[768] = {0};
    Start(og, a, kBlack);
  }
  char why[MOVIE_WHY_SIZE] = "";
  const char* name = og->name;
  bool ok = !og->error;
  // Fewer frames than announced (a run kept when cut short): the sound that
  // ran ahead of the pictures goes.
  if (ok && og->frame < og->frames && og->soundStream >= 0 && og->pcmBlock && og->rateNum)
    AviWriterTrim(w, og->soundStream, (uint64_t)og->pcmRate * og->frame * og->rateDen / og->rateNum);
  if (ok) {
    ok = AviWriterClose(w, why);
  } else {
    AviWriterDiscard(w);
  }
  if (!ok && why[0] && og->callback) og->callback(why, 1);
  korfree(a->pending);
  korfree(og->bitmap);
  og->bitmap = nullptr;
  korfree(a);
  og->priv = nullptr;
  og->avi = nullptr;
  og->aviOpen = 0;
  if (!ok) return 0;
  const uint32_t size = korfilesize(name);
  return size;
}

}  // namespace

const OGFileOps OGFileAvi = {Create, Put, Close};
