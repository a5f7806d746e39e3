// Frame and plane walk of the video decoder.
//
// Hostile data: every plane reads only inside its own part of the frame's
// data (the alpha and luminance size words bound their planes); a plane that
// takes bits past its part, a chunk count larger than its bundle buffer, a
// value taken from an empty bundle, a run past the end of its block, or a
// size word that points outside the data stops the frame's decoding. What was
// decoded before stays; the blocks from the one where decoding stopped to the
// end of the frame (the rest of that plane and the planes after it) are
// copied from the reference, as skipped blocks would be, so that a damaged
// frame shows the previous picture there. Motion references are clamped into
// the plane (blocks.cpp).
#include "common/bytes.h"
#include "vorn/expand.h"

#include <string.h>

#include "vorn/plane.h"

namespace {

enum : uint32_t {
  kFlagSignMagnitude = 0x00008000,  // revisions f, g, h: no luminance size word
  kFlagLumaOnly = 0x00020000,
  kFlagAlpha = 0x00100000,
};

struct Frame {
  const uint8_t* data;
  size_t size;
  uint8_t* const* bundles;
  uint32_t pitch, rows;
  uint8_t* map;
  uint32_t signMagnitude;
};

// One plane of the picture: its buffer, reference and decoded area.
struct Plane {
  uint8_t* dst;
  const uint8_t* ref;
  uint32_t pitch, rows, width, height, kind;
};

// Copies the reference into the plane's blocks from block (x, y) on, in
// decoding order, except where a scaled block of the even row above, decoded
// before the stop, wrote the lower half of its area (scaled: its columns).
void CopyRest(const Plane& pl, uint32_t x, uint32_t y, const uint8_t* scaled) {
  if (!pl.ref || pl.ref == pl.dst) return;
  auto wrote = [scaled](uint32_t c) { return c < 2048 && (scaled[c / 8] >> (c % 8) & 1); };
  for (uint32_t r = y; r < pl.height; r += 8) {
    bool below = r % 16 == 8 && r <= y + 8;
    for (uint32_t c = r == y ? x / 8 : 0; c < pl.width / 8; c++) {
      if (below && (wrote(c) || (c > 0 && wrote(c - 1)))) continue;
      for (uint32_t i = r; i < r + 8; i++)
        memcpy(pl.dst + (size_t)i * pl.pitch + c * 8, pl.ref + (size_t)i * pl.pitch + c * 8, 8);
    }
  }
}

// Decodes one plane from data[start, limit); *end receives the offset of the
// word after its last one. False when it stopped early; the blocks it did not
// decode are the reference's.
bool DecodePlane(const Frame* f, size_t start, size_t limit, const Plane& pl, size_t* end) {
  uint8_t* dst = pl.dst;
  const uint8_t* ref = pl.ref;
  uint32_t pitch = pl.pitch, rows = pl.rows, width = pl.width, height = pl.height, kind = pl.kind;
  VornPlane p;
  if (limit > f->size) limit = f->size;
  KorBitsInit(&p.bits, f->data + (start < limit ? start : limit), start < limit ? limit - start : 0);
  p.context = 0;
  p.signMagnitude = f->signMagnitude;
  p.failed = 0;
  p.dst = dst;
  p.ref = ref ? ref : dst;
  p.pitch = pitch;
  p.rows = rows;
  p.width = width;
  p.height = height;
  p.kind = kind;
  p.mapWidth = f->pitch / 16;
  memset(p.scaled, 0, sizeof p.scaled);
  VornBundlesInit(&p, f->bundles, f->pitch);

  KorBitReader* b = &p.bits;
  VornTreeRead(b, &p.tree[VORN_BUNDLE_TYPE]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_SUBTYPE]);
  for (int i = 0; i < 16; i++) VornTreeRead(b, &p.high[i]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_COLOUR]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_PATTERN]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_XOFF]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_YOFF]);
  VornTreeRead(b, &p.tree[VORN_BUNDLE_RUN]);
  uint32_t y = 0, x = 0;
  bool ok = !KorBitsOverrun(b);
  for (; ok && y < height; y += 8) {
    p.mapRow = f->map + (size_t)(y / 8 * kind / 2) * p.mapWidth;
    if (y % 16 == 0 && y) memset(p.scaled, 0, width / 64 + 1 < sizeof p.scaled ? width / 64 + 1 : sizeof p.scaled);
    x = 0;
    if (!VornBundlesRefill(&p)) {
      ok = false;
      break;
    }
    x = VornDecodeRow(&p, y);
    if (p.failed) {
      ok = false;
      break;
    }
  }
  if (!ok) CopyRest(pl, x, y, p.scaled);
  ok = ok && !KorBitsOverrun(b);
  *end = start + KorBitsEndWord(b);
  return ok;
}

}  // namespace

