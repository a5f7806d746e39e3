// WendOpen on any bytes, then what a player and a converter do: every
// frame into 8- or 16-bit targets (plain, doubled, interlaced), the sound
// step into the rings of a device that takes everything, each track's
// chunks decoded alone, update rectangles, remapping and the blitter.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "wender/wender.h"

namespace {

WendTrack* g_tracks[WEND_TRACKS];

int Open(WendTrack* t, uint32_t) {
  g_tracks[t->number] = t;
  return 1;
}
void Service(void) {
  for (WendTrack* t : g_tracks)
    if (t) {
      t->readPos = t->writePos;
      t->held = 0;
    }
}
void Close(WendTrack* t) { g_tracks[t->number] = nullptr; }
uint32_t Position(WendTrack* t) { return t->queued; }
void Nothing(WendTrack*) {}
int Start(WendTrack*) { return 1; }
const WendSoundDriver kDriver = {Open, Service, Close, Position, Nothing, Nothing, Start};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    WendSetSoundDriver(&kDriver);
    return true;
  }();
  (void)once;
  if (size > (1u << 24)) return 0;
  // The last byte picks the way of opening and the output.
  uint8_t pick = size ? data[size - 1] : 0;
  static const uint32_t kScale[4] = {0, WEND_OPEN_INTERLACE, WEND_OPEN_DOUBLE, WEND_OPEN_NOSCALE};
  uint32_t flags = WEND_OPEN_MEMORY | kScale[pick & 3] | ((pick & 4) ? WEND_OPEN_TRACKS : 0);
  Wend* w = WendOpen(data, flags, (int32_t)size);
  if (!w) return 0;
  uint32_t width = w->header.width, lines = w->header.height;
  // Pictures beyond a few megapixels only cost time.
  if ((uint64_t)width * lines <= (1u << 21)) {
    bool wide = pick & 8;
    int32_t pitch = (int32_t)(width * (wide ? 2 : 1) + 8);
    std::vector<uint8_t> buf((size_t)pitch * lines);
    WendSetTarget(w, 2, 0, pitch, (int32_t)lines, buf.data(),
                  (wide ? WEND_TARGET_555 : 0) | ((pick & 16) ? WEND_TARGET_BOTTOMUP : 0));
    WendSoundDecoder* dec[WEND_TRACKS];
    for (int t = 0; t < WEND_TRACKS; t++) dec[t] = WendSoundDecoderOpen(w->header.track[t]);
    std::vector<uint8_t> pcm(1 << 16);
    uint8_t pal[768];
    for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i * 5);
    WendBlitter* blit = WendBlitterCreate(WEND_BLIT_555 | WEND_BLIT_DOUBLE);
    WendBlitterSetPalette(blit, pal, 0);
    std::vector<uint16_t> screen(4 * (size_t)width * (lines + 1));
    uint32_t frames = w->header.frames + 2;
    if (frames > 64) frames = 64;
    for (uint32_t i = 0; i < frames; i++) {
      if (i == 1 && (pick & 32)) WendRemapPalette(pal, 1 + pick % 200, 0, w);
      WendDecodeFrame(w);
      for (int t = 0; t < WEND_TRACKS; t++) WendSoundDecode(dec[t], w, t, pcm.data(), (uint32_t)pcm.size(), nullptr);
      while (WendNextRect(w, (int32_t)(i % 2))) {
      }
      if (!wide && width)
        WendBlitterConvert(blit, screen.data(), (int32_t)width * 4, 0, 0, buf.data() + 2, pitch, 0, 0,
                           (int32_t)width, (int32_t)((pick & 3) ? lines / 2 : lines));
      WendTooEarly(w);
      WendAdvance(w);
    }
    if (pick & 64) {
      WendSetSound(w, 0);
      WendSetSound(w, 0x80000001u);
    }
    WendBlitterDestroy(blit);
    for (WendSoundDecoder* d : dec) WendSoundDecoderClose(d);
  }
  WendStats s;
  WendGetStats(w, &s);
  WendClose(w);
  return 0;
}
