// The Wender container: header fields, table sums and frame parts.
#include "wender/format.h"

#include <stdio.h>
#include <string.h>

int32_t WendHeaderRead(const uint8_t* b, WendHeader* h) {
  memcpy(h->magic, b, 4);
  uint32_t* fields = &h->width;
  // Every field after the magic is one little-endian word, in file order.
  static_assert(sizeof(WendHeader) == WEND_HEADER_BYTES, "header layout");
  for (uint32_t i = 0; i < 25; i++) fields[i] = KorLe32(b + 4 + 4 * i);
  return !memcmp(b, "WDR2", 4) || !memcmp(b, "WDR4", 4);
}

int32_t WendIsWenderFile(const char* name) {
  FILE* f = name ? fopen(name, "rb") : nullptr;
  if (!f) return 0;
  char magic[4] = {};
  const bool yes = fread(magic, 1, 4, f) == 4 && (!memcmp(magic, "WDR2", 4) || !memcmp(magic, "WDR4", 4));
  fclose(f);
  return yes;
}

uint32_t WendHeaderEntries(const WendHeader* h) { return h->frames + (h->flags & WEND_FILE_RING); }

int32_t WendHeaderIsWdr4(const WendHeader* h) { return h->magic[3] == '4'; }

const char* WendHeaderCheck(const WendHeader* h, uint64_t available) {
  if (memcmp(h->magic, "WDR2", 4) && memcmp(h->magic, "WDR4", 4)) return "not a Wender file";
  if (h->width % 4) return "picture width is not a multiple of 4";
  if (!h->width || !h->height) return "the picture has no pixels";
  if (h->width > WEND_MAX_SIDE || h->height > WEND_MAX_SIDE) return "picture size is too large";
  // Each entry takes 5 bytes of tables; more entries than the file can hold
  // are a damaged count.
  uint64_t entries = (uint64_t)h->frames + (h->flags & WEND_FILE_RING);
  if (entries == 0) return "the file has no frames";
  if (available != UINT64_MAX) {
    if (entries * 5 > available) return "frame tables run past the end of the file";
    if (h->treeBytes > available - entries * 5) return "tree block runs past the end of the file";
  }
  if (entries > WEND_MAX_ENTRIES) return "frame count is too large";
  return nullptr;
}

uint32_t WendPeriodOf(int32_t rate) {
  if (rate < 0) return rate == INT32_MIN ? 0x80000000u : (uint32_t)-rate;
  // Milliseconds per frame; beyond 42 million ms the period would not fit.
  return (uint64_t)rate * 100 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)rate * 100;
}

uint32_t WendFramesPerSecond(uint32_t period) {
  if (period == 0) return 100000;
  uint32_t n = 100000 / period;
  return n ? n : 1;
}

void WendSizeStatsOf(const uint32_t* sizes, uint32_t entries, uint32_t fps, WendSizeStats* s) {
  memset(s, 0, sizeof *s);
  for (uint32_t i = 0; i < entries; i++) {
    uint32_t n = sizes[i] & ~3u;
    s->total += n;
    if (n > s->largest) s->largest = n;
  }
  s->average = entries ? (uint32_t)(s->total / entries) : 0;
  s->peakFrame = 1;
  if (entries == 0 || entries - 1 < fps) {
    s->peak = s->total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)s->total;
    return;
  }
  // Windows of fps entries starting at 0 .. entries - 1 - fps; the one at
  // frame 0 is never chosen and ties keep the earlier window.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < fps; i++) sum += sizes[i] & ~3u;
  uint64_t best = 0;
  for (uint32_t i = 0;; i++) {
    if (i > 0 && sum > best) {
      best = sum;
      s->peakFrame = i + 1;
    }
    if (i >= entries - 1 - fps) break;
    sum += (sizes[i + fps] & ~3u);
    sum -= sizes[i] & ~3u;
  }
  s->peak = best > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)best;
}

const char* WendFrameSplit(const uint8_t* frame, uint32_t bytes, uint32_t type,
                           WendFrameParts* p) {
  memset(p, 0, sizeof *p);
  uint32_t at = 0;
  if (type & WEND_TYPE_PALETTE) {
    if (bytes < 1) return "palette chunk runs past the end of the frame";
    uint32_t len = frame[0] * 4u;
    // The length counts its own byte, so 0 is no chunk at all.
    if (len == 0) return "palette chunk has a length of 0";
    if (len > bytes) return "palette chunk runs past the end of the frame";
    p->palette = frame + 1;
    p->paletteBytes = len - 1;
    at = len;
  }
  for (uint32_t t = 0; t < WEND_TRACKS; t++) {
    if (!(type & WEND_TYPE_SOUND(t))) continue;
    if (bytes - at < 4) return "sound chunk runs past the end of the frame";
    uint32_t len = KorLe32(frame + at);
    if (len < 4) return "sound chunk is shorter than its length word";
    if (len > bytes - at) return "sound chunk runs past the end of the frame";
    p->sound[t] = frame + at + 4;
    p->soundBytes[t] = len - 4;
    at += len;
  }
  p->video = frame + at;
  p->videoBytes = bytes - at;
  return nullptr;
}
