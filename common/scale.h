// Picture scaling: a picture of sw x sh pixels to dw x dh.
#pragma once

#include <stdint.h>

// Pixels of `bytes` bytes (1-4), rows srcPitch / dstPitch bytes apart;
// sizes 1-16384 a side. smooth: each 8-bit channel interpolated between
// the four nearest source pixels (colours); else the nearest source pixel
// is taken (palette indices). Pixel centres line up: a scale by 1 copies.
void KorScalePicture(const uint8_t* src, int32_t srcPitch, int32_t sw, int32_t sh, uint8_t* dst,
                     int32_t dstPitch, int32_t dw, int32_t dh, int32_t bytes, int smooth);
