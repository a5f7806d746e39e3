// AVI video streams: the table of codings and frame decoding into the
// picture (native depth), then conversion to the depth the caller asks for.
#include <stdio.h>
#include <string.h>

#include "common/rational.h"
#include "korutil/avi.h"
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"
#include "korutil/pixels.h"

// These are the bitmap header's compression values. Any value above kBiBitfields is a FourCC,
// which is reread big-endian in AviVideoOpen.
enum { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// Rows of the picture carry no padding: picturePitch is width times bytes per pixel.
static uint8_t* Row(AviVideo* v, uint32_t y) { return v->picture + (size_t)y * v->picturePitch; }

// ---------------------------------------------------------------- plain DIBs
static bool DecodeDib(AviVideo* v, const uint8_t* d, uint32_t size, char* why) {
  // Stored rows are padded to 4 bytes, but the last row only needs its own bytes. For example,
  // width 10 at 4 bits gives rowBytes 5 and stride 8. Rows are stored bottom-up unless the
  // header's height was negative.
  const uint32_t bits = v->bitCount;
  const uint64_t stride = ((uint64_t)bits * v->width + 31) / 32 * 4;
  const uint64_t rowBytes = ((uint64_t)bits * v->width + 7) / 8;
  if (size < stride * (v->height - 1) + rowBytes)
    return MovieWhy(why, "A frame holds %u bytes; its picture needs %llu.", size,
                    (unsigned long long)(stride * v->height));
  for (uint32_t y = 0; y < v->height; y++) {
    const uint8_t* s = d + stride * (v->topDown ? y : v->height - 1 - y);
    uint8_t* o = Row(v, y);
    if (bits >= 8) {
      memcpy(o, s, (size_t)rowBytes);
    } else {
      // Pixels below 8 bits are unpacked to one index byte each, highest bits first. At 4 bits, x
      // = 1 shifts by 8 - 4 - 4 = 0, which takes the low nibble.
      const uint32_t per = 8 / bits, mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < v->width; x++)
        o[x] = (uint8_t)(s[x / per] >> (8 - bits - (x % per) * bits) & mask);
    }
  }
  return true;
}

// 5-6-5 pictures are widened to 24 bits.
static bool DecodeDib565(AviVideo* v, const uint8_t* d, uint32_t size, char* why) {
  const uint64_t stride = ((uint64_t)16 * v->width + 31) / 32 * 4;
  if (size < stride * (v->height - 1) + 2ull * v->width)
    return MovieWhy(why, "A frame holds %u bytes; its picture needs %llu.", size,
                    (unsigned long long)(stride * v->height));
  for (uint32_t y = 0; y < v->height; y++) {
    const uint8_t* s = d + stride * (v->topDown ? y : v->height - 1 - y);
    uint8_t* o = Row(v, y);
    for (uint32_t x = 0; x < v->width; x++) {
      const uint32_t p = KorLe16(s + 2 * x);
      // Each channel is widened by repeating its top bits in the low bits, so 31 becomes 248 | 7 =
      // 255. The output bytes are blue, green, red.
      const uint32_t r = p >> 11, g = p >> 5 & 63, b = p & 31;
      o[3 * x] = (uint8_t)(b << 3 | b >> 2);
      o[3 * x + 1] = (uint8_t)(g << 2 | g >> 4);
      o[3 * x + 2] = (uint8_t)(r << 3 | r >> 2);
    }
  }
  return true;
}

