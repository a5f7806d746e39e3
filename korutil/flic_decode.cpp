// FLIC frame chunks: palettes, word and byte deltas, runs, black and copy.
// Every read stays inside the frame's data and every write inside the
// picture; a chunk or packet that does not fit marks the frame damaged.
#include <string.h>

#include "common/bytes.h"
#include "korutil/flic.h"

// Each entry scales a 6-bit palette value to 8 bits by shifting it up two places and copying its
// top two bits into the low ones. 0 stays 0, 32 becomes 128 | 2 = 130, and 63 becomes 252 | 3 =
// 255.
const uint8_t KORSix2Eight[64] = {
#define E(v) (uint8_t)((v) << 2 | (v) >> 4)
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11), E(12),
    E(13), E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23), E(24), E(25),
    E(26), E(27), E(28), E(29), E(30), E(31), E(32), E(33), E(34), E(35), E(36), E(37), E(38),
    E(39), E(40), E(41), E(42), E(43), E(44), E(45), E(46), E(47), E(48), E(49), E(50), E(51),
    E(52), E(53), E(54), E(55), E(56), E(57), E(58), E(59), E(60), E(61), E(62), E(63),
#undef E
};

namespace {

// A bounded reader over one chunk's data.
struct Bytes {
  const uint8_t* p;
  const uint8_t* end;
  // bad is sticky. Once a read runs past end it stays set, and every later U8 or U16 returns 0
  // without moving p, so a caller may read several values and test bad once.
  bool bad;
  bool Has(size_t n) {
    // Compares against the bytes left rather than forming p + n, so a huge n cannot wrap the
    // pointer.
    if ((size_t)(end - p) >= n) return true;
    bad = true;
    return false;
  }
  uint32_t U8() { return Has(1) ? *p++ : 0; }
  uint32_t U16() {
    if (!Has(2)) return 0;
    const uint32_t v = KorLe16(p);
    p += 2;
    return v;
  }
};

// Rows of frame lie pitch bytes apart, and only the first width bytes of a row belong to the
// picture. bad gathers clipping from every chunk of one frame.
struct Picture {
  uint8_t* frame;
  uint32_t width, height, pitch;
  bool bad;
  // Puts n bytes at (x, y); what falls outside the picture is dropped and
  // marks it damaged.
  void Put(uint32_t x, uint32_t y, const uint8_t* src, size_t n) {
    // A write that starts inside the picture but runs past the right edge is cut at the edge: with
    // width 320, x 318 and n 4, two bytes are put. One that starts outside puts nothing. Both mark
    // damage. Testing n > width - x keeps x + n from overflowing.
    if (y >= height || x >= width || n > width - x) {
      bad = true;
      if (y >= height || x >= width) return;
      n = width - x;
    }
    memcpy(frame + (size_t)y * pitch + x, src, n);
  }
  void Fill(uint32_t x, uint32_t y, uint8_t v, size_t n) {
    if (y >= height || x >= width || n > width - x) {
      bad = true;
      if (y >= height || x >= width) return;
      n = width - x;
    }
    memset(frame + (size_t)y * pitch + x, v, n);
  }
};

// Each packet adds a skip byte to the entry index and then gives a count of RGB triples, where 0
// means 256. The index carries on from one packet to the next. With six set, each value is masked
// to 6 bits and scaled through KORSix2Eight.
void Colours(Bytes& b, uint8_t* palette, bool six) {
  uint32_t packets = b.U16(), at = 0;
  while (packets-- && !b.bad) {
    at += b.U8();
    uint32_t n = b.U8();
    if (!n) n = 256;
    // All of a packet's triples must be in the chunk before any is used; a short packet is dropped
    // whole and leaves the reader bad.
    if (!b.Has(3 * (size_t)n)) return;
    for (uint32_t i = 0; i < n; i++, at++, b.p += 3) {
      if (at >= 256) {  // past the palette's 256 entries
        b.bad = true;
        continue;
      }
      for (int c = 0; c < 3; c++) palette[3 * at + c] = six ? KORSix2Eight[b.p[c] & 63] : b.p[c];
    }
  }
}

// Each line begins with a word. Top two bits set means skip 0x10000 - op lines, so 0xFFFD skips 3.
// Any other word with a top bit set puts its low byte into the line's last pixel, and the next
// word is then the packet count. Each packet adds a byte skip to x and gives a signed count of
// words: positive copies that many words, negative repeats one word.
void WordDelta(Bytes& b, Picture& pic) {
  uint32_t lines = b.U16(), y = 0;
  while (lines-- && !b.bad) {
    uint32_t op = b.U16();
    // Skip opcodes and the last-pixel opcode come before the packet count.
    while (!b.bad && (op & 0xC000)) {
      if ((op & 0xC000) == 0xC000) {
        y += 0x10000 - op;
      } else {
        const uint8_t last = (uint8_t)op;
        pic.Put(pic.width - 1, y, &last, 1);
        op = b.U16();
        // A zero packet count after the last-pixel word ends the line without packets; the line
        // still counts toward lines and y still steps.
        if (!op) goto next_line;
        break;
      }
      op = b.U16();
    }
    // A skip that ran past the bottom ends the chunk, since no later line could be drawn.
    if (y >= pic.height) {
      pic.bad = true;
      return;
    }
    {
      uint32_t x = 0;
      for (uint32_t packets = op; packets-- && !b.bad;) {
        x += b.U8();
        // The count is a signed byte. A zero count moves nothing, so only its skip applies.
        const int8_t count = (int8_t)b.U8();
        if (b.bad) break;
        if (count > 0) {
          if (!b.Has(2 * (size_t)count)) break;
          pic.Put(x, y, b.p, 2 * (size_t)count);
          b.p += 2 * count;
          x += 2 * (uint32_t)count;
        } else if (count < 0) {
          if (!b.Has(2)) break;
          const uint8_t w[2] = {b.p[0], b.p[1]};
          b.p += 2;
          // Writes the pair -count times, so count -3 fills 6 bytes with the same two bytes.
          for (int i = 0; i < -count; i++, x += 2) pic.Put(x, y, w, 2);
        }
      }
    }
  next_line:
    y++;
  }
}

// The chunk starts with the first line to change and the number of lines. Each line has a byte
// packet count, and each packet adds a skip to x, then a signed count: positive copies that many
// bytes, negative fills -count bytes with one value. There are no skip opcodes, so y steps by one
// per line.
void ByteDelta(Bytes& b, Picture& pic) {
  uint32_t y = b.U16();
  uint32_t lines = b.U16();
  for (; lines-- && !b.bad; y++) {
    uint32_t packets = b.U8(), x = 0;
    while (packets-- && !b.bad) {
      x += b.U8();
      const int8_t count = (int8_t)b.U8();
      if (b.bad) break;
      if (count > 0) {
        if (!b.Has((size_t)count)) break;
        pic.Put(x, y, b.p, (size_t)count);
        b.p += count;
        x += (uint32_t)count;
      } else if (count < 0) {
        const uint8_t v = (uint8_t)b.U8();
        if (b.bad) break;
        pic.Fill(x, y, v, (size_t)-count);
        x += (uint32_t)-count;
      }
    }
  }
}

// Every line is read until packets cover width pixels. The signs are the reverse of the deltas:
// negative copies -count bytes, and positive repeats one byte count times.
void ByteRun(Bytes& b, Picture& pic) {
  for (uint32_t y = 0; y < pic.height && !b.bad; y++) {
    b.U8();  // the old packet count
    for (uint32_t x = 0; x < pic.width && !b.bad;) {
      const int8_t count = (int8_t)b.U8();
      if (b.bad) break;
      if (count < 0) {
        if (!b.Has((size_t)-count)) break;
        pic.Put(x, y, b.p, (size_t)-count);
        b.p += -count;
        x += (uint32_t)-count;
      } else if (count > 0) {
        const uint8_t v = (uint8_t)b.U8();
        if (b.bad) break;
        pic.Fill(x, y, v, (size_t)count);
        x += (uint32_t)count;
      } else {
        pic.bad = true;  // a zero count would never reach the line's end
        return;
      }
    }
  }
}

}  // namespace

