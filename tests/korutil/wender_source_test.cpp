// Wender files as GFile picture sources and SFile sound sources: every
// vector's frames and palettes, every track's sound, ranges, rewinding,
// a file inside a player program, and files that cannot be read.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "korutil/korutil.h"
#include "movie_files.h"
#include "test_util.h"
#include "wender/wender_util.h"

namespace {

std::vector<std::string> g_messages;
int32_t Collect(const char* text, int32_t level) {
  g_messages.push_back(std::to_string(level) + " " + text);
  return 0;
}

bool Said(const std::string& start) {
  for (const std::string& m : g_messages)
    if (m.compare(0, start.size(), start) == 0) return true;
  return false;
}

// 8-bit output with the input's own palette, the whole range.
GFile* OpenPictures(const std::string& name) {
  return GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr, nullptr,
                   Collect);
}

TEST(WenderSource, EveryVectorsFramesThroughGFile) {
  const std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestWfr want;
    ASSERT_TRUE(TestWfrRead(TestReadFile(name + ".wfr"), &want));
    const std::vector<unsigned char> head = TestReadFile(name + ".wdr");
    ASSERT_GE(head.size(), (size_t)WEND_HEADER_BYTES);
    g_messages.clear();
    GFile* g = OpenPictures(name + ".wdr");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, GFILE_WENDER);
    EXPECT_STREQ(g->type, "Wender");
    EXPECT_EQ(g->depth, 8);
    EXPECT_EQ((uint32_t)g->width, want.width);
    EXPECT_EQ(g->outFrames, (int32_t)want.pictures.size());
    bool sound = false;
    for (const WendTrackCase& c : WendTrackCases()) sound |= c.name == name;
    EXPECT_EQ(g->hasSound != 0, sound);
    const uint32_t flags = head[20];
    const uint32_t shown = flags & (WEND_FILE_INTERLACE | WEND_FILE_DOUBLE) ? 2 * want.height : want.height;
    ASSERT_EQ((uint32_t)g->height, shown);
    for (size_t f = 0; f < want.pictures.size(); f++) {
      ASSERT_TRUE(GFileGet(g));
      EXPECT_EQ(std::vector<uint8_t>(g->palette, g->palette + 768), want.palettes[f]) << "frame " << f;
      for (uint32_t y = 0; y < shown; y++) {
        const uint8_t* row = g->frame + (size_t)y * g->pitch;
        std::vector<uint8_t> line(want.pictures[f].begin() + (size_t)want.width * (y * want.height / shown),
                                  want.pictures[f].begin() + (size_t)want.width * (y * want.height / shown + 1));
        if (y % 2 && (flags & WEND_FILE_INTERLACE) && !(flags & WEND_FILE_DOUBLE)) line.assign(want.width, 0);
        ASSERT_EQ(std::vector<uint8_t>(row, row + want.width), line) << "frame " << f << " line " << y;
      }
    }
    EXPECT_TRUE(g->inputFinished);
    // Rewound, the first frame again, from a fresh decoder.
    GFileReset(g);
    ASSERT_TRUE(GFileGet(g));
    EXPECT_EQ(memcmp(g->frame, want.pictures[0].data(), want.width), 0);
    EXPECT_EQ(std::vector<uint8_t>(g->palette, g->palette + 768), want.palettes[0]);
    for (const std::string& m : g_messages) EXPECT_NE(m[0], '2') << m;
    GFileClose(g);
  }
}

// The expected sound of a track as SFile delivers it at its own format:
// coded tracks last as long as the pictures, raw tracks all they hold.
std::vector<unsigned char> Expected(const WendTrackCase& c, uint32_t frames, uint32_t period10us) {
  std::vector<unsigned char> want = c.wav.data;
  if ((c.descriptor & WEND_TRACK_COMPRESSED) && period10us) {
    const uint32_t block = c.wav.bits / 8 * c.wav.channels;
    uint64_t bytes = (uint64_t)frames * period10us * c.wav.rate * block / 100000 / 4 * 4 / block * block;
    if (bytes < want.size()) want.resize(bytes);
  }
  return want;
}

