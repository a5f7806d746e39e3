// WendOpen and WendClose: the source, header, tables and trees, the
// buffering choice (ring or preload), loading, sound tracks and scaling.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "wender/format.h"
#include "wender/internal.h"

static std::atomic<int32_t> g_rateOverride{0};
static std::atomic<uint32_t> g_readSpeed{0};
static thread_local char g_error[192];

void WendSetFrameRate(int32_t fps) { g_rateOverride = fps > 0 ? -(100000 / fps) : fps; }

void WendSetReadSpeed(uint32_t bytesPerSecond) { g_readSpeed = bytesPerSecond; }

const char* WendLastError(void) { return g_error; }

static void SetError(const char* text) { snprintf(g_error, sizeof g_error, "%s", text); }

uint32_t WendTreesMemoryBytes(const uint32_t* capacity) {
  uint64_t n = sizeof(WendTrees) + (uint64_t)WendTreesLookupWords() * 4;
  for (int32_t i = 0; i < WEND_TREE_COUNT; i++)
    n += ((uint64_t)capacity[i] + WendTreePoolWords(capacity[i])) * 4;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
}

// Frees what the Wend holds; the record itself stays.
static void Release(Wend* w) {
  for (int32_t n = 0; n < WEND_TRACKS; n++) WendTrackClose(w, n);
  if (w->file != PLAT_FILE_INVALID && w->ownFile) PlatFileClose(w->file);
  w->file = PLAT_FILE_INVALID;
  WendFree(w, w->target);
  w->target = nullptr;
  WendFree(w, w->trees);
  w->trees = nullptr;
  WendFree(w, w->sizes);
  w->sizes = nullptr;
  w->types = nullptr;
  if (!w->image) WendFree(w, w->io);
  w->io = nullptr;
  WendFree(w, w->ring.mem);
  w->ring.mem = nullptr;
}

static Wend* Fail(Wend* w, const char* log, const char* why) {
  if (log) WendLog(log);
  SetError(why);
  if (w) {
    Release(w);
    int32_t caller = w->callerMemory;
    memset(w, 0, sizeof *w);
    if (!caller) WendFree(nullptr, w);
  }
  return nullptr;
}

// Reads n bytes of the header part of the file (sequentially from the
// base), or copies them from the image. 0 when they are not all there.
static int32_t ReadHead(Wend* w, uint64_t at, void* dst, uint64_t n) {
  if (w->image) {
    if (w->dataBytes != UINT64_MAX && (at > w->dataBytes || n > w->dataBytes - at)) return 0;
    memcpy(dst, w->image + at, n);
    return 1;
  }
  uint8_t* p = (uint8_t*)dst;
  while (n) {
    uint32_t k = n > 0x40000000u ? 0x40000000u : (uint32_t)n;
    uint32_t got = PlatFileRead(w->file, p, k);
    if (got < k) return 0;
    p += k;
    n -= k;
  }
  return 1;
}

