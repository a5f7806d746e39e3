// kor convert to WAV: one sound track of a Vorn file as 16-bit PCM, decoded
// packet by packet in frame order with one decoder for the whole track.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/wav.h"
#include "common/bytes.h"
#include "kor/kor.h"
#include "kor/outfile.h"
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
static int WriteSound(VornHandle* h, VornAudio* a, uint32_t track, uint32_t channels, KorOut* o,
                      const char* in, uint64_t* total, uint32_t* done) {
  VornInfo info;
  VornGetInfo(h, &info);
  const uint32_t trackCount = info.trackCount;
  std::vector<uint8_t> pcm;
  *total = 0;
  for (uint32_t n = 1; n <= h->frames; n++) {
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
    *total += got;
    if (*total > 0xFFFFFFFFu - 36) {
      fprintf(stderr, "kor convert: the sound of %s is too long for a WAV file\n", in);
      return 1;
    }
    if (got && !KorOutPut(o, pcm.data(), got)) return 1;
  }
  return 0;
}

// Writes track `track` (-1: the first with sound) of in to out.
static int ConvertTrack(VornHandle* h, const char* in, const char* out, int track, int keepPartial) {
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
  int status = WriteSound(h, a, (uint32_t)track, channels, &o, in, &total, &done);
  VornAudioClose(a);
  if ((!status || keepPartial) && !o.stdout_ && !o.err) {
    KorWavHeader(header, rate, 16, channels, (uint32_t)total);
    if (fflush(o.f) != 0 || fseek(o.f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, o.f) != sizeof header)
      o.err = errno ? errno : EIO;
  }
  const double fps = info.fileRateDivisor ? (double)info.fileRate / info.fileRateDivisor : 0;
  return KorConvertFinish(&o, nullptr, status, keepPartial, 0, done, fps, startUs);
}

int KorConvertWav(const char* in, const char* out, int track, int keepPartial) {
  VornHandle* h = VornOpen(in, VORN_OPEN_NOTHREAD | VORN_OPEN_OPTION(7));
  if (!h) {
    fprintf(stderr, "kor convert: %s: %s\n", in, VornErrorText());
    return 1;
  }
  int status = ConvertTrack(h, in, out, track, keepPartial);
  VornClose(h);
  return status;
}
