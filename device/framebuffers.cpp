// Framebuffer objects and renderbuffers on the hardware side: renderbuffer
// storage with its sample count and format class, attached texture levels
// prepared for rendering (usage, storage, views, residency), the draw
// targets and read surfaces bound from a framebuffer object's attachments,
// and the hooks that follow binding and attachment changes.
#include "device/framebuffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "context_access.h"
#include "fb_levels.h"
#include "device/hooks.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/render_targets.h"
#include "device/resource_views.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_create.h"
#include "pixel/tex_format.h"
#include "platform/hwdevice.h"

namespace {

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;
using namespace fblevels;


// Surface format code of R8G8B8A8 unorm: a GL_RGB8 renderbuffer stored in
// it reads its alpha as one.
constexpr uint32_t kFormatRGBA8 = 28;

// Chips whose renderbuffers take 4 or 8 samples by the request, and the
// chip code among them that never multisamples a renderbuffer.
constexpr uint32_t kChipIdA = 18, kChipIdB = 22, kChipIdC = 23;
constexpr uint32_t kChipCodeNoMultisample = 89;
// The chip code on which a request of 8 samples is stored with 4.
constexpr uint32_t kChipCodeHalfOf8 = 91;

// ---- format classes ------------------------------------------------------------------

struct FormatClassRange {
  // Both ends belong to the range, so a single enum is written with first equal to last.
  uint32_t first, last;
  uint32_t formatClass;
};
// Matching is by enum value, so a row needs first to be the smaller number even where the names
// read the other way: GL_RGBA32F is 0x8814 and GL_RGB32F is 0x8815. Every value between the two
// ends gets the row's class, so check the enum's neighbours before widening a row.
constexpr FormatClassRange kFormatClasses[] = {
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX, kHwRenderbufferStencil},
    {GL_STENCIL_INDEX1, GL_STENCIL_INDEX16, kHwRenderbufferStencil},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, kHwRenderbufferDepth},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, kHwRenderbufferDepth},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT32F, kHwRenderbufferDepth},
    {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, kHwRenderbufferDepthStencil},
    {GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, kHwRenderbufferDepthStencil},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, kHwRenderbufferDepthStencil},
    {GL_RGB, GL_RGBA, kHwRenderbufferColour},
    {GL_R3_G3_B2, GL_R3_G3_B2, kHwRenderbufferColour},
    {GL_RGB4, GL_RGBA16, kHwRenderbufferColour},
    {GL_R8, GL_RG32UI, kHwRenderbufferColour},
    {GL_RGBA32F, GL_RGB32F, kHwRenderbufferColour},
    {GL_RGBA16F, GL_RGBA16F, kHwRenderbufferColour},
    {GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, kHwRenderbufferColour},
    {GL_SRGB, GL_SRGB8_ALPHA8, kHwRenderbufferColour},
    {GL_RGB565, GL_RGB565, kHwRenderbufferColour},
    {GL_RGBA32UI, GL_RGB32UI, kHwRenderbufferColour},
    {GL_RGBA16UI, GL_RGB16UI, kHwRenderbufferColour},
    {GL_RGBA8UI, GL_RGB8UI, kHwRenderbufferColour},
    {GL_RGBA32I, GL_RGB32I, kHwRenderbufferColour},
    {GL_RGBA16I, GL_RGB16I, kHwRenderbufferColour},
    {GL_RGBA8I, GL_RGB8I, kHwRenderbufferColour},
    {GL_RGB10_A2UI, GL_RGB10_A2UI, kHwRenderbufferColour},
};

// The bind mask a renderbuffer's resource gets by class: its view binds
// it as that kind of target, and freeing it finds it bound so.
uint64_t bindOfClass(uint32_t formatClass) {
  // A class without a case here gives 0, which allocStorage takes as a sign that nothing can be
  // stored.
  switch (formatClass) {
    case kHwRenderbufferColour: return kCilFlagBindRenderTarget;
    case kHwRenderbufferDepth: return kCilFlagBindDepth;
    case kHwRenderbufferDepthStencil: return kCilFlagBindDepth | kCilFlagBindStencil;
    case kHwRenderbufferStencil: return kCilFlagBindStencil;
    default: return 0;
  }
}