// Chunks are found one after another by their 32-bit size. The result stays 2 once any colour
// chunk was seen, even one that was damaged.
int KORFlicDecodeFrame(const uint8_t* data, size_t size, uint32_t chunks, uint8_t* frame,
                       uint32_t width, uint32_t height, uint32_t pitch, uint8_t* palette,
                       int* damaged) {
  Picture pic = {frame, width, height, pitch, false};
  int result = 1;
  bool bad = false;
  size_t at = 0;
  for (uint32_t c = 0; c < chunks; c++) {
    // A chunk needs its header and must end inside the frame; a size below
    // the header would never move on.
    if (size - at < 6) {
      bad = true;
      break;
    }
    const uint32_t chunkSize = KorLe32(data + at), type = KorLe16(data + at + 4);
    // The size is checked against what is left (at never passes size), so a huge chunkSize cannot
    // wrap at.
    if (chunkSize < 6 || chunkSize > size - at) {
      bad = true;
      break;
    }
    // The reader is bounded to this chunk, so a damaged chunk cannot read into the next one.
    Bytes b = {data + at + 6, data + at + chunkSize, false};
    switch (type) {
      case FLIC_COLOR_256:
      case FLIC_COLOR_64:
        Colours(b, palette, type == FLIC_COLOR_64);
        result = 2;
        break;
      case FLIC_WORD_DELTA: WordDelta(b, pic); break;
      case FLIC_BYTE_DELTA: ByteDelta(b, pic); break;
      // Only width bytes of each row are cleared; padding bytes past width keep their value.
      case FLIC_BLACK:
        for (uint32_t y = 0; y < height; y++) memset(frame + (size_t)y * pitch, 0, width);
        break;
      case FLIC_BYTE_RUN: ByteRun(b, pic); break;
      case FLIC_COPY:
        for (uint32_t y = 0; y < height; y++) {
          // When the chunk runs short, the rest of the rows are left as they were, and b.bad marks
          // the frame damaged.
          if (!b.Has(width)) break;
          memcpy(frame + (size_t)y * pitch, b.p, width);
          b.p += width;
        }
        break;
      default: break;  // other chunks are skipped
    }
    // A damaged chunk does not stop the walk. The next chunk is found from chunkSize, not from how
    // far b read, so later chunks still decode.
    bad = bad || b.bad;
    at += chunkSize;
  }
  if (damaged) *damaged = bad || pic.bad;
  return result;
}
