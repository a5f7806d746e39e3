#include "vornmake/window.h"

#include <string.h>

#include "korutil/korutil.h"
#include "platform/plat.h"
#include "vornmake/costmodel.h"
#include "vornmake/dsp.h"
#include "vornmake/frame.h"
#include "vornmake/output.h"
#include "vornmake/parallel.h"
#include "vornmake/sound.h"

// Samples that differ from the previous frame by more than this count
// towards an inter frame's complexity.
enum { kChangeThreshold = 2 };
static const uint8_t kSmooth[VMK_PLANES] = {2, 1, 1, 3};

namespace {

// Histograms of bands of each plane, one band per item (VmkPlaneBands): of
// every sample for a key frame, else of the changed ones.
struct ComplexityWork {
  const uint8_t* plane[VMK_HISTOGRAM_BANDS];
  const uint8_t* prev[VMK_HISTOGRAM_BANDS];  // null for a key frame
  int of[VMK_HISTOGRAM_BANDS];
  uint32_t from[VMK_HISTOGRAM_BANDS], to[VMK_HISTOGRAM_BANDS];
  uint32_t hist[VMK_HISTOGRAM_BANDS][256];
  uint32_t total[VMK_HISTOGRAM_BANDS];
};

void ComplexityItem(void* ctx, uint32_t item) {
  ComplexityWork* c = (ComplexityWork*)ctx;
  uint32_t* hist = c->hist[item];
  memset(hist, 0, sizeof c->hist[item]);
  if (c->prev[item]) {
    c->total[item] = VmkChangedHistogram(c->plane[item], c->prev[item], c->from[item], c->to[item],
                                         kChangeThreshold, hist);
  } else {
    for (uint32_t i = c->from[item]; i < c->to[item]; i++) hist[c->plane[item][i]]++;
    c->total[item] = c->to[item] - c->from[item];
  }
}

}  // namespace

uint32_t VmkComplexity(const VornMakeHandle* h, uint32_t slot, int key) {
  ComplexityWork w;
  uint32_t bands = 0;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    const uint32_t n = VmkPlaneWidth(h, p) * VmkPlaneHeight(h, p), parts = VmkPlaneBands(p);
    for (uint32_t k = 0; k < parts; k++) {
      w.plane[bands] = h->slots[p][slot];
      w.prev[bands] = key ? nullptr : slot ? h->slots[p][slot - 1] : h->previous[p];
      w.of[bands] = p;
      w.from[bands] = (uint32_t)((uint64_t)n * k / parts);
      w.to[bands++] = (uint32_t)((uint64_t)n * (k + 1) / parts);
    }
  }
  VmkParallelFor(bands, ComplexityItem, &w);
  uint64_t c = 0;
  for (uint32_t k = 0; k < bands;) {
    const int p = w.of[k];
    uint32_t hist[256], total = 0;
    memset(hist, 0, sizeof hist);
    for (; k < bands && w.of[k] == p; k++) {
      for (int v = 0; v < 256; v++) hist[v] += w.hist[k][v];
      total += w.total[k];
    }
    c += VmkEntropyBytes(hist, total);
  }
  if (key) c = (c * 3) >> 1;
  return c > UINT32_MAX ? UINT32_MAX : (uint32_t)c;
}

void VmkSmooth(VornMakeHandle* h, uint32_t slot) {
  // Speeds above 0 code the source as it is: the smoothed samples cost
  // their error at every rate and save few bits.
  if (h->speed) return;
  for (int p = 0; p < VMK_PLANES; p++) {
    if (!VmkPlaneCoded(h, p)) continue;
    uint8_t* s = h->slots[p][slot];
    const uint8_t* r = h->reference[h->refSelect][p];
    VmkDspGet()->smooth(s, r, VmkPlaneWidth(h, p) * VmkPlaneHeight(h, p), kSmooth[p]);
  }
}

// Moves the window on by `done` encoded frames: the last one's planes become
// the previous frame's, the waiting slots move to the front and the freed
// buffers to the end.
static void MoveWindow(VornMakeHandle* h, uint32_t done) {
  const uint32_t fill = h->windowFill;
  // The new first slot is measured against other planes now.
  for (uint32_t i = 0; i < VMK_MAX_WINDOW; i++)
    h->complexity[i] = i + done < fill && i ? h->complexity[i + done] : -1;
  for (int p = 0; p < VMK_PLANES; p++) {
    uint8_t* old[VMK_MAX_WINDOW + 1];
    uint32_t k = 0;
    for (uint32_t i = done; i < fill; i++) old[k++] = h->slots[p][i];
    for (uint32_t i = 0; i + 1 < done; i++) old[k++] = h->slots[p][i];
    old[k++] = h->previous[p];
    for (uint32_t i = fill; i < h->windowSize; i++) old[k++] = h->slots[p][i];
    h->previous[p] = h->slots[p][done - 1];
    for (uint32_t i = 0; i < h->windowSize; i++) h->slots[p][i] = old[i];
  }
  for (uint32_t i = done; i < fill; i++) {
    h->targets[i - done] = h->targets[i];
    h->maximums[i - done] = h->maximums[i];
    h->keys[i - done] = h->keys[i];
  }
}