// Reads one word of the chip identity. Without an identity block the answer is 0, which matches
// none of the chip ids or codes tested here, so samplesFor falls through to its general rule.
uint32_t chipWord(const HwContext* hwc, uint32_t word) {
  const uint32_t* identity = hwc->head.device.chipIdentity;
  return identity ? __atomic_load_n(&identity[word], __ATOMIC_RELAXED) : 0;
}

// Turns a requested sample count into the stored one; zero and negative requests both count as 0.
uint32_t samplesFor(const HwContext* hwc, int32_t requested) {
  const uint32_t n = requested > 0 ? uint32_t(requested) : 0;
  const uint32_t chip = chipWord(hwc, kChipIdentityChipIdWord);
  if (chip == kChipIdA || chip == kChipIdB || chip == kChipIdC) {
    // The chip code is looked at only after the chip id matched, so the same code on another chip
    // id has no effect here.
    if (chipWord(hwc, kChipIdentityCodeWord) == kChipCodeNoMultisample) return 0;
    // On these chips small requests are kept and larger ones rounded up: 1 stays 1, 2 stays 2, 3
    // becomes 4, 5 becomes 8. A request above 8 passes through unchanged.
    if (n <= 2) return n;
    if (n <= 4) return 4;
    if (n <= 8) return 8;
    return n;
  }
  // The other chips know two outcomes: 0 or 1 gives 0, and 2 or more gives 4, so a request of 16
  // is also stored with 4.
  return n < 2 ? 0 : 4;
}

// Writes the outcome to samples and leaves requestedSamples alone, so a later storage call starts
// again from what was asked for. The class is returned so that the caller can stop on a format
// without one.
uint32_t chooseSamples(HwContext* hwc, GLRenderbufferObject* rb, int32_t requested) {
  rb->samples = int32_t(samplesFor(hwc, requested));
  rb->formatClass = __glQ7ExcRenderbufferFormatClass(rb->internalFormat);
  return rb->formatClass;
}

// Number of contexts sharing the name table, at least 1 even without a table or with a count of
// zero. It becomes the binding row count of a renderbuffer's resource.
uint32_t shareCount(const GLNameTable* names) {
  return names && names->refCount > 0 ? uint32_t(names->refCount) : 1;
}

// ---- attached texture levels ------------------------------------------------------

uint32_t formatIdOf(const GLTextureImage* image) {
  // An image without a format yields kHwNoTexFormat, on which prepareTexture gives up before it
  // creates or changes anything.
  return image && image->format ? image->format->id : kHwNoTexFormat;
}

// Images whose one layout holds depth and stencil: attaching them to the
// depth and to the stencil point makes them renderable as both.
bool combinedDepthStencil(const GLTextureImage* image) {
  return image && image->format && image->format->glFormat == GL_DEPTH_STENCIL;
}

// Relies on the attachment order: colour points come first, then depth is tested by name, and what
// remains is taken as stencil. A new kind of attachment point would need its own test before the
// last line.
uint8_t requiredUsage(uint32_t index) {
  if (index < kColourAttachments) return kHwTexUsageCreated | kHwTexUsageColour;
  if (index == kGLDepthAttachment) return kHwTexUsageCreated | kHwTexUsageDepth;
  return kHwTexUsageCreated | kHwTexUsageStencil;
}

// Gives a level record the slice-view list its image needs when it has none.
bool ensureSlices(HwContext* hwc, HwTexLevel* r, const GLTextureImage* image, bool volume) {
  // An existing list is kept at its old length even if the image has another depth by now, which
  // is why the caller compares the slice with sliceCount before indexing.
  if (r->slices) return true;
  // A volume level of depth 8 gets eight records; a level of another kind of texture gets one per
  // face record, whatever its depth.
  const uint32_t count = volume && image->depth > 1 ? uint32_t(image->depth) : 1;
  r->slices = static_cast<HwTexSliceView*>(zeroAlloc(hwc, count, sizeof(HwTexSliceView)));
  // The count follows the allocation, so a failed one leaves a null list with count 0 and a later
  // call tries again.
  r->sliceCount = r->slices ? count : 0;
  return r->slices != nullptr;
}

