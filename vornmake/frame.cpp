#include "vornmake/frame.h"

#include <string.h>

#include "vornmake/alloc.h"
#include "vornmake/analyse.h"
#include "vornmake/costmodel.h"
#include "vornmake/dsp.h"
#include "vornmake/parallel.h"
#include "vornmake/predict.h"
#include "vornmake/reduce.h"
#include "vornmake/writer.h"

static const char* const kPlaneText[VMK_PLANES] = {"Compressing Y plane", "Compressing Cr plane",
                                                    "Compressing Cb plane", "Compressing alpha plane"};
static const char* const kHighText[VMK_PLANES] = {"Compressing Y high-plane", "Compressing Cr high-plane",
                                                   "Compressing Cr high-plane",
                                                   "Compressing alpha high-plane"};
static const char* const kEncodeText[VMK_PLANES] = {"Encoding Y plane", "Encoding Cr plane",
                                                     "Encoding Cb plane", "Encoding alpha plane"};

void VmkStageReport(VornMakeHandle* h, const char* text) {
  h->progressFrame = -1;
  if (h->callback && h->callback(1, h, text)) h->cancel = 1;
}

// ---------------------------------------------------------------- stages

namespace {

enum { kMotionBlocks, kBlocks, kRegions };

// One run of blocks or regions of a plane within the frame's analysis.
struct Segment {
  uint32_t first;  // the segment's first item
  const VmkAnalysis* an;
  VmkBlock* records;
  uint32_t perRow;
  uint32_t size;  // 8 for blocks, 16 for regions
  int kind;
};

// Items a thread claims at a time: neighbouring blocks go to one thread, so
// the threads share no cache lines of records and keep their own rows of
// the planes in cache. Items are independent: the split leaves the results
// as they are.
enum { kChunk = 16 };

// The analysis of every plane as one stage: the blocks of each plane (with
// their motion search in inter frames), then the regions of each plane. The
// stage's items are chunks of kChunk items.
struct FrameWork {
  VmkStage stage;  // first: the worker gets the stage pointer
  Segment seg[2 * VMK_PLANES];
  int segments;
  uint32_t total;  // items
};

void Worker(VmkStage* st) {
  FrameWork* w = (FrameWork*)st;
  VmkScratch scratch;
  for (uint32_t chunk; (chunk = VmkStageClaim(st)) < st->items;) {
    const uint32_t end = (chunk + 1) * kChunk < w->total ? (chunk + 1) * kChunk : w->total;
    int k = 0;
    for (uint32_t item = chunk * kChunk; item < end; item++) {
      while (k + 1 < w->segments && w->seg[k + 1].first <= item) k++;
      const Segment& g = w->seg[k];
      const uint32_t i = item - g.first;
      const uint32_t x0 = (i % g.perRow) * g.size, y0 = (i / g.perRow) * g.size;
      VmkBlock* b = &g.records[i];
      switch (g.kind) {
        // A block's options need only its own motion offset: one item does
        // both.
        case kMotionBlocks:
          if (g.an->lastMotion)
            VmkPredictedSearch(g.an, x0, y0, g.perRow, &b->mvx, &b->mvy);
          else
            VmkMotionSearch(g.an, x0, y0, &b->mvx, &b->mvy);
          [[fallthrough]];
        case kBlocks: VmkBlockOptions(g.an, x0, y0, b, &scratch); break;
        default: VmkRegionOptions(g.an, x0, y0, b, &scratch); break;
      }
    }
  }
}

void AddSegment(FrameWork* w, const VmkAnalysis* an, VmkBlock* records, uint32_t perRow, uint32_t rows,
                uint32_t size, int kind) {
  if (!perRow || !rows) return;
  Segment& g = w->seg[w->segments++];
  g.first = w->total;
  g.an = an;
  g.records = records;
  g.perRow = perRow;
  g.size = size;
  g.kind = kind;
  w->total += perRow * rows;
}

// Colour costs of the planes: histograms of bands of each plane, one band
// per item (VmkPlaneBands), then summed.
struct ColourWork {
  const VmkAnalysis* an;
  int plane[VMK_HISTOGRAM_BANDS];
  uint32_t from[VMK_HISTOGRAM_BANDS], to[VMK_HISTOGRAM_BANDS];
  uint32_t hist[VMK_HISTOGRAM_BANDS][256];
  uint32_t total[VMK_HISTOGRAM_BANDS];
};

void ColourItem(void* ctx, uint32_t item) {
  ColourWork* c = (ColourWork*)ctx;
  const VmkAnalysis& a = c->an[c->plane[item]];
  memset(c->hist[item], 0, sizeof c->hist[item]);
  c->total[item] = VmkColourHistogram(a.src, a.key ? nullptr : a.ref, c->from[item], c->to[item], c->hist[item]);
}

// The plane writers, one plane per item, each with its own work space; the
// full-size planes are handed out first, so that the small ones fill in
// behind them.
struct WriteWork {
  VmkWriteArgs args[VMK_PLANES];
  VmkPlaneStats stats[VMK_PLANES];
  uint32_t length[VMK_PLANES];
  int plane[VMK_PLANES];  // in plane order
  int order[VMK_PLANES];  // in the order handed out
};

void WriteItem(void* ctx, uint32_t item) {
  WriteWork* w = (WriteWork*)ctx;
  const int p = w->order[item];
  w->length[p] = VmkWritePlane(&w->args[p], &w->stats[p]);
}

void Decide(VmkBlock* b) {
  const uint32_t i = b->chosen;
  b->finalType = b->type[i];
  b->finalParam = b->param[i];
  b->finalCost = b->cost[i];
  b->finalError = b->error[i];
  b->subType = 0;
  b->covered = 0;
}

// The region's options with the four blocks' choices appended as one
// option, reduced to their lower convex hull again, into out.
void AddFourBlocks(VmkBlock* out, const VmkBlock* r, const VmkBlock* const* four, VmkOptions* o) {
  o->count = r->count;
  for (int i = 0; i < r->count; i++) {
    o->cost[i] = r->cost[i];
    o->error[i] = r->error[i];
    o->param[i] = r->param[i];
    o->type[i] = r->type[i];
  }
  int32_t cost = 0, error = 0;
  for (int k = 0; k < 4; k++) {
    cost += four[k]->finalCost;
    error += four[k]->finalError;
  }
  const int n = o->count;
  o->cost[n] = cost;
  o->error[n] = error;
  o->param[n] = 0;
  o->type[n] = VMK_FOUR;
  o->count = n + 1;
  VmkHull(o);
  out->count = (uint8_t)o->count;
  for (int i = 0; i < o->count; i++) {
    out->cost[i] = o->cost[i];
    out->error[i] = o->error[i];
    out->param[i] = o->param[i];
    out->type[i] = o->type[i];
  }
}

inline uint32_t Align16(uint32_t n) { return (n + 15) & ~15u; }

// Adds the time since t to a stage and returns now.
inline uint64_t Lap(VornMakeHandle* h, int stage, uint64_t t) {
  const uint64_t now = PlatClockUs();
  h->stageUs[stage] += now - t;
  return now;
}

// Per plane: the counts of blocks and regions, and where the frame's scratch
// holds their records, the writer's work space and the allocation's lists.
struct FramePlanes {
  uint32_t bpr[VMK_PLANES], brows[VMK_PLANES], nb[VMK_PLANES], rpr[VMK_PLANES], rrows[VMK_PLANES];
  VmkBlock* blocks[VMK_PLANES];   // null for a plane not coded
  VmkBlock* regions[VMK_PLANES];
  VmkBlock* merged[VMK_PLANES];   // regions with their four blocks' choice
  VmkWriterScratch ws[VMK_PLANES];
  VmkBlock** listPtr;
  void* heap;
};

// Runs of records (each run followed by its rooms of `room` bytes a record)
// to point at their rooms for `capacity` options, cleared first when asked;
// kAttachChunk records an item.
enum { kAttachChunk = 512 };
struct AttachWork {
  struct Run {
    VmkBlock* r;
    uint32_t n, capacity, room;
    int clear;
    uint32_t firstItem;
  } run[3 * VMK_PLANES];
  int runs;
  uint32_t items;
};

void AddRun(AttachWork* w, VmkBlock* r, uint32_t n, uint32_t capacity, uint32_t room, int clear) {
  if (!n) return;
  AttachWork::Run& u = w->run[w->runs++];
  u = {r, n, capacity, room, clear, w->items};
  w->items += (n + kAttachChunk - 1) / kAttachChunk;
}

void AttachItem(void* ctx, uint32_t item) {
  const AttachWork* w = (const AttachWork*)ctx;
  int k = 0;
  while (k + 1 < w->runs && w->run[k + 1].firstItem <= item) k++;
  const AttachWork::Run& u = w->run[k];
  const uint32_t i0 = (item - u.firstItem) * kAttachChunk, i1 = i0 + kAttachChunk < u.n ? i0 + kAttachChunk : u.n;
  uint8_t* rooms = (uint8_t*)(u.r + u.n);
  if (u.clear) {
    memset(u.r + i0, 0, (size_t)(i1 - i0) * sizeof(VmkBlock));
    memset(rooms + (size_t)i0 * u.room, 0, (size_t)(i1 - i0) * u.room);
  }
  for (uint32_t i = i0; i < i1; i++) VmkBlockAttach(&u.r[i], rooms + (size_t)i * u.room, u.capacity);
}

// Scratch: block and region records of every plane, the writer's work
// space and the allocation's lists, in the handle's work memory (grown when
// too small). 0 when it cannot be had.
int LayOutScratch(VornMakeHandle* h, FramePlanes* f) {
  // Room for the options each kind of list keeps at the handle's speed; the
  // merged regions add their four blocks' choice.
  const uint32_t kept = kVmkSpeedRules[h->speed].options;
  const uint32_t blockRoom = VmkOptionRoomBytes(kept);
  const uint32_t regionCap = kept < (uint32_t)VMK_MAX_REGION_OPTIONS ? kept : (uint32_t)VMK_MAX_REGION_OPTIONS;
  const uint32_t regionRoom = VmkOptionRoomBytes(regionCap), mergedRoom = VmkOptionRoomBytes(regionCap + 1);
  const uint64_t blockBytes = sizeof(VmkBlock) + blockRoom, regionBytes = sizeof(VmkBlock) + regionRoom,
                 mergedBytes = sizeof(VmkBlock) + mergedRoom;
  uint64_t total = 0;
  uint32_t allBlocks = 0, allRegions = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    const uint32_t w = VmkPlaneWidth(h, p), ht = VmkPlaneHeight(h, p);
    f->bpr[p] = w / 8;
    f->brows[p] = ht / 8;
    f->nb[p] = f->bpr[p] * f->brows[p];
    f->rpr[p] = w / 16;
    f->rrows[p] = ht / 16;
    if (!VmkPlaneCoded(h, p)) continue;
    // Blocks, regions, and the regions with their four blocks' choice.
    total += f->nb[p] * blockBytes + (uint64_t)f->rpr[p] * f->rrows[p] * (regionBytes + mergedBytes);
    allBlocks += f->nb[p];
    allRegions += f->rpr[p] * f->rrows[p];
  }
  const uint32_t lists = allBlocks > allRegions ? allBlocks : allRegions;
  // The planes are written side by side: each has its own writer space.
  uint32_t writerBytes[VMK_PLANES] = {};
  for (int p = 0; p < VMK_PLANES; p++)
    if (VmkPlaneCoded(h, p)) {
      writerBytes[p] = Align16(VmkWriterScratchSize(VmkPlaneWidth(h, p), VmkPlaneHeight(h, p)));
      total += writerBytes[p];
    }
  total += (uint64_t)lists * sizeof(VmkBlock*) + VmkAllocateScratch(lists) + 64;
  if (total > INT32_MAX) return 0;
  if (total > h->workSize) {
    korfree(h->work);
    h->workSize = 0;
    h->work = (uint8_t*)kormalloc((int32_t)total);
    if (!h->work) return 0;
    h->workSize = total;
  }
  // Records of a plane's blocks (regions, merged regions) first, then their
  // rooms; blocks and regions start cleared.
  uint8_t* mem = h->work;
  uint8_t* p8 = mem;
  for (int p = 0; p < VMK_PLANES; p++) {
    f->blocks[p] = f->regions[p] = f->merged[p] = nullptr;
    if (!VmkPlaneCoded(h, p)) continue;
    f->blocks[p] = (VmkBlock*)p8;
    p8 += (size_t)f->nb[p] * blockBytes;
    f->regions[p] = (VmkBlock*)p8;
    p8 += (size_t)f->rpr[p] * f->rrows[p] * regionBytes;
  }
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    f->merged[p] = (VmkBlock*)p8;
    p8 += (size_t)f->rpr[p] * f->rrows[p] * mergedBytes;
  }
  AttachWork aw;
  aw.runs = 0;
  aw.items = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    const uint32_t nr = f->rpr[p] * f->rrows[p];
    AddRun(&aw, f->blocks[p], f->nb[p], kept, blockRoom, 1);
    AddRun(&aw, f->regions[p], nr, regionCap, regionRoom, 1);
    AddRun(&aw, f->merged[p], nr, regionCap + 1, mergedRoom, 0);
  }
  VmkParallelFor(aw.items, AttachItem, &aw);
  p8 = mem + Align16((uint32_t)(p8 - mem));
  for (int p = 0; p < VMK_PLANES; p++)
    if (writerBytes[p]) {
      VmkWriterScratchInit(&f->ws[p], p8, VmkPlaneWidth(h, p), VmkPlaneHeight(h, p));
      p8 += writerBytes[p];
    }
  f->listPtr = (VmkBlock**)p8;
  p8 += (size_t)lists * sizeof(VmkBlock*);
  f->heap = p8;
  return 1;
}

