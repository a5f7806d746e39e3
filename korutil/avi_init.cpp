// KORAVIInit: the AVI reader needs no process-wide set-up beyond its
// constant tables, which are built here once so that later opens on any
// thread find them ready.
#include "korutil/jpegframe.h"
#include "korutil/korutil.h"

extern "C" void KORAVIInit(void) { JpegStandardTable(0); }
