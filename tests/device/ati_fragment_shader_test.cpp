// ATI_fragment_shader translation: definitions compared as ps_1_4 text, the
// pass and pairing rules, the buffer limits, constants and freeing.
#include "device/ati_fragment_shader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ati_fragment_shader_fixture.h"
#include "current_context.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "device/shader_validation.h"
#include "gl/context.h"
#include "sm3_disassembler.h"

namespace {

using atitest::R;

// Drives the translator entry points directly on sh_, a definition the base fixture has already
// begun, so checks made on the GL side do not run. A test issues commands through the short
// wrappers and then calls end() to compare the program as text. A test that defines several
// shaders in a row begins sh_ again and clears its flags by hand, so that an error or valid bit
// from one case cannot decide the next.
class AtiShader : public atitest::AtiShader {
 public:
  // colour op with one or three arguments, no modifiers, GL_NONE replicate
  void color1(uint32_t op, uint32_t dst, uint32_t a, uint32_t mask = GL_NONE, uint32_t dstMod = 0,
              uint32_t rep = GL_NONE, uint32_t mod = 0) {
    // The entry point takes the mask and destination modifier before the argument; the wrapper
    // puts the argument first so that plain calls can leave the rest at their defaults.
    __glQ7ExcColorFragmentOp1ATI(gc_, &sh_, op, dst, mask, dstMod, a, rep, mod);
  }
  void color2(uint32_t op, uint32_t dst, uint32_t a, uint32_t b) {
    __glQ7ExcColorFragmentOp2ATI(gc_, &sh_, op, dst, GL_NONE, 0, a, GL_NONE, 0, b, GL_NONE, 0);
  }
  void color3(uint32_t op, uint32_t dst, uint32_t a, uint32_t b, uint32_t c) {
    __glQ7ExcColorFragmentOp3ATI(gc_, &sh_, op, dst, GL_NONE, 0, a, GL_NONE, 0, b, GL_NONE, 0, c,
                                 GL_NONE, 0);
  }
  void alpha1(uint32_t op, uint32_t dst, uint32_t a) {
    __glQ7ExcAlphaFragmentOp1ATI(gc_, &sh_, op, dst, 0, a, GL_NONE, 0);
  }
  void alpha2(uint32_t op, uint32_t dst, uint32_t a, uint32_t b) {
    __glQ7ExcAlphaFragmentOp2ATI(gc_, &sh_, op, dst, 0, a, GL_NONE, 0, b, GL_NONE, 0);
  }
  void alpha3(uint32_t op, uint32_t dst, uint32_t a, uint32_t b, uint32_t c) {
    __glQ7ExcAlphaFragmentOp3ATI(gc_, &sh_, op, dst, 0, a, GL_NONE, 0, b, GL_NONE, 0, c, GL_NONE,
                                 0);
  }
  void passCoord(uint32_t dst, uint32_t src, uint32_t swz = GL_SWIZZLE_STR_ATI) {
    __glQ7ExcPassTexCoordATI(gc_, &sh_, dst, src, swz);
  }
  void sample(uint32_t dst, uint32_t src, uint32_t swz = GL_SWIZZLE_STR_ATI) {
    __glQ7ExcSampleMapATI(gc_, &sh_, dst, src, swz);
  }
  // k is a plain index, not a GL_CON_n_ATI name: 7 sets c7, and 8 is refused, c8 being the
  // register the translator uses for its own 0, 0, 0, 1. The value v fills all four components.
  void setConstant(uint32_t k, float v) {
    __glQ7ExcSetFragmentShaderConstantATI(gc_, &sh_, k, v, v, v, v);
  }
  bool error() const { return sh_.flags & kGLAtiShaderError; }

  // Ends the definition and gives the program's text.
  std::string end() {
    // Only for definitions expected to succeed: endTokens() expects the end call to return 1.
    // Tests of refused definitions call the end entry point themselves and expect 0.
    const std::vector<uint32_t> tokens = endTokens();
    EXPECT_FALSE(error());
    std::string text, message;
    EXPECT_TRUE(qmtest::disassembleSm3(tokens.data(), tokens.size(), &text, &message)) << message;
    return text;
  }

