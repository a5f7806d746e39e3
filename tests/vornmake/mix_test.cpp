// VornMix: replacing, removing and adding tracks, the silence of a delay,
// a new frame rate, the kept revision, cancelling and damaged inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sound_signals.h"
#include "soundfile.h"

namespace {

// Collects error texts (code 2) and the last status; cancelAt is the frame at which the callback
// asks to stop, and -1 never stops.
struct MixLog {
  std::vector<std::string> errors;
  int cancelAt = -1;
  uint32_t calls = 0;
  VornMixStatus last{};
};
// Global because the callback gets no user pointer.
MixLog* g_log;

int MixCallback(int32_t code, VornMakeHandle* h, const char* text) {
  if (code == 2) {
    g_log->errors.push_back(text);
    return 0;
  }
  g_log->calls++;
  // For codes other than 2 the handle argument points to a VornMixStatus; a nonzero return cancels
  // the mix.
  g_log->last = *(const VornMixStatus*)h;
  return g_log->cancelAt >= 0 && g_log->last.frame == (uint32_t)g_log->cancelAt;
}

class Mix : public testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    g_log = &log;
    a.pcm = MakeSound(SOUND_TONES, 22050, 1, 22050 * 3);
    b.pcm = MakeSound(SOUND_NOISE_BURSTS, 11025, 2, 11025 * 3);
    base = dir + "/base.vrn";
    // The base file holds tracks 5 and 7, 20 frames at 10 frames a second (2 s), which the later
    // sample counts rely on.
    ASSERT_TRUE(TestMakeSoundFile(base, 20, 10, 1,
                                  {TestTrack(5, 22050, 1, &a), TestTrack(7, 11025, 2, &b)}));
    ASSERT_TRUE(TestReadLayout(base, &in));
  }
  uint32_t Run(const std::vector<VornMakeTrack>& t, int32_t delay = 0, uint32_t num = 0,
               uint32_t den = 0, const std::string& from = "") {
    out = dir + "/out.vrn";
    // A rate of 0/0 keeps the input's rate; the output is always out.vrn, and the result is the
    // byte size written, or 0 on failure.
    return VornMix((from.empty() ? base : from).c_str(), out.c_str(), 0, num, den, delay,
                   (uint32_t)t.size(), t.data(), MixCallback);
  }
  std::string dir, base, out;
  TestSource a, b;
  TestVornLayout in;
  MixLog log;
};

}  // namespace

