// Running kor from the tests, and the small streams they feed it.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "test_util.h"

inline std::string KorPath() { return std::string(KOR_BIN_DIR) + "/kor"; }

// Runs "kor ARGS" through the shell; returns the exit code and, when errors
// is given, what it wrote to standard error. Detached, kor runs in a session
// of its own with no terminal to ask (its questions are answered No).
inline int KorRun(const std::string& args, std::string* errors = nullptr, bool detached = false) {
  const std::string err = TestTempDir() + "/kor.err";
  const std::string prefix = detached ? "setsid " : "";
  int r = system((prefix + KorPath() + " " + args + " 2>" + err + (detached ? " </dev/null" : "")).c_str());
  if (errors) {
    std::vector<unsigned char> e = TestReadFile(err);
    errors->assign(e.begin(), e.end());
  }
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// A small 4:2:0 (or mono) stream with a moving gradient.
inline std::string KorTestY4m(uint32_t w, uint32_t h, uint32_t frames, const char* colour) {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C" + colour + "\n";
  const bool mono = std::string(colour) == "mono";
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (uint32_t f = 0; f < frames; f++) {
    s += "FRAME\n";
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) s += (char)(40 + (x * 4 + y * 2 + f * 3) % 160);
    if (!mono)
      for (int p = 0; p < 2; p++)
        for (uint32_t i = 0; i < cw * ch; i++) s += (char)(p ? 100 + i % 40 : 140 - i % 30);
  }
  return s;
}

// What an independent command prints (its standard output), or "failed".
inline std::string KorToolOutput(const std::string& cmd) {
  const std::string got = TestTempDir() + "/tool.out";
  if (system((cmd + " > " + got + " 2>/dev/null").c_str()) != 0) return "failed";
  std::vector<unsigned char> b = TestReadFile(got);
  return std::string(b.begin(), b.end());
}

// "WxH" a line for each image matching pattern in dir, as ImageMagick reads them.
inline std::string KorIdentify(const std::string& dir, const std::string& pattern) {
  return KorToolOutput("cd " + dir + " && identify -format '%wx%h\\n' " + pattern);
}