// Brings a non-resident level of a face to the GPU: its staged CPU image or
// the buffer its record remembers is copied first; a level with neither has
// nothing to upload and counts as current on both sides.
void makeResident(GLContext* gc, HwContext* hwc, GLTextureObject* t, uint32_t face,
                  uint32_t level) {
  HwTexture* hw = t->hwTexture;
  // One bit per level in the face's mask, so level 3 is 0x8; the level has to stay below 32 for
  // the shift to be defined.
  const uint32_t bit = 1u << level;
  if (!hw->residentMasks || (hw->residentMasks[face] & bit)) return;
  GLTextureImage* image = __glQ7ExcTextureImage(t, face, level);
  const HwTexLevel* r = levelRecord(hw, face, level);
  if (!image) return;
  // Staged data can sit in the image's CPU storage or in a buffer remembered by the level record;
  // either one means the level must be uploaded before it is drawn to, or that content would be
  // lost.
  if (image->storage || (r && r->pendingBuffer)) {
    const bool ok = t->targetIndex == kKind3D
                        ? __glQ7ExcFlushStagedVolume(gc, hwc, t, nullptr, level)
                        : __glQ7ExcFlushStagedLevel(gc, hwc, t, nullptr, face, level);
    // The resident bit stays clear after a failed flush, so the next preparation of this
    // attachment tries the upload again.
    if (!ok) return;
    hw->residentMasks[face] |= bit;
    // The CPU copy is let go only after the flush succeeded, because until then it may be the sole
    // holder of the content.
    __glQ7ExcReleaseCpuCopy(gc, t, face, level);
  } else {
    hw->residentMasks[face] |= bit;
    if (t->cpuCopyMasks) t->cpuCopyMasks[face] |= bit;
  }
}

// Prepares one texture attachment for rendering: the texture's usage for
// the point, the view wanted for the level (or layer), the storage and the
// view themselves, and the level's content on the GPU.
void prepareTexture(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                    const GLAttachment& a, uint32_t index) {
  AttachedLevel l;
  // Nothing has been touched up to here, so an attachment that names no usable level leaves the
  // texture as it was.
  if (!attachedLevel(texture, a, &l)) return;
  const bool volume = texture->targetIndex == kKind3D;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, l.face, l.level);
  const uint32_t formatId = formatIdOf(image);
  if (formatId == kHwNoTexFormat) return;
  // The hardware record is made on first use. The test below covers a failed creation.
  if (!texture->hwTexture) __glQ7ExcCreateTexture(gc, texture);
  HwTexture* hw = texture->hwTexture;
  if (!hw) return;
  uint32_t alphaFill = 0;
  __glQ7ExcNeedsAlphaFill(image, &alphaFill);

  const uint8_t required = requiredUsage(index);
  bool changed = false;
  if (hw->usage != required) {
    // A combined image gathers usages: after the depth point it has created and depth, and the
    // stencil point adds stencil. Going back to depth then finds the usage different from
    // required, but the union equals what is stored, so changed stays false and the storage is not
    // prepared again. Other images have their usage replaced by the point's own.
    const uint8_t usage = combinedDepthStencil(image) ? uint8_t(hw->usage | required) : required;
    changed = usage != hw->usage;
    hw->usage = usage;
  }

  // A layered attachment keeps its whole-level view in the record of face 0; otherwise the record
  // of the attached face is used.
  HwTexLevel* r = levelRecord(hw, l.layered ? 0 : l.face, l.level);
  if (!r) return;
  if (l.layered) {
    // The wanted marks are set before the storage steps below, so they are already in the level
    // records when storage is allocated or prepared for rendering.
    r->levelViewWanted = 1;
  } else {
    if (!ensureSlices(hwc, r, image, volume) || l.slice >= r->sliceCount) return;
    r->slices[l.slice].wanted = 1;
  }

  // The storage has to reach at least the attached level: with lastLevel 0 and level 2 attached,
  // last is 2.
  const int32_t last = texture->lastLevel > int32_t(l.level) ? texture->lastLevel : int32_t(l.level);
  // Three cases in order of cost: storage that no longer fits is allocated anew, storage whose
  // usage changed is prepared again, and storage that fits only gets the one view it lacks.
  if (__glQ7ExcTextureNeedsRealloc(hwc, texture, formatId, last)) {
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, texture, formatId, last)) return;
  } else if (changed) {
    if (!__glQ7ExcPrepareRenderTexture(gc, hwc, texture, alphaFill)) return;
  } else if (hw->storage && l.level < hw->levelCount && l.face < hw->faceCount) {
    // A view is created only where none exists, so attaching the same level again reuses it. The
    // bounds in the condition above keep the level and face inside the storage that is really
    // there.
    if (l.layered && !r->levelView) {
      // The layered view spans faces times depth: six faces of depth 1 give 6 slices, one face of
      // depth 16 gives 16.
      const uint32_t depth = image->depth > 1 ? uint32_t(image->depth) : 1;
      r->levelView =
          __glQ7ExcTargetViewByUsage(hwc, hw, 0, l.level, 0, hw->faceCount * depth, alphaFill);
    } else if (!l.layered && !r->slices[l.slice].view) {
      r->slices[l.slice].view =
          __glQ7ExcTargetViewByUsage(hwc, hw, l.face, l.level, l.slice, 1, alphaFill);
    }
  }

  // The range excludes end. Residency comes last because the flush needs the hardware texture and
  // its storage settled by the steps above.
  uint32_t first = 0, end = 0;
  facesOf(l, hw, &first, &end);
  for (uint32_t f = first; f < end; ++f) makeResident(gc, hwc, texture, f, l.level);
}

