// MOV / MP4 sound: the table of PCM codings, reads by sample position and
// the QTSFile family.
#include <math.h>
#include <string.h>

#include "korutil/adec.h"
#include "korutil/qt.h"

// Offsets in a sound sample entry (after its box header).
enum { kVersion = 8, kChannels = 16, kBits = 18, kRate = 24, kV1Frame = 36, kV2Rate = 32, kV2Channels = 40,
       // Version 1 adds the bytes-per-frame field at 36. Version 2 instead has a 64-bit float rate
       // at 32, then 32-bit channels, bits, flags, packet bytes and frames per packet.
       kV2Bits = 48, kV2Flags = 52, kV2Packet = 56, kV2Frames = 60 };

// A PCM coding and what it fixes about the samples; bits 0 and bigEndian -1 leave the choice to
// the entry.
struct QtSoundCodec {
  uint32_t format;
  int32_t bits;       // 0: from the entry
  int32_t bigEndian;  // -1: from the entry's flags (lpcm) or an 'enda' box
  int32_t isSigned, isFloat;
};

// twos and NONE are big-endian signed, sowt is little-endian signed and raw is unsigned 8-bit;
// in24, in32, fl32 and fl64 take their byte order from an enda box.
static const QtSoundCodec kSoundCodecs[] = {
    {FourCC("twos"), 0, 1, 1, 0}, {FourCC("NONE"), 0, 1, 1, 0}, {FourCC("sowt"), 0, 0, 1, 0},
    {FourCC("raw "), 8, 0, 0, 0}, {FourCC("in24"), 24, -1, 1, 0}, {FourCC("in32"), 32, -1, 1, 0},
    {FourCC("fl32"), 32, -1, 1, 1}, {FourCC("fl64"), 64, -1, 1, 1}, {FourCC("lpcm"), 0, -1, 1, 0},
};

// An 'enda' box in the entry's extensions marks little-endian samples.
static bool LittleEndianBox(const uint8_t* e, uint32_t size) {
  // Scans byte by byte from offset 28, the end of a version 0 entry, for the enda type and reads
  // the 16-bit flag right after it; nonzero means little-endian.
  for (uint32_t i = 28; i + 10 <= size; i++)
    if (KorBe32(e + i) == FourCC("enda")) return KorBe16(e + i + 4) != 0;
  return false;
}

