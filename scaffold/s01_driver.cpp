// Drawable and buffer operations whose own code comes later.
#include "driver/dri_driver.h"

bool __driDrawableCreate(DriScreen*, DriDrawable*, const DriConfig*, bool) { return false; }
void __driDrawableDestroy(DriDrawable*) {}
DriBuffer* __driBufferAllocate(DriScreen*, unsigned, unsigned, int, int) { return nullptr; }
void __driBufferRelease(DriScreen*, DriBuffer*) {}

#include "driver/drawable_hooks.h"

void __driFlushFrontBuffer(GLContext*) {}
int __driRefreshDrawable(GLDrawable*) { return 0; }

#include "driver/screen_bo.h"

// Screens have no buffer manager until screen initialisation exists.
bool __driImportBufferFromFd(DriScreen*, int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t*) {
  return false;
}
void __driReleaseBufferHandle(DriScreen*, uint32_t) {}
