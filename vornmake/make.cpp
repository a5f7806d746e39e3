// The exported session: VornMake, VornMakePutVideo, VornMakeFlush and
// VornMakeClose.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "common/rational.h"
#include "korutil/korutil.h"
#include "vornmake/batch.h"
#include "vornmake/costmodel.h"
#include "vornmake/output.h"
#include "vornmake/cut.h"
#include "vornmake/parallel.h"
#include "vornmake/prepare.h"
#include "vornmake/sound.h"
#include "vornmake/vmk.h"
#include "vornmake/window.h"
#include "vornmake/writer.h"

// Shown when the name is null or too long to take ".tmp", and when the temporary file can't be
// created.
static const char kTempText[] =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) compressing to a read-only drive (like a CD-ROM),\n"
    "  2) compressing to a drive that is full (out of disk space), or\n"
    "  3) compressing multiple files to the same Vorn output filename.";

enum { kFileBuffer = 128 * 1024 };

// Code 2 carries a message; progress reports use code 1. Without a callback the text is dropped.
static void Message(VornMakeCallback cb, VornMakeHandle* h, const char* text) {
  if (cb) cb(2, h, text);
}

// Rounds up to a multiple of 8, so 17 becomes 24 and 16 stays 16.
static inline uint32_t Pad8(uint32_t n) { return (n + 7) & ~7u; }

