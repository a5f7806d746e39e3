// kor info: what a picture source holds (through GFileOpen), and for Vorn
// files their header in detail.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "kor/kor.h"
#include "korutil/korutil.h"
#include "vorn/vorn.h"

// Prints the usage text to the given stream: KorCmdInfo sends it to standard output for a lone
// --help or -h (exit 0) and to standard error when it is not given exactly one word (exit 2).
static void InfoUsage(FILE* out) {
  fprintf(out,
          "usage: kor info FILE...\n"
          "       kor info --json [--frames] FILE...\n"
          "\n"
          "Prints what a picture source holds: its kind, picture size and depth, frames,\n"
          "frame rate and whether it carries sound. Every input kind of 'kor convert' is\n"
          "read (YUV4MPEG2, also '-' for standard input; Vorn, also inside a player\n"
          "program; FLIC; still images; raw frames; list files and patterns; sound).\n"
          "\n"
          "For a Vorn file it also prints the header: revision, display option, key\n"
          "frames, data sizes and rates, and each sound track's rate, channels, sample\n"
          "size and ID. For a Wender file: its picture size and scaling, frame rate,\n"
          "frames and ring frame, data sizes and peak rate, and each sound track's\n"
          "coding, rate, channels and sample size. For MP4/MOV and WebM/Matroska\n"
          "movies it lists each track's coding and profile, picture size, frame rate,\n"
          "length and sound format (also when the movie cannot be converted, with the\n"
          "reason); for sound files (WAV, AIFF, FLAC, Ogg Vorbis, Opus) their coding,\n"
          "format and length.\n"
          "\n"
          "  --json     one JSON array on standard output, an object per file: its\n"
          "             kind, size, depth, rate, frames, seconds, sound and file size\n"
          "             (or \"error\" with the reason); for a Vorn file \"vorn\" and for a\n"
          "             Wender file \"wender\" with every header field and the tracks\n"
          "  --frames   with --json: each frame's offset, size and key flag (Vorn) or\n"
          "             flag bits and type (Wender)\n"
          "  --         every word after it is a file name\n");
}

// Handed to GFileOpen as its message callback: only level-2 messages with text are shown, prefixed
// with "kor info: "; every other level is dropped, and it always returns 0.
static int32_t InfoCallback(const char* text, int32_t level) {
  if (level == 2 && text) fprintf(stderr, "kor info: %s\n", text);
  return 0;
}

// The lines every kind has.
static void PrintSource(const GFile* g) {
  printf("File:            %s\n", g->name);
  // A source whose type string is empty is named "Raw frames".
  printf("Kind:            %s\n", g->type[0] ? g->type : "Raw frames");
  // A sound file's stand-in pictures are no news to its reader.
  const bool sound = g->kind == GFILE_SOUND;
  // A zero denominator gives fps 0, which leaves out the Duration line; e.g. 30000/1001 prints as
  // 29.970 frames per second.
  const double fps = g->inRateDen ? (double)g->inRateNum / g->inRateDen : 0;
  if (!sound) {
    printf("Picture:         %d x %d, %d bits per pixel\n", g->inWidth, g->inHeight, g->inDepth);
    printf("Frame rate:      %d/%d (%.3f frames per second)\n", g->inRateNum, g->inRateDen, fps);
    printf("Frames:          %d\n", g->totalFrames);
  }
  // Duration is frames over rate: 300 frames at 25 fps prints 12.000 s.
  if (fps > 0 && !sound) printf("Duration:        %.3f s\n", g->totalFrames / fps);
  printf("Sound:           %s\n", g->hasSound ? "yes" : "no");
  printf("File size:       %u bytes\n", g->fileSize);
}

