// SFile: sound from any source kind, cut to a range and converted to the
// caller's rate, sample size and channel count.
#include "korutil/sfile.h"

#include <stdio.h>
#include <string.h>

enum { kInputBuffer = 16384 };

// The kinds in the order they are tried. Lists slot in here.
static const SFileKind* const kKinds[] = {&SFileWave, &SFileWender, &SFileVorn, &SFileAvi, &SFileQt, &SFileWebm, &SFileSndfile};

// Returns null when no entry in kKinds carries s->kind; SFileClose and SFileReset then skip the
// kind's hooks.
static const SFileKind* KindOf(const SFile* s) {
  for (const SFileKind* k : kKinds)
    if (k->kind == s->kind) return k;
  return nullptr;
}

void SFileError(SFile* s, const char* text) {
  if (s->callback) s->callback(text, 2);
}

// The kind's close runs first, while its state in s is still present; then the input buffer is
// freed and the struct is zeroed before being freed.
extern "C" void SFileClose(SFile* s) {
  if (!s) return;
  const SFileKind* k = KindOf(s);
  if (k) k->close(s);
  korfree(s->buffer);
  memset(s, 0, sizeof *s);
  korfree(s);
}

// Dropping comes before copying. With 100 decoded bytes and dropLeft 150, all 100 are discarded,
// and the next packet supplies the remaining 50 to drop before anything reaches dst.
uint32_t SFileFromDecoded(SFile* s, uint8_t* dst, uint32_t bytes, bool (*next)(SFile* s)) {
  uint32_t done = 0;
  while (done < bytes) {
    if (s->decodedRead == s->decodedFill) {
      if (!next(s)) break;
      // Checks again, since a packet may decode to zero bytes.
      continue;
    }
    uint32_t n = s->decodedFill - s->decodedRead;
    if (s->dropLeft) {
      const uint32_t d = n < s->dropLeft ? n : s->dropLeft;
      s->decodedRead += d;
      s->dropLeft -= d;
      continue;
    }
    if (n > bytes - done) n = bytes - done;
    memcpy(dst + done, s->decoded + s->decodedRead, n);
    s->decodedRead += n;
    done += n;
  }
  return done;
}

// Input bytes per second: 44100 Hz with a block of 4 gives 176400.
static uint32_t Bps(const SFile* s) { return s->inRate * s->inBlock; }

// Milliseconds of a range value: frame numbers for sources with pictures
// (start frame f begins at (f - 1) periods, end frame f ends at f periods).
static uint64_t RangeMs(const SFile* s, int32_t v, bool isStart) {
  // Non-negative values are taken as milliseconds already.
  if (v >= 0) return (uint64_t)v;
  const uint64_t m = (uint64_t)(-(int64_t)v);
  // Without a frame period, the magnitude is used as milliseconds. With a period of 4000 (10 µs
  // units), start -3 gives (3 - 1) * 4000 / 100 = 80 ms and end -3 gives 120 ms.
  if (!s->framePeriod10us) return m;
  return (isStart ? m - 1 : m) * s->framePeriod10us / 100;
}

