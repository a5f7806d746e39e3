// Row conversions between the pixel depths the movie readers give: 8
// (palette indices), 16 (5-5-5), 24 (blue, green, red) and 32 (blue, green,
// red, fourth byte).
#pragma once

#include <stdint.h>

// Converts width x height pixels. Same depth: copied as they are. To 24 or
// 32 from 8 (through palette, 256 entries of blue, green, red, unused), 16
// or 24; 32 from a picture without a fourth byte gets 255 there; 24 from 32
// drops the fourth byte. Other pairs are not handled (nothing is written).
void PixelsConvert(const uint8_t* src, int32_t srcPitch, int32_t srcDepth, const uint8_t* palette,
                   uint8_t* dst, int32_t dstPitch, int32_t dstDepth, uint32_t width, uint32_t height);
