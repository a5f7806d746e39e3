// kor demo: the kit end to end on a clip of its own: draws a scene, encodes
// it with vornmake, decodes it back with the kit's decoder to measure its
// quality, and plays it with vornplay (in a window when there is a display,
// otherwise headless with the summary).
#include <limits.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "kor/scene.h"
#include "kor/sound.h"
#include "platform/plat.h"
#include "vorn/vorn.h"
#include "vornmake/vornmake.h"

// Handed to posix_spawn so the player inherits this process's environment, including any
// KOR_HEADLESS and SDL_* variables that Play sets just before spawning.
extern char** environ;

// Called with stdout for --help, which exits 0, and with stderr for an unrecognised argument,
// which exits 2.
static void DemoUsage(FILE* out) {
  fprintf(out,
          "usage: kor demo [OPTIONS]\n"
          "\n"
          "Draws a short clip of its own (moving shapes, gradients, texture, edges and\n"
          "text) with a generated music track (kor tune), encodes both into a Vorn\n"
          "file, decodes it back to measure its quality and plays it with vornplay:\n"
          "in a window when there is a display, else headless with the playback\n"
          "summary.\n"
          "\n"
          "  --seconds N      length of the clip (default 6)\n"
          "  --size WxH       picture size (default 640x480)\n"
          "  --rate BYTES     data rate in bytes per second (default 250000)\n"
          "  --out FILE       the Vorn file to write (default: kor-demo.vrn in $TMPDIR\n"
          "                   or /tmp)\n"
          "  --no-sound       no music track\n"
          "  --no-play        do not play the result\n"
          "  --quiet          no progress bar\n");
}

