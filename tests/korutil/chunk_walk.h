// A plain reading of compressed sound chunks for tests, written from the
// chunk format: raw PCM, delta-coded PCM (trees, first sample frame,
// deltas) and transform-coded blocks (through the Vorn sound decoder, all
// of every block kept).
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "korutil/huff_walk.h"
#include "vorn/audio.h"

inline uint32_t WalkLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The sound of a delta-coded chunk body (after the length word); false when
// it is not readable.
inline bool WalkDeltaChunk(const uint8_t* body, size_t size, std::vector<uint8_t>* out) {
  if (size < 4) return false;
  const uint32_t decoded = WalkLe32(body);
  WalkBits b(body + 4, size - 4);
  if (!b.Bit()) return true;  // no sound
  const uint32_t stereo = b.Bit(), wide = b.Bit();
  const uint32_t channels = stereo + 1, trees = channels * (wide + 1);
  WalkTree t[4];
  for (uint32_t i = 0; i < trees; i++) {
    b.Bit();  // flag, ignored
    t[i] = WalkByteTree(b);
    if (t[i].bad) return false;
  }
  if (!decoded) return true;
  const uint32_t block = channels * (wide + 1);
  uint32_t prev[2] = {0, 0};
  // First frame: right before left, high byte before low byte.
  for (uint32_t c = channels; c-- > 0;) {
    if (wide) {
      const uint32_t hi = b.Bits(8);
      prev[c] = hi << 8 | b.Bits(8);
    } else {
      prev[c] = b.Bits(8);
    }
  }
  auto put = [&]() {
    for (uint32_t c = 0; c < channels; c++) {
      out->push_back((uint8_t)prev[c]);
      if (wide) out->push_back((uint8_t)(prev[c] >> 8));
    }
  };
  put();
  for (uint32_t done = block; done < decoded; done += block) {
    for (uint32_t c = 0; c < channels; c++) {
      uint32_t d;
      if (wide) {
        const uint32_t lo = WalkByte(t[2 * c], b);
        d = lo | WalkByte(t[2 * c + 1], b) << 8;
      } else {
        d = WalkByte(t[c], b);
      }
      prev[c] = (prev[c] + d) & (wide ? 0xFFFF : 0xFF);
    }
    put();
    if (b.overrun) return false;
  }
  return !b.overrun;
}

// The sound of a transform-coded chunk body: blocks until the decoded size
// is reached, all of the last block kept.
inline bool WalkTransformChunk(VornAudio* a, const uint8_t* body, size_t size,
                               std::vector<uint8_t>* out) {
  if (size < 4) return false;
  const uint32_t decoded = WalkLe32(body);
  const uint8_t* p = body + 4;
  const uint8_t* end = body + size;
  uint32_t got = 0;
  while (got < decoded) {
    uint32_t pcm = 0, overrun = 0;
    const uint8_t* next = nullptr;
    const int16_t* s = VornAudioDecodeBlock(a, p, end, &pcm, &next, &overrun);
    if (overrun) return false;
    out->insert(out->end(), (const uint8_t*)s, (const uint8_t*)s + pcm);
    got += pcm;
    p = next;
  }
  return true;
}
