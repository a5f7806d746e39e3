// The plane writer: turns a plane's decided blocks into its bitstream and
// rebuilds the plane exactly as a decoder will.
#pragma once

#include <stdint.h>

#include "vornmake/vmk.h"

enum {
  VMK_B_TYPES,
  VMK_B_SUBTYPES,
  VMK_B_COLOURS,
  VMK_B_PATTERNS,
  VMK_B_XOFF,
  VMK_B_YOFF,
  VMK_B_INTRADC,
  VMK_B_INTERDC,
  VMK_B_RUNS,
  VMK_BUNDLES
};

// What was written, for the cost model.
struct VmkPlaneStats {
  uint32_t elements[VMK_ELEMENTS];
  uint32_t bits[VMK_ELEMENTS];
  uint32_t colourElements, colourBits;
};

// Work space for planes of up to a given size (see VmkWriterScratchSize).
struct VmkWriterScratch {
  int16_t* values[VMK_BUNDLES];
  uint32_t* rowEnd[VMK_BUNDLES];    // values stored after each block row
  uint32_t* chunkEnd[VMK_BUNDLES];  // value index ending each chunk
  uint32_t* data;                   // block data bits
  uint32_t dataBytes;
  uint64_t* rowData;                // block data bit position after each row
};

// Bytes of work space for planes of up to width x height (multiples of 8),
// and setting up the pointers into such a block.
uint32_t VmkWriterScratchSize(uint32_t width, uint32_t height);
void VmkWriterScratchInit(VmkWriterScratch* s, void* block, uint32_t width, uint32_t height);

// Largest bitstream a plane of width x height can take.
uint32_t VmkPlaneBitstreamBound(uint32_t width, uint32_t height);

struct VmkWriteArgs {
  uint8_t* recon;       // the picture to build
  const uint8_t* ref;   // the current reference picture
  const uint8_t* src;   // the source plane
  uint32_t width, height;
  const VmkBlock* blocks;  // (width / 8) x (height / 8), decided
  uint8_t* out;
  uint32_t outCapacity;
  VmkWriterScratch* scratch;
  uint32_t speed;  // as the analysis's: the quantisation follows it
};

// Symbols of a block-type chunk: repeats of the value before (0 before the
// first) are counted and emitted greedily as repeat codes.
template <class Emit>
void VmkTypeSymbols(const int16_t* v, uint32_t count, Emit emit) {
  int prev = 0;
  uint32_t rep = 0;
  auto flush = [&]() {
    while (rep) {
      if (rep > 32) {
        emit(15);
        rep -= 32;
      } else if (rep >= 13) {
        emit(14);
        rep -= 12;
      } else if (rep >= 9) {
        emit(13);
        rep -= 8;
      } else if (rep >= 5) {
        emit(12);
        rep -= 4;
      } else {
        for (; rep; rep--) emit((uint32_t)prev);
      }
    }
  };
  for (uint32_t i = 0; i < count; i++) {
    if (v[i] == prev) {
      rep++;
      continue;
    }
    flush();
    emit((uint32_t)v[i]);
    prev = v[i];
  }
  flush();
}

// Writes the plane. Returns its length in bytes (a multiple of 4), or 0 when
// the output would not fit.
uint32_t VmkWritePlane(const VmkWriteArgs* a, VmkPlaneStats* stats);
