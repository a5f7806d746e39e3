// Sound chunk decoding: raw copies, delta decoding with byte trees, and
// transform blocks through the Vorn audio decoder.
#include "wender/chunk.h"

#include <string.h>

#include <new>

#include "vorn/audio.h"
#include "wender/format.h"
#include "wender/trees.h"
#include "wender/wender.h"

// A track is usable only with its present flag set and non-zero rate bits.
int32_t WendTrackUsable(uint32_t descriptor) {
  if (!(descriptor & WEND_TRACK_PRESENT) || !(descriptor & WEND_TRACK_RATE_MASK)) return 0;
  // The transform decoder yields 16-bit sound only.
  if ((descriptor & WEND_TRACK_COMPRESSED) && (descriptor & WEND_TRACK_TRANSFORM) &&
      !(descriptor & WEND_TRACK_16BIT))
    return 0;
  return 1;
}

uint32_t WendTrackFrameBytes(uint32_t descriptor) {
  // Bytes per sample frame: 1 for 8-bit mono, 4 for 16-bit stereo.
  return ((descriptor & WEND_TRACK_16BIT) ? 2u : 1u) * ((descriptor & WEND_TRACK_STEREO) ? 2u : 1u);
}

static int32_t IsTransform(uint32_t descriptor) {
  return (descriptor & WEND_TRACK_COMPRESSED) && (descriptor & WEND_TRACK_TRANSFORM);
}

int32_t WendChunkDecoderOpen(WendChunkDecoder* d, uint32_t descriptor) {
  d->descriptor = descriptor;
  d->transform = nullptr;
  if (!IsTransform(descriptor)) return 1;
  // Only transform tracks get a decoder. If VornAudioOpen fails, the open returns 0 and transform
  // stays null.
  d->transform = VornAudioOpen(descriptor & WEND_TRACK_RATE_MASK,
                               (descriptor & WEND_TRACK_STEREO) ? 2 : 1, 1);
  return d->transform != nullptr;
}

void WendChunkDecoderClose(WendChunkDecoder* d) {
  VornAudioClose(d->transform);
  d->transform = nullptr;
}

uint32_t WendChunkDecodedSize(uint32_t descriptor, const uint8_t* body, uint32_t bytes) {
  if (!(descriptor & WEND_TRACK_COMPRESSED)) return bytes;
  // Compressed bodies begin with the decoded size as a little-endian 32-bit word. A body shorter
  // than 4 bytes gives 0.
  return bytes >= 4 ? KorLe32(body) : 0;
}

namespace {
// Bytes into the ring with wrapping, at most `room` of them.
struct RingOut {
  uint8_t* ring;
  uint32_t size, pos, room, written;
  // Put does not check room; the caller limits how many bytes it writes.
  inline void Put(uint8_t v) {
    ring[pos] = v;
    if (++pos == size) pos = 0;
    written++;
  }
};
}  // namespace

// Delta-coded body after the size word. Returns 0, or 1 when the bit stream
// ran out or a tree was damaged.
static int32_t DecodeDelta(const uint8_t* data, uint32_t bytes, uint32_t size, RingOut* out) {
  KorBitReader b;
  KorBitsInit(&b, data, bytes);
  // A leading 0 bit returns 0 without writing anything.
  if (!KorBitsGet1(&b)) return 0;  // no sound in this chunk
  uint32_t stereo = KorBitsGet1(&b);
  uint32_t wide = KorBitsGet1(&b);
  uint32_t channels = stereo ? 2 : 1;
  // There is one tree per channel for 8-bit sound and two per channel (low and high byte) for
  // 16-bit: stereo 16-bit reads 4.
  uint32_t treeCount = channels * (wide ? 2 : 1);
  // Trees in order: left (low, high), right (low, high).
  WendByteTree trees[4];
  for (uint32_t i = 0; i < treeCount; i++) {
    KorBitsGet1(&b);  // the encoder's presence flag: a tree always follows
    if (!WendByteTreeRead(&b, &trees[i])) return 1;
  }
  // The trees are read before the size check, so a damaged tree is reported even for an empty
  // chunk.
  if (size == 0) return 0;
  if (size > out->room) size = out->room;
  // The first sample frame raw, most significant part first, right channel
  // first.
  uint32_t prev[2] = {0, 0};
  // The raw first frame is stored right channel first, so prev[1] is read before prev[0].
  for (int32_t c = (int32_t)channels - 1; c >= 0; c--) {
    uint32_t v = KorBitsGet(&b, 8);
    if (wide) v = v << 8 | KorBitsGet(&b, 8);
    prev[c] = v;
  }
  const uint32_t mask = wide ? 0xFFFF : 0xFF;
  // Each pass writes one sample frame, left channel first and each sample low byte first, then
  // decodes the deltas of the next frame. The size cap can stop the output partway through a
  // frame.
  for (uint32_t done = 0;;) {
    for (uint32_t c = 0; c < channels && done < size; c++) {
      out->Put((uint8_t)prev[c]);
      done++;
      if (wide && done < size) {
        out->Put((uint8_t)(prev[c] >> 8));
        done++;
      }
    }
    // Stopping here, before the next deltas are read, leaves no bits consumed beyond the last
    // frame written.
    if (done >= size) break;
    if (KorBitsOverrun(&b)) return 1;
    for (uint32_t c = 0; c < channels; c++) {
      const WendByteTree* t = &trees[c * (wide ? 2 : 1)];
      uint32_t delta = WendByteTreeGet(&b, t);
      if (wide) delta |= WendByteTreeGet(&b, t + 1) << 8;
      // Deltas add modulo 256 or 65536: an 8-bit 250 plus a delta of 10 gives 4.
      prev[c] = (prev[c] + delta) & mask;
    }
  }
  // The stream running past its end at any point marks the chunk as damaged.
  return KorBitsOverrun(&b) ? 1 : 0;
}

