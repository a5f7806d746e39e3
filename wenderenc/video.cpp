// The passes over the video. Each pass analyses every frame against what
// the decoder will hold, chooses the blocks' codings with the costs of the
// pass before (a guess in the first), and gathers the four trees'
// statistics; the last pass keeps its symbols for the writing. Lossy
// frames with a data rate are fitted to their share of each second.
#include <math.h>
#include <string.h>

#include "wenderenc/session.h"

namespace {

// Block rows analysed and chosen together; fixed, so that the result does
// not depend on the number of threads.
constexpr uint32_t kBandRows = 4;
// Heavier trees could come out deeper than 30 levels (a tree of depth d
// weighs at least the (d + 2)-th Fibonacci number, 3524578 for 31).
constexpr uint64_t kMaxWeight = 3000000;

struct Pass {
  WendMake* m;
  uint32_t bpr, rows, blocks, bands;
  WmkFrameJob job;
  WmkCosts* costs;
  float mu;
  std::vector<WmkCand> cands;
  std::vector<uint8_t> types;
  std::vector<uint8_t> cur, recon, first;  // first: frame 0 as decoded (the ring frame's target)
  std::vector<uint8_t> pal8, pal6, shown6, rgb;
  std::vector<uint16_t> cache;
  std::vector<WmkOp> ops;
  double bits;
};

void AnalyseBand(void* ctx, uint32_t band) {
  Pass* p = (Pass*)ctx;
  const uint32_t end = (band + 1) * kBandRows < p->rows ? (band + 1) * kBandRows : p->rows;
  for (uint32_t r = band * kBandRows; r < end; r++) WmkAnalyseRow(&p->job, r, &p->cands[(size_t)r * p->bpr]);
}

void ChooseBand(void* ctx, uint32_t band) {
  Pass* p = (Pass*)ctx;
  const uint32_t first = band * kBandRows * p->bpr;
  const uint32_t last = (band + 1) * kBandRows * p->bpr < p->blocks ? (band + 1) * kBandRows * p->bpr : p->blocks;
  WmkChoose(&p->cands[first], last - first, p->costs, p->mu, &p->types[first]);
}

double Choose(Pass* p, float mu) {
  p->mu = mu;
  WmkParallel(p->m->threads, p->bands, ChooseBand, p);
  return WmkFrameBits(p->cands.data(), p->types.data(), p->blocks, p->job.wdr4, p->costs);
}

// The largest balance mu whose frame stays within `target` bits (or the
// cheapest frame when none does); starts from the previous frame's.
void FitFrame(Pass* p, double target, float* lastMu) {
  double lo = -40, hi = 12;  // log2 of mu
  double at = log2(*lastMu);
  double bitsAt = Choose(p, *lastMu);
  double step = 2;
  if (bitsAt <= target) {
    lo = at;
    while (at + step <= hi) {
      if (Choose(p, (float)exp2(at + step)) > target) {
        hi = at + step;
        break;
      }
      lo = at + step;
      step *= 2;
    }
  } else {
    hi = at;
    while (at - step >= lo) {
      if (Choose(p, (float)exp2(at - step)) <= target) {
        lo = at - step;
        break;
      }
      hi = at - step;
      step *= 2;
    }
  }
  for (int i = 0; i < 7 && hi - lo > 0.05; i++) {
    const double mid = (lo + hi) / 2;
    if (Choose(p, (float)exp2(mid)) <= target)
      lo = mid;
    else
      hi = mid;
  }
  *lastMu = (float)exp2(lo);
  Choose(p, *lastMu);
}

// The balance of a quality 1..100: a bit is worth 1 / mu of squared error.
float QualityMu(int32_t quality) { return (float)exp2((quality - 100) / 6.0); }

// Lossless frames depend only on their own input and the one before: a
// batch of them is analysed, chosen and emitted on the threads at once, one
// frame a thread, and gathered in order.
struct Slot {
  std::vector<uint8_t> cur, recon;
  std::vector<WmkCand> cands;
  std::vector<uint8_t> types;
  std::vector<WmkOp> ops;
  const uint8_t* ref;  // the frame before, or null for frame 0
  uint8_t commands[768];
  uint32_t commandBytes;
};
// Memory the candidates of one batch may take.
constexpr size_t kBatchBytes = 64u << 20;

struct Batch {
  Pass* p;
  Slot* slots;
};

void CodeSlot(void* ctx, uint32_t i) {
  Batch* b = (Batch*)ctx;
  Pass* p = b->p;
  Slot& s = b->slots[i];
  WmkFrameJob job = p->job;
  job.cur = WmkPicture{s.cur.data(), (intptr_t)p->m->width};
  job.ref = WmkPicture{s.ref, (intptr_t)p->m->width};
  job.lossless = true;
  for (uint32_t r = 0; r < p->rows; r++) WmkAnalyseRow(&job, r, &s.cands[(size_t)r * p->bpr]);
  for (uint32_t first = 0; first < p->blocks; first += kBandRows * p->bpr) {
    const uint32_t n = first + kBandRows * p->bpr < p->blocks ? kBandRows * p->bpr : p->blocks - first;
    WmkChoose(&s.cands[first], n, p->costs, 0.f, &s.types[first]);
  }
  s.ops.clear();
  WmkEmitFrame(s.cands.data(), s.types.data(), p->bpr, p->rows, job.wdr4, p->costs, &job.ref, s.recon.data(),
               (intptr_t)p->m->width, &s.ops);
}

uint32_t SoundBytes(const WmkFrameOut& o) {
  uint32_t n = 0;
  for (const WmkChunk& c : o.sound) n += c.length;
  return n;
}

uint32_t PaletteChunkBytes(uint32_t commands) { return commands ? (1 + commands + 3) & ~3u : 0; }

// A frame's symbols into the trees' statistics (the recent values start
// afresh, as in a decoder), and when kept into the spool.
bool Gather(WendMake* m, uint32_t k, const std::vector<WmkOp>& ops, const uint8_t* commands,
            uint32_t commandBytes, bool keep) {
  for (HuffEncoder* h : m->trees) HuffInitLasts(h);
  for (WmkOp op : ops)
    if ((op >> 16 & 0xFF) < WMK_TREES) HuffAddStat(m->trees[op >> 16 & 0xFF], op & 0xFFFF);
  if (!keep) return true;
  WmkFrameOut& o = m->out[k];
  o.opsOffset = (uint64_t)ftello(m->spool);
  o.ops = (uint32_t)ops.size();
  o.paletteBytes = commandBytes;
  bool wrote = fwrite(ops.data(), sizeof(WmkOp), ops.size(), m->spool) == ops.size();
  o.paletteOffset = (uint64_t)ftello(m->spool);
  wrote = wrote && fwrite(commands, 1, commandBytes, m->spool) == commandBytes;
  if (!wrote) WmkError(m, "Couldn't keep the coded frames in a temporary file (the disk may be full).");
  return wrote;
}

// The bits each kept frame takes with the trees just built (recent-value
// escapes included), over the bits the cost table made from those trees
// gives the same symbols: what the next pass, choosing with that table,
// is to scale its estimates by.
bool Calibrate(WendMake* m, uint32_t frames, const WmkCosts* costs, std::vector<double>* ratio) {
  std::vector<WmkOp> ops;
  for (uint32_t k = 0; k < frames; k++) {
    const WmkFrameOut& o = m->out[k];
    ops.resize(o.ops);
    if (fseeko(m->spool, (off_t)o.opsOffset, SEEK_SET) ||
        fread(ops.data(), sizeof(WmkOp), ops.size(), m->spool) != ops.size()) {
      WmkError(m, "Error reading back the coded frames from a temporary file.");
      return false;
    }
    uint64_t before = 0, raw = 0, after = 0;
    double estimate = 0;
    for (HuffEncoder* h : m->trees) {
      HuffInitLasts(h);
      before += h->bits;
    }
    for (WmkOp op : ops) {
      const uint32_t t = op >> 16 & 0xFF;
      if (t < WMK_TREES) {
        HuffEncode(m->trees[t], op & 0xFFFF);
        estimate += costs->bits[t][op & 0xFFFF];
      } else {
        raw += op >> 24;
      }
    }
    for (HuffEncoder* h : m->trees) after += h->bits;
    estimate += (double)raw;
    if (estimate > 64) {
      const double r = (double)(after - before + raw) / estimate;
      (*ratio)[k] = r < 0.25 ? 0.25 : r > 4 ? 4 : r;
    }
  }
  return true;
}

}  // namespace

