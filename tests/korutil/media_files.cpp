// Fixtures of today's codings.
#include "media_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_util.h"

// command -v runs in the shell started by system; exit status 0 means the tool was found on the
// path.
bool TestHaveTool(const char* tool) {
  const std::string c = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(c.c_str()) == 0;
}

// Both output streams are discarded; success means the command exited with status 0.
bool TestRun(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Converts a picture to limited-range BT.601 4:2:0 planes: Y = 16 + luma × 219/255, so white gives
// 235 and black 16.
void TestYuvOf(const TestPicture& p, std::vector<uint8_t>* y, std::vector<uint8_t>* u, std::vector<uint8_t>* v) {
  const uint32_t w = p.width, h = p.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  y->resize((size_t)w * h), u->resize((size_t)cw * ch), v->resize((size_t)cw * ch);
  for (uint32_t i = 0; i < w * h; i++) {
    // Pixels are four bytes: blue, green, red, then a fourth byte that is not read.
    const double b = p.bgrx[4 * i], g = p.bgrx[4 * i + 1], r = p.bgrx[4 * i + 2];
    (*y)[i] = (uint8_t)lrint(16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219 / 255);
  }
  // Each chroma sample takes the top-left pixel of its 2×2 block, unaveraged; for pure blue (0, 0,
  // 255) the luma is 29.07, so U = 128 + 225.93 / 1.772 × 224/255 = 240. With an odd width of 5,
  // cw is 3 and the last block reads column 4 only.
  for (uint32_t cy = 0; cy < ch; cy++)
    for (uint32_t cx = 0; cx < cw; cx++) {
      const uint8_t* q = &p.bgrx[4 * ((size_t)(2 * cy) * w + 2 * cx)];
      const double b = q[0], g = q[1], r = q[2], l = 0.299 * r + 0.587 * g + 0.114 * b;
      (*u)[cy * cw + cx] = (uint8_t)lrint(128 + (b - l) / 1.772 * 224 / 255);
      (*v)[cy * cw + cx] = (uint8_t)lrint(128 + (r - l) / 1.402 * 224 / 255);
    }
}

bool TestWriteY4m(const std::string& name, uint32_t w, uint32_t h, uint32_t frames, uint32_t fps) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  // The header gives the size, a frame rate of fps:1, progressive frames, square pixels and 4:2:0
  // chroma; each frame follows its own FRAME line with the Y, U and V planes back to back.
  fprintf(f, "YUV4MPEG2 W%u H%u F%u:1 Ip A1:1 C420jpeg\n", w, h, fps);
  for (uint32_t n = 0; n < frames; n++) {
    std::vector<uint8_t> y, u, v;
    TestYuvOf(TestPattern(w, h, n), &y, &u, &v);
    fputs("FRAME\n", f);
    fwrite(y.data(), 1, y.size(), f);
    fwrite(u.data(), 1, u.size(), f);
    fwrite(v.data(), 1, v.size(), f);
  }
  // Success is decided by fclose, which flushes the buffered frames.
  return fclose(f) == 0;
}

bool TestReadIvf(const std::string& name, std::vector<std::vector<uint8_t>>* frames, uint32_t* codec) {
  const std::vector<unsigned char> d = TestReadFile(name);
  // An IVF file opens with a 32-byte header starting DKIF; bytes 8..11 are the codec's four
  // characters, read big-endian so the first character lands in the top byte.
  if (d.size() < 32 || memcmp(d.data(), "DKIF", 4)) return false;
  *codec = (uint32_t)d[8] << 24 | (uint32_t)d[9] << 16 | (uint32_t)d[10] << 8 | d[11];
  // The header length at bytes 6..7, little-endian, gives where the frames start.
  size_t at = d[6] | d[7] << 8;
  frames->clear();
  while (at + 12 <= d.size()) {
    // Each frame has a 12-byte header: a 4-byte little-endian size, then an 8-byte timestamp that
    // is skipped.
    const uint32_t n = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
    at += 12;
    // A size running past the file's end rejects the whole file; fewer than 12 trailing bytes are
    // ignored.
    if (n > d.size() - at) return false;
    frames->emplace_back(d.begin() + at, d.begin() + at + n);
    at += n;
  }
  return true;
}

