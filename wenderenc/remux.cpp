// WendMakeRemux: the header, tables and tree block of the input copied, each
// frame's palette chunk and video bits copied, new sound chunks in between.
#include "wenderenc/remux.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "wender/format.h"
#include "wenderenc/session.h"

namespace {

// Frame offsets are 32-bit: a file stops short of 4 GB.
constexpr uint64_t kMaxFile = 0xFFF00000u;
// The most bytes one write moves.
constexpr uint32_t kMaxPiece = 0x7FFFFFFFu;

// Filled by OpenInput and then used by Write. head keeps the input's raw header bytes, which Write
// patches with the new sound fields and writes out as the output's header. Frames are read in
// order, starting just after the tree block.
struct Input {
  FILE* f = nullptr;
  uint64_t size = 0;
  uint8_t head[WMK_HEADER_BYTES];
  WendHeader h;
  uint32_t entries = 0;
  std::vector<uint32_t> sizes;  // as stored, flag bits included
  std::vector<uint8_t> types;
  uint64_t tables = 0;          // offset of the tree block
};

// A zero-length read succeeds without seeking, so an empty size table or tree block passes.
// Otherwise a short read counts as a failure.
bool ReadAt(FILE* f, uint64_t at, void* dst, size_t n) {
  return !n || (!fseeko(f, (off_t)at, SEEK_SET) && fread(dst, 1, n, f) == n);
}

// "NAME: text" to the callback at level 2.
void Report(WendMake* m, const char* name, const char* text) {
  char line[KOR_PATH_SIZE + 200];
  snprintf(line, sizeof line, "%s: %s", name, text);
  WmkError(m, line);
}

// Opens and checks the input: header, tables and that the frames lie within
// the file. Null after a report.
bool OpenInput(WendMake* m, const char* name, Input* in) {
  in->f = fopen(name, "rb");
  if (!in->f) {
    Report(m, name, strerror(errno));
    return false;
  }
  // A pipe or other unseekable input fails here because ftello gives -1; every later read seeks.
  if (fseeko(in->f, 0, SEEK_END) || ftello(in->f) < 0) {
    Report(m, name, "cannot be read (no seekable file).");
    return false;
  }
  in->size = (uint64_t)ftello(in->f);
  if (in->size < WMK_HEADER_BYTES || !ReadAt(in->f, 0, in->head, WMK_HEADER_BYTES) ||
      !WendHeaderRead(in->head, &in->h)) {
    Report(m, name, "is not a Wender file.");
    return false;
  }
  if (const char* why = WendHeaderCheck(&in->h, in->size - WMK_HEADER_BYTES)) {
    char text[160];
    snprintf(text, sizeof text, "is damaged: %s.", why);
    Report(m, name, text);
    return false;
  }
  in->entries = WendHeaderEntries(&in->h);
  // WendHeaderCheck bounds the tables by the file's size.
  std::vector<uint8_t> table((size_t)in->entries * 4);
  in->types.resize(in->entries);
  if (!ReadAt(in->f, WMK_HEADER_BYTES, table.data(), table.size()) ||
      !ReadAt(in->f, WMK_HEADER_BYTES + table.size(), in->types.data(), in->entries)) {
    Report(m, name, "cannot be read (its frame tables).");
    return false;
  }
  in->sizes.resize(in->entries);
  uint64_t total = 0;
  for (uint32_t k = 0; k < in->entries; k++) {
    in->sizes[k] = KorLe32(&table[(size_t)k * 4]);
    // The two flag bits are masked off before adding. The sum is 64-bit, so many large frames
    // cannot wrap it.
    total += in->sizes[k] & ~3u;
  }
  in->tables = WMK_HEADER_BYTES + (uint64_t)in->entries * 5;
  // The frames must fit in what is left once the header, the tables and the tree block are taken
  // from the file's size.
  if (total > in->size - in->tables - in->h.treeBytes) {
    Report(m, name, "is damaged: its frames run past the end of the file.");
    return false;
  }
  // Pieces are copied in one piece each: none may pass 2 GB.
  bool huge = in->h.treeBytes > kMaxPiece;
  // KORFilePut takes an int32_t length, so each piece Write copies must stay below 2^31 bytes.
  for (uint32_t s : in->sizes) huge = huge || (s & ~3u) > kMaxPiece;
  if (huge) {
    Report(m, name, "is damaged: it claims a tree block or a frame of over 2 GB.");
    return false;
  }
  return true;
}

// The compression level that codes a track again in its own format.
int32_t CodingOf(uint32_t descriptor) {
  // Uncompressed tracks give -1 and transform-coded ones 100; other compressed tracks give 0.
  if (!(descriptor & WEND_TRACK_COMPRESSED)) return -1;
  return descriptor & WEND_TRACK_TRANSFORM ? 100 : 0;
}

// The output follows the input's layout: header, then zeroed tables, then the tree block, then the
// frames. The real sizes are known only after each frame is written, so the tables and the patched
// header are written last by seeking back to 0.
bool Write(WendMake* m, Input* in, const char* name, KORFile* out) {
  const uint32_t entries = in->entries;
  KORFilePut(out, in->head, WMK_HEADER_BYTES);
  static const uint8_t zeros[5] = {};
  // These zeros reserve each entry's 4 size bytes and 1 type byte.
  for (uint32_t k = 0; k < entries; k++) KORFilePut(out, zeros, 5);
  std::vector<uint8_t> buffer(in->h.treeBytes);
  if (!ReadAt(in->f, in->tables, buffer.data(), buffer.size())) {
    Report(m, name, "cannot be read (its tree block).");
    return false;
  }
  KORFilePut(out, buffer.data(), (int32_t)buffer.size());

  std::vector<uint32_t> sizes(entries);
  std::vector<uint8_t> types(entries);
  uint32_t soundMax[WMK_TRACKS] = {};
  uint64_t at = in->tables + in->h.treeBytes;
  for (uint32_t k = 0; k < entries; k++) {
    if (WmkProgress(m, "Mixing", k + 1, entries)) {
      m->failed = 1;
      return false;
    }
    const uint32_t bytes = in->sizes[k] & ~3u;
    buffer.resize(bytes);
    WendFrameParts p;
    const char* why = ReadAt(in->f, at, buffer.data(), bytes) ? nullptr : "cannot be read";
    if (!why) why = WendFrameSplit(buffer.data(), bytes, in->types[k], &p);
    if (why) {
      char text[160];
      snprintf(text, sizeof text, "is damaged: frame %u: %s.", k + 1, why);
      Report(m, name, text);
      return false;
    }
    at += bytes;
    const uint32_t start = KORFileGetPos(out);
    uint8_t type = 0;
    if (p.palette) {
      // The palette chunk is copied from the frame's start: paletteBytes plus one more byte.
      KORFilePut(out, buffer.data(), (int32_t)(p.paletteBytes + 1));
      type |= WEND_TYPE_PALETTE;
    }
    const WmkFrameOut& o = m->out[k];
    std::vector<uint8_t> chunk;
    // Sound chunks go between the palette and the video, in track order. Each is read back from
    // the spool at the offset WmkMakeSound recorded for this frame.
    for (uint32_t t = 0; t < WMK_TRACKS; t++) {
      const WmkChunk& c = o.sound[t];
      if (!c.length) continue;
      chunk.resize(c.length);
      KORFileSetPos(m->soundSpool, c.offset);
      if (KORFileGet(m->soundSpool, chunk.data(), (int32_t)c.length) != (int32_t)c.length) {
        WmkError(m, "Error reading back the sound's temporary file.");
        return false;
      }
      KORFilePut(out, chunk.data(), (int32_t)c.length);
      type |= (uint8_t)WEND_TYPE_SOUND(t);
      // For each track, the largest decoded figure is kept; it is written into the header below.
      if (c.decoded > soundMax[t]) soundMax[t] = c.decoded;
    }
    KORFilePut(out, p.video, (int32_t)p.videoBytes);
    // Sizes are whole words (their two low bits are flags).
    KORFileAlign(out, 4);
    // A position below start means the 32-bit position wrapped around.
    if (KORFileGetPos(out) > kMaxFile || KORFileGetPos(out) < start) {
      WmkError(m, "The Wender file would be larger than 4 GB.");
      return false;
    }
    // The input's flag bits carry over. For example, 1001 bytes are padded to 1004, and with flag
    // 1 the stored size is 1005.
    sizes[k] = (KORFileGetPos(out) - start) | (in->sizes[k] & 3u);
    types[k] = type;
  }

  // Bytes 24 + 4t receive the soundMax and bytes 72 + 4t the descriptor, both little-endian. A
  // track with no compressor gets zeros.
  uint8_t* head = in->head;
  for (uint32_t t = 0; t < WMK_TRACKS; t++) {
    const uint32_t descriptor = m->sound[t] ? m->sound[t]->descriptor : 0;
    for (uint32_t i = 0; i < 4; i++) {
      head[24 + 4 * t + i] = (uint8_t)(soundMax[t] >> 8 * i);
      head[72 + 4 * t + i] = (uint8_t)(descriptor >> 8 * i);
    }
  }
  // The real header and tables overwrite the placeholders written first.
  KORFileSetPos(out, 0);
  KORFilePut(out, head, WMK_HEADER_BYTES);
  for (uint32_t s : sizes) KORFilePut32(out, s);
  KORFilePut(out, types.data(), (int32_t)entries);
  KORFileFlush(out, 0);
  return true;
}

}  // namespace

