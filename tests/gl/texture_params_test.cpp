// Texture parameters on an in-process context whose unit bindings the
// fixture fills by hand: the store reaching every unit that binds the
// object, the refusals of each API kind, the conversions both ways, the
// swizzle word, the completeness cache and the per-level image queries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/texture_image.h"
#include "gl/texture_params.h"
#include "gl/validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"
#include "pixel/tex_format.h"

namespace {

// The mask runs over 23 bits, from 32 up to 54. dirty() applies it so that a test can compare a
// unit word with one exact bit and not be disturbed by bits outside the parameter range.
constexpr uint64_t kParamBits = 0x7FFFFF00000000ull;  // bits 32 to 54

// The device table holds plain function pointers, which can't capture state, so the two hooks
// answer from file-level variables. start() puts gGeneration back to 0 but leaves gResident as it
// is, so a test that depends on residency sets it itself.
uint32_t gResident = 0;
uint32_t residentHook(GLContext*, GLTextureObject*) { return gResident; }
uint32_t gGeneration = 0;
uint32_t generationHook(GLContext*) { return gGeneration; }

// Copies the bit pattern, not the value: 1.0f gives 0x3F800000. memcpy avoids the aliasing rules
// that a pointer cast would break.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A texture object with the defaults of a new object.
std::unique_ptr<GLTextureObject> newTexture(uint32_t targetIndex) {
  auto t = std::make_unique<GLTextureObject>();
  t->targetIndex = targetIndex;
  // Tests count steps from this 1: a refused set leaves 1, and one accepted set on an object bound
  // to a single unit gives 2.
  t->changeStamp = 1;
  GLTextureParams& p = t->params;
  p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
  p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
  p.magFilter = GL_LINEAR;
  p.priority = 1.0f;
  p.minLod = -1000.0f;
  p.maxLod = 1000.0f;
  p.maxLevel = 1000;
  p.maxAnisotropy = 1.0f;
  p.depthTextureMode = GL_LUMINANCE;
  p.compareFunc = GL_LEQUAL;
  p.swizzle[0] = GL_RED;
  p.swizzle[1] = GL_GREEN;
  p.swizzle[2] = GL_BLUE;
  p.swizzle[3] = GL_ALPHA;
  // One nibble per component, the red output lowest: GL_RED is 1, GL_GREEN 2, GL_BLUE 4, GL_ALPHA
  // 8, GL_ZERO 0 and GL_ONE 0xF. The identity swizzle set just above therefore packs to 0x8421,
  // and the two forms must agree.
  p.packedSwizzle = 0x8421;
  return t;
}

// Fixture that owns the texture objects and list nodes and lends raw pointers to the context.
// start() gives a test its context, and stop() takes the pointers back before the owners are
// freed. The set and query entry points then run on the current context without any real texture
// binding call.
class TextureParams : public qmctx::ContextEnv {
 protected:
  // The context has to go before the base class tears down the environment it was created in.
  void TearDown() override {
    stop();
    ContextEnv::TearDown();
  }

  // A current context of the API kind, with a fresh object bound to unit 0
  // of every target.
  void start(uint32_t api, bool core = false) {
    // Lets a test call start() once per table row, each time with a new context and new objects,
    // so that no row sees what an earlier one stored.
    stop();
    gc = createCurrent(api);
    ASSERT_NE(gc, nullptr);
    // Core behaviour is switched by this flag alone; the context itself is created the same way
    // for both values.
    gc->version.core = core ? 1 : 0;
    // With clamping off, border colour queries can return values outside [0, 1].
    // BorderColourConversions turns it on halfway to see the difference.
    gc->state.colorBuffer.clampFragmentColor = GL_FALSE;
    __glDeviceStore<kDevIsTextureResident>(gc->deviceTable, &residentHook);
    __glDeviceStore<kDevGetHwGeneration>(gc->deviceTable, &generationHook);
    gGeneration = 0;
    // Each target gets its own object, so a store that lands on the wrong target shows up as a
    // change in another element of tex.
    for (uint32_t t = 0; t < kGLTextureTargetCount; ++t) {
      tex[t] = newTexture(t);
      bind(0, t, tex[t].get());
    }
  }
  void stop() {
    // Makes a second call harmless: start() and TearDown() both call this, whether or not a
    // context exists.
    if (!gc) return;
    // The bound objects belong to the fixture, not to the context, so the slots are emptied before
    // the context is destroyed. The nodes and objects are freed after that, when no context points
    // at them any longer.
    for (auto& b : gc->textures.bindings) b = GLUnitBindings{};
    gc->version.core = 0;
    __glDestroyContext(gc);
    gc = nullptr;
    nodes.clear();
    for (auto& t : tex) t.reset();
    extra.clear();
  }
  // Does by hand what a binding leaves behind: the slot, the unit's own copy of the parameters and
  // a node in the object's list of units. With withNode false the list is left alone. The object
  // that held the slot before also keeps its node, and that is how a test makes a stale one.
  void bind(uint32_t unit, uint32_t t, GLTextureObject* obj, bool withNode = true) {
    gc->textures.bindings[unit].textures[t] = obj;
    // Parameters live twice, on the object and on each unit that binds it. The copy must start out
    // equal, since tests later compare the two byte for byte.
    gc->textures.units[unit].target[t].params = obj->params;
    if (!withNode) return;
    nodes.push_back(std::make_unique<GLTextureObjectNode>());
    nodes.back()->datum = unit;
    // The new node goes to the head of the list, so the units come out in reverse order of
    // binding. Binding unit 2 after unit 0 gives 2, 0.
    nodes.back()->next = obj->boundUnits;
    obj->boundUnits = nodes.back().get();
  }
  // An additional object for a target that already has one in tex. The pointer stays valid when
  // extra grows, because the vector moves the unique_ptrs and not the objects.
  GLTextureObject* another(uint32_t t) {
    extra.push_back(newTexture(t));
    return extra.back().get();
  }
  // Reads and resets like glGetError, so each check sees the errors raised since the last one.
  // Without the reset, an expected error would leak into the next expectation.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  uint64_t dirty(uint32_t unit) const { return gc->state.pendingDirty.unitWords[unit] & kParamBits; }
  void clearDirty() {
    // Called after the setup and right before the tested call, so that what dirty() then returns
    // comes from that call.
    for (uint64_t& w : gc->state.pendingDirty.unitWords) w = 0;
  }
  // Returns a reference, so a test can also prepare the unit copy and not just read it.
  GLTextureParams& copy(uint32_t unit, uint32_t t) { return gc->textures.units[unit].target[t].params; }

