// The FLIC writer: FLC files with a palette chunk when the palette changes
// and the smallest of the standard pixel chunks, a loop frame at close.
#include <string.h>

#include "common/bytes.h"
#include "korutil/flic.h"

namespace {

const auto Le16 = KorPutLe16;
const auto Le32 = KorPutLe32;

// error is sticky. A short write or a failed file sets it, and later writes still go on.
void Put(KOROFlic* w, const void* p, size_t n) {
  if (KORFilePutNB(w->file, p, (int32_t)n) != (int32_t)n || w->file->write_failed) w->error = 1;
}

// Colour chunk data (packet count and packets) turning `from` into `to`;
// every entry when all is set. Returns its size (0: no change). out holds
// 2 + 256 * (2 + 3) bytes at most.
size_t ColourChunk(const uint8_t* from, const uint8_t* to, bool all, uint8_t* out) {
  // Starts at 2, leaving room for the packet count stored at the end.
  size_t n = 2;
  uint32_t packets = 0;
  if (all) {
    // A count byte of 0 means 256 entries to the reader.
    out[n++] = 0;
    out[n++] = 0;  // 256 entries
    memcpy(out + n, to, 768);
    n += 768;
    packets = 1;
  } else {
    uint32_t i = 0, skip = 0;
    while (i < 256) {
      if (!memcmp(from + 3 * i, to + 3 * i, 3)) {
        i++;
        skip++;
        continue;
      }
      uint32_t run = 0;
      while (i + run < 256 && memcmp(from + 3 * (i + run), to + 3 * (i + run), 3)) run++;
      // Skips above 255 take an empty packet (count 0 would mean 256).
      while (skip > 255) {
        // A skip above 255 cannot fit a byte. A packet with skip 255 writes one unchanged entry
        // and moves 256. With skip 300 it rewrites entry i - 45 and leaves skip 44.
        out[n++] = 255;
        out[n++] = 1;
        memcpy(out + n, to + 3 * (i - skip + 255), 3);
        n += 3;
        skip -= 256;
        packets++;
      }
      out[n++] = (uint8_t)skip;
      // A run of 256 wraps to 0 in the cast, which the reader takes as 256.
      out[n++] = (uint8_t)run;  // 256 is stored as 0
      memcpy(out + n, to + 3 * i, 3 * (size_t)run);
      n += 3 * (size_t)run;
      packets++;
      i += run;
      skip = 0;
    }
    // No entry changed, so no chunk.
    if (!packets) return 0;
  }
  Le16(out, packets);
  return n;
}

// One frame from `prev` to `frame` with an optional colour chunk; first
// frames always carry pixels.
void WriteFrame(KOROFlic* w, const uint8_t* prev, const uint8_t* frame, const uint8_t* colours,
                size_t colourSize) {
  // An unchanged frame gets no pixel chunk. A later frame first tries a byte delta for 320 x 200
  // and a word delta otherwise. If that returns 0, a byte run is tried, then a plain copy. The
  // limit of area bytes keeps any coded chunk smaller than the copy.
  const size_t area = (size_t)w->width * w->height;
  size_t pixels = 0;
  uint32_t type = 0;
  if (!prev || memcmp(prev, frame, area)) {
    if (prev) {
      const bool small = w->width == 320 && w->height == 200;
      pixels = small ? KORFlicByteDelta(prev, frame, w->width, w->height, w->work, area)
                     : KORFlicWordDelta(prev, frame, w->width, w->height, w->work, area);
      type = small ? FLIC_BYTE_DELTA : FLIC_WORD_DELTA;
    }
    if (!pixels) {
      pixels = KORFlicByteRun(frame, w->width, w->height, w->work, area);
      type = FLIC_BYTE_RUN;
    }
    if (!pixels) {
      memcpy(w->work, frame, area);
      pixels = area;
      type = FLIC_COPY;
    }
  }
  uint8_t h[16] = {};
  // The 16-byte frame header plus each present chunk with its 6-byte header. A full palette (772)
  // and 1000 pixel bytes give 16 + 778 + 1006 = 1800.
  const size_t size = 16 + (colourSize ? colourSize + 6 : 0) + (pixels ? pixels + 6 : 0);
  Le32(h, (uint32_t)size);
  Le16(h + 4, FLIC_FRAME);
  // 0, 1 or 2 chunks. A frame with no change writes only the 16-byte header.
  Le16(h + 6, (colourSize != 0) + (pixels != 0));
  Put(w, h, 16);
  uint8_t c[6];
  if (colourSize) {
    Le32(c, (uint32_t)(colourSize + 6));
    Le16(c + 4, FLIC_COLOR_256);
    Put(w, c, 6);
    Put(w, colours, colourSize);
  }
  if (pixels) {
    Le32(c, (uint32_t)(pixels + 6));
    Le16(c + 4, type);
    Put(w, c, 6);
    Put(w, w->work, pixels);
  }
}

}  // namespace

