// The canonical header of a PCM WAV file.
#pragma once

#include <stdint.h>

enum { KOR_WAV_HEADER_BYTES = 44 };

// RIFF, WAVE, a 16-byte PCM "fmt " chunk and the "data" chunk's header for
// dataBytes of sound (bits 8 or 16).
void KorWavHeader(uint8_t out[KOR_WAV_HEADER_BYTES], uint32_t rate, uint32_t bits, uint32_t channels,
                  uint32_t dataBytes);
