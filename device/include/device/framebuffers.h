// Framebuffer objects and renderbuffers on the hardware side: renderbuffer
// storage, texture attachments prepared for rendering, and the attachments
// of the bound draw and read framebuffers turned into render-target views.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwResourceRecord;
struct HwResourceView;
struct GLFramebufferObject;
struct GLAttachment;
struct GLRenderbufferObject;

// A renderbuffer's hardware record, hung from the GL renderbuffer at its
// first bind: its resource and its render-target or depth-stencil view.
struct HwRenderbuffer {
  HwResourceRecord* holder;
  HwResourceView* view;
};

// Format classes of renderbuffer internal formats.
inline constexpr uint32_t kHwRenderbufferUnsupported = 0;
inline constexpr uint32_t kHwRenderbufferColour = 2;
inline constexpr uint32_t kHwRenderbufferDepth = 3;
inline constexpr uint32_t kHwRenderbufferDepthStencil = 4;
inline constexpr uint32_t kHwRenderbufferStencil = 8;
uint32_t __glQ7ExcRenderbufferFormatClass(uint32_t internalFormat);

// HwContext::drawBufferMap entry of a colour attachment no draw buffer uses.
inline constexpr uint8_t kHwNoDrawBuffer = 0xFF;

// Fills the renderbuffer's samples used and format class; 0 for a format
// that cannot be stored.
uint32_t __glQ7ExcChooseRenderbufferSamples(HwContext* hwc, GLRenderbufferObject* renderbuffer);
uint32_t __glQ7ExcAllocRenderbufferStorage(HwContext* hwc, GLRenderbufferObject* renderbuffer);
void __glQ7ExcFreeRenderbufferStorage(HwContext* hwc, HwRenderbuffer* record);

uint32_t __glQ7ExcPrepareTextureAttachments(GLContext* gc, HwContext* hwc,
                                            GLFramebufferObject* framebuffer);
// (__glQ7ExcMarkRenderedTextures, which the draw sequence calls too, is in
// device/draw_steps.h.)
// The bound draw framebuffer object's views become the draw targets.
void __glQ7ExcBindDrawTargets(GLContext* gc);
void __glQ7ExcReleaseAttachmentTarget(HwContext* hwc, GLFramebufferObject* framebuffer,
                                      uint32_t index);
// The view an attachment renders into or is read from: the texture level's
// layered view or its layer's view, or the renderbuffer's view; null when
// the attachment names nothing with a view.
HwResourceView* __glQ7ExcAttachmentView(GLContext* gc, const GLAttachment* attachment);
bool __glQ7ExcAttachmentHasStencil(GLContext* gc, const GLAttachment* attachment);
// Surface format codes that carry depth and stencil together.
bool __glQ7ExcIsDepthStencilFormat(uint32_t formatCode);
