// korutil: the media utility library. Every function declared here is
// exported from libkorutil.so with C linkage (see exports.map).
//
// Strings are NUL-terminated and changed in place in the caller's buffers.
// Paths use "/" as the separator; there are no drive letters.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vorn/expand.h"
#include "vorn/yuv.h"

#ifdef __cplusplus
extern "C" {
#endif

// A window handle across the library boundary. Here it is a file
// descriptor that the receiving program reads (see CopyData).
typedef intptr_t KORWindow;

// Size of the fixed name fields (127 characters and the NUL).
#define KOR_NAME_SIZE 128
// Longest full path the path routines write (255 characters and the NUL).
#define KOR_PATH_SIZE 256

// ---------------------------------------------------------------- memory
// 32-byte aligned blocks; null for 0 or -1 bytes and on failure (a negative
// count is a failure). Failure shows "Error: ran out of memory!".
void* kormalloc(int32_t bytes);
void korfree(void* block);

// ---------------------------------------------------------------- switches
// A switch is "/" and a letter (any case; pass it in upper case) directly
// followed by its value, and is removed from the line when parsed. The "/"
// must begin a word (start of the line or after a blank), so that the "/"
// inside a path is never taken for a switch.
int32_t GetSwitch(char* line, int32_t letter);
int32_t GetSwitchNum(char* line, int32_t letter, int32_t def);
void GetSwitchFractional(char* line, int32_t letter, int32_t* num, int32_t* den, int32_t def_num,
                         int32_t def_den);
// The value runs to the closing quote when quoted, else to the next blank.
// dst must hold KOR_NAME_SIZE bytes: a longer value is left in the line
// (where it fails as a name) and the default is copied, cut to fit.
int32_t GetSwitchStr(char* line, int32_t letter, char* dst, const char* def);
// "/-X" drops every earlier X switch; a "/-" at the end cuts the line.
void RemoveMinusSwitches(char* line);

// ---------------------------------------------------------------- strings
// A blank is any byte whose signed value is at most 32 (not the NUL).
// The token routines move the first word of src to dst (which must hold as
// many bytes as src); src keeps the rest. One "," after the word (directly or
// after blanks) separates it and goes to neither.
void GetAndRemoveFirst(char* dst, char* src);
void GetAndRemoveFirstQuoted(char* dst, char* src);
char* RemoveQuotes(char* text);
char* Trim(char* text);
char* TrimAscii(char* text);
char* TrimL(char* text);
char* findchar(const char* text, int32_t ch);
// Writes the decimal form and returns the position of its NUL.
char* u32toa(char* buf, uint32_t value);
uint32_t atou32(const char* text);

// ---------------------------------------------------------------- rates
// Reads "[-]a[.b][;[-]c[.d]]" into a reduced fraction; returns the position
// after the number.
char* atofr(const char* text, int32_t* num, int32_t* den);
void GCDNums(int32_t* num, int32_t* den);
// Rate value to a frame period in 10-us units: positive is frames per
// second, -1500..-1 milliseconds, below -1500 10-us units; at least 5.
int32_t MakeFrameRate(int32_t rate);

// ---------------------------------------------------------------- format and time
// Both write into buf and return it: CommaNum needs 14 bytes,
// GetElapsedTime 40.
char* CommaNum(char* buf, uint32_t value);
char* GetElapsedTime(char* buf, uint32_t ms);
// Milliseconds since the first call (monotonic clock).
uint32_t KORTimerRead(void);
// Writes one record to the descriptor `window`: code and size as
// little-endian 32-bit words, then the bytes. 1 on success, 0 on failure.
int32_t CopyData(KORWindow window, KORWindow sender, uint32_t code, int32_t size, const void* data);

// ---------------------------------------------------------------- paths
char* HasExtension(const char* name);
// Full path in place; name must hold KOR_PATH_SIZE bytes. Null (name kept)
// when it cannot be expanded or would not fit.
char* ExpandFileName(char* name);
char* AddBackslash(char* path);
// Rewrites path (KOR_PATH_SIZE bytes) as its full path without a trailing
// "/" and tests for a directory; with stay it also changes into it.
int32_t IsDirectory(char* path, int32_t stay);
// Rebuilds path (KOR_PATH_SIZE bytes) from the chosen pieces of its full
// path. The drive piece is always empty.
char* GetFilePieces(char* path, int32_t drive, int32_t dir, int32_t name, int32_t ext);
// '/' for any path (one root, no drive letters); 0 for an empty one.
char GetDrive(const char* path);
// dir + "/" + a 12-character 8.3-style name; dst must hold KOR_NAME_SIZE
// bytes. Null (dst empty) when the result would not fit.
char* GetTempName(char* dst, const char* dir, const char* prefix, uint32_t value);
int32_t CheckForDup(const char* in_name, const char* out_name);
int32_t overwrite(const char* name, int32_t use_dialog);

// ---------------------------------------------------------------- status (terminal form)
// Messages go to standard error; questions are asked on the terminal, where
// only an explicit yes counts (no terminal: No).
void StatusMessage(const char* text, int32_t error);
int32_t StatusAsk(const char* question, int32_t default_no);
int32_t KORDialogAsk(const char* text, int32_t type);

// ---------------------------------------------------------------- buffered bit files
// One buffer that serves reading or writing, and one little-endian bit
// stream, least significant bit first.
typedef struct KORFile {
  int32_t handle;          // OS file; -1 once closed
  int32_t write_failed;    // set when a write moved fewer bytes than asked
  char name[KOR_NAME_SIZE];
  uint8_t* buffer;         // allocated at the first transfer; null when unbuffered
  uint32_t buffer_size;    // 0: unbuffered
  uint32_t limit;          // read: bytes of the last fill; write: room in the buffer
  uint32_t index;          // read: next byte to hand out; write: bytes waiting
  uint32_t file_pos;       // file offset just behind the buffer's contents
  uint32_t known_size;     // last measured size; KOR_SIZE_UNKNOWN before
  uint32_t bit_count;      // read: bits used of the partial byte; write: bits waiting
  uint32_t bit_buffer;     // read: the partial byte; write: the waiting bits
  int32_t writing;         // 1 while the buffer holds data to write
} KORFile;

#define KOR_SIZE_UNKNOWN 0xFFFFFFFFu
enum { KORFILE_READ = 250, KORFILE_READWRITE = 251 };

uint32_t korfilesize(const char* name);
void LogString(const char* log_name, const char* text);

// Buffer sizes count by magnitude; names over 127 characters are refused.
KORFile* KORFileOpen(int32_t buffer_size, const char* name, int32_t mode);
KORFile* KORFileCreate(int32_t buffer_size, const char* name);
KORFile* KORFileCreateWithRead(int32_t buffer_size, const char* name);
void KORFileClose(KORFile* f);

// Counts are signed: a negative one moves nothing.
int32_t KORFileGetNB(KORFile* f, void* dst, int32_t count);
int32_t KORFileGet(KORFile* f, void* dst, int32_t count);
uint32_t KORFileGet8(KORFile* f);
uint32_t KORFileGet16(KORFile* f);
uint32_t KORFileGet32(KORFile* f);
char* KORFileGetLine(KORFile* f, char* buf, int32_t size);

int32_t KORFilePutNB(KORFile* f, const void* src, int32_t count);
int32_t KORFilePut(KORFile* f, const void* src, int32_t count);
uint32_t KORFilePut8(KORFile* f, uint32_t value);
uint32_t KORFilePut16(KORFile* f, uint32_t value);
uint32_t KORFilePut32(KORFile* f, uint32_t value);

uint32_t KORFileGetBits(KORFile* f, int32_t n);
uint32_t KORFilePutBits(KORFile* f, uint32_t value, int32_t n);
uint32_t KORFileBitPos(KORFile* f);
void KORFileByteAlign(KORFile* f);
void KORFileAlign(KORFile* f, int32_t alignment);

uint32_t KORFileGetPos(KORFile* f);
uint32_t KORFileSetPos(KORFile* f, uint32_t offset);
int32_t KORFileIsInBuffer(KORFile* f, uint32_t offset);
uint32_t KORFileSize(KORFile* f);
uint8_t KORFileAtEnd(KORFile* f);
void KORFileFlush(KORFile* f, int32_t force);

const char* KORFileGetName(KORFile* f, char* dst);
uint32_t KORFileGetTime(KORFile* f);
void KORFileSetTime(KORFile* f, uint32_t high);
// 0 done, 1 not found, 2 other failure.
int32_t KORFileErase(const char* name);
int32_t KORFileRename(const char* new_name, const char* existing_name);

// ---------------------------------------------------------------- Huffman encoder
// Codes built from symbol statistics; the tree and the codes are written
// into a KORFile bit stream. An 8-bit encoder codes bytes; a 16-bit encoder
// codes 16-bit values, writes its leaves through two 8-bit encoders (low
// and high byte) and sends a repeat of one of its three recent values as an
// escape code when that is shorter.
typedef struct HuffEncoder {
  uint32_t bits;               // bits written since HuffStartEncode
  KORFile* file;
  struct HuffEncoder* low;     // 16-bit: the leaves' low bytes (null for 8-bit)
  struct HuffEncoder* high;    // 16-bit: the leaves' high bytes
  uint32_t lasts[3];           // recent values, most recent first
  uint32_t escapes[3];         // gathering: repeat counts; then the escape symbols
  uint32_t* symbols;           // 256 or 65536: counts while gathering, then codes
  uint8_t* lengths;            // code lengths: 0 lone symbol, 255 escape outside the tree
  uint8_t hasStats;
  uint8_t tooDeep;
  uint8_t wide;                // 1 for a 16-bit encoder
  uint8_t started;             // 1 once HuffStartEncode has succeeded
  uint32_t symbolCount;        // bytes of symbols written since HuffStartEncode
} HuffEncoder;

// A code that no symbol of the tree has; HuffEncode refuses such symbols.
#define HUFF_NO_CODE 0xFFFFFFFFu

// type: low byte non-zero for an 8-bit encoder, 0 for a 16-bit one. Null
// when memory runs out.
HuffEncoder* HuffOpen(int32_t type);
void HuffSetOutput(HuffEncoder* h, KORFile* file);
void HuffInitStats(HuffEncoder* h);
void HuffInitLasts(HuffEncoder* h);
void HuffAddStat(HuffEncoder* h, uint32_t symbol);
// Builds the codes and writes the tree. -1 on failure (a tree deeper than
// 30 levels, a subtree of more than 65535 leaves, fewer than three unused
// 16-bit values for the escapes, no memory); the output is then spoiled.
// Otherwise the bytes a decoder's node array needs: 12 without a tree, 20
// for one symbol, 16 + 8 per internal node.
int32_t HuffStartEncode(HuffEncoder* h);
// Writes the symbol's code (or an escape). 0, or -1 for a symbol the tree
// has no code for (nothing is written).
int32_t HuffEncode(HuffEncoder* h, uint32_t symbol);
void HuffClose(HuffEncoder* h);  // null is accepted

// ---------------------------------------------------------------- sound input
// Progress and messages of the readers: level 0 progress, 1 a new activity
// or information, 2 an error. For per-frame progress a non-zero result
// cancels.
typedef int32_t (*KORCallback)(const char* text, int32_t level);

// Source kinds (SFile.kind).
enum {
  SFILE_WAVE = 1,    // RIFF WAVE PCM, or raw PCM when raw flags are given
  SFILE_WENDER = 2,  // a Wender sound track
  SFILE_AVI = 3,     // an AVI sound stream
  SFILE_LIST = 4,    // a list file or a numbered pattern
  SFILE_QT = 5,      // a QuickTime sound track
  SFILE_VORN = 6,    // a Vorn sound track
  SFILE_WEBM = 7,    // a WebM or Matroska sound track (Vorbis, Opus)
  SFILE_SNDFILE = 8, // AIFF, FLAC, Ogg Vorbis or Opus, and WAV forms beyond PCM
};

// PCM from a sound source, converted to the caller's rate, sample size and
// channels, and cut to a range. From SFileOpen, freed by SFileClose.
typedef struct SFile {
  char name[KOR_NAME_SIZE];
  char type[16];          // "Wave", "List", ...; empty for Vorn and raw sources
  int32_t finished;       // no more sound
  uint32_t outRate, outBits, outChannels, outBlock;
  uint32_t outSamples;    // output sample frames delivered
  uint32_t inRate, inBits, inChannels, inBlock;
  uint32_t inSamples;     // input sample frames consumed
  uint8_t* buffer;        // input bytes
  uint32_t bufferRead, bufferFill, bufferSize;
  int32_t kind;           // SFILE_*
  // Rate conversion: the pre-read next input sample, and the current value
  // and its step per output sample in 1/1024 units (left, right).
  int32_t next[2], current[2], step[2];
  int32_t primed;         // 1 once the first sample has been pre-read
  KORCallback callback;
  uint32_t left;          // input bytes of the range still to read
  uint32_t total;         // input bytes of the range
  uint32_t drop;          // decoded bytes to drop before the range (Vorn)
  uint32_t dropLeft;
  uint32_t calls;         // SFileGet calls since the open or reset
  // WAV and raw sources.
  KORFile* file;
  uint32_t dataOffset;    // start of the range in the file
  // Vorn sources: the open file, the track's decoder and the frame to read
  // next (1-based); decoded bytes waiting in `decoded`.
  void* vorn;
  void* audio;
  uint32_t track;
  uint32_t frame;
  uint8_t* decoded;
  uint32_t decodedSize, decodedRead, decodedFill;
  uint32_t framePeriod10us;  // video frame period in 10-us units; 0 without pictures
  // Wender sources: the open file (the track's decoder in `audio`, the
  // frames taken so far in `frame`, decoded bytes in `decoded`).
  void* wend;
  uint32_t damagedChunks;   // Wender chunks that did not decode whole
  // AVI and QuickTime sources: the open file (AVI) or sound (QuickTime),
  // the AVI stream, and the first and next block of the range.
  void* movie;
  int32_t movieStream;
  uint32_t movieStart, moviePos;
} SFile;

// Opens a sound source. rate 0 keeps the input's; bits 8 or 16, channels 1
// or 2, else the input's. start and end: milliseconds when positive, video
// frame numbers (1-based) when negative for sources with pictures (WAV and
// raw sources take the magnitude as milliseconds), 0 for the beginning and
// the end. track: for Vorn files 0 is the first track with sound, n the
// n-th track; for Wender files 1 to 7 the track (larger values 7), 0 the
// first with sound. rawFlags (0: not raw): sample rate << 3, bit 1 16-bit, bit 0
// stereo; rawOffset where the raw data starts. Null on failure (reported to
// the callback at level 2).
SFile* SFileOpen(const char* name, int32_t rate, int32_t bits, int32_t channels, int32_t start,
                 int32_t end, int32_t track, int32_t rawFlags, int32_t rawOffset,
                 KORCallback callback);
// Delivers up to bytes (rounded down to whole output blocks) into dst;
// returns the bytes delivered, fewer only at the end.
int32_t SFileGet(SFile* s, void* dst, int32_t bytes);
void SFileReset(SFile* s);
void SFileClose(SFile* s);  // null is accepted
// Reads the switches R (rate), B (bits), C (channels), S (start), E (end),
// T (track), and Y (raw format 1-5) with D (raw rate, 11025) and K (raw
// offset) from line, removing them. Any pointer may be null.
void SFileCommandLine(char* line, int32_t* rate, int32_t* bits, int32_t* channels, int32_t* start,
                      int32_t* end, int32_t* track, int32_t* rawFlags, int32_t* rawOffset);

// ---------------------------------------------------------------- FLIC
// 8-bit animations, FLI (0xAF11) and FLC (0xAF12).
typedef struct KORFlic {
  uint32_t fileSize;       // from the header
  uint32_t pitch;          // width rounded up to a multiple of 4
  uint32_t bufferHeight;   // height rounded up to a multiple of 4
  uint32_t frames;         // from the header
  int32_t rate;            // negative frame period in 10-us units
  uint32_t width, height;  // 1 to 4096 each
  KORFile* file;
  uint32_t decoded;        // frames decoded since the start
  uint32_t lastFrameSize;  // bytes of the last frame's data
  uint32_t frame1;         // file offset of frame 1
  uint8_t palette[768];    // red, green, blue
  uint32_t damaged;        // frames whose data did not fit (drawn as far as it did)
} KORFlic;

// Opens name (tried with ".flc", then ".fli" when it has no extension).
KORFlic* KORFlicOpen(const char* name);
// Decodes the next frame into frame (pitch x bufferHeight bytes): 2 when
// the palette changed, 1 otherwise, 0 without a file. After the last frame
// it starts again with frame 1.
int32_t KORFlicGetNext(KORFlic* f, uint8_t* frame);
// Decodes forward until n frames were decoded since the start (rewinding
// when already at or past n); 2 when a palette changed on the way.
int32_t KORFlicGoto(KORFlic* f, int32_t n, uint8_t* frame);
uint8_t* KORFlicGetPalette(KORFlic* f);
// Copies the file name to dst (KOR_NAME_SIZE bytes).
void KORFlicGetName(KORFlic* f, char* dst);
void KORFlicClose(KORFlic* f);

typedef struct KOROFlic {
  KORFile* file;
  uint32_t width, height;
  int32_t error;           // set by a failed write
  uint32_t frames;         // frames written
  uint8_t* previous;       // the last frame (width x height)
  uint8_t* first;          // a copy of frame 1
  uint8_t* work;           // chunk data
  uint32_t afterFirst;     // file position just after frame 1
  uint8_t palette[768];    // the last palette written
  uint8_t firstPalette[768];  // the palette frame 1 showed
  uint32_t hasPalette;     // a palette was written
} KOROFlic;

// Creates an FLC file (".flc" added to a name without an extension); width
// even, 2 to 4096; rate: positive milliseconds per frame, negative 10-us
// units per frame. Null on failure.
KOROFlic* KOROFlicCreate(const char* name, int32_t width, int32_t height, int32_t rate);
// Writes one frame of width x height bytes (no row padding) and, when not
// null, a palette of 768 bytes. False once a write failed.
int32_t KOROFlicPutNext(KOROFlic* w, const uint8_t* pixels, const uint8_t* palette);
// Writes the loop frame and the header; returns the file size (0 without a
// file) and frees everything.
uint32_t KOROFlicClose(KOROFlic* w);

// ---------------------------------------------------------------- graphics input
// Input kinds (GFile.kind).
enum {
  GFILE_BMP = 3,
  GFILE_GIF = 4,
  GFILE_TIF = 5,
  GFILE_JPEG = 6,
  GFILE_TGA = 7,
  GFILE_PNG = 8,
  GFILE_PCX = 9,
  GFILE_AVI = 32,
  GFILE_QT = 33,
  GFILE_WEBM = 34,   // WebM / Matroska movie
  GFILE_FLIC = 128,
  GFILE_WENDER = 129,
  GFILE_RAW = 130,
  GFILE_VORN = 131,
  GFILE_Y4M = 133,   // YUV4MPEG2 (also "-": standard input)
  GFILE_LIST = 256,
  GFILE_SOUND = 512,
};

// GFileOpen's mode flags.
enum {
  GFILE_TRUECOLOUR = 1,  // 32-bit output (blue, green, red, 0)
  GFILE_KEEPALPHA = 2,   // keep the fourth byte of 32-bit sources; try QuickTime first
};

// A picture source: one output frame per GFileGet, clipped to the window,
// converted to the output rate and depth. From GFileOpen, freed by
// GFileClose; callers read these fields. The record continues with private
// state.
typedef struct GFile {
  char name[KOR_NAME_SIZE];  // the resolved input name
  char type[KOR_NAME_SIZE];  // "Flic", "Vorn", "BMP still image", ...; empty for raw files
  int32_t trueColour;        // mode bit 0
  int32_t keepAlpha;         // mode bit 1
  int32_t kind;              // GFILE_*
  int32_t width, height;     // output (window) size
  int32_t inWidth, inHeight; // the source's size
  int32_t hasSound;          // the source carries sound SFileOpen can read
  int32_t frameDuration;     // -(100000 x outRateDen / outRateNum): 10-us units, negative
  int32_t outRateNum, outRateDen;
  int32_t playRateNum, playRateDen;  // the rate the input is taken to run at
  int32_t inRateNum, inRateDen;
  int32_t frames;            // input frames in the range
  int32_t inFramesRead;
  int32_t outFrames;         // output frames in all (at least 1)
  int32_t outFramesDone;     // output frames delivered
  int32_t depth;             // output depth: 8 or 32
  int32_t frameDepth;        // depth of the frame just read: 4, 8, 16, 24 or 32
  int32_t inDepth;           // the source's depth
  uint8_t* frame;            // the output frame (from the first GFileGet)
  int32_t pitch;             // output row pitch in bytes
  int32_t frameDataSize;     // stored bytes of the frame just read
  uint32_t fileSize;         // bytes (summed over a list's members)
  int32_t totalFrames;       // the source's frames before the range
  uint8_t palette[768];      // the output palette: red, green, blue
  int32_t inputFinished;     // the range's last input frame has been read
  // The window: source start, requested offsets (signed), the part copied,
  // the right and bottom margins and where the copy lands (negative offsets).
  int32_t srcX, srcY;
  int32_t offX, offY;
  int32_t copyWidth, copyHeight;
  int32_t marginRight, marginBottom;
  int32_t dstX, dstY;
  int32_t inPaletteChanged;  // the current source frame changed its palette
  uint8_t inPalette[768];
} GFile;

// Opens a picture source. mode: GFILE_TRUECOLOUR, GFILE_KEEPALPHA. Rates
// 0 for the input's own (playback) and for the playback rate (output).
// Window x, y (signed) and width, height (0: the input's). Frames first
// and last, 1-based (0: the start and the end). Palette: mode (non-zero
// computes palettes; 2 also where the input's palette changes), frames
// per palette (0: 65536), first index, size, alternation shift, system-
// colour mode (1 put the 20 system colours in, 2 reserve nothing, other
// values keep the ends free), staging (1 always, 2 never, 0 automatic).
// paletteFile: a picture whose colours make the palette, or null. action:
// the word of progress texts (null: "Processing"). Null on failure,
// reported to the callback at level 2.
GFile* GFileOpen(const char* name, int32_t mode, int32_t playNum, int32_t playDen, int32_t outNum,
                 int32_t outDen, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t first, int32_t last, int32_t paletteMode, int32_t framesPerPalette,
                 int32_t paletteFirst, int32_t paletteSize, int32_t shift, int32_t systemColours,
                 int32_t staging, const char* paletteFile, const char* action,
                 KORCallback callback);
// The next output frame into g->frame: 1, or 0 when the callback cancelled
// or the palette file could not be opened.
uint8_t GFileGet(GFile* g);
void GFileReset(GFile* g);
void GFileClose(GFile* g);  // null is accepted
// Reads the switches F, A (rates), X, Y, W, H, S, E, P, U, I, Q, $, D, T and
// & from line, removing them; any pointer may be null.
void GFileCommandLine(char* line, int32_t* playNum, int32_t* playDen, int32_t* outNum,
                      int32_t* outDen, int32_t* x, int32_t* y, int32_t* width, int32_t* height,
                      int32_t* first, int32_t* last, uint8_t* p, int32_t* framesPerPalette,
                      int32_t* paletteFirst, int32_t* paletteSize, int32_t* dollar, uint8_t* d,
                      uint8_t* t, char* ampersand);
// Chooses a palette for the frames ahead of the analysing source: fills
// palette (768 bytes), keeping the slots the current 8-bit output frame
// (or null) uses most where it can. Returns the frames the palette is for
// (at least 1), 65536 at the end of the input, 0 when cancelled.
int32_t GFileBestPalette(GFile* analyser, uint8_t* palette, const uint8_t* frame, int32_t width,
                         int32_t height, int32_t pitch, int32_t x, int32_t y, int32_t marginRight,
                         int32_t marginBottom);

// ---------------------------------------------------------------- compressed sound chunks
// The sound chunks of a Wender file from any sound source: raw PCM,
// delta-coded PCM with Huffman trees, or transform-coded blocks. One chunk
// per frame; each starts with its 32-bit length (itself and the zero
// padding to a multiple of 4 included).
typedef struct CSFile {
  SFile* source;
  void* transform;             // the sound encoder when transform-coding, else null
  int32_t quality;             // 0 (exact) .. 99
  int32_t storeRaw;            // 1: raw PCM chunks
  uint32_t silence;            // fill word: 0x80808080 for 8-bit sound, 0 for 16-bit
  uint32_t leadInLeft, leadIn; // bytes of silence before the sound
  uint32_t passLeft, pass;     // bytes of sound in one pass
  uint32_t mask, tolerance;    // delta coding: bits kept of a delta, largest error
  int32_t loopSource;          // a source that ends early starts again
  int32_t loopAll;             // lead-in and pass start again when the pass is used up
  KORFile* file;
  HuffEncoder* huff[4];        // delta coding: one 8-bit encoder per tree
  uint32_t decoded;            // bytes of sound in the last chunk
  uint32_t chunkLength;        // bytes of the last chunk; 0 when none was written
  uint32_t total;              // bytes of all chunks written
  // The output format and the track descriptor of a Wender header: rate in
  // bits 0-23, 27 transform-coded, 28 stereo, 29 16-bit, 30 present, 31
  // compressed.
  uint32_t rate, bits, channels, block;
  uint32_t descriptor;
  uint32_t carry;              // raw: bytes asked for but held back (under 4)
  int64_t owed;                // transform: bytes asked for minus bytes coded
  uint64_t asked;              // transform: bytes asked for (at most lead-in + pass)
  uint8_t* buffer;             // one chunk's sound
  uint32_t bufferSize;
  int32_t sourceEmpty;         // the source gave nothing after a reset
} CSFile;

// name..callback as SFileOpen takes them, with: compression: a negative
// value stores raw PCM; otherwise a non-zero hundreds digit asks for the
// transform coding (used for 16-bit sound of 16000 Hz and more), and the
// last two digits are the quality level of the delta or transform coding.
// loopSource: a source that ends before the length starts again; loopAll:
// lead-in and sound start again when the length is used up. leadInMs of
// silence come first; lengthMs of sound follow (0: the source's own
// length). With rawFlags the sound is stored raw in the source's format at
// the raw rate, for the whole source. Null on failure.
CSFile* CSFileOpen(const char* name, int32_t compression, int32_t loopSource, int32_t loopAll,
                   int32_t leadInMs, int32_t lengthMs, int32_t rate, int32_t bits,
                   int32_t channels, int32_t start, int32_t end, int32_t track, int32_t rawFlags,
                   int32_t rawOffset, KORCallback callback);
void CSFileSetOutput(CSFile* c, KORFile* file);
// Writes one chunk holding `bytes` bytes of sound (whole sample frames; cut
// to what is left unless everything loops). Raw chunks hold a multiple of 4
// bytes, the rest following in the next chunk; transform-coded chunks hold
// whole blocks, as many as the sound asked for so far needs. Returns the
// chunk's length in bytes, 0 when nothing was written (nothing asked for or
// left), -1 on failure.
int32_t CSFilePut(CSFile* c, int32_t bytes);
void CSFileClose(CSFile* c);  // null is accepted
// Reads /L compression (default 104) and /P (present: 1) from line, then
// the switches of SFileCommandLine; any pointer may be null.
void CSFileCommandline(char* line, int32_t* compression, uint8_t* pSwitch, int32_t* rate,
                       int32_t* bits, int32_t* channels, int32_t* start, int32_t* end,
                       int32_t* track, int32_t* rawFlags, int32_t* rawOffset);

// ---------------------------------------------------------------- Wender encoder
// Makes a Wender file from 8-bit frames with palettes and up to seven sound
// tracks of compressed sound chunks. Frames are kept (in a temporary file)
// until WendMakeClose: one analysis pass (three for lossy files) gathers
// the statistics the trees are built from, and a last pass writes.
typedef struct WendMake WendMake;

enum {
  WENDMAKE_WDR2 = 0x1,       // full blocks in four rows only (a "WDR2" file)
  WENDMAKE_RING = 0x4,       // a ring frame turns the last picture into the first
  WENDMAKE_INTERLACE = 0x8,  // every other line stored, shown interlaced
  WENDMAKE_DOUBLE = 0x10,    // every other line stored, shown line-doubled
};

// name: the output (written under a temporary name beside it, renamed when
// complete). width, height: of the frames given (stored rounded up to
// multiples of 4, the last column and row repeated). rate: the Wender rate
// value (> 0 milliseconds per frame, < 0 minus the period in 10-us units).
// dataRate > 0: lossy at that many bytes per second (all of a second's
// frames, sound included, within 10 %); else quality 1 (smallest) to 100:
// lossy at a fixed balance of size and error; both 0: lossless. threads:
// analysis threads, 0 for every processor. Progress and errors go to the
// callback ("Compressing frame %u of %u...", level 0; a non-zero answer
// cancels). Null on failure.
WendMake* WendMakeOpen(const char* name, int32_t width, int32_t height, int32_t rate, uint32_t flags,
                       int32_t dataRate, int32_t quality, int32_t threads, KORCallback callback);
// Sound track 0-6 from an open compressor (CSFileOpen); the session owns it
// from now on. 0 when the track is taken or the number is wrong.
int32_t WendMakeSound(WendMake* m, int32_t track, CSFile* sound);
// One frame: width x height 8-bit indices, rows pitch bytes apart, and its
// palette (256 x red, green, blue, 8 bits each). 0 on failure.
int32_t WendMakePutFrame(WendMake* m, const uint8_t* pixels, int32_t pitch, const uint8_t* palette);
// Writes the file (unless cancel) and frees the session. Returns the file's
// size, 0 when nothing was written.
uint32_t WendMakeClose(WendMake* m, int32_t cancel);

// ---------------------------------------------------------------- AVI and QuickTime input
// Prepares AVI reading; every AVI reader calls it first. Safe to call more
// than once and from any thread.
void KORAVIInit(void);

// Pictures of a QuickTime (MOV) or ISO base media (MP4) movie: the first
// video track, frame by frame. From QTFileOpen, freed by QTFileClose.
typedef struct QTFile {
  int32_t width, height;
  int32_t pitch;           // bytes from one row to the next
  int32_t depth;           // 8 (palette) or 32 (blue, green, red, 255)
  int32_t frames;          // samples of the video track
  int32_t rateNum, rateDen;  // frames x time scale / movie duration, reduced
  int32_t dataSize;        // stored bytes of the current frame
  int32_t hasSound;        // the movie has a sound track
  uint8_t palette[1024];   // 8-bit pictures: 256 entries of blue, green, red, 0
  uint8_t* picture;        // top row of the current picture
  // Private.
  void* movie;             // the parsed movie
  int32_t track;           // its first video track
  void* decoder;           // the video coding's state
  uint8_t* buffer;         // height x pitch bytes
  int32_t next;            // frame index QTFileGet shows next
  int64_t time;            // movie time of the current picture (movie time scale units)
} QTFile;

// Null when the file is no movie this library can read or has no video.
QTFile* QTFileOpen(const char* name);
// Shows the next frame (by the movie's own timing) in picture; returns 0.
int32_t QTFileGet(QTFile* q);
// The frame (0-based) QTFileGet shows next.
void QTFileGoto(QTFile* q, int32_t frame);
void QTFileClose(QTFile* q);  // null is accepted

// Sound of a movie as PCM: 8-bit unsigned, or 16-bit signed little-endian
// (sound of more than 16 bits is given as 16), channels interleaved.
typedef struct QTSFile {
  int32_t rate, bits, channels;
  uint32_t totalBytes;     // sound bytes of the track as delivered
  int64_t frameBasis;      // video samples x movie time scale; 0 without video
  int64_t duration;        // movie duration, movie time scale units
  int32_t blockBytes;      // bytes per sample frame as delivered
  // Private.
  void* movie;
  int32_t track;
  void* converter;         // the track's coding and sample positions
  uint8_t* buffer;         // converted sound
  uint32_t bufferSize;
  uint8_t* pending;        // converted sound not yet delivered
  uint32_t pendingBytes;
  int32_t timeScale;       // movie time scale
  int64_t timeLeft;        // movie time still to read
  uint64_t position;       // media samples read
  uint64_t startSample;    // media sample at movie time 0
} QTSFile;

// Sound track `track` (1-based; 0 means 1). Null when there is none or it
// is not PCM.
QTSFile* QTSFileOpen(const char* name, int32_t track);
// Up to bytes of sound into dst; returns the count. At the end of the
// track a call that would deliver nothing writes silence (16 bytes, fewer
// when fewer were asked for) and returns its size.
int32_t QTSFileGet(QTSFile* q, void* dst, int32_t bytes);
// Moves to a time in milliseconds.
void QTSFileGoto(QTSFile* q, int32_t ms);
void QTSFileClose(QTSFile* q);  // null is accepted
// Ends the library's use of the movie readers (nothing is held between
// files; kept for callers that pair it with their first open).
void KORQTShutdown(void);

// ---------------------------------------------------------------- Vorn decoding
// The decoder's video frame decoding (ExpandVorn, ExpandBundleSizes) and
// 32-bit frame conversion (YUV_init, YUV_blit_32bpp, YUV_blit_32abpp) are
// declared in vorn/expand.h and vorn/yuv.h, included above.

#ifdef __cplusplus
}
#endif
