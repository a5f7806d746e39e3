// The fuzz seeds of the graphics input targets: the small files these
// tests make. KOR_WRITE_SEEDS=1 writes them into fuzz/seeds/; otherwise the
// test checks that every committed seed still reads. The GFile targets take
// a first byte that picks their options, then the file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "korutil/image.h"
#include "korutil/korutil.h"
#include "test_util.h"

namespace {

// Seeds live in the source tree, so writing them replaces the committed files.
const std::string kSeeds = std::string(KOR_SOURCE_DIR) + "/fuzz/seeds";

// Prepends the option byte the GFile targets read first; an empty file yields just that byte.
Bytes Picked(uint8_t pick, const Bytes& file) {
  Bytes b(file.size() + 1);
  b[0] = pick;
  if (!file.empty()) memcpy(&b[1], file.data(), file.size());
  return b;
}
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Put(const std::string& target, const std::string& name, const Bytes& data) {
  // mkdir results are ignored, so existing directories pass; only the file write is asserted.
  mkdir(kSeeds.c_str(), 0755);
  mkdir((kSeeds + "/" + target).c_str(), 0755);
  ASSERT_TRUE(FixWrite(kSeeds + "/" + target + "/" + name, data));
}

void WriteSeeds(const std::string& dir) {
  // p8 is 23 x 11 indexed with 20 colours and seed 1, p24 true colour with seed 2; the odd width
  // exercises BMP and PCX row padding.
  const FixPicture p8 = FixMakePicture(23, 11, true, 1, 20), p24 = FixMakePicture(23, 11, false, 2);
  Put("korutil_bmp", "p8.bmp", FixBmp(p8));
  Put("korutil_bmp", "rle8.bmp", FixBmp(p8, true));
  Put("korutil_bmp", "p24.bmp", FixBmp(p24));
  Put("korutil_pcx", "p8.pcx", FixPcx(p8));
  Put("korutil_pcx", "p24.pcx", FixPcx(p24));
  Put("korutil_tga", "map.tga", FixTga(p8, false, false));
  Put("korutil_tga", "maprle.tga", FixTga(p8, true, true));
  Put("korutil_tga", "rle24.tga", FixTga(p24, true, false));
  for (const char* c : {"420jpeg", "422", "444", "mono"})
    Put("korutil_y4m", std::string(c) + ".y4m", Picked(c[0] == 'm' ? 0x51 : 0, Of(FixY4m(9, 5, 3, c))));
  // The repeated p8 makes the second raw frame a repeat tag; the third, with seed 3, brings a new
  // palette.
  const std::vector<FixPicture> frames = {p8, p8, FixMakePicture(23, 11, true, 3, 40)};
  Put("korutil_raw", "a.raw", Picked(0, FixRaw(frames, 4000)));
  Put("korutil_raw", "b.raw", Picked(0x13, FixRaw(frames, -40)));
  Put("korutil_flic", "a.fli", Picked(0, FixFli(24, 9, 4, 5)));
  // An FLC of the writer: byte run, word delta and palette changes.
  const std::string flc = dir + "/w.flc";
  KOROFlic* o = KOROFlicCreate(flc.c_str(), 24, 11, -4004);
  ASSERT_TRUE(o);
  for (const FixPicture& f : frames) {
    std::vector<uint8_t> px(f.pixels);
    // The writer was opened for 24 x 11, so the 253 bytes of a 23 x 11 picture are extended with
    // zeros at the end to 264.
    px.resize(24 * 11, 0);
    KOROFlicPutNext(o, px.data(), f.palette.data());
  }
  KOROFlicClose(o);
  Put("korutil_flic", "w.flc", Picked(1, TestReadFile(flc)));
  // Lists name members by paths from the top of the tree, where the fuzz
  // targets run.
  Put("members", "a.raw", FixRaw(frames, 4000));
  Put("members", "b.fli", FixFli(24, 9, 4, 5));
  Put("members", "c0001.raw", FixRaw({p8}, 4000));
  Put("members", "c0002.raw", FixRaw({p8}, 4000));
  Put("korutil_list", "a.lst",
      Picked(0, Of("# members\nfuzz/seeds/members/a.raw /S2 /E3\nfuzz/seeds/members/b.fli /L2\n")));
  Put("korutil_list", "b.lst", Picked(0x21, Of("fuzz/seeds/members/c????.raw *1-2\n")));
}

// Skips every name starting with a dot, . and .. included; a missing directory gives an empty
// list, which the test then reports.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

TEST(GfxSeeds, CommittedSeedsRead) {
  const std::string dir = TestTempDir();
  const char* write = getenv("KOR_WRITE_SEEDS");
  // Seeds are rewritten only when KOR_WRITE_SEEDS is exactly 1, then read back like committed
  // ones.
  if (write && !strcmp(write, "1")) WriteSeeds(dir);
  struct Target {
    const char* name;
    bool (*decode)(const uint8_t*, size_t, KORImage*, char*, size_t);
    const char* ext;
  };
  // Targets with a decoder get the whole seed, no option byte; the others go through GFile from a
  // temporary file with the table's extension.
  const Target targets[] = {{"korutil_bmp", KORBmpDecode, nullptr}, {"korutil_pcx", KORPcxDecode, nullptr},
                            {"korutil_tga", KORTgaDecode, nullptr}, {"korutil_y4m", nullptr, ".y4m"},
                            {"korutil_raw", nullptr, ".raw"},       {"korutil_flic", nullptr, ".flc"},
                            {"korutil_list", nullptr, ".lst"}};
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // Lists name members relative to the source directory, so reading runs there; the previous
  // directory is restored afterwards.
  ASSERT_EQ(chdir(KOR_SOURCE_DIR), 0);
  for (const Target& t : targets) {
    const std::vector<std::string> seeds = Files(kSeeds + "/" + t.name);
    EXPECT_FALSE(seeds.empty()) << t.name;
    for (const std::string& s : seeds) {
      SCOPED_TRACE(s);
      const Bytes b = TestReadFile(s);
      // Every seed must hold more than the option byte.
      ASSERT_GT(b.size(), 1u);
      if (t.decode) {
        KORImage im = {};
        char err[200] = "";
        EXPECT_TRUE(t.decode(b.data(), b.size(), &im, err, sizeof err)) << err;
        KORImageFree(&im);
        continue;
      }
      const std::string file = dir + "/seed" + t.ext;
      // The option byte is dropped before the file is written for GFile.
      ASSERT_TRUE(FixWrite(file, Bytes(b.begin() + 1, b.end())));
      GFile* g = GFileOpen(file.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0, nullptr, nullptr,
                           nullptr);
      EXPECT_TRUE(g);
      // GFileGet runs only when the open succeeded.
      EXPECT_TRUE(g && GFileGet(g));
      GFileClose(g);
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
