// Input kinds whose readers live elsewhere: Wender files. Until the
// Wender decoder is part of the library the kind accepts no file.
#include "korutil/gfile_internal.h"

static int NotAvailable(GState*, const char*) { return GK_NOT_MINE; }
static bool NoFrame(GState*, uint32_t) { return false; }

const GKind GKindWender = {GFILE_WENDER, "Wender", ".wdr", NotAvailable, NoFrame, nullptr, nullptr};
