// WebM / Matroska: one pass of libwebm's parser over the file collects the
// tracks and the position, size, time and key flag of every frame.
#include <stdio.h>
#include <string.h>
#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <new>

#include "korutil/korutil.h"
#include "korutil/webm.h"

namespace {

// Sequential reads through a buffer; skips only move the position.
class FileReader : public webm::Reader {
 public:
  // The reader starts at position 0 with an empty buffer.
  explicit FileReader(MovieFile* f) : f_(f) {}
  // Copies from a 64 KiB window of the file and refills the window at the current position
  // whenever that position falls outside it. It reports completed, partial, or end of file
  // depending on how much was copied.
  webm::Status Read(std::size_t n, std::uint8_t* out, std::uint64_t* got) override {
    *got = 0;
    while (*got < n) {
      if (pos_ >= f_->size) break;
      // The buffer holds the file bytes [bufAt_, bufAt_ + bufLen_). Skips can move pos_ before or
      // beyond that range.
      if (pos_ < bufAt_ || pos_ >= bufAt_ + bufLen_) {
        uint64_t len = f_->size - pos_;
        if (len > sizeof buf_) len = sizeof buf_;
        // A failed read stops the copy, and the bytes copied so far decide the status.
        if (!MovieFileRead(f_, pos_, buf_, (uint32_t)len)) break;
        bufAt_ = pos_;
        bufLen_ = (uint32_t)len;
      }
      // Takes the bytes left in the window after pos_, limited to what the caller still wants.
      uint64_t k = bufAt_ + bufLen_ - pos_;
      if (k > n - *got) k = n - *got;
      memcpy(out + *got, buf_ + (pos_ - bufAt_), (size_t)k);
      *got += k;
      pos_ += k;
    }
    if (*got == n) return webm::Status(webm::Status::kOkCompleted);
    return webm::Status(*got ? webm::Status::kOkPartial : webm::Status::kEndOfFile);
  }
  // Reads nothing; it only moves the position, and never beyond the file's size. This is how frame
  // data is passed over cheaply.
  webm::Status Skip(std::uint64_t n, std::uint64_t* skipped) override {
    const uint64_t left = pos_ < f_->size ? f_->size - pos_ : 0;
    *skipped = n < left ? n : left;
    pos_ += *skipped;
    if (*skipped == n) return webm::Status(webm::Status::kOkCompleted);
    return webm::Status(*skipped ? webm::Status::kOkPartial : webm::Status::kEndOfFile);
  }
  std::uint64_t Position() const override { return pos_; }

 private:
  MovieFile* f_;
  uint64_t pos_ = 0, bufAt_ = 0;
  uint32_t bufLen_ = 0;
  uint8_t buf_[1 << 16];
};

// One entry per frame of a kept track, in file order. ticks are cluster time plus block time,
// before scaling to ns.
struct Frame {
  uint64_t offset;
  int64_t ticks;
  uint32_t size;
  uint32_t track;  // index into the movie's tracks
  uint8_t key;
};

// Parser callbacks fill the movie's tracks and a flat list of frames. Finish must be called after
// the parse to hand the frames out to their tracks.
class Collector : public webm::Callback {
 public:
  Collector(WebmMovie* m, char* why) : m_(m), why_(why) {}
  ~Collector() override { MovieArrayFree(&frames_); }