// ---- binding ----------------------------------------------------------------------------

struct DepthStencilViews {
  // With shared set to 1, depth holds the view for both points and stencil is null; otherwise each
  // point has its own view or null.
  HwResourceView* depth;
  HwResourceView* stencil;
  uint8_t shared;
};

// One depth-stencil object attached to both points serves both through the
// depth attachment's view.
DepthStencilViews depthStencilOf(GLContext* gc, const GLFramebufferObject* fb) {
  const GLAttachment& d = fb->attachments[kGLDepthAttachment];
  const GLAttachment& s = fb->attachments[kGLStencilAttachment];
  DepthStencilViews v = {__glQ7ExcAttachmentView(gc, &d), nullptr, 0};
  // The type test keeps two empty attachments, which also have equal names, from counting as
  // shared. The view is tested before its format is read, since an attachment without a view gives
  // null.
  if (d.type && d.type == s.type && d.name == s.name && v.depth &&
      __glQ7ExcIsDepthStencilFormat(v.depth->format)) {
    v.shared = 1;
    return v;
  }
  v.stencil = __glQ7ExcAttachmentView(gc, &s);
  return v;
}

// The colour attachment a draw or read buffer enum names, or -1.
int32_t colourAttachmentOf(uint32_t buffer) {
  // The lower bound is tested first because the subtraction below is unsigned. GL_NONE gives -1,
  // and GL_COLOR_ATTACHMENT2 gives 2.
  if (buffer < GL_COLOR_ATTACHMENT0 || buffer >= GL_COLOR_ATTACHMENT0 + kColourAttachments)
    return -1;
  return int32_t(buffer - GL_COLOR_ATTACHMENT0);
}

// Decides whether an image's format may go to an attachment point. Colour points accept every
// format at this stage, combined formats fit both depth and stencil, and the single-purpose ones
// fit their own point.
bool suitsAttachment(uint32_t index, uint32_t internalFormat) {
  if (index < kColourAttachments) return true;
  switch (internalFormat) {
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
      return true;
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32F:
      return index == kGLDepthAttachment;
    case GL_STENCIL_INDEX8:
      return index == kGLStencilAttachment;
    default:
      return false;
  }
}

}  // namespace

// ---- renderbuffers -------------------------------------------------------------------

uint32_t __glQ7ExcRenderbufferFormatClass(uint32_t internalFormat) {
  // The first matching row wins. GL_RGBA8 (0x8058), for instance, lies between GL_RGB4 (0x804F)
  // and GL_RGBA16 (0x805B) and so is a colour format without a row of its own.
  for (const FormatClassRange& r : kFormatClasses)
    if (internalFormat >= r.first && internalFormat <= r.last) return r.formatClass;
  return kHwRenderbufferUnsupported;
}

// Settles samples and class from the stored request without touching storage. A null argument
// gives 0.
uint32_t __glQ7ExcChooseRenderbufferSamples(HwContext* hwc, GLRenderbufferObject* renderbuffer) {
  if (!hwc || !renderbuffer) return 0;
  return chooseSamples(hwc, renderbuffer, renderbuffer->requestedSamples);
}