TEST_F(Mix, ReplacingKeepsThePlaceAddingAppendsRemovingClosesTheGap) {
  struct Case {
    const char* what;
    std::vector<uint32_t> ids;  // caller records: id, callback when id < 100
    // An id of 100 or more means the same id minus 100 with no source, which removes a matching
    // track: {105} drops 5 to leave {7}, and {107, 5, 3} drops 7, recodes 5 in place and appends
    // 3.
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"replace the first", {5}, {5, 7}},
      {"add two", {9, 8}, {5, 7, 9, 8}},
      {"remove the first", {105}, {7}},
      {"remove one, replace one, add one", {107, 5, 3}, {5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestSource> sources(c.ids.size());
    std::vector<VornMakeTrack> tracks;
    for (size_t i = 0; i < c.ids.size(); i++) {
      sources[i].pcm = MakeSound(SOUND_CHORDS, 16000, 1, 16000 * 3, (uint32_t)i + 2);
      const uint32_t id = c.ids[i] % 100;
      tracks.push_back(TestTrack(id, 16000, 1, c.ids[i] < 100 ? &sources[i] : nullptr));
    }
    ASSERT_GT(Run(tracks), 0u);
    EXPECT_TRUE(log.errors.empty());
    TestVornLayout o;
    ASSERT_TRUE(TestReadLayout(out, &o));
    EXPECT_EQ(o.ids, c.want);
    ASSERT_EQ(o.frames, in.frames);
    // Video packets pass through unchanged whatever happens to the sound.
    for (uint32_t k = 0; k < o.frames; k++) EXPECT_EQ(o.video[k], in.video[k]) << k;
    for (uint32_t t = 0; t < o.tracks; t++) {
      const uint32_t id = o.ids[t];
      // Position of the track in the base file, or -1 for a new id.
      const int was = id == 5 ? 0 : id == 7 ? 1 : -1;
      const bool recoded = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
      if (was >= 0 && !recoded) {
        // Kept: packets and table entries as they were.
        EXPECT_EQ(o.formats[t], in.formats[was]);
        EXPECT_EQ(o.buffers[t], in.buffers[was]);
        for (uint32_t k = 0; k < o.frames; k++) EXPECT_EQ(o.packets[k][t], in.packets[k][was]);
      } else {
        EXPECT_EQ(o.formats[t], 16000u | 0xC0000000u);
        const size_t i = std::find(c.ids.begin(), c.ids.end(), id) - c.ids.begin();
        std::vector<int16_t> got = TestDecodeTrack(o, t);
        // 2 s at 16000 Hz: the 3 s source is cut at the file's length.
        ASSERT_EQ(got.size(), 2u * 16000);
        EXPECT_GE(SoundSnr(sources[i].pcm.data(), got.data(), 0, got.size()), 15.0);
        // The sources see the mix's status record.
        EXPECT_EQ(sources[i].lastHandle != nullptr, true);
      }
    }
    // The last status names the final frame, frames - 1.
    EXPECT_EQ(log.last.frame, in.frames - 1);
    EXPECT_EQ(log.last.frames, in.frames);
  }
}

TEST_F(Mix, ARecordReplacesOneTrackOnlyAndIsLeftAsGiven) {
  // Two input tracks share an id: the record takes the first, the second
  // stays as it was.
  const std::string twins = dir + "/twins.vrn";
  ASSERT_TRUE(TestMakeSoundFile(twins, 20, 10, 1, {TestTrack(5, 22050, 1, &a), TestTrack(5, 11025, 2, &b)}));
  TestVornLayout t;
  ASSERT_TRUE(TestReadLayout(twins, &t));
  TestSource s;
  s.pcm = MakeSound(SOUND_CHORDS, 16000, 1, 16000 * 3);
  const std::vector<VornMakeTrack> records = {TestTrack(5, 16000, 1, &s)};
  ASSERT_GT(Run(records, 0, 0, 0, twins), 0u);
  // The record array is read only; its fields are left as given.
  EXPECT_EQ(records[0].sampleRate, 16000u);
  TestVornLayout o;
  ASSERT_TRUE(TestReadLayout(out, &o));
  ASSERT_EQ(o.tracks, 2u);
  EXPECT_EQ(o.formats[0], 16000u | 0xC0000000u);
  EXPECT_EQ(o.formats[1], t.formats[1]);
  for (uint32_t k = 0; k < o.frames; k++) EXPECT_EQ(o.packets[k][1], t.packets[k][1]) << k;
}

TEST_F(Mix, DelayInsertsSilenceBeforeTheNewSound) {
  struct Case {
    int32_t delay;
    uint32_t silentSamples;  // at 16000 Hz mono, 10 fps
  };
  // Delays 0 and 1 add no silence; delay d > 1 adds d - 1 frames of 1600 samples; -500 gives 8000
  // samples, half a second.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1600}, {4, 4800}, {-500, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay);
    TestSource s;
    s.pcm = MakeSound(SOUND_TONES, 16000, 1, 16000 * 3);
    ASSERT_GT(Run({TestTrack(9, 16000, 1, &s)}, c.delay), 0u);
    TestVornLayout o;
    ASSERT_TRUE(TestReadLayout(out, &o));
    // The added track comes after the base's two, at index 2.
    std::vector<int16_t> got = TestDecodeTrack(o, 2);
    ASSERT_EQ(got.size(), 32000u);
    std::vector<int16_t> want(c.silentSamples, 0);
    want.insert(want.end(), s.pcm.begin(), s.pcm.begin() + (32000 - c.silentSamples));
    // The last 1024 samples before the sound may carry spread from coding, so only the earlier
    // ones must be exactly zero.
    const uint32_t quiet = c.silentSamples > 1024 ? c.silentSamples - 1024 : 0;
    for (uint32_t i = 0; i < quiet; i++) ASSERT_EQ(got[i], 0) << i;
    EXPECT_GE(SoundSnr(want.data(), got.data(), 0, got.size()), 15.0);
    // The source was asked only for what follows the silence.
    EXPECT_GE(s.at, (size_t)(32000 - c.silentSamples) * 2);
    EXPECT_LE(s.at, (size_t)(32000 - c.silentSamples + 1024) * 2);
  }
}

