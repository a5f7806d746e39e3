// Vorbis through libvorbis: the three headers come Xiph-laced (Matroska's
// codec private data).
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <vorbis/codec.h>

#include "korutil/adec.h"
#include "korutil/korutil.h"

namespace {

enum { kMostChannels = 8 };

struct Vorbis {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  // Free clears dsp and block only when this is set, so an open that fails partway can still free
  // a half-built state.
  int synthesis;   // dsp and block are set up
  int64_t packet;  // packets given
  float mix[(int)ADEC_MOST_FRAMES * (int)kMostChannels];
};

void Free(Vorbis* v) {
  if (v->synthesis) {
    vorbis_block_clear(&v->block);
    vorbis_dsp_clear(&v->dsp);
  }
  vorbis_comment_clear(&v->comment);
  vorbis_info_clear(&v->info);
  korfree(v);
}

bool Open(Adec* d, char* why) {
  const uint8_t* p = d->config;
  const uint32_t n = d->configSize;
  // Lacing: the count of packets less one, then the sizes of all but the
  // last as runs of 255s ended by a smaller byte.
  if (!p || n < 1 || p[0] != 2) return MovieWhy(why, "The Vorbis stream has no usable headers.");
  uint32_t at = 1, sizes[3] = {0, 0, 0};
  // For example, the bytes 02 1E FF 10 give headers of 30 and 255 + 16 = 271 bytes; the third
  // header takes whatever is left.
  for (int k = 0; k < 2; k++) {
    for (;;) {
      if (at >= n) return MovieWhy(why, "The Vorbis stream has no usable headers.");
      const uint8_t b = p[at++];
      sizes[k] += b;
      if (b < 255) break;
    }
  }
  // The sum is taken in 64 bits so that two large laced sizes cannot wrap past the check.
  if ((uint64_t)sizes[0] + sizes[1] > n - at) return MovieWhy(why, "The Vorbis stream has no usable headers.");
  sizes[2] = n - at - sizes[0] - sizes[1];
  Vorbis* v = (Vorbis*)kormalloc(sizeof(Vorbis));
  if (!v) return MovieWhy(why, "Out of memory");
  // Zeroes everything except the mix buffer, which Decode always fills before reading it.
  memset(v, 0, offsetof(Vorbis, mix));
  vorbis_info_init(&v->info);
  vorbis_comment_init(&v->comment);
  for (int k = 0; k < 3; k++) {
    ogg_packet op;
    memset(&op, 0, sizeof op);
    op.packet = (unsigned char*)p + at;
    op.bytes = sizes[k];
    // Headers go to libvorbis in order as packets 0 to 2, with only the first marked as the start
    // of the stream.
    op.b_o_s = k == 0;
    op.packetno = k;
    at += sizes[k];
    if (vorbis_synthesis_headerin(&v->info, &v->comment, &op)) {
      Free(v);
      return MovieWhy(why, "The Vorbis stream has no usable headers.");
    }
  }
  // The channel and rate limits keep the mix buffer and the delivered format in range.
  if (v->info.channels < 1 || v->info.channels > kMostChannels || v->info.rate < 1 || v->info.rate > 1000000) {
    const int ch = v->info.channels;
    Free(v);
    return MovieWhy(why, "Vorbis sound with %d channels cannot be read.", ch);
  }
  if (vorbis_synthesis_init(&v->dsp, &v->info) || vorbis_block_init(&v->dsp, &v->block)) {
    Free(v);
    return MovieWhy(why, "The Vorbis decoder cannot be started.");
  }
  v->synthesis = 1;
  d->ctx = v;
  d->rate = (uint32_t)v->info.rate;
  d->sourceChannels = (uint32_t)v->info.channels;
  d->channels = d->sourceChannels == 1 ? 1 : 2;
  d->preSkip = 0;
  return true;
}

int32_t Decode(Adec* d, const uint8_t* data, uint32_t size, int16_t* out, char* why) {
  Vorbis* v = (Vorbis*)d->ctx;
  ogg_packet op;
  memset(&op, 0, sizeof op);
  op.packet = (unsigned char*)data;
  op.bytes = size;
  // Sound packets are numbered from 3, after the three headers.
  op.packetno = 3 + v->packet++;
  if (vorbis_synthesis(&v->block, &op) || vorbis_synthesis_blockin(&v->dsp, &v->block))
    return MovieWhy(why, "A Vorbis packet cannot be decoded."), -1;
  float** pcm;
  uint32_t done = 0;
  const uint32_t from = d->sourceChannels;
  // Planar output is interleaved into mix, and frames past ADEC_MOST_FRAMES are consumed but not
  // copied. A packet may give 0 frames, and the packet reader passes over such packets.
  for (int n; (n = vorbis_synthesis_pcmout(&v->dsp, &pcm)) > 0;) {
    uint32_t take = (uint32_t)n;
    if (take > ADEC_MOST_FRAMES - done) take = ADEC_MOST_FRAMES - done;
    for (uint32_t i = 0; i < take; i++)
      for (uint32_t c = 0; c < from; c++) v->mix[(size_t)(done + i) * from + c] = pcm[c][i];
    done += take;
    vorbis_synthesis_read(&v->dsp, n);  // frames past the most a packet gives are dropped
    if (done >= ADEC_MOST_FRAMES) break;
  }
  // The downmix leaves stereo at the front of mix, so done * channels samples are converted.
  if (from > 2) AdecDownmix(v->mix, done, from);
  AdecToShort(v->mix, out, done * d->channels);
  return (int32_t)done;
}

void Reset(Adec* d) {
  Vorbis* v = (Vorbis*)d->ctx;
  // Forgets the overlap kept from earlier packets, so decoding after a jump starts fresh. The
  // packet counter keeps running.
  vorbis_synthesis_restart(&v->dsp);
}

void Close(Adec* d) {
  Vorbis* v = (Vorbis*)d->ctx;
  if (!v) return;
  Free(v);
  d->ctx = nullptr;
}

}  // namespace

const AdecCodec AdecVorbis = {"Vorbis", Open, Decode, Reset, Close};
