/*
 * Builds test inputs: a moving test pattern, JPEG coding through libjpeg and korutil, a JPEG
 * rewritten into a frame with a 44-byte offset header, pictures quantised to what lower depths
 * keep, pseudo-random sound, AVI files through AviWriter, and QuickTime files assembled box by
 * box. TestWriteMov writes ftyp, a media-data box and the movie box; it builds the movie box
 * twice, first to learn its size and then with chunk offsets that point into the media data. Dib,
 * RawFrame and TestQuantise agree on depth: 8 bits keep green as a grey level, 16 bits keep five
 * bits per channel.
 */
#include "movie_files.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <jpeglib.h>

#include "korutil/aviwrite.h"
#include "korutil/bytes.h"
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"

// Blue ramps left to right, green top to bottom, red is (x ^ y) * 8 + 16n wrapped to a byte, and a
// green square a quarter of the width wide moves 3 pixels per frame; e.g. at 64 x 48 and n = 2 it
// covers x 6 to 21 and y 16 to 27.
TestPicture TestPattern(uint32_t width, uint32_t height, uint32_t n) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.bgrx.resize((size_t)width * height * 4);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      uint8_t* o = &p.bgrx[((size_t)y * width + x) * 4];
      const bool square = x >= n * 3 % width && x < n * 3 % width + width / 4 && y >= height / 3 && y < height / 3 + height / 4;
      // The width > 1 guards keep a one-pixel-wide or one-pixel-high picture from dividing by
      // zero.
      o[0] = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
      o[1] = square ? 255 : (uint8_t)(y * 255 / (height > 1 ? height - 1 : 1));
      o[2] = (uint8_t)((x ^ y) * 8 + n * 16);
      o[3] = 0;
    }
  return p;
}

std::vector<uint8_t> TestJpeg(const TestPicture& p, int quality) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // An encoding failure gives an empty vector; on success the korutil buffer is copied and then
  // freed with korfree.
  if (!JpegFrameEncode(p.bgrx.data(), (int32_t)p.width * 4, 32, p.width, p.height, quality, &out, &size)) return {};
  std::vector<uint8_t> v(out, out + size);
  korfree(out);
  return v;
}

std::vector<uint8_t> TestJpegDecode(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), (unsigned long)jpeg.size());
  jpeg_read_header(&c, TRUE);
  // JCS_EXT_BGRX gives four bytes per pixel, the layout of TestPicture::bgrx.
  c.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&c);
  std::vector<uint8_t> out((size_t)c.output_width * c.output_height * 4);
  // One scanline per call, each written at its own row offset.
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = &out[(size_t)c.output_scanline * c.output_width * 4];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

std::vector<uint8_t> TestJpegB(const std::vector<uint8_t>& j) {
  // DQT, DHT, SOF and SOS bodies: the tables of several segments in one,
  // led by their length.
  std::vector<uint8_t> seg[4] = {{0, 2}, {0, 2}, {0, 2}, {0, 2}};
  // Starts after the 2-byte start-of-image marker.
  size_t p = 2;
  while (p + 4 <= j.size()) {
    const uint8_t m = j[p + 1];
    // The segment length counts its own two bytes, so the body is len - 2 bytes starting at p + 4.
    const size_t len = (size_t)j[p + 2] << 8 | j[p + 3];
    // DQT, DHT, SOF0 and SOS; any other segment is dropped.
    const int slot = m == 0xDB ? 0 : m == 0xC4 ? 1 : m == 0xC0 ? 2 : m == 0xDA ? 3 : -1;
    if (slot >= 0) {
      seg[slot].insert(seg[slot].end(), j.begin() + p + 4, j.begin() + p + 2 + len);
      // The leading length is rewritten after each append, so it covers every merged body plus
      // itself.
      KorPutBe16(&seg[slot][0], (uint32_t)seg[slot].size());
    }
    p += 2 + len;
    // The scan's coded data follows the SOS header with no length, so the segment walk stops
    // there.
    if (m == 0xDA) break;
  }
  std::vector<uint8_t> data;
  // Copies coded data up to the end-of-image marker, dropping each stuffed zero after 0xFF: FF 00
  // 12 becomes FF 12.
  for (; p + 1 < j.size() && !(j[p] == 0xFF && j[p + 1] == 0xD9); p++) {
    data.push_back(j[p]);
    if (j[p] == 0xFF && j[p + 1] == 0) p++;
  }
  // The header holds "mjpg" at 4, the frame size twice at 8 and 12, and at 20 five offsets from
  // the frame's start: DQT, DHT, SOF, SOS and the coded data.
  std::vector<uint8_t> f(44, 0);
  memcpy(&f[4], "mjpg", 4);
  uint32_t offsets[5];
  for (int i = 0; i < 4; i++) {
    offsets[i] = (uint32_t)f.size();
    f.insert(f.end(), seg[i].begin(), seg[i].end());
  }
  offsets[4] = (uint32_t)f.size();
  f.insert(f.end(), data.begin(), data.end());
  KorPutBe32(&f[8], (uint32_t)f.size());
  KorPutBe32(&f[12], (uint32_t)f.size());
  for (int i = 0; i < 5; i++) KorPutBe32(&f[20 + 4 * i], offsets[i]);
  return f;
}

