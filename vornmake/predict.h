// Predicted motion search: a small window around offsets the last inter
// frame found near the block, in place of the exhaustive search.
#pragma once

#include <stdint.h>

#include "vornmake/analyse.h"

// Radius of the window around each predicted offset at a speed; 0: the
// speed searches exhaustively.
uint32_t VmkPredictRadius(uint32_t speed);

// Searches the block at (x0, y0) (block column bx = x0 / 8 of bpr per row)
// around 0 and the last frame's offsets of the block and its four
// neighbours (a->lastMotion, not null): the smallest sum of absolute
// differences wins, the earlier window on a tie; where even that sum stays
// large, the exhaustive search decides (VmkMotionSearch). The same inputs
// give the same offset on any thread.
void VmkPredictedSearch(const VmkAnalysis* a, uint32_t x0, uint32_t y0, uint32_t bpr, int8_t* mvx, int8_t* mvy);