TEST(WenderSource, EveryTracksSoundThroughSFile) {
  const std::vector<WendTrackCase> cases = WendTrackCases();
  ASSERT_FALSE(cases.empty());
  for (const WendTrackCase& c : cases) {
    SCOPED_TRACE(c.name + " track " + std::to_string(c.track));
    Wend* w = WendOpen((c.name + ".wdr").c_str(), 0, -1);
    ASSERT_TRUE(w);
    const uint32_t frames = w->header.frames, period = w->period;
    WendClose(w);
    g_messages.clear();
    SFile* s = SFileOpen((c.name + ".wdr").c_str(), 0, 0, 0, 0, 0, c.track + 1, 0, 0, Collect);
    const std::vector<unsigned char> head = TestReadFile(c.name + ".wdr");
    const uint32_t largest = head[24 + 4 * c.track] | head[25 + 4 * c.track] << 8 | head[26 + 4 * c.track] << 16;
    if (!largest) {
      // A track whose chunks are all empty has no sound to give.
      EXPECT_FALSE(s);
      EXPECT_TRUE(Said("2 No sound found in the specified Wender track."));
      SFileClose(s);
      continue;
    }
    ASSERT_TRUE(s) << (g_messages.empty() ? "" : g_messages.back());
    EXPECT_EQ(s->kind, SFILE_WENDER);
    EXPECT_STREQ(s->type, "");  // named only when the track is chosen automatically
    EXPECT_EQ(s->inRate, c.wav.rate);
    EXPECT_EQ(s->inChannels, c.wav.channels);
    EXPECT_EQ(s->inBits, c.wav.bits);
    const std::vector<unsigned char> want = Expected(c, frames, period);
    EXPECT_TRUE(TestSameSound(TestSFileReadAll(s), want, c.wav.bits == 16, WendTolerance(c.descriptor)));
    // Rewound: the same sound again (the transform decoder starts anew).
    SFileReset(s);
    EXPECT_TRUE(TestSameSound(TestSFileReadAll(s), want, c.wav.bits == 16, WendTolerance(c.descriptor)));
    SFileClose(s);
    for (const std::string& m : g_messages) EXPECT_NE(m[0], '2') << m;
  }
}

TEST(WenderSource, SoundRangesAndTrackChoice) {
  const std::vector<WendTrackCase> cases = WendTrackCases();
  // A raw track of a timed file with a few frames, and the first track of
  // its file.
  const WendTrackCase* raw = nullptr;
  uint32_t period = 0, frames = 0;
  for (const WendTrackCase& c : cases) {
    if (c.descriptor & WEND_TRACK_COMPRESSED) continue;
    Wend* w = WendOpen((c.name + ".wdr").c_str(), 0, -1);
    ASSERT_TRUE(w);
    period = w->period;
    frames = w->header.frames;
    WendClose(w);
    if (period && frames >= 4 && c.wav.data.size() > 64) {
      raw = &c;
      break;
    }
  }
  ASSERT_TRUE(raw) << "no timed vector with a raw track";
  const std::string name = raw->name + ".wdr";
  const uint32_t block = raw->wav.bits / 8 * raw->wav.channels;
  const uint64_t bps = (uint64_t)raw->wav.rate * block;

  // From frame 3 to frame 4: (3 - 1) periods dropped, two periods kept.
  SFile* s = SFileOpen(name.c_str(), 0, 0, 0, -3, -4, raw->track + 1, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->framePeriod10us, period);
  const uint64_t skip = bps * (2ull * period / 100) / 1000 / block * block;
  const uint64_t keep = bps * (2ull * period / 100) / 1000 / block * block;
  std::vector<uint8_t> got = TestSFileReadAll(s);
  SFileClose(s);
  ASSERT_LE(skip + keep, raw->wav.data.size());
  EXPECT_EQ(got, std::vector<uint8_t>(raw->wav.data.begin() + skip, raw->wav.data.begin() + skip + keep));

  // Track 0: the first track with sound, named "Wender"; converted to
  // 16-bit stereo at twice the rate on the way.
  const WendTrackCase* first = nullptr;
  for (const WendTrackCase& c : cases)
    if (c.name == raw->name && (!first || c.track < first->track)) first = &c;
  s = SFileOpen(name.c_str(), (int32_t)first->wav.rate * 2, 16, 2, 0, 0, 0, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->inRate, first->wav.rate);
  EXPECT_STREQ(s->type, "Wender");
  EXPECT_EQ(s->outBlock, 4u);
  const size_t samples = first->wav.data.size() / (first->wav.bits / 8 * first->wav.channels);
  const size_t out = TestSFileReadAll(s).size() / 4;
  EXPECT_LE(out, 2 * samples);
  EXPECT_GE(out + 2, 2 * samples);
  SFileClose(s);
  // Track numbers above 7 mean track 7.
  const WendTrackCase* seventh = nullptr;
  for (const WendTrackCase& c : cases)
    if (c.track == 6) seventh = &c;
  ASSERT_TRUE(seventh);
  s = SFileOpen((seventh->name + ".wdr").c_str(), 0, 0, 0, 0, 0, 99, 0, 0, Collect);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->inRate, seventh->wav.rate);
  EXPECT_EQ(s->inChannels, seventh->wav.channels);
  SFileClose(s);
}

