// Compressed sound chunks: opening, the lead-in, pass and loops, raw chunks
// and the command line. Delta coding is csfile_delta.cpp, transform coding
// csfile_transform.cpp.
#include "korutil/csfile.h"

#include <string.h>

#include "vornmake/audioenc.h"

namespace {

// Per quality index (level / 10): bits kept of a delta, and the largest
// error allowed (index 10 only serves the interpolation of level 90-99).
const uint32_t kMask8[10] = {0xFF, 0xFE, 0xFE, 0xFC, 0xFC, 0xF8, 0xF8, 0xF0, 0xF0, 0xE0};
const uint32_t kTolerance8[11] = {0, 1, 2, 2, 3, 6, 8, 12, 16, 24, 32};
const uint32_t kMask16[10] = {0xFFFF, 0xFFFC, 0xFFF8, 0xFFF0, 0xFFC0,
                              0xFF80, 0xFF00, 0xFE00, 0xFC00, 0xF800};
const uint32_t kTolerance16[11] = {0, 4, 8, 16, 64, 128, 256, 512, 1024, 2048, 3072};

// Milliseconds of sound as bytes, rounded up to whole sample frames.
uint32_t MsBytes(uint32_t rate, uint32_t block, uint32_t ms) {
  // Truncates to a byte count and then rounds up to a whole sample frame. For example, 11025 Hz
  // with 4-byte frames over 10 ms gives 441 bytes, which rounds up to 444. The result is capped at
  // 0x7FFFFFF0 rounded down to whole frames.
  const uint64_t bytes = (uint64_t)rate * block * ms / 1000;
  const uint64_t whole = (bytes + block - 1) / block * block;
  return whole > 0x7FFFFFF0u ? 0x7FFFFFF0u / block * block : (uint32_t)whole;
}

}  // namespace

uint32_t CSFileAvailable(const CSFile* c) {
  // With loopAll and a cycle that is not empty, the sound never ends, so the cap (in whole frames)
  // stands in for "everything". An empty cycle falls through to the counts left, which are 0.
  if (c->loopAll && c->leadIn + c->pass) return 0x7FFFFFF0u / c->block * c->block;
  return c->leadInLeft + c->passLeft;
}

static void Fill(const CSFile* c, uint8_t* dst, uint32_t n) { memset(dst, (uint8_t)c->silence, n); }

void CSFileGather(CSFile* c, uint8_t* dst, uint32_t n) {
  while (n) {
    // Once lead-in and pass are spent, looping restarts both from a reset source. The leadIn +
    // pass test keeps an empty cycle from spinning here; that case fills the rest with silence
    // instead.
    if (!c->leadInLeft && !c->passLeft) {
      if (!c->loopAll || !(c->leadIn + c->pass)) {
        Fill(c, dst, n);
        return;
      }
      SFileReset(c->source);
      c->sourceEmpty = 0;
      c->leadInLeft = c->leadIn;
      c->passLeft = c->pass;
      continue;
    }
    if (c->leadInLeft) {
      const uint32_t k = n < c->leadInLeft ? n : c->leadInLeft;
      Fill(c, dst, k);
      c->leadInLeft -= k;
      dst += k;
      n -= k;
      continue;
    }
    const uint32_t k = n < c->passLeft ? n : c->passLeft;
    uint32_t got = 0;
    // SFileGet may return less than asked, so reads repeat until k bytes arrive or the source is
    // marked empty.
    while (got < k && !c->sourceEmpty) {
      const int32_t r = SFileGet(c->source, dst + got, (int32_t)(k - got));
      if (r > 0) {
        got += (uint32_t)r;
        continue;
      }
      if (!c->loopSource) {
        c->sourceEmpty = 1;
        break;
      }
      SFileReset(c->source);
      // A source that gives nothing from its start would loop for ever.
      const int32_t again = SFileGet(c->source, dst + got, (int32_t)(k - got));
      if (again <= 0) c->sourceEmpty = 1;
      else got += (uint32_t)again;
    }
    // Any shortfall becomes silence, so k bytes are always produced and passLeft falls by k
    // whether or not the source had them.
    Fill(c, dst + got, k - got);
    c->passLeft -= k;
    dst += k;
    n -= k;
  }
}

bool CSFileReserve(CSFile* c, uint32_t n) {
  if (n <= c->bufferSize) return true;
  // Rounds up to 4096-byte steps (5000 asks for 8192). The old contents are not copied, so callers
  // reserve before gathering.
  const uint32_t size = (n + 4095) & ~4095u;
  uint8_t* b = (uint8_t*)kormalloc((int32_t)size);
  if (!b) return false;
  korfree(c->buffer);
  c->buffer = b;
  c->bufferSize = size;
  return true;
}

