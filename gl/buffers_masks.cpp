// Draw and read buffer selection, the write masks and the clear values. For
// the window-system framebuffer the requested buffer is resolved against the
// drawable configuration; an application framebuffer stores colour
// attachments. Colour and depth write masks are partly deferred.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>

#include "api/glapi.h"
#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/command.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/objects.h"
#include "gl/lists.h"
#include "gl/strings.h"

namespace {

// Commands enter through one check for a current context outside glBegin, store their value in
// context state and raise dirty bits for later validation. Buffer selections split early: with an
// application framebuffer bound they go into that object, otherwise they are matched against the
// drawable's stereo, double-buffer and auxiliary setup. Held geometry is flushed before such state
// changes, so that it is drawn with the old values. Colour masks go into a requested copy that is
// compared with an applied one, and a deferred flag records whether they differ; the depth mask
// does this and updates its live field as well.
constexpr int kSlots = 8;

// The colour and depth mask commands call this in place of __glFlushHeldGeometry. It acts just
// when display-list geometry is pending.
void flushListGeometry(GLContext* gc) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
}

// The current context outside glBegin/glEnd, else null (with the error
// recorded inside).
GLContext* enter() {
  GLContext* gc = __glCurrentContext();
  // Callers return at once on null in both cases and add no error of their own.
  if (!gc) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return gc;
}


// A limit of 0 is raised to 1 and 16 is cut to 8, so loops up to this value stay inside the
// eight-slot arrays.
int maxDrawBuffers(const GLContext* gc) { return std::clamp(gc->limits.maxDrawBuffers, 1, kSlots); }


void refreshVertexCacheFlags(GLContext* gc) {
  const uint8_t usable = __glVertexCacheUsable(gc) ? 1 : 0;
  gc->vertexCacheActive = usable;
  gc->vertexCacheDraw = usable;
}

// Name 0 stands for the window-system framebuffer, so it gives null just as a missing one does,
// and callers take the drawable path.
GLFramebufferObject* boundDraw(GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0 ? gc->drawFramebuffer : nullptr;
}

GLFramebufferObject* boundRead(GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0 ? gc->readFramebuffer : nullptr;
}

// Follows an accepted change of an application framebuffer's draw or read buffers. The raised
// counter lets code that kept the old value notice the change.
void revalidate(GLFramebufferObject* f) {
  f->flags &= ~0x300u;
  ++f->changeCounter;
}

// Bit 0x400 is also set in GL_FRONT_LEFT to GL_FRONT_AND_BACK, 0x400 to 0x408, hence the second
// test. The match is wide: GL_COLOR_ATTACHMENT0, 0x8CE0, passes too and is turned down by its
// index in resolveAux.
bool isAux(uint32_t mode) { return (mode & 0x400) && mode > 0x408; }

// An auxiliary buffer (or a colour attachment named on the window-system
// framebuffer): GL_AUXi when the drawable has it, else the error.
uint32_t resolveAux(GLContext* gc, uint32_t mode, uint32_t* out) {
  if (__glLegacyNameRefused(gc)) return GL_INVALID_OPERATION;
  const uint32_t i = mode - 0x409u;
  // GL_AUX1 is 0x40A and gives index 1, which is valid with two auxiliary buffers. A negative
  // count is raised to 0 first, because cast to unsigned it would admit very large indices.
  if (i >= static_cast<uint32_t>(std::max(gc->config.numAuxBuffers, 0))) return GL_INVALID_OPERATION;
  *out = GL_AUX0 + i;
  return 0;
}

