/*
 * Writes one plane's bitstream from the decided blocks of VmkBlock records in two passes. Pass1
 * walks the blocks in raster order, writes each block's reconstruction into recon, and pushes its
 * values into separate bundles, while per-block detail (scans, coefficients, residues, quantisers)
 * goes to one bit buffer. After each row it records how far every bundle and the buffer have got.
 * VmkWritePlane then cuts each bundle into chunks at row ends and picks code trees from symbol
 * histograms. The output is the trees followed, row by row, by any bundle chunks that row needs
 * and then the row's block data. The scratch must come from VmkWriterScratchSize and
 * VmkWriterScratchInit with the same width and height, because both carve the same layout.
 */
#include "vornmake/writer.h"

#include <string.h>

#include "platform/plat.h"
#include "vornmake/analyse.h"
#include "vornmake/bitwriter.h"
#include "vornmake/coefcode.h"
#include "vornmake/deadzone.h"
#include "vornmake/recon.h"
#include "vornmake/transform.h"
#include "vornmake/tree.h"

// Values each block may put into a bundle; sub-block types count over half
// the plane width.
static const uint32_t kPerBlock[VMK_BUNDLES] = {1, 1, 64, 8, 1, 1, 1, 1, 48};
// kChunkClose is the value count at which MakeChunks closes a chunk at the next row end.
// kDataPerBlock is the byte allowance per block in the data buffer; overflow there makes
// VmkWritePlane return 0.
enum { kChunkClose = 512, kDataPerBlock = 128 };

static inline uint32_t Align16(uint32_t n) { return (n + 15) & ~15u; }

// Sums the same 16-byte-aligned pieces that VmkWriterScratchInit carves, in the same order. For
// each bundle these are its int16 values, one row-end count per row, and rows + 2 chunk ends.
// After them come the data buffer and one 64-bit data position per row. Example: 640 x 480 gives
// 4800 blocks and 60 rows, so the colour bundle alone takes 4800 * 64 * 2 = 614400 bytes.
uint32_t VmkWriterScratchSize(uint32_t width, uint32_t height) {
  const uint32_t blocks = (width / 8) * (height / 8), rows = height / 8;
  uint32_t size = 0;
  for (int b = 0; b < VMK_BUNDLES; b++) {
    size += Align16(blocks * kPerBlock[b] * 2);
    size += Align16(rows * 4) + Align16((rows + 2) * 4);
  }
  size += Align16(blocks * kDataPerBlock + 64);
  size += Align16(rows * 8);
  return size;
}

void VmkWriterScratchInit(VmkWriterScratch* s, void* block, uint32_t width, uint32_t height) {
  const uint32_t blocks = (width / 8) * (height / 8), rows = height / 8;
  uint8_t* p = (uint8_t*)block;
  for (int b = 0; b < VMK_BUNDLES; b++) {
    s->values[b] = (int16_t*)p;
    p += Align16(blocks * kPerBlock[b] * 2);
    s->rowEnd[b] = (uint32_t*)p;
    p += Align16(rows * 4);
    s->chunkEnd[b] = (uint32_t*)p;
    p += Align16((rows + 2) * 4);
  }
  s->data = (uint32_t*)p;
  // The 64 spare bytes are kept in dataBytes, so the bit writer's capacity matches what
  // VmkWriterScratchSize reserved.
  s->dataBytes = blocks * kDataPerBlock + 64;
  p += Align16(s->dataBytes);
  s->rowData = (uint64_t*)p;
}

// Allows 128 bytes a block plus 32 a block row plus a fixed 4096.
uint32_t VmkPlaneBitstreamBound(uint32_t width, uint32_t height) {
  return (width / 8) * (height / 8) * 128 + (height / 8) * 32 + 4096;
}

namespace {

// n[b] counts the values pushed to bundle b so far. data is the per-block bit buffer that is later
// copied row by row into the output.
struct Writer {
  const VmkWriteArgs* a;
  VmkWriterScratch* s;
  uint32_t n[VMK_BUNDLES];
  KorBitWriter data;
  uint32_t w;  // pitch of all planes

