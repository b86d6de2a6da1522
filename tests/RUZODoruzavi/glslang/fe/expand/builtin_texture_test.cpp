// The texture built-ins as RTL: each lookup, fetch, gather and size query
// as its instruction with the prepared operands, by stage; the routing of
// every texture code against the overload it names; the sampler kind
// stamped into the sampler operand; and the shader errors these calls can
// give instead of internal failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fe/expand.h"
#include "fe/rtl_core.h"
#include "builtin_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;
using TR = texture_routine;

// Sampler kinds by their table tokens.
int32_t kindOfToken(const std::string& token) {
  static const struct {
    const char* token;
    int32_t kind;
  } kKinds[] = {{"s1", 0},    {"s2", 1},    {"s3", 2},   {"sc", 3},    {"s1s", 4},  {"s2s", 5},
                {"sr", 6},    {"srs", 7},   {"s1a", 8},  {"s2a", 9},   {"s1as", 10}, {"s2as", 11},
                {"scs", 12},  {"is1", 13},  {"is2", 14}, {"is3", 15},  {"isc", 16}, {"isr", 17},
                {"is1a", 18}, {"is2a", 19}, {"us1", 20}, {"us2", 21},  {"us3", 22}, {"usc", 23},
                {"usr", 24},  {"us1a", 25}, {"us2a", 26}, {"sb", 27},  {"isb", 28}, {"usb", 29},
                {"s2ms", 30}, {"s2msa", 31}, {"is2ms", 32}, {"is2msa", 33},
                {"us2ms", 34}, {"us2msa", 35}, {"seo", 42}};
  for (const auto& k : kKinds)
    if (token == k.token) return k.kind;
  return -1;
}

