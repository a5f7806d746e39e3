/*
 * Implements the shared test helpers: temporary directories removed at exit, whole-file read and
 * write, the vectors folder lookup, a minimal PCM WAV reader and writer, sorted directory listing,
 * and a shell command's captured output. Created directories go into a mutex-guarded list, and one
 * atexit handler removes them all with rm -rf when the process ends.
 */
#include "test_util.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

static std::vector<std::string> g_dirs;
static std::mutex g_mutex;

// Runs once at process exit; a failed removal is ignored.
static void RemoveDirs() {
  for (const std::string& d : g_dirs) {
    std::string cmd = "rm -rf '" + d + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
}

std::string TestTempDir() {
  const char* t = getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty; mkdtemp replaces the XXXXXX.
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kortest.XXXXXX";
  // mkdtemp edits the name in place, so it needs a writable NUL-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) abort();
  std::lock_guard<std::mutex> lock(g_mutex);
  // The cleanup is registered only with the first directory.
  if (g_dirs.empty()) atexit(RemoveDirs);
  g_dirs.push_back(buf.data());
  return buf.data();
}

std::vector<unsigned char> TestReadFile(const std::string& path) {
  std::vector<unsigned char> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

bool TestWriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  // fclose is checked too, since buffered data may fail to flush there.
  return fclose(f) == 0 && ok;
}

std::string TestVectorsDir() {
  const char* e = getenv("KOR_VECTORS");
  std::string d = e && *e ? e : KOR_VECTORS_DIR;
  struct stat st;
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return d;
}

static uint32_t Le32(const std::vector<unsigned char>& d, size_t at) {
  // The top byte is widened before the 24-bit shift so values of 128 and up do not overflow int.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

bool TestReadWav(const std::vector<unsigned char>& d, TestWav* wav) {
  if (d.size() < 12 || memcmp(d.data(), "RIFF", 4) || memcmp(d.data() + 8, "WAVE", 4)) return false;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= d.size();) {
    uint32_t size = Le32(d, at + 4);
    // Written as a subtraction so at + 8 + size cannot overflow; the loop keeps at + 8 within the
    // data.
    if (size > d.size() - at - 8) return false;
    if (!memcmp(d.data() + at, "fmt ", 4) && size >= 16) {
      // Format tag 1 marks PCM.
      fmt = (d[at + 8] | d[at + 9] << 8) == 1;
      wav->channels = d[at + 10] | d[at + 11] << 8;
      wav->rate = Le32(d, at + 12);
      wav->bits = d[at + 22] | d[at + 23] << 8;
    } else if (!memcmp(d.data() + at, "data", 4)) {
      wav->data.assign(d.begin() + at + 8, d.begin() + at + 8 + size);
      // True only when a PCM fmt chunk came before the data chunk.
      return fmt;
    }
    // Chunks are padded to an even length.
    at += 8 + size + (size & 1);
  }
  return false;
}

std::vector<std::string> TestListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<unsigned char> TestMakeWav(uint32_t rate, uint32_t channels, uint32_t bits,
                                       const std::vector<unsigned char>& data) {
  std::vector<unsigned char> w;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) w.push_back((unsigned char)(v >> 8 * i));
  };
  // For example, 2 channels of 16 bits give a 4-byte block.
  const uint32_t block = channels * bits / 8;
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data header.
  put(36 + (uint32_t)data.size(), 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  // Byte rate, e.g. 44100 × 4 = 176400.
  put(rate * block, 4);
  put(block, 2);
  put(bits, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put((uint32_t)data.size(), 4);
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

std::string TestCommandOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