  // Narrows the value to int16_t, the bundle element type.
  void Push(int b, int v) { s->values[b][n[b]++] = (int16_t)v; }
};

static bool AllEqual(const int16_t* v, uint32_t count, int value) {
  for (uint32_t i = 0; i < count; i++)
    if (v[i] != value) return false;
  return true;
}

static inline uint32_t Mag(int v) { return (uint32_t)(v < 0 ? -v : v); }

// DC chunk: the first value plain (intra: 11 bits; inter: 10-bit magnitude
// and sign), then groups of eight differences with a 4-bit width.
static void WriteDc(KorBitWriter* w, const int16_t* v, uint32_t count, bool inter) {
  if (inter) {
    KorBitsPut(w, Mag(v[0]), 10);
    if (v[0]) KorBitsPut(w, v[0] < 0, 1);
  } else {
    KorBitsPut(w, (uint32_t)v[0], 11);
  }
  for (uint32_t g = 1; g < count; g += 8) {
    // e closes the group of up to eight differences. width is the bit length of the OR of their
    // magnitudes, so every magnitude in the group fits it. Example: 100, 103, 101 gives
    // differences 3 and -2, so the OR is 3 and width is 2. It writes 2 in four bits, then 3 with
    // sign 0 and 2 with sign 1, two bits each.
    uint32_t e = g + 8 < count ? g + 8 : count, all = 0;
    for (uint32_t i = g; i < e; i++) all |= Mag(v[i] - v[i - 1]);
    uint32_t width = VmkBitLength(all);
    KorBitsPut(w, width, 4);
    // A zero width means the group repeats the previous value, so no magnitudes or signs follow.
    if (!width) continue;
    for (uint32_t i = g; i < e; i++) {
      int d = v[i] - v[i - 1];
      KorBitsPut(w, Mag(d), width);
      if (d) KorBitsPut(w, d < 0, 1);
    }
  }
}

// ---------------------------------------------------------------- pass 1

static void CopyBlock(uint8_t* dst, const uint8_t* src, uint32_t pitch) {
  for (int y = 0; y < 8; y++) memcpy(dst + (size_t)y * pitch, src + (size_t)y * pitch, 8);
}

// Run coding of 64 values given in block positions along a scan: block data
// (scan, flags), run lengths and colours. Returns the values as placed.
static void CodeRun(Writer* wr, const uint8_t* v, uint32_t param, uint8_t* placed) {
  // param carries the scan index above bit 8 and the merge tolerance in its low byte.
  const uint32_t scan = param >> 8, tol = param & 255;
  const uint8_t* order = kVornScans[scan];
  uint8_t scanned[64], merged[64];
  for (int i = 0; i < 64; i++) scanned[i] = v[order[i]];
  VmkRunMerge(scanned, tol, merged);
  KorBitsPut(&wr->data, scan, 4);
  VmkRun runs[64];
  int end;
  int n = VmkRunSplit(merged, runs, &end);
  // Each run puts its fill flag in the data buffer and its length minus one in the run bundle. A
  // fill run gives one colour; any other run gives one colour per sample.
  for (int i = 0; i < n; i++) {
    KorBitsPut(&wr->data, runs[i].fill, 1);
    wr->Push(VMK_B_RUNS, runs[i].length - 1);
    if (runs[i].fill)
      wr->Push(VMK_B_COLOURS, merged[runs[i].start]);
    else
      for (int k = 0; k < runs[i].length; k++) wr->Push(VMK_B_COLOURS, merged[runs[i].start + k]);
  }
  // When the split leaves position 63 outside every run, its value is pushed as a lone colour.
  if (end == 63) wr->Push(VMK_B_COLOURS, merged[63]);
  // placed goes back to block positions, so the reconstruction holds the merged values the decoder
  // will see, not the source.
  for (int i = 0; i < 64; i++) placed[order[i]] = merged[i];
}

// Pattern: the value covering at least 32 samples first (the lower one on
// 32 each), then the other; pattern bits mark the second.
static void CodePattern(Writer* wr, const uint8_t* v, uint32_t param, uint8_t* placed) {
  const uint32_t lower = param & 255, upper = param >> 8;
  uint64_t bits = VmkPatternBits(v, lower, upper);
  const int upperCount = __builtin_popcountll(bits);
  uint32_t c0 = lower, c1 = upper;
  // Example: 40 samples at upper makes upper c0 and inverts the bits, so the 24 set bits now mark
  // lower. On exactly 32 each nothing swaps, so lower stays first.
  if (upperCount > 32) {
    c0 = upper;
    c1 = lower;
    bits = ~bits;
  }
  wr->Push(VMK_B_COLOURS, (int)c0);
  wr->Push(VMK_B_COLOURS, (int)c1);
  // Byte r of the pattern bits is row r, giving eight pattern values per block.
  for (int r = 0; r < 8; r++) wr->Push(VMK_B_PATTERNS, (int)((bits >> (8 * r)) & 255));
  for (int i = 0; i < 64; i++) placed[i] = (uint8_t)(bits >> i & 1 ? c1 : c0);
}

// Intra block data for 64 samples with quantiser q; returns the quantised
// coefficients for the reconstruction.
static void CodeIntra(Writer* wr, const uint8_t* v, uint32_t q, int16_t* q16) {
  int32_t in[64], coef[64], coded[64];
  for (int i = 0; i < 64; i++) in[i] = v[i];
  VmkForward(in, coef);
  // Only the DC goes to the intra DC bundle. The other coefficients are gathered and coded into
  // the data buffer, followed by q in four bits.
  VmkQuantiseAt(VmkDspGet(), wr->a->speed, 0, coef, kVmkIntraFactor[q], q16);
  wr->Push(VMK_B_INTRADC, q16[0]);
  VmkCoefGather(q16, coded);
  VmkCoefCode(&wr->data, coded);
  KorBitsPut(&wr->data, q, 4);
}

static void Pass1(Writer* wr) {
  const VmkWriteArgs* a = wr->a;
  const uint32_t w = a->width, bpr = w / 8, rows = a->height / 8;
  for (uint32_t by = 0; by < rows; by++) {
    for (uint32_t bx = 0; bx < bpr; bx++) {
      const VmkBlock* b = &a->blocks[by * bpr + bx];
      const uint32_t x0 = bx * 8, y0 = by * 8;
      const size_t at = (size_t)y0 * w + x0;
      uint8_t* dst = a->recon + at;
      // Skipped blocks push nothing; their samples are left to whatever covers them.
      if (b->covered == 1 || b->covered == 3) continue;  // passed over
      if (b->covered == 2) {
        wr->Push(VMK_B_TYPES, VMK_SCALED);
        continue;
      }
      const uint32_t type = b->finalType, param = b->finalParam;
      uint8_t S[64], placed[64];
      for (int y = 0; y < 8; y++) memcpy(S + y * 8, a->src + at + (size_t)y * w, 8);
      // M is the motion-shifted 8 x 8 source in the reference at the block's offset. Only motion,
      // residue and inter blocks read it.
      const uint8_t* M = a->ref + (size_t)((int)y0 + b->mvy) * w + (x0 + b->mvx);
      // A scaled block pushes its type inside its own case together with the subtype.
      if (type != VMK_SCALED) wr->Push(VMK_B_TYPES, (int)type);
      if (type == VMK_MOTION || type == VMK_RESIDUE || type == VMK_INTER) {
        wr->Push(VMK_B_XOFF, b->mvx);
        wr->Push(VMK_B_YOFF, b->mvy);
      }
      switch (type) {
        case VMK_SKIP:
          CopyBlock(dst, a->ref + at, w);
          break;
        case VMK_MOTION:
          CopyBlock(dst, M, w);
          break;
        case VMK_RUN:
          CodeRun(wr, S, param, placed);
          for (int y = 0; y < 8; y++) memcpy(dst + (size_t)y * w, placed + y * 8, 8);
          break;
        case VMK_RESIDUE: {
          int32_t coded[64];
          uint8_t cur[64];
          for (int y = 0; y < 8; y++) memcpy(cur + y * 8, M + (size_t)y * w, 8);
          for (int i = 0; i < 64; i++) {
            const int pos = kVornCoefOrder[i];
            // Differences wrap modulo 256 into int8 and are stored in coefficient order, so index
            // i of coded is sample kVornCoefOrder[i].
            coded[i] = (int8_t)(uint8_t)(S[pos] - cur[pos]);
          }
          uint8_t base[64];
          memcpy(base, cur, 64);
          // The seven-bit param limits how many coded differences reach the reconstruction. The
          // callback adds each coded value to the prediction at its position and returns true once
          // more than param values are applied.
          KorBitsPut(&wr->data, param, 7);
          uint32_t applied = 0;
          VmkResidueCode(&wr->data, coded, [&](uint32_t j, int32_t value, uint32_t) -> bool {
            const int pos = kVornCoefOrder[j];
            cur[pos] = (uint8_t)(base[pos] + value);
            return ++applied > param;
          });
          for (int y = 0; y < 8; y++) memcpy(dst + (size_t)y * w, cur + y * 8, 8);
          break;
        }
        case VMK_INTRA: {
          int16_t q16[64];
          CodeIntra(wr, S, param, q16);
          VmkInversePut(q16, param, dst, w);
          break;
        }
        case VMK_FILL:
          wr->Push(VMK_B_COLOURS, (int)param);
          for (int y = 0; y < 8; y++) memset(dst + (size_t)y * w, (int)param, 8);
          break;
        case VMK_INTER: {
          int32_t in[64], coef[64], coded[64];
          int16_t q16[64];
          uint8_t work[64];
          for (int y = 0; y < 8; y++) memcpy(work + y * 8, M + (size_t)y * w, 8);
          // The prediction error wraps to int8 like the residue difference. The inverse is then
          // added to the prediction in work, not to the source.
          for (int i = 0; i < 64; i++) in[i] = (int8_t)(uint8_t)(S[i] - work[i]);
          VmkForward(in, coef);
          VmkQuantiseAt(VmkDspGet(), a->speed, 1, coef, kVmkInterFactor[param], q16);
          // Clamping keeps the DC within the ten-bit magnitude that WriteDc gives inter DC values.
          if (q16[0] < -VMK_INTER_DC_LIMIT) q16[0] = -VMK_INTER_DC_LIMIT;
          if (q16[0] > VMK_INTER_DC_LIMIT) q16[0] = VMK_INTER_DC_LIMIT;
          wr->Push(VMK_B_INTERDC, q16[0]);
          VmkCoefGather(q16, coded);
          VmkCoefCode(&wr->data, coded);
          KorBitsPut(&wr->data, param, 4);
          VmkInverseAdd(q16, param, work, dst, w);
          break;
        }
        case VMK_PATTERN:
          CodePattern(wr, S, param, placed);
          for (int y = 0; y < 8; y++) memcpy(dst + (size_t)y * w, placed + y * 8, 8);
          break;
        case VMK_RAW:
          for (int i = 0; i < 64; i++) wr->Push(VMK_B_COLOURS, S[i]);
          CopyBlock(dst, a->src + at, w);
          break;
        case VMK_SCALED: {
          wr->Push(VMK_B_TYPES, VMK_SCALED);
          wr->Push(VMK_B_SUBTYPES, b->subType);
          uint8_t B[64];
          // The 16 x 16 source region is reduced to 8 x 8. Each placed sample then fills a 2 x 2
          // square of the reconstruction, and intra coefficients go through the doubled inverse.
          VmkReduceRegion(a->src + at, w, B);
          int16_t q16[64];
          bool haveCoef = false;
          switch (b->subType) {
            case VMK_RUN: CodeRun(wr, B, param, placed); break;
            case VMK_INTRA:
              CodeIntra(wr, B, param, q16);
              haveCoef = true;
              break;
            case VMK_FILL:
              wr->Push(VMK_B_COLOURS, (int)param);
              memset(placed, (int)param, 64);
              break;
            case VMK_PATTERN: CodePattern(wr, B, param, placed); break;
            default:
              for (int i = 0; i < 64; i++) wr->Push(VMK_B_COLOURS, B[i]);
              memcpy(placed, B, 64);
              break;
          }
          if (haveCoef) {
            VmkInversePutDoubled(q16, param, dst, w);
          } else {
            for (int y = 0; y < 16; y++)
              for (int x = 0; x < 16; x++) dst[(size_t)y * w + x] = placed[(y >> 1) * 8 + (x >> 1)];
          }
          // Only the column to the right is stepped over here. Blocks of the rows below are passed
          // over through their covered values.
          bx++;  // the region covers the next block column
          break;
        }
        default:
          PlatMessageBox("Vorn Error", "Unknown block type.", PLAT_MB_OK | PLAT_MB_ICONERROR);
          break;
      }
    }
    // Row end: chunks close once they hold 512 values.
    for (int k = 0; k < VMK_BUNDLES; k++) wr->s->rowEnd[k][by] = wr->n[k];
    wr->s->rowData[by] = KorBitsTell(&wr->data);
  }
}

// ---------------------------------------------------------------- chunks

struct Chunks {
  uint32_t count[VMK_BUNDLES];
};

// Chunk ends fall only at row ends, or at the bundle's total for the last chunk. Example: row ends
// at 200, 450, 700 and 900 close a chunk at 700, since 700 - 0 >= 512; the rest ends at 900. The
// rows + 2 slots per bundle cover one possible close per row plus the remainder.
static void MakeChunks(Writer* wr, uint32_t rows, Chunks* c) {
  for (int k = 0; k < VMK_BUNDLES; k++) {
    uint32_t open = 0, m = 0;
    for (uint32_t r = 0; r < rows; r++) {
      uint32_t end = wr->s->rowEnd[k][r];
      if (end - open >= kChunkClose) {
        wr->s->chunkEnd[k][m++] = end;
        open = end;
      }
    }
    if (wr->n[k] > open) wr->s->chunkEnd[k][m++] = wr->n[k];
    c->count[k] = m;
  }
}

// Trees of one plane.
struct Trees {
  VmkTreeCode types, subtypes, colourHigh[16], colourLow, patterns, xoff, yoff, runs;
};

static void CountSymbols(Writer* wr, const Chunks* c, Trees* t) {
  uint32_t types[16] = {0}, subtypes[16] = {0}, high[16][16] = {{0}}, low[16] = {0}, patterns[16] = {0},
           xoff[16] = {0}, yoff[16] = {0}, runs[16] = {0};
  uint32_t* typeHist[2] = {types, subtypes};
  for (int k = VMK_B_TYPES; k <= VMK_B_SUBTYPES; k++) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < c->count[k]; i++) {
      const uint32_t end = wr->s->chunkEnd[k][i];
      const int16_t* v = wr->s->values[k] + start;
      // All-zero chunks are skipped because WriteChunk codes them by a flag without tree symbols.
      if (!AllEqual(v, end - start, 0)) VmkTypeSymbols(v, end - start, [&](uint32_t s) { typeHist[k][s]++; });
      start = end;
    }
  }
  {
    uint32_t start = 0, ctx = 0;
    for (uint32_t i = 0; i < c->count[VMK_B_COLOURS]; i++) {
      const uint32_t end = wr->s->chunkEnd[VMK_B_COLOURS][i];
      const int16_t* v = wr->s->values[VMK_B_COLOURS] + start;
      // A chunk of one repeated colour counts only its first value, matching the fill flag in
      // WriteChunk. ctx carries the previous high nibble across chunks, as WriteChunk's ctx does,
      // so the context histograms match what gets coded.
      const uint32_t m = AllEqual(v, end - start, v[0]) ? 1 : end - start;
      for (uint32_t j = 0; j < m; j++) {
        high[ctx][v[j] >> 4]++;
        low[v[j] & 15]++;
        ctx = (uint32_t)v[j] >> 4;
      }
      start = end;
    }
  }
  for (uint32_t i = 0; i < wr->n[VMK_B_PATTERNS]; i++) {
    int v = wr->s->values[VMK_B_PATTERNS][i];
    // Both nibbles of every pattern byte share one histogram; pattern chunks have no zero flag.
    patterns[v & 15]++;
    patterns[v >> 4]++;
  }
  uint32_t* hist[3] = {xoff, yoff, runs};
  const int bundles[3] = {VMK_B_XOFF, VMK_B_YOFF, VMK_B_RUNS};
  for (int h = 0; h < 3; h++) {
    const int k = bundles[h];
    uint32_t start = 0;
    for (uint32_t i = 0; i < c->count[k]; i++) {
      const uint32_t end = wr->s->chunkEnd[k][i];
      const int16_t* v = wr->s->values[k] + start;
      if (!AllEqual(v, end - start, 0))
        for (uint32_t j = 0; j < end - start; j++) hist[h][Mag(v[j])]++;
      start = end;
    }
  }
  VmkTreeChoose(types, &t->types);
  VmkTreeChoose(subtypes, &t->subtypes);
  for (int i = 0; i < 16; i++) VmkTreeChoose(high[i], &t->colourHigh[i]);
  VmkTreeChoose(low, &t->colourLow);
  VmkTreeChoose(patterns, &t->patterns);
  VmkTreeChoose(xoff, &t->xoff);
  VmkTreeChoose(yoff, &t->yoff);
  VmkTreeChoose(runs, &t->runs);
}

