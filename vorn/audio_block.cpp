// Decoding one sound block: scales, coefficient groups, dequantisation,
// inverse transform, rounding and the cross-fade with the previous block.
#include <string.h>

#include "vorn/audio.h"
#include "common/bits.h"

// Reads the quantised values of a[2 .. n-1] and scales them by their band:
// bin k (values 2k, 2k + 1) is in band b for edges[b] <= k < edges[b + 1].
static void ReadGroups(KorBitReader* bits, float* a, const VornAudioGeometry& g,
                       const float* scale) {
  const uint32_t n = g.n;
  uint32_t band = 0;
  uint32_t bandEnd = 2 * g.edges[1];
  // Values 0 and 1 are the DC and Nyquist terms, read as packed floats before the groups, so the
  // grouped values start at index 2; bandEnd is counted in values, two per bin.
  uint32_t i = 2;
  while (i < n) {
    KorBitsFill(bits);
    uint32_t len = 8;
    // A group header starts with one bit: 1 means a 4-bit length code follows and selects 8 times
    // VornAudioGroupUnits values, 0 means 8 values. A 4-bit value width comes next.
    if (bits->cache & 1) {
      len = 8u * VornAudioGroupUnits[(bits->cache >> 1) & 15];
      KorBitsSkip(bits, 5);
    } else {
      KorBitsSkip(bits, 1);
    }
    const uint32_t width = (uint32_t)bits->cache & 15;
    KorBitsSkip(bits, 4);
    // This clips the last group to n without ever forming i + len, which could wrap around.
    const uint32_t end = n - i < len ? n : i + len;
    // A width of 0 codes the whole group as zeros, with no bits per value.
    if (!width) {
      memset(a + i, 0, (end - i) * sizeof(float));
      i = end;
      continue;
    }
    const uint32_t mask = (1u << width) - 1;
    while (i < end) {
      while (i >= bandEnd) bandEnd = 2 * g.edges[++band + 1];
      const float s = scale[band];
      const uint32_t stop = end < bandEnd ? end : bandEnd;
      // Branch-free: a sign bit follows only non-zero magnitudes.
      for (; i < stop; i++) {
        KorBitsFill(bits);
        const uint32_t v = (uint32_t)bits->cache;
        const int32_t mag = (int32_t)(v & mask);
        const int32_t nonzero = mag != 0;
        const int32_t negative = (int32_t)(v >> width) & nonzero;
        // Here negative is 0 or 1. With mag 5 and negative 1, (5 ^ -1) + 1 gives -5; a non-zero
        // magnitude also consumes its sign bit.
        a[i] = (float)((mag ^ -negative) + negative) * s;
        KorBitsSkip(bits, width + (uint32_t)nonzero);
      }
    }
  }
}

static const int16_t* Decode(VornAudio* a, float* w, const uint8_t* data, const uint8_t* end,
                             uint32_t* pcmBytes, const uint8_t** next, uint32_t* overrun) {
  const VornAudioGeometry& g = a->geo;
  const uint32_t n = g.n, overlap = g.overlap;
  KorBitReader bits;
  KorBitsInit(&bits, data, end > data ? (size_t)(end - data) : 0);

  const uint32_t dc = KorBitsGet(&bits, 29);
  const uint32_t nyquist = KorBitsGet(&bits, 29);
  float scale[VORN_AUDIO_BANDS_MAX];
  for (uint32_t b = 0; b < g.bands; b++) scale[b] = VornAudioBandScale(KorBitsGet(&bits, 8));
  ReadGroups(&bits, w, g, scale);
  w[0] = VornAudioUnpackFloat(dc);
  w[1] = VornAudioUnpackFloat(nyquist);

  VornRdftInverse(&a->rdft, w);

  int16_t* out = a->out;
  a->round(out, w, g.gain, n);
  // The first block has no tail to fade from. After that, sample i weighs the tail by (l - i) / l
  // and the new sample by i / l. With l = 256 and i = 128, the result is half of each.
  if (!a->first) {
    const int32_t l = (int32_t)overlap;
    for (int32_t i = 0; i < l; i++)
      out[i] = (int16_t)(a->tail[i] * (l - i) / l + i * out[i] / l);
  }
  a->first = 0;
  // The last overlap samples are kept for the next block's fade. They are not counted in pcmBytes.
  memcpy(a->tail, out + n - overlap, overlap * sizeof(int16_t));

  const uint64_t used = KorBitsUsed(&bits);
  // Blocks are padded to 32-bit words: 70 bits used gives (101 / 32) * 4 = 12 bytes.
  const uint64_t bytes = (used + 31) / 32 * 4;
  if (pcmBytes) *pcmBytes = (n - overlap) * 2;
  if (next) *next = data + (bytes < bits.size ? (size_t)bytes : bits.size);
  // Overrun is set when the reader has consumed more bits than exist; the missing bits were read
  // as zero.
  if (overrun) *overrun = used > (uint64_t)bits.size * 8;
  return out;
}

const int16_t* VornAudioDecodeBlock(VornAudio* a, const uint8_t* data, const uint8_t* end,
                                    uint32_t* pcmBytes, const uint8_t** next, uint32_t* overrun) {
  if (a->work) return Decode(a, a->work, data, end, pcmBytes, next, overrun);
  // A stack work area sized for the largest block (16 KB) is used when the state holds none.
  alignas(32) float work[VORN_AUDIO_BLOCK_MAX];
  return Decode(a, work, data, end, pcmBytes, next, overrun);
}
