// The palette the display holds for remapping onto "the system's" colours
// (/R1) and for the sound-only bar: 10 fixed colours at each end, a
// 6 x 6 x 6 colour cube and a grey ramp between them.
#include "wendply/wendply.h"

struct SystemPalette {
  uint8_t rgb[768];
  constexpr SystemPalette() : rgb() {
    const uint8_t low[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},
                                {128, 0, 128},   {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
    const uint8_t high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                 {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    int e = 0;
    for (int i = 0; i < 10; i++, e++)
      for (int c = 0; c < 3; c++) rgb[3 * e + c] = low[i][c];
    for (int r = 0; r < 6; r++)
      for (int g = 0; g < 6; g++)
        for (int b = 0; b < 6; b++, e++) {
          rgb[3 * e] = (uint8_t)(r * 51);
          rgb[3 * e + 1] = (uint8_t)(g * 51);
          rgb[3 * e + 2] = (uint8_t)(b * 51);
        }
    // 20 greys between the cube's steps.
    for (int i = 0; i < 20; i++, e++) rgb[3 * e] = rgb[3 * e + 1] = rgb[3 * e + 2] = (uint8_t)(8 + i * 12);
    for (int i = 0; i < 10; i++, e++)
      for (int c = 0; c < 3; c++) rgb[3 * e + c] = high[i][c];
  }
};

static constexpr SystemPalette kSystem;

const uint8_t* WendPlaySystemPalette(void) { return kSystem.rgb; }
