// An indexed display: the copy writes palette indices, shown through the
// palette; a palette change shows the whole picture again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/plat.h"
#include "player/display.h"

namespace {

TEST(DisplayIndexed, IndicesShowThroughThePalette) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(PlatVideoInit());
  PlatWindow* w = PlatWindowCreate("indexed", 0);
  ASSERT_NE(w, nullptr);
  PlayerDisplay* d = PlayerDisplayOpen(w, 16, 8, PLAYER_INDEXED | 2);
  ASSERT_NE(d, nullptr) << PlayerDisplayError();
  PlatWindowPlace(w, 0, 0, d->outputWidth, d->outputHeight);
  PlatWindowShow(w, 1);
  PlayerDisplaySetPosition(d, 0, 0);
  const uint8_t pal[6] = {0, 0, 0, 10, 200, 30};
  PlayerDisplaySetPalette(d, pal, 0, 2);
  ASSERT_TRUE(PlayerDisplayLock(d));
  EXPECT_EQ(d->pitch, 16);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) d->pixels[y * d->pitch + x] = (uint8_t)(x >= 8);
  PlayerDisplayUnlock(d);
  PlayerDisplayShow(d, nullptr, 1);
  uint32_t px[16];
  PlatRect row = {0, 3, 16, 1};
  ASSERT_TRUE(PlatWindowRead(w, &row, px));
  EXPECT_EQ(px[0], 0x000000u);
  EXPECT_EQ(px[15], 0x0AC81Eu);
  // Entry 1 changes: the picture shows again without a new copy.
  const uint8_t red[3] = {255, 0, 0};
  PlayerDisplaySetPalette(d, red, 1, 1);
  PlatRect none = {0, 0, 1, 1};
  PlayerDisplayShow(d, &none, 1);
  ASSERT_TRUE(PlatWindowRead(w, &row, px));
  EXPECT_EQ(px[15], 0xFF0000u);
  PlayerDisplayClose(d);
  PlatWindowDestroy(w);
  PlatVideoQuit();
}

}  // namespace
