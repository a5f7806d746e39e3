/* Playback statistics: the times a frame's stages took, the blit time
   between frames, the two slowest frames, and history rings of per-frame
   values for figures over the last frames. Times are milliseconds of the
   process clock (0 marks an unset time). Compiles as C. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PcStats {
  uint32_t framesPlayed;           /* frames decoded */
  uint32_t playStart;              /* the first frame's start; 0 before */
  uint32_t frameStart;             /* the last frame's start; 0 once accounted */
  uint32_t decodeEnd;              /* the last decode's end; 0 once accounted */
  uint32_t slowest, secondSlowest;  /* frame times */
  uint32_t slowestFrame, secondSlowestFrame;
  uint32_t videoTime, audioTime, blitTime;
} PcStats;

/* The blit time since the last decode ended. */
void PcStatsAccountBlit(PcStats* s, uint32_t now);
/* The blit time, and the time of the frame that started last (frame: its
   number) for the two slowest. A frame longer than the slowest pushes the
   slowest down to second; with distinct, a frame already the slowest only
   updates its own time and never becomes the second. */
void PcStatsAccount(PcStats* s, uint32_t now, uint32_t frame, int distinct);

/* Rings of per-frame values, newest first: each holds `length` entries; a
   value over the last k frames is entry 0 minus entry k. */
enum { PC_HISTORY_RINGS = 8 };
typedef struct PcHistory {
  uint32_t* rings[PC_HISTORY_RINGS];
  uint32_t count;   /* rings in use */
  uint32_t length;  /* entries of each, at least 1 */
} PcHistory;

/* Shifts every ring by one entry and stores values[i] in ring i's entry 0. */
void PcHistoryPush(PcHistory* h, const uint32_t* values);
/* Entry 0 minus entry k of ring i (k < length). */
uint32_t PcHistorySpan(const PcHistory* h, uint32_t i, uint32_t k);

#ifdef __cplusplus
}
#endif