// Builds the handle on the stack, then moves it into one batch allocation that also holds every
// buffer. It writes the file's head into "<name>.tmp" and returns null, after a message, on any
// failure.
extern "C" VornMakeHandle* VornMake(const char* name, int32_t pitch, int32_t width, uint32_t height,
                                    uint32_t frames, uint32_t keyInterval, uint32_t mode,
                                    uint32_t rateNum, uint32_t rateDen, uint32_t trackCount,
                                    const VornMakeTrack* tracks, uint32_t window,
                                    VornMakeCallback callback) {
  VmkCpuInit();
  // Scale modes 6 to 99 have no meaning: they count as 0 (also in the
  // header's display option).
  uint32_t scale = mode % 100;
  if (scale > 5) scale = 0;
  uint32_t w = 0, h = 0;
  // Sizes out of range leave w and h at 0, so they fail below just as a size that scales to
  // nothing does.
  if (width > 0 && width <= 32767 && height > 0 && height <= 32767)
    VmkScaledSize(scale, (uint32_t)width, height, &w, &h);
  if (!w || !h) {
    Message(callback, nullptr, "Invalid picture size.");
    return nullptr;
  }
  // A track count with no track array means no sound.
  if (trackCount && !tracks) trackCount = 0;

  VornMakeHandle t;
  memset(&t, 0, sizeof t);
  // Leaves room for the four characters of ".tmp" and the terminator.
  if (!name || strlen(name) + 4 >= sizeof t.tempName) {
    Message(callback, nullptr, kTempText);
    return nullptr;
  }
  strcpy(t.outputName, name);
  snprintf(t.tempName, sizeof t.tempName, "%s.tmp", name);
  t.file = KORFileCreateWithRead(kFileBuffer, t.tempName);
  if (!t.file) {
    Message(callback, nullptr, kTempText);
    return nullptr;
  }

  // Repeats until the GCD is 1, so 60000/2002 becomes 30000/1001. A zero part leaves the rate as
  // given.
  if (rateNum && rateDen)
    for (uint32_t g; (g = KorGcd(rateNum, rateDen)) != 1;) {
      rateNum /= g;
      rateDen /= g;
    }
  t.framesDeclared = frames;
  // No frame has been started: VmkRecordBegin sets this to the frame's number plus one.
  t.progressFrame = -1;
  t.width = (int32_t)w;
  t.height = h;
  t.rateNum = rateNum;
  t.rateDen = rateDen;
  // Mode 1103 gives scale 3, grey from the hundreds digit (11 % 10 = 1), and alpha because it is
  // at least 1000.
  t.flags = ((mode / 100) % 10 ? VORNMAKE_GREY : 0) | (mode >= 1000 ? VORNMAKE_ALPHA : 0);
  t.inputPitch = pitch;
  t.inputWidth = (uint32_t)width;
  t.inputHeight = height;
  // Values of 0 or 1 become 2.
  t.windowSize = window < 2 ? 2 : window > (uint32_t)VMK_MAX_WINDOW ? (uint32_t)VMK_MAX_WINDOW : window;
  t.paddedWidth = Pad8(w);
  t.paddedHeight = Pad8(h);
  // Chroma is half size rounded up, then padded: a width of 101 gives 51, then 56.
  t.chromaWidth = Pad8((w + 1) / 2);
  t.chromaHeight = Pad8((h + 1) / 2);
  t.trackCount = trackCount;
  t.keyInterval = keyInterval;
  t.keyCountdown = (int32_t)keyInterval;
  t.scaleMode = scale;
  t.speed = VmkSpeed();
  t.callback = callback;

  VmkBatch batch;
  VmkBatchInit(&batch);
  // One offset per frame plus the end of the last one. Every flush writes all framesDeclared + 1
  // of them.
  VmkBatchReserve(&batch, (void**)&t.frameOffsets, ((uint64_t)frames + 1) * 4);
  VmkBatchReserve(&batch, (void**)&t.frameErrors, ((uint64_t)frames + 1) * 4);
  uint64_t planeSize[VMK_PLANES];
  for (int p = 0; p < VMK_PLANES; p++)
    planeSize[p] = (uint64_t)VmkPlaneWidth(&t, p) * VmkPlaneHeight(&t, p);
  // A plane the file does not code (alpha without an alpha plane, chroma in
  // a grey-scale file) is still prepared, into one buffer that every slot
  // shares; it has no references and no bitstream.
  for (uint32_t s = 0; s < t.windowSize; s++)
    for (int p = 0; p < VMK_PLANES; p++)
      if (s == 0 || VmkPlaneCoded(&t, p)) VmkBatchReserve(&batch, (void**)&t.slots[p][s], planeSize[p]);
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(&t, p)) continue;
    VmkBatchReserve(&batch, (void**)&t.previous[p], planeSize[p]);
    // The motion search reads up to 64 bytes past a reference picture.
    VmkBatchReserve(&batch, (void**)&t.reference[0][p], planeSize[p] + 64);
    VmkBatchReserve(&batch, (void**)&t.reference[1][p], planeSize[p] + 64);
    t.bitstreamSize[p] = VmkPlaneBitstreamBound(VmkPlaneWidth(&t, p), VmkPlaneHeight(&t, p));
    VmkBatchReserve(&batch, (void**)&t.bitstream[p], t.bitstreamSize[p]);
    // Two bytes per 8x8 block: a 64x48 plane needs 8 * 6 * 2 = 96 bytes.
    VmkBatchReserve(&batch, (void**)&t.motion[p], (uint64_t)(VmkPlaneWidth(&t, p) / 8) * (VmkPlaneHeight(&t, p) / 8) * 2);
  }
  VmkBatchReserve(&batch, (void**)&t.tracks, (uint64_t)trackCount * sizeof(VmkTrack));
  for (int i = 0; i < 2; i++)
    VmkBatchReserve(&batch, (void**)&t.thumb[i], (uint64_t)(t.paddedWidth / 8) * (t.paddedHeight / 8));
  // The pointers registered from t are filled in here, so t is copied into the block only
  // afterwards. Close gives the whole block back with one korfree of the handle.
  VornMakeHandle* hd = (VornMakeHandle*)VmkBatchAllocate(&batch, sizeof(VornMakeHandle));
  if (!hd) {
    Message(callback, nullptr, "Out of memory!");
    KORFileClose(t.file);
    KORFileErase(t.tempName);
    return nullptr;
  }
  memcpy(hd, &t, sizeof t);
  // Offsets for frames not reached yet must read 0 when a flush writes the full index.
  memset(hd->frameOffsets, 0, ((size_t)frames + 1) * 4);
  memset(hd->frameErrors, 0, ((size_t)frames + 1) * 4);
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(hd, p)) {
      // Uncoded planes use slot 0's buffer for every slot and as the previous picture.
      for (uint32_t s = 0; s < hd->windowSize; s++) hd->slots[p][s] = hd->slots[p][0];
      hd->previous[p] = hd->slots[p][0];
      continue;
    }
    memset(hd->previous[p], 0, planeSize[p]);
    memset(hd->reference[0][p], 0, planeSize[p] + 64);
    memset(hd->reference[1][p], 0, planeSize[p] + 64);
  }
  for (int i = 0; i < VMK_MAX_WINDOW; i++) hd->complexity[i] = -1;
  // These point at arrays inside the handle, so they are set on hd after the copy; set on t they
  // would point into the stack.
  hd->target = hd->targets;
  hd->maximum = hd->maximums;
  hd->key = hd->keys;
  for (uint32_t i = 0; i < trackCount; i++) VmkTrackInit(&hd->tracks[i], &tracks[i], frames, rateNum, rateDen);
  // Writes the header, the track tables and an index of zeros; frame records are appended after
  // it.
  VmkWriteHead(hd);
  for (int p = 0; p < VMK_PLANES; p++) VmkCostModelInit(&hd->model[p], p);
  return hd;
}