// Colour costs of the coded planes from their histograms.
void ColourCosts(VornMakeHandle* h, const VmkAnalysis* an) {
  ColourWork cw;
  cw.an = an;
  uint32_t bands = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    const uint32_t n = an[p].width * an[p].height, parts = VmkPlaneBands(p);
    for (uint32_t k = 0; k < parts; k++) {
      cw.plane[bands] = p;
      cw.from[bands] = (uint32_t)((uint64_t)n * k / parts);
      cw.to[bands++] = (uint32_t)((uint64_t)n * (k + 1) / parts);
    }
  }
  VmkParallelFor(bands, ColourItem, &cw);
  for (uint32_t k = 0; k < bands;) {
    const int p = cw.plane[k];
    uint32_t hist[256], total = 0;
    memset(hist, 0, sizeof hist);
    for (; k < bands && cw.plane[k] == p; k++) {
      for (int v = 0; v < 256; v++) hist[v] += cw.hist[k][v];
      total += cw.total[k];
    }
    VmkColourCostFrom(&h->model[p], hist, total);
  }
}

// Block and region options of every plane, in one stage; 0 when cancelled.
int FindOptions(VornMakeHandle* h, const FramePlanes* f, const VmkAnalysis* an, int key) {
  FrameWork fw;
  fw.stage.items = 0;
  fw.stage.next = 0;
  fw.stage.worker = Worker;
  fw.segments = 0;
  fw.total = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    if (h->cancel == 2) return 0;
    VmkStageReport(h, kPlaneText[p]);
    AddSegment(&fw, &an[p], f->blocks[p], f->bpr[p], f->brows[p], 8, key ? kBlocks : kMotionBlocks);
  }
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    if (h->cancel == 2) return 0;
    VmkStageReport(h, kHighText[p]);
    // Alpha regions take no part in the merging: their options would go unused.
    if (p != VMK_ALPHA) AddSegment(&fw, &an[p], f->regions[p], f->rpr[p], f->rrows[p], 16, kRegions);
  }
  fw.stage.items = (fw.total + kChunk - 1) / kChunk;
  if (fw.stage.items) VmkStageRun(&fw.stage);
  return 1;
}

