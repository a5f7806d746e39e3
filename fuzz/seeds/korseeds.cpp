// Writes the korutil fuzz targets' seeds: the small files the graphics
// input tests make, one folder per target under the given folder.
// usage: korseeds DIR
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gfx_fixtures.h"
#include "korutil/korutil.h"

// The folder under which each target gets its own subfolder, set from the command line before any
// Seed call.
static std::string g_root;

// Writes data to g_root/target/name after making the target's folder; mkdir's result is ignored,
// so a folder that already exists is reused. A pick from 0 to 255 goes in front as the leading
// byte that the GFile targets read as their choice of mode, and the default -1 adds nothing, as
// for the BMP, PCX and TGA seeds.
static void Seed(const std::string& target, const std::string& name, const Bytes& data, int pick = -1) {
  const std::string dir = g_root + "/" + target;
  mkdir(dir.c_str(), 0755);
  Bytes b;
  if (pick >= 0) b.push_back((uint8_t)pick);
  b.insert(b.end(), data.begin(), data.end());
  FixWrite(dir + "/" + name, b);
}

static Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

static Bytes ReadAll(const std::string& path) {
  Bytes b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[4096];
  // Reads 4096-byte pieces until fread gives 0; a file that cannot be opened gives an empty
  // vector, so an empty seed is then written.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: korseeds DIR\n");
    return 2;
  }
  g_root = argv[1];
  mkdir(g_root.c_str(), 0755);
  const FixPicture p8 = FixMakePicture(23, 11, true, 1, 20), p24 = FixMakePicture(23, 11, false, 2);
  Seed("korutil_bmp", "p8.bmp", FixBmp(p8));
  Seed("korutil_bmp", "rle8.bmp", FixBmp(p8, true));
  Seed("korutil_bmp", "p24.bmp", FixBmp(p24));
  Seed("korutil_pcx", "p8.pcx", FixPcx(p8));
  Seed("korutil_pcx", "p24.pcx", FixPcx(p24));
  Seed("korutil_tga", "map.tga", FixTga(p8, false, false));
  Seed("korutil_tga", "maprle.tga", FixTga(p8, true, true));
  Seed("korutil_tga", "rle24.tga", FixTga(p24, true, false));
  for (const char* c : {"420jpeg", "422", "444", "mono"})
    for (int pick : {0, 0x51}) Seed("korutil_y4m", std::string(c) + std::to_string(pick) + ".y4m", Of(FixY4m(9, 5, 3, c)), pick);
  std::vector<FixPicture> frames = {p8, p8, FixMakePicture(23, 11, true, 3, 40)};
  Seed("korutil_raw", "a.raw", FixRaw(frames, 4000), 0);
  Seed("korutil_raw", "b.raw", FixRaw(frames, -40), 0x13);
  Seed("korutil_flic", "a.fli", FixFli(24, 9, 4, 5), 0);
  // An FLC of the writer: byte run, word delta and palette changes.
  const std::string flc = g_root + "/w.flc";
  // The FLC is made by the library's own writer in a scratch file beside the seed folders, read
  // back as a seed, and then removed.
  if (KOROFlic* o = KOROFlicCreate(flc.c_str(), 24, 11, -4004)) {
    for (const FixPicture& f : frames) {
      std::vector<uint8_t> px(f.pixels.begin(), f.pixels.end());
      // Each 23x11 picture's 253 pixels are grown with zeros at the end to the 264 bytes of a
      // 24x11 frame.
      px.resize(24 * 11, 0);
      KOROFlicPutNext(o, px.data(), f.palette.data());
    }
    KOROFlicClose(o);
  }
  Seed("korutil_flic", "w.flc", ReadAll(flc), 1);
  remove(flc.c_str());
  // Lists name members that stay beside the seeds while the fuzzer runs.
  const std::string members = g_root + "/members";
  mkdir(members.c_str(), 0755);
  FixWrite(members + "/a.raw", FixRaw(frames, 4000));
  FixWrite(members + "/b.fli", FixFli(24, 9, 4, 5));
  FixWrite(members + "/c0001.raw", FixRaw({p8}, 4000));
  FixWrite(members + "/c0002.raw", FixRaw({p8}, 4000));
  // Entries use absolute paths into the members folder, so these seeds only open while that folder
  // stays where it is.
  Seed("korutil_list", "a.lst", Of("# members\n" + members + "/a.raw /S2 /E3\n" + members + "/b.fli /L2\n"), 0);
  Seed("korutil_list", "b.lst", Of(members + "/c????.raw *1-2\n"), 0x21);
  return 0;
}
