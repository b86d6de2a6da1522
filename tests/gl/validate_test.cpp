// Program and texture-unit validation inside the delta update, against a
// recording device table: the target each unit resolves to per stage, the
// conflicts and incomplete textures, the parameter bits filtered, the
// program's stage bits, device checks and uniform buffers.
#include "gl/validate.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "api/glapi.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/core_state.h"
#include "gl/uniform_storage.h"

namespace {

// A copy of what the device was handed, taken inside the call, because the update clears the
// pending bits and the sampler slot changes once the device has returned.
struct Seen {
  GLDirtyState pending;
  uint64_t samplerSlotChanges;
};
std::vector<Seen> gSeen;
// Tests switch this between updates to make a stage pass or fail the device check; reset() puts it
// back to 1.
uint32_t gLinked = 1;  // what the device's program check answers
int gLinkChecks = 0;
GLContext* gCurrent = nullptr;

// Stands in the device table as kDevValidate. An update that leaves nothing to report makes no
// call, so an empty gSeen is itself a result that the tests check.
uint32_t recordValidate(GLContext* gc) {
  gSeen.push_back({gc->state.pendingDirty, gc->state.validation.samplerSlotChanges});
  return 1;
}

void* heapCalloc(void*, size_t n, size_t size) { return calloc(n, size); }
void* heapMalloc(void*, size_t size) { return malloc(size); }
void heapFree(void*, void* block) { free(block); }

// Counts its calls, so a test can tell that the check runs once for each stage a program has and
// not for absent ones.
uint32_t programLinked(GLContext*, GLProgramObject*) {
  ++gLinkChecks;
  return gLinked;
}

// Returns whatever gCurrent points to, which lets a test make a different context, or none, the
// current one while gc_ is validated.
void* currentContext() { return gCurrent; }

class Validation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The getter is shared by the whole process, so the previous one is kept and put back in
    // TearDown for tests that run later in the same binary.
    savedGetContext_ = _glapi_get_context;
    __glapiSetContextGetter(&currentContext);  // errors are recorded in the test's context
    reset();
  }
  void TearDown() override {
    __glapiSetContextGetter(savedGetContext_);
    // The fixture's context is destroyed after this, and a leftover pointer would dangle.
    gCurrent = nullptr;
  }

  // A fresh zero-filled context with a recording device table.
  void reset() {
    // make_unique value-initialises the context, which is what gives the zero fill. The assignment
    // also destroys the previous context, so every pointer into it has to be set again below.
    gc_ = std::make_unique<GLContext>();
    gc_->limits.maxLights = 8;
    gc_->limits.maxClipPlanes = 6;
    gc_->imports.calloc = heapCalloc;
    gc_->imports.malloc = heapMalloc;
    gc_->imports.free = heapFree;
    // The slots live in the fixture and outlast a reset, so a binding made by an earlier table
    // case must be wiped by hand.
    uniformSlots_.fill(GLIndexedBufferBinding{});
    // Count and pointer go together: the count bounds the table that the pointer leads to, and
    // binding numbers from kGLUniformBufferBindings up have no entry.
    gc_->objects.bufferIndexedCount[7] = kGLUniformBufferBindings;
    gc_->objects.bufferIndexed[7] = uniformSlots_.data();
    __glDeviceStore<kDevValidate>(gc_->deviceTable, &recordValidate);
    __glDeviceStore<kDevIsProgramLinked>(gc_->deviceTable, &programLinked);
    // Both bits are set, so the textures count as complete without needing any images. Leaving out
    // kGLTextureComplete while keeping the cached bit gives a texture already known to be
    // incomplete.
    for (int t = 0; t < kGLTextureTargetSlots; ++t) {
      textures_[t].flags = kGLTextureCompleteCached | kGLTextureComplete;
      textures_[t].baseInternalFormat = GL_RGBA;
    }
    // The default programs are members of the context itself, so these pointers are good only for
    // the context just created.
    for (uint32_t t = 0; t < kGLProgramARBTargets; ++t)
      gc_->programsARB.bound[t] = &gc_->programsARB.defaults[t];
    gSeen.clear();
    gLinked = 1;
    gLinkChecks = 0;
    // Until this line gCurrent may still hold the address of the context that the assignment to
    // gc_ destroyed.
    gCurrent = gc_.get();
  }
  // Changes the valid bit alone and keeps the rest of the status word.
  static void setValid(GLProgramARB* p, bool valid) {
    p->status = valid ? p->status | kGLProgramARBValid : p->status & ~kGLProgramARBValid;
  }

  GLTextureUnitState& unit(int u) { return gc_->state.textureUnits[u]; }
  // Every target of unit u has a complete texture bound.
  void bindAll(int u) {
    // Targets are numbered from 1, with 0 for none, so the texture for target n sits at index n -
    // 1.
    for (int t = 0; t < kGLTextureTargetSlots; ++t) gc_->textures.bindings[u].textures[t] = &textures_[t];
  }
  void validate() {
    // Cleared first, so that sentUnit and sentProgramWord can only see calls made by this update
    // and never an older one.
    gSeen.clear();
    __glDeltaUpdate(gc_.get());
  }
  uint64_t sentUnit(int u) const {
    // The unit's word counts only if its mask bit is set. The shift binds tighter than the and:
    // for u = 7 and a mask of 0x80 the test gives 1. No device call and an unmarked unit both read
    // as 0.
    if (gSeen.empty() || !(gSeen.back().pending.unitMask >> u & 1)) return 0;
    return gSeen.back().pending.unitWords[u];
  }
  uint32_t sentProgramWord() const {
    // A 0 may mean either that no call was made or that the call carried no program bits; a test
    // that cares has to check gSeen as well.
    return gSeen.empty() ? 0 : gSeen.back().pending.words[kGLDirtyProgram];
  }
  uint32_t blockFlags() const { return gc_->draw.drawBlockFlags; }
  // Only stores the pointer. Nothing is marked dirty, so the caller must mark a group or a unit
  // before validate() will look at the program.
  void use(GLProgramObject* p) { gc_->state.shading.currentProgram = p; }

  std::unique_ptr<GLContext> gc_;
  std::array<GLIndexedBufferBinding, kGLUniformBufferBindings> uniformSlots_{};
  GLTextureObject textures_[kGLTextureTargetSlots] = {};
  GlapiGetContextFn savedGetContext_ = nullptr;
};