// Looks the FourCC up in kSoundCodecs, reads the version 0 fields, lets version 1 or 2 fields
// override them, then rejects anything the converter cannot deliver.
bool QtSoundFormatOf(const QtTrack* t, QtSoundFormat* f, char* why) {
  memset(f, 0, sizeof *f);
  const QtSoundCodec* c = nullptr;
  for (const QtSoundCodec& k : kSoundCodecs)
    if (k.format == t->format) c = &k;
  char code[5], name[64];
  // A coding that is not PCM is named through QtCodingName when possible, and by its FourCC
  // otherwise.
  if (!c && QtCodingName(t, name, sizeof name))
    return MovieWhy(why, "Sound coded as %s cannot be read; convert it to WAV, FLAC or Opus first.", name);
  if (!c)
    return MovieWhy(why, "Sound coded as '%s' cannot be read; convert it to WAV, FLAC or Opus first.",
                    MovieFourCCText(t->format, code));
  const uint8_t* e = t->entry;
  if (t->entrySize < 28) return MovieWhy(why, "The sound sample description is too short.");
  const uint32_t version = KorBe16(e + kVersion);
  f->channels = KorBe16(e + kChannels);
  f->bits = c->bits ? (uint32_t)c->bits : KorBe16(e + kBits);
  // The version 0 rate is 16.16 fixed point and only the integer part is kept: 0xAC440000 gives
  // 44100.
  f->rate = KorBe32(e + kRate) >> 16;
  f->bigEndian = c->bigEndian >= 0 ? c->bigEndian : !LittleEndianBox(e, t->entrySize);
  f->isSigned = c->isSigned;
  f->isFloat = c->isFloat;
  if (version == 2) {
    if (t->entrySize < 64) return MovieWhy(why, "The sound sample description is too short.");
    uint64_t bitsOfRate = KorBe64(e + kV2Rate);
    double rate;
    // The version 2 rate is a big-endian IEEE double, copied bit for bit; a value outside 1 to 10
    // million counts as missing.
    memcpy(&rate, &bitsOfRate, 8);
    f->rate = rate >= 1 && rate < 1e7 ? (uint32_t)rate : 0;
    f->channels = KorBe32(e + kV2Channels);
    if (t->format == FourCC("lpcm")) {
      const uint32_t flags = KorBe32(e + kV2Flags);
      f->bits = KorBe32(e + kV2Bits);
      // lpcm flags: bit 0 means float, bit 1 big-endian and bit 2 signed, and float samples always
      // count as signed.
      f->isFloat = flags & 1;
      f->bigEndian = (flags & 2) != 0;
      f->isSigned = (flags & 4) != 0 || f->isFloat;
    }
    const uint32_t packet = KorBe32(e + kV2Packet), frames = KorBe32(e + kV2Frames);
    // The packet size is taken as the frame size only when each packet holds one frame.
    if (frames == 1 && packet) f->frameBytes = packet;
  } else if (version == 1 && t->entrySize >= 44) {
    f->frameBytes = KorBe32(e + kV1Frame);
  }
  // A missing rate falls back to the media time scale.
  if (!f->rate) f->rate = t->timeScale;
  if (f->channels != 1 && f->channels != 2)
    return MovieWhy(why, "Sound with %u channels cannot be read; only mono and stereo.", f->channels);
  const bool intBits = f->bits == 8 || f->bits == 16 || f->bits == 24 || f->bits == 32;
  if (f->isFloat ? (f->bits != 32 && f->bits != 64) : !intBits)
    return MovieWhy(why, "Sound of %u-bit samples cannot be read.", f->bits);
  // frameBytes is raised to at least one sample per channel, so stereo 16-bit gets 4 even when the
  // entry gives less.
  const uint32_t least = f->channels * f->bits / 8;
  if (f->frameBytes < least) f->frameBytes = least;
  if (f->frameBytes > 64) return MovieWhy(why, "Sound frames of %u bytes cannot be read.", f->frameBytes);
  if (!f->rate || f->rate > 1000000) return MovieWhy(why, "The sound has an unusable sample rate.");
  return true;
}

// ---------------------------------------------------------------- QTSFile
struct QtSound {
  QtSoundFormat format;
  const QtTrack* track;
  uint64_t* chunkFirst;  // first sample of each chunk
  uint64_t samples;      // in the track
  // Holds the stored frames of one ReadBlock, up to two seconds' worth.
  uint8_t* raw;          // stored bytes of one read
  uint32_t rawSize;
  // Opus: its packets, the decoder reading them and its header record.
  AdecReader* reader;
  uint64_t* packetOffset;
  uint32_t* packetSize;
  uint64_t* packetFirst;
  int64_t* packetTime;
  uint8_t head[64];
};

// One stored sample as delivered: 8-bit unsigned, or 16-bit signed.
static inline int32_t Sample(const QtSoundFormat& f, const uint8_t* p) {
  // Floats are scaled by 32768 and clamped to the 16-bit range. Integers keep their top 16 bits,
  // except 8-bit ones, which stay 8-bit.
  const uint32_t bytes = f.bits / 8;
  if (f.isFloat) {
    double x;
    if (bytes == 4) {
      const uint32_t b = f.bigEndian ? KorBe32(p) : KorLe32(p);
      float y;
      memcpy(&y, &b, 4);
      x = y;
    } else {
      const uint64_t b = f.bigEndian ? KorBe64(p) : KorLe64(p);
      memcpy(&x, &b, 8);
    }
    // x == x is false only for NaN, and NaN becomes silence.
    if (!(x == x)) x = 0;
    const double v = x * 32768.0;
    return v >= 32767 ? 32767 : v <= -32768 ? -32768 : (int32_t)lrint(v);
  }
  // 8-bit samples come out unsigned, so signed ones are shifted by 128: -128 becomes 0 and 0
  // becomes 128.
  if (bytes == 1) return f.isSigned ? (int32_t)(int8_t)p[0] + 128 : p[0];
  // The top 16 bits, as signed.
  const int32_t hi = f.bigEndian ? p[0] : p[bytes - 1], lo = f.bigEndian ? p[1] : p[bytes - 2];
  // For unsigned samples, flipping the top bit makes them signed: the midpoint 0x8000 becomes 0.
  return (int16_t)((hi << 8 | lo) ^ (f.isSigned ? 0 : 0x8000));
}