  // Null whenever no context is running; stop() relies on that.
  GLContext* gc = nullptr;
  // Indexed by the driver's target index (kGLTexture2D and so on), not by the GL enum.
  std::unique_ptr<GLTextureObject> tex[kGLTextureTargetCount];
  std::vector<std::unique_ptr<GLTextureObject>> extra;
  // The objects link these nodes by raw pointer. Holding each one through its own unique_ptr keeps
  // its address fixed while the vector grows.
  std::vector<std::unique_ptr<GLTextureObjectNode>> nodes;
};

// One set reaches every unit whose slot holds the object (units 0 and 2),
// each with its own bit, and not unit 1, whose node is stale (another
// object is bound there now); the changeStamp grows once per unit.
TEST_F(TextureParams, SetReachesEveryUnitHoldingTheObject) {
  start(kGLApiDesktop);
  GLTextureObject* t2d = tex[kGLTexture2D].get();
  // Units 2 and then 1 are added to the node that start() made for unit 0, so the object's list
  // reads 1, 2, 0.
  bind(2, kGLTexture2D, t2d);
  bind(1, kGLTexture2D, t2d);
  GLTextureObject* other = another(kGLTexture2D);
  // Puts another object into unit 1's slot without touching any list. The first object's list
  // still names unit 1, so the store has to compare the slot itself and can't rely on the list
  // alone.
  bind(1, kGLTexture2D, other, false);
  // The call finds its object through the active unit, here 2, yet unit 0 must be updated as well.
  gc->activeTextureUnit = 2;
  clearDirty();
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Starts at 1, plus one step each for units 0 and 2. Counting the stale unit 1 would give 4.
  EXPECT_EQ(t2d->changeStamp, 3u);
  EXPECT_EQ(t2d->params.minFilter, GLenum(GL_LINEAR));
  for (uint32_t u : {0u, 2u}) {
    // Equality, not a bit test: the word must hold the minification filter bit and no other
    // parameter bit.
    EXPECT_EQ(dirty(u), kGLUnitMinFilter) << u;
    EXPECT_EQ(copy(u, kGLTexture2D).minFilter, GLenum(GL_LINEAR)) << u;
    EXPECT_NE(gc->state.pendingDirty.unitMask & (1ull << u), 0u) << u;
  }
  EXPECT_EQ(dirty(1), 0u);
  // This copy belongs to the other object and keeps the default that bind() copied in.
  EXPECT_EQ(copy(1, kGLTexture2D).minFilter, GLenum(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(other->changeStamp, 1u);
}

// XE and XVE pass the value to the fixed-point forms as it is (an enum
// unscaled), X and XV as 16.16.
enum Cmd { F, I, FV, IV, IIV, IUIV, X, XV, XE, XVE };

// Sends one row's values through the chosen entry point. v must point to four floats, since all
// four are converted even for the scalar forms; table rows that list fewer are filled with zeros.
void run(Cmd cmd, GLenum target, GLenum pname, const float* v) {
  GLint iv[4];
  GLfixed xv[4];
  GLfixed xe[4];
  for (int i = 0; i < 4; ++i) {
    // Truncates toward zero. GL enums are small enough for a float to hold exactly, so they come
    // through unchanged.
    iv[i] = GLint(v[i]);
    // Enums of 0x8000 and up wrap, as (GLfixed)(e << 16) does.
    xv[i] = GLfixed(uint32_t(int64_t(double(v[i]) * 65536.0)));
    // No scaling here: GL_LINEAR stays 0x2601, while the 16.16 form above makes it 0x26010000.
    xe[i] = GLfixed(v[i]);
  }
  switch (cmd) {
    case F: __glexec_TexParameterf(target, pname, v[0]); break;
    case I: __glexec_TexParameteri(target, pname, iv[0]); break;
    case FV: __glexec_TexParameterfv(target, pname, v); break;
    case IV: __glexec_TexParameteriv(target, pname, iv); break;
    case IIV: __glexec_TexParameterIiv(target, pname, iv); break;
    // The same 32 bits seen as unsigned, so a negative value arrives as a large one.
    case IUIV: __glexec_TexParameterIuiv(target, pname, reinterpret_cast<GLuint*>(iv)); break;
    case X: __glimES1_TexParameterx(target, pname, xv[0]); break;
    case XV: __glimES1_TexParameterxv(target, pname, xv); break;
    case XE: __glimES1_TexParameterx(target, pname, xe[0]); break;
    case XVE: __glimES1_TexParameterxv(target, pname, xe); break;
  }
}

// A refused set records its error and changes nothing: no field of any
// object, no unit copy, no dirty bit, no changeStamp step.
TEST_F(TextureParams, RefusedSetsChangeNothing) {
  // Each row gives the context kind, the call and the expected error. Some rows sit right at an
  // edge: GL_NEVER - 1 is one below the first compare function, and GL_LINEAR + 0x10000 is
  // 0x12601, whose low 16 bits alone would pass as GL_LINEAR. GL_TEXTURE_BORDER_COLOR and
  // GL_TEXTURE_SWIZZLE_RGBA are refused by the scalar float form, although the scalar integer form
  // takes both in the next test.
  const struct {
    uint32_t api;
    bool core;
    Cmd cmd;
    GLenum target, pname;
    float v[4];
    GLenum error;
  } cases[] = {
      {kGLApiDesktop, false, I, GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, {GL_REPEAT}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, {GL_MIRRORED_REPEAT}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, {GL_LINEAR_MIPMAP_LINEAR},
       GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, {GL_LINEAR}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, {GL_NEAREST_MIPMAP_NEAREST}, GL_INVALID_ENUM},
      {kGLApiDesktop, true, I, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, {GL_CLAMP_TO_BORDER}, GL_INVALID_OPERATION},
      {kGLApiDesktop, true, I, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, {GL_CLAMP}, GL_INVALID_OPERATION},
      {kGLApiDesktop, true, F, GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, {0.5f}, GL_INVALID_OPERATION},
      {kGLApiDesktop, true, IV, GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, {GL_ALPHA}, GL_INVALID_OPERATION},
      {kGLApiDesktop, false, F, GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, {0.5f}, GL_INVALID_VALUE},
      {kGLApiDesktop, false, F, GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, {-1.0f}, GL_INVALID_VALUE},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, {-3}, GL_INVALID_VALUE},
      {kGLApiDesktop, false, F, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, {2.0f}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, {GL_LEQUAL}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, {GL_NEVER - 1}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, {GL_RGB}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, IV, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, {GL_RED, GL_ONE, GL_RGB, GL_ZERO},
       GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, {GL_RGBA}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, {1}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, F, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, {0.5f}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, F, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, {GL_RED}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, F, GL_TEXTURE_BUFFER, GL_TEXTURE_MIN_LOD, {1}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, I, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_LOD, {1}, GL_INVALID_ENUM},
      {kGLApiDesktop, false, IIV, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_LOD, {1}, GL_INVALID_ENUM},
      {kGLApiES1, false, I, GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, {GL_LINEAR}, GL_INVALID_ENUM},
      {kGLApiES1, false, I, GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, {1}, GL_INVALID_ENUM},
      {kGLApiES1, false, X, GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_LOD, {1}, GL_INVALID_ENUM},
      {kGLApiES1, false, XE, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, {GL_MIRRORED_REPEAT}, GL_INVALID_ENUM},
      {kGLApiES1, false, X, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, {GL_MIRRORED_REPEAT}, GL_INVALID_ENUM},
      {kGLApiES1, false, XE, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, {GL_LINEAR_MIPMAP_LINEAR}, GL_INVALID_ENUM},
      {kGLApiES1, false, XVE, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, {GL_LINEAR + 0x10000}, GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, {1}, GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, {1}, GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, {GL_LINEAR}, GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_FILTER, {GL_LINEAR}, GL_INVALID_ENUM},
      {kGLApiES2, false, IV, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_WRAP_S, {GL_CLAMP_TO_EDGE},
       GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_COMPARE_FUNC, {GL_LESS}, GL_INVALID_ENUM},
      {kGLApiES2, false, I, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BASE_LEVEL, {1}, GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    start(c.api, c.core);
    std::vector<GLTextureObject> before;
    // Full copies of every object, because a refused call must not touch the objects of other
    // targets either.
    for (const auto& t : tex) before.push_back(*t);
    const GLTextureUnit unitBefore = gc->textures.units[0];
    clearDirty();
    // The copies are taken and the dirty words cleared before this call; any later and a change
    // made by the call would go unnoticed.
    run(c.cmd, c.target, c.pname, c.v);
    // The row's index serves as the failure label. The subtraction works because c is a reference
    // into the array; with a copy it would mean nothing.
    const std::string what = std::to_string(&c - cases);
    EXPECT_EQ(error(), c.error) << what;
    for (uint32_t t = 0; t < kGLTextureTargetCount; ++t) {
      // Comparing the whole block covers every field at once, including fields that no row names.
      EXPECT_EQ(std::memcmp(&tex[t]->params, &before[t].params, sizeof(GLTextureParams)), 0) << what;
      EXPECT_EQ(tex[t]->changeStamp, 1u) << what;
    }
    // Takes in the entire unit, so a write to the copy of another target is caught too.
    EXPECT_EQ(std::memcmp(&gc->textures.units[0], &unitBefore, sizeof(GLTextureUnit)), 0) << what;
    EXPECT_EQ(dirty(0), 0u) << what;
  }
}

// What accepted values store, on the object and the unit copy alike.
TEST_F(TextureParams, AcceptedValuesStoreTheirConversions) {
  // Expected outcome of one accepted call: the one dirty bit it sets and a predicate on the stored
  // parameters.
  struct Case {
    uint32_t api;
    Cmd cmd;
    GLenum target, pname;
    float v[4];
    uint64_t bit;
    // A std::function and not a plain pointer, since the first row captures this to read the
    // anisotropy limit. It reads gc when the check runs; while the table is being built no context
    // exists yet.
    std::function<bool(const GLTextureParams&)> check;
  };
  // The rows show three treatments. Some values are clamped: anisotropy 100 to the context's
  // limit, priority 1.5 to 1, compare fail value -2 to 0. Some are truncated: base level 2.9
  // becomes 2. Others are kept as given: a minimum LOD of -1e30. A scalar integer border colour of
  // 7 fills the first component, clamped to 1, and leaves the second 0, while a scalar swizzle of
  // GL_ALPHA goes to all four components. In GL ES 1, filter and wrap enums are accepted both
  // unscaled and as 16.16.
  const Case cases[] = {
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, {100.0f}, kGLUnitMaxAnisotropy,
       [this](const GLTextureParams& p) { return p.maxAnisotropy == float(gc->limits.maxTextureMaxAnisotropy); }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, {1.5f}, kGLUnitMaxAnisotropy,
       [](const GLTextureParams& p) { return p.maxAnisotropy == 1.5f; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, {1.0f}, kGLUnitGenerateMipmap,
       [](const GLTextureParams& p) { return p.generateMipmap == 1; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, {1.5f}, kGLUnitPriority,
       [](const GLTextureParams& p) { return p.priority == 1.0f; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, {-2.0f}, kGLUnitCompareFailValue,
       [](const GLTextureParams& p) { return p.compareFailValue == 0.0f; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, {2.9f}, kGLUnitBaseLevel,
       [](const GLTextureParams& p) { return p.baseLevel == 2; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, {-1e30f}, kGLUnitMinLod,
       [](const GLTextureParams& p) { return p.minLod == -1e30f; }},
      {kGLApiDesktop, F, GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, {0.25f}, kGLUnitTextureLodBias,
       [](const GLTextureParams& p) { return p.lodBias == 0.25f; }},
      {kGLApiDesktop, I, GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, {GL_MIRROR_CLAMP_EXT}, kGLUnitWrapS,
       [](const GLTextureParams& p) { return p.wrapS == GL_MIRROR_CLAMP_EXT; }},
      {kGLApiDesktop, I, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, {GL_CLAMP_TO_BORDER}, kGLUnitWrapT,
       [](const GLTextureParams& p) { return p.wrapT == GL_CLAMP_TO_BORDER; }},
      {kGLApiDesktop, I, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, {7}, kGLUnitBorderColor,
       [](const GLTextureParams& p) { return p.borderColor[0] == 1.0f && p.borderColor[1] == 0.0f; }},
      {kGLApiDesktop, FV, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, {-1, 0.25f, 2, 1}, kGLUnitBorderColor,
       [](const GLTextureParams& p) {
         // From {-1, 0.25, 2, 1}: -1 is raised to 0, 0.25 is kept and 2 is lowered to 1.
         return p.borderColor[0] == 0.0f && p.borderColor[1] == 0.25f && p.borderColor[2] == 1.0f;
       }},
      {kGLApiDesktop, I, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, {GL_ALPHA}, kGLUnitSwizzleRGBA,
       [](const GLTextureParams& p) { return p.swizzle[1] == GL_ALPHA && p.packedSwizzle == 0x8888; }},
      {kGLApiDesktop, IV, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, {GL_ALPHA, GL_ONE, GL_ZERO, GL_RED},
       kGLUnitSwizzleRGBA, [](const GLTextureParams& p) { return p.packedSwizzle == 0x10F8; }},
      {kGLApiDesktop, I, GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, {GL_ONE}, kGLUnitSwizzleB,
       [](const GLTextureParams& p) { return p.swizzle[2] == GL_ONE && p.packedSwizzle == 0x8F21; }},
      {kGLApiES1, X, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, {float(GL_NEAREST)}, kGLUnitMagFilter,
       [](const GLTextureParams& p) { return p.magFilter == GL_NEAREST; }},
      {kGLApiES1, XV, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, {float(GL_LINEAR)}, kGLUnitMinFilter,
       [](const GLTextureParams& p) { return p.minFilter == GL_LINEAR; }},
      {kGLApiES1, XE, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, {float(GL_LINEAR)}, kGLUnitMinFilter,
       [](const GLTextureParams& p) { return p.minFilter == GL_LINEAR; }},
      {kGLApiES1, XE, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, {float(GL_NEAREST)}, kGLUnitMagFilter,
       [](const GLTextureParams& p) { return p.magFilter == GL_NEAREST; }},
      {kGLApiES1, XVE, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, {float(GL_LINEAR_MIPMAP_NEAREST)},
       kGLUnitMinFilter, [](const GLTextureParams& p) { return p.minFilter == GL_LINEAR_MIPMAP_NEAREST; }},
      {kGLApiES1, XE, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, {float(GL_CLAMP_TO_EDGE)}, kGLUnitWrapS,
       [](const GLTextureParams& p) { return p.wrapS == GL_CLAMP_TO_EDGE; }},
      {kGLApiES1, XVE, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, {float(GL_CLAMP_TO_EDGE)}, kGLUnitWrapT,
       [](const GLTextureParams& p) { return p.wrapT == GL_CLAMP_TO_EDGE; }},
      {kGLApiES1, X, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, {float(GL_CLAMP_TO_EDGE)}, kGLUnitWrapS,
       [](const GLTextureParams& p) { return p.wrapS == GL_CLAMP_TO_EDGE; }},
      {kGLApiES1, XV, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, {float(GL_CLAMP_TO_EDGE)}, kGLUnitWrapT,
       [](const GLTextureParams& p) { return p.wrapT == GL_CLAMP_TO_EDGE; }},
      // Mipmap generation is a flag: 16.16 as before.
      {kGLApiES1, X, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, {1.0f}, kGLUnitGenerateMipmap,
       [](const GLTextureParams& p) { return p.generateMipmap == 1; }},
      {kGLApiES2, I, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BASE_LEVEL, {0}, kGLUnitBaseLevel,
       [](const GLTextureParams& p) { return p.baseLevel == 0; }},
      {kGLApiES2, IUIV, GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, {5}, kGLUnitMaxLevel,
       [](const GLTextureParams& p) { return p.maxLevel == 5; }},
  };
  for (const Case& c : cases) {
    start(c.api);
    clearDirty();
    run(c.cmd, c.target, c.pname, c.v);
    const std::string what = std::to_string(&c - cases);
    // Stops the whole test at the first unexpected error, as the checks below have no meaning when
    // the call was refused.
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR)) << what;
    // Translates the GL enum to the index used by tex. Targets not listed fall through to 2D, so a
    // row with a new target needs its own branch here, or the checks would look at the wrong
    // object.
    const uint32_t t = c.target == GL_TEXTURE_2D_MULTISAMPLE ? kGLTexture2DMultisample
                       : c.target == GL_TEXTURE_RECTANGLE    ? kGLTextureRectangle
                       : c.target == GL_TEXTURE_CUBE_MAP     ? kGLTextureCubeMap
                       : c.target == GL_TEXTURE_3D           ? kGLTexture3D
                                                             : kGLTexture2D;
    EXPECT_TRUE(c.check(tex[t]->params)) << what;
    EXPECT_EQ(std::memcmp(&tex[t]->params, &copy(0, t), sizeof(GLTextureParams)), 0) << what;
    EXPECT_EQ(dirty(0), c.bit) << what;
    // One step, as start() binds the object to unit 0 alone.
    EXPECT_EQ(tex[t]->changeStamp, 2u) << what;
  }
}

// GL_GENERATE_MIPMAP keeps the low byte of the truncated value: 256 is 0.
TEST_F(TextureParams, GenerateMipmapKeepsTheLowByte) {
  start(kGLApiDesktop);
  // Both places start at 1, so that a 0 at the end proves a store. From the default, a call that
  // did nothing could look the same.
  tex[kGLTexture2D]->params.generateMipmap = 1;
  copy(0, kGLTexture2D).generateMipmap = 1;
  // 256 is 0x100, whose low byte is 0. The call is accepted, whereas 2.0 is refused in the table
  // of refusals because its low byte is 2.
  __glexec_TexParameterf(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 256.0f);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(tex[kGLTexture2D]->params.generateMipmap, 0);
  EXPECT_EQ(copy(0, kGLTexture2D).generateMipmap, 0);
}

// A swizzle that equals the unit copy sets no dirty bit but still steps
// the changeStamp.
TEST_F(TextureParams, UnchangedSwizzleSetsNoDirtyBit) {
  start(kGLApiDesktop);
  clearDirty();
  // Setting one component and then all four takes separate paths by name, and neither may mark the
  // unit when nothing changes.
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_RED);
  const GLint same[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  __glexec_TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, same);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(dirty(0), 0u);
  // Two accepted calls on one unit: 1 + 2. The stamp counts stores, not differences.
  EXPECT_EQ(tex[kGLTexture2D]->changeStamp, 3u);
  EXPECT_EQ(tex[kGLTexture2D]->params.packedSwizzle, 0x8421u);
  // Packing again from the four components must give the word that is already stored.
  EXPECT_EQ(__glPackTextureSwizzle(tex[kGLTexture2D].get()), 0x8421u);
}

// Integer border words: stored unchanged by the I forms, normalised by the
// plain integer forms, and read back through every query form.
TEST_F(TextureParams, BorderColourConversions) {
  start(kGLApiDesktop);
  GLTextureObject* t = tex[kGLTexture2D].get();
  // The plain integer form maps the largest integer to 1.0, so these become 1, -1, 0 and about 0.5
  // before clamping to [0, 1].
  const GLint ints[4] = {2147483647, -2147483647, 0, 1073741824};
  __glexec_TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ints);
  EXPECT_EQ(t->params.borderColor[0], 1.0f);
  EXPECT_EQ(t->params.borderColor[1], 0.0f);  // -1 clamped
  // Worked out in double as a product with the reciprocal and then narrowed. The comparison is
  // exact, so the expected value follows the same steps.
  EXPECT_EQ(t->params.borderColor[3], float(1073741824.0 * (1.0 / 2147483647.0)));

  GLint iv[4] = {};
  const GLfloat f[4] = {0.5f, 1.0f, 0.0f, 0.25f};
  __glexec_TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
  __glexec_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, iv);
  EXPECT_EQ(iv[0], 1073741824);  // floor(0.5 x 2147483647 + 0.5)
  EXPECT_EQ(iv[1], 2147483647);
  EXPECT_EQ(iv[2], 0);
  // 0.25 x 2147483647 is 536870911.75; adding 0.5 and taking the floor gives 536870912.
  EXPECT_EQ(iv[3], 536870912);

  // Words that read as floats beyond [-1, 1] saturate, unless read colours
  // are clamped.
  const GLuint words[4] = {bitsOf(-2.0f), bitsOf(3.0f), bitsOf(-0.5f), bitsOf(1.0f)};
  __glexec_TexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, words);
  __glexec_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, iv);
  // -2 is first limited to -1, then scaled: floor(-2147483647 + 0.5) is -2147483647.
  EXPECT_EQ(iv[0], -2147483647);
  EXPECT_EQ(iv[1], 2147483647);
  EXPECT_EQ(iv[2], -1073741823);  // floor(-1073741823.5 + 0.5)
  GLfloat fv[4] = {};
  // From here the queries clamp to [0, 1] before converting: -2 and -0.5 read as 0, and 3 reads as
  // 1. The stored words are not set again in between.
  gc->state.colorBuffer.clampFragmentColor = GL_TRUE;
  __glexec_GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, fv);
  EXPECT_EQ(fv[0], 0.0f);
  EXPECT_EQ(fv[1], 1.0f);
  __glexec_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, iv);
  EXPECT_EQ(iv[0], 0);
  EXPECT_EQ(iv[2], 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureParams, IntegerBorderRoundTrip) {
  start(kGLApiES2);
  // Several of these words are no ordinary numbers when seen as floats: -5 is 0xFFFFFFFB and
  // INT32_MAX is 0x7FFFFFFF, both NaN patterns. Any detour through float arithmetic could change
  // them, so the test compares bytes.
  const GLint in[4] = {-5, 7, INT32_MIN, INT32_MAX};
  __glexec_TexParameterIiv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, in);
  GLint out[4] = {};
  __glexec_GetTexParameterIiv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, out);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
  GLuint uout[4] = {};
  __glexec_GetTexParameterIuiv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, uout);
  EXPECT_EQ(std::memcmp(in, uout, sizeof in), 0);
  // The unit copy has to carry the same raw words as the object.
  EXPECT_EQ(std::memcmp(in, copy(0, kGLTexture3D).borderColor, sizeof in), 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The ES 2 image's EXT forms do nothing.
  const GLint zero[4] = {};
  // Zeros differ from each stored word, so a store by this call would show in the comparison that
  // follows.
  __glimES2_TexParameterIivEXT(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, zero);
  EXPECT_EQ(std::memcmp(in, tex[kGLTexture3D]->params.borderColor, sizeof in), 0);
}

