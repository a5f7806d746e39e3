// The Vorn container over bytes.
#include "vorn/container.h"

#include <string.h>

#include "common/bytes.h"

// Largest picture side; beyond it the buffers alone would need gigabytes.
static const uint32_t kMaxSide = 16384;
// Most frames in one second: sizes the per-frame history rings.
static const uint64_t kMaxOneSecond = 10000;

extern "C" int VornHeaderRead(const uint8_t* b, VornHeader* hd) {
  memcpy(hd->magic, b, 4);
  uint32_t* f = &hd->dataSize;
  // The ten fields are read little-endian into consecutive uint32_t members from dataSize on, so
  // VornHeader must keep them together in file order. They are filled even when the magic check
  // below fails.
  for (int i = 0; i < 10; i++) f[i] = KorLe32(b + 4 + 4 * i);
  if (memcmp(hd->magic, "VRN", 3) != 0 || hd->magic[3] < 'f' || hd->magic[3] > 'i') return 0;
  return hd->magic[3];
}

extern "C" void VornHeaderWrite(uint8_t* b, const VornHeader* hd) {
  memcpy(b, hd->magic, 4);
  const uint32_t* f = &hd->dataSize;
  for (int i = 0; i < 10; i++) KorPutLe32(b + 4 + 4 * i, f[i]);
}

extern "C" uint32_t VornRevisionFlags(int revision) {
  switch (revision) {
    case 'f':
    case 'g':
      return VORN_FLAG_OLD_CODING | VORN_FLAG_CB_FIRST;
    case 'h':
      return VORN_FLAG_OLD_CODING;
  }
  return 0;
}

extern "C" uint64_t VornTableAt(const VornHeader* hd, uint32_t table, uint32_t track) {
  // The three tables each hold trackCount 4-byte words, one table after another. For example, with
  // 3 tracks, table 2 entry 1 lies 4 * (2 * 3 + 1) = 28 bytes after the header.
  return VORN_HEADER_BYTES + 4 * ((uint64_t)table * hd->trackCount + track);
}

// The index starts right after the three tables, which take 12 bytes per track.
extern "C" uint64_t VornIndexAt(const VornHeader* hd) { return VORN_HEADER_BYTES + 12 * (uint64_t)hd->trackCount; }

// The index holds indexEntries + 1 words.
extern "C" uint64_t VornIndexEnd(const VornHeader* hd) { return VornIndexAt(hd) + 4 * ((uint64_t)hd->indexEntries + 1); }

extern "C" const char* VornHeaderCheck(const VornHeader* hd, int64_t length) {
  if (hd->width == 0 || hd->height == 0 || hd->width > kMaxSide || hd->height > kMaxSide)
    return "The picture size in the file is out of range (1 to 16384 pixels).";
  // The rate is rounded to the nearest whole number of frames before it is compared.
  if (hd->rateDivisor == 0 || ((uint64_t)hd->rate + hd->rateDivisor / 2) / hd->rateDivisor > kMaxOneSecond)
    return "The frame rate in the file is out of range.";
  // This keeps dataSize + 8, the file size used below, within 32 bits.
  if (hd->dataSize > 0xFFFFFFFFu - 8) return "The data size in the file is out of range.";
  // VornIndexCheck reads entries 0 to frames, so frames + 1 words must exist in the index.
  if (hd->frames > hd->indexEntries) return "The file has more frames than its frame index holds.";
  uint64_t fileSize = (uint64_t)hd->dataSize + 8;
  // Every track also has a packet word in every frame.
  if (VornIndexAt(hd) + 4 * (uint64_t)hd->trackCount > fileSize) return "The track count does not fit the file's size.";
  uint64_t indexEnd = VornIndexEnd(hd);
  if (indexEnd > fileSize) return "The frame index runs past the end of the file.";
  // A length of -1 skips this check.
  if (length >= 0 && (uint64_t)length < indexEnd) return "The file ends before the end of its frame index.";
  return nullptr;
}

extern "C" uint32_t VornIndexEntryAt(const uint8_t* index, uint32_t i) { return KorLe32(index + 4 * (size_t)i); }

extern "C" uint32_t VornFrameOffsetAt(const uint8_t* index, uint32_t i) { return VornIndexEntryAt(index, i) & ~1u; }

extern "C" const char* VornIndexCheck(const uint8_t* index, const VornHeader* hd) {
  // Entry 0 is where the first frame starts, which must not lie before the end of the index.
  uint32_t prev = VornFrameOffsetAt(index, 0);
  if (prev < VornIndexEnd(hd)) return "The frame index points into the file's header.";
  uint32_t most = 0;
  for (uint32_t i = 1; i <= hd->frames; i++) {
    uint32_t o = VornFrameOffsetAt(index, i);
    if (o < prev) return "The frame index goes backwards.";
    // The largest gap between consecutive offsets is the largest frame.
    if (o - prev > most) most = o - prev;
    prev = o;
  }
  if ((uint64_t)prev > (uint64_t)hd->dataSize + 8) return "A frame runs past the end of the data.";
  if (most > hd->largestFrame) return "The largest-frame size in the file is smaller than a frame.";
  return nullptr;
}