namespace {

// The storage and view of a renderbuffer whose samples and class are
// chosen; `rows` contexts may bind it as a target.
uint32_t allocStorage(HwContext* hwc, GLRenderbufferObject* rb, uint32_t rows) {
  // The hardware record must exist already, and both sizes must be positive. Old storage has to be
  // freed beforehand, because the record's holder and view are simply overwritten at the end.
  HwRenderbuffer* record = rb ? rb->hw : nullptr;
  if (!hwc || !record || rb->width <= 0 || rb->height <= 0) return 0;
  const uint64_t bind = bindOfClass(rb->formatClass);
  if (!bind) return 0;
  DeviceRecord* device = hwc->head.deviceLink;
  // A renderbuffer without a chosen format passes kGLTexFormatCount, an id past the real formats,
  // instead of reading through a null pointer.
  const uint32_t format = __glQ7DeviceStorageFormat(device, rb->format ? rb->format->id : kGLTexFormatCount);
  const uint32_t samples = rb->samples > 0 ? uint32_t(rb->samples) : 0;
  // A count of 1 is stored as the sample count but is not multisampling: neither the flag nor the
  // sample mode is set for it.
  const bool multisample = samples > 1;
  const uint64_t flags = (multisample ? kCilFlagMultisampled : 0) | bind;
  const CilResourceDesc desc = {flags, 0, 1, 1, kCilKind2D, format};
  // The record's size depends on the descriptor, so it is asked for first; a size of 0 ends here
  // with nothing to undo.
  const uint32_t size = __glQ7ExcGetResourceRecordSize(hwc, &desc);
  void* block = size ? zeroAlloc(hwc, 1, size) : nullptr;
  if (!block) return 0;
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(block);
  const uint32_t usage = __glQ7ExcGetResourceUsageCode(__glQ7DeviceUsageClass(device));
  holder->usage = usage;
  CilResource* r = holder->resource;
  r->usage = usage;
  r->kind = kCilKind2D;
  r->width = uint32_t(rb->width);
  r->height = uint32_t(rb->height);
  r->depth = 1;
  r->levelCount = 1;
  r->arraySize = 1;
  r->subresourceCount = 1;
  r->sampleCount = samples;
  r->sampleMode = multisample ? 1 : 0;
  r->flags = flags;
  r->format = format;
  // The resource sits behind a prefix of kHwResourceOffset bytes in the block, and its own size
  // leaves that prefix out.
  r->recordSize = size - uint32_t(kHwResourceOffset);
  CilCreateRequest request = {};
  request.resource = r;
  request.bindingRowCount = rows;
  // No view exists yet and the resource was not created, so giving back the block undoes
  // everything.
  if (cilCreateResource(&hwc->head.device, &request) != 0) {
    release(hwc, block);
    return 0;
  }
  HwResourceView* view = nullptr;
  // The class picks the kind of view. Classes without a bind mask were turned away above, so the
  // default case is reached by stencil alone.
  switch (rb->formatClass) {
    case kHwRenderbufferColour:
      view = __glQ7ExcCreateRenderTargetView(
          hwc, holder, format, 0, 0, 0, 1,
          format == kFormatRGBA8 && rb->internalFormat == GL_RGB8 ? 1 : 0);
      break;
    case kHwRenderbufferDepth:
    case kHwRenderbufferDepthStencil:
      view = __glQ7ExcCreateDepthView(hwc, holder, format, 0, 0, 0, 1);
      break;
    default:
      view = __glQ7ExcCreateDepthStencilView(hwc, holder, format, 0, 0, 0, 1);
      break;
  }
  // The resource is destroyed before its block is released, since the call still reads the
  // resource's description in it.
  if (!view) {
    cilDestroyResource(&hwc->head.device, r);
    release(hwc, block);
    return 0;
  }
  // The record is filled in only when resource and view both exist, so a failure never leaves it
  // with half a pair.
  record->holder = holder;
  record->view = view;
  return 1;
}

}  // namespace

// Allocates for a single binding context. Samples and class must have been chosen and earlier
// storage freed by the caller; neither happens here.
uint32_t __glQ7ExcAllocRenderbufferStorage(HwContext* hwc, GLRenderbufferObject* renderbuffer) {
  return allocStorage(hwc, renderbuffer, 1);
}

