// The flush and texture-from-drawable operations behind a screen's extension
// records, until drawables are built: the loader finds the records it binds
// and flushing does nothing.
#include "driver/screen.h"

void __driFlushDrawable(DriDrawable*) {}
void __driInvalidateDrawable(DriDrawable*) {}
void __driFlushWithFlags(DriContext*, DriDrawable*, unsigned, enum __DRI2throttleReason) {}
void __driSetTexBuffer(DriContext*, int, DriDrawable*) {}
void __driSetTexBuffer2(DriContext*, int, int, DriDrawable*) {}
void __driReleaseTexBuffer(DriContext*, int, DriDrawable*) {}