TestPicture TestQuantise(const TestPicture& p, uint32_t bits) {
  TestPicture q = p;
  for (size_t i = 0; i < q.bgrx.size(); i += 4) {
    uint8_t* o = &q.bgrx[i];
    // 8 bits become grey from green, 16 bits keep each channel's top 5 bits with the low 3
    // refilled from its top 3 (200 becomes 206), and other depths keep the colours.
    if (bits == 8) {
      o[0] = o[2] = o[1];
    } else if (bits == 16) {
      for (int c = 0; c < 3; c++) o[c] = (uint8_t)((o[c] & 0xF8) | o[c] >> 5);
    }
    // Alpha survives only at 32 bits; every other depth reads back opaque.
    o[3] = bits == 32 ? p.bgrx[i + 3] : 255;
  }
  return q;
}

std::vector<uint8_t> TestTone(uint32_t frames, uint32_t channels, uint32_t bits, uint32_t seed) {
  std::vector<uint8_t> d;
  uint32_t x = seed;
  for (uint32_t i = 0; i < frames * channels; i++) {
    // A linear congruential step; the same seed always gives the same bytes.
    x = x * 1103515245u + 12345u;
    if (bits == 8) {
      d.push_back((uint8_t)(x >> 24));
    } else {
      // Wider samples take bytes from bit 8 upward, little-endian, so 16-bit samples hold bits 8
      // to 23.
      for (uint32_t b = 0; b < bits / 8; b++) d.push_back((uint8_t)(x >> (8 + 8 * b)));
    }
  }
  return d;
}

// One frame stored as a DIB of `bits`, rows bottom first unless topDown.
static std::vector<uint8_t> Dib(const TestPicture& p, uint32_t bits, bool topDown) {
  // Rows are padded to 4 bytes: 24 bits by 5 pixels is 120 bits, which gives 16 bytes.
  const uint32_t stride = (bits * p.width + 31) / 32 * 4;
  std::vector<uint8_t> d((size_t)stride * p.height);
  for (uint32_t y = 0; y < p.height; y++) {
    uint8_t* row = &d[(size_t)stride * (topDown ? y : p.height - 1 - y)];
    for (uint32_t x = 0; x < p.width; x++) {
      const uint8_t* s = &p.bgrx[((size_t)y * p.width + x) * 4];
      if (bits == 8) {
        // An 8-bit frame stores green as the index into the grey palette.
        row[x] = s[1];
      } else if (bits == 16) {
        KorPutLe16(row + 2 * x, (uint32_t)(s[2] >> 3) << 10 | (uint32_t)(s[1] >> 3) << 5 | s[0] >> 3);
      } else {
        // 24 bits copy B, G, R; 32 bits copy all of B, G, R, X.
        memcpy(row + x * (bits / 8), s, bits / 8);
      }
    }
  }
  return d;
}

