// Sound packets from hostile data: a Vorn file's tracks walked frame by
// frame, or (any other input) one packet for a geometry picked by the first
// byte.
#include <stdint.h>
#include <string.h>

#include "common/bytes.h"
#include "vorn/audio.h"
#include "vorn/container.h"

// One output buffer for every packet, aligned to 16 bytes, which covers the int16_t view that
// Packet takes of it.
alignas(16) static uint8_t g_out[65536];

static void Packet(VornAudio* a, const uint8_t* p, uint32_t size) {
  // The packet's own first four bytes, read little-endian, set the capacity the decoder is given,
  // capped at 65536; a packet under four bytes gets capacity 0.
  uint32_t capacity = size >= 4 ? KorLe32(p) : 0;
  if (capacity > sizeof g_out) capacity = sizeof g_out;
  uint32_t got = VornAudioDecodePacket(a, p, size, g_out, capacity);
  // A decoder that reports more bytes than it was allowed to write traps.
  if (got > capacity) __builtin_trap();
  // The got / 2 samples are turned into 8-bit samples in place, reading and writing the same
  // buffer.
  VornAudioTo8Bit(g_out, (const int16_t*)g_out, got / 2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VornHeader hd;
  if (size >= VORN_HEADER_BYTES && VornHeaderRead(data, &hd)) {
    const uint32_t frames = hd.frames, tracks = hd.trackCount;
    const uint8_t* index = data + VornIndexAt(&hd);
    // Refuses headers whose index of frames + 1 four-byte offsets would run past the input; each
    // frame ends where the next begins, hence the extra entry, and the 64-bit sum keeps a huge
    // frame count from wrapping.
    if (tracks == 0 || tracks > 16 || frames > hd.indexEntries || VornIndexAt(&hd) + 4 * ((uint64_t)frames + 1) > size)
      return 0;
    for (uint32_t t = 0; t < tracks; t++) {
      const uint32_t format = KorLe32(data + VornTableAt(&hd, VORN_TABLE_FORMAT, t));
      // t & 1 makes the last open argument alternate from one track to the next.
      VornAudio* a = VornAudioOpen(format & VORN_TRACK_RATE_MASK, format & VORN_TRACK_STEREO ? 2 : 1, t & 1);
      if (!a) continue;
      for (uint32_t f = 0; f < frames && f < 512; f++) {
        const uint32_t at = VornFrameOffsetAt(index, f), end = VornFrameOffsetAt(index, f + 1);
        // Offsets past the input or running backwards end this track's walk.
        if (end > size || at > end) break;
        const uint8_t* packet;
        uint32_t bytes;
        if (VornFramePacket(data + at, end - at, tracks, t, &packet, &bytes) >= 0 && packet) Packet(a, packet, bytes);
      }
      VornAudioClose(a);
    }
    return 0;
  }
  if (size < 1) return 0;
  static const uint32_t kRates[] = {11025, 22050, 32000, 44100};
  // The first byte's bits 0-1 pick the rate, bit 2 one or two channels and bit 3 the last
  // argument; for example 0x0D gives 22050 Hz, 2 channels and 1.
  VornAudio* a = VornAudioOpen(kRates[data[0] & 3], 1 + (data[0] >> 2 & 1), data[0] >> 3 & 1);
  if (!a) return 0;
  Packet(a, data + 1, (uint32_t)(size - 1));
  // The same packet is decoded a second time, starting from whatever state the first decode left.
  Packet(a, data + 1, (uint32_t)(size - 1));
  VornAudioClose(a);
  return 0;
}
