// The still-image registry and the helpers every format shares.
#include "korutil/image.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "korutil/korutil.h"
#include "platform/plat.h"

// Lookups scan this list in order and return the first format whose kind or extension matches.
static const KORImageFormat* const kFormats[] = {&KORImageBmp, &KORImagePcx, &KORImagePng,
                                                 &KORImageTga, &KORImageTif, &KORImageGif,
                                                 &KORImageJpeg};

const KORImageFormat* KORImageFormatOf(int32_t kind) {
  for (const KORImageFormat* f : kFormats)
    if (f->kind == kind) return f;
  return nullptr;
}

// Registry extensions are tried first, case-insensitively. Only then are the two longer spellings
// mapped, so ".JPEG" also gives the JPEG format.
const KORImageFormat* KORImageFormatByExt(const char* ext) {
  if (!ext) return nullptr;
  for (const KORImageFormat* f : kFormats)
    if (!strcasecmp(f->ext, ext)) return f;
  // The longer spellings.
  if (!strcasecmp(ext, ".jpeg")) return &KORImageJpeg;
  if (!strcasecmp(ext, ".tiff")) return &KORImageTif;
  return nullptr;
}

// Does nothing when there is nowhere to write. vsnprintf truncates a long message and always
// terminates it.
void KORImageError(char* err, size_t errSize, const char* fmt, ...) {
  if (!err || !errSize) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err, errSize, fmt, ap);
  va_end(ap);
}

// Entry i gets i * 255 / (colours - 1): for 16 colours that is i * 17, from 0 to 255. A single
// colour is black, and zero colours changes only the count.
void KORImageGreyPalette(KORImage* image, uint32_t colours) {
  image->colours = colours;
  for (uint32_t i = 0; i < colours; i++) {
    const uint8_t v = (uint8_t)(colours > 1 ? i * 255 / (colours - 1) : 0);
    image->palette[3 * i] = image->palette[3 * i + 1] = image->palette[3 * i + 2] = v;
  }
}

// Pixels are cleared first so that KORImageFree is harmless after any failure. Rows are padded to
// 4 bytes: width 5 gives a pitch of 8 at 8 bits and 16 at 24 bits. The side bound keeps the byte
// count within int32_t for kormalloc.
bool KORImageAlloc(KORImage* image, uint32_t width, uint32_t height, uint32_t depth) {
  image->pixels = nullptr;
  if (!width || !height || width > KOR_IMAGE_MAX_SIDE || height > KOR_IMAGE_MAX_SIDE) return false;
  if (depth != 8 && depth != 24 && depth != 32) return false;
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->pitch = (width * (depth / 8) + 3) & ~3u;
  const size_t bytes = (size_t)image->pitch * height;  // at most 64 MB
  image->pixels = (uint8_t*)kormalloc((int32_t)bytes);
  if (!image->pixels) return false;
  memset(image->pixels, 0, bytes);
  return true;
}

void KORImageFree(KORImage* image) {
  if (!image) return;
  korfree(image->pixels);
  image->pixels = nullptr;
}

bool KORImageLoad(const KORImageFormat* format, const char* name, KORImage* image, char* err,
                  size_t errSize) {
  // Zeroing leaves pixels null, so the cleanup after a failed load frees only what the loader
  // allocated.
  memset(image, 0, sizeof *image);
  if (err && errSize) err[0] = 0;
  if (!format->load(name, image, err, errSize)) {
    KORImageFree(image);
    // The generic reason is used only when the loader left err empty.
    if (err && errSize && !err[0]) KORImageError(err, errSize, "not a readable %s", format->typeName);
    return false;
  }
  return true;
}

