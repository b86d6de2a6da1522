// The fixed-function fragment program generator through the validation:
// both worked programs token for token, the edge cases of sources, unit
// numbering, the one-half and dot3 operations, depth comparison, and
// repeatability.
#include <vector>

#include "ffx_fragment_fixture.h"

namespace {

using qmtest::arg;
using qmtest::Env;

// One-letter names keep the expected-program tables short: the previous result, the unit's own
// texture and the unit's constant colour.
constexpr uint32_t P = kFfSrcPrevious, T = kFfSrcTexture, K = kFfSrcConstant;
// An environment lists the colour operation with its three arguments, then the alpha operation
// with three; unused arguments are 0. Two optional numbers may follow, the colour scale and then
// the alpha scale, as the cases in CombinerCases show.
const Env kModulate{kFfOpModulate, arg(T), arg(P), 0, kFfOpModulate, arg(T), arg(P), 0};
// The weight is complemented texture alpha, so the colour result is P + (T - P) * (c0.y - T.w).
// Alpha just passes the previous value on.
const Env kInterpolate{kFfOpInterpolate, arg(T), arg(P), arg(T, true, true),
                       kFfOpReplace,     arg(P), 0,      0};

// Tests set up a key through unit(), fog() and colorSum(), then compare the text from program() or
// the words from tokens(). Expected text includes register numbers and modifiers, so a change in
// temporary allocation fails here too.
class FragmentProgram : public qmtest::FragmentBlockTest {
 protected:
  // The lines of the program between the samples and the output move.
  std::string stages() {
    // The search runs backwards to the last sample, so with several units every sample line is
    // skipped. It also matches texldp, but not sample_c. With no sample at all the text is
    // returned from its start, declarations included.
    const std::string text = program();
    const size_t from = text.rfind("texld");
    const size_t begin = from == std::string::npos ? 0 : text.find('\n', from) + 1;
    const size_t end = text.rfind("mov_pp oC0");
    return text.substr(begin, end - begin);
  }
};

TEST_F(FragmentProgram, ModulateWithLinearFog) {
  unit(0, kFfTarget2D, 2, kModulate);
  fog(kFfFogLinear);
  // The fog factor goes to r9.z, and the colour becomes f * r8 + (1 - f) * c9; with f = 0.25 a
  // quarter of the fragment colour remains. Only xyz is blended, so alpha leaves the fog step
  // unchanged.
  EXPECT_EQ(program(),
            "ps_2_0\n"
            "dcl_pp vG0\n"
            "dcl_pp v0\n"
            "dcl_pp t0.xy\n"
            "dcl_2d_pp s0\n"
            "texld_pp r0, t0, s0\n"
            "mul_sat_pp r8, r0, v0\n"
            "mad_sat r9.z, -c10.w, vG0.x_abs, c10.y\n"
            "mov r8.w, r8\n"
            "mul r8.xyz, r9.z, r8\n"
            "mad r8.xyz, 1-r9.z, c9, r8\n"
            "mov_pp oC0, r8\n"
            "end");
  const std::vector<uint32_t> t = tokens();
  ASSERT_GE(t.size(), 7u);
  // Seven words cover the version and the first two declarations: 1 + 2 * 3.
  const std::vector<uint32_t> header(t.begin(), t.begin() + 7);
  EXPECT_EQ(header, (std::vector<uint32_t>{0xFFFF0200, 0x0200001F, 0x80000000, 0xD02F1000,
                                           0x0200001F, 0x80000000, 0x902F0000}));
}

TEST_F(FragmentProgram, InterpolateAtASecondUnit) {
  unit(0, kFfTarget2D, 2, kModulate);
  unit(1, kFfTarget2D, 2, kInterpolate);
  EXPECT_EQ(program(),
            "ps_2_0\n"
            "dcl_pp v0\n"
            "dcl_pp t0.xy\n"
            "dcl_2d_pp s0\n"
            "dcl_pp t1.xy\n"
            "dcl_2d_pp s1\n"
            "texld_pp r0, t0, s0\n"
            "texld_pp r1, t1, s1\n"
            "mul_sat_pp r8, r0, v0\n"
            "sub r9, c0.y, r1\n"
            "sub_pp r10.xyz, r1.xyzx, r8.xyzx\n"
            "mul_pp r10.xyz, r10, r9.w\n"
            "add_sat_pp r8.xyz, r10, r8.xyzx\n"
            "mov_sat_pp r8.w, r8.w\n"
            "mov_pp oC0, r8\n"
            "end");
  // Unit 1's stage: the 19 words after the version, four declarations, two
  // samples and unit 0's stage.
  const std::vector<uint32_t> t = tokens();
  // The five instructions take 4 + 4 + 4 + 4 + 3 words, the final move being one operand shorter.
  const std::vector<uint32_t> stage1 = {
      0x03000003, 0x800F0009, 0xA0550000, 0x80E40001, 0x03000003, 0x8027000A, 0x80240001,
      0x80240008, 0x03000005, 0x8027000A, 0x80E4000A, 0x80FF0009, 0x03000002, 0x80370008,
      0x80E4000A, 0x80240008, 0x02000001, 0x80380008, 0x80FF0008};
  // One word for the version, 3 for v0's declaration, 12 for those of t0, s0, t1 and s1, 8 for the
  // two samples and 4 for unit 0's mul, which puts the stage at word 28.
  const size_t at = 1 + 3 + 4 * 3 + 2 * 4 + 4;
  // Without this check a shorter program would send the iterators below past the end of the
  // vector.
  ASSERT_GE(t.size(), at + stage1.size());
  EXPECT_EQ(std::vector<uint32_t>(t.begin() + at, t.begin() + at + stage1.size()), stage1);
}

TEST_F(FragmentProgram, NoEnabledUnitPassesThePrimaryColour) {
  // With nothing to compute, v0 goes straight to the output and r8 is never used. Colour sum and
  // fog need a writable result, so below the colour is first built in r8, with alpha taken from v0
  // alone.
  EXPECT_EQ(program(), "ps_2_0\ndcl_pp v0\nmov_pp oC0, v0\nend");
  colorSum(true);
  fog(kFfFogExp2);
  EXPECT_EQ(program(),
            "ps_2_0\n"
            "dcl_pp vG0\n"
            "dcl_pp v1\n"
            "dcl_pp v0\n"
            "add_sat_pp r8.xyz, v0, v1\n"
            "mov_pp r8.w, v0\n"
            "mul r9.w, vG0.x, vG0.x\n"
            "mul r9.w, r9.w, c10.x\n"
            "exp_sat r9.z, r9.w\n"
            "mov r8.w, r8\n"
            "mul r8.xyz, r9.z, r8\n"
            "mad r8.xyz, 1-r9.z, c9, r8\n"
            "mov_pp oC0, r8\n"
            "end");
  // Squared fog needs no absolute value because the product cannot be negative; the plain
  // exponential has to take it explicitly.
  fog(kFfFogExp);
  const std::string text = program();
  EXPECT_NE(text.find("mul r9.w, vG0.x_abs, c10.z\nexp_sat r9.z, r9.w\n"), std::string::npos)
      << text;
}

TEST_F(FragmentProgram, PreviousIsPrimaryOnlyAtTheFirstEnabledUnit) {
  // Replacing with the previous value computes nothing new, so the source register in the output
  // shows directly what "previous" was resolved to.
  const Env replacePrevious{kFfOpReplace, arg(P), 0, 0, kFfOpReplace, arg(P), 0, 0};
  unit(3, kFfTarget2D, 2, replacePrevious);
  EXPECT_EQ(stages(), "mov_sat_pp r8, v0\n");
  EXPECT_NE(program().find("dcl_pp v0\n"), std::string::npos);
  // Unit 3 is still enabled, so unit 5 now reads the running result in r8 rather than v0. The gap
  // at unit 4 makes no difference.
  unit(5, kFfTarget2D, 2, replacePrevious);
  EXPECT_EQ(stages(), "mov_sat_pp r8, v0\nmov_sat_pp r8, r8\n");
}

TEST_F(FragmentProgram, UnitsKeepTheirNumbers) {
  // Unit 2 alone, blending with its constant colour.
  unit(2, kFfTarget3D, 3, {kFfOpInterpolate, arg(K), arg(P), arg(T), kFfOpReplace, arg(T), 0, 0});
  const std::string text = program();
  EXPECT_NE(text.find("dcl_pp t2.xyz\ndcl_volume_pp s2\ntexld_pp r2, t2, s2\n"), std::string::npos)
      << text;
  // The unit number also selects the constant: unit 2 reads c3, where unit 0 in the cases below
  // reads c1.
  EXPECT_EQ(stages(), "lrp_sat_pp r8.xyz, r2.xyzx, c3.xyzx, v0.xyzx\nmov_sat_pp r8.w, r2.w\n");
}

TEST_F(FragmentProgram, CombinerCases) {
  // Each row pairs an environment on unit 0 with the exact text of its stage. Biased sums stay
  // unsaturated until the bias is subtracted: 0.75 + 0.75 less one half is 1, but clamping the sum
  // first would give 0.5. Complemented arguments have fixed temporaries, the third in r9, the
  // first in r10 and the second in r11.
  struct Case {
    const char* what;
    Env env;
    const char* stages;
  } cases[] = {
      {"dot3 rgba writes all four, no alpha half",
       {kFfOpDot3Rgba, arg(T), arg(P), 0, kFfOpModulate, arg(T), arg(P), 0, 2, 1},
       "sub_pp r9.xyz, r0.xyzx, c0.x\nsub_pp r10.xyz, v0.xyzx, c0.x\ndp3_pp r9, r9, r10\n"
       "mul_x2_sat_pp r8, r9, c0.w\n"},
      {"dot3 rgba ext ignores the scale",
       {kFfOpDot3RgbaExt, arg(T), arg(P), 0, kFfOpModulate, arg(T), arg(P), 0, 4, 1},
       "sub_pp r9.xyz, r0.xyzx, c0.x\nsub_pp r10.xyz, v0.xyzx, c0.x\ndp3_pp r9, r9, r10\n"
       "mul_sat_pp r8, r9, c0.w\n"},
      {"dot3 rgb honours the scale",
       {kFfOpDot3Rgb, arg(T), arg(P), 0, kFfOpReplace, arg(P), 0, 0, 4, 1},
       "sub_pp r9.xyz, r0.xyzx, c0.x\nsub_pp r11.xyz, v0.xyzx, c0.x\ndp3_pp r9.xyz, r9, r11\n"
       "mul_x4_sat_pp r8.xyz, r9, c0.w\nmov_sat_pp r8.w, v0.w\n"},
      {"dot3 rgb ext ignores it",
       {kFfOpDot3RgbExt, arg(T), arg(P), 0, kFfOpReplace, arg(P), 0, 0, 4, 1},
       "sub_pp r9.xyz, r0.xyzx, c0.x\nsub_pp r10.xyz, v0.xyzx, c0.x\ndp3_pp r9.xyz, r9, r10\n"
       "mul_sat_pp r8.xyz, r9, c0.w\nmov_sat_pp r8.w, v0.w\n"},
      {"add signed x2 shifts after the bias",
       {kFfOpAddSigned, arg(T), arg(P), 0, kFfOpAddSigned, arg(T), arg(P), 0, 2, 2},
       "add_pp r8, r0, v0\nsub_x2_sat_pp r8, r8, c0.x\n"},
      {"modulate signed add in the colour half only",
       {kFfOpModulateSignedAdd, arg(T), arg(P), arg(K), kFfOpReplace, arg(P), 0, 0},
       "mad_pp r8.xyz, c1.xyzx, r0.xyzx, v0.xyzx\nsub_sat_pp r8.xyz, r8, c0.x\n"
       "mov_sat_pp r8.w, v0.w\n"},
      {"modulate signed add in the alpha half only",
       {kFfOpReplace, arg(P), 0, 0, kFfOpModulateSignedAdd, arg(T), arg(P), arg(K)},
       "mov_sat_pp r8.xyz, v0.xyzx\nmad_pp r8.w, c1.w, r0.w, v0.w\nsub_sat_pp r8.w, r8, c0.x\n"},
      {"complemented arguments by position",
       {kFfOpModulateSubtract, arg(T, true), arg(K, true), arg(P, true), kFfOpReplace,
        arg(T, true), 0, 0},
       "sub r9, c0.y, v0\nsub r10, c0.y, r0\nsub r11, c0.y, c1\n"
       "mad_sat_pp r8.xyz, r9.xyzx, r10.xyzx, -r11.xyzx\nsub_sat_pp r8.w, c0.y, r0.w\n"},
      {"decal with a constant: mad by texture alpha",
       {kFfOpDecal, arg(T), arg(K), 0, kFfOpReplace, arg(P), 0, 0},
       "sub_pp r11.xyz, r0.xyzx, c1.xyzx\nmad_sat_pp r8.xyz, r11, r0.w, c1\n"
       "mov_sat_pp r8.w, v0.w\n"},
      {"decal with two temporaries: mul and add",
       {kFfOpDecal, arg(T), arg(kFfSrcTexture0), 0, kFfOpReplace, arg(P), 0, 0},
       "sub_pp r11.xyz, r0.xyzx, r0.xyzx\nmul_pp r11.xyz, r11, r0.w\n"
       "add_sat_pp r8.xyz, r11, r0\nmov_sat_pp r8.w, v0.w\n"},
      {"an unknown operation emits nothing",
       {17, arg(T), arg(P), 0, 17, arg(T), arg(P), 0}, ""},
  };
  for (const Case& c : cases) {
    // A fresh key keeps the scales and operations of the previous row out of this one.
    f->key = {};
    unit(0, kFfTarget2D, 2, c.env);
    EXPECT_EQ(stages(), c.stages) << c.what;
  }
}

TEST_F(FragmentProgram, DepthComparisonSamples) {
  // The comparison flag is the sole difference from kModulate, so any change in the sampling code
  // comes from it.
  Env shadow = kModulate;
  shadow.compare = true;
  // Four coordinates without comparison leave the division to texldp. With comparison the program
  // divides by t0.w itself and passes the divided z as the reference; three coordinates pass t0.z
  // as it is.
  struct Case {
    uint32_t coords;
    bool compare;
    const char* sample;
  } cases[] = {
      {4, false, "dcl_pp t0\ndcl_2d_pp s0\ntexldp_pp r0, t0, s0\n"},
      {3, false, "dcl_pp t0.xyz\ndcl_2d_pp s0\ntexld_pp r0, t0, s0\n"},
      {4, true,
       "dcl_pp t0\ndcl_2d_pp s0\nrcp_pp r9, t0.w\nmul_pp r9, r9, t0\n"
       "sample_c_pp r0, r9, t0, s0, r9.z\n"},
      {3, true, "dcl_pp t0.xyz\ndcl_2d_pp s0\nsample_c_pp r0, t0, t0, s0, t0.z\n"},
      {6, false, "dcl_pp t0.xy\ndcl_2d_pp s0\ntexld_pp r0, t0, s0\n"},  // treated as 2
  };
  for (const Case& c : cases) {
    f->key = {};
    unit(0, kFfTarget2D, c.coords, c.compare ? shadow : kModulate);
    const std::string text = program();
    EXPECT_NE(text.find(c.sample), std::string::npos) << c.coords << c.compare << "\n" << text;
  }
  // Sampler types by target.
  f->key = {};
  unit(0, kFfTargetCube, 3, kModulate);
  unit(1, kFfTargetRectangle, 2, kModulate);
  // A 1D target is declared as a 2D sampler, and just the x coordinate is declared for it.
  unit(2, kFfTarget1D, 1, kModulate);
  const std::string text = program();
  EXPECT_NE(text.find("dcl_cube_pp s0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dcl_rect_pp s1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dcl_pp t2.x\ndcl_2d_pp s2\n"), std::string::npos) << text;
}

TEST_F(FragmentProgram, EqualKeysGiveEqualPrograms) {
  unit(0, kFfTarget2D, 4, kModulate);
  unit(4, kFfTargetCube, 3, kInterpolate);
  colorSum(true);
  fog(kFfFogExp);
  // Run for its effect: tokens() then gives the words of this program.
  program();
  const std::vector<uint32_t> first = tokens();
  // Two empty programs would also compare equal and prove nothing.
  ASSERT_FALSE(first.empty());
  const FfFragmentKey key = f->key;
  // Generating a different program in between would expose anything the generator carries over
  // from one run to the next.
  f->key = {};
  program();
  f->key = key;
  program();
  EXPECT_EQ(tokens(), first);
}

}  // namespace
