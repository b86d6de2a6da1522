// Framebuffer objects on the hardware side, until they are built: no
// attachment has a view and nothing is bound.
#include "device/framebuffers.h"

uint32_t __glQ7ExcChooseRenderbufferSamples(HwContext*, GLRenderbufferObject*) { return 0; }
uint32_t __glQ7ExcAllocRenderbufferStorage(HwContext*, GLRenderbufferObject*) { return 0; }
void __glQ7ExcFreeRenderbufferStorage(HwContext*, HwRenderbuffer*) {}
uint32_t __glQ7ExcPrepareTextureAttachments(GLContext*, HwContext*, GLFramebufferObject*) {
  return 1;
}
void __glQ7ExcBindDrawTargets(GLContext*) {}
void __glQ7ExcReleaseAttachmentTarget(HwContext*, GLFramebufferObject*, uint32_t) {}
HwResourceView* __glQ7ExcAttachmentView(GLContext*, const GLFramebufferAttachment*) {
  return nullptr;
}
bool __glQ7ExcAttachmentHasStencil(GLContext*, const GLFramebufferAttachment*) { return false; }
bool __glQ7ExcIsDepthStencilFormat(uint32_t code) { return code == 20 || code == 45 || code == 135; }
