// MOV / MP4 video: the sample index of a video track, the table of video
// codings and the QTFile family.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "common/rational.h"
#include "common/yuv.h"
#include "korutil/jpegframe.h"
#include "korutil/qt.h"

// ---------------------------------------------------------------- sample entry
// Offsets in a visual sample entry (after its box header).
enum { kEntryWidth = 24, kEntryHeight = 26, kEntryDepth = 74, kEntryTable = 76, kEntryMin = 78 };

// The standard 256-colour table of 8-bit pictures without one of their own:
// a 6 x 6 x 6 cube from white down (black left out), ramps of ten reds,
// greens, blues and greys, then black.
static void DefaultPalette(uint8_t* pal) {
  // Each ramp runs from bright to dim in steps that skip the multiples of 0x33, so no ramp entry
  // repeats a level already in the cube.
  static const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  // Entries are stored blue, green, red, unused. Blue changes fastest, then green, then red. For
  // example, i = 0 is white, and i = 214 gives red 0x00, green 0x00, blue 0x33. Black would be i =
  // 215, so it is left for the last slot.
  for (uint32_t i = 0; i < 215; i++) {
    pal[4 * i + 2] = (uint8_t)(0xFF - 0x33 * (i / 36));
    pal[4 * i + 1] = (uint8_t)(0xFF - 0x33 * (i / 6 % 6));
    pal[4 * i] = (uint8_t)(0xFF - 0x33 * (i % 6));
    pal[4 * i + 3] = 0;
  }
  // Entries 215 to 254 hold the ramps: r = 0 fills byte 2 (red), r = 1 byte 1 (green), r = 2 byte
  // 0 (blue), and r = 3 all three (grey).
  for (uint32_t r = 0; r < 4; r++)
    for (uint32_t k = 0; k < 10; k++) {
      uint8_t* e = pal + 4 * (215 + 10 * r + k);
      e[0] = r == 2 || r == 3 ? ramp[k] : 0;
      e[1] = r == 1 || r == 3 ? ramp[k] : 0;
      e[2] = r == 0 || r == 3 ? ramp[k] : 0;
      e[3] = 0;
    }
  // Entry 255 is black.
  memset(pal + 4 * 255, 0, 4);
}

// Spreads 2^bits levels evenly over 0..255; with bits = 2 the levels are 0, 85, 170 and 255. The
// whole 1024-byte table is cleared first, so entries beyond n stay black. bits must be 1 to 8, or
// the table overflows or n - 1 is zero.
static void GreyPalette(uint8_t* pal, uint32_t bits) {
  const uint32_t n = 1u << bits;
  memset(pal, 0, 1024);
  for (uint32_t i = 0; i < n; i++) pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = (uint8_t)(i * 255 / (n - 1));
}

// ---------------------------------------------------------------- raw
static uint32_t RawBits(const QtVideo* v) {
  // Depths above 32 give the bits of a grey picture: 40 means 8-bit grey and 34 means 2-bit grey.
  const uint32_t d = v->entryDepth;
  return d > 32 ? d - 32 : d;
}

