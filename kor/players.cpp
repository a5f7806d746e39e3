#include "kor/players.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

// The marker with its 0, then 512 bytes of '~'; or 8 bytes, then 208 zeros.
static const char kVornMarker[] = "KOR:VORNPLAY:CMDLINE:01";
static const char kWendMarker[] = {'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'};

const KorPlayer kKorPlayers[] = {
    {"vornplay", "Vorn", kVornMarker, sizeof kVornMarker, 512, '~'},
    {"wendply", "Wender", kWendMarker, sizeof kWendMarker, 208, 0},
};
const int kKorPlayerCount = sizeof kKorPlayers / sizeof kKorPlayers[0];

const KorPlayer* KorPlayerForData(const uint8_t* h, size_t n) {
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
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *why = "cannot find kor's own folder";
    return "";
  }
  self[n] = 0;
  std::string dir(self);
  dir.erase(dir.rfind('/') + 1);
  const std::string path = dir + p->program;
  if (access(path.c_str(), X_OK) != 0) {
    *why = std::string("no ") + p->program + " (the " + p->kind + " player) beside kor: " + path + " is missing";
    return "";
  }
  return path;
}

long KorPlayerArea(const KorPlayer* p, const uint8_t* data, size_t n) {
  const void* at = memmem(data, n, p->marker, p->markerSize);
  if (!at) return -1;
  const size_t area = (size_t)((const uint8_t*)at - data) + p->markerSize;
  return area + p->areaSize <= n ? (long)area : -1;
}