// Accepts null and a sound that is only partly filled; each pointer is freed as it stands.
static void QtSoundFree(QtSound* s) {
  if (!s) return;
  if (s->reader) AdecReaderClose(s->reader);
  korfree(s->reader);
  korfree(s->packetOffset);
  korfree(s->packetSize);
  korfree(s->packetFirst);
  korfree(s->packetTime);
  korfree(s->chunkFirst);
  korfree(s->raw);
  korfree(s);
}


// Opus: the dOps box becomes an OpusHead record; packets are indexed with
// their first sample frame (at 48000 Hz) for the decoder's reader.
static bool OpenOpus(QtSound* s, QtMovie* m, char* why) {
  const QtTrack* t = s->track;
  uint32_t size = 0;
  const uint32_t version = t->entrySize >= 10 ? KorBe16(t->entry + kVersion) : 0;
  // dOps follows the sound entry's fixed fields, 28, 44 or 64 bytes by version, as in
  // QtCodingName.
  const uint8_t* d = QtEntryBox(t, version == 1 ? 44 : version == 2 ? 64 : 28, FourCC("dOps"), &size);
  // dOps must be version 0 with at least its 11 fixed bytes. A mapping family other than 0 adds
  // stream and coupled counts and one byte per channel.
  if (!d || size < 11 || d[0] != 0) return MovieWhy(why, "The Opus sound has no usable configuration.");
  const uint32_t channels = d[1], family = d[10];
  if (channels < 1 || channels > 8) return MovieWhy(why, "Opus sound with %u channels cannot be read.", channels);
  const uint32_t extra = family ? 2 + channels : 0;
  if (size < 11 + extra) return MovieWhy(why, "The Opus sound has no usable configuration.");
  uint8_t* h = s->head;
  memcpy(h, "OpusHead", 8);
  h[8] = 1, h[9] = (uint8_t)channels;
  // dOps fields are big-endian and OpusHead fields little-endian, so each multi-byte field is
  // written byte-reversed.
  h[10] = d[3], h[11] = d[2];                                // pre-skip
  h[12] = d[7], h[13] = d[6], h[14] = d[5], h[15] = d[4];    // input rate
  h[16] = d[9], h[17] = d[8];                                // gain
  h[18] = (uint8_t)family;
  memcpy(h + 19, d + 11, extra);
  const uint64_t count = QtSampleCount(t);
  if (!count) return MovieWhy(why, "The sound track has no samples.");
  // The cap keeps each n * 8 table size inside the int32_t that kormalloc takes.
  if (count > QT_MAX_VIDEO_SAMPLES) return MovieWhy(why, "The sound track has too many samples.");
  const uint32_t n = (uint32_t)count;
  s->packetOffset = (uint64_t*)kormalloc((int32_t)(n * 8));
  s->packetSize = (uint32_t*)kormalloc((int32_t)(n * 4));
  // The start and time tables have n + 1 entries, the last one being where the final packet ends.
  s->packetFirst = (uint64_t*)kormalloc((int32_t)(n * 8 + 8));
  s->packetTime = (int64_t*)kormalloc((int32_t)(n * 8 + 8));
  s->reader = (AdecReader*)kormalloc(sizeof(AdecReader));
  if (!s->packetOffset || !s->packetSize || !s->packetFirst || !s->packetTime || !s->reader)
    return MovieWhy(why, "Out of memory");
  memset(s->reader, 0, sizeof *s->reader);
  QtSampleOffsets(t, m->file.size, s->packetOffset, s->packetSize, n);
  QtSampleTimes(t, n, nullptr, s->packetTime);
  for (uint32_t i = 0; i <= n; i++)
    s->packetFirst[i] = (uint64_t)((__int128)s->packetTime[i] * 48000 / t->timeScale);
  AdecReader* r = s->reader;
  r->dec.codec = &AdecOpus;
  r->dec.config = s->head;
  r->dec.configSize = 19 + extra;
  r->track = {&m->file, s->packetOffset, s->packetSize, s->packetFirst, n};
  r->preroll = 4;  // 80 ms of 20 ms packets settle the decoder after a jump
  if (!AdecReaderOpen(r, why)) return false;
  // The decoder delivers 16-bit signed frames at 48000 Hz in its own channel count.
  s->format = {48000, r->dec.channels, 16, 2 * r->dec.channels, 0, 1, 0};
  s->samples = s->packetFirst[n];
  return true;
}

