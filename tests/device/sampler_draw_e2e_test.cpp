// A sampler bound through the loader decides how the draws read a unit: a
// complete 2D texture (made by hand) is enabled on unit 0 of a
// compatibility context, and the unit's hardware sampler descriptor follows
// the sampler's wrap modes and filter while it is bound, and the texture's
// own once it is unbound.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "device/sampler_translate.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

class SamplerDraw : public TexContext {};

TEST_F(SamplerDraw, DrawSamplesWithTheBoundSampler) {
  auto proc = [](const char* name) { return eglGetProcAddress(name); };
  auto enable = reinterpret_cast<void (*)(GLenum)>(proc("glEnable"));
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(proc("glDrawArrays"));
  auto flush = reinterpret_cast<void (*)()>(proc("glFlush"));
  auto getError = reinterpret_cast<GLenum (*)()>(proc("glGetError"));
  auto genSamplers = reinterpret_cast<void (*)(GLsizei, GLuint*)>(proc("glGenSamplers"));
  auto bindSampler = reinterpret_cast<void (*)(GLuint, GLuint)>(proc("glBindSampler"));
  auto parameteri = reinterpret_cast<void (*)(GLuint, GLenum, GLint)>(proc("glSamplerParameteri"));
  auto deleteSamplers = reinterpret_cast<void (*)(GLsizei, const GLuint*)>(proc("glDeleteSamplers"));
  ASSERT_TRUE(enable && drawArrays && flush && getError && genSamplers && bindSampler && parameteri &&
              deleteSamplers);

  GLTextureObject* t = texture({kKind2D, 1, 1, 4, 4, 1, kRowRGBA8});
  t->baseInternalFormat = GL_RGBA;
  t->flags |= kGLTextureCompleteCached | kGLTextureComplete;
  GLUnitBindings& bindings = gc->textures.bindings[0];
  GLTextureObject* const saved = bindings.textures[kKind2D];
  bindings.textures[kKind2D] = t;
  GLTextureParams& p = gc->textures.units[0].target[kKind2D].params;
  p = GLTextureParams{};
  p.wrapS = p.wrapT = p.wrapR = GL_CLAMP_TO_EDGE;
  p.minFilter = p.magFilter = GL_NEAREST;
  p.minLod = -1000.0f;
  p.maxLod = 1000.0f;
  p.maxAnisotropy = 1.0f;
  p.compareFunc = GL_LEQUAL;
  p.depthTextureMode = GL_LUMINANCE;
  enable(GL_TEXTURE_2D);
  const int beforeDraws = qmStandinObjectCount();

  auto drawnDescriptor = [&](HwSamplerField f) {
    drawArrays(GL_TRIANGLES, 0, 3);
    flush();
    return __glQ7ExcSamplerField(hwc->unitSamplers[0].descriptor, f);
  };
  EXPECT_EQ(drawnDescriptor(kHwSamplerWrapS), 2u);  // the texture's GL_CLAMP_TO_EDGE
  EXPECT_EQ(bindings.resolved, t);

  GLuint s = 0;
  genSamplers(1, &s);
  bindSampler(0, s);
  parameteri(s, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  EXPECT_EQ(drawnDescriptor(kHwSamplerWrapS), 1u);
  EXPECT_EQ(__glQ7ExcSamplerField(hwc->unitSamplers[0].descriptor, kHwSamplerWrapT), 0u);  // GL_REPEAT
  EXPECT_EQ(__glQ7ExcSamplerField(hwc->unitSamplers[0].descriptor, kHwSamplerMagLinear), 1u);
  // A change of the bound sampler reaches the next draw.
  parameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(drawnDescriptor(kHwSamplerWrapS), 2u);
  parameteri(s, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  EXPECT_EQ(drawnDescriptor(kHwSamplerWrapS), 1u);

  deleteSamplers(1, &s);
  EXPECT_EQ(drawnDescriptor(kHwSamplerWrapS), 2u);
  EXPECT_EQ(__glQ7ExcSamplerField(hwc->unitSamplers[0].descriptor, kHwSamplerMagLinear), 0u);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  auto disable = reinterpret_cast<void (*)(GLenum)>(proc("glDisable"));
  disable(GL_TEXTURE_2D);
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  // The texture's storage goes here; what the draws made besides
  // (programs, border tables, vertex storage) stays with the context.
  __glQ7ExcDeleteTexture(gc, t);
  cmFlush(hwc->head.commandManager, 0);
  objects += qmStandinObjectCount() - beforeDraws;
  bindings.textures[kKind2D] = saved;
  bindings.resolved = nullptr;
}

}  // namespace
