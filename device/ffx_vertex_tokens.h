// What the fixed-function vertex program generator and its lighting code
// share: a bounded token stream over the work buffer, operand builders in
// the assembler's notation, and the steps of the lighting code.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "device/ffx_state.h"
#include "shaderbackend/sm3_tokens.h"

struct HwContext;

namespace ffvs {

// Swizzle from its letters: one letter is replicated ("w" is wwww).
constexpr uint32_t sw(const char* s) {
  auto sel = [](char ch) -> uint32_t { return ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : 3; };
  if (s[1] == 0) return sm3::replicate(sel(s[0]));
  return sm3::swizzle(sel(s[0]), sel(s[1]), sel(s[2]), sel(s[3]));
}
// Write mask from its letters.
constexpr uint32_t mk(const char* s) {
  uint32_t m = 0;
  for (; *s; ++s) m |= *s == 'x' ? 1u : *s == 'y' ? 2u : *s == 'z' ? 4u : 8u;
  return m;
}
// The component letter of a component index, as a swizzle that replicates it.
constexpr uint32_t replicated(uint32_t component) { return sm3::replicate(component & 3); }

// A source operand: its token and, for a constant addressed by the loop
// counter, the relative-address token that follows it.
struct Src {
  uint32_t token;
  uint32_t rel;  // 0: none
};
inline Src r(uint32_t n, uint32_t swz = sm3::kSwizzleXYZW) {
  return {sm3::src(sm3::Reg::Temp, n, swz), 0};
}
inline Src v(uint32_t n, uint32_t swz = sm3::kSwizzleXYZW) {
  return {sm3::src(sm3::Reg::Input, n, swz), 0};
}
inline Src c(uint32_t n, uint32_t swz = sm3::kSwizzleXYZW) {
  return {sm3::src(sm3::Reg::Const, n, swz), 0};
}
// c[n + aL].
inline Src cLoop(uint32_t n, uint32_t swz = sm3::kSwizzleXYZW) {
  return {sm3::src(sm3::Reg::Const, n, swz, sm3::Mod::None, true),
          sm3::relative(sm3::Reg::Loop, 0, sm3::kX)};
}
inline Src neg(Src s) {
  s.token = (s.token & ~(0xFu << sm3::kModifierShift)) | uint32_t(sm3::Mod::Negate)
                                                             << sm3::kModifierShift;
  return s;
}
inline Src swizzled(Src s, uint32_t swz) {
  s.token = (s.token & ~(0xFFu << sm3::kSwizzleShift)) | (swz & 0xFF) << sm3::kSwizzleShift;
  return s;
}
// An input register, or kFfSourceConstant | slot.
inline Src source(uint32_t encoded, uint32_t swz = sm3::kSwizzleXYZW) {
  return encoded & kFfSourceConstant ? c(encoded & 0xFFFF, swz) : v(encoded, swz);
}

inline uint32_t rd(uint32_t n, uint32_t mask = sm3::kMaskXYZW) {
  return sm3::dst(sm3::Reg::Temp, n, mask);
}
inline uint32_t sat(uint32_t dst) { return dst | sm3::kResultSaturate << sm3::kResultShift; }

// Tokens written between `cur` and `end`; a write that does not fit writes
// nothing and marks the stream failed, and so does every write after it.
struct Stream {
  uint32_t* cur;
  uint32_t* end;
  bool failed;

  bool room(uint32_t words) {
    if (!failed && uint32_t(end - cur) >= words) return true;
    failed = true;
    return false;
  }
  void word(uint32_t w) {
    if (room(1)) *cur++ = w;
  }
  // An instruction with a destination and sources.
  void op(sm3::Op opcode, uint32_t dst, std::initializer_list<Src> sources) {
    write(opcode, &dst, sources);
  }
  // An instruction without a destination (loop, endloop).
  void op(sm3::Op opcode, std::initializer_list<Src> sources) { write(opcode, nullptr, sources); }

 private:
  void write(sm3::Op opcode, const uint32_t* dst, std::initializer_list<Src> sources) {
    uint32_t params = dst ? 1 : 0;
    for (const Src& s : sources) params += s.rel ? 2 : 1;
    if (!room(1 + params)) return;
    *cur++ = sm3::instruction(opcode, params);
    if (dst) *cur++ = *dst;
    for (const Src& s : sources) {
      *cur++ = s.token;
      if (s.rel) *cur++ = s.rel;
    }
  }
};

// The stream over the part of a work buffer from `at` to its end; failed when
// `at` is not inside it.
inline Stream streamAt(uint32_t* buffer, uint32_t* at) {
  uint32_t* end = buffer ? buffer + kFfVertexWorkBufferBytes / 4 : nullptr;
  const bool inside = buffer && at >= buffer && at <= end;
  return {inside ? at : end, end, !inside};
}

// One lit face: its slots, its colour-material code and its outputs.
struct LightFace {
  bool back;
  uint32_t material;  // colour-material code
  Src normal;         // r0 or -r0
  Src colour;         // colour input or c238
};

// The per-light slots of one light code: light index k, or, inside a loop,
// the first index of the class added to aL.
struct LightSlots {
  uint32_t k;
  bool looped;
  Src slot(uint32_t base, uint32_t swz = sm3::kSwizzleXYZW) const {
    return looped ? cLoop(base + k, swz) : c(base + k, swz);
  }
};

}  // namespace ffvs

// ---- steps of the lighting code, each appending one sequence ----------------------------

void __glQ7ExcEmitFfSceneColour(ffvs::Stream& s, const ffvs::LightFace& face);
void __glQ7ExcEmitFfDirectionalLightVector(ffvs::Stream& s, const ffvs::LightSlots& light);
void __glQ7ExcEmitFfLocalLightVector(ffvs::Stream& s, const ffvs::LightSlots& light);
void __glQ7ExcEmitFfSpotFactor(ffvs::Stream& s, const ffvs::LightSlots& light, bool local);
void __glQ7ExcEmitFfHalfVector(ffvs::Stream& s, const ffvs::LightSlots& light, bool local,
                               bool localViewer);
// Factors, ambient and diffuse term, accumulation and specular term of one
// light of class `lightClass`.
void __glQ7ExcEmitFfLightTerms(ffvs::Stream& s, const ffvs::LightFace& face,
                               const ffvs::LightSlots& light, uint32_t lightClass);
void __glQ7ExcEmitFfColourAlpha(ffvs::Stream& s, const ffvs::LightFace& face);
