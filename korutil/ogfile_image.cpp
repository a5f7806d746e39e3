// OGFile kinds 1 to 7: numbered still images, one file a frame, each
// written under a temporary name and renamed when complete. The numbers
// have as many digits as the frame count needs; a single frame has none.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "korutil/image.h"
#include "korutil/ogfile.h"

namespace {

struct ImageOut {
  const KORImageFormat* format;
  KORImage image;
  char first[KOR_PATH_SIZE];  // the first file's name without its folder
  int32_t reported;           // a failed write was reported
};

const char* Base(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The printf pattern: the name without its extension ("%" doubled), the
// number field, the extension.
bool Pattern(const OGFile* og, char* out) {
  const char* ext = HasExtension(og->name);
  const uint32_t n = og->frames;
  const char* field = n >= 10000 ? "%05i" : n >= 1000 ? "%04i" : n >= 100 ? "%03i" : n >= 10 ? "%02i" : n >= 2 ? "%01i" : "";
  size_t k = 0;
  for (const char* p = og->name; p < ext; p++) {
    if (k + 2 >= KOR_PATH_SIZE) return false;
    if (*p == '%') out[k++] = '%';
    out[k++] = *p;
  }
  out[k] = 0;
  if (k + strlen(field) + strlen(ext) >= KOR_PATH_SIZE) return false;
  strcat(out, field);
  for (const char* p = ext; *p; p++) {
    if (strlen(out) + 2 >= KOR_PATH_SIZE) return false;
    if (*p == '%') strcat(out, "%");
    strncat(out, p, 1);
  }
  return true;
}

void NameOf(const OGFile* og, uint32_t number, char* out) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, KOR_PATH_SIZE, og->name, (int)number);
#pragma GCC diagnostic pop
}

bool Create(OGFile* og, uint32_t flags) {
  ImageOut* o = (ImageOut*)kormalloc(sizeof(ImageOut));
  if (!o) {
    OGFileFail(og, nullptr, "Out of memory.");
    return false;
  }
  memset(o, 0, sizeof *o);
  o->format = KORImageFormatByExt(HasExtension(og->name));
  char pattern[KOR_PATH_SIZE];
  if (!Pattern(og, pattern)) {
    OGFileFail(og, "The output name is too long.", "Unsupported output file type or color depth.");
    korfree(o);
    return false;
  }
  strcpy(og->name, pattern);
  char first[KOR_PATH_SIZE];
  NameOf(og, 0, first);
  if (!OGFileMayWrite(og, first, flags)) {
    korfree(o);
    return false;
  }
  if (!KORImageAlloc(&o->image, og->width, og->height, (uint32_t)og->depth)) {
    char reason[96] = "";
    if (og->width > KOR_IMAGE_MAX_SIDE || og->height > KOR_IMAGE_MAX_SIDE)
      snprintf(reason, sizeof reason, "Still images are at most %u pixels wide and high.", KOR_IMAGE_MAX_SIDE);
    OGFileFail(og, reason, "Out of memory.");
    korfree(o);
    return false;
  }
  // Rows are stored bottom-up: the top row is the last in memory.
  og->imageLast = KORImageRow(&o->image, 0);
  og->imageStep = -(int32_t)o->image.pitch;
  og->image = &o->image;
  og->priv = o;
  snprintf(og->description, sizeof og->description, "%s", Base(first));
  return true;
}

void Put(OGFile* og, const uint8_t* pixels, const uint8_t* palette) {
  ImageOut* o = (ImageOut*)og->priv;
  char name[KOR_PATH_SIZE];
  NameOf(og, og->frame, name);
  OGFileFillRows(og, pixels, palette, og->imageLast, og->imageStep, og->depth);
  if (og->depth == 8) {
    memcpy(o->image.palette, palette, 768);
    o->image.colours = 256;
  }
  char err[KOR_PATH_SIZE + 64] = "";
  if (!KORImageSave(o->format, name, &o->image, err, sizeof err)) {
    og->error = 1;
    if (!o->reported && og->callback) og->callback(err, 1);
    o->reported = 1;
    return;
  }
  og->bytes += korfilesize(name);
  if (!og->frame) {
    snprintf(o->first, sizeof o->first, "%s", Base(name));
    snprintf(og->description, sizeof og->description, "%s", o->first);
  } else {
    // Cut to the field when the two names do not fit.
    if ((size_t)snprintf(og->description, sizeof og->description, "%s to %s", o->first, Base(name)) >=
        sizeof og->description)
      og->description[sizeof og->description - 1] = 0;
  }
}

uint32_t Close(OGFile* og) {
  ImageOut* o = (ImageOut*)og->priv;
  KORImageFree(&o->image);
  uint32_t bytes = og->bytes;
  if (og->error) {
    // A cancelled or failed sequence leaves none of its files.
    for (uint32_t n = 0; n < og->frame; n++) {
      char name[KOR_PATH_SIZE];
      NameOf(og, n, name);
      unlink(name);
    }
    bytes = 0;
  }
  korfree(o);
  og->priv = nullptr;
  og->image = nullptr;
  return bytes;
}

}  // namespace

const OGFileOps OGFileImage = {Create, Put, Close};
