/*
 * Builds Wender test files by hand. TestBits packs values LSB first, and Shape lays out a balanced
 * tree in pre-order while recording each leaf's path. Byte trees and big trees use Shape to write
 * their form and then encode values through those paths. TestWdr::Build joins the header, frame
 * sizes and types, the tree block and the frame data. A byte tree's Write must run before its Put,
 * because Write fills the code map.
 */
#include "wdr_build.h"

#include <string.h>

#include <algorithm>

void TestBits::Put(uint32_t v, uint32_t bits) {
  // Masks v to its low bits and places them above the waiting bits; 32 is special-cased because 1u
  // << 32 is undefined, and with count below 8 the result fits 64 bits.
  acc |= (uint64_t)(v & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1)) << count;
  count += bits;
  // Whole bytes leave low end first: Put(1,1), Put(2,3), Put(0,4) give the byte 0x05.
  while (count >= 8) {
    bytes.push_back((uint8_t)acc);
    acc >>= 8;
    count -= 8;
  }
}

std::vector<uint8_t> TestBits::Done(uint32_t extra) {
  // Pads with zero bits to a byte boundary; the bytes are copied, so the writer keeps its state.
  if (count) Put(0, 8 - count);
  std::vector<uint8_t> out = bytes;
  out.insert(out.end(), extra, 0);
  return out;
}

// Writes a balanced tree over [lo, hi) of n leaves; leaf(i) writes leaf i's
// value and code(i, bits, len) records its path.
template <typename Leaf, typename Code>
static void Shape(TestBits* b, size_t lo, size_t hi, uint32_t path, uint32_t depth, Leaf leaf,
                  Code code) {
  // One leaf is a 0 bit then its value; needs hi > lo.
  if (hi - lo == 1) {
    b->Put(0, 1);
    leaf(lo);
    code(lo, path, depth);
    return;
  }
  b->Put(1, 1);
  // The left half gets the smaller share, and a right turn sets bit depth: over 3 leaves, leaf 0
  // is path 0 length 1, leaves 1 and 2 are 0b01 and 0b11, length 2.
  size_t mid = lo + (hi - lo) / 2;
  Shape(b, lo, mid, path, depth + 1, leaf, code);
  Shape(b, mid, hi, path | 1u << depth, depth + 1, leaf, code);
}

void TestByteTree::Write(TestBits* b) {
  // Codes are rebuilt each time; a repeated leaf value keeps its last occurrence's code.
  codes.clear();
  Shape(
      b, 0, leaves.size(), 0, 0, [&](size_t i) { b->Put(leaves[i], 8); },
      [&](size_t i, uint32_t bits, uint32_t len) { codes[leaves[i]] = {bits, len}; });
  b->Put(0, 1);
}

void TestByteTree::Put(TestBits* b, uint8_t v) const {
  // at throws std::out_of_range if v is no leaf or Write has not run.
  const TestCode& c = codes.at(v);
  b->Put(c.bits, c.len);
}

void TestBigTree::Write(TestBits* b) {
  // An absent or leafless tree is a single 0 bit, the case SizeBytes sizes at 12.
  if (!present || leaves.empty()) {
    b->Put(0, 1);
    return;
  }
  b->Put(1, 1);
  low.leaves.clear();
  high.leaves.clear();
  // Byte trees take distinct bytes in first-seen order: leaves 0x0102 and 0x0103 give low leaves
  // 0x02, 0x03 and high leaf 0x01.
  for (uint16_t v : leaves) {
    uint8_t lo = (uint8_t)v, hi = (uint8_t)(v >> 8);
    if (std::find(low.leaves.begin(), low.leaves.end(), lo) == low.leaves.end()) low.leaves.push_back(lo);
    if (std::find(high.leaves.begin(), high.leaves.end(), hi) == high.leaves.end()) high.leaves.push_back(hi);
  }
  b->Put(1, 1);
  // Both byte trees are written, filling their codes, before the leaves below encode through them.
  low.Write(b);
  b->Put(1, 1);
  high.Write(b);
  for (uint16_t e : escape) b->Put(e, 16);
  Shape(
      b, 0, leaves.size(), 0, 0,
      [&](size_t i) {
        low.Put(b, (uint8_t)leaves[i]);
        high.Put(b, (uint8_t)(leaves[i] >> 8));
      },
      [](size_t, uint32_t, uint32_t) {});
  b->Put(0, 1);
}

