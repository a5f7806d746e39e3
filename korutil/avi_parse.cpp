// AVI files: the RIFF parts, the header list and the stream indexes.
#include <stdio.h>
#include <string.h>

#include "korutil/avi.h"
#include "korutil/korutil.h"

// kDamaged is neither 0 nor 1, so an out-of-file entry stays recognisable among the key flags
// until AviOpen turns it into an empty non-key chunk.
enum {
  kMostHeader = 16 << 20,   // bytes of a header list or an index read at once
  kMostFormat = 1 << 20,    // bytes of a stream format block
  kIdx1Key = 0x10,          // idx1 flag of a key frame
  kIdx1List = 0x01,         // idx1 entry of a list ('rec ')
  kDamaged = 2,             // AviChunk.key of an entry that pointed past the file
};

// RIFF chunks start on even offsets: a 5-byte body takes 6 bytes and a 6-byte body takes 6.
static uint64_t Padded(uint64_t size) { return (size + 1) & ~1ull; }

static void Warn(AviFile* a, const char* format, const char* detail, uint32_t stream) {
  if (a->warning[0]) return;  // the first trouble is the one worth telling
  // The format gets the detail string first and the stream number second. Callers pass "AVI" as
  // the detail, and 0 when no stream applies.
  snprintf(a->warning, sizeof a->warning, format, detail, stream);
}

// Stream number of a chunk id ("00dc", "01wb"); -1 when it is none.
static int StreamOfId(uint32_t id) {
  // Ids are read big-endian, so the top byte is the first character: "01wb" gives 0 and 1, which
  // is stream 1. A non-digit gives -1.
  const int d0 = (int)(id >> 24) - '0', d1 = (int)((id >> 16) & 0xFF) - '0';
  if (d0 < 0 || d0 > 9 || d1 < 0 || d1 > 9) return -1;
  return d0 * 10 + d1;
}

// The two letters of a chunk id after the stream number.
static uint32_t KindOfId(uint32_t id) { return id & 0xFFFF; }
// Matches the last two characters of ids such as "00pc".
static const uint32_t kPaletteChange = 'p' << 8 | 'c';

// Appends one chunk to a stream's list in the order given. Ids of streams the header does not
// declare are passed over as success, so only an allocation failure returns false.
static bool AddChunk(AviFile* a, int stream, uint64_t offset, uint32_t size, uint32_t key) {
  if (stream < 0 || (uint32_t)stream >= a->streamCount) return true;  // not a stream of the header
  AviStream* s = &a->streams[stream];
  if (offset > a->file.size || size > a->file.size - offset) {
    // Kept as an empty chunk, so that the frames after it keep their times
    // (trailing ones are dropped once the index is read).
    Warn(a, "%s: stream %u has index entries past the end of the file; they are left out.",
         "AVI", (uint32_t)stream);
    offset = 0;
    size = 0;
    key = kDamaged;
  }
  // Every chunk takes at least its 8-byte header in the file.
  if (!MovieGrow((void**)&s->chunks, s->chunkCount, &s->capacity, sizeof(AviChunk), a->file.size / 8 + 1))
    return false;
  AviChunk* c = &s->chunks[s->chunkCount++];
  c->offset = offset;
  c->size = size;
  c->key = key;
  // bytes counts in-file data only, since damaged entries arrive here with size 0.
  s->bytes += size;
  return true;
}

static bool AddPaletteChangeAt(AviFile* a, int stream, uint32_t frame, uint64_t offset, uint32_t size);

// The change takes effect from the chunk the stream gets next, so the number of chunks already
// added becomes its frame.
static bool AddPaletteChange(AviFile* a, int stream, uint64_t offset, uint32_t size) {
  if (stream < 0 || (uint32_t)stream >= a->streamCount) return true;
  return AddPaletteChangeAt(a, stream, a->streams[stream].chunkCount, offset, size);
}