// The scalar parameters through each query form, and the query errors:
// the float and integer forms write nothing, the I forms write 0 first.
TEST_F(TextureParams, QueriesConvertAndRefuse) {
  start(kGLApiDesktop);
  GLTextureParams& p = tex[kGLTexture2D]->params;
  // Written straight into the object while the unit copy keeps its defaults. The expected answers
  // below can therefore come from the object alone.
  p.minLod = -2.5f;
  p.maxLod = 2.5f;
  p.baseLevel = 3;
  gResident = 1;
  const struct {
    GLenum pname;
    GLfloat f;
    GLint i, I;
  } reads[] = {
      {GL_TEXTURE_MIN_LOD, -2.5f, -3, -2},
      {GL_TEXTURE_MAX_LOD, 2.5f, 3, 2},
      {GL_TEXTURE_BASE_LEVEL, 3.0f, 3, 3},
      {GL_TEXTURE_MIN_FILTER, float(GL_NEAREST_MIPMAP_LINEAR), GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_LINEAR},
      {GL_TEXTURE_PRIORITY, 1.0f, 1, 1},
      {GL_TEXTURE_RESIDENT, 1.0f, 1, 1},
  };
  for (const auto& r : reads) {
    GLfloat f = 0;
    GLint i = 0, I = 0;
    __glexec_GetTexParameterfv(GL_TEXTURE_2D, r.pname, &f);
    __glexec_GetTexParameteriv(GL_TEXTURE_2D, r.pname, &i);
    __glexec_GetTexParameterIiv(GL_TEXTURE_2D, r.pname, &I);
    EXPECT_EQ(f, r.f) << r.pname;
    EXPECT_EQ(i, r.i) << r.pname;
    EXPECT_EQ(I, r.I) << r.pname;
  }
  GLint swz[4] = {};
  __glexec_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
  // The last component proves that the query filled all of the array and not just its first
  // element.
  EXPECT_EQ(swz[3], GL_ALPHA);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // The compare fail value can be set on this context but not queried. Priority and mipmap
  // generation give GL_INVALID_OPERATION once the context is core.
  const struct {
    bool core;
    GLenum target, pname, error;
  } refusals[] = {
      {false, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, GL_INVALID_ENUM},
      {false, GL_TEXTURE_2D, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
      {false, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
      {false, GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
      {true, GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, GL_INVALID_OPERATION},
      {true, GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_INVALID_OPERATION},
  };
  for (const auto& r : refusals) {
    // Switched in place on the running context; it is put back to 0 after the loop for the check
    // that follows.
    gc->version.core = r.core ? 1 : 0;
    // 9 is neither 0 nor an answer expected here, so an output left alone can be told from one
    // that was set to 0.
    GLfloat f = 9;
    GLint i = 9, I = 9;
    GLuint U = 9;
    __glexec_GetTexParameterfv(r.target, r.pname, &f);
    EXPECT_EQ(error(), r.error) << r.pname;
    __glexec_GetTexParameteriv(r.target, r.pname, &i);
    EXPECT_EQ(error(), r.error) << r.pname;
    __glexec_GetTexParameterIiv(r.target, r.pname, &I);
    EXPECT_EQ(error(), r.error) << r.pname;
    __glexec_GetTexParameterIuiv(r.target, r.pname, &U);
    EXPECT_EQ(error(), r.error) << r.pname;
    EXPECT_EQ(f, 9.0f);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(I, 0);
    EXPECT_EQ(U, 0u);
  }
  gc->version.core = 0;
  // Acts as if the call came between glBegin and glEnd, where queries are refused. The state is
  // restored before the result is examined.
  gc->beginEndState = kGLInsideBeginEnd;
  GLint I = 9;
  __glexec_GetTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &I);
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(I, 0);
}

TEST_F(TextureParams, FixedPointQuery) {
  start(kGLApiES1);
  // Nonzero values in the object, so that an answer given in spite of the refusal would show in x.
  tex[kGLTexture2D]->params.minLod = -1.75f;
  tex[kGLTexture2D]->params.borderColor[1] = 0.5f;
  GLfixed x[4] = {};
  // The LOD range and the border colour are no names of GL ES 1.
  __glimES1_GetTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, x);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(x[0], 0);
  __glimES1_GetTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, x);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(x[1], 0);
  __glimES1_GetTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, x);
  // The query scales enums to 16.16 like any other value: 0x2601 becomes 0x26010000.
  EXPECT_EQ(x[0], GLfixed(GL_LINEAR) * 65536);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The completeness cache: kept by swizzle, wrap and LOD changes and by a