// Takes down view first, then resource, then the memory describing it. Both pointers end as null,
// so a second call on the same record does nothing. The record itself stays with its owner.
void __glQ7ExcFreeRenderbufferStorage(HwContext* hwc, HwRenderbuffer* record) {
  if (!hwc || !record) return;
  if (record->view) {
    // A bound view leaves the targets and read surfaces before it goes.
    __glQ7ExcUnbindSurfaces(hwc, &record->view, 1);
    release(hwc, record->view);
  }
  if (record->holder) {
    cilDestroyResource(&hwc->head.device, record->holder->resource);
    release(hwc, record->holder);
  }
  record->holder = nullptr;
  record->view = nullptr;
}

// Creates an empty, zeroed record if there is none, and leaves an existing one alone. A failed
// allocation shows as hw still being null, which callers have to test.
void __glQ7ExcCreateRenderbuffer(GLContext* gc, GLRenderbufferObject* renderbuffer) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !renderbuffer || renderbuffer->hw) return;
  renderbuffer->hw = static_cast<HwRenderbuffer*>(zeroAlloc(hwc, 1, sizeof(HwRenderbuffer)));
}

namespace {

// Every member of the share group lets go of the renderbuffer's view before
// its storage goes: another member may still bind it as a target or read
// surface, whichever context frees it.
void unbindFromGroup(GLContext* gc, HwRenderbuffer* record) {
  HwResourceView* view = record ? record->view : nullptr;
  if (!view) return;
  hwdev::forEachGroupHw(gc, [view](HwContext* member) { __glQ7ExcUnbindSurfaces(member, &view, 1); });
}

}  // namespace

void __glQ7ExcDeleteRenderbuffer(GLContext* gc, GLRenderbufferObject* renderbuffer) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !renderbuffer || !renderbuffer->hw) return;
  // The whole group must drop the view first, because the free below unbinds it from this context
  // only.
  unbindFromGroup(gc, renderbuffer->hw);
  __glQ7ExcFreeRenderbufferStorage(hwc, renderbuffer->hw);
  release(hwc, renderbuffer->hw);
  // Clearing the pointer makes a repeated delete stop at the check above.
  renderbuffer->hw = nullptr;
}

// Replaces a renderbuffer's storage: make sure of the record, unbind and free the old storage,
// choose samples and class, then allocate. Returns 1 on success. The old storage is gone even if a
// later step fails.
uint32_t __glQ7ExcRenderbufferStorage(GLContext* gc, GLRenderbufferObject* renderbuffer) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !renderbuffer) return 0;
  __glQ7ExcCreateRenderbuffer(gc, renderbuffer);
  if (!renderbuffer->hw) return 0;
  unbindFromGroup(gc, renderbuffer->hw);
  __glQ7ExcFreeRenderbufferStorage(hwc, renderbuffer->hw);
  int32_t requested = renderbuffer->requestedSamples;
  // This has to come before the samples are chosen: a request of 8 goes in as 4, and
  // requestedSamples keeps the 8.
  if (requested == 8 && chipWord(hwc, kChipIdentityCodeWord) == kChipCodeHalfOf8) requested = 4;
  if (!chooseSamples(hwc, renderbuffer, requested)) return 0;
  // An empty renderbuffer has nothing to store.
  if (renderbuffer->width <= 0 || renderbuffer->height <= 0) return 1;
  // The resource gets a binding row for each context sharing the renderbuffer names, since each of
  // them may bind it as a target.
  return allocStorage(hwc, renderbuffer, shareCount(gc->objects.renderbufferNames));
}

// ---- attachments ----------------------------------------------------------------------

bool __glQ7ExcIsDepthStencilFormat(uint32_t formatCode) {
  return formatCode == 20 || formatCode == 45 || formatCode == 135;
}