namespace {

// The clip's frame rate sets several values. It gives the frame count (seconds × 25) and the
// per-frame byte target (rate / 25). It also sets the key interval of 10 × 25 = 250 frames and the
// scene timing. With the defaults, 6 s gives 150 frames and 250000 B/s gives 10000 bytes per
// frame.
const uint32_t kFps = 25;

// Progress bar state shared with Callback, which the encoder calls; started counts the
// "Compressing" reports seen so far.
struct Progress {
  KorProgress bar;
  uint32_t started;
};
Progress g_progress;

// Code 2 carries an error text and code 1 with "Compressing" marks a frame starting. The function
// returns 1 once an interruption is pending and 0 otherwise.
int Callback(int32_t code, VornMakeHandle*, const char* text) {
  if (code == 2) {
    KorProgressEnd(&g_progress.bar);
    fprintf(stderr, "kor demo: %s\n", text);
  } else if (code == 1 && text && !strcmp(text, "Compressing")) {
    // The post-increment passes the count from before this report. The first frame's start reports
    // 0 and the second's reports 1, so the bar shows frames finished.
    KorProgressUpdate(&g_progress.bar, g_progress.started++);
  }
  return KorInterrupted() ? 1 : 0;
}

// PSNR in dB for a squared-error sum se over n samples, 10·log10(255²·n/se). For example, se = n
// (mean squared error 1) gives 10·log10(65025) ≈ 48.13 dB. Zero error would divide by zero, so
// 99.99 is returned for identical planes.
double Psnr(double se, double n) { return se > 0 ? 10 * log10(255.0 * 255.0 * n / se) : 99.99; }

// Decodes the file frame by frame and compares it with the scene as the
// encoder prepared it. Returns false when the file cannot be read.
bool Measure(const char* path, uint32_t w, uint32_t h, uint32_t frames, double psnr[3]) {
  VornHandle* v = VornOpen(path, VORN_OPEN_NOTHREAD | VORN_OPEN_OPTION(7));
  if (!v) {
    fprintf(stderr, "kor demo: %s: %s\n", path, VornErrorText());
    return false;
  }
  // Chroma planes are half size, rounded up, matching the buffers KorSceneToYuv fills; 641×481
  // gives 321×241 chroma samples.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> bgra((size_t)w * h * 4), y((size_t)w * h), cr((size_t)cw * ch), cb(cr.size());
  double se[3] = {0, 0, 0};
  VornPicture pic;
  VornGetPicture(v, &pic);
  // Frames are compared only when the file's frame count and picture size match what was encoded.
  // Otherwise ok is false, the loop is skipped and the file is reported as not decodable.
  bool ok = v->frames == frames && pic.width == w && pic.height == h;
  for (uint32_t n = 0; ok && n < frames; n++) {
    // The first frame is decoded where the file was opened; each later one is advanced to first.
    if (n) VornAdvanceFrame(v);
    if (VornDecodeFrame(v)) {
      ok = false;
      break;
    }
    // Redraws the same frame n the encoder was given and converts it to YUV, so the reference is
    // the prepared source rather than the BGRA picture.
    KorSceneDraw(bgra.data(), w, h, n, frames, kFps);
    KorSceneToYuv(bgra.data(), w, h, y.data(), cr.data(), cb.data());
    VornGetPicture(v, &pic);
    VornPlanes* p = (VornPlanes*)pic.planes;
    const uint8_t* first = VornPlanesChroma1(p, pic.pitch, pic.rows);
    const uint8_t* second = VornPlanesChroma2(p, pic.pitch, pic.rows);
    // The decoder's chroma order depends on this flag. dec is reordered to Y, Cb, Cr so that each
    // entry lines up with src.
    const bool cbFirst = (pic.flags & VORN_FLAG_CB_FIRST) != 0;
    const uint8_t* dec[3] = {p, cbFirst ? first : second, cbFirst ? second : first};
    const uint8_t* src[3] = {y.data(), cb.data(), cr.data()};
    for (int i = 0; i < 3; i++) {
      // Decoded chroma rows use half the luma pitch. The reference planes are packed, so their row
      // step is the plane width.
      const uint32_t pw = i ? cw : w, ph = i ? ch : h, pitch = i ? pic.pitch / 2 : pic.pitch;
      for (uint32_t r = 0; r < ph; r++)
        for (uint32_t x = 0; x < pw; x++) {
          // Each difference lies in −255..255. Its square, at most 65025, is summed in doubles, so
          // long clips do not overflow.
          const int d = src[i][(size_t)r * pw + x] - dec[i][(size_t)r * pitch + x];
          se[i] += d * d;
        }
    }
  }
  // Closed before the result is checked, so the handle is released on both paths.
  VornClose(v);
  if (!ok) {
    fprintf(stderr, "kor demo: %s cannot be decoded back\n", path);
    return false;
  }
  // Each plane's error is averaged over its own sample count across all frames.
  psnr[0] = Psnr(se[0], (double)w * h * frames);
  psnr[1] = Psnr(se[1], (double)cw * ch * frames);
  psnr[2] = Psnr(se[2], (double)cw * ch * frames);
  return true;
}

// vornplay beside this program.
std::string PlayerPath() {
  char self[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept free and the terminator is written
  // at n.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vornplay";
  self[n] = 0;
  std::string dir(self);
  const size_t slash = dir.rfind('/');
  // /usr/local/bin/kor gives /usr/local/bin/vornplay; a path without a slash gives ./vornplay.
  return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/vornplay";
}

int Play(const char* path) {
  const std::string player = PlayerPath();
  // access returns nonzero when the file is missing or not executable; the demo then ends with 1
  // without playing.
  if (access(player.c_str(), X_OK)) {
    fprintf(stderr, "kor demo: %s not found: not playing\n", player.c_str());
    return 1;
  }
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // A window is used only when DISPLAY or WAYLAND_DISPLAY is non-empty and KOR_HEADLESS is unset;
  // KOR_HEADLESS counts even when empty.
  const bool window = ((display && *display) || (wayland && *wayland)) && !getenv("KOR_HEADLESS");
  std::vector<std::string> args = {player, path};
  if (window) {
    printf("Playing it in a window (close it or press Escape to end).\n");
  } else {
    printf("No display: playing it headless.\n");
    // Set in this process's own environment, which reaches the child through environ; an
    // SDL_AUDIODRIVER already set is kept.
    setenv("KOR_HEADLESS", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  args.push_back("/S");
  // Flushed so this line is printed before anything the player writes.
  fflush(stdout);
  std::vector<char*> argv;
  // The argv pointers point into args, which stays alive until posix_spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, player.c_str(), nullptr, nullptr, argv.data(), environ)) {
    fprintf(stderr, "kor demo: cannot start %s\n", player.c_str());
    return 1;
  }
  int status = 0;
  // The player's exit code becomes the demo's; a failed wait or a player ended by a signal gives
  // 1.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

}  // namespace

// Parses options, encodes the drawn clip, decodes it back to measure it, then plays it. Returns 0,
// 1 on failure, 2 for a bad command line, or the interruption code.
int KorCmdDemo(int argc, char** argv) {
  long seconds = 6, rate = 250000, w = 640, h = 480;
  bool play = true, quiet = false, sound = true;
  std::string out;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // v is the following argument, or null at the end. Options that need a value match only when v
    // exists, so a trailing "--seconds" falls through to the usage text.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      DemoUsage(stdout);
      return 0;
    } else if (!strcmp(a, "--no-play")) {
      play = false;
    } else if (!strcmp(a, "--no-sound")) {
      sound = false;
    } else if (!strcmp(a, "--quiet")) {
      quiet = true;
    } else if (v && !strcmp(a, "--seconds")) {
      // The comma operator steps past the value whether or not it parsed.
      ok = KorNumber(v, 1, 600, &seconds), i++;
    } else if (v && !strcmp(a, "--rate")) {
      ok = KorNumber(v, 1000, 100000000, &rate), i++;
    } else if (v && !strcmp(a, "--out")) {
      out = v, i++;
    } else if (v && !strcmp(a, "--size")) {
      char* end;
      w = strtol(v, &end, 10);
      // For "800x600", w is 800, end stops at 'x', and h is 600 with end at the terminator.
      // Without an 'x', h is 0 and fails the check. ok also requires the whole string to be
      // consumed.
      h = *end == 'x' ? strtol(end + 1, &end, 10) : 0;
      ok = !*end && w >= 16 && h >= 16 && w <= 4096 && h <= 4096, i++;
    } else {
      DemoUsage(stderr);
      return 2;
    }
    if (!ok) {
      fprintf(stderr, "kor demo: bad value for %s: '%s'\n", a, v);
      return 2;
    }
  }
  if (out.empty()) {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    out = std::string(tmp && *tmp ? tmp : "/tmp") + "/kor-demo.vrn";
  }
  // Both values are truncated: 6 s gives 150 frames and 250000 B/s gives 10000 bytes per frame.
  const uint32_t frames = (uint32_t)(seconds * kFps), target = (uint32_t)(rate / kFps);
  printf("KOR demo: a %ld-second clip of %ldx%ld pictures at %d frames per second%s,\n"
         "encoded at %ld bytes per second (%.0f kbit/s) into %s\n",
         seconds, w, h, (int)kFps, sound ? " with music" : "", rate, rate * 8 / 1000.0, out.c_str());
  fflush(stdout);
  // Estimated for colour, no alpha, a key every 10 s and the clip's length. It only produces a
  // warning; the asked rate is still used.
  const uint32_t least = KorSmallestRate((uint32_t)w, (uint32_t)h, 0, 0, kFps, 10, (double)seconds);
  if ((uint64_t)rate < least)
    fprintf(stderr,
            "kor demo: warning: the smallest rate for this picture size is about %u B/s (asked: %ld B/s, before "
            "any sound); the file will be larger\n",
            least, rate);
  // The music: kor tune's piece, as long as the clip, as the file's track.
  static KorSounds sounds;
  // The static object keeps its contents between calls, so its track count is reset first.
  sounds.count = 0;
  KorOut o, music;
  // The encoder writes to o's temporary name, and the file is committed under out only after a
  // non-empty encode.
  if (!KorOutReserve(&o, "kor demo", out.c_str(), nullptr, 0)) return 1;
  if (sound) {
    // The piece lives under a temporary name of its own until the clip is
    // made.
    std::string wav = out + ".wav";
    if (!KorOutReserve(&music, "kor demo", wav.c_str(), nullptr, 0)) {
      KorOutDiscard(&o);
      return 1;
    }
    std::string secs = std::to_string(seconds);
    // Runs kor tune as if from its own command line: argc 6 leaves out the terminating null, and
    // the output goes to the WAV's temporary name.
    char* tune[] = {(char*)"tune", music.out.temp, (char*)"--seconds", secs.data(), (char*)"--rate", (char*)"22050", nullptr};
    if (KorCmdTune(6, tune) || !KorSoundAdd(&sounds, music.out.temp) ||
        !KorSoundOpen(&sounds, "kor demo", KOR_SOUND_QUALITY)) {
      KorOutDiscard(&music);
      KorOutDiscard(&o);
      // Returns the interruption code when that is the cause, else 1.
      return KorInterrupted() ? KorInterrupted() : 1;
    }
  }
  // BGRA rows of w × 4 bytes, a key frame every 250 frames, mode 0, 25/1 frames per second and a
  // window of 16.
  VornMakeHandle* hd = VornMake(o.out.temp, (int32_t)w * 4, (int32_t)w, (uint32_t)h, frames, 10 * kFps, 0, kFps, 1,
                                sounds.count, sounds.tracks, 16, Callback);
  if (!hd) {
    KorSoundClose(&sounds);
    if (sound) KorOutDiscard(&music);
    KorOutDiscard(&o);
    return 1;
  }
  // Reset so the frame count in Callback starts from 0 on every run.
  g_progress = {};
  if (!quiet) KorProgressStart(&g_progress.bar, frames, "kor demo", out.c_str(), "Compressing");
  std::vector<uint8_t> bgra((size_t)w * h * 4);
  const uint64_t t0 = PlatClockUs();
  for (uint32_t t = 0; t < frames && !KorInterrupted(); t++) {
    KorSceneDraw(bgra.data(), (uint32_t)w, (uint32_t)h, t, frames, kFps);
    // Each frame aims at its share of the rate, with twice that as its ceiling.
    VornMakePutVideo(hd, target, 2 * target, 0, 0, 0, bgra.data());
  }
  // The interruption is read once so that closing the encoder and the exit code agree.
  const int stop = KorInterrupted();
  // Closed with 1 when interrupted; a size of 0 means nothing was written.
  const uint32_t size = VornMakeClose(hd, stop ? 1 : 0);
  // The time covers both drawing and encoding.
  const double secs = (PlatClockUs() - t0) / 1e6;
  KorSoundClose(&sounds);
  // The WAV is discarded only after the encoder is closed and the sound tracks released.
  if (sound) KorOutDiscard(&music);
  KorProgressUpdate(&g_progress.bar, frames);
  KorProgressEnd(&g_progress.bar);
  if (stop || !size) {
    KorOutDiscard(&o);
    fprintf(stderr, "kor demo: %s\n", stop ? "interrupted: nothing was written" : "nothing was written");
    return stop ? stop : 1;
  }
  // Committed before Measure, which reopens the file by its final name.
  if (!KorOutCommit(&o)) return 1;
  double psnr[3];
  if (!Measure(out.c_str(), (uint32_t)w, (uint32_t)h, frames, psnr)) return 1;
  // Bytes per second over the clip, sound included; for example, 1500000 bytes over 150 frames
  // gives 250000.
  const double perSecond = (double)size * kFps / frames;
  printf("Encoded %u frames in %.1f s (%.1f frames per second, drawing included)\n", frames, secs, frames / secs);
  printf("File size: %u bytes; data rate: %.0f bytes per second (%.0f kbit/s)%s\n", size, perSecond,
         perSecond * 8 / 1000, sound ? ", music included" : "");
  printf("Quality (PSNR against the prepared source): Y %.2f dB, Cb %.2f dB, Cr %.2f dB\n", psnr[0], psnr[1],
         psnr[2]);
  fflush(stdout);
  // The player's exit code becomes the demo's.
  return play ? Play(out.c_str()) : 0;
}