// Accepts null; it frees the sound state, the delivery buffer and the movie, then the handle
// itself.
extern "C" void QTSFileClose(QTSFile* q) {
  if (!q) return;
  QtSoundFree((QtSound*)q->converter);
  korfree(q->buffer);
  QtClose((QtMovie*)q->movie);
  memset(q, 0, sizeof *q);
  korfree(q);
}

// track 0 and track 1 both pick the first sound track, and 2 picks the second. Opus goes through
// OpenOpus, and any other coding must be PCM to QtSoundFormatOf. Every failure jumps to fail,
// which frees whatever was made.
QTSFile* QTSFileOpenWhy(const char* name, int32_t track, char* why) {
  if (!name) {
    MovieWhy(why, "No file name.");
    return nullptr;
  }
  QtMovie* m = QtOpen(name, why);
  if (!m) return nullptr;
  const int t = QtFindTrack(m, FourCC("soun"), track > 1 ? (uint32_t)track - 1 : 0);
  QtSound* s = nullptr;
  QTSFile* q = nullptr;
  if (t < 0) {
    MovieWhy(why, track > 1 ? "The movie has no sound track %d." : "The movie has no sound track.", track);
    goto fail;
  }
  s = (QtSound*)kormalloc(sizeof(QtSound));
  q = (QTSFile*)kormalloc(sizeof(QTSFile));
  if (!s || !q) {
    MovieWhy(why, "Out of memory");
    goto fail;
  }
  memset(s, 0, sizeof *s);
  memset(q, 0, sizeof *q);
  s->track = &m->tracks[t];
  if (s->track->format == FourCC("Opus")) {
    if (!OpenOpus(s, m, why)) goto fail;
  } else if (!QtSoundFormatOf(s->track, &s->format, why)) {
    goto fail;
  } else {
    const QtTrack* tr = s->track;
    if (tr->chunkCount) {
      s->chunkFirst = (uint64_t*)kormalloc((int32_t)((uint64_t)tr->chunkCount * 8 + 8));
      if (!s->chunkFirst) {
        MovieWhy(why, "Out of memory");
        goto fail;
      }
    }
    uint64_t n = 0;
    // chunkFirst[c] is the sample count before chunk c, while r follows the run covering c. Runs
    // of 4 samples from chunk 0 and 2 samples from chunk 2 give 0, 4, 8, 10 for chunks 0 to 3.
    for (uint32_t c = 0, r = 0; c < tr->chunkCount; c++) {
      while (r + 1 < tr->runCount && tr->runs[r + 1].firstChunk <= c) r++;
      s->chunkFirst[c] = n;
      if (r < tr->runCount && tr->runs[r].firstChunk <= c) n += tr->runs[r].samples;
    }
    // A nonzero size-table count caps the total.
    if (tr->sampleCount && tr->sampleCount < n) n = tr->sampleCount;
    s->samples = n;
  }
  q->movie = m;
  q->track = t;
  q->rate = (int32_t)s->format.rate;
  q->channels = (int32_t)s->format.channels;
  // Delivered sound is 8-bit only when the stored samples are 8-bit, and 16-bit otherwise;
  // blockBytes is one delivered frame.
  q->bits = s->format.bits == 8 ? 8 : 16;
  q->blockBytes = q->bits / 8 * q->channels;
  {
    const uint64_t total = s->samples * (uint64_t)q->blockBytes;
    // The byte total must fit 32 bits, so a larger one is cut to a whole number of frames below
    // 0xFFFFFFF0.
    q->totalBytes = total > 0xFFFFFFF0u ? 0xFFFFFFF0u / q->blockBytes * q->blockBytes : (uint32_t)total;
  }
  q->timeScale = (int32_t)m->timeScale;
  // A movie without a duration gets one from the samples: 441000 samples at 44100 Hz and scale 600
  // give 6000.
  if (!m->duration) m->duration = s->samples * m->timeScale / s->format.rate;
  q->duration = (int64_t)m->duration;
  {
    const int video = QtFindTrack(m, FourCC("vide"), 0);
    if (video >= 0) {
      const QtTrack& vt = m->tracks[video];
      uint64_t frames = vt.sampleCount;
      q->frameBasis = (int64_t)(frames * m->timeScale);
    }
  }
  // Two seconds of delivered sound.
  q->bufferSize = (uint32_t)q->rate * (uint32_t)q->blockBytes * 2;
  q->buffer = (uint8_t*)kormalloc((int32_t)q->bufferSize);
  // raw holds as many stored frames as the buffer holds delivered frames, and ReadBlock never asks
  // for more than that.
  s->rawSize = (uint32_t)q->rate * s->format.frameBytes * 2;
  s->raw = (uint8_t*)kormalloc((int32_t)s->rawSize);
  if (!q->buffer || !s->raw) {
    MovieWhy(why, "Out of memory");
    goto fail;
  }
  // The first edit's start in the media.
  {
    const int64_t start = QtMediaTime(m, s->track, 0);
    // A positive media start is converted to sample frames; an empty first edit (-1) and no edit
    // at time 0 (INT64_MAX) both give 0.
    q->startSample = start > 0 && start != INT64_MAX
                         ? (uint64_t)((__int128)start * s->format.rate / s->track->timeScale)
                         : 0;
    // Without edits the decoder's own delay is left out.
    if (s->reader && !s->track->editCount) q->startSample = s->reader->dec.preSkip;
    if (s->reader) {
      // For Opus the byte total counts only the frames after the start.
      const uint64_t frames = s->samples > q->startSample ? s->samples - q->startSample : 0;
      const uint64_t total = frames * (uint64_t)q->blockBytes;
      q->totalBytes = total > 0xFFFFFFF0u ? 0xFFFFFFF0u / q->blockBytes * q->blockBytes : (uint32_t)total;
    }
  }
  // Reading begins at the start sample with the whole duration left.
  q->position = q->startSample;
  q->timeLeft = q->duration;
  q->converter = s;
  return q;
fail:
  QtSoundFree(s);
  if (q) korfree(q);
  QtClose(m);
  return nullptr;
}