// Looks up a view that already exists and never creates one, so texture attachments must have been
// prepared first. An empty point, an unknown name or an object without hardware storage gives
// null.
HwResourceView* __glQ7ExcAttachmentView(GLContext* gc, const GLAttachment* a) {
  if (!gc || !a || !a->name) return nullptr;
  if (a->type == GL_TEXTURE) {
    const GLNameTable* names = gc->textures.textureNames;
    if (!names) return nullptr;
    // The guard covers the lookup and the walk through the texture, which another context of the
    // share group could otherwise change meanwhile.
    GLNameTableGuard guard(names);
    AttachedLevel l;
    GLTextureObject* texture = lookupTexture(gc, a->name);
    if (!texture || !texture->hwTexture || !attachedLevel(texture, *a, &l)) return nullptr;
    return viewOfLevel(l);
  }
  if (a->type == GL_RENDERBUFFER) {
    const GLNameTable* names = gc->objects.renderbufferNames;
    if (!names) return nullptr;
    GLNameTableGuard guard(names);
    auto* rb = static_cast<GLRenderbufferObject*>(__glLookupObject(gc, names, a->name));
    return rb && rb->hw ? rb->hw->view : nullptr;
  }
  return nullptr;
}

// Judged by the view's format, not by the attachment's, so a point whose view does not exist yet
// reports no stencil.
bool __glQ7ExcAttachmentHasStencil(GLContext* gc, const GLAttachment* attachment) {
  const HwResourceView* view = __glQ7ExcAttachmentView(gc, attachment);
  return view && __glQ7ExcIsDepthStencilFormat(view->format);
}

// Runs prepareTexture for each texture attachment and skips renderbuffers, whose view comes with
// their storage. The result is 1 in every case and says nothing about whether preparation worked.
uint32_t __glQ7ExcPrepareTextureAttachments(GLContext* gc, HwContext* hwc,
                                            GLFramebufferObject* framebuffer) {
  if (!gc || !hwc || !framebuffer || !gc->textures.textureNames) return 1;
  const GLNameTable* names = gc->textures.textureNames;
  for (uint32_t i = 0; i < kGLAttachments; ++i) {
    const GLAttachment& a = framebuffer->attachments[i];
    if (a.type != GL_TEXTURE || !a.name) continue;
    // Taken anew for each attachment, so the table is not held across the whole loop.
    GLNameTableGuard guard(names);
    prepareTexture(gc, hwc, lookupTexture(gc, a.name), a, i);
  }
  return 1;
}

// Sends the attachments of the bound draw framebuffer to the hardware targets in draw buffer
// order. Views are only looked up here, so an attachment that was not prepared binds as null.
void __glQ7ExcBindDrawTargets(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  GLFramebufferObject* fb = gc ? gc->drawFramebuffer : nullptr;
  if (!hwc || !fb) return;
  HwResourceView* colour[kHwColourTargets] = {};
  // The map is reset first so that attachments no longer drawn to lose their old entry.
  memset(hwc->drawBufferMap, kHwNoDrawBuffer, sizeof hwc->drawBufferMap);
  for (uint32_t i = 0; i < kHwColourTargets; ++i) {
    const int32_t a = colourAttachmentOf(fb->drawBuffers[i]);
    if (a < 0) continue;
    // The map runs from attachment to target, the reverse of drawBuffers: with drawBuffers[0] set
    // to GL_COLOR_ATTACHMENT2, entry 2 becomes 0 and target 0 gets the view of attachment 2.
    hwc->drawBufferMap[a] = uint8_t(i);
    colour[i] = __glQ7ExcAttachmentView(gc, &fb->attachments[a]);
  }
  const DepthStencilViews ds = depthStencilOf(gc, fb);
  __glQ7ExcSetRenderTargetState(hwc, 0, fb->integerColor, fb->floatColor, ds.shared, colour,
                                ds.depth, ds.stencil);
}

// The counterpart for reading: one colour surface at most, picked by readBuffer, plus depth and
// stencil. A read buffer of GL_NONE passes a null colour surface.
void __glQ7ExcUpdateReadSurfaces(GLContext* gc) {
  HwContext* hwc = hwOf(gc);
  GLFramebufferObject* fb = gc ? gc->readFramebuffer : nullptr;
  if (!hwc || !fb) return;
  const int32_t a = colourAttachmentOf(fb->readBuffer);
  HwResourceView* colour = a < 0 ? nullptr : __glQ7ExcAttachmentView(gc, &fb->attachments[a]);
  const DepthStencilViews ds = depthStencilOf(gc, fb);
  __glQ7ExcSetReadSurfaces(hwc, 0, fb->integerColor, ds.shared, colour, ds.depth, ds.stencil);
}