// The decisions of kDecideChunk blocks of the allocation's list an item.
enum { kDecideChunk = 1024 };
struct DecideWork {
  VmkBlock** list;
  uint32_t n;
};

void DecideItem(void* ctx, uint32_t item) {
  const DecideWork* d = (const DecideWork*)ctx;
  const uint32_t end = (item + 1) * kDecideChunk < d->n ? (item + 1) * kDecideChunk : d->n;
  for (uint32_t i = item * kDecideChunk; i < end; i++) Decide(d->list[i]);
}

// Allocation of `spend` over the blocks of all planes; returns the last
// allocation step and sets *slope to the allocation's (VmkAllocate).
int32_t AllocateBlocks(FramePlanes* f, uint32_t spend, double* slope) {
  uint32_t n = 0;
  for (int p = 0; p < VMK_PLANES; p++)
    for (uint32_t i = 0; f->blocks[p] && i < f->nb[p]; i++) f->listPtr[n++] = &f->blocks[p][i];
  const int32_t step = VmkAllocate(f->listPtr, n, spend, f->heap, slope);
  DecideWork d = {f->listPtr, n};
  VmkParallelFor((n + kDecideChunk - 1) / kDecideChunk, DecideItem, &d);
  return step;
}

// The merged options of one row of regions of a plane (item: plane rows
// first, then the next plane's).
struct MergeWork {
  FramePlanes* f;
  int plane[VMK_PLANES];
  uint32_t firstRow[VMK_PLANES + 1];  // item of each plane's first row
  int planes;
};

