// kor mix IN OUT: replaces, removes or adds sound tracks of a Vorn file
// (VornMix) or a Wender file (mix_wdr.cpp), copying its pictures as they are.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/rational.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "platform/plat.h"
#include "kor/progress.h"
#include "kor/sound.h"
#include "vorn/vorn.h"
#include "vornmake/vornmake.h"

// Printed to stdout for --help and to stderr after a usage error.
static void MixUsage(FILE* out) {
  fprintf(out,
          "usage: kor mix IN OUT [--track ID=SOURCE | --remove ID]... [OPTIONS]\n"
          "\n"
          "Rewrites the Vorn or Wender file IN as OUT with its sound tracks changed; the\n"
          "pictures are copied untouched. OUT may be IN (it is replaced only once the\n"
          "new file is complete).\n"
          "\n"
          "  --track ID=SOURCE  the track with this id gets the sound of SOURCE (a WAV\n"
          "                     file or any sound source kor reads; of a movie, its first\n"
          "                     sound track) in its place; a new id adds a track\n"
          "  --remove ID        removes the track with this id\n"
          "  --delay N          N > 0: the new sound starts N - 1 frames late;\n"
          "                     N < 0: -N milliseconds late\n"
          "  --quiet            no progress bar or closing line\n"
          "\n"
          "Vorn files (.vrn): ids are decimal or 0x hexadecimal ('kor info' lists them);\n"
          "a new id adds a track after the others.\n"
          "  --rate NUM/DEN     a new frame rate (the new sound follows it; kept tracks\n"
          "                     play at the speed the rate gives them)\n"
          "  --sound-quality N  0 finest; each step up is coarser (default 1)\n"
          "\n"
          "Wender files (.wdr): the ids are the track numbers 0 to 6 (at most seven\n"
          "tracks). Kept tracks are coded again in their own format from their sound\n"
          "(raw and delta tracks exactly), so that every frame carries the chunks the\n"
          "players expect.\n"
          "  --coding CODING    how new tracks are coded: raw, delta (exact), or a level:\n"
          "                     0-99 delta coding of that quality, 100-199 transform\n"
          "                     coding of 16-bit sound from 16000 Hz (default 104)\n");
}

namespace {

// Callback gets no context argument, so the progress bar, flags and output name live here;
// KorCmdMix resets g_started and g_failed and sets g_out before each VornMix.
KorProgress g_progress;
bool g_started, g_quiet, g_failed;
const char* g_out;
// Code 2 is an error report: it ends the bar, prints the text and marks the mix failed. Any other
// code reads handle as a VornMixStatus; the first such call starts the bar, since the total frame
// count is known only then. Returns 1 once a signal was caught, 0 otherwise.
int Callback(int32_t code, VornMakeHandle* handle, const char* text) {
  const VornMixStatus* st = (const VornMixStatus*)handle;
  if (code == 2) {
    KorProgressEnd(&g_progress);
    fprintf(stderr, "kor mix: %s\n", text);
    g_failed = true;
    return 0;
  }
  if (!g_started) {
    g_started = true;
    if (!g_quiet) KorProgressStart(&g_progress, st->frames, "kor mix", g_out, "Mixing");
  }
  KorProgressUpdate(&g_progress, st->frame);
  return KorInterrupted() ? 1 : 0;
}

// An id none of the file's tracks has (any id when it cannot be read: the
// mix reports that).
uint32_t UnusedId(const char* name) {
  // Counts down from 0xFFFFFFFF to the first id no track has: with 0xFFFFFFFF and 0xFFFFFFFE
  // taken, the result is 0xFFFFFFFD.
  uint32_t id = 0xFFFFFFFFu;
  VornPresetTrack(-1);
  VornHandle* h = VornOpen(name, VORN_OPEN_NOTHREAD | VORN_OPEN_TRACK | VORN_OPEN_NOFILL);
  if (!h) return id;
  for (;; id--) {
    bool taken = false;
    VornTrackInfo ti;
    // The scan ends where VornGetTrack fails rather than at a stored count.
    for (uint32_t t = 0; VornGetTrack(h, t, &ti) && !taken; t++) taken = ti.id == id;
    if (!taken) break;
  }
  VornClose(h);
  return id;
}

// 1 when the file has a track with this id; -1 when it cannot be read (the
// mix reports that).
int HasTrack(const char* name, uint32_t id) {
  VornPresetTrack(-1);
  VornHandle* h = VornOpen(name, VORN_OPEN_NOTHREAD | VORN_OPEN_TRACK | VORN_OPEN_NOFILL);
  // -1 is true to the caller's !HasTrack test, so an unreadable file passes the check and VornMix
  // reports the problem.
  if (!h) return -1;
  VornInfo info;
  VornGetInfo(h, &info);
  VornTrackInfo ti;
  int found = 0;
  for (uint32_t t = 0; t < info.trackCount && !found; t++) found = VornGetTrack(h, t, &ti) && ti.id == id;
  VornClose(h);
  return found;
}

}  // namespace

