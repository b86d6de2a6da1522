// ATI fragment shaders on an in-process context whose device table records
// the definition hooks: the argument rules as data, the definition bracket
// with a failed command ignoring the rest, the pass and instruction rules at
// the end, the nine constants inside and outside a definition, names,
// binding and deletion across two sharing contexts, and the active flag.
// The loader test of both ATI families is with the object buffers'.
#include "gl/ati_fragment_shader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "driver/context.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Register tokens are consecutive. R(0) to R(7) are real registers; the tests use R(8) as the
// first value past the end.
constexpr uint32_t R(uint32_t k) { return GL_REG_0_ATI + k; }

// ---- the recording device ----

struct Hook {
  GLDeviceSlot slot;
  GLAtiFragmentShader* shader;
  // Every argument is widened to uint32_t so that hooks with different signatures can share one
  // record type and be compared as plain vectors.
  std::vector<uint32_t> args;
};
// Filled in call order. beginNew() empties it, so a test normally sees only the hooks run by its
// own commands.
std::vector<Hook> gHooks;
uint32_t gValidateAnswer = 0;  // what the validation hook answers
uint32_t gEndAnswer = 1;       // what the end hook answers
bool gGiveWriter = true;       // whether validation makes the device record
uint8_t gWriterByte;           // stands for a device record
int gDeletes = 0;

// Returns 0 so that hooks can answer with it directly. The commands still succeed on that answer;
// only the end hook is different, where 0 means the device refuses the shader.
template <typename... A>
uint32_t record(GLDeviceSlot slot, GLAtiFragmentShader* sh, A... args) {
  gHooks.push_back({slot, sh, {uint32_t(args)...}});
  return 0;
}
// A shader that already has a device record keeps it, so binding again does not replace it. With
// gGiveWriter off the shader stays without one, which makes the next begin run out of memory.
uint32_t validateHook(GLContext*, GLAtiFragmentShader* sh, uint32_t) {
  record(kDevValidateFragmentShaderATI, sh);
  if (!sh->writer && gGiveWriter) sh->writer = reinterpret_cast<FfAtiWriter*>(&gWriterByte);
  return gValidateAnswer;
}
// Only counts, so that deletion tests can tell when the object really goes. Clearing the writer
// marks the device record as released.
uint32_t deleteHook(GLContext*, GLAtiFragmentShader* sh) {
  ++gDeletes;
  sh->writer = nullptr;
  return 0;
}
// The end command allows eight instructions in a pass and reads these counters, so they have to
// start from zero here. Counts left by the previous definition would otherwise be charged to the
// new one.
uint32_t beginHook(GLContext* gc, GLAtiFragmentShader* sh) {
  gc->atiFragmentShader.pass.instructionCounts[0] =
      gc->atiFragmentShader.pass.instructionCounts[1] = 0;
  return record(kDevBeginFragmentShaderATI, sh);
}
// The answer comes from gEndAnswer so that a test can let a shader pass the driver's own rules and
// still have the device turn it down.
uint32_t endHook(GLContext*, GLAtiFragmentShader* sh) {
  record(kDevEndFragmentShaderATI, sh);
  return gEndAnswer;
}
uint32_t passHook(GLContext*, GLAtiFragmentShader* sh, uint32_t d, uint32_t c, uint32_t s) {
  return record(kDevPassTexCoordATI, sh, d, c, s);
}
uint32_t sampleHook(GLContext*, GLAtiFragmentShader* sh, uint32_t d, uint32_t c, uint32_t s) {
  return record(kDevSampleMapATI, sh, d, c, s);
}
// The colour forms take the operation, destination, write mask and destination modifier, followed
// by three values per argument: source, replicate and modifier. That gives 4 + 3 = 7 values here,
// 10 for two arguments and 13 for three.
uint32_t color1Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f, uint32_t g) {
  return record(kDevColorFragmentOp1ATI, sh, a, b, c, d, e, f, g);
}
uint32_t color2Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h, uint32_t i,
                    uint32_t j) {
  return record(kDevColorFragmentOp2ATI, sh, a, b, c, d, e, f, g, h, i, j);
}
uint32_t color3Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h, uint32_t i,
                    uint32_t j, uint32_t k, uint32_t l, uint32_t m) {
  return record(kDevColorFragmentOp3ATI, sh, a, b, c, d, e, f, g, h, i, j, k, l, m);
}
// The alpha forms have no write mask, so each is one value shorter than its colour counterpart: 6,
// 9 and 12.
uint32_t alpha1Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f) {
  return record(kDevAlphaFragmentOp1ATI, sh, a, b, c, d, e, f);
}
uint32_t alpha2Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h, uint32_t i) {
  return record(kDevAlphaFragmentOp2ATI, sh, a, b, c, d, e, f, g, h, i);
}
uint32_t alpha3Hook(GLContext*, GLAtiFragmentShader* sh, uint32_t a, uint32_t b, uint32_t c,
                    uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h, uint32_t i,
                    uint32_t j, uint32_t k, uint32_t l) {
  return record(kDevAlphaFragmentOp3ATI, sh, a, b, c, d, e, f, g, h, i, j, k, l);
}
// Only the first and last components are recorded, which is enough to show that the vector arrived
// in order. The conversion to integers is exact for the whole numbers the tests use.
uint32_t constantHook(GLContext*, GLAtiFragmentShader* sh, uint32_t i, float x, float, float,
                      float w) {
  return record(kDevSetFragmentShaderConstantATI, sh, i, uint32_t(x), uint32_t(w));
}

