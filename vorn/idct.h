// Dequantisation and the 8 x 8 inverse transform, in exact 32-bit wrapping
// arithmetic, with the stores of intra, inter and scaled blocks.
#pragma once

#include <stdint.h>

// Transform of one block: coef by block position, quant one 64-entry row of
// kVornIntraQuant or kVornInterQuant. out receives the final results
// ((row value + 127) >> 8), not yet cut to bytes.
typedef void (*VornIdctFunc)(int32_t out[64], const int16_t coef[64], const int32_t quant[64]);

// Plain C++ reference.
void VornIdctRef(int32_t out[64], const int16_t coef[64], const int32_t quant[64]);

// The inverse transform's DSP table.
struct VornIdctDsp {
  VornIdctFunc idct;
};
// Fills t with the C++ reference overlaid up to level (KOR_LEVEL_*).
void VornIdctDspInit(VornIdctDsp* t, uint32_t level);
// Levels with routines of their own (bit l for level l).
uint32_t VornIdctDspLevels(void);
// The table for this processor, filled once.
const VornIdctDsp* VornIdctDspGet(void);

// The transform of this processor's table.
void VornIdct(int32_t out[64], const int16_t coef[64], const int32_t quant[64]);

// Intra: stores the results' low 8 bits.
void VornIdctPut(uint8_t* dst, uint32_t pitch, const int16_t coef[64], const int32_t quant[64]);
// Inter: stores the low 8 bits of work (8 x 8, pitch 8) plus the results.
void VornIdctAdd(uint8_t* dst, uint32_t pitch, const uint8_t* work, const int16_t coef[64],
                 const int32_t quant[64]);