std::vector<TestPicture> TestI420ToPictures(const std::string& raw, uint32_t w, uint32_t h, int matrix, uint32_t bits) {
  std::vector<unsigned char> d = TestReadFile(raw);
  // Samples of more than 8 bits are 16-bit little-endian words, rounded to 8 bits by adding half a
  // step and shifting: at 10 bits 64 becomes 16 and 1023 becomes 256, clamped to 255. Writing
  // d[i/2] in place is sound because i/2 never passes i.
  if (bits > 8) {  // 16-bit samples rounded to 8 bits
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
      const uint32_t v = ((uint32_t)(d[i] | d[i + 1] << 8) + (1u << (bits - 9))) >> (bits - 8);
      d[i / 2] = (unsigned char)(v > 255 ? 255 : v);
    }
    d.resize(d.size() / 2);
  }
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // One frame is the Y plane plus two quarter-size chroma planes; bytes left after the last whole
  // frame are dropped.
  const size_t frame = (size_t)w * h + 2 * (size_t)cw * ch;
  // 709 picks the BT.709 weights, any other value the BT.601 ones.
  const double kr = matrix == 709 ? 0.2126 : 0.299, kb = matrix == 709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  std::vector<TestPicture> out;
  for (size_t at = 0; at + frame <= d.size(); at += frame) {
    TestPicture p;
    p.width = w, p.height = h;
    p.bgrx.resize((size_t)w * h * 4);
    const unsigned char *ys = &d[at], *us = ys + (size_t)w * h, *vs = us + (size_t)cw * ch;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        // Undoes the limited-range scaling, with each pixel using the chroma sample of its 2×2
        // block; r = l + 2(1 − kr)·cr matches the forward divisor 1.402 when kr is 0.299.
        const double l = (ys[y * w + x] - 16) * 255.0 / 219;
        const double cb = (us[y / 2 * cw + x / 2] - 128) * 255.0 / 224, cr = (vs[y / 2 * cw + x / 2] - 128) * 255.0 / 224;
        const double r = l + 2 * (1 - kr) * cr, b = l + 2 * (1 - kb) * cb;
        const double g = (l - kr * r - kb * b) / kg;
        uint8_t* o = &p.bgrx[4 * ((size_t)y * w + x)];
        const double c[3] = {b, g, r};
        for (int i = 0; i < 3; i++) o[i] = (uint8_t)(c[i] < 0 ? 0 : c[i] > 255 ? 255 : lrint(c[i]));
        o[3] = 255;
      }
    out.push_back(p);
  }
  return out;
}

// a is read with pitchA bytes per row and four bytes per pixel; only the first three bytes of each
// pixel are compared, so the fourth may hold anything.
int TestMaxDiff(const uint8_t* a, int32_t pitchA, const TestPicture& b) {
  int most = 0;
  for (uint32_t y = 0; y < b.height; y++)
    for (uint32_t x = 0; x < b.width; x++)
      for (int c = 0; c < 3; c++) {
        const int d = abs((int)a[(size_t)y * pitchA + 4 * x + c] - (int)b.bgrx[4 * ((size_t)y * b.width + x) + c]);
        if (d > most) most = d;
      }
  return most;
}

#include <opus/opus.h>

#include <algorithm>

namespace {

// Builds EBML: IDs are written in as few bytes as their value needs (0x1A45DFA3 takes four, 0xAE
// one), and every size uses the 8-byte form, 0x01 then 7 big-endian bytes.
struct Ebml {
  std::vector<uint8_t> b;
  std::vector<size_t> open;
  void id(uint32_t v) {
    int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
    while (n--) b.push_back((uint8_t)(v >> (8 * n)));
  }
  void size8(uint64_t v) {
    b.push_back(0x01);
    for (int i = 6; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
  }
  // begin writes a zero size and remembers where it is; end fills it in with the bytes written
  // since, so begin and end calls must nest like brackets.
  void begin(uint32_t v) {
    id(v);
    open.push_back(b.size());
    size8(0);
  }
  void end() {
    const size_t at = open.back();
    open.pop_back();
    // n counts the bytes after the 8-byte size field; an element holding one uint child with a
    // one-byte ID gets n = 1 + 8 + 8 = 17.
    const uint64_t n = b.size() - at - 8;
    for (int i = 0; i < 7; i++) b[at + 1 + i] = (uint8_t)(n >> (8 * (6 - i)));
  }
  // Unsigned values always take 8 payload bytes, big-endian.
  void uint(uint32_t v, uint64_t x) {
    id(v);
    size8(8);
    for (int i = 7; i >= 0; i--) b.push_back((uint8_t)(x >> (8 * i)));
  }
  // The double's bits become an 8-byte big-endian float, whatever the machine's byte order, since
  // they pass through an integer.
  void flt(uint32_t v, double x) {
    uint64_t u;
    memcpy(&u, &x, 8);
    uint(v, u);
  }
  void bin(uint32_t v, const void* p, size_t n) {
    id(v);
    size8(n);
    b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n);
  }
  // Strings are written without a terminator.
  void str(uint32_t v, const char* s) { bin(v, s, strlen(s)); }
};

}  // namespace