// The device table belongs to one context, so a test with a second context has to call this for
// that one as well.
void storeHooks(GLContext* gc) {
  GLDeviceTable& t = gc->deviceTable;
  __glDeviceStore<kDevValidateFragmentShaderATI>(t, &validateHook);
  __glDeviceStore<kDevDeleteFragmentShaderATI>(t, &deleteHook);
  __glDeviceStore<kDevBeginFragmentShaderATI>(t, &beginHook);
  __glDeviceStore<kDevEndFragmentShaderATI>(t, &endHook);
  __glDeviceStore<kDevPassTexCoordATI>(t, &passHook);
  __glDeviceStore<kDevSampleMapATI>(t, &sampleHook);
  __glDeviceStore<kDevColorFragmentOp1ATI>(t, &color1Hook);
  __glDeviceStore<kDevColorFragmentOp2ATI>(t, &color2Hook);
  __glDeviceStore<kDevColorFragmentOp3ATI>(t, &color3Hook);
  __glDeviceStore<kDevAlphaFragmentOp1ATI>(t, &alpha1Hook);
  __glDeviceStore<kDevAlphaFragmentOp2ATI>(t, &alpha2Hook);
  __glDeviceStore<kDevAlphaFragmentOp3ATI>(t, &alpha3Hook);
  __glDeviceStore<kDevSetFragmentShaderConstantATI>(t, &constantHook);
}

class AtiFragmentShader : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The recorder state is global and outlives the fixture, so each test must put it back to its
    // defaults.
    gHooks.clear();
    gValidateAnswer = 0;
    gEndAnswer = 1;
    gGiveWriter = true;
    gDeletes = 0;
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    storeHooks(gc);
    // The result is dropped on purpose: the call only clears the error field, so that the first
    // check in a test sees its own error.
    error();
  }
  void TearDown() override {
    // The second context goes first, and each is made current before it is destroyed. A test that
    // destroys the second one itself must set the pointer to null, or it would be destroyed again
    // here.
    for (GLContext* c : {other, gc}) {
      if (!c) continue;
      qmctx::tCurrent = c;
      __glDestroyContext(c);
    }
    // With both contexts gone no block may be left, so a shader or name table that was not
    // released fails the test that lost it.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads and clears in one step, so each check consumes the error and the next one starts clean.
  // It goes to the field directly and therefore also works while the context is between glBegin
  // and glEnd.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  GLAtiFragmentShaderState& state() { return gc->atiFragmentShader; }
  GLAtiFragmentShader* bound() { return state().bound; }
  // Binds a new shader and opens its definition.
  GLAtiFragmentShader* beginNew(GLuint name = 5) {
    __glim_BindFragmentShaderATI(name);
    __glim_BeginFragmentShaderATI();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Binding and opening have run the validation and begin hooks. Forgetting them lets a test
    // count from zero. When a loop comes back with the same name, the same shader object is
    // defined again.
    gHooks.clear();
    return bound();
  }
  size_t hooks(GLDeviceSlot slot) const {
    size_t n = 0;
    for (const Hook& h : gHooks) n += h.slot == slot;
    return n;
  }
  // The tests look at one word of the pending dirty bits, the one that holds the fragment shader
  // bit.
  uint32_t programDirty() const { return gc->state.pendingDirty.words[kGLDirtyProgram]; }
  void clearDirty() { gc->state.pendingDirty.words[kGLDirtyProgram] = 0; }

  GLContext* gc = nullptr;
  GLContext* other = nullptr;
};

// ---- the argument rules ----

TEST(AtiFragmentShaderRules, TheTableAcceptsTheDocumentedValues) {
  EXPECT_EQ(kGLAtiArgumentRangeCount, 18u);
  // Values each argument kind accepts, counted over the enum space; the
  // destination modifiers are seven, each with and without saturation.
  const uint32_t expected[kGLAtiArgKindCount] = {1, 5, 5, 8, 8, 14, 20, 5, 16};
  // Some of the totals can be worked out. Twenty sources are eight registers, eight constants,
  // zero, one, the primary colour and the secondary interpolator; sixteen argument modifiers are
  // four bits in any mix; fourteen destination modifiers are seven scales, none included, times
  // two for saturation.
  for (uint32_t k = 0; k < kGLAtiArgKindCount; ++k) {
    SCOPED_TRACE(k);
    uint32_t accepted = 0;
    for (uint32_t v = 0; v < 0x10000; ++v)
      accepted += __glAtiArgumentAccepted(GLAtiArgumentKind(k), v);
    EXPECT_EQ(accepted, expected[k]);
    // A value far beyond the scanned range, to show that nothing wraps round into an accepted one.
    EXPECT_FALSE(__glAtiArgumentAccepted(GLAtiArgumentKind(k), 0xFFFFFFFFu));
  }
  // The kind one past the last is refused as well, for any value.
  EXPECT_FALSE(__glAtiArgumentAccepted(kGLAtiArgKindCount, 0));
}

