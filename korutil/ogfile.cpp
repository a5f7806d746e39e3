// OGFile: the output kind from the name's extension and the frames' depth,
// the overwrite question, then the back end of the kind.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "korutil/ogfile.h"

namespace {

// Limits on what a caller may ask for: they bound every frame buffer.
const uint32_t kMostSide = 16384, kMostPixels = 64u << 20;

// depths is a mask of the frames the back end accepts: 1 for 8-bit, 2 for true-colour, so 3 takes
// both.
struct Kind {
  const char* ext;  // upper case, with the dot; "" for no extension
  int32_t kind;
  int32_t depths;   // 1: 8-bit frames, 2: true-colour frames
  int32_t depth24;  // written at 24 bits whatever the frames
};
// Matched case-insensitively against the name's extension; a name without one becomes an FLC
// animation.
const Kind kKinds[] = {
    {"", OGFILE_FLIC, 1, 0},      {".FLC", OGFILE_FLIC, 1, 0}, {".AVI", OGFILE_AVI, 3, 0},
    {".BMP", OGFILE_BMP, 3, 0},   {".JPG", OGFILE_JPG, 3, 0},  {".JPEG", OGFILE_JPG, 3, 0},
    {".PNG", OGFILE_PNG, 3, 0},   {".TGA", OGFILE_TGA, 3, 1},  {".TIF", OGFILE_TIF, 3, 0},
    {".TIFF", OGFILE_TIF, 3, 0},  {".PCX", OGFILE_PCX, 1, 0},  {".GIF", OGFILE_GIF, 1, 0},
};

// FLIC and AVI have their own back ends; every other kind goes to the still-image one.
const OGFileOps* OpsOf(int32_t kind) {
  return kind == OGFILE_FLIC ? &OGFileFlic : kind == OGFILE_AVI ? &OGFileAvi : &OGFileImage;
}

}  // namespace

// Silent when there is no callback.
void OGFileFail(OGFile* og, const char* reason, const char* message) {
  if (!og->callback) return;
  if (reason && *reason) og->callback(reason, 1);
  og->callback(message, 2);
}

bool OGFileMayWrite(OGFile* og, const char* name, uint32_t flags) {
  if ((flags & OGFILE_OVERWRITE) || overwrite(name, (flags & OGFILE_DIALOG) ? 1 : 0)) return true;
  if (og->callback) og->callback(nullptr, 3);
  return false;
}

// The temporary is the name plus ".part" and the process id; snprintf's untruncated length tells
// whether it fitted.
bool OGFileTempName(const char* name, char* temp) {
  return (size_t)snprintf(temp, KOR_PATH_SIZE, "%s.part%ld", name, (long)getpid()) < KOR_PATH_SIZE;
}

bool OGFileCommit(const char* temp, const char* name, bool keep) {
  if (keep && rename(temp, name) == 0) return true;
  unlink(temp);
  return false;
}

// srcPitch is in bytes, since the caller's pitch counts pixels of four bytes each in true colour.
// A negative step writes the rows bottom-up. In the palette case an entry of 255, 0, 0 is written
// as 0, 0, 255.
void OGFileFillRows(const OGFile* og, const uint8_t* pixels, const uint8_t* palette, uint8_t* top,
                    int32_t step, int32_t depth) {
  const size_t srcPitch = (size_t)og->pitch * (og->trueColour ? 4 : 1);
  for (uint32_t y = 0; y < og->height; y++) {
    const uint8_t* s = pixels + y * srcPitch;
    uint8_t* d = top + (intptr_t)step * y;
    if (og->trueColour) {
      for (uint32_t x = 0; x < og->width; x++, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (depth == 8) {
      memcpy(d, s, og->width);
    } else {
      for (uint32_t x = 0; x < og->width; x++, d += 3) {
        const uint8_t* c = palette + 3 * s[x];
        d[0] = c[2], d[1] = c[1], d[2] = c[0];
      }
    }
  }
}

extern "C" OGFile* OGFileCreate(KORWindow owner, const char* name, int32_t trueColour, uint32_t frames,
                                uint32_t rateNum, uint32_t rateDen, uint32_t width, uint32_t height,
                                uint32_t pitch, KORCallback callback, uint32_t flags) {
  (void)owner;
  OGFile* og = (OGFile*)kormalloc(sizeof(OGFile));
  if (!og) return nullptr;
  memset(og, 0, sizeof *og);
  og->callback = callback;
  og->videoStream = og->soundStream = -1;
  char reason[KOR_PATH_SIZE + 64] = "";
  // Eight bytes of the name field stay spare, room for an extension a back end adds, such as
  // ".flc".
  if (!name || !*name || strlen(name) >= sizeof og->name - 8) {
    snprintf(reason, sizeof reason, "The output name is empty or too long.");
  } else if (!width || !height || width > kMostSide || height > kMostSide ||
             (uint64_t)width * height > kMostPixels || (pitch && pitch < width)) {
    // Each side may be at most 16384 and the area at most 64 Mi pixels, so 16384 x 16384 fails
    // while 8192 x 8192 passes; a nonzero pitch narrower than the width also fails.
    snprintf(reason, sizeof reason, "A %u x %u picture cannot be written.", width, height);
  }
  const char* ext = name ? HasExtension(name) : nullptr;
  const Kind* k = nullptr;
  for (const Kind& c : kKinds)
    if (!strcasecmp(c.ext, ext ? ext : "")) k = &c;
  const int32_t need = trueColour ? 2 : 1;
  // An unknown kind, or a depth the kind cannot take, is reported only without OGFILE_DIALOG; a
  // bad name or size is reported below either way.
  if (!reason[0] && (!k || !(k->depths & need))) {
    if (!(flags & OGFILE_DIALOG)) OGFileFail(og, nullptr, "Unsupported output file type or color depth.");
    korfree(og);
    return nullptr;
  }
  if (reason[0]) {
    OGFileFail(og, reason, "Unsupported output file type or color depth.");
    korfree(og);
    return nullptr;
  }
  strcpy(og->name, name);
  strcpy(og->description, name);
  og->trueColour = trueColour ? 1 : 0;
  og->frames = frames;
  // A rate that is no rate is taken as 15 frames per second.
  og->rateNum = rateNum && rateDen ? rateNum : 15;
  og->rateDen = rateNum && rateDen ? rateDen : 1;
  og->width = width;
  og->height = height;
  // A pitch of 0 means rows packed at the width.
  og->pitch = pitch ? pitch : width;
  og->kind = k->kind;
  // TGA is written at 24 bits even from 8-bit frames.
  og->depth = trueColour || k->depth24 ? 24 : 8;
  // The back end reports its own failure; here only the writer is freed.
  if (!OpsOf(og->kind)->create(og, flags)) {
    korfree(og);
    return nullptr;
  }
  return og;
}

extern "C" void OGFilePut(OGFile* og, const uint8_t* pixels, const uint8_t* palette) {
  if (!og || !pixels) return;
  static const uint8_t kBlack[768] = {0};
  // A missing palette is taken as all black; the frame count grows even when the back end failed.
  OpsOf(og->kind)->put(og, pixels, palette ? palette : kBlack);
  og->frame++;
}

extern "C" uint32_t OGFileClose(OGFile* og) {
  if (!og) return 0;
  const uint32_t bytes = OpsOf(og->kind)->close(og);
  memset(og, 0, sizeof *og);
  korfree(og);
  return bytes;
}
