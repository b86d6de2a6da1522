// Sampler objects: creation on first use, binding with its unit dirty bits,
// the parameter and query conversions with their error order and error
// writes, and deletion of a bound sampler, on an in-process context whose
// allocations are counted; and, through the real loader, the commands in
// desktop and ES contexts, which an ES 1 context ignores.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/sampler_objects.h"
#include "gl_gen/entries.h"

namespace {

// The operand is widened to 64 bits before the shift because the sampler bits lie at 32 and above:
// shifting a plain int to reach bit(49) would be undefined.
uint64_t bit(int n) { return uint64_t{1} << n; }

// Wrap S/T/R, the filters, border colour, LOD range and bias, comparison and
// anisotropy.
const uint64_t kSamplerBits = bit(32) | bit(33) | bit(34) | bit(35) | bit(36) | bit(37) | bit(39) |
                              bit(40) | bit(43) | bit(45) | bit(46) | bit(49);

// Each test calls the generated entry points directly and then reads the context's own structures,
// so it can tell a stored value, a dirty bit and a recorded error apart without going through a
// query.
class SamplerObjects : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    // Exact comparisons of the dirty words need a known start, so anything that creating the
    // context left pending is dropped here.
    clearDirty();
  }
  void TearDown() override {
    // The test framework runs TearDown even when an assertion in SetUp failed, so gc may still be
    // null. The context must go before the block count is read, since its own allocations are
    // counted too.
    if (gc) __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads the recorded error and clears it, so each check sees only what was raised since the
  // previous one. Two calls in a row return the error and then 0, which is GL_NO_ERROR.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Returns 0 if the command wrote nothing.
  GLuint gen() {
    GLuint id = 0;
    __glexec_GenSamplers(1, &id);
    return id;
  }
  // This lookup does not create anything, unlike glIsSampler or a query. That is why a null result
  // can show that a name was generated but has no object yet.
  GLSamplerObject* object(GLuint name) {
    return static_cast<GLSamplerObject*>(__glLookupObject(gc, gc->textures.samplerNames, name));
  }
  // The pointer is borrowed from the unit's binding and is null when no sampler is bound. The
  // index goes straight into the array, so it must be a unit the context has.
  GLSamplerObject* slot(uint32_t unit) { return gc->textures.bindings[unit].sampler; }
  // Assigning a fresh structure clears the unit mask, the unit words and the summary words
  // together. Clearing just one of them would let stale marks leak into the next check.
  void clearDirty() { gc->state.pendingDirty = GLDirtyState{}; }
  uint64_t word(uint32_t unit) { return gc->state.pendingDirty.unitWords[unit]; }

  // Owned by the fixture and destroyed in TearDown. A test may replace it, provided it destroys
  // the old context first.
  GLContext* gc = nullptr;
};

