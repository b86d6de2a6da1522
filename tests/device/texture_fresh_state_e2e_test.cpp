// Texture and framebuffer state reached through a sequence of changes,
// through Mesa's loader: a context that drew, then changed texture
// parameters, re-specified or generated levels, moved textures between
// units, swapped framebuffer attachments, changed its draw and read buffers
// or deleted an attached texture, draws with the registers a fresh context
// set straight to that state draws with.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "device/render_targets.h"
#include "draw_registers.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace texture_fresh_state {

// The caller names the pointer type and this casts to it unchecked, so the type given must match
// the named function's real signature. The tests call GL through these pointers and do not link
// against the functions directly.
template <typename Fn>
Fn entry(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The member initialisers look the functions up when a Gl is constructed, before the test opens a
// window. That order works because eglGetProcAddress needs no current context, and its pointers
// serve both contexts of a row.
struct Gl {
  // decltype takes the type from the prototype in gl.h without evaluating it, so this makes no
  // link-time reference to glEnable. Later entry points use the PFN types from glext.h instead.
  decltype(&::glEnable) enable = entry<decltype(&::glEnable)>("glEnable");
  decltype(&::glDisable) disable = entry<decltype(&::glDisable)>("glDisable");
  decltype(&::glGenTextures) genTextures = entry<decltype(&::glGenTextures)>("glGenTextures");
  decltype(&::glDeleteTextures) deleteTextures =
      entry<decltype(&::glDeleteTextures)>("glDeleteTextures");
  decltype(&::glBindTexture) bindTexture = entry<decltype(&::glBindTexture)>("glBindTexture");
  decltype(&::glTexImage2D) texImage2D = entry<decltype(&::glTexImage2D)>("glTexImage2D");
  decltype(&::glTexParameteri) texParameteri =
      entry<decltype(&::glTexParameteri)>("glTexParameteri");
  decltype(&::glTexParameterf) texParameterf =
      entry<decltype(&::glTexParameterf)>("glTexParameterf");
  decltype(&::glDrawArrays) drawArrays = entry<decltype(&::glDrawArrays)>("glDrawArrays");
  decltype(&::glFlush) flush = entry<decltype(&::glFlush)>("glFlush");
  decltype(&::glGetError) getError = entry<decltype(&::glGetError)>("glGetError");
  decltype(&::glReadBuffer) readBuffer = entry<decltype(&::glReadBuffer)>("glReadBuffer");
  PFNGLACTIVETEXTUREPROC activeTexture = entry<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  PFNGLGENERATEMIPMAPPROC generateMipmap = entry<PFNGLGENERATEMIPMAPPROC>("glGenerateMipmap");
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = entry<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = entry<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D =
      entry<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer =
      entry<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers =
      entry<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer =
      entry<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage =
      entry<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus =
      entry<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
  PFNGLDRAWBUFFERSPROC drawBuffers = entry<PFNGLDRAWBUFFERSPROC>("glDrawBuffers");

  // Tells whether the lookups gave non-null pointers. It does not prove that a context supports a
  // function, since eglGetProcAddress may return a pointer for one that is not supported. A new
  // member has to be added to this chain too, or a null in it goes unnoticed until it is called.
  bool complete() const {
    return enable && disable && genTextures && deleteTextures && bindTexture && texImage2D &&
           texParameteri && texParameterf && drawArrays && flush && getError && readBuffer &&
           activeTexture && generateMipmap && genFramebuffers && bindFramebuffer &&
           framebufferTexture2D && framebufferRenderbuffer && genRenderbuffers &&
           bindRenderbuffer && renderbufferStorage && checkFramebufferStatus && drawBuffers;
  }
};

// What the context's hardware side has bound after a draw, for the
// comparisons that cross work of the layer's own pipelines (clears,
// mipmap builds), whose register writes the register model takes as
// lasting: the colour, depth and read targets and the views of units 0
// and 1, each with its format, size, sub-resource and level count.
std::string boundState() {
  // Reads whichever context is current, so the test calls this inside the block that owns the
  // window. The result is plain text with values and no pointers, because the two contexts hold
  // different objects whose addresses could not be compared.
  const HwContext* hwc = __glQ7ExcHwContext(qmtest::eglCurrentGLContext());
  if (!hwc) return "no hardware context";
  std::string out;
  char line[128];
  // An empty slot adds no line, so a target or view bound in one context but not in the other
  // shows up as a line missing from one string. The width and height are those of the whole
  // resource, not of the sub-resource viewed; a view without a resource prints 0x0.
  const auto view = [&](const char* name, const HwResourceView* v) {
    if (!v) return;
    snprintf(line, sizeof line, "%s: format %u, %ux%u, sub-resource %u, levels %u\n", name,
             v->format, v->resource ? v->resource->width : 0, v->resource ? v->resource->height : 0,
             v->subresource, v->viewLevels);
    out += line;
  };
  const HwTargetState& t = hwc->targets;
  snprintf(line, sizeof line, "targets: mask %x, %ux%u, %u samples\n", t.colourEnableMask, t.width,
           t.height, t.samples);
  out += line;
  // The list holds one name for each colour target and is indexed by the same number as t.colour.
  // If kHwColourTargets grows, names must be added here, or the new entries are null pointers
  // handed to %s.
  const char* colours[kHwColourTargets] = {"colour 0", "colour 1", "colour 2", "colour 3",
                                           "colour 4", "colour 5", "colour 6", "colour 7"};
  for (uint32_t i = 0; i < kHwColourTargets; ++i) view(colours[i], t.colour[i]);
  view("depth", t.depth);
  view("read colour", t.readColour);
  view("unit 0", hwc->emit.resources.views[0]);
  view("unit 1", hwc->emit.resources.views[1]);
  return out;
}

// The objects a case works on, made anew in each context.
struct Scene {
  // Textures 0 and 1 go to the units of the same number in common(). Texture 2 is a spare:
  // framebuffer() makes it the colour 0 attachment, and one row binds it to unit 1.
  GLuint textures[3] = {};
  GLuint depthTexture = 0;
  GLuint framebuffer = 0;
  // Renderbuffer 1 is what framebuffer() attaches as colour 1; renderbuffer 0 stays free for the
  // row that swaps colour 0.
  GLuint renderbuffers[2] = {};
};

class TextureFreshStateE2E : public ::testing::Test {
 protected:
  // A size x size RGBA texture of level 0 only, bound to unit 0's 2D target.
  void image(GLuint texture, int size, GLenum format = GL_RGBA, uint8_t seed = 1) {
    // Four bytes per texel are allocated whatever the format. That is enough for GL_RGB as well:
    // at 16x16 the upload reads 16 * 48 = 768 of the 1024 bytes.
    std::vector<uint8_t> texels(size_t(size) * size * 4);
    // The pattern wraps at 256: with seed 1, byte 85 is 1 + 255 = 256, stored as 0. Different
    // seeds give textures different contents.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(seed + 3 * i);
    // The bind goes to the active unit, which common() relies on to fill unit 1, and it stays in
    // place afterwards. A caller that wants another texture on that unit must bind it again.
    gl.bindTexture(GL_TEXTURE_2D, texture);
    gl.texImage2D(GL_TEXTURE_2D, 0, GLint(format), size, size, 0, format, GL_UNSIGNED_BYTE,
                  texels.data());
  }
  // Two textures on units 0 and 1 (enabled there), mipmapped, nearest
  // filtered; a depth texture; a framebuffer object not bound.
  void common(Scene& s) {
    // This reserves names; a texture object comes into being at its first bind. Texture 2
    // therefore still has GL's default filters when a row first uses it.
    gl.genTextures(3, s.textures);
    for (int unit = 0; unit < 2; ++unit) {
      gl.activeTexture(GLenum(GL_TEXTURE0 + unit));
      image(s.textures[unit], 8, GL_RGBA, uint8_t(17 * unit + 1));
      // Builds the chain of an 8x8 image: 8x8, 4x4, 2x2 and 1x1, levels 0 to 3. Rows that pick a
      // mipmapped filter or a level range need those levels.
      gl.generateMipmap(GL_TEXTURE_2D);
      // GL's default minification filter uses mipmaps. With GL_NEAREST just the base level has to
      // be valid, so a row can re-specify level 0 at another size and still draw with it while the
      // old smaller levels remain.
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gl.enable(GL_TEXTURE_2D);
    }
    // The steps of the rows count on this end state: unit 0 active with texture 0 bound. A step
    // that switches units or binds something else for its own work has to return to it, or later
    // parameter calls reach another texture.
    gl.activeTexture(GL_TEXTURE0);
    gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
    gl.genTextures(1, &s.depthTexture);
    gl.genFramebuffers(1, &s.framebuffer);
    gl.genRenderbuffers(2, s.renderbuffers);
    for (GLuint r : s.renderbuffers) {
      gl.bindRenderbuffer(GL_RENDERBUFFER, r);
      // The same 16x16 size as the images framebuffer() attaches, so swapping an attachment
      // between texture and renderbuffer leaves the framebuffer's size alone.
      gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
    }
  }
  // The framebuffer object bound with a texture at colour 0 (texture 2) and
  // colour 1 (renderbuffer 1) and the depth texture as depth.
  void framebuffer(Scene& s) {
    image(s.textures[2], 16, GL_RGBA, 99);
    gl.bindTexture(GL_TEXTURE_2D, s.depthTexture);
    // The null pointer allocates the depth image without filling it, so its contents are
    // undefined. The test compares registers and bindings, not pixels.
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 16, 16, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                  nullptr);
    // image() and the depth upload both used unit 0. Putting texture 0 back keeps the draw from
    // sampling a texture that is being rendered to, and lets later steps set parameters on texture
    // 0.
    gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
    // A new framebuffer object draws to and reads from colour 0. Colour 1 is thus attached but not
    // drawn to until a row calls drawBuffers, and not read until one calls readBuffer.
    gl.bindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.textures[2], 0);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER,
                               s.renderbuffers[1]);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s.depthTexture, 0);
  }

  Gl gl;
};