bool KORImageSave(const KORImageFormat* format, const char* name, const KORImage* image, char* err,
                  size_t errSize) {
  if (!format->save) {
    KORImageError(err, errSize, "%s files cannot be written", format->typeName);
    return false;
  }
  // A 32-bit image passes the 24-bit capability test but is then refused by the depth check.
  const uint32_t need = image->depth == 8 ? KOR_IMAGE_WRITES_8 : KOR_IMAGE_WRITES_24;
  if (!(format->depths & need) || (image->depth != 8 && image->depth != 24)) {
    KORImageError(err, errSize, "%s files cannot hold %u-bit pictures", format->typeName,
                  image->depth);
    return false;
  }
  char temp[KOR_PATH_SIZE + 32];
  // A return of at least the buffer size means the name was cut short.
  if ((size_t)snprintf(temp, sizeof temp, "%s.part%ld", name, (long)getpid()) >= sizeof temp) {
    KORImageError(err, errSize, "%s: name too long", name);
    return false;
  }
  // Listed so that a program ended by a signal removes it too.
  const int watch = PlatOutputWatch(temp);
  bool ok = format->save(temp, image, err, errSize);
  // The temporary file is unlinked on any failure, including a failed rename, before the watch is
  // dropped.
  if (ok && rename(temp, name)) {
    KORImageError(err, errSize, "%s: cannot rename the written file", name);
    ok = false;
  }
  if (!ok) unlink(temp);
  PlatOutputUnwatch(watch);
  return ok;
}

bool KORImageReadFile(const char* name, uint8_t** data, size_t* size, size_t most, char* err,
                      size_t errSize) {
  *data = nullptr;
  *size = 0;
  FILE* f = fopen(name, "rb");
  if (!f) {
    KORImageError(err, errSize, "%s: cannot open", name);
    return false;
  }
  long length = -1;
  if (!fseek(f, 0, SEEK_END)) length = ftell(f);
  if (length < 0 || fseek(f, 0, SEEK_SET)) {
    fclose(f);
    KORImageError(err, errSize, "%s: cannot read", name);
    return false;
  }
  if ((unsigned long)length > most) {
    fclose(f);
    KORImageError(err, errSize, "%s: too large for a picture (%ld bytes)", name, length);
    return false;
  }
  // An empty file still asks for one byte, so a null result means only failure. With most at
  // KOR_IMAGE_MAX_FILE, as KORImageLoadWith passes, the length fits int32_t.
  uint8_t* d = (uint8_t*)kormalloc(length ? (int32_t)length : 1);
  if (!d || fread(d, 1, (size_t)length, f) != (size_t)length) {
    korfree(d);
    fclose(f);
    KORImageError(err, errSize, "%s: cannot read", name);
    return false;
  }
  fclose(f);
  *data = d;
  *size = (size_t)length;
  return true;
}

bool KORImageLoadWith(bool (*decode)(const uint8_t*, size_t, KORImage*, char*, size_t),
                      const char* name, KORImage* image, char* err, size_t errSize) {
  uint8_t* data;
  size_t size;
  if (!KORImageReadFile(name, &data, &size, KOR_IMAGE_MAX_FILE, err, errSize)) return false;
  // The decoder works on the bytes in memory, and they are freed whether or not it succeeds, so an
  // image must not point into them.
  const bool ok = decode(data, size, image, err, errSize);
  korfree(data);
  return ok;
}

size_t KORImageHead(const char* name, uint8_t* head, size_t n) {
  FILE* f = fopen(name, "rb");
  if (!f) return 0;
  const size_t got = fread(head, 1, n, f);
  fclose(f);
  return got;
}

FILE* KORImageCreate(const char* name, char* err, size_t errSize) {
  FILE* f = fopen(name, "wb");
  if (!f) KORImageError(err, errSize, "%s: cannot create", name);
  return f;
}

bool KORImageFinish(FILE* f, bool ok, const char* name, char* err, size_t errSize) {
  // fclose runs before ok is tested, so the file is closed even after a failed write. An error
  // from the stream, the close or the caller's writes gives one message.
  ok = !ferror(f) && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok) KORImageError(err, errSize, "%s: cannot write", name);
  return ok;
}