  // The pass state belongs to the context, not to sh_, and its counts can still be read after the
  // definition has ended.
  FfAtiPassState& pass() { return gc_->atiFragmentShader.pass; }
};

TEST_F(AtiShader, ARegisterReadBeforeItIsWrittenStartsAsZeroOne) {
  color1(GL_MOV_ATI, R(1), R(0));
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "def c8, 0, 0, 0, 1\n"
            "mov r0, c8\n"
            "mov r1.xyz, r0\n"
            "end");
  // Ending the definition also compiles it, so the hardware shader exists before any draw or
  // validation.
  EXPECT_TRUE(sh_.flags & kGLAtiShaderValid);
  EXPECT_TRUE(sh_.localConstants & kGLAtiZeroOneConstantBit);
  EXPECT_NE(sh_.writer->compiled.shader, nullptr);
  // Written first, then read: no start move; GL_ZERO and GL_ONE read c8.
  __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  // The localConstants bits go too, since the first definition left its zero-one bit there.
  sh_.flags = sh_.localConstants = 0;
  sample(R(0), GL_TEXTURE0);
  // GL_ONE is read as c8.w and GL_ZERO below as c8.x, so one constant register serves both. The
  // sample has written r0, which is why no start move is expected.
  color2(GL_ADD_ATI, R(1), R(0), GL_ONE);
  __glQ7ExcAlphaFragmentOp1ATI(gc_, &sh_, GL_MOV_ATI, R(1), 0, GL_ZERO, GL_RED, 0);
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "def c8, 0, 0, 0, 1\n"
            "tex r0, t0\n"
            "add r1.xyz, r0, c8.w\n"
            "+mov r1.w, c8.x\n"
            "end");
}

// Routings of one pass all read the values from before that pass. Here r0 is overwritten from r1
// while the sample still needs the old r0, so the old value is first copied to the free register
// r2 and the sample reads r2. Without the copy it would sample at the new r0.
TEST_F(AtiShader, ASecondPassRoutingThatReadsAnEarlierRoutedRegisterReadsACopy) {
  passCoord(R(1), GL_TEXTURE0);
  color1(GL_MOV_ATI, R(0), R(1));
  passCoord(R(0), R(1));  // second pass: r0 written ...
  sample(R(1), R(0));     // ... and then read
  color1(GL_MOV_ATI, R(0), R(1));
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "texcoord r1.xyz, t0\n"
            "mov r0.xyz, r1\n"
            "mov r2.xyz, r0\n"
            "mov r0.xyz, r1\n"
            "tex r1, r2\n"
            "mov r0.xyz, r1\n"
            "end");
  // A routing after an arithmetic op opens the second pass. Each count is 1 although the text has
  // six instructions: the routings and the copy are not counted, only the colour op of each pass.
  EXPECT_TRUE(sh_.flags & kGLAtiShaderTwoPasses);
  EXPECT_EQ(pass().instructionCounts[0], 1u);
  EXPECT_EQ(pass().instructionCounts[1], 1u);
}

// The start moves cover just what is missing: r0.xyz comes from the colour op, so only r0.w is
// filled, while r3 was never written and is filled whole. The fill makes r0.w 1, so the divide by
// w in the sample leaves the coordinate as it was. r1 needs no move because the sample writes it.
TEST_F(AtiShader, SecondPassReadsOfUnwrittenComponentsGetStartMoves) {
  color1(GL_MOV_ATI, R(0), GL_PRIMARY_COLOR_ARB);
  sample(R(1), R(0), GL_SWIZZLE_STQ_DQ_ATI);  // r0.w was not written in the first pass
  color2(GL_MUL_ATI, R(0), R(1), R(3));
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "def c8, 0, 0, 0, 1\n"
            "mov r0.xyz, v0\n"
            "mov r0.w, c8\n"
            "mov r3, c8\n"
            "tex r1, r0.xyww_dw\n"
            "mul r0.xyz, r1, r3\n"
            "end");
  // The primary colour was read in the first pass of a two-pass shader.
  EXPECT_TRUE(sh_.flags & kGLAtiShaderPrimaryInFirstPass);
}