// Returns 0 on success, 2 for a usage error, 1 when the mix fails and 128 plus the signal number
// when interrupted. Options are parsed first, Wender files go to KorMixWender, and Vorn files are
// checked for the ids to remove. The output is then reserved, the sources opened and VornMix run
// into the temporary. On success the result is reopened for the closing line's frame count and
// rate.
int KorCmdMix(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  // Static, so it is zeroed again on each call.
  static KorSounds sounds;
  memset(&sounds, 0, sizeof sounds);
  uint32_t removed[KOR_MAX_SOUNDS], removeCount = 0;
  long delay = 0, quality = KOR_SOUND_QUALITY;
  uint32_t num = 0, den = 0;
  int32_t coding = 104;
  const char* vornOnly = nullptr;  // an option Wender files do not take
  const char* wenderOnly = nullptr;
  g_quiet = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      MixUsage(stdout);
      return 0;
    }
    if (!strcmp(a, "--quiet")) {
      g_quiet = true;
      continue;
    }
    // Every remaining option takes the next argument as its value; a missing value reaches the
    // bad-value message, and i++ skips the value.
    if (a[0] == '-' && a[1] == '-') {
      bool ok = v != nullptr;
      char* end = nullptr;
      if (!ok) {
      } else if (!strcmp(a, "--track")) {
        const char* eq = strchr(v, '=');
        uint32_t id = 0;
        char idText[32];
        // The id before '=' must fit idText with its terminator, so at most 31 characters; text
        // without '=' fails.
        ok = eq && eq - v < (long)sizeof idText;
        if (ok) {
          memcpy(idText, v, (size_t)(eq - v));
          idText[eq - v] = 0;
          ok = KorParseId(idText, &id) && KorSoundAddId(&sounds, eq + 1, id, strlen(eq + 1));
        }
      } else if (!strcmp(a, "--remove")) {
        ok = removeCount < KOR_MAX_SOUNDS && KorParseId(v, &removed[removeCount]);
        // removeCount grows only when the id parsed.
        removeCount += ok;
      } else if (!strcmp(a, "--delay")) {
        delay = strtol(v, &end, 10);
        // The whole value must be a number, strictly between -100000000 and 100000000.
        ok = *v && !*end && delay > -100000000 && delay < 100000000;
      } else if (!strcmp(a, "--rate")) {
        ok = KorParseRateArg(v, 0xFFFFFFFFu, &num, &den);
        // Options that only one format takes are noted here and refused once the file's kind is
        // known.
        vornOnly = a;
      } else if (!strcmp(a, "--sound-quality")) {
        quality = strtol(v, &end, 10);
        ok = *v && !*end && quality >= -1 && quality <= 100;
        vornOnly = a;
      } else if (!strcmp(a, "--coding")) {
        ok = KorParseWendCoding(v, &coding);
        wenderOnly = a;
      } else {
        fprintf(stderr, "kor mix: unknown option '%s'\n", a);
        return 2;
      }
      if (!ok) {
        fprintf(stderr, "kor mix: bad value for %s: '%s'\n", a, v ? v : "");
        return 2;
      }
      i++;
      continue;
    }
    if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      MixUsage(stderr);
      return 2;
    }
  }
  // At least one change is needed: a track, a removal or a new rate (num not 0).
  if (!in || !out || (!sounds.count && !removeCount && !num)) {
    if (in && out) fprintf(stderr, "kor mix: nothing to do: give --track, --remove or --rate\n\n");
    MixUsage(stderr);
    return 2;
  }
  if (KorIsWender(in)) {
    if (vornOnly) {
      fprintf(stderr, "kor mix: %s applies to Vorn files; %s is a Wender file\n", vornOnly, in);
      return 2;
    }
    return KorMixWender(in, out, &sounds, removed, removeCount, delay, coding, g_quiet);
  }
  if (wenderOnly) {
    fprintf(stderr, "kor mix: %s applies to Wender files only\n", wenderOnly);
    return 2;
  }
  // Ids are checked before anything is reserved, so a missing id fails with status 1 and OUT is
  // left untouched.
  for (uint32_t i = 0; i < removeCount; i++)
    if (!HasTrack(in, removed[i])) {
      fprintf(stderr, "kor mix: %s has no track with id 0x%08x to remove ('kor info' lists them)\n", in,
              removed[i]);
      return 1;
    }
  // The output may be the input (rewritten in place), not a sound source.
  const char* inputs[KOR_MAX_SOUNDS];
  for (uint32_t i = 0; i < sounds.count; i++) inputs[i] = sounds.names[i];
  KorOut o;
  if (!KorOutReserve(&o, "kor mix", out, inputs, (int)sounds.count)) return 1;
  if (!KorSoundOpen(&sounds, "kor mix", (int32_t)quality)) {
    KorOutDiscard(&o);
    return KorInterrupted() ? KorInterrupted() : 1;
  }
  // Replaced and added tracks come first, then one zeroed record per removal carrying only its id;
  // there is room for the most of both plus the placeholder below.
  VornMakeTrack tracks[2 * KOR_MAX_SOUNDS + 1];
  uint32_t n = 0;
  for (uint32_t i = 0; i < sounds.count; i++) tracks[n++] = sounds.tracks[i];
  for (uint32_t i = 0; i < removeCount; i++) {
    memset(&tracks[n], 0, sizeof tracks[n]);
    tracks[n++].id = removed[i];
  }
  if (!n) {
    // Only a new rate: one record that matches no track still rewrites.
    memset(&tracks[0], 0, sizeof tracks[0]);
    tracks[0].id = UnusedId(in);
    n = 1;
  }
  g_started = g_failed = false;
  const uint64_t startUs = PlatClockUs();
  g_out = out;
  // The mix writes the reserved temporary; a size of 0 means it failed.
  const uint32_t size = VornMix(in, o.out.temp, 0, num, den, (int32_t)delay, n, tracks, Callback);
  if (g_started) {
    // The bar is moved to its total so it ends full even if the last callback reported an earlier
    // frame.
    KorProgressUpdate(&g_progress, g_progress.total);
    KorProgressEnd(&g_progress);
  }
  KorSoundClose(&sounds);
  int status = KorInterrupted();
  // An interrupt status takes precedence; otherwise an empty result or a reported error gives 1.
  if (!status && (!size || g_failed)) status = 1;
  o.bytes = size;
  // The result is reopened only on success, for the frame count and rate of the closing line.
  VornHandle* v = status ? nullptr : VornOpen(o.out.temp, VORN_OPEN_NOTHREAD | VORN_OPEN_NOFILL);
  const uint32_t frames = v ? v->frames : 0;
  VornInfo info;
  VornGetInfo(v, &info);  // zeros without a handle
  // A rate of 30000/1001 gives about 29.97 frames per second; a divisor of 0 gives 0.
  const double fps = info.fileRateDivisor ? (double)info.fileRate / info.fileRateDivisor : 0;
  if (v) VornClose(v);
  return KorConvertFinish(&o, nullptr, status, 0, g_quiet, frames, fps, startUs);
}