Wend* WendOpen(const void* source, uint32_t flags, int32_t extraBytes) {
  SetError("");
  if (!source) {
    SetError("no file given");
    return nullptr;
  }
  WendLogReadSetting();
  uint32_t t0 = WendTimerMs();

  // The source, from the caller's block when it becomes the Wend.
  Wend* block = (flags & WEND_OPEN_CALLERMEMORY) ? (Wend*)source : nullptr;
  const void* src = source;
  int32_t fd = PLAT_FILE_INVALID;
  if (block) {
    if (flags & WEND_OPEN_HANDLE)
      memcpy(&fd, source, 4);
    else
      memcpy(&src, source, sizeof src);
  } else if (flags & WEND_OPEN_HANDLE) {
    fd = (int32_t)(intptr_t)source;
  }
  const uint8_t* image = nullptr;
  uint64_t imageBytes = UINT64_MAX;
  PlatFile file = PLAT_FILE_INVALID;
  int32_t ownFile = 0;
  uint64_t base = 0;
  if (flags & WEND_OPEN_MEMORY) {
    image = (const uint8_t*)src;
    if (!image) {
      SetError("no file given");
      return nullptr;
    }
    flags |= WEND_OPEN_PRELOAD;
    if (extraBytes >= 0) imageBytes = (uint64_t)extraBytes;
  } else if (flags & WEND_OPEN_HANDLE) {
    WendLogNumber("WendOpen - file handle: ", fd);
    file = fd;
    int64_t at = fd >= 0 ? PlatFileTell(fd) : -1;
    if (at < 0) {
      WendLog("Couldn't open the Wender file\r\n");
      SetError("the file descriptor cannot be read");
      return nullptr;
    }
    base = (uint64_t)at;
  } else {
    if (!src || !*(const char*)src) {
      SetError("no file given");
      return nullptr;
    }
    WendLogText("WendOpen - file: ", (const char*)src);
    file = PlatFileOpen((const char*)src, PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_SEQUENTIAL);
    if (file == PLAT_FILE_INVALID) {
      WendLog("Couldn't open the Wender file\r\n");
      SetError(strerror(errno));
      return nullptr;
    }
    ownFile = 1;
  }

  Wend* w = block ? block : (Wend*)WendAlloc(nullptr, sizeof(Wend));
  if (!w) {
    if (ownFile) PlatFileClose(file);
    return Fail(nullptr, "Couldn't allocate Wend structure\r\n", "out of memory");
  }
  memset(w, 0, sizeof *w);
  w->callerMemory = block != nullptr;
  KorMemAdd(&w->mem, sizeof(Wend));
  w->file = file;
  w->ownFile = ownFile;
  w->fileBase = base;
  w->image = image;
  w->firstTrack = -1;
  w->lastPaletteFrame = -1;
  w->due = -1;
  if (flags & WEND_OPEN_SIMULATE) w->readSpeed = g_readSpeed;
  // Bytes from the base to the end of the file, when known.
  w->dataBytes = imageBytes;
  if (!image) {
    int64_t size = PlatFileSize(file);
    if (size >= 0) w->dataBytes = (uint64_t)size > base ? (uint64_t)size - base : 0;
  }

  // Header.
  uint8_t head[WEND_HEADER_BYTES];
  WendHeader h;
  if (!ReadHead(w, 0, head, sizeof head) || !WendHeaderRead(head, &h))
    return Fail(w, "Wasn't a Wender file\r\n", "not a Wender file");
  uint64_t available = w->dataBytes == UINT64_MAX ? UINT64_MAX : w->dataBytes - WEND_HEADER_BYTES;
  if (const char* why = WendHeaderCheck(&h, available)) return Fail(w, nullptr, why);
  w->header = h;
  w->filePeriod = WendPeriodOf(h.rate);
  if (flags & WEND_OPEN_RATE) w->header.rate = g_rateOverride;
  w->period = WendPeriodOf(w->header.rate);
  w->fps = WendFramesPerSecond(w->period);

  // Frame tables: the size table, then the type table.
  w->entries = WendHeaderEntries(&h);
  uint8_t* tables = (uint8_t*)WendAlloc(w, 5 * (size_t)w->entries + 4);
  if (!tables) return Fail(w, "Couldn't allocate track table\r\n", "out of memory");
  w->sizes = (uint32_t*)tables;
  w->types = tables + 4 * (size_t)w->entries;
  if (!ReadHead(w, WEND_HEADER_BYTES, w->sizes, 5 * (uint64_t)w->entries))
    return Fail(w, nullptr, "frame tables run past the end of the file");
  for (uint32_t i = 0; i < w->entries; i++) w->sizes[i] = KorLe32(&w->sizes[i]);

  // Trees. A node takes at least one bit of the tree block, so no tree can
  // need more nodes than that has bits.
  uint32_t capacity[WEND_TREE_COUNT];
  uint64_t bitNodes = (uint64_t)h.treeBytes * 8 + 1;
  for (int32_t i = 0; i < WEND_TREE_COUNT; i++) {
    uint64_t c = WendTreeCapacity(h.treeSize[i]);
    capacity[i] = (uint32_t)(c < bitNodes ? c : bitNodes);
  }
  uint32_t treeBytes = WendTreesMemoryBytes(capacity);
  w->trees = (WendTrees*)WendAlloc(w, treeBytes);
  if (!w->trees) return Fail(w, nullptr, "out of memory");
  // Byte trees, then the tree block.
  size_t scratchBytes = sizeof(WendTreeScratch);
  size_t tempBytes = scratchBytes + h.treeBytes + 8;
  uint8_t* temp = (uint8_t*)WendAlloc(w, tempBytes);
  if (!temp) return Fail(w, "Couldn't allocate input buffer\r\n", "out of memory");
  WendTreeScratch* scratch = (WendTreeScratch*)temp;
  uint8_t* treeBlock = temp + scratchBytes;
  const char* why = nullptr;
  uint64_t treeAt = WEND_HEADER_BYTES + 5 * (uint64_t)w->entries;
  if (!ReadHead(w, treeAt, treeBlock, h.treeBytes)) {
    why = "tree block runs past the end of the file";
  } else {
    uint32_t* nodes = (uint32_t*)(w->trees + 1);
    uint32_t* lookup = nodes;
    for (int32_t i = 0; i < WEND_TREE_COUNT; i++) lookup += capacity[i];
    uint32_t* pool = lookup + WendTreesLookupWords();
    why = WendTreesRead(w->trees, treeBlock, h.treeBytes, capacity, nodes, lookup, pool, scratch);
  }
  WendFree(w, temp);
  if (why) return Fail(w, nullptr, why);
  w->frame0Offset = treeAt + h.treeBytes;
  uint64_t frameData =
      w->dataBytes == UINT64_MAX ? UINT64_MAX : w->dataBytes - w->frame0Offset;

  // Sums of the size table.
  WendSizeStats st;
  WendSizeStatsOf(w->sizes, w->entries, w->fps, &st);
  w->largestFrame = st.largest;
  w->peakRate = st.peak;
  w->peakFrame = st.peakFrame;
  w->averageFrame = st.average;

  // Buffering: a ring unless it would hold four fifths of the data anyway.
  if (!(flags & WEND_OPEN_PRELOAD)) {
    uint64_t ring;
    if (extraBytes < 0) {
      uint64_t peak = w->period ? st.peak : 0x3000;
      ring = peak < st.total / 4 ? peak : st.total / 4;
      // Sizes claiming more than the file holds must not size the ring.
      if (ring > frameData) ring = frameData;
      if (ring < 0x3000) ring = 0x3000;
    } else {
      ring = (uint64_t)extraBytes;
    }
    ring = (ring + 4095) & ~(uint64_t)4095;
    if (ring < 8192) ring = 8192;
    if (ring < st.total * 4 / 5) {
      w->ring.size = (uint32_t)ring;
      w->ring.mem = (uint8_t*)WendAlloc(w, (size_t)ring + WEND_RING_BLOCK);
      if (!w->ring.mem) return Fail(w, nullptr, "out of memory");
      WendRingReset(&w->ring, 0);
      // A frame larger than the rest of the file cannot be read whole.
      uint64_t io = st.largest < frameData ? st.largest : frameData;
      w->ioSize = (uint32_t)io;
    } else {
      flags |= WEND_OPEN_PRELOAD;
    }
  }
  if (flags & WEND_OPEN_PRELOAD) {
    uint64_t io = st.total < frameData ? st.total : frameData;
    if (io > 0xFFFFFFF0u) return Fail(w, "Couldn't allocate I/O buffer\r\n", "the file is too large to preload");
    w->ioSize = (uint32_t)io;
    w->preloaded = 1;
  }
  if (image) {
    w->io = (uint8_t*)image + w->frame0Offset;
  } else {
    w->io = (uint8_t*)WendAlloc(w, (size_t)w->ioSize + 8);
    if (!w->io) return Fail(w, "Couldn't allocate I/O buffer\r\n", "out of memory");
  }
  w->flags = flags & WEND_OPEN_KEEP;

  // Loading.
  w->frame = 0;
  if (w->preloaded) {
    if (image) {
      w->loadedBytes = w->ioSize;
    } else {
      uint32_t t = WendTimerMs();
      uint32_t got = w->ioSize ? PlatFileRead(w->file, w->io, w->ioSize) : 0;
      w->fgBytes += got;
      w->fgMs += WendTimerMs() - t;
      w->loadedBytes = got;
      if (w->ownFile) PlatFileClose(w->file);
      w->file = PLAT_FILE_INVALID;
    }
    // A file cut short plays the frames it holds; the first frame past the
    // cut sets the read-error flag.
    WendLoadFrame(w);
  } else {
    // Up to the next block boundary, so that later reads are whole blocks.
    WendRingReset(&w->ring, w->frame0Offset);
    if (w->frame0Offset % WEND_RING_BLOCK) {
      uint32_t t = WendTimerMs();
      w->fgBytes += WendRingFill(&w->ring, w->file, WEND_RING_BLOCK - (uint32_t)(w->frame0Offset % WEND_RING_BLOCK));
      w->fgMs += WendTimerMs() - t;
    }
    WendLoadFrame(w);
  }
  WendSetupFrame(w);

  // Sound tracks, lowest first; a track that does not open is left out.
  for (int32_t n = 0; n < WEND_TRACKS; n++)
    if ((flags & WEND_OPEN_TRACK(n)) && WendTrackOpen(w, n)) w->flags |= WEND_OPEN_TRACK(n);

  if (flags & WEND_OPEN_FILL)
    while (WendIdleRead(w)) {
    }

  // Scaling: the caller's choice overrides the header's.
  uint32_t hf = w->header.flags;
  switch (flags & WEND_OPEN_NOSCALE) {
    case WEND_OPEN_INTERLACE: hf = (hf | WEND_FILE_INTERLACE) & ~(uint32_t)WEND_FILE_DOUBLE; break;
    case WEND_OPEN_DOUBLE: hf = (hf | WEND_FILE_DOUBLE) & ~(uint32_t)WEND_FILE_INTERLACE; break;
    case WEND_OPEN_NOSCALE: hf &= ~(uint32_t)(WEND_FILE_INTERLACE | WEND_FILE_DOUBLE); break;
  }
  w->header.flags = hf;
  // Both bits at once name no one way of showing the picture: neither is used.
  uint32_t scale = hf & (WEND_FILE_INTERLACE | WEND_FILE_DOUBLE);
  if (scale == WEND_FILE_INTERLACE) w->flags |= WEND_OPEN_INTERLACE;
  if (scale == WEND_FILE_DOUBLE) w->flags |= WEND_OPEN_DOUBLE;
  if (scale == WEND_FILE_INTERLACE || scale == WEND_FILE_DOUBLE) w->header.height *= 2;

  w->openMs = WendTimerMs() - t0;
  w->fgBytes += w->bgBytes;
  w->fgMs += w->bgMs;
  w->bgBytes = 0;
  w->bgMs = 0;
  w->fgMsAtOpen = w->fgMs;
  WendLogNumber("WendOpen returned: ", (long long)(intptr_t)w);
  return w;
}

void WendClose(Wend* w) {
  if (!w) return;
  WendLogNumber("WendClose: ", (long long)(intptr_t)w);
  Release(w);
  int32_t caller = w->callerMemory;
  memset(w, 0, sizeof *w);
  if (!caller) WendFree(nullptr, w);
}
