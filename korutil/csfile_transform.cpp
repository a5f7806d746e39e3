// Transform-coded sound chunks: length, the decoded size, then whole blocks
// of the sound encoder. A decoder keeps all of every block, so a chunk
// holds as many blocks as the sound asked for so far needs, and its decoded
// size is the blocks' full output. Nothing is written while the blocks
// already made cover what was asked for.
#include "korutil/csfile.h"
#include "vornmake/audioenc.h"

int32_t CSFilePutTransform(CSFile* c, uint32_t n) {
  VmkAudioEnc* e = (VmkAudioEnc*)c->transform;
  // The sound asked for never goes past lead-in and pass; the blocks then
  // take what is left of the input (it runs an overlap ahead of them).
  uint64_t want = n;
  if (!c->loopAll) {
    const uint64_t all = (uint64_t)c->leadIn + c->pass;
    want = c->asked >= all ? 0 : all - c->asked < want ? all - c->asked : want;
  }
  c->asked += want;
  c->owed += (int64_t)want;
  if (c->owed <= 0) return 0;
  KORFile* f = c->file;
  const uint32_t start = KORFileGetPos(f);
  KORFilePut32(f, 0);
  KORFilePut32(f, 0);
  const uint32_t full = (e->geo.n - e->geo.overlap) * 2;
  uint32_t decoded = 0;
  // The encoder takes its input an overlap ahead of what blocks give back,
  // so the last block may get no new sound: it releases the held-back end.
  while (c->owed > 0) {
    const uint32_t left = CSFileAvailable(c);
    uint32_t room;
    int16_t* in = VmkAudioEncInput(e, &room);
    const uint32_t k = room < left ? room : left;
    CSFileGather(c, (uint8_t*)in, k);
    uint32_t length, pcm;
    const uint8_t* block = VmkAudioEncBlock(e, c->quality, k, &length, &pcm);
    KORFilePut(f, block, (int32_t)length);
    decoded += full;
    c->owed -= full;
  }
  const uint32_t end = KORFileGetPos(f);
  KORFileSetPos(f, start + 4);
  KORFilePut32(f, decoded);
  KORFileSetPos(f, end);
  c->decoded = decoded;
  return (int32_t)CSFileFinishChunk(c, start);
}