// A palette change before frame `frame` of the stream.
static bool AddPaletteChangeAt(AviFile* a, int stream, uint32_t frame, uint64_t offset, uint32_t size) {
  AviStream* s = &a->streams[stream];
  // Changes outside the file or shorter than 4 bytes are skipped, with no warning and no failure.
  if (offset > a->file.size || size > a->file.size - offset || size < 4) return true;
  if (!MovieGrow((void**)&s->changes, s->changeCount, &s->changeCapacity, sizeof(AviPaletteChange),
                 a->file.size / 8 + 1))
    return false;
  s->changes[s->changeCount++] = {frame, offset, size};
  return true;
}

// Reads a block of at most kMostHeader bytes into fresh memory.
static uint8_t* ReadBlock(AviFile* a, uint64_t offset, uint32_t size, char* why) {
  // The cap keeps the int32 size passed to kormalloc in range; one extra byte is allocated past
  // the block.
  if (size > kMostHeader) {
    MovieWhy(why, "A header block of %u bytes is larger than any AVI file needs.", size);
    return nullptr;
  }
  uint8_t* b = (uint8_t*)kormalloc((int32_t)size + 1);
  if (!b) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  if (!MovieFileRead(&a->file, offset, b, size)) {
    korfree(b);
    MovieWhy(why, "The file ends inside its headers.");
    return nullptr;
  }
  return b;
}

// Offsets follow the strh layout: type 0, handler 4, scale 20, rate 24, start 28, length 32,
// suggested buffer 36, sample size 44. Type and handler are read big-endian so that they compare
// with FourCC values.
static bool ParseStreamHeader(AviStream* s, const uint8_t* p, uint32_t size, char* why) {
  if (size < 48) return MovieWhy(why, "A stream header is too short (%u bytes).", size);
  s->type = KorBe32(p);
  s->handler = KorBe32(p + 4);
  s->scale = KorLe32(p + 20);
  s->rate = KorLe32(p + 24);
  s->start = KorLe32(p + 28);
  s->length = KorLe32(p + 32);
  s->suggestedBuffer = KorLe32(p + 36);
  s->sampleSize = KorLe32(p + 44);
  return true;
}

// The chunks of one stream list (strl): strh, strf and an OpenDML indx,
// kept as offsets into the header block.
struct StreamList {
  // The offset counts from the start of the header block read by AviOpen, so that block must stay
  // allocated until the indexes are read.
  uint32_t indx, indxSize;  // 0 when none
};