// The draw buffer a glDrawBuffer mode names on the window-system
// framebuffer; 0 or the GL error.
uint32_t resolveDrawBuffer(GLContext* gc, uint32_t mode, uint32_t* out) {
  const bool stereo = gc->config.stereoMode != 0, dbl = gc->config.doubleBufferMode != 0;
  uint32_t b;
  switch (mode) {
    case GL_NONE:
    case GL_FRONT_LEFT:
      b = mode;
      break;
    case GL_FRONT_RIGHT:
      if (!stereo) return GL_INVALID_OPERATION;
      b = mode;
      break;
    case GL_BACK_LEFT:
      if (!dbl) return GL_INVALID_OPERATION;
      b = mode;
      break;
    case GL_BACK_RIGHT:
      if (!stereo || !dbl) return GL_INVALID_OPERATION;
      b = mode;
      break;
    // Group names shrink to the buffers the drawable has. Without stereo GL_FRONT becomes
    // GL_FRONT_LEFT, and GL_FRONT_AND_BACK on a double-buffered drawable becomes GL_LEFT, the
    // front and back left pair.
    case GL_FRONT:
      b = stereo ? GL_FRONT : GL_FRONT_LEFT;
      break;
    case GL_BACK:
      if (!dbl) return GL_INVALID_OPERATION;
      b = stereo ? GL_BACK : GL_BACK_LEFT;
      break;
    case GL_LEFT:
      b = dbl ? GL_LEFT : GL_FRONT_LEFT;
      break;
    case GL_RIGHT:
      if (!stereo) return GL_INVALID_OPERATION;
      b = dbl ? GL_RIGHT : GL_FRONT_RIGHT;
      break;
    case GL_FRONT_AND_BACK:
      if (stereo)
        b = dbl ? GL_FRONT_AND_BACK : GL_FRONT;
      else
        b = dbl ? GL_LEFT : GL_FRONT_LEFT;
      break;
    // A value that names no buffer is GL_INVALID_ENUM, while a proper name for a buffer the
    // drawable lacks is GL_INVALID_OPERATION.
    default:
      if (!isAux(mode)) return GL_INVALID_ENUM;
      return resolveAux(gc, mode, out);
  }
  *out = b;
  return 0;
}

// Reading needs a single source, so GL_FRONT and GL_LEFT both give the front left buffer, GL_BACK
// the back left and GL_RIGHT the front right. GL_FRONT_AND_BACK has no case and fails isAux, which
// makes it GL_INVALID_ENUM. The result is written on success alone.
uint32_t resolveReadBuffer(GLContext* gc, uint32_t mode, uint32_t* out) {
  const bool stereo = gc->config.stereoMode != 0, dbl = gc->config.doubleBufferMode != 0;
  switch (mode) {
    case GL_NONE:
    case GL_FRONT_LEFT:
      *out = mode;
      return 0;
    case GL_FRONT_RIGHT:
      if (!stereo) return GL_INVALID_OPERATION;
      *out = mode;
      return 0;
    case GL_BACK_LEFT:
      if (!dbl) return GL_INVALID_OPERATION;
      *out = mode;
      return 0;
    case GL_BACK_RIGHT:
      if (!stereo || !dbl) return GL_INVALID_OPERATION;
      *out = mode;
      return 0;
    case GL_FRONT:
    case GL_LEFT:
      *out = GL_FRONT_LEFT;
      return 0;
    case GL_BACK:
      if (!dbl) return GL_INVALID_OPERATION;
      *out = GL_BACK_LEFT;
      return 0;
    case GL_RIGHT:
      if (!stereo) return GL_INVALID_OPERATION;
      *out = GL_FRONT_RIGHT;
      return 0;
    default:
      if (!isAux(mode)) return GL_INVALID_ENUM;
      return resolveAux(gc, mode, out);
  }
}

void markFragment(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyFragment, bits); }

// The bit follows the comparison in both directions: a request that returns to the applied value
// withdraws the pending work.
void setDeferredBit(GLContext* gc, uint16_t bit, bool differs) {
  if (differs)
    gc->state.deferredFlags |= bit;
  else
    gc->state.deferredFlags &= static_cast<uint16_t>(~bit);
}

void colorMaskBits(GLContext* gc, int slot, GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  GLDeferredState& d = gc->state.deferred;
  // Four bits per slot with red lowest, so eight slots fill the 32-bit word. Red and blue on slot
  // 2 give 5, stored as 0x500 after the old bits under 0xF00 are cleared; the other slots keep
  // theirs.
  const uint32_t bits = (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u);
  d.requestedColorMasks = (d.requestedColorMasks & ~(0xFu << (4 * slot))) | (bits << (4 * slot));
}

