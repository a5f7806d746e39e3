// Opus through libopus: an OpusHead record configures a multistream
// decoder; more than two channels are mixed down to stereo.
#include <math.h>
#include <opus/opus_multistream.h>
#include <stdio.h>
#include <string.h>

#include "korutil/adec.h"
#include "korutil/bytes.h"
#include "korutil/korutil.h"

namespace {

enum { kMostChannels = 8 };

struct Opus {
  OpusMSDecoder* dec;
  // Room for the longest packet at up to eight channels. After a downmix only the first two floats
  // of each frame are used.
  float pcm[5760 * kMostChannels];  // 120 ms at 48000 Hz, the longest packet
};

bool Open(Adec* d, char* why) {
  const uint8_t* h = d->config;
  const uint32_t n = d->configSize;
  // The header must start with OpusHead, be at least 19 bytes long and have 0 in the upper four
  // bits of the version byte. Channels sit at byte 9, pre-skip at 10, gain at 16 and the mapping
  // family at 18.
  if (!h || n < 19 || memcmp(h, "OpusHead", 8) || (h[8] >> 4) != 0)
    return MovieWhy(why, "The Opus stream has no usable header.");
  const uint32_t channels = h[9], family = h[18];
  d->preSkip = KorLe16(h + 10);
  const int16_t gain = (int16_t)KorLe16(h + 16);
  // Family 0 means one stream, coupled when stereo, with the mapping {0, 1}. Other families read
  // the stream and coupled counts and a one-byte-per-channel mapping from byte 19 on.
  int streams = 1, coupled = channels > 1 ? 1 : 0;
  unsigned char mapping[kMostChannels] = {0, 1};
  if (!channels || channels > kMostChannels || (family == 0 && channels > 2))
    return MovieWhy(why, "Opus sound with %u channels cannot be read.", channels);
  if (family != 0) {
    if (n < 21u + channels) return MovieWhy(why, "The Opus stream has no usable header.");
    streams = h[19], coupled = h[20];
    if (!streams || coupled > streams || streams + coupled > 255)
      return MovieWhy(why, "The Opus stream has no usable header.");
    memcpy(mapping, h + 21, channels);
  }
  Opus* o = (Opus*)kormalloc(sizeof(Opus));
  if (!o) return MovieWhy(why, "Out of memory");
  int err = 0;
  // The decoder always runs at 48000 Hz, whatever rate the header names.
  o->dec = opus_multistream_decoder_create(48000, (int)channels, streams, coupled, mapping, &err);
  if (!o->dec || err != OPUS_OK) {
    korfree(o);
    return MovieWhy(why, "The Opus stream's channel layout cannot be read.");
  }
  opus_multistream_decoder_ctl(o->dec, OPUS_SET_GAIN(gain));
  d->ctx = o;
  d->rate = 48000;
  d->sourceChannels = channels;
  // Any source with more than one channel is delivered as stereo.
  d->channels = channels == 1 ? 1 : 2;
  return true;
}

int32_t Decode(Adec* d, const uint8_t* data, uint32_t size, int16_t* out, char* why) {
  Opus* o = (Opus*)d->ctx;
  const int n = opus_multistream_decode_float(o->dec, data, (opus_int32)size, o->pcm, 5760, 0);
  if (n < 0) return MovieWhy(why, "An Opus packet cannot be decoded."), -1;
  if (d->sourceChannels > 2) AdecDownmix(o->pcm, (uint32_t)n, d->sourceChannels);
  // After a downmix the stereo frames sit at the front of pcm, so n * channels samples are
  // converted.
  AdecToShort(o->pcm, out, (uint32_t)n * d->channels);
  return n;
}

void Reset(Adec* d) { opus_multistream_decoder_ctl(((Opus*)d->ctx)->dec, OPUS_RESET_STATE); }

void Close(Adec* d) {
  Opus* o = (Opus*)d->ctx;
  if (!o) return;
  opus_multistream_decoder_destroy(o->dec);
  korfree(o);
  d->ctx = nullptr;
}

}  // namespace

const AdecCodec AdecOpus = {"Opus", Open, Decode, Reset, Close};