uint32_t WendChunkDecode(WendChunkDecoder* d, const uint8_t* body, uint32_t bytes, uint8_t* ring,
                         uint32_t ringSize, uint32_t writePos, uint32_t room, int32_t* damaged) {
  *damaged = 0;
  if (!ringSize) return 0;
  // room is capped at the ring size and the write position is wrapped into the ring.
  if (room > ringSize) room = ringSize;
  writePos %= ringSize;
  uint32_t size = WendChunkDecodedSize(d->descriptor, body, bytes);
  if (!(d->descriptor & WEND_TRACK_COMPRESSED)) {
    uint32_t n = size < room ? size : room;
    // A raw copy that crosses the ring's end is split: with a ring of 100, a position of 90 and 25
    // bytes, 10 go at 90 and 15 at 0.
    uint32_t first = ringSize - writePos < n ? ringSize - writePos : n;
    memcpy(ring + writePos, body, first);
    memcpy(ring, body + first, n - first);
    return n;
  }
  if (bytes < 4) {
    *damaged = 1;
    return 0;
  }
  if (IsTransform(d->descriptor)) {
    uint32_t want = size < room ? size : room;
    uint32_t n = VornAudioDecodePacketRing(d->transform, body, bytes, ring, ringSize, writePos, want);
    // Transform output shorter than the wanted count is reported as damage.
    if (n < want) *damaged = 1;
    return n;
  }
  RingOut out = {ring, ringSize, writePos, room, 0};
  *damaged = DecodeDelta(body + 4, bytes - 4, size, &out);
  return out.written;
}

// ---------------------------------------------------------------- converters

struct WendSoundDecoder {
  WendChunkDecoder d;
};

WendSoundDecoder* WendSoundDecoderOpen(uint32_t descriptor) {
  if (!WendTrackUsable(descriptor)) return nullptr;
  WendSoundDecoder* s = new (std::nothrow) WendSoundDecoder;
  if (s && !WendChunkDecoderOpen(&s->d, descriptor)) {
    delete s;
    return nullptr;
  }
  return s;
}

void WendSoundDecoderClose(WendSoundDecoder* s) {
  if (!s) return;
  WendChunkDecoderClose(&s->d);
  delete s;
}

uint32_t WendSoundChunkSize(const Wend* w, int32_t t) {
  if (!w || t < 0 || t >= WEND_TRACKS || !w->sound[t]) return 0;
  return WendChunkDecodedSize(w->header.track[t], w->sound[t], w->soundBytes[t]);
}

uint32_t WendSoundDecode(WendSoundDecoder* s, const Wend* w, int32_t t, void* out,
                         uint32_t capacity, int32_t* damaged) {
  int32_t bad = 0;
  uint32_t n = 0;
  if (s && w && t >= 0 && t < WEND_TRACKS && w->sound[t] && capacity)
    n = WendChunkDecode(&s->d, w->sound[t], w->soundBytes[t], (uint8_t*)out, capacity, 0, capacity,
                        &bad);
  if (damaged) *damaged = bad;
  return n;
}
