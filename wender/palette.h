// Palette chunks: commands that build the next 256-entry palette from the
// previous one, with 6-bit colour components.
#pragma once

#include <stdint.h>

// 6-bit component to 8 bits: v * 4 + v / 16.
static inline uint8_t WendExpand6(uint32_t v) { return (uint8_t)(v * 4 + v / 16); }

// Applies the commands at cmds (at most `bytes` of them are read) to the
// 768-byte palette. Returns 0, or 1 when the bytes ran out before 256
// entries were described (the entries done so far are kept).
int32_t WendPaletteApply(uint8_t* palette, const uint8_t* cmds, uint32_t bytes);
