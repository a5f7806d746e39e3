/*
 * Describes the two players in a fixed table and tells, from a movie's first four bytes, which
 * player plays it. It also locates a player's program beside the running kor and finds the command
 * area that follows a marker inside a program image. KorMapped maps whole files read-only for the
 * commands. KorProgramMovie combines these pieces: it reads the ":N" offset from a packed
 * program's area and checks that a complete movie of the same kind starts there. Every result
 * points into kKorPlayers, so players are compared by address.
 */
#include "kor/players.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The marker with its 0, then 512 bytes of '~'; or 8 bytes, then 208 zeros.
static const char kVornMarker[] = "KOR:VORNPLAY:CMDLINE:01";
static const char kWendMarker[] = {'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'};

// Entry 0 is the Vorn player and entry 1 the Wender player; KorPlayerForData and MovieLength refer
// to them by these indexes.
const KorPlayer kKorPlayers[] = {
    {"vornplay", "Vorn", kVornMarker, sizeof kVornMarker, 512, '~'},
    {"wendply", "Wender", kWendMarker, sizeof kWendMarker, 208, 0},
};
const int kKorPlayerCount = sizeof kKorPlayers / sizeof kKorPlayers[0];

const KorPlayer* KorPlayerForData(const uint8_t* h, size_t n) {
  // Fewer than four bytes match neither kind.
  if (n >= 4 && !memcmp(h, "VRN", 3) && h[3] >= 'f' && h[3] <= 'i') return &kKorPlayers[0];
  if (n >= 4 && (!memcmp(h, "WDR2", 4) || !memcmp(h, "WDR4", 4))) return &kKorPlayers[1];
  return nullptr;
}

const KorPlayer* KorPlayerForFile(const char* name, std::string* why) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open ") + name + ": " + strerror(errno);
    return nullptr;
  }
  uint8_t head[4] = {};
  // A file shorter than four bytes, or a failed read (got -1), gives no player and the same
  // message as a file of another kind.
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  const KorPlayer* p = got > 0 ? KorPlayerForData(head, (size_t)got) : nullptr;
  if (!p)
    *why = std::string(name) + " is neither a Vorn nor a Wender file (make one with 'kor convert " + name +
           " OUT.vrn')";
  return p;
}

std::string KorPlayerPath(const KorPlayer* p, std::string* why) {
  char self[4096];
  // readlink adds no 0, so one byte is kept free for it. The folder keeps its trailing '/', so
  // /usr/bin/kor gives /usr/bin/vornplay.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *why = "cannot find kor's own folder";
    return "";
  }
  self[n] = 0;
  std::string dir(self);
  dir.erase(dir.rfind('/') + 1);
  const std::string path = dir + p->program;
  // The program must be executable by the caller, not merely present.
  if (access(path.c_str(), X_OK) != 0) {
    *why = std::string("no ") + p->program + " (the " + p->kind + " player) beside kor: " + path + " is missing";
    return "";
  }
  return path;
}

long KorPlayerArea(const KorPlayer* p, const uint8_t* data, size_t n) {
  // The area starts right after the first occurrence of the marker, including the marker's 0 where
  // it has one. An area that would run past the end counts as none.
  const void* at = memmem(data, n, p->marker, p->markerSize);
  if (!at) return -1;
  const size_t area = (size_t)((const uint8_t*)at - data) + p->markerSize;
  return area + p->areaSize <= n ? (long)area : -1;
}

KorMapped::~KorMapped() {
  // An empty file is never mapped (data null, size 0), and Open resets size when mapping fails, so
  // only a real mapping is unmapped.
  if (data && size) munmap((void*)data, size);
}

bool KorMapped::Open(const char* cmd, const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "%s: cannot read %s: %s\n", cmd, name, fd < 0 ? strerror(errno) : "not a regular file");
    if (fd >= 0) close(fd);
    return false;
  }
  size = (size_t)st.st_size;
  void* p = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (size && p == MAP_FAILED) {
    fprintf(stderr, "%s: cannot read %s: %s\n", cmd, name, strerror(errno));
    size = 0;
    return false;
  }
  data = (const uint8_t*)p;
  return true;
}

