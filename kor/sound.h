// Sound sources of the kor commands: "FILE[,ID]" arguments opened through
// SFile and handed to the encoder as tracks.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "korutil/korutil.h"
#include "vornmake/vornmake.h"

enum {
  KOR_MAX_SOUNDS = 16,
  KOR_SOUND_QUALITY = 1,
  KOR_SOUND_MOST_RATE = 65535,  // the most a track's format word holds
  KOR_SOUND_HIGH_RATE = 48000,  // what faster sources are converted to
};

struct KorSounds {
  uint32_t count;
  char names[KOR_MAX_SOUNDS][KOR_PATH_SIZE];
  uint32_t ids[KOR_MAX_SOUNDS];
  int32_t ranges[KOR_MAX_SOUNDS][2];  // SFileOpen's start and end (0, 0: all)
  SFile* files[KOR_MAX_SOUNDS];
  VornMakeTrack tracks[KOR_MAX_SOUNDS];
  FILE* spool;  // standard input's copy, when a source is "-"
  char spoolName[KOR_PATH_SIZE];  // its name (removed at the close)
  int spoolWatch;                 // its slot for removal on a signal
};

// Parses an id: decimal or 0x hexadecimal.
bool KorParseId(const char* s, uint32_t* id);
// Adds "FILE[,ID]" (the id defaults to the track's number); false when the
// id is bad or there are too many.
bool KorSoundAdd(KorSounds* s, const char* arg);
// Adds the first `length` characters of name as a source with an id.
bool KorSoundAddId(KorSounds* s, const char* name, uint32_t id, size_t length);
// Opens every source and fills the tracks (sources above 65535 Hz are
// taken at 48000 Hz); prints an error (prefixed with `who`) and returns
// false when one cannot be opened.
bool KorSoundOpen(KorSounds* s, const char* who, int32_t quality);
void KorSoundClose(KorSounds* s);
// After an encode: warns (prefixed with `who`) of each WAV source that held
// more sound than the video was long, with how much was left out.
void KorSoundReportCut(const KorSounds* s, const char* who);
