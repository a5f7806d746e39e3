// AV1 through dav1d.
#include <dav1d/dav1d.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "korutil/korutil.h"
#include "korutil/vdec.h"

namespace {

struct Av1 {
  Dav1dContext* c;
  Dav1dData pending;   // the rest of a sample the decoder did not take yet
  Dav1dPicture pic;    // the picture handed out last
  int held;
  int draining;
  int emptyTurns;      // pictures asked for in a row without any coming
};

void Quiet(void*, const char*, va_list) {}

void Drop(Av1* a) {
  if (a->held) dav1d_picture_unref(&a->pic);
  a->held = 0;
}

bool Open(Vdec* d, char* why) {
  Av1* a = (Av1*)kormalloc(sizeof(Av1));
  if (!a) return MovieWhy(why, "Out of memory");
  memset(a, 0, sizeof *a);
  Dav1dSettings s;
  dav1d_default_settings(&s);
  s.logger.callback = Quiet;
  s.n_threads = 0;  // one per processor
  // Pictures far larger than the track states are refused rather than
  // allocated (hostile files).
  const uint64_t pixels = (uint64_t)(d->width ? d->width : 4096) * (d->height ? d->height : 4096) * 4;
  s.frame_size_limit = (unsigned)(pixels < (64u << 20) ? pixels : 64u << 20);
  if (dav1d_open(&a->c, &s) < 0) {
    korfree(a);
    return MovieWhy(why, "The AV1 decoder cannot be started.");
  }
  d->ctx = a;
  return true;
}

bool Send(Vdec* d, const uint8_t* data, uint32_t size, int64_t pts, char* why) {
  Av1* a = (Av1*)d->ctx;
  if (!data) {
    a->draining = 1;
    a->emptyTurns = 0;
    return true;
  }
  if (a->pending.sz) dav1d_data_unref(&a->pending);  // never left over: receive takes it all
  uint8_t* buf = dav1d_data_create(&a->pending, size);
  if (!buf) return MovieWhy(why, "Out of memory");
  memcpy(buf, data, size);
  a->pending.m.timestamp = pts;
  const int r = dav1d_send_data(a->c, &a->pending);
  if (r < 0 && r != DAV1D_ERR(EAGAIN)) {
    dav1d_data_unref(&a->pending);
    return MovieWhy(why, "The AV1 data cannot be decoded (error %d).", r);
  }
  return true;
}

bool Receive(Vdec* d, KorYuvPicture* p, int64_t* pts) {
  Av1* a = (Av1*)d->ctx;
  Drop(a);
  for (;;) {
    const int r = dav1d_get_picture(a->c, &a->pic);
    if (r == 0) break;
    if (r != DAV1D_ERR(EAGAIN)) return false;  // a damaged picture: none to show
    if (a->pending.sz) {
      const int s = dav1d_send_data(a->c, &a->pending);
      if (s < 0 && s != DAV1D_ERR(EAGAIN)) {
        dav1d_data_unref(&a->pending);
        return false;
      }
      continue;
    }
    // Draining: the second empty answer in a row means all is out.
    if (a->draining && ++a->emptyTurns < 2) continue;
    return false;
  }
  a->held = 1;
  a->emptyTurns = 0;
  const Dav1dPicture& q = a->pic;
  memset(p, 0, sizeof *p);
  p->plane[0] = q.data[0], p->plane[1] = q.data[1], p->plane[2] = q.data[2];
  p->stride[0] = q.stride[0], p->stride[1] = p->stride[2] = q.stride[1];
  p->width = (uint32_t)q.p.w, p->height = (uint32_t)q.p.h, p->bits = (uint32_t)q.p.bpc;
  p->mono = q.p.layout == DAV1D_PIXEL_LAYOUT_I400;
  p->shiftX = q.p.layout == DAV1D_PIXEL_LAYOUT_I420 || q.p.layout == DAV1D_PIXEL_LAYOUT_I422;
  p->shiftY = q.p.layout == DAV1D_PIXEL_LAYOUT_I420;
  const int mtrx = q.seq_hdr ? (int)q.seq_hdr->mtrx : 2;
  // The sequence header always states its range; unstated matrices follow
  // the container.
  VdecColour(d, mtrx, q.seq_hdr ? q.seq_hdr->color_range : -1, p);
  if (q.seq_hdr && !d->profile[0]) {
    static const char* const kProfiles[] = {"Main", "High", "Professional"};
    const char* name = q.seq_hdr->profile < 3 ? kProfiles[q.seq_hdr->profile] : "unknown";
    snprintf(d->profile, sizeof d->profile, "%s, %d-bit", name, q.p.bpc);
  }
  *pts = q.m.timestamp;
  return true;
}

void Flush(Vdec* d) {
  Av1* a = (Av1*)d->ctx;
  Drop(a);
  if (a->pending.sz) dav1d_data_unref(&a->pending);
  dav1d_flush(a->c);
  a->draining = 0;
  a->emptyTurns = 0;
}

void Close(Vdec* d) {
  Av1* a = (Av1*)d->ctx;
  if (!a) return;
  Drop(a);
  if (a->pending.sz) dav1d_data_unref(&a->pending);
  dav1d_close(&a->c);
  korfree(a);
  d->ctx = nullptr;
}

}  // namespace

const VdecCodec VdecAv1 = {"AV1", Open, Send, Receive, Flush, Close};