// The first bind of a generated name makes the sampler and marks the
// sampler's parameters in the unit; binding it again does nothing; unit 48
// and a name never generated are refused and change nothing.
TEST_F(SamplerObjects, BindCreatesMarksAndCounts) {
  const GLuint s = gen();
  EXPECT_EQ(object(s), nullptr);  // generating makes no object
  __glexec_BindSampler(3, s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLSamplerObject* o = object(s);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(slot(3), o);
  // The count stands for bound units: one after unit 3, two after unit 5, one again once unit 3 is
  // emptied. The name table's hold on the object is not part of it.
  EXPECT_EQ(o->refCount, 1);
  EXPECT_EQ(o->params.minFilter, GLenum(GL_NEAREST_MIPMAP_LINEAR));
  // Compared for equality, so a missing bit and an extra one both fail.
  EXPECT_EQ(word(3), kSamplerBits);
  EXPECT_EQ(gc->state.pendingDirty.unitMask, bit(3));
  EXPECT_TRUE(gc->state.pendingDirty.words[kGLDirtySummaryWord] & 0x200);

  // Without this the marks of the first bind would still be pending and would hide whether the
  // second bind adds any.
  clearDirty();
  __glexec_BindSampler(3, s);
  // A repeated bind must not count again: the unit gives back one reference when it is emptied, so
  // a second one would keep the sampler in use for good.
  EXPECT_EQ(o->refCount, 1);
  EXPECT_EQ(gc->state.pendingDirty.unitMask, 0u);

  __glexec_BindSampler(5, s);
  EXPECT_EQ(o->refCount, 2);
  // Name 0 empties the slot. Unit 3's word was cleared before the second bind, so the bits found
  // below come from this unbind: the unit loses the sampler's values and has to be marked in full.
  __glexec_BindSampler(3, 0);
  EXPECT_EQ(slot(3), nullptr);
  EXPECT_EQ(o->refCount, 1);
  EXPECT_EQ(word(3), kSamplerBits);

  // The last row breaks both rules at once, unit 48 and an unknown name, and expects
  // GL_INVALID_VALUE. The unit is therefore checked before the name.
  const struct {
    GLuint unit, name;
    GLenum error;
  } refused[] = {{48, s, GL_INVALID_VALUE}, {0, 12345, GL_INVALID_OPERATION}, {48, 12345, GL_INVALID_VALUE}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    clearDirty();
    __glexec_BindSampler(r.unit, r.name);
    EXPECT_EQ(error(), r.error);
    // Unit 0 is the target of the second row and must stay empty.
    EXPECT_EQ(slot(0), nullptr);
    EXPECT_EQ(gc->state.pendingDirty.unitMask, 0u);
  }
  // The refused bind must not have created an object for the unknown name either.
  EXPECT_EQ(object(12345), nullptr);
}

// Each parameter set: the error or the stored field, and the parameter's
// bit in exactly the units whose slot holds the sampler (unit 2 held it
// once and no longer does).
TEST_F(SamplerObjects, ParametersStoreOrRefuseAndMarkHoldingUnits) {
  const GLuint s = gen();
  // Three units take the sampler and unit 2 then gives it up, so a set that marked former holders
  // would show in word(2).
  for (GLuint u : {1u, 2u, 4u}) __glexec_BindSampler(u, s);
  __glexec_BindSampler(2, 0);
  GLSamplerObject* o = object(s);
  ASSERT_NE(o, nullptr);
  // The limit is read from the context so that the expected clamp follows it. It has to be at
  // least 1, or no value could meet both the lower bound of 1 and the limit.
  const float limit = float(gc->limits.maxTextureMaxAnisotropy);
  ASSERT_GE(limit, 1.0f);

  enum Form { kI, kF };
  // The rows run in order on one sampler and build on each other. The row past the mipmap modes,
  // for instance, expects the GL_LINEAR_MIPMAP_LINEAR stored by the row before it, so moving rows
  // changes what they should find.
  const struct {
    const char* name;
    Form form;
    GLuint sampler;
    GLenum pname;
    // Kept as a float for both forms. The enum values used here are small enough to be held
    // exactly, so the cast back to GLint gives the same enum.
    float value;
    GLenum error;
    uint64_t dirty;
    // A std::function rather than a plain function pointer, because the clamping row captures the
    // limit.
    std::function<bool(const GLSamplerParams&)> stored;
  } cases[] = {
      {"wrap R to border", kI, s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams& p) { return p.wrapR == GL_REPEAT; }},
      {"wrap R mirrored", kI, s, GL_TEXTURE_WRAP_R, GL_MIRRORED_REPEAT, GL_NO_ERROR, bit(34),
       [](const GLSamplerParams& p) { return p.wrapR == GL_MIRRORED_REPEAT; }},
      {"wrap S edge as a float", kF, s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE + 0.75f, GL_NO_ERROR, bit(32),
       [](const GLSamplerParams& p) { return p.wrapS == GL_CLAMP_TO_EDGE; }},
      {"scalar border colour", kI, s, GL_TEXTURE_BORDER_COLOR, 1, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams& p) { return p.borderColor[0] == 0.0f; }},
      {"min filter last mipmap mode", kI, s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_NO_ERROR, bit(35),
       [](const GLSamplerParams& p) { return p.minFilter == GL_LINEAR_MIPMAP_LINEAR; }},
      {"min filter past the mipmap modes", kI, s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR + 1,
       GL_INVALID_ENUM, 0, [](const GLSamplerParams& p) { return p.minFilter == GL_LINEAR_MIPMAP_LINEAR; }},
      {"mag filter mipmapped", kI, s, GL_TEXTURE_MAG_FILTER, GL_NEAREST_MIPMAP_NEAREST, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams& p) { return p.magFilter == GL_LINEAR; }},
      {"mag filter nearest", kI, s, GL_TEXTURE_MAG_FILTER, GL_NEAREST, GL_NO_ERROR, bit(36),
       [](const GLSamplerParams& p) { return p.magFilter == GL_NEAREST; }},
      {"compare mode", kI, s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE, GL_NO_ERROR, bit(45),
       [](const GLSamplerParams& p) { return p.compareMode == GL_COMPARE_REF_TO_TEXTURE; }},
      {"compare func always", kI, s, GL_TEXTURE_COMPARE_FUNC, GL_ALWAYS, GL_NO_ERROR, bit(46),
       [](const GLSamplerParams& p) { return p.compareFunc == GL_ALWAYS; }},
      {"compare func past always", kI, s, GL_TEXTURE_COMPARE_FUNC, GL_ALWAYS + 1, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams& p) { return p.compareFunc == GL_ALWAYS; }},
      {"min LOD", kF, s, GL_TEXTURE_MIN_LOD, -5.5f, GL_NO_ERROR, bit(39),
       [](const GLSamplerParams& p) { return p.minLod == -5.5f; }},
      {"max LOD", kI, s, GL_TEXTURE_MAX_LOD, 7, GL_NO_ERROR, bit(40),
       [](const GLSamplerParams& p) { return p.maxLod == 7.0f; }},
      {"LOD bias", kF, s, GL_TEXTURE_LOD_BIAS, 1.25f, GL_NO_ERROR, bit(43),
       [](const GLSamplerParams& p) { return p.lodBias == 1.25f; }},
      {"anisotropy below 1", kF, s, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0.5f, GL_INVALID_VALUE, 0,
       [](const GLSamplerParams& p) { return p.maxAnisotropy == 1.0f; }},
      {"anisotropy NaN", kF, s, GL_TEXTURE_MAX_ANISOTROPY_EXT, NAN, GL_INVALID_VALUE, 0,
       [](const GLSamplerParams& p) { return p.maxAnisotropy == 1.0f; }},
      {"anisotropy clamped", kF, s, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1e6f, GL_NO_ERROR, bit(49),
       [limit](const GLSamplerParams& p) { return p.maxAnisotropy == limit; }},
      {"a NaN wrap names no mode", kF, s, GL_TEXTURE_WRAP_T, NAN, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams& p) { return p.wrapT == GL_REPEAT; }},
      // The pname is checked before the name.
      {"texture-only pname, unknown name", kI, 999, GL_TEXTURE_BASE_LEVEL, 0, GL_INVALID_ENUM, 0,
       [](const GLSamplerParams&) { return true; }},
      {"unknown name", kI, 999, GL_TEXTURE_WRAP_S, GL_REPEAT, GL_INVALID_OPERATION, 0,
       [](const GLSamplerParams&) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearDirty();
    // Rows with NaN must use the float form, as casting NaN to GLint is undefined. The wrap S row
    // passes 33071.75: cut to 33071 it is GL_CLAMP_TO_EDGE, whereas rounding would give 33072, a
    // different enum.
    if (c.form == kI)
      __glexec_SamplerParameteri(c.sampler, c.pname, GLint(c.value));
    else
      __glexec_SamplerParameterf(c.sampler, c.pname, c.value);
    EXPECT_EQ(error(), c.error);
    // For a refused row this checks that the earlier value is still there. The two rows with name
    // 999 accept anything, since they do not address this sampler.
    EXPECT_TRUE(c.stored(o->params));
    // Units 1 and 4 hold the sampler and must show exactly this parameter's bit, or nothing after
    // a refusal.
    EXPECT_EQ(word(1), c.dirty);
    EXPECT_EQ(word(4), c.dirty);
    EXPECT_EQ(word(2), 0u);
  }
  EXPECT_EQ(object(999), nullptr);
}

