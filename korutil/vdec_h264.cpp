// H.264 through OpenH264: samples of length-prefixed NAL units (avcC) are
// rewritten with start codes; the parameter sets of the configuration go
// first.
#include <stdio.h>
#include <string.h>
#include <wels/codec_api.h>

#include "korutil/korutil.h"
#include "korutil/vdec.h"

namespace {

// stream is reused for each sample and streamSize keeps its allocated size; head holds the
// parameter sets built once by ParseConfig; out and info hold the last decode result, with
// outReady telling whether a picture in them is still unread.
struct H264 {
  ISVCDecoder* dec;
  uint32_t lengthSize;  // bytes of each NAL unit's length (1, 2 or 4)
  uint8_t* stream;      // a sample with start codes
  uint32_t streamSize;
  uint8_t* head;        // the parameter sets with start codes
  uint32_t headSize, headRoom;  // bytes used, bytes allocated
  int headSent;
  uint8_t* out[3];
  SBufferInfo info;
  int outReady;
  int draining;
};

// Maps an avcC profile_idc to its name; null for any other value, so the caller prints the number.
const char* ProfileName(uint32_t idc) {
  switch (idc) {
    case 66: return "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4 Predictive";
    case 44: return "CAVLC 4:4:4 Intra";
    default: return nullptr;
  }
}

// The message takes d->profile, so the profile must be named before this is called.
bool Refuse(Vdec* d, const char* what, char* why) {
  return MovieWhy(why,
                  "H.264 video in the %s profile cannot be decoded (%s); convert it to y4m or to AV1, VP9 "
                  "or H.264 Baseline, Main or High first.",
                  d->profile, what);
}

// Appends a start code and n bytes.
bool Put(uint8_t** buf, uint32_t* size, uint32_t* used, const uint8_t* p, uint32_t n, char* why) {
  // Computed in 64 bits so used + 4 + n cannot wrap.
  const uint64_t need = (uint64_t)*used + 4 + n;
  if (need > *size) {
    uint8_t* grown = nullptr;
    uint32_t room = 0;
    // Grows to twice the need unless that passes 0x7FFFFF00, then to the need itself: used 0 and n
    // 100 give need 104 and a request for 208. Old bytes are copied over and the old block freed.
    if (!MovieRoom(&grown, &room, need * 2 > 0x7FFFFF00u ? need : need * 2, why)) return false;
    if (*used) memcpy(grown, *buf, *used);
    korfree(*buf);
    *buf = grown;
    *size = room;
  }
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  memcpy(*buf + *used, kStart, 4);
  memcpy(*buf + *used + 4, p, n);
  *used += 4 + n;
  return true;
}

// The parameter sets of an avcC record; false (why) when it is malformed.
bool ParseConfig(Vdec* d, H264* h, char* why) {
  const uint8_t* c = d->config;
  const uint32_t n = d->configSize;
  // Four-byte lengths are the default when no record is given.
  h->lengthSize = 4;
  if (!c) return true;  // avc3 without a record: parameter sets in the samples
  // A record needs version 1 and at least the seven bytes read before the first parameter set.
  if (n < 7 || c[0] != 1) return MovieWhy(why, "The H.264 configuration record is damaged.");
  const char* name = ProfileName(c[1]);
  // Bit 0x40 of byte 2 (constraint_set1) turns Baseline into Constrained Baseline.
  if (name) snprintf(d->profile, sizeof d->profile, "%s%s", c[1] == 66 && (c[2] & 0x40) ? "Constrained " : "", name);
  else snprintf(d->profile, sizeof d->profile, "unknown (%u)", c[1]);
  // Only Baseline (66), Main (77) and High (100) pass; the reason given depends on which other
  // profile it is.
  if (c[1] != 66 && c[1] != 77 && c[1] != 100)
    return Refuse(d, c[1] == 110 || c[1] == 122 || c[1] == 244 || c[1] == 44
                         ? "the decoder takes 8-bit 4:2:0 pictures only"
                         : "the decoder takes Baseline, Main and High",
                  why);
  // The low two bits of byte 4 plus one: 1, 2 or 4; 3 is refused below.
  h->lengthSize = (c[4] & 3) + 1u;
  if (h->lengthSize == 3) return MovieWhy(why, "The H.264 configuration record is damaged.");
  uint32_t at = 5;
  // First the sequence parameter sets, counted in the low five bits of byte 5, then the picture
  // parameter sets, counted by a whole byte; each set is a two-byte big-endian length and its
  // bytes.
  for (int kind = 0; kind < 2; kind++) {
    if (at >= n) return MovieWhy(why, "The H.264 configuration record is damaged.");
    const uint32_t count = kind ? c[at] : c[at] & 31u;
    at++;
    for (uint32_t i = 0; i < count; i++) {
      if (at + 2 > n) return MovieWhy(why, "The H.264 configuration record is damaged.");
      const uint32_t len = (uint32_t)c[at] << 8 | c[at + 1];
      at += 2;
      // Compared with n - at rather than at + len, which could wrap.
      if (len > n - at) return MovieWhy(why, "The H.264 configuration record is damaged.");
      if (!Put(&h->head, &h->headRoom, &h->headSize, c + at, len, why)) return false;
      at += len;
    }
  }
  return true;
}

// Starts (or starts again) the decoder: no error concealment, so that a
// damaged picture is refused rather than patched up; no log lines.
bool Start(H264* h) {
  SDecodingParam param;
  memset(&param, 0, sizeof param);
  param.eEcActiveIdc = ERROR_CON_DISABLE;
  param.sVideoProperty.size = sizeof param.sVideoProperty;
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  // A nonzero result is a failure.
  if (h->dec->Initialize(&param)) return false;
  int level = WELS_LOG_QUIET;
  h->dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &level);
  return true;
}