// Writes chunk i of bundle k (the values between start and end).
static void WriteChunk(KorBitWriter* w, int k, const int16_t* v, uint32_t count, const Trees* t,
                       uint32_t* ctx) {
  switch (k) {
    case VMK_B_TYPES:
    case VMK_B_SUBTYPES: {
      const VmkTreeCode* tc = k == VMK_B_TYPES ? &t->types : &t->subtypes;
      if (AllEqual(v, count, 0)) {
        KorBitsPut(w, 1, 1);
        KorBitsPut(w, 0, 4);
      } else {
        KorBitsPut(w, 0, 1);
        VmkTypeSymbols(v, count, [&](uint32_t s) { VmkTreePut(w, tc, s); });
      }
      break;
    }
    case VMK_B_COLOURS: {
      const bool fill = AllEqual(v, count, v[0]);
      KorBitsPut(w, fill, 1);
      const uint32_t m = fill ? 1 : count;
      for (uint32_t j = 0; j < m; j++) {
        const uint32_t hi = (uint32_t)v[j] >> 4;
        // The high nibble is coded with the tree chosen for the previous colour's high nibble, so
        // colour chunks must be written in bundle order through one shared ctx.
        VmkTreePut(w, &t->colourHigh[*ctx], hi);
        VmkTreePut(w, &t->colourLow, (uint32_t)v[j] & 15);
        *ctx = hi;
      }
      break;
    }
    case VMK_B_PATTERNS:
      for (uint32_t j = 0; j < count; j++) {
        VmkTreePut(w, &t->patterns, (uint32_t)v[j] & 15);
        VmkTreePut(w, &t->patterns, (uint32_t)v[j] >> 4);
      }
      break;
    case VMK_B_XOFF:
    case VMK_B_YOFF:
    case VMK_B_RUNS: {
      const VmkTreeCode* tc = k == VMK_B_XOFF ? &t->xoff : k == VMK_B_YOFF ? &t->yoff : &t->runs;
      if (AllEqual(v, count, 0)) {
        KorBitsPut(w, 1, 1);
        KorBitsPut(w, 0, 4);
        break;
      }
      KorBitsPut(w, 0, 1);
      for (uint32_t j = 0; j < count; j++) {
        VmkTreePut(w, tc, Mag(v[j]));
        // Run values are lengths minus one and never negative, so only offsets carry a sign bit.
        if (k != VMK_B_RUNS && v[j]) KorBitsPut(w, v[j] < 0, 1);
      }
      break;
    }
    case VMK_B_INTRADC: WriteDc(w, v, count, false); break;
    case VMK_B_INTERDC: WriteDc(w, v, count, true); break;
  }
}

}  // namespace

