// The layout of driver constant buffer 17: what the resource queries and the
// coordinate normalisation of compiled code read, and what the driver must
// write before a draw that uses such code. Elements are four 32-bit words.
//
//   view constants      element s            view with declaration sequence s:
//                                            x, y, z sizes and w the mip count
//                                            (unsigned integers); a buffer view
//                                            holds its element count in x;
//                                            components without a size hold 0
//   UAV constants       element V + u        UAV with declaration sequence u, as a view
//   sample information  element V + U + i    slot i: x the sample count as a float,
//                                            y the sample count as an integer, z 0;
//                                            slot 0 is the rasterizer's
//   sample positions    element V + U + M + 1 + 8 i + k
//                                            sample k (0-7) of slot i: x, y the
//                                            position as floats
//
// V, U and M are the program's declared views, UAVs and multisample views.
// A compile records its layout and, per multisample view it queries, the
// sample-information slot it gave it; a writer fills the elements through
// the functions below from those numbers. Nothing here depends on the rest
// of the back end.
#pragma once

#include <cstdint>

inline constexpr uint32_t kScDriverConstantBuffer = 17;
// Sample positions per sample-information slot; a sample index selects one.
inline constexpr uint32_t kScDriverSamplePositions = 8;
inline constexpr uint32_t kScRasterizerSampleSlot = 0;

struct ScDriverConstantLayout {
  uint32_t views;             // V
  uint32_t uavs;              // U
  uint32_t multisampleViews;  // M
};

constexpr uint32_t scDriverViewElement(const ScDriverConstantLayout&, uint32_t viewSequence) {
  return viewSequence;
}
constexpr uint32_t scDriverUavBase(const ScDriverConstantLayout& l) { return l.views; }
constexpr uint32_t scDriverUavElement(const ScDriverConstantLayout& l, uint32_t uavSequence) {
  return scDriverUavBase(l) + uavSequence;
}
constexpr uint32_t scDriverSampleInfoBase(const ScDriverConstantLayout& l) {
  return l.views + l.uavs;
}
constexpr uint32_t scDriverSampleInfoSlots(const ScDriverConstantLayout& l) {
  return l.multisampleViews + 1;
}
constexpr uint32_t scDriverSampleInfoElement(const ScDriverConstantLayout& l, uint32_t slot) {
  return scDriverSampleInfoBase(l) + slot;
}
constexpr uint32_t scDriverSamplePositionBase(const ScDriverConstantLayout& l) {
  return scDriverSampleInfoBase(l) + scDriverSampleInfoSlots(l);
}
constexpr uint32_t scDriverSamplePositionElement(const ScDriverConstantLayout& l, uint32_t slot,
                                                 uint32_t sample) {
  return scDriverSamplePositionBase(l) + kScDriverSamplePositions * slot +
         (sample % kScDriverSamplePositions);
}
// Elements of the whole buffer: V + U + 9M + 9.
constexpr uint32_t scDriverConstantElements(const ScDriverConstantLayout& l) {
  return scDriverSamplePositionBase(l) + kScDriverSamplePositions * scDriverSampleInfoSlots(l);
}
static_assert(scDriverConstantElements({3, 2, 1}) == 3 + 2 + 9 + 9);

// The two counts a compiled program gives the driver for the buffer it fills
// at 5a + b + 5 elements: a = M, b = V + U + 4 (M + 1), so that the buffer
// spans the whole layout.
struct ScDriverConstantCounts {
  uint32_t a, b;
};
constexpr ScDriverConstantCounts scDriverConstantCounts(const ScDriverConstantLayout& l) {
  return {l.multisampleViews, l.views + l.uavs + 4 * scDriverSampleInfoSlots(l)};
}
constexpr bool scDriverCountsSpanLayout(const ScDriverConstantLayout& l) {
  const ScDriverConstantCounts c = scDriverConstantCounts(l);
  return 5 * c.a + c.b + 5 == scDriverConstantElements(l);
}
static_assert(scDriverCountsSpanLayout({0, 0, 0}) && scDriverCountsSpanLayout({3, 2, 1}) &&
              scDriverCountsSpanLayout({16, 0, 7}));
static_assert(sizeof(ScDriverConstantLayout) == 12);

// SM1-3 driver float constants (c#; c[16 b + e] is element e of constant
// buffer b). Stage n reads its bump-environment matrix (m00, m01, m10, m11)
// from c[226 + n] (buffer 14, element 2 + n) and its luminance scale (x) and
// offset (y) from c[234 + n]; sampler s of a two-coordinate type 5 scales
// its coordinates by c[248 + s] (x, y) for s 0-7. c[248 + s] would lie past
// the 256 constants for samplers 8-15, which take c[240 + s - 8] instead:
// lines no driver constant uses (the bump matrices are those of stages 0-5,
// c[226] to c[231]; the luminance terms those of stages 0-3, c[234] to
// c[237]) and that a fragment program's own constants (224 at most, c[0] to
// c[223]) do not reach.
inline constexpr uint32_t kScBumpEnvMatrixConstant = 226;
inline constexpr uint32_t kScBumpEnvMatrixBuffer = 14, kScBumpEnvMatrixElement = 2;
inline constexpr uint32_t kScBumpEnvLuminanceConstant = 234;
inline constexpr uint32_t kScSamplerScaleConstant = 248;
inline constexpr uint32_t kScSamplerScaleHighConstant = 240;  // samplers 8-15
inline constexpr uint32_t kScScaledSamplers = 16;
// The float constant holding sampler s's coordinate scale (s below 16).
constexpr uint32_t scSamplerScaleConstant(uint32_t s) {
  return s < 8 ? kScSamplerScaleConstant + s : kScSamplerScaleHighConstant + (s - 8);
}
static_assert(scSamplerScaleConstant(7) == 255 && scSamplerScaleConstant(8) == 240 &&
              scSamplerScaleConstant(kScScaledSamplers - 1) == 247);
static_assert(kScBumpEnvMatrixBuffer * 16 + kScBumpEnvMatrixElement == kScBumpEnvMatrixConstant);
