// Families of the Wender blitter's row converters: random pictures, colour
// and blend tables, lengths from 0, the bytes beside the output compared
// too.
#include "common/cpu.h"
#include "dspcheck.h"
#include "wender/blit.h"

namespace {

// Fills a blitter table for the given level; KOR_LEVEL_C is the reference.
WendBlitRows Table(uint32_t level) {
  WendBlitRows t;
  WendBlitDspInit(&t, level);
  return t;
}

// Inputs of one row; the tables have readable entries past their end, as
// the gathering routines need.
struct Row {
  int32_t n;
  uint32_t left;
  uint16_t half;
  std::vector<uint8_t> src, above, blend;
  std::vector<uint16_t> colours, blend16;
  Row(KorRng& rng, int32_t length) : n(length) {
    left = rng.Below(256);
    // The mask is one of two values and is applied after halving each colour, when blend16 is
    // built and in smooth16.
    half = rng.Below(2) ? 0x7BEF : 0x3DEF;
    // src and above hold one byte beyond n.
    src.resize((size_t)n + 1);
    above.resize((size_t)n + 1);
    // The 8-bit blend table has an entry for each pair of bytes, plus 4 readable bytes after them.
    blend.resize(65536 + 4);
    // 256 colours plus 2 entries past them.
    colours.resize(258);
    rng.Bytes(src.data(), src.size());
    rng.Bytes(above.data(), above.size());
    rng.Bytes(blend.data(), blend.size());
    for (uint16_t& c : colours) c = (uint16_t)rng.Next();
    blend16.resize(65536 + 2);
    // Entry a * 256 + b is the sum of colours a and b, each shifted right one bit and masked with
    // half.
    for (int a = 0; a < 256; a++)
      for (int b = 0; b < 256; b++)
        blend16[a * 256 + b] = (uint16_t)(((colours[a] >> 1) & half) + ((colours[b] >> 1) & half));
  }
  // Output of 2n pixels and some beyond, starting with random bytes.
  template <class T>
  std::vector<T> Out(KorRng& rng) const {
    // Room for 2n pixels and 8 beyond, so any write past what the reference writes shows in the
    // compare.
    std::vector<T> v(2 * (size_t)n + 8);
    for (T& x : v) x = (T)rng.Next();
    return v;
  }
};

// Three rows in four are shorter than 80 pixels, the rest shorter than 700; 0 is possible.
int32_t Length(KorRng& rng) { return rng.Below(4) ? (int32_t)rng.Below(80) : (int32_t)rng.Below(700); }

// Runs one slot at the reference and at `level` on the same row and output.
template <class T, class Call>
std::string Compare(uint32_t level, KorRng& rng, const Row& r, Call call) {
  // want and got begin with the same random bytes, as do want2 and got2; the second buffer serves
  // as the bottom row of the smoothing converters.
  std::vector<T> want = r.Out<T>(rng), got = want, want2 = r.Out<T>(rng), got2 = want2;
  call(Table(KOR_LEVEL_C), want.data(), want2.data());
  call(Table(level), got.data(), got2.data());
  std::string d = KorDspCompare(want.data(), got.data(), want.size());
  // The second buffer is compared only when the first agrees; KorDspCompare returns an empty
  // string on a match.
  if (d.empty()) d = KorDspCompare(want2.data(), got2.data(), want2.size());
  return d.empty() ? d : "n " + std::to_string(r.n) + ": " + d;
}

std::string CheckDouble8(uint32_t level, KorRng& rng) {
  Row r(rng, Length(rng));
  // The single-row converters ignore the second buffer.
  return Compare<uint8_t>(level, rng, r, [&](const WendBlitRows& t, uint8_t* o, uint8_t*) {
    t.double8(o, r.src.data(), r.n);
  });
}

std::string CheckTo16(uint32_t level, KorRng& rng) {
  Row r(rng, Length(rng));
  return Compare<uint16_t>(level, rng, r, [&](const WendBlitRows& t, uint16_t* o, uint16_t*) {
    t.to16(o, r.src.data(), r.n, r.colours.data());
  });
}

std::string CheckDouble16(uint32_t level, KorRng& rng) {
  Row r(rng, Length(rng));
  return Compare<uint16_t>(level, rng, r, [&](const WendBlitRows& t, uint16_t* o, uint16_t*) {
    t.double16(o, r.src.data(), r.n, r.colours.data());
  });
}

std::string CheckSmooth8(uint32_t level, KorRng& rng) {
  Row r(rng, Length(rng));
  return Compare<uint8_t>(level, rng, r, [&](const WendBlitRows& t, uint8_t* top, uint8_t* bottom) {
    t.smooth8(top, bottom, r.src.data(), r.above.data(), r.n, r.left, r.blend.data());
  });
}

std::string CheckSmooth16(uint32_t level, KorRng& rng) {
  Row r(rng, Length(rng));
  return Compare<uint16_t>(level, rng, r, [&](const WendBlitRows& t, uint16_t* top, uint16_t* bottom) {
    t.smooth16(top, bottom, r.src.data(), r.above.data(), r.n, r.left, r.colours.data(), r.blend16.data(),
               r.half);
  });
}

// Timing: rows of 640 source pixels.
struct Bench {
  WendBlitRows t;
  Row row;
  std::vector<uint16_t> top, bottom;
  int which;
};

template <int Which>
void* Setup(uint32_t level) {
  KorRng rng(1);
  // Seed 1 gives every level the same 640-pixel row; Which picks the converter Run calls.
  Bench* b = new Bench{Table(level), Row(rng, 640), {}, {}, Which};
  // The buffers are sized for 16-bit pixels; the 8-bit converters use them through casts.
  b->top.resize(2 * 640 + 8);
  b->bottom.resize(2 * 640 + 8);
  return b;
}

void Run(void* p) {
  Bench* b = (Bench*)p;
  const Row& r = b->row;
  uint16_t* top = b->top.data();
  uint16_t* bottom = b->bottom.data();
  switch (b->which) {
    case 0: b->t.double8((uint8_t*)top, r.src.data(), r.n); break;
    case 1: b->t.to16(top, r.src.data(), r.n, r.colours.data()); break;
    case 2: b->t.double16(top, r.src.data(), r.n, r.colours.data()); break;
    case 3:
      b->t.smooth8((uint8_t*)top, (uint8_t*)bottom, r.src.data(), r.above.data(), r.n, r.left, r.blend.data());
      break;
    case 4:
      b->t.smooth16(top, bottom, r.src.data(), r.above.data(), r.n, r.left, r.colours.data(), r.blend16.data(),
                    r.half);
      break;
  }
}

void Done(void* p) { delete (Bench*)p; }

}  // namespace

// Each run converts one row of 640 source pixels.
extern const KorDspFamily kWendBlitDouble8Family = {
    "wender.blit.double8", WendBlitDspLevels, CheckDouble8, Setup<0>, Run, Done, 640, "pixels"};
extern const KorDspFamily kWendBlitTo16Family = {
    "wender.blit.to16", WendBlitDspLevels, CheckTo16, Setup<1>, Run, Done, 640, "pixels"};
extern const KorDspFamily kWendBlitDouble16Family = {
    "wender.blit.double16", WendBlitDspLevels, CheckDouble16, Setup<2>, Run, Done, 640, "pixels"};
extern const KorDspFamily kWendBlitSmooth8Family = {
    "wender.blit.smooth8", WendBlitDspLevels, CheckSmooth8, Setup<3>, Run, Done, 640, "pixels"};
extern const KorDspFamily kWendBlitSmooth16Family = {
    "wender.blit.smooth16", WendBlitDspLevels, CheckSmooth16, Setup<4>, Run, Done, 640, "pixels"};