// ---------------------------------------------------------------- plane

uint32_t VmkWritePlane(const VmkWriteArgs* a, VmkPlaneStats* stats) {
  Writer wr;
  wr.a = a;
  wr.s = a->scratch;
  wr.w = a->width;
  memset(wr.n, 0, sizeof wr.n);
  KorBitWriterInit(&wr.data, wr.s->data, wr.s->dataBytes);
  const uint32_t rows = a->height / 8;

  Pass1(&wr);
  KorBitsAlign(&wr.data);
  // Any overflow of the data buffer fails the plane with 0 before the output is touched.
  if (wr.data.overflow) return 0;

  Chunks chunks;
  MakeChunks(&wr, rows, &chunks);
  Trees trees;
  CountSymbols(&wr, &chunks, &trees);

  KorBitWriter out;
  KorBitWriterInit(&out, a->out, a->outCapacity);
  VmkTreeWrite(&out, &trees.types);
  VmkTreeWrite(&out, &trees.subtypes);
  for (int i = 0; i < 16; i++) VmkTreeWrite(&out, &trees.colourHigh[i]);
  VmkTreeWrite(&out, &trees.colourLow);
  VmkTreeWrite(&out, &trees.patterns);
  VmkTreeWrite(&out, &trees.xoff);
  VmkTreeWrite(&out, &trees.yoff);
  VmkTreeWrite(&out, &trees.runs);

  uint32_t lengthBits[VMK_BUNDLES];
  for (int k = 0; k < VMK_BUNDLES; k++) {
    const uint32_t width = k == VMK_B_SUBTYPES ? a->width / 2 : a->width;
    // A chunk holds fewer than 512 values before its last row plus at most one row of values. The
    // length field is sized to that bound. Example: width 640 with one value a block gives 511 +
    // 80 = 591, so 10 bits; colours give 511 + 64 * 80 = 5631, so 13 bits.
    lengthBits[k] = VmkBitLength(511 + kPerBlock[k] * (width / 8));
  }
  uint32_t avail[VMK_BUNDLES] = {0}, used[VMK_BUNDLES] = {0}, next[VMK_BUNDLES] = {0};
  uint8_t finished[VMK_BUNDLES] = {0};
  uint32_t coded[VMK_BUNDLES] = {0};
  uint32_t ctx = 0;
  uint64_t dataPos = 0;
  for (uint32_t r = 0; r < rows; r++) {
    for (int k = 0; k < VMK_BUNDLES; k++) {
      // A new chunk goes out only when the chunks written so far end exactly where the rows before
      // have consumed. This puts each row's values in the stream ahead of its block data.
      if (used[k] != avail[k] || finished[k]) continue;
      if (next[k] == chunks.count[k]) {
        // A zero length tells the reader this bundle has no more chunks; after it the bundle is
        // not visited again.
        KorBitsPut(&out, 0, lengthBits[k]);
        finished[k] = 1;
        continue;
      }
      const uint32_t end = wr.s->chunkEnd[k][next[k]++];
      KorBitsPut(&out, end - avail[k], lengthBits[k]);
      const uint64_t before = KorBitsTell(&out);
      WriteChunk(&out, k, wr.s->values[k] + avail[k], end - avail[k], &trees, &ctx);
      // coded sums the bits of each bundle's chunks for the statistics, excluding the length
      // fields.
      coded[k] += (uint32_t)(KorBitsTell(&out) - before);
      avail[k] = end;
    }
    for (int k = 0; k < VMK_BUNDLES; k++) used[k] = wr.s->rowEnd[k][r];
    // Row r's block data is copied only after every chunk its values need.
    KorBitsCopy(&out, wr.s->data, dataPos, wr.s->rowData[r] - dataPos);
    dataPos = wr.s->rowData[r];
  }
  KorBitsAlign(&out);
  if (out.overflow) return 0;

  memset(stats, 0, sizeof *stats);
  stats->elements[VMK_EL_TYPE] = wr.n[VMK_B_TYPES];
  stats->bits[VMK_EL_TYPE] = coded[VMK_B_TYPES];
  stats->elements[VMK_EL_SUBTYPE] = wr.n[VMK_B_SUBTYPES];
  stats->bits[VMK_EL_SUBTYPE] = coded[VMK_B_SUBTYPES];
  // Each pattern block pushes eight bytes, so the element count is the byte count divided by
  // eight.
  stats->elements[VMK_EL_PATTERN] = wr.n[VMK_B_PATTERNS] / 8;
  stats->bits[VMK_EL_PATTERN] = coded[VMK_B_PATTERNS];
  stats->elements[VMK_EL_MOTION] = wr.n[VMK_B_XOFF];
  // One motion element is an x and y pair, so the count follows x while the bits add both bundles.
  stats->bits[VMK_EL_MOTION] = coded[VMK_B_XOFF] + coded[VMK_B_YOFF];
  stats->elements[VMK_EL_INTRADC] = wr.n[VMK_B_INTRADC];
  stats->bits[VMK_EL_INTRADC] = coded[VMK_B_INTRADC];
  stats->elements[VMK_EL_INTERDC] = wr.n[VMK_B_INTERDC];
  stats->bits[VMK_EL_INTERDC] = coded[VMK_B_INTERDC];
  stats->elements[VMK_EL_RUN] = wr.n[VMK_B_RUNS];
  stats->bits[VMK_EL_RUN] = coded[VMK_B_RUNS];
  stats->colourElements = wr.n[VMK_B_COLOURS];
  stats->colourBits = coded[VMK_B_COLOURS];
  return out.pos * 4;
}