void MergeRow(void* ctx, uint32_t item) {
  MergeWork* m = (MergeWork*)ctx;
  int k = 0;
  while (k + 1 < m->planes && m->firstRow[k + 1] <= item) k++;
  const int p = m->plane[k];
  const FramePlanes* f = m->f;
  const VmkBlock* blocks = f->blocks[p];
  const uint32_t bpr = f->bpr[p], rpr = f->rpr[p], ry = item - m->firstRow[k];
  VmkOptions work;
  for (uint32_t rx = 0; rx < rpr; rx++) {
    const VmkBlock* four[4] = {&blocks[2 * ry * bpr + 2 * rx], &blocks[2 * ry * bpr + 2 * rx + 1],
                               &blocks[(2 * ry + 1) * bpr + 2 * rx], &blocks[(2 * ry + 1) * bpr + 2 * rx + 1]};
    AddFourBlocks(&f->merged[p][ry * rpr + rx], &f->regions[p][ry * rpr + rx], four, &work);
  }
}

// Merging: each whole region chooses between its own options and its four
// blocks' choices. Blocks outside whole regions, and the alpha plane, which
// never uses scaled blocks, are paid for first. Returns the last allocation
// step and sets *slope to the regions' allocation's.
int32_t MergeRegions(FramePlanes* f, uint32_t spend, double* slope) {
  int64_t outside = 0;
  uint32_t n = 0;
  MergeWork mw;
  mw.f = f;
  mw.planes = 0;
  mw.firstRow[0] = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    VmkBlock* blocks = f->blocks[p];
    if (!blocks) continue;
    const uint32_t bpr = f->bpr[p], rpr = f->rpr[p];
    for (uint32_t by = 0; by < f->brows[p]; by++)
      for (uint32_t bx = 0; bx < bpr; bx++)
        if (p == VMK_ALPHA || bx >= 2 * rpr || by >= 2 * f->rrows[p]) outside += blocks[by * bpr + bx].finalCost;
    if (p == VMK_ALPHA || !rpr || !f->rrows[p]) continue;
    mw.plane[mw.planes] = p;
    mw.firstRow[mw.planes + 1] = mw.firstRow[mw.planes] + f->rrows[p];
    mw.planes++;
    for (uint32_t i = 0; i < rpr * f->rrows[p]; i++) f->listPtr[n++] = &f->merged[p][i];
  }
  VmkParallelFor(mw.firstRow[mw.planes], MergeRow, &mw);
  const int64_t left = (int64_t)spend - outside / VMK_BYTE;
  const int32_t step = VmkAllocate(f->listPtr, n, left > 0 ? (uint32_t)left : 0, f->heap, slope);
  // A region that chose its own option: its top-left block carries it as a
  // scaled block, the other three are covered by it.
  for (int p = 0; p < VMK_PLANES; p++) {
    VmkBlock* blocks = f->blocks[p];
    if (!blocks || p == VMK_ALPHA) continue;
    const uint32_t bpr = f->bpr[p], rpr = f->rpr[p];
    for (uint32_t ry = 0; ry < f->rrows[p]; ry++)
      for (uint32_t rx = 0; rx < rpr; rx++) {
        const VmkBlock* r = &f->merged[p][ry * rpr + rx];
        const uint32_t c = r->chosen;
        if (r->type[c] == VMK_FOUR) continue;
        VmkBlock* tl = &blocks[2 * ry * bpr + 2 * rx];
        tl->finalType = VMK_SCALED;
        tl->subType = r->type[c];
        tl->finalParam = r->param[c];
        tl->finalCost = r->cost[c];
        tl->finalError = r->error[c];
        tl[1].covered = 1;
        tl[bpr].covered = 2;
        tl[bpr + 1].covered = 3;
      }
  }
  return step;
}