// Takes a partly built state: dec may be null, and the buffers may not exist yet.
void Free(H264* h) {
  if (h->dec) {
    h->dec->Uninitialize();
    WelsDestroyDecoder(h->dec);
  }
  korfree(h->stream);
  korfree(h->head);
  korfree(h);
}

bool Open(Vdec* d, char* why) {
  H264* h = (H264*)kormalloc(sizeof(H264));
  if (!h) return MovieWhy(why, "Out of memory");
  memset(h, 0, sizeof *h);
  if (!ParseConfig(d, h, why)) {
    Free(h);
    return false;
  }
  // A nonzero result or a null decoder both fail; dec is cleared so Free does not uninitialize it.
  if (WelsCreateDecoder(&h->dec) || !h->dec) {
    h->dec = nullptr;
    Free(h);
    return MovieWhy(why, "The H.264 decoder cannot be started.");
  }
  if (!Start(h)) {
    Free(h);
    return MovieWhy(why, "The H.264 decoder cannot be started.");
  }
  d->ctx = h;
  return true;
}

bool Decode(Vdec* d, H264* h, const uint8_t* p, uint32_t n, int64_t pts, char* why) {
  // info and out are cleared so no stale picture is read; the time rides in info and comes back as
  // uiOutYuvTimeStamp.
  memset(&h->info, 0, sizeof h->info);
  h->info.uiInBsTimeStamp = (unsigned long long)pts;
  h->out[0] = h->out[1] = h->out[2] = nullptr;
  const DECODING_STATE r = h->dec->DecodeFrameNoDelay(p, (int)n, h->out, &h->info);
  if (r != dsErrorFree) {
    h->outReady = 0;
    if (r & dsNoParamSets) return MovieWhy(why, "The H.264 stream lacks its parameter sets.");
    return Refuse(d, "the decoder reports an error; the stream uses features it does not support or is damaged",
                  why);
  }
  // iBufferStatus 1 means a decoded picture is ready in out.
  h->outReady = h->info.iBufferStatus == 1;
  return true;
}