// An unchanged mask raises no dirty bit, so repeating a call causes no validation work.
void writeStencilMask(GLContext* gc, GLStencilFace* face, uint32_t mask, uint32_t bit) {
  if (face->writeMask == mask) return;
  face->writeMask = mask;
  markFragment(gc, bit);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// ---- application framebuffer selections ----

void __glSetFramebufferDrawBuffers(GLContext* gc, GLsizei n, const GLenum* bufs) {
  // gc->drawFramebuffer must be set. The GL commands make sure of it through boundDraw.
  GLFramebufferObject* f = gc->drawFramebuffer;
  const int max = maxDrawBuffers(gc);
  // n is bounded here as on the window-system path, so the count stored in
  // the framebuffer never reaches past its eight slots.
  if (n < 0 || n > max) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The whole list is checked before anything is stored, so a bad last entry leaves the earlier
  // selection intact.
  for (int i = 0; i < n; ++i) {
    const uint32_t b = bufs[i];
    switch (b) {
      case GL_FRONT_LEFT:
      case GL_FRONT_RIGHT:
      case GL_BACK_LEFT:
      case GL_BACK_RIGHT:
      case GL_FRONT_AND_BACK:
        __glSetError(GL_INVALID_OPERATION);
        return;
      case GL_FRONT:
      case GL_BACK:
      case GL_LEFT:
      case GL_RIGHT:
        __glSetError(GL_INVALID_ENUM);
        return;
      case GL_NONE:
        continue;
      default:
        break;
    }
    if (b >= GL_COLOR_ATTACHMENT0 && b <= GL_COLOR_ATTACHMENT7) {
      // Looking ahead is enough, since the first of two equal entries meets the second. GL_NONE
      // skips this test and may repeat.
      for (int j = i + 1; j < n; ++j)
        if (bufs[j] == b) {
          __glSetError(GL_INVALID_OPERATION);
          return;
        }
      continue;
    }
    // Values above GL_COLOR_ATTACHMENT7 are GL_INVALID_OPERATION; lower ones that matched no case
    // are GL_INVALID_ENUM.
    __glSetError(b > GL_COLOR_ATTACHMENT7 ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
    return;
  }
  uint32_t next[kSlots];
  // Slots past n become GL_NONE, so a shorter list leaves no old attachment behind it.
  for (int i = 0; i < kSlots; ++i) next[i] = i < n ? bufs[i] : GL_NONE;
  if (std::equal(next, next + max, f->drawBuffers)) return;
  __glFlushHeldGeometry(gc);
  std::copy(next, next + kSlots, f->drawBuffers);
  f->drawBufferCount = uint32_t(n);
  __glDeviceCall<kDevDrawBufferChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyDrawBuffers);
  revalidate(f);
}

void __glSetFramebufferReadBuffer(GLContext* gc, GLenum mode) {
  GLFramebufferObject* f = gc->readFramebuffer;
  if (mode == f->readBuffer) return;
  if (mode != GL_NONE && !(mode >= GL_COLOR_ATTACHMENT0 && mode <= GL_COLOR_ATTACHMENT7)) {
    // Window-system and auxiliary names are GL_INVALID_OPERATION, and so is an attachment past the
    // eighth, as 0x8CE8 also passes isAux. A value such as 5 is GL_INVALID_ENUM.
    __glSetError((mode >= 0x400 && mode <= 0x408) || isAux(mode) ? GL_INVALID_OPERATION
                                                                 : GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  f->readBuffer = mode;
  __glDeviceCall<kDevReadBufferChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyReadBuffer);
  revalidate(f);
}

// ---- draw and read buffers ----

void __glim_DrawBuffer(GLenum mode) {
  GLContext* gc = enter();
  if (!gc) return;
  // For an application framebuffer the single mode is treated as a list of one.
  if (boundDraw(gc)) {
    __glSetFramebufferDrawBuffers(gc, 1, &mode);
    return;
  }
  GLColorBufferState& cb = gc->state.colorBuffer;
  if (mode == cb.drawBufferRequested) return;
  __glFlushHeldGeometry(gc);
  uint32_t b = 0;
  // Resolved into a local first, so a refused mode leaves the stored selection unchanged.
  if (uint32_t err = resolveDrawBuffer(gc, mode, &b)) {
    __glSetError(err);
    return;
  }
  cb.drawBuffers[0] = b;
  // One mode fills slot 0 alone, even when its name, such as GL_LEFT, stands for two buffers.
  for (int i = 1; i < maxDrawBuffers(gc); ++i) cb.drawBuffers[i] = GL_NONE;
  cb.drawBufferRequested = mode;
  __glDeviceCall<kDevDrawBufferChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyDrawBuffers);
  refreshVertexCacheFlags(gc);
}

void __glim_DrawBuffers(GLsizei n, const GLenum* bufs) {
  GLContext* gc = enter();
  if (!gc) return;
  if (boundDraw(gc)) {
    __glSetFramebufferDrawBuffers(gc, n, bufs);
    return;
  }
  const int max = maxDrawBuffers(gc);
  // An empty list is refused here, unlike on the application framebuffer path. Reading bufs[0]
  // further down relies on n being at least 1.
  if (n <= 0 || n > max) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const bool stereo = gc->config.stereoMode != 0, dbl = gc->config.doubleBufferMode != 0;
  uint32_t seen = 0;  // bit per named single buffer: front/back left/right
  for (int i = 0; i < n; ++i) {
    const uint32_t b = bufs[i];
    if (b != GL_NONE && !(b >= 0x400 && b <= 0x408)) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if ((b == GL_FRONT_RIGHT || b == GL_BACK_RIGHT) && !stereo) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if ((b == GL_BACK_LEFT || b == GL_BACK_RIGHT) && !dbl) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if (b >= GL_FRONT_LEFT && b <= GL_BACK_RIGHT) {
      // GL_BACK_LEFT is 0x402 and takes bit 2, so naming it a second time finds the bit set and
      // fails.
      const uint32_t bit = 1u << (b - GL_FRONT_LEFT);
      if (seen & bit) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
      seen |= bit;
    }
  }
  GLColorBufferState& cb = gc->state.colorBuffer;
  uint32_t next[kSlots];
  for (int i = 0; i < kSlots; ++i) next[i] = i < n ? bufs[i] : GL_NONE;
  if (std::equal(next, next + max, cb.drawBuffers)) return;
  __glFlushHeldGeometry(gc);
  std::copy(next, next + max, cb.drawBuffers);
  cb.drawBufferRequested = bufs[0];
  // Runs once the new list is stored and before the device is told of it.
  __glCheckFramebufferComplete(gc);
  __glValidateDrawables(gc);
  __glDeviceCall<kDevDrawBuffersChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyDrawBuffers);
  refreshVertexCacheFlags(gc);
}