const uint8_t* ExpandVorn(uint8_t* newPicture, const uint8_t* refPicture, uint8_t* newAlpha,
                          const uint8_t* refAlpha, uint8_t* blockMap, uint32_t width,
                          uint32_t height, uint32_t pitch, uint32_t rows, const uint8_t* data,
                          uint32_t keyFrame, uint8_t* const* bundles, uint32_t handleFlags,
                          uint32_t videoFlags, uint32_t dataSize) {
  (void)keyFrame;  // a key frame just has no block that reads the reference
  // Decoded areas: luminance and alpha rounded up to 8, chroma half of that.
  uint32_t lumaW = (uint32_t)(((uint64_t)width + 7) & ~7ull), lumaH = (uint32_t)(((uint64_t)height + 7) & ~7ull);
  uint32_t chromaW = (uint32_t)(((uint64_t)width + 1) / 2 + 7) & ~7u;
  uint32_t chromaH = (uint32_t)(((uint64_t)height + 1) / 2 + 7) & ~7u;
  // The planes must fit the buffers they are written to.
  if (!newPicture || !blockMap || !bundles || pitch % 16 || rows % 16 || lumaW > pitch || lumaH > rows ||
      chromaW > pitch / 2 || chromaH > rows / 2)
    return data;

  Frame f;
  f.data = data;
  f.size = dataSize;
  f.bundles = bundles;
  f.pitch = pitch;
  f.rows = rows;
  f.map = blockMap;
  f.signMagnitude = handleFlags & kFlagSignMagnitude;

  // The planes in decoding order: alpha (when decoded), luminance, then the
  // two chroma planes unless the picture is luminance only.
  size_t lumaBytes = (size_t)pitch * rows, chromaBytes = (size_t)(pitch / 2) * (rows / 2);
  Plane planes[4];
  int count = 0;
  const bool alphaCoded = (videoFlags & kFlagAlpha) != 0;
  const bool alphaDecoded = alphaCoded && (handleFlags & kFlagAlpha) && newAlpha;
  if (alphaDecoded) planes[count++] = Plane{newAlpha, refAlpha, pitch, rows, lumaW, lumaH, 1};
  const int luma = count;
  planes[count++] = Plane{newPicture, refPicture, pitch, rows, lumaW, lumaH, 1};
  if (!(handleFlags & kFlagLumaOnly)) {
    for (int i = 0; i < 2; i++) {
      const uint8_t* ref = refPicture ? refPicture + lumaBytes + i * chromaBytes : nullptr;
      planes[count++] = Plane{newPicture + lumaBytes + i * chromaBytes, ref, pitch / 2, rows / 2, chromaW, chromaH, 2};
    }
  }
  // Stops the frame before plane i: it and the planes after it are the
  // reference's.
  auto stop = [&](int i, size_t at) {
    static const uint8_t kNone[256] = {};
    for (; i < count; i++) CopyRest(planes[i], 0, 0, kNone);
    return data + at;
  };

  size_t colour = 0, end = 0;
  if (alphaCoded) {
    uint32_t alphaSize = dataSize >= 4 ? KorLe32(data) : 0;
    if (alphaSize < 4 || alphaSize > dataSize) return stop(0, 0);
    if (alphaDecoded && !DecodePlane(&f, 4, alphaSize, planes[0], &end))
      return stop(1, end < alphaSize ? end : alphaSize);
    colour = alphaSize;
  }

  size_t chroma;
  if (!(handleFlags & kFlagSignMagnitude)) {
    // Luminance size word: the luminance plane lies between it and the
    // first chroma plane.
    uint32_t lumaSize = dataSize - colour >= 4 ? KorLe32(data + colour) : 0;
    if (lumaSize < 4 || lumaSize > dataSize - colour) return stop(luma, colour);
    size_t lumaLimit = colour + lumaSize;
    if (!DecodePlane(&f, colour + 4, lumaLimit, planes[luma], &end))
      return stop(luma + 1, end < lumaLimit ? end : lumaLimit);
    chroma = lumaLimit;
  } else {
    bool ok = DecodePlane(&f, colour, dataSize, planes[luma], &end);
    chroma = end < dataSize ? end : dataSize;
    if (!ok) return stop(luma + 1, chroma);
  }
  for (int i = luma + 1; i < count; i++) {
    bool ok = DecodePlane(&f, chroma, dataSize, planes[i], &end);
    chroma = end < dataSize ? end : dataSize;
    if (!ok) return stop(i + 1, chroma);
  }
  return data + chroma;
}
