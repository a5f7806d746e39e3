// Numbers as text for people.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A duration: "n millisecond(s)" below a second, "n second(s)" below a
// minute, "n minute(s) n second(s)" below an hour, else "n hour(s) n
// minute(s)". Returns out.
char* KorDuration(char* out, size_t size, uint32_t ms);
