// The AVI writer.
#include "korutil/aviwrite.h"

#include <stdio.h>
#include <string.h>

#include "korutil/bytes.h"
#include "korutil/korutil.h"

// kIndxSize reserves all 256 slots, 24 + 16 * 256 = 4120 bytes. This keeps the header the same
// size however many parts follow.
enum {
  kMostStreams = 16,
  kSuperSlots = 256,                        // parts an OpenDML stream index can list
  kIndxSize = 24 + 16 * kSuperSlots,        // bytes of a reserved indx chunk body
  kIdx1Key = 0x10,
  kIdx1NoTime = 0x100,
  // Otherwise WChunk.key is 0 or 1, meaning a non-key or key chunk.
  kPalette = 2,  // WChunk.key of a palette change
};

struct WChunk {
  // size counts the data only, without the 8-byte header or the pad byte.
  uint64_t offset;  // of the chunk header
  uint32_t size;
  uint32_t key;
};

struct WStream {
  // For sound, rate is bytes per second and scale is the block size, so units counts blocks.
  uint32_t type, handler, rate, scale, sampleSize, initialFrames;
  uint8_t format[1100];
  uint32_t formatSize;
  MovieArray chunks;        // WChunk, all parts
  uint32_t partFirst;       // first chunk of the current part
  uint64_t units;           // frames, or sound blocks
  uint32_t largest;
  // There is one entry per ended part: the position and size of that part's ix## chunk.
  uint64_t super[kSuperSlots][2];  // ix## offset and size per part
  uint32_t superDuration[kSuperSlots];
  uint32_t superCount;
};

struct AviWriter {
  // Writes go to temp, which is renamed to name only by a successful AviWriterClose.
  PlatFile fd;
  char name[KOR_PATH_SIZE], temp[KOR_PATH_SIZE + 8];
  int watch;               // the temporary's slot in the process's list (-1 none)
  uint32_t flags;
  uint64_t partLimit;
  WStream streams[kMostStreams];
  uint32_t streamCount;
  // failed is sticky. Once a write fails, every later write is skipped and the writer reports
  // failure.
  bool started, failed;
  uint64_t pos;            // where the next byte goes
  uint64_t partStart;      // the RIFF header of the current part
  uint64_t moviStart;      // the 'movi' code of the current part
  uint32_t parts;
  uint64_t headerEnd;      // where the first movi list starts
  uint32_t firstPartFrames;
};

// "00dc" for video, "00wb" for sound, with the stream number.
static void ChunkId(uint8_t* out, uint32_t stream, uint32_t type) {
  // The stream number is written as two decimal digits. Streams are limited to 16.
  out[0] = (uint8_t)('0' + stream / 10 % 10);
  out[1] = (uint8_t)('0' + stream % 10);
  memcpy(out + 2, type == FourCC("vids") ? "dc" : "wb", 2);
}

static void Put(AviWriter* w, const void* data, uint32_t size) {
  if (w->failed) return;
  if (PlatFileWrite(w->fd, data, size) != size) w->failed = true;
  // pos advances even after a failure, so the recorded offsets stay consistent.
  w->pos += size;
}

static void PutAt(AviWriter* w, uint64_t at, const void* data, uint32_t size) {
  if (w->failed) return;
  if (PlatFileSeek(w->fd, (int64_t)at, 0) != (int64_t)at || PlatFileWrite(w->fd, data, size) != size)
    w->failed = true;
  // Returns to pos afterwards, so the next Put appends at the end.
  PlatFileSeek(w->fd, (int64_t)w->pos, 0);
}

static void Put32At(AviWriter* w, uint64_t at, uint32_t v) {
  uint8_t b[4];
  KorPutLe32(b, v);
  PutAt(w, at, b, 4);
}

static void PutHead(AviWriter* w, const char* id, uint32_t size) {
  uint8_t b[8];
  memcpy(b, id, 4);
  KorPutLe32(b + 4, size);
  Put(w, b, 8);
}