// ---------------------------------------------------------------- RLE
// Run-length pictures, bottom row first, drawn over the picture before
// (delta frames leave the pixels they skip). bits: 8 or 4.
static bool DecodeRle(AviVideo* v, const uint8_t* d, uint32_t size, uint32_t bits, char* why) {
  // x is the column and y the row counted from the bottom. Row h - 1 - y flips the picture into
  // top-down order.
  const uint32_t w = v->width, h = v->height;
  uint32_t x = 0, y = 0, p = 0;
  while (p + 2 <= size) {
    const uint32_t count = d[p], value = d[p + 1];
    p += 2;
    if (count) {
      // A run must fit in what is left of the current row. A run after the last row is rejected
      // instead of written.
      if (y >= h || count > w - x) return MovieWhy(why, "A run-length run goes past the end of its row.");
      uint8_t* o = Row(v, h - 1 - y) + x;
      if (bits == 8) {
        memset(o, (int)value, count);
      } else {
        // At 4 bits, a run alternates the high and low nibble of value.
        for (uint32_t i = 0; i < count; i++) o[i] = (uint8_t)(i & 1 ? value & 15 : value >> 4);
      }
      x += count;
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      y++;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move right and up
      if (p + 2 > size) break;
      x += d[p];
      y += d[p + 1];
      p += 2;
      if (x > w || y > h) return MovieWhy(why, "A run-length move goes past the picture.");
    } else {  // literal pixels, padded to 16 bits
      // Literal pixels use whole bytes and are padded to an even count. For example, 5 pixels at 4
      // bits take 3 bytes, and p advances by 4.
      const uint32_t bytes = bits == 8 ? value : (value + 1) / 2;
      if (bytes > size - p) return MovieWhy(why, "A run-length frame ends inside its literal pixels.");
      if (y >= h || value > w - x) return MovieWhy(why, "A run-length run goes past the end of its row.");
      uint8_t* o = Row(v, h - 1 - y) + x;
      if (bits == 8) {
        memcpy(o, d + p, value);
      } else {
        for (uint32_t i = 0; i < value; i++) o[i] = (uint8_t)(i & 1 ? d[p + i / 2] & 15 : d[p + i / 2] >> 4);
      }
      x += value;
      p += bytes + (bytes & 1);
    }
  }
  return true;  // no end code: the picture as far as it went
}

static bool DecodeRle8(AviVideo* v, const uint8_t* d, uint32_t size, char* why) {
  return DecodeRle(v, d, size, 8, why);
}
static bool DecodeRle4(AviVideo* v, const uint8_t* d, uint32_t size, char* why) {
  return DecodeRle(v, d, size, 4, why);
}

// ---------------------------------------------------------------- JPEG
static bool DecodeJpeg(AviVideo* v, const uint8_t* d, uint32_t size, char* why) {
  // The decoder writes straight into the picture at 24 bits, so each JPEG frame stands alone.
  return JpegFrameDecode(v->jpeg, d, size, v->picture, (int32_t)v->picturePitch, 24, v->width, v->height,
                         why);
}

// The third field is keyOnly. Codings marked 1 decode every frame without the one before it. The
// run-length codings are marked 0 because their frames draw over the previous picture. kDib and
// kDib565 are chosen by bit count and colour masks, not by looking them up in kCodecs.
static const AviVideoCodec kDib = {kBiRgb, "uncompressed", 1, DecodeDib};
static const AviVideoCodec kDib565 = {kBiBitfields, "5-6-5", 1, DecodeDib565};
static const AviVideoCodec kCodecs[] = {
    {kBiRle8, "RLE8", 0, DecodeRle8},
    {kBiRle4, "RLE4", 0, DecodeRle4},
    {FourCC("MJPG"), "Motion-JPEG", 1, DecodeJpeg},
    {FourCC("mjpg"), "Motion-JPEG", 1, DecodeJpeg},
    {FourCC("AVRn"), "Motion-JPEG", 1, DecodeJpeg},
    {FourCC("AVDJ"), "Motion-JPEG", 1, DecodeJpeg},
    {FourCC("dmb1"), "Motion-JPEG", 1, DecodeJpeg},
    {FourCC("JPEG"), "JPEG", 1, DecodeJpeg},
    {FourCC("jpeg"), "JPEG", 1, DecodeJpeg},
};

// Accepts null and partly built objects, which is how Fail releases a stream that was half opened.
void AviVideoClose(AviVideo* v) {
  if (!v) return;
  JpegFrameFree(v->jpeg);
  korfree(v->picture);
  korfree(v->data);
  memset(v, 0, sizeof *v);
  korfree(v);
}

static AviVideo* Fail(AviVideo* v) {
  AviVideoClose(v);
  return nullptr;
}