void __glim_ReadBuffer(GLenum mode) {
  GLContext* gc = enter();
  if (!gc) return;
  if (boundRead(gc)) {
    __glSetFramebufferReadBuffer(gc, mode);
    return;
  }
  GLColorBufferState& cb = gc->state.colorBuffer;
  if (mode == cb.readBufferRequested) {
    // Naming the current buffer changes no state to read from, but it still counts as a choice, so
    // the flag is set as on the full path.
    gc->contextFlags |= kGLFlagReadBufferChosen;
    return;
  }
  __glFlushHeldGeometry(gc);
  uint32_t b = 0;
  if (uint32_t err = resolveReadBuffer(gc, mode, &b)) {
    __glSetError(err);
    return;
  }
  cb.readBuffer = b;
  cb.readBufferRequested = mode;
  gc->contextFlags |= kGLFlagReadBufferChosen;
  __glDeviceCall<kDevReadBufferChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyReadBuffer);
}

// ---- write masks ----

void __glim_ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  GLContext* gc = enter();
  if (!gc) return;
  flushListGeometry(gc);
  for (int s = 0; s < kSlots; ++s) colorMaskBits(gc, s, r, g, b, a);
  if (gc->apiKind == kGLApiES1 || gc->apiKind == kGLApiES2) {
    // GL ES applies the masks at once.
    const uint8_t v[4] = {uint8_t(r ? 1 : 0), uint8_t(g ? 1 : 0), uint8_t(b ? 1 : 0),
                          uint8_t(a ? 1 : 0)};
    // Differences are gathered over the slots and components, so the dirty bit is raised once, and
    // not at all when the masks already match.
    bool changed = false;
    for (auto& slot : gc->state.colorBuffer.colorMasks)
      for (int c = 0; c < 4; ++c)
        if (slot[c] != v[c]) slot[c] = v[c], changed = true;
    if (changed) markFragment(gc, kGLDirtyColorMasks);
  }
  const GLDeferredState& d = gc->state.deferred;
  setDeferredBit(gc, kGLDeferredColorMasks, d.requestedColorMasks != d.appliedColorMasks);
}