class BuiltinTexture : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    st->language.lodBiasLimit = 16;
    stage(4);
  }
  void stage(int32_t s) { st->language.glsl_shader_stage = s; }
  tree sampler(int32_t kind, const char* name = "s") {
    const std::string rtl = std::string("(mem:SI (symbol_ref:SI (\"") + name + "\")))";
    return at(name, make_sampler_type_node(kind), rtl.c_str());
  }
  // A call of code on a sampler of the kind and arguments of the given
  // short types in registers 1000 on.
  tree tex(int32_t code, const std::string& result, int32_t kind, std::vector<std::string> args) {
    std::vector<tree> a{sampler(kind)};
    for (size_t i = 0; i < args.size(); ++i) {
      tree t = type(args[i]);
      const std::string rtl =
          "(reg:" + std::string(GET_MODE_NAME(type_mode(t))) + " " + std::to_string(1000 + i) + ")";
      a.push_back(at(names_[i], t, rtl.c_str()));
    }
    return call(code, type(result), a);
  }
  std::string golden(int32_t code, const std::string& result, int32_t kind, std::vector<std::string> args) {
    return BuiltinTest::golden(tex(code, result, kind, std::move(args)));
  }
  // The table's overload name of a code: the name and its argument tokens.
  static std::vector<std::string> tokensOf(int32_t code) {
    const auto table = glsl_builtin_function_table();
    std::string full = table.rows[code].fullName + std::strlen("__builtin_");
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= full.size(); ++i)
      if (i == full.size() || full[i] == '_') {
        out.push_back(full.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
};

const char* const kSample2D = "(mem:SI (symbol_ref:SI (\"s\")))";

// The instruction of each stage for the plain and the shadow lookups.
TEST_F(BuiltinTexture, LookupsByStage) {
  const std::string s = kSample2D;
  struct Case {
    const char* what;
    int32_t stage;
    int32_t code;
    int32_t kind;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"texture2D in a vertex shader: explicit lod 0", 0, 558, 1, {"f2"},
       "(sample_l:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + " ( 0))\n"},
      {"texture2D in a fragment shader", 4, 558, 1, {"f2"}, "(sample:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + ")\n"},
      {"texture2D with a bias: clamped to the limit", 4, 649, 1, {"f2", "f1"},
       "(set:SF (reg:SF r1) (smin:SF (reg:SF 1001) (const_double:DF 1.6e+1)))\n"
       "(set:SF (reg:SF r1) (smax:SF (reg:SF r1) (const_double:DF -1.6e+1)))\n"
       "(sample_b:V4SF (nil) (reg:V4SF r2) (reg:V2SF 1000) " + s + " (reg:SF r1))\n"},
      {"texture on sampler2D in a geometry shader: implicit lod", 3, 1184, 1, {"f2"},
       "(sample:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + ")\n"},
      {"texture on sampler2DShadow: the reference is z", 4, 1202, 5, {"f3"},
       "(sample_c:V4SF (nil) (reg:V4SF r1) (reg:V3SF 1000) " + s + " (subreg:SF (reg:V3SF 1000) 8))\n"},
      {"texture on samplerCubeShadow: the reference is w", 4, 1203, 12, {"f4"},
       "(sample_c:V4SF (nil) (reg:V4SF r1) (reg:V4SF 1000) " + s + " (subreg:SF (reg:V4SF 1000) 12))\n"},
      {"shadow2D in a vertex shader", 0, 595, 5, {"f3"},
       "(sample_c_lz:V4SF (nil) (reg:V4SF r1) (reg:V3SF 1000) " + s + " (subreg:SF (reg:V3SF 1000) 8))\n"},
      {"shadow2D with a bias: bias in x, reference in y", 4, 674, 5, {"f3", "f1"},
       "(set:SF (reg:SF r1) (smin:SF (reg:SF 1001) (const_double:DF 1.6e+1)))\n"
       "(set:SF (reg:SF r1) (smax:SF (reg:SF r1) (const_double:DF -1.6e+1)))\n"
       "(set:SF (subreg:SF (reg:V4SF r2) 0) (reg:SF r1))\n"
       "(set:SF (subreg:SF (reg:V4SF r2) 4) (subreg:SF (reg:V3SF 1000) 8))\n"
       "(sample_b:V4SF (nil) (reg:V4SF r3) (reg:V3SF 1000) " + s + " (reg:V4SF r2))\n"},
      {"shadow2D with a bias in a geometry shader: no bias", 3, 674, 5, {"f3", "f1"},
       "(set:SF (reg:SF r1) (smin:SF (reg:SF 1001) (const_double:DF 1.6e+1)))\n"
       "(set:SF (reg:SF r1) (smax:SF (reg:SF r1) (const_double:DF -1.6e+1)))\n"
       "(sample_c_lz:V4SF (nil) (reg:V4SF r2) (reg:V3SF 1000) " + s + " (subreg:SF (reg:V3SF 1000) 8))\n"},
      {"texture2DLod", 0, 609, 1, {"f2", "f1"},
       "(sample_l:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + " (reg:SF 1001))\n"},
      {"texture2DGrad", 4, 770, 1, {"f2", "f2", "f2"},
       "(sample_d:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + " (reg:V2SF 1001) (reg:V2SF 1002))\n"},
      {"shadow2DLod: lod in x, reference in y", 0, 641, 5, {"f3", "f1"},
       "(set:SF (subreg:SF (reg:V4SF r1) 0) (reg:SF 1001))\n"
       "(set:SF (subreg:SF (reg:V4SF r1) 4) (subreg:SF (reg:V3SF 1000) 8))\n"
       "(sample_c_l:V4SF (nil) (reg:V4SF r2) (reg:V3SF 1000) " + s + " (reg:V4SF r1))\n"},
      {"shadow2DGrad: the reference in w of dPdy", 4, 819, 5, {"f3", "f2", "f2"},
       "(set:V4SF (reg:V4SF r1) (reg:V2SF 1002))\n"
       "(set:SF (subreg:SF (reg:V4SF r1) 12) (subreg:SF (reg:V3SF 1000) 8))\n"
       "(sample_c_d:V4SF (nil) (reg:V4SF r2) (reg:V3SF 1000) " + s + " (reg:V2SF 1001) (reg:V4SF r1))\n"},
  };
  for (const Case& c : cases) {
    stage(c.stage);
    EXPECT_EQ(golden(c.code, "f4", c.kind, c.args), c.expected) << c.what;
  }
}