AviWriter* AviWriterCreate(const char* name, uint32_t flags, uint32_t partBytes, char* why) {
  if (strlen(name) >= KOR_PATH_SIZE) {
    MovieWhy(why, "The output name is too long.");
    return nullptr;
  }
  AviWriter* w = (AviWriter*)kormalloc(sizeof(AviWriter));
  if (!w) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  memset(w, 0, sizeof *w);
  strcpy(w->name, name);
  snprintf(w->temp, sizeof w->temp, "%s.part", name);
  w->flags = flags;
  // A partBytes of 0 means parts of 1 GiB (1 << 30).
  w->partLimit = partBytes ? partBytes : 1u << 30;
  // Listed so that a program ended by a signal removes it too.
  w->watch = PlatOutputWatch(w->temp);
  w->fd = PlatFileOpen(w->temp, PLAT_FILE_READ | PLAT_FILE_WRITE | PLAT_FILE_CREATE);
  if (w->fd == PLAT_FILE_INVALID) {
    MovieWhy(why, "The file '%s' cannot be created.", w->temp);
    PlatOutputUnwatch(w->watch);
    korfree(w);
    return nullptr;
  }
  return w;
}

static int AddStream(AviWriter* w, uint32_t type, uint32_t handler, uint32_t rate, uint32_t scale,
                     uint32_t sampleSize, const uint8_t* format, uint32_t formatSize) {
  // Streams can be added only before the first chunk is written, up to 16 in all, each with a
  // format of at most 1100 bytes. Returns the stream's number, or -1.
  if (w->started || w->streamCount >= kMostStreams || formatSize > sizeof w->streams[0].format) return -1;
  WStream* s = &w->streams[w->streamCount];
  s->type = type;
  s->handler = handler;
  s->rate = rate;
  s->scale = scale;
  s->sampleSize = sampleSize;
  memcpy(s->format, format, formatSize);
  s->formatSize = formatSize;
  s->chunks.itemSize = sizeof(WChunk);
  return (int)w->streamCount++;
}

int AviWriterAddVideo(AviWriter* w, uint32_t handler, uint32_t rate, uint32_t scale, const uint8_t* format,
                      uint32_t formatSize) {
  if (formatSize < 40 || !rate || !scale) return -1;
  return AddStream(w, FourCC("vids"), handler, rate, scale, 0, format, formatSize);
}

int AviWriterAddSound(AviWriter* w, const uint8_t* format, uint32_t formatSize) {
  if (formatSize < 16) return -1;
  // The rate is bytes per second over the block size. For example, 44.1 kHz stereo at 16 bits
  // gives 176400 / 4 = 44100 blocks per second.
  const uint32_t block = KorLe16(format + 12), bytesPerSec = KorLe32(format + 8);
  if (!block || !bytesPerSec) return -1;
  return AddStream(w, FourCC("auds"), 0, bytesPerSec, block, block, format, formatSize);
}

// Gives the size of the hdrl list, not counting its own 8-byte header. It depends only on the
// streams' formats and the flags, so the space reserved in StartPart still fits the rewrite at
// close. One video stream with a 40-byte format gives 68 + 124 = 192.
static uint32_t HeaderListSize(const AviWriter* w) {
  uint32_t size = 4 + 8 + 56;  // 'hdrl', avih
  for (uint32_t i = 0; i < w->streamCount; i++) {
    size += 8 + 4 + 8 + 56 + 8 + ((w->streams[i].formatSize + 1) & ~1u);
    if (w->flags & AVIW_OPENDML) size += 8 + kIndxSize;
  }
  if (w->flags & AVIW_OPENDML) size += 8 + 4 + 8 + 248;  // odml list with dmlh
  return size;
}