// Walks the top-level chunks of the hdrl body. Each strl list becomes the next stream, numbered in
// the order the lists appear, and the lists entry with the same number holds its indx.
static bool ParseHeaderList(AviFile* a, const uint8_t* h, uint32_t size, StreamList* lists, char* why) {
  bool main = false;
  uint32_t pos = 0;
  while (pos + 8 <= size) {
    const uint32_t id = KorBe32(h + pos), len = KorLe32(h + pos + 4);
    const uint32_t body = pos + 8;
    // Comparing against size - body instead of adding len avoids a wrap on a huge length.
    if (len > size - body) return MovieWhy(why, "A header chunk runs past its list.");
    if (id == FourCC("avih")) {
      // Main header fields by offset: microseconds per frame 0, flags 12, total frames 16, width
      // 32, height 36.
      if (len < 40) return MovieWhy(why, "The main header is too short (%u bytes).", len);
      a->usPerFrame = KorLe32(h + body);
      a->flags = KorLe32(h + body + 12);
      a->totalFrames = KorLe32(h + body + 16);
      a->width = KorLe32(h + body + 32);
      a->height = KorLe32(h + body + 36);
      main = true;
    } else if (id == FourCC("LIST") && len >= 4 && KorBe32(h + body) == FourCC("strl")) {
      if (a->streamCount >= AVI_MAX_STREAMS) return MovieWhy(why, "The file has more than %d streams.", AVI_MAX_STREAMS);
      AviStream* s = &a->streams[a->streamCount];
      StreamList* l = &lists[a->streamCount];
      bool header = false;
      uint32_t q = body + 4;
      const uint32_t end = body + len;
      while (q + 8 <= end) {
        const uint32_t cid = KorBe32(h + q), clen = KorLe32(h + q + 4);
        if (clen > end - q - 8) return MovieWhy(why, "A stream header chunk runs past its list.");
        const uint8_t* c = h + q + 8;
        if (cid == FourCC("strh")) {
          if (!ParseStreamHeader(s, c, clen, why)) return false;
          header = true;
        } else if (cid == FourCC("strf") && !s->format) {
          if (clen > kMostFormat) return MovieWhy(why, "A stream format of %u bytes is too large.", clen);
          s->format = (uint8_t*)kormalloc((int32_t)clen + 1);
          if (!s->format) return MovieWhy(why, "Out of memory");
          memcpy(s->format, c, clen);
          s->formatSize = clen;
        } else if (cid == FourCC("indx")) {
          l->indx = q + 8;
          l->indxSize = clen;
        }
        q += 8 + (uint32_t)Padded(clen);
      }
      // A stream list without strh fails the whole open. Any strf already read stays in the slot
      // until FreeStreams releases it.
      if (!header) return MovieWhy(why, "Stream %u has no stream header.", a->streamCount);
      a->streamCount++;
    } else if (id == FourCC("LIST") && len >= 4 && KorBe32(h + body) == FourCC("odml")) {
      uint32_t q = body + 4;
      const uint32_t end = body + len;
      while (q + 8 <= end) {
        const uint32_t cid = KorBe32(h + q), clen = KorLe32(h + q + 4);
        // A bad chunk only ends the odml walk; the frame count found there does not affect whether
        // the open succeeds.
        if (clen > end - q - 8) break;
        if (cid == FourCC("dmlh") && clen >= 4) a->odmlFrames = KorLe32(h + q + 8);
        q += 8 + (uint32_t)Padded(clen);
      }
    }
    pos = body + (uint32_t)Padded(len);
  }
  if (!main) return MovieWhy(why, "The file has no main AVI header.");
  if (!a->streamCount) return MovieWhy(why, "The file has no streams.");
  return true;
}

// An OpenDML standard index (ix##, or an indx that indexes chunks itself).
static bool ReadStdIndex(AviFile* a, int stream, const uint8_t* p, uint32_t size, char* why) {
  if (size < 24) return MovieWhy(why, "An OpenDML index of stream %d is too short.", stream);
  // Header: entry size in 32-bit words at byte 0, index type at 3, entry count at 4, base offset
  // at 12. Entries start at byte 24, each an offset from the base followed by a size.
  const uint32_t longs = KorLe16(p);
  const uint32_t type = p[3];
  const uint32_t count = KorLe32(p + 4);
  const uint64_t base = KorLe64(p + 12);
  if (type != 1 || longs < 2) return MovieWhy(why, "An OpenDML index of stream %d has an unknown form.", stream);
  // Entries that fit: a 104-byte index with 2 words per entry holds (104 - 24) / 8 = 10. A larger
  // stated count is cut down to that, with a warning.
  const uint32_t most = (size - 24) / (4 * longs);
  if (count > most) Warn(a, "%s: an index of stream %u counts more entries than it holds.", "AVI", (uint32_t)stream);
  const uint32_t n = count < most ? count : most;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* e = p + 24 + (size_t)i * 4 * longs;
    const uint32_t off = KorLe32(e), sz = KorLe32(e + 4);
    // The size with its top bit cleared is the data length; a set top bit marks a chunk that is
    // not a key frame.
    if (!AddChunk(a, stream, base + off, sz & 0x7FFFFFFFu, !(sz & 0x80000000u))) return MovieWhy(why, "Out of memory");
  }
  return true;
}

