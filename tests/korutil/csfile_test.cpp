// Compressed sound chunks: the three codings read back with a plain reading
// of the chunk format, lead-in, pass and loops, the quality rule and the
// command line.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "korutil/chunk_walk.h"
#include "korutil/korutil.h"
#include "sound_signals.h"
#include "test_util.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies the samples byte for byte in host order; the delta test reads 16-bit samples back as low
// byte then high byte.
Bytes Pcm16(const std::vector<int16_t>& s) {
  Bytes b(s.size() * 2);
  memcpy(b.data(), s.data(), b.size());
  return b;
}

// 8-bit sound from the 16-bit generator.
Bytes Pcm8(const std::vector<int16_t>& s) {
  Bytes b;
  // Keeps the high byte of each sample and adds 128, so 8-bit sound is unsigned around 128: -32768
  // gives 0, 0 gives 128 and 32767 (high byte 127) gives 255.
  for (int16_t v : s) b.push_back((uint8_t)((v >> 8) + 128));
  return b;
}

// One run's output cut at its length words: bodies[i] and lengths[i] describe the same chunk, and
// since each length counts its own 4-byte word, bodies[i] holds lengths[i] - 4 bytes.
struct Chunks {
  std::vector<Bytes> bodies;  // after each length word
  std::vector<uint32_t> lengths;
};

class CSFileTest : public ::testing::Test {
 protected:
  std::string dir = TestTempDir();

  // Writes a WAV of this format with d as its sound data under name in the temporary folder and
  // returns the path; reusing a name replaces the earlier file.
  std::string Wav(const char* name, uint32_t rate, uint32_t channels, uint32_t bits, const Bytes& d) {
    const std::string p = dir + "/" + name;
    const Bytes w = TestMakeWav(rate, channels, bits, d);
    TestWriteFile(p, w.data(), w.size());
    return p;
  }

  // Opens with the given options, writes one chunk per request and splits
  // the output into chunks.
  Chunks Run(CSFile* c, const std::vector<int32_t>& requests, std::vector<int32_t>* results = nullptr) {
    const std::string out = dir + "/chunks.bin";
    // Erased first so that no bytes of an earlier run can remain after a shorter output and be
    // split as chunks.
    KORFileErase(out.c_str());
    KORFile* f = KORFileCreate(4096, out.c_str());
    EXPECT_TRUE(f);
    // CSFilePut writes into f, and f is closed before the file is read back so everything written
    // is in it.
    CSFileSetOutput(c, f);
    for (int32_t r : requests) {
      const int32_t got = CSFilePut(c, r);
      // Each result is what the call wrote, 0 when no chunk came out; the raw-chunk test traces
      // the numbers.
      if (results) results->push_back(got);
    }
    KORFileClose(f);
    const Bytes all = TestReadFile(out);
    Chunks ch;
    // Each chunk opens with a little-endian 32-bit length that counts the word itself and is a
    // multiple of 4; the loop moves on by that length.
    for (size_t at = 0; at + 4 <= all.size();) {
      const uint32_t len = WalkLe32(&all[at]);
      EXPECT_EQ(len % 4, 0u);
      EXPECT_GE(len, 4u);
      // A length under 4 or one reaching past the file ends the split, so a bad word can neither
      // stall the loop in one place nor read past the data.
      if (len < 4 || at + len > all.size()) break;
      ch.lengths.push_back(len);
      ch.bodies.emplace_back(all.begin() + at + 4, all.begin() + at + len);
      at += len;
    }
    return ch;
  }
};

// Per-frame requests as a Wender writer makes them: the bytes of 1/15 s,
// whole sample frames.
std::vector<int32_t> Frames(uint32_t rate, uint32_t block, int count) {
  std::vector<int32_t> r;
  uint64_t done = 0;
  for (int i = 1; i <= count; i++) {
    // The running total is cut to whole sample frames before multiplying by block, and each
    // request is a difference of totals, so they add up exactly: at 8000 Hz the totals are 533,
    // 1066 and 1600 frames, giving requests of 533, 533 and 534 frames; the 64-bit product keeps
    // rate * i from overflowing.
    const uint64_t upto = (uint64_t)rate * i / 15 * block;
    r.push_back((int32_t)(upto - done));
    done = upto;
  }
  return r;
}

