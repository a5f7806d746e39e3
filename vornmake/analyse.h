// Block analysis: motion search and the coding options of 8 x 8 blocks and
// 16 x 16 regions, with the helpers the plane writer shares with it.
#pragma once

#include <stdint.h>

#include "vornmake/dsp.h"
#include "vornmake/vmk.h"

// What a speed tries: the most run passes, the quantisers (bit q), the
// largest residue limit; squared errors in place of absolute ones; pruning
// of the costlier options of quiet blocks; run options for regions; the
// options a block keeps (a region at most 31).
struct VmkSpeedRule {
  uint16_t runPasses;
  uint16_t quantisers;
  uint8_t residueLimit;
  uint8_t squared;
  uint8_t prune;
  uint8_t regionRuns;
  uint8_t options;
};
extern const VmkSpeedRule kVmkSpeedRules[VORNMAKE_SPEED_MAX + 1];

// What one plane's analysis reads; nothing in it changes during a stage.
struct VmkAnalysis {
  const uint8_t* src;  // source plane
  const uint8_t* ref;  // current reference picture of the plane (readable 64
                       // bytes past its end: the motion search reads ahead)
  uint32_t width, height;
  int key;
  const VmkCostModel* model;
  const VmkDsp* dsp;
  uint32_t speed;  // 0 .. VORNMAKE_SPEED_MAX
  // Expected slope of the frame's allocation (error per cost unit, from the
  // frame before of the same kind; 0 unknown): where the speed prunes,
  // options that cannot be the best at it are not tried.
  double lambda;
  double regionLambda;  // the same for the regions' allocation
  // Motion offsets (x, y pairs, -15..15) of the plane's blocks in the last
  // inter frame, row by row; null: none since the last key frame (or the
  // speed searches exhaustively).
  const int8_t* lastMotion;
};

// Per-thread work space.
struct VmkScratch {
  VmkOptions raw;
  VmkOptions runs;
};

// Exhaustive search within +-15 (and the padded plane) for the block at
// (x0, y0): the first offset in visiting order with the smallest sum of
// absolute differences.
void VmkMotionSearch(const VmkAnalysis* a, uint32_t x0, uint32_t y0, int8_t* mvx, int8_t* mvy);

// Option list of the 8 x 8 block at (x0, y0) with the motion offset already
// in the record.
void VmkBlockOptions(const VmkAnalysis* a, uint32_t x0, uint32_t y0, VmkBlock* block,
                     VmkScratch* s);

// Option list of the 16 x 16 region at (x0, y0).
void VmkRegionOptions(const VmkAnalysis* a, uint32_t x0, uint32_t y0, VmkBlock* region,
                      VmkScratch* s);

// ---- shared with the plane writer

// 16 x 16 samples reduced to 8 x 8: each 2 x 2 group becomes the mean of its
// two middle values, rounded down.
void VmkReduceRegion(const uint8_t* src, uint32_t pitch, uint8_t* out);

// The run scan whose order best suits the block (values in block positions).
uint32_t VmkRunScan(const uint8_t* v);

// Cuts the scanned values into runs of at most 16 whose range stays within
// t and gives every value its run's median. Returns the smallest range that
// forced a cut, or 256 when none did.
uint32_t VmkRunMerge(const uint8_t* scanned, uint32_t t, uint8_t* out);

// Splits scanned values into the coded runs: for each run, its length and
// whether it is a fill run; returns the number of runs. The values left
// (position 63 alone) are those from the returned end position on.
struct VmkRun {
  uint8_t start, length, fill;
};
int VmkRunSplit(const uint8_t* v, VmkRun* runs, int* end);

// Samples taking the nearer of two pattern values (the upper on a tie):
// bit i of the result is 1 when sample i takes upper.
uint64_t VmkPatternBits(const uint8_t* v, uint32_t lower, uint32_t upper);