// The header list; the same size every time it is written.
static void WriteHeader(AviWriter* w, uint64_t at) {
  const uint32_t hsize = HeaderListSize(w);
  uint8_t* h = (uint8_t*)kormalloc((int32_t)hsize + 8);
  if (!h) {
    w->failed = true;
    return;
  }
  // Zeroing covers every header field that is not set here, and the even-length pad after each
  // format.
  memset(h, 0, hsize + 8);
  uint8_t* p = h;
  memcpy(p, "LIST", 4), KorPutLe32(p + 4, hsize), memcpy(p + 8, "hdrl", 4), p += 12;
  memcpy(p, "avih", 4), KorPutLe32(p + 4, 56);
  const WStream* video = nullptr;
  for (uint32_t i = 0; i < w->streamCount && !video; i++)
    if (w->streams[i].type == FourCC("vids")) video = &w->streams[i];
  uint32_t largest = 0;
  for (uint32_t i = 0; i < w->streamCount; i++)
    if (w->streams[i].largest > largest) largest = w->streams[i].largest;
  if (video) {
    // Microseconds per frame come from the first video stream. For example, scale 1001 and rate
    // 30000 give 33366.
    KorPutLe32(p + 8, (uint32_t)((uint64_t)video->scale * 1000000 / video->rate));
    // Counts only the frames of the first RIFF part. The OpenDML total goes into dmlh instead.
    KorPutLe32(p + 24, w->firstPartFrames);
    KorPutLe32(p + 40, KorLe32(video->format + 4));
    const int32_t hgt = (int32_t)KorLe32(video->format + 8);
    KorPutLe32(p + 44, (uint32_t)(hgt < 0 ? -hgt : hgt));
  }
  // Has an index; interleaved when there is more than one stream.
  KorPutLe32(p + 20, 0x10 | (w->streamCount > 1 ? 0x100 : 0));
  KorPutLe32(p + 32, w->streamCount);
  // The suggested buffer is the largest chunk of any stream plus its 8-byte header.
  KorPutLe32(p + 36, largest + 8);
  // Moves past the 8-byte avih header and its 56-byte body.
  p += 64;
  for (uint32_t i = 0; i < w->streamCount; i++) {
    const WStream* s = &w->streams[i];
    const uint32_t fsize = (s->formatSize + 1) & ~1u;
    const uint32_t lsize = 4 + 8 + 56 + 8 + fsize + ((w->flags & AVIW_OPENDML) ? 8 + kIndxSize : 0);
    memcpy(p, "LIST", 4), KorPutLe32(p + 4, lsize), memcpy(p + 8, "strl", 4), p += 12;
    memcpy(p, "strh", 4), KorPutLe32(p + 4, 56);
    // The type and handler are FourCCs, stored big-endian. Then come initial frames, scale, rate,
    // length in units, largest chunk, and sample size. The right and bottom edges of the frame
    // rectangle go at 60 and 62.
    KorPutBe32(p + 8, s->type);
    KorPutBe32(p + 12, s->handler);
    KorPutLe32(p + 24, s->initialFrames);
    KorPutLe32(p + 28, s->scale);
    KorPutLe32(p + 32, s->rate);
    KorPutLe32(p + 40, (uint32_t)s->units);
    KorPutLe32(p + 44, s->largest);
    KorPutLe32(p + 48, 0xFFFFFFFFu);  // quality: default
    KorPutLe32(p + 52, s->sampleSize);
    if (s->type == FourCC("vids")) {
      KorPutLe16(p + 60, KorLe32(s->format + 4));
      const int32_t hgt = (int32_t)KorLe32(s->format + 8);
      KorPutLe16(p + 62, (uint32_t)(hgt < 0 ? -hgt : hgt));
    }
    p += 64;
    memcpy(p, "strf", 4), KorPutLe32(p + 4, s->formatSize), memcpy(p + 8, s->format, s->formatSize);
    p += 8 + fsize;
    if (w->flags & AVIW_OPENDML) {
      memcpy(p, "indx", 4), KorPutLe32(p + 4, kIndxSize);
      // There are 4 32-bit words per entry. The entry count is superCount, and each used slot
      // holds the ix## offset, size and duration. Unused slots stay zero.
      KorPutLe16(p + 8, 4);
      p[11] = 0;  // an index of indexes
      KorPutLe32(p + 12, s->superCount);
      ChunkId(p + 16, i, s->type);
      for (uint32_t k = 0; k < s->superCount; k++) {
        uint8_t* e = p + 32 + 16 * k;
        WrLe64(e, s->super[k][0]);
        KorPutLe32(e + 8, (uint32_t)s->super[k][1]);
        KorPutLe32(e + 12, s->superDuration[k]);
      }
      p += 8 + kIndxSize;
    }
  }
  if (w->flags & AVIW_OPENDML) {
    memcpy(p, "LIST", 4), KorPutLe32(p + 4, 4 + 8 + 248), memcpy(p + 8, "odml", 4);
    memcpy(p + 12, "dmlh", 4), KorPutLe32(p + 16, 248);
    // dmlh holds the first video stream's frame count across all parts.
    KorPutLe32(p + 20, video ? (uint32_t)video->units : 0);
  }
  PutAt(w, at, h, hsize + 8);
  korfree(h);
}