// Prepares one picture into the next window slot and decides whether it is a key frame. It encodes
// the window once it is full or holds the last declared frame. It ignores calls after a cancel or
// failure, calls without pixels, and pictures past the declared count.
extern "C" void VornMakePutVideo(VornMakeHandle* h, uint32_t target, uint32_t maximum, uint32_t key,
                                 uint32_t levels, uint32_t soften, const void* pixels) {
  if (!h || h->cancel || h->failed || !pixels) return;
  // With 10 frames declared, 8 done and 2 in the window, a further picture is dropped.
  if (h->framesDone + h->windowFill >= h->framesDeclared) return;
  const uint32_t slot = h->windowFill;
  VmkPrepareGeometry g;
  g.inputWidth = h->inputWidth;
  g.inputHeight = h->inputHeight;
  g.inputPitch = h->inputPitch;
  g.scaleMode = h->scaleMode;
  g.width = (uint32_t)h->width;
  g.height = h->height;
  g.paddedWidth = h->paddedWidth;
  g.paddedHeight = h->paddedHeight;
  g.chromaWidth = h->chromaWidth;
  g.chromaHeight = h->chromaHeight;
  // The two pictures between the steps of the preparation are made when a
  // step first needs them.
  const uint32_t mode = h->scaleMode >= 1 && h->scaleMode <= 5 ? h->scaleMode : 0;
  // Allocated once, at width * height * 4 bytes each, and kept until close. A 32767 x 32767
  // picture needs more than INT32_MAX bytes, so it is reported as out of memory.
  if ((mode || levels || soften) && !h->scratch[0]) {
    const uint64_t bytes = (uint64_t)g.width * g.height * 4;
    h->scratch[0] = bytes <= INT32_MAX ? (uint8_t*)kormalloc((int32_t)bytes) : nullptr;
    h->scratch[1] = bytes <= INT32_MAX ? (uint8_t*)kormalloc((int32_t)bytes) : nullptr;
    if (!h->scratch[0] || !h->scratch[1]) {
      Message(h->callback, h, "Out of memory!");
      // Later calls return at once, and close erases the file.
      h->failed = 1;
      return;
    }
  }
  const uint64_t t0 = PlatClockUs();
  VmkPrepare(&g, (const uint8_t*)pixels, levels, soften, h->slots[VMK_Y][slot], h->slots[VMK_CR][slot],
             h->slots[VMK_CB][slot], h->slots[VMK_ALPHA][slot], h->scratch[0], h->scratch[1]);
  h->stageUs[VMK_STAGE_PREPARE] += PlatClockUs() - t0;
  h->target[slot] = target;
  h->maximum[slot] = maximum;
  // The first frame has no picture before it: it is always a key frame.
  if (h->framesDone + slot == 0) key = 1;
  // Past the reference method, a frame across a scene cut is one too.
  if (h->speed) {
    // The new thumbnail goes into thumb[1] and is compared with the previous one. The swap then
    // keeps it as the previous one, even for the first frame.
    VmkThumbnail(h->slots[VMK_Y][slot], h->paddedWidth, h->paddedHeight, h->thumb[1]);
    if (h->framesDone + slot) {
      const uint32_t change = VmkThumbnailChange(h->thumb[0], h->thumb[1], h->paddedWidth, h->paddedHeight);
      if (VmkSceneCut(change, h->lastChange)) key = 1;
      h->lastChange = change;
    }
    uint8_t* t = h->thumb[0];
    h->thumb[0] = h->thumb[1];
    h->thumb[1] = t;
  }
  // With an interval of 3 the countdown reads 2, 1, 0 after a key, so keys land on frames 0, 3, 6.
  // Any key, from the caller or a scene cut, restarts the count.
  if (h->keyInterval && --h->keyCountdown <= 0) key = 1;
  h->key[slot] = key ? 1 : 0;
  if (key) h->keyCountdown = (int32_t)h->keyInterval;
  h->windowFill++;
  // A last window that is not full is encoded as soon as the final declared frame arrives.
  const int last = h->framesDone + h->windowFill == h->framesDeclared;
  if (h->windowFill == h->windowSize || last) VmkWindowEncode(h, last);
}

