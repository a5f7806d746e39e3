// The FLIC writer's pixel chunks: byte run, word delta and byte delta. Each
// gives up (returns 0) as soon as its data would reach the limit.
#include <string.h>

#include "common/bytes.h"
#include "korutil/flic.h"

namespace {

// Writes into the caller's buffer. Any write that would bring n up to limit sets full and writes
// nothing, so the data stays below limit bytes. A smaller write after a refused one may still
// land, so the encoders return 0 whenever full was ever set.
struct Out {
  uint8_t* p;
  size_t n, limit;
  bool full;
  void Byte(uint32_t v) {
    if (n + 1 >= limit) {
      full = true;
      return;
    }
    p[n++] = (uint8_t)v;
  }
  void Word(uint32_t v) {
    Byte(v & 0xFF);
    Byte(v >> 8 & 0xFF);
  }
  void Bytes(const uint8_t* src, size_t k) {
    if (n + k >= limit) {
      full = true;
      return;
    }
    memcpy(p + n, src, k);
    n += k;
  }
};

// The i-th little-endian 16-bit word of a line.
inline uint32_t WordAt(const uint8_t* p, uint32_t i) { return KorLe16(p + 2 * i); }

}  // namespace

// Lines lie width bytes apart, with no pitch. Each line starts with a zero packet count byte,
// which the reader skips. A run of 2 to 127 equal bytes is written as its count and the value.
// Anything else is written as 256 - lit followed by lit literal bytes, so 3 literals give 253.
size_t KORFlicByteRun(const uint8_t* frame, uint32_t width, uint32_t height, uint8_t* out,
                      size_t limit) {
  Out o = {out, 0, limit, false};
  for (uint32_t y = 0; y < height && !o.full; y++) {
    const uint8_t* line = frame + (size_t)y * width;
    o.Byte(0);
    for (uint32_t x = 0; x < width && !o.full;) {
      uint32_t run = 1;
      while (x + run < width && run < 127 && line[x + run] == line[x]) run++;
      if (run >= 2) {
        o.Byte(run);
        o.Byte(line[x]);
        x += run;
        continue;
      }
      // A literal up to where two equal bytes begin.
      uint32_t lit = 1;
      while (x + lit < width && lit < 127 && !(x + lit + 1 < width && line[x + lit] == line[x + lit + 1])) lit++;
      o.Byte((uint32_t)(256 - lit));
      o.Bytes(line + x, lit);
      x += lit;
    }
  }
  return o.full ? 0 : o.n;
}

size_t KORFlicWordDelta(const uint8_t* prev, const uint8_t* frame, uint32_t width, uint32_t height,
                        uint8_t* out, size_t limit) {
  // n starts at 2, leaving the line count's two bytes to be patched at the end, once the count is
  // known.
  Out o = {out, 2, limit, false};
  if (limit <= 2) return 0;
  const uint32_t words = width / 2;
  uint32_t lines = 0, skipped = 0;
  for (uint32_t y = 0; y < height && !o.full; y++) {
    const uint8_t* a = prev + (size_t)y * width;
    const uint8_t* b = frame + (size_t)y * width;
    // last is the index of the last changed word among the width / 2 words. Words after it are
    // left to the previous frame and not coded, and a line without one is only counted in skipped.
    int32_t last = -1;
    for (uint32_t i = words; i-- > 0;)
      if (WordAt(a, i) != WordAt(b, i)) {
        last = (int32_t)i;
        break;
      }
    if (last < 0) {
      skipped++;
      continue;
    }
    lines++;
    // Unchanged lines before this one, as one skip opcode (at most 16383).
    while (skipped) {
      // Example: 20000 unchanged lines give 0x10000 - 16383 = 0xC001, then 0x10000 - 3617 =
      // 0xF1DF.
      const uint32_t k = skipped > 16383 ? 16383 : skipped;
      o.Word((0x10000 - k) & 0xFFFF);
      skipped -= k;
    }
    // The line's packet count is written as 0 now and patched once its packets are counted.
    const size_t countAt = o.n;
    o.Word(0);
    uint32_t packets = 0, i = 0;
    while ((int32_t)i <= last && !o.full) {
      uint32_t skip = 0;
      while ((int32_t)i <= last && WordAt(a, i) == WordAt(b, i) && skip < 127) i++, skip++;
      packets++;
      // skip counts words but is stored in bytes, so at most 254.
      o.Byte(2 * skip);
      // When 127 unchanged words do not reach the next change, a packet with count 0 only moves x.
      if ((int32_t)i > last || (skip == 127 && WordAt(a, i) == WordAt(b, i))) {
        o.Byte(0);  // only a skip
        continue;
      }
      const uint32_t left = (uint32_t)last - i + 1;
      // A run is chosen when the next word repeats this one or only one word is left. It is stored
      // as 256 - run and the word once, so a single last word gives 255.
      if (left == 1 || WordAt(b, i + 1) == WordAt(b, i)) {
        uint32_t run = 1;
        while (run < 127 && i + run <= (uint32_t)last && WordAt(b, i + run) == WordAt(b, i)) run++;
        o.Byte((uint32_t)(256 - run));
        o.Word(WordAt(b, i));
        i += run;
        continue;
      }
      uint32_t lit = 1;
      while (lit < 127 && i + lit <= (uint32_t)last) {
        const uint32_t j = i + lit;
        // Ends before 2 words that equal the previous frame, or before 3
        // equal words when more than 4 bytes remain.
        if (j + 1 <= (uint32_t)last && WordAt(a, j) == WordAt(b, j) && WordAt(a, j + 1) == WordAt(b, j + 1)) break;
        if ((uint32_t)last - j + 1 > 2 && j + 2 <= (uint32_t)last && WordAt(b, j) == WordAt(b, j + 1) &&
            WordAt(b, j) == WordAt(b, j + 2))
          break;
        lit++;
      }
      // A positive count, then that many words copied from the new frame.
      o.Byte(lit);
      o.Bytes(b + 2 * i, 2 * (size_t)lit);
      i += lit;
    }
    if (packets > 0xFFFF || o.full) return 0;
    out[countAt] = (uint8_t)packets;
    out[countAt + 1] = (uint8_t)(packets >> 8);
  }
  if (o.full || lines > 0xFFFF) return 0;
  out[0] = (uint8_t)lines;
  out[1] = (uint8_t)(lines >> 8);
  return o.n;
}

