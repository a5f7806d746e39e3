// Plays a Vorn file from memory with a sound back end that takes every
// segment: sound packets through the ring, frame copies, changed rectangles
// and the statistics.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vorn/container.h"
#include "vorn/internal.h"
#include "vorn/convert.h"
#include "vorn/internal.h"
#include "vorn/vorn.h"

// Caps that keep runs short: at most 262144 pixels, such as 512x512, and 32 frames.
static const uint64_t kMaxPixels = 1 << 18;
static const uint32_t kMaxFrames = 32;

// The one buffer that every sound segment is handed; nothing reads what is written into it.
static uint8_t g_segment[4096];

static int Ready(VornSoundOut*) { return 1; }
static int GetSegment(VornSoundOut*, uint8_t** data, uint32_t* bytes) {
  *data = g_segment;
  *bytes = sizeof g_segment;
  return 1;
}
// A commit succeeds only when it is for at most the segment's 4096 bytes.
static int Commit(VornSoundOut*, uint32_t bytes) { return bytes <= sizeof g_segment; }
static int Open(VornSoundOut* s, uint32_t, uint32_t bits, uint32_t, uint32_t, void*) {
  s->ready = Ready;
  s->getSegment = GetSegment;
  s->commit = Commit;
  // A segment counts as 8192 source bytes when bits is 8, and as 4096 otherwise.
  s->segmentSourceBytes = bits == 8 ? 2 * sizeof g_segment : sizeof g_segment;
  s->latency = 100;
  return 1;
}
// Every track open goes to Open, whatever the argument.
static VornSoundTrackOpen System(void*) { return Open; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VornHeader hd;
  if (size < VORN_HEADER_BYTES || !VornHeaderRead(data, &hd) || (uint64_t)hd.width * hd.height > kMaxPixels) return 0;
  // A static initialiser, so the sound output is selected only on the first run.
  static bool selected = VornSelectSoundOutput(System, nullptr);
  (void)selected;
  VornPresetMemorySize(size);
  // (size & 7) << 28 lets the input's length add three bits of open flags; for example, size 13
  // adds 5 << 28.
  VornHandle* h = VornOpen((const char*)data, VORN_OPEN_MEMORY | VORN_OPEN_ALPHA | (size & 7) << 28);
  if (!h) return 0;
  VornThreadStop(VornDec(h));
  std::vector<uint8_t> pixels((size_t)h->width * h->height * 4);
  uint32_t frames = h->frames < kMaxFrames ? h->frames : kMaxFrames;
  for (uint32_t n = 1; n <= frames; n++) {
    if (n > 1) VornAdvanceFrame(h);
    if (VornDecodeFrame(h)) break;
    // Odd frames copy with the default behaviour and even frames add VORN_COPY_NEVER_SKIP, so both
    // paths run.
    VornCopyFrame(h, pixels.data(), (int32_t)h->width * 4, (int32_t)h->height, 0, 0,
                  VORN_FMT_BGRA32 | (n & 1 ? 0 : VORN_COPY_NEVER_SKIP));
    VornChangedRects(h, 0);
    VornFeedSound(h);
  }
  VornRecent recent;
  // size % 40 picks the count asked for, from 0 to 39.
  VornReadRecent(h, &recent, size % 40);
  VornTotals totals;
  VornReadTotals(h, &totals);
  VornClose(h);
  return 0;
}