TEST_F(CSFileTest, DeltaCodingRoundTrip) {
  // Level 0 must round-trip exactly; 45 and 99 are lossy levels checked against the coder's own
  // tolerance, over both sample sizes and channel counts.
  struct Case {
    const char* what;
    uint32_t bits, channels;
    int32_t level;
    SoundKind kind;
  } cases[] = {
      {"8-bit mono exact", 8, 1, 0, SOUND_TONES},
      {"8-bit stereo exact", 8, 2, 0, SOUND_NOISE_BURSTS},
      {"16-bit mono exact", 16, 1, 0, SOUND_CHORDS},
      {"16-bit stereo exact", 16, 2, 0, SOUND_NOISE_BURSTS},
      {"8-bit mono 45", 8, 1, 45, SOUND_TONES},
      {"16-bit stereo 45", 16, 2, 45, SOUND_CHORDS},
      {"16-bit mono 99", 16, 1, 99, SOUND_NOISE_BURSTS},
      {"8-bit stereo 99", 8, 2, 99, SOUND_TONES},
  };
  // Each case writes two seconds of generated sound, encodes it with 30 requests of 1/15 s and
  // decodes every chunk back to bytes.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint32_t rate = 11025, frames = rate * 2;
    const std::vector<int16_t> s = MakeSound(k.kind, rate, k.channels, frames);
    const Bytes in = k.bits == 16 ? Pcm16(s) : Pcm8(s);
    const std::string name = Wav("d.wav", rate, k.channels, k.bits, in);
    // Only the level varies; the other options are 0 and no callback is given.
    CSFile* c = CSFileOpen(name.c_str(), k.level, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(c);
    // The low bits carry the rate; bits 30 and 31 are set for delta coding, bit 28 for stereo and
    // bit 29 for 16-bit sound.
    EXPECT_EQ(c->descriptor, rate | 1u << 30 | 1u << 31 | (k.channels == 2 ? 1u << 28 : 0) |
                                 (k.bits == 16 ? 1u << 29 : 0));
    const uint32_t block = k.channels * k.bits / 8;
    // 30 requests of 1/15 s each cover the two seconds; at 11025 Hz each is 735 sample frames.
    const Chunks ch = Run(c, Frames(rate, block, 30));
    // Read before CSFileClose; the bound applied is the one the coder itself chose for this level.
    const uint32_t tolerance = c->tolerance;
    CSFileClose(c);
    Bytes out;
    // Chunks decode one after another onto out, so the total must equal the input size exactly,
    // lossy or not.
    for (const Bytes& body : ch.bodies) ASSERT_TRUE(WalkDeltaChunk(body.data(), body.size(), &out));
    ASSERT_EQ(out.size(), in.size());
    // Level 0 must be exact; only the other levels are checked against the tolerance.
    if (!k.level) {
      EXPECT_EQ(out, in);
      continue;
    }
    uint32_t worst = 0;
    // Steps one sample at a time, so both channels of stereo sound are checked alike.
    for (size_t i = 0; i < in.size(); i += k.bits / 8) {
      // 8-bit samples compare as unsigned bytes, 16-bit ones as signed little-endian pairs.
      const int32_t a = k.bits == 16 ? (int16_t)(in[i] | in[i + 1] << 8) : in[i];
      const int32_t b = k.bits == 16 ? (int16_t)(out[i] | out[i + 1] << 8) : out[i];
      worst = std::max(worst, (uint32_t)abs(a - b));
    }
    EXPECT_LE(worst, tolerance);
    // A worst error of 0 would mean the level changed nothing, so the lossy path must show at
    // least one changed sample.
    EXPECT_GT(worst, 0u);
  }
}

