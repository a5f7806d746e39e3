// A plain reading of the Huffman tree and code format, written for tests
// from the format's description (not from the encoder): byte trees, 16-bit
// trees with their escapes and three recent-value registers, and a bit
// reader, least significant bit first.
#pragma once

#include <stdint.h>

#include <vector>

struct WalkBits {
  const uint8_t* data = nullptr;
  size_t size = 0;   // bytes
  size_t pos = 0;    // bits
  bool overrun = false;

  WalkBits() = default;
  WalkBits(const uint8_t* d, size_t n, size_t bit = 0) : data(d), size(n), pos(bit) {}
  uint32_t Bit() {
    if (pos >= size * 8) {
      overrun = true;
      pos++;
      return 0;
    }
    const uint32_t b = data[pos >> 3] >> (pos & 7) & 1;
    pos++;
    return b;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= Bit() << i;
    return v;
  }
  void Align() { pos = (pos + 7) & ~(size_t)7; }
};

// A tree in pre-order: leaves hold a value (or a register), internal nodes
// their two children.
struct WalkTree {
  struct Node {
    bool leaf;
    uint32_t value;
    int reg;  // 16-bit trees: 0 plain leaf, 1..3 register leaf
    int child[2];
  };
  bool present = false;
  std::vector<Node> nodes;
  uint32_t escapes[3] = {0, 0, 0};
  uint32_t regs[3] = {0, 0, 0};
  bool bad = false;  // deeper than any coder writes, or too many nodes

  // Reads the form "node bit 1 / leaf bit 0 + value", then the closing 0.
  template <class Leaf>
  void ReadShape(WalkBits& b, Leaf leaf) {
    nodes.clear();
    Read(b, leaf, 0);
    if (b.Bit() != 0) bad = true;
  }
  template <class Leaf>
  int Read(WalkBits& b, Leaf leaf, int depth) {
    if (depth > 40 || nodes.size() > 200000 || b.overrun) {
      bad = true;
      return -1;
    }
    const int me = (int)nodes.size();
    nodes.push_back(Node{false, 0, 0, {-1, -1}});
    if (b.Bit()) {
      const int a = Read(b, leaf, depth + 1);
      const int c = Read(b, leaf, depth + 1);
      nodes[me].child[0] = a;
      nodes[me].child[1] = c;
    } else {
      nodes[me].leaf = true;
      nodes[me].value = leaf(b);
    }
    return me;
  }
  // Follows bits from the root to a leaf; returns the node.
  int Walk(WalkBits& b) const {
    int n = 0;
    while (n >= 0 && !nodes[n].leaf) n = nodes[n].child[b.Bit()];
    return n;
  }
};

// A byte tree as the 8-bit encoder writes it after its flag bit.
inline WalkTree WalkByteTree(WalkBits& b) {
  WalkTree t;
  t.present = true;
  t.ReadShape(b, [](WalkBits& r) { return r.Bits(8); });
  return t;
}

inline uint32_t WalkByte(const WalkTree& t, WalkBits& b) {
  if (!t.present || t.nodes.empty()) return 0;
  const int n = t.Walk(b);
  return n < 0 ? 0 : t.nodes[n].value;
}

// A 16-bit tree: presence, the byte trees behind flags, the escapes, the
// tree whose leaves are a low and a high byte.
inline WalkTree WalkBigTree(WalkBits& b) {
  WalkTree t;
  if (!b.Bit()) return t;
  t.present = true;
  WalkTree low, high;
  if (b.Bit()) low = WalkByteTree(b);
  if (b.Bit()) high = WalkByteTree(b);
  for (uint32_t& e : t.escapes) e = b.Bits(16);
  t.ReadShape(b, [&](WalkBits& r) { return WalkByte(low, r) | WalkByte(high, r) << 8; });
  t.bad = t.bad || low.bad || high.bad;
  for (WalkTree::Node& n : t.nodes)
    if (n.leaf)
      for (int i = 0; i < 3; i++)
        if (n.value == t.escapes[i]) {
          n.reg = i + 1;
          break;
        }
  return t;
}

// One value, with the registers' update; registers start at 0 per frame.
inline uint32_t WalkValue(WalkTree& t, WalkBits& b) {
  if (!t.present || t.nodes.empty()) return 0;
  const int n = t.Walk(b);
  if (n < 0) return 0;
  const uint32_t v = t.nodes[n].reg ? t.regs[t.nodes[n].reg - 1] : t.nodes[n].value;
  if (v != t.regs[0]) {
    t.regs[2] = t.regs[1];
    t.regs[1] = t.regs[0];
    t.regs[0] = v;
  }
  return v;
}