TEST_F(BuiltinTexture, ProjectiveLookupsDivideByTheLastComponent) {
  const std::string s = kSample2D;
  EXPECT_EQ(golden(579, "f4", 1, {"f3"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V3SF 1000) (subreg:SF (reg:V3SF 1000) 8)))\n"
            "(sample:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  EXPECT_EQ(golden(580, "f4", 1, {"f4"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V4SF 1000) (subreg:SF (reg:V4SF 1000) 12)))\n"
            "(sample:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  // texture1DProj on a vec2 divides by y.
  EXPECT_EQ(golden(572, "f4", 0, {"f2"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V2SF 1000) (subreg:SF (reg:V2SF 1000) 4)))\n"
            "(sample:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  // shadow2DProj: the reference is read again from the divided coordinate.
  EXPECT_EQ(golden(601, "f4", 5, {"f4"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V4SF 1000) (subreg:SF (reg:V4SF 1000) 12)))\n"
            "(sample_c:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + " (subreg:SF (reg:V4SF r1) 8))\n");
  // shadow2DProjLod stores the reference first, then the lod.
  EXPECT_EQ(golden(645, "f4", 5, {"f4", "f1"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V4SF 1000) (subreg:SF (reg:V4SF 1000) 12)))\n"
            "(set:SF (subreg:SF (reg:V4SF r2) 4) (subreg:SF (reg:V4SF r1) 8))\n"
            "(set:SF (subreg:SF (reg:V4SF r2) 0) (reg:SF 1001))\n"
            "(sample_c_l:V4SF (nil) (reg:V4SF r3) (reg:V4SF r1) " + s + " (reg:V4SF r2))\n");
  // texture2DProj on an external sampler projects as a 2D sampler.
  EXPECT_EQ(golden(1587, "f4", 42, {"f3"}),
            "(set:SF (reg:V4SF r1) (div:SF (reg:V3SF 1000) (subreg:SF (reg:V3SF 1000) 8)))\n"
            "(sample:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
}

