// The Wender encoder's session: opening, the frames kept for the passes,
// the sound tracks, and the closing that runs the passes and writes the
// file under a temporary name beside the output before renaming it.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "wenderenc/session.h"

namespace {

// Pictures larger than this are refused: the frame store and the passes'
// buffers grow with them.
constexpr uint32_t kMaxSide = 8192;

}  // namespace

// Releases the sound files, the trees, the frame store and the spool, erases the sound spool's
// file, and then frees the session itself.
void WmkFree(WendMake* m) {
  for (CSFile*& c : m->sound) CSFileClose(c);
  for (HuffEncoder*& h : m->trees) HuffClose(h);
  if (m->store) fclose(m->store);
  if (m->spool) fclose(m->spool);
  if (m->soundSpool) {
    KORFileClose(m->soundSpool);
    KORFileErase(m->soundSpoolName);
  }
  delete m;
}

// Creates a file in the folder of name under a fresh temporary name written into chosen, so that
// the closing rename stays within that folder.
KORFile* WmkCreateBeside(const char* name, const char* prefix, char* chosen) {
  char dir[KOR_PATH_SIZE];
  snprintf(dir, sizeof dir, "%s", name);
  char* slash = strrchr(dir, '/');
  if (slash)
    slash[slash == dir ? 1 : 0] = 0;
  else
    strcpy(dir, ".");
  static uint32_t counter;
  for (int attempt = 0; attempt < 64; attempt++) {
    // The process id and a shared counter vary the value, so each attempt and each thread tries a
    // different name, up to 64 tries.
    const uint32_t value = (uint32_t)getpid() * 2654435761u + __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED) * 40503u;
    if (!GetTempName(chosen, dir, prefix, value)) return nullptr;
    KORFile* f = KORFileCreate(1 << 18, chosen);
    if (f) return f;
  }
  return nullptr;
}

// Marks the session failed, so later frames are refused and closing writes nothing, and passes the
// text to the callback at level 2.
void WmkError(WendMake* m, const char* text) {
  m->failed = 1;
  if (m->callback) m->callback(text, 2);
}

bool WmkProgress(WendMake* m, const char* action, uint32_t done, uint32_t total) {
  if (!m->callback) return false;
  char text[160];
  snprintf(text, sizeof text, "%s frame %u of %u...", action, done, total);
  // The level is 1 for the first frame and 0 after it; a nonzero answer from the callback comes
  // back as true.
  return m->callback(text, done <= 1 ? 1 : 0) != 0;
}

// A stored frame is its 768-byte palette followed by width x height pixels, so 320 x 200 gives 768
// + 64000 = 64768 bytes.
uint32_t WmkStoredBytes(const WendMake* m) { return 768 + m->width * m->height; }

bool WmkReadFrame(WendMake* m, uint32_t k, uint8_t* palette, uint8_t* pixels) {
  const uint32_t bytes = WmkStoredBytes(m);
  // Frame k sits at k times the stored size, because frames are appended in order.
  if (fseeko(m->store, (off_t)k * bytes, SEEK_SET) || fread(palette, 1, 768, m->store) != 768 ||
      fread(pixels, 1, bytes - 768, m->store) != bytes - 768) {
    WmkError(m, "Error reading the frames back from the temporary file.");
    return false;
  }
  return true;
}

extern "C" WendMake* WendMakeOpen(const char* name, int32_t width, int32_t height, int32_t rate,
                                  uint32_t flags, int32_t dataRate, int32_t quality, int32_t threads,
                                  KORCallback callback) {
  auto fail = [&](const char* text) -> WendMake* {
    if (callback) callback(text, 2);
    return nullptr;
  };
  if (!name || !*name || strlen(name) >= KOR_PATH_SIZE) return fail("The output name is empty or too long.");
  if (width <= 0 || height <= 0 || (uint32_t)width > kMaxSide || (uint32_t)height > kMaxSide)
    return fail("The picture size is not one a Wender file can hold (1 to 8192 pixels a side).");
  if ((flags & WENDMAKE_INTERLACE) && (flags & WENDMAKE_DOUBLE))
    return fail("A Wender file is shown either interlaced or line-doubled, not both.");
  WendMake* m = new WendMake();
  snprintf(m->name, sizeof m->name, "%s", name);
  m->inWidth = (uint32_t)width;
  m->inHeight = (uint32_t)height;
  // Interlaced or doubled pictures keep half their lines, rounded up, so 481 input lines give 241.
  const uint32_t lines = flags & (WENDMAKE_INTERLACE | WENDMAKE_DOUBLE) ? (m->inHeight + 1) / 2 : m->inHeight;
  // Both sides round up to whole 4 x 4 blocks, so 241 becomes 244.
  m->width = (m->inWidth + 3) & ~3u;
  m->height = (lines + 3) & ~3u;
  m->rate = rate;
  // A negative rate is taken as the period itself; a positive rate is multiplied by 100.
  m->period = rate < 0 ? (uint32_t)(-(int64_t)rate) : (uint32_t)rate * 100u;
  m->flags = flags;
  m->dataRate = dataRate > 0 ? dataRate : 0;
  // A positive data rate overrides quality; otherwise quality is clamped to 0..100.
  m->quality = dataRate > 0 ? 0 : quality < 0 ? 0 : quality > 100 ? 100 : quality;
  m->threads = threads > 0 ? (uint32_t)threads : 0;
  m->callback = callback;
  m->store = tmpfile();
  if (!m->store) {
    WmkFree(m);
    return fail("Couldn't create a temporary file for the frames.");
  }
  // staging holds one frame in its stored form and is reused by every put.
  m->staging.resize(WmkStoredBytes(m));
  return m;
}

