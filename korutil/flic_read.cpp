// The FLIC reader: header, rate, and frame by frame decoding into the
// caller's buffer.
#include <string.h>

#include "common/bytes.h"
#include "korutil/flic.h"

namespace {

const auto Le16 = KorLe16;
const auto Le32 = KorLe32;

// A name with an extension is opened as given. Otherwise .flc and then .fli are tried. A name too
// long to take the extension gives nullptr.
KORFile* OpenNamed(const char* name) {
  if (HasExtension(name)) return KORFileOpen(64000, name, KORFILE_READ);
  char n[KOR_NAME_SIZE];
  static const char* const kExts[] = {".flc", ".fli"};
  for (const char* ext : kExts) {
    if (strlen(name) + strlen(ext) >= sizeof n) return nullptr;
    strcpy(n, name);
    strcat(n, ext);
    if (KORFile* f = KORFileOpen(64000, n, KORFILE_READ)) return f;
  }
  return nullptr;
}

}  // namespace

extern "C" KORFlic* KORFlicOpen(const char* name) {
  if (!name) return nullptr;
  KORFile* file = OpenNamed(name);
  if (!file) return nullptr;
  uint8_t h[128];
  if (KORFileGetNB(file, h, 128) != 128) {
    KORFileClose(file);
    return nullptr;
  }
  const uint32_t magic = Le16(h + 4);
  uint32_t frame1;
  int32_t rate;
  if (magic == FLIC_MAGIC_FLI) {
    frame1 = 128;
    const uint32_t speed = Le16(h + 16);  // 1/70 s
    // Rates are kept negative, counting hundredths of a millisecond. FLI speed 5 gives 5 * 100000
    // / 70 = 7142, so -7142, about 71 ms. Speed 0 gives 200 ms.
    rate = speed ? -(int32_t)(speed * 100000 / 70) : -20000;
  } else if (magic == FLIC_MAGIC_FLC) {
    frame1 = Le32(h + 80);
    uint32_t speed = Le32(h + 16);  // milliseconds
    if (!speed || speed > 30000) speed = 200;
    rate = -(int32_t)(speed * 100);
    const int32_t creator = (int32_t)Le32(h + 26);
    // KOROFlicCreate stores a negative rate at 26 and its truncation rate / -100 at 16. When the
    // two agree, the finer rate is kept: -6667 and speed 66.
    if (creator < 0 && creator / -100 == (int32_t)speed) rate = creator;  // an exact rate
  } else {
    KORFileClose(file);
    return nullptr;
  }
  const uint32_t width = Le16(h + 8), height = Le16(h + 10), frames = Le16(h + 6);
  // Empty pictures, absurd sizes and files without frames show nothing.
  if (!width || !height || width > KOR_FLIC_MAX_SIDE || height > KOR_FLIC_MAX_SIDE || !frames ||
      frame1 < 128 || frame1 >= KORFileSize(file)) {
    KORFileClose(file);
    return nullptr;
  }
  KORFlic* f = (KORFlic*)kormalloc(sizeof(KORFlic));
  if (!f) {
    KORFileClose(file);
    return nullptr;
  }
  memset(f, 0, sizeof *f);
  f->file = file;
  f->fileSize = Le32(h);
  f->frames = frames;
  f->rate = rate;
  f->width = width;
  f->height = height;
  // Both are rounded up to a multiple of 4, so width 321 gives pitch 324. The caller's frame
  // buffer must hold pitch * bufferHeight bytes.
  f->pitch = (width + 3) & ~3u;
  f->bufferHeight = (height + 3) & ~3u;
  f->frame1 = frame1;
  KORFileSetPos(file, frame1);
  return f;
}

// After the last frame it goes back to frame1. Frame 1 starts from a cleared buffer, since deltas
// build on the previous picture. A frame has a 16-byte header: its size, including the header, and
// its chunk count at 6. Returns 2 when the palette changed.
extern "C" int32_t KORFlicGetNext(KORFlic* f, uint8_t* frame) {
  if (!f || !f->file || !frame) return 0;
  if (f->decoded >= f->frames) {
    KORFileSetPos(f->file, f->frame1);
    f->decoded = 0;
  }
  if (!f->decoded) memset(frame, 0, (size_t)f->pitch * f->bufferHeight);
  int result = 1;
  uint8_t h[16];
  if (KORFileGetNB(f->file, h, 16) == 16) {
    const uint32_t size = Le32(h), chunks = Le16(h + 6);
    const uint32_t pos = KORFileGetPos(f->file), fileSize = KORFileSize(f->file);
    // The frame's data must lie in the file: a larger size is not allocated.
    if (size >= 16 && size - 16 <= fileSize - pos) {
      const uint32_t bytes = size - 16;
      // A 16-byte frame allocates and draws nothing and is not damage; a failed allocation or read
      // of a non-empty frame counts as damage.
      uint8_t* data = bytes ? (uint8_t*)kormalloc((int32_t)bytes) : nullptr;
      if (data && KORFileGetNB(f->file, data, (int32_t)bytes) == (int32_t)bytes) {
        int damaged = 0;
        result = KORFlicDecodeFrame(data, bytes, chunks, frame, f->width, f->height, f->pitch,
                                    f->palette, &damaged);
        f->damaged += damaged != 0;
      } else if (bytes) {
        f->damaged++;
      }
      korfree(data);
      f->lastFrameSize = bytes;
    } else {
      f->damaged++;
      // From the end of the file each later read fails and counts one more damaged frame, until
      // the wrap at frames.
      KORFileSetPos(f->file, fileSize);  // the rest of the file cannot be framed
    }
  } else {
    f->damaged++;
  }
  // Damaged frames are counted too, so decoded stays in step with frame numbers.
  f->decoded++;
  if (f->decoded == 1) {
    // Padding columns and rows stay 0.
    for (uint32_t y = 0; y < f->height; y++)
      memset(frame + (size_t)y * f->pitch + f->width, 0, f->pitch - f->width);
    memset(frame + (size_t)f->height * f->pitch, 0, (size_t)(f->bufferHeight - f->height) * f->pitch);
  }
  return result;
}

// n is clamped to 0..frames. Going back or to the current frame restarts at frame1 and decodes
// forward, so the cost grows with the target. Target 0 only rewinds. Returns 2 if any frame
// decoded on the way changed the palette.
extern "C" int32_t KORFlicGoto(KORFlic* f, int32_t n, uint8_t* frame) {
  if (!f || !f->file || !frame) return 0;
  uint32_t target = n < 0 ? 0 : (uint32_t)n;
  if (target > f->frames) target = f->frames;
  if (f->decoded >= target) {
    KORFileSetPos(f->file, f->frame1);
    f->decoded = 0;
  }
  int result = 1;
  while (f->decoded < target)
    if (KORFlicGetNext(f, frame) == 2) result = 2;
  return result;
}

extern "C" uint8_t* KORFlicGetPalette(KORFlic* f) { return f ? f->palette : nullptr; }

extern "C" void KORFlicGetName(KORFlic* f, char* dst) {
  if (f && f->file && dst) KORFileGetName(f->file, dst);
}

extern "C" void KORFlicClose(KORFlic* f) {
  if (!f) return;
  KORFileClose(f->file);
  memset(f, 0, sizeof *f);
  korfree(f);
}