TEST_F(AtiFragmentShader, OperationArgumentsAreCheckedBeforeTheHook) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers. They need no context argument
    // because the commands work on the current one.
    void (*run)();
    GLenum error;
  };
  // The refused cases keep to one bad argument, so the error can only come from the rule the case
  // is named after.
  const Case cases[] = {
      {"mov", [] { __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, R(1), GL_NONE, 0); },
       GL_NO_ERROR},
      {"add as op1", [] { __glim_ColorFragmentOp1ATI(GL_ADD_ATI, R(0), 0, 0, R(1), GL_NONE, 0); },
       GL_INVALID_ENUM},
      {"saturated 2x",
       [] {
         // Saturation may be combined with one scale.
         __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 7, GL_SATURATE_BIT_ATI | GL_2X_BIT_ATI,
                                    GL_ONE, GL_NONE, 0);
       },
       GL_NO_ERROR},
      {"2x with 4x",
       [] {
         // Each scale is accepted alone, but two together are not a value of their own.
         __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, GL_2X_BIT_ATI | GL_4X_BIT_ATI, GL_ONE,
                                    GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"modifier bit 7",
       [] { __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0x80, GL_ONE, GL_NONE, 0); },
       GL_INVALID_ENUM},
      {"dst reg 8", [] { __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(8), 0, 0, GL_ONE, GL_NONE, 0); },
       GL_INVALID_ENUM},
      {"mask 8", [] { __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 8, 0, GL_ONE, GL_NONE, 0); },
       GL_INVALID_ENUM},
      {"con 8 argument",
       [] {
         // Operations can read constants 0 to 7 only. A ninth constant can be set, as a later test
         // shows, but not named as a source here.
         __glim_ColorFragmentOp2ATI(GL_ADD_ATI, R(0), 0, 0, R(1), GL_NONE, 0, GL_CON_0_ATI + 8,
                                    GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"rgb replicate",
       [] {
         // Replication takes either nothing or a single component, so a token for three components
         // is refused.
         __glim_ColorFragmentOp2ATI(GL_DOT4_ATI, R(0), 0, 0, R(1), GL_RGB, 0, R(2), GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"argument modifier 16",
       [] {
         // Argument modifiers are four bits, so 15 is the largest value; the dot2 add case below
         // passes with it.
         __glim_ColorFragmentOp2ATI(GL_SUB_ATI, R(0), 0, 0, R(1), GL_NONE, 16, R(2), GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"dot2 add",
       [] {
         __glim_ColorFragmentOp3ATI(GL_DOT2_ADD_ATI, R(0), 0, 0, GL_PRIMARY_COLOR_ARB, GL_ALPHA, 15,
                                    GL_SECONDARY_INTERPOLATOR_ATI, GL_RED, 0, GL_CON_0_ATI + 7,
                                    GL_NONE, 0);
       },
       GL_NO_ERROR},
      {"mad as op2",
       [] {
         // The operation is valid in itself but takes three arguments, so the two-argument command
         // must not accept it.
         __glim_ColorFragmentOp2ATI(GL_MAD_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"third argument",
       [] {
         // The first two arguments are good, which shows that the third is checked too: a texture
         // unit can be routed but not read by an operation.
         __glim_ColorFragmentOp3ATI(GL_LERP_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0,
                                    GL_TEXTURE0, GL_NONE, 0);
       },
       GL_INVALID_ENUM},
      {"alpha op",
       [] {
         __glim_AlphaFragmentOp1ATI(GL_MOV_ATI, R(3), GL_QUARTER_BIT_ATI, GL_ZERO, GL_NONE, 0);
       },
       GL_NO_ERROR},
      {"alpha cnd0",
       [] {
         __glim_AlphaFragmentOp3ATI(GL_CND0_ATI, R(3), 0, R(0), GL_NONE, 0, R(1), GL_NONE, 0, R(2),
                                    GL_GREEN, 0);
       },
       GL_NO_ERROR},
      {"alpha dot3 as op1",
       [] { __glim_AlphaFragmentOp1ATI(GL_DOT3_ATI, R(3), 0, R(0), GL_NONE, 0); }, GL_INVALID_ENUM},
      {"alpha mul",
       [] {
         __glim_AlphaFragmentOp2ATI(GL_MUL_ATI, R(7), GL_EIGHTH_BIT_ATI, R(0), GL_NONE, 0, GL_ONE,
                                    GL_NONE, GL_NEGATE_BIT_ATI);
       },
       GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLAtiFragmentShader* sh = beginNew();
    c.run();
    EXPECT_EQ(error(), c.error);
    // GL_NO_ERROR is zero, so the test reads as: no hook for a refused command, exactly one for an
    // accepted one.
    EXPECT_EQ(gHooks.size(), c.error ? 0u : 1u);
    // A refused operation leaves the definition as it was.
    EXPECT_FALSE(sh->flags & kGLAtiShaderError);
    // In the refused cases nothing was recorded, and an empty definition still ends without an
    // error.
    __glim_EndFragmentShaderATI();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(AtiFragmentShader, HooksReceiveTheCommandsArguments) {
  GLAtiFragmentShader* sh = beginNew();
  __glim_SampleMapATI(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  __glim_PassTexCoordATI(R(1), R(0), GL_SWIZZLE_STR_DR_ATI);
  __glim_ColorFragmentOp2ATI(GL_MUL_ATI, R(2), 5, 0, R(0), GL_NONE, 0, R(1), GL_BLUE, 2);
  __glim_AlphaFragmentOp3ATI(GL_MAD_ATI, R(2), 1, R(0), GL_NONE, 1, R(1), GL_NONE, 2, GL_ONE,
                             GL_NONE, 4);
  // The values differ between neighbouring arguments where possible, so a swapped pair would show
  // in the comparisons below.
  ASSERT_EQ(gHooks.size(), 4u);
  for (const Hook& h : gHooks) EXPECT_EQ(h.shader, sh);
  EXPECT_EQ(gHooks[0].slot, kDevSampleMapATI);
  EXPECT_EQ(gHooks[0].args, (std::vector<uint32_t>{R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI}));
  EXPECT_EQ(gHooks[1].slot, kDevPassTexCoordATI);
  EXPECT_EQ(gHooks[1].args, (std::vector<uint32_t>{R(1), R(0), GL_SWIZZLE_STR_DR_ATI}));
  EXPECT_EQ(gHooks[2].args,
            (std::vector<uint32_t>{GL_MUL_ATI, R(2), 5, 0, R(0), GL_NONE, 0, R(1), GL_BLUE, 2}));
  EXPECT_EQ(gHooks[3].args, (std::vector<uint32_t>{GL_MAD_ATI, R(2), 1, R(0), GL_NONE, 1, R(1),
                                                   GL_NONE, 2, GL_ONE, GL_NONE, 4}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A refused command records its error and has no other effect: the rest of
// the definition is recorded and the end succeeds. A definition the device
// fails (here through a failing hook) is refused at the end.
TEST_F(AtiFragmentShader, ARefusedCommandHasNoOtherEffect) {
  GLAtiFragmentShader* sh = beginNew();
  // An addition needs two arguments, so the one-argument command refuses it.
  __glim_ColorFragmentOp1ATI(GL_ADD_ATI, R(0), 0, 0, R(1), GL_NONE, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_FALSE(sh->flags & kGLAtiShaderError);
  __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, R(1), GL_NONE, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The single record belongs to the second command; the refused one never reached the device.
  EXPECT_EQ(gHooks.size(), 1u);
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sh->flags & kGLAtiShaderValid);

  // Name 5 again, so this is the object that has just become valid. The failed definition below
  // must take that validity away.
  sh = beginNew();
  // Planted by hand because the recording hooks never fail. It surfaces at the end of the
  // definition, as an invalid operation.
  sh->badArgument = 1;  // what a hook leaves when it cannot record a command
  __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, R(1), GL_NONE, 0);
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_FALSE(sh->flags & kGLAtiShaderValid);

  // The next definition starts afresh.
  __glim_BeginFragmentShaderATI();
  // Opening the definition has to clear the mark set above, otherwise this end would be refused
  // like the last one.
  __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, R(1), GL_NONE, 0);
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sh->flags & kGLAtiShaderValid);
}

// A destination, coordinate or interpolator that is no register or unit,
// or an unknown swizzle, is an invalid enum with no other effect.
TEST_F(AtiFragmentShader, RoutingArgumentsAreInvalidEnums) {
  const struct {
    // The source may be a texture unit or a register; the rows take the last valid one of each and
    // the first one past it.
    GLuint dst, source;
    GLenum swizzle;
    bool accepted;
  } cases[] = {
      {R(0), GL_TEXTURE7, GL_SWIZZLE_STRQ_DQ_ATI, true},
      {R(7), R(7), GL_SWIZZLE_STR_ATI, true},
      {R(0), GL_TEXTURE8, GL_SWIZZLE_STR_ATI, false},
      {R(8), GL_TEXTURE0, GL_SWIZZLE_STR_ATI, false},
      {R(0), R(8), GL_SWIZZLE_STR_ATI, false},
      {R(0), GL_TEXTURE0, GL_SWIZZLE_STRQ_DQ_ATI + 1, false},
      {R(0), GL_PRIMARY_COLOR_ARB, GL_SWIZZLE_STR_ATI, false},
  };
  for (const auto& c : cases) {
    // Both routing commands follow the same rules, so each row is run through both.
    for (bool sample : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.dst << " " << c.source << " " << c.swizzle << " " << sample);
      // Each run needs its own definition: the rows reuse R(0), and routing one register twice in
      // a pass is refused by a different rule.
      beginNew();
      if (sample)
        __glim_SampleMapATI(c.dst, c.source, c.swizzle);
      else
        __glim_PassTexCoordATI(c.dst, c.source, c.swizzle);
      EXPECT_EQ(error(), c.accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
      EXPECT_EQ(gHooks.size(), c.accepted ? 1u : 0u);
      __glim_EndFragmentShaderATI();
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
  }
}

// The extension's ordering rules fire at the offending command, which has
// no other effect: the definition goes on and ends well.
TEST_F(AtiFragmentShader, OrderingRulesFireAtTheOffendingCommand) {
  using Step = void (*)();
  // In the coordinate rows the rule is kept per texture unit. Unit 2 read first with r and then
  // with q is refused, while unit 2 with q and unit 3 with r go together.
  const struct {
    const char* what;
    // Steps that set the scene and must all succeed; only the last command is under test.
    std::vector<Step> before;
    Step last;
    bool refused;
  } cases[] = {
      {"a register routed twice in a pass",
       {[] { __glim_PassTexCoordATI(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI); }},
       [] { __glim_SampleMapATI(R(0), GL_TEXTURE1, GL_SWIZZLE_STR_ATI); }, true},
      {"the same register routed again in the second pass",
       {[] { __glim_PassTexCoordATI(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI); },
        [] { __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(1), 0, 0, R(0), GL_NONE, 0); }},
       [] { __glim_SampleMapATI(R(0), GL_TEXTURE1, GL_SWIZZLE_STR_ATI); }, false},
      {"a coordinate read with r and with q in a pass",
       {[] { __glim_SampleMapATI(R(0), GL_TEXTURE2, GL_SWIZZLE_STR_DR_ATI); }},
       [] { __glim_PassTexCoordATI(R(1), GL_TEXTURE2, GL_SWIZZLE_STQ_ATI); }, true},
      {"a coordinate read with r twice",
       {[] { __glim_SampleMapATI(R(0), GL_TEXTURE2, GL_SWIZZLE_STR_ATI); }},
       [] { __glim_PassTexCoordATI(R(1), GL_TEXTURE2, GL_SWIZZLE_STRQ_ATI); }, false},
      {"two coordinates with different third components",
       {[] { __glim_SampleMapATI(R(0), GL_TEXTURE2, GL_SWIZZLE_STQ_DQ_ATI); }},
       [] { __glim_PassTexCoordATI(R(1), GL_TEXTURE3, GL_SWIZZLE_STR_ATI); }, false},
      {"three constants in one operation", {},
       [] {
         // One operation may name at most two different constants, and this one names three.
         __glim_ColorFragmentOp3ATI(GL_MAD_ATI, R(0), 0, 0, GL_CON_0_ATI, GL_NONE, 0,
                                    GL_CON_1_ATI, GL_NONE, 0, GL_CON_2_ATI, GL_NONE, 0);
       },
       true},
      {"one constant named twice and another", {},
       [] {
         // Constant 0 counts once however often it is named, so this operation uses two different
         // constants and passes.
         __glim_ColorFragmentOp3ATI(GL_MAD_ATI, R(0), 0, 0, GL_CON_0_ATI, GL_NONE, 0,
                                    GL_CON_1_ATI, GL_NONE, 0, GL_CON_0_ATI, GL_RED, 0);
       },
       false},
      {"the secondary interpolator's alpha in a colour op", {},
       [] {
         // The alpha of the secondary interpolator cannot be read, so naming it is refused
         // although source and replicate are each valid by themselves.
         __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, GL_SECONDARY_INTERPOLATOR_ATI,
                                    GL_ALPHA, 0);
       },
       true},
      {"the secondary interpolator whole in an alpha op", {},
       [] {
         // Without a replicate an alpha operation reads the source's alpha, which this
         // interpolator does not offer. The next case names blue instead and passes.
         __glim_AlphaFragmentOp1ATI(GL_MOV_ATI, R(0), 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE,
                                    0);
       },
       true},
      {"the secondary interpolator's blue in an alpha op", {},
       [] {
         __glim_AlphaFragmentOp1ATI(GL_MOV_ATI, R(0), 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_BLUE,
                                    0);
       },
       false},
      {"an alpha dot product with no colour op before it", {},
       [] {
         // An alpha dot product is only the second half of a colour and alpha pair, so it needs
         // the matching colour operation directly before it.
         __glim_AlphaFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       },
       true},
      {"an alpha dot product after another dot product",
       {[] {
         __glim_ColorFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       }},
       [] {
         // Both are dot products, but the alpha half must be the same operation as the colour
         // half.
         __glim_AlphaFragmentOp2ATI(GL_DOT4_ATI, R(0), 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       },
       true},
      {"an ordinary alpha op after a colour dot4",
       {[] {
         // A colour dot4 also claims the alpha half, so the alpha operation that follows can only
         // be the matching dot4, even when it writes another register as here.
         __glim_ColorFragmentOp2ATI(GL_DOT4_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       }},
       [] { __glim_AlphaFragmentOp1ATI(GL_MOV_ATI, R(3), 0, R(1), GL_NONE, 0); }, true},
      {"paired dot products",
       {[] {
         __glim_ColorFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       }},
       [] {
         __glim_AlphaFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       },
       false},
      {"an alpha dot product whose colour pair was routed past",
       {[] {
          // The same pair passes in the case above. Here the routing command between the halves
          // ends the pairing, so the alpha half stands alone again.
          __glim_ColorFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
        },
        [] { __glim_PassTexCoordATI(R(4), GL_TEXTURE0, GL_SWIZZLE_STR_ATI); }},
       [] {
         __glim_AlphaFragmentOp2ATI(GL_DOT3_ATI, R(0), 0, R(1), GL_NONE, 0, R(2), GL_NONE, 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLAtiFragmentShader* sh = beginNew();
    for (Step step : c.before) step();
    // A failure among the preparing steps stops the test here, so it cannot be mistaken for the
    // result of the command under test.
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // The preparing steps have run hooks of their own, so the check below counts from this point.
    const size_t hooksBefore = gHooks.size();
    c.last();
    EXPECT_EQ(error(), c.refused ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR));
    EXPECT_EQ(gHooks.size(), hooksBefore + (c.refused ? 0u : 1u));
    // A refused operation does not spoil the definition. An invalid constant index does, as the
    // constants test shows.
    EXPECT_FALSE(sh->flags & kGLAtiShaderError);
    __glim_EndFragmentShaderATI();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(sh->flags & kGLAtiShaderValid);
  }
}

TEST_F(AtiFragmentShader, TheBracketRefusesMisplacedCommands) {
  // Outside a definition.
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_PassTexCoordATI(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_AlphaFragmentOp1ATI(GL_MOV_ATI, R(0), 0, R(1), GL_NONE, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The default shader is defined like any other; a shader without its
  // device record cannot get one.
  __glim_BeginFragmentShaderATI();
  // No shader has been bound yet, so this opens the default one.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(state().definitionOpen);
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  gGiveWriter = false;
  __glim_BindFragmentShaderATI(9);
  __glim_BeginFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  // The failed begin must not leave a definition open, or the bind in beginNew() below would be
  // refused.
  EXPECT_FALSE(state().definitionOpen);
  gGiveWriter = true;

  beginNew(5);
  // Definitions do not nest. The open one carries on, as the commands that follow show.
  __glim_BeginFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_BindFragmentShaderATI(6);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The refused bind must leave the shader being defined in place.
  EXPECT_EQ(bound()->name, 5u);
  // Reserving names is refused during a definition too, and 0 is returned since no name was handed
  // out.
  EXPECT_EQ(__glim_GenFragmentShadersATI(1), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_DeleteFragmentShaderATI(5);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Between glBegin and glEnd everything is refused, the end too.
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, R(1), GL_NONE, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  const GLfloat v[4] = {1, 2, 3, 4};
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The end was refused, so the definition is still open and can be closed once the state is back
  // outside.
  EXPECT_TRUE(state().definitionOpen);
  gc->beginEndState = 0;
  // None of the refused commands since the definition was opened has reached the device.
  EXPECT_TRUE(gHooks.empty());
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(state().definitionOpen);
}

TEST_F(AtiFragmentShader, TheEndChecksThePassRules) {
  const struct {
    const char* what;
    uint32_t flags;          // as the recording hooks leave them
    uint32_t first, second;  // instruction counters
    uint32_t endAnswer;
    // The two differ only when the shader keeps the driver's rules and the device itself says no:
    // the hook is called, but the shader does not become valid.
    bool endCalled, valid;
  } cases[] = {
      {"one pass", 0, 8, 0, 1, true, true},
      {"two passes", kGLAtiShaderTwoPasses, 8, 8, 1, true, true},
      {"primary colour, one pass", kGLAtiShaderPrimaryInFirstPass, 3, 0, 1, true, true},
      {"primary colour, two passes", kGLAtiShaderTwoPasses | kGLAtiShaderPrimaryInFirstPass, 1, 1,
       1, false, false},
      {"secondary, two passes", kGLAtiShaderTwoPasses | kGLAtiShaderSecondaryInFirstPass, 1, 1, 1,
       false, false},
      {"nine in the first pass", 0, 9, 0, 1, false, false},
      {"nine in the second pass", kGLAtiShaderTwoPasses, 1, 9, 1, false, false},
      {"refused by the device", 0, 1, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLAtiFragmentShader* sh = beginNew();
    // Added to the flags that opening the definition left, not written over them.
    sh->flags |= c.flags;
    // This has to come after beginNew(), because the begin hook sets both counters to zero.
    state().pass.instructionCounts[0] = c.first;
    state().pass.instructionCounts[1] = c.second;
    gEndAnswer = c.endAnswer;
    // Binding the shader may have marked the same bit, so it is cleared here and what shows
    // afterwards comes from the end alone.
    clearDirty();
    __glim_EndFragmentShaderATI();
    EXPECT_EQ(error(), c.valid ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(hooks(kDevEndFragmentShaderATI), c.endCalled ? 1u : 0u);
    EXPECT_EQ((sh->flags & kGLAtiShaderValid) != 0, c.valid);
    EXPECT_EQ((sh->flags & kGLAtiShaderError) != 0, !c.valid);
    // Only a definition that ends well marks the program state for the next update.
    EXPECT_EQ((programDirty() & kGLDirtyFragmentShaderATI) != 0, c.valid);
    // The definition is closed whether it succeeded or not, which also lets the next case bind and
    // begin.
    EXPECT_FALSE(state().definitionOpen);
  }
}

TEST_F(AtiFragmentShader, NineConstantsInsideAndOutsideADefinition) {
  const GLfloat v[4] = {1, 2, 3, 4};
  // Outside: the global constants, marked when they change.
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 8, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::memcmp(state().constants[8], v, sizeof v), 0);
  // One bit for each constant, so constant 8 is 1 << 8 = 0x100.
  EXPECT_EQ(state().dirtyConstants, 0x100u);
  state().dirtyConstants = 0;
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 8, v);
  // Setting the value already held changes nothing and leaves the mask at zero.
  EXPECT_EQ(state().dirtyConstants, 0u);
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 9, v);
  // An index out of range is an invalid value here, unlike a bad constant token in an operation,
  // which is an invalid enum.
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI - 1, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Outside a definition the constants are only stored in the context state; the device is not
  // called.
  EXPECT_TRUE(gHooks.empty());

  // Inside: the shader's own constants, through the hook.
  GLAtiFragmentShader* sh = beginNew();
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 2, v);
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 8, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(gHooks.size(), 2u);
  // Index 8, then the first and last components of the vector.
  EXPECT_EQ(gHooks[1].args, (std::vector<uint32_t>{8, 1, 4}));
  // Bits 2 and 8, that is 0x4 + 0x100. The shader remembers which constants it defines itself, and
  // the mask of the global ones stays untouched.
  EXPECT_EQ(sh->localConstants, 0x104u);
  EXPECT_EQ(state().dirtyConstants, 0u);
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 9, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Here the bad index fails the whole definition, in contrast to a refused operation, so the end
  // below reports an invalid operation.
  EXPECT_TRUE(sh->flags & kGLAtiShaderError);
  // An invalid definition takes nothing more, not even an error.
  __glim_SetFragmentShaderConstantATI(GL_CON_0_ATI + 9, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gHooks.size(), 2u);
  __glim_EndFragmentShaderATI();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(AtiFragmentShader, NamesComeFromAHashedSharedTable) {
  const GLNameTable* table = gc->objects.atiFragmentShaderNames;
  ASSERT_NE(table, nullptr);
  // There is no flat array of objects; names are found through the buckets. Their count is a power
  // of two, so the mask is the count less one.
  EXPECT_EQ(table->objects, nullptr);
  EXPECT_EQ(table->bucketCount, 2048u);
  EXPECT_EQ(table->bucketMask, 2047u);
  // The result is the first name of a run, and 0 means that none was reserved.
  EXPECT_EQ(__glim_GenFragmentShadersATI(0), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glim_GenFragmentShadersATI(3), 1u);
  // Names 1 to 3 went to the first call, so this run is 4 and 5.
  EXPECT_EQ(__glim_GenFragmentShadersATI(2), 4u);
  // Names are reserved, not made: no object until the first bind.
  EXPECT_EQ(__glLookupObject(gc, table, 2), nullptr);
  __glim_BindFragmentShaderATI(2);
  EXPECT_NE(__glLookupObject(gc, table, 2), nullptr);
  // A name bound without glGen becomes used.
  __glim_BindFragmentShaderATI(7);
  // A run must be consecutive. Name 6 is free but 7 is taken by the bind, so two names only fit
  // from 8 on.
  EXPECT_EQ(__glim_GenFragmentShadersATI(2), 8u);
  __glim_DeleteFragmentShaderATI(0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Deleting a reserved name with no object gives it back.
  __glim_DeleteFragmentShaderATI(6);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // A single name fits the gap at 6 that the request for two had to pass over.
  EXPECT_EQ(__glim_GenFragmentShadersATI(1), 6u);
}

TEST_F(AtiFragmentShader, BindingValidatesAndMarksTheShader) {
  clearDirty();
  __glim_BindFragmentShaderATI(3);
  GLAtiFragmentShader* sh = bound();
  ASSERT_NE(sh, &state().defaultShader);
  EXPECT_EQ(sh->name, 3u);
  // The count holds the number of contexts that have the shader bound, and it decides when a
  // deleted shader may go.
  EXPECT_EQ(sh->bindCount, 1u);
  EXPECT_NE(sh->writer, nullptr);
  ASSERT_EQ(hooks(kDevValidateFragmentShaderATI), 1u);
  EXPECT_TRUE(programDirty() & kGLDirtyFragmentShaderATI);
  // The bound shader again: validated, marked only when it was compiled now.
  clearDirty();
  __glim_BindFragmentShaderATI(3);
  EXPECT_EQ(hooks(kDevValidateFragmentShaderATI), 2u);
  EXPECT_EQ(programDirty(), 0u);
  // A nonzero answer from validation says that the shader was compiled just now, so the state must
  // be marked although the binding is unchanged.
  gValidateAnswer = 1;
  __glim_BindFragmentShaderATI(3);
  EXPECT_TRUE(programDirty() & kGLDirtyFragmentShaderATI);
  // Binding the same shader again is not counted, otherwise the count could not return to zero
  // when it is unbound.
  EXPECT_EQ(sh->bindCount, 1u);
  __glim_BindFragmentShaderATI(0);
  EXPECT_EQ(bound(), &state().defaultShader);
  EXPECT_EQ(sh->bindCount, 0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(AtiFragmentShader, ABoundShaderDeletedElsewhereWaitsForItsLastBinding) {
  // Unlike createCurrent(), this leaves the first context current. The test switches between them
  // by setting tCurrent, since the commands take no context argument.
  other = create();
  ASSERT_NE(other, nullptr);
  storeHooks(other);
  // Sharing comes before the second context binds anything, so that both find the same object
  // under one name.
  __glShareContext(other, gc);
  ASSERT_EQ(other->objects.atiFragmentShaderNames, gc->objects.atiFragmentShaderNames);
  const GLNameTable* table = gc->objects.atiFragmentShaderNames;

  __glim_BindFragmentShaderATI(4);
  GLAtiFragmentShader* sh = bound();
  qmctx::tCurrent = other;
  __glim_BindFragmentShaderATI(4);
  EXPECT_EQ(other->atiFragmentShader.bound, sh);
  EXPECT_EQ(sh->bindCount, 2u);
  // Deleted in the second context: unbound there, kept for the first.
  __glim_DeleteFragmentShaderATI(4);
  EXPECT_EQ(other->atiFragmentShader.bound, &other->atiFragmentShader.defaultShader);
  // Deleting dropped the second context's own binding, from 2 to 1. The remaining one belongs to
  // the first context, so the object is only marked for deletion.
  EXPECT_EQ(sh->bindCount, 1u);
  EXPECT_TRUE(sh->deletion & kGLAtiShaderDeletePending);
  EXPECT_EQ(gDeletes, 0);
  // Until it is destroyed the shader can still be found under its name.
  EXPECT_EQ(__glLookupObject(other, table, 4), sh);
  // The first context's last binding takes it and its name.
  qmctx::tCurrent = gc;
  __glim_BindFragmentShaderATI(0);
  // Binding the default shader took the count from 1 to 0, and that is what carries out the
  // pending deletion, whichever context asked for it.
  EXPECT_EQ(gDeletes, 1);
  EXPECT_EQ(__glLookupObject(gc, table, 4), nullptr);
  EXPECT_FALSE(__glIsNameUsed(gc, table, 4));

  // Deleting the shader bound here, held nowhere else, destroys it at once.
  __glim_BindFragmentShaderATI(4);
  __glim_DeleteFragmentShaderATI(4);
  // The context falls back to its default shader, so it is never left without one.
  EXPECT_EQ(bound(), &state().defaultShader);
  EXPECT_EQ(gDeletes, 2);
  EXPECT_EQ(__glLookupObject(gc, table, 4), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // A shader bound in one context when the other goes stays for the first.
  __glim_BindFragmentShaderATI(8);
  qmctx::tCurrent = other;
  __glim_BindFragmentShaderATI(8);
  // Destroying the context gives up its binding and takes the count from 2 back to 1, without
  // touching the shader the other context uses.
  __glDestroyContext(other);
  // Keeps TearDown from destroying it a second time.
  other = nullptr;
  qmctx::tCurrent = gc;
  EXPECT_EQ(bound()->name, 8u);
  EXPECT_EQ(bound()->bindCount, 1u);
}

TEST_F(AtiFragmentShader, TheActiveFlagNeedsAnEnabledValidShader) {
  gc->state.enables.fragmentShaderATI = 1;
  // Works the flag out from the enable and the bound shader's validity. The test calls it after
  // every change, before it reads the result.
  __glUpdateATIFragmentShaderEnabled(gc);
  EXPECT_EQ(gc->state.shading.fragmentShaderATIActive, 0);  // the default shader
  GLAtiFragmentShader* sh = beginNew();
  __glUpdateATIFragmentShaderEnabled(gc);
  // While the definition is open the shader is not valid yet, so the enable alone is not enough.
  EXPECT_EQ(gc->state.shading.fragmentShaderATIActive, 0);  // not defined yet
  __glim_ColorFragmentOp1ATI(GL_MOV_ATI, R(0), 0, 0, GL_ONE, GL_NONE, 0);
  __glim_EndFragmentShaderATI();
  ASSERT_TRUE(sh->flags & kGLAtiShaderValid);
  __glUpdateATIFragmentShaderEnabled(gc);
  EXPECT_EQ(gc->state.shading.fragmentShaderATIActive, 1);
  gc->state.enables.fragmentShaderATI = 0;
  __glUpdateATIFragmentShaderEnabled(gc);
  // The shader is still bound and valid; switching the enable off is sufficient to clear the flag.
  EXPECT_EQ(gc->state.shading.fragmentShaderATIActive, 0);
  gc->state.enables.fragmentShaderATI = 1;
  __glim_BindFragmentShaderATI(0);
  __glUpdateATIFragmentShaderEnabled(gc);
  // The enable is on again, but the default shader has never been defined in this test, so the
  // flag stays off.
  EXPECT_EQ(gc->state.shading.fragmentShaderATIActive, 0);
}

}  // namespace