// The border colour: floats clamped, normalised integers mapped and
// clamped, integer-preserving words kept; each marks bit 37.
TEST_F(SamplerObjects, BorderColourConversions) {
  const GLuint s = gen();
  // The bind creates the object and also gives the sets a unit whose dirty word can be watched.
  __glexec_BindSampler(0, s);
  GLSamplerObject* o = object(s);
  ASSERT_NE(o, nullptr);
  // The colour is compared as raw words, not as floats. Integer colours can form NaN patterns,
  // such as 0xFFFFFFF9 for -7, and a NaN compares unequal even to itself.
  auto border = [&] {
    std::vector<uint32_t> w(4);
    std::memcpy(w.data(), o->params.borderColor, 16);
    return w;
  };
  auto bits = [](std::vector<float> f) {
    std::vector<uint32_t> w(4);
    std::memcpy(w.data(), f.data(), 16);
    return w;
  };
  const GLfloat fv[4] = {2.0f, 0.5f, -1.0f, 1.0f};
  clearDirty();
  __glexec_SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, fv);
  EXPECT_EQ(border(), bits({1.0f, 0.5f, 0.0f, 1.0f}));
  EXPECT_EQ(word(0), bit(37));

  // Each component is divided by 2147483647 and then clamped: the first gives 1, the second about
  // 0.5, and -5 a tiny negative number that becomes 0.
  const GLint iv[4] = {2147483647, 1073741824, -5, 0};
  __glexec_SamplerParameteriv(s, GL_TEXTURE_BORDER_COLOR, iv);
  EXPECT_EQ(border(), bits({1.0f, float(1073741824.0 / 2147483647.0), 0.0f, 0.0f}));

  // This form stores the integers unchanged in the colour's 16 bytes, so -7 stays 0xFFFFFFF9
  // instead of being clamped to 0 as -5 was above.
  const GLint iiv[4] = {-7, 3, 2147483647, 1};
  __glexec_SamplerParameterIiv(s, GL_TEXTURE_BORDER_COLOR, iiv);
  EXPECT_EQ(border(), (std::vector<uint32_t>{0xFFFFFFF9u, 3, 0x7FFFFFFFu, 1}));
  GLint backI[4] = {};
  __glexec_GetSamplerParameterIiv(s, GL_TEXTURE_BORDER_COLOR, backI);
  EXPECT_EQ(std::vector<GLint>(backI, backI + 4), std::vector<GLint>(iiv, iiv + 4));

  const GLuint iuiv[4] = {0xFFFFFFFFu, 0, 9, 0x80000000u};
  __glexec_SamplerParameterIuiv(s, GL_TEXTURE_BORDER_COLOR, iuiv);
  GLuint backU[4] = {};
  __glexec_GetSamplerParameterIuiv(s, GL_TEXTURE_BORDER_COLOR, backU);
  EXPECT_EQ(std::vector<GLuint>(backU, backU + 4), std::vector<GLuint>(iuiv, iuiv + 4));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The NaN patterns among those words read back as 0 through glGetSamplerParameteriv.
  GLint asInt[4] = {1, 1, 1, 1};
  __glexec_GetSamplerParameteriv(s, GL_TEXTURE_BORDER_COLOR, asInt);
  // The word 0xFFFFFFFF is a NaN when read as a float and gives 0. The array starts at 1, so a 0
  // shows that the query wrote it.
  EXPECT_EQ(asInt[0], 0);
  EXPECT_EQ(asInt[1], 0);
}

