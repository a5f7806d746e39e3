// MOV / MP4 files: the box tree, the movie box and the tracks' sample tables.
#include <stdio.h>
#include <string.h>

#include "korutil/qt.h"

// QtOpen refuses a larger movie box before allocating it, so every table allocated from its boxes
// stays well inside the int32_t size that kormalloc takes.
enum { kMostMoov = 64 << 20 };  // bytes of a movie box read into memory

// A box already in memory: type is the FourCC from the header, body starts after the 8- or 16-byte
// header, and size leaves the header out.
struct Box {
  uint32_t type;
  const uint8_t* body;
  uint32_t size;  // body bytes
};

// The next box of [*p, end). False at the end, and with *bad set when a
// box's size runs past its parent.
static bool NextBox(const uint8_t** p, const uint8_t* end, Box* b, bool* bad) {
  // Fewer than 8 bytes cannot hold a header, so 1 to 7 loose bytes end the walk without setting
  // *bad.
  const uint64_t left = (uint64_t)(end - *p);
  if (left < 8) return false;
  uint64_t size = KorBe32(*p);
  uint32_t head = 8;
  b->type = KorBe32(*p + 4);
  // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes; a parent with
  // fewer than 16 bytes left for it is bad.
  if (size == 1) {
    if (left < 16) return !(*bad = true);
    size = KorBe64(*p + 8);
    head = 16;
  } else if (size == 0) {
    size = left;  // to the end of the parent
  }
  // A size smaller than its own header or larger than what the parent has left is bad: with 20
  // bytes left, a size of 24 stops the walk with *bad set and *p not moved.
  if (size < head || size > left) return !(*bad = true);
  b->body = *p + head;
  // This cannot truncate, because size is at most left and every caller passes a parent whose size
  // fits uint32_t.
  b->size = (uint32_t)(size - head);
  *p += size;
  return true;
}

// Finds the first child of the given type, searching from `skip` bytes into the parent body; it
// fills *out and returns the body, or null. A box that runs past the parent ends the search as not
// found.
static const uint8_t* Child(const Box& parent, uint32_t type, Box* out, uint32_t skip = 0) {
  const uint8_t* p = parent.body + skip;
  bool bad = false;
  while (NextBox(&p, parent.body + parent.size, out, &bad))
    if (out->type == type) return out->body;
  return nullptr;
}

// Every box of the containers the reader enters lies inside its parent.
static bool TreeFits(const uint8_t* body, uint32_t size, int depth) {
  // Only these containers are entered, to at most nine levels; any other box is checked only
  // against its own parent.
  static const uint32_t kContainers[] = {FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"),
                                         FourCC("edts")};
  const uint8_t* p = body;
  Box b;
  bool bad = false;
  while (NextBox(&p, body + size, &b, &bad)) {
    for (uint32_t c : kContainers)
      if (b.type == c && (depth > 8 || !TreeFits(b.body, b.size, depth + 1))) return false;
  }
  // bad is set only when NextBox stopped on a box that does not fit, so a clean end or a few loose
  // bytes still passes.
  return !bad;
}

// Frees only the tables this track allocated; stco, stsz, stss and entry point into the movie box.
// Zeroing matters because ParseTrackBody fills only the fields it finds, and the next trak reuses
// an uncounted slot.
static void FreeTrack(QtTrack* t) {
  korfree(t->runs);
  korfree(t->times);
  korfree(t->offsets);
  korfree(t->edits);
  memset(t, 0, sizeof *t);
}

// Accepts null and a partly built movie. QtOpen calls it on every failure path, even before the
// file opened, and only counted tracks are freed here.
void QtClose(QtMovie* m) {
  if (!m) return;
  MovieFileClose(&m->file);
  for (uint32_t i = 0; i < m->trackCount; i++) FreeTrack(&m->tracks[i]);
  korfree(m->moov);
  memset(m, 0, sizeof *m);
  korfree(m);
}

// A table of `count` entries of `entry` bytes after `head` bytes of box.
static bool Table(const Box& b, uint32_t head, uint32_t entry, uint32_t* count, const char* what, char* why) {
  // Checks that *count entries fit after head bytes by dividing the space rather than multiplying
  // the count, which cannot overflow: a 40-byte box with head 8 and 8-byte entries allows at most
  // 4.
  if (b.size < head) return MovieWhy(why, "The %s box is too short.", what);
  if (*count > (b.size - head) / entry) return MovieWhy(why, "The %s table runs past its box.", what);
  return true;
}

