// Frame stepping: setting up the current frame (wrapping, chunks, palette),
// WendDecodeFrame and WendAdvance.
#include <string.h>

#include "wender/format.h"
#include "wender/internal.h"
#include "wender/palette.h"

static void NoParts(Wend* w) {
  w->paletteChunk = nullptr;
  w->paletteBytes = 0;
  for (int32_t t = 0; t < WEND_TRACKS; t++) {
    w->sound[t] = nullptr;
    w->soundBytes[t] = 0;
  }
  w->video = nullptr;
  w->videoBytes = 0;
  w->preVideoBytes = 0;
}

// Wrapping: past the last frame, a file without a ring frame seeks back to frame 0. A ring file
// loads its ring frame at index `frames`, and after that seeks back to frame 1.
void WendSetupFrame(Wend* w) {
  w->frameTimeUsed = 0;
  if (w->frame >= w->header.frames) {
    if (!(w->header.flags & WEND_FILE_RING)) {
      w->frame = 0;
      WendSeekFrame(w);
    } else if (w->frame == w->header.frames) {
      // The ring frame follows the last frame.
      WendLoadFrame(w);
    } else {
      w->frame = 1;
      WendSeekFrame(w);
    }
  }
  NoParts(w);
  w->paletteChanged = 0;
  // On a read error, or with no frame data, the parts stay empty and the frame is not split.
  if (w->readError || !w->frameData) return;
  WendFrameParts p;
  // A frame that does not split counts as damaged. Its parts stay cleared, so the sound and video
  // steps find nothing in it.
  if (const char* why = WendFrameSplit(w->frameData, w->frameBytes, w->types[w->frame], &p)) {
    WendLogNumber("Damaged frame: ", w->frame);
    (void)why;
    w->damagedFrames++;
    return;
  }
  w->paletteChunk = p.palette;
  w->paletteBytes = p.paletteBytes;
  for (int32_t t = 0; t < WEND_TRACKS; t++) {
    w->sound[t] = p.sound[t];
    w->soundBytes[t] = p.soundBytes[t];
  }
  w->video = p.video;
  w->videoBytes = p.videoBytes;
  // Bytes of the palette and sound chunks that come before the video data.
  w->preVideoBytes = (uint32_t)(p.video - w->frameData);
  if (p.palette) {
    // Damaged palette commands are counted, but the palette still counts as raised for this frame.
    if (WendPaletteApply(w->palette, p.palette, p.paletteBytes)) w->damagedFrames++;
    // A palette raised once is not raised again when its frame comes back.
    if (w->lastPaletteFrame != (int32_t)w->frame) {
      w->paletteChanged = 1;
      w->paletteSeen = 1;
    }
  }
}

void WendAdvance(Wend* w) {
  if (!w) return;
  if (w->readError) {
    w->frame++;
    return;
  }
  WendService(w);
  WendCloseFrameTimes(w);
  // The offset must move by the current frame's size before the index advances, because
  // WendFrameSize reads the size at w->frame.
  if (w->preloaded) w->frameOffset += WendFrameSize(w, w->frame);
  w->frame++;
  // Only regular frames are loaded here. At index `frames`, WendSetupFrame either loads the ring
  // frame or wraps.
  if (w->frame < w->header.frames) WendLoadFrame(w);
  WendSetupFrame(w);
  WendService(w);
}

int32_t WendDecodeFrame(Wend* w) {
  if (!w || w->readError) return 0;
  uint32_t t = WendTimerMs();
  w->frameStart = w->videoStart = t;
  w->frameOpen = 1;
  w->videoRunning = 1;
  w->blitRunning = 0;
  if (!w->playStarted) {
    w->playStarted = 1;
    w->playStart = t;
  }
  // Recording the frame here stops WendSetupFrame from raising paletteChanged again when this
  // frame comes round.
  if (w->paletteChanged) w->lastPaletteFrame = (int32_t)w->frame;
  w->framesDecoded++;

  WendSoundStep(w);
  uint32_t now = WendTimerMs();
  w->audioMs += now - t;
  w->videoStart = now;

  int32_t late = w->period ? WendLateCheck(w) : 0;
  // A late frame is skipped and counted unless WEND_OPEN_NOSKIP is set, and the late flag is
  // returned either way.
  int32_t skip = late && !(w->flags & WEND_OPEN_NOSKIP);
  w->decoded = 0;
  if (w->target) {
    if (skip) {
      w->framesSkipped++;
    } else {
      w->decoded = 1;
      // The 0x80 bit marks 16-bit targets; their colour table is rebuilt only once a palette has
      // arrived.
      if (w->target->format & 0x80 && w->paletteSeen) WendTargetColours(w);
      WendVideoOut out;
      WendTargetOutput(w, &out);
      if (w->video && WendDecodeVideo(w->trees, w->video, w->videoBytes, &out)) {
        WendLogNumber("Damaged video data in frame: ", w->frame);
        w->damagedFrames++;
      } else if (!w->video) {
        // Nothing to decode: the picture stays, nothing changed.
        if (out.groups) memset(out.groups, 0, WendGroupMapBytes(out.blocksPerRow, out.blockRows));
      }
    }
  }
  WendRectsStart(w);
  WendService(w);
  return late;
}
