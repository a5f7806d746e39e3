// The one option vocabulary of kor convert: every option, whether it takes
// a value, and the output kinds that honour it. Each output's parser reads
// its own values; this table decides what is refused before any of them runs.
#pragma once

#include <stdint.h>

// Output kinds, as bits.
enum {
  KOR_OUT_VRN = 1,
  KOR_OUT_WDR = 2,
  KOR_OUT_AVI = 4,
  KOR_OUT_FLC = 8,
  KOR_OUT_IMAGE = 16,  // numbered still images
  KOR_OUT_Y4M = 32,
  KOR_OUT_WAV = 64,
  KOR_OUT_PICTURES = KOR_OUT_VRN | KOR_OUT_WDR | KOR_OUT_AVI | KOR_OUT_FLC | KOR_OUT_IMAGE | KOR_OUT_Y4M,
  KOR_OUT_WRITER = KOR_OUT_AVI | KOR_OUT_FLC | KOR_OUT_IMAGE,
  KOR_OUT_ALL = KOR_OUT_PICTURES | KOR_OUT_WAV,
};

struct KorConvertOption {
  const char* name;   // "--rate"
  int takesValue;
  uint32_t outputs;   // KOR_OUT_* bits
};

// The option named a ("--name"), or null.
const KorConvertOption* KorConvertOptionFind(const char* a);
// The kind of output name out (wav: --wav was given): one KOR_OUT_* bit, 0
// for an extension no output has.
uint32_t KorConvertOutputKind(const char* out, bool wav);
// Walks the options of argv (argv[0] the command): 0 when each is known and
// honoured by output kind `kind`, else 2 after a message naming the option
// and the output (1 for kind 0: no output of that name can be written).
int KorConvertOptionsCheck(int argc, char** argv, uint32_t kind, const char* out);
// --size WxH: 1 with *w, *h (1-16384 each), else 0 after a message.
int KorParseSize(const char* v, int32_t* w, int32_t* h);