bool TestWriteWebm(const std::string& name, const std::vector<TestWebmTrack>& tracks, double durationMs) {
  Ebml e;
  // The EBML header declares DocType webm with version 2 and read version 2; the segment's Info
  // sets a timecode scale of 1,000,000 ns, so times and the duration are in milliseconds.
  e.begin(0x1A45DFA3);
  e.str(0x4282, "webm");
  e.uint(0x4287, 2);
  e.uint(0x4285, 2);
  e.end();
  e.begin(0x18538067);
  e.begin(0x1549A966);
  e.uint(0x2AD7B1, 1000000);
  e.flt(0x4489, durationMs);
  e.end();
  e.begin(0x1654AE6B);
  for (size_t k = 0; k < tracks.size(); k++) {
    const TestWebmTrack& t = tracks[k];
    e.begin(0xAE);
    // Track numbers start at 1; type 1 gets a video element with pixel width and height, any other
    // type an audio element with rate and channels.
    e.uint(0xD7, k + 1);
    e.uint(0x83, t.type);
    e.str(0x86, t.codec);
    if (!t.priv.empty()) e.bin(0x63A2, t.priv.data(), t.priv.size());
    if (t.codecDelay) e.uint(0x56AA, t.codecDelay);
    if (t.type == 1) {
      e.begin(0xE0);
      e.uint(0xB0, t.width);
      e.uint(0xBA, t.height);
      e.end();
    } else {
      e.begin(0xE1);
      e.flt(0xB5, t.rate);
      e.uint(0x9F, t.channels);
      e.end();
    }
    e.end();
  }
  e.end();
  // Blocks of all tracks in time order.
  struct Ref {
    int64_t time;
    size_t track, frame;
  };
  std::vector<Ref> order;
  for (size_t k = 0; k < tracks.size(); k++)
    for (size_t i = 0; i < tracks[k].frames.size(); i++) order.push_back({tracks[k].times[i], k, i});
  // The stable sort keeps equal times in track order and each track's frames in their own order.
  std::stable_sort(order.begin(), order.end(), [](const Ref& a, const Ref& b) { return a.time < b.time; });
  e.begin(0x1F43B675);
  // All blocks sit in one cluster at time 0, so each block's two-byte time is its own time
  // measured from zero.
  e.uint(0xE7, 0);
  for (const Ref& r : order) {
    const TestWebmTrack& t = tracks[r.track];
    const std::vector<uint8_t>& f = t.frames[r.frame];
    // A SimpleBlock body: the track number as a one-byte size value (0x81 is track 1), the 16-bit
    // time, then flags with 0x80 marking a key frame; frames past the end of keys count as not
    // key.
    std::vector<uint8_t> block = {(uint8_t)(0x81 + r.track), (uint8_t)(r.time >> 8), (uint8_t)r.time,
                                  (uint8_t)(r.frame < t.keys.size() && t.keys[r.frame] ? 0x80 : 0)};
    block.insert(block.end(), f.begin(), f.end());
    e.bin(0xA3, block.data(), block.size());
  }
  e.end();
  e.end();
  return TestWriteFile(name, e.b.data(), e.b.size());
}

std::vector<std::vector<uint8_t>> TestOpusPackets(uint32_t packets, std::vector<uint8_t>* head,
                                                  std::vector<int16_t>* pcm) {
  int err = 0;
  // 48 kHz stereo at 128 kbit/s; the encoder's lookahead becomes the header's pre-skip.
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(128000));
  opus_int32 skip = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&skip));
  *head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, (uint8_t)skip, (uint8_t)(skip >> 8), 0x80, 0xBB, 0, 0, 0, 0, 0};
  // Each packet holds 960 samples per channel, 20 ms at 48 kHz; left is a 440 Hz tone, right 660
  // Hz, at amplitude 8000.
  pcm->assign((size_t)packets * 960 * 2, 0);
  for (size_t i = 0; i < pcm->size() / 2; i++) {
    (*pcm)[2 * i] = (int16_t)(8000 * sin(2 * M_PI * 440 * i / 48000.0));
    (*pcm)[2 * i + 1] = (int16_t)(8000 * sin(2 * M_PI * 660 * i / 48000.0));
  }
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t p = 0; p < packets; p++) {
    uint8_t buf[4000];
    const int n = opus_encode(enc, pcm->data() + (size_t)p * 960 * 2, 960, buf, sizeof buf);
    // A failed encode leaves an empty packet in its place, so the list always holds one entry per
    // packet.
    out.emplace_back(buf, buf + (n > 0 ? n : 0));
  }
  opus_encoder_destroy(enc);
  return out;
}

#include <wels/codec_api.h>

