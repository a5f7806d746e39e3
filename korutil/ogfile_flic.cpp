// OGFile kind 0: an FLC animation through the FLIC writer, of the width
// rounded up to 4 (the padding columns are black).
#include <stdio.h>
#include <string.h>

#include "korutil/flic.h"
#include "korutil/ogfile.h"
#include "platform/plat.h"

namespace {

struct FlicOut {
  char name[KOR_PATH_SIZE], temp[KOR_PATH_SIZE];
  int watch;        // the temporary's slot in the process's list (-1 none)
  uint32_t width;   // of the animation
  uint8_t* frame;   // width x height
};

bool Create(OGFile* og, uint32_t flags) {
  FlicOut* f = (FlicOut*)kormalloc(sizeof(FlicOut));
  if (!f) {
    OGFileFail(og, nullptr, "Out of memory.");
    return false;
  }
  memset(f, 0, sizeof *f);
  // The name has room for the extension (OGFileCreate keeps it short).
  if ((size_t)snprintf(f->name, sizeof f->name, "%s%s", og->name, HasExtension(og->name) ? "" : ".flc") >= sizeof f->name)
    f->name[0] = 0;
  f->width = (og->width + 3) & ~3u;
  if (!OGFileMayWrite(og, f->name, flags)) {
    korfree(f);
    return false;
  }
  char reason[KOR_PATH_SIZE + 64] = "";
  bool ok = true;
  if ((f->width > KOR_FLIC_MAX_SIDE || og->height > KOR_FLIC_MAX_SIDE)) {
    snprintf(reason, sizeof reason, "FLIC animations are at most %u pixels wide and high.", KOR_FLIC_MAX_SIDE);
    ok = false;
  } else if (ok && !OGFileTempName(f->name, f->temp)) {
    snprintf(reason, sizeof reason, "The output name is too long.");
    ok = false;
  }
  // Listed so that a program ended by a signal removes it too.
  f->watch = ok ? PlatOutputWatch(f->temp) : -1;
  if (ok) {
    f->frame = (uint8_t*)kormalloc((int32_t)(f->width * og->height));
    if (f->frame) memset(f->frame, 0, (size_t)f->width * og->height);
    // The frame period in 10-us units, as a negative rate value.
    uint64_t period = 100000ull * og->rateDen / og->rateNum;
    period = period < 1 ? 1 : period > 0x7FFFFFFF ? 0x7FFFFFFF : period;
    if (f->frame) og->flic = KOROFlicCreate(f->temp, (int32_t)f->width, (int32_t)og->height, -(int32_t)period);
    if (!og->flic) snprintf(reason, sizeof reason, "'%s' cannot be created.", f->temp);
    ok = og->flic != nullptr;
  }
  if (!ok) {
    OGFileFail(og, reason, "Error creating the output flic.");
    PlatOutputUnwatch(f->watch);
    korfree(f->frame);
    korfree(f);
    return false;
  }
  og->priv = f;
  strcpy(og->description, f->name);
  return true;
}

void Put(OGFile* og, const uint8_t* pixels, const uint8_t* palette) {
  FlicOut* f = (FlicOut*)og->priv;
  OGFileFillRows(og, pixels, palette, f->frame, (int32_t)f->width, 8);
  if (!KOROFlicPutNext(og->flic, f->frame, palette)) og->error = 1;
  og->bytes = KORFileGetPos(og->flic->file);
}

uint32_t Close(OGFile* og) {
  FlicOut* f = (FlicOut*)og->priv;
  uint32_t size = KOROFlicClose(og->flic);
  og->flic = nullptr;
  if (!OGFileCommit(f->temp, f->name, size && !og->error)) size = 0;
  PlatOutputUnwatch(f->watch);
  korfree(f->frame);
  korfree(f);
  og->priv = nullptr;
  return size;
}

}  // namespace

const OGFileOps OGFileFlic = {Create, Put, Close};
