// The players' tests: headless playing with the message boxes caught.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/plat.h"

struct TestBox {
  std::string caption, text;
  unsigned flags;
};

// The boxes shown since the last TestPlayerHeadless.
inline std::vector<TestBox>& TestBoxes() {
  static std::vector<TestBox> boxes;
  return boxes;
}

inline int TestCatchBox(const char* caption, const char* text, unsigned flags) {
  TestBoxes().push_back(TestBox{caption ? caption : "", text ? text : "", flags});
  return PLAT_ID_OK;
}

// SDL's dummy drivers, no display, boxes caught (PlatMessageBoxSetHook(null)
// lets them go again).
inline void TestPlayerHeadless() {
  setenv("KOR_HEADLESS", "1", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TestBoxes().clear();
  PlatMessageBoxSetHook(TestCatchBox);
}

// Runs a player on its state with a headless event script; the boxes of
// the run are caught, *elapsed gets its milliseconds.
template <class State>
int TestPlayerRun(int (*run)(State*, const char*, const char*), State* st, const std::string& line,
                  const char* script, const char* stored, uint32_t* elapsed) {
  PlatScriptSet(script);
  TestBoxes().clear();
  const uint32_t t0 = PlatClockMs();
  const int code = run(st, stored, line.c_str());
  *elapsed = PlatClockMs() - t0;
  return code;
}

// Lets the boxes go and forgets the script.
inline void TestPlayerDone() {
  PlatMessageBoxSetHook(nullptr);
  PlatScriptSet(nullptr);
}
