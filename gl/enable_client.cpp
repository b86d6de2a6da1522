// Client-state and indexed enables: the array enables of the bound vertex
// array object, switched without a flush or a dirty bit, and glEnablei /
// glDisablei / glIsEnabledi, where only GL_BLEND uses the index.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl_gen/entries.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/vertex_array.h"

namespace {

constexpr uint32_t kVariantKind = 0x20000000u;

// The enabled-array bit of an array capability, 0 for any other value.
uint32_t arrayBit(const GLContext* gc, uint32_t cap) {
  switch (cap) {
    case GL_VERTEX_ARRAY: return 0x1;
    case GL_WEIGHT_ARRAY_ARB: return 0x2;
    case GL_NORMAL_ARRAY: return 0x4;
    case GL_COLOR_ARRAY: return 0x8;
    case GL_SECONDARY_COLOR_ARRAY: return 0x10;
    case GL_FOG_COORDINATE_ARRAY: return 0x20;
    case GL_EDGE_FLAG_ARRAY: return 0x40;
    case GL_INDEX_ARRAY: return 0x80;
    // Each client texture unit has its own bit: with clientActiveTexture at 3 the result is 0x100
    // << 3 = 0x800. The mask with 7 keeps the bit between 0x100 and 0x8000, below the generic
    // attribute bits that start at 0x10000.
    case GL_TEXTURE_COORD_ARRAY: return 0x100u << (gc->vertexArrays.clientActiveTexture & 7);
    default: return 0;
  }
}

GLVertexArrayState& arrays(GLContext* gc) { return *gc->vertexArrays.currentArrayState; }

// Sets or clears enabled-array bits; a change re-arms the array paths.
void switchArrays(GLContext* gc, uint32_t bit, uint8_t v) {
  uint32_t& mask = arrays(gc).enabledMask;
  // Both sides are reduced to a truth value because bit can sit anywhere in the word. Returning
  // here on an unchanged state keeps a redundant call from invalidating the array paths.
  if (((mask & bit) != 0) == (v != 0)) return;
  mask = v ? (mask | bit) : (mask & ~bit);
  gc->vertexArrays.arrayStateChanged = 1;
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
}

// The arrays GL ES 1 has: its four and the matrix-palette weights.
bool es1Array(uint32_t cap) {
  return cap == GL_VERTEX_ARRAY || cap == GL_NORMAL_ARRAY || cap == GL_COLOR_ARRAY ||
         cap == GL_TEXTURE_COORD_ARRAY || cap == GL_WEIGHT_ARRAY_ARB;
}

void clientState(GLenum cap, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // This test has to come before arrayBit, which accepts arrays ES 1 does not have: GL_INDEX_ARRAY
  // would otherwise be switched instead of raising GL_INVALID_ENUM.
  if (gc->apiKind == kGLApiES1 && !es1Array(cap)) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // A zero bit means cap is not an array of the mask, and only then does the switch below look at
  // it.
  if (const uint32_t bit = arrayBit(gc, cap)) return switchArrays(gc, bit, v);
  GLCoreState& s = gc->state;
  switch (cap) {
    case GL_PRIMITIVE_RESTART_NV:
      if (s.enables.primitiveRestart == v) return;
      // Held geometry was issued under the old restart setting, so it must be drawn before the
      // flag changes. The equality test above spares that flush when nothing changes.
      __glFlushHeldGeometry(gc);
      s.enables.primitiveRestart = v;
      __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyPrimitiveRestart);
      return;
    case GL_ELEMENT_ARRAY_ATI:
      // This flag is kept in the array object beside the mask, not in it, so
      // __glIsClientStateEnabled has to test this capability separately.
      arrays(gc).elementATIEnabled = v;
      return;
    default:
      __glSetError(GL_INVALID_ENUM);
  }
}

void vertexAttribArray(GLuint index, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The enabled-array mask holds 16 generic arrays whatever the limit says.
  const uint32_t limit = static_cast<uint32_t>(gc->limits.maxVertexAttribs);
  // The check must precede the shift below: index 15 gives 0x80000000, the top bit of the mask,
  // and a larger index would leave the word.
  if (index >= limit || index >= 16) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  switchArrays(gc, 0x10000u << index, v);
}

void variantClientState(GLuint id, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // An id carries its kind in the top three bits and the variant number in the lower 29, so
  // 0x20000005 is variant 5.
  const uint32_t variant = id & 0x1FFFFFFFu;
  if ((id & 0xE0000000u) != kVariantKind || variant > __glVariantCount(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const uint32_t attrib = __glVariantAttribIndex(gc, variant);
  if (v)
    __glexec_EnableVertexAttribArray(attrib);
  else
    __glexec_DisableVertexAttribArray(attrib);
}

void indexedEnable(GLenum cap, GLuint index, uint8_t v) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The index is tested before cap, so index 8 raises the error for every capability, and
  // blend[index] below stays within entries 0 to 7.
  if (index > 7) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (cap != GL_BLEND) {
    // A GL ES context takes only its own API's capabilities here too.
    if (gc->apiKind != kGLApiDesktop && __glFindCapability(cap) &&
        !__glCapabilityAnsweredByApi(gc, cap)) {
      __glSetErrorOn(gc, GL_INVALID_ENUM);
      return;
    }
    return __glSetCapability(gc, cap, v);
  }
  uint8_t& flag = gc->state.enables.blend[index];
  if (flag == v) return;
  __glFlushHeldGeometry(gc);
  flag = v;
  __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyBlendEnables);
}

}  // namespace

// Records no error: a value that is no client array yields bit 0 and so GL_FALSE.
GLboolean __glIsClientStateEnabled(GLContext* gc, uint32_t cap) {
  if (cap == GL_ELEMENT_ARRAY_ATI) return arrays(gc).elementATIEnabled != 0;
  const uint32_t bit = arrayBit(gc, cap);
  return bit && (arrays(gc).enabledMask & bit) ? GL_TRUE : GL_FALSE;
}

void __glim_EnableClientState(GLenum cap) { clientState(cap, 1); }
void __glim_DisableClientState(GLenum cap) { clientState(cap, 0); }

void __glim_EnableVertexAttribArray(GLuint index) { vertexAttribArray(index, 1); }
void __glim_DisableVertexAttribArray(GLuint index) { vertexAttribArray(index, 0); }

void __glim_EnableVariantClientStateEXT(GLuint id) { variantClientState(id, 1); }
void __glim_DisableVariantClientStateEXT(GLuint id) { variantClientState(id, 0); }

void __glim_Enablei(GLenum cap, GLuint index) { indexedEnable(cap, index, 1); }
void __glim_Disablei(GLenum cap, GLuint index) { indexedEnable(cap, index, 0); }

GLboolean __glim_IsEnabledi(GLenum cap, GLuint index) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  if (cap != GL_BLEND) return __glexec_IsEnabled(cap);
  if (index > 7) {
    __glSetError(GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return gc->state.enables.blend[index];
}
