// AVI sound streams: the format block and reads by sample position.
#include <string.h>

#include "korutil/avi.h"
#include "korutil/korutil.h"

// Fills s from the stream's WAVEFORMAT block: coding tag at byte 0, channels at 2, sample rate at
// 4, block size at 12 and bits per sample at 14. The memset means a rejected stream leaves every
// field zero except formatSize, which is set before the length check.
bool AviSoundFormat(const AviFile* a, int stream, AviSound* s, char* why) {
  memset(s, 0, sizeof *s);
  if (stream < 0 || (uint32_t)stream >= a->streamCount || a->streams[stream].type != FourCC("auds"))
    return MovieWhy(why, "The file has no such sound stream.");
  const AviStream* st = &a->streams[stream];
  const uint8_t* f = st->format;
  s->formatSize = st->formatSize;
  if (!f || st->formatSize < 16) return MovieWhy(why, "The sound stream's format is too short.");
  s->tag = KorLe16(f);
  s->channels = KorLe16(f + 2);
  s->rate = KorLe32(f + 4);
  s->block = KorLe16(f + 12);
  s->bits = KorLe16(f + 14);
  // The extensible form names its coding in the first two bytes of its
  // sub-format.
  if (s->tag == 0xFFFE && st->formatSize >= 40) s->tag = KorLe16(f + 24);
  // A zero block size is derived from channels and bits, rounding bits up to whole bytes. For
  // example, 2 channels at 12 bits give 2 * 2 = 4 bytes.
  if (!s->block) s->block = s->channels * ((s->bits + 7) / 8);
  if (!s->block) return MovieWhy(why, "The sound stream has no sample size.");
  // length counts whole blocks and is clamped to 32 bits. For example, 1000 stream bytes with
  // 4-byte blocks give 250.
  s->length = (uint32_t)(st->bytes / s->block > 0xFFFFFFFFu ? 0xFFFFFFFFu : st->bytes / s->block);
  return true;
}

// Copies up to blocks whole blocks, starting at block first, into dst and returns how many
// arrived. s must come from AviSoundFormat for this same stream, because the stream number is not
// checked here.
uint32_t AviSoundRead(AviFile* a, int stream, const AviSound* s, uint32_t first, uint8_t* dst,
                      uint32_t blocks) {
  const AviStream* st = &a->streams[stream];
  if (!st->chunkCount || first >= s->length) return 0;
  if (blocks > s->length - first) blocks = s->length - first;
  uint64_t pos = (uint64_t)first * s->block;
  uint64_t want = (uint64_t)blocks * s->block;
  // The chunk holding pos: the last one that starts at or before it.
  uint32_t lo = 0, hi = st->chunkCount - 1;
  while (lo < hi) {
    // This is a binary search over before[], where before[k] is the stream byte at which chunk k
    // starts. mid rounds up so that lo = mid always moves forward. For example, with before {0,
    // 100, 250} and pos 120, the search ends at lo = 1.
    const uint32_t mid = (lo + hi + 1) / 2;
    if (st->before[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  uint64_t done = 0;
  for (uint32_t k = lo; k < st->chunkCount && done < want; k++) {
    const AviChunk* c = &st->chunks[k];
    // in is the offset of the next wanted byte within chunk k. Chunks that are empty, or that end
    // before that byte, are skipped.
    const uint64_t in = pos + done - st->before[k];
    if (in >= c->size) continue;
    uint64_t n = c->size - in;
    if (n > want - done) n = want - done;
    // A failed read stops the copy, and only the whole blocks copied so far are counted.
    if (!MovieFileRead(&a->file, c->offset + in, dst + done, (uint32_t)n)) break;
    done += n;
  }
  return (uint32_t)(done / s->block);
}
