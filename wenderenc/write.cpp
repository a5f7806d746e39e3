// Writing the file: the header, the frame size and type tables, the tree
// block, and every frame's palette chunk, sound chunks and video bits.
#include <stdio.h>
#include <string.h>

#include "wenderenc/session.h"

namespace {

// Frame offsets are 32-bit: a file stops short of 4 GB.
constexpr uint32_t kMaxFile = 0xFFF00000u;

// A zero-byte read succeeds without seeking, so a frame with no ops needs no valid offset or
// buffer; otherwise every requested byte must arrive.
bool ReadSpool(FILE* f, uint64_t offset, void* dst, size_t bytes) {
  return !bytes || (!fseeko(f, (off_t)offset, SEEK_SET) && fread(dst, 1, bytes, f) == bytes);
}

// Whether some 16-bit value is the value of no leaf of the four trees
// (leaves that stand for a recent value count as 0): decoders mark their
// trees' inner nodes with such a value.
bool MarkerLeft(HuffEncoder* const trees[WMK_TREES]) {
  std::vector<uint8_t> used(65536, 0);
  for (uint32_t t = 0; t < WMK_TREES; t++) {
    const HuffEncoder* h = trees[t];
    for (uint32_t v = 0; v < 65536; v++) {
      // Values with no code, or with length 255, are not leaves and leave their flag clear.
      if (h->symbols[v] == HUFF_NO_CODE || h->lengths[v] == 255) continue;
      const bool escape = v == h->escapes[0] || v == h->escapes[1] || v == h->escapes[2];
      used[escape ? 0 : v] = 1;
    }
  }
  for (uint8_t u : used)
    if (!u) return true;
  return false;
}

}  // namespace

