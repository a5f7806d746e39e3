// Walking one sound packet of a track: blocks until the packet's PCM byte
// count is reached, bounded by the packet and by the caller's buffer.
#include <string.h>

#include "common/bytes.h"
#include "playcore/sound.h"
#include "vorn/audio.h"

uint32_t VornAudioDecodePacketRing(VornAudio* a, const uint8_t* packet, uint32_t packetSize,
                                   uint8_t* ring, uint32_t ringSize, uint32_t writePos,
                                   uint32_t room) {
  // Null pointers, a packet too short for its 4-byte count, and an empty ring all produce 0 bytes.
  if (!a || !packet || packetSize < 4 || !ring || !ringSize) return 0;
  writePos %= ringSize;
  if (room > ringSize) room = ringSize;
  // owed counts the PCM bytes still due. With owed 5000 and 3840 bytes per block, the first block
  // gives 3840 and the second only 1160.
  uint32_t owed = KorLe32(packet);
  const uint8_t* p = packet + 4;
  const uint8_t* const end = packet + packetSize;
  uint32_t written = 0;
  while (owed && written < room && p < end) {
    uint32_t pcmBytes, overrun;
    const uint8_t* next;
    const uint8_t* s = (const uint8_t*)VornAudioDecodeBlock(a, p, end, &pcmBytes, &next, &overrun);
    uint32_t take = pcmBytes < owed ? pcmBytes : owed;
    owed -= take;
    // owed has already been reduced by the untrimmed amount; once room is filled, the loop stops
    // anyway.
    if (take > room - written) take = room - written;
    written += take;
    while (take) {
      // Copies are split at the ring's end. At writePos 1000 of 1024 with 100 bytes, 24 bytes go
      // to the end and 76 go from 0.
      uint32_t piece = ringSize - writePos < take ? ringSize - writePos : take;
      memcpy(ring + writePos, s, piece);
      s += piece;
      take -= piece;
      writePos += piece;
      if (writePos == ringSize) writePos = 0;
    }
    if (overrun) break;
    p = next;
  }
  return written;
}

uint32_t VornAudioDecodePacket(VornAudio* a, const uint8_t* packet, uint32_t packetSize,
                               uint8_t* out, uint32_t capacity) {
  // The buffer acts as a ring starting at 0 with room equal to capacity, so the write never wraps.
  return VornAudioDecodePacketRing(a, packet, packetSize, out, capacity, 0, capacity);
}

void VornAudioTo8Bit(uint8_t* dst, const int16_t* src, uint32_t samples) { PcSoundTo8Bit(dst, src, samples); }