// Checks the stream's bitmap header and picks a decoder, picture depth, palette and frame rate.
// The picture buffer itself is made later by AviVideoGet.
AviVideo* AviVideoOpen(AviFile* a, int stream, char* why) {
  if (stream < 0 || (uint32_t)stream >= a->streamCount || a->streams[stream].type != FourCC("vids")) {
    MovieWhy(why, "The file has no such video stream.");
    return nullptr;
  }
  const AviStream* s = &a->streams[stream];
  AviVideo* v = (AviVideo*)kormalloc(sizeof(AviVideo));
  if (!v) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  memset(v, 0, sizeof *v);
  v->avi = a;
  v->stream = stream;
  // A pictureFrame of -1 means the picture holds no decoded frame.
  v->pictureFrame = -1;
  const uint8_t* f = s->format;
  if (!f || s->formatSize < 40) {
    MovieWhy(why, "The video stream has no picture format.");
    return Fail(v);
  }
  const uint32_t headerSize = KorLe32(f);
  const int32_t w = (int32_t)KorLe32(f + 4), h = (int32_t)KorLe32(f + 8);
  v->bitCount = KorLe16(f + 14);
  const uint32_t comp = KorLe32(f + 16);
  // Small values are the plain compression numbers. Any other value is reread big-endian so that
  // it compares equal to the FourCC entries in kCodecs.
  v->compression = comp <= kBiBitfields ? comp : KorBe32(f + 16);
  v->topDown = h < 0;
  v->width = w < 0 ? 0u : (uint32_t)w;
  // A negative height marks top-down rows, and its magnitude is the height. A negative width
  // becomes 0 and is rejected below.
  v->height = h < 0 ? (uint32_t)(-(int64_t)h) : (uint32_t)h;
  if (!v->width || !v->height || v->width > AVI_MAX_SIDE || v->height > AVI_MAX_SIDE ||
      (uint64_t)v->width * v->height > AVI_MAX_PIXELS) {
    MovieWhy(why, "The video picture size %d x %d cannot be read.", w, h);
    return Fail(v);
  }
  // The coding.
  char code[5];
  if (v->compression == kBiRgb || v->compression == kBiBitfields) {
    const uint32_t b = v->bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
      MovieWhy(why, "Uncompressed video of %u bits per pixel cannot be read.", b);
      return Fail(v);
    }
    v->codec = &kDib;
    // Formats of 8 bits or fewer keep one palette index per byte. Wider formats keep their own
    // depth.
    v->depth = b <= 8 ? 8 : (int32_t)b;
    if (v->compression == kBiBitfields) {
      // The red and green masks follow the 40-byte header. 5-6-5 is widened to 24 bits. 5-5-5 at
      // 16 bits and 8-8-8 at 32 bits are kept as stored. Any other mask pair is refused.
      const uint32_t red = s->formatSize >= 52 ? KorLe32(f + 40) : 0, green = s->formatSize >= 52 ? KorLe32(f + 44) : 0;
      if (b == 16 && red == 0xF800 && green == 0x07E0) {
        v->codec = &kDib565;
        v->depth = 24;
      } else if (!((b == 16 && red == 0x7C00 && green == 0x03E0) || (b == 32 && red == 0xFF0000 && green == 0xFF00))) {
        MovieWhy(why, "Video with %u-bit colour masks %#x/%#x cannot be read.", b, red, green);
        return Fail(v);
      }
    }
  } else {
    for (const AviVideoCodec& c : kCodecs)
      if (c.compression == v->compression) v->codec = &c;
    if (!v->codec) {
      MovieWhy(why, "Video coded as '%s' cannot be read.", MovieFourCCText(v->compression, code));
      return Fail(v);
    }
    if (v->codec->decode == DecodeJpeg) {
      v->depth = 24;
      v->jpeg = JpegFrameCreate();
      if (!v->jpeg) {
        MovieWhy(why, "Out of memory");
        return Fail(v);
      }
    } else {
      v->depth = 8;
      // Run-length frames must match the coding's bit count and must be stored bottom-up, as
      // DecodeRle assumes.
      if (v->bitCount != (v->compression == kBiRle8 ? 8u : 4u) || v->topDown) {
        MovieWhy(why, "Run-length video of %u bits per pixel cannot be read.", v->bitCount);
        return Fail(v);
      }
    }
  }
  // Palette: the entries after the header, as many as it says.
  if (v->depth == 8) {
    // The colours-used field sits at byte 32. When it is 0 or over 256, the full count for the bit
    // count is used, for example 16 at 4 bits. The count is then cut to the entries the format
    // block holds. For example, a 104-byte block with a 40-byte header has room for 16.
    uint32_t n = KorLe32(f + 32);
    if (!n || n > 256) n = v->bitCount <= 8 ? 1u << v->bitCount : 256;
    const uint64_t at = headerSize < 40 ? 40 : headerSize;
    const uint32_t room = at < s->formatSize ? (uint32_t)((s->formatSize - at) / 4) : 0;
    if (n > room) n = room;
    memcpy(v->palette, f + at, (size_t)n * 4);
    // The fourth byte of each entry is cleared, whatever the file stored there.
    for (uint32_t i = 0; i < 256; i++) v->palette[4 * i + 3] = 0;
    if (!n)  // no palette stored: a grey ramp
      for (uint32_t i = 0; i < 256; i++) {
        // The grey ramp spreads the possible indices over 0 to 255. At 4 bits, index 1 gives 255 /
        // 15 = 17. Higher indices that overflow are clamped to 255.
        const uint32_t g = v->bitCount < 8 ? i * 255 / ((1u << v->bitCount) - 1) : i;
        v->palette[4 * i] = v->palette[4 * i + 1] = v->palette[4 * i + 2] = (uint8_t)(g > 255 ? 255 : g);
      }
  }
  // basePalette keeps the unchanged palette so that PaletteFor can rewind when a caller seeks
  // backwards.
  memcpy(v->basePalette, v->palette, sizeof v->palette);
  v->frames = s->chunkCount;
  v->start = s->start;
  // The rate is rate / scale frames per second. When either is zero, it comes from the file's
  // microseconds per frame, or 66667 when that is zero too. For example, 40000 µs per frame
  // reduces to 25/1.
  uint32_t num = s->rate, den = s->scale;
  if (!num || !den) {
    num = 1000000;
    den = a->usPerFrame ? a->usPerFrame : 66667;
  }
  const uint32_t g = KorGcd<uint32_t>(num, den);
  v->rateNum = num / g;
  v->rateDen = den / g;
  v->picturePitch = v->width * (uint32_t)(v->depth / 8);
  return v;
}