static bool OpenRaw(QtVideo* v, char* why) {
  const uint32_t d = v->entryDepth, bits = RawBits(v);
  // Grey depths (above 32) may only be 1, 2, 4 or 8 bits; 16, 24 and 32 bits are accepted only as
  // plain colour depths.
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && !(d <= 32 && (bits == 16 || bits == 24 || bits == 32)))
    return MovieWhy(why, "Uncompressed video of depth %u cannot be read.", d);
  if (d > 32) {
    GreyPalette(v->palette, bits);
  } else if (bits <= 8) {
    const uint8_t* e = v->track->entry;
    // Read as a signed 16-bit value; only 0 means the colours follow inside the entry itself.
    const int32_t tableId = (int16_t)KorBe16(e + kEntryTable);
    // The 8 extra bytes are the table header that holds its size, so it must be there before the
    // size is read.
    if (tableId == 0 && v->track->entrySize >= kEntryMin + 8) {
      // The table of the entry: seed, flags, size - 1, then index and
      // 16-bit red, green, blue per colour.
      const uint32_t n = KorBe16(e + kEntryMin + 6) + 1;
      // Counts how many 8-byte colours really fit in the entry, so a stated size larger than the
      // entry cannot read past it.
      const uint32_t room = (v->track->entrySize - kEntryMin - 8) / 8;
      memset(v->palette, 0, 1024);
      // Colours beyond those stored, or beyond 256, stay black from the memset.
      for (uint32_t i = 0; i < n && i < room && i < 256; i++) {
        const uint8_t* c = e + kEntryMin + 8 + 8 * i;
        uint8_t* o = v->palette + 4 * i;
        // Each 16-bit component is big-endian, so its first byte is the high byte. The colour's
        // bytes 2, 4 and 6 are the high bytes of red, green and blue, written in the blue, green,
        // red order used by the picture.
        o[2] = c[2];
        o[1] = c[4];
        o[0] = c[6];
      }
    } else if (bits == 8) {
      // An 8-bit picture with a table id other than 0, or with too short an entry, falls back to
      // the standard table.
      DefaultPalette(v->palette);
    } else {
      // Only 1, 2 and 4 bits reach here.
      GreyPalette(v->palette, bits);
      // Mac tables of fewer bits run from white to black.
      for (uint32_t i = 0; i < (1u << bits); i++)
        for (int c = 0; c < 3; c++) v->palette[4 * i + c] = (uint8_t)(255 - v->palette[4 * i + c]);
    }
  }
  return true;
}