// The queries' conversions on a new sampler and after sets, and what each
// form writes after an error.
TEST_F(SamplerObjects, QueryConversionsAndErrorWrites) {
  const GLuint s = gen();
  GLint i = 0;
  GLfloat f = 0;
  // The name has only been generated, so this query has to create the sampler and then answer with
  // its creation value.
  __glexec_GetSamplerParameteriv(s, GL_TEXTURE_MIN_LOD, &i);
  EXPECT_EQ(i, -1000);
  __glexec_GetSamplerParameterfv(s, GL_TEXTURE_WRAP_S, &f);
  EXPECT_EQ(f, float(GL_REPEAT));
  __glexec_GetSamplerParameteriv(s, GL_TEXTURE_COMPARE_FUNC, &i);
  EXPECT_EQ(i, GL_LEQUAL);
  ASSERT_NE(object(s), nullptr);  // the query made it

  // The colour's integer query maps 1.0 to 2147483647, while other float parameters, tested below,
  // are merely cut to whole numbers.
  const GLfloat red[4] = {1, 0, 0, 1};
  __glexec_SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, red);
  GLint iv[4] = {};
  __glexec_GetSamplerParameteriv(s, GL_TEXTURE_BORDER_COLOR, iv);
  EXPECT_EQ(std::vector<GLint>(iv, iv + 4), (std::vector<GLint>{2147483647, 0, 0, 2147483647}));
  GLfloat fv[4] = {};
  __glexec_GetSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, fv);
  EXPECT_EQ(std::vector<GLfloat>(fv, fv + 4), std::vector<GLfloat>(red, red + 4));

  // Floats truncate toward zero and saturate in the integer forms.
  const struct {
    GLenum pname;
    float value;
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    GLint iv;
  } floats[] = {{GL_TEXTURE_LOD_BIAS, 2.7f, 2},
                {GL_TEXTURE_LOD_BIAS, -2.7f, -2},
                {GL_TEXTURE_MAX_LOD, 1e30f, 2147483647},
                {GL_TEXTURE_MIN_LOD, -1e30f, -2147483647 - 1},
                {GL_TEXTURE_MIN_LOD, NAN, 0}};
  for (const auto& c : floats) {
    SCOPED_TRACE(c.value);
    __glexec_SamplerParameterf(s, c.pname, c.value);
    // None of the expected results is 5, so a query that writes nothing is caught.
    GLint a = 5, b = 5;
    __glexec_GetSamplerParameteriv(s, c.pname, &a);
    __glexec_GetSamplerParameterIiv(s, c.pname, &b);
    EXPECT_EQ(a, c.iv);
    EXPECT_EQ(b, c.iv);
    __glexec_GetSamplerParameterfv(s, c.pname, &f);
    // The float query returns the stored value unconverted, 1e30 included. NaN needs its own test
    // because it never equals itself.
    EXPECT_TRUE(f == c.value || (std::isnan(f) && std::isnan(c.value)));
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // After an error fv and iv write nothing; Iiv and Iuiv write zeros.
  const struct {
    GLuint name;
    GLenum pname, error;
    // How many words the two integer-preserving forms clear: four for the border colour, one for
    // any other pname, even one that samplers do not have.
    int words;
  } errors[] = {{s, GL_TEXTURE_PRIORITY, GL_INVALID_ENUM, 1},
                {777, GL_TEXTURE_BORDER_COLOR, GL_INVALID_OPERATION, 4},
                {777, GL_TEXTURE_WRAP_S, GL_INVALID_OPERATION, 1}};
  for (const auto& c : errors) {
    SCOPED_TRACE(c.pname);
    GLint wi[4] = {9, 9, 9, 9}, wI[4] = {9, 9, 9, 9};
    GLfloat wf[4] = {9, 9, 9, 9};
    GLuint wu[4] = {9, 9, 9, 9};
    __glexec_GetSamplerParameteriv(c.name, c.pname, wi);
    // The error is taken after each of the four calls, so each form has to raise it by itself.
    EXPECT_EQ(error(), c.error);
    __glexec_GetSamplerParameterfv(c.name, c.pname, wf);
    EXPECT_EQ(error(), c.error);
    __glexec_GetSamplerParameterIiv(c.name, c.pname, wI);
    EXPECT_EQ(error(), c.error);
    __glexec_GetSamplerParameterIuiv(c.name, c.pname, wu);
    EXPECT_EQ(error(), c.error);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(wi[k], 9);
      EXPECT_EQ(wf[k], 9.0f);
      // With one word cleared, element 0 becomes 0 and elements 1 to 3 keep their 9; with four
      // words the whole array is cleared.
      EXPECT_EQ(wI[k], k < c.words ? 0 : 9);
      EXPECT_EQ(wu[k], k < c.words ? 0u : 9u);
    }
  }
  EXPECT_EQ(object(777), nullptr);
}