// Each row: the state the context first draws with (`before`), the changes
// that take it to the state compared (`change`), and that state set straight
// in a fresh context (`fresh`), all after the same common set-up. The draw
// after the changes must find the fresh context's registers.
TEST_F(TextureFreshStateE2E, ADrawAfterChangesFindsTheRegistersOfAFreshContext) {
  // Stops the test before a null entry point could be called.
  ASSERT_TRUE(gl.complete());
  using Step = std::function<void(Scene&)>;
  // A row that leaves out the last value gets boundOnly false and has its registers compared as
  // well as its bindings.
  struct Row {
    const char* name;
    Step before, change, fresh;
    // The changes run work of the layer's own pipelines: only what is
    // bound is compared.
    bool boundOnly = false;
  };
  // The values are captured by copy because the returned step runs long after this call has ended.
  // The parameter goes to the texture bound on the active unit: texture 0 after common(), or the
  // depth texture in the compare mode row, whose first step binds it.
  const auto param = [this](GLenum pname, GLint value) {
    return [this, pname, value](Scene&) { gl.texParameteri(GL_TEXTURE_2D, pname, value); };
  };
  // Runs a and then b. Calls nest to chain more, as in the base and max level row, which sets a
  // filter and then two levels.
  const auto both = [](Step a, Step b) {
    return [a, b](Scene& s) {
      a(s);
      b(s);
    };
  };
  // As `before`, the first draw uses what common() left. As `fresh`, the changes must lead back to
  // that state: the base level row ends with base 0 and max 1000, which are GL's initial values.
  const auto none = [](Scene&) {};
  // The second and third steps of a row must end in the same GL state by different routes. The
  // change starts from `before`, so it sets just what differs, while `fresh` must also repeat
  // whatever `before` set that still holds.
  const Row rows[] = {
      {"minification filter, mipmapped", none, param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
       param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)},
      {"minification filter back to nearest", param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST),
       param(GL_TEXTURE_MIN_FILTER, GL_NEAREST), none},
      {"magnification filter", none, param(GL_TEXTURE_MAG_FILTER, GL_LINEAR),
       param(GL_TEXTURE_MAG_FILTER, GL_LINEAR)},
      {"wrap modes", param(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
       both(param(GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT), param(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)),
       both(param(GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT), param(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE))},
      {"level of detail range and bias, mipmapped",
       param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
       [this](Scene&) {
         // The bias is added first and the sum is then clamped to the range. A computed level of
         // 2.3 becomes 2.8 and is held to 2.5, and 0.2 becomes 0.7 and is raised to 1.
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1.0f);
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 2.5f);
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.5f);
       },
       [this](Scene&) {
         // The filter is set here because this context has no `before` step to do it. Without it
         // the level of detail settings would be compared under a different filter.
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1.0f);
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 2.5f);
         gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.5f);
       }},
      {"base and max level, mipmapped", param(GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST),
       both(param(GL_TEXTURE_BASE_LEVEL, 1), param(GL_TEXTURE_MAX_LEVEL, 2)),
       both(param(GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST),
            both(param(GL_TEXTURE_BASE_LEVEL, 1), param(GL_TEXTURE_MAX_LEVEL, 2)))},
      {"base level back to 0", both(param(GL_TEXTURE_BASE_LEVEL, 2), param(GL_TEXTURE_MAX_LEVEL, 2)),
       both(param(GL_TEXTURE_BASE_LEVEL, 0), param(GL_TEXTURE_MAX_LEVEL, 1000)), none},
      {"swizzle", param(GL_TEXTURE_SWIZZLE_R, GL_GREEN),
       both(param(GL_TEXTURE_SWIZZLE_R, GL_BLUE), param(GL_TEXTURE_SWIZZLE_A, GL_ONE)),
       both(param(GL_TEXTURE_SWIZZLE_R, GL_BLUE), param(GL_TEXTURE_SWIZZLE_A, GL_ONE))},
      {"depth texture compare mode",
       [this](Scene& s) {
         // The depth texture takes texture 0's place on unit 0 and stays there, so the compare
         // parameters of the next step land on it.
         gl.bindTexture(GL_TEXTURE_2D, s.depthTexture);
         // The initialiser sets the first texel to 0.5 and the other fifteen to 0.
         const float depth[16] = {0.5f};
         gl.texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT,
                       GL_FLOAT, depth);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
       },
       [this](Scene&) {
         // Both values differ from GL's defaults, GL_NONE and GL_LEQUAL, so the draw after this
         // step needs other compare state than the first draw.
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
       },
       [this](Scene& s) {
         gl.bindTexture(GL_TEXTURE_2D, s.depthTexture);
         const float depth[16] = {0.5f};
         gl.texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT,
                       GL_FLOAT, depth);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
       }},
      {"level 0 re-specified larger and as RGB", none,
       [this](Scene& s) { image(s.textures[0], 16, GL_RGB, 5); },
       [this](Scene& s) { image(s.textures[0], 16, GL_RGB, 5); }},
      {"level 0 re-specified smaller", none,
       [this](Scene& s) { image(s.textures[0], 2, GL_RGBA, 5); },
       [this](Scene& s) { image(s.textures[0], 2, GL_RGBA, 5); }},
      {"levels generated after a draw of level 0 alone",
       [this](Scene& s) {
         // Level 0 becomes 16x16 while level 1 is still the 4x4 image from common(). A mipmapped
         // filter needs 8x8 there, so the chain does not fit together until generateMipmap
         // rebuilds it as 8, 4, 2 and 1.
         image(s.textures[0], 16, GL_RGBA, 5);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
       },
       [this](Scene&) { gl.generateMipmap(GL_TEXTURE_2D); },
       [this](Scene& s) {
         image(s.textures[0], 16, GL_RGBA, 5);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
         gl.generateMipmap(GL_TEXTURE_2D);
       }, true},
      {"textures swapped between units", none,
       [this](Scene& s) {
         // Unit 0 is active on entry, so this bind gives it texture 1, and unit 1 then takes
         // texture 0. Filters and wrap modes belong to the texture objects and move with them.
         gl.bindTexture(GL_TEXTURE_2D, s.textures[1]);
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
         gl.activeTexture(GL_TEXTURE0);
       },
       [this](Scene& s) {
         gl.bindTexture(GL_TEXTURE_2D, s.textures[1]);
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
         gl.activeTexture(GL_TEXTURE0);
       }},
      {"a third texture bound to unit 1", none,
       [this](Scene& s) {
         // image() can only fill a texture by binding it, here on unit 0, and texture 0 is bound
         // there again at the end. What remains is the new texture on unit 1.
         image(s.textures[2], 4, GL_RGBA, 33);
         // Needed because texture 2 has one level and GL's default filter would want a full mipmap
         // chain, leaving the texture incomplete.
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[2]);
         gl.activeTexture(GL_TEXTURE0);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
       },
       [this](Scene& s) {
         image(s.textures[2], 4, GL_RGBA, 33);
         gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[2]);
         gl.activeTexture(GL_TEXTURE0);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
       }},
      {"framebuffer object bound", none, [this](Scene& s) { framebuffer(s); },
       [this](Scene& s) { framebuffer(s); }, true},
      {"framebuffer object unbound again", [this](Scene& s) { framebuffer(s); },
       [this](Scene&) { gl.bindFramebuffer(GL_FRAMEBUFFER, 0); },
       [this](Scene& s) {
         // Binding 0 returns to the window's own buffers after the object was set up but without a
         // draw to it, whereas the changed context did draw to the object.
         framebuffer(s);
         gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
       }, true},
      {"colour 0 swapped from a texture to a renderbuffer", [this](Scene& s) { framebuffer(s); },
       [this](Scene& s) {
         // Attaching replaces what was at colour 0, so no detach is needed first. Texture 2 stays
         // alive, just no longer attached.
         gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    s.renderbuffers[0]);
       },
       [this](Scene& s) {
         framebuffer(s);
         gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    s.renderbuffers[0]);
       }, true},
      {"colour 1 swapped from a renderbuffer to a texture", [this](Scene& s) { framebuffer(s); },
       [this](Scene& s) {
         // Texture 1 goes from 8x8 to 16x16 to match the other attachments. It also stays bound on
         // unit 1, so this step changes a sampled view as well as an attachment. The draw buffer
         // is still colour 0, so the draw does not write to the texture it samples.
         image(s.textures[1], 16, GL_RGBA, 7);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
         gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                                 s.textures[1], 0);
       },
       [this](Scene& s) {
         framebuffer(s);
         image(s.textures[1], 16, GL_RGBA, 7);
         gl.bindTexture(GL_TEXTURE_2D, s.textures[0]);
         gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                                 s.textures[1], 0);
       }, true},
      {"draw buffers to both colour attachments", [this](Scene& s) { framebuffer(s); },
       [this](Scene&) {
         // Draw buffers are state of the framebuffer object, so the call needs the object bound,
         // as framebuffer() leaves it.
         const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
         gl.drawBuffers(2, buffers);
       },
       [this](Scene& s) {
         framebuffer(s);
         const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
         gl.drawBuffers(2, buffers);
       }, true},
      {"draw buffers from both to colour 1 alone",
       [this](Scene& s) {
         framebuffer(s);
         const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
         gl.drawBuffers(2, buffers);
       },
       [this](Scene&) {
         // The position in the array is the output slot. GL_NONE in front drops slot 0 and keeps
         // colour 1 in slot 1; a one-entry list would move it to slot 0.
         const GLenum buffers[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
         gl.drawBuffers(2, buffers);
       },
       [this](Scene& s) {
         framebuffer(s);
         const GLenum buffers[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
         gl.drawBuffers(2, buffers);
       }, true},
      {"read buffer to colour 1", [this](Scene& s) { framebuffer(s); },
       [this](Scene&) { gl.readBuffer(GL_COLOR_ATTACHMENT1); },
       [this](Scene& s) {
         // The read buffer matters to reads and copies, not to drawing. The read target appears in
         // boundState(), and the registers are compared too.
         framebuffer(s);
         gl.readBuffer(GL_COLOR_ATTACHMENT1);
       }},
      {"the attached depth texture deleted", [this](Scene& s) { framebuffer(s); },
       [this](Scene& s) { gl.deleteTextures(1, &s.depthTexture); },
       [this](Scene& s) {
         framebuffer(s);
         // Deleting a texture attached to the bound framebuffer detaches it there, which is the
         // same as attaching texture 0. Both contexts therefore draw without a depth buffer.
         gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
       }},
      {"the texture bound on unit 1 deleted", none,
       [this](Scene& s) { gl.deleteTextures(1, &s.textures[1]); },
       [this](Scene&) {
         // Deleting a bound texture makes its binding revert to 0, so the fresh context binds 0 by
         // hand. Texturing stays enabled on unit 1, but the default texture has no image there.
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, 0);
         gl.activeTexture(GL_TEXTURE0);
       }},
      {"the texture on unit 1 unbound", none,
       [this](Scene&) {
         // The calls match those of `fresh`; the difference is the earlier draw with texture 1 on
         // this unit, which must leave nothing behind.
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, 0);
         gl.activeTexture(GL_TEXTURE0);
       },
       [this](Scene&) {
         gl.activeTexture(GL_TEXTURE1);
         gl.bindTexture(GL_TEXTURE_2D, 0);
         gl.activeTexture(GL_TEXTURE0);
       }},
      {"texturing on unit 1 disabled", none,
       [this](Scene&) {
         // Unlike unbinding, this leaves texture 1 bound and turns off the unit's enable, which is
         // kept per texture unit.
         gl.activeTexture(GL_TEXTURE1);
         gl.disable(GL_TEXTURE_2D);
         gl.activeTexture(GL_TEXTURE0);
       },
       [this](Scene&) {
         gl.activeTexture(GL_TEXTURE1);
         gl.disable(GL_TEXTURE_2D);
         gl.activeTexture(GL_TEXTURE0);
       }},
  };
  for (const Row& r : rows) {
    // Adds the row's name to failure messages. A failed ASSERT leaves the whole test and skips the
    // remaining rows, while a failed EXPECT lets the loop go on.
    SCOPED_TRACE(r.name);
    // Declared outside the two blocks so that the results outlast the windows they were taken
    // from.
    qmtest::DrawRegisters changed, fresh;
    std::string changedBound, freshBound;
    {
      // The height of 24 differs from the 16x16 attachments, so a target left over from a
      // framebuffer object would show in the size that boundState() prints.
      qmtest::EglWindow window(16, 24, 0);
      ASSERT_TRUE(window.current());
      // Taken after the window is up and before any of the row's GL calls, so decoding from this
      // count leaves out the submissions of earlier blocks.
      const int first = qmStandinSubmissionCount();
      Scene s;
      common(s);
      r.before(s);
      // This draw makes the driver act on the `before` state. Without it the changes would pile up
      // ahead of the first draw and the case would test little more than a fresh context does.
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      r.change(s);
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      // Sends the queued commands off, since the decoder works on submissions.
      gl.flush();
      // Catches a step that GL refused. If the same call were refused in both contexts, their
      // states could agree without the change having been made.
      ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      const std::vector<qmtest::DrawRegisters> draws = qmtest::registersAtDraws(csDecodeAll(first));
      // Also guards the index below. An extra draw in the stream would make draws[1] something
      // other than the draw after the changes.
      ASSERT_EQ(draws.size(), 2u);
      changed = draws[1];
      changedBound = boundState();
    }
    {
      // The same size as the first window, or the target sizes would differ for a reason that has
      // nothing to do with the row.
      qmtest::EglWindow window(16, 24, 0);
      ASSERT_TRUE(window.current());
      const int first = qmStandinSubmissionCount();
      Scene s;
      common(s);
      // The state is set before this context's first draw, so nothing from an earlier draw can
      // affect the registers it is compared by.
      r.fresh(s);
      gl.drawArrays(GL_TRIANGLES, 0, 3);
      gl.flush();
      ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      const std::vector<qmtest::DrawRegisters> draws = qmtest::registersAtDraws(csDecodeAll(first));
      ASSERT_EQ(draws.size(), 1u);
      fresh = draws[0];
      freshBound = boundState();
    }
    // Checked for both kinds of row. Since the strings hold one line per binding, a mismatch shows
    // which target or unit differs.
    EXPECT_EQ(changedBound, freshBound);
    // Skipped for boundOnly rows, where registers written by the layer's own clears or mipmap
    // builds would count as differences.
    if (!r.boundOnly) EXPECT_EQ(qmtest::registerDifferences(changed, fresh), "");
  }
}

}  // namespace texture_fresh_state