  webm::Status OnElementBegin(const webm::ElementMetadata& e, webm::Action* action) override {
    // Elements other than the segment and its clusters must lie within the
    // file (a cut-off file still gives what it holds), and no element this
    // reader keeps may be larger than it takes.
    const bool container = e.id == webm::Id::kSegment || e.id == webm::Id::kCluster;
    // Elements of unknown size are let through. The size test is written as a subtraction, so
    // position + size cannot overflow.
    if (!container && e.size != webm::kUnknownElementSize && e.header_size != webm::kUnknownHeaderSize &&
        (e.position > m_->file.size || e.size > m_->file.size - e.position)) {
      MovieWhy(why_, "An element runs past the end of the file.");
      return webm::Status(webm::Status::kInvalidElementSize);
    }
    // Keeps each track's private data at or below 1 MiB, which also bounds the int32 allocation in
    // OnTrackEntry.
    if (e.id == webm::Id::kCodecPrivate && e.size > WEBM_MAX_PRIVATE) {
      MovieWhy(why_, "A track's codec data of %llu bytes is larger than this reader takes.", (unsigned long long)e.size);
      return webm::Status(webm::Status::kInvalidElementSize);
    }
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    // This replaces the 1,000,000 ns default that WebmOpen sets.
    m_->timecodeScale = info.timecode_scale.value();
    // Kept in ticks until Finish scales it, since the scale may arrive in any order relative to
    // this value.
    if (info.duration.is_present()) duration_ = info.duration.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& e) override {
    const uint64_t type = (uint64_t)e.track_type.value();
    // Tracks of other types, tracks beyond 64 and track number 0 are not kept. Their blocks match
    // no entry later and are skipped.
    if ((type != 1 && type != 2) || m_->trackCount >= WEBM_MAX_TRACKS || !e.track_number.value())
      return webm::Status(webm::Status::kOkCompleted);
    WebmTrack* t = &m_->tracks[m_->trackCount];
    memset(t, 0, sizeof *t);
    t->number = e.track_number.value();
    t->type = (uint32_t)type;
    // Codec ids longer than 31 characters are truncated.
    snprintf(t->codec, sizeof t->codec, "%s", e.codec_id.value().c_str());
    const std::vector<uint8_t>& p = e.codec_private.value();
    if (!p.empty()) {
      t->priv = (uint8_t*)kormalloc((int32_t)p.size());
      if (!t->priv) return Fail("Out of memory");
      memcpy(t->priv, p.data(), p.size());
      t->privSize = (uint32_t)p.size();
    }
    // -1 marks a colour value that the file does not state.
    t->matrixCode = t->fullRange = -1;
    if (type == 1 && e.video.is_present()) {
      const webm::Video& v = e.video.value();
      // Sides above 16384 are stored as 0, which WebmFileOpen then rejects.
      t->width = v.pixel_width.value() <= WEBM_MAX_SIDE ? (uint32_t)v.pixel_width.value() : 0;
      t->height = v.pixel_height.value() <= WEBM_MAX_SIDE ? (uint32_t)v.pixel_height.value() : 0;
      if (v.colour.is_present()) {
        const webm::Colour& c = v.colour.value();
        if (c.matrix_coefficients.is_present()) t->matrixCode = (int32_t)c.matrix_coefficients.value();
        const uint64_t range = (uint64_t)c.range.value();
        // Range 1 gives 0 and range 2 gives 1. Any other value leaves -1.
        if (range == 1 || range == 2) t->fullRange = range == 2;
      }
    }
    if (type == 2 && e.audio.is_present()) {
      t->rate = e.audio.value().sampling_frequency.value();
      t->channels = (uint32_t)e.audio.value().channels.value();
    }
    t->codecDelay = e.codec_delay.value();
    // The presence of any ContentEncodings marks the track's frames as unreadable here.
    t->encoded = e.content_encodings.is_present();
    m_->trackCount++;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& c, webm::Action* action) override {
    // Block timecodes are relative to this cluster timecode.
    cluster_ = (int64_t)c.timecode.value();
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& b,
                                  webm::Action* action) override {
    Begin(b, b.is_key_frame);
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& b, webm::Action* action) override {
    // Plain blocks start as non-key. OnBlockGroupEnd may mark them as key afterwards.
    Begin(b, false);
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& g) override {
    // A block that refers to no other is a key frame.
    if (g.references.empty())
      for (uint32_t i = blockFirst_; i < frames_.count; i++) ((Frame*)frames_.data)[i].key = 1;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnFrame(const webm::FrameMetadata& f, webm::Reader* reader, std::uint64_t* left) override {
    // Frames of tracks that were not kept are skipped without being recorded.
    if (blockTrack_ >= 0) {
      if (f.size > 0xFFFFFFFFu) return Fail("A frame is too large.");
      // Fails once all tracks together reach 1 << 24 frames.
      Frame* fr = (Frame*)MovieArrayGrow(&frames_, WEBM_MAX_FRAMES);
      if (!fr) return Fail("The file has too many frames.");
      *fr = {f.position, blockTicks_, (uint32_t)f.size, (uint32_t)blockTrack_, blockKey_};
    }
    std::uint64_t skipped = 0;
    // Frame payloads are skipped, not read; only their position and size are recorded.
    const webm::Status s = reader->Skip(*left, &skipped);
    *left -= skipped;
    return s;
  }

  // Hands the frames to their tracks.
  bool Finish() {
    // Converts the duration from ticks to ns.
    m_->duration = duration_ * (double)m_->timecodeScale;
    const Frame* fr = (const Frame*)frames_.data;
    for (uint32_t k = 0; k < m_->trackCount; k++) {
      WebmTrack* t = &m_->tracks[k];
      uint32_t n = 0;
      // A counting pass sizes each track's arrays, and a second pass fills them, keeping the
      // stored order.
      for (uint32_t i = 0; i < frames_.count; i++) n += fr[i].track == k;
      if (!n) continue;
      // n is at most 1 << 24, so 8 bytes each stays within int32.
      t->offset = (uint64_t*)kormalloc((int32_t)(n * 8ull));
      t->size = (uint32_t*)kormalloc((int32_t)(n * 4ull));
      t->time = (int64_t*)kormalloc((int32_t)(n * 8ull));
      t->key = (uint8_t*)kormalloc((int32_t)n);
      // Arrays already allocated sit in the track, so WebmClose frees them.
      if (!t->offset || !t->size || !t->time || !t->key) return !Fail("Out of memory").completed_ok();
      for (uint32_t i = 0; i < frames_.count; i++) {
        if (fr[i].track != k) continue;
        t->offset[t->count] = fr[i].offset;
        t->size[t->count] = fr[i].size;
        // The product is taken in 128 bits and then cut to int64.
        t->time[t->count] = (int64_t)((__int128)fr[i].ticks * (int64_t)m_->timecodeScale);
        t->key[t->count] = fr[i].key;
        t->count++;
      }
    }
    return true;
  }

 private:
  // Every failure gives kNotEnoughMemory, whatever the text says, so the parse stops and the
  // message in why_ tells the real reason.
  webm::Status Fail(const char* text) {
    MovieWhy(why_, "%s", text);
    return webm::Status(webm::Status::kNotEnoughMemory);
  }

  void Begin(const webm::Block& b, bool key) {
    blockTrack_ = -1;
    // When track numbers repeat, the last matching track wins.
    for (uint32_t k = 0; k < m_->trackCount; k++)
      if (m_->tracks[k].number == b.track_number) blockTrack_ = (int32_t)k;
    // The block's timecode is added to the current cluster's timecode.
    blockTicks_ = cluster_ + b.timecode;
    blockKey_ = key;
    // Records where this block's frames begin in frames_, for the key marking in OnBlockGroupEnd.
    blockFirst_ = frames_.count;
  }

  WebmMovie* m_;
  char* why_;
  MovieArray frames_ = {nullptr, 0, 0, sizeof(Frame)};
  double duration_ = 0;
  int64_t cluster_ = 0, blockTicks_ = 0;
  int32_t blockTrack_ = -1;
  uint8_t blockKey_ = 0;
  uint32_t blockFirst_ = 0;
};

}  // namespace

void WebmClose(WebmMovie* m) {
  if (!m) return;
  MovieFileClose(&m->file);
  for (uint32_t k = 0; k < m->trackCount; k++) {
    WebmTrack* t = &m->tracks[k];
    korfree(t->priv);
    korfree(t->offset);
    korfree(t->size);
    korfree(t->time);
    korfree(t->key);
  }
  memset(m, 0, sizeof *m);
  korfree(m);
}

WebmMovie* WebmOpen(const char* name, char* why) {
  WebmMovie* m = (WebmMovie*)kormalloc(sizeof(WebmMovie));
  if (!m) {
    MovieWhy(why, "Out of memory");
    return nullptr;
  }
  memset(m, 0, sizeof *m);
  // The default scale is 1 ms per tick, used when Info gives none.
  m->timecodeScale = 1000000;
  if (!name || !MovieFileOpen(&m->file, name)) {
    m->file.fd = PLAT_FILE_INVALID;
    MovieWhy(why, "The file cannot be opened.");
    WebmClose(m);
    return nullptr;
  }
  // The EBML magic: anything else is another kind of file.
  uint8_t magic[4];
  if (!MovieFileRead(&m->file, 0, magic, 4) || memcmp(magic, "\x1A\x45\xDF\xA3", 4)) {
    MovieWhy(why, "The file is not a WebM or Matroska file.");
    WebmClose(m);
    return nullptr;
  }
  // Holds the collector's reason, which is copied to why only when opening fails.
  char inner[MOVIE_WHY_SIZE] = "";
  bool ok = false;
  try {
    // Allocated on the heap because the reader carries a 64 KiB buffer.
    FileReader* reader = new FileReader(&m->file);
    Collector collector(m, inner);
    webm::WebmParser parser;
    const webm::Status s = parser.Feed(&collector, reader);
    delete reader;
    // A file cut short keeps the frames before the cut.
    ok = (s.completed_ok() || s.code == webm::Status::kEndOfFile || s.code == webm::Status::kOkPartial) &&
         collector.Finish();
    // A generic message with the parser's status code, used when the collector set no reason.
    if (!ok && !inner[0]) snprintf(inner, sizeof inner, "The file is damaged (error %d).", s.code);
  } catch (const std::bad_alloc&) {
    snprintf(inner, sizeof inner, "Out of memory");
  }
  // snprintf returns a positive count here, so ok becomes false.
  if (ok && m->timecodeScale == 0) ok = !snprintf(inner, sizeof inner, "The file has no time scale.");
  if (!ok) {
    MovieWhy(why, "%s", inner);
    WebmClose(m);
    return nullptr;
  }
  return m;
}

int WebmFindTrack(const WebmMovie* m, uint32_t type, uint32_t n) {
  for (uint32_t i = 0; i < m->trackCount; i++)
    if (m->tracks[i].type == type && n-- == 0) return (int)i;
  return -1;
}

const VdecCodec* WebmVideoCodec(const WebmTrack* t) {
  if (!strcmp(t->codec, "V_VP8")) return &VdecVp8;
  if (!strcmp(t->codec, "V_VP9")) return &VdecVp9;
  if (!strcmp(t->codec, "V_AV1")) return &VdecAv1;
  return nullptr;
}

const AdecCodec* WebmSoundCodec(const WebmTrack* t) {
  if (!strcmp(t->codec, "A_OPUS")) return &AdecOpus;
  if (!strcmp(t->codec, "A_VORBIS")) return &AdecVorbis;
  return nullptr;
}

int64_t WebmTrackLength(const WebmMovie* m, const WebmTrack* t) {
  if (!t->count) return 0;
  // Uses the smallest and largest times, since stored order need not be presentation order.
  int64_t lo = t->time[0], hi = t->time[0];
  for (uint32_t i = 1; i < t->count; i++) {
    if (t->time[i] < lo) lo = t->time[i];
    if (t->time[i] > hi) hi = t->time[i];
  }
  // The last frame lasts as long as the average one. Hostile times may
  // span all of int64: the sum is taken unsigned and capped.
  const uint64_t span = (uint64_t)hi - (uint64_t)lo;
  // The average spacing between frames. For example, 25 frames from 0 to 960 ms give a step of 40
  // ms and a length of 1 s.
  const uint64_t step = t->count > 1 ? span / (t->count - 1) : 0;
  const uint64_t sum = span + step < span ? UINT64_MAX : span + step;
  int64_t length = sum > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)sum;
  // A single frame lasts as long as the segment says.
  if (t->count == 1 && m->duration > 0) length = m->duration < 9.2e18 ? (int64_t)m->duration : INT64_MAX;
  return length;
}