TEST_F(Mix, NewRateTimesTheNewTracks) {
  TestSource s;
  s.pcm = MakeSound(SOUND_TONES, 16000, 1, 16000 * 3);
  ASSERT_GT(Run({TestTrack(9, 16000, 1, &s)}, 0, 20, 1), 0u);
  TestVornLayout o;
  ASSERT_TRUE(TestReadLayout(out, &o));
  EXPECT_EQ(o.rateNum, 20u);
  EXPECT_EQ(o.rateDen, 1u);
  // At 20 frames a second the 20 frames last 1 s, so 16000 samples.
  EXPECT_EQ(TestDecodeTrack(o, 2).size(), 16000u);  // 20 frames at 20 fps
  // The lead-in is kept in frames of the new rate.
  EXPECT_EQ(TestLe32(o.packets[1][2].data() + 4) > 0, true);
}

TEST_F(Mix, RevisionIsKeptAndAnUnmatchedRecordWithoutSourceStillRewrites) {
  for (char rev : {'f', 'g', 'h', 'i'}) {
    std::vector<uint8_t> bytes = in.bytes;
    // Byte 3 carries the revision letter, and it must survive the rewrite.
    bytes[3] = (uint8_t)rev;
    const std::string from = dir + "/rev.vrn";
    ASSERT_TRUE(TestWriteFile(from, bytes.data(), bytes.size()));
    // A sourceless record that matches no track changes nothing, so the output equals the input
    // byte for byte.
    ASSERT_EQ(Run({TestTrack(42, 22050, 1, nullptr)}, 0, 0, 0, from), bytes.size());
    // Same tracks, same bytes.
    EXPECT_EQ(TestReadFile(out), bytes) << rev;
  }
  // Vorn data inside a larger file, found at its offset.
  std::vector<uint8_t> wrapped(37, 0xEE);
  wrapped.insert(wrapped.end(), in.bytes.begin(), in.bytes.end());
  const std::string from = dir + "/wrapped.bin";
  ASSERT_TRUE(TestWriteFile(from, wrapped.data(), wrapped.size()));
  const VornMakeTrack none = TestTrack(42, 22050, 1, nullptr);
  // The third argument, 37, is where the Vorn data starts inside the larger file.
  ASSERT_EQ(VornMix(from.c_str(), out.c_str(), 37, 0, 0, 0, 1, &none, MixCallback), in.bytes.size());
  EXPECT_EQ(TestReadFile(out), in.bytes);
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(Mix, CancelLeavesNoOutput) {
  const std::vector<uint8_t> old = {1, 2, 3};
  out = dir + "/out.vrn";
  ASSERT_TRUE(TestWriteFile(out, old.data(), old.size()));
  log.cancelAt = 3;
  TestSource s;
  s.pcm = MakeSound(SOUND_TONES, 16000, 1, 16000);
  // Cancelling at frame 3 still returns nonzero, yet the old output and the absence of a .tmp show
  // nothing was written.
  EXPECT_GT(Run({TestTrack(9, 16000, 1, &s)}), 0u);
  EXPECT_EQ(log.last.frame, 3u);
  EXPECT_EQ(TestReadFile(out), old);  // the earlier file is untouched
  EXPECT_NE(access((out + ".tmp").c_str(), F_OK), 0);
}

TEST_F(Mix, OutputThatCannotBeCreatedOrReplaced) {
  const VornMakeTrack none = TestTrack(42, 22050, 1, nullptr);
  const std::string lost = dir + "/missing/out.vrn";
  // A missing directory gives 0 and exactly one message.
  EXPECT_EQ(VornMix(base.c_str(), lost.c_str(), 0, 0, 0, 0, 1, &none, MixCallback), 0u);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0],
            "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
            "  1) mixing to a read-only drive (like a CD-ROM),\n"
            "  2) mixing to a drive that is full (out of disk space), or\n"
            "  3) mixing multiple files to the same Vorn output filename.");
  // A read-only output stays; the mix keeps the temporary name.
  log.errors.clear();
  const std::string ro = dir + "/ro.vrn";
  ASSERT_TRUE(TestWriteFile(ro, "old", 3));
  chmod(ro.c_str(), 0444);
  // A read-only target keeps its 3 bytes; the full result stays under the .tmp name, and the size
  // is still returned.
  EXPECT_EQ(VornMix(base.c_str(), ro.c_str(), 0, 0, 0, 0, 1, &none, MixCallback), in.bytes.size());
  EXPECT_EQ(TestReadFile(ro).size(), 3u);
  EXPECT_EQ(TestReadFile(ro + ".tmp"), in.bytes);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0],
            "Vorn couldn't overwrite, '" + ro + "', so the new Vorn file is called: '" + ro + ".tmp'.");
}