// Grows the shared data buffer to the chunk's size, then reads chunk i into it.
static bool LoadChunk(AviVideo* v, uint32_t i, char* why) {
  const AviChunk* c = &v->avi->streams[v->stream].chunks[i];
  return MovieRoom(&v->data, &v->dataSize, c->size, why) && AviReadChunk(v->avi, c, v->data, why);
}

// Brings the picture to frame e (a non-empty chunk, or -1 for none).
static bool DecodeTo(AviVideo* v, int64_t e, char* why) {
  if (v->pictureFrame == e) return true;
  const AviChunk* chunks = v->avi->streams[v->stream].chunks;
  int64_t from = e;
  if (!v->codec->keyOnly) {
    // Decode forward from the picture when it is on the way, else from the
    // last key frame at or before e (the first frame when none is marked).
    int64_t k = e;
    while (k > 0 && !(chunks[k].key && chunks[k].size)) k--;
    // For example, with a key frame at 3 and e = 8, a picture holding frame 5 resumes at frame 6.
    // A picture holding frame 9 restarts from 3.
    from = v->pictureFrame >= k && v->pictureFrame < e ? v->pictureFrame + 1 : k;
  }
  // The picture is cleared unless decoding continues from the frame it already holds, so a restart
  // never draws over unrelated pixels.
  if (v->codec->keyOnly || from != v->pictureFrame + 1) {
    memset(v->picture, 0, (size_t)v->picturePitch * v->height);
  }
  // The picture is marked as holding no frame while decoding runs, so a failure partway leaves no
  // stale claim.
  v->pictureFrame = -1;
  // When e is -1, the loop does not run and the cleared picture stays black.
  for (int64_t i = from < 0 ? 0 : from; i <= e; i++) {
    if (!chunks[i].size) continue;
    if (!LoadChunk(v, (uint32_t)i, why) || !v->codec->decode(v, v->data, chunks[i].size, why)) return false;
  }
  v->pictureFrame = e;
  return true;
}