extern "C" int32_t WendMakeSound(WendMake* m, int32_t track, CSFile* sound) {
  if (!m || !sound || track < 0 || track >= WMK_TRACKS || m->sound[track]) return 0;
  m->sound[track] = sound;
  return 1;
}

extern "C" int32_t WendMakePutFrame(WendMake* m, const uint8_t* pixels, int32_t pitch,
                                    const uint8_t* palette) {
  if (!m || !pixels || !palette || m->failed) return 0;
  if (m->frames >= 0x7FFFFFFF / 5) {
    WmkError(m, "Too many frames for a Wender file.");
    return 0;
  }
  uint8_t* d = m->staging.data();
  memcpy(d, palette, 768);
  d += 768;
  // Every other line when the file is shown at twice its height; the last
  // column and line repeated up to whole blocks.
  const uint32_t step = m->flags & (WENDMAKE_INTERLACE | WENDMAKE_DOUBLE) ? 2 : 1;
  for (uint32_t y = 0; y < m->height; y++) {
    uint32_t sy = y * step;
    if (sy >= m->inHeight) sy = (m->inHeight - 1) / step * step;
    const uint8_t* s = pixels + (intptr_t)sy * pitch;
    uint8_t* row = d + (size_t)y * m->width;
    memcpy(row, s, m->inWidth);
    // Padding columns repeat the row's last input pixel.
    memset(row + m->inWidth, s[m->inWidth - 1], m->width - m->inWidth);
  }
  if (fwrite(m->staging.data(), 1, m->staging.size(), m->store) != m->staging.size()) {
    WmkError(m, "Couldn't keep the frame in the temporary file (the disk may be full).");
    return 0;
  }
  m->frames++;
  return 1;
}

extern "C" uint32_t WendMakeClose(WendMake* m, int32_t cancel) {
  if (!m) return 0;
  uint32_t size = 0;
  // Closing a session with no frames reports an error and writes nothing.
  if (!cancel && !m->failed && !m->frames) WmkError(m, "There are no frames to write.");
  if (!cancel && !m->failed && m->frames) {
    char temp[KOR_NAME_SIZE];
    KORFile* out = WmkCreateBeside(m->name, "~WDR", temp);
    if (!out) {
      WmkError(m, "Couldn't create the output file beside its final name (is the folder writable?).");
    } else {
      // Sound comes first, then video, then the file; the chain stops at the first failure.
      bool ok = WmkMakeSound(m) && WmkMakeVideo(m) && WmkWriteFile(m, out);
      // The size is read before the file is closed and is reset to 0 if anything failed.
      size = KORFileSize(out);
      // A write failure is reported only when nothing failed earlier, so one error is reported at
      // most.
      if (out->write_failed && ok) {
        WmkError(m, "Couldn't write the Wender file (the disk may be full).");
        ok = false;
      }
      KORFileClose(out);
      // rename() replaces an older file of that name in one step.
      if (ok && rename(temp, m->name)) {
        WmkError(m, "Couldn't give the Wender file its name.");
        ok = false;
      }
      // On failure the temporary file is erased, which leaves any older file of the final name as
      // it was.
      if (!ok) {
        KORFileErase(temp);
        size = 0;
      }
    }
  }
  // The session is freed in every case, cancel included.
  WmkFree(m);
  return size;
}