TEST_F(Mix, BadInputsAreReportedAndWriteNothing) {
  std::vector<uint8_t> damaged = in.bytes;
  // An index entry past the end of the file.
  const uint32_t at = 44 + 12 * in.tracks + 4 * 5;
  damaged[at + 3] = 0x70;
  const std::string bad = dir + "/bad.vrn", notVorn = dir + "/not.vrn";
  ASSERT_TRUE(TestWriteFile(bad, damaged.data(), damaged.size()));
  ASSERT_TRUE(TestWriteFile(notVorn, "RIFF....WAVE", 12));
  // 60 bytes is less than the 44 + 12 * 2 = 68 that the header and track tables need.
  std::vector<uint8_t> truncated(in.bytes.begin(), in.bytes.begin() + 60);
  const std::string cut = dir + "/cut.vrn";
  ASSERT_TRUE(TestWriteFile(cut, truncated.data(), truncated.size()));
  struct Case {
    std::string from, message;
  };
  const Case cases[] = {{dir + "/missing.vrn", "Couldn't open input Vorn file."},
                        {notVorn, "Input file isn't a Vorn file."},
                        {cut, "Input Vorn file is damaged: its tables run past its end."},
                        {bad, "Input Vorn file is damaged: its frame index runs past its end."}};
  TestSource s;
  s.pcm = MakeSound(SOUND_TONES, 16000, 1, 16000);
  for (const Case& c : cases) {
    log.errors.clear();
    EXPECT_EQ(Run({TestTrack(9, 16000, 1, &s)}, 0, 0, 0, c.from), 0u) << c.from;
    ASSERT_EQ(log.errors.size(), 1u) << c.from;
    EXPECT_EQ(log.errors[0], c.message);
    // Neither the output nor a temporary file may remain after a failure.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    EXPECT_NE(access((out + ".tmp").c_str(), F_OK), 0);
  }
  // No records: nothing at all happens.
  EXPECT_EQ(VornMix(base.c_str(), out.c_str(), 0, 0, 0, 0, 0, nullptr, MixCallback), 0u);
}
