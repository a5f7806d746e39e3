// The playback summary text.
#include <stdio.h>
#include <string.h>

#include "vornplay/player.h"

// value / 10 "." value mod 10
static void Tenths(char* out, uint32_t size, uint64_t value) {
  // The value is in tenths, so 253 prints as "25.3"; value % 10 is 0..9, so the fraction is always
  // one digit.
  snprintf(out, size, "%u.%01u", (uint32_t)(value / 10), (uint32_t)(value % 10));
}

// Gives the share of total in tenths of a percent: 250 ms of 1000 ms gives 250, which Tenths
// prints as "25.0". A zero total gives 0 instead of dividing by zero.
static uint64_t Part(uint32_t ms, uint32_t total) { return total ? (uint64_t)ms * 1000 / total : 0; }

void PlayerSummaryText(char* out, uint32_t size, const VornTotals* t, const PlayerDisplay* d) {
  char fileRate[32], played[48], obtained[32], pct[6][32], playTime[64], openTime[64];
  char slow[32], second[96] = "", slowText[64] = "not available (under 2 ms, not measured)";
  char speed[48] = "not available (reads too fast to measure)", mode[64] = "none (no display)";
  // Multiplying by ten before dividing keeps one decimal: a rate of 15000 over a divisor of 1000
  // gives 150, printed "15.0". A zero divisor prints "0.0".
  Tenths(fileRate, sizeof fileRate,
         t->fileRateDivisor ? (uint64_t)t->fileRate * 10 / t->fileRateDivisor : 0);
  // A zero rate or divisor means playback was not paced to any rate.
  if (t->rate == 0 || t->rateDivisor == 0) {
    snprintf(played, sizeof played, "As fast as possible");
  } else {
    Tenths(played, sizeof played, (uint64_t)t->rate * 10 / t->rateDivisor);
    strcat(played, " frames/sec");
  }
  // playTime is in milliseconds, so frames * 10000 / ms is frames per second in tenths: 300 frames
  // in 20000 ms gives 150, printed "15.0".
  Tenths(obtained, sizeof obtained, t->playTime ? (uint64_t)t->framesPlayed * 10000 / t->playTime : 0);
  // Reading "while idle" is the read-ahead done while the decoder waited,
  // "in background" the read-ahead done while it was busy decoding.
  const uint32_t parts[6] = {t->videoTime, t->audioTime, t->blitTime, t->frameReadTime, t->backgroundTime, t->busyReadAheadTime};
  for (int i = 0; i < 6; i++) Tenths(pct[i], sizeof pct[i], Part(parts[i], t->playTime));
  PlayerDuration(playTime, sizeof playTime, t->playTime);
  PlayerDuration(openTime, sizeof openTime, t->openTime);
  // Times under 2 ms are below what the clock resolves: not measured.
  if (t->slowest >= 2) {
    // 10000 divided by a frame time in milliseconds gives frames per second in tenths: 40 ms gives
    // 250, printed "25.0".
    Tenths(slow, sizeof slow, 10000 / t->slowest);
    snprintf(slowText, sizeof slowText, "%i (%s frames/sec)", (int)t->slowestFrame, slow);
  }
  // The second-slowest line appears only when at least two frames were played; otherwise the empty
  // string fills its %s in the report.
  if (t->framesPlayed >= 2) {
    char v[32] = "under 2 ms, not measured";
    if (t->secondSlowest >= 2) {
      Tenths(v, sizeof v, 10000 / t->secondSlowest);
      strcat(v, " frames/sec");
    }
    snprintf(second, sizeof second, "Second slowest frame: %i (%s)\n", (int)t->secondSlowestFrame, v);
  }
  if (t->deviceSpeed) snprintf(speed, sizeof speed, "%u bytes/sec", t->deviceSpeed);
  // The screen as it really is; headless there is none.
  if (PlatHasDisplay()) {
    int32_t sw = 0, sh = 0, bits = 0;
    PlatScreenSize(&sw, &sh, &bits);
    // When a display is given, its recorded screen values are printed in place of what the
    // platform reports now.
    snprintf(mode, sizeof mode, "%i x %i at %i bits", d ? (int)d->screenWidth : (int)sw,
             d ? (int)d->screenHeight : (int)sh, d ? (int)d->screenBits : (int)bits);
  }
  // snprintf cuts the report to size bytes and always ends it with a terminator.
  snprintf(out, size,
           "Video: %i x %i at %s frames/sec\nTotal frames: %i\n\nTotal frames played: %i\n"
           "Frame rate played: %s\nFrame rate obtained: %s frames/sec\nSkipped frames: %i\n"
           "Skipped blits: %i\nSound skips: %i\n\nPercentage spent decompressing video: %s\n"
           "Percentage spent decompressing audio: %s\nPercentage spent blitting: %s\n"
           "Percentage spent reading: %s\nPercentage spent reading while idle: %s\n"
           "Percentage spent reading in background: %s\nSpeed of playback device: %s\n\n"
           "Total playback time: %s\nTotal open time: %s\nSlowest frame: %s\n%s"
           "Average data rate: %i\nAverage frame size: %i\nPeak data rate: %i bytes/sec (frame: %i)\n\n"
           "Total memory used: %i\nTotal input memory: %i\nHighest input memory used: %i\n\n"
           "Blitting style: %s\nVideo mode: %s\n",
           (int)t->width, (int)t->height, fileRate, (int)t->frames, (int)t->framesPlayed, played,
           obtained, (int)t->skippedFrames, (int)t->skippedBlits, (int)t->soundSkips, pct[0], pct[1],
           pct[2], pct[3], pct[4], pct[5], speed, playTime, openTime, slowText, second, (int)t->averageDataRate, (int)t->averageFrameSize,
           (int)t->peakSecondBytes, (int)t->peakSecondFrame, (int)t->totalMemory, (int)t->readBufferSize,
           (int)t->highestFill, PlayerDisplayStyleName(d), mode);
}