bool TestH264(uint32_t w, uint32_t h, uint32_t frames, std::vector<uint8_t>* avcc,
              std::vector<std::vector<uint8_t>>* samples, std::vector<uint32_t>* sync) {
  ISVCEncoder* enc = nullptr;
  if (WelsCreateSVCEncoder(&enc) || !enc) return false;
  int quiet = WELS_LOG_QUIET;
  enc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamBase param;
  memset(&param, 0, sizeof param);
  param.iUsageType = CAMERA_VIDEO_REAL_TIME;
  param.fMaxFrameRate = 25;
  param.iPicWidth = (int)w;
  param.iPicHeight = (int)h;
  param.iTargetBitrate = 2000000;
  param.iRCMode = RC_QUALITY_MODE;
  if (enc->Initialize(&param)) {
    WelsDestroySVCEncoder(enc);
    return false;
  }
  int idr = 5;  // a key frame every five frames
  enc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idr);
  // Every parameter set goes into the record (the encoder numbers them
  // anew at each key frame).
  std::vector<std::vector<uint8_t>> sps, pps;
  samples->clear();
  sync->clear();
  const uint32_t cw = (w + 1) / 2;
  for (uint32_t n = 0; n < frames; n++) {
    std::vector<uint8_t> y, u, v;
    TestYuvOf(TestPattern(w, h, n), &y, &u, &v);
    SSourcePicture pic;
    memset(&pic, 0, sizeof pic);
    pic.iPicWidth = (int)w, pic.iPicHeight = (int)h, pic.iColorFormat = videoFormatI420;
    pic.iStride[0] = (int)w, pic.iStride[1] = pic.iStride[2] = (int)cw;
    pic.pData[0] = y.data(), pic.pData[1] = u.data(), pic.pData[2] = v.data();
    // Timestamps step 40 ms, matching the 25 frames per second set above.
    pic.uiTimeStamp = n * 40;
    SFrameBSInfo info;
    memset(&info, 0, sizeof info);
    if (enc->EncodeFrame(&pic, &info) != cmResultSuccess) break;
    std::vector<uint8_t> sample;
    for (int l = 0; l < info.iLayerNum; l++) {
      const SLayerBSInfo& li = info.sLayerInfo[l];
      const uint8_t* at = li.pBsBuf;
      for (int k = 0; k < li.iNalCount; k++) {
        const int len = li.pNalLengthInByte[k];
        // A third byte of 1 means the three-byte start code 00 00 01, else the four-byte one; len
        // includes the start code.
        int start = at[2] == 1 ? 3 : 4;  // start code
        const uint8_t* nal = at + start;
        const uint32_t n2 = (uint32_t)(len - start);
        const uint8_t type = nal[0] & 31;
        // Types 7 and 8 are the sequence and picture parameter sets, each kept once; other units
        // go into the sample with a 4-byte big-endian length in place of the start code.
        if (type == 7 || type == 8) {
          auto& sets = type == 7 ? sps : pps;
          const std::vector<uint8_t> set(nal, nal + n2);
          if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
        } else {
          sample.push_back((uint8_t)(n2 >> 24)), sample.push_back((uint8_t)(n2 >> 16));
          sample.push_back((uint8_t)(n2 >> 8)), sample.push_back((uint8_t)n2);
          sample.insert(sample.end(), nal, nal + n2);
        }
        at += len;
      }
    }
    // sync holds the 1-based sample numbers of the IDR frames.
    if (info.eFrameType == videoFrameTypeIDR) sync->push_back((uint32_t)samples->size() + 1);
    samples->push_back(sample);
  }
  enc->Uninitialize();
  WelsDestroySVCEncoder(enc);
  // An encode failure stops the loop early, so fewer samples than frames fails here.
  if (sps.empty() || sps[0].size() < 4 || pps.empty() || samples->size() != frames) return false;
  // The avcC body: version 1, then profile, compatibility and level from the first sequence set,
  // 0xFF for 4-byte lengths, then 0xE0 joined with the sequence set count.
  std::vector<uint8_t> body = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, (uint8_t)(0xE0 | sps.size())};
  for (const auto& set : sps) {
    body.push_back((uint8_t)(set.size() >> 8)), body.push_back((uint8_t)set.size());
    body.insert(body.end(), set.begin(), set.end());
  }
  body.push_back((uint8_t)pps.size());
  for (const auto& set : pps) {
    body.push_back((uint8_t)(set.size() >> 8)), body.push_back((uint8_t)set.size());
    body.insert(body.end(), set.begin(), set.end());
  }
  // The box size counts its own 8-byte header of size and the avcC name.
  const uint32_t size = (uint32_t)body.size() + 8;
  *avcc = {(uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size, 'a', 'v', 'c', 'C'};
  avcc->insert(avcc->end(), body.begin(), body.end());
  return true;
}
