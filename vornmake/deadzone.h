// Quantisation of the speeds above 0: AC values are rounded towards 0 within
// a dead zone, since a value just over a half step costs its bits but
// returns less than half of them in error. The reference (speed 0) rounds to
// the nearest step. The plane writer quantises again from the chosen
// quantiser, so both sides call this with the same speed.
#pragma once

#include <stdint.h>

#include "vornmake/dsp.h"

// Quantises coefficients with one quantiser's factors (see VmkQuantise) as
// the speed (0 .. VORNMAKE_SPEED_MAX) does it for intra (inter = 0) or inter
// blocks; returns the coefficient coding's length in bits (4 when every AC
// value is 0).
uint32_t VmkQuantiseAt(const VmkDsp* dsp, uint32_t speed, int inter, const int32_t coef[64],
                       const int32_t factor[64], int16_t out[64]);