// Reads an stts or ctts box: version and flags, a 32-bit count, then pairs of count and value.
// Values are sign-extended from 32 bits so negative ctts offsets keep their sign. An empty table
// leaves *out null.
static bool Runs(const Box& b, QtRun** out, uint32_t* n, const char* what, char* why) {
  if (b.size < 8) return MovieWhy(why, "The %s box is too short.", what);
  uint32_t count = KorBe32(b.body + 4);
  if (!Table(b, 8, 8, &count, what, why)) return false;
  *n = count;
  if (!count) return true;
  *out = (QtRun*)kormalloc((int32_t)(count * sizeof(QtRun)));
  if (!*out) return MovieWhy(why, "Out of memory");
  for (uint32_t i = 0; i < count; i++) {
    (*out)[i].count = KorBe32(b.body + 8 + 8 * i);
    (*out)[i].value = (int32_t)KorBe32(b.body + 12 + 8 * i);
  }
  return true;
}

// Only stsd is required. Any other table that is missing leaves its fields zero, and the sample
// functions read zero fields as no chunks or samples.
static bool ParseSampleTable(QtTrack* t, const Box& stbl, char* why) {
  Box b;
  // stsd needs its version and flags and a nonzero entry count; only the first entry, right after
  // those 8 bytes, is kept.
  if (!Child(stbl, FourCC("stsd"), &b) || b.size < 8 || !KorBe32(b.body + 4))
    return MovieWhy(why, "A track has no sample description.");
  {
    Box stsd = b, e;
    const uint8_t* p = stsd.body + 8;
    bool bad = false;
    if (!NextBox(&p, stsd.body + stsd.size, &e, &bad)) return MovieWhy(why, "A sample description runs past its box.");
    t->format = e.type;
    t->entry = e.body;
    t->entrySize = e.size;
  }
  // co64 is looked for only when stco is absent, and the flag tells QtChunkOffset the entry width.
  // A box too short to hold its count gets a count of 0, and Table then rejects it as too short.
  if (Child(stbl, FourCC("stco"), &b) || (t->co64 = Child(stbl, FourCC("co64"), &b) != nullptr)) {
    uint32_t count = b.size >= 8 ? KorBe32(b.body + 4) : 0;
    if (!Table(b, 8, t->co64 ? 8 : 4, &count, "chunk offset", why)) return false;
    t->stco = b.body + 8;
    t->chunkCount = count;
  }
  if (Child(stbl, FourCC("stsz"), &b)) {
    if (b.size < 12) return MovieWhy(why, "The sample size box is too short.");
    t->sampleSize = KorBe32(b.body + 4);
    t->sampleCount = KorBe32(b.body + 8);
    t->fieldBits = 32;
    // A nonzero constant size means no per-sample table follows, so only a variable table is
    // checked against the box.
    if (!t->sampleSize && !Table(b, 12, 4, &t->sampleCount, "sample size", why)) return false;
    t->stsz = b.body + 12;
  } else if (Child(stbl, FourCC("stz2"), &b)) {
    if (b.size < 12) return MovieWhy(why, "The sample size box is too short.");
    // The field size is the last of the 4 bytes after version and flags.
    t->fieldBits = b.body[7];
    t->sampleCount = KorBe32(b.body + 8);
    if (t->fieldBits != 4 && t->fieldBits != 8 && t->fieldBits != 16)
      return MovieWhy(why, "Sample sizes of %u bits cannot be read.", t->fieldBits);
    // The product is taken in 64 bits so that a huge count cannot wrap.
    if ((uint64_t)t->sampleCount * t->fieldBits / 8 > b.size - 12) return MovieWhy(why, "The sample size table runs past its box.");
    t->stsz = b.body + 12;
  }
  if (Child(stbl, FourCC("stsc"), &b)) {
    uint32_t count = b.size >= 8 ? KorBe32(b.body + 4) : 0;
    if (!Table(b, 8, 12, &count, "sample-to-chunk", why)) return false;
    if (count) {
      t->runs = (QtChunkRun*)kormalloc((int32_t)(count * sizeof(QtChunkRun)));
      if (!t->runs) return MovieWhy(why, "Out of memory");
    }
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* e = b.body + 8 + 12 * i;
      const uint32_t first = KorBe32(e);
      // Runs start at chunk 1 and go up.
      if (!first || (i && first - 1 <= t->runs[i - 1].firstChunk))
        return MovieWhy(why, "The sample-to-chunk table is out of order.");
      // Runs are stored 0-based so that the next run's firstChunk is where this one ends: entries
      // starting at chunks 1 and 5 give runs over chunks 0 to 3 and from 4 onward.
      t->runs[i] = {first - 1, KorBe32(e + 4), KorBe32(e + 8)};
    }
    t->runCount = count;
  }
  // When stts is missing there are no durations, and QtSampleTimes then advances each sample by 1.
  if (Child(stbl, FourCC("stts"), &b) && !Runs(b, &t->times, &t->timeCount, "time-to-sample", why)) return false;
  if (Child(stbl, FourCC("ctts"), &b) && !Runs(b, &t->offsets, &t->offsetCount, "composition offset", why)) return false;
  if (Child(stbl, FourCC("stss"), &b)) {
    uint32_t count = b.size >= 8 ? KorBe32(b.body + 4) : 0;
    if (!Table(b, 8, 4, &count, "sync sample", why)) return false;
    t->stss = b.body + 8;
    t->syncCount = count;
  }
  return true;
}