// Writing, the planes side by side, into the reference not in use (cur ^ 1):
// lengths[] and *video (the frame's video bytes) get what was written; 0
// when cancelled or a plane could not be written.
int WritePlanes(VornMakeHandle* h, FramePlanes* f, const VmkAnalysis* an, uint32_t slot, uint32_t cur,
                uint32_t lengths[VMK_PLANES], uint64_t* video) {
  WriteWork ww;
  uint32_t writing = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    if (h->cancel == 2) return 0;
    VmkStageReport(h, kEncodeText[p]);
    VmkWriteArgs& wa = ww.args[p];
    wa.recon = h->reference[cur ^ 1][p];
    wa.ref = h->reference[cur][p];
    wa.src = h->slots[p][slot];
    wa.width = an[p].width;
    wa.height = an[p].height;
    wa.blocks = f->blocks[p];
    wa.out = h->bitstream[p];
    wa.outCapacity = h->bitstreamSize[p];
    wa.scratch = &f->ws[p];
    wa.speed = h->speed;
    ww.plane[writing++] = p;
  }
  uint32_t handed = 0;
  for (int pass = 0; pass < 2; pass++)
    for (uint32_t k = 0; k < writing; k++) {
      const int p = ww.plane[k];
      if ((p == VMK_Y || p == VMK_ALPHA) == (pass == 0)) ww.order[handed++] = p;
    }
  VmkParallelFor(writing, WriteItem, &ww);
  for (uint32_t k = 0; k < writing; k++) {
    const int p = ww.plane[k];
    lengths[p] = ww.length[p];
    if (!lengths[p]) return 0;
    VmkCostModelReport(&h->model[p], &ww.stats[p]);
    VmkColourBias(&h->model[p], &ww.stats[p]);
    *video += lengths[p] + (p == VMK_ALPHA ? 4 : 0);
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- frame

int VmkEncodeFrame(VornMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t maximum, int key,
                   uint32_t lengths[VMK_PLANES], uint32_t errors[VMK_PLANES]) {
  uint64_t clock = PlatClockUs();
  for (int p = 0; p < VMK_PLANES; p++) lengths[p] = errors[p] = 0;
  FramePlanes f;
  if (!LayOutScratch(h, &f)) return 0;
  clock = Lap(h, VMK_STAGE_SCRATCH, clock);

  const uint32_t cur = h->refSelect;
  VmkAnalysis an[VMK_PLANES];
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    an[p].src = h->slots[p][slot];
    an[p].ref = h->reference[cur][p];
    an[p].width = VmkPlaneWidth(h, p);
    an[p].height = VmkPlaneHeight(h, p);
    an[p].key = key;
    an[p].model = &h->model[p];
    an[p].dsp = VmkDspGet();
    an[p].speed = h->speed;
    an[p].lambda = h->lambda[key ? 1 : 0];
    an[p].regionLambda = h->regionLambda[key ? 1 : 0];
    an[p].lastMotion = !key && h->motionKnown && VmkPredictRadius(h->speed) ? h->motion[p] : nullptr;
  }
  ColourCosts(h, an);
  clock = Lap(h, VMK_STAGE_COLOUR, clock);

  int ok = FindOptions(h, &f, an, key);
  // The next inter frame searches around these offsets.
  for (int p = 0; ok && !key && p < VMK_PLANES; p++)
    for (uint32_t i = 0; VmkPlaneCoded(h, p) && i < f.nb[p]; i++) {
      h->motion[p][2 * i] = f.blocks[p][i].mvx;
      h->motion[p][2 * i + 1] = f.blocks[p][i].mvy;
    }
  h->motionKnown = ok && !key;
  clock = Lap(h, VMK_STAGE_BLOCKS, clock);
  // Allocation, merging and writing. A frame whose video goes over its
  // maximum by more than the last allocation step (the element costs are
  // estimates, and the first frame has no history for them) is allocated
  // and written again with its budget lowered by the excess.
  int32_t lastStep = 0;
  uint32_t spend = budget;
  for (int attempt = 0; ok; attempt++) {
    lastStep = 0;
    if (h->cancel == 2) {
      ok = 0;
      break;
    }
    VmkStageReport(h, "Allocating bandwidth");
    lastStep = AllocateBlocks(&f, spend, &h->lambda[key ? 1 : 0]);
    clock = Lap(h, VMK_STAGE_ALLOCATE, clock);
    if (h->cancel == 2) {
      ok = 0;
      break;
    }
    VmkStageReport(h, "Merging multi-resolution planes");
    const int32_t step = MergeRegions(&f, spend, &h->regionLambda[key ? 1 : 0]);
    if (step > lastStep) lastStep = step;
    clock = Lap(h, VMK_STAGE_MERGE, clock);
    uint64_t video = 4;
    ok = WritePlanes(h, &f, an, slot, cur, lengths, &video);
    clock = Lap(h, VMK_STAGE_WRITE, clock);
    const uint64_t allowed = (uint64_t)maximum + (uint32_t)(lastStep + VMK_BYTE - 1) / VMK_BYTE;
    if (!ok || video <= allowed || attempt == 3 || !spend) break;
    const uint64_t excess = video - maximum;
    spend = excess < spend ? spend - (uint32_t)excess : 0;
  }
  if (!ok) return 0;
  h->lastBudget = spend;
  h->lastStep = (uint32_t)(lastStep + VMK_BYTE - 1) / VMK_BYTE;
  h->refSelect = cur ^ 1;
  for (int p = 0; p < VMK_PLANES; p++)
    if (VmkPlaneCoded(h, p))
      errors[p] = (uint32_t)VmkDspGet()->sadn(h->reference[h->refSelect][p], h->slots[p][slot],
                                              an[p].width * an[p].height);
  Lap(h, VMK_STAGE_RECORD, clock);
  return 1;
}