bool Send(Vdec* d, const uint8_t* data, uint32_t size, int64_t pts, char* why) {
  H264* h = (H264*)d->ctx;
  if (!data) {
    h->draining = 1;
    return true;
  }
  // With no configuration record the profile stays unstated.
  if (!d->profile[0]) snprintf(d->profile, sizeof d->profile, "unstated");
  // room starts at the allocated size and is written back below, so a buffer grown by Put keeps
  // its size.
  uint32_t used = 0, room = h->streamSize;
  if (!h->headSent && h->headSize) {
    // The parameter sets lead the first sample after a start or a flush.
    if (!MovieRoom(&h->stream, &room, (uint64_t)h->headSize + size + 64, why)) return false;
    memcpy(h->stream, h->head, h->headSize);
    used = h->headSize;
  }
  for (uint32_t at = 0; at < size;) {
    if (size - at < h->lengthSize) return MovieWhy(why, "An H.264 sample is cut short.");
    uint32_t len = 0;
    // Big-endian length of lengthSize bytes: with 4, the bytes 00 00 00 05 announce five bytes,
    // which leave as a start code and those five.
    for (uint32_t k = 0; k < h->lengthSize; k++) len = len << 8 | data[at + k];
    at += h->lengthSize;
    if (len > size - at) return MovieWhy(why, "An H.264 sample is cut short.");
    if (!Put(&h->stream, &room, &used, data + at, len, why)) return false;
    at += len;
  }
  h->streamSize = room;
  // Set only once a whole sample has been rewritten, so a cut sample leaves the parameter sets
  // still due.
  h->headSent = 1;
  return Decode(d, h, h->stream, used, pts, why);
}

bool Receive(Vdec* d, KorYuvPicture* p, int64_t* pts) {
  H264* h = (H264*)d->ctx;
  // When draining and nothing is ready, one held picture is asked for only if the decoder says
  // frames remain.
  if (!h->outReady && h->draining) {
    int left = 0;
    h->dec->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &left);
    if (left > 0) {
      memset(&h->info, 0, sizeof h->info);
      h->dec->FlushFrame(h->out, &h->info);
      h->outReady = h->info.iBufferStatus == 1;
    }
  }
  if (!h->outReady) return false;
  // Cleared so each picture is handed out once.
  h->outReady = 0;
  const SSysMEMBuffer& b = h->info.UsrData.sSystemBuffer;
  if (!h->out[0] || b.iWidth <= 0 || b.iHeight <= 0) return false;
  memset(p, 0, sizeof *p);
  for (int i = 0; i < 3; i++) p->plane[i] = h->out[i];
  p->stride[0] = b.iStride[0], p->stride[1] = p->stride[2] = b.iStride[1];
  p->width = (uint32_t)b.iWidth, p->height = (uint32_t)b.iHeight, p->bits = 8;
  // The pictures given out are always 8-bit 4:2:0; matrix code 2 leaves the matrix to the
  // container.
  p->shiftX = p->shiftY = 1;
  VdecColour(d, 2, -1, p);
  *pts = (int64_t)h->info.uiOutYuvTimeStamp;
  return true;
}

void Flush(Vdec* d) {
  H264* h = (H264*)d->ctx;
  // A fresh decoder: nothing of the earlier pictures may leak into the next.
  h->dec->Uninitialize();
  Start(h);
  // The parameter sets lead the next sample again, for the fresh decoder.
  h->headSent = 0;
  h->outReady = 0;
  h->draining = 0;
}

void Close(Vdec* d) {
  H264* h = (H264*)d->ctx;
  if (!h) return;
  Free(h);
  d->ctx = nullptr;
}

}  // namespace

// Order follows the fields of VdecCodec: name, open, send, receive, flush, close.
const VdecCodec VdecH264 = {"H.264", Open, Send, Receive, Flush, Close};