// Gives up after 250 on KORTimerRead's clock if writers stay busy, returning 0; a null handle also
// gives 0.
extern "C" int VornMakeFlush(VornMakeHandle* h) { return h ? VmkFlush(h, 250) : 0; }

// A file without write permission is kept like a protected one: it is not
// replaced.
static int ReadOnly(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & 0222);
}

// Encodes what is left in the window and brings the header up to date, then frees the buffers. It
// closes the temporary file and either erases it or gives it the output name. It returns the
// temporary file's size, also when the file is discarded.
extern "C" uint32_t VornMakeClose(VornMakeHandle* h, int discard) {
  if (!h) return 0;
  if (h->failed) discard = 1;
  if (!discard) {
    // After a cancel the pictures still in the window are not encoded.
    if (!h->cancel && h->windowFill) VmkWindowEncode(h, 1);
    // Waits for the file as long as it takes: the close must bring the
    // header up to date.
    VmkFlush(h, UINT32_MAX);
  }
  for (uint32_t i = 0; i < h->trackCount; i++) VmkTrackFree(&h->tracks[i]);
  korfree(h->work);
  h->work = nullptr;
  korfree(h->scratch[0]);
  korfree(h->scratch[1]);
  h->scratch[0] = h->scratch[1] = nullptr;
  // The file is closed under the writer lock, so no writer can be inside it meanwhile.
  VmkWriterEnter(h);
  const uint32_t size = KORFileSize(h->file);
  KORFileClose(h->file);
  h->file = nullptr;
  VmkWriterLeave(h);
  // Checked again: the final encode or flush can set it.
  if (h->failed) discard = 1;
  if (discard) {
    KORFileErase(h->tempName);
  } else {
    // A read-only output is handled like a 2 from the erase: it is left alone and the new file
    // keeps its ".tmp" name.
    int erased = ReadOnly(h->outputName) ? 2 : KORFileErase(h->outputName);
    if (erased == 2) {
      char text[700];
      snprintf(text, sizeof text, "Vorn couldn't overwrite, '%s', so the new Vorn file is called: '%s'.",
               h->outputName, h->tempName);
      Message(h->callback, h, text);
    } else if (KORFileRename(h->outputName, h->tempName) != 0) {
      Message(h->callback, h, "Vorn couldn't rename the temporary file.");
    }
  }
  memset(h, 0, sizeof *h);
  korfree(h);
  // Measured before the file was closed and the handle cleared.
  return size;
}