// Fills the next track slot; the slot counts only when the track has
// pictures or sound to read.
static bool ParseTrackBody(QtMovie* m, const Box& trak, char* why) {
  // Writes straight into the next free slot. The slot is zero because QtOpen cleared the movie and
  // ParseTrack clears any slot it did not count.
  QtTrack* t = &m->tracks[m->trackCount];
  Box b, mdia, minf, stbl;
  // A version 1 tkhd has 64-bit creation and modification times. This moves the id from offset 12
  // to 20, and the duration from 20 to a 64-bit field at 28.
  if (Child(trak, FourCC("tkhd"), &b) && b.size >= 4) {
    const bool v1 = b.body[0] == 1;
    if (b.size >= (v1 ? 36u : 24u)) {
      t->id = KorBe32(b.body + (v1 ? 20 : 12));
      t->trackDuration = v1 ? KorBe64(b.body + 28) : KorBe32(b.body + 20);
    }
  }
  Box edts;
  // elst version 1 entries are 20 bytes (64-bit duration and media time) and version 0 entries 12;
  // the rate that ends each entry is not read.
  if (Child(trak, FourCC("edts"), &edts) && Child(edts, FourCC("elst"), &b) && b.size >= 8) {
    const bool v1 = b.body[0] == 1;
    uint32_t count = KorBe32(b.body + 4);
    if (!Table(b, 8, v1 ? 20 : 12, &count, "edit list", why)) return false;
    if (count) {
      t->edits = (QtEdit*)kormalloc((int32_t)(count * sizeof(QtEdit)));
      if (!t->edits) return MovieWhy(why, "Out of memory");
    }
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* e = b.body + 8 + (v1 ? 20 : 12) * i;
      t->edits[i].duration = v1 ? KorBe64(e) : KorBe32(e);
      // mediaTime is sign-extended in both versions, so the -1 of an empty edit survives.
      t->edits[i].mediaTime = v1 ? (int64_t)KorBe64(e + 8) : (int32_t)KorBe32(e + 4);
    }
    t->editCount = count;
  }
  // A trak without mdia, minf or stbl, or with another handler, returns success without being
  // counted. ParseTrack then frees what was read, and the slot is reused.
  if (!Child(trak, FourCC("mdia"), &mdia)) return true;  // nothing to play: skipped
  // mdhd widens the same way as tkhd: in version 1 the time scale is at 20 and a 64-bit duration
  // at 24, instead of 12 and 16.
  if (Child(mdia, FourCC("mdhd"), &b) && b.size >= 4) {
    const bool v1 = b.body[0] == 1;
    if (b.size >= (v1 ? 32u : 20u)) {
      t->timeScale = KorBe32(b.body + (v1 ? 20 : 12));
      t->mediaDuration = v1 ? KorBe64(b.body + 24) : KorBe32(b.body + 16);
    }
  }
  // The handler type follows version and flags and a 4-byte pre-defined field.
  if (Child(mdia, FourCC("hdlr"), &b) && b.size >= 12) t->handler = KorBe32(b.body + 8);
  if (!Child(mdia, FourCC("minf"), &minf) || !Child(minf, FourCC("stbl"), &stbl)) return true;
  if (t->handler != FourCC("vide") && t->handler != FourCC("soun")) {
    t->handler = 0;
    return true;
  }
  // A zero media time scale would divide by zero when times are converted, so a playable track
  // without one fails the whole open.
  if (!t->timeScale) return MovieWhy(why, "A track has no time scale.");
  if (!ParseSampleTable(t, stbl, why)) return false;
  m->trackCount++;
  return true;
}

