// cmake --install of this build under a fresh prefix: the installed kor runs
// and finds its player, a C program builds against the installed headers
// and libraries through pkg-config and runs, and uninstall removes it all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

int Sh(const std::string& cmd, std::string* out) {
  const std::string all = TestTempDir() + "/run.out";
  const int r = system((cmd + " >" + all + " 2>&1").c_str());
  std::vector<unsigned char> text = TestReadFile(all);
  out->assign(text.begin(), text.end());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Install, PutsTheKitUnderAPrefixAndTakesItAway) {
  const std::string build = std::string(KOR_BIN_DIR) + "/..", dir = TestTempDir(), prefix = dir + "/usr";
  std::string out;
  // A component of its own keeps the build's install_manifest.txt (what
  // 'make uninstall' reads) as the last real install left it.
  const std::string manifest = build + "/install_manifest_Unspecified.txt";
  ASSERT_EQ(Sh("cmake --install " + build + " --prefix " + prefix + " --component Unspecified", &out), 0) << out;
  for (const char* f : {"bin/kor", "bin/vornplay", "lib/libkorutil.so", "lib/libvornmake.so",
                        "include/korutil/korutil.h", "include/vorn/expand.h", "include/vornmake/vornmake.h", "lib/pkgconfig/korutil.pc",
                        "lib/pkgconfig/vornmake.pc", "share/man/man1/kor.1", "share/man/man1/kor-pack.1",
                        "share/bash-completion/completions/kor"})
    EXPECT_TRUE(Exists(prefix + "/" + f)) << f;

  // The installed kor runs on the installed libraries and packs with the
  // installed player.
  const std::string y4m = dir + "/in.y4m", s = KorTestY4m(16, 16, 2, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  EXPECT_EQ(Sh("ldd " + prefix + "/bin/kor | grep -c '" + prefix + "/bin/../lib/lib'", &out), 0) << out;
  EXPECT_EQ(out, "2\n");
  ASSERT_EQ(Sh(prefix + "/bin/kor convert " + y4m + " " + dir + "/a.vrn --quiet", &out), 0) << out;
  ASSERT_EQ(Sh(prefix + "/bin/kor pack " + dir + "/a.vrn " + dir + "/a.run", &out), 0) << out;
  EXPECT_NE(out.find("wrote " + dir + "/a.run: vornplay"), std::string::npos) << out;

  // A C program against both libraries, found through pkg-config.
  const std::string prog =
      "#include <korutil/korutil.h>\n#include <vornmake/vornmake.h>\n#include <stdio.h>\n"
      "int main(void) { int32_t n = 30000, d = 1001 * 10; GCDNums(&n, &d);\n"
      "  printf(\"%d/%d %d\\n\", (int)n, (int)d, VornMakeSetMaxCPUs(1) >= 0); return 0; }\n";
  ASSERT_TRUE(TestWriteFile(dir + "/use.c", prog.data(), prog.size()));
  const std::string pc = "PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig ";
#ifdef KOR_SANITIZED
  // Libraries built with the sanitizers need their runtime in the program.
  const std::string cc = "cc -fsanitize=address,undefined ";
#else
  const std::string cc = "cc ";
#endif
  ASSERT_EQ(Sh(cc + "-std=c99 -Wall -Werror " + dir + "/use.c -o " + dir + "/use $(" + pc +
                    "pkg-config --cflags --libs korutil vornmake) -Wl,-rpath," + prefix + "/lib",
                &out),
            0)
      << out;
  ASSERT_EQ(Sh(dir + "/use", &out), 0) << out;
  EXPECT_EQ(out, "3000/1001 1\n");

  ASSERT_EQ(Sh("cmake -DMANIFEST=" + manifest + " -P " + std::string(KOR_SOURCE_DIR) + "/cmake/uninstall.cmake", &out),
            0)
      << out;
  EXPECT_FALSE(Exists(prefix + "/bin/kor"));
  EXPECT_FALSE(Exists(prefix + "/include/korutil"));
  EXPECT_FALSE(Exists(manifest));
}

}  // namespace