static bool ReadSuperIndex(AviFile* a, int stream, const uint8_t* p, uint32_t size, char* why) {
  if (size < 24) return MovieWhy(why, "The OpenDML index of stream %d is too short.", stream);
  // Type 1 means the indx lists chunks itself. Type 0 lists ix## parts in 16-byte entries, whose
  // first 8 bytes give the file offset of the part.
  if (p[3] == 1) return ReadStdIndex(a, stream, p, size, why);
  const uint32_t longs = KorLe16(p), count = KorLe32(p + 4);
  if (p[3] != 0 || longs != 4) return MovieWhy(why, "The OpenDML index of stream %d has an unknown form.", stream);
  const uint32_t most = (size - 24) / 16;
  const uint32_t n = count < most ? count : most;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* e = p + 24 + (size_t)i * 16;
    const uint64_t off = KorLe64(e);
    uint8_t head[8];
    // Each part's own 8-byte header gives its length. Because this read succeeded, off + 8 lies
    // within the file and the subtraction below cannot wrap.
    if (!MovieFileRead(&a->file, off, head, 8)) {
      Warn(a, "%s: an index part of stream %u lies past the end of the file.", "AVI", (uint32_t)stream);
      break;
    }
    const uint32_t len = KorLe32(head + 4);
    if (len > a->file.size - off - 8) {
      Warn(a, "%s: an index part of stream %u runs past the end of the file.", "AVI", (uint32_t)stream);
      break;
    }
    // Parts are read in entry order, so chunks stay in stream order. A part beyond the file ends
    // the walk with a warning and keeps the chunks already added.
    uint8_t* ix = ReadBlock(a, off + 8, len, why);
    if (!ix) return false;
    const bool ok = ReadStdIndex(a, stream, ix, len, why);
    korfree(ix);
    if (!ok) return false;
  }
  return true;
}

struct MoviList {
  uint64_t start, end;  // the 'movi' code and the end of the list
};

static bool ReadIdx1(AviFile* a, uint64_t offset, uint32_t size, const MoviList& movi, char* why) {
  // Each idx1 entry is 16 bytes: id, flags, offset, size. A trailing partial entry is ignored.
  const uint32_t n = size / 16;
  // Reading 4096 entries at a time keeps the buffer at 64 KiB however long the index is.
  const uint32_t kPiece = 4096;  // entries read at a time
  uint8_t* x = (uint8_t*)kormalloc(kPiece * 16);
  if (!x) return MovieWhy(why, "Out of memory");
  // Offsets count from the 'movi' code, or (in some files) from the start
  // of the file: the first data entry tells which.
  uint64_t base = movi.start;
  bool decided = false, ok = true;
  for (uint32_t at = 0; at < n && ok; at += kPiece) {
    const uint32_t count = n - at < kPiece ? n - at : kPiece;
    // A piece that cannot be read ends the index quietly, keeping the entries before it.
    if (!MovieFileRead(&a->file, offset + (uint64_t)at * 16, x, count * 16)) break;
    for (uint32_t i = 0; i < count && ok; i++) {
      const uint8_t* e = x + (size_t)i * 16;
      const uint32_t id = KorBe32(e), flags = KorLe32(e + 4);
      // List entries and ids without a stream number are skipped.
      if (flags & kIdx1List || StreamOfId(id) < 0) continue;
      if (!decided) {
        uint8_t head[4];
        const uint64_t off = KorLe32(e + 8);
        // The first data entry decides the base. If its id is not found at movi.start + offset but
        // is found at the plain file offset, offsets count from the file start; otherwise they
        // stay relative to the movi code.
        if (!(MovieFileRead(&a->file, movi.start + off, head, 4) && KorBe32(head) == id) &&
            MovieFileRead(&a->file, off, head, 4) && KorBe32(head) == id)
          base = 0;
        decided = true;
      }
      // Adding 8 skips the chunk header, so the offset points at the data as AviChunk needs.
      const uint64_t at = base + KorLe32(e + 8) + 8;
      ok = KindOfId(id) == kPaletteChange ? AddPaletteChange(a, StreamOfId(id), at, KorLe32(e + 12))
                                          : AddChunk(a, StreamOfId(id), at, KorLe32(e + 12), (flags & kIdx1Key) != 0);
    }
  }
  korfree(x);
  // Only an add can clear ok, and adds fail only when an allocation fails.
  return ok || MovieWhy(why, "Out of memory");
}

