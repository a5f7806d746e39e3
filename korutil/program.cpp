// Player programs are ELF files; their stored command line follows a marker
// in the program's data. Only the program image is searched (not what is
// appended to it), and at most kMostScan bytes of it.
#include "korutil/program.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "korutil/kstr.h"
#include "platform/plat.h"

namespace {

// The players' stored areas: the marker (with its NUL) and the text after it.
struct StoredArea {
  const char* marker;
  uint32_t markerBytes, textBytes;
};
const StoredArea kAreas[] = {
    {"KOR:VORNPLAY:CMDLINE:01", 24, 512},
};

const uint64_t kMostScan = 64u << 20;  // larger images are not player programs

// A 32- or 64-bit field of the ELF class.
uint64_t Le(const uint8_t* p, int bytes) { return bytes == 8 ? KorLe64(p) : bytes == 4 ? KorLe32(p) : KorLe16(p); }

// The end of the ELF image (headers, segments and section table), 0 when
// the file is not a little-endian ELF file.
uint64_t ImageEnd(PlatFile f) {
  uint8_t h[64];
  if (PlatFileSeek(f, 0, 0) != 0 || PlatFileRead(f, h, sizeof h) != sizeof h) return 0;
  if (memcmp(h, "\x7F" "ELF", 4) || h[5] != 1 || (h[4] != 1 && h[4] != 2)) return 0;
  const bool wide = h[4] == 2;
  const int w = wide ? 8 : 4;
  const uint64_t phoff = Le(h + (wide ? 0x20 : 0x1C), w), shoff = Le(h + (wide ? 0x28 : 0x20), w);
  const uint32_t phentsize = (uint32_t)Le(h + (wide ? 0x36 : 0x2A), 2), phnum = (uint32_t)Le(h + (wide ? 0x38 : 0x2C), 2);
  const uint32_t shentsize = (uint32_t)Le(h + (wide ? 0x3A : 0x2E), 2), shnum = (uint32_t)Le(h + (wide ? 0x3C : 0x30), 2);
  uint64_t end = shoff + (uint64_t)shentsize * shnum;
  if (phentsize < (wide ? 56u : 32u)) return std::min(end, kMostScan);
  for (uint32_t i = 0; i < phnum && i < 256; i++) {
    uint8_t e[56];
    if (PlatFileSeek(f, (int64_t)(phoff + (uint64_t)i * phentsize), 0) < 0 ||
        PlatFileRead(f, e, wide ? 56 : 32) != (wide ? 56u : 32u))
      break;
    const uint64_t offset = Le(e + (wide ? 8 : 4), w), size = Le(e + (wide ? 32 : 16), w);
    if (offset < kMostScan && size < kMostScan) end = std::max(end, offset + size);
  }
  return std::min(end, kMostScan);
}

// The stored text of the first area found in [0, end), NUL-terminated.
bool StoredText(PlatFile f, uint64_t end, std::vector<char>* text) {
  const uint32_t chunk = 1u << 20;
  std::vector<uint8_t> buf;
  for (uint64_t at = 0; at < end; at += chunk) {
    // Each piece overlaps the next by a marker's length.
    const uint64_t want = std::min<uint64_t>(end - at, chunk + 64);
    buf.resize((size_t)want);
    if (PlatFileSeek(f, (int64_t)at, 0) < 0 || PlatFileRead(f, buf.data(), (uint32_t)want) != want) return false;
    for (const StoredArea& a : kAreas) {
      const uint8_t* m = (const uint8_t*)a.marker;
      auto hit = std::search(buf.begin(), buf.end(), m, m + strlen(a.marker) + 1);
      if (hit == buf.end()) continue;
      const uint64_t from = at + (uint64_t)(hit - buf.begin()) + a.markerBytes;
      text->assign(a.textBytes + 1, 0);
      if (PlatFileSeek(f, (int64_t)from, 0) < 0) return false;
      PlatFileRead(f, text->data(), a.textBytes);
      for (char& c : *text)
        if (c == '~') c = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

bool KorProgramMovie(const char* name, uint32_t* offset) {
  PlatFile f = PlatFileOpen(name, PLAT_FILE_READ | PLAT_FILE_SHARE_READ);
  if (f == PLAT_FILE_INVALID) return false;
  const int64_t size = PlatFileSize(f);
  const uint64_t end = ImageEnd(f);
  std::vector<char> text;
  bool found = false;
  if (end && StoredText(f, std::min<uint64_t>(end, (uint64_t)size), &text)) {
    for (const char* p = text.data(); *p && !found; p++) {
      if (*p != ':' || !KorDigit(p[1])) continue;
      uint64_t v = 0;
      for (const char* d = p + 1; KorDigit(*d) && v <= 0xFFFFFFFFull; d++) v = v * 10 + (uint64_t)(*d - '0');
      if (v < (uint64_t)size && v <= 0xFFFFFFFFull) {
        *offset = (uint32_t)v;
        found = true;
      }
    }
  }
  PlatFileClose(f);
  return found;
}
