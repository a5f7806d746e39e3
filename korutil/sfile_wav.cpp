// SFile sources of kind 1: RIFF WAVE files (integer PCM of 8, 16, 24 or 32
// bits, IEEE floats of 32 or 64 bits, in the plain or the extensible format
// chunk), and raw PCM. "-" reads a WAV file from standard input. Every size
// a file states is checked against the file itself.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/bytes.h"
#include "korutil/sfile.h"
#include "platform/plat.h"

enum { kFileBuffer = 16384, kMostRate = 1000000 };


// The extensible format's sub-format: the format tag, then this fixed tail.
static const uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
enum { kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE };

// A file this kind cannot read: the reason goes to the callback as
// information, and the next kind is tried (the last one reports the error).
static int Refuse(SFile* s, const char* text) {
  if (s->callback && text) s->callback(text, 1);
  if (s->file) KORFileClose(s->file);
  s->file = nullptr;
  s->type[0] = 0;
  return SFILE_NOT_MINE;
}

static int SetFormat(SFile* s, uint32_t rate, uint32_t bits, uint32_t channels, bool isFloat) {
  char text[320];
  if (channels != 1 && channels != 2) {
    snprintf(text, sizeof text, "The sound in '%s' has %u channels; only mono and stereo can be read.",
             s->name, channels);
    return Refuse(s, text);
  }
  const bool usable = isFloat ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (!usable) {
    snprintf(text, sizeof text, "The sound in '%s' has %u-bit %s samples; only %s can be read.", s->name, bits,
             isFloat ? "floating-point" : "integer", isFloat ? "32 and 64 bits" : "8, 16, 24 and 32 bits");
    return Refuse(s, text);
  }
  if (!rate || rate > kMostRate) {
    snprintf(text, sizeof text, "The sound in '%s' has an unusable sample rate (%u).", s->name, rate);
    return Refuse(s, text);
  }
  s->inRate = rate;
  s->inBits = bits;
  s->inChannels = channels;
  s->inBlock = bits * channels / 8;
  s->inFloat = isFloat;
  return SFILE_OPENED;
}

static int OpenRaw(SFile* s, const char* path, uint32_t flags, uint32_t offset) {
  s->file = KORFileOpen(kFileBuffer, path, KORFILE_READ);
  if (!s->file) return SFILE_NOT_MINE;
  const int r = SetFormat(s, flags >> 3, flags & 2 ? 16 : 8, flags & 1 ? 2 : 1, false);
  if (r != SFILE_OPENED) return r;
  const uint32_t size = KORFileSize(s->file);
  if (offset > size) offset = size;
  s->dataOffset = offset;
  s->total = (size - offset) / s->inBlock * s->inBlock;
  KORFileSetPos(s->file, offset);
  return SFILE_OPENED;
}

