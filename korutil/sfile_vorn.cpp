// SFile sources of kind 6: a sound track of a Vorn file, decoded packet by
// packet in frame order.
#include <stdio.h>
#include <string.h>

#include "korutil/sfile.h"
#include "vorn/audio.h"
#include "vorn/container.h"
#include "vorn/vorn.h"

// Decoded packets larger than this are cut (a damaged sound-buffer entry
// must not size a huge allocation).
static const uint32_t kLeastDecoded = 65536, kMostDecoded = 16u << 20;

static int OpenVorn(SFile* s, int32_t track, int32_t, int32_t) {
  VornPresetTrack(-1);
  VornHandle* h = VornOpen(s->name, VORN_OPEN_NOTHREAD | VORN_OPEN_TRACK | VORN_OPEN_OPTION(7));
  if (!h) return SFILE_NOT_MINE;
  s->vorn = h;
  VornInfo info;
  VornGetInfo(h, &info);
  VornTrackInfo ti;
  int32_t chosen = -1;
  // Track 0 or less picks the first sound track. Track n picks track n - 1 only if that is a sound
  // track; otherwise nothing is chosen.
  if (track <= 0) {
    for (uint32_t t = 0; t < info.trackCount && chosen < 0; t++)
      if (VornGetTrack(h, t, &ti) && (ti.format & VORN_TRACK_SOUND)) chosen = (int32_t)t;
  } else if (VornGetTrack(h, (uint32_t)track - 1, &ti) && (ti.format & VORN_TRACK_SOUND)) {
    chosen = track - 1;
  }
  // When the lookup fails, a zeroed info gives rate 0 and mono.
  if (!VornGetTrack(h, (uint32_t)chosen, &ti)) ti = VornTrackInfo{};
  const uint32_t format = ti.format;
  const uint32_t rate = format & VORN_TRACK_RATE_MASK, channels = format & VORN_TRACK_STEREO ? 2 : 1;
  // A decoder is made only for a chosen track in a file with a frame rate. Otherwise the file is
  // refused with a message, and no other kind is tried.
  if (chosen >= 0 && info.fileRate && info.fileRateDivisor) s->audio = VornAudioOpen(rate, channels, 1);
  if (!s->audio) {
    SFileError(s, "No sound found in the Vorn file.");
    return SFILE_FAILED;
  }
  s->track = (uint32_t)chosen;
  s->inRate = rate;
  s->inBits = 16;
  s->inChannels = channels;
  s->inBlock = 2 * channels;
  // Sound bytes spanned by all frames: 44100 Hz stereo (block 4), with 250 frames at fileRate 25
  // and divisor 1, gives 44100 * 4 * 250 / 25 = 1764000.
  const uint64_t total = (uint64_t)rate * s->inBlock * h->frames * info.fileRateDivisor / info.fileRate;
  // Rounded down to a multiple of 4 and capped below 2^32.
  s->total = total > 0xFFFFFFFCull ? 0xFFFFFFFCu : (uint32_t)total & ~3u;
  s->framePeriod10us = (uint32_t)(100000ull * info.fileRateDivisor / info.fileRate);
  uint32_t size = ti.bufferBytes;
  // Values under 65536 become 65536 and those above 16 MiB become 16 MiB. Others are rounded up to
  // a multiple of 4, so 70001 becomes 70004.
  size = size < kLeastDecoded ? kLeastDecoded : size > kMostDecoded ? kMostDecoded : (size + 3) & ~3u;
  s->decoded = (uint8_t*)kormalloc((int32_t)size);
  if (!s->decoded) return SFILE_FAILED;
  s->decodedSize = size;
  // frame is the 1-based number of the next frame to decode. At 1, NextPacket seeks rather than
  // advances.
  s->frame = 1;
  return SFILE_OPENED;
}

// Decodes the next frame's packet; false after the last frame or on a read
// error.
static bool NextPacket(SFile* s) {
  VornHandle* h = (VornHandle*)s->vorn;
  if (s->frame > h->frames) return false;
  if (s->frame == 1)
    VornSeekFrame(h, 1);
  else
    VornAdvanceFrame(h);
  s->frame++;
  const uint8_t* frame;
  const uint32_t frameBytes = VornFrameData(h, &frame);
  // Setting frame past the end makes every later call return false at once.
  if (!frame) {
    s->frame = h->frames + 1;
    return false;
  }
  VornInfo info;
  VornGetInfo(h, &info);
  const uint8_t* packet = nullptr;
  uint32_t bytes = 0;
  if (VornFramePacket(frame, frameBytes, info.trackCount, s->track, &packet, &bytes) < 0) {
    s->frame = h->frames + 1;
    return false;
  }
  s->decodedRead = s->decodedFill = 0;
  // A frame with no packet for this track still returns true with zero decoded bytes, and
  // SFileFromDecoded then asks for the next packet.
  if (packet)
    s->decodedFill = VornAudioDecodePacket((VornAudio*)s->audio, packet, bytes, s->decoded, s->decodedSize);
  return true;
}

static uint32_t ReadVorn(SFile* s, uint8_t* dst, uint32_t bytes) { return SFileFromDecoded(s, dst, bytes, NextPacket); }

static void ResetVorn(SFile* s) {
  // A new decoder: no cross-fade from where the last read stopped.
  VornAudio* a = (VornAudio*)s->audio;
  // The new decoder takes the old one's rate and channels before the old one is closed. If it
  // cannot be made, frame is set past the end, so reads return 0.
  s->audio = VornAudioOpen(a->geo.rate, a->geo.channels, 1);
  VornAudioClose(a);
  s->frame = 1;
  s->decodedRead = s->decodedFill = 0;
  if (!s->audio) s->frame = ((VornHandle*)s->vorn)->frames + 1;
}

// SFileOpen copies drop into dropLeft after skipping. SFileFromDecoded then discards that many
// decoded bytes, decoding from frame 1.
static void SkipVorn(SFile* s, uint32_t bytes) { s->drop += bytes; }

static void CloseVorn(SFile* s) {
  VornAudioClose((VornAudio*)s->audio);
  VornClose((VornHandle*)s->vorn);
  korfree(s->decoded);
  s->audio = s->vorn = nullptr;
  s->decoded = nullptr;
}

const SFileKind SFileVorn = {SFILE_VORN, OpenVorn, ReadVorn, ResetVorn, CloseVorn, SkipVorn};