// A dot product must stand in both halves of a pair and be the same one: DOT4 with MUL, MUL with
// DOT3 and DOT3 with DOT4 are refused, while ADD with MUL may differ freely.
TEST_F(AtiShader, AlphaOpsPairWithTheColourOpBeforeThem) {
  struct Case {
    uint32_t colour, alpha;
    bool refused;
  };
  const Case cases[] = {
      {GL_DOT4_ATI, GL_DOT4_ATI, false}, {GL_DOT4_ATI, GL_MUL_ATI, true},
      {GL_DOT3_ATI, GL_DOT3_ATI, false}, {GL_MUL_ATI, GL_DOT3_ATI, true},
      {GL_DOT3_ATI, GL_DOT4_ATI, true},  {GL_ADD_ATI, GL_MUL_ATI, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " " << c.alpha);
    __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
    sh_.flags = 0;
    color2(c.colour, R(0), GL_CON_0_ATI, GL_CON_1_ATI);
    alpha2(c.alpha, R(0), GL_CON_0_ATI, GL_CON_1_ATI);
    EXPECT_EQ(error(), c.refused);
    if (!c.refused) {
      // The colour op and its alpha op share one instruction slot.
      EXPECT_EQ(pass().instructionCounts[0], 1u);
    }
  }
  __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  sh_.flags = 0;
  color2(GL_DOT4_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI);
  alpha2(GL_DOT4_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI);
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "dp4 r0.xyz, c0, c1\n"
            "+dp4 r0.w, c0, c1\n"
            "end");
  // One bit for each constant read: c0 and c1 give 0x3.
  EXPECT_EQ(sh_.usedConstants, 0x3u);
}

TEST_F(AtiShader, AlphaOpsWithoutAColourOpAreInstructionsOfTheirOwn) {
  for (int i = 0; i < 9; ++i) alpha1(GL_MOV_ATI, R(0), GL_CON_0_ATI);
  EXPECT_FALSE(error());
  EXPECT_EQ(pass().instructionCounts[0], 9u);  // the GL side refuses more than 8
  const std::string text = end();
  // The disassembler marks the second half of a pair with a plus sign, so its absence shows that
  // no alpha op was joined to another.
  EXPECT_EQ(text.find('+'), std::string::npos);
}

// GL passes the condition as the third argument and ps_1_4 wants it as the first source, so c1,
// c2, c3 come out as c3, c1, c2 for both conditionals. The interpolation keeps its order, which
// guards against rotating every three-argument op.
TEST_F(AtiShader, ConditionalOpsTakeTheirConditionFirst) {
  color3(GL_CND_ATI, R(0), GL_CON_1_ATI, GL_CON_2_ATI, GL_CON_3_ATI);
  color3(GL_CND0_ATI, R(1), GL_CON_1_ATI, GL_CON_2_ATI, GL_CON_3_ATI);
  color3(GL_LERP_ATI, R(2), GL_CON_1_ATI, GL_CON_2_ATI, GL_CON_3_ATI);
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "cnd r0.xyz, c3, c1, c2\n"
            "cmp r1.xyz, c3, c1, c2\n"
            "lrp r2.xyz, c1, c2, c3\n"
            "end");
}

// In the first row red and blue give the mask .xz, the doubling and saturate bits give _x2_sat,
// green gives the replicate .y, and bias with doubling becomes the single modifier _bx2. Two
// scales at once are refused, and so is a complement combined with a negate.
TEST_F(AtiShader, DestinationAndArgumentModifiers) {
  struct Case {
    uint32_t mask, dstMod, rep, argMod;
    const char* text;  // null: refused
  };
  const Case cases[] = {
      {GL_RED_BIT_ATI | GL_BLUE_BIT_ATI, GL_2X_BIT_ATI | GL_SATURATE_BIT_ATI, GL_GREEN,
       GL_BIAS_BIT_ATI | GL_2X_BIT_ATI, "mov_x2_sat r0.xz, c0.y_bx2"},
      {GL_NONE, GL_HALF_BIT_ATI, GL_BLUE, GL_COMP_BIT_ATI, "mov_d2 r0.xyz, 1-c0.z"},
      {GL_NONE, GL_EIGHTH_BIT_ATI, GL_ALPHA, GL_NEGATE_BIT_ATI | GL_2X_BIT_ATI,
       "mov_d8 r0.xyz, -c0.w_x2"},
      {GL_NONE, GL_4X_BIT_ATI, GL_NONE, GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI,
       "mov_x4 r0.xyz, -c0_bias"},
      {GL_NONE, 0, GL_RED, GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI | GL_2X_BIT_ATI,
       "mov r0.xyz, -c0.x_bx2"},
      {GL_NONE, GL_2X_BIT_ATI | GL_4X_BIT_ATI, GL_NONE, 0, nullptr},
      {GL_NONE, 0, GL_NONE, GL_COMP_BIT_ATI | GL_NEGATE_BIT_ATI, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "refused");
    __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
    sh_.flags = 0;
    color1(GL_MOV_ATI, R(0), GL_CON_0_ATI, c.mask, c.dstMod, c.rep, c.argMod);
    if (!c.text) {
      EXPECT_TRUE(error());
      EXPECT_EQ(sh_.flags & ~kGLAtiShaderError, 0u);  // no other flag touched
      continue;
    }
    // No def line is expected: c0 is neither set in the definition nor one of the translator's own
    // constants.
    EXPECT_EQ(end(), std::string("ps_1_4\n") + c.text + "\nend");
  }
}

