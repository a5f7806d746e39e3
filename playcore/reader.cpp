// The default reader: a file read through a read-ahead ring filled one
// PC_READ_STEP at a time, with direct reads for what the ring lacks and a
// simulated device speed.
#include "playcore/reader.h"

#include <string.h>

static void Wait(PcReader* r) {
  if (r->wait) r->wait(r->waitUser);
}

static int32_t Load(const volatile int32_t* p) { return PlatAtomicLoad(p); }

static void TakeBusy(PcReader* r) {
  PlatAtomicInc8(&r->busyLock);
  while (__atomic_load_n(&r->readAheadLock, __ATOMIC_SEQ_CST) != 0) {
    PlatSleep(1);
    Wait(r);
  }
}

static void ReleaseBusy(PcReader* r) { PlatAtomicDec8(&r->busyLock); }

static void RecomputeTarget(PcReader* r) {
  uint32_t left = r->fileSize > r->logicalPos ? r->fileSize - r->logicalPos : 0;
  PlatAtomicStore(&r->fillTarget, (int32_t)(left < r->ring.size ? left : r->ring.size));
}

static void EmptyRing(PcReader* r) {
  PcRingEmpty(&r->ring);
  PlatAtomicStore(&r->atEnd, 0);
}

// The debt is kept in microseconds so that fractions of a millisecond add up
// over many reads.
extern "C" void PcSimulateSpeed(uint32_t speed, int32_t* debtUs, uint32_t bytes, uint64_t t0,
                                void (*wait)(void*), void* waitUser) {
  if (!speed) return;
  uint64_t now = PlatClockUs();
  int64_t owed = ((int64_t)bytes * 1000000 + speed - 1) / speed;
  int64_t debt = (int64_t)*debtUs + owed - (int64_t)(now - t0);
  while (debt > 0) {
    PlatSleep(1);
    if (wait) wait(waitUser);
    uint64_t t = PlatClockUs();
    debt -= (int64_t)(t - now);
    now = t;
  }
  *debtUs = debt < INT32_MIN ? INT32_MIN : (int32_t)debt;
}

static void Simulate(PcReader* r, uint32_t bytes, uint64_t t0) {
  PcSimulateSpeed(r->speed, &r->debt, bytes, t0, r->wait, r->waitUser);
}

static uint32_t DeviceRead(PcReader* r, void* dst, uint32_t bytes) {
  uint32_t t0 = PlatClockMs();
  uint32_t n = PlatFileRead(r->file, dst, bytes);
  r->readTime += PlatClockMs() - t0;
  r->bytesRead += n;
  r->physicalPos += n;
  return n;
}

static uint32_t ReadHeader(PcReader* r, uint32_t offset, void* dst, uint32_t bytes) {
  TakeBusy(r);
  uint32_t n = 0;
  int ok = 1;
  if (offset != PC_READ_HERE && offset != r->physicalPos) {
    ok = PlatFileSeek(r->file, r->baseOffset + offset, 0) >= 0;
    if (ok) r->physicalPos = offset;
  }
  if (ok) n = DeviceRead(r, dst, bytes);
  r->logicalPos = r->physicalPos;
  // Whatever the ring held belongs to the old position.
  EmptyRing(r);
  RecomputeTarget(r);
  ReleaseBusy(r);
  return n;
}

// Copies what the ring holds, up to n bytes; returns the count.
static uint32_t CopyFromRing(PcReader* r, uint8_t* dst, uint32_t n) {
  uint32_t take = PcRingTake(&r->ring, dst, n);
  r->logicalPos += take;
  return take;
}

static uint32_t ReadFrame(PcReader* r, uint32_t, uint32_t offset, void* dst, uint32_t bytes) {
  if (Load(&r->readError)) return 0;
  uint32_t t0 = PlatClockMs();
  int locked = 0;
  if (offset != r->logicalPos) {
    TakeBusy(r);
    locked = 1;
    if (offset < r->logicalPos || offset > r->physicalPos) {
      PlatFileSeek(r->file, r->baseOffset + offset, 0);
      r->physicalPos = r->logicalPos = offset;
      EmptyRing(r);
    } else {
      // Skip forward inside the ring.
      PcRingSkip(&r->ring, offset - r->logicalPos);
      r->logicalPos = offset;
    }
  }
  uint8_t* out = (uint8_t*)dst;
  uint32_t done = CopyFromRing(r, out, bytes);
  if (done < bytes && !locked) {
    TakeBusy(r);
    locked = 1;
    done += CopyFromRing(r, out + done, bytes - done);
  }
  if (done < bytes) {
    // The ring is empty and the read-ahead stopped: the physical position is
    // the logical one.
    uint64_t t1 = PlatClockUs();
    uint32_t readTime = r->readTime, t1ms = PlatClockMs();
    uint32_t want = bytes - done;
    uint32_t n = DeviceRead(r, out + done, want);
    if (n < want) PlatAtomicStore(&r->readError, 1);
    r->logicalPos += n;
    done += n;
    Simulate(r, n, t1);
    // A simulated device's waits count as reading time.
    r->readTime = readTime + (PlatClockMs() - t1ms);
  }
  r->frameReadTime += PlatClockMs() - t0;
  RecomputeTarget(r);
  if (locked) ReleaseBusy(r);
  return done;
}

