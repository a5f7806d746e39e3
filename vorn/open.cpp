// Opening and closing Vorn files: header, track tables, frame index, the
// grouped buffers, the reader, the sound track and the background thread.
//
// Every file may be hostile. Beyond what the format needs, the open refuses
// headers whose sizes cannot be met (picture over 16384 pixels either way,
// tables or index past the data or the file's end, index entries that go
// backwards or past the data size, a largest-frame size below a frame's
// size), and bounds every allocation by what the file can hold.
#include <stdio.h>
#include <string.h>

#include "common/memory.h"
#include "common/rational.h"
#include "vorn/audio.h"
#include "vorn/internal.h"

// Largest decoded-sound ring (the sound-buffer entry of a track).
static const uint32_t kMaxSoundRing = 1u << 26;

static char g_error[256];
static int64_t g_presetRate = -1, g_presetDivisor = -1;
static int64_t g_presetTrack = -1;
static int64_t g_presetSpeed = -1;
static int64_t g_presetBuffer = -1;
static const size_t kNoSize = (size_t)-1;
static size_t g_memorySize = kNoSize;
static VornReaderOpen g_customReader;

void VornSetError(const char* text) { snprintf(g_error, sizeof g_error, "%s", text); }

extern "C" const char* VornErrorText(void) { return g_error; }

extern "C" void VornPresetFrameRate(int32_t rate, int32_t divisor) {
  g_presetRate = rate;
  g_presetDivisor = divisor;
}

extern "C" void VornPresetTrack(int32_t id) { g_presetTrack = id; }
extern "C" void VornPresetReadSpeed(int32_t bytesPerSecond) { g_presetSpeed = bytesPerSecond; }
extern "C" void VornPresetReadBuffer(int32_t bytes) { g_presetBuffer = bytes; }
extern "C" void VornPresetMemorySize(size_t bytes) { g_memorySize = bytes; }
extern "C" void VornSetCustomReader(VornReaderOpen open) { g_customReader = open; }

extern "C" int VornFileReaderOpen(VornReader* r, const char* name, uint32_t flags) {
  if (flags & VORN_OPEN_HANDLE) return PcReaderOpen(r, nullptr, (PlatFile)(intptr_t)name);
  return PcReaderOpen(r, name, PLAT_FILE_INVALID);
}

static void CloseReader(VornReader* r) {
  if (r->close) r->close(r);
  r->readHeader = nullptr;
  r->readFrame = nullptr;
  r->bufferSize = nullptr;
  r->setInfo = nullptr;
  r->idle = nullptr;
  r->close = nullptr;
}

// Display option and output size.
static void ApplyDisplayOption(VornDecoder* h, uint32_t openFlags) {
  uint32_t opt = (openFlags >> VORN_OPTION_SHIFT) & 7;
  uint32_t fileOpt = (h->videoFlags >> VORN_OPTION_SHIFT) & 7;
  if (opt == 7)
    opt = 0;
  else if (opt == 0)
    opt = fileOpt == 7 ? 0 : fileOpt;
  h->flags |= opt << VORN_OPTION_SHIFT;
  if (opt == 3 || opt == 4 || opt == 5) h->width *= 2;
  if (opt == 1 || opt == 2 || opt == 4 || opt == 5) h->height *= 2;
}

static int AllocPictures(VornDecoder* h) {
  KorGroup g;
  KorGroupStart(&g, 0);
  size_t plane = (size_t)h->pitch * h->rows;
  size_t picture = plane + 2 * (size_t)h->chromaWidth * h->chromaHeight;
  if (h->flags & VORN_OPEN_ALPHA) {
    KorGroupAddPointer(&g, (void**)&h->alphas[0], plane);
    if (!h->allKey) KorGroupAddPointer(&g, (void**)&h->alphas[1], plane);
  }
  if (!h->allKey) KorGroupAddPointer(&g, (void**)&h->pictures[1], picture);
  KorGroupAddPointer(&g, (void**)&h->pictures[0], picture);
  size_t total = 0;
  h->pictureBlock = (uint8_t*)KorGroupAlloc(&g, VornAlloc, &total);
  if (!h->pictureBlock) return 0;
  h->totalMemory += (uint32_t)total;
  // Every frame stands alone: both slots are one buffer.
  if (h->allKey) {
    h->pictures[1] = h->pictures[0];
    h->alphas[1] = h->alphas[0];
  }
  return 1;
}

static void* CountedAlloc(VornDecoder* h, size_t bytes) {
  void* p = VornAlloc(bytes);
  if (p) h->totalMemory += (uint32_t)bytes;
  return p;
}