TEST_F(BuiltinTexture, FetchesSizesAndGathers) {
  const std::string s = kSample2D;
  EXPECT_EQ(golden(1269, "f4", 1, {"i2", "i1"}),
            "(set:V4SF (reg:V4SF r1) (reg:V2SI 1000))\n"
            "(set:SF (subreg:SF (reg:V4SF r1) 12) (reg:SI 1001))\n"
            "(ld:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  // A rectangle has no level: w is 0.
  EXPECT_EQ(golden(690, "f4", 6, {"i2"}),
            "(set:V4SF (reg:V4SF r1) (reg:V2SI 1000))\n"
            "(set:SF (subreg:SF (reg:V4SF r1) 12) ( 0))\n"
            "(ld:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  // A multisample fetch puts its sample index in w, unclamped.
  EXPECT_EQ(golden(1580, "f4", 30, {"i2", "i1"}),
            "(set:V4SF (reg:V4SF r1) (reg:V2SI 1000))\n"
            "(set:SF (subreg:SF (reg:V4SF r1) 12) (reg:SI 1001))\n"
            "(ld:V4SF (nil) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  // texelFetchOffset packs the offset into the first operand.
  tree offsetFetch = call(1285, vec(4), {sampler(1), at("a", ivec(2), "(reg:V2SI 1000)"), at("b", intType, "(reg:SI 1001)"),
                                         ctor(ivec(2), {intCst(1), intCst(-1)})});
  EXPECT_EQ(BuiltinTest::golden(offsetFetch),
            "(set:V4SF (reg:V4SF r1) (reg:V2SI 1000))\n"
            "(set:SF (subreg:SF (reg:V4SF r1) 12) (reg:SI 1001))\n"
            "(ld:V4SF ( 241) (reg:V4SF r2) (reg:V4SF r1) " + s + ")\n");
  EXPECT_EQ(golden(1456, "i2", 6, {}), "(resinfo_uint:V2SI (reg:V2SI r1) ( 0) " + s + ")\n");
  EXPECT_EQ(golden(714, "i2", 1, {"i1"}), "(resinfo_uint:V2SI (reg:V2SI r1) (reg:SI 1000) " + s + ")\n");
  // A shadow sampler's size query keeps its level.
  EXPECT_EQ(golden(1178, "i2", 5, {"i1"}), "(resinfo_uint:V2SI (reg:V2SI r1) (reg:SI 1000) " + s + ")\n");
  EXPECT_EQ(golden(706, "i1", 27, {}), "(resinfo_uint:SI (reg:SI r1) ( 0) " + s + ")\n");
  EXPECT_EQ(golden(1517, "f4", 1, {"f2"}), "(gather4:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + ")\n");
  EXPECT_EQ(golden(1526, "f4", 1, {"f2", "i1"}),
            "(gather4:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + " (reg:SI 1001))\n");
  EXPECT_EQ(golden(1535, "f4", 5, {"f2", "f1"}),
            "(gather4_c:V4SF (nil) (reg:V4SF r1) (reg:V2SF 1000) " + s + " (reg:SF 1001))\n");
}

TEST_F(BuiltinTexture, SamplerKindIsStampedIntoTheSamplerOperand) {
  // The sampler operand of the emitted instruction: the fourth operand of
  // the lookups, the third of a size query.
  auto stampOf = [&](tree c, int operand, uint16_t before) -> int {
    expand(c);
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      rtx p = insn->code == INSN ? PATTERN(insn) : nullptr;
      if (!p || p->code < LD || p->code > SAMPLE_LEVELS) continue;
      rtx s = XEXP(p, operand);
      (void)before;
      truncate_insn_chain_after(nullptr);
      return rtx_flag_halfword(s);
    }
    truncate_insn_chain_after(nullptr);
    return -1;
  };
  EXPECT_EQ(stampOf(tex(1202, "f4", 5, {"f3"}), 3, 0), 5 << 3);
  // A kind above 31 reaches bit 8.
  EXPECT_EQ(stampOf(tex(1586, "f4", 42, {"f2"}), 3, 0), 42 << 3);
  EXPECT_EQ(stampOf(tex(1456, "i2", 6, {}), 2, 0), 6 << 3);
  // Only bits 3 to 8 change: the marks around them stay.
  rtx reg = rd("(reg:SI 1200)");
  rtx_set_flag_halfword(reg, 0xFFFF);
  sampler_call_args args{};
  args.sampler = sampler(9, "arr");
  sampler_operands o{};
  o.o1 = reg;
  o.o0 = rd("(reg:V3SF 1201)");
  DoSampler(vec(4), nullptr, SAMPLE, &args, &o);
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(rtx_flag_halfword(reg), 0xFE07 | (9 << 3));
  EXPECT_EQ(GET_MODE(reg), SImode);
}

// Every texture code reaches the routine its overload names: the family
// from the name, the shadow forms from the sampler token, the level and
// component variants from the argument tokens.
TEST_F(BuiltinTexture, RoutingFollowsTheOverloads) {
  int32_t routed = 0;
  for (int32_t code = 553; code <= 1589; ++code) {
    const std::vector<std::string> t = tokensOf(code);
    const texture_route r = glsl_texture_route(code);
    // The bare entries and the overload without a body stay out.
    if (t.size() == 1 || code == 1416) {
      EXPECT_EQ(r.routine, TR::none) << "code " << code;
      continue;
    }
    ++routed;
    std::string name = t[0];
    std::string samplerToken = t[1];
    const int32_t kind = kindOfToken(samplerToken);
    const bool shadowSampler = kind == 4 || kind == 5 || kind == 7 || (kind >= 10 && kind <= 12);
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    const bool offset = has("Offset");
    TR expected = TR::none;
    uint8_t variant = offset ? kTextureVariantOffset : 0;
    if (name.rfind("textureSize", 0) == 0) {
      expected = name == "textureSizeBuffer" ? TR::textureSizeBuffer : TR::textureSize;
      if (t.size() > 2) variant |= kTextureVariantLod;
    } else if (name.rfind("texelFetch", 0) == 0) {
      expected = TR::texelFetch;
      const bool noLevel = kind == 6 || kind == 17 || kind == 24 || (kind >= 27 && kind <= 35);
      if (!noLevel) variant |= kTextureVariantLod;
    } else if (name.rfind("textureGather", 0) == 0) {
      expected = offset ? TR::textureGatherOffset : TR::textureGather;
      variant = 0;  // the routine itself takes the offset
      const size_t base = offset ? 4 : 3;
      if (shadowSampler || samplerToken == "srs" || samplerToken == "scas") variant |= kTextureVariantReference;
      else if (t.size() > base) variant |= kTextureVariantComponent;
    } else {
      const bool shadow = name.rfind("shadow", 0) == 0 || shadowSampler || samplerToken == "scas" ||
                          samplerToken == "iscas" || samplerToken == "uscas";
      const bool proj = has("Proj"), lod = has("Lod"), grad = has("Grad");
      static const TR plain[2][3] = {{TR::texture, TR::textureLod, TR::textureGrad},
                                     {TR::textureProj, TR::textureProjLod, TR::textureProjGrad}};
      static const TR shadowed[2][3] = {{TR::shadow, TR::shadowLod, TR::shadowGrad},
                                        {TR::shadowProj, TR::shadowProjLod, TR::shadowProjGrad}};
      const int k = lod ? 1 : grad ? 2 : 0;
      expected = shadow ? shadowed[proj][k] : plain[proj][k];
    }
    EXPECT_EQ(r.routine, expected) << "code " << code << " " << name << "_" << samplerToken;
    EXPECT_EQ(r.variant, variant) << "code " << code << " " << name << "_" << samplerToken;
  }
  EXPECT_GT(routed, 800);
}

TEST_F(BuiltinTexture, ShaderErrorsAndInternalFailures) {
  // An offset that is not a constant expression is the shader's error.
  tree badOffset = call(837, vec(4), {sampler(1), at("a", vec(2), "(reg:V2SF 1000)"), at("o", ivec(2), "(reg:V2SI 1001)")});
  testing::internal::CaptureStderr();
  const std::string text = BuiltinTest::golden(badOffset);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("texture offset must be a constant integer expression"));
  EXPECT_THAT(err, testing::Not(HasSubstr("internal compiler error")));
  EXPECT_THAT(text, HasSubstr("(sample:V4SF (nil)"));

  // A projective lookup on a buffer sampler has no form: an error, not a
  // failure of the compiler.
  sampler_call_args args{};
  args.sampler = sampler(27, "buffer");
  args.coordinate = at("p", vec(2), "(reg:V2SF 1002)");
  sampler_expanded_args x{};
  x.coordinate = rd("(reg:V2SF 1002)");
  testing::internal::CaptureStderr();
  EXPECT_EQ(DoSamplerProjection(&args, &x, &x.reference), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("no projective texture lookup"));

  // A coordinate of the wrong size and a target of the wrong mode are
  // internal failures that end the compile.
  args.sampler = sampler(1, "two");
  args.coordinate = at("q", vec(2), "(reg:V2SF 1003)");
  EXPECT_THAT(failure([&] { DoSamplerProjection(&args, &x, &x.reference); }), HasSubstr("DoSamplerProjection"));
  tree c = tex(558, "f4", 1, {"f2"});
  EXPECT_THAT(failure([&] { expand(c, rd("(reg:SF 1100)")); }), HasSubstr("DoSampler"));
  truncate_insn_chain_after(nullptr);
}

}  // namespace
}  // namespace qmtest
