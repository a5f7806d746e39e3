/* Reading a movie file for playback: a record of six operations with a
   default implementation over a file, read through a read-ahead ring filled
   PC_READ_STEP bytes at a time (by a background worker and by the player's
   idle time), with direct reads for whatever the ring does not hold, a
   simulated device speed and the counters behind the read statistics.
   Offsets are relative to the movie's data, which may start anywhere in the
   file. Compiles as C.

   Locking: a read-ahead step holds both 8-bit locks; every other operation
   holds the busy lock and waits until the read-ahead lock is free, calling
   the wait function between 1 ms sleeps (a player services its sound
   there). Copying data that is already in the ring takes no lock. */
#pragma once

#include <stdint.h>

#include "platform/plat.h"
#include "playcore/ring.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PcReader PcReader;

#define PC_READ_HERE 0xFFFFFFFFu /* read-header offset: the current position */
enum { PC_READ_STEP = 4096 };     /* read-ahead step and ring granule */

struct PcReader {
  /* Bytes at an offset of the data (or PC_READ_HERE), unbuffered. */
  uint32_t (*readHeader)(PcReader* r, uint32_t offset, void* dst, uint32_t bytes);
  /* One frame's bytes through the ring; returns the bytes delivered. */
  uint32_t (*readFrame)(PcReader* r, uint32_t frameIndex, uint32_t offset, void* dst, uint32_t bytes);
  /* A requested ring size rounded up to the read-ahead step. */
  uint32_t (*bufferSize)(PcReader* r, uint32_t bytes);
  /* Hands over the ring memory, the data's size and the simulated speed
     (bytes per second, 0 = unlimited). */
  void (*setInfo)(PcReader* r, uint8_t* ring, uint32_t ringBytes, uint32_t fileSize, uint32_t speed);
  /* One read-ahead step: PC_READ_STEP after reading, 0 when there is nothing
     to do, -1 when another operation holds a lock. */
  int32_t (*idle)(PcReader* r);
  void (*close)(PcReader* r);

  /* Called while an operation waits for a lock or a simulated device. */
  void (*wait)(void* waitUser);
  void* waitUser;
  volatile int32_t readError;    /* sticky: a read returned fewer bytes than asked */
  volatile int32_t reading;      /* 1 while a read-ahead read is in progress */
  uint32_t bytesRead;            /* from the device */
  volatile int32_t decoderBusy;  /* set while the decoder works on a frame */
  uint32_t readTime;             /* ms inside device reads */
  uint32_t frameReadTime;        /* ms inside readFrame */
  uint32_t backgroundTime;       /* ms of read-ahead while the decoder was idle */
  uint32_t busyReadAheadTime;    /* ms of read-ahead while the decoder was busy */
  PcRing ring;                   /* size a multiple of PC_READ_STEP */
  volatile int32_t fillTarget;   /* the fill the ring can reach now */
  PlatFile file;
  uint32_t physicalPos;          /* next byte the file position will read */
  uint32_t logicalPos;           /* next byte the decoder will consume */
  volatile uint8_t busyLock;     /* interlocked 8-bit counters */
  volatile uint8_t readAheadLock;
  uint32_t callersFile;          /* 1: the descriptor is the caller's */
  int64_t baseOffset;            /* file position of the data */
  uint32_t fileSize;             /* bytes of the data */
  uint32_t speed;                /* simulated bytes per second, 0 = unlimited */
  int32_t debt;                  /* simulated microseconds still to wait */
  volatile int32_t atEnd;        /* read-ahead met the end of the file */
  int64_t length;                /* bytes present from the base offset, -1 unknown */
  void* user;                    /* free for other implementations */
};

/* Opens the default reader on a file by name, or (name null) on the
   descriptor fd positioned at the data, which stays the caller's. 1 on
   success. */
int PcReaderOpen(PcReader* r, const char* name, PlatFile fd);

/* The ring below pct percent of the fill it can reach now. */
static inline int PcReaderFillBelow(const PcReader* r, uint32_t pct) {
  int64_t fill = PlatAtomicLoad(&r->ring.fill), target = PlatAtomicLoad(&r->fillTarget);
  return fill * 100 < target * (int64_t)pct;
}

/* After a timed read of bytes that began at t0 (microseconds): waits until
   the read has taken as long as a device of `speed` bytes per second would;
   *debt (microseconds) carries what is owed or ahead from read to read.
   wait(waitUser) runs between 1 ms sleeps. */
void PcSimulateSpeed(uint32_t speed, int32_t* debt, uint32_t bytes, uint64_t t0, void (*wait)(void*),
                     void* waitUser);

#ifdef __cplusplus
}
#endif