// Frame data: preloaded, or read through the ring. length is the byte count
// present (-1 unknown); allocations never exceed it.
static int SetUpFrameData(VornDecoder* h, uint32_t request, uint32_t speed, int64_t length) {
  VornReader* r = &h->reader;
  uint32_t first = VornFrameOffset(h, 0);
  uint32_t fileSize = h->dataSize + 8;
  uint32_t rounded = r->bufferSize(r, request);
  if ((uint64_t)rounded * 10 >= (uint64_t)h->dataSize * 9) h->flags |= VORN_OPEN_PRELOAD;
  uint32_t present = fileSize - first;
  if (length >= 0 && (uint64_t)length < fileSize)
    present = (uint64_t)length > first ? (uint32_t)length - first : 0;

  if (h->flags & VORN_OPEN_PRELOAD) {
    h->preloaded = (uint8_t*)CountedAlloc(h, present ? present : 1);
    if (!h->preloaded) return 0;
    r->setInfo(r, nullptr, 0, fileSize, speed);
    uint32_t readTime = r->readTime, frameReadTime = r->frameReadTime;
    uint32_t got = r->readFrame(r, 0, first, h->preloaded, present);
    r->readTime = readTime;
    r->frameReadTime = frameReadTime;
    // A short preload keeps what it read: the frames inside it decode, and
    // the first frame past it sets the read error when it is positioned.
    PlatAtomicStore(&r->readError, 0);
    h->dataBase = h->preloaded;
    h->dataBytes = got;
    CloseReader(r);
    return 1;
  }
  // The largest frame (which every frame fits, CheckIndex), but no more
  // than the file holds.
  h->frameBufferBytes = h->largestFrame < present ? h->largestFrame : present;
  h->frameBuffer = (uint8_t*)CountedAlloc(h, h->frameBufferBytes ? h->frameBufferBytes : 1);
  if (!h->frameBuffer) return 0;
  uint32_t ring = rounded;
  if (length >= 0 && (uint64_t)ring > (uint64_t)length + VORN_READ_STEP)
    ring = r->bufferSize(r, KorClampU32((uint64_t)length));
  h->ringRequest = request;
  h->ringMemory = ring ? (uint8_t*)CountedAlloc(h, ring) : nullptr;
  r->setInfo(r, h->ringMemory, h->ringMemory ? ring : 0, fileSize, speed);
  return 1;
}

// Chooses and opens the sound track.
static void OpenSound(VornDecoder* h, uint32_t openFlags) {
  int64_t track = -1;
  if (h->trackCount > 0) {
    if (openFlags & VORN_OPEN_TRACK) {
      if (g_presetTrack != -1)
        for (uint32_t t = 0; t < h->trackCount && track < 0; t++)
          if (VornTrackId(h, t) == (uint32_t)g_presetTrack) track = t;
    } else {
      track = 0;
    }
  }
  g_presetTrack = -1;
  h->soundTrack = -1;
  VornSoundTrackOpen open = PcSoundBackEnd();
  if (track < 0 || !open) return;
  uint32_t format = VornTrackFormat(h, (uint32_t)track);
  if (!(format & VORN_TRACK_SOUND)) return;
  uint32_t trackRate = format & VORN_TRACK_RATE_MASK;
  uint64_t rate = trackRate;
  // Sound follows a changed frame rate: the back end plays it faster or
  // slower. The decoder keeps the track's own rate, on which its block
  // length and bands depend.
  if (h->rate && h->rateDivisor && h->fileRate)
    rate = rate * h->fileRateDivisor * h->rate / ((uint64_t)h->fileRate * h->rateDivisor);
  uint32_t bits = format & VORN_TRACK_16BIT ? 16 : 8;
  uint32_t channels = format & VORN_TRACK_STEREO ? 2 : 1;
  uint32_t want = VornTrackBuffer(h, (uint32_t)track);
  if (want > kMaxSoundRing || rate > 0x7FFFFFFF || rate == 0) return;
  VornSoundOut* s = &h->sound;
  memset(s, 0, sizeof *s);
  s->rate = (uint32_t)rate;
  s->bits = bits;
  s->channels = channels;
  if (!open(s, (uint32_t)rate, bits, channels, h->flags, h)) {
    memset(s, 0, sizeof *s);
    return;
  }
  s->rate = (uint32_t)rate;
  s->bits = bits;
  s->channels = channels;
  // The ring holds the largest packet, and never less than two of the back
  // end's segments beside it: the service sends only while the ring holds
  // more than a segment, so a ring sized to small packets alone would keep
  // the sound silent until the end of the file.
  uint64_t need = (uint64_t)want + 2 * (uint64_t)s->segmentSourceBytes;
  if (need > kMaxSoundRing) need = kMaxSoundRing > want ? kMaxSoundRing : want;
  uint32_t size = (uint32_t)((need + 255) & ~(uint64_t)255);
  if (!size) size = 256;
  h->soundMemory = (uint8_t*)CountedAlloc(h, size);
  PcSoundFillDefaults(s);
  if (!h->soundMemory) {
    s->close(s);
    memset(s, 0, sizeof *s);
    return;
  }
  PcSoundTrackCount(1);
  s->open = 1;
  h->soundTrack = (int32_t)track;
  uint32_t latency = s->latency < 750 ? s->latency : 750;
  uint64_t fill = (uint64_t)channels * rate * 2 * (750 - latency) / 1000 & ~(uint64_t)3;
  PcSoundRingInit(&h->soundRing, h->soundMemory, size, 2 * channels, bits == 8,
                  fill < size ? (uint32_t)fill : size);
  // A decoder that cannot be made leaves the track silent.
  h->audio = VornAudioOpen(trackRate, channels, 1);
  if (h->audio) h->totalMemory += h->audio->bytes;
  uint64_t tail = (3 * (uint64_t)h->fileRate) / (4 * (uint64_t)h->fileRateDivisor);
  h->soundEndFrame = tail < h->frames ? h->frames - (uint32_t)tail : 0;
  // The stream counts as started: the back end plays once it has enough.
  h->soundRing.running = 1;
}