TEST_F(AtiShader, RefusedCommandsMarkTheShaderInvalid) {
  struct Case {
    const char* what;
    // A captureless lambda that receives the fixture, so that each row issues its commands on this
    // test's own definition.
    void (*commands)(AtiShader*);
  };
  const Case cases[] = {
      {"dot2-add colour op",
       [](AtiShader* t) { t->color3(GL_DOT2_ADD_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI, GL_ONE); }},
      {"dot2-add alpha op",
       [](AtiShader* t) {
         t->color3(GL_DOT2_ADD_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI, GL_ONE);
         t->alpha3(GL_DOT2_ADD_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI, GL_ONE);
       }},
      {"STRQ swizzle", [](AtiShader* t) { t->passCoord(R(0), GL_TEXTURE0, GL_SWIZZLE_STRQ_ATI); }},
      {"STRQ_DQ swizzle",
       [](AtiShader* t) { t->sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STRQ_DQ_ATI); }},
      {"routing r2 twice in a pass",
       [](AtiShader* t) {
         t->passCoord(R(2), GL_TEXTURE0);
         t->sample(R(2), GL_TEXTURE1);
       }},
      {"a third pass",
       [](AtiShader* t) {
         // The sample after the first move opens the second pass; the sample after the second move
         // would have to open a third.
         t->color1(GL_MOV_ATI, R(0), GL_ONE);
         t->sample(R(1), GL_TEXTURE0);
         t->color1(GL_MOV_ATI, R(0), GL_ONE);
         t->sample(R(2), GL_TEXTURE0);
       }},
      {"a bad destination", [](AtiShader* t) { t->color1(GL_MOV_ATI, GL_CON_0_ATI, GL_ONE); }},
      {"a bad argument", [](AtiShader* t) { t->color1(GL_MOV_ATI, R(0), GL_TEXTURE0); }},
      {"a bad coordinate", [](AtiShader* t) { t->passCoord(R(0), GL_CON_0_ATI); }},
      {"an op outside the table", [](AtiShader* t) { t->color1(GL_MOV_ATI + 1, R(0), GL_ONE); }},
      {"constant c8", [](AtiShader* t) { t->setConstant(8, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
    sh_.flags = 0;
    c.commands(this);
    EXPECT_TRUE(error());
    // An error met at any command also makes the end call fail, and the valid bit stays clear.
    EXPECT_EQ(__glQ7ExcEndFragmentShaderATI(gc_, &sh_), 0u);
    EXPECT_FALSE(sh_.flags & kGLAtiShaderValid);
  }
  // Routing the same register once in each pass is allowed.
  __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  sh_.flags = 0;
  passCoord(R(2), GL_TEXTURE0);
  color1(GL_MOV_ATI, R(0), R(2));
  passCoord(R(2), GL_TEXTURE1);
  EXPECT_FALSE(error());
}

// Setting c0 again removes its earlier definition and appends the new one, which is why c0 stands
// after c7 in the text although it was set first.
TEST_F(AtiShader, ConstantsAreDefinedOnceWithTheLastValue) {
  __glQ7ExcSetFragmentShaderConstantATI(gc_, &sh_, 0, 1, 2, 3, 4);
  __glQ7ExcSetFragmentShaderConstantATI(gc_, &sh_, 7, 0.5f, 0, 0, 0);
  __glQ7ExcSetFragmentShaderConstantATI(gc_, &sh_, 0, 5, 6, 7, 8);
  color2(GL_ADD_ATI, R(0), GL_CON_0_ATI, GL_CON_7_ATI);
  EXPECT_EQ(end(),
            "ps_1_4\n"
            "def c7, 0.5, 0, 0, 0\n"
            "def c0, 5, 6, 7, 8\n"
            "add r0.xyz, c0, c7\n"
            "end");
}

// Definitions beyond the extension's limits: every command that does not fit
// is dropped with the error bit; nothing lands past a buffer.
TEST_F(AtiShader, CommandsThatDoNotFitAreDropped) {
  struct Case {
    const char* what;
    void (*commands)(AtiShader*);
  };
  const Case cases[] = {
      {"first pass",
       [](AtiShader* t) {
         // No colour op comes before these, so each alpha op takes an instruction of its own and
         // the buffer fills quickly.
         for (int i = 0; i < 200; ++i) t->alpha3(GL_MAD_ATI, R(0), GL_ONE, GL_ONE, GL_ONE);
       }},
      {"routing",
       [](AtiShader* t) {
         t->color1(GL_MOV_ATI, R(0), GL_ONE);
         // The move closes the first pass, so the routings belong to the second. The destinations
         // run from r6 to r31 without repeating, so the rule against routing a register twice in a
         // pass cannot be what refuses them.
         for (uint32_t i = 0; i < 26; ++i) t->passCoord(R(6 + i), GL_TEXTURE0);
       }},
      {"second pass",
       [](AtiShader* t) {
         t->color1(GL_MOV_ATI, R(0), GL_ONE);
         t->sample(R(1), GL_TEXTURE0);
         for (int i = 0; i < 40; ++i) t->alpha3(GL_MAD_ATI, R(0), GL_ONE, GL_ONE, GL_ONE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
    sh_.flags = 0;
    c.commands(this);
    EXPECT_TRUE(error());
    EXPECT_LE(pass().routingCount, kFfAtiRoutingPairs);
    EXPECT_LE(pass().secondPassCount, kFfAtiSecondPassTokens);
    const FfAtiPassState& p = pass();
    const uint32_t* cursor = p.instructionCursor;
    // The cursor moves between the three token buffers as the definition advances, so it is tested
    // against each. The end position is allowed, because an exactly full buffer leaves the cursor
    // there.
    const bool inside =
        (cursor >= p.firstPassTokens && cursor <= p.firstPassTokens + kFfAtiFirstPassTokens) ||
        (cursor >= p.routingTokens && cursor <= p.routingTokens + kFfAtiRoutingTokens) ||
        (cursor >= p.secondPassTokens && cursor <= p.secondPassTokens + kFfAtiSecondPassTokens);
    EXPECT_TRUE(inside);
    EXPECT_EQ(__glQ7ExcEndFragmentShaderATI(gc_, &sh_), 0u);
  }

  // A chain of second-pass routings, each reading the register the one before
  // wrote: the conflict copies run out of prologue room at the end.
  __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  sh_.flags = 0;
  color1(GL_MOV_ATI, R(0), GL_ONE);
  // r6 reads r5, r7 reads r6, and so on. The number of routings is exactly what fits, so no
  // command is refused; the error appears only at the end call, where the copies are built.
  for (uint32_t i = 0; i < kFfAtiRoutingPairs; ++i) passCoord(R(6 + i), R(5 + i));
  EXPECT_FALSE(error());
  EXPECT_EQ(__glQ7ExcEndFragmentShaderATI(gc_, &sh_), 0u);
  EXPECT_TRUE(error());
  EXPECT_LE(pass().prologueCount, kFfAtiPrologueTokens);
}

TEST_F(AtiShader, ValidationUploadsTheConstantsTheShaderReads) {
  __glQ7ExcSetFragmentShaderConstantATI(gc_, &sh_, 2, 9, 9, 9, 9);
  sh_.localConstants |= 1u << 2;  // the GL side marks the definition's constants
  color3(GL_MAD_ATI, R(0), GL_CON_0_ATI, GL_CON_1_ATI, GL_CON_2_ATI);
  end();
  GLAtiFragmentShaderState& s = gc_->atiFragmentShader;
  // sh_ is a member of the fixture and goes with it, so the context's own binding is put back
  // before the test ends.
  GLAtiFragmentShader* saved = s.bound;
  s.bound = &sh_;
  const uint8_t enabled = gc_->state.enables.fragmentShaderATI;
  gc_->state.enables.fragmentShaderATI = 1;
  // Each value tells its place: constant 1, component 3 holds 13.
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t c = 0; c < 4; ++c) s.constants[k][c] = float(10 * k + c);
  FfConstantFile& file = hwc_->fragmentConstantFile;
  // With the file cleared, a nonzero slot or dirty bit can only come from the call under test.
  std::memset(&file, 0, sizeof file);
  hwc_->fragmentStageDirty = 0;
  s.dirtyConstants = 0x7;

  __glQ7ExcValidateFragmentShaderStateATI(gc_, 0x4000);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, sh_.writer->compiled.shader);
  EXPECT_EQ(file.slots[0][1], 1.0f);
  EXPECT_EQ(file.slots[1][3], 13.0f);
  EXPECT_EQ(file.slots[2][0], 0.0f);  // defined by the shader itself
  // Bits for c0 and c1 only. c2 was marked changed as well, but the shader's own definition of it
  // must not be overwritten by the context's value; its changed bit is still cleared.
  EXPECT_EQ(file.dirty[0], 0x3u);
  EXPECT_EQ(s.dirtyConstants, 0u);
  EXPECT_TRUE(hwc_->fragmentStageDirty & kFfStageConstantsChanged);

  // The per-draw refresh writes only what changed.
  std::memset(&file, 0, sizeof file);
  hwc_->fragmentStageDirty = 0;
  // c1 and c2 are marked changed and c0 is not: c0 stays at the cleared 0, c1 is written, and c2
  // is again left to the shader, so the file's dirty bits are 0x2.
  s.dirtyConstants = 0x6;
  __glQ7ExcUpdateFragmentShaderConstantsATI(gc_, hwc_, nullptr);
  EXPECT_EQ(file.slots[0][1], 0.0f);
  EXPECT_EQ(file.slots[1][3], 13.0f);
  EXPECT_EQ(file.dirty[0], 0x2u);
  EXPECT_EQ(s.dirtyConstants, 0u);
  EXPECT_TRUE(hwc_->fragmentStageDirty & kFfStageConstantsChanged);

  // Nothing changed: nothing written.
  hwc_->fragmentStageDirty = 0;
  __glQ7ExcUpdateFragmentShaderConstantsATI(gc_, hwc_, nullptr);
  EXPECT_EQ(hwc_->fragmentStageDirty, 0u);

  // Deleting the bound shader leaves no stale hardware shader bound.
  __glQ7ExcDeleteFragmentShaderATI(gc_, &sh_);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, nullptr);
  s.bound = saved;
  gc_->state.enables.fragmentShaderATI = enabled;
}

// Every block the writer takes from the context's allocator goes back at
// deletion; a compile owed is made by the validation slot.
int gBlocks = 0;
// The import table holds plain function pointers, so the counting hooks cannot carry state and
// reach the real allocator through these globals.
void* (*gMalloc)(void*, size_t) = nullptr;
void (*gFree)(void*, void*) = nullptr;
void* countingMalloc(void* p, size_t n) {
  void* b = gMalloc(p, n);
  // Failed allocations are not counted, just as freeing null is not, so the count returns to zero
  // exactly when every block has gone back.
  if (b) ++gBlocks;
  return b;
}
void countingFree(void* p, void* b) {
  if (b) --gBlocks;
  gFree(p, b);
}

TEST_F(AtiShader, DeletionFreesTheWriterItsBufferAndItsShader) {
  // The fixture's writer was allocated before the hooks exist; freeing it after they are installed
  // would push the count below zero.
  __glQ7ExcDeleteFragmentShaderATI(gc_, &sh_);
  gMalloc = gc_->imports.malloc;
  gFree = gc_->imports.free;
  gc_->imports.malloc = countingMalloc;
  gc_->imports.free = countingFree;
  gBlocks = 0;
  ASSERT_EQ(__glQ7ExcValidateFragmentShaderATI(gc_, &sh_, 0), 0u);
  EXPECT_EQ(gBlocks, 2);  // the writer and its token buffer
  __glQ7ExcBeginFragmentShaderATI(gc_, &sh_);
  color1(GL_MOV_ATI, R(0), GL_ONE);
  end();
  ASSERT_NE(sh_.writer->compiled.shader, nullptr);
  // A compile owed (the serials differ) is made by validation.
  ++sh_.writer->definitionSerial;
  // Returns 1 when it had to compile and 0 when the serials already agree, so the second call
  // shows that the compile brought them level.
  EXPECT_EQ(__glQ7ExcValidateFragmentShaderATI(gc_, &sh_, 0), 1u);
  EXPECT_EQ(__glQ7ExcValidateFragmentShaderATI(gc_, &sh_, 0), 0u);
  __glQ7ExcDeleteFragmentShaderATI(gc_, &sh_);
  EXPECT_EQ(sh_.writer, nullptr);
  EXPECT_EQ(gBlocks, 0);
  // The real functions return before TearDown, which deletes sh_ a second time; deletion therefore
  // has to accept a shader whose writer is already null.
  gc_->imports.malloc = gMalloc;
  gc_->imports.free = gFree;
  // The context's default shader has its writer from creation on.
  EXPECT_NE(gc_->atiFragmentShader.defaultShader.writer, nullptr);
}

}  // namespace