extern "C" void VornIndexScan(const uint8_t* index, uint32_t frames, uint32_t e, uint32_t* peakBytes,
                              uint32_t* peakFrame, uint32_t* allKey) {
  // Entries of a damaged index may go backwards by their key bits: such a
  // run counts as empty.
  auto span = [index](uint32_t from, uint32_t to) {
    uint32_t a = VornIndexEntryAt(index, from), b = VornIndexEntryAt(index, to);
    return b > a ? b - a : 0u;
  };
  uint32_t best = 0, bestFrame = 0;
  // Every window of e consecutive frames is measured, and the first start with the largest span is
  // kept.
  if (frames > e) {
    for (uint32_t i = 0; i + e + 1 <= frames; i++) {
      uint32_t d = span(i, i + e);
      if (d > best) {
        best = d;
        bestFrame = i;
      }
    }
  }
  if (frames && (frames <= e || best == 0)) {
    // With no full window, or only empty ones, the average over all frames is scaled to e frames.
    // For example, 1000 bytes over 5 frames with e = 25 gives 5000.
    uint64_t v = (uint64_t)span(0, frames) * e / frames;
    best = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
    bestFrame = 0;
  }
  *peakBytes = best;
  *peakFrame = bestFrame;
  *allKey = 1;
  // Bit 0 of entries 0 to frames - 1 must all be set; no frames leaves allKey at 1.
  for (uint32_t i = 0; i < frames; i++)
    if (!(VornIndexEntryAt(index, i) & 1)) *allKey = 0;
}

extern "C" uint32_t VornOneSecond(uint32_t rate, uint32_t divisor) {
  // A divisor of 0 gives 1, and so does a rate that rounds to 0.
  uint32_t e = divisor ? (uint32_t)(((uint64_t)rate + divisor / 2) / divisor) : 1;
  return e < 1 ? 1 : e;
}

extern "C" void VornGeometryOf(uint32_t width, uint32_t height, VornGeometry* g) {
  // Half the picture, rounded up, then padded to a multiple of 8; the luminance plane is twice
  // that. For example, width 100 gives 50, then 56, so pitch 112 and 7 blocks per row.
  g->chromaWidth = ((width + 1) / 2 + 7) & ~7u;
  g->chromaHeight = ((height + 1) / 2 + 7) & ~7u;
  g->pitch = 2 * g->chromaWidth;
  g->rows = 2 * g->chromaHeight;
  g->blocksPerRow = g->pitch / 16;
  g->blockCount = g->blocksPerRow * (g->rows / 16);
}

// Walks the packets: each track's length word offset into at[] (when not
// null), and the packet of `track` into *packet, *packetBytes.
static int64_t Walk(const uint8_t* frame, uint32_t frameBytes, uint32_t trackCount, uint32_t track,
                    uint32_t* offsets, const uint8_t** packet, uint32_t* packetBytes) {
  if (packet) *packet = nullptr;
  if (packetBytes) *packetBytes = 0;
  if (!frame) return -1;
  uint32_t left = frameBytes, at = 0;
  for (uint32_t t = 0; t < trackCount; t++) {
    // Each track needs its own 4-byte length word, even when its packet is empty.
    if (left < 4) return -1;
    if (offsets) offsets[t] = at;
    uint32_t n = KorLe32(frame + at);
    at += 4;
    left -= 4;
    // A packet holds its decoded size word and the coded sound.
    if (n > left || (n != 0 && n < 4)) return -1;
    // An empty packet of the chosen track leaves *packet null.
    if (t == track && n) {
      if (packet) *packet = frame + at;
      if (packetBytes) *packetBytes = n;
    }
    at += n;
    left -= n;
  }
  // This is the offset past the last packet, where the video data begins.
  return at;
}

extern "C" int64_t VornFramePacket(const uint8_t* frame, uint32_t frameBytes, uint32_t trackCount,
                                   uint32_t track, const uint8_t** packet, uint32_t* packetBytes) {
  return Walk(frame, frameBytes, trackCount, track, nullptr, packet, packetBytes);
}

extern "C" int64_t VornFramePackets(const uint8_t* frame, uint32_t frameBytes, uint32_t trackCount, uint32_t* at) {
  // t is always below trackCount, so it never reaches 0xFFFFFFFF and no packet is chosen.
  return Walk(frame, frameBytes, trackCount, 0xFFFFFFFFu, at, nullptr, nullptr);
}
