// The output writer: the table of output back ends behind OGFile (FLIC,
// AVI, numbered still images) and the helpers they share.
#pragma once

#include <stdint.h>

#include "korutil/korutil.h"

struct OGFileOps {
  // Opens the output (og's kind, depth, size, rate and name are set, the
  // overwrite question answered); false after reporting.
  bool (*create)(OGFile* og, uint32_t flags);
  // One frame in the caller's form (see OGFilePut).
  void (*put)(OGFile* og, const uint8_t* pixels, const uint8_t* palette);
  // Finishes; returns the bytes written, 0 (and nothing left under the
  // name) when og->error is set.
  uint32_t (*close)(OGFile* og);
};

extern const OGFileOps OGFileFlic;
extern const OGFileOps OGFileImage;
extern const OGFileOps OGFileAvi;

// A creation failure: the reason (when there is one) as information, then
// the writer's message at level 2.
void OGFileFail(OGFile* og, const char* reason, const char* message);

// The overwrite rule: true when `name` may be written; a refusal reports a
// null text at level 3.
bool OGFileMayWrite(OGFile* og, const char* name, uint32_t flags);
// The temporary beside `name` that a writer fills (KOR_PATH_SIZE bytes);
// false when the name is too long.
bool OGFileTempName(const char* name, char* temp);
// Renames the temporary over the name when `keep`, else (or when that
// fails) removes it; true when the name now holds the output.
bool OGFileCommit(const char* temp, const char* name, bool keep);

// Fills `rows` (height rows `step` bytes apart, the first being the
// picture's top row) at depth 8 or 24 from a frame in the caller's form:
// true-colour pixels give their first three bytes, 8-bit pixels at depth 24
// their palette colour (blue, green, red), 8-bit pixels at depth 8 are
// copied.
void OGFileFillRows(const OGFile* og, const uint8_t* pixels, const uint8_t* palette, uint8_t* top,
                    int32_t step, int32_t depth);