// Frees a slot that was not counted, on success and on failure alike, so the next trak starts from
// zero. Counted slots are left for QtClose.
static bool ParseTrack(QtMovie* m, const Box& trak, char* why) {
  const uint32_t before = m->trackCount;
  const bool ok = ParseTrackBody(m, trak, why);
  if (m->trackCount == before) FreeTrack(&m->tracks[before]);
  return ok;
}

// Walks the top-level boxes straight from the file, reads the first moov into memory, checks its
// tree and then parses each top-level trak in order. Each check runs only while ok holds, so why
// keeps the first reason.
QtMovie* QtOpen(const char* name, char* why) {
  QtMovie* m = (QtMovie*)kormalloc(sizeof(QtMovie));
  if (!m) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  memset(m, 0, sizeof *m);
  if (!MovieFileOpen(&m->file, name)) {
    m->file.fd = PLAT_FILE_INVALID;
    MovieWhy(why, "The file cannot be opened.");
    QtClose(m);
    return nullptr;
  }
  // The top-level boxes: find the movie box; fragments are refused.
  uint64_t pos = 0, moov = 0, moovSize = 0;
  bool fragments = false, any = false;
  while (pos + 8 <= m->file.size) {
    uint8_t h[16];
    if (!MovieFileRead(&m->file, pos, h, 8)) break;
    uint64_t size = KorBe32(h);
    uint32_t head = 8;
    const uint32_t type = KorBe32(h + 4);
    if (size == 1) {
      if (!MovieFileRead(&m->file, pos + 8, h + 8, 8)) break;
      size = KorBe64(h + 8);
      head = 16;
    } else if (size == 0) {
      size = m->file.size - pos;
    }
    if (size < head) break;
    // The first top-level box must be one of these types, or the file is not taken as a movie;
    // after that, any type is stepped over.
    const bool known = type == FourCC("ftyp") || type == FourCC("moov") || type == FourCC("mdat") ||
                       type == FourCC("free") || type == FourCC("skip") || type == FourCC("wide") ||
                       type == FourCC("moof") || type == FourCC("pnot") || type == FourCC("uuid");
    if (!any && !known) break;  // not a movie
    any = true;
    // Only the first moov is used, and it must lie wholly inside the file, even though a cut-off
    // last box is otherwise tolerated.
    if (type == FourCC("moov") && !moov) {
      if (size > m->file.size - pos) {
        MovieWhy(why, "The movie box runs past the end of the file.");
        QtClose(m);
        return nullptr;
      }
      moov = pos + head;
      moovSize = size - head;
    }
    if (type == FourCC("moof")) fragments = true;
    // A box running past the end stops the walk without failing, so a truncated media box after
    // the movie box still opens.
    if (size > m->file.size - pos) break;  // a cut-off last box (usually media data)
    pos += size;
  }
  if (!any) {
    MovieWhy(why, "The file is not a QuickTime or MP4 movie.");
    QtClose(m);
    return nullptr;
  }
  if (!moov) {
    MovieWhy(why, fragments ? "Fragmented movies cannot be read." : "The movie has no movie box.");
    QtClose(m);
    return nullptr;
  }
  if (moovSize > kMostMoov) {
    MovieWhy(why, "A movie box of %llu bytes is larger than this reader takes.", (unsigned long long)moovSize);
    QtClose(m);
    return nullptr;
  }
  m->moovSize = (uint32_t)moovSize;
  // moovSize is at most kMostMoov here, so the int32_t cast cannot overflow.
  m->moov = (uint8_t*)kormalloc((int32_t)moovSize + 1);
  if (!m->moov || !MovieFileRead(&m->file, moov, m->moov, (uint32_t)moovSize)) {
    MovieWhy(why, m->moov ? "The movie box cannot be read." : "Out of memory");
    QtClose(m);
    return nullptr;
  }
  const Box top = {FourCC("moov"), m->moov, m->moovSize};
  Box b;
  bool ok = true;
  if (Child(top, FourCC("cmov"), &b)) ok = MovieWhy(why, "Compressed movie headers cannot be read.");
  if (ok && !TreeFits(m->moov, m->moovSize, 0)) ok = MovieWhy(why, "A box runs past the end of its parent.");
  if (ok && (fragments || Child(top, FourCC("mvex"), &b)))
    ok = MovieWhy(why, "Fragmented movies cannot be read.");
  // mvhd uses the same version 1 layout as mdhd: the time scale at 20 and a 64-bit duration at 24.
  if (ok && Child(top, FourCC("mvhd"), &b) && b.size >= 4) {
    const bool v1 = b.body[0] == 1;
    if (b.size >= (v1 ? 32u : 20u)) {
      m->timeScale = KorBe32(b.body + (v1 ? 20 : 12));
      m->duration = v1 ? KorBe64(b.body + 24) : KorBe32(b.body + 16);
    }
  }
  if (ok && !m->timeScale) ok = MovieWhy(why, "The movie has no time scale.");
  const uint8_t* p = m->moov;
  bool bad = false;
  // Traks beyond QT_MAX_TRACKS are ignored, not failed. A loose box among the top-level children
  // is reported after the loop.
  while (ok && NextBox(&p, m->moov + m->moovSize, &b, &bad)) {
    if (b.type != FourCC("trak")) continue;
    if (m->trackCount >= QT_MAX_TRACKS) break;
    ok = ParseTrack(m, b, why);
  }
  if (ok && bad) ok = MovieWhy(why, "A box runs past the end of its parent.");
  if (!ok) {
    QtClose(m);
    return nullptr;
  }
  return m;
}

