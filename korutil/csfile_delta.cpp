// Delta-coded sound chunks: per channel, the quantised differences between
// samples, Huffman coded with one tree per channel (8-bit sound) or per
// channel and byte (16-bit sound).
//
// Chunk: length, decoded size, then bits: 1 + 2 x stereo + 4 x 16-bit (3
// bits), the trees, the first sample frame raw (most significant part and
// the right channel first), the deltas (left, right; low byte, high byte),
// byte alignment and zero padding to a multiple of 4.
#include <string.h>

#include "korutil/csfile.h"

namespace {

// A tree this heavy could come out deeper than 30 levels (a Huffman tree of
// depth d weighs at least the (d + 2)-th Fibonacci number, 3524578 for 31).
constexpr uint32_t kMaxWeight = 3000000;

struct Deltas {
  uint32_t channels, wide, range;  // range: 0xFF or 0xFFFF
  uint32_t mask, tolerance;
  uint32_t prev[2];
};

inline uint32_t Sample(const uint8_t* p, uint32_t wide) { return wide ? p[0] | p[1] << 8 : p[0]; }

// The sample's value for the error test: 16-bit samples are signed.
inline int32_t Level(uint32_t v, uint32_t wide) { return wide ? (int16_t)v : (int32_t)v; }

// The next quantised delta of a channel, moving its previous sample on.
inline uint32_t Next(Deltas& d, uint32_t ch, uint32_t s) {
  const uint32_t prev = d.prev[ch];
  const uint32_t full = (s - prev) & d.range;
  uint32_t q = full & d.mask;
  const int32_t err = Level((prev + q) & d.range, d.wide) - Level(s, d.wide);
  if ((uint32_t)(err < 0 ? -err : err) > d.tolerance) q = full;
  d.prev[ch] = (prev + q) & d.range;
  return q;
}

// Calls f(tree, byte) for every coded byte of the chunk, in stream order.
template <class F>
void Walk(const CSFile* c, const uint8_t* pcm, uint32_t frames, F f) {
  Deltas d;
  d.channels = c->channels;
  d.wide = c->bits == 16;
  d.range = d.wide ? 0xFFFF : 0xFF;
  d.mask = c->mask;
  d.tolerance = c->tolerance;
  const uint32_t bytes = d.wide ? 2 : 1;
  for (uint32_t ch = 0; ch < d.channels; ch++) d.prev[ch] = Sample(pcm + ch * bytes, d.wide);
  for (uint32_t i = 1; i < frames; i++) {
    const uint8_t* p = pcm + (size_t)i * c->block;
    for (uint32_t ch = 0; ch < d.channels; ch++) {
      const uint32_t q = Next(d, ch, Sample(p + ch * bytes, d.wide));
      if (d.wide) {
        f(2 * ch, q & 0xFF);
        f(2 * ch + 1, q >> 8);
      } else {
        f(ch, q);
      }
    }
  }
}

}  // namespace

int32_t CSFilePutDelta(CSFile* c, uint32_t n) {
  if (!n) return 0;
  if (!CSFileReserve(c, n)) return -1;
  CSFileGather(c, c->buffer, n);
  const uint8_t* pcm = c->buffer;
  const uint32_t frames = n / c->block, wide = c->bits == 16, stereo = c->channels == 2;
  const uint32_t trees = (wide ? 2 : 1) * c->channels;

  uint32_t counts[4][256];
  memset(counts, 0, sizeof counts);
  Walk(c, pcm, frames, [&](uint32_t t, uint32_t v) { counts[t][v]++; });

  KORFile* f = c->file;
  const uint32_t start = KORFileGetPos(f);
  KORFilePut32(f, 0);
  KORFilePut32(f, n);
  KORFilePutBits(f, 1 + 2 * stereo + 4 * wide, 3);
  for (uint32_t t = 0; t < trees; t++) {
    HuffEncoder* h = c->huff[t];
    HuffInitStats(h);
    uint64_t weight = 0;
    for (uint32_t v = 0; v < 256; v++) weight += counts[t][v];
    uint32_t shift = 0;
    while ((weight >> shift) > kMaxWeight) shift++;
    for (uint32_t v = 0; v < 256; v++) {
      uint32_t k = counts[t][v] >> shift;
      if (!k && counts[t][v]) k = 1;
      for (; k; k--) HuffAddStat(h, v);
    }
    // A chunk of one sample frame has no deltas: its trees are a lone leaf,
    // which a decoder reads, rather than the bare "no tree" bit.
    if (!weight) HuffAddStat(h, 0);
    if (HuffStartEncode(h) < 0) return -1;
  }
  // The first sample frame, most significant part first, right channel
  // first.
  const uint32_t bytes = wide ? 2 : 1;
  for (uint32_t ch = c->channels; ch-- > 0;)
    for (uint32_t b = bytes; b-- > 0;) KORFilePutBits(f, pcm[ch * bytes + b], 8);
  Walk(c, pcm, frames, [&](uint32_t t, uint32_t v) { HuffEncode(c->huff[t], v); });
  const uint32_t length = CSFileFinishChunk(c, start);
  c->decoded = n;
  return (int32_t)length;
}