extern "C" QTSFile* QTSFileOpen(const char* name, int32_t track) { return QTSFileOpenWhy(name, track, nullptr); }

// The next block: stored samples from the position, at most the buffer's
// worth and never past the time left, converted into the buffer.
static uint32_t ReadBlock(QTSFile* q) {
  // Reads at most a buffer's worth of frames from the position, converts them and makes them
  // pending; it returns the pending byte count, and 0 at the end.
  QtSound* s = (QtSound*)q->converter;
  QtMovie* m = (QtMovie*)q->movie;
  const QtSoundFormat& f = s->format;
  if (q->position >= s->samples || q->timeLeft <= 0) return 0;
  // want is the least of a buffer's worth, the frames left and the frames the remaining time
  // covers. At 44100 Hz stereo 16-bit, want starts at 88200, and 300 units left at scale 600 cut
  // it to 22050. A byTime of 0 with time left becomes 1.
  uint64_t want = q->bufferSize / (uint32_t)q->blockBytes;
  if (want > s->samples - q->position) want = s->samples - q->position;
  const uint64_t byTime = (uint64_t)((__int128)q->timeLeft * f.rate / (q->timeScale ? q->timeScale : 1));
  if (want > byTime) want = byTime ? byTime : 1;
  // The decoder reader writes 16-bit frames straight into the buffer; a read of no frames ends the
  // sound.
  if (s->reader) {
    const uint32_t done = AdecReaderRead(s->reader, q->position, (int16_t*)q->buffer, (uint32_t)want);
    q->position += done;
    q->timeLeft -= (int64_t)((__int128)done * q->timeScale / f.rate);
    if (!done) q->timeLeft = 0;
    q->pending = q->buffer;
    q->pendingBytes = done * (uint32_t)q->blockBytes;
    return q->pendingBytes;
  }
  // The chunk holding the position: the last one starting at or before it.
  const QtTrack* t = s->track;
  // A binary search with an upper midpoint finds the last chunk starting at or before the
  // position: with starts 0, 4, 8 and position 6 it ends on chunk 1.
  uint32_t lo = 0, hi = t->chunkCount ? t->chunkCount - 1 : 0;
  while (lo < hi) {
    const uint32_t mid = (lo + hi + 1) / 2;
    if (s->chunkFirst[mid] <= q->position) lo = mid;
    else hi = mid - 1;
  }
  uint64_t done = 0;
  // Frames are gathered chunk by chunk, one contiguous read each, until want frames are in raw. A
  // chunk ending before the read point is skipped, and a failed read keeps what was gathered.
  for (uint32_t c = lo; c < t->chunkCount && done < want; c++) {
    const uint64_t first = s->chunkFirst[c];
    const uint64_t end = c + 1 < t->chunkCount ? s->chunkFirst[c + 1] : s->samples;
    const uint64_t from = q->position + done;
    if (from >= end) continue;
    uint64_t n = end - from;
    if (n > want - done) n = want - done;
    // Frames within a chunk are frameBytes apart, so the offset skips those before the read point.
    const uint64_t at = QtChunkOffset(t, c) + (from - first) * f.frameBytes;
    if (!MovieFileRead(&m->file, at, s->raw + done * f.frameBytes, (uint32_t)(n * f.frameBytes))) break;
    done += n;
  }
  // Convert: 8-bit unsigned or 16-bit signed little-endian.
  const uint32_t bytes = f.bits / 8;
  uint8_t* o = q->buffer;
  for (uint64_t i = 0; i < done; i++) {
    const uint8_t* p = s->raw + i * f.frameBytes;
    for (uint32_t ch = 0; ch < f.channels; ch++) {
      const int32_t v = Sample(f, p + ch * bytes);
      if (q->bits == 8) {
        *o++ = (uint8_t)v;
      } else {
        *o++ = (uint8_t)v;
        *o++ = (uint8_t)(v >> 8);
      }
    }
  }
  q->position += done;
  q->timeLeft -= (int64_t)((__int128)done * q->timeScale / f.rate);
  // A block with no frames clears timeLeft, so later reads return 0 at once.
  if (!done) q->timeLeft = 0;
  q->pending = q->buffer;
  q->pendingBytes = (uint32_t)(o - q->buffer);
  return q->pendingBytes;
}