// n counts down on matching tracks only: with handler soun and n = 1 it returns the index of the
// second sound track, whatever lies between.
int QtFindTrack(const QtMovie* m, uint32_t handler, uint32_t n) {
  for (uint32_t i = 0; i < m->trackCount; i++)
    if (m->tracks[i].handler == handler && n-- == 0) return (int)i;
  return -1;
}

// A constant size is returned for any index. With 4-bit fields, even indices take the high nibble
// and odd ones the low, so index 3 is the low nibble of byte 1.
uint32_t QtSampleSize(const QtTrack* t, uint32_t i) {
  if (t->sampleSize) return t->sampleSize;
  if (i >= t->sampleCount || !t->stsz) return 0;
  switch (t->fieldBits) {
    case 32: return KorBe32(t->stsz + 4 * (size_t)i);
    case 16: return KorBe16(t->stsz + 2 * (size_t)i);
    case 8: return t->stsz[i];
    default: return i & 1 ? t->stsz[i / 2] & 15 : t->stsz[i / 2] >> 4;
  }
}

// Entries are 8 bytes when co64 was found and 4 otherwise; chunkCount was checked against the box,
// so any index below it lies inside.
uint64_t QtChunkOffset(const QtTrack* t, uint32_t chunk) {
  if (chunk >= t->chunkCount) return 0;
  return t->co64 ? KorBe64(t->stco + 8 * (size_t)chunk) : KorBe32(t->stco + 4 * (size_t)chunk);
}

// Without edits the movie time is only rescaled: at movie scale 600 and media scale 44100, time
// 300 gives 22050. With edits, the edit covering the time gives its media start plus the rescaled
// offset into it. The 128-bit product keeps large times from overflowing.
int64_t QtMediaTime(const QtMovie* m, const QtTrack* t, int64_t movieTime) {
  if (movieTime < 0) movieTime = 0;
  const uint64_t ts = m->timeScale ? m->timeScale : 1;
  if (!t->editCount) return (int64_t)((__int128)movieTime * t->timeScale / ts);
  uint64_t at = 0;
  for (uint32_t i = 0; i < t->editCount; i++) {
    const QtEdit& e = t->edits[i];
    // Edits lie end to end in movie time, and at holds the start of the current one.
    if ((uint64_t)movieTime < at + e.duration) {
      if (e.mediaTime < 0) return -1;
      return e.mediaTime + (int64_t)((__int128)((uint64_t)movieTime - at) * t->timeScale / ts);
    }
    at += e.duration;
  }
  return INT64_MAX;  // past the edits: the last picture stays
}