bool TestWriteAvi(const std::string& name, const std::vector<TestPicture>& frames, const TestAviSpec& spec,
                  std::vector<uint8_t>* soundOut) {
  if (frames.empty()) return false;
  AviWriter* w = AviWriterCreate(name.c_str(), spec.flags, spec.partBytes, nullptr);
  if (!w) return false;
  uint8_t grey[1024];
  // 256 grey BGRX entries, index i holding level i, so palette indices read back as grey.
  for (int i = 0; i < 256; i++) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = (uint8_t)i, grey[4 * i + 3] = 0;
  uint8_t format[1100];
  // A negative height marks a DIB stored top row first.
  const int32_t h = spec.topDown ? -(int32_t)frames[0].height : (int32_t)frames[0].height;
  // Coded frames are described as 24-bit with their coding; raw frames use spec.bits, with a
  // palette only at 8 bits.
  const uint32_t size = spec.coding
                            ? AviBitmapInfo(format, (int32_t)frames[0].width, h, 24, spec.coding, nullptr, 0)
                            : AviBitmapInfo(format, (int32_t)frames[0].width, h, spec.bits, 0, grey,
                                            spec.bits == 8 ? 256 : 0);
  const int video = AviWriterAddVideo(w, spec.coding, spec.rate, spec.scale, format, size);
  int sound = -1;
  if (spec.soundRate) {
    uint8_t wf[18];
    sound = AviWriterAddSound(w, wf, AviWaveFormat(wf, spec.soundChannels, spec.soundRate, spec.soundBits));
  }
  bool ok = video >= 0 && (!spec.soundRate || sound >= 0);
  for (size_t i = 0; i < frames.size() && ok; i++) {
    const std::vector<uint8_t> data = spec.coding ? TestJpeg(frames[i]) : Dib(frames[i], spec.bits, spec.topDown);
    ok = AviWriterPut(w, video, data.data(), (uint32_t)data.size(), 1);
    if (ok && sound >= 0 && spec.soundPerFrame) {
      // Seeding with i + 1 gives each frame different sound; soundOut receives the same bytes the
      // file does.
      const std::vector<uint8_t> s = TestTone(spec.soundPerFrame, spec.soundChannels, spec.soundBits, (uint32_t)i + 1);
      if (soundOut) soundOut->insert(soundOut->end(), s.begin(), s.end());
      ok = AviWriterPut(w, sound, s.data(), (uint32_t)s.size(), 1);
    }
  }
  // The writer is closed even after a failed put, and both results must hold.
  return AviWriterClose(w, nullptr) && ok;
}