// minification filter set to its old value; cleared by the magnification
// filter, a new minification filter and the level range.
TEST_F(TextureParams, ParametersKeepOrClearTheCompletenessCache) {
  start(kGLApiDesktop);
  GLTextureObject* t = tex[kGLTexture2D].get();
  // One face with room for 13 levels, of which three get an image. images points to the local face
  // pointer, so both locals must stay alive until the object is detached at the end.
  std::vector<GLTextureImage> levels(13);
  GLTextureImage* face = levels.data();
  t->images = &face;
  t->allocatedFaces = 1;
  t->allocatedLevels = 13;
  int size = 4;
  // Builds the full chain 4x4, 2x2, 1x1, with base-2 logarithms 2, 1, 0.
  for (int l = 0; l < 3; ++l, size /= 2) {
    GLTextureImage& img = levels[size_t(l)];
    img.storedWidth = img.width = img.storedHeight = img.height = size;
    img.storedDepth = img.depth = 1;
    img.log2Width = img.log2Height = 2 - l;
    img.layerCount = 1;
    // An integer format can't be filtered linearly. That lets the filters alone decide
    // completeness later, with the images unchanged.
    img.internalFormat = GL_RGBA8UI;
  }
  // The default magnification filter is GL_LINEAR and the default minification filter blends
  // between levels, so both are replaced before the texture can be complete.
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  // Setting the filter also works out the last level needed; the chain ends with the 1x1 image at
  // level 2.
  EXPECT_EQ(t->lastLevel, 2);
  // This call fills the cache that the next steps keep or clear. ASSERT, because those steps prove
  // nothing if it was never filled.
  ASSERT_TRUE(__glIsTextureComplete(gc, t));
  const uint32_t cached = kGLTextureCompleteCached | kGLTextureComplete;

  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  __glexec_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1.0f);
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  // One check after all four calls is enough: nothing in between asks for completeness, so a
  // cleared cache could not have been filled again.
  EXPECT_EQ(t->flags & cached, cached);

  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  EXPECT_EQ(t->flags & cached, 0u);
  // The images are the same; the linear magnification filter on an integer format makes the
  // texture incomplete.
  EXPECT_FALSE(__glIsTextureComplete(gc, t));
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Complete again, and the cache is filled once more, so the level range change below has
  // something to clear.
  EXPECT_TRUE(__glIsTextureComplete(gc, t));

  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
  // The chain would reach level 2, but the new maximum of 1 cuts it short.
  EXPECT_EQ(t->lastLevel, 1);
  EXPECT_EQ(t->flags & cached, 0u);
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // GL_NEAREST reads no mipmaps, so the base level, 0, is the last one needed.
  EXPECT_EQ(t->lastLevel, 0);
  EXPECT_EQ(t->flags & cached, 0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The image array is a local of this test, while the object lives on until stop(). The pointer
  // is removed before it dangles.
  t->images = nullptr;
}