void __glQ7ExcReleaseAttachmentTarget(HwContext* hwc, GLFramebufferObject* framebuffer,
                                      uint32_t index) {
  if (!hwc || !framebuffer) return;
  if (index == uint32_t(kGLDepthAttachment)) {
    __glQ7ExcSetDepthTarget(hwc, nullptr);
  } else if (index == uint32_t(kGLStencilAttachment)) {
    __glQ7ExcSetStencilTarget(hwc, nullptr);
  } else if (index < kColourAttachments) {
    // Targets are numbered by draw buffer, not by attachment, so the slot has to be searched for:
    // if drawBuffers[1] names attachment 2, releasing index 2 clears target 1. An attachment no
    // draw buffer names clears nothing.
    for (uint32_t i = 0; i < kHwColourTargets; ++i)
      if (framebuffer->drawBuffers[i] == GL_COLOR_ATTACHMENT0 + index) {
        __glQ7ExcSetColorTarget(hwc, nullptr, i);
        return;
      }
  }
}

// ---- slots 174-181 ---------------------------------------------------------------------

void __glQ7ExcOnBindDrawFramebuffer(GLContext* gc, GLFramebufferObject*, GLFramebufferObject* fb) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return;
  // Name 0 is the default framebuffer, which has no texture attachments to prepare. Preparation
  // precedes the device call so that the views exist when the draw targets are looked at again.
  if (fb && fb->name) __glQ7ExcPrepareTextureAttachments(gc, hwc, fb);
  __glDeviceCall<kDevDrawBuffersChanged>(gc);
}

void __glQ7ExcOnBindReadFramebuffer(GLContext* gc, GLFramebufferObject*, GLFramebufferObject* fb) {
  HwContext* hwc = hwOf(gc);
  if (!hwc) return;
  if (fb && fb->name) __glQ7ExcPrepareTextureAttachments(gc, hwc, fb);
  __glDeviceCall<kDevReadBufferChanged>(gc);
}

// Follows a texture being attached to or, with a null texture, detached from a framebuffer.
void __glQ7ExcFramebufferTexture(GLContext* gc, GLFramebufferObject* fb, uint32_t index,
                                 GLTextureObject* texture, int32_t level, uint32_t face) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !fb || index >= uint32_t(kGLAttachments)) return;
  const bool draw = fb == gc->drawFramebuffer;
  const bool read = fb == gc->readFramebuffer;
  // A framebuffer bound to neither point needs nothing now; its textures are prepared when it is
  // bound.
  if (!draw && !read) return;
  if (!texture) {
    // Only the draw framebuffer's targets are released; the read surfaces
    // follow the read framebuffer's attachments.
    if (draw) __glQ7ExcReleaseAttachmentTarget(hwc, fb, index);
    if (read) __glDeviceCall<kDevReadBufferChanged>(gc);
    return;
  }
  // Volume images are kept under face 0, and a negative level has no image, so neither is looked
  // up by the raw arguments.
  const GLTextureImage* image = level < 0 ? nullptr
      : __glQ7ExcTextureImage(texture, texture->targetIndex == kKind3D ? 0 : face, uint32_t(level));
  if (!image || !suitsAttachment(index, image->internalFormat)) return;
  // The new binding is put into a copy, so fb is not written here; fields not set below keep the
  // values of the current attachment.
  GLAttachment a = fb->attachments[index];
  a.type = GL_TEXTURE;
  a.name = texture->name;
  a.level = level;
  a.face = face;
  if (const GLNameTable* names = gc->textures.textureNames) {
    GLNameTableGuard guard(names);
    prepareTexture(gc, hwc, texture, a, index);
  } else {
    prepareTexture(gc, hwc, texture, a, index);
  }
  if (draw) __glDeviceCall<kDevDrawBuffersChanged>(gc);
  if (read) __glDeviceCall<kDevReadBufferChanged>(gc);
}

void __glQ7ExcFramebufferRenderbuffer(GLContext* gc, GLFramebufferObject* fb, uint32_t index,
                                      GLRenderbufferObject* renderbuffer) {
  HwContext* hwc = hwOf(gc);
  // Acts only on a detach from the bound draw framebuffer; an attached renderbuffer or another
  // framebuffer changes no target here.
  if (!hwc || !fb || renderbuffer || fb != gc->drawFramebuffer) return;
  __glQ7ExcReleaseAttachmentTarget(hwc, fb, index);
}
