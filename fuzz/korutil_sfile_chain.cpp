// The sound source chain on arbitrary bytes: a list file (or a numbered
// pattern) naming two member files made of the input, read in a chosen
// format and range to the end, rewound and read again.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "korutil/korutil.h"

static int32_t Quiet(const char*, int32_t) { return 0; }

static bool Put(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  fwrite(data, 1, size, f);
  fclose(f);
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static std::string dir;
  if (dir.empty()) {
    // A member named "-" would wait for standard input.
    FILE* null = freopen("/dev/null", "rb", stdin);
    (void)null;
    char t[] = "/tmp/fuzz_chain_XXXXXX";
    if (!mkdtemp(t)) return 0;
    dir = t;
  }
  const uint8_t pick = data[0], more = data[1];
  // The rest splits into the list's text and the two members.
  const size_t rest = size - 2, a = rest * (data[2] & 15) / 16, b = a + (rest - a) * (data[3] & 15) / 16;
  const uint8_t* body = data + 2;
  std::string list = dir + "/l.lst", m0 = dir + "/m0.wav", m1 = dir + "/m1.wav";
  std::string text((const char*)body, a);
  // Members by name, so that the switches and patterns act on files that exist.
  text = m0 + " " + text + "\n" + dir + "/m?.wav*0-1 /L" + std::to_string(more & 3) + "\n" + m1 + "\n";
  if (!Put(list, (const uint8_t*)text.data(), text.size()) || !Put(m0, body + a, b - a) ||
      !Put(m1, body + b, rest - b))
    return 0;
  static const int32_t rates[4] = {0, 8000, 22050, 48000};
  const int32_t start = pick & 0x10 ? (int32_t)(more >> 2) * (pick & 0x20 ? -1 : 10) : 0;
  const int32_t end = pick & 0x40 ? start + (int32_t)(data[4]) * 7 : 0;
  const std::string name = pick & 0x80 ? dir + "/m?.wav*0-1" : list;
  SFile* s = SFileOpen(name.c_str(), rates[pick & 3], pick & 4 ? 8 : 16, pick & 8 ? 1 : 2, start, end, 0, 0, 0,
                       Quiet);
  if (s) {
    uint8_t buf[4096];
    for (int pass = 0; pass < 2; pass++) {
      int guard = 0;
      while (SFileGet(s, buf, (int32_t)sizeof buf - pass * 3) > 0 && ++guard < 100000) {
      }
      SFileReset(s);
    }
    SFileClose(s);
  }
  return 0;
}