// Level queries over bound, cube-face and proxy images, and their errors.
TEST_F(TextureParams, LevelQueries) {
  start(kGLApiDesktop);
  // The cube images lie in one vector, face after face with 13 levels each, so level l of face f
  // is at f * 13 + l.
  std::vector<GLTextureImage> cube(6 * 13), arr(13), proxy(13), flat(13);
  std::vector<GLTextureImage*> cubeFaces(6);
  for (int f = 0; f < 6; ++f) cubeFaces[size_t(f)] = &cube[size_t(f) * 13];
  GLTextureImage* arrFace = arr.data();
  GLTextureImage* proxyFace = proxy.data();
  GLTextureImage* flatFace = flat.data();
  // The counts describe the arrays behind faces: n face pointers with 13 levels each. They must
  // not exceed what was allocated above.
  auto attach = [](GLTextureObject* t, GLTextureImage** faces, uint32_t n) {
    t->images = faces;
    t->allocatedFaces = n;
    t->allocatedLevels = 13;
  };
  attach(tex[kGLTextureCubeMap].get(), cubeFaces.data(), 6);
  attach(tex[kGLTexture1DArray].get(), &arrFace, 1);
  // The proxy's own image table comes back at the end.
  GLTextureObject& proxy2D = gc->textures.proxies[kGLTexture2D];
  // Unlike the objects in tex, the proxy is part of the context, so its table and counts are saved
  // and have to be put back before the context is destroyed.
  GLTextureImage** const proxyImages = proxy2D.images;
  const uint32_t proxyFaces = proxy2D.allocatedFaces, proxyLevels = proxy2D.allocatedLevels;
  attach(&proxy2D, &proxyFace, 1);
  attach(tex[kGLTexture2D].get(), &flatFace, 1);
  // No image is attached to this object. The sample queries are answered from these two fields.
  tex[kGLTexture2DMultisample]->sampleCount = 4;
  tex[kGLTexture2DMultisample]->fixedSampleLocations = 1;

  // Face 3 is GL_TEXTURE_CUBE_MAP_NEGATIVE_Y in the order +X, -X, +Y, -Y; level 1 of it is element
  // 40.
  GLTextureImage& face3 = cube[3 * 13 + 1];
  face3.storedWidth = 8;
  face3.storedHeight = 8;
  // The internal format query returns this requested format. The base format hides alpha: its size
  // and type read as 0, although the colour sizes come from the format row.
  face3.requestedFormat = GL_RGB;
  face3.baseInternalFormat = GL_RGB;
  face3.format = __glTexFormatRow(69);
  arr[0].storedWidth = 16;
  arr[0].storedHeight = 1;
  // For a 1D array the height query returns the number of layers, so 5 is expected and not the
  // stored height of 1.
  arr[0].layerCount = 5;
  proxy[2].storedWidth = 32;
  proxy[2].compressed = 1;
  proxy[2].compressedSize = 512;
  // Level 0 is compressed and has no format row, while level 1 has a row but is not marked
  // compressed. The pair separates answers derived from the internal format from those taken from
  // the row.
  flat[0].compressed = 1;
  flat[0].compressedSize = 128;
  flat[0].internalFormat = GL_COMPRESSED_SIGNED_RG_RGTC2;
  // A one-channel format: at generation 0 the red type is fixed as signed normalised, and green
  // still comes from the row.
  flat[1].internalFormat = GL_COMPRESSED_SIGNED_RED_RGTC1;
  flat[1].format = __glTexFormatRow(69);

  const GLTexFormat* rgba8 = __glTexFormatRow(69);
  ASSERT_NE(rgba8, nullptr);
  // Expected component sizes and types are read from the format row itself, so the table stays
  // right if the row changes.
  const struct {
    GLenum target;
    GLint level;
    GLenum pname;
    GLint value;
  } answers[] = {
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_WIDTH, 8},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_INTERNAL_FORMAT, GL_RGB},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_RED_SIZE, GLint(rgba8->bits[kGLTexRed])},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_ALPHA_SIZE, 0},  // base format GL_RGB
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_ALPHA_TYPE, 0},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_TEXTURE_GREEN_TYPE, GLint(rgba8->type[kGLTexGreen])},
      {GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1, GL_TEXTURE_WIDTH, 0},
      {GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_HEIGHT, 5},
      {GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_WIDTH, 16},
      {GL_PROXY_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, 32},
      {GL_PROXY_TEXTURE_2D, 2, GL_TEXTURE_COMPRESSED, 1},
      {GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, 128},
      {GL_TEXTURE_2D, 0, GL_TEXTURE_RED_TYPE, GL_SIGNED_NORMALIZED},  // generation 0, no row
      {GL_TEXTURE_2D, 0, GL_TEXTURE_GREEN_TYPE, GL_SIGNED_NORMALIZED},
      {GL_TEXTURE_2D, 1, GL_TEXTURE_RED_TYPE, GL_SIGNED_NORMALIZED},
      {GL_TEXTURE_2D, 1, GL_TEXTURE_GREEN_TYPE, GLint(rgba8->type[kGLTexGreen])},
      {GL_TEXTURE_2D, 12, GL_TEXTURE_WIDTH, 0},
      {GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, 4},
      {GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 1},
  };
  for (const auto& a : answers) {
    // -7 is no expected answer, so a query that wrote nothing fails the comparison.
    GLint i = -7;
    GLfloat f = -7;
    __glexec_GetTexLevelParameteriv(a.target, a.level, a.pname, &i);
    __glexec_GetTexLevelParameterfv(a.target, a.level, a.pname, &f);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << a.target << " " << a.pname;
    EXPECT_EQ(i, a.value) << a.target << " " << a.pname;
    EXPECT_EQ(f, GLfloat(a.value)) << a.target << " " << a.pname;
  }
  // On other generations the types are the row's (none here).
  gGeneration = 1;
  GLint i = -7;
  __glexec_GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_TYPE, &i);
  // Level 0 has no row to take a type from, so the answer that was GL_SIGNED_NORMALIZED at
  // generation 0 is now 0.
  EXPECT_EQ(i, 0);

  // The level must be below maxMipmapLevels, and 0 for multisample targets. GL_TEXTURE_CUBE_MAP is
  // refused since a level query has to name one face. The compressed size is refused for an image
  // that isn't compressed, and for a proxy even when it is.
  const struct {
    GLenum target;
    GLint level;
    GLenum pname, error;
  } errors[] = {
      {GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, gc->limits.maxMipmapLevels, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
      {GL_TEXTURE_2D_MULTISAMPLE, 1, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
      {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 1, GL_TEXTURE_SAMPLES, GL_INVALID_VALUE},
      {0x1234, gc->limits.maxMipmapLevels, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},  // the level first
      {GL_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
      {GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 1, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, GL_INVALID_OPERATION},
      {GL_PROXY_TEXTURE_2D, 2, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, GL_INVALID_OPERATION},
  };
  for (const auto& e : errors) {
    GLint v = -7;
    __glexec_GetTexLevelParameteriv(e.target, e.level, e.pname, &v);
    EXPECT_EQ(error(), e.error) << e.target << " " << e.level << " " << e.pname;
    // Each refused query leaves the output as it was.
    EXPECT_EQ(v, -7);
  }
  // The image tables are locals, but these objects outlive the function, so they are detached
  // first.
  for (GLTextureObject* t : {tex[kGLTextureCubeMap].get(), tex[kGLTexture1DArray].get(),
                             tex[kGLTexture2D].get()})
    t->images = nullptr;
  proxy2D.images = proxyImages;
  proxy2D.allocatedFaces = proxyFaces;
  proxy2D.allocatedLevels = proxyLevels;
}

// Through the loader: a texture bound on units 0 and 2 takes a parameter in
// both, reads it back, and each API kind refuses what it does not have.
class TextureParamsLoader : public qmtest::EglTest {};

// Uses entry points fetched by name and real bindings, so the lists of units that the other
// fixture fills by hand are made here by glBindTexture.
TEST_F(TextureParamsLoader, SetAndQueryInEachApi) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::Core32, qmtest::EglApi::ES1,
                             qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bind = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto del = proc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto active = proc<void (*)(GLenum)>("glActiveTexture");
    auto seti = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
    auto setf = proc<void (*)(GLenum, GLenum, GLfloat)>("glTexParameterf");
    auto getiv = proc<void (*)(GLenum, GLenum, GLint*)>("glGetTexParameteriv");
    auto getfv = proc<void (*)(GLenum, GLenum, GLfloat*)>("glGetTexParameterfv");
    auto level = proc<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
    auto getError = proc<GLenum (*)()>("glGetError");
    // The level query is left out of this check because only the desktop branch needs it, and that
    // branch asserts it itself.
    ASSERT_TRUE(gen && bind && del && active && seti && setf && getiv && getfv && getError);
    // Drains errors left from before, so that the first check sees only this test's calls.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    gen(1, &name);
    // Unit 2 is bound first and unit 0 stays active, so the later set goes through unit 0 and must
    // still reach unit 2.
    active(GL_TEXTURE2);
    bind(GL_TEXTURE_2D, name);
    active(GL_TEXTURE0);
    bind(GL_TEXTURE_2D, name);
    auto* t = static_cast<GLTextureObject*>(gc->textures.bindings[0].textures[kGLTexture2D]);
    ASSERT_NE(t, nullptr);
    // A real object has been through creation and binding, so its stamp is taken as a base instead
    // of assuming 1.
    const uint32_t stamp = t->changeStamp;
    seti(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(t->changeStamp, stamp + 2);  // once per unit that binds it
    EXPECT_EQ(gc->textures.units[2].target[kGLTexture2D].params.minFilter, GLuint(GL_LINEAR));
    GLint v = 0;
    getiv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    // Starts at 0, which must still be there when GL ES 1 refuses the query; the other kinds
    // return the default of -1000.
    GLfloat lod = 0;
    getfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &lod);
    // GL ES 1 has no LOD range.
    EXPECT_EQ(getError(), api == qmtest::EglApi::ES1 ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
    EXPECT_EQ(lod, api == qmtest::EglApi::ES1 ? 0.0f : -1000.0f);
    // Magnification never uses mipmaps, so all four API kinds refuse this filter.
    seti(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    getfv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, &lod);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    switch (api) {
      case qmtest::EglApi::Compat:
      case qmtest::EglApi::Core32:
        seti(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_REPEAT);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
        ASSERT_TRUE(level);
        level(GL_TEXTURE_2D_MULTISAMPLE, 1, GL_TEXTURE_WIDTH, &v);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
        level(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &v);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
        break;
      case qmtest::EglApi::ES1:
        // In GL ES 1 the external target refuses the scalar float form but takes the same filter
        // through the integer form.
        setf(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR));
        EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
        seti(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
        break;
      case qmtest::EglApi::ES2:
        // Two different errors on one target: a nonzero base level is a wrong operation, while
        // sampler parameters are unknown names for multisample textures.
        seti(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BASE_LEVEL, 1);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
        seti(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
        seti(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 1);
        EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
        break;
      default:
        break;
    }
    // The texture is still bound to both units here; deleting it must raise no error.
    del(1, &name);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