void VmkWindowEncode(VornMakeHandle* h, int last) {
  const uint32_t W = h->windowFill;
  if (!W) return;
  const uint32_t n = last ? W : 1;
  uint64_t clock = PlatClockUs();
  uint32_t c[VMK_MAX_WINDOW];
  int64_t T = 0, X = 0;
  for (uint32_t i = 0; i < W; i++) {
    T += h->targets[i];
    if (h->complexity[i] < 0) h->complexity[i] = VmkComplexity(h, i, h->keys[i]);
    c[i] = (uint32_t)h->complexity[i];
    X += c[i];
  }
  int64_t A = h->budgetCarry + T;
  const uint32_t yArea = h->paddedWidth * h->paddedHeight;
  const uint32_t cArea = h->chromaWidth * h->chromaHeight;
  uint32_t done = 0;
  for (uint32_t i = 0; i < n; i++) {
    const int key = h->keys[i] != 0;
    const int first = h->framesDone == 0;
    const uint32_t start = VmkRecordBegin(h, key);
    const int64_t S = VmkSoundEstimate(h, W - i);
    if (!first) VmkSmooth(h, i);
    int64_t V = A - S;
    if (V < 0)
      V = 0;
    else if (X)
      V = V * c[i] / X;
    else
      V = V / W;
    for (int p = 0; p < VMK_PLANES; p++) VmkCostModelUpdate(&h->model[p]);
    if (V < h->targets[i] / 10) V = h->targets[i] / 10;
    // Floor: the predicted bytes of the block types alone, never above the
    // frame's own share of the target once its sound is paid. (Twice those
    // bytes, unbounded, held every frame of a low rate above its share: the
    // clamped carry then forgot the debt and the file overshot its rate.)
    const int64_t yTypes = (yArea >> 6) + (yArea >> 8), cTypes = (cArea >> 6) + (cArea >> 8);
    int64_t F = yTypes * h->model[VMK_Y].cost[VMK_EL_TYPE];
    if (!(h->flags & VORNMAKE_GREY))
      F += cTypes * (h->model[VMK_CR].cost[VMK_EL_TYPE] + h->model[VMK_CB].cost[VMK_EL_TYPE]);
    if (h->flags & VORNMAKE_ALPHA) F += yTypes * h->model[VMK_ALPHA].cost[VMK_EL_TYPE];
    F >>= 11;
    const int64_t share = (int64_t)h->targets[i] - S / (int64_t)(W - i);
    if (F > share) F = share;
    if (V < F) V = F;
    if (V > h->maximums[i]) V = h->maximums[i];
    uint32_t lengths[VMK_PLANES], errors[VMK_PLANES];
    h->stageUs[VMK_STAGE_RATE] += PlatClockUs() - clock;
    if (!VmkEncodeFrame(h, i, (uint32_t)V, h->maximums[i], key, lengths, errors)) {
      h->failed = 1;
      return;
    }
    clock = PlatClockUs();
    if (h->frameHook) {
      VmkPlane recon[VMK_PLANES];
      for (int p = 0; p < VMK_PLANES; p++)
        recon[p] = VmkPlaneCoded(h, p) ? VmkPlane{h->reference[h->refSelect][p], VmkPlaneWidth(h, p), VmkPlaneHeight(h, p)}
                                       : VmkPlane{nullptr, 0, 0};
      h->frameHook(h->frameHookUser, h->framesDone, recon, VMK_PLANES);
    }
    uint32_t afterSound;
    const uint32_t end =
        VmkRecordEnd(h, start, lengths, errors[0] + errors[1] + errors[2] + errors[3], &afterSound);
    // The first frame's lead-in sound is charged a share at a time to the
    // frames after it, so it neither starves the start nor goes unpaid.
    int64_t K = end - (first ? afterSound : start);
    if (first) {
      h->leadInLeft = (int64_t)afterSound - start;
    } else if (h->leadInLeft > 0 && h->framesDeclared > h->framesDone) {
      const int64_t share = h->leadInLeft / (h->framesDeclared - h->framesDone + 1);
      K += share;
      h->leadInLeft -= share;
    }
    const uint64_t now = PlatClockUs();
    h->stageUs[VMK_STAGE_RECORD] += now - clock;
    clock = now;
    A -= K;
    h->budgetCarry += (int64_t)h->targets[i] - K;
    X -= c[i];
    done = i + 1;
    if (h->failed || h->cancel) break;
  }
  MoveWindow(h, done);
  if (h->budgetCarry < -T) h->budgetCarry = -T;
  if (h->budgetCarry > T) h->budgetCarry = T;
  h->windowFill = W - done;
  if (h->bytesWritten > h->nextFlushSize || KORTimerRead() > h->nextFlushTime) {
    h->nextFlushSize = h->bytesWritten + 200000;
    h->nextFlushTime = KORTimerRead() + 60000;
    VmkFlush(h, 250);
  }
}
