// Movie inputs of kor convert through the MOV/MP4 and WebM readers.
#include "kor/movie_source.h"

#include <string.h>

#include "korutil/qt.h"
#include "korutil/webm.h"

// The QuickTime decoder is tried, then the WebM one, and the first to open copies its size, rate
// and sound flag into m. When both fail, *tried and why are set if QtOpen accepts the file, with
// the QuickTime reason, or if the WebM reason is not one of the two messages meaning the file is
// not WebM or cannot be opened.
bool KorMovieOpen(KorMovie* m, const char* name, char* why, bool* tried) {
  memset(m, 0, sizeof *m);
  *tried = false;
  char whyQt[MOVIE_WHY_SIZE] = "", whyWebm[MOVIE_WHY_SIZE] = "";
  if (QTFile* q = QTFileOpenWhy(name, whyQt)) {
    m->qt = q;
    m->width = (uint32_t)q->width, m->height = (uint32_t)q->height, m->frames = (uint32_t)q->frames;
    m->rateNum = (uint32_t)q->rateNum, m->rateDen = (uint32_t)q->rateDen, m->hasSound = q->hasSound;
    return true;
  }
  if (WebmFile* w = WebmFileOpen(name, whyWebm)) {
    m->webm = w;
    m->width = (uint32_t)w->width, m->height = (uint32_t)w->height, m->frames = (uint32_t)w->frames;
    m->rateNum = (uint32_t)w->rateNum, m->rateDen = (uint32_t)w->rateDen, m->hasSound = w->hasSound;
    return true;
  }
  // A movie's own trouble is worth telling; other files are no movies.
  QtMovie* qm = QtOpen(name, nullptr);
  if (qm) {
    *tried = true;
    strcpy(why, whyQt);
    QtClose(qm);
  } else if (strcmp(whyWebm, "The file is not a WebM or Matroska file.") && strcmp(whyWebm, "The file cannot be opened.")) {
    *tried = true;
    strcpy(why, whyWebm);
  }
  return false;
}

// m->qt picks the QuickTime decoder, which has no failure return here, so that path always returns
// true.
bool KorMovieRead(KorMovie* m, uint8_t* bgra, char* why) {
  const uint8_t* src;
  int32_t pitch;
  if (m->qt) {
    QTFile* q = (QTFile*)m->qt;
    QTFileGet(q);
    src = q->picture, pitch = q->pitch;
    // Each 8-bit index selects a 4-byte palette entry; the first three bytes are copied and alpha
    // is set to 255.
    if (q->depth == 8) {  // palette pictures: through their palette
      for (uint32_t y = 0; y < m->height; y++)
        for (uint32_t x = 0; x < m->width; x++) {
          const uint8_t* c = q->palette + 4 * src[(size_t)y * pitch + x];
          uint8_t* o = bgra + 4 * ((size_t)y * m->width + x);
          o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
        }
      return true;
    }
  } else {
    WebmFile* w = (WebmFile*)m->webm;
    if (!WebmFileGet(w, why)) return false;
    src = w->picture, pitch = w->pitch;
  }
  // Rows are copied one at a time because the source pitch may be wider than width * 4.
  for (uint32_t y = 0; y < m->height; y++) memcpy(bgra + (size_t)y * m->width * 4, src + (size_t)y * pitch, (size_t)m->width * 4);
  return true;
}

void KorMovieClose(KorMovie* m) {
  QTFileClose((QTFile*)m->qt);
  WebmFileClose((WebmFile*)m->webm);
  // m is left zeroed after both decoders are closed.
  memset(m, 0, sizeof *m);
}