// The quality rule: mask by level / 10, tolerance interpolated by level mod
// 10; level 104 on 8-bit sound is the delta coder at quality 4.
TEST_F(CSFileTest, QualityLevels) {
  // Silent sources (400 bytes of 128 for 8-bit, 800 zero bytes for 16-bit): only the settings
  // chosen at open are checked.
  const Bytes d8(400, 128), d16(800, 0);
  const std::string w8 = Wav("q8.wav", 22050, 1, 8, d8), w16 = Wav("q16.wav", 22050, 1, 16, d16);
  // On 8-bit sound level 45 gives mask 0xFC and tolerance 4, and 99 gives 0xE0 and 31; on 16-bit
  // sound the same levels give 0xFFC0 with 96 and 0xF800 with 2969; 104 turns on the transform for
  // 16-bit sound, while on 8-bit sound it stays delta with mask 0xFF.
  struct Case {
    bool wide;
    int32_t level;
    uint32_t mask, tolerance;
    bool transform;
  } cases[] = {
      {false, 0, 0xFF, 0, false},     {false, 104, 0xFF, 0, false}, {false, 45, 0xFC, 4, false},
      {false, 99, 0xE0, 31, false},   {true, 0, 0xFFFF, 0, false},  {true, 45, 0xFFC0, 96, false},
      {true, 99, 0xF800, 2969, false}, {true, 104, 0xFFFF, 0, true}, {true, 19, 0xFFFC, 7, false},
  };
  for (const Case& k : cases) {
    CSFile* c = CSFileOpen((k.wide ? w16 : w8).c_str(), k.level, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           nullptr);
    ASSERT_TRUE(c);
    // Quality keeps only level mod 100, so 104 gives 4 and 45 stays 45.
    EXPECT_EQ(c->quality, k.level % 100);
    // Mask and tolerance are left unchecked when the transform codes the sound.
    if (!k.transform) {
      EXPECT_EQ(c->mask, k.mask) << k.level;
      EXPECT_EQ(c->tolerance, k.tolerance) << k.level;
    }
    EXPECT_EQ(c->transform != nullptr, k.transform) << k.level;
    // Bit 27 of the descriptor marks transform coding and is clear for delta coding.
    EXPECT_EQ((c->descriptor >> 27) & 1, k.transform ? 1u : 0u) << k.level;
    CSFileClose(c);
  }
}

// A chunk of one sample frame carries trees a decoder can read.
TEST_F(CSFileTest, OneSampleFrameChunks) {
  struct Case {
    uint32_t bits, channels;
  } cases[] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}};
  for (const Case& k : cases) {
    Bytes in;
    // Twelve sample frames of varied bytes (i * 37 + 5 wraps through many values), so each
    // one-frame chunk carries distinct data.
    for (int i = 0; i < 12 * (int)k.channels * (int)k.bits / 8; i++) in.push_back((uint8_t)(i * 37 + 5));
    const std::string name = Wav("o.wav", 8000, k.channels, k.bits, in);
    CSFile* c = CSFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(c);
    const int32_t block = (int32_t)(k.channels * k.bits / 8);
    // Twelve requests of one block each; each must give its own chunk whose trees decode to
    // exactly that frame.
    const Chunks ch = Run(c, std::vector<int32_t>(12, block));
    CSFileClose(c);
    ASSERT_EQ(ch.bodies.size(), 12u);
    Bytes out;
    for (const Bytes& body : ch.bodies) ASSERT_TRUE(WalkDeltaChunk(body.data(), body.size(), &out));
    EXPECT_EQ(out, in) << k.bits << " bits, " << k.channels << " channels";
  }
}

// Raw chunks: whole multiples of 4 bytes, every byte sound; what a request
// leaves over comes in the next chunk; the end is completed with silence.
TEST_F(CSFileTest, RawChunksHoldNoPadding) {
  Bytes in;
  // 1001 bytes is 1 more than a multiple of 4, so the last chunk must end with 3 bytes of silence.
  for (int i = 0; i < 1001; i++) in.push_back((uint8_t)(i * 7));
  const std::string name = Wav("r.wav", 8000, 1, 8, in);
  // Level -1 gives raw chunks; their descriptor is the rate with only bit 30 set.
  CSFile* c = CSFileOpen(name.c_str(), -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->descriptor, 8000u | 1u << 30);
  std::vector<int32_t> results;
  // Requests of 3 and 3 bytes, then 533, 0, 2000 and 100.
  const Chunks ch = Run(c, {3, 3, 533, 0, 2000, 100}, &results);
  CSFileClose(c);
  // Traced: 3 bytes make no whole 4, so 0; with the next 3 there are 6, of which 4 go out plus the
  // 4-byte word, 8, and 2 wait; 2 + 533 = 535 gives 532 bytes, 536, and 3 wait; 0 writes nothing;
  // 2000 takes the 3 waiting and the last 462 source bytes, 465, padded to 468, so 472; after the
  // end, 100 gives 0.
  EXPECT_EQ(results, (std::vector<int32_t>{0, 8, 536, 0, 472, 0}));
  Bytes out;
  for (const Bytes& b : ch.bodies) out.insert(out.end(), b.begin(), b.end());
  ASSERT_EQ(out.size(), 1004u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1001), in);
  // The 3 bytes after the source are 0x80, silence for unsigned 8-bit sound.
  EXPECT_EQ(Bytes(out.begin() + 1001, out.end()), Bytes(3, 0x80));
}