// Reads a little-endian value; the top byte is widened before the shift so that it cannot overflow
// an int.
static uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The bytes a movie says it holds: a Vorn file its data size + 8; a Wender
// file its header, tables, trees and frames. UINT64_MAX when even its
// tables lie past the n bytes there are.
static uint64_t MovieLength(const KorPlayer* kind, const uint8_t* m, size_t n) {
  if (kind == &kKorPlayers[0]) return n >= 8 ? 8 + (uint64_t)Le32(m + 4) : UINT64_MAX;
  enum { kHeader = 104 };
  if (n < kHeader) return UINT64_MAX;
  // entries is the word at 12 plus the low bit of the word at 20. The length adds the header, 5
  // bytes per entry, the word at 52, and each 4-byte table entry after the header with its low two
  // bits cleared. Example: 2 entries of 0x101 and 0x200 with 1000 at 52 give 104 + 10 + 1000 + 256
  // + 512 = 1882.
  const uint64_t entries = (uint64_t)Le32(m + 12) + (Le32(m + 20) & 1);
  uint64_t length = kHeader + 5 * entries + Le32(m + 52);
  // The table is checked to lie within the n bytes before the loop reads it.
  if (kHeader + 4 * entries > n) return UINT64_MAX;
  for (uint64_t i = 0; i < entries; i++) length += Le32(m + kHeader + 4 * i) & ~3u;
  return length;
}

const KorPlayer* KorProgramMovie(const uint8_t* data, size_t n, size_t* offset, std::string* why) {
  *why = "it is not a self-playing program (no player's command area is in it)";
  for (int p = 0; p < kKorPlayerCount; p++) {
    const long area = KorPlayerArea(&kKorPlayers[p], data, n);
    if (area < 0) continue;
    char text[520];
    size_t len = 0;
    const char* areaText = (const char*)data + area;
    // The area's text ends at its 0, at a '~' or at the end of the area, and at most 519
    // characters are kept.
    while (len < kKorPlayers[p].areaSize && len < sizeof text - 1 && areaText[len] && areaText[len] != '~') {
      text[len] = areaText[len];
      len++;
    }
    text[len] = 0;
    // ":N" starts a name: at the front or after a blank.
    const char* colon = text;
    while ((colon = strchr(colon, ':')) && !(colon[1] >= '0' && colon[1] <= '9')) colon++;
    if (!colon || (colon > text && colon[-1] != ' ' && colon[-1] != '\t')) {
      *why = "its command area names no movie inside the program (a plain player)";
      continue;
    }
    errno = 0;
    const unsigned long long at = strtoull(colon + 1, nullptr, 10);
    // errno catches a number that overflows. An offset at or past the end leaves no room for a
    // movie.
    if (errno || at >= n) {
      *why = "the movie its command area names lies past the end of the program (the file is cut short)";
      continue;
    }
    // The movie must be of the player's own kind, so a Vorn player's area that names a Wender file
    // is refused.
    if (KorPlayerForData(data + at, n - at) != &kKorPlayers[p]) {
      *why = "no movie of the player's kind lies where its command area says";
      continue;
    }
    // A movie shorter than its own tables say is not given out.
    const uint64_t claimed = MovieLength(&kKorPlayers[p], data + at, n - at);
    // A truncated movie ends the search at once, with its sizes in why, and the other player is
    // not tried. Other failures move on to the next player, and why keeps the last reason.
    if (claimed > n - at) {
      char text2[160];
      snprintf(text2, sizeof text2, "the movie is cut short: it holds %llu of its %llu bytes",
               (unsigned long long)(n - at), (unsigned long long)claimed);
      *why = text2;
      return nullptr;
    }
    *offset = (size_t)at;
    return &kKorPlayers[p];
  }
  return nullptr;
}
