// VP8 and VP9 through libvpx.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "korutil/korutil.h"
#include "korutil/vdec.h"

namespace {

// Per-decoder state kept in d->ctx from Open to Close. iter walks the pictures that libvpx returns
// for the last decoded packet, and Send and Flush reset it. ready is set only after a successful
// decode, so Receive never asks libvpx for frames after a failure or a flush.
struct Vpx {
  vpx_codec_ctx_t c;
  vpx_codec_iter_t iter;
  int vp9;
  int ready;  // a sample was decoded since the last flush
};

bool Open(Vdec* d, vpx_codec_iface_t* iface, int vp9, char* why) {
  Vpx* v = (Vpx*)kormalloc(sizeof(Vpx));
  if (!v) return MovieWhy(why, "Out of memory");
  memset(v, 0, sizeof *v);
  vpx_codec_dec_cfg_t cfg = {};
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // Uses the online CPU count only when it is from 1 to 15; a failed sysconf (-1) or a machine
  // with 32 CPUs gets one thread.
  cfg.threads = cpus > 0 && cpus < 16 ? (unsigned)cpus : 1;
  if (vpx_codec_dec_init(&v->c, iface, &cfg, 0) != VPX_CODEC_OK) {
    korfree(v);
    return MovieWhy(why, "The %s decoder cannot be started.", vp9 ? "VP9" : "VP8");
  }
  v->vp9 = vp9;
  d->ctx = v;
  return true;
}

bool OpenVp8(Vdec* d, char* why) { return Open(d, vpx_codec_vp8_dx(), 0, why); }
bool OpenVp9(Vdec* d, char* why) { return Open(d, vpx_codec_vp9_dx(), 1, why); }

bool Send(Vdec* d, const uint8_t* data, uint32_t size, int64_t pts, char* why) {
  Vpx* v = (Vpx*)d->ctx;
  // Restarts frame iteration, so vpx_codec_get_frame begins with the pictures of this packet.
  v->iter = nullptr;
  if (!data) return true;  // no pictures are held back
  // The time travels with the packet as libvpx's user_priv, cast through intptr_t, and Receive
  // reads it back from the image.
  if (vpx_codec_decode(&v->c, data, size, (void*)(intptr_t)pts, 0) != VPX_CODEC_OK) {
    const char* detail = vpx_codec_error_detail(&v->c);
    // Cleared so that no picture is handed out after a packet that failed.
    v->ready = 0;
    return MovieWhy(why, "The %s data cannot be decoded: %s%s%s.", v->vp9 ? "VP9" : "VP8", vpx_codec_error(&v->c),
                    detail ? ", " : "", detail ? detail : "");
  }
  v->ready = 1;
  return true;
}

bool Receive(Vdec* d, KorYuvPicture* p, int64_t* pts) {
  Vpx* v = (Vpx*)d->ctx;
  if (!v->ready) return false;
  const vpx_image_t* img = vpx_codec_get_frame(&v->c, &v->iter);
  if (!img) return false;
  // The high-bit-depth flag is masked off, so the 8-bit and deeper forms of the four planar
  // layouts are all accepted; any other layout yields no picture.
  const uint32_t fmt = img->fmt & ~VPX_IMG_FMT_HIGHBITDEPTH;
  if (fmt != VPX_IMG_FMT_I420 && fmt != VPX_IMG_FMT_I422 && fmt != VPX_IMG_FMT_I444 && fmt != VPX_IMG_FMT_I440)
    return false;
  memset(p, 0, sizeof *p);
  for (int i = 0; i < 3; i++) p->plane[i] = img->planes[i], p->stride[i] = img->stride[i];
  p->width = img->d_w, p->height = img->d_h;
  p->bits = img->fmt & VPX_IMG_FMT_HIGHBITDEPTH ? img->bit_depth : 8;
  p->shiftX = img->x_chroma_shift, p->shiftY = img->y_chroma_shift;
  // Colour spaces are mapped to a matrix code for VdecColour: BT.709 gives 1, BT.601 and SMPTE 170
  // give 6, and anything else gives 2.
  int32_t code = 2;
  if (img->cs == VPX_CS_BT_709) code = 1;
  else if (img->cs == VPX_CS_BT_601 || img->cs == VPX_CS_SMPTE_170) code = 6;
  // VP8 states no range; VP9 always does.
  VdecColour(d, code, v->vp9 ? img->range == VPX_CR_FULL_RANGE : -1, p);
  // Set once, from the first picture, while d->profile is still empty.
  if (v->vp9 && !d->profile[0]) {
    // 4:2:0 at 8 bits gives 0; other subsampling adds 1 and more than 8 bits adds 2. For example,
    // I444 at 10 bits gives profile 3.
    const uint32_t profile = (fmt != VPX_IMG_FMT_I420 ? 1 : 0) + (p->bits > 8 ? 2 : 0);
    snprintf(d->profile, sizeof d->profile, "profile %u, %u-bit", profile, p->bits);
  }
  *pts = (int64_t)(intptr_t)img->user_priv;
  return true;
}

void Flush(Vdec* d) {
  Vpx* v = (Vpx*)d->ctx;
  v->iter = nullptr;
  // Receive returns false until the next packet decodes successfully.
  v->ready = 0;
  // Pictures only refer to earlier ones from the last key frame on, which
  // the stepper always sends first.
}

void Close(Vdec* d) {
  Vpx* v = (Vpx*)d->ctx;
  // A decoder whose Open failed has a null ctx, and closing it does nothing.
  if (!v) return;
  vpx_codec_destroy(&v->c);
  korfree(v);
  d->ctx = nullptr;
}

}  // namespace

const VdecCodec VdecVp8 = {"VP8", OpenVp8, Send, Receive, Flush, Close};
const VdecCodec VdecVp9 = {"VP9", OpenVp9, Send, Receive, Flush, Close};