// Treats the sample entry as a box whose children start after the caller's fixed fields, for
// example 28 bytes for a version 0 sound entry.
const uint8_t* QtEntryBox(const QtTrack* t, uint32_t skip, uint32_t type, uint32_t* size) {
  if (!t->entry || t->entrySize < skip) return nullptr;
  const Box entry = {t->format, t->entry, t->entrySize};
  Box b;
  if (!Child(entry, type, &b, skip)) return nullptr;
  *size = b.size;
  return b.body;
}

// The next MPEG-4 descriptor of [*p, end): its tag, body and size.
static bool Descriptor(const uint8_t** p, const uint8_t* end, uint32_t* tag, const uint8_t** body, uint32_t* size) {
  if (end - *p < 2) return false;
  *tag = *(*p)++;
  uint32_t n = 0;
  for (int i = 0; i < 4; i++) {
    if (*p >= end) return false;
    const uint8_t b = *(*p)++;
    n = n << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (n > (uint64_t)(end - *p)) return false;
  *body = *p;
  *size = n;
  *p += n;
  return true;
}

// AAC and the other codings of an elementary stream descriptor.
static const char* EsName(const QtTrack* t, uint32_t skip, char* out, uint32_t outSize) {
  // The esds body is 4 bytes of version and flags, then an ES descriptor (tag 3) whose first two
  // bytes are the stream id and whose third is its flags.
  uint32_t size = 0;
  const uint8_t* e = QtEntryBox(t, skip, FourCC("esds"), &size);
  if (!e || size < 4) return nullptr;
  const uint8_t *p = e + 4, *end = e + size, *body;
  uint32_t tag, n;
  if (!Descriptor(&p, end, &tag, &body, &n) || tag != 3 || n < 3) return nullptr;
  const uint8_t flags = body[2];
  // Optional fields: a stream it depends on, a URL, an OCR stream.
  p = body + 3 + (flags & 0x80 ? 2 : 0);
  if (flags & 0x40) {
    if (p >= body + n) return nullptr;
    // The URL is a length byte followed by that many bytes.
    p += 1 + *p;
  }
  p += flags & 0x20 ? 2 : 0;
  end = body + n;
  // The decoder config descriptor (tag 4) starts with the object type and has 13 fixed bytes
  // before any decoder-specific info.
  if (p > end || !Descriptor(&p, end, &tag, &body, &n) || tag != 4 || n < 13) return nullptr;
  const uint32_t object = body[0];
  if (object == 0x40 || object == 0x66 || object == 0x67 || object == 0x68) {
    static const char* const kAac[] = {"", "Main", "LC", "SSR", "LTP", "HE", "", "", "", "", "", "", "", "",
                                       "", "", "", "ER LC", "", "", "", "", "", "ER LD", "", "", "", "", "",
                                       "HE v2"};
    const uint8_t* q = body + 13;
    uint32_t aot = 0;
    // The audio object type is the top 5 bits of the first byte of the decoder-specific info (tag
    // 5): 0x12 gives 2, LC.
    if (Descriptor(&q, body + n, &tag, &body, &n) && tag == 5 && n >= 1) aot = body[0] >> 3;
    // A type that is out of the table or unnamed in it falls back to plain AAC.
    const char* profile = aot < sizeof kAac / sizeof *kAac && kAac[aot][0] ? kAac[aot] : nullptr;
    if (profile) snprintf(out, outSize, "AAC (%s)", profile);
    else snprintf(out, outSize, "AAC");
    return out;
  }
  if (object == 0x69 || object == 0x6B) return snprintf(out, outSize, "MPEG audio (MP3)"), out;
  if (object == 0x20) return snprintf(out, outSize, "MPEG-4 Visual"), out;
  return nullptr;
}

// mp4a and mp4v are named through their esds where it can be read; otherwise, and for every other
// format, the FourCC table decides.
const char* QtCodingName(const QtTrack* t, char* out, uint32_t outSize) {
  static const struct {
    char code[5];
    const char* name;
  } kNames[] = {{"hvc1", "HEVC (H.265)"}, {"hev1", "HEVC (H.265)"}, {"mp4v", "MPEG-4 Visual"},
                {"apch", "ProRes"},       {"apcn", "ProRes"},       {"apcs", "ProRes"},
                {"apco", "ProRes"},       {"ap4h", "ProRes"},       {"ac-3", "AC-3"},
                {"ec-3", "E-AC-3"},       {".mp3", "MP3"},          {"alac", "ALAC"},
                {"fLaC", "FLAC"},         {"samr", "AMR"},          {"dvh1", "Dolby Vision"},
                {"s263", "H.263"},        {"h263", "H.263"},        {"vvc1", "VVC (H.266)"}};
  if (t->format == FourCC("mp4a") || t->format == FourCC("mp4v")) {
    // skip is where the child boxes begin: 78 bytes for a visual entry, and for sound 28, 44 or 64
    // bytes by the version at offset 8.
    const uint32_t skip = t->format == FourCC("mp4v") ? 78 : t->entrySize >= 10 && KorBe16(t->entry + 8) == 1 ? 44
                                                           : t->entrySize >= 10 && KorBe16(t->entry + 8) == 2 ? 64 : 28;
    if (EsName(t, skip, out, outSize)) return out;
  }
  for (const auto& n : kNames)
    if (FourCC(n.code) == t->format) return snprintf(out, outSize, "%s", n.name), out;
  return nullptr;
}

// Each run covers the chunks up to the next run's first chunk, and the last run goes up to
// chunkCount. Runs at chunks 0 and 2 holding 3 and 1 samples over 5 chunks give 2×3 + 3×1 = 9,
// which is then capped by the size table's count.
uint64_t QtSampleCount(const QtTrack* t) {
  uint64_t count = 0;
  for (uint32_t r = 0; r < t->runCount; r++) {
    const uint32_t end = r + 1 < t->runCount ? t->runs[r + 1].firstChunk : t->chunkCount;
    if (end > t->runs[r].firstChunk) count += (uint64_t)(end - t->runs[r].firstChunk) * t->runs[r].samples;
  }
  return t->sampleCount < count ? t->sampleCount : count;
}

// Samples lie back to back from each chunk's offset, and sizes are taken by the running index. The
// test is written as n <= fileSize - at so the sum cannot overflow. Indices that no chunk reaches
// get zeros.
void QtSampleOffsets(const QtTrack* t, uint64_t fileSize, uint64_t* offset, uint32_t* size, uint32_t count) {
  uint32_t i = 0;
  for (uint32_t r = 0; r < t->runCount && i < count; r++) {
    const uint32_t end = r + 1 < t->runCount ? t->runs[r + 1].firstChunk : t->chunkCount;
    for (uint32_t c = t->runs[r].firstChunk; c < end && i < count; c++) {
      uint64_t at = QtChunkOffset(t, c);
      for (uint32_t k = 0; k < t->runs[r].samples && i < count; k++, i++) {
        const uint32_t n = QtSampleSize(t, i);
        const bool inside = at <= fileSize && n <= fileSize - at;
        offset[i] = inside ? at : 0;
        size[i] = inside ? n : 0;
        at += n;
      }
    }
  }
  for (; i < count; i++) offset[i] = 0, size[i] = 0;
}

// Two cursors run side by side, crun/cused over ctts and run/used over stts. Zero-count stts runs
// are skipped, and a negative duration counts as 0. Once stts runs out its last duration repeats.
// With stts {2×10} and ctts {1×20, 1×0}, pts is 20, 10 and decode is 0, 10, 20.
void QtSampleTimes(const QtTrack* t, uint32_t count, int64_t* pts, int64_t* decode) {
  int64_t time = 0;
  uint32_t run = 0, used = 0, crun = 0, cused = 0;
  for (uint32_t i = 0; i < count; i++) {
    int64_t offset = 0;
    if (crun < t->offsetCount) {
      offset = t->offsets[crun].value;
      if (++cused >= t->offsets[crun].count) crun++, cused = 0;
    }
    if (pts) pts[i] = time + offset;
    if (decode) decode[i] = time;
    int64_t delta = 1;
    while (run < t->timeCount && !t->times[run].count) run++;
    if (run < t->timeCount) {
      delta = t->times[run].value < 0 ? 0 : t->times[run].value;
      if (++used >= t->times[run].count) run++, used = 0;
    } else if (t->timeCount) {
      delta = t->times[t->timeCount - 1].value < 0 ? 0 : t->times[t->timeCount - 1].value;
    }
    time += delta;
  }
  if (decode) decode[count] = time;
}
