// Shared pieces of the Huffman encoder's two files.
#pragma once

#include "korutil/korutil.h"

static inline uint32_t HuffSymbolCount(const HuffEncoder* h) { return h->wide ? 65536u : 256u; }