// Copies from the pending block, refilling it through ReadBlock each time it empties, until all
// bytes are copied or the sound ends.
extern "C" int32_t QTSFileGet(QTSFile* q, void* dst, int32_t bytes) {
  if (!q || !dst || bytes <= 0) return 0;
  uint8_t* o = (uint8_t*)dst;
  uint32_t done = 0;
  while (done < (uint32_t)bytes) {
    if (!q->pendingBytes && !ReadBlock(q)) break;
    uint32_t n = q->pendingBytes;
    if (n > (uint32_t)bytes - done) n = (uint32_t)bytes - done;
    memcpy(o + done, q->pending, n);
    q->pending += n;
    q->pendingBytes -= n;
    done += n;
  }
  // Once the sound has ended, each call returns a few bytes of silence instead of 0.
  if (done) return (int32_t)done;
  // The end: a little silence, never more than was asked for.
  const uint32_t n = bytes < 16 ? (uint32_t)bytes : 16;
  // Silence is 0x80 for unsigned 8-bit and 0 for signed 16-bit.
  memset(o, q->bits == 8 ? 0x80 : 0, n);
  return (int32_t)n;
}

// Converts milliseconds to movie time (1500 ms at scale 600 gives 900), sets the time left from it
// and maps it through the edit list to a sample frame. A time in an empty edit or past the edits
// puts the position at the end. Clearing pending makes the next read start at the new position.
extern "C" void QTSFileGoto(QTSFile* q, int32_t ms) {
  if (!q) return;
  QtSound* s = (QtSound*)q->converter;
  const int64_t time = (int64_t)(ms < 0 ? 0 : ms) * q->timeScale / 1000;
  q->timeLeft = q->duration - time;
  if (q->timeLeft < 0) q->timeLeft = 0;
  const int64_t media = QtMediaTime((QtMovie*)q->movie, s->track, time);
  q->position = media >= 0 && media != INT64_MAX
                    ? (uint64_t)((__int128)media * s->format.rate / s->track->timeScale)
                    : s->samples;
  q->pendingBytes = 0;
}
