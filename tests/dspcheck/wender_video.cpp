// Families of the Wender frame decoders: random trees (registers and absent
// trees among them), random coded data, pictures of random size, lines
// once or doubled; the whole buffer and the changed-group map compared.
#include "common/cpu.h"
#include "dspcheck.h"
#include "wender/video.h"

namespace {

WendVideoDsp Table(uint32_t level) {
  WendVideoDsp t;
  WendVideoDspInit(&t, level);
  return t;
}

// One big tree of random shape: n leaves, codes up to 20 bits, some leaves
// bound to registers.
struct Tree {
  std::vector<uint32_t> nodes, lookup, pool;
  void Make(KorRng& rng, WendBigTree* t, uint32_t bits, bool type) {
    uint32_t n = 1 + rng.Below(rng.Below(4) ? 12 : 300);
    nodes.assign(2 * n, 0);
    lookup.assign(1u << bits, 0);
    pool.assign(4 * 2 * n + 256, 0);
    KorHuffTreeInit(&t->t, nodes.data(), (uint32_t)nodes.size(), lookup.data(), bits);
    KorHuffTreeSetPool(&t->t, pool.data(), (uint32_t)pool.size());
    std::vector<uint32_t> symbols(n);
    for (uint32_t& s : symbols) {
      s = rng.Next() & 0xFFFF;
      // Descriptors: mostly short runs.
      if (type) s = (s & 0xFF03) | (rng.Below(4) ? rng.Below(8) : rng.Below(64)) << 2;
    }
    for (uint32_t r = 0; r < 3 && r < n; r++)
      if (rng.Below(2)) symbols[rng.Below(n)] = WEND_SYMBOL_REGISTER | r;
    if (n == 1) {
      nodes[0] = symbols[0];
      t->t.count = 1;
      KorHuffTreeBuildLookup(&t->t);
      return;
    }
    // Split random codes until there are n of them.
    std::vector<KorHuffCode> codes = {{0, 0}};
    while (codes.size() < n) {
      KorHuffCode& c = codes[rng.Below((uint32_t)codes.size())];
      if (c.length >= 20) continue;
      KorHuffCode second = {c.bits | 1u << c.length, (uint8_t)(c.length + 1)};
      c.length++;
      codes.push_back(second);
    }
    KorHuffTreeFromCodes(&t->t, codes.data(), symbols.data(), n);
  }
};

struct Case {
  Tree trees[WEND_TREE_COUNT];
  WendTrees read;
  std::vector<uint8_t> data, buffer, groups;
  std::vector<uint16_t> colours;
  WendVideoOut out = {};
  Case(KorRng& rng, uint32_t B, uint32_t R) {
    for (int i = 0; i < WEND_TREE_COUNT; i++) {
      read.tree[i] = {};
      trees[i].Make(rng, &read.tree[i], i == WEND_TREE_TYPE ? 10 : 12, i == WEND_TREE_TYPE);
      // Now and then a tree the file does not have.
      if (i != WEND_TREE_TYPE && !rng.Below(12)) read.tree[i].t.count = 0;
    }
    data.resize(rng.Below(3000));
    rng.Bytes(data.data(), data.size());
    colours.resize(256);
    for (uint16_t& c : colours) c = (uint16_t)rng.Next();
    bool doubled = rng.Below(2);
    intptr_t pitch = 8 * B + 2 * rng.Below(9);
    buffer.resize((size_t)pitch * 4 * R * (doubled ? 2 : 1));
    rng.Bytes(buffer.data(), buffer.size());
    groups.resize(WendGroupMapBytes(B, R) + 8);
    out.first = buffer.data();
    out.lineStep = doubled ? 2 * pitch : pitch;
    out.twin = doubled ? pitch : 0;
    out.blocksPerRow = B;
    out.blockRows = R;
    out.bytesPerPixel = 2;
    out.colours = colours.data();
    out.wdr4 = rng.Below(2);
    out.groups = groups.data();
  }
  // Decodes with the table's decoder into copies; returns what differs.
  std::string Against(const WendVideoDsp& want, const WendVideoDsp& got) {
    std::vector<uint8_t> b0 = buffer, g0 = groups;
    int32_t r0 = WendFrameDecoderFor(&want, &out)(&read, data.data(), (uint32_t)data.size(), &out);
    std::vector<uint8_t> b1 = buffer, g1 = groups;
    buffer = b0, groups = g0;
    int32_t r1 = WendFrameDecoderFor(&got, &out)(&read, data.data(), (uint32_t)data.size(), &out);
    if (r0 != r1) return "result " + std::to_string(r0) + " != " + std::to_string(r1);
    std::string d = KorDspCompare(b1.data(), buffer.data(), buffer.size());
    if (d.empty()) d = KorDspCompare(g1.data(), groups.data(), groups.size());
    return d.empty() ? d : (out.twin ? "doubled: " : "") + d;
  }
};

std::string CheckFrame16(uint32_t level, KorRng& rng) {
  Case c(rng, 1 + rng.Below(24), 1 + rng.Below(12));
  return c.Against(Table(KOR_LEVEL_C), Table(level));
}

struct Bench {
  WendVideoDsp t;
  Case c;
};

void* Setup(uint32_t level) {
  KorRng rng(7);
  return new Bench{Table(level), Case(rng, 40, 30)};
}

void Run(void* p) {
  Bench* b = (Bench*)p;
  WendFrameDecoderFor(&b->t, &b->c.out)(&b->c.read, b->c.data.data(), (uint32_t)b->c.data.size(), &b->c.out);
}

void Done(void* p) { delete (Bench*)p; }

}  // namespace

extern const KorDspFamily kWendVideoFrame16Family = {
    "wender.video.frame16", WendVideoDspLevels, CheckFrame16, Setup, Run, Done, 40 * 30, "blocks"};