void __glim_ColorMaski(GLuint buf, GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  GLContext* gc = enter();
  if (!gc) return;
  flushListGeometry(gc);
  // The bound is the number of slots in the request word, not the context's draw buffer limit.
  // Index 8 would shift by 32, past the width of the word.
  if (buf >= static_cast<GLuint>(kSlots)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  colorMaskBits(gc, static_cast<int>(buf), r, g, b, a);
  const GLDeferredState& d = gc->state.deferred;
  setDeferredBit(gc, kGLDeferredColorMasks, d.requestedColorMasks != d.appliedColorMasks);
}

void __glim_DepthMask(GLboolean flag) {
  GLContext* gc = enter();
  if (!gc) return;
  flushListGeometry(gc);
  GLDeferredState& d = gc->state.deferred;
  if (flag)
    d.requestedModes |= kGLModeDepthWrite;
  else
    d.requestedModes &= ~kGLModeDepthWrite;
  // The mask lives in two places: the requested modes, compared here with the applied ones, and
  // the depth state, which is updated at once below.
  setDeferredBit(gc, kGLDeferredModes, d.requestedModes != d.appliedModes);
  if (flag != gc->state.depth.depthWriteMask) {
    gc->state.depth.depthWriteMask = flag;
    markFragment(gc, kGLDirtyDepthMask);
  }
}

void __glim_IndexMask(GLuint mask) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  gc->state.colorBuffer.indexWriteMask = mask;
  // The index mask has no dirty bit of its own and shares the one for colour masks.
  markFragment(gc, kGLDirtyColorMasks);
}

void __glim_StencilMask(GLuint mask) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  GLStencilState& s = gc->state.stencil;
  writeStencilMask(gc, &s.stencilSeparate[0], mask, kGLDirtyStencilMaskFront);
  writeStencilMask(gc, &s.stencilSeparate[1], mask, kGLDirtyStencilMaskBack);
  // The two-sided extension keeps its own pair of faces, of which just the active one changes,
  // while both separate faces were written above. GL_BACK selects index 1, other values index 0.
  const int face = s.activeStencilFace == GL_BACK ? 1 : 0;
  writeStencilMask(gc, &s.stencilExtTwoSide[face], mask,
                   face ? kGLDirtyStencilMaskBack : kGLDirtyStencilMaskFront);
}

void __glim_StencilMaskSeparate(GLenum face, GLuint mask) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  GLStencilState& s = gc->state.stencil;
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Both tests are written as exclusions, so GL_FRONT_AND_BACK passes both and changes both faces.
  // The two-sided extension's faces are not touched here.
  if (face != GL_BACK) writeStencilMask(gc, &s.stencilSeparate[0], mask, kGLDirtyStencilMaskFront);
  if (face != GL_FRONT) writeStencilMask(gc, &s.stencilSeparate[1], mask, kGLDirtyStencilMaskBack);
}

// ---- clear values ----

void __glim_ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  // Clamped before the comparison, so 1.5 after a stored 1.0 counts as no change.
  const float v[4] = {clamp01(r), clamp01(g), clamp01(b), clamp01(a)};
  uint32_t* cc = gc->state.colorBuffer.clearColor;
  bool changed = false;
  for (int i = 0; i < 4; ++i) changed = changed || std::bit_cast<float>(cc[i]) != v[i];
  if (!changed) return;
  // The clear colour is kept as plain 32-bit words, because the integer variants write the same
  // storage. 1.0f is stored as 0x3F800000.
  for (int i = 0; i < 4; ++i) cc[i] = std::bit_cast<uint32_t>(v[i]);
  markFragment(gc, kGLDirtyClearColor);
}

void __glim_ClearColorIiEXT(GLint r, GLint g, GLint b, GLint a) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  const GLint v[4] = {r, g, b, a};
  // Integer values are kept unclamped, -1 as 0xFFFFFFFF, and the dirty bit is raised without
  // comparing.
  for (int i = 0; i < 4; ++i) gc->state.colorBuffer.clearColor[i] = static_cast<uint32_t>(v[i]);
  markFragment(gc, kGLDirtyClearColor);
}

void __glim_ClearColorIuiEXT(GLuint r, GLuint g, GLuint b, GLuint a) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  const GLuint v[4] = {r, g, b, a};
  // These are the words the float and signed forms write, so the last call wins. Nothing stored
  // here tells which type they came from.
  for (int i = 0; i < 4; ++i) gc->state.colorBuffer.clearColor[i] = v[i];
  markFragment(gc, kGLDirtyClearColor);
}

