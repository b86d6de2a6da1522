// Small real token programs for the tests of the hardware shader objects:
// SM1-3 token words built from their fields, and straight-line programs of
// each stage (vs_2_0, vs_3_0, ps_1_4, ps_2_0, ps_3_0, gs_4_0) that the back
// end compiles.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "shaderbackend/il_opcode_table.h"
#include "sm4_tokens.h"

namespace qmtest {

inline constexpr uint32_t kVertexVersion20 = 0xFFFE0200;
inline constexpr uint32_t kVertexVersion30 = 0xFFFE0300;
inline constexpr uint32_t kGeometryVersion40 = 0xFFFD0400;
inline constexpr uint32_t kPixelVersion14 = 0xFFFF0104;
inline constexpr uint32_t kPixelVersion20 = 0xFFFF0200;
inline constexpr uint32_t kPixelVersion30 = 0xFFFF0300;
inline constexpr uint32_t kVertexVersion40 = 0xFFFE0400;
inline constexpr uint32_t kPixelVersion40 = 0xFFFF0400;
inline constexpr uint32_t kTokenEnd = 0x0000FFFF;

namespace sm3 {

// Register types of SM1-3 operands.
enum RegisterType : uint32_t {
  kTemp = 0, kInput = 1, kConst = 2, kTexture = 3, kRastOut = 4, kAttrOut = 5, kOutput = 6,
  kColorOut = 8,
};
// Opcodes used by the test programs.
enum Opcode : uint32_t { kMov = 0x01, kAdd = 0x02, kMul = 0x05, kDcl = 0x1F, kDef = 0x51 };
// Declaration usages.
enum Usage : uint32_t { kPosition = 0, kPointSize = 4, kTexCoord = 5, kColor = 10, kFog = 11 };

constexpr uint32_t registerBits(uint32_t type, uint32_t n) {
  return 1u << 31 | (type & 7) << 28 | (type >> 3 & 3) << 11 | (n & 0x7FF);
}
constexpr uint32_t dst(uint32_t type, uint32_t n, uint32_t mask = 0xF) {
  return registerBits(type, n) | (mask & 15) << 16;
}
constexpr uint32_t src(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4) {
  return registerBits(type, n) | (swizzle & 0xFF) << 16;
}
constexpr uint32_t usage(uint32_t u, uint32_t index) { return 1u << 31 | (u & 31) | (index & 15) << 16; }

// A program: the version token, instructions, and the end token. Models 2
// and later carry each instruction's parameter count in bits 24-27.
struct Program {
  std::vector<uint32_t> words;
  explicit Program(uint32_t version) : words{version} {}
  Program& op(uint32_t opcode, std::initializer_list<uint32_t> params) {
    const bool counted = (words[0] >> 8 & 0xFF) >= 2;
    words.push_back(opcode | (counted ? uint32_t(params.size()) << 24 : 0));
    words.insert(words.end(), params.begin(), params.end());
    return *this;
  }
  Program& dcl(uint32_t usageToken, uint32_t dstToken) { return op(kDcl, {usageToken, dstToken}); }
  std::vector<uint32_t> finish() {
    std::vector<uint32_t> t = words;
    t.push_back(kTokenEnd);
    return t;
  }
};

}  // namespace sm3

// vs_2_0: the position and colour inputs to oPos and oD0, the colour
// scaled by c0 when `scaled` (a program with other code).
inline std::vector<uint32_t> vertexProgram20(bool scaled = false) {
  using namespace sm3;
  Program p(kVertexVersion20);
  p.dcl(usage(kPosition, 0), dst(kInput, 0)).dcl(usage(kColor, 0), dst(kInput, 1));
  p.op(kMov, {dst(kRastOut, 0), src(kInput, 0)});
  if (scaled)
    p.op(kMul, {dst(kAttrOut, 0), src(kInput, 1), src(kConst, 0)});
  else
    p.op(kMov, {dst(kAttrOut, 0), src(kInput, 1)});
  return p.finish();
}

// ps_1_4: the diffuse colour out.
inline std::vector<uint32_t> pixelProgram14() {
  using namespace sm3;
  return Program(kPixelVersion14).op(kMov, {dst(kTemp, 0), src(kInput, 0)}).finish();
}

// ps_2_0: the declared diffuse colour to oC0.
inline std::vector<uint32_t> pixelProgram20() {
  using namespace sm3;
  Program p(kPixelVersion20);
  p.dcl(usage(0, 0), dst(kInput, 0));
  p.op(kMov, {dst(kColorOut, 0), src(kInput, 0)});
  return p.finish();
}

// One output of a vs_3_0 program: its register, written components,
// usage and usage index.
struct OutputDecl {
  uint32_t reg, mask, usage, index;
};

// vs_3_0 that declares the outputs and writes each from the position input.
inline std::vector<uint32_t> vertexOutputsProgram(const std::vector<OutputDecl>& outputs) {
  using namespace sm3;
  Program p(kVertexVersion30);
  p.dcl(usage(kPosition, 0), dst(kInput, 0));
  for (const OutputDecl& o : outputs) p.dcl(usage(o.usage, o.index), dst(kOutput, o.reg, o.mask));
  for (const OutputDecl& o : outputs) p.op(kMov, {dst(kOutput, o.reg, o.mask), src(kInput, 0)});
  return p.finish();
}

// ps_3_0 that declares the inputs and writes their sum to oC0.
inline std::vector<uint32_t> pixelInputsProgram(const std::vector<OutputDecl>& inputs) {
  using namespace sm3;
  Program p(kPixelVersion30);
  for (const OutputDecl& i : inputs) p.dcl(usage(i.usage, i.index), dst(kInput, i.reg, i.mask));
  p.op(kMov, {dst(kTemp, 0), src(kInput, inputs.empty() ? 0 : inputs[0].reg)});
  for (size_t i = 1; i < inputs.size(); ++i)
    p.op(kAdd, {dst(kTemp, 0), src(kTemp, 0), src(kInput, inputs[i].reg)});
  p.op(kMov, {dst(kColorOut, 0), src(kTemp, 0)});
  return p.finish();
}

// gs_4_0: one point in, its position out as a point list.
inline std::vector<uint32_t> geometryProgram40() {
  using sm4t::ilOpcode;
  constexpr uint32_t kPoint = 1, kPointList = 1, kPositionName = 1;
  const uint32_t in2d = sm4t::Operand{}.comps(sm4t::kComp4).type(sm4t::kInput).dims(2);
  sm4t::Program gs(sm4t::version(sm4t::kGeometry, 4, 0));
  gs.add({ilOpcode(kScIl4DclInputPrimType, 1, kPoint),
          ilOpcode(kScIl4DclOutputPrimTopology, 1, kPointList),
          ilOpcode(kScIl4DclMaxOutputVertices, 2), 1,
          ilOpcode(kScIl4DclInput, 4), sm4t::Operand(in2d).mask(0xF), 1, 0,
          ilOpcode(kScIl4DclOutputSiv, 4), sm4t::reg4(sm4t::kOutput).mask(0xF), 0, kPositionName,
          ilOpcode(kScIl4Mov, 6), sm4t::reg4(sm4t::kOutput).mask(0xF), 0,
          sm4t::Operand(in2d).swizzle(0, 1, 2, 3), 0, 0,
          ilOpcode(kScIl4Emit, 1),
          ilOpcode(kScIl4Ret, 1)});
  return gs.finish();
}

// vs_4_0: the position input to the position output.
inline std::vector<uint32_t> vertexProgram40() {
  using sm4t::ilOpcode;
  using sm4t::reg4;
  constexpr uint32_t kPositionName = 1;
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0xF), 0, kPositionName,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 0,
          reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0,
          ilOpcode(kScIl4Ret, 1)});
  return vs.finish();
}

