// Input kinds whose readers live elsewhere: Wender files and the AVI and
// QuickTime movie readers. Until their readers are part of the library
// these kinds accept no file.
#include "korutil/gfile_internal.h"

static int NotAvailable(GState*, const char*) { return GK_NOT_MINE; }
static bool NoFrame(GState*, uint32_t) { return false; }

const GKind GKindWender = {GFILE_WENDER, "Wender", ".wdr", NotAvailable, NoFrame, nullptr, nullptr};
const GKind GKindAviMovie = {GFILE_AVI, "AVI", ".avi", NotAvailable, NoFrame, nullptr, nullptr};
const GKind GKindQtMovie = {GFILE_QT, "QuickTime", ".mov", NotAvailable, NoFrame, nullptr, nullptr};