static bool DecodeRaw(QtVideo* v, const uint8_t* d, uint32_t size, char* why) {
  const uint32_t bits = RawBits(v), w = v->width, h = v->height;
  // Bytes a row needs at least; for example, 10 pixels at 4 bits take 40 bits, which is 5 bytes.
  const uint64_t least = ((uint64_t)w * bits + 7) / 8;
  uint64_t row = least;
  // If the sample is larger than the packed size, its size divided by the rows gives the stride.
  // For example, 480 bytes over 60 rows with least = 5 gives rows of 8 bytes.
  if (size / h >= least) row = size / h;  // rows padded as the sample's size shows
  // The last row needs only its packed bytes, not a full stride, so a sample without trailing
  // padding is still accepted.
  if ((uint64_t)size < row * (h - 1) + least)
    return MovieWhy(why, "A frame holds %u bytes; its picture needs %llu.", size, (unsigned long long)(least * h));
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* s = d + row * y;
    uint8_t* o = v->picture + (size_t)v->pitch * y;
    if (bits <= 8) {
      // Pixels sit high bits first. At 2 bits, per = 4 and pixel x % 4 = 0 is shifted down 6. The
      // output is one palette index per byte.
      const uint32_t per = 8 / bits, mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < w; x++) o[x] = (uint8_t)(s[x / per] >> (8 - bits - (x % per) * bits) & mask);
      continue;
    }
    for (uint32_t x = 0; x < w; x++, o += 4) {
      if (bits == 16) {
        const uint32_t p = KorBe16(s + 2 * x);
        // 5-5-5 colour; the top bit of the 16 is ignored.
        const uint32_t r = p >> 10 & 31, g = p >> 5 & 31, b = p & 31;
        // Copies the top bits into the freed low bits, so 31 becomes 255 and 0 stays 0.
        o[0] = (uint8_t)(b << 3 | b >> 2), o[1] = (uint8_t)(g << 3 | g >> 2), o[2] = (uint8_t)(r << 3 | r >> 2);
        o[3] = 255;
      } else if (bits == 24) {
        // Samples are red, green, blue; the picture is blue, green, red, alpha.
        o[0] = s[3 * x + 2], o[1] = s[3 * x + 1], o[2] = s[3 * x], o[3] = 255;
      } else {
        // The source is alpha, red, green, blue; its alpha is kept rather than forced to 255.
        o[0] = s[4 * x + 3], o[1] = s[4 * x + 2], o[2] = s[4 * x + 1], o[3] = s[4 * x];
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- 4:2:2 YUV
// 2vuy: Cb Y0 Cr Y1; yuv2: Y0 Cb Y1 Cr with signed chroma.
static bool DecodeYuv(QtVideo* v, const uint8_t* d, uint32_t size, char* why) {
  const bool twoVuy = v->codec->format == FourCC("2vuy");
  KorYuvCoefs c;
  KorYuvCoefsOf(KOR_YUV_BT601, 0, &c);
  // Four bytes for each pair of pixels, with odd widths rounded up: 5 pixels need 3 pairs, which
  // is 12 bytes.
  const uint64_t least = ((uint64_t)v->width + 1) / 2 * 4;
  uint64_t row = least;
  if (size / v->height >= least) row = size / v->height;
  if ((uint64_t)size < row * (v->height - 1) + least)
    return MovieWhy(why, "A frame holds %u bytes; its picture needs %llu.", size, (unsigned long long)(least * v->height));
  for (uint32_t y = 0; y < v->height; y++) {
    const uint8_t* s = d + row * y;
    uint8_t* o = v->picture + (size_t)v->pitch * y;
    for (uint32_t x = 0; x < v->width; x += 2, s += 4) {
      int32_t y0, y1, u, vv;
      if (twoVuy) u = s[0], y0 = s[1], vv = s[2], y1 = s[3];
      else y0 = s[0], u = s[1] ^ 0x80, y1 = s[2], vv = s[3] ^ 0x80;
      KorYuvPixel(o + 4 * x, y0, u, vv, &c);
      // On an odd width, the second pixel of the last pair is dropped so the row is not overrun.
      if (x + 1 < v->width) KorYuvPixel(o + 4 * x + 4, y1, u, vv, &c);
    }
  }
  return true;
}

// ---------------------------------------------------------------- JPEG
static bool OpenJpeg(QtVideo* v, char* why) {
  v->jpeg = JpegFrameCreate();
  return v->jpeg || MovieWhy(why, "Out of memory");
}

static bool DecodeJpeg(QtVideo* v, const uint8_t* d, uint32_t size, char* why) {
  // Decodes straight into the picture as 32-bit pixels at its pitch.
  return JpegFrameDecode(v->jpeg, d, size, v->picture, v->pitch, 32, v->width, v->height, why);
}

// Motion-JPEG B fields carry their segments without markers and their
// entropy data without stuffed bytes: each field is rebuilt as a JPEG.
static bool RebuildField(QtVideo* v, const uint8_t* f, uint32_t size, uint32_t* out, char* why) {
  // The field header holds a tag at 4, the field size at 8, the offset of the next field at 16,
  // then the offsets of the DQT, DHT, SOF and SOS segments and of the picture data, all counted
  // from the field start. An offset of 0 means the segment is absent.
  if (size < 44 || KorBe32(f + 4) != FourCC("mjpg")) return MovieWhy(why, "A Motion-JPEG B field has no header.");
  uint32_t fieldSize = KorBe32(f + 8);
  // A field size past the sample is cut to the sample, so every later bound is checked against
  // bytes that really exist.
  if (fieldSize > size) fieldSize = size;
  const uint32_t dqt = KorBe32(f + 20), dht = KorBe32(f + 24), sof = KorBe32(f + 28), sos = KorBe32(f + 32),
                 data = KorBe32(f + 36);
  if (!sof || !sos || data >= fieldSize) return MovieWhy(why, "A Motion-JPEG B field lacks its picture header.");
  // The room asked for is the bytes already built, plus markers, plus each field byte twice over
  // for stuffing, plus slack. The cap keeps it a positive 32-bit size for kormalloc.
  const uint64_t most = *out + 16 + (uint64_t)fieldSize * 2 + 8;
  if (most > 0x7FFFFF00u) return MovieWhy(why, "A frame is too large.");
  if (most > v->scratchSize) {
    uint8_t* s = (uint8_t*)kormalloc((int32_t)most);
    if (!s) return MovieWhy(why, "Out of memory");
    // Any earlier field already built in the scratch buffer is kept, so a second field is appended
    // after the first.
    if (*out) memcpy(s, v->scratch, *out);
    korfree(v->scratch);
    v->scratch = s;
    v->scratchSize = (uint32_t)most;
  }
  uint8_t* o = v->scratch + *out;
  *o++ = 0xFF, *o++ = 0xD8;
  const uint32_t segments[4][2] = {{dqt, 0xDB}, {dht, 0xC4}, {sof, 0xC0}, {sos, 0xDA}};
  for (const auto& seg : segments) {
    if (!seg[0]) continue;
    // At least two bytes must remain to read the segment's length.
    if (seg[0] >= fieldSize - 1) return MovieWhy(why, "A Motion-JPEG B segment lies past its field.");
    const uint32_t len = KorBe16(f + seg[0]);
    // A JPEG segment length counts its own two bytes, so values below 2 cannot occur.
    if (len < 2 || len > fieldSize - seg[0]) return MovieWhy(why, "A Motion-JPEG B segment runs past its field.");
    *o++ = 0xFF, *o++ = (uint8_t)seg[1];
    memcpy(o, f + seg[0], len);
    o += len;
  }
  // JPEG entropy data needs a zero after each 0xFF so it is not read as a marker; B fields store
  // the data without these zeros.
  for (uint32_t i = data; i < fieldSize; i++) {
    *o++ = f[i];
    if (f[i] == 0xFF) *o++ = 0;
  }
  *o++ = 0xFF, *o++ = 0xD9;
  *out = (uint32_t)(o - v->scratch);
  return true;
}

static bool DecodeJpegB(QtVideo* v, const uint8_t* d, uint32_t size, char* why) {
  uint32_t built = 0;
  if (!RebuildField(v, d, size, &built, why)) return false;
  // The first field's header gives where the second field starts, or 0 if there is none.
  const uint32_t next = KorBe32(d + 16);
  if (next && next < size) {
    char ignored[MOVIE_WHY_SIZE];
    const uint32_t first = built;
    // A damaged second field is dropped: the length falls back to the first field alone, and the
    // second field's error text is thrown away.
    if (!RebuildField(v, d + next, size - next, &built, ignored)) built = first;
  }
  // The buffer holds one JPEG per field, one after the other.
  return JpegFrameDecode(v->jpeg, v->scratch, built, v->picture, v->pitch, 32, v->width, v->height, why);
}


// ---------------------------------------------------------------- inter codings
// AV1, VP8, VP9 and H.264: the configuration box and the colour the sample
// entry states, then a decoder stepping through the samples in decode order.
static bool OpenInter(QtVideo* v, char* why) {
  const QtTrack* t = v->track;
  VdecStepper* st = (VdecStepper*)kormalloc(sizeof(VdecStepper));
  if (!st) return MovieWhy(why, "Out of memory");
  memset(st, 0, sizeof *st);
  v->step = st;
  Vdec* d = &st->dec;
  d->codec = v->codec->inter;
  // -1 stays when no box states the matrix or the range.
  d->matrixCode = -1;
  d->fullRange = -1;
  d->width = v->width;
  d->height = v->height;
  uint32_t size = 0;
  const uint8_t* c = QtEntryBox(t, kEntryMin, v->codec->configBox, &size);
  char detail[64] = "";
  if (v->codec->configBox == FourCC("avcC")) {
    if (!c && t->format == FourCC("avc1")) return MovieWhy(why, "The H.264 sample description has no configuration.");
    d->config = c;
    d->configSize = size;
    // Byte 1 is the profile and byte 3 the level times ten; level 31 prints as 3.1.
    if (c && size >= 4) snprintf(detail, sizeof detail, ", profile %u, level %u.%u", c[1], c[3] / 10, c[3] % 10);
  } else if (v->codec->configBox == FourCC("vpcC") && c && size >= 12) {
    // Version 1: profile, level, bit depth / chroma / range, primaries,
    // transfer, matrix.
    d->matrixCode = c[10];
    // Byte 6 packs the bit depth in its top four bits and the full-range flag in its lowest bit.
    d->fullRange = c[6] & 1;
    snprintf(detail, sizeof detail, ", profile %u, %u-bit", c[4], c[6] >> 4);
  } else if (v->codec->configBox == FourCC("av1C") && c && size >= 4) {
    static const char* const kProfiles[] = {"Main", "High", "Professional", "?", "?", "?", "?", "?"};
    // The high-bit-depth flag (0x40) with the twelve-bit flag (0x20) chooses 8, 10 or 12 bits.
    const uint32_t bits = c[2] & 0x40 ? (c[2] & 0x20 ? 12 : 10) : 8;
    // c[1] >> 5 is 0..7, so it always indexes the eight-name table.
    snprintf(detail, sizeof detail, ", %s profile, %u-bit", kProfiles[c[1] >> 5], bits);
  }
  // A colour box of type nclx (with the range flag) or nclc.
  const uint8_t* colr = QtEntryBox(t, kEntryMin, FourCC("colr"), &size);
  // Read after the configuration box, so a colour box overrides the matrix and range taken from
  // vpcC. After the type come the 16-bit primaries, transfer and matrix codes, so the matrix is at
  // 8. The nclx range flag is the top bit of byte 10.
  if (colr && size >= 10 && (KorBe32(colr) == FourCC("nclx") || KorBe32(colr) == FourCC("nclc"))) {
    d->matrixCode = KorBe16(colr + 8);
    if (KorBe32(colr) == FourCC("nclx") && size >= 11) d->fullRange = colr[10] >> 7;
  }
  snprintf(v->codecText, sizeof v->codecText, "%s%s", v->codec->name, detail);
  return true;
}

// Sets the stepper on the sample index and decodes the first picture, so
// that a stream the decoder refuses fails here rather than frame by frame.
static bool StartInter(QtVideo* v, char* why) {
  VdecStepper* st = v->step;
  const QtTrack* t = v->track;
  v->key = (uint8_t*)kormalloc((int32_t)v->count);
  if (!v->key) return MovieWhy(why, "Out of memory");
  // Without a sync table every sample is a key frame; with one, only the 1-based numbers it lists,
  // and numbers outside 1..count are ignored.
  memset(v->key, t->stss ? 0 : 1, v->count);
  for (uint32_t i = 0; t->stss && i < t->syncCount; i++) {
    const uint32_t n = KorBe32(t->stss + 4 * (size_t)i);
    if (n >= 1 && n <= v->count) v->key[n - 1] = 1;
  }
  // The first sample is treated as a key even if the table leaves it out.
  v->key[0] = 1;  // decoding starts somewhere
  // The stepper reads samples through the movie's file with this index, so BuildIndex must already
  // have run.
  st->track = {&v->movie->file, v->offset, v->size, v->start, v->key, v->count};
  st->picture = v->picture;
  st->pitch = v->pitch;
  st->width = v->width;
  st->height = v->height;
  if (!VdecStepperOpen(st, why)) return false;
  // The profile is shown if the decoder has one after opening, and again after the first picture,
  // since the decoder may only learn it then.
  if (st->dec.profile[0])
    snprintf(v->codecText, sizeof v->codecText, "%s (%s%s)", v->codec->name, st->dec.profile,
             v->codec->configBox == FourCC("avcC") ? " profile" : "");
  char inner[MOVIE_WHY_SIZE];
  if (!VdecStepperShow(st, v->shown[0], inner)) {
    // The codec text is put in front of the decoder's message only when that message does not
    // already begin with the codec's name.
    const bool named = !strncmp(inner, v->codec->name, strlen(v->codec->name));
    return MovieWhy(why, "%s%s%s", named ? "" : v->codecText, named ? "" : ": ", inner);
  }
  if (st->dec.profile[0])
    snprintf(v->codecText, sizeof v->codecText, "%s (%s%s)", v->codec->name, st->dec.profile,
             v->codec->configBox == FourCC("avcC") ? " profile" : "");
  // The first presented sample is now in the picture, so decoding it again costs nothing.
  v->current = v->shown[0];
  return true;
}

// Per coding: the four-character format, the name shown, the picture depth (0 means it follows
// from the raw bits), an open step, a sample decoder, and, for inter codings, the decoder and the
// configuration box. Inter entries have no sample decoder; their samples go through the stepper.
static const QtVideoCodec kVideoCodecs[] = {
    {FourCC("raw "), "uncompressed", 0, OpenRaw, DecodeRaw, nullptr, 0},
    {FourCC("2vuy"), "4:2:2 YUV", 32, nullptr, DecodeYuv, nullptr, 0},
    {FourCC("yuv2"), "4:2:2 YUV", 32, nullptr, DecodeYuv, nullptr, 0},
    {FourCC("jpeg"), "Photo-JPEG", 32, OpenJpeg, DecodeJpeg, nullptr, 0},
    {FourCC("mjpa"), "Motion-JPEG A", 32, OpenJpeg, DecodeJpeg, nullptr, 0},
    {FourCC("mjpb"), "Motion-JPEG B", 32, OpenJpeg, DecodeJpegB, nullptr, 0},
    {FourCC("av01"), "AV1", 32, OpenInter, nullptr, &VdecAv1, FourCC("av1C")},
    {FourCC("vp09"), "VP9", 32, OpenInter, nullptr, &VdecVp9, FourCC("vpcC")},
    {FourCC("vp08"), "VP8", 32, OpenInter, nullptr, &VdecVp8, FourCC("vpcC")},
    {FourCC("avc1"), "H.264", 32, OpenInter, nullptr, &VdecH264, FourCC("avcC")},
    {FourCC("avc3"), "H.264", 32, OpenInter, nullptr, &VdecH264, FourCC("avcC")},
};

// ---------------------------------------------------------------- sample index
void QtVideoClose(QtVideo* v) {
  // Works on a half-built video as well, since QtVideoOpen zeroes it before filling anything in.
  if (!v) return;
  JpegFrameFree(v->jpeg);
  korfree(v->picture);
  korfree(v->offset);
  korfree(v->size);
  korfree(v->start);
  korfree(v->shown);
  korfree(v->data);
  korfree(v->scratch);
  korfree(v->key);
  if (v->step) {
    // The stepper's own state is closed before its memory is freed.
    VdecStepperClose(v->step);
    korfree(v->step);
  }
  memset(v, 0, sizeof *v);
  korfree(v);
}

static QtVideo* Fail(QtVideo* v) {
  QtVideoClose(v);
  return nullptr;
}

// Samples in decode order: file offsets from the chunks, sizes, and
// presentation times from the time and composition tables.
static bool BuildIndex(QtVideo* v, char* why) {
  const QtTrack* t = v->track;
  const uint64_t count = QtSampleCount(t);
  if (!count) return MovieWhy(why, "The video track has no samples.");
  if (count > QT_MAX_VIDEO_SAMPLES) return MovieWhy(why, "The video track has too many samples (%llu).", (unsigned long long)count);
  v->count = (uint32_t)count;
  v->offset = (uint64_t*)kormalloc((int32_t)(count * 8));
  v->size = (uint32_t*)kormalloc((int32_t)(count * 4));
  v->start = (int64_t*)kormalloc((int32_t)(count * 8));
  v->shown = (uint32_t*)kormalloc((int32_t)(count * 4));
  if (!v->offset || !v->size || !v->start || !v->shown) return MovieWhy(why, "Out of memory");
  QtSampleOffsets(t, v->movie->file.size, v->offset, v->size, v->count);
  QtSampleTimes(t, v->count, v->start, nullptr);
  // shown lists the samples in presentation order. The stable sort keeps decode order among
  // samples with the same start time.
  for (uint32_t i = 0; i < v->count; i++) v->shown[i] = i;
  const int64_t* start = v->start;
  std::stable_sort(v->shown, v->shown + count, [start](uint32_t a, uint32_t b) { return start[a] < start[b]; });
  return true;
}

QtVideo* QtVideoOpen(QtMovie* m, int track, char* why) {
  if (track < 0 || (uint32_t)track >= m->trackCount) {
    MovieWhy(why, "The movie has no video track.");
    return nullptr;
  }
  QtVideo* v = (QtVideo*)kormalloc(sizeof(QtVideo));
  if (!v) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  memset(v, 0, sizeof *v);
  v->movie = m;
  v->track = &m->tracks[track];
  // -1 means no sample is in the picture yet.
  v->current = -1;
  const QtTrack* t = v->track;
  for (const QtVideoCodec& c : kVideoCodecs)
    if (c.format == t->format) v->codec = &c;
  char code[5], name[64];
  if (!v->codec) {
    if (QtCodingName(t, name, sizeof name))
      MovieWhy(why, "Video coded as %s cannot be read; convert it to y4m, or to AV1, VP9 or H.264, first.", name);
    else
      MovieWhy(why, "Video coded as '%s' cannot be read; convert it to y4m, or to AV1, VP9 or H.264, first.",
               MovieFourCCText(t->format, code));
    return Fail(v);
  }
  snprintf(v->codecText, sizeof v->codecText, "%s", v->codec->name);
  if (t->entrySize < kEntryMin) {
    MovieWhy(why, "The video sample description is too short.");
    return Fail(v);
  }
  v->width = KorBe16(t->entry + kEntryWidth);
  v->height = KorBe16(t->entry + kEntryHeight);
  v->entryDepth = KorBe16(t->entry + kEntryDepth);
  if (!v->width || !v->height || v->width > QT_MAX_SIDE || v->height > QT_MAX_SIDE ||
      (uint64_t)v->width * v->height > QT_MAX_PIXELS) {
    MovieWhy(why, "The video picture size %u x %u cannot be read.", v->width, v->height);
    return Fail(v);
  }
  // The open step runs before the depth is worked out, since a raw open rejects depths that
  // RawBits cannot turn into a picture.
  if (v->codec->open && !v->codec->open(v, why)) return Fail(v);
  // Raw pictures of 8 bits or fewer hold one palette index per byte; everything else is 32-bit
  // blue, green, red, alpha.
  const int32_t depth = v->codec->depth ? v->codec->depth : (RawBits(v) <= 8 ? 8 : 32);
  // Rows are rounded up to a multiple of 4 bytes: 10 pixels at depth 8 take 10 bytes and get a
  // pitch of 12.
  v->pitch = (int32_t)((v->width * (uint32_t)depth / 8 + 3) & ~3u);
  const uint64_t bytes = (uint64_t)v->pitch * v->height;
  v->picture = (uint8_t*)kormalloc((int32_t)bytes);
  if (!v->picture) {
    MovieWhy(why, "Out of memory");
    return Fail(v);
  }
  memset(v->picture, 0, (size_t)bytes);
  if (depth == 32)
    for (uint64_t k = 3; k < bytes; k += 4) v->picture[k] = 255;
  if (!BuildIndex(v, why)) return Fail(v);
  // Only inter codings have a stepper, and it needs the index built just before.
  if (v->step && !StartInter(v, why)) return Fail(v);
  return v;
}

uint32_t QtVideoSampleAt(const QtVideo* v, int64_t mediaTime) {
  // A binary search over presentation order finds the first sample starting after mediaTime; the
  // one before it is showing. With starts 0, 10 and 20 and a time of 15, lo ends at 2, so the
  // sample with start 10 is returned. A time before every start gives the first shown sample.
  uint32_t lo = 0, hi = v->count;  // first shown sample starting after mediaTime
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (v->start[v->shown[mid]] <= mediaTime) lo = mid + 1;
    else hi = mid;
  }
  return v->shown[lo ? lo - 1 : 0];
}

bool QtVideoDecode(QtVideo* v, uint32_t sample, char* why) {
  if (sample >= v->count) return MovieWhy(why, "No such sample.");
  // The picture already holds this sample.
  if ((int64_t)sample == v->current) return true;
  if (v->step) {
    if (!VdecStepperShow(v->step, sample, why)) return false;
    v->current = sample;
    return true;
  }
  const uint32_t size = v->size[sample];
  // An empty sample is counted as shown without changing the picture.
  if (!size) {
    v->current = sample;
    return true;  // nothing stored: the picture before stays
  }
  if (!MovieRoom(&v->data, &v->dataSize, size, why)) return false;
  if (!MovieFileRead(&v->movie->file, v->offset[sample], v->data, size))
    return MovieWhy(why, "A frame cannot be read.");
  // Cleared before decoding, so a failed decode that has already written part of the picture is
  // not taken for this sample.
  v->current = -1;
  if (!v->codec->decode(v, v->data, size, why)) return false;
  v->current = sample;
  return true;
}

// ---------------------------------------------------------------- QTFile
QTFile* QTFileOpenWhy(const char* name, char* why) {
  if (!name) {
    MovieWhy(why, "No file name.");
    return nullptr;
  }
  QtMovie* m = QtOpen(name, why);
  if (!m) return nullptr;
  const int track = QtFindTrack(m, FourCC("vide"), 0);
  if (track < 0) {
    MovieWhy(why, "The movie has no video track.");
    QtClose(m);
    return nullptr;
  }
  QtVideo* v = QtVideoOpen(m, track, why);
  // The QTFile is allocated only when the video opened; when the video failed, its own error text
  // is kept.
  QTFile* q = v ? (QTFile*)kormalloc(sizeof(QTFile)) : nullptr;
  if (!q) {
    if (v) MovieWhy(why, "Out of memory");
    QtVideoClose(v);
    QtClose(m);
    return nullptr;
  }
  memset(q, 0, sizeof *q);
  q->movie = m;
  q->track = track;
  q->decoder = v;
  q->width = (int32_t)v->width;
  q->height = (int32_t)v->height;
  // The same depth rule QtVideoOpen used for the pitch.
  q->depth = v->codec->depth ? v->codec->depth : (RawBits(v) <= 8 ? 8 : 32);
  q->pitch = v->pitch;
  q->frames = (int32_t)v->count;
  // Both point into the decoder's picture; QTFileClose frees it through QtVideoClose.
  q->buffer = v->picture;
  q->picture = v->picture;
  memcpy(q->palette, v->palette, sizeof q->palette);
  q->hasSound = QtFindTrack(m, FourCC("soun"), 0) >= 0;
  // Without a movie duration, the track's own length stands in.
  if (!m->duration)
    m->duration = m->tracks[track].trackDuration
                      ? m->tracks[track].trackDuration
                      : m->tracks[track].mediaDuration * m->timeScale / m->tracks[track].timeScale;
  // As a last resort, 15 frames a second is assumed; the + 1 keeps the duration above zero.
  if (!m->duration) m->duration = (uint64_t)v->count * m->timeScale / 15 + 1;
  // frames x time scale / duration, reduced and kept within 31 bits.
  uint64_t num = (uint64_t)v->count * m->timeScale, den = m->duration;
  // For example, 300 frames at scale 600 over 6000 gives 180000 / 6000, which reduces by 6000 to
  // 30 / 1.
  const uint64_t g = KorGcd<uint64_t>(num, den);
  num /= g, den /= g;
  while (num > 0x7FFFFFFF || den > 0x7FFFFFFF) num = (num + 1) / 2, den = (den + 1) / 2;
  q->rateNum = (int32_t)(num ? num : 1);
  q->rateDen = (int32_t)(den ? den : 1);
  return q;
}

extern "C" QTFile* QTFileOpen(const char* name) { return QTFileOpenWhy(name, nullptr); }

extern "C" int32_t QTFileGet(QTFile* q) {
  if (!q) return 0;
  QtMovie* m = (QtMovie*)q->movie;
  QtVideo* v = (QtVideo*)q->decoder;
  // The frame's time in the movie, and the sample showing then.
  int64_t want = (int64_t)((__int128)q->next * m->duration / (q->frames ? q->frames : 1));
  q->time = want;
  const int64_t media = QtMediaTime(m, v->track, want);
  // A negative media time leaves the picture and dataSize as they were, but the frame still
  // advances.
  if (media >= 0) {
    const uint32_t s = QtVideoSampleAt(v, media);
    QtVideoDecode(v, s, nullptr);  // a damaged sample leaves the picture before
    q->dataSize = (int32_t)v->size[s];
  }
  // Copied on every call, since the caller's copy is what it reads.
  memcpy(q->palette, v->palette, sizeof q->palette);
  q->next++;
  // Always 0, whether or not the decode worked.
  return 0;
}

extern "C" void QTFileGoto(QTFile* q, int32_t frame) {
  if (!q) return;
  // The time is set again by the next QTFileGet.
  q->next = frame < 0 ? 0 : frame;
  q->time = 0;
}

extern "C" void QTFileClose(QTFile* q) {
  if (!q) return;
  // The decoder is closed before the movie, since it reads through the movie's file.
  QtVideoClose((QtVideo*)q->decoder);
  QtClose((QtMovie*)q->movie);
  memset(q, 0, sizeof *q);
  korfree(q);
}

// Nothing is held between files, so shutting down has nothing to release.
extern "C" void KORQTShutdown(void) {}