TEST_F(Validation, EachUnitResolvesItsTargetFromTheStagesAndTheFixedFunctionTarget) {
  struct Case {
    const char* name;
    // Target numbers as the units store them, where 0 means that the stage samples nothing.
    uint32_t f, v, g, x;  // fragment, vertex, geometry sampler targets, enabled target
    uint32_t target;
    bool conflict;
  };
  // The order matters as well as the values. With 2 and 4 in fragment and vertex the fragment
  // target 2 wins unchecked, but adding a geometry stage that samples 2 compares all three and
  // gives a conflict. Without a fragment target, vertex and geometry at 3 clash with an enabled
  // target of 2, while 3 and 4 with nothing enabled settle on geometry's 4.
  const Case cases[] = {
      {"fragment alone", 2, 0, 0, 3, 2, false},
      {"fragment and vertex, no check", 2, 4, 0, 0, 2, false},
      {"three stages agree", 3, 3, 3, 0, 3, false},
      {"three stages differ", 2, 4, 2, 0, 0, true},
      {"vertex and geometry: geometry", 0, 3, 4, 0, 4, false},
      {"vertex, geometry and fixed agree", 0, 5, 5, 5, 5, false},
      {"vertex, geometry and fixed differ", 0, 3, 3, 2, 0, true},
      {"fixed function first", 0, 0, 3, 2, 2, false},
      {"then geometry", 0, 0, 3, 0, 3, false},
      {"then vertex", 0, 5, 0, 0, 5, false},
      {"nothing", 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a unit that was unresolved before and a clear error code; a target left by
    // the previous case would change which bits are sent.
    reset();
    bindAll(7);
    unit(7).samplerTargets[kGLStageFragment] = c.f;
    unit(7).samplerTargets[kGLStageVertex] = c.v;
    unit(7).samplerTargets[kGLStageGeometry] = c.g;
    unit(7).enabledTarget = c.x;
    __glMarkUnitDirty(gc_.get(), 7, kGLUnitSource);
    validate();
    const GLValidationState& v = gc_->state.validation;
    EXPECT_EQ(unit(7).resolvedTarget, c.target);
    // Target 2 is expected to give &textures_[1], and a conflict or an unused unit gives a null
    // pointer.
    EXPECT_EQ(gc_->textures.bindings[7].resolved, c.target ? &textures_[c.target - 1] : nullptr);
    // A unit in conflict is in conflictUnits and not in completeUnits, since its resolved target
    // is 0. For unit 7 the bit is 0x80.
    EXPECT_EQ(v.conflictUnits, c.conflict ? 1ull << 7 : 0u);
    EXPECT_EQ(v.completeUnits, c.target ? 1ull << 7 : 0u);
    EXPECT_EQ(gc_->errorCode, c.conflict ? GLenum(GL_INVALID_OPERATION) : 0u);
    // A unit that starts sampling sends its source, images, format and every parameter.
    EXPECT_EQ(sentUnit(7), c.target ? kGLUnitNewSampler : 0u);
  }
}

TEST_F(Validation, AConflictIsRecordedInTheContextBeingValidated) {
  // Make-current validates before the context is the thread's current one.
  auto other = std::make_unique<GLContext>();
  gCurrent = other.get();
  for (int round = 0; round < 2; ++round) {
    // The second round has no current context at all, so an error recorded through the getter
    // would have nowhere to go.
    if (round == 1) gCurrent = nullptr;
    // The error from the first round would otherwise still be there and satisfy the check in the
    // second.
    gc_->errorCode = 0;
    // All three stages are set because fragment and vertex alone are not compared; the vertex
    // stage is the odd one out.
    unit(0).samplerTargets[kGLStageFragment] = kGLTarget2D;
    unit(0).samplerTargets[kGLStageVertex] = kGLTarget3D;
    unit(0).samplerTargets[kGLStageGeometry] = kGLTarget2D;
    __glMarkUnitDirty(gc_.get(), 0, kGLUnitSource);
    validate();
    EXPECT_EQ(gc_->errorCode, GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(other->errorCode, 0u);
  }
}

TEST_F(Validation, IncompleteAndDecalTexturesSampleNothing) {
  unit(0).enabledTarget = kGLTarget2D;
  GLTextureObject& tex = textures_[kGLTarget2D - 1];
  bindAll(0);
  // The first update resolves the unit, which gives the next one a target to lose.
  __glMarkUnitDirty(gc_.get(), 0, kGLUnitSource);
  validate();
  EXPECT_EQ(unit(0).resolvedTarget, kGLTarget2D);

  // Incomplete now: unresolved, and 0x1 goes out because the last validation had resolved it.
  tex.flags = kGLTextureCompleteCached;
  __glMarkUnitDirty(gc_.get(), 0, kGLUnitSource);
  validate();
  EXPECT_EQ(unit(0).resolvedTarget, kGLTargetNone);
  EXPECT_EQ(gc_->state.validation.completeUnits, 0u);
  // Losing the target sends only these three bits and not the full kGLUnitNewSampler set, which
  // goes out when a unit starts sampling.
  EXPECT_EQ(sentUnit(0), kGLUnitSource | kGLUnitImages | kGLUnitFormat);
  gSeen.clear();
  __glMarkUnitDirty(gc_.get(), 0, kGLUnitSource);
  validate();
  EXPECT_TRUE(gSeen.empty());  // still unresolved: nothing to tell

  // GL_DECAL samples only colour formats.
  tex.flags = kGLTextureCompleteCached | kGLTextureComplete;
  gc_->textures.units[0].env.mode = GL_DECAL;
  // Luminance comes first, so the unit stays unresolved for one more round and GL_RGB then has to
  // resolve it.
  for (uint32_t format : {GL_LUMINANCE, GL_RGB}) {
    tex.baseInternalFormat = format;
    __glMarkUnitDirty(gc_.get(), 0, kGLUnitSource);
    validate();
    EXPECT_EQ(unit(0).resolvedTarget, format == GL_RGB ? kGLTarget2D : kGLTargetNone) << format;
  }
}

TEST_F(Validation, ParametersAreComparedOnlyWhileTheUnitKeepsItsTarget) {
  bindAll(2);
  unit(2).enabledTarget = kGLTarget2D;
  // This parameter block belongs to the unit and the target, not to the texture object, and again
  // uses target - 1 as its index.
  GLTextureParams& params = gc_->textures.units[2].target[kGLTarget2D - 1].params;
  params.minFilter = GL_LINEAR;
  // Unresolved before, resolved now: the marked parameter passes unfiltered.
  __glMarkUnitDirty(gc_.get(), 2, uint64_t{1} << 35);
  validate();
  // Only bit 35 was marked, yet the full parameter set is expected, because the unit has just
  // gained its target.
  EXPECT_EQ(sentUnit(2) & kGLUnitParameters, kGLUnitParameters);
  // The same update fills the mirror, which is what the following comparisons run against.
  EXPECT_EQ(gc_->state.shadow.textureUnits[2].effectiveParams.minFilter, GLenum(GL_LINEAR));

  // Same block: every parameter bit is dropped.
  gSeen.clear();
  __glMarkUnitDirty(gc_.get(), 2, kGLUnitParameters);
  validate();
  EXPECT_TRUE(gSeen.empty());

  // One changed value: only its bit survives; the border colour is compared too.
  params.swizzle[2] = GL_ONE;
  params.borderColor[1] = 0.5f;
  __glMarkUnitDirty(gc_.get(), 2, kGLUnitParameters);
  validate();
  // The four-at-once swizzle bit finds the mirror already updated by bit 52.
  EXPECT_EQ(sentUnit(2), (uint64_t{1} << 52) | kGLUnitBorderColor);

  // A bound sampler's subset replaces the texture's.
  GLSamplerObject sampler{};
  sampler.params.wrapS = GL_REPEAT;
  sampler.params.minFilter = GL_LINEAR;
  sampler.params.borderColor[1] = 0.5f;
  gc_->textures.bindings[2].sampler = &sampler;
  __glMarkUnitDirty(gc_.get(), 2, kGLUnitParameters);
  validate();
  EXPECT_EQ(sentUnit(2), uint64_t{1} << 32);

  // Without a target the bits pass as they are and the mirror stays.
  unit(2).enabledTarget = kGLTargetNone;
  __glMarkUnitDirty(gc_.get(), 2, uint64_t{1} << 35);
  validate();
  // The first three bits report the lost target; bit 35 is the marked one, passed on without a
  // comparison.
  EXPECT_EQ(sentUnit(2), kGLUnitSource | kGLUnitImages | kGLUnitFormat | uint64_t{1} << 35);
  EXPECT_EQ(gc_->state.shadow.textureUnits[2].effectiveParams.wrapS, GLenum(GL_REPEAT));
}

TEST_F(Validation, TexGenComparesThePlaneItsModeUses) {
  // No target is enabled on unit 8, so these comparisons do not depend on the unit being resolved.
  GLTexGenCoord& s = gc_->textures.units[8].texGen[0];
  s.mode = GL_OBJECT_LINEAR;
  __glMarkUnitDirty(gc_.get(), 8, kGLUnitTexGenS);
  validate();
  // The zero-filled mirror has mode 0, so the new mode alone is a difference and the bit goes out.
  EXPECT_EQ(sentUnit(8), kGLUnitTexGenS);
  s.eyePlane[1] = 1.0f;  // not the plane in use
  __glMarkUnitDirty(gc_.get(), 8, kGLUnitTexGenS);
  validate();
  EXPECT_EQ(sentUnit(8), 0u);
  // In object-linear mode this plane is the one compared, so the change from 0 to 2 must reach the
  // device.
  s.objectPlane[3] = 2.0f;
  __glMarkUnitDirty(gc_.get(), 8, kGLUnitTexGenS);
  validate();
  EXPECT_EQ(sentUnit(8), kGLUnitTexGenS);
  // Switching to eye-linear finds the eye plane the mirror took along.
  s.mode = GL_EYE_LINEAR;
  __glMarkUnitDirty(gc_.get(), 8, kGLUnitTexGenS);
  validate();
  EXPECT_EQ(gc_->state.shadow.unitTexGen[8][0].eyePlane[1], 1.0f);
  // Nothing has changed since the switch, so this second mark is dropped: the mirror now agrees in
  // both mode and eye plane.
  __glMarkUnitDirty(gc_.get(), 8, kGLUnitTexGenS);
  validate();
  EXPECT_EQ(sentUnit(8), 0u);
}

TEST_F(Validation, AFormatBitIsDroppedForAnotherTextureOfTheSameBaseFormat) {
  // A copy has the same flags and format at a different address, so the first round changes the
  // object and nothing else.
  GLTextureObject other = textures_[kGLTarget2D - 1];
  bindAll(1);
  unit(1).enabledTarget = kGLTarget2D;
  __glMarkUnitDirty(gc_.get(), 1, kGLUnitSource);
  validate();
  for (uint32_t format : {GL_RGBA, GL_RGB}) {
    other.baseInternalFormat = format;
    gc_->textures.bindings[1].textures[kGLTarget2D - 1] = &other;
    __glMarkUnitDirty(gc_.get(), 1, kGLUnitSource | kGLUnitFormat);
    validate();
    // With equal formats even the marked source bit is filtered out and the device hears nothing
    // about the unit; going from GL_RGBA to GL_RGB leaves the format bit alone.
    EXPECT_EQ(sentUnit(1), format == GL_RGBA ? 0u : kGLUnitFormat) << format;
    // Going back to the GL_RGBA texture puts the mirror in the same starting state for the next
    // format.
    gc_->textures.bindings[1].textures[kGLTarget2D - 1] = &textures_[kGLTarget2D - 1];
    __glMarkUnitDirty(gc_.get(), 1, kGLUnitSource);
    validate();
  }
}

TEST_F(Validation, SurvivingUnitsNameTheHardwareSamplerSlotsThatReadThem) {
  GLProgramObject program{};
  program.hasStage[kGLStageVertex] = 1;
  program.samplerSlotMasks[kGLStageVertex][3] = 0x5;
  program.samplerSlotMasks[kGLStageFragment][3] = 0x2;  // no fragment stage: unit bit instead
  use(&program);
  __glMarkUnitDirty(gc_.get(), 3, kGLUnitTextureMatrix);
  validate();
  ASSERT_EQ(gSeen.size(), 1u);
  // Vertex slots start at bit 16, so slots 0 and 2 give 0x50000. Without a fragment stage the low
  // bits hold the unit's own bit, 1 << 3, for a total of 0x50008.
  EXPECT_EQ(gSeen[0].samplerSlotChanges, (0x5ull << 16) | (1ull << 3));
  EXPECT_EQ(gc_->state.validation.samplerSlotChanges, 0u);  // cleared after the hand-over

  program.hasStage[kGLStageFragment] = 1;
  program.hasStage[kGLStageGeometry] = 1;
  program.samplerSlotMasks[kGLStageGeometry][3] = 0x8000;
  __glMarkUnitDirty(gc_.get(), 3, kGLUnitTextureMatrix);
  validate();
  // With a fragment stage its mask 0x2 takes the place of the unit bit in the low 16 bits, and
  // geometry slots start at bit 32, so 0x8000 lands on bit 47.
  EXPECT_EQ(gSeen.back().samplerSlotChanges, (0x5ull << 16) | (0x8000ull << 32) | 0x2);
}

TEST_F(Validation, AProgramChangeDerivesItsStageBits) {
  GLProgramObject program{};
  program.header.name = 3;
  program.linkSerial = 1;
  program.hasStage[kGLStageVertex] = 1;
  program.hasStage[kGLStageFragment] = 1;
  // The zero-initialised table would read as bindings to 0, so every entry has to be set to mean
  // no unit.
  for (uint32_t& b : program.samplerBindings) b = kGLNoSamplerUnit;
  // The bits expected whenever the program differs from the mirrored one, whatever happens to its
  // stages.
  constexpr uint32_t kAlways = kGLDirtyGLSLProgram | 0x4900000;
  struct Step {
    const char* name;
    uint32_t serial;
    uint8_t geometry;
    uint32_t sent;
  };
  // A changed program sends one set of bits for stages that come and another for stages that stay.
  // Vertex and fragment send 0x10000 and 0x20000 on arrival, then 0x40000 and 0x80000 once both
  // sides have them; geometry sends 0x1000000 and then 0x2000000. An unchanged serial sends none.
  const Step steps[] = {
      {"vertex and fragment appear", 1, 0, kAlways | 0x10000 | 0x20000},
      {"same program again", 1, 0, 0},
      {"relinked with a geometry stage", 2, 1, kAlways | 0x40000 | 0x80000 | 0x1000000},
      {"relinked, same stages", 3, 1, kAlways | 0x40000 | 0x80000 | 0x2000000},
  };
  use(&program);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    program.linkSerial = s.serial;
    program.hasStage[kGLStageGeometry] = s.geometry;
    // Marked at every step, including the one where nothing changed, so the 0 expected there comes
    // from the comparison and not from a missing mark.
    __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyGLSLProgram);
    validate();
    ASSERT_FALSE(gSeen.empty());  // the program summary bit always reaches the device
    EXPECT_EQ(sentProgramWord(), s.sent);
    EXPECT_EQ(gc_->state.pendingDirty.words[kGLDirtyProgram], 0u);
  }
  // The mirror has followed the last step's serial, which is what a later relink is compared with.
  EXPECT_EQ(gc_->state.shadow.programLinkSerial, 3u);
  EXPECT_EQ(gc_->state.accumulatedDirty.words[kGLDirtyProgram], 0u);

  // Without a program the mirror goes back to none and the stages disappear.
  use(nullptr);
  __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyGLSLProgram);
  validate();
  // A stage that goes away sends the same bit as one that arrives, so all three appear here
  // together.
  EXPECT_EQ(sentProgramWord(), kAlways | 0x10000 | 0x20000 | 0x1000000);
  for (int i = 0; i < kGLSamplerSlots; ++i)
    EXPECT_EQ(gc_->state.shadow.samplerBindings[i], __glDefaultSamplerBindings[i]);
}