extern "C" SFile* SFileOpen(const char* name, int32_t rate, int32_t bits, int32_t channels,
                            int32_t start, int32_t end, int32_t track, int32_t rawFlags,
                            int32_t rawOffset, KORCallback callback) {
  // No SFile exists yet, so the message goes straight to the callback.
  if (!name || !*name) {
    if (callback) callback("Error opening the audio input file.", 2);
    return nullptr;
  }
  SFile* s = (SFile*)kormalloc(sizeof(SFile));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->callback = callback;
  // Leaves room for the four characters of ".wav" that may be appended below, plus the terminator.
  if (strlen(name) + 4 >= sizeof s->name) {
    SFileError(s, "Error opening the audio input file.");
    SFileClose(s);
    return nullptr;
  }
  strcpy(s->name, name);
  if (!HasExtension(s->name)) strcat(s->name, ".wav");

  int r = SFILE_NOT_MINE;
  // s->kind is set before each open. After an SFILE_FAILED, the search stops and SFileClose below
  // reaches the close hook of the kind that failed.
  for (const SFileKind* k : kKinds) {
    s->kind = k->kind;
    r = k->open(s, track, rawFlags, rawOffset);
    if (r != SFILE_NOT_MINE) break;
  }
  if (r != SFILE_OPENED) {
    if (r == SFILE_NOT_MINE) {
      s->kind = 0;
      SFileError(s, "Error opening the audio input file.");
    }
    SFileClose(s);
    return nullptr;
  }

  // The range, in whole input blocks.
  const uint64_t bps = Bps(s);
  const uint64_t startMs = RangeMs(s, start, true);
  if (startMs) {
    // Rounded down to whole input blocks: 176400 B/s and 1500 ms give 264600, already a multiple
    // of 4.
    const uint64_t skip = bps * startMs / 1000 / s->inBlock * s->inBlock;
    if (skip < s->total) {
      KindOf(s)->skip(s, (uint32_t)skip);
      s->total -= (uint32_t)skip;
    } else {
      s->total = 0;  // starts after the end: nothing to deliver
    }
  }
  if (end) {
    const uint64_t endMs = RangeMs(s, end, false);
    // An end before the start leaves the length the source gave.
    if (endMs >= startMs) {
      // The length counts from the start of the range, so total is capped at end minus start.
      const uint64_t most = bps * (endMs - startMs) / 1000 / s->inBlock * s->inBlock;
      if (most < s->total) s->total = (uint32_t)most;
    }
  }

  // A rate of 0 or less, bit sizes other than 8 or 16, and channel counts other than 1 or 2 keep
  // the input's value.
  s->outRate = rate > 0 ? (uint32_t)rate : s->inRate;
  s->outBits = bits == 8 || bits == 16 ? (uint32_t)bits : s->inBits;
  s->outChannels = channels == 1 || channels == 2 ? (uint32_t)channels : s->inChannels;
  // 16-bit stereo gives 4. SFileGet returns 0 while this is 0.
  s->outBlock = s->outBits * s->outChannels / 8;
  s->bufferSize = kInputBuffer;
  s->buffer = (uint8_t*)kormalloc(kInputBuffer);
  if (!s->buffer) {
    SFileClose(s);
    return nullptr;
  }
  // left counts the source bytes still to read. dropLeft starts from drop, which the skip hooks of
  // some kinds raise instead of seeking.
  s->left = s->total;
  s->dropLeft = s->drop;
  s->finished = s->total == 0;
  return s;
}

// Rewinds to the start of the range and clears the resampling state, so the same samples come
// again. The call counter restarts, so the next progress message is again flagged as the first.
extern "C" void SFileReset(SFile* s) {
  if (!s) return;
  const SFileKind* k = KindOf(s);
  if (k) k->reset(s);
  s->left = s->total;
  s->dropLeft = s->drop;
  s->bufferRead = s->bufferFill = 0;
  s->inSamples = s->outSamples = 0;
  s->primed = 0;
  memset(s->current, 0, sizeof s->current);
  memset(s->step, 0, sizeof s->step);
  s->calls = 0;
  s->finished = s->total == 0;
}

// The next input sample frame as 16-bit values (mono given to both
// channels); false at the end of the range.
static bool ReadSample(SFile* s, int32_t v[2]) {
  // Refills only when less than one block remains. The partial block moves to the front, and the
  // buffer is topped up no further than the bytes left in the range.
  if (s->bufferFill - s->bufferRead < s->inBlock) {
    const uint32_t rest = s->bufferFill - s->bufferRead;
    memmove(s->buffer, s->buffer + s->bufferRead, rest);
    s->bufferRead = 0;
    s->bufferFill = rest;
    uint32_t want = s->bufferSize - rest;
    if (want > s->left) want = s->left;
    if (want) {
      const uint32_t got = KindOf(s)->read(s, s->buffer + rest, want);
      // A read with data lowers left by what arrived. An empty read ends the range by zeroing
      // left.
      s->left = got < want && got == 0 ? 0 : s->left - got;
      s->bufferFill += got;
    }
    // A trailing partial block is never returned.
    if (s->bufferFill < s->inBlock) return false;
  }
  const uint8_t* p = s->buffer + s->bufferRead;
  for (uint32_t c = 0; c < s->inChannels; c++) {
    // 16-bit input is little-endian signed. 8-bit input is unsigned around 128 and scaled, so 200
    // becomes (200 - 128) * 256 = 18432.
    if (s->inBits == 16)
      v[c] = (int16_t)(p[2 * c] | p[2 * c + 1] << 8);
    else
      v[c] = ((int32_t)p[c] - 128) * 256;
  }
  if (s->inChannels == 1) v[1] = v[0];
  s->bufferRead += s->inBlock;
  s->inSamples++;
  return true;
}

