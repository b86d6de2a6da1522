// The flush, texture-from-drawable and image operations behind a screen's
// extension records, until drawables and images are built: the loader finds
// the records it binds, flushing does nothing and no image is ever made.
#include "driver/screen.h"

void __driFlushDrawable(DriDrawable*) {}
void __driInvalidateDrawable(DriDrawable*) {}
void __driFlushWithFlags(DriContext*, DriDrawable*, unsigned, enum __DRI2throttleReason) {}
void __driSetTexBuffer(DriContext*, int, DriDrawable*) {}
void __driSetTexBuffer2(DriContext*, int, int, DriDrawable*) {}
void __driReleaseTexBuffer(DriContext*, int, DriDrawable*) {}

__DRIimage* __driImageFromName(DriScreen*, int, int, int, int, int, void*) { return nullptr; }
__DRIimage* __driImageFromRenderbuffer(DriContext*, int, void*) { return nullptr; }
void __driImageDestroy(__DRIimage*) {}
__DRIimage* __driImageCreate(DriScreen*, int, int, int, unsigned int, void*) { return nullptr; }
unsigned char __driImageQuery(__DRIimage*, int, int*) { return 0; }
__DRIimage* __driImageDup(__DRIimage*, void*) { return nullptr; }
unsigned char __driImageValidateUsage(__DRIimage*, unsigned int) { return 0; }
__DRIimage* __driImageFromNames(DriScreen*, int, int, int, int*, int, int*, int*, void*) {
  return nullptr;
}
__DRIimage* __driImageFromPlanar(__DRIimage*, int, void*) { return nullptr; }
__DRIimage* __driImageFromTexture(DriContext*, int, unsigned, int, int, unsigned*, void*) {
  return nullptr;
}
__DRIimage* __driImageFromFds(DriScreen*, int, int, int, int*, int, int*, int*, void*) {
  return nullptr;
}
__DRIimage* __driImageFromDmaBufs(DriScreen*, int, int, int, int*, int, int*, int*,
                                  enum __DRIYUVColorSpace, enum __DRISampleRange,
                                  enum __DRIChromaSiting, enum __DRIChromaSiting,
                                  unsigned* error, void*) {
  if (error) *error = __DRI_IMAGE_ERROR_BAD_ALLOC;
  return nullptr;
}
void __driImageBlit(DriContext*, __DRIimage*, __DRIimage*, int, int, int, int, int, int, int,
                    int, int) {}
int __driImageGetCaps(DriScreen*) { return 0; }
void* __driImageMap(DriContext*, __DRIimage*, int, int, int, int, unsigned int, int*, void**) {
  return nullptr;
}
void __driImageUnmap(DriContext*, __DRIimage*, void*) {}
__DRIimage* __driImageCreateWithModifiers(DriScreen*, int, int, int, const uint64_t*,
                                          const unsigned int, void*) {
  return nullptr;
}
__DRIimage* __driImageFromDmaBufs2(DriScreen*, int, int, int, uint64_t, int*, int, int*, int*,
                                   enum __DRIYUVColorSpace, enum __DRISampleRange,
                                   enum __DRIChromaSiting, enum __DRIChromaSiting,
                                   unsigned* error, void*) {
  if (error) *error = __DRI_IMAGE_ERROR_BAD_ALLOC;
  return nullptr;
}
unsigned char __driImageQueryFormats(DriScreen*, int, int*, int* count) {
  if (count) *count = 0;
  return 0;
}
unsigned char __driImageQueryModifiers(DriScreen*, int, int, uint64_t*, unsigned int*, int* count) {
  if (count) *count = 0;
  return 0;
}
unsigned char __driImageQueryModifierAttribs(DriScreen*, uint32_t, uint64_t, int, uint64_t*) {
  return 0;
}
__DRIimage* __driImageFromRenderbuffer2(DriContext*, int, void*, unsigned* error) {
  if (error) *error = __DRI_IMAGE_ERROR_BAD_ALLOC;
  return nullptr;
}