uint32_t CSFileFinishChunk(CSFile* c, uint32_t start) {
  // Pads to a multiple of 4 counted from start, then overwrites the placeholder length word the
  // coding wrote at start. The position is left at the chunk's end.
  KORFileByteAlign(c->file);
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  uint32_t end = KORFileGetPos(c->file);
  if ((end - start) & 3) {
    KORFilePut(c->file, zeros, (int32_t)(4 - ((end - start) & 3)));
    end = KORFileGetPos(c->file);
  }
  const uint32_t length = end - start;
  KORFileSetPos(c->file, start);
  KORFilePut32(c->file, length);
  KORFileSetPos(c->file, end);
  return length;
}

// Raw chunks hold a multiple of 4 bytes, all of it sound: the rest of a
// request waits for the next chunk, and the end of the sound is completed
// with silence.
static int32_t PutRaw(CSFile* c, uint32_t n) {
  const uint32_t available = CSFileAvailable(c);
  // carry holds bytes of earlier requests not yet written because they did not make a multiple of
  // 4. With 2-byte frames, n = 6 writes 4 and carries 2; the next n = 6 writes 8.
  uint32_t want = c->carry + n;
  if (want > available) want = available;
  uint32_t take = want & ~3u, pad = 0;
  // At the true end of a non-looping sound, the odd tail is written anyway and padded, e.g. want 6
  // becomes take 6 plus pad 2.
  if (want == available && !c->loopAll && (want & 3)) {
    take = want;
    pad = 4 - (want & 3);
  }
  c->carry = want - take;
  if (!take) return 0;
  if (!CSFileReserve(c, take + pad)) return -1;
  CSFileGather(c, c->buffer, take);
  Fill(c, c->buffer + take, pad);
  // The length word counts itself. decoded includes the padding.
  KORFilePut32(c->file, 4 + take + pad);
  KORFilePut(c->file, c->buffer, (int32_t)(take + pad));
  c->decoded = take + pad;
  return (int32_t)(4 + take + pad);
}

extern "C" int32_t CSFilePut(CSFile* c, int32_t bytes) {
  if (!c || !c->file) return -1;
  c->decoded = 0;
  c->chunkLength = 0;
  if (bytes <= 0) return 0;
  // Only whole sample frames are coded: 1001 bytes with 4-byte frames becomes 1000.
  uint32_t n = (uint32_t)bytes / c->block * c->block;
  int32_t r;
  if (c->storeRaw)
    r = PutRaw(c, n);
  else if (c->transform)
    r = CSFilePutTransform(c, n);
  else
    r = CSFilePutDelta(c, n < CSFileAvailable(c) ? n : CSFileAvailable(c));
  // chunkLength and total change only for a chunk actually written; 0 and -1 leave chunkLength at
  // 0.
  if (r > 0) {
    c->chunkLength = (uint32_t)r;
    c->total += (uint32_t)r;
  }
  return r;
}