TEST_F(Validation, StagesThatTheDeviceCannotBuildBlockDraws) {
  GLProgramObject program{};
  program.header.name = 1;
  program.linkSerial = 1;
  program.hasStage[kGLStageVertex] = 1;
  program.hasStage[kGLStageGeometry] = 1;
  program.hasStage[kGLStageFragment] = 1;
  program.samplerTargets[kGLStageFragment][4] = kGLTargetCubeMap;
  bindAll(4);
  use(&program);
  // Every stage now fails the device check, although the program itself has all three.
  gLinked = 0;
  __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyGLSLProgram);
  validate();
  // A reference into the context, so the checks after the second update read the new values.
  const GLValidationState& v = gc_->state.validation;
  EXPECT_EQ(gLinkChecks, 3);
  // The mask covers one bit per stage: 0x2000 for vertex, 0x4000 for fragment and 0x40000 for
  // geometry.
  EXPECT_EQ(blockFlags() & 0x46000u, 0x46000u);
  EXPECT_TRUE(program.validateFlags & kGLProgramStageInvalid);
  EXPECT_FALSE(v.stageValid[kGLStageFragment]);
  EXPECT_EQ(unit(4).samplerTargets[kGLStageFragment], 0u);  // an invalid stage samples nothing

  gLinked = 1;
  // A new serial makes this a changed program. With the old one the update would see the same
  // program again and derive no stage bits.
  program.linkSerial = 2;
  __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyGLSLProgram);
  validate();
  EXPECT_EQ(blockFlags() & 0x46000u, 0u);
  EXPECT_FALSE(program.validateFlags & kGLProgramStageInvalid);
  EXPECT_TRUE(v.stageValid[kGLStageVertex] && v.stageValid[kGLStageGeometry]);
  EXPECT_EQ(unit(4).samplerTargets[kGLStageFragment], kGLTargetCubeMap);
  // The test never marked unit 4; loading the stage's sampler targets did, and the same update
  // then resolved the unit.
  EXPECT_EQ(sentUnit(4), kGLUnitNewSampler);  // unit 4 resolved to its cube map
}