size_t KORFlicByteDelta(const uint8_t* prev, const uint8_t* frame, uint32_t width, uint32_t height,
                        uint8_t* out, size_t limit) {
  int32_t first = -1, lastLine = -1;
  for (uint32_t y = 0; y < height; y++)
    if (memcmp(prev + (size_t)y * width, frame + (size_t)y * width, width)) {
      if (first < 0) first = (int32_t)y;
      lastLine = (int32_t)y;
    }
  Out o = {out, 0, limit, false};
  if (first < 0) first = lastLine = 0;
  o.Word((uint32_t)first);
  o.Word((uint32_t)(lastLine - first + 1));
  for (int32_t y = first; y <= lastLine && !o.full; y++) {
    const uint8_t* a = prev + (size_t)y * width;
    const uint8_t* b = frame + (size_t)y * width;
    int32_t last = -1;
    for (uint32_t i = width; i-- > 0;)
      if (a[i] != b[i]) {
        last = (int32_t)i;
        break;
      }
    const size_t countAt = o.n;
    o.Byte(0);
    uint32_t packets = 0, x = 0;
    while ((int32_t)x <= last && !o.full) {
      uint32_t skip = 0;
      while ((int32_t)x <= last && a[x] == b[x] && skip < 255) x++, skip++;
      packets++;
      o.Byte(skip);
      if ((int32_t)x > last || a[x] == b[x]) {
        o.Byte(0);
        continue;
      }
      uint32_t run = 1;
      while (run < 127 && x + run < width && b[x + run] == b[x]) run++;
      // Runs of 4 or more are filled with a negative count. The run may reach past last into
      // unchanged bytes, up to width.
      if (run >= 4) {
        o.Byte((uint32_t)(256 - run));
        o.Byte(b[x]);
        x += run;
        continue;
      }
      uint32_t lit = 1;
      while (lit < 127 && (int32_t)(x + lit) <= last) {
        const uint32_t j = x + lit;
        // A literal stops before 4 bytes that are unchanged or 4 equal bytes, where a skip or a
        // run packet can take over.
        if (j + 3 < width && !memcmp(a + j, b + j, 4)) break;
        if (j + 3 < width && b[j] == b[j + 1] && b[j] == b[j + 2] && b[j] == b[j + 3]) break;
        lit++;
      }
      o.Byte(lit);
      o.Bytes(b + x, lit);
      x += lit;
    }
    // The packet count is one byte, so a line with more than 255 packets makes the whole chunk
    // fail.
    if (packets > 255 || o.full) return 0;
    out[countAt] = (uint8_t)packets;
  }
  return o.full ? 0 : o.n;
}
