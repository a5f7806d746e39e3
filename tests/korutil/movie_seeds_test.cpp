// The fuzz seeds of the AVI and MOV readers: small files of every form the
// tests make. KOR_WRITE_SEEDS=1 writes them into fuzz/seeds/; the test
// checks that each committed seed still opens.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "korutil/avi.h"
#include "korutil/aviwrite.h"
#include "korutil/korutil.h"
#include "movie_files.h"
#include "test_util.h"

namespace {

// The seeds live in the source tree under KOR_SOURCE_DIR, not in a temporary folder, so a seed run
// changes files that are committed.
const std::string kSeeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds";

void WriteSeeds() {
  const std::string avi = kSeeds + "/korutil_avi", qt = kSeeds + "/korutil_qt";
  // The mkdir results are ignored: a folder that already exists is reused, and any seed with the
  // same name is written over.
  mkdir(kSeeds.c_str(), 0755);
  mkdir(avi.c_str(), 0755);
  mkdir(qt.c_str(), 0755);
  std::vector<TestPicture> f;
  // These three 6x4 test-pattern frames are shared by every AVI seed and by the MOV seeds that
  // have video.
  for (uint32_t n = 0; n < 3; n++) f.push_back(TestPattern(6, 4, n));
  struct A {
    const char* name;
    uint32_t bits, coding, flags, partBytes, sound;
  };
  // Each row sets depth, coding, index flags and OpenDML part size. A sound value of 1 adds 8000
  // Hz PCM at 20 sample frames per video frame, with the spec's default 2 channels of 16 bits.
  const A avis[] = {{"dib8.avi", 8, 0, 0, 0, 0},          {"dib16.avi", 16, 0, AVIW_NO_IDX1, 0, 0},
                    {"dib24_sound.avi", 24, 0, 0, 0, 1},   {"dib32.avi", 32, 0, AVIW_IDX1_ABSOLUTE, 0, 0},
                    {"mjpg.avi", 24, FourCC("MJPG"), 0, 0, 0}, {"odml.avi", 24, 0, AVIW_OPENDML, 300, 1}};
  for (const A& a : avis) {
    TestAviSpec s;
    s.bits = a.bits;
    s.coding = a.coding;
    s.flags = a.flags;
    s.partBytes = a.partBytes;
    if (a.sound) s.soundRate = 8000, s.soundPerFrame = 20;
    TestWriteAvi(avi + "/" + a.name, f, s);
  }
  // Run-length frames: a key frame and a delta frame.
  {
    uint8_t format[1100], pal[1024] = {};
    AviWriter* w = AviWriterCreate((avi + "/rle8.avi").c_str(), 0, 0, nullptr);
    const int v = AviWriterAddVideo(w, 0, 10, 1, format, AviBitmapInfo(format, 4, 3, 8, 1, pal, 256));
    const uint8_t key[] = {4, 7, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 4, 5, 0, 1}, delta[] = {0, 2, 2, 1, 2, 8, 0, 1};
    // The last argument marks the first chunk as a key frame and the second as a delta frame.
    AviWriterPut(w, v, key, sizeof key, 1);
    AviWriterPut(w, v, delta, sizeof delta, 0);
    AviWriterClose(w, nullptr);
  }
  struct Q {
    const char* name;
    uint32_t video, depth, sound, bits;
    bool co64, large;
    int32_t edit;
  };
  // The edit value follows TestMovSpec.editStart: -2 means no edit, -1 puts an empty edit first,
  // and 40 starts the edit at media time 40.
  const Q movs[] = {{"raw24.mov", FourCC("raw "), 24, 0, 16, false, false, -2},
                    {"raw8_twos.mov", FourCC("raw "), 8, FourCC("twos"), 16, true, false, 40},
                    {"jpeg_in24.mov", FourCC("jpeg"), 24, FourCC("in24"), 24, false, true, -1},
                    {"lpcm.mov", 0, 24, FourCC("lpcm"), 16, false, false, -2}};
  for (const Q& q : movs) {
    TestMovSpec s;
    s.video = q.video;
    s.videoDepth = q.depth;
    s.sound = q.sound;
    s.soundBits = q.bits;
    s.co64 = q.co64;
    s.largeSizes = q.large;
    s.editStart = q.edit;
    // A 300-frame tone in chunks of 128 sample frames spreads the sound over several chunks.
    if (q.sound) s.soundData = TestTone(300, 2, q.bits, 5), s.samplesPerChunk = 128;
    // lpcm.mov has no video coding, so it gets an empty frame list.
    TestWriteMov(qt + "/" + q.name, q.video ? f : std::vector<TestPicture>{}, s);
  }
  {
    TestMovSpec s;
    s.video = FourCC("mjpb");
    // Each mjpb sample is made by coding the picture as a JPEG and then converting it to a
    // Motion-JPEG B field, and it is stored as given.
    for (const TestPicture& p : f) s.videoSamples.push_back(TestJpegB(TestJpeg(p)));
    TestWriteMov(qt + "/mjpb.mov", f, s);
  }
  // The sound input's fuzzer takes a byte of options before the file.
  const std::string sfile = kSeeds + "/korutil_sfile";
  mkdir(sfile.c_str(), 0755);
  // Only the seeds that carry sound are copied for the sound fuzzer.
  for (const std::string& from : {avi + "/dib24_sound.avi", avi + "/odml.avi", qt + "/raw8_twos.mov", qt + "/lpcm.mov"}) {
    std::vector<uint8_t> b = TestReadFile(from);
    // The prepended zero is the options byte that the comment above describes.
    b.insert(b.begin(), 0);
    TestWriteFile(sfile + "/" + from.substr(from.rfind('/') + 1), b.data(), b.size());
  }
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

TEST(MovieSeeds, EverySeedOpens) {
  // The seeds are written before the check, so freshly written seeds are tested in the same run.
  if (getenv("KOR_WRITE_SEEDS")) WriteSeeds();
  const std::vector<std::string> avi = Files(kSeeds + "/korutil_avi"), qt = Files(kSeeds + "/korutil_qt");
  EXPECT_FALSE(avi.empty());
  EXPECT_FALSE(qt.empty());
  for (const std::string& name : avi) {
    char why[MOVIE_WHY_SIZE] = "";
    AviFile* a = AviOpen(name.c_str(), why);
    EXPECT_TRUE(a) << name << ": " << why;
    AviClose(a);
  }
  for (const std::string& name : qt) {
    QTFile* q = QTFileOpen(name.c_str());
    // A MOV passes if either reader opens it, so lpcm.mov, which has no video, can pass through
    // QTSFileOpen alone.
    QTSFile* s = QTSFileOpen(name.c_str(), 0);
    EXPECT_TRUE(q || s) << name;
    QTFileClose(q);
    QTSFileClose(s);
  }
}

}  // namespace
