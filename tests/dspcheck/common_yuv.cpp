// Families of the YUV conversion's table.
#include <vector>

#include "common/yuv.h"
#include "dspcheck.h"

namespace {

// Fills the conversion's routine table for one CPU level and returns it by value, so reference and
// tested tables are separate.
KorYuvDsp Table(uint32_t level) {
  KorYuvDsp t;
  KorYuvDspInit(&t, level);
  return t;
}

// Widths run from 1 to 100 with (width+1)/2 chroma samples, so odd widths end on a chroma sample
// that covers one pixel; the matrix and range are drawn at random, and the C level's output is the
// one expected.
std::string CheckRow(uint32_t level, KorRng& rng) {
  const uint32_t width = 1 + rng.Below(100);
  std::vector<uint8_t> y(width), u((width + 1) / 2), v((width + 1) / 2);
  rng.Bytes(y.data(), y.size());
  rng.Bytes(u.data(), u.size());
  rng.Bytes(v.data(), v.size());
  KorYuvCoefs c;
  KorYuvCoefsOf(rng.Below(2) ? KOR_YUV_BT709 : KOR_YUV_BT601, (int32_t)rng.Below(2), &c);
  std::vector<uint8_t> want(4 * width), got(4 * width);
  Table(KOR_LEVEL_C).row422(y.data(), u.data(), v.data(), want.data(), width, &c);
  Table(level).row422(y.data(), u.data(), v.data(), got.data(), width, &c);
  return KorDspCompare(want.data(), got.data(), want.size());
}

// Shifts run from 1 to 8; three samples in four lie below 1<<(8+shift), the range that shifting
// brings to 8 bits, and the rest are any 16-bit value.
std::string CheckNarrow(uint32_t level, KorRng& rng) {
  const uint32_t n = 1 + rng.Below(100), shift = 1 + rng.Below(8);
  std::vector<uint16_t> src(n);
  for (auto& s : src) s = rng.Below(4) ? (uint16_t)rng.Below(1u << (8 + shift)) : (uint16_t)rng.Next();
  std::vector<uint8_t> want(n), got(n);
  Table(KOR_LEVEL_C).narrow(src.data(), want.data(), n, shift);
  Table(level).narrow(src.data(), got.data(), n, shift);
  return KorDspCompare(want.data(), got.data(), n);
}

struct RowBench {
  KorYuvDsp t;
  KorYuvCoefs c;
  std::vector<uint8_t> y, u, v, out;
};

// Seed 1 gives every level the same inputs: 1280 pixels, 640 chroma samples each, BT.709 limited
// range.
void* SetupRow(uint32_t level) {
  KorRng rng(1);
  RowBench* b = new RowBench{Table(level), {}, std::vector<uint8_t>(1280), std::vector<uint8_t>(640),
                             std::vector<uint8_t>(640), std::vector<uint8_t>(1280 * 4)};
  rng.Bytes(b->y.data(), 1280);
  rng.Bytes(b->u.data(), 640);
  rng.Bytes(b->v.data(), 640);
  KorYuvCoefsOf(KOR_YUV_BT709, 0, &b->c);
  return b;
}
void RunRow(void* p) {
  RowBench* b = (RowBench*)p;
  b->t.row422(b->y.data(), b->u.data(), b->v.data(), b->out.data(), 1280, &b->c);
}
void DoneRow(void* p) { delete (RowBench*)p; }

struct NarrowBench {
  KorYuvDsp t;
  std::vector<uint16_t> src;
  std::vector<uint8_t> out;
};
void* SetupNarrow(uint32_t level) {
  // Every sample is 700, and the run narrows with shift 2.
  NarrowBench* b = new NarrowBench{Table(level), std::vector<uint16_t>(1280, 700), std::vector<uint8_t>(1280)};
  return b;
}
void RunNarrow(void* p) {
  NarrowBench* b = (NarrowBench*)p;
  b->t.narrow(b->src.data(), b->out.data(), 1280, 2);
}
void DoneNarrow(void* p) { delete (NarrowBench*)p; }

}  // namespace

// Each run handles 1280 items; the unset trials field is 0, so the harness uses its default count.
extern const KorDspFamily kCommonYuvRowFamily = {"common.yuv.row422", KorYuvDspLevels, CheckRow, SetupRow,
                                                 RunRow, DoneRow, 1280, "pixels"};
extern const KorDspFamily kCommonYuvNarrowFamily = {"common.yuv.narrow", KorYuvDspLevels, CheckNarrow,
                                                    SetupNarrow, RunNarrow, DoneNarrow, 1280, "samples"};