// The reader waits: the sound keeps flowing.
static void Wait(void* user) { VornServiceSound((VornDecoder*)user); }

static VornDecoder* Fail(VornDecoder* h, VornReader* r, const char* text) {
  if (text) VornSetError(text);
  if (h) {
    VornClose(h);
  } else {
    CloseReader(r);
  }
  return nullptr;
}

// The handle with the pieces allocated with it (block map, history rings,
// bundles and, for a file, its track tables and index), its fields from the
// header; null when out of memory.
static VornDecoder* NewHandle(const VornHeader& hd, int revision, const VornReader& rd, int memory) {
  VornGeometry geo;
  VornGeometryOf(hd.width, hd.height, &geo);
  const uint32_t oneSecond = VornOneSecond(hd.rate, hd.rateDivisor);
  const uint32_t t = hd.trackCount;
  void* blockMap;
  void* rings[VORN_RINGS];
  void* bundles[VORN_BUNDLES];
  void* tables[4] = {};
  KorGroup g;
  KorGroupStart(&g, sizeof(VornDecoder));
  KorGroupAddPointer(&g, &blockMap, geo.blockCount + 16);
  for (int i = 0; i < VORN_RINGS; i++) KorGroupAddPointer(&g, &rings[i], 4 * (size_t)oneSecond);
  uint32_t bundleSizes[VORN_BUNDLES];
  ExpandBundleSizes(bundleSizes, geo.pitch);
  for (int i = 0; i < VORN_BUNDLES; i++) KorGroupAddPointer(&g, &bundles[i], bundleSizes[i]);
  if (!memory) {
    KorGroupAddPointer(&g, &tables[0], 4 * ((size_t)hd.indexEntries + 1));
    for (int k = 1; k < 4; k++) KorGroupAddPointer(&g, &tables[k], 4 * (size_t)t);
  }
  size_t total = 0;
  VornDecoder* h = (VornDecoder*)KorGroupAlloc(&g, VornAlloc, &total);
  if (!h) return nullptr;
  h->blockMap = (uint8_t*)blockMap;
  for (int i = 0; i < VORN_RINGS; i++) h->history.rings[i] = (uint32_t*)rings[i];
  h->history.count = VORN_RINGS;
  h->history.length = oneSecond;
  for (int i = 0; i < VORN_BUNDLES; i++) h->bundles[i] = (uint8_t*)bundles[i];
  h->index = (const uint8_t*)tables[0];
  h->trackBuffers = (const uint8_t*)tables[VORN_TABLE_BUFFER + 1];
  h->trackFormats = (const uint8_t*)tables[VORN_TABLE_FORMAT + 1];
  h->trackIds = (const uint8_t*)tables[VORN_TABLE_ID + 1];
  h->totalMemory = (uint32_t)total;
  h->revision = (char)revision;
  h->reader = rd;
  h->reader.wait = Wait;
  h->reader.waitUser = h;
  h->soundTrack = -1;
  h->decodeWidth = h->width = hd.width;
  h->decodeHeight = h->height = hd.height;
  h->frames = hd.frames;
  h->frameNumber = h->lastFrameNumber = 0xFFFFFFFFu;
  h->videoFlags = hd.videoFlags;
  h->dataSize = hd.dataSize;
  h->rectCount = -1;
  h->pitch = geo.pitch;
  h->rows = geo.rows;
  h->chromaWidth = geo.chromaWidth;
  h->chromaHeight = geo.chromaHeight;
  h->blocksPerRow = geo.blocksPerRow;
  h->blockCount = geo.blockCount;
  h->largestFrame = hd.largestFrame;
  h->indexEntries = hd.indexEntries;
  h->trackCount = t;
  h->oneSecond = oneSecond;
  return h;
}

