// The video stepper: samples to the decoder in decode order, the wanted
// picture converted to 32-bit pixels.
#include "korutil/vdec.h"

#include <string.h>

#include "korutil/korutil.h"

// Only matrix codes 1, 5 and 6 count as stated by the picture; any other falls back to the
// container's code. A track height of 0 hands the picture's own height to KorYuvMatrixOf. A
// negative fullRange means unstated; the container's flag then counts only when positive, so its
// -1 gives limited range.
void VdecColour(const Vdec* d, int32_t matrixCode, int32_t fullRange, KorYuvPicture* p) {
  const bool stated = matrixCode == 1 || matrixCode == 5 || matrixCode == 6;
  p->matrix = KorYuvMatrixOf(stated ? matrixCode : d->matrixCode, d->height ? d->height : p->height);
  p->fullRange = fullRange >= 0 ? fullRange : d->fullRange > 0;
}

bool VdecStepperOpen(VdecStepper* s, char* why) {
  s->shown = 0;
  s->next = 0;
  s->sent = 0;
  s->draining = 0;
  s->failed = 0;
  // On refusal codec is cleared, so Show reports no decoder and Close skips close.
  if (!s->dec.codec->open(&s->dec, why)) {
    s->dec.codec = nullptr;
    return false;
  }
  return true;
}

void VdecStepperClose(VdecStepper* s) {
  if (s->dec.codec) s->dec.codec->close(&s->dec);
  s->dec.codec = nullptr;
  // Close may follow a failed open: only a codec that is still set gets closed.
  korfree(s->data);
  s->data = nullptr;
  s->dataSize = 0;
}

// The last sync sample at or before `sample`.
static uint32_t SyncBefore(const VdecTrack* t, uint32_t sample) {
  // Without a key table every sample is a sync sample.
  if (!t->key) return sample;
  // Counts i from sample down to 0 inclusive without unsigned wrap; when none is marked, 0 is
  // returned.
  for (uint32_t i = sample + 1; i-- > 0;)
    if (t->key[i]) return i;
  return 0;
}

static void Restart(VdecStepper* s, uint32_t from) {
  // The decoder is flushed only when it has been given something since the last restart.
  if (s->sent || s->draining) s->dec.codec->flush(&s->dec);
  s->next = from;
  s->sent = 0;
  s->draining = 0;
  s->failed = 0;
}

bool VdecStepperShow(VdecStepper* s, uint32_t sample, char* why) {
  const VdecTrack* t = &s->track;
  if (!s->dec.codec) return MovieWhy(why, "The video cannot be decoded.");
  if (sample >= t->count) return MovieWhy(why, "No such sample.");
  if (!t->size[sample]) return true;  // nothing stored: the picture before stays
  const int64_t target = t->pts[sample];
  if (s->shown && s->shownPts == target) return true;
  const uint32_t sync = SyncBefore(t, sample);
  // Starts again from the sync sample when the last attempt failed, when the sync sample lies past
  // next (jumping ahead beats decoding everything between), when the wanted time is before the
  // picture held, or when draining has begun past the wanted sample.
  if (s->failed || sync > s->next || (s->shown && target < s->shownPts) || (s->draining && sample < s->next))
    Restart(s, sync);
  // Each sample is sent once and gives at most a few pictures: the loop
  // ends well within this many turns.
  for (uint64_t turns = 4 * (uint64_t)t->count + 64; turns; turns--) {
    KorYuvPicture p;
    int64_t pts;
    if (s->dec.codec->receive(&s->dec, &p, &pts)) {
      // The first picture at or after the wanted time is shown, so a time no picture carries
      // yields the next one.
      if (pts < target) continue;  // before the wanted one: dropped unconverted
      if (!KorYuvToBgra(&p, s->picture, s->pitch, s->width, s->height)) return MovieWhy(why, "Out of memory");
      s->shown = 1;
      s->shownPts = pts;
      return true;
    }
    // Draining with nothing received means the decoder is empty; the loop ends in the failure
    // below.
    if (s->draining) break;
    if (s->next >= t->count) {
      // `!(s->failed = 1)` marks the failure and returns false, so the next call restarts.
      if (!s->dec.codec->send(&s->dec, nullptr, 0, 0, why)) return !(s->failed = 1);
      s->draining = 1;
      continue;
    }
    const uint32_t i = s->next++;
    const uint32_t size = t->size[i];
    // Samples with nothing stored are never sent.
    if (!size) continue;
    if (size > VDEC_MAX_SAMPLE) return MovieWhy(why, "A frame of %u bytes is larger than this reader takes.", size);
    if (!MovieRoom(&s->data, &s->dataSize, size, why)) return false;
    if (!MovieFileRead(t->file, t->offset[i], s->data, size)) return MovieWhy(why, "A frame cannot be read.");
    s->sent = 1;
    if (!s->dec.codec->send(&s->dec, s->data, size, t->pts[i], why)) return !(s->failed = 1);
  }
  return MovieWhy(why, "The decoder gave no picture for frame %u.", sample + 1);
}