// Without an index: every data chunk of the movi lists, in file order.
static bool ScanMovi(AviFile* a, const MoviList& movi, char* why) {
  // Starts just after the 'movi' code.
  uint64_t pos = movi.start + 4;
  while (pos + 8 <= movi.end) {
    uint8_t head[12];
    if (!MovieFileRead(&a->file, pos, head, 8)) break;
    const uint32_t id = KorBe32(head), len = KorLe32(head + 4);
    if (id == FourCC("LIST")) {
      pos += 12;  // a 'rec ' group: its chunks follow
      continue;
    }
    // A chunk that runs past the list ends the scan with a warning; the chunks before it are kept.
    if (len > movi.end - pos - 8) {
      Warn(a, "%s: a chunk of stream %u runs past the end of the file; it is left out.", "AVI",
           (uint32_t)(StreamOfId(id) < 0 ? 0 : StreamOfId(id)));
      break;
    }
    // Without an index there are no key flags, so every chunk found by the scan counts as a key
    // frame.
    const bool added = KindOfId(id) == kPaletteChange ? AddPaletteChange(a, StreamOfId(id), pos + 8, len)
                                                      : AddChunk(a, StreamOfId(id), pos + 8, len, 1);
    if (!added) return MovieWhy(why, "Out of memory");
    pos += 8 + Padded(len);
  }
  return true;
}

// OpenDML indexes list no palette changes: the movi lists are walked for
// them, counting each stream's chunks before each change.
static bool ScanPaletteChanges(AviFile* a, const MoviList* movi, uint32_t count, char* why) {
  // seen counts each stream's non-palette chunks so far, which gives the frame a change applies
  // from, in the same way AddPaletteChange numbers changes during a scan.
  uint32_t seen[AVI_MAX_STREAMS] = {};
  for (uint32_t m = 0; m < count; m++) {
    uint64_t pos = movi[m].start + 4;
    while (pos + 8 <= movi[m].end) {
      uint8_t head[8];
      if (!MovieFileRead(&a->file, pos, head, 8)) break;
      const uint32_t id = KorBe32(head), len = KorLe32(head + 4);
      if (id == FourCC("LIST")) {
        pos += 12;
        continue;
      }
      // A chunk that runs past its list stops that list only; the next list is still walked.
      if (len > movi[m].end - pos - 8) break;
      const int stream = StreamOfId(id);
      if (stream >= 0 && (uint32_t)stream < a->streamCount) {
        if (KindOfId(id) == kPaletteChange) {
          if (!AddPaletteChangeAt(a, stream, seen[stream], pos + 8, len)) return MovieWhy(why, "Out of memory");
        } else {
          seen[stream]++;
        }
      }
      pos += 8 + Padded(len);
    }
  }
  return true;
}

static void FreeStreams(AviFile* a) {
  // All slots are freed, not only the first streamCount. A format read for a stream list that then
  // failed is released too.
  for (uint32_t i = 0; i < AVI_MAX_STREAMS; i++) {
    AviStream* s = &a->streams[i];
    korfree(s->format);
    korfree(s->chunks);
    korfree(s->before);
    korfree(s->changes);
  }
}

void AviClose(AviFile* a) {
  if (!a) return;
  MovieFileClose(&a->file);
  FreeStreams(a);
  memset(a, 0, sizeof *a);
  korfree(a);
}

// Caps the number of RIFF parts and movi lists. The movi array of this many entries lives on
// AviOpen's stack.
enum { kMostParts = 4096 };