// Transform coding: whole blocks, as many as the sound asked for needs;
// the decoded size is the blocks' whole output.
TEST_F(CSFileTest, TransformChunks) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    const uint32_t rate = 22050, frames = rate * 2;
    const std::vector<int16_t> s = MakeSound(SOUND_CHORDS, rate, channels, frames);
    const std::string name = Wav("t.wav", rate, channels, 16, Pcm16(s));
    // Level 104 on 16-bit sound selects transform coding at quality 4.
    CSFile* c = CSFileOpen(name.c_str(), 104, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(c);
    // Bits 27, 29, 30 and 31 are set with the rate, and bit 28 for stereo.
    EXPECT_EQ(c->descriptor, rate | 1u << 27 | 1u << 29 | 1u << 30 | 1u << 31 | (channels == 2 ? 1u << 28 : 0));
    // Each request is 1/15 s of 16-bit frames, 2 bytes per channel.
    const std::vector<int32_t> req = Frames(rate, 2 * channels, 30);
    std::vector<int32_t> results;
    const Chunks ch = Run(c, req, &results);
    CSFileClose(c);
    // A decoder for the same rate and channel count turns the chunks back into sound.
    VornAudio* a = VornAudioOpen(rate, channels, 1);
    ASSERT_TRUE(a);
    // The bytes one block adds to the output, as worked out from the decoder's geometry; every
    // chunk must decode to a whole number of these.
    const uint32_t full = (a->geo.n - a->geo.overlap) * 2;
    Bytes out;
    uint64_t asked = 0;
    size_t k = 0;
    // asked sums the requests; the output may run ahead of it, but by less than one block.
    for (size_t i = 0; i < req.size(); i++) {
      asked += (uint32_t)req[i];
      // A request that wrote no chunk is allowed only when earlier blocks already cover everything
      // asked so far.
      if (!results[i]) {
        EXPECT_GE(out.size(), asked) << "a request went without a chunk while sound was owed";
        continue;
      }
      // k counts chunks, which lag behind requests whenever a request wrote none.
      ASSERT_LT(k, ch.bodies.size());
      const Bytes& body = ch.bodies[k++];
      const size_t before = out.size();
      ASSERT_TRUE(WalkTransformChunk(a, body.data(), body.size(), &out));
      // A chunk's first word gives the byte count it decodes to.
      EXPECT_EQ(WalkLe32(body.data()), out.size() - before);
      EXPECT_EQ((out.size() - before) % full, 0u);
      // Ahead of what was asked for by less than one block.
      EXPECT_GE(out.size(), asked);
      EXPECT_LT(out.size(), asked + full);
    }
    VornAudioClose(a);
    // The sound comes back close to the input (quality 4).
    EXPECT_GE(SoundSnr(s.data(), (const int16_t*)out.data(), 0, s.size()), 12.0);
  }
}