static void StartPart(AviWriter* w) {
  w->partStart = w->pos;
  PutHead(w, "RIFF", 0);
  Put(w, w->parts ? "AVIX" : "AVI ", 4);
  if (!w->parts) {
    WriteHeader(w, w->pos);
    // WriteHeader writes through PutAt, which leaves pos unchanged. So pos is moved past the
    // reserved header here. The header is written again at close, once the counts are known.
    w->pos += HeaderListSize(w) + 8;
    PlatFileSeek(w->fd, (int64_t)w->pos, 0);
    w->headerEnd = w->pos;
  }
  // The RIFF and LIST sizes are written as 0 here and patched by EndPart.
  PutHead(w, "LIST", 0);
  w->moviStart = w->pos;
  Put(w, "movi", 4);
  // Chunks added from here on belong to the new part.
  for (uint32_t i = 0; i < w->streamCount; i++) w->streams[i].partFirst = w->streams[i].chunks.count;
  w->parts++;
}

// Writes the part's ix## chunks (OpenDML) and closes its movi list; the
// first part also gets idx1.
static void EndPart(AviWriter* w) {
  if (w->flags & AVIW_OPENDML) {
    for (uint32_t i = 0; i < w->streamCount; i++) {
      WStream* s = &w->streams[i];
      const WChunk* all = (const WChunk*)s->chunks.data + s->partFirst;
      uint32_t n = 0;
      // Palette changes are counted out. If nothing else is in this part, the stream gets no ix##
      // chunk for it.
      for (uint32_t k = 0; k < s->chunks.count - s->partFirst; k++) n += all[k].key != kPalette;
      if (!n) continue;
      // A stream can list only 256 parts. One more fails the whole file.
      if (s->superCount >= kSuperSlots) {
        w->failed = true;
        continue;
      }
      // The part's frames or sound chunks (palette changes are not indexed here).
      WChunk* c = (WChunk*)kormalloc((int32_t)(n * sizeof(WChunk)));
      if (!c) {
        w->failed = true;
        continue;
      }
      for (uint32_t k = 0, m = 0; k < s->chunks.count - s->partFirst; k++)
        if (all[k].key != kPalette) c[m++] = all[k];
      // Entries hold each chunk's data offset relative to the first chunk's header. For example,
      // with base 1000, a chunk whose header is at 1000 is stored as 8.
      const uint64_t base = c[0].offset;
      const uint32_t size = 24 + 8 * n;
      uint8_t* ix = (uint8_t*)kormalloc((int32_t)size + 8);
      if (!ix) {
        korfree(c);
        w->failed = true;
        continue;
      }
      memset(ix, 0, size + 8);
      ChunkId(ix, i, s->type);
      // Turns a chunk id such as "00dc" into "ix00".
      ix[2] = ix[0], ix[3] = ix[1], ix[0] = 'i', ix[1] = 'x';
      KorPutLe32(ix + 4, size);
      KorPutLe16(ix + 8, 2);
      ix[11] = 1;  // an index of chunks
      KorPutLe32(ix + 12, n);
      ChunkId(ix + 16, i, s->type);
      WrLe64(ix + 20, base);
      uint32_t duration = 0;
      for (uint32_t k = 0; k < n; k++) {
        KorPutLe32(ix + 32 + 8 * k, (uint32_t)(c[k].offset + 8 - base));
        // Bit 31 set marks a chunk that is not a key frame.
        KorPutLe32(ix + 36 + 8 * k, c[k].size | (c[k].key ? 0 : 0x80000000u));
        duration += s->type == FourCC("vids") ? 1 : c[k].size / s->scale;
      }
      s->super[s->superCount][0] = w->pos;
      s->super[s->superCount][1] = size + 8;
      s->superDuration[s->superCount++] = duration;
      Put(w, ix, size + 8);
      korfree(ix);
      korfree(c);
    }
  }
  // The movi list's size runs from its 'movi' code to here, so it includes the ix## chunks.
  Put32At(w, w->moviStart - 4, (uint32_t)(w->pos - w->moviStart));
  // idx1 covers only the first part and lists every chunk in it, palette changes included.
  if (w->parts == 1 && !(w->flags & AVIW_NO_IDX1)) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < w->streamCount; i++) n += w->streams[i].chunks.count;
    PutHead(w, "idx1", 16 * n);
    // In file order: merge the streams by offset.
    uint32_t at[kMostStreams] = {};
    // Each stream's chunks are already in file order. Taking the stream whose next chunk has the
    // lowest offset therefore yields the whole part in file order.
    for (uint32_t k = 0; k < n; k++) {
      int best = -1;
      for (uint32_t i = 0; i < w->streamCount; i++) {
        const WStream* s = &w->streams[i];
        if (at[i] < s->chunks.count &&
            (best < 0 || ((const WChunk*)s->chunks.data)[at[i]].offset <
                             ((const WChunk*)w->streams[best].chunks.data)[at[best]].offset))
          best = (int)i;
      }
      const WStream* s = &w->streams[best];
      const WChunk* c = (const WChunk*)s->chunks.data + at[best]++;
      uint8_t e[16];
      ChunkId(e, (uint32_t)best, s->type);
      if (c->key == kPalette) memcpy(e + 2, "pc", 2);
      KorPutLe32(e + 4, c->key == kPalette ? kIdx1NoTime : c->key ? kIdx1Key : 0);
      // Offsets are counted from the 'movi' code, or from the start of the file with
      // AVIW_IDX1_ABSOLUTE.
      KorPutLe32(e + 8, (uint32_t)((w->flags & AVIW_IDX1_ABSOLUTE) ? c->offset : c->offset - w->moviStart));
      KorPutLe32(e + 12, c->size);
      Put(w, e, 16);
    }
  }
  // The RIFF size counts everything after its own 8-byte header.
  Put32At(w, w->partStart + 4, (uint32_t)(w->pos - w->partStart - 8));
}