// Builds the codes of a tree from its statistics, made lighter first when
// the tree could otherwise come out too deep; writes it to the encoder's
// output. The size figure, or -1.
int32_t WmkBuildTree(HuffEncoder* h) {
  uint64_t total = 0;
  for (uint32_t v = 0; v < 65536; v++) total += h->symbols[v];
  for (uint32_t e : h->escapes) total += e;
  if (h->hasStats && total >= kMaxWeight) {
    uint32_t shift = 0;
    while ((total >> shift) >= kMaxWeight) shift++;
    for (uint32_t v = 0; v < 65536; v++)
      if (h->symbols[v]) h->symbols[v] = h->symbols[v] >> shift ? h->symbols[v] >> shift : 1;
    for (uint32_t& e : h->escapes) e >>= shift;
  }
  return HuffStartEncode(h);
}

bool WmkMakeVideo(WendMake* m) {
  for (HuffEncoder*& h : m->trees)
    if (!h && !(h = HuffOpen(0))) {
      WmkError(m, "Out of memory for the Huffman trees.");
      return false;
    }
  const bool lossy = m->dataRate || m->quality;
  if (m->dataRate && !m->period) {
    WmkError(m, "A data rate needs a frame rate: the file is untimed.");
    return false;
  }
  Pass p;
  p.m = m;
  p.bpr = m->width / 4;
  p.rows = m->height / 4;
  p.blocks = p.bpr * p.rows;
  p.bands = (p.rows + kBandRows - 1) / kBandRows;
  p.cands.resize(p.blocks);
  p.types.resize(p.blocks);
  const size_t picture = (size_t)m->width * m->height;
  p.cur.resize(picture);
  p.recon.resize(picture);
  p.first.resize(picture);
  p.pal8.resize(768);
  p.pal6.resize(768);
  p.shown6.resize(768);
  p.rgb.resize(768);
  if (lossy) p.cache.resize(1 << 18);
  WmkCosts* costs = new WmkCosts;
  WmkCostsDefault(costs);
  p.costs = costs;
  p.job.cur = WmkPicture{p.cur.data(), (intptr_t)m->width};
  p.job.blocksPerRow = p.bpr;
  p.job.blockRows = p.rows;
  p.job.wdr4 = !(m->flags & WENDMAKE_WDR2);
  p.job.costs = costs;
  p.job.rgb = p.rgb.data();
  p.job.cache = lossy ? p.cache.data() : nullptr;

  std::vector<Slot> slots;
  if (!lossy) {
    const size_t each = (size_t)p.blocks * sizeof(WmkCand) + 2 * picture;
    const size_t count = kBatchBytes / each < 2 ? 2 : kBatchBytes / each > 8 ? 8 : kBatchBytes / each;
    slots.resize(count < m->frames ? count : m->frames ? m->frames : 1);
    for (Slot& s : slots) {
      s.cur.resize(picture);
      s.recon.resize(picture);
      s.cands.resize(p.blocks);
      s.types.resize(p.blocks);
    }
  }

  const bool ring = m->flags & WENDMAKE_RING;
  const uint32_t entries = m->frames + (ring ? 1 : 0);
  // Lossless choices gain next to nothing from a second pass's costs (0.05 %).
  const uint32_t passes = lossy ? 3 : 1;
  const double fps = m->period ? 100000.0 / m->period : 0;
  const uint32_t second = fps >= 1 ? (uint32_t)lround(fps) : 1;
  // Per frame: how the bits the trees give compare with the estimates.
  std::vector<double> ratio(entries, 1.0);
  bool ok = true;
  for (uint32_t pass = 1; pass <= passes && ok; pass++) {
    const bool last = pass == passes;
    for (HuffEncoder* h : m->trees) HuffInitStats(h);
    // Lossy passes keep their symbols too, to weigh their estimates.
    const bool keep = last || lossy;
    if (keep) {
      if (m->spool) fclose(m->spool);
      m->spool = tmpfile();
      if (!m->spool) {
        WmkError(m, "Couldn't create a temporary file for the coded frames.");
        ok = false;
        break;
      }
    }
    memset(p.shown6.data(), 0, 768);  // a decoder starts with a black palette
    float mu = lossy ? (m->dataRate ? 1e-3f : QualityMu(m->quality)) : 0.f;
    uint64_t spent = 0;
    char action[48];
    snprintf(action, sizeof action, "Compressing (pass %u of %u)", pass, passes);
    for (uint32_t k = 0; k < entries && ok; k++) {
      if (!lossy && k < m->frames) {
        const uint32_t n = m->frames - k < (uint32_t)slots.size() ? m->frames - k : (uint32_t)slots.size();
        for (uint32_t i = 0; i < n && ok; i++) {
          Slot& s = slots[i];
          ok = WmkReadFrame(m, k + i, p.pal8.data(), s.cur.data());
          WmkPalette6(p.pal8.data(), p.pal6.data());
          const bool newPalette = k + i == 0 || memcmp(p.pal6.data(), p.shown6.data(), 768);
          s.commandBytes = newPalette ? WmkPaletteChange(p.shown6.data(), p.pal6.data(), s.commands) : 0;
          memcpy(p.shown6.data(), p.pal6.data(), 768);
          s.ref = i ? slots[i - 1].cur.data() : k ? p.recon.data() : nullptr;
        }
        if (!ok) break;
        Batch batch = {&p, slots.data()};
        WmkParallel(m->threads, n, CodeSlot, &batch);
        for (uint32_t i = 0; i < n && ok; i++) {
          if (WmkProgress(m, action, k + i + 1, entries)) {
            m->failed = 1;
            ok = false;
            break;
          }
          const Slot& s = slots[i];
          ok = Gather(m, k + i, s.ops, s.commands, s.commandBytes, last);
        }
        if (k == 0) memcpy(p.first.data(), slots[0].cur.data(), picture);
        memcpy(p.recon.data(), slots[n - 1].cur.data(), picture);
        k += n - 1;
        continue;
      }
      if (WmkProgress(m, action, k + 1, entries)) {
        m->failed = 1;
        ok = false;
        break;
      }
      const bool ringFrame = k == m->frames;
      if (!WmkReadFrame(m, ringFrame ? 0 : k, p.pal8.data(), p.cur.data())) {
        ok = false;
        break;
      }
      WmkPalette6(p.pal8.data(), p.pal6.data());
      const bool newPalette = k == 0 || memcmp(p.pal6.data(), p.shown6.data(), 768);
      uint8_t commands[768];
      const uint32_t commandBytes = newPalette ? WmkPaletteChange(p.shown6.data(), p.pal6.data(), commands) : 0;
      memcpy(p.shown6.data(), p.pal6.data(), 768);
      if (lossy && newPalette) {
        WmkPalette8(p.pal6.data(), p.rgb.data());
        memset(p.cache.data(), 0, p.cache.size() * 2);
      }
      // Frame 0 may be drawn over any picture (playback comes back to it),
      // so it skips nothing; the ring frame draws frame 0 as decoded.
      if (ringFrame) memcpy(p.cur.data(), p.first.data(), picture);
      p.job.ref = WmkPicture{k ? p.recon.data() : nullptr, (intptr_t)m->width};
      p.job.lossless = !lossy || ringFrame;
      WmkParallel(m->threads, p.bands, AnalyseBand, &p);
      if (!p.job.lossless && m->dataRate) {
        if (k % second == 0) spent = 0;
        const uint32_t inWindow = k - k % second + second <= m->frames ? second : m->frames - (k - k % second);
        const double budget = (double)m->dataRate * inWindow / fps;
        const uint32_t left = inWindow - k % second;
        const double share = (budget - (double)spent) / left;
        const double video = share - SoundBytes(m->out[k]) - PaletteChunkBytes(commandBytes) - 2;
        FitFrame(&p, video > 0 ? video * 8 / ratio[k] : 0, &mu);
      } else {
        Choose(&p, p.job.lossless ? 0.f : mu);
      }
      p.ops.clear();
      p.bits = WmkEmitFrame(p.cands.data(), p.types.data(), p.bpr, p.rows, p.job.wdr4, costs, &p.job.ref,
                            p.recon.data(), (intptr_t)m->width, &p.ops);
      spent += SoundBytes(m->out[k]) + PaletteChunkBytes(commandBytes) +
               ((uint64_t)(p.bits * ratio[k] + 7) / 8 + 3) / 4 * 4;
      if (k == 0) memcpy(p.first.data(), p.recon.data(), picture);
      ok = Gather(m, k, p.ops, commands, commandBytes, keep);
    }
    if (ok && !last) {
      for (HuffEncoder* h : m->trees) {
        HuffSetOutput(h, nullptr);
        if (WmkBuildTree(h) < 0) {
          WmkError(m, "The frames hold too many different values for the Wender trees.");
          ok = false;
          break;
        }
      }
      if (ok) WmkCostsFromTrees(costs, m->trees);
      if (ok && lossy && m->dataRate) ok = Calibrate(m, m->frames, costs, &ratio);
    }
  }
  delete costs;
  return ok;
}