// Flags: the open's, luminance-only from the file, alpha only when the file
// has it, the display option and the revision; the rate: the file's, or the
// preset one when the open asks for it.
static void SetFlagsAndRate(VornDecoder* h, const VornHeader& hd, uint32_t flags, int revision) {
  h->flags = (flags | (hd.videoFlags & VORN_VIDEO_GRAY)) &
             ~((uint32_t)VORN_VIDEO_OPTION_MASK | (uint32_t)VORN_FLAG_OLD_CODING | (uint32_t)VORN_FLAG_CB_FIRST);
  if (!(hd.videoFlags & VORN_VIDEO_ALPHA)) h->flags &= ~(uint32_t)VORN_OPEN_ALPHA;
  ApplyDisplayOption(h, flags);
  h->flags |= VornRevisionFlags(revision);

  h->fileRate = hd.rate;
  h->fileRateDivisor = hd.rateDivisor;
  h->rate = hd.rate;
  h->rateDivisor = hd.rateDivisor;
  if ((flags & VORN_OPEN_RATE) && g_presetRate >= 0 && g_presetDivisor >= 0) {
    h->rate = (uint32_t)g_presetRate;
    h->rateDivisor = (uint32_t)g_presetDivisor;
    g_presetRate = g_presetDivisor = -1;
  }
}

// Tables: in place in memory (mem), else read in file order after the
// header; then checked. Returns the failure's text, or null.
static const char* ReadTables(VornDecoder* h, const VornHeader& hd, const uint8_t* mem, int memory) {
  if (memory) {
    h->trackBuffers = mem + VornTableAt(&hd, VORN_TABLE_BUFFER, 0);
    h->trackFormats = mem + VornTableAt(&hd, VORN_TABLE_FORMAT, 0);
    h->trackIds = mem + VornTableAt(&hd, VORN_TABLE_ID, 0);
    h->index = mem + VornIndexAt(&hd);
  } else {
    VornReader* r = &h->reader;
    uint32_t tableBytes = 4 * h->trackCount, indexBytes = (uint32_t)(VornIndexEnd(&hd) - VornIndexAt(&hd));
    if (r->readHeader(r, VORN_READ_HERE, (void*)h->trackBuffers, tableBytes) != tableBytes ||
        r->readHeader(r, VORN_READ_HERE, (void*)h->trackFormats, tableBytes) != tableBytes ||
        r->readHeader(r, VORN_READ_HERE, (void*)h->trackIds, tableBytes) != tableBytes ||
        r->readHeader(r, VORN_READ_HERE, (void*)h->index, indexBytes) != indexBytes)
      return "The file ends before the end of its frame index.";
  }
  return VornIndexCheck(h->index, &hd);
}

// Frame data: in place in memory (length bytes at mem), else preloaded or
// read through the ring of the preset or peak-second size at the preset
// simulated speed. 0 when out of memory.
static int SetUpData(VornDecoder* h, uint32_t flags, const uint8_t* mem, int memory, int64_t length) {
  uint32_t request = h->peakSecondBytes;
  if ((flags & VORN_OPEN_IOSIZE) && g_presetBuffer >= 0) {
    request = (uint32_t)g_presetBuffer;
    g_presetBuffer = -1;
  }
  uint32_t speed = 0;
  if ((flags & VORN_OPEN_SIMULATE) && g_presetSpeed >= 0) {
    speed = (uint32_t)g_presetSpeed;
    g_presetSpeed = -1;
  }
  if (memory) {
    uint32_t first = VornFrameOffset(h, 0);
    h->dataBase = mem + first;
    h->dataBytes = (uint64_t)length > first ? KorClampU32((uint64_t)length - first) : 0;
    return 1;
  }
  return SetUpFrameData(h, request, speed, length);
}