// The first chunk opens part 1. With OpenDML, a chunk that would push the part past partLimit ends
// the part and opens a new one first. Returns false once any write has failed.
bool AviWriterPut(AviWriter* w, int stream, const void* data, uint32_t size, int key) {
  if (stream < 0 || (uint32_t)stream >= w->streamCount) return false;
  if (!w->started) {
    w->started = true;
    StartPart(w);
  } else if ((w->flags & AVIW_OPENDML) && w->pos - w->partStart + size > w->partLimit) {
    EndPart(w);
    StartPart(w);
  }
  WStream* s = &w->streams[stream];
  WChunk* c = (WChunk*)MovieArrayGrow(&s->chunks, 0x7FFFFFFF / sizeof(WChunk));
  // A failed grow marks the writer failed and returns false.
  if (!c) return !(w->failed = true);
  c->offset = w->pos;
  c->size = size;
  c->key = key ? 1 : 0;
  uint8_t head[8];
  ChunkId(head, (uint32_t)stream, s->type);
  KorPutLe32(head + 4, size);
  Put(w, head, 8);
  Put(w, data, size);
  // An odd size is padded with the zero byte that ends the empty string.
  if (size & 1) Put(w, "", 1);
  s->units += s->type == FourCC("vids") ? 1 : size / s->scale;
  if (size > s->largest) s->largest = size;
  // Counts first-part frames only when stream 0 is the video stream.
  if (w->parts == 1 && s->type == FourCC("vids") && stream == 0) w->firstPartFrames++;
  return !w->failed;
}

// Writes a "##pc" palette change for entries first through first + count - 1. It never starts a
// new part, and palette changes add nothing to units.
bool AviWriterPutPalette(AviWriter* w, int stream, uint32_t first, uint32_t count, const uint8_t* bgr0) {
  if (stream < 0 || (uint32_t)stream >= w->streamCount || w->streams[stream].type != FourCC("vids") || !count ||
      first + count > 256)
    return false;
  if (!w->started) {
    w->started = true;
    StartPart(w);
  }
  WStream* s = &w->streams[stream];
  WChunk* c = (WChunk*)MovieArrayGrow(&s->chunks, 0x7FFFFFFF / sizeof(WChunk));
  if (!c) return !(w->failed = true);
  const uint32_t size = 4 + 4 * count;
  c->offset = w->pos;
  c->size = size;
  c->key = kPalette;
  // Zeroing leaves each stored entry's flags and the two bytes after the count at 0.
  uint8_t d[8 + 4 + 1024] = {};
  ChunkId(d, (uint32_t)stream, s->type);
  memcpy(d + 2, "pc", 2);
  KorPutLe32(d + 4, size);
  d[8] = (uint8_t)first;
  // A count of 256 is stored as 0, which AviVideo's PaletteFor reads back as 256.
  d[9] = (uint8_t)(count & 255);
  for (uint32_t i = 0; i < count; i++) {  // stored red, green, blue, flags
    d[12 + 4 * i] = bgr0[4 * i + 2];
    d[13 + 4 * i] = bgr0[4 * i + 1];
    d[14 + 4 * i] = bgr0[4 * i];
  }
  Put(w, d, 8 + size);
  return !w->failed;
}

