// VornMix: an existing Vorn file rewritten with sound tracks replaced,
// removed or added, its video copied untouched.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "common/bytes.h"
#include "korutil/korutil.h"
#include "vorn/container.h"
#include "vornmake/parallel.h"
#include "vornmake/sound.h"
#include "vornmake/vmk.h"

static const char kTempText[] =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) mixing to a read-only drive (like a CD-ROM),\n"
    "  2) mixing to a drive that is full (out of disk space), or\n"
    "  3) mixing multiple files to the same Vorn output filename.";

enum { kBuffer = 256 * 1024 };

// One output track: a copy of input track `input`, or sound coded anew.
struct MixTrack {
  int32_t input;  // >= 0: copied from that input track; -1: coded
  VmkTrack coded;
};

struct Mix {
  VornMakeCallback callback;
  VornMixStatus status;
  KORFile* in;
  KORFile* out;
  uint8_t* frame;
  uint32_t* inIndex;
  uint32_t* outIndex;
  uint32_t* inTables;  // sound-buffer entries, formats, ids: trackCount each
  uint32_t* packetAt;  // a frame's packets: each input track's length word
  MixTrack* tracks;
  uint32_t trackCount;
  char temp[KOR_PATH_SIZE];
  VornHeader hd;       // the input's
  uint32_t offset;     // where the input's Vorn data starts in its file
  uint32_t inSize;     // bytes of the input file
  uint32_t num, den;   // the output's frame rate
  uint64_t tableEnd;   // end of the input's tables and index, from offset
  uint32_t largestOut; // the largest output frame
};

static void Message(Mix* m, const char* text) {
  if (m->callback) m->callback(2, (VornMakeHandle*)&m->status, text);
}

static void Release(Mix* m) {
  if (m->tracks)
    for (uint32_t i = 0; i < m->trackCount; i++)
      if (m->tracks[i].input < 0) VmkTrackFree(&m->tracks[i].coded);
  korfree(m->tracks);
  korfree(m->frame);
  korfree(m->inIndex);
  korfree(m->outIndex);
  korfree(m->inTables);
  korfree(m->packetAt);
  if (m->in) KORFileClose(m->in);
  m->in = nullptr;
}

// Ends a failed mix: nothing is left behind.
static uint32_t Fail(Mix* m, const char* text) {
  if (text) Message(m, text);
  if (m->out) {
    KORFileClose(m->out);
    KORFileErase(m->temp);
  }
  Release(m);
  return 0;
}

static void* Zeroed(uint64_t bytes) {
  if (!bytes) bytes = 4;
  if (bytes > 0x7FFFFF00u) return nullptr;
  void* p = kormalloc((int32_t)bytes);
  if (p) memset(p, 0, (size_t)bytes);
  return p;
}

static int ReadOnly(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & 0222);
}

// The input's header: everything it claims must lie inside the file.
// Returns the failure's text, or null.
static const char* ReadHeader(Mix* m, const char* input, uint32_t offset) {
  m->in = input ? KORFileOpen(kBuffer, input, KORFILE_READ) : nullptr;
  if (!m->in) return "Couldn't open input Vorn file.";
  m->inSize = KORFileSize(m->in);
  m->offset = offset;
  m->status.inputSize = m->inSize;
  uint8_t head[VORN_HEADER_BYTES];
  KORFileSetPos(m->in, offset);
  if (offset > m->inSize || KORFileGetNB(m->in, head, VORN_HEADER_BYTES) != VORN_HEADER_BYTES ||
      !VornHeaderRead(head, &m->hd))
    return "Input file isn't a Vorn file.";
  m->tableEnd = VornIndexEnd(&m->hd);
  if (m->tableEnd > (uint64_t)m->inSize - offset || m->hd.frames > m->hd.indexEntries)
    return "Input Vorn file is damaged: its tables run past its end.";
  return nullptr;
}

// The input's track tables and frame index, and the buffer of its largest
// frame; the output's index and track list. Returns the failure's text, or
// null.
static const char* ReadTables(Mix* m, uint32_t count) {
  const uint32_t entries = m->hd.indexEntries, inTracks = m->hd.trackCount;
  m->inIndex = (uint32_t*)Zeroed(4ull * ((uint64_t)entries + 1));
  m->outIndex = (uint32_t*)Zeroed(4ull * ((uint64_t)entries + 1));
  m->inTables = (uint32_t*)Zeroed(12ull * inTracks);
  m->packetAt = (uint32_t*)Zeroed(4ull * inTracks);
  m->tracks = (MixTrack*)Zeroed(sizeof(MixTrack) * ((uint64_t)inTracks + count));
  if (!m->inIndex || !m->outIndex || !m->inTables || !m->packetAt || !m->tracks) return "Out of memory!";
  KORFileGetNB(m->in, m->inTables, (int32_t)(12 * inTracks));
  KORFileGetNB(m->in, m->inIndex, (int32_t)(4 * (entries + 1)));
  const uint8_t* inIndex = (const uint8_t*)m->inIndex;
  // Frames must run forwards inside the file; the largest one sizes the
  // buffer.
  const uint64_t avail = (uint64_t)m->inSize - m->offset;
  uint32_t largest = 0;
  for (uint32_t k = 0; k < m->hd.frames; k++) {
    const uint32_t a = VornFrameOffsetAt(inIndex, k), b = VornFrameOffsetAt(inIndex, k + 1);
    if (a < m->tableEnd || b < a || b > avail)
      return "Input Vorn file is damaged: its frame index runs past its end.";
    if (b - a > largest) largest = b - a;
  }
  m->frame = (uint8_t*)Zeroed(largest);
  if (!m->frame) return "Out of memory!";
  return nullptr;
}

