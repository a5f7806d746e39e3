// Commands of the kor front end. Each takes its own argv (argv[0] is the
// command name) and returns the process exit code.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct KorCommand {
  const char* name;
  const char* help;
  int (*run)(int argc, char** argv);
};

// Every command, in the order 'kor --help' lists them.
extern const KorCommand* const kKorCommands;
extern const int kKorCommandCount;
int KorCmdHelp(int argc, char** argv);
// kor help --man COMMAND, --options COMMAND, --commands (help.cpp).
int KorHelpMore(int argc, char** argv);
int KorCmdPlay(int argc, char** argv);
int KorCmdPack(int argc, char** argv);
int KorCmdUnpack(int argc, char** argv);
int KorCmdInfo(int argc, char** argv);
// kor info with --json, --frames or several files (info_json.cpp): true
// when it handled the command line, with the exit code in *code.
bool KorInfoMany(int argc, char** argv, int* code);
// kor info for MP4/MOV, WebM/Matroska and sound files: each track (with
// `head`, the file's name, kind and length first); false when the file is
// none of these.
bool KorMediaInfo(const char* name, bool head);
int KorCmdConvert(int argc, char** argv);
// kor convert to a .wav file: track `track` (-1: the first with sound), the
// sound of picture frames first..last (1-based; 0: the start, the end).
int KorConvertWav(const char* in, const char* out, int track, int keepPartial, int32_t first, int32_t last,
                  int quiet);
// kor convert to YUV4MPEG2 from a picture source other than a Vorn file
// (convert_y4m.cpp): the frames and window of src, scaled to sizeW x sizeH
// (0: as they are).
struct KorSourceOpts;
int KorConvertY4m(const char* in, const char* out, const KorSourceOpts* src, int32_t sizeW, int32_t sizeH,
                  uint32_t fpsNum, uint32_t fpsDen,
                  int keepPartial, int quiet);
// kor convert IN.y4m OUT.y4m (or "-"): the frames' planes copied exactly
// (convert_y4m_copy.cpp) with src's frames and window. -1 when IN is a
// file but no YUV4MPEG2 stream (nothing said), else the exit code.
int KorCopyY4m(const char* in, const char* out, const KorSourceOpts* src, int keepPartial, int quiet);
int KorCmdEncode(int argc, char** argv);
void KorEncodeUsage(FILE* out);
// The first lines of each direction's usage.
extern const char kKorDecodeSynopsis[];
extern const char kKorEncodeSynopsis[];
int KorCmdConvertAny(int argc, char** argv);
// Wender inputs (wender.cpp): a .wdr name or the Wender magic.
bool KorIsWender(const char* name);
int KorWendInfo(const char* name);
// kor convert with a Wender input (after the options were read).
int KorWendConvert(const char* in, const char* out, const char* alpha, const char* track, int wav,
                   int keepPartial, int quiet);
void KorWendConvertUsage(FILE* out);
extern const char kKorWendSynopsis[];
// kor convert IN OUT.wdr (convert_wdr.cpp, built with the library's GFile).
int KorCmdConvertWdr(int argc, char** argv);
void KorWenderUsage(FILE* out);
// kor convert IN OUT through the output writer (convert_out.cpp): AVI, FLC
// and numbered still images.
int KorCmdConvertOut(int argc, char** argv);
bool KorIsOutputWriterName(const char* name);
void KorOutputUsage(FILE* out);
int KorCmdMix(int argc, char** argv);
// kor mix with a Wender input (mix_wdr.cpp, after the options were read):
// tracks 0-6 from the sources (their ids), removed ones, the new sound's
// delay as --delay gives it, and its coding (KorParseWendCoding).
struct KorSounds;
int KorMixWender(const char* in, const char* out, const KorSounds* sounds, const uint32_t* removed,
                 uint32_t removeCount, long delay, int32_t coding, bool quiet);
// A Wender track coding: "raw" (-1), "delta" (0) or a level 0-199.
bool KorParseWendCoding(const char* s, int32_t* coding);
int KorCmdTune(int argc, char** argv);
int KorCmdDemo(int argc, char** argv);
// About the smallest data rate (bytes per second) at which a Vorn file of
// this picture can still follow its rate: frames of nothing but skipped
// blocks (76 bytes and 3 per thousand 8 x 8 blocks) plus a key frame (a
// fifth of a byte per block) every keySeconds (0: only the first, over
// seconds of video).
uint32_t KorSmallestRate(uint32_t width, uint32_t height, int grey, int alpha, double fps, double keySeconds,
                         double seconds);

// s as a whole decimal number within lo..hi into *out; false otherwise.
bool KorNumber(const char* s, long lo, long hi, long* out);
