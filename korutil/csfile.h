// Compressed sound chunks: the pieces shared by the three codings.
#pragma once

#include <stdint.h>

#include "korutil/korutil.h"

// Sound still to give: lead-in and pass left (everything when all loops).
uint32_t CSFileAvailable(const CSFile* c);
// Fills dst with n bytes (whole sample frames): lead-in silence, then the
// source; silence where the source has ended.
void CSFileGather(CSFile* c, uint8_t* dst, uint32_t n);
// Room for n bytes of sound in c->buffer; false when memory runs out.
bool CSFileReserve(CSFile* c, uint32_t n);
// The chunk's length word, written at `start` once the chunk (padded to a
// multiple of 4) is complete; returns the length.
uint32_t CSFileFinishChunk(CSFile* c, uint32_t start);

// The codings: each writes one chunk of at most n bytes of sound and
// returns its length (0: nothing written, -1 failure).
int32_t CSFilePutDelta(CSFile* c, uint32_t n);
int32_t CSFilePutTransform(CSFile* c, uint32_t n);
