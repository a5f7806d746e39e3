// kor convert: the output's extension chooses: ".vrn" and ".wdr" encode,
// ".avi", ".flc", the still images (or no extension) go through the output
// writer, ".y4m" and "-" decode to YUV4MPEG2, ".wav" (or --wav) writes
// sound. A Wender file's own decoding makes its .png pictures. Options are
// checked against the output's kind (convert_opts.cpp) before any runs.
#include <string.h>
#include <strings.h>

#include "kor/convert_opts.h"
#include "kor/kor.h"

static bool EndsWith(const char* s, const char* ext) {
  size_t n = strlen(s), e = strlen(ext);
  return n >= e && !strcasecmp(s + n - e, ext);
}

// True when argv holds one of the picture options the Wender decoder's own
// pictures do not take.
static bool PictureOptions(int argc, char** argv) {
  static const char* const kPicture[] = {"--start", "--from", "--end", "--to", "--crop", "--size",
                                         "--fps", "--depth", "--colours", "--colors"};
  for (int i = 1; i < argc; i++)
    for (const char* p : kPicture)
      if (!strcmp(argv[i], p)) return true;
  return false;
}

static bool HasWav(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--wav")) return true;
  return false;
}

int KorCmdConvertAny(int argc, char** argv) {
  // The second name that is not an option (or an option's value) is the
  // output.
  int names = 0;
  const char* in = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      KorCmdConvert(argc, argv);
      printf("\n");
      KorEncodeUsage(stdout);
      printf("\n");
      KorWendConvertUsage(stdout);
#ifdef KOR_HAVE_GFILE
      printf("\n");
      KorWenderUsage(stdout);
#endif
      printf("\n");
      KorOutputUsage(stdout);
      return 0;
    }
    if (a[0] == '-' && a[1] == '-') {
      // An unknown option is refused below, once the output is known.
      const KorConvertOption* o = KorConvertOptionFind(a);
      if (o && o->takesValue) i++;
      continue;
    }
    if (++names == 1) in = a;
    if (names == 2) {
      // One vocabulary: an option the output cannot honour is refused.
      if (const int bad = KorConvertOptionsCheck(argc, argv, KorConvertOutputKind(a, HasWav(argc, argv)), a))
        return bad;
      if (HasWav(argc, argv)) return KorCmdConvert(argc, argv);
#ifdef KOR_HAVE_GFILE
      if (EndsWith(a, ".wdr")) return KorCmdConvertWdr(argc, argv);
#endif
      if (EndsWith(a, ".vrn")) return KorCmdEncode(argc, argv);
      if (EndsWith(a, ".png") && KorIsWender(in) && !PictureOptions(argc, argv)) return KorCmdConvert(argc, argv);
      if (KorIsOutputWriterName(a)) return KorCmdConvertOut(argc, argv);
      return KorCmdConvert(argc, argv);
    }
  }
  // Without an output the direction is unknown: both synopses.
  fputs(kKorDecodeSynopsis, stderr);
  fprintf(stderr, "       %s", kKorWendSynopsis + strlen("usage: "));
  fprintf(stderr, "       %s'kor convert --help' tells more.\n", kKorEncodeSynopsis + strlen("usage: "));
  return 2;
}