extern "C" VornHandle* VornOpen(const char* name, uint32_t flags) {
  uint32_t start = PlatClockMs();
  g_error[0] = 0;
  VornReaderOpen custom = g_customReader;
  g_customReader = nullptr;
  const int memory = (flags & VORN_OPEN_MEMORY) != 0;
  size_t memorySize = kNoSize;
  if (memory) {
    memorySize = g_memorySize;
    g_memorySize = kNoSize;
  }

  // The header: from memory or through the reader.
  VornReader rd;
  memset(&rd, 0, sizeof rd);
  rd.file = PLAT_FILE_INVALID;
  rd.length = -1;
  uint8_t head[VORN_HEADER_BYTES];
  const uint8_t* mem = (const uint8_t*)name;
  int64_t length = -1;
  if (memory) {
    if (!mem) return Fail(nullptr, &rd, "Error opening file.");
    if (memorySize < VORN_HEADER_BYTES) return Fail(nullptr, &rd, "Not a Vorn file.");
    memcpy(head, mem, VORN_HEADER_BYTES);
  } else {
    VornReaderOpen open = (flags & VORN_OPEN_CUSTOMIO) && custom ? custom : VornFileReaderOpen;
    if (!open(&rd, name, flags)) {
      if (!g_error[0]) VornSetError("Error opening file.");
      return nullptr;
    }
    length = rd.length;
    if (rd.readHeader(&rd, 0, head, VORN_HEADER_BYTES) != VORN_HEADER_BYTES)
      return Fail(nullptr, &rd, "Not a Vorn file.");
  }
  VornHeader hd;
  const int revision = VornHeaderRead(head, &hd);
  if (!revision) return Fail(nullptr, &rd, "Not a Vorn file.");
  if (hd.frames == 0) return Fail(nullptr, &rd, "The file doesn't contain any compressed frames yet.");
  // Without a stated size the caller vouches for the header's data size.
  if (memory) length = memorySize != kNoSize ? (int64_t)memorySize : (int64_t)hd.dataSize + 8;
  if (const char* bad = VornHeaderCheck(&hd, length)) return Fail(nullptr, &rd, bad);

  VornDecoder* h = NewHandle(hd, revision, rd, memory);
  if (!h) return Fail(nullptr, &rd, "Out of memory.");
  SetFlagsAndRate(h, hd, flags, revision);
  if (const char* bad = ReadTables(h, hd, mem, memory)) return Fail(h, nullptr, bad);
  VornIndexScan(h->index, h->frames, h->oneSecond, &h->peakSecondBytes, &h->peakSecondFrame, &h->allKey);
  if (!AllocPictures(h)) return Fail(h, nullptr, "Out of memory.");
  if (!SetUpData(h, flags, mem, memory, length)) return Fail(h, nullptr, "Out of memory.");

  h->blockMap[h->blockCount] = 0;
  h->skipThreshold = h->rate ? KorClampU32(2000 * (uint64_t)h->rateDivisor / h->rate) : 2000;
  PcClockSetRate(&h->clock, h->rate, h->rateDivisor);
  VornSeekFrame(h, 1);
  h->openTime = PlatClockMs() - start;
  if (VornUsesReader(h) && !(flags & VORN_OPEN_NOFILL))
    while (h->reader.idle(&h->reader) != 0) {
    }

  OpenSound(h, flags);
  if ((!(h->flags & VORN_OPEN_NOTHREAD) && !memory) || h->soundTrack >= 0) {
    if (!VornThreadStart(h)) return Fail(h, nullptr, nullptr);
  }
  return h;
}

extern "C" void VornClose(VornHandle* handle) {
  VornDecoder* h = VornDec(handle);
  if (!h) return;
  VornSetPaused(h, 1);
  VornThreadStop(h);
  if (h->soundTrack >= 0) {
    VornSoundStop(h);
    h->sound.close(&h->sound);
    PcSoundTrackCount(-1);
    VornAudioClose(h->audio);
    h->audio = nullptr;
  }
  if (h->reader.close) CloseReader(&h->reader);
  VornFree(h->ringMemory);
  VornFree(h->frameBuffer);
  if (!(h->flags & VORN_OPEN_MEMORY)) VornFree(h->preloaded);
  VornFree(h->soundMemory);
  VornFree(h->pictureBlock);
  memset(h, 0, sizeof *h);
  VornFree(h);
}
