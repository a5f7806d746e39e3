// kor convert to WAV. A Vorn file's track is decoded packet by packet in
// frame order with one decoder for the whole track, as 16-bit PCM (all of
// it, also where it runs past the pictures). Any other sound source the
// library reads (WAV, raw, Wender, AVI, QuickTime/MP4, lists and patterns)
// goes through its SFile family, at the source's rate, channels and sample
// size (8 or 16 bits; wider samples give 16).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/wav.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/progress.h"
#include "korutil/korutil.h"
#include "platform/plat.h"
#include "vorn/audio.h"
#include "vorn/container.h"
#include "vorn/vorn.h"

// The most PCM bytes a packet of n bytes can yield: every block takes at
// least two words and yields at most VORN_AUDIO_BLOCK_MAX samples.
static uint32_t PacketBound(uint32_t n) {
  uint64_t blocks = (n - 4) / 8 + 1;
  uint64_t most = blocks * VORN_AUDIO_BLOCK_MAX * 2;
  return most > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)most;
}

// Decodes the track's packets in frame order into f after the header.
// Returns 0, 1 after an error message or the code of an interruption;
// *total gets the PCM bytes, *done the frames done.
// The PCM bytes [from, to) of the track are written (sample frames of
// 2 x channels bytes).
static int WriteSound(VornHandle* h, VornAudio* a, uint32_t track, uint32_t channels, KorOut* o,
                      const char* in, uint64_t from, uint64_t to, uint64_t* total, uint32_t* done) {
  VornInfo info;
  VornGetInfo(h, &info);
  const uint32_t trackCount = info.trackCount;
  std::vector<uint8_t> pcm;
  *total = 0;
  uint64_t at = 0;  // PCM bytes decoded so far
  for (uint32_t n = 1; n <= h->frames && at < to; n++) {
    if (int stop = KorInterrupted()) return stop;
    if (n > 1) VornAdvanceFrame(h);
    const uint8_t* frame;
    const uint32_t frameBytes = VornFrameData(h, &frame);
    if (!frame) {
      fprintf(stderr, "kor convert: %s: frame %u cannot be read (the file is truncated or damaged)\n",
              in, n);
      return 1;
    }
    const uint8_t* packet = nullptr;
    uint32_t bytes = 0;
    if (VornFramePacket(frame, frameBytes, trackCount, track, &packet, &bytes) < 0) {
      fprintf(stderr, "kor convert: %s: the sound packets of frame %u run past its end\n", in, n);
      return 1;
    }
    *done = n;
    if (!packet) continue;
    uint32_t owed = KorLe32(packet), bound = PacketBound(bytes);
    pcm.resize(owed < bound ? owed : bound);
    uint32_t got = VornAudioDecodePacket(a, packet, bytes, pcm.data(), (uint32_t)pcm.size());
    got -= got % (2 * channels);
    // The part of this packet inside the range.
    const uint64_t lo = from > at ? from - at : 0, hi = to - at < got ? to - at : got;
    at += got;
    if (lo >= hi) continue;
    *total += hi - lo;
    if (*total > 0xFFFFFFFFu - 36) {
      fprintf(stderr, "kor convert: the sound of %s is too long for a WAV file\n", in);
      return 1;
    }
    if (!KorOutPut(o, pcm.data() + lo, (size_t)(hi - lo))) return 1;
  }
  return 0;
}

// Writes track `track` (-1: the first with sound) of in to out.
static int ConvertTrack(VornHandle* h, const char* in, const char* out, int track, int keepPartial, int32_t first,
                        int32_t last, int quiet) {
  VornInfo info;
  VornGetInfo(h, &info);
  VornTrackInfo ti;
  if (track < 0) {
    for (uint32_t t = 0; t < info.trackCount && track < 0; t++)
      if (VornGetTrack(h, t, &ti) && (ti.format & VORN_TRACK_SOUND)) track = (int)t;
    if (track < 0) {
      fprintf(stderr, "kor convert: %s has no sound track\n", in);
      return 1;
    }
  } else if ((uint32_t)track >= info.trackCount) {
    fprintf(stderr, "kor convert: %s has no track %d (it has %u track%s, numbered from 0)\n", in,
            track, info.trackCount, info.trackCount == 1 ? "" : "s");
    return 1;
  }
  VornGetTrack(h, (uint32_t)track, &ti);
  uint32_t format = ti.format;
  uint32_t rate = format & VORN_TRACK_RATE_MASK;
  uint32_t channels = format & VORN_TRACK_STEREO ? 2 : 1;
  if (!(format & VORN_TRACK_SOUND)) {
    fprintf(stderr, "kor convert: track %d of %s carries no sound\n", track, in);
    return 1;
  }
  VornAudio* a = VornAudioOpen(rate, channels, 1);
  if (!a) {
    fprintf(stderr, "kor convert: track %d of %s cannot be decoded (sample rate %u)\n", track, in,
            rate);
    return 1;
  }
  const char* inputs[] = {in};
  KorOut o;
  if (!KorOutOpen(&o, "kor convert", out, inputs, 1)) {
    VornAudioClose(a);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  // Standard output cannot go back to the header: it declares the longest
  // sizes, as streamed WAV does.
  uint8_t header[44];
  KorWavHeader(header, rate, 16, channels, o.stdout_ ? 0xFFFFFFFFu - 36 : 0);
  uint64_t total = 0;
  uint32_t done = 0;
  KorOutPut(&o, header, sizeof header);
  // The range in PCM bytes: frame f starts at (f - 1) periods and ends at f.
  const uint64_t block = 2ull * channels, num = info.fileRate ? info.fileRate : 1, den = info.fileRateDivisor;
  const uint64_t from = first ? (uint64_t)(first - 1) * den * rate / num * block : 0;
  const uint64_t to = last ? (uint64_t)last * den * rate / num * block : UINT64_MAX;
  int status = WriteSound(h, a, (uint32_t)track, channels, &o, in, from, to, &total, &done);
  VornAudioClose(a);
  if ((!status || keepPartial) && !o.stdout_ && !o.err) {
    KorWavHeader(header, rate, 16, channels, (uint32_t)total);
    if (fflush(o.f) != 0 || fseek(o.f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, o.f) != sizeof header)
      o.err = errno ? errno : EIO;
  }
  const double fps = info.fileRateDivisor ? (double)info.fileRate / info.fileRateDivisor : 0;
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, done, fps, startUs);
}