uint32_t WendMakeRemux(const char* in, const char* out, CSFile* const sound[WENDREMUX_TRACKS],
                       uint32_t removeMask, KORCallback callback) {
  WendMake* m = new WendMake();
  m->callback = callback;
  // The compressors are stored before any check, so WmkFree closes them on every failure path too.
  for (uint32_t t = 0; t < WMK_TRACKS; t++) m->sound[t] = sound ? sound[t] : nullptr;
  if (!in || !out || !*out || strlen(out) >= KOR_PATH_SIZE) {
    WmkError(m, "The input or output name is empty or too long.");
    WmkFree(m);
    return 0;
  }
  snprintf(m->name, sizeof m->name, "%s", out);
  Input input;
  bool ok = OpenInput(m, in, &input);
  if (ok) {
    const WendHeader& h = input.h;
    m->frames = h.frames;
    m->period = WendPeriodOf(h.rate);
    m->rate = h.rate;
    m->flags = h.flags & WEND_FILE_RING ? WENDMAKE_RING : 0;
    for (uint32_t t = 0; t < WMK_TRACKS && ok; t++) {
      // A track is left alone when it is replaced, removed, or absent from the input. A track
      // whose soundMax is 0 is skipped as well.
      if (m->sound[t] || (removeMask >> t & 1) || !h.track[t]) continue;
      if (!h.soundMax[t]) continue;  // a track without a chunk holds no sound
      if (!WendTrackUsable(h.track[t])) {
        char text[120];
        snprintf(text, sizeof text, "track %u is in a sound format that cannot be read (remove it).", t);
        Report(m, in, text);
        ok = false;
        break;
      }
      // The input itself is opened again as the source of track t (given as t + 1), coded at
      // CodingOf's level.
      m->sound[t] = CSFileOpen(in, CodingOf(h.track[t]), 0, 0, 0, 0, 0, 0, 0, 0, 0, (int32_t)t + 1, 0, 0,
                               callback);
      if (!m->sound[t]) {
        m->failed = 1;
        ok = false;
      }
    }
  }
  uint32_t size = 0;
  bool anySound = false;
  for (CSFile* c : m->sound) anySound = anySound || c;
  if (ok && anySound && !m->period) {
    Report(m, in, "is untimed: it cannot carry sound, which needs a frame rate.");
    ok = false;
  }
  // The scheduler counts sample frames (rates below 2^24) over the whole
  // length in 64 bits: 2^40 x 10 us (127 days) at most.
  if (ok && anySound && ((uint64_t)m->frames + 1) * m->period >= (uint64_t)1 << 40) {
    Report(m, in, "is damaged: its frame rate and frame count make it too long to carry sound.");
    ok = false;
  }
  // This runs even when no track has sound, because it sizes m->out, which Write indexes for every
  // frame.
  if (ok) ok = WmkMakeSound(m);
  if (ok) {
    char temp[KOR_NAME_SIZE];
    // The temporary file is made in the output's folder, so rename can move it into place.
    KORFile* f = WmkCreateBeside(out, "~WDR", temp);
    if (!f) {
      Report(m, out, "couldn't create the output beside its final name (is the folder writable?).");
      ok = false;
    } else {
      ok = Write(m, &input, in, f);
      // The size is taken before closing; it is the returned value.
      size = KORFileSize(f);
      if (f->write_failed && ok) {
        Report(m, out, "couldn't be written (the disk may be full).");
        ok = false;
      }
      KORFileClose(f);
      // rename() replaces an older file of that name, the input too, in one step.
      if (ok && rename(temp, out)) {
        Report(m, out, strerror(errno));
        ok = false;
      }
      // On failure only the temporary file is erased; out and the input are left as they were.
      if (!ok) KORFileErase(temp);
    }
  }
  // OpenInput's failure paths leave the file open; it is closed here.
  if (input.f) fclose(input.f);
  WmkFree(m);
  return ok ? size : 0;
}