extern "C" CSFile* CSFileOpen(const char* name, int32_t compression, int32_t loopSource,
                              int32_t loopAll, int32_t leadInMs, int32_t lengthMs, int32_t rate,
                              int32_t bits, int32_t channels, int32_t start, int32_t end,
                              int32_t track, int32_t rawFlags, int32_t rawOffset,
                              KORCallback callback) {
  const bool raw = rawFlags != 0;
  if (raw) {
    // Stored as it is: the source's format at the raw rate, all of it.
    rate = bits = channels = 0;
    lengthMs = 0;
  }
  SFile* s = SFileOpen(name, rate, bits, channels, start, end, track, rawFlags, rawOffset, callback);
  if (!s) return nullptr;
  CSFile* c = (CSFile*)kormalloc((int32_t)sizeof(CSFile));
  if (!c) {
    SFileClose(s);
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->source = s;
  c->rate = s->outRate;
  c->bits = s->outBits;
  c->channels = s->outChannels;
  c->block = s->outBlock;
  // The rate limit keeps it inside the low 24 bits it shares with the flag bits 27 to 31 of the
  // descriptor.
  if (!c->rate || c->rate > 0xFFFFFF || !c->block) {
    if (callback) callback("The sound's format cannot be stored in a Wender track.", 2);
    CSFileClose(c);
    return nullptr;
  }
  c->storeRaw = raw || compression < 0;
  // The last two digits are the quality and the hundreds digit chooses the transform coding, e.g.
  // 145 gives quality 45 with transform.
  c->quality = compression < 0 ? 0 : compression % 100;
  // Fill uses the low byte: 0x80 is the midpoint of unsigned 8-bit samples, 0 for signed 16-bit.
  c->silence = c->bits == 8 ? 0x80808080u : 0;
  c->loopSource = loopSource != 0;
  c->loopAll = loopAll != 0;
  c->leadIn = c->leadInLeft = leadInMs > 0 ? MsBytes(c->rate, c->block, (uint32_t)leadInMs) : 0;
  if (lengthMs > 0) {
    c->pass = MsBytes(c->rate, c->block, (uint32_t)lengthMs);
  } else {
    // The source's bytes in the output format, whole sample frames.
    const uint64_t in = (uint64_t)s->inBlock * s->inRate;
    // The source's byte total scaled by output bytes per second over input bytes per second. One
    // second at 22050 Hz with 2-byte frames (44100 bytes) into 44100 Hz with 4-byte frames gives
    // 176400. No input format gives 0.
    const uint64_t bytes = in ? (uint64_t)s->total * c->rate * c->block / in : 0;
    const uint64_t whole = bytes / c->block * c->block;
    c->pass = whole > 0x7FFFFFF0u ? 0x7FFFFFF0u / c->block * c->block : (uint32_t)whole;
  }
  c->passLeft = c->pass;

  const uint32_t index = (uint32_t)c->quality / 10, step = (uint32_t)c->quality % 10;
  const uint32_t* tol = c->bits == 8 ? kTolerance8 : kTolerance16;
  c->mask = c->bits == 8 ? kMask8[index] : kMask16[index];
  // Interpolates between neighbouring tolerances. 8-bit quality 45: index 4, step 5, tolerance 3 +
  // (6 - 3) x 5 / 10 = 4 in integers, mask 0xFC.
  c->tolerance = tol[index] + (tol[index + 1] - tol[index]) * step / 10;

  // Transform coding needs 16-bit sound at 16000 Hz or more; otherwise an uncompressed stream uses
  // delta coding with one Huffman encoder per huff slot.
  const bool transform = !c->storeRaw && compression / 100 % 10 != 0 && c->bits == 16 &&
                         c->rate >= 16000;
  bool ok = true;
  if (transform) {
    c->transform = VmkAudioEncOpen(c->rate, c->channels);
    ok = c->transform != nullptr;
  } else if (!c->storeRaw) {
    // After the first failure the && stops opening further encoders; CSFileClose then releases
    // what was opened.
    for (HuffEncoder*& h : c->huff) ok = ok && (h = HuffOpen(1)) != nullptr;
  }
  if (!ok) {
    CSFileClose(c);
    return nullptr;
  }
  // Rate in the low bits, bit 30 always set, 28 stereo, 29 16-bit, 31 compressed, 27 transform.
  c->descriptor = c->rate | 1u << 30 | (c->channels == 2 ? 1u << 28 : 0) |
                  (c->bits == 16 ? 1u << 29 : 0) | (c->storeRaw ? 0 : 1u << 31) |
                  (transform ? 1u << 27 : 0);
  return c;
}

extern "C" void CSFileSetOutput(CSFile* c, KORFile* file) {
  if (!c) return;
  // Must be called before CSFilePut, which returns -1 while no file is set. The Huffman encoders
  // write to the same file.
  c->file = file;
  for (HuffEncoder* h : c->huff) HuffSetOutput(h, file);
}

extern "C" void CSFileClose(CSFile* c) {
  if (!c) return;
  SFileClose(c->source);
  VmkAudioEncClose((VmkAudioEnc*)c->transform);
  for (HuffEncoder* h : c->huff) HuffClose(h);
  korfree(c->buffer);
  memset(c, 0, sizeof *c);
  korfree(c);
}

extern "C" void CSFileCommandline(char* line, int32_t* compression, uint8_t* pSwitch, int32_t* rate,
                                  int32_t* bits, int32_t* channels, int32_t* start, int32_t* end,
                                  int32_t* track, int32_t* rawFlags, int32_t* rawOffset) {
  // The default 104 means quality 4 with the transform digit 1.
  const int32_t l = GetSwitchNum(line, 'L', 104);
  const int32_t p = GetSwitch(line, 'P');
  if (compression) *compression = l;
  if (pSwitch) *pSwitch = (uint8_t)p;
  SFileCommandLine(line, rate, bits, channels, start, end, track, rawFlags, rawOffset);
}
