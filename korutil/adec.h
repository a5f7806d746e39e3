// Sound decoders of the movie readers (Opus, Vorbis) behind one table
// shape, and the packet reader that turns a track's packets into 16-bit
// PCM from any sample position.
#pragma once

#include <stdint.h>

#include "korutil/movie.h"

enum {
  ADEC_MOST_FRAMES = 8192,     // sample frames one packet may decode to
  ADEC_MAX_PACKET = 16 << 20,  // bytes of one stored packet
};

struct Adec;

struct AdecCodec {
  const char* name;  // "Opus", "Vorbis"
  // Reads the configuration; sets rate, channels and preSkip.
  bool (*open)(Adec* d, char* why);
  // One packet into at most ADEC_MOST_FRAMES frames of interleaved 16-bit
  // samples (channels as set by open, at most 2); returns the frames, or -1
  // (why set) when the packet cannot be decoded.
  int32_t (*decode)(Adec* d, const uint8_t* data, uint32_t size, int16_t* out, char* why);
  // Forgets the packets decoded so far (before a jump).
  void (*reset)(Adec* d);
  void (*close)(Adec* d);
};

extern const AdecCodec AdecOpus, AdecVorbis;

struct Adec {
  const AdecCodec* codec;
  void* ctx;
  // Opus: an OpusHead record; Vorbis: its three headers, Xiph-laced as in
  // Matroska.
  const uint8_t* config;
  uint32_t configSize;
  uint32_t rate, channels;  // as delivered (channels 1 or 2)
  uint32_t sourceChannels;  // as stored (more are mixed down to 2)
  uint32_t preSkip;         // frames to drop at the start of the stream
};

// Float samples (full scale 1.0) to 16 bits, rounded and clipped.
void AdecToShort(const float* in, int16_t* out, uint32_t n);
// Mixes `frames` frames of `from` channels (Vorbis order) down to stereo in
// place; from 3 to 8.
void AdecDownmix(float* pcm, uint32_t frames, uint32_t from);

// A sound track's packets in order (arrays owned by the reader); first[i]
// is the first sample frame of packet i (count + 1 entries, the last the
// end of the track).
struct AdecTrack {
  MovieFile* file;
  const uint64_t* offset;
  const uint32_t* size;
  const uint64_t* first;
  uint32_t count;
};

struct AdecReader {
  Adec dec;
  AdecTrack track;
  uint32_t preroll;        // packets decoded and dropped before a jump
  uint32_t nextPacket;     // next packet to decode
  uint64_t decodedTo;      // sample frame the next decoded packet starts at
  int16_t* pcm;            // one packet's frames
  uint32_t pcmFrames, pcmRead;
  int32_t started;
  uint8_t* data;
  uint32_t dataSize;
};

bool AdecReaderOpen(AdecReader* r, char* why);
void AdecReaderClose(AdecReader* r);
// Up to `frames` sample frames from `position` into out; returns the count
// (0 at the end of the track or when a packet cannot be read).
uint32_t AdecReaderRead(AdecReader* r, uint64_t position, int16_t* out, uint32_t frames);