// The palette for frame e: the format's palette with every change that
// comes before the frame. A damaged change is passed over.
static void PaletteFor(AviVideo* v, int64_t e) {
  const AviStream* s = &v->avi->streams[v->stream];
  uint32_t want = 0;
  while (want < s->changeCount && (int64_t)s->changes[want].frame <= e) want++;
  if (want < v->changesApplied) {
    memcpy(v->palette, v->basePalette, sizeof v->palette);
    v->changesApplied = 0;
  }
  for (; v->changesApplied < want; v->changesApplied++) {
    const AviPaletteChange* c = &s->changes[v->changesApplied];
    uint8_t d[4 + 1024];
    // Reads at most 1028 bytes: first index, count (0 meaning 256), two more bytes, then four
    // bytes per entry.
    const uint32_t size = c->size < sizeof d ? c->size : (uint32_t)sizeof d;
    if (!MovieFileRead(&v->avi->file, c->offset, d, size)) continue;
    const uint32_t first = d[0], count = d[1] ? d[1] : 256;
    // A change whose range passes entry 255, or that needs more bytes than were read, is skipped.
    // It still counts as applied.
    if (first + count > 256 || 4 + 4 * count > size) continue;
    for (uint32_t i = 0; i < count; i++) {
      uint8_t* o = v->palette + 4 * (first + i);
      o[0] = d[4 + 4 * i + 2];  // stored red, green, blue, flags
      o[1] = d[4 + 4 * i + 1];
      o[2] = d[4 + 4 * i];
      o[3] = 0;
    }
  }
}

bool AviVideoGet(AviVideo* v, uint32_t n, uint8_t* dst, int32_t pitch, int32_t depth, char* why) {
  // n is zero-based, while the message counts frames from 1.
  if (n >= v->frames) return MovieWhy(why, "Frame %u is past the end of the video (%u frames).", n + 1, v->frames);
  // A depth of 0 means the stream's own depth. The only other depths offered are 24 and 32.
  if (!depth) depth = v->depth;
  if (depth != v->depth && depth != 24 && depth != 32)
    return MovieWhy(why, "%d-bit video cannot be given at %d bits.", v->depth, depth);
  const AviChunk* chunks = v->avi->streams[v->stream].chunks;
  // frameSize is the size of chunk n itself, even when n is empty and repeats an earlier frame.
  v->frameSize = chunks[n].size;
  // An empty chunk repeats the frame before it.
  int64_t e = n;
  while (e >= 0 && !chunks[e].size) e--;
  // JPEG frames decode straight into the caller's rows.
  if (v->jpeg && e >= 0 && v->pictureFrame != e) {
    if (!LoadChunk(v, (uint32_t)e, why)) return false;
    return JpegFrameDecode(v->jpeg, v->data, chunks[e].size, dst, pitch, depth, v->width, v->height, why);
  }
  // The picture is made once and then reused, as DecodeTo draws over it.
  if (!v->picture) {  // made at the first frame that needs it
    const uint64_t bytes = (uint64_t)v->picturePitch * v->height;
    v->picture = (uint8_t*)kormalloc((int32_t)bytes);
    if (!v->picture) return MovieWhy(why, "Out of memory");
    memset(v->picture, 0, (size_t)bytes);
  }
  if (!DecodeTo(v, e, why)) {
    // After a failed decode, the next call starts fresh from a key frame.
    v->pictureFrame = -1;
    return false;
  }
  // The palette follows n rather than e, so a change placed after the last non-empty frame still
  // applies.
  if (v->depth == 8) PaletteFor(v, n);
  PixelsConvert(v->picture, (int32_t)v->picturePitch, v->depth, v->palette, dst, pitch, depth, v->width,
                v->height);
  return true;
}