static uint32_t BufferSize(PcReader*, uint32_t bytes) {
  const uint32_t most = 0xFFFFFFFFu & ~(uint32_t)(PC_READ_STEP - 1);
  return bytes > most ? most : (bytes + PC_READ_STEP - 1) & ~(uint32_t)(PC_READ_STEP - 1);
}

static void SetInfo(PcReader* r, uint8_t* ring, uint32_t ringBytes, uint32_t fileSize, uint32_t speed) {
  TakeBusy(r);
  uint32_t size = ring ? ringBytes & ~(uint32_t)(PC_READ_STEP - 1) : 0;
  // The fill and free counts are 32-bit signed.
  if (size > 0x7FFFF000u) size = 0x7FFFF000u;
  const uint32_t highest = r->ring.highestFill;
  PcRingInit(&r->ring, ring, size, 0);
  r->ring.highestFill = highest;
  r->fileSize = fileSize;
  r->speed = speed;
  r->debt = 0;
  EmptyRing(r);
  RecomputeTarget(r);
  ReleaseBusy(r);
}

static int32_t Idle(PcReader* r) {
  if (Load(&r->readError)) return 0;
  uint8_t ahead = PlatAtomicInc8(&r->readAheadLock);
  uint8_t busy = PlatAtomicInc8(&r->busyLock);
  if (ahead != 1 || busy != 1) {
    PlatAtomicDec8(&r->busyLock);
    PlatAtomicDec8(&r->readAheadLock);
    PlatSleep(1);
    return -1;
  }
  int32_t result = 0;
  int wasBusy = Load(&r->decoderBusy) != 0;
  uint32_t t0 = PlatClockMs();
  uint64_t t0us = PlatClockUs();
  // The last partial step of the file is left to the frame read.
  if (Load(&r->ring.freeBytes) < PC_READ_STEP || Load(&r->atEnd) ||
      r->fileSize - r->physicalPos < (uint32_t)PC_READ_STEP || r->physicalPos > r->fileSize) {
    PlatAtomicStore(&r->fillTarget, Load(&r->ring.fill));
  } else {
    PlatAtomicStore(&r->reading, 1);
    uint32_t readTime = r->readTime;
    uint32_t n = DeviceRead(r, r->ring.writePtr, PC_READ_STEP);
    PlatAtomicStore(&r->reading, 0);
    // A file that ends early stops the read-ahead; the frame read that needs
    // the missing bytes sets the read error, so every frame before the end
    // still decodes however far the read-ahead had got.
    if (n < (uint32_t)PC_READ_STEP) PlatAtomicStore(&r->atEnd, 1);
    PcRingWrote(&r->ring, n);
    Simulate(r, n, t0us);
    uint32_t spent = PlatClockMs() - t0;
    r->readTime = readTime + spent;
    if (wasBusy || Load(&r->decoderBusy))
      r->busyReadAheadTime += spent;
    else
      r->backgroundTime += spent;
    result = n ? PC_READ_STEP : 0;
  }
  PlatAtomicDec8(&r->busyLock);
  PlatAtomicDec8(&r->readAheadLock);
  return result;
}

static void Close(PcReader* r) {
  TakeBusy(r);
  if (!r->callersFile) PlatFileClose(r->file);
  r->file = PLAT_FILE_INVALID;
  ReleaseBusy(r);
}

extern "C" int PcReaderOpen(PcReader* r, const char* name, PlatFile fd) {
  memset(r, 0, sizeof *r);
  r->length = -1;
  r->file = PLAT_FILE_INVALID;
  if (!name) {
    int64_t at = fd >= 0 ? PlatFileTell(fd) : -1;
    if (at < 0) return 0;
    r->file = fd;
    r->callersFile = 1;
    r->baseOffset = at;
  } else {
    unsigned mode = PLAT_FILE_READ | PLAT_FILE_SEQUENTIAL | PLAT_FILE_SHARE_READ;
    r->file = PlatFileOpen(name, mode);
    if (r->file == PLAT_FILE_INVALID) r->file = PlatFileOpen(name, mode | PLAT_FILE_SHARE_WRITE);
    if (r->file == PLAT_FILE_INVALID) return 0;
  }
  int64_t size = PlatFileSize(r->file);
  if (size >= 0) r->length = size > r->baseOffset ? size - r->baseOffset : 0;
  r->readHeader = ReadHeader;
  r->readFrame = ReadFrame;
  r->bufferSize = BufferSize;
  r->setInfo = SetInfo;
  r->idle = Idle;
  r->close = Close;
  return 1;
}