// glIsSampler makes the object of a usable name; name 0 is an ordinary
// name there.
TEST_F(SamplerObjects, IsSamplerAnswersForUsableNames) {
  const GLuint s = gen();
  const struct {
    GLuint name;
    GLboolean answer;
  } cases[] = {{s, GL_TRUE}, {s + 50, GL_FALSE}, {0, GL_TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(__glexec_IsSampler(c.name), c.answer);
    // The answer and the object's existence go together: GL_TRUE leaves an object behind, and
    // GL_FALSE creates none.
    EXPECT_EQ(object(c.name) != nullptr, c.answer == GL_TRUE);
  }
  EXPECT_EQ(slot(0), nullptr);  // nothing was bound
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Deleting a sampler bound to units 1 and 4 empties both slots, marks both
// units and frees everything it had; the name is then unknown. Negative
// counts: glGenSamplers records GL_INVALID_VALUE only with an array.
TEST_F(SamplerObjects, DeleteUnbindsAndDestroys) {
  // Taken after the context exists but before the sampler does, so returning to this number means
  // that the name, the object and its bindings left nothing allocated.
  const int before = qmctx::gLiveBlocks;
  const GLuint s = gen();
  __glexec_BindSampler(1, s);
  __glexec_BindSampler(4, s);
  __glexec_SamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  // Drops the marks of the binds and of the wrap mode, so the full sets of bits below can come
  // only from the deletion.
  clearDirty();
  __glexec_DeleteSamplers(1, &s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(slot(1), nullptr);
  EXPECT_EQ(slot(4), nullptr);
  EXPECT_EQ(word(1), kSamplerBits);
  EXPECT_EQ(word(4), kSamplerBits);
  EXPECT_EQ(object(s), nullptr);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
  // glIsSampler creates the object of a usable name, so GL_FALSE here shows that the name itself
  // was given up, not just its object.
  EXPECT_EQ(__glexec_IsSampler(s), GL_FALSE);
  __glexec_BindSampler(1, s);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  // The values 77 and 78 show whether the refused call touched the array.
  GLuint names[2] = {77, 78};
  __glexec_GenSamplers(-1, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(names[0], 77u);
  __glexec_GenSamplers(-1, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const GLuint kept = gen();
  __glexec_BindSampler(2, kept);
  // A negative count is ignored without an error here, unlike in glGenSamplers, and the bound
  // sampler stays alive.
  __glexec_DeleteSamplers(-1, &kept);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(object(kept), nullptr);
  // The context goes with samplers bound and one made for name 0: the
  // tear-down finds every block freed.
  __glexec_SamplerParameteri(0, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// An ES 1 context has no sampler commands: the dispatcher does nothing.
TEST_F(SamplerObjects, ES1ContextIgnoresTheCommands) {
  // The fixture's desktop context is destroyed before gc is reused, or its blocks would still be
  // counted in TearDown, which then destroys the ES 1 context instead.
  __glDestroyContext(gc);
  gc = createCurrent(kGLApiES1);
  ASSERT_NE(gc, nullptr);
  GLuint name = 55;
  __glexec_GenSamplers(1, &name);
  EXPECT_EQ(name, 55u);
  __glexec_BindSampler(0, 1);
  // Unit 48 raises GL_INVALID_VALUE on the desktop context. Its silence here shows that the
  // command's own checks are not reached.
  __glexec_BindSampler(48, 1);
  EXPECT_EQ(__glexec_IsSampler(0), GL_FALSE);
  EXPECT_EQ(slot(0), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Through the loader: each desktop and ES 2 context generates, binds,
// sets, queries and deletes samplers with the commands' errors; an ES 1
// context's calls do nothing.
class SamplerObjectsLoader : public qmtest::EglTest {};

// ES 1 leaves the loop body early, after showing that the calls had no effect; the other three
// contexts run the same sequence with the same expectations.
TEST_F(SamplerObjectsLoader, CommandsInEachApi) {
  using qmtest::EglApi;
  for (EglApi api : {EglApi::Compat, EglApi::Core32, EglApi::ES2, EglApi::ES1}) {
    SCOPED_TRACE(int(api));
    // The driver's own context is returned, so the test can compare the binding slot with what the
    // API reports.
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    auto genSamplers = proc<void (*)(GLsizei, GLuint*)>("glGenSamplers");
    auto deleteSamplers = proc<void (*)(GLsizei, const GLuint*)>("glDeleteSamplers");
    auto isSampler = proc<GLboolean (*)(GLuint)>("glIsSampler");
    auto bindSampler = proc<void (*)(GLuint, GLuint)>("glBindSampler");
    auto parameteri = proc<void (*)(GLuint, GLenum, GLint)>("glSamplerParameteri");
    auto parameterfv = proc<void (*)(GLuint, GLenum, const GLfloat*)>("glSamplerParameterfv");
    auto getiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv");
    auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto getError = proc<GLenum (*)()>("glGetError");
    // This comes before the ES 1 branch, so the loader has to supply the entry points there as
    // well, even though they do nothing.
    ASSERT_TRUE(genSamplers && deleteSamplers && isSampler && bindSampler && parameteri && parameterfv &&
                getiv && getIntegerv && getError);
    GLuint s[2] = {0, 0};
    genSamplers(2, s);
    if (api == EglApi::ES1) {
      EXPECT_EQ(s[0], 0u);
      bindSampler(0, 1);
      EXPECT_EQ(isSampler(1), GL_FALSE);
      EXPECT_EQ(gc->textures.bindings[0].sampler, nullptr);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      continue;
    }
    ASSERT_NE(s[0], 0u);
    EXPECT_EQ(s[1], s[0] + 1);
    // This creates the second sampler without binding it, so the deletion below covers one bound
    // and one unbound object.
    EXPECT_EQ(isSampler(s[1]), GL_TRUE);
    bindSampler(0, s[0]);
    parameteri(s[0], GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    const GLfloat border[4] = {0.25f, 2.0f, -1.0f, 1.0f};
    parameterfv(s[0], GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    GLint v = 0, c[4] = {};
    getiv(s[0], GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, GL_MIRRORED_REPEAT);
    getiv(s[0], GL_TEXTURE_BORDER_COLOR, c);
    // The stored colour was clamped first: 2.0 became 1.0 and reads as the largest int, and -1.0
    // became 0.
    EXPECT_EQ(c[1], 2147483647);
    EXPECT_EQ(c[2], 0);
    GLint bound = 0;
    getIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), s[0]);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

    const struct {
      // Lambdas without captures convert to this plain function pointer, whose types also settle
      // their auto parameters.
      void (*call)(decltype(bindSampler), decltype(parameteri), GLuint);
      GLenum error;
    } errors[] = {
        {[](auto bind, auto, GLuint) { bind(48, 0); }, GL_INVALID_VALUE},
        {[](auto bind, auto, GLuint n) { bind(0, n + 100); }, GL_INVALID_OPERATION},
        {[](auto, auto par, GLuint n) { par(n, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER); }, GL_INVALID_ENUM},
        {[](auto, auto par, GLuint n) { par(n, GL_TEXTURE_BORDER_COLOR, 1); }, GL_INVALID_ENUM},
    };
    for (const auto& e : errors) {
      e.call(bindSampler, parameteri, s[0]);
      EXPECT_EQ(getError(), e.error);
    }
    // Neither refused set may have changed the sampler, so wrap R still has its creation value.
    getiv(s[0], GL_TEXTURE_WRAP_R, &v);
    EXPECT_EQ(v, GL_REPEAT);

    deleteSamplers(2, s);
    EXPECT_EQ(isSampler(s[0]), GL_FALSE);
    // Unit 0 is the active one by default, and deleting the sampler bound there must make the
    // binding read 0.
    getIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(gc->textures.bindings[0].sampler, nullptr);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