bool WmkWriteFile(WendMake* m, KORFile* out) {
  const bool ring = m->flags & WENDMAKE_RING;
  // A ring file has one more entry than it has frames: the header still counts m->frames, while
  // the size and type tables hold every entry.
  const uint32_t entries = m->frames + (ring ? 1 : 0);
  std::vector<uint32_t> sizes(entries);
  std::vector<uint8_t> types(entries);
  // Zeros reserve room for the header and the tables, 5 bytes per entry (a 4-byte size and a type
  // byte); their values are known only after the last frame.
  static const uint8_t zeros[WMK_HEADER_BYTES] = {};
  KORFilePut(out, zeros, WMK_HEADER_BYTES);
  for (uint32_t i = 0; i < entries; i++) KORFilePut(out, zeros, 5);

  int32_t treeSize[WMK_TREES];
  const uint32_t treeStart = KORFileGetPos(out);
  for (uint32_t t = 0; t < WMK_TREES; t++) {
    HuffSetOutput(m->trees[t], out);
    treeSize[t] = WmkBuildTree(m->trees[t]);
    if (treeSize[t] < 0) {
      WmkError(m, "The frames hold too many different values for the Wender trees.");
      return false;
    }
  }
  if (!MarkerLeft(m->trees)) {
    WmkError(m, "The frames use every 16-bit value in their trees; a decoder needs one free.");
    return false;
  }
  KORFileByteAlign(out);
  // Frame 0 on a 4-byte boundary; the tree block's spare bytes are ignored.
  KORFileAlign(out, 4);
  // treeBytes includes the alignment padding, so the tree block ends where frame 0 begins.
  const uint32_t treeBytes = KORFileGetPos(out) - treeStart;

  uint32_t soundMax[WMK_TRACKS] = {};
  std::vector<WmkOp> ops;
  std::vector<uint8_t> buffer;
  for (uint32_t k = 0; k < entries; k++) {
    // A nonzero answer from the progress callback cancels the write: the session is marked failed
    // and the header stays zeros.
    if (WmkProgress(m, "Writing", k + 1, entries)) {
      m->failed = 1;
      return false;
    }
    const WmkFrameOut& o = m->out[k];
    const uint32_t start = KORFileGetPos(out);
    uint8_t type = 0;
    if (o.paletteBytes) {
      // The palette chunk fills whole 4-byte units and starts with its unit count; e.g. 10 command
      // bytes give (1 + 10 + 3) / 4 = 3 units, which is 12 bytes with one zero of padding.
      const uint32_t units = (1 + o.paletteBytes + 3) / 4;
      buffer.assign(units * 4, 0);
      buffer[0] = (uint8_t)units;
      if (!ReadSpool(m->spool, o.paletteOffset, &buffer[1], o.paletteBytes)) goto unreadable;
      KORFilePut(out, buffer.data(), (int32_t)buffer.size());
      type |= 1;
    }
    for (uint32_t t = 0; t < WMK_TRACKS; t++) {
      const WmkChunk& c = o.sound[t];
      if (!c.length) continue;
      buffer.resize(c.length);
      KORFileSetPos(m->soundSpool, c.offset);
      if (KORFileGet(m->soundSpool, buffer.data(), (int32_t)c.length) != (int32_t)c.length) goto unreadable;
      KORFilePut(out, buffer.data(), (int32_t)c.length);
      // Type bit 0 marks a palette chunk and bit 1 + t a chunk of track t; soundMax keeps each
      // track's largest decoded size for the header.
      type |= (uint8_t)(2u << t);
      if (c.decoded > soundMax[t]) soundMax[t] = c.decoded;
    }
    ops.resize(o.ops);
    if (!ReadSpool(m->spool, o.opsOffset, ops.data(), (size_t)o.ops * sizeof(WmkOp))) goto unreadable;
    // Every tree's record of recent values starts afresh at each frame.
    for (HuffEncoder* h : m->trees) HuffInitLasts(h);
    for (WmkOp op : ops) {
      // A tree number of WMK_TREES or more means raw bits: the low 16 bits are written, and bits
      // 24-31 give their count.
      const uint32_t tree = op >> 16 & 0xFF;
      if (tree < WMK_TREES) {
        if (HuffEncode(m->trees[tree], op & 0xFFFF) < 0) {
          WmkError(m, "Internal error: a value without a code.");
          return false;
        }
      } else {
        KORFilePutBits(out, op & 0xFFFF, (int32_t)(op >> 24));
      }
    }
    KORFileAlign(out, 4);
    // The position is checked against the 32-bit limit, and against start to catch a wrap, before
    // the frame's size is stored.
    if (KORFileGetPos(out) > kMaxFile || KORFileGetPos(out) < start) {
      WmkError(m, "The Wender file would be larger than 4 GB.");
      return false;
    }
    sizes[k] = KORFileGetPos(out) - start;
    types[k] = type;
  }

  {
    uint8_t h[WMK_HEADER_BYTES];
    uint32_t* w = (uint32_t*)h;
    memcpy(h, m->flags & WENDMAKE_WDR2 ? "WDR2" : "WDR4", 4);
    w[1] = m->width;
    w[2] = m->height;
    w[3] = m->frames;
    w[4] = (uint32_t)m->rate;
    // Flag word: bit 0 ring, bit 1 WENDMAKE_INTERLACE, bit 2 WENDMAKE_DOUBLE.
    w[5] = (ring ? 1u : 0u) | (m->flags & WENDMAKE_INTERLACE ? 2u : 0u) | (m->flags & WENDMAKE_DOUBLE ? 4u : 0u);
    for (uint32_t t = 0; t < WMK_TRACKS; t++) w[6 + t] = soundMax[t];
    w[13] = treeBytes;
    for (uint32_t t = 0; t < WMK_TREES; t++) w[14 + t] = (uint32_t)treeSize[t];
    for (uint32_t t = 0; t < WMK_TRACKS; t++) w[18 + t] = m->sound[t] ? m->sound[t]->descriptor : 0;
    w[25] = 0;
    // The start of the file is rewritten last: the header words, then every entry's size, then the
    // type bytes in one run.
    KORFileSetPos(out, 0);
    for (uint32_t i = 0; i < WMK_HEADER_BYTES / 4; i++) KORFilePut32(out, w[i]);
    for (uint32_t s : sizes) KORFilePut32(out, s);
    KORFilePut(out, types.data(), (int32_t)entries);
    KORFileFlush(out, 0);
  }
  return true;

unreadable:
  WmkError(m, "Error reading back a temporary file of the encoder.");
  return false;
}