// A temporary copy of part of a vector, or of bytes.
std::string Write(const std::string& leaf, const std::vector<unsigned char>& bytes) {
  const std::string path = TestTempDir() + "/" + leaf;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

TEST(WenderSource, FilesThatCannotBeReadSayWhy) {
  const std::vector<WendTrackCase> cases = WendTrackCases();
  ASSERT_FALSE(cases.empty());
  // A vector without sound and a track of a vector that has none.
  std::string silent, withGap;
  int gap = -1;
  for (const std::string& name : WendVectors()) {
    bool tracks[WEND_TRACKS] = {};
    for (const WendTrackCase& c : cases)
      if (c.name == name) tracks[c.track] = true;
    bool any = false;
    for (bool t : tracks) any |= t;
    if (!any && silent.empty()) silent = name + ".wdr";
    for (int t = 0; t < WEND_TRACKS && any && gap < 0; t++)
      if (!tracks[t]) {
        gap = t;
        withGap = name + ".wdr";
      }
  }
  ASSERT_FALSE(silent.empty());
  ASSERT_GE(gap, 0);
  const std::vector<unsigned char> whole = TestReadFile(cases[0].name + ".wdr");
  const std::string header = Write("header.wdr", std::vector<unsigned char>(whole.begin(), whole.begin() + 60));
  const std::string cut = Write("cut.wdr", std::vector<unsigned char>(whole.begin(), whole.end() - 10));

  struct Case {
    std::string name;
    int track;
    std::string message;  // the start of the level-2 message
  } soundCases[] = {
      {silent, 0, "2 No sound found in the Wender file."},
      {withGap, gap + 1, "2 No sound found in the specified Wender track."},
      {header, 0, "2 " + header + " cannot be read as a Wender file: "},
  };
  for (const Case& c : soundCases) {
    SCOPED_TRACE(c.name);
    g_messages.clear();
    EXPECT_EQ(SFileOpen(c.name.c_str(), 0, 0, 0, 0, 0, c.track, 0, 0, Collect), nullptr);
    EXPECT_TRUE(Said(c.message));
  }
  g_messages.clear();
  EXPECT_EQ(OpenPictures(header), nullptr);
  EXPECT_TRUE(Said("2 " + header + " cannot be read as a Wender file: "));
  EXPECT_FALSE(Said("2 Error opening"));

  // Cut short: the frames before the cut, then a message and no crash.
  g_messages.clear();
  GFile* g = OpenPictures(cut);
  if (g) {
    for (int f = 0; f < g->outFrames; f++) GFileGet(g);
    GFileClose(g);
    EXPECT_TRUE(Said("2 "));
  } else {
    EXPECT_TRUE(Said("2 " + cut + " cannot be read as a Wender file: "));
  }
}

TEST(WenderSource, WenderInsideAPlayerProgram) {
  const std::vector<std::string> names = WendVectors();
  ASSERT_FALSE(names.empty());
  const std::string movie = names.back() + ".wdr";
  const std::vector<unsigned char> wdr = TestReadFile(movie);
  // A program: its header, the marker with a command area, then the movie.
  std::vector<unsigned char> prog = {0x7F, 'E', 'L', 'F'};
  prog.resize(300, 0);
  const std::string marker = "KOR:WENDPLY:CMDLINE:01";
  prog.insert(prog.end(), marker.begin(), marker.end());
  prog.push_back(0);
  const uint32_t offset = 2048;
  std::string area = ":" + std::to_string(offset);
  area.resize(512, '~');
  prog.insert(prog.end(), area.begin(), area.end());
  prog.resize(offset, 0);
  prog.insert(prog.end(), wdr.begin(), wdr.end());
  const std::string player = Write("player", prog);
  GFile* direct = OpenPictures(movie);
  GFile* inside = OpenPictures(player);
  ASSERT_TRUE(direct && inside);
  EXPECT_EQ(inside->kind, GFILE_WENDER);
  EXPECT_EQ(inside->outFrames, direct->outFrames);
  const size_t bytes = (size_t)direct->pitch * direct->height;
  for (int round = 0; round < 2; round++) {
    for (int f = 0; f < direct->outFrames; f++) {
      ASSERT_TRUE(GFileGet(direct) && GFileGet(inside));
      ASSERT_EQ(memcmp(direct->frame, inside->frame, bytes), 0) << "frame " << f;
      ASSERT_EQ(memcmp(direct->palette, inside->palette, 768), 0) << "frame " << f;
    }
    // Rewinding opens the program again at the movie's offset.
    GFileReset(direct);
    GFileReset(inside);
  }
  GFileClose(direct);
  GFileClose(inside);
}

}  // namespace