AviFile* AviOpen(const char* name, char* why) {
  AviFile* a = (AviFile*)kormalloc(sizeof(AviFile));
  if (!a) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  // Zeroing makes every count and pointer start empty, which FreeStreams and the index readers
  // rely on.
  memset(a, 0, sizeof *a);
  a->file.fd = PLAT_FILE_INVALID;
  if (!MovieFileOpen(&a->file, name)) {
    MovieWhy(why, "The file cannot be opened.");
    AviClose(a);
    return nullptr;
  }
  uint8_t head[12];
  if (!MovieFileRead(&a->file, 0, head, 12) || KorBe32(head) != FourCC("RIFF") ||
      KorBe32(head + 8) != FourCC("AVI ")) {
    MovieWhy(why, "The file is not an AVI file.");
    AviClose(a);
    return nullptr;
  }
  StreamList lists[AVI_MAX_STREAMS] = {};
  MoviList movi[kMostParts];
  uint32_t moviCount = 0;
  uint8_t* hdrl = nullptr;
  uint64_t idx1 = 0;
  uint32_t idx1Size = 0;
  bool ok = true;
  uint64_t part = 0;
  // Walks the RIFF parts: the first must be 'AVI ' and each later one 'AVIX'. Anything else ends
  // the walk without an error.
  while (ok && part + 12 <= a->file.size && a->riffCount < kMostParts) {
    if (!MovieFileRead(&a->file, part, head, 12) || KorBe32(head) != FourCC("RIFF")) break;
    const uint32_t form = KorBe32(head + 8);
    if (form != (a->riffCount ? FourCC("AVIX") : FourCC("AVI "))) break;
    uint64_t end = part + 8 + KorLe32(head + 4);
    // A size past the end of the file is clipped with a warning; a size under 4 is clipped
    // silently.
    if (KorLe32(head + 4) < 4 || end > a->file.size) {
      if (KorLe32(head + 4) >= 4) Warn(a, "%s: the file is shorter than its RIFF header says (cut off?).", "AVI", 0);
      end = a->file.size;
    }
    a->riffCount++;
    uint64_t pos = part + 12;
    while (ok && pos + 8 <= end) {
      uint8_t c[12];
      if (!MovieFileRead(&a->file, pos, c, 8)) break;
      const uint32_t id = KorBe32(c), len = KorLe32(c + 4);
      uint64_t next = pos + 8 + Padded(len);
      // The list type is read only for LIST chunks of at least 4 bytes; every other chunk gets 0.
      const uint32_t list = id == FourCC("LIST") && len >= 4 && MovieFileRead(&a->file, pos + 8, c + 8, 4)
                                ? KorBe32(c + 8)
                                : 0;
      // The header list is taken only from the first part, and only its first occurrence.
      if (list == FourCC("hdrl") && !hdrl && a->riffCount == 1) {
        if (len > end - pos - 8) {
          ok = MovieWhy(why, "The header list runs past the end of the file.");
          break;
        }
        // Reads the list body after its 4-byte type, so the StreamList offsets count from there.
        hdrl = ReadBlock(a, pos + 12, len - 4, why);
        ok = hdrl && ParseHeaderList(a, hdrl, len - 4, lists, why);
      } else if (list == FourCC("movi") && moviCount < kMostParts) {
        movi[moviCount].start = pos + 8;
        // A movi list that runs past its part is clipped to the part's end, with a warning.
        movi[moviCount].end = len > end - pos - 8 ? end : pos + 8 + len;
        if (len > end - pos - 8) Warn(a, "%s: the movie data is cut off.", "AVI", 0);
        moviCount++;
      } else if (id == FourCC("idx1") && a->riffCount == 1 && !idx1) {
        idx1 = pos + 8;
        idx1Size = len > end - pos - 8 ? (uint32_t)(end - pos - 8) : len;
      }
      // Stops if adding the padded length wrapped the position.
      if (next <= pos) break;
      pos = next;
    }
    // The next part starts after this one's padded size: a part at 0 with RIFF size 1000 ends at
    // 1008, and the next part starts there.
    const uint64_t next = part + 8 + Padded(end - part - 8);
    if (next <= part) break;
    part = next;
  }
  if (ok && !hdrl) ok = MovieWhy(why, "The file has no AVI header list.");
  if (ok && !moviCount) ok = MovieWhy(why, "The file has no movie data.");
  // If any stream has an indx, OpenDML indexes are read for the streams that have one, and neither
  // idx1 nor a scan is used. Otherwise idx1 serves a file with a single movi list, and any other
  // file's movi lists are scanned.
  if (ok) {
    bool super = false;
    for (uint32_t i = 0; i < a->streamCount; i++) super |= lists[i].indx != 0;
    if (super) {
      a->indexKind = 2;
      for (uint32_t i = 0; i < a->streamCount && ok; i++)
        if (lists[i].indx) {
          ok = ReadSuperIndex(a, (int)i, hdrl + lists[i].indx, lists[i].indxSize, why);
          a->streams[i].superIndex = 1;
        }
      // Only palette pictures can have palette changes.
      bool palette = false;
      for (uint32_t i = 0; i < a->streamCount; i++) {
        const AviStream* s = &a->streams[i];
        // A biBitCount of 8 or fewer at byte 14 of the format block marks a palette picture.
        palette |= s->type == FourCC("vids") && s->formatSize >= 16 && KorLe16(s->format + 14) <= 8;
      }
      if (ok && palette) ok = ScanPaletteChanges(a, movi, moviCount, why);
    } else if (idx1 && moviCount == 1) {  // idx1 covers the first part only
      a->indexKind = 1;
      ok = ReadIdx1(a, idx1, idx1Size, movi[0], why);
    } else {
      for (uint32_t i = 0; i < moviCount && ok; i++) ok = ScanMovi(a, movi[i], why);
    }
  }
  // The indx offsets point into hdrl, so it is freed only after the indexes have been read.
  korfree(hdrl);
  // Damaged entries at the end are dropped, and those inside stay as empty non-key chunks: keys 1,
  // 2, 0, 2, 2 become 1, 0, 0.
  for (uint32_t i = 0; i < a->streamCount; i++) {
    AviStream* s = &a->streams[i];
    while (s->chunkCount && s->chunks[s->chunkCount - 1].key == kDamaged) s->chunkCount--;
    for (uint32_t k = 0; k < s->chunkCount; k++)
      if (s->chunks[k].key == kDamaged) s->chunks[k].key = 0;
  }
  // Sound streams: the bytes before each chunk, for reads by position.
  for (uint32_t i = 0; i < a->streamCount && ok; i++) {
    AviStream* s = &a->streams[i];
    if (s->type != FourCC("auds") || !s->chunkCount) continue;
    // Prefix sums of data sizes: chunks of 100, 0 and 50 bytes give 0, 100, 100.
    s->before = (uint64_t*)kormalloc((int32_t)((uint64_t)s->chunkCount * 8));
    if (!s->before) {
      ok = MovieWhy(why, "Out of memory");
      break;
    }
    uint64_t sum = 0;
    for (uint32_t k = 0; k < s->chunkCount; k++) {
      s->before[k] = sum;
      sum += s->chunks[k].size;
    }
  }
  // Any failure closes the file and frees every stream, so a caller gets either a complete AviFile
  // or null.
  if (!ok) {
    AviClose(a);
    return nullptr;
  }
  return a;
}

int AviFindStream(const AviFile* a, uint32_t type, uint32_t n) {
  // n counts down on each match. With streams vids, auds, auds, type auds and n 1 give stream 2.
  for (uint32_t i = 0; i < a->streamCount; i++)
    if (a->streams[i].type == type && n-- == 0) return (int)i;
  return -1;
}

bool AviReadChunk(AviFile* a, const AviChunk* chunk, uint8_t* dst, char* why) {
  // dst must hold chunk->size bytes. Offsets and sizes were checked against the file when the
  // index was read, and a damaged entry reads 0 bytes at offset 0.
  if (!MovieFileRead(&a->file, chunk->offset, dst, chunk->size))
    return MovieWhy(why, "A chunk at byte %llu cannot be read.", (unsigned long long)chunk->offset);
  return true;
}