// Lead-in silence, then the sound; a source shorter than the length is
// followed by silence, or repeated with loop-the-source; loop-everything
// starts lead-in and sound again.
TEST_F(CSFileTest, LeadInLengthAndLoops) {
  Bytes in;
  // Values 1 to 100, none equal to the 0x80 silence, so lead-in and padding can be told apart from
  // sound.
  for (int i = 0; i < 100; i++) in.push_back((uint8_t)(i + 1));
  // At 1000 Hz mono 8-bit one byte is one millisecond, so a lead-in of 20 is 20 bytes and a length
  // of 150 is 150 bytes.
  const std::string name = Wav("l.wav", 1000, 1, 8, in);
  auto expect = [&](int loopSource, int loopAll, int32_t lengthMs, const std::vector<int32_t>& req) {
    // The arguments after the level are loop-the-source, loop-everything, a lead-in of 20 and the
    // length; the rest are 0.
    CSFile* c = CSFileOpen(name.c_str(), 0, loopSource, loopAll, 20, lengthMs, 0, 0, 0, 0, 0, 0, 0, 0,
                           nullptr);
    EXPECT_TRUE(c);
    // A failed open yields empty output, so the comparison below fails instead of using a null
    // object.
    if (!c) return Bytes();
    EXPECT_EQ(c->leadIn, 20u);
    const Chunks ch = Run(c, req);
    CSFileClose(c);
    Bytes out;
    for (const Bytes& b : ch.bodies) EXPECT_TRUE(WalkDeltaChunk(b.data(), b.size(), &out));
    return out;
  };
  Bytes want(20, 0x80);
  want.insert(want.end(), in.begin(), in.end());
  want.insert(want.end(), 50, 0x80);
  // The length counts after the lead-in: 20 bytes of silence, then 100 source bytes and 50 of
  // silence make 170, though 240 were asked for.
  EXPECT_EQ(expect(0, 0, 150, {60, 60, 60, 60}), want) << "silence after the source";
  // Keeps the lead-in and the first pass of the source.
  want.resize(120);
  want.insert(want.end(), in.begin(), in.begin() + 50);
  // Looping the source fills the last 50 of the 150 with its first 50 bytes.
  EXPECT_EQ(expect(1, 0, 150, {60, 60, 60, 60}), want) << "source looped";
  want.resize(120);
  want.insert(want.end(), 20, 0x80);
  want.insert(want.end(), in.begin(), in.begin() + 60);
  // With loop-everything and length 0, output goes on as long as asked: 4 x 50 = 200 bytes are 20
  // of lead-in, 100 of source, 20 of lead-in again and the first 60 bytes.
  EXPECT_EQ(expect(0, 1, 0, {50, 50, 50, 50}), want) << "everything looped";
}

TEST_F(CSFileTest, NothingAskedNothingWritten) {
  // 40 bytes of 16-bit mono are 20 sample frames of 2 bytes.
  const std::string name = Wav("n.wav", 8000, 1, 16, Bytes(40, 1));
  for (int32_t level : {0, -1}) {
    CSFile* c = CSFileOpen(name.c_str(), level, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(c);
    std::vector<int32_t> results;
    // Requests of 0 and -5 ask for nothing; 40 asks for the whole source.
    const Chunks ch = Run(c, {0, 1, -5, 40, 8}, &results);
    CSFileClose(c);
    // One byte is no whole sample frame; after the 40 bytes nothing is left.
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
    EXPECT_GT(results[3], 0);
    EXPECT_EQ(results[4], 0);
    // Only the 40-byte request writes a chunk, for raw and delta coding alike.
    EXPECT_EQ(ch.bodies.size(), 1u);
  }
}

TEST_F(CSFileTest, CommandLine) {
  // Each switch read is removed from the line, so no '/' is left afterwards.
  char line[] = "in.wav /L5 /P /R22050 /B8 /C1 /S10 /E900 /T2 rest";
  // raw and offset start at 1 so that their expected 0 shows the call set them.
  int32_t level = 0, rate = 0, bits = 0, channels = 0, start = 0, end = 0, track = 0, raw = 1, offset = 1;
  uint8_t p = 0;
  CSFileCommandline(line, &level, &p, &rate, &bits, &channels, &start, &end, &track, &raw, &offset);
  EXPECT_EQ(level, 5);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 900);
  EXPECT_EQ(track, 2);
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(strchr(line, '/'), nullptr) << line;
  char plain[] = "x.wav";
  // Null pointers leave those values unread; with no /L the level becomes 104 and p becomes 0.
  CSFileCommandline(plain, &level, &p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
  EXPECT_EQ(level, 104);
  EXPECT_EQ(p, 0);
}

TEST_F(CSFileTest, MissingSourceFails) {
  const std::string name = dir + "/none.wav";
  // A source that does not exist makes CSFileOpen return null.
  EXPECT_EQ(CSFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
}

}  // namespace