// Describes one source. The command line goes first to KorInfoMany, which takes --json, --frames
// and several names; only when it declines is a single name handled here. When KorInfoMany itself
// calls this for each of several files, it sets gOne so that this first call returns false at once
// and does not recurse.
int KorCmdInfo(int argc, char** argv) {
  int many;
  if (KorInfoMany(argc, argv, &many)) return many;
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    InfoUsage(stdout);
    return 0;
  }
  if (argc != 2) {
    InfoUsage(stderr);
    return 2;
  }
  const char* name = argv[1];
  // Wender files are recognised before GFileOpen and described entirely by KorWendInfo.
  if (KorIsWender(name)) return KorWendInfo(name);
  GFile* g = GFileOpen(name, GFILE_TRUECOLOUR, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 0,
                       nullptr, nullptr, InfoCallback);
  // GFileOpen failed; InfoCallback has already printed its reason, if it gave one, and the exit
  // code is 1 whether or not KorMediaInfo found tracks to list.
  if (!g) {
    // A movie whose tracks cannot be converted: its tracks, with why.
    if (KorMediaInfo(name, true)) fflush(stdout);
    return 1;
  }
  const bool vorn = g->kind == GFILE_VORN;
  PrintSource(g);
  // For these kinds KorMediaInfo adds the track list with head false, since PrintSource has
  // already printed the name and kind.
  if (g->kind == GFILE_QT || g->kind == GFILE_WEBM || g->kind == GFILE_AVI || g->kind == GFILE_SOUND)
    KorMediaInfo(g->name, false);
  char vornName[KOR_NAME_SIZE];
  // The name is copied before GFileClose and only the copy is used afterwards; snprintf cuts it to
  // KOR_NAME_SIZE - 1 characters.
  snprintf(vornName, sizeof vornName, "%s", g->name);
  GFileClose(g);
  // For non-Vorn sources the exit code only reports whether standard output could be written.
  if (!vorn) return fflush(stdout) == 0 ? 0 : 1;
  name = vornName;
  // No preload and no read-ahead: only the header, tables and index matter.
  VornPresetReadBuffer(0);
  // A movie inside a player program has no header of its own to show.
  VornHandle* h = VornOpen(name, VORN_OPEN_NOTHREAD | VORN_OPEN_NOFILL | VORN_OPEN_IOSIZE);
  if (!h) return fflush(stdout) == 0 ? 0 : 1;
  VornInfo in;
  VornGetInfo(h, &in);
  uint32_t keys = in.keyFrames;
  // The header claims a file of dataSize + 8 bytes, so frame bytes are that minus the first
  // frame's offset: dataSize 100000 with firstFrameOffset 108 gives 99900.
  uint64_t bytes = (uint64_t)h->dataSize + 8 - in.firstFrameOffset;
  double fps = in.fileRateDivisor ? (double)in.fileRate / in.fileRateDivisor : 0;
  // The display option is the three bits at VORN_OPTION_SHIFT, so it is 0 to 7; 0 prints "none".
  uint32_t option = (h->flags >> VORN_OPTION_SHIFT) & 7;

  printf("\nRevision:        VRN%c\n", in.revision);
  printf("Picture:         %u x %u", in.decodeWidth, in.decodeHeight);
  if (h->videoFlags & VORN_VIDEO_GRAY) printf(", luminance only");
  if (h->videoFlags & VORN_VIDEO_ALPHA) printf(", alpha plane");
  printf("\n");
  if (option)
    printf("Display option:  %u (shown %u x %u)\n", option, h->width, h->height);
  else
    printf("Display option:  none\n");
  printf("Frame rate:      %u/%u (%.3f frames per second)\n", in.fileRate, in.fileRateDivisor, fps);
  printf("Frames:          %u (index holds %u), %u key frame%s\n", h->frames, in.indexEntries, keys,
         keys == 1 ? "" : "s");
  if (fps > 0) printf("Duration:        %.3f s\n", h->frames / fps);
  printf("Data size:       %u bytes (frames %llu, largest frame %u)\n", h->dataSize,
         (unsigned long long)bytes, in.largestFrame);
  if (fps > 0)
    printf("Average rate:    %.0f bytes per second\n", (double)bytes * fps / h->frames);
  printf("Peak data rate:  %u bytes per second (from frame %u)\n", in.peakSecondBytes,
         in.peakSecondFrame + 1);
  printf("Tracks:          %u\n", in.trackCount);
  if (in.trackCount) {
    printf("  %-3s %-10s %7s %9s %5s %13s  %s\n", "#", "ID", "Rate", "Channels", "Bits",
           "Sound buffer", "Sound");
    for (uint32_t t = 0; t < in.trackCount; t++) {
      VornTrackInfo ti;
      VornGetTrack(h, t, &ti);
      uint32_t f = ti.format;
      // In each track's format word the rate is the masked low bits, the stereo bit means 2
      // channels and the 16-bit bit 16 bits, else 1 and 8.
      printf("  %-3u 0x%08x %7u %9u %5u %13u  %s\n", t, ti.id, f & VORN_TRACK_RATE_MASK,
             f & VORN_TRACK_STEREO ? 2u : 1u, f & VORN_TRACK_16BIT ? 16u : 8u, ti.bufferBytes,
             f & VORN_TRACK_SOUND ? "yes" : "no");
    }
  }
  // A file shorter than its header says: the frames that lie wholly inside
  // it are the ones that can be played.
  int status = 0;
  struct stat st;
  // Index entries are byte offsets whose low bit is a flag, so it is masked off; entry i + 1 is
  // where frame i ends. With a 5000-byte file and entries 108, 2108, 4108, 6108 the loop stops at
  // 2: the third frame would end at 6108.
  const uint64_t claimed = (uint64_t)h->dataSize + 8;
  if (stat(name, &st) == 0 && (uint64_t)st.st_size < claimed) {
    uint32_t complete = 0;
    while (complete < h->frames && (VornGetIndexEntry(h, complete + 1) & ~1u) <= (uint64_t)st.st_size) complete++;
    printf("Truncated:       the file holds %llu of its %llu bytes; %u of %u frames are complete\n",
           (unsigned long long)st.st_size, (unsigned long long)claimed, complete, h->frames);
    // Standard output is flushed before the standard error message, so the two appear in order
    // when they go to the same place.
    fflush(stdout);
    fprintf(stderr, "kor info: %s is truncated: %u of %u frames are complete\n", name, complete, h->frames);
    status = 1;
  }
  VornClose(h);
  // A failed write of standard output overrides the truncation status; both give 1.
  if (fflush(stdout) != 0) {
    fprintf(stderr, "kor info: cannot write the output\n");
    return 1;
  }
  return status;
}
