// The playback summary's text.
#include <stdio.h>
#include <string.h>

#include "wendply/wendply.h"

// Writes a/b truncated to one decimal place; for example, a=1000 and b=300 give 3 and
// 10000/300=33, whose last digit gives "3.3".
void WendPlayTenths(char* out, uint32_t size, uint64_t a, uint64_t b) {
  // A zero divisor counts as 1, so a zero time prints a itself and never divides by zero.
  if (b == 0) b = 1;
  snprintf(out, size, "%llu.%llu", (unsigned long long)(a / b), (unsigned long long)(a * 10 / b % 10));
}

void WendPlaySummaryText(char* out, uint32_t size, const WendStats* s, uint32_t peakRate, uint32_t peakFrame,
                         uint32_t screenColours, const char* display) {
  // With no room, out is left untouched.
  if (!size) return;
  out[0] = 0;
  if (s->framesDecoded == 0) return;
  char rate[48], obtained[32], play[64], open[64], pct[5][32], slow[32], second[96] = "";
  // A zero period prints text in place of a rate; for example, a period of 6667 gives
  // 100000/6667=14 and 1000000/6667=149, so "14.9".
  if (s->period == 0)
    snprintf(rate, sizeof rate, "As fast as possible.");
  else
    WendPlayTenths(rate, sizeof rate, 100000, s->period);
  // Frames per millisecond are scaled by 1000; for example, 300 frames in 20000 ms give "15.0".
  WendPlayTenths(obtained, sizeof obtained, (uint64_t)s->framesDecoded * 1000, s->playMs);
  PlayerDuration(play, sizeof play, s->playMs);
  PlayerDuration(open, sizeof open, s->openMs);
  const uint32_t parts[5] = {s->videoMs, s->audioMs, s->blitMs, s->readMs, s->idleReadMs};
  // Each part is a share of playMs; for example, videoMs 5000 of 20000 gives "25.0".
  for (int i = 0; i < 5; i++) WendPlayTenths(pct[i], sizeof pct[i], (uint64_t)parts[i] * 100, s->playMs);
  WendPlayTenths(slow, sizeof slow, 1000, s->slowestMs);
  // With a single frame, second stays empty and its line drops out of the text.
  if (s->framesDecoded > 1) {
    char r[32];
    WendPlayTenths(r, sizeof r, 1000, s->secondSlowestMs);
    snprintf(second, sizeof second, "\r\n  Second slowest frame: %u  Frame rate: %s", s->secondSlowestFrame, r);
  }
  // snprintf cuts the text at size bytes, always ending it with a terminator.
  snprintf(out, size,
           "  Frame rate: %s"
           "\r\n  Frame rate obtained: %s"
           "\r\n  Total frames played: %u"
           "\r\n  Skipped frames: %u"
           "\r\n  Sound skips: %u"
           "\r\n  Total playback time: %s"
           "\r\n  Total open time: %s"
           "\r\n\r\n  Average frame size: %u"
           "\r\n  Highest one second data rate: %u"
           "\r\n  Highest one second data rate start frame: %u"
           "\r\n  Speed of playback device: %u"
           "\r\n  Memory used for playback: %u"
           "\r\n  Total extra buffering memory: %u"
           "\r\n  Highest extra buffering memory used: %u"
           "\r\n\n  Percentage spent decompressing video: %s"
           "\r\n  Percentage spent decompressing audio: %s"
           "\r\n  Percentage spent blitting: %s"
           "\r\n  Percentage spent reading: %s"
           "\r\n  Percentage spent background reading: %s (when idle)"
           "\r\n\n  Slowest frame: %u  Frame rate: %s%s"
           "\r\n\r\n  Screen colors: %u"
           "\r\n  Display blitter: %s",
           rate, obtained, s->framesDecoded, s->framesSkipped, s->soundSkips, play, open, s->averageFrame, peakRate,
           peakFrame, s->deviceSpeed, s->peakMemory, s->ringSize, s->ringHigh, pct[0], pct[1], pct[2], pct[3], pct[4],
           s->slowestFrame, slow, second, screenColours, display ? display : "");
}
