// The controller: a front end that started the player hands it a
// descriptor (/#N) of a two-way channel. Messages are 32-bit little-endian
// words: the player greets with 0x2723; an answer 0x2323 means the
// controller wants nothing more. After playback a controller still there
// gets the closing record: 0x1234, the text's length + 16, and the text
// with its 0.
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include "common/bytes.h"
#include "wendply/wendply.h"

enum : uint32_t { kHello = 0x2723, kNoMore = 0x2323, kClosing = 0x1234 };
// How long the greeting waits for the answer, ms.
enum { kAnswerMs = 100 };

int WendPlayControllerHello(int32_t fd) {
  uint8_t word[4];
  KorPutLe32(word, kHello);
  if (PlatFileWriteNoSignal(fd, word, 4) != 4) return 0;
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, kAnswerMs) <= 0 || !(p.revents & POLLIN)) return 0;
  if (PlatFileRead(fd, word, 4) != 4) return 0;
  return KorLe32(word) == kNoMore;
}

uint32_t WendPlayControllerMessage(uint8_t* out, uint32_t size) {
  char text[160];
  int n = snprintf(text, sizeof text, "WendPlay - V4.0g  %s", kWendPlayNotice);
  uint32_t len = (uint32_t)n + 1;  // sent with its 0
  if (size < 8 + len) return 0;
  KorPutLe32(out, kClosing);
  KorPutLe32(out + 4, (uint32_t)n + 16);
  memcpy(out + 8, text, len);
  return 8 + len;
}

void WendPlayControllerTell(int32_t fd) {
  uint8_t msg[200];
  uint32_t n = WendPlayControllerMessage(msg, sizeof msg);
  if (n) PlatFileWriteNoSignal(fd, msg, n);
}