// ---------------------------------------------------------------- MOV
namespace {

// Writes big-endian values; begin records the box's start and writes a zero size, and end patches
// that size, so nested boxes must end in reverse order. full adds the version and flags word.
struct Boxes {
  std::vector<uint8_t> b;
  std::vector<size_t> open;
  void u8(uint32_t v) { b.push_back((uint8_t)v); }
  void u16(uint32_t v) { u8(v >> 8), u8(v); }
  void u32(uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
  void u64(uint64_t v) { u32((uint32_t)(v >> 32)), u32((uint32_t)v); }
  void tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void fourcc(uint32_t v) { u32(v); }
  void bytes(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void begin(const char* t) {
    open.push_back(b.size());
    u32(0);
    tag(t);
  }
  void end() {
    const size_t at = open.back();
    open.pop_back();
    KorPutBe32(&b[at], (uint32_t)(b.size() - at));
  }
  void full(const char* t, uint32_t versionFlags) {
    begin(t);
    u32(versionFlags);
  }
};

void Matrix(Boxes& m) {
  // The identity transform: 1.0 in 16.16 for the scale terms and 1.0 in 2.30 for the last.
  const uint32_t v[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t x : v) m.u32(x);
}

// A track to write; editStart is -2 for no edit list, -1 for 0.1 s of empty time before the media,
// else the media time where the single edit starts.
struct TrackData {
  uint32_t handler;
  uint32_t timeScale;
  uint64_t mediaDuration, movieDuration;
  std::vector<uint8_t> entry;               // the sample entry box
  std::vector<uint32_t> sizes;              // per sample (video) or empty (constant `constSize`)
  uint32_t constSize, sampleCount;
  std::vector<uint64_t> chunkOffsets;
  std::vector<uint32_t> chunkSamples;       // samples per chunk
  uint32_t delta;
  int32_t editStart;
  std::vector<uint32_t> sync;
};

void Track(Boxes& m, const TrackData& t, uint32_t id, const TestMovSpec& spec) {
  m.begin("trak");
  m.full("tkhd", 0xF);
  m.u32(0), m.u32(0), m.u32(id), m.u32(0), m.u32((uint32_t)t.movieDuration);
  // Volume 1.0 (0x100 in 8.8) for sound tracks, 0 for others.
  m.zeros(8), m.u16(0), m.u16(0), m.u16(t.handler == FourCC("soun") ? 0x100 : 0), m.u16(0);
  Matrix(m);
  m.u32(0), m.u32(0);
  m.end();
  if (t.editStart != -2) {
    m.begin("edts");
    m.full("elst", 0);
    if (t.editStart == -1) {
      m.u32(2);
      // Media time 0xFFFFFFFF (-1) marks an empty edit; its length is in the movie's time scale.
      m.u32((uint32_t)(spec.timeScale / 10)), m.u32(0xFFFFFFFF), m.u32(0x10000);  // 0.1 s of nothing
      m.u32((uint32_t)t.movieDuration), m.u32(0), m.u32(0x10000);
    } else {
      m.u32(1);
      m.u32((uint32_t)t.movieDuration), m.u32((uint32_t)t.editStart), m.u32(0x10000);
    }
    m.end();
    m.end();
  }
  m.begin("mdia");
  m.full("mdhd", 0);
  m.u32(0), m.u32(0), m.u32(t.timeScale), m.u32((uint32_t)t.mediaDuration), m.u16(0), m.u16(0);
  m.end();
  m.full("hdlr", 0);
  m.tag("mhlr"), m.fourcc(t.handler), m.zeros(12), m.u8(0);
  m.end();
  m.begin("minf");
  m.begin("stbl");
  m.full("stsd", 0);
  m.u32(1);
  m.bytes(t.entry.data(), t.entry.size());
  m.end();
  m.full("stts", 0);
  // One time-to-sample entry: every sample lasts `delta`.
  m.u32(1), m.u32(t.sampleCount), m.u32(t.delta);
  m.end();
  m.full("stsc", 0);
  // Chunks with the same sample count share one entry: {4096, 4096, 1808} gives (1, 4096) and (3,
  // 1808), both with description 1.
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (size_t c = 0; c < t.chunkSamples.size(); c++)
    if (runs.empty() || runs.back().second != t.chunkSamples[c]) runs.push_back({(uint32_t)c + 1, t.chunkSamples[c]});
  m.u32((uint32_t)runs.size());
  for (auto& r : runs) m.u32(r.first), m.u32(r.second), m.u32(1);
  m.end();
  m.full("stsz", 0);
  m.u32(t.constSize), m.u32(t.sampleCount);
  // A zero constant size means one size per sample follows.
  if (!t.constSize)
    for (uint32_t s : t.sizes) m.u32(s);
  m.end();
  // With no sync list, stss is left out and every sample counts as a sync sample.
  if (!t.sync.empty()) {
    m.full("stss", 0);
    m.u32((uint32_t)t.sync.size());
    for (uint32_t n : t.sync) m.u32(n);
    m.end();
  }
  m.full(spec.co64 ? "co64" : "stco", 0);
  m.u32((uint32_t)t.chunkOffsets.size());
  for (uint64_t o : t.chunkOffsets) spec.co64 ? m.u64(o) : m.u32((uint32_t)o);
  m.end();
  m.end();  // stbl
  m.end();  // minf
  m.end();  // mdia
  m.end();  // trak
}

std::vector<uint8_t> VideoEntry(const TestMovSpec& spec, uint32_t w, uint32_t h) {
  Boxes e;
  e.begin("????");
  KorPutBe32(&e.b[4], spec.video);
  e.zeros(6), e.u16(1);
  e.u16(0), e.u16(0), e.tag("test"), e.u32(0), e.u32(512);
  // 0x480000 is 72.0 dpi in 16.16; the last field is one frame per sample.
  e.u16(w), e.u16(h), e.u32(0x480000), e.u32(0x480000), e.u32(0), e.u16(1);
  e.zeros(32);
  const bool table = spec.video == FourCC("raw ") && spec.videoDepth == 8;
  e.u16(spec.video == FourCC("raw ") ? spec.videoDepth : 24);
  // 0xFFFF means no colour table; 0 means one follows.
  e.u16(table ? 0 : 0xFFFF);
  if (table) {  // a grey table
    e.u32(0), e.u16(0), e.u16(255);
    // 256 entries; i * 257 widens an 8-bit level to 16 bits, 255 to 65535.
    for (uint32_t i = 0; i < 256; i++) e.u16(i), e.u16(i * 257), e.u16(i * 257), e.u16(i * 257);
  }
  e.bytes(spec.videoConfig.data(), spec.videoConfig.size());
  e.end();
  return e.b;
}

std::vector<uint8_t> SoundEntry(const TestMovSpec& spec) {
  Boxes e;
  e.begin("????");
  KorPutBe32(&e.b[4], spec.sound);
  e.zeros(6), e.u16(1);
  // lpcm uses the version 2 layout: fixed fields 3, 16, 0xFFFE and 1.0, then the real rate as a
  // double, channels, bits, flags and bytes per frame.
  const bool v2 = spec.sound == FourCC("lpcm");
  e.u16(v2 ? 2 : 0), e.u16(0), e.u32(0);
  e.u16(v2 ? 3 : spec.soundChannels), e.u16(v2 ? 16 : spec.soundBits), e.u16(v2 ? 0xFFFE : 0), e.u16(0);
  // Version 0 stores the rate in 16.16.
  e.u32(v2 ? 0x10000 : spec.soundRate << 16);
  if (v2) {
    const double rate = spec.soundRate;
    uint64_t bits;
    memcpy(&bits, &rate, 8);
    e.u32(72), e.u64(bits), e.u32(spec.soundChannels), e.u32(0x7F000000), e.u32(spec.soundBits);
    e.u32(4 | 8), e.u32(spec.soundChannels * spec.soundBits / 8), e.u32(1);  // signed, packed, little-endian
  }
  e.bytes(spec.soundConfig.data(), spec.soundConfig.size());
  e.end();
  return e.b;
}

std::vector<uint8_t> RawFrame(const TestPicture& p, uint32_t depth) {
  std::vector<uint8_t> d;
  for (size_t i = 0; i < p.bgrx.size(); i += 4) {
    const uint8_t b = p.bgrx[i], g = p.bgrx[i + 1], r = p.bgrx[i + 2];
    // Depth 8 keeps green, 16 packs 5-5-5 big-endian, 24 gives R, G, B, and 32 puts alpha first.
    if (depth == 8) {
      d.push_back(g);
    } else if (depth == 16) {  // 5-5-5, big-endian
      const uint32_t v = (uint32_t)(r >> 3) << 10 | (uint32_t)(g >> 3) << 5 | b >> 3;
      d.push_back((uint8_t)(v >> 8)), d.push_back((uint8_t)v);
    } else {
      if (depth == 32) d.push_back(p.bgrx[i + 3]);  // alpha first
      d.push_back(r), d.push_back(g), d.push_back(b);
    }
  }
  return d;
}

}  // namespace

bool TestWriteMov(const std::string& name, const std::vector<TestPicture>& frames, const TestMovSpec& spec) {
  // Media data first: video samples, then sound chunks.
  std::vector<std::vector<uint8_t>> samples;
  // A supplied sample replaces frame i; otherwise the frame is JPEG-coded for "jpeg" or stored
  // raw.
  for (size_t i = 0; i < frames.size(); i++)
    samples.push_back(i < spec.videoSamples.size()      ? spec.videoSamples[i]
                      : spec.video == FourCC("jpeg") ? TestJpeg(frames[i])
                                                     : RawFrame(frames[i], spec.videoDepth));
  // Bytes per sound frame, e.g. 2 channels of 16 bits give 4; zero guards the division below.
  const uint32_t frameBytes = spec.soundChannels * spec.soundBits / 8;
  const uint32_t soundFrames = frameBytes ? (uint32_t)(spec.soundData.size() / frameBytes) : 0;
  TrackData vt{}, st{};
  std::vector<uint8_t> mdat;
  // Each video sample is its own chunk; offsets stay relative to the media data until build adds
  // its start.
  for (auto& s : samples) {
    vt.chunkOffsets.push_back(mdat.size());
    vt.chunkSamples.push_back(1);
    vt.sizes.push_back((uint32_t)s.size());
    mdat.insert(mdat.end(), s.begin(), s.end());
  }
  for (const auto& pk : spec.soundPackets) {
    st.chunkOffsets.push_back(mdat.size());
    st.chunkSamples.push_back(1);
    st.sizes.push_back((uint32_t)pk.size());
    mdat.insert(mdat.end(), pk.begin(), pk.end());
  }
  // Raw sound is used only without packets, in chunks of samplesPerChunk frames: 10000 frames at
  // 4096 give 4096, 4096 and 1808.
  for (uint32_t f = 0; f < soundFrames && spec.soundPackets.empty(); f += spec.samplesPerChunk) {
    const uint32_t n = std::min(spec.samplesPerChunk, soundFrames - f);
    st.chunkOffsets.push_back(mdat.size());
    st.chunkSamples.push_back(n);
    mdat.insert(mdat.end(), spec.soundData.begin() + (size_t)f * frameBytes,
                spec.soundData.begin() + (size_t)(f + n) * frameBytes);
  }
  // frameDuration is in milliseconds; e.g. 12 frames of 40 ms at time scale 600 give 480 ms, or
  // 288 units.
  const uint64_t videoDur = (uint64_t)frames.size() * spec.frameDuration * spec.timeScale / 1000;
  const uint32_t packedFrames = (uint32_t)spec.soundPackets.size() * spec.packetFrames;
  const uint64_t soundDur = !spec.soundRate ? 0
                            : spec.soundPackets.empty() ? (uint64_t)soundFrames * spec.timeScale / spec.soundRate
                                                        : (uint64_t)packedFrames * spec.timeScale / spec.soundRate;
  // The movie lasts as long as its longer track.
  const uint64_t duration = std::max(spec.video ? videoDur : 0, soundDur);
  auto build = [&](uint64_t mdatBody) {
    Boxes m;
    m.begin("moov");
    m.full("mvhd", 0);
    // Rate 1.0, volume 1.0, and 3 as the next track ID, after the two tracks at most written.
    m.u32(0), m.u32(0), m.u32(spec.timeScale), m.u32((uint32_t)duration), m.u32(0x10000), m.u16(0x100);
    m.zeros(10);
    Matrix(m);
    m.zeros(24);
    m.u32(3);
    m.end();
    uint32_t id = 1;
    if (spec.video && !frames.empty()) {
      // The video media time scale is 1000, so frameDuration in milliseconds serves directly as
      // each sample's duration.
      vt.handler = FourCC("vide"), vt.timeScale = 1000, vt.mediaDuration = (uint64_t)frames.size() * spec.frameDuration;
      vt.movieDuration = videoDur, vt.entry = VideoEntry(spec, frames[0].width, frames[0].height);
      vt.sampleCount = (uint32_t)frames.size(), vt.delta = spec.frameDuration, vt.constSize = 0;
      vt.editStart = spec.editStart;
      vt.sync = spec.syncSamples;
      // Offsets are shifted on a copy so vt stays relative and the second build does not add
      // mdatBody twice.
      TrackData t = vt;
      for (auto& o : t.chunkOffsets) o += mdatBody;
      Track(m, t, id++, spec);
    }
    if (spec.sound && !spec.soundPackets.empty()) {
      st.handler = FourCC("soun"), st.timeScale = spec.soundRate, st.mediaDuration = packedFrames;
      st.movieDuration = soundDur, st.entry = SoundEntry(spec), st.sampleCount = (uint32_t)spec.soundPackets.size();
      st.delta = spec.packetFrames, st.constSize = 0, st.editStart = -2;
      TrackData t = st;
      for (auto& o : t.chunkOffsets) o += mdatBody;
      Track(m, t, id++, spec);
    } else if (spec.sound && soundFrames) {
      st.handler = FourCC("soun"), st.timeScale = spec.soundRate, st.mediaDuration = soundFrames;
      st.movieDuration = soundDur, st.entry = SoundEntry(spec), st.sampleCount = soundFrames, st.delta = 1;
      // lpcm samples are whole frames; for other codings the sample size is 1.
      st.constSize = spec.sound == FourCC("lpcm") ? frameBytes : 1;
      st.editStart = -2;
      TrackData t = st;
      for (auto& o : t.chunkOffsets) o += mdatBody;
      Track(m, t, id++, spec);
    }
    // Only the trex defaults for track 1 are written; no fragments follow.
    if (spec.fragmented) {
      m.begin("mvex");
      m.full("trex", 0);
      m.u32(1), m.u32(1), m.u32(0), m.u32(0), m.u32(0);
      m.end();
      m.end();
    }
    m.end();
    return m.b;
  };
  Boxes ftyp;
  ftyp.begin("ftyp");
  ftyp.tag("qt  "), ftyp.u32(0), ftyp.tag("qt  ");
  ftyp.end();
  // A 64-bit size makes the media-data header 16 bytes instead of 8.
  const uint32_t mdatHead = spec.largeSizes ? 16 : 8;
  // The first build only measures the movie box; its size does not depend on the offsets, so the
  // second build with real offsets is the same length.
  std::vector<uint8_t> moov = build(0);
  // Media data starts after ftyp, the movie box when it comes first, and the media-data header.
  const uint64_t mdatBody = ftyp.b.size() + (spec.moovFirst ? moov.size() : 0) + mdatHead;
  moov = build(mdatBody);
  if (spec.largeSizes) {  // the movie box with a 64-bit size too
    std::vector<uint8_t> big = {0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
    // The size grows by 8 because the header goes from 8 to 16 bytes.
    WrBe64(&big[8], moov.size() + 8);
    big.insert(big.end(), moov.begin() + 8, moov.end());
    if (spec.moovFirst) return false;  // offsets would move; not needed
    moov = big;
  }
  std::vector<uint8_t> file = ftyp.b;
  if (spec.moovFirst) file.insert(file.end(), moov.begin(), moov.end());
  Boxes mh;
  if (spec.largeSizes) {
    mh.u32(1), mh.tag("mdat"), mh.u64(mdat.size() + 16);
  } else {
    mh.u32((uint32_t)mdat.size() + 8), mh.tag("mdat");
  }
  file.insert(file.end(), mh.b.begin(), mh.b.end());
  file.insert(file.end(), mdat.begin(), mdat.end());
  if (!spec.moovFirst) file.insert(file.end(), moov.begin(), moov.end());
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  // Both the write and the close must succeed.
  return fclose(f) == 0 && ok;
}

std::vector<uint8_t> TestSFileReadAll(SFile* s) {
  std::vector<uint8_t> out;
  // Reads in 1000-byte steps until SFileGet returns zero or less.
  uint8_t buf[1000];
  for (int32_t n; (n = SFileGet(s, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}