extern "C" KOROFlic* KOROFlicCreate(const char* name, int32_t width, int32_t height, int32_t rate) {
  // An even width lets the word delta, which compares width / 2 words, cover every byte of a line.
  if (!name || width < 2 || (width & 1) || height < 1 || width > KOR_FLIC_MAX_SIDE ||
      height > KOR_FLIC_MAX_SIDE)
    return nullptr;
  char n[KOR_NAME_SIZE];
  // Leaves room for ".flc" and the terminator.
  if (strlen(name) + 4 >= sizeof n) return nullptr;
  strcpy(n, name);
  if (!HasExtension(n)) strcat(n, ".flc");
  KOROFlic* w = (KOROFlic*)kormalloc(sizeof(KOROFlic));
  if (!w) return nullptr;
  memset(w, 0, sizeof *w);
  w->width = (uint32_t)width;
  w->height = (uint32_t)height;
  // Both sides are at most 4096, so the area stays below 2^24.
  const int32_t area = width * height;
  w->previous = (uint8_t*)kormalloc(area);
  w->first = (uint8_t*)kormalloc(area);
  w->work = (uint8_t*)kormalloc(area);
  w->file = w->previous && w->first && w->work ? KORFileCreate(64000, n) : nullptr;
  if (!w->file) {
    korfree(w->previous);
    korfree(w->first);
    korfree(w->work);
    korfree(w);
    return nullptr;
  }
  uint8_t h[128] = {};
  Le16(h + 4, FLIC_MAGIC_FLC);
  Le16(h + 8, (uint32_t)width);
  Le16(h + 10, (uint32_t)height);
  Le16(h + 12, 8);
  Le16(h + 14, 3);
  // A positive rate goes in as milliseconds. A negative rate is stored truncated at 16 and whole
  // at 26, where KORFlicOpen takes it back.
  Le32(h + 16, (uint32_t)(rate > 0 ? rate : rate / -100));
  Le32(h + 26, (uint32_t)(rate < 0 ? rate : 0));
  const bool vga = width == 320 && height == 200;
  // An aspect of 6 to 5 for 320 x 200, 1 to 1 otherwise. Size, frame count and the offset at 84
  // are patched at close.
  Le16(h + 38, vga ? 6 : 1);
  Le16(h + 40, vga ? 5 : 1);
  Le32(h + 80, 128);
  Put(w, h, sizeof h);
  return w;
}

extern "C" int32_t KOROFlicPutNext(KOROFlic* w, const uint8_t* pixels, const uint8_t* palette) {
  if (!w || !w->file || !pixels) return 0;
  uint8_t colours[2 + 256 * 5];
  size_t colourSize = 0;
  // The first frame carries every palette entry. Later frames carry only the entries that changed.
  // A null palette writes no colour chunk and keeps the last one.
  if (palette && (!w->frames || memcmp(palette, w->palette, 768))) {
    colourSize = ColourChunk(w->palette, palette, !w->frames, colours);
    memcpy(w->palette, palette, 768);
    w->hasPalette = 1;
  }
  WriteFrame(w, w->frames ? w->previous : nullptr, pixels, colours, colourSize);
  const size_t area = (size_t)w->width * w->height;
  if (!w->frames) {
    memcpy(w->first, pixels, area);
    memcpy(w->firstPalette, w->palette, 768);
    // Where frame 2 starts, stored at 84 by KOROFlicClose.
    w->afterFirst = KORFileGetPos(w->file);
  }
  memcpy(w->previous, pixels, area);
  w->frames++;
  // Returns 0 once any write so far has failed.
  return !w->error;
}

extern "C" uint32_t KOROFlicClose(KOROFlic* w) {
  if (!w) return 0;
  uint32_t size = 0;
  if (w->file) {
    // The loop frame is written but not counted in frames, so the header's count leaves it out.
    if (w->frames) {
      // The loop frame turns the last frame back into frame 1, and its
      // palette back into frame 1's when it has changed since.
      uint8_t colours[2 + 256 * 5];
      size_t colourSize = 0;
      if (w->hasPalette && memcmp(w->palette, w->firstPalette, 768))
        colourSize = ColourChunk(w->palette, w->firstPalette, false, colours);
      WriteFrame(w, w->previous, w->first, colours, colourSize);
    }
    size = KORFileGetPos(w->file);
    uint8_t h[128];
    KORFileSetPos(w->file, 0);
    // The header is read back so the fields written at create are kept; only size, frame count and
    // the offset at 84 change.
    if (KORFileGetNB(w->file, h, 128) != 128) w->error = 1;
    Le32(h, size);
    // The field is 16 bits, so counts above 0xFFFF are capped.
    Le16(h + 6, w->frames > 0xFFFF ? 0xFFFF : w->frames);
    Le32(h + 84, w->afterFirst);
    KORFileSetPos(w->file, 0);
    Put(w, h, 128);
    KORFileClose(w->file);
  }
  korfree(w->previous);
  korfree(w->first);
  korfree(w->work);
  memset(w, 0, sizeof *w);
  korfree(w);
  return size;
}
