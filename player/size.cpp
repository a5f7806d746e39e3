// The output size a player asks of its display: the /W and /H forms, and
// fitting to the screen.
#include "player/display.h"

int32_t PlayerClassify(int32_t num, int32_t den, int32_t size, uint32_t bit, int32_t screen,
                       uint32_t* bits) {
  *bits = 0;
  if (num == 0 || den == 0) return size;
  int32_t target;
  if (num > 0)
    target = num / den;
  else if (num == -1 && den == 1)
    target = screen;
  else
    target = (int32_t)((int64_t)size * -num / den);
  if (target != size) *bits = PlayerStretchKind(target, size, bit);
  return target;
}

void PlayerFitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight) {
  if (*width <= 0 || *height <= 0 || screenWidth <= 0 || screenHeight <= 0) return;
  if (*width <= screenWidth && *height <= screenHeight) return;
  // The smaller of the two scales, in 64-bit products.
  if ((int64_t)screenWidth * *height <= (int64_t)screenHeight * *width) {
    *height = (int32_t)((int64_t)*height * screenWidth / *width);
    *width = screenWidth;
  } else {
    *width = (int32_t)((int64_t)*width * screenHeight / *height);
    *height = screenHeight;
  }
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}