// Standard input copied into an unnamed temporary file, so that the reader
// can walk its chunks and rewind; the open file's /proc name goes in `name`
// (KOR_NAME_SIZE bytes). False with the reason in why.
static bool SpoolStandardInput(char* name, char* why, size_t size) {
  FILE* t = PlatSpoolStdin();
  if (!t) {
    snprintf(why, size, "%s", errno == EINTR ? "interrupted" : strerror(errno));
    return false;
  }
  // Offsets in the reader are 32-bit.
  const bool fits = fseeko(t, 0, SEEK_END) == 0 && ftello(t) <= (off_t)0xFFFFFFFF;
  const int fd = fits ? dup(fileno(t)) : -1;
  fclose(t);
  if (!fits) {
    snprintf(why, size, "standard input holds more than 4 GB");
    return false;
  }
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    snprintf(why, size, "cannot keep a copy of standard input: %s", strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  snprintf(name, KOR_NAME_SIZE, "/proc/self/fd/%d", fd);
  return true;
}

static int OpenWave(SFile* s, int32_t, int32_t rawFlags, int32_t rawOffset) {
  char text[320];
  const char* path = s->name;
  char spooled[KOR_NAME_SIZE];
  int spoolFd = -1;
  if (!strcmp(s->name, "-")) {
    if (!SpoolStandardInput(spooled, text, sizeof text)) {
      char message[400];
      snprintf(message, sizeof message, "Error reading standard input: %s.", text);
      SFileError(s, message);
      return SFILE_FAILED;
    }
    path = spooled;
    spoolFd = atoi(spooled + strlen("/proc/self/fd/"));
  }
  if (rawFlags) {
    const int r = OpenRaw(s, path, (uint32_t)rawFlags, (uint32_t)rawOffset);
    if (spoolFd >= 0) close(spoolFd);
    return r;
  }
  s->file = KORFileOpen(kFileBuffer, path, KORFILE_READ);
  // The reader holds the temporary open by a descriptor of its own.
  if (spoolFd >= 0) close(spoolFd);
  if (!s->file) return SFILE_NOT_MINE;
  uint8_t head[12];
  if (KORFileGetNB(s->file, head, 12) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4))
    return Refuse(s, spoolFd >= 0 ? "Standard input is not a WAV file." : nullptr);
  strcpy(s->type, "Wave");
  const uint64_t size = KORFileSize(s->file);
  uint64_t pos = 12;
  bool format = false;
  while (pos + 8 <= size) {
    uint8_t chunk[8];
    KORFileSetPos(s->file, (uint32_t)pos);
    if (KORFileGetNB(s->file, chunk, 8) != 8) break;
    const uint32_t length = KorLe32(chunk + 4);
    const uint64_t body = pos + 8;
    if (!format && !memcmp(chunk, "fmt ", 4)) {
      uint8_t f[40] = {0};
      if (length < 16 || body + length > size ||
          KORFileGetNB(s->file, f, length < 40 ? (int32_t)length : 40) < 16) {
        snprintf(text, sizeof text, "The WAV file '%s' has a damaged format chunk.", s->name);
        return Refuse(s, text);
      }
      uint32_t tag = KorLe16(f);
      // The extensible form names its coding in a sub-format.
      if (tag == kTagExtensible) {
        if (length < 40 || KorLe16(f + 16) < 22 || memcmp(f + 26, kSubFormatTail, sizeof kSubFormatTail)) {
          snprintf(text, sizeof text, "The WAV file '%s' has an unknown extensible sound format.", s->name);
          return Refuse(s, text);
        }
        tag = KorLe16(f + 24);
      }
      if (tag != kTagPcm && tag != kTagFloat) {
        snprintf(text, sizeof text, "The WAV file '%s' is not PCM sound (format %u).", s->name, tag);
        return Refuse(s, text);
      }
      const int r = SetFormat(s, KorLe32(f + 4), KorLe16(f + 14), KorLe16(f + 2), tag == kTagFloat);
      if (r != SFILE_OPENED) return r;
      format = true;
    } else if (format && !memcmp(chunk, "data", 4)) {
      // A size past the end (as streaming writers leave it) is cut to what
      // the file holds.
      uint64_t bytes = length;
      if (bytes > size - body) bytes = size - body;
      s->dataOffset = (uint32_t)body;
      s->total = (uint32_t)(bytes / s->inBlock * s->inBlock);
      KORFileSetPos(s->file, s->dataOffset);
      return SFILE_OPENED;
    }
    pos = body + (((uint64_t)length + 1) & ~1ull);
  }
  snprintf(text, sizeof text, format ? "The WAV file '%s' has no sound data." : "The WAV file '%s' has no format chunk.",
           s->name);
  return Refuse(s, text);
}

static uint32_t ReadWave(SFile* s, uint8_t* dst, uint32_t bytes) {
  const int32_t got = KORFileGetNB(s->file, dst, (int32_t)bytes);
  return got > 0 ? (uint32_t)got : 0;
}

static void ResetWave(SFile* s) { KORFileSetPos(s->file, s->dataOffset); }

static void SkipWave(SFile* s, uint32_t bytes) {
  s->dataOffset += bytes;
  KORFileSetPos(s->file, s->dataOffset);
}

static void CloseWave(SFile* s) {
  if (s->file) KORFileClose(s->file);
  s->file = nullptr;
}

const SFileKind SFileWave = {SFILE_WAVE, OpenWave, ReadWave, ResetWave, CloseWave, SkipWave};
