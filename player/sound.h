// The player's two sound back ends for the playback engine's sound output
// (playcore/sound.h), both over the platform's sound device: a looping
// buffer of 4 segments of at least 100 ms drained by the device (the
// "DirectSound" style) and a queue of 16 headers of 1/16 s with a
// half-second pre-roll (the "waveOut" style).
#pragma once

#include <stdint.h>

#include "playcore/sound.h"

// Sound systems for PcSoundSelect: return their track-open function.
PcSoundTrackOpen PlayerLoopSoundOutput(void* arg);
PcSoundTrackOpen PlayerQueueSoundOutput(void* arg);

// Segment geometry of a format (bytes per second), as the back ends use it.
uint32_t PlayerLoopSoundSegment(uint32_t bytesPerSecond);
uint32_t PlayerQueueSoundSegment(uint32_t bytesPerSecond);
uint32_t PlayerQueueSoundPreroll(uint32_t bytesPerSecond);
// Attenuation table in hundredths of a decibel (128 entries).
extern const int16_t kPlayerAttenuation[128];
// Channel gains (0..65536) of the looping back end's volume (0..32767) and
// pan (0..65536, 32768 the centre).
void PlayerLoopSoundGains(uint32_t volume, uint32_t pan, uint32_t* left, uint32_t* right);
// Channel gains (0..65536) of the queue's volume as stored (0..32767: the
// 0..65536 of set volume halved) and pan.
void PlayerQueueSoundGains(uint32_t volume, uint32_t pan, uint32_t* left, uint32_t* right);