// Drops whole sound chunks from the end of the current part while the total stays at or above
// units. Each dropped chunk's id is overwritten with "JUNK", and its bytes stay in the file. For
// example, with 1000 units and a last chunk of 300, asking for 700 drops it, while asking for 800
// keeps it.
void AviWriterTrim(AviWriter* w, int stream, uint64_t units) {
  if (stream < 0 || (uint32_t)stream >= w->streamCount || w->streams[stream].type == FourCC("vids")) return;
  WStream* s = &w->streams[stream];
  const WChunk* all = (const WChunk*)s->chunks.data;
  while (s->chunks.count > s->partFirst) {
    const WChunk& c = all[s->chunks.count - 1];
    const uint64_t size = c.size / s->scale;
    if (s->units - size < units) break;
    PutAt(w, c.offset, "JUNK", 4);
    s->units -= size;
    s->chunks.count--;
  }
}

void AviWriterSetInitialFrames(AviWriter* w, int stream, uint32_t frames) {
  if (stream >= 0 && (uint32_t)stream < w->streamCount) w->streams[stream].initialFrames = frames;
}

// Closes and deletes the temporary without writing any headers or indexes.
void AviWriterDiscard(AviWriter* w) {
  PlatFileClose(w->fd);
  PlatFileDelete(w->temp);
  PlatOutputUnwatch(w->watch);
  for (uint32_t i = 0; i < w->streamCount; i++) MovieArrayFree(&w->streams[i].chunks);
  korfree(w);
}

bool AviWriterClose(AviWriter* w, char* why) {
  // A writer with no chunks still gets one part, so the file has a header and an empty movi list.
  if (!w->started) StartPart(w);
  EndPart(w);
  // The header goes back into the space reserved just after "AVI ", now with the final counts and
  // part indexes.
  WriteHeader(w, w->headerEnd - HeaderListSize(w) - 8);
  bool ok = !w->failed;
  PlatFileClose(w->fd);
  if (ok) {
    // An existing file of the final name is removed before the rename.
    PlatFileDelete(w->name);
    ok = PlatFileRename(w->temp, w->name) == 0;
    if (!ok) MovieWhy(why, "The file '%s' cannot be renamed to '%s'.", w->temp, w->name);
  } else {
    MovieWhy(why, "Writing '%s' failed.", w->temp);
  }
  if (!ok) PlatFileDelete(w->temp);
  PlatOutputUnwatch(w->watch);
  for (uint32_t i = 0; i < w->streamCount; i++) MovieArrayFree(&w->streams[i].chunks);
  korfree(w);
  return ok;
}

uint32_t AviBitmapInfo(uint8_t* out, int32_t width, int32_t height, uint32_t bits, uint32_t compression,
                       const uint8_t* palette, uint32_t colors) {
  // Fills a 40-byte bitmap header followed by colors palette entries of 4 bytes each, and returns
  // the bytes used. out must hold 40 + 4 * colors.
  memset(out, 0, 40);
  KorPutLe32(out, 40);
  KorPutLe32(out + 4, (uint32_t)width);
  KorPutLe32(out + 8, (uint32_t)height);
  KorPutLe16(out + 12, 1);
  KorPutLe16(out + 14, bits);
  if (compression > 3)
    KorPutBe32(out + 16, compression);
  else
    KorPutLe32(out + 16, compression);
  // The image size uses rows padded to 4 bytes. For example, width 10 at 24 bits gives (240 + 31)
  // / 32 * 4 = 32 bytes per row.
  const uint32_t stride = (bits * (uint32_t)width + 31) / 32 * 4;
  KorPutLe32(out + 20, stride * (uint32_t)(height < 0 ? -height : height));
  KorPutLe32(out + 32, colors);
  if (colors) memcpy(out + 40, palette, 4 * colors);
  return 40 + 4 * colors;
}

uint32_t AviWaveFormat(uint8_t* out, uint32_t channels, uint32_t rate, uint32_t bits) {
  // Writes an 18-byte PCM format (tag 1) with no extra bytes. For example, 2 channels at 16 bits
  // and 48000 Hz give block 4 and 192000 bytes per second.
  const uint32_t block = channels * bits / 8;
  KorPutLe16(out, 1);
  KorPutLe16(out + 2, channels);
  KorPutLe32(out + 4, rate);
  KorPutLe32(out + 8, rate * block);
  KorPutLe16(out + 12, block);
  KorPutLe16(out + 14, bits);
  KorPutLe16(out + 16, 0);
  return 18;
}
