// The console host has no dialog controls to change during a run.
#include "launch/launch_platform.h"

namespace zbx {

void enableDialogItem(void*, int, int) {}
void showDialogItem(void*, int, int) {}
void minimizeWindow(void*) {}

// POSIX file systems have no alternate streams; a browser's xattrs on the
// stub do not translate into anything the started program is checked by.
void propagateDownloadMark(const char*, const char*) {}

}  // namespace zbx