// The next output sample frame at the output rate.
static bool Produce(SFile* s, int32_t v[2]) {
  if (s->inRate == s->outRate) return ReadSample(s, v);
  if (s->inRate > s->outRate) {
    // Averages the input samples that fall on this output sample.
    int64_t sum[2] = {0, 0};
    uint32_t k = 0;
    int32_t x[2];
    // Reads input until its index, scaled to the output rate, reaches the next output index. For
    // 44100 to 22050, output 0 takes inputs 0 and 1 and averages the two.
    while ((uint64_t)s->inSamples * s->outRate / s->inRate < (uint64_t)s->outSamples + 1 &&
           ReadSample(s, x)) {
      sum[0] += x[0];
      sum[1] += x[1];
      k++;
    }
    // A final partial group is still averaged; only an empty one ends output.
    if (!k) return false;
    v[0] = (int32_t)(sum[0] / k);
    v[1] = (int32_t)(sum[1] / k);
    return true;
  }
  // Lower input rate: linear interpolation towards the pre-read sample.
  if (!s->primed) {
    if (!ReadSample(s, s->next)) return false;
    s->primed = 1;
  }
  // taken counts the input samples already used for current, leaving out the one held in next.
  uint64_t taken = s->inSamples - (s->primed == 1);
  // Between input samples, current moves by step; values carry 10 fractional bits (×1024).
  if (s->outSamples < taken * s->outRate / s->inRate) {
    s->current[0] += s->step[0];
    s->current[1] += s->step[1];
  } else {
    if (s->primed != 1) return false;
    s->current[0] = s->next[0] * 1024;
    s->current[1] = s->next[1] * 1024;
    if (!ReadSample(s, s->next)) s->primed = 2;
    taken++;
    // For 22050 to 44100 at the start, taken becomes 1 and until = 2 - 0 = 2, so the following
    // output lies half way to next.
    const int64_t until = (int64_t)(taken * s->outRate / s->inRate) - s->outSamples;
    for (int c = 0; c < 2; c++)
      s->step[c] = s->primed == 1 && until > 0
                       ? (int32_t)(((int64_t)s->next[c] * 1024 - s->current[c]) / until)
                       : 0;
  }
  v[0] = s->current[0] >> 10;
  v[1] = s->current[1] >> 10;
  return true;
}

extern "C" int32_t SFileGet(SFile* s, void* dst, int32_t bytes) {
  if (!s || !dst || bytes <= 0 || !s->outBlock) return 0;
  // Progress is reported on every call, even after finishing. The second argument is 1 on the
  // first call since open or reset, and 0 afterwards. A total of 0 reports 100%.
  if (s->callback) {
    const uint64_t used = (uint64_t)s->inSamples * s->inBlock;
    const int pct = s->total ? (int)(used * 100 / s->total) : 100;
    char text[64];
    snprintf(text, sizeof text, "Processing sound data (%i%%)...", pct > 100 ? 100 : pct);
    s->callback(text, s->calls ? 0 : 1);
  }
  s->calls++;
  // Stays at 0 until SFileReset.
  if (s->finished) return 0;
  // Only whole output blocks are produced: 10 bytes at an outBlock of 4 gives 2 blocks, and 8
  // bytes are returned.
  const uint32_t want = (uint32_t)bytes / s->outBlock;
  uint8_t* out = (uint8_t*)dst;
  uint32_t n = 0;
  for (; n < want; n++) {
    int32_t v[2];
    if (!Produce(s, v)) {
      s->finished = 1;
      break;
    }
    s->outSamples++;
    // Down-mixing to mono averages the two channels.
    if (s->outChannels == 1 && v[0] != v[1]) v[0] = (v[0] + v[1]) / 2;
    for (uint32_t c = 0; c < s->outChannels; c++) {
      const int32_t x = v[c];
      if (s->outBits == 16) {
        *out++ = (uint8_t)x;
        *out++ = (uint8_t)(x >> 8);
      } else {
        *out++ = (uint8_t)(x / 256 + 128);
      }
    }
  }
  return (int32_t)(n * s->outBlock);
}

// Fills the outputs from switches R, B, C, S, E and T, each read with 0 as the third argument. Y,
// D and K are folded into the raw parameters. Null outputs are skipped.
extern "C" void SFileCommandLine(char* line, int32_t* rate, int32_t* bits, int32_t* channels,
                                 int32_t* start, int32_t* end, int32_t* track, int32_t* rawFlags,
                                 int32_t* rawOffset) {
  int32_t* outs[6] = {rate, bits, channels, start, end, track};
  static const char letters[6] = {'R', 'B', 'C', 'S', 'E', 'T'};
  for (int i = 0; i < 6; i++) {
    const int32_t v = GetSwitchNum(line, letters[i], 0);
    if (outs[i]) *outs[i] = v;
  }
  const int32_t y = GetSwitchNum(line, 'Y', 0);
  const int32_t d = GetSwitchNum(line, 'D', 11025);
  const int32_t k = GetSwitchNum(line, 'K', 0);
  // Only Y from 1 to 5 selects raw input, with rawFlags = (Y - 1) + 8 * D: Y 2 with D 11025 gives
  // 88201. Otherwise both raw outputs are 0.
  const bool raw = y >= 1 && y <= 5;
  if (rawFlags) *rawFlags = raw ? (int32_t)((uint32_t)(y - 1) + 8u * (uint32_t)d) : 0;
  if (rawOffset) *rawOffset = raw ? k : 0;
}
