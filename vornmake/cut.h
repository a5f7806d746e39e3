// Scene cuts: a frame that shares little with the one before it starts
// with a key frame (speeds above 0).
#pragma once

#include <stdint.h>

// Thumbnail of a padded luminance plane: the mean of each 8 x 8 block,
// (width / 8) x (height / 8) bytes.
void VmkThumbnail(const uint8_t* y, uint32_t width, uint32_t height, uint8_t* out);

// How much cur differs from prev: the mean difference of each thumbnail
// sample from the nearest of the 3 x 3 samples around its place in prev (so
// that motion up to a block does not count), in 1/16 levels.
uint32_t VmkThumbnailChange(const uint8_t* prev, const uint8_t* cur, uint32_t width, uint32_t height);

// Whether a change (VmkThumbnailChange) marks a cut, given the change of
// the frame before: a pan or zoom changes a few levels a frame and slowly,
// a cut tens of levels, or at least a jump to far more than the frame
// before.
int VmkSceneCut(uint32_t change, uint32_t before);
