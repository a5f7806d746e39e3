// An animated GIF of a clip through giflib: each frame as the rectangle
// that changed since the one before. Returns the file's size, 0 on failure.
#pragma once

#include <stdint.h>

#include <string>

#include "bench/wenderenc/clip.h"

uint64_t BenchWriteGif(const BenchClip& clip, const std::string& path, uint32_t delayCs);