// A track coded anew from the caller's, after `delay` (frames when above 1,
// milliseconds when negative) of silence.
static void AddCoded(Mix* m, const VornMakeTrack* src, int32_t delay) {
  MixTrack* t = &m->tracks[m->trackCount++];
  t->input = -1;
  VmkTrackInit(&t->coded, src, m->hd.frames, m->num, m->den);
  const uint64_t bps = t->coded.bytesPerSecond;
  uint64_t silence = 0;
  if (delay > 1 && m->num)
    silence = bps * (uint64_t)(delay - 1) * m->den / m->num;
  else if (delay < 0)
    silence = bps * (uint64_t)(-(int64_t)delay) / 1000;
  silence &= ~3ull;
  t->coded.silence = silence > 0xFFFFFFFCu ? 0xFFFFFFFCu : (uint32_t)silence;
  if (!m->status.track) m->status.track = src;
}

// The output tracks: input tracks kept or re-coded in place (removed ones
// close the gap), then the new ones. 0 when out of memory.
static int ChooseTracks(Mix* m, uint32_t count, const VornMakeTrack* callerTracks, int32_t delay) {
  uint8_t* used = (uint8_t*)Zeroed(count);
  if (!used) return 0;
  const uint8_t* inTables = (const uint8_t*)m->inTables;
  for (uint32_t i = 0; i < m->hd.trackCount; i++) {
    const uint32_t id = KorLe32(inTables + VornTableAt(&m->hd, VORN_TABLE_ID, i) - VORN_HEADER_BYTES);
    uint32_t c = 0;
    while (c < count && (used[c] || callerTracks[c].id != id)) c++;
    if (c == count) {
      MixTrack* t = &m->tracks[m->trackCount++];
      t->input = (int32_t)i;
      continue;
    }
    used[c] = 1;
    if (callerTracks[c].callback)
      AddCoded(m, &callerTracks[c], delay);
    else if (!m->status.track)
      m->status.track = &callerTracks[c];
  }
  for (uint32_t c = 0; c < count; c++) {
    if (used[c]) continue;
    used[c] = 1;
    if (callerTracks[c].callback) AddCoded(m, &callerTracks[c], delay);
  }
  korfree(used);
  return 1;
}

// The output's head as zeros (patched at the end), then every frame: the
// output tracks' packets and the input's video data. Returns the failure's
// text, or null; *cancel is set when the callback asked to stop.
static const char* CopyFrames(Mix* m, VornMakeCallback callback, int* cancel) {
  KORFile* out = m->out;
  const uint32_t inTracks = m->hd.trackCount, outTracks = m->trackCount;
  uint8_t zero[VORN_HEADER_BYTES] = {0};
  KORFilePutNB(out, zero, VORN_HEADER_BYTES);
  for (uint64_t i = 0; i < 3ull * outTracks + m->hd.indexEntries + 1; i++) KORFilePut32(out, 0);
  const uint8_t* inIndex = (const uint8_t*)m->inIndex;
  for (uint32_t k = 0; k < m->hd.frames && !*cancel; k++) {
    const uint32_t h = KORFileGetPos(out);
    m->status.frame = k;
    m->status.position = h;
    if (callback && callback(1, (VornMakeHandle*)&m->status, "")) *cancel = 1;
    const uint32_t a = VornFrameOffsetAt(inIndex, k), b = VornFrameOffsetAt(inIndex, k + 1);
    const uint32_t bytes = b - a;
    KORFileSetPos(m->in, m->offset + a);
    if (KORFileGetNB(m->in, m->frame, (int32_t)bytes) != (int32_t)bytes)
      return "Input Vorn file is damaged: a frame cannot be read.";
    // The input's packets, one per input track; the video data follows.
    const int64_t video = VornFramePackets(m->frame, bytes, inTracks, m->packetAt);
    if (video < 0) return "Input Vorn file is damaged: a frame's sound runs past its end.";
    const uint32_t pos = (uint32_t)video;
    m->outIndex[k] = h | (m->inIndex[k] & 1);
    for (uint32_t t = 0; t < outTracks; t++) {
      MixTrack* mt = &m->tracks[t];
      if (mt->input < 0) {
        VmkWritePacket(out, &mt->coded, k, m->num, m->den, &m->status);
      } else {
        // The packet with its length word.
        const uint8_t* packet = m->frame + m->packetAt[mt->input];
        KORFilePutNB(out, packet, (int32_t)(4 + KorLe32(packet)));
      }
    }
    KORFilePutNB(out, m->frame + pos, (int32_t)(bytes - pos));
    const uint32_t end = KORFileGetPos(out);
    m->outIndex[k + 1] = end | (m->inIndex[k + 1] & 1);
    if (end - h > m->largestOut) m->largestOut = end - h;
    if (out->write_failed) return "Couldn't write the mixed Vorn file.";
    if (end > 0xF0000000u) return "The mixed Vorn file would pass its largest size (4 GB).";
  }
  return nullptr;
}

