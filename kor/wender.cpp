// kor info and kor convert for Wender files: the header described, every
// frame as an 8-bit indexed PNG with its palette, or one sound track as WAV
// in the track's own format.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/wav.h"
#include "kor/kor.h"
#include "kor/outfile.h"
#include "wender/wender.h"

// A name ending in .wdr, in any case and with something before it, counts without opening the
// file; any other name is passed to WendIsWenderFile.
bool KorIsWender(const char* name) {
  size_t n = strlen(name);
  return (n > 4 && !strcasecmp(name + n - 4, ".wdr")) || WendIsWenderFile(name);
}

// Without the compressed bit a track is raw PCM; with it, the transform bit chooses between
// transform and delta coding.
static const char* Coding(uint32_t d) {
  if (!(d & WEND_TRACK_COMPRESSED)) return "raw PCM";
  return (d & WEND_TRACK_TRANSFORM) ? "transform" : "delta (Huffman)";
}

// Prints the header, frame statistics and a table of the present tracks to standard output;
// returns 1 after a message when the file or its header cannot be read, or when the output fails.
int KorWendInfo(const char* name) {
  Wend* w = WendOpen(name, WEND_OPEN_NOSCALE, 8192);
  if (!w) {
    fprintf(stderr, "kor info: %s: %s\n", name, WendLastError());
    return 1;
  }
  // The header as stored: the open changed the scaling bits and the rate.
  FILE* f = fopen(name, "rb");
  uint8_t head[WEND_HEADER_BYTES] = {};
  bool ok = f && fread(head, 1, sizeof head, f) == sizeof head;
  if (f) fclose(f);
  if (!ok) {
    fprintf(stderr, "kor info: %s: cannot read the header again\n", name);
    WendClose(w);
    return 1;
  }
  const WendHeader& h = w->header;
  // Both fields are little-endian: the flags in bytes 20 and 21, the signed rate in bytes 16 to
  // 19.
  uint32_t flags = head[20] | head[21] << 8;
  int32_t rate = (int32_t)(head[16] | head[17] << 8 | head[18] << 16 | (uint32_t)head[19] << 24);
  // The period is in units of 10 us, so a period of 4000 gives 25 frames per second; a zero period
  // leaves fps at 0, and the duration line is skipped.
  double fps = w->period ? 100000.0 / w->period : 0;

  printf("File:            %s\n", name);
  printf("Format:          %.4s\n", h.magic);
  printf("Picture:         %u x %u", h.width, h.height);
  // Only one of the two bits set on its own names a display scaling; both or neither add nothing
  // to the line.
  uint32_t scale = flags & (WEND_FILE_INTERLACE | WEND_FILE_DOUBLE);
  if (scale == WEND_FILE_INTERLACE) printf(", shown interlaced at %u x %u", h.width, 2 * h.height);
  if (scale == WEND_FILE_DOUBLE) printf(", shown line-doubled at %u x %u", h.width, 2 * h.height);
  printf("\n");
  // A positive stored rate is milliseconds per frame; a negative one is shown through the period
  // instead.
  if (rate > 0)
    printf("Frame rate:      %d ms per frame (%.3f frames per second)\n", rate, fps);
  else if (rate < 0)
    printf("Frame rate:      %.3f frames per second (period %u x 10 us)\n", fps, w->period);
  else
    printf("Frame rate:      none (as fast as possible)\n");
  printf("Frames:          %u%s\n", h.frames, (flags & WEND_FILE_RING) ? ", and a ring frame" : "");
  if (fps > 0) printf("Duration:        %.3f s\n", h.frames / fps);
  uint64_t total = 0;
  // Each size is counted with its low two bits cleared, as are the largest sound chunks in the
  // table below.
  for (uint32_t i = 0; i < w->entries; i++) total += w->sizes[i] & ~3u;
  printf("Frame data:      %llu bytes (largest frame %u, average %u)\n",
         (unsigned long long)total, w->largestFrame, w->averageFrame);
  printf("Peak data rate:  %u bytes per second (from frame %u)\n", w->peakRate, w->peakFrame);
  uint32_t tracks = 0;
  // Tracks are counted by their present bit; the table then lists each by its index.
  for (int t = 0; t < WEND_TRACKS; t++) tracks += (h.track[t] & WEND_TRACK_PRESENT) != 0;
  printf("Tracks:          %u\n", tracks);
  if (tracks) {
    printf("  %-3s %-16s %7s %9s %5s %14s\n", "#", "Coding", "Rate", "Channels", "Bits", "Largest chunk");
    for (int t = 0; t < WEND_TRACKS; t++) {
      uint32_t d = h.track[t];
      if (!(d & WEND_TRACK_PRESENT)) continue;
      printf("  %-3d %-16s %7u %9u %5u %14u\n", t, Coding(d), d & WEND_TRACK_RATE_MASK,
             (d & WEND_TRACK_STEREO) ? 2u : 1u, (d & WEND_TRACK_16BIT) ? 16u : 8u,
             h.soundMax[t] & ~3u);
    }
  }
  WendClose(w);
  // Write errors on standard output may surface only when it is flushed, so the flush result
  // decides the status.
  if (fflush(stdout) != 0) {
    fprintf(stderr, "kor info: cannot write the output\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- pictures

static bool WritePng(FILE* f, const uint8_t* pixels, uint32_t width, uint32_t height,
                     const uint8_t* palette) {
  // Any libpng error jumps back to the setjmp below, which frees both structures and returns
  // false. pixels holds width bytes a row, and palette holds 256 RGB triples.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; i++) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; y++) png_write_row(png, (png_const_bytep)(pixels + (size_t)y * width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The name of picture i of n: OUT.png for one, else OUT with i in as many
// digits as n - 1 has.
static std::string PictureName(const std::string& out, uint32_t i, uint32_t n) {
  // With n 12 and out "a/b.png", picture 3 is "a/b03.png"; a dot before the last slash is no
  // extension, so "dir.x/out" gives "dir.x/out03".
  if (n == 1) return out;
  size_t dot = out.rfind('.');
  size_t slash = out.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
  std::string last = std::to_string(n - 1), number = std::to_string(i);
  number.insert(0, last.size() - number.size(), '0');
  return out.substr(0, dot) + number + out.substr(dot);
}

// Opens for conversion and prints the library's last error when the open fails.
static Wend* OpenInput(const char* in) {
  Wend* w = WendOpen(in, WEND_OPEN_NOSCALE, -1);
  if (!w) fprintf(stderr, "kor convert: %s: %s\n", in, WendLastError());
  return w;
}

static void FrameError(const char* in, uint32_t i) {
  fprintf(stderr, "kor convert: %s: frame %u cannot be read (the file is truncated or damaged)\n", in, i);
}

// Decodes frames 0 .. frames - 1 into picture, calling put(i) after each;
// 1 after a message when a frame cannot be read or put fails, 128 + the
// signal when interrupted.
template <class Put>
static int DecodeFrames(Wend* w, const char* in, std::vector<uint8_t>* picture, Put put) {
  // Every frame decodes into the one full-size buffer, so put must use it before the next frame
  // overwrites it.
  uint32_t width = w->header.width, height = w->header.height;
  picture->assign((size_t)width * height, 0);
  if (!WendSetTarget(w, 0, 0, (int32_t)width, (int32_t)height, picture->data(), 0)) {
    fprintf(stderr, "kor convert: %s: out of memory\n", in);
    return 1;
  }
  for (uint32_t i = 0; i < w->header.frames; i++) {
    if (int sig = KorInterrupted()) return sig;
    // Frame 0 is current after the open; each later frame needs one advance first.
    if (i) WendAdvance(w);
    // A frame counts as damaged when the damage count rises while it decodes, or when a read
    // fails.
    uint32_t damaged = w->damagedFrames;
    WendDecodeFrame(w);
    if (w->readError || w->damagedFrames != damaged) {
      FrameError(in, i);
      return 1;
    }
    if (!put(i)) return 1;
  }
  return 0;
}

// Every frame decodes before any picture is written; each picture is then
// written under a temporary name and renamed once complete.
static int ConvertPictures(const char* in, const char* out, int quiet) {
  const char* inputs[] = {in};
  if (!strcmp(out, "-")) {
    fprintf(stderr, "kor convert: pictures need a file name, not standard output\n");
    return 2;
  }
  Wend* w = OpenInput(in);
  if (!w) return 1;
  uint32_t n = w->header.frames;
  // Every output name is checked first, so a clash stops the command before any decoding.
  for (uint32_t i = 0; i < n; i++)
    if (!KorOutCheck("kor convert", PictureName(out, i, n).c_str(), inputs, 1)) {
      WendClose(w);
      return 1;
    }
  std::vector<uint8_t> picture;
  // The first pass only proves that every frame decodes; a failure here leaves no picture behind.
  int status = DecodeFrames(w, in, &picture, [](uint32_t) { return true; });
  WendClose(w);
  if (status) return status;
  // Second pass: the pictures.
  const uint64_t startUs = PlatClockUs();
  // Decoding runs only forward, so the second pass reopens the file.
  if (!(w = OpenInput(in))) return 1;
  uint32_t written = 0;
  status = DecodeFrames(w, in, &picture, [&](uint32_t i) {
    KorOut o;
    std::string name = PictureName(out, i, n);
    if (!KorOutOpen(&o, "kor convert", name.c_str(), inputs, 1)) return false;
    // A failed PNG write with no error yet recorded is marked EIO, so the commit below reports
    // failure.
    if (!WritePng(o.f, picture.data(), w->header.width, w->header.height, w->palette) && !o.err) o.err = EIO;
    if (!KorOutCommit(&o)) return false;
    written++;
    return true;
  });
  WendClose(w);
  // A status above 128 came from KorInterrupted; written counts only committed pictures.
  if (status) {
    if (written)
      fprintf(stderr, "kor convert: %s: %u of the %u pictures were written\n",
              status > 128 ? "interrupted" : "stopped", written, n);
    return status;
  }
  if (quiet) return 0;
  fprintf(stderr, "kor convert: wrote %s%s%s: %u picture%s; took %.1f s\n", PictureName(out, 0, n).c_str(),
          n > 1 ? " to " : "", n > 1 ? PictureName(out, n - 1, n).c_str() : "", n, n == 1 ? "" : "s",
          (PlatClockUs() - startUs) / 1e6);
  return 0;
}

// ---------------------------------------------------------------- sound

static int ConvertSound(const char* in, const char* out, int track, int keepPartial, int quiet) {
  // Writes one track as WAV. A first pass sums the chunk sizes, so the header carries the data
  // length before any sound is written, which standard output needs because it is never rewritten.
  // The file is then reopened, and each frame's chunk is decoded and appended.
  const char* inputs[] = {in};
  if (!KorOutCheck("kor convert", out, inputs, 1)) return 1;
  Wend* w = OpenInput(in);
  if (!w) return 1;
  const WendHeader h = w->header;
  const double fps = w->period ? 100000.0 / w->period : 0;
  // A negative track means none was asked for, so the first present track is taken.
  if (track < 0) {
    for (int t = 0; t < WEND_TRACKS && track < 0; t++)
      if (h.track[t] & WEND_TRACK_PRESENT) track = t;
    if (track < 0) {
      fprintf(stderr, "kor convert: %s: the file has no sound track\n", in);
      WendClose(w);
      return 1;
    }
  } else if (track >= WEND_TRACKS || !(h.track[track] & WEND_TRACK_PRESENT)) {
    fprintf(stderr, "kor convert: %s: there is no sound track %d (tracks are 0 to 6)\n", in, track);
    WendClose(w);
    return 1;
  }
  uint32_t d = h.track[track];
  WendSoundDecoder* dec = WendSoundDecoderOpen(d);
  if (!dec) {
    fprintf(stderr, "kor convert: %s: sound track %d cannot be decoded (%s)\n", in, track,
            !(d & WEND_TRACK_RATE_MASK) ? "it has no sample rate" : "an unsupported coding");
    WendSoundDecoderClose(dec);
    WendClose(w);
    return 1;
  }
  // The sizes first, for the header (and standard output).
  uint64_t total = 0;
  // The sum stops at a read error; the second pass reports that frame.
  for (uint32_t i = 0; i < h.frames && !w->readError; i++) {
    if (i) WendAdvance(w);
    total += WendSoundChunkSize(w, track);
  }
  uint32_t frames = h.frames;
  WendClose(w);
  // The RIFF size field holds 36 plus the data plus a possible pad byte and must fit in 32 bits,
  // hence this bound.
  if (total > 0xFFFFFFFFu - KOR_WAV_HEADER_BYTES - 1) {
    fprintf(stderr, "kor convert: %s: the sound is too long for a WAV file\n", in);
    WendSoundDecoderClose(dec);
    return 1;
  }
  if (!(w = OpenInput(in))) {
    WendSoundDecoderClose(dec);
    return 1;
  }
  const uint64_t startUs = PlatClockUs();
  KorOut o;
  if (!KorOutOpen(&o, "kor convert", out, inputs, 1)) {
    WendSoundDecoderClose(dec);
    WendClose(w);
    return 1;
  }
  uint32_t channels = (d & WEND_TRACK_STEREO) ? 2 : 1, bits = (d & WEND_TRACK_16BIT) ? 16 : 8;
  uint8_t head[KOR_WAV_HEADER_BYTES];
  KorWavHeader(head, d & WEND_TRACK_RATE_MASK, bits, channels, (uint32_t)total);
  // A RIFF chunk of odd length is followed by one pad byte.
  KorPutLe32(head + 4, (uint32_t)(36 + total + (total & 1)));
  KorOutPut(&o, head, sizeof head);
  std::vector<uint8_t> pcm;
  uint64_t written = 0;
  uint32_t done = 0;
  int status = 0;
  for (uint32_t i = 0; i < frames && !status; i++) {
    if ((status = KorInterrupted())) break;
    if (i) WendAdvance(w);
    if (w->readError) {
      FrameError(in, i);
      status = 1;
      break;
    }
    uint32_t n = WendSoundChunkSize(w, track);
    // Coded silence is small whatever its length, so only a bound on the
    // claim keeps a damaged size from taking all memory: 64 MB is minutes
    // of sound for one frame.
    if (n > (64u << 20)) {
      fprintf(stderr, "kor convert: %s: the sound of frame %u claims %u bytes\n", in, i, n);
      status = 1;
      break;
    }
    pcm.resize(n);
    int32_t damaged = 0;
    // A decode that returns fewer bytes than the chunk claims counts as damage too.
    if (n && WendSoundDecode(dec, w, track, pcm.data(), n, &damaged) != n) damaged = 1;
    if (damaged) {
      fprintf(stderr, "kor convert: %s: the sound of frame %u is damaged\n", in, i);
      status = 1;
      break;
    }
    if (n) KorOutPut(&o, pcm.data(), n);
    written += n;
    done = i + 1;
  }
  WendSoundDecoderClose(dec);
  WendClose(w);
  // The pad byte is added only when the whole sound was written, matching the size in the header.
  if (!status && (total & 1)) KorOutPut(&o, "", 1);
  // What was kept of a stopped conversion says its own length.
  if (status && keepPartial && !o.stdout_ && !o.err) {
    KorWavHeader(head, d & WEND_TRACK_RATE_MASK, bits, channels, (uint32_t)written);
    if (fflush(o.f) != 0 || fseek(o.f, 0, SEEK_SET) != 0 || fwrite(head, 1, sizeof head, o.f) != sizeof head)
      o.err = errno ? errno : EIO;
  }
  return KorConvertFinish(&o, nullptr, status, keepPartial, quiet, done, fps, startUs);
}

const char kKorWendSynopsis[] =
    "usage: kor convert IN.wdr OUT.png\n"
    "       kor convert IN.wdr OUT.wav [--track N] [--keep-partial]\n";

void KorWendConvertUsage(FILE* out) {
  fputs(kKorWendSynopsis, out);
  fprintf(out,
          "\n"
          "Decodes every frame of the Wender file IN.wdr and writes it as an 8-bit\n"
          "indexed PNG with that frame's palette, at the picture's stored size: OUT.png\n"
          "for a single frame, else OUT0.png, OUT1.png, ... numbered from 0 with as many\n"
          "digits as the last number needs. Every frame is decoded before the first\n"
          "picture is written.\n"
          "\n"
          "With an output name ending in .wav (or --wav), writes one sound track instead,\n"
          "in the track's own format (8-bit unsigned or 16-bit, mono or stereo, its rate).\n"
          "\n"
          "  --track N      the track to write, 0 to 6 (default: the first track)\n"
          "  --keep-partial keep the sound decoded so far when a frame is damaged\n"
          "  --quiet        no closing line\n");
}

int KorWendConvert(const char* in, const char* out, const char* alpha, const char* track, int wav,
                   int keepPartial, int quiet) {
  // Argument errors return 2 before any file is opened; --alpha has no meaning for this input.
  if (alpha) {
    fprintf(stderr, "kor convert: --alpha goes with a Vorn input\n");
    return 2;
  }
  size_t length = strlen(out);
  // --wav forces sound output whatever the name; otherwise the .wav or .png ending, in any case,
  // chooses.
  wav = wav || (length > 4 && !strcasecmp(out + length - 4, ".wav"));
  bool png = length > 4 && !strcasecmp(out + length - 4, ".png");
  if (!wav && !png) {
    fprintf(stderr, "kor convert: a Wender file converts to .png pictures or a .wav sound track, not '%s'\n",
            out);
    return 2;
  }
  // -1 stands for no --track, which ConvertSound reads as the first present track.
  int number = -1;
  if (track) {
    if (!wav) {
      fprintf(stderr, "kor convert: --track goes with a .wav output\n");
      return 2;
    }
    char* end = nullptr;
    long v = strtol(track, &end, 10);
    // An empty value is refused explicitly, since strtol would leave end at its terminator and
    // give 0.
    if (!*track || *end || v < 0 || v > 6) {
      fprintf(stderr, "kor convert: --track takes a track number from 0 to 6, not '%s'\n", track);
      return 2;
    }
    number = (int)v;
  }
  return wav ? ConvertSound(in, out, number, keepPartial, quiet) : ConvertPictures(in, out, quiet);
}