// ps_4_0: a linearly interpolated input to colour target 0.
inline std::vector<uint32_t> pixelProgram40() {
  using sm4t::ilOpcode;
  using sm4t::reg4;
  constexpr uint32_t kLinear = 2;
  sm4t::Program ps(sm4t::version(sm4t::kPixel, 4, 0));
  ps.add({ilOpcode(kScIl4DclInputPs, 3, kLinear), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutput, 3), reg4(sm4t::kOutput).mask(0xF), 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 0,
          reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0,
          ilOpcode(kScIl4Ret, 1)});
  return ps.finish();
}

// The straight-line program of a stage's version word.
inline std::vector<uint32_t> programOf(uint32_t version) {
  switch (version) {
    case kVertexVersion20: return vertexProgram20();
    case kPixelVersion14: return pixelProgram14();
    case kPixelVersion20: return pixelProgram20();
    case kGeometryVersion40: return geometryProgram40();
    case kVertexVersion40: return vertexProgram40();
    case kPixelVersion40: return pixelProgram40();
    default: return {};
  }
}

// vs_4_0 with clip distance 0 in o0.x, the position in o1 and clip
// distance 2 in o2.x (a clip distance's index is its register), each
// written from the position input.
inline std::vector<uint32_t> clipDistanceProgram40() {
  using sm4t::ilOpcode;
  using sm4t::reg4;
  constexpr uint32_t kPositionName = 1, kClipDistanceName = 2;
  const uint32_t in = reg4(sm4t::kInput).swizzle(0, 1, 2, 3);
  const uint32_t inX = reg4(sm4t::kInput).select(0);
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0x1), 0, kClipDistanceName,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0xF), 1, kPositionName,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0x1), 2, kClipDistanceName,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0x1), 0, inX, 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 1, in, 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0x1), 2, inX, 0,
          ilOpcode(kScIl4Ret, 1)});
  return vs.finish();
}

inline uint32_t tokenBytes(const std::vector<uint32_t>& t) { return uint32_t(t.size() * 4); }

}  // namespace qmtest