// Header (the input's with the new rate and track count), tables, index;
// returns the output's size.
static uint32_t WriteHead(Mix* m) {
  KORFile* out = m->out;
  const uint32_t inTracks = m->hd.trackCount, outTracks = m->trackCount;
  const uint32_t size = KORFileGetPos(out);
  VornHeader hd = m->hd;
  hd.dataSize = size - 8;
  hd.largestFrame = m->largestOut;
  hd.rate = m->num;
  hd.rateDivisor = m->den;
  hd.trackCount = outTracks;
  uint8_t head[VORN_HEADER_BYTES] = {0};
  VornHeaderWrite(head, &hd);
  KORFileSetPos(out, 0);
  KORFilePutNB(out, head, VORN_HEADER_BYTES);
  const uint8_t* inTables = (const uint8_t*)m->inTables;
  for (int table = 0; table < 3; table++)
    for (uint32_t t = 0; t < outTracks; t++) {
      const MixTrack* mt = &m->tracks[t];
      uint32_t v;
      if (mt->input >= 0)
        v = KorLe32(inTables + 4 * ((uint64_t)table * inTracks + (uint32_t)mt->input));
      else
        v = table == 0 ? mt->coded.largestPacket : table == 1 ? mt->coded.format : mt->coded.id;
      KORFilePut32(out, v);
    }
  for (uint32_t t = 0; t < outTracks; t++)
    if (m->tracks[t].input < 0) VmkTrackFree(&m->tracks[t].coded);
  KORFilePutNB(out, m->outIndex, (int32_t)(4 * (hd.indexEntries + 1)));
  return size;
}

extern "C" uint32_t VornMix(const char* input, const char* output, uint32_t offset,
                            uint32_t rateNum, uint32_t rateDen, int32_t delay, uint32_t count,
                            const VornMakeTrack* callerTracks, VornMakeCallback callback) {
  if (!count || !callerTracks) return 0;
  VmkCpuInit();
  Mix mix;
  memset(&mix, 0, sizeof mix);
  Mix* m = &mix;
  m->callback = callback;
  if (const char* failure = ReadHeader(m, input, offset)) return Fail(m, failure);

  if (output == nullptr || snprintf(m->temp, sizeof m->temp, "%s.tmp", output) >= (int)sizeof m->temp)
    return Fail(m, kTempText);
  m->out = KORFileCreate(kBuffer, m->temp);
  if (!m->out) return Fail(m, kTempText);

  m->num = m->hd.rate;
  m->den = m->hd.rateDivisor;
  if (rateNum && rateDen) {
    m->num = rateNum;
    m->den = rateDen;
  }
  m->status.width = m->hd.width;
  m->status.height = m->hd.height;
  m->status.frames = m->hd.frames;
  m->status.rateNum = m->num;
  m->status.rateDen = m->den;
  if (const char* failure = ReadTables(m, count)) return Fail(m, failure);
  if (!ChooseTracks(m, count, callerTracks, delay)) return Fail(m, "Out of memory!");

  int cancel = 0;
  const char* failure = CopyFrames(m, callback, &cancel);
  KORFileClose(m->in);
  m->in = nullptr;
  if (failure) return Fail(m, failure);

  const uint32_t size = WriteHead(m);
  KORFile* out = m->out;
  KORFileFlush(out, 1);
  const int writeFailed = out->write_failed;
  KORFileClose(out);
  m->out = nullptr;
  Release(m);
  if (writeFailed) {
    KORFileErase(m->temp);
    if (callback) callback(2, (VornMakeHandle*)&m->status, "Couldn't write the mixed Vorn file.");
    return 0;
  }
  if (cancel) {
    KORFileErase(m->temp);
    return size;
  }
  const int erased = ReadOnly(output) ? 2 : KORFileErase(output);
  if (erased == 2) {
    char text[700];
    snprintf(text, sizeof text, "Vorn couldn't overwrite, '%s', so the new Vorn file is called: '%s'.",
             output, m->temp);
    if (callback) callback(2, (VornMakeHandle*)&m->status, text);
  } else {
    KORFileRename(output, m->temp);
  }
  return size;
}
