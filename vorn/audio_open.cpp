// Sound decoder state: one block from the decoder's allocator holding the record, the output and
// overlap buffers, the work area and the transform tables.
#include <string.h>

#include "vorn/audio.h"
#include "vorn/vorn.h"

static size_t Round32(size_t bytes) { return (bytes + 31) & ~(size_t)31; }

VornAudio* VornAudioOpen(uint32_t rate, uint32_t channels, uint32_t workInState) {
  VornAudioGeometry geo;
  if (!VornAudioGetGeometry(&geo, rate, channels)) return nullptr;
  // The record, output, tail, optional work area and tables are laid out in one block. Each part's
  // size is rounded up to 32 bytes (100 becomes 128), so each part starts on a 32-byte boundary of
  // the block.
  const size_t head = Round32(sizeof(VornAudio));
  const size_t outBytes = Round32(geo.n * sizeof(int16_t));
  const size_t tailBytes = Round32(geo.overlap * sizeof(int16_t));
  const size_t workBytes = workInState ? Round32(geo.n * sizeof(float)) : 0;
  const size_t tableBytes = VornRdftTableBytes(geo.n);
  const size_t total = head + outBytes + tailBytes + workBytes + tableBytes;
  uint8_t* block = (uint8_t*)VornAlloc(total);
  if (!block) return nullptr;
  VornAudio* a = (VornAudio*)block;
  a->bytes = (uint32_t)total;
  uint8_t* p = block + head;
  a->geo = geo;
  // Because the tail starts zero-filled and first is 1, the first decode skips the cross-fade.
  a->first = 1;
  a->out = (int16_t*)p;
  p += outBytes;
  a->tail = (int16_t*)p;
  p += tailBytes;
  a->work = workInState ? (float*)p : nullptr;
  p += workBytes;
  if (!VornRdftInit(&a->rdft, geo.n, p)) {
    // If the tables fail to initialise, the whole block is returned to the allocator.
    VornFree(block);
    return nullptr;
  }
  a->round = VornAudioDspGet()->round;
  return a;
}

void VornAudioClose(VornAudio* a) {
  if (!a) return;
  // The record is cleared before it is freed.
  memset(a, 0, sizeof *a);
  VornFree(a);
}
