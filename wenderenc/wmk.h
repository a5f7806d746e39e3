// The Wender encoder's pieces: block analysis, the choice of block codings
// along a row of blocks, runs and their descriptors, the symbols of a frame,
// palette changes and the container. The session (WendMake*) is make.cpp.
#pragma once

#include <stdint.h>

#include <vector>

#include "korutil/korutil.h"

// The four big trees, in the order the tree block stores them.
enum { WMK_MONOMAP = 0, WMK_MONOCOLOUR = 1, WMK_FULL = 2, WMK_TYPE = 3, WMK_TREES = 4 };
// Block types of a run descriptor (its bits 0-1).
enum { WMK_MONO = 0, WMK_BLOCKFULL = 1, WMK_SKIP = 2, WMK_SOLID = 3, WMK_TYPES = 4 };
// Codings of a full block in "WDR4" files, by their prefix bits.
enum { WMK_FULL_ROWS = 0, WMK_FULL_HALF = 1, WMK_FULL_DOUBLE = 2 };

// Blocks a run descriptor covers, by its run index (bits 2-7).
extern const uint16_t WmkRunLength[64];

// The run indices that cover n blocks, in order: the largest that fit, and
// for a run that ends the picture the smallest that reaches the end (the
// decoder drops the rest). Returns the count written to idx (room for
// n / 128 + 3 entries).
uint32_t WmkRunSplit(uint32_t n, bool last, uint8_t* idx);

// Estimated bits of every value of each tree, and of a run descriptor of
// each block type.
struct WmkCosts {
  uint8_t bits[WMK_TREES][65536];
  float runStart[WMK_TYPES];
};
// A guess for a first pass without statistics.
void WmkCostsDefault(WmkCosts* c);
// From encoders whose codes are built (HuffStartEncode): code lengths, with
// values outside the trees a little dearer than the longest code.
void WmkCostsFromTrees(WmkCosts* c, HuffEncoder* const trees[WMK_TREES]);

// The candidate codings of one block: payload bits (negative when the type
// cannot be used), distortion and what each codes. A full block has up to
// three codings ("WDR4": four rows, two half-height rows, 2 x 2 squares);
// the choice takes the one that costs least.
struct WmkCand {
  float bits[WMK_TYPES];
  float dist[WMK_TYPES];
  float fullBits[3];         // by WMK_FULL_*; negative: not usable
  float fullDist[3];
  uint8_t solid;             // colour of the solid coding
  uint8_t fullMode;          // the full coding in use
  uint16_t monoColours;      // low colour | high colour << 8, low <= high
  uint16_t monoMask;         // bit 4 r + k: pixel (k, r) takes the high colour
  uint8_t full[3][16];       // pixels of each full coding, rows top first
};

// A picture of 8-bit indices, blocks of 4 x 4.
struct WmkPicture {
  const uint8_t* pixels;
  intptr_t pitch;
};

// Analysis of one frame: its pictures and the costs.
struct WmkFrameJob {
  WmkPicture cur;             // the frame to code
  WmkPicture ref;             // what the decoder holds; pixels null: nothing (no skips)
  uint32_t blocksPerRow, blockRows;
  bool wdr4;
  bool lossless;
  const WmkCosts* costs;
  // Lossy: the palette as the decoder shows it (768 bytes of 8-bit RGB) and
  // a colour cache (262144 entries by 6-bit RGB: 256 + index, 0 unknown).
  const uint8_t* rgb;
  uint16_t* cache;
};

// The candidates of the blocks of block row `row`.
void WmkAnalyseRow(const WmkFrameJob* job, uint32_t row, WmkCand* cands);

// Block types along `count` blocks from their candidates, minimising bits +
// mu x distortion with a run descriptor's bits at each change of run; sets
// each block's full coding (fullMode, bits and dist of WMK_BLOCKFULL).
void WmkChoose(WmkCand* cands, uint32_t count, const WmkCosts* costs, float mu, uint8_t* types);

// One value of the frame's stream: a tree's value or raw bits.
// Bits 0-15 the value; bits 16-23 the tree (WMK_TREES: raw bits); bits
// 24-31 the raw bits' count.
typedef uint32_t WmkOp;
static inline WmkOp WmkOpTree(uint32_t tree, uint32_t v) { return tree << 16 | v; }
static inline WmkOp WmkOpBits(uint32_t bits, uint32_t n) { return n << 24 | (uint32_t)WMK_TREES << 16 | bits; }

// The symbols of a frame from its blocks' types and candidates, appended to
// ops; the decoded picture is written to recon (the blocks' pixels).
// Returns the estimated bits.
double WmkEmitFrame(const WmkCand* cands, const uint8_t* types, uint32_t blocksPerRow,
                    uint32_t blockRows, bool wdr4, const WmkCosts* costs, const WmkPicture* ref,
                    uint8_t* recon, intptr_t reconPitch, std::vector<WmkOp>* ops);
// The estimated bits only.
double WmkFrameBits(const WmkCand* cands, const uint8_t* types, uint32_t blocks, bool wdr4,
                    const WmkCosts* costs);

// Palettes: 256 entries of 6-bit red, green, blue (768 bytes).
// The nearest 6-bit palette of an 8-bit one (768 bytes each).
void WmkPalette6(const uint8_t* rgb8, uint8_t* pal6);
// The 8-bit colours the decoder shows for a 6-bit palette.
void WmkPalette8(const uint8_t* pal6, uint8_t* rgb8);
// The shortest commands that turn prev into next; returns their length
// (at most 768 bytes written to cmds).
uint32_t WmkPaletteChange(const uint8_t* prev, const uint8_t* next, uint8_t* cmds);
