// Split decoding: the chroma planes on a second thread beside the
// luminance (expand.cpp), and the buffers that thread needs (split.cpp).
#pragma once

#include <stdint.h>

// What a second thread needs to decode the chroma planes beside the
// luminance: nine bundle buffers sized by ExpandBundleSizes for the same
// pitch, and a block map of mapBytes (the handle's map without its 0).
struct VornSplit {
  uint8_t* bundles[9];  // one per bundle
  uint8_t* map;
  uint32_t mapBytes;
};

// ExpandVorn with the chroma planes decoded on a second thread where the
// file allows (a luminance size word); the same picture, map and result.
const uint8_t* VornExpandSplit(uint8_t* newPicture, const uint8_t* refPicture, uint8_t* newAlpha,
                               const uint8_t* refAlpha, uint8_t* blockMap, uint32_t width, uint32_t height,
                               uint32_t pitch, uint32_t rows, const uint8_t* data, uint8_t* const* bundles,
                               uint32_t handleFlags, uint32_t videoFlags, uint32_t dataSize,
                               const VornSplit* split);

struct VornDecoder;
// Gives the handle a VornSplit where a second processor and the file allow
// it (h->split stays null otherwise); VornSplitClose frees it.
void VornSplitOpen(VornDecoder* h);
void VornSplitClose(VornDecoder* h);