TEST_F(Validation, LegacyProgramsThatAreEnabledButInvalidBlockTheirStage) {
  struct Case {
    const char* name;
    uint8_t vp, vpValid, vs, vsValid, fp, fpValid;
    uint32_t flags;
  };
  // The second row enables an invalid EXT shader next to a valid ARB program and expects no flag,
  // so the EXT state is only looked at when the ARB program is off.
  const Case cases[] = {
      {"ARB vertex program invalid", 1, 0, 0, 0, 0, 0, 0x2000},
      {"ARB vertex program valid", 1, 1, 1, 0, 0, 0, 0},  // the ARB program takes precedence
      {"EXT vertex shader invalid", 0, 0, 1, 0, 0, 0, 0x2000},
      {"ARB fragment program invalid", 0, 0, 0, 0, 1, 0, 0x4000},
      {"all valid", 1, 1, 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    GLEnableState& e = gc_->state.enables;
    GLShadingState& sh = gc_->state.shading;
    e.vertexProgramARB = c.vp;
    e.vertexShaderEXT = c.vs;
    e.fragmentProgramARB = c.fp;
    // Slot 0 holds the vertex program and slot 1 the fragment program.
    setValid(gc_->programsARB.bound[0], c.vpValid);
    sh.vertexShaderEXTValid = c.vsValid;
    setValid(gc_->programsARB.bound[1], c.fpValid);
    __glMarkGroupDirty(gc_.get(), kGLDirtyProgram,
                       kGLDirtyProgramInUse | kGLDirtyVertexShaderEXT | kGLDirtyProgramInUse2);
    validate();
    EXPECT_EQ(blockFlags() & 0x6000u, c.flags);
  }
}

TEST_F(Validation, AnActiveARBFragmentProgramSuppliesTheFragmentTargets) {
  gc_->state.enables.fragmentProgramARB = 1;
  GLProgramARB* fp = gc_->programsARB.bound[1];
  setValid(fp, 1);
  // Indexed by texture unit, so this makes unit 6 sample a 3D texture.
  fp->samplerTargets[6] = kGLTarget3D;
  bindAll(6);
  __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyFragmentProgramEnable);
  validate();
  EXPECT_EQ(unit(6).samplerTargets[kGLStageFragment], kGLTarget3D);
  EXPECT_EQ(unit(6).resolvedTarget, kGLTarget3D);

  // Turning the enable off must also take the targets away, or unit 6 would go on sampling for a
  // program that is no longer in use.
  gc_->state.enables.fragmentProgramARB = 0;
  __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyFragmentProgramEnable);
  validate();
  EXPECT_EQ(unit(6).samplerTargets[kGLStageFragment], 0u);
  EXPECT_EQ(unit(6).resolvedTarget, 0u);
}

