// The packet reader: packets decoded in order, jumps started a few packets
// early so that the decoder has settled at the wanted sample.
#include "korutil/adec.h"

#include <math.h>
#include <string.h>

#include "korutil/korutil.h"

void AdecDownmix(float* pcm, uint32_t frames, uint32_t from) {
  // Vorbis channel order; centre and surrounds at -3 dB, LFE left out.
  const float c = 0.7071f;
  for (uint32_t i = 0; i < frames; i++) {
    const float* s = pcm + (size_t)i * from;
    float l = 0, r = 0;
    switch (from) {
      case 3: l = s[0] + c * s[1], r = s[2] + c * s[1]; break;
      case 4: l = s[0] + c * s[2], r = s[1] + c * s[3]; break;
      case 5: l = s[0] + c * s[1] + c * s[3], r = s[2] + c * s[1] + c * s[4]; break;
      case 6: l = s[0] + c * s[1] + c * s[3], r = s[2] + c * s[1] + c * s[4]; break;
      case 7: l = s[0] + c * s[1] + c * s[3] + c * s[5], r = s[2] + c * s[1] + c * s[4] + c * s[5]; break;
      default: l = s[0] + c * s[1] + c * s[3] + c * s[5], r = s[2] + c * s[1] + c * s[4] + c * s[6]; break;
    }
    pcm[2 * i] = l / 2, pcm[2 * i + 1] = r / 2;
  }
}

void AdecToShort(const float* in, int16_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const float v = in[i] * 32768.0f;
    out[i] = (int16_t)(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : (int32_t)lrintf(v));
  }
}

bool AdecReaderOpen(AdecReader* r, char* why) {
  r->pcm = (int16_t*)kormalloc(ADEC_MOST_FRAMES * 2 * sizeof(int16_t));
  if (!r->pcm) return MovieWhy(why, "Out of memory");
  if (!r->dec.codec->open(&r->dec, why)) {
    r->dec.codec = nullptr;
    return false;
  }
  r->started = 0;
  return true;
}

void AdecReaderClose(AdecReader* r) {
  if (r->dec.codec) r->dec.codec->close(&r->dec);
  r->dec.codec = nullptr;
  korfree(r->pcm);
  korfree(r->data);
  r->pcm = nullptr;
  r->data = nullptr;
}

// Decodes the next packet into pcm; false at the end or on a bad packet.
static bool NextPacket(AdecReader* r) {
  const AdecTrack* t = &r->track;
  r->pcmFrames = r->pcmRead = 0;
  while (r->nextPacket < t->count) {
    const uint32_t i = r->nextPacket++;
    const uint32_t size = t->size[i];
    if (!size || size > ADEC_MAX_PACKET) continue;
    if (!MovieRoom(&r->data, &r->dataSize, size, nullptr) || !MovieFileRead(t->file, t->offset[i], r->data, size))
      return false;
    const int32_t n = r->dec.codec->decode(&r->dec, r->data, size, r->pcm, nullptr);
    if (n < 0) continue;  // a damaged packet: the next one goes on
    r->pcmFrames = (uint32_t)n;
    r->decodedTo += (uint32_t)n;
    if (n) return true;
  }
  return false;
}

uint32_t AdecReaderRead(AdecReader* r, uint64_t position, int16_t* out, uint32_t frames) {
  const AdecTrack* t = &r->track;
  if (!r->dec.codec || !t->count) return 0;
  // The frames held run from decodedTo - pcmFrames + pcmRead.
  const uint64_t at = r->decodedTo - r->pcmFrames + r->pcmRead;
  if (!r->started || position != at) {
    // Jump: the packet holding the position, some packets before it.
    uint32_t lo = 0, hi = t->count - 1;
    while (lo < hi) {
      const uint32_t mid = (lo + hi + 1) / 2;
      if (t->first[mid] <= position) lo = mid;
      else hi = mid - 1;
    }
    const uint32_t from = lo > r->preroll ? lo - r->preroll : 0;
    r->dec.codec->reset(&r->dec);
    r->nextPacket = from;
    r->decodedTo = t->first[from];
    r->pcmFrames = r->pcmRead = 0;
    r->started = 1;
    while (r->decodedTo <= position) {
      if (!NextPacket(r)) return 0;
    }
    if (r->decodedTo - position > r->pcmFrames) {
      // Stored times and decoded lengths disagree: the caller's count holds.
      r->pcmRead = 0;
      r->decodedTo = position + r->pcmFrames;
    } else {
      r->pcmRead = (uint32_t)(r->pcmFrames - (r->decodedTo - position));
    }
  }
  const uint32_t ch = r->dec.channels;
  uint32_t done = 0;
  while (done < frames) {
    if (r->pcmRead >= r->pcmFrames && !NextPacket(r)) break;
    uint32_t n = r->pcmFrames - r->pcmRead;
    if (n > frames - done) n = frames - done;
    memcpy(out + (size_t)done * ch, r->pcm + (size_t)r->pcmRead * ch, (size_t)n * ch * sizeof(int16_t));
    r->pcmRead += n;
    done += n;
  }
  return done;
}