// The codes of a balanced tree over n leaves, as Shape gives them.
static void Codes(size_t lo, size_t hi, uint32_t path, uint32_t depth, std::vector<TestCode>* out) {
  if (hi - lo == 1) {
    (*out)[lo] = {path, depth};
    return;
  }
  // Splits exactly as Shape does, so each leaf gets the path Write laid out.
  size_t mid = lo + (hi - lo) / 2;
  Codes(lo, mid, path, depth + 1, out);
  Codes(mid, hi, path | 1u << depth, depth + 1, out);
}

void TestBigTree::PutLeaf(TestBits* b, size_t i) const {
  // All codes are recomputed on every call.
  std::vector<TestCode> codes(leaves.size());
  Codes(0, leaves.size(), 0, 0, &codes);
  b->Put(codes[i].bits, codes[i].len);
}

void TestBigTree::Put(TestBits* b, uint16_t v) const {
  // Duplicates resolve to the earliest leaf; a missing value aborts.
  for (size_t i = 0; i < leaves.size(); i++)
    if (leaves[i] == v) return PutLeaf(b, i);
  abort();
}

std::vector<uint8_t> TestTrees::Block() {
  TestBits b;
  for (TestBigTree& tree : t) tree.Write(&b);
  return b.Done();
}

static void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; i++) v->push_back((uint8_t)(x >> (8 * i)));
}

TestFrame TestMakeFrame(const std::vector<uint8_t>& paletteCommands,
                        const std::map<int, std::vector<uint8_t>>& sound,
                        const std::vector<uint8_t>& video) {
  TestFrame f;
  if (!paletteCommands.empty()) {
    f.type |= 1;
    // One length byte plus the commands, rounded up to 4: 5 command bytes give len 8 and a length
    // byte of 2, counting words.
    size_t len = (1 + paletteCommands.size() + 3) / 4 * 4;
    f.data.push_back((uint8_t)(len / 4));
    f.data.insert(f.data.end(), paletteCommands.begin(), paletteCommands.end());
    f.data.resize(len, 0);
  }
  for (const auto& [t, body] : sound) {
    // Track t sets type bit t + 1, in ascending track order; the length word counts itself, so a
    // 10-byte body is announced as 14.
    f.type |= (uint8_t)(2 << t);
    Put32(&f.data, (uint32_t)body.size() + 4);
    f.data.insert(f.data.end(), body.begin(), body.end());
  }
  f.data.insert(f.data.end(), video.begin(), video.end());
  f.data.resize((f.data.size() + 3) / 4 * 4, 0);
  return f;
}

std::vector<uint8_t> TestWdr::Build() {
  std::vector<uint8_t> block = trees.Block();
  std::vector<uint8_t> out(magic, magic + 4);
  Put32(&out, width);
  Put32(&out, height);
  uint32_t entries = (uint32_t)frames.size();
  Put32(&out, entries - (flags & 1));
  Put32(&out, (uint32_t)rate);
  Put32(&out, flags);
  // Seven soundMax words start at byte 24, the block size sits at 52, tree sizes from 56 and track
  // words from 72.
  for (uint32_t s : soundMax) Put32(&out, s);
  Put32(&out, (uint32_t)block.size());
  for (TestBigTree& t : trees.t) Put32(&out, t.SizeBytes());
  for (uint32_t t : track) Put32(&out, t);
  Put32(&out, 0);
  for (const TestFrame& f : frames) Put32(&out, (uint32_t)f.data.size());
  for (const TestFrame& f : frames) out.push_back(f.type);
  out.insert(out.end(), block.begin(), block.end());
  for (const TestFrame& f : frames) out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

std::vector<uint8_t> TestPaletteSet(const std::map<int, std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> cmds;
  int at = 0;
  for (const auto& [i, rgb] : entries) {
    while (at < i) {
      int n = i - at < 128 ? i - at : 128;
      cmds.push_back((uint8_t)(0x80 | (n - 1)));
      at += n;
    }
    cmds.insert(cmds.end(), {rgb[0], rgb[1], rgb[2]});
    at++;
  }
  // Fills to 256 in runs of up to 128: a single entry 5 gives 0x84, its three bytes, then 0xFF and
  // 0xF9.
  while (at < 256) {
    int n = 256 - at < 128 ? 256 - at : 128;
    cmds.push_back((uint8_t)(0x80 | (n - 1)));
    at += n;
  }
  return cmds;
}