TEST_F(Validation, ASamplerConflictIsRecordedButDropsNoDraw) {
  GLProgramObject program{};
  program.twoTargets = 1;
  use(&program);
  // A unit change with no program bit marked is enough to have the conflict checked again, both
  // when it appears and when it goes.
  __glMarkUnitDirty(gc_.get(), 0, kGLUnitEnvMode);
  validate();
  EXPECT_TRUE(blockFlags() & kGLDrawBlockSamplerConflict);
  EXPECT_TRUE(program.validateFlags & kGLProgramSamplerConflict);
  program.twoTargets = 0;
  __glMarkUnitDirty(gc_.get(), 0, kGLUnitEnvMode);
  validate();
  // The flag on the context and the one on the program are set together and have to be cleared
  // together.
  EXPECT_FALSE(blockFlags() & kGLDrawBlockSamplerConflict);
  EXPECT_FALSE(program.validateFlags & kGLProgramSamplerConflict);
}

TEST_F(Validation, UniformBlocksNeedABoundBufferLargeEnough) {
  struct Case {
    const char* name;
    uint32_t binding;
    bool bound;
    int64_t offset, size;
    uint64_t bufferSize;
    bool complete;
    uint64_t available;
  };
  // A size of -1 takes what is left after the offset: 80 - 16 = 64 just fits the block, while 80 -
  // 32 = 48 does not. An explicit range must lie within the buffer too, and 32 + 64 = 96 passes
  // the end of 80.
  const Case cases[] = {
      {"whole buffer", 2, true, 16, -1, 80, true, 64},
      {"range exactly the block", 2, true, 0, 64, 64, true, 64},
      {"nothing bound", 2, false, 0, -1, 0, false, 0},
      {"offset past the block's end", 2, true, 32, -1, 80, false, 0},
      {"range smaller than the block", 2, true, 0, 32, 128, false, 0},
      {"range past the buffer's end", 2, true, 32, 64, 80, false, 0},
      {"negative offset", 2, true, -16, -1, 128, false, 0},
      {"offset beyond the buffer", 2, true, 1ll << 62, -1, 64, false, 0},
      {"binding point out of range", 4000, true, 0, -1, 128, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    ProgramBlockRow block{};
    block.binding = c.binding;
    block.size = 64;
    block.usedInStage[1] = 1;  // the block rows' stage 1 is the fragment stage
    block.constantBufferInStage[1] = 14;
    GLProgramObject program{};
    program.linked = 1;
    program.bindingTables.blockRowCount = 1;
    program.bindingTables.blocks = &block;
    GLBufferObject buffer{};
    buffer.size = c.bufferSize;
    // The out-of-range binding has no slot in the fixture's array, so the test itself must not
    // write one.
    if (c.binding < kGLUniformBufferBindings) {
      GLIndexedBufferBinding& b = uniformSlots_[c.binding];
      b.buffer = c.bound ? &buffer : nullptr;
      b.offset = c.offset;
      b.size = c.size;
    }
    use(&program);
    // Starts from the opposite of the expected result, so the update has to clear the flag in good
    // cases and set it in bad ones.
    gc_->draw.drawBlockFlags = c.complete ? kGLDrawBlockUniformBuffers : 0;
    __glMarkGroupDirty(gc_.get(), kGLDirtyProgram, kGLDirtyUniformBuffers);
    validate();
    EXPECT_EQ((blockFlags() & kGLDrawBlockUniformBuffers) == 0, c.complete);
    const GLBindableUniformSlot& slot = program.uniformSlots[kGLStageFragment][14];
    EXPECT_EQ(slot.handle != nullptr, c.complete);
    EXPECT_EQ(slot.availableSize, c.available);
    if (c.complete) {
      // The slot's handle aliases the bound buffer.
      auto* handle = static_cast<GLUniformHandle*>(slot.handle);
      EXPECT_EQ(handle->alias, 1);
      EXPECT_EQ(handle->storage, &buffer);
      ASSERT_NE(buffer.uniformUsers, nullptr);
      EXPECT_EQ(buffer.uniformUsers->users->handle, handle);
    }
    // Buffer and program are locals of this iteration, so the handle must leave the buffer's user
    // list before they go out of scope.
    __glReleaseBindableUniform(gc_.get(), static_cast<GLUniformHandle*>(slot.handle));
    EXPECT_EQ(buffer.uniformUsers, nullptr);
  }
}

TEST_F(Validation, RevalidatingStagesReloadsTheSamplerTargets) {
  GLProgramObject program{};
  program.hasStage[kGLStageVertex] = 1;
  program.samplerTargets[kGLStageVertex][9] = kGLTarget2D;
  use(&program);
  // Called directly and not through the update, so the marks it leaves stay in pendingDirty, where
  // the test can read them.
  __glRevalidateProgramStages(gc_.get());
  EXPECT_EQ(unit(9).samplerTargets[kGLStageVertex], kGLTarget2D);
  EXPECT_EQ(gc_->state.pendingDirty.unitWords[9], kGLUnitNewSampler);
  EXPECT_EQ(gLinkChecks, 1);  // only the stage the program has

  gLinked = 0;
  // Drops the marks of the first call, so that the bits read below come from the failed check
  // alone.
  gc_->state.pendingDirty = GLDirtyState{};
  __glRevalidateProgramStages(gc_.get());
  EXPECT_EQ(unit(9).samplerTargets[kGLStageVertex], 0u);
  // Losing a target marks just the source, whereas gaining one marked everything in
  // kGLUnitNewSampler.
  EXPECT_EQ(gc_->state.pendingDirty.unitWords[9], kGLUnitSource);
}

// Through the real loader: make-current validates everything marked, so the
// default sampler bindings are the ones the device layer was told about and
// nothing is left pending.
class ValidationEgl : public qmtest::EglTest {};

TEST_F(ValidationEgl, MakeCurrentValidatesTheDefaultSamplerBindings) {
  // Both kinds of context must come out of make-current in the same state.
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    GLContext* gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord], 0u);
    EXPECT_EQ(gc->state.pendingDirty.unitMask, 0u);
    for (int i = 0; i < kGLSamplerSlots; ++i)
      EXPECT_EQ(gc->state.shadow.samplerBindings[i], __glDefaultSamplerBindings[i]) << i;
    // Only these stage and uniform bits are examined; other draw block flags are left out of the
    // check.
    EXPECT_EQ(gc->draw.drawBlockFlags & (kGLDrawBlockVertexUnusable | kGLDrawBlockFragmentUnusable |
                                         kGLDrawBlockGeometryUnusable | kGLDrawBlockUniformBuffers),
              0u);
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

}  // namespace
