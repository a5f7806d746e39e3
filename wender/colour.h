// Colour helpers shared by the 16-bit writers, the blitter and remapping.
#pragma once

#include <stdint.h>

// 8-bit red, green, blue to a 5-5-5 or 5-6-5 colour.
static inline uint16_t WendColour16(uint32_t r, uint32_t g, uint32_t b, int32_t is565) {
  return (uint16_t)(is565 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
                          : (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// A palette handed in by a display, in one of the WEND_PAL_* layouts, as
// count entries of red, green, blue bytes.
void WendPaletteFromLayout(const void* palette, int32_t count, uint32_t layout, uint8_t* rgb);