namespace {

KorProgress g_progress;
std::string g_error;

int32_t Report(const char* text, int32_t level) {
  if (level == 2 && text)
    g_error = text;
  else if (text)
    KorProgressText(&g_progress, text);
  return KorInterrupted() ? 1 : 0;
}

}  // namespace


// Any other sound source.
static int ConvertSound(const char* in, const char* out, int track, int keepPartial, int32_t first, int32_t last,
                        int quiet) {
  g_error.clear();
  // Tracks count from 1 in the library (0: the first with sound); a
  // negative range counts frames of the source's pictures.
  SFile* s = SFileOpen(in, 0, 0, 0, -first, -last, track < 0 ? 0 : track + 1, 0, 0, Report);
  if (!s) {
    fprintf(stderr, "kor convert: %s: %s\n", in, g_error.empty() ? "no sound can be read from it" : g_error.c_str());
    return 1;
  }
  if ((first || last) && !s->framePeriod10us) {
    fprintf(stderr, "kor convert: %s has no pictures: --start and --end count picture frames\n", in);
    SFileClose(s);
    return 2;
  }
  const char* inputs[] = {in};
  KorOut o;
  if (!KorOutOpen(&o, "kor convert", out, inputs, 1)) {
    SFileClose(s);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  const uint32_t rate = s->outRate, bits = s->outBits, channels = s->outChannels;
  // Standard output cannot go back to the header: it declares the longest
  // sizes, as streamed WAV does.
  uint8_t header[KOR_WAV_HEADER_BYTES];
  KorWavHeader(header, rate, bits, channels, o.stdout_ ? 0xFFFFFFFFu - 36 : 0);
  KorOutPut(&o, header, sizeof header);
  KorProgressStart(&g_progress, 0, "kor convert", out, "Extracting");
  std::vector<uint8_t> pcm(1 << 16);
  uint64_t total = 0;
  int status = 0;
  for (;;) {
    if ((status = KorInterrupted())) break;
    const int32_t got = SFileGet(s, pcm.data(), (int32_t)pcm.size());
    if (got <= 0) break;
    if (total + (uint64_t)got > 0xFFFFFFFFu - 36) {
      KorProgressEnd(&g_progress);
      fprintf(stderr, "kor convert: the sound of %s is too long for a WAV file\n", in);
      status = 1;
      break;
    }
    total += (uint64_t)got;
    if (!KorOutPut(&o, pcm.data(), (size_t)got)) break;
  }
  KorProgressEnd(&g_progress);
  SFileClose(s);
  if ((!status || keepPartial) && !o.stdout_ && !o.err) {
    KorWavHeader(header, rate, bits, channels, (uint32_t)total);
    if (fflush(o.f) != 0 || fseek(o.f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, o.f) != sizeof header)
      o.err = errno ? errno : EIO;
  }
  // The closing line counts sample frames.
  const uint32_t block = bits / 8 * channels;
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, (uint32_t)(total / block), rate, startUs);
}

int KorConvertWav(const char* in, const char* out, int track, int keepPartial, int32_t first, int32_t last,
                  int quiet) {
  VornHandle* h = VornOpen(in, VORN_OPEN_NOTHREAD | VORN_OPEN_OPTION(7));
  if (!h) return ConvertSound(in, out, track, keepPartial, first, last, quiet);
  if (first > 0 && (uint32_t)first > h->frames) {
    fprintf(stderr, "kor convert: %s has %u frame%s: --start %d lies past them\n", in, h->frames,
            h->frames == 1 ? "" : "s", first);
    VornClose(h);
    return 1;
  }
  int status = ConvertTrack(h, in, out, track, keepPartial, first, last, quiet);
  VornClose(h);
  return status;
}
