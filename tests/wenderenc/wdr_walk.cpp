/*
 * Reads a whole Wender file into a WdrWalk. WdrWalkFile checks the header, reads the per-entry
 * size and type tables and the four trees, then walks every entry in order. An entry may start
 * with a palette chunk, which ApplyPalette applies to the palette carried over from the entry
 * before. Then come the sound chunks of the tracks named in its type byte, appended to each
 * track's sound, and the rest is video, which DecodeVideo draws onto the picture kept from the
 * previous entry. Because picture and palette carry over, entries must be walked from the first,
 * and each entry's copies are pushed after it is decoded.
 */
#include "wdr_walk.h"

#include <string.h>

namespace {

// Block counts selected by a run descriptor's six-bit index: 1 to 59 one by one, then powers of
// two from 128 to 2048.
const uint16_t kRuns[64] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                            33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                            49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

// Widens a 6-bit colour to 8 bits by repeating its top bits: 0 gives 0, 63 gives 252 + 3 = 255.
uint8_t Six(uint32_t v) { return (uint8_t)(v * 4 + v / 16); }

// Applies commands until all 256 entries are set, returning false if the bytes run out first;
// copies read from old, the palette as it was before, so earlier commands in the same chunk do not
// change what later copies see.
bool ApplyPalette(std::vector<uint8_t>& pal, const uint8_t* c, size_t n) {
  const std::vector<uint8_t> old = pal;
  size_t at = 0;
  uint32_t e = 0;
  while (e < 256) {
    if (at >= n) return false;
    const uint32_t t = c[at];
    // Keep: the next (low 7 bits + 1) entries stay as they were, stopping at entry 256.
    if (t & 0x80) {
      for (uint32_t k = 0; k <= (t & 0x7F) && e < 256; k++, e++) memcpy(&pal[3 * e], &old[3 * e], 3);
      at += 1;
    } else if (t & 0x40) {
      // Copy: (low 6 bits + 1) old entries starting at the index in the next byte, wrapping past
      // 255 back to 0.
      if (at + 1 >= n) return false;
      uint32_t s = c[at + 1];
      for (uint32_t k = 0; k <= (t & 0x3F) && e < 256; k++, e++, s++) memcpy(&pal[3 * e], &old[3 * (s & 255)], 3);
      at += 2;
    } else {
      // New colour: three 6-bit components; this byte is below 0x40 already, and the next two keep
      // only their low 6 bits.
      if (at + 2 >= n) return false;
      pal[3 * e] = Six(t);
      pal[3 * e + 1] = Six(c[at + 1] & 63);
      pal[3 * e + 2] = Six(c[at + 2] & 63);
      e++;
      at += 3;
    }
  }
  return true;
}

// Decodes one entry's video into pic, which still holds the previous entry's picture. Each run
// descriptor from tree 3 gives a block type in its low two bits and a length through kRuns; blocks
// go in row order, and a run is cut at the last block. Sets error and returns false on an absent
// tree or when the bits ran out.
bool DecodeVideo(WdrWalk* w, const uint8_t* data, size_t bytes, bool wdr4, std::vector<uint8_t>& pic) {
  WalkBits b(data, bytes);
  // Every frame starts with all three regs of each tree at zero, so frames do not share them.
  for (WalkTree& t : w->trees) t.regs[0] = t.regs[1] = t.regs[2] = 0;
  const uint32_t bpr = w->width / 4, total = bpr * (w->height / 4);
  auto put = [&](uint32_t blk, const uint8_t* px) {
    // Block index to its top-left pixel: with width 32, bpr is 8, so block 9 starts at x 4, y 4.
    const uint32_t x = blk % bpr * 4, y = blk / bpr * 4;
    for (int r = 0; r < 4; r++) memcpy(&pic[(size_t)(y + r) * w->width + x], px + 4 * r, 4);
  };
  auto need = [&](int t) {
    if (!w->trees[t].present) w->error = "a frame uses an absent tree";
    return w->trees[t].present;
  };
  uint32_t blk = 0;
  while (blk < total) {
    if (!need(3)) return false;
    const uint32_t d = WalkValue(w->trees[3], b);
    const uint32_t n = kRuns[(d >> 2) & 63];
    for (uint32_t i = 0; i < n && blk < total; i++, blk++) {
      uint8_t px[16];
      // Type 0 is two colours with a mask, 1 full pixels, 2 skip, 3 one colour taken from
      // descriptor bits 8 and up.
      switch (d & 3) {
        case 0: {
          if (!need(1) || !need(0)) return false;
          const uint32_t c = WalkValue(w->trees[1], b);
          const uint32_t m = WalkValue(w->trees[0], b);
          // Bit k of the mask picks pixel k's colour: set takes the high byte of the tree 1 value,
          // clear the low byte.
          for (int k = 0; k < 16; k++) px[k] = (uint8_t)(m >> k & 1 ? c >> 8 : c & 255);
          put(blk, px);
          break;
        }
        case 1: {
          if (!need(2)) return false;
          uint32_t mode = 0;  // 0 rows, 1 half, 2 double
          // WDR4 files lead each full block with a mode: a 1 bit means double, otherwise a second
          // bit picks half (1) or rows (0); WDR2 files always use rows.
          if (wdr4) mode = b.Bit() ? 2 : b.Bit() ? 1 : 0;
          if (mode == 2) {
            // Double: each of a's two pixels fills two columns of the top two rows, and c's fill
            // the bottom two.
            const uint32_t a = WalkValue(w->trees[2], b), c = WalkValue(w->trees[2], b);
            for (int r = 0; r < 2; r++) {
              const uint8_t row[4] = {(uint8_t)a, (uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 8)};
              const uint8_t row2[4] = {(uint8_t)c, (uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 8)};
              memcpy(px + 4 * r, row, 4);
              memcpy(px + 8 + 4 * r, row2, 4);
            }
          } else if (mode == 1) {
            // Half: each half reads a then c and repeats one row of c's two pixels then a's on
            // both of its rows.
            for (int half = 0; half < 2; half++) {
              const uint32_t a = WalkValue(w->trees[2], b), c = WalkValue(w->trees[2], b);
              const uint8_t row[4] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)a, (uint8_t)(a >> 8)};
              memcpy(px + 8 * half, row, 4);
              memcpy(px + 8 * half + 4, row, 4);
            }
          } else {
            // Rows: each row reads a then c and is laid out as c low, c high, a low, a high.
            for (int r = 0; r < 4; r++) {
              const uint32_t a = WalkValue(w->trees[2], b), c = WalkValue(w->trees[2], b);
              const uint8_t row[4] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)a, (uint8_t)(a >> 8)};
              memcpy(px + 4 * r, row, 4);
            }
          }
          put(blk, px);
          break;
        }
        case 2:
          // Skip leaves the previous picture's pixels for the whole run.
          break;
        default:
          memset(px, (int)(d >> 8), 16);
          put(blk, px);
      }
    }
    // Overrun is checked once per run, so a run whose reads passed the end fails after it has been
    // drawn.
    if (b.overrun) {
      w->error = "the video data ran out";
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t WdrWalkLeaves(const WalkTree& t) {
  uint32_t n = 0;
  for (const WalkTree::Node& node : t.nodes) n += node.leaf;
  return n;
}

// Header fields are little-endian words at fixed offsets; flags bit 0 adds a ring entry after the
// frames. The tables hold a 4-byte size for every entry, then one type byte for every entry: 20
// frames with the ring give 21 entries, and the tables end at 104 + 21 * 5 = 209.
bool WdrWalkFile(const std::vector<uint8_t>& f, WdrWalk* w) {
  if (f.size() < 104) return (w->error = "shorter than a header"), false;
  memcpy(w->magic, f.data(), 4);
  const bool wdr4 = !memcmp(w->magic, "WDR4", 4);
  if (!wdr4 && memcmp(w->magic, "WDR2", 4)) return (w->error = "not a Wender file"), false;
  const uint8_t* h = f.data();
  w->width = WalkLe32(h + 4);
  w->height = WalkLe32(h + 8);
  w->frames = WalkLe32(h + 12);
  w->rate = (int32_t)WalkLe32(h + 16);
  w->flags = WalkLe32(h + 20);
  for (int t = 0; t < 7; t++) w->soundMax[t] = WalkLe32(h + 24 + 4 * t);
  w->treeBytes = WalkLe32(h + 52);
  for (int t = 0; t < 4; t++) w->treeSize[t] = WalkLe32(h + 56 + 4 * t);
  for (int t = 0; t < 7; t++) w->track[t] = WalkLe32(h + 72 + 4 * t);
  w->entries = w->frames + (w->flags & 1);
  const size_t tables = 104 + (size_t)w->entries * 5;
  if (f.size() < tables + w->treeBytes) return (w->error = "the tables or trees are cut"), false;
  for (uint32_t i = 0; i < w->entries; i++) w->sizes.push_back(WalkLe32(h + 104 + 4 * i));
  w->types.assign(f.begin() + 104 + 4 * w->entries, f.begin() + tables);
  WalkBits tb(f.data() + tables, w->treeBytes);
  // The four trees come from one bit stream in turn, so each begins where the previous one ended.
  for (WalkTree& t : w->trees) {
    t = WalkBigTree(tb);
    if (t.bad || tb.overrun) return (w->error = "a tree is damaged"), false;
  }
  w->frameStart = (uint32_t)(tables + w->treeBytes);

  std::vector<uint8_t> pic((size_t)w->width * w->height, 0), pal(768, 0);
  VornAudio* audio[7] = {};
  // A decoder is opened only for tracks with both bit 31 and bit 27 set; the rate is the low 24
  // bits and bit 28 picks two channels.
  for (int t = 0; t < 7; t++)
    if ((w->track[t] & 0x88000000u) == 0x88000000u)
      audio[t] = VornAudioOpen(w->track[t] & 0xFFFFFF, w->track[t] >> 28 & 1 ? 2 : 1, 1);
  size_t at = w->frameStart;
  bool ok = true;
  for (uint32_t e = 0; e < w->entries && ok; e++) {
    // The low two bits of a size are masked off before the size is used.
    const uint32_t size = w->sizes[e] & ~3u;
    if (at + size > f.size()) {
      w->error = "a frame is cut";
      ok = false;
      break;
    }
    const uint8_t* p = f.data() + at;
    const uint8_t* end = p + size;
    if (w->types[e] & 1) {
      // The chunk's first byte counts 4-byte units including itself, so a count of 2 leaves 7
      // command bytes.
      if (!ApplyPalette(pal, p + 1, (size_t)p[0] * 4 - 1)) {
        w->error = "a palette chunk is short";
        ok = false;
      }
      p += (size_t)p[0] * 4;
    }
    std::vector<uint32_t> decoded(7, 0);
    for (int t = 0; t < 7 && ok; t++) {
      // Type bit t + 1 marks a chunk for track t; chunks follow in track order, each led by a
      // length that counts its own 4 bytes.
      if (!(w->types[e] >> (t + 1) & 1)) continue;
      const uint32_t len = WalkLe32(p);
      if (len < 4 || p + len > end) {
        w->error = "a sound chunk runs past its frame";
        ok = false;
        break;
      }
      std::vector<uint8_t>& s = w->sound[t];
      const size_t before = s.size();
      // With bit 31 clear the bytes are stored as they are; with it set, bit 27 picks the
      // transform decoder, otherwise the delta one.
      if (!(w->track[t] & 0x80000000u))
        s.insert(s.end(), p + 4, p + len);
      else if (w->track[t] & 0x08000000u)
        ok = audio[t] && WalkTransformChunk(audio[t], p + 4, len - 4, &s);
      else
        ok = WalkDeltaChunk(p + 4, len - 4, &s);
      if (!ok) w->error = "a sound chunk is damaged";
      // How many bytes this entry added to the track; the remux tests use the last entry's count
      // to drop the ring frame's repeat.
      decoded[t] = (uint32_t)(s.size() - before);
      p += len;
    }
    if (ok) ok = DecodeVideo(w, p, (size_t)(end - p), wdr4, pic);
    // Pushed even when the entry failed, so after an error the vectors end with one element for
    // the failing entry.
    w->videoBytes.push_back((uint32_t)(end - p));
    w->chunkDecoded.push_back(decoded);
    w->pictures.push_back(pic);
    w->palettes.push_back(pal);
    at += size;
  }
  for (VornAudio* a : audio) VornAudioClose(a);
  return ok;
}
