// After rendering into a framebuffer object: the attached texture levels
// hold their current content on the GPU, no longer in their CPU copies.
#include <GL/gl.h>

#include "device/draw_steps.h"
#include "device/hwcontext.h"
#include "fb_levels.h"

using namespace fblevels;

void __glQ7ExcMarkRenderedTextures(GLContext* gc, HwContext* hwc,
                                   GLFramebufferObject* framebuffer) {
  if (!gc || !hwc || !framebuffer || !gc->textures.textureNames) return;
  const GLNameTable* names = gc->textures.textureNames;
  for (const GLAttachment& a : framebuffer->attachments) {
    if (a.type != GL_TEXTURE || !a.name) continue;
    GLNameTableGuard guard(names);
    AttachedLevel l;
    GLTextureObject* texture = lookupTexture(gc, a.name);
    if (!attachedLevel(texture, a, &l)) continue;
    HwTexture* hw = texture->hwTexture;
    if (!hw || !hw->residentMasks) continue;
    uint32_t first = 0, end = 0;
    facesOf(l, hw, &first, &end);
    const uint32_t bit = 1u << l.level;
    for (uint32_t f = first; f < end; ++f) {
      hw->residentMasks[f] |= bit;
      if (texture->cpuCopyMasks && f < texture->allocatedFaces) texture->cpuCopyMasks[f] &= ~bit;
    }
  }
}

