/*
 * Fills the 44-byte PCM WAV header with little-endian fields. The RIFF size counts everything
 * after its own 8 bytes.
 */
#include "common/wav.h"

#include <string.h>

#include "common/bytes.h"

void KorWavHeader(uint8_t* h, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t dataBytes) {
  // Bytes per frame of all channels, for example 4 for 16-bit stereo.
  const uint32_t block = channels * (bits / 8);
  memcpy(h, "RIFF", 4);
  KorPutLe32(h + 4, 36 + dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  KorPutLe32(h + 16, 16);
  KorPutLe16(h + 20, 1);  // PCM
  KorPutLe16(h + 22, channels);
  KorPutLe32(h + 24, rate);
  KorPutLe32(h + 28, rate * block);
  KorPutLe16(h + 32, block);
  KorPutLe16(h + 34, bits);
  memcpy(h + 36, "data", 4);
  KorPutLe32(h + 40, dataBytes);
}
