// kor mix IN.wdr OUT.wdr: replaces, removes or adds sound tracks of a Wender
// file by re-muxing it (WendMakeRemux); the pictures are copied untouched.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "kor/sound.h"
#include "platform/plat.h"
#include "wender/format.h"
#include "wenderenc/remux.h"

namespace {

// Report gets no context argument, so the bar, flags and current source name live here.
KorProgress g_progress;
bool g_quiet, g_failed;
const char* g_name;  // the source being opened, for its errors

// Level 2 is an error: it ends the bar and prints the text, prefixed with the source name unless
// the text already contains it, then marks the mix failed. Other text goes to the bar unless
// quiet. Returns 1 once a signal was caught.
int32_t Report(const char* text, int32_t level) {
  if (level == 2 && text) {
    KorProgressEnd(&g_progress);
    if (g_name && !strstr(text, g_name))
      fprintf(stderr, "kor mix: %s: %s\n", g_name, text);
    else
      fprintf(stderr, "kor mix: %s\n", text);
    g_failed = true;
  } else if (text && !g_quiet) {
    KorProgressText(&g_progress, text);
  }
  return KorInterrupted() ? 1 : 0;
}

// The header of a Wender file; false when it cannot be read (the re-mux
// then says why).
bool ReadHeader(const char* name, WendHeader* h) {
  uint8_t b[WEND_HEADER_BYTES];
  FILE* f = fopen(name, "rb");
  // A file shorter than a header fails here.
  const bool ok = f && fread(b, 1, sizeof b, f) == sizeof b && WendHeaderRead(b, h);
  if (f) fclose(f);
  return ok;
}

}  // namespace

// raw is -1, delta is 0, and a number must lie in 0 to 199.
bool KorParseWendCoding(const char* s, int32_t* coding) {
  if (!strcmp(s, "raw")) {
    *coding = -1;
    return true;
  }
  if (!strcmp(s, "delta")) {
    *coding = 0;
    return true;
  }
  long v;
  if (!KorNumber(s, 0, 199, &v)) return false;
  *coding = (int32_t)v;
  return true;
}

int KorMixWender(const char* in, const char* out, const KorSounds* sounds, const uint32_t* removed,
                 uint32_t removeCount, long delay, int32_t coding, bool quiet) {
  // Bit masks of track numbers: --track 2=a.wav --remove 5 gives replaceMask 0x04 and removeMask
  // 0x20.
  uint32_t removeMask = 0, replaceMask = 0;
  for (uint32_t i = 0; i < sounds->count + removeCount; i++) {
    const bool replace = i < sounds->count;
    const uint32_t id = replace ? sounds->ids[i] : removed[i - sounds->count];
    if (id >= WENDREMUX_TRACKS) {
      fprintf(stderr, "kor mix: %s: a Wender file has seven sound tracks, 0 to 6; there is no track %u\n", in,
              id);
      return 1;
    }
    uint32_t& mask = replace ? replaceMask : removeMask;
    // Both masks are checked before the bit is set, so a number given twice across --track and
    // --remove returns 2.
    if ((replaceMask | removeMask) >> id & 1) {
      fprintf(stderr, "kor mix: track %u is given more than once\n", id);
      return 2;
    }
    mask |= 1u << id;
  }
  for (uint32_t i = 0; i < sounds->count; i++)
    if (!strcmp(sounds->names[i], "-")) {
      fprintf(stderr, "kor mix: a Wender file's tracks come from named files, not standard input\n");
      return 2;
    }
  WendHeader h;
  // When the header cannot be read, the removal check is skipped, length and rate are 0 and the
  // re-mux reports the problem.
  const bool known = ReadHeader(in, &h);
  for (uint32_t t = 0; known && t < WENDREMUX_TRACKS; t++)
    if ((removeMask >> t & 1) && !h.track[t]) {
      fprintf(stderr, "kor mix: %s has no track %u to remove ('kor info' lists them)\n", in, t);
      return 1;
    }
  const char* inputs[KOR_MAX_SOUNDS];
  for (uint32_t i = 0; i < sounds->count; i++) inputs[i] = sounds->names[i];
  KorOut o;
  if (!KorOutReserve(&o, "kor mix", out, inputs, (int)sounds->count)) return 1;

  // New sound lasts as long as the pictures, after its delay.
  const uint32_t period = known ? WendPeriodOf(h.rate) : 0;
  // period counts hundredths of a millisecond: 250 frames at period 4000 give 250 * 4000 / 100 + 1
  // = 10001 ms.
  const uint64_t ms = known ? (uint64_t)h.frames * period / 100 + 1 : 0;
  // --delay 3 at period 4000 is 2 frames, 80 ms; --delay -500 is 500 ms.
  const uint64_t lead = delay > 0 ? (uint64_t)(delay - 1) * period / 100 : delay < 0 ? (uint64_t)-delay : 0;
  // Clamped to 0x7FFFFFFF, and 1 when the delay reaches past the pictures.
  const int32_t length = ms > lead ? (int32_t)(ms - lead < 0x7FFFFFFF ? ms - lead : 0x7FFFFFFF) : 1;
  g_quiet = quiet;
  g_failed = false;
  CSFile* tracks[WENDREMUX_TRACKS] = {};
  int status = 0;
  for (uint32_t i = 0; i < sounds->count && !status; i++) {
    g_name = sounds->names[i];
    CSFile* c = CSFileOpen(sounds->names[i], coding, 0, 0, (int32_t)(lead < 0x7FFFFFFF ? lead : 0x7FFFFFFF),
                           length, 0, 0, 0, 0, 0, 0, 0, 0, Report);
    if (!c) status = KorInterrupted() ? KorInterrupted() : 1;
    // Tracks are indexed by track number; those without a new source stay null. The first failure
    // ends the loop.
    tracks[sounds->ids[i]] = c;
  }
  g_name = nullptr;
  if (status) {
    for (CSFile* c : tracks) CSFileClose(c);
    KorOutDiscard(&o);
    return status;
  }
  const uint64_t startUs = PlatClockUs();
  // The bar counts header entries, or has no total when the header is unknown.
  if (!quiet) KorProgressStart(&g_progress, known ? WendHeaderEntries(&h) : 0, "kor mix", out, "Mixing");
  const uint32_t size = WendMakeRemux(in, o.out.temp, tracks, removeMask, Report);
  if (!quiet) KorProgressEnd(&g_progress);
  status = KorInterrupted();
  if (!status && (!size || g_failed)) status = 1;
  o.bytes = size;
  // Period 4000 gives 100000 / 4000 = 25 frames per second.
  const double fps = period ? 100000.0 / period : 0;
  return KorConvertFinish(&o, nullptr, status, 0, quiet, known ? h.frames : 0, fps, startUs);
}