void __glim_ClearIndex(GLfloat c) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  gc->state.colorBuffer.clearIndex = c;
  // Shares the dirty bit of the clear colour.
  markFragment(gc, kGLDirtyClearColor);
}

void __glim_ClearDepth(GLdouble depth) {
  GLContext* gc = enter();
  if (!gc) return;
  const double d = std::clamp(depth, 0.0, 1.0);
  __glFlushHeldGeometry(gc);
  // The comparison is made in double against the stored float. A repeated 0.5 is exact and stops
  // here, while 0.1 differs from its float rounding, so a repeat stores the same float and raises
  // the bit again.
  if (d == static_cast<double>(gc->state.depth.clearDepth)) return;
  gc->state.depth.clearDepth = static_cast<float>(d);
  markFragment(gc, kGLDirtyClearDepth);
}

// A float widens to double exactly, so a repeated value, even 0.1f, compares equal in the double
// version.
void __glim_ClearDepthf(GLfloat depth) { __glim_ClearDepth(depth); }

void __glim_ClearStencil(GLint s) {
  GLContext* gc = enter();
  if (!gc) return;
  __glFlushHeldGeometry(gc);
  if (s == gc->state.stencil.stencilClear) return;
  // Kept as given, without clamping or masking to a stencil depth.
  gc->state.stencil.stencilClear = s;
  markFragment(gc, kGLDirtyClearStencil);
}

void __glim_ClearAccum(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLContext* gc = enter();
  if (!gc) return;
  // Accumulation values are signed, so the range runs from -1 to 1 and not from 0 as for the clear
  // colour.
  const float v[4] = {std::clamp(r, -1.0f, 1.0f), std::clamp(g, -1.0f, 1.0f),
                      std::clamp(b, -1.0f, 1.0f), std::clamp(a, -1.0f, 1.0f)};
  __glFlushHeldGeometry(gc);
  std::copy(v, v + 4, gc->state.accum.clearAccum);
  markFragment(gc, kGLDirtyClearAccum);
}

void __glim_ClampColor(GLenum target, GLenum clamp) {
  GLContext* gc = enter();
  if (!gc) return;
  // Where legacy names are refused, the vertex and fragment targets are too; GL_CLAMP_READ_COLOR
  // stays available.
  if ((target == GL_CLAMP_VERTEX_COLOR || target == GL_CLAMP_FRAGMENT_COLOR) &&
      __glLegacyNameRefused(gc)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLColorBufferState& cb = gc->state.colorBuffer;
  // The switch picks the field and its dirty bit together, so the value check, comparison and
  // store below serve the three targets alike.
  uint32_t* field;
  uint32_t bit;
  switch (target) {
    case GL_CLAMP_FRAGMENT_COLOR:
      field = &cb.clampFragmentColor, bit = kGLDirtyClampFragment;
      break;
    case GL_CLAMP_READ_COLOR:
      field = &cb.clampReadColor, bit = 0;
      break;
    case GL_CLAMP_VERTEX_COLOR:
      field = &cb.clampVertexColor, bit = kGLDirtyClampVertex;
      break;
    default:
      __glSetError(GL_INVALID_ENUM);
      return;
  }
  if (clamp != GL_FALSE && clamp != GL_TRUE && clamp != GL_FIXED_ONLY) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (*field == clamp) return;
  __glFlushHeldGeometry(gc);
  *field = clamp;
  // The read clamp has no group bit; the summary bit still asks for validation.
  gc->state.pendingDirty.words[kGLDirtyFragment] |= bit;
  gc->state.pendingDirty.words[kGLDirtySummaryWord] |= kGLSummaryFragment;
}

// ---- ES 1 fixed-point variants ----

void __glimES1_ClearColorx(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  // GLfixed is a 16.16 number, so 0x8000 is 0.5. Clamping to 0 to 1 is left to the float version,
  // which also makes the context check.
  __glim_ClearColor(__glFixedToFloat(r), __glFixedToFloat(g), __glFixedToFloat(b), __glFixedToFloat(a));
}

// Clamping and the check for a repeated value happen at the end of the chain, in the double
// version.
void __glimES1_ClearDepthx(GLfixed d) { __glim_ClearDepthf(__glFixedToFloat(d)); }
