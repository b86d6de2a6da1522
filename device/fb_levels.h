// What the framebuffer files share about attached texture levels: where an
// attachment lands in a texture's level records, the view it renders
// through and the faces it renders into.
#pragma once

#include <cstdint>

#include "device/hw_texture.h"
#include "gl/context.h"
#include "gl/nametable.h"

namespace fblevels {

inline constexpr uint32_t kColourAttachments = 8;
inline constexpr uint32_t kKind3D = 2;

// Where an attachment lands in a texture's level records: a 3D texture's
// layer is a slice entry of face 0's level; an array texture's layer is
// carried in the face word and is a face of the records.
struct AttachedLevel {
  GLTextureObject* texture;
  uint32_t face;
  uint32_t slice;
  uint32_t level;
  bool layered;
};

inline bool attachedLevel(GLTextureObject* texture, const GLAttachment& a,
                          AttachedLevel* out) {
  if (!texture || a.level < 0 || a.level >= 32) return false;
  const bool volume = texture->targetIndex == kKind3D;
  if (volume && a.layer < 0) return false;
  *out = {texture, volume ? 0u : a.face, volume ? uint32_t(a.layer) : 0u, uint32_t(a.level),
          a.layered != 0};
  return true;
}

inline HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw || !hw->levels || face >= hw->recordFaces || level >= hw->recordLevels) return nullptr;
  return hw->levels[face] ? &hw->levels[face][level] : nullptr;
}

inline HwResourceView* viewOfLevel(const AttachedLevel& l) {
  HwTexture* hw = l.texture->hwTexture;
  if (l.layered) {
    HwTexLevel* r = levelRecord(hw, 0, l.level);
    return r ? r->levelView : nullptr;
  }
  HwTexLevel* r = levelRecord(hw, l.face, l.level);
  return r && r->slices && l.slice < r->sliceCount ? r->slices[l.slice].view : nullptr;
}

// The faces an attachment renders into: every face or layer of a layered
// attachment (a 3D texture has one), else its own.
inline void facesOf(const AttachedLevel& l, const HwTexture* hw, uint32_t* first, uint32_t* end) {
  const GLTextureObject* t = l.texture;
  if (l.layered) {
    *first = 0;
    *end = t->targetIndex == kKind3D ? 1 : hw->recordFaces;
  } else {
    *first = l.face;
    *end = l.face + 1;
  }
  if (*end > hw->recordFaces) *end = hw->recordFaces;
}

inline GLTextureObject* lookupTexture(GLContext* gc, uint32_t name) {
  const GLNameTable* names = gc->textures.textureNames;
  return names ? static_cast<GLTextureObject*>(__glLookupObject(gc, names, name)) : nullptr;
}

}  // namespace fblevels
