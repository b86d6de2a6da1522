// The per-draw stage keys that draw validation fills and the hardware
// layer caches variants under, and the patch state the stage hand-over
// keeps while it builds a variant. The keys are packed byte records,
// compared and stored as bytes over their whole length.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScBranchRecord;

inline constexpr uint32_t kScStageSamplers = 16;

// Vertex stage key (84 bytes).
struct ScVertexStageKey {
  uint8_t clip;     // bits 0-5 planes enabled, bit 6 planes on, bit 7 planes done outside
  uint8_t options;  // bit 0 extra input to output, bit 1 offset system value, bit 2 selectors
  uint8_t unread2[2];
  uint16_t cubeSamplers;
  uint8_t unread6[2];
  uint32_t consumerInputs;  // bit r: the next stage reads input register r
  uint16_t compareSamplers;
  uint16_t compareFunctions;
  uint16_t selectors[kScStageSamplers];
  uint16_t integerOneSamplers;
  uint8_t unread50[2];
  uint16_t attributeConversion[kScStageSamplers];  // one per input register
};
static_assert(sizeof(ScVertexStageKey) == 84);
static_assert(offsetof(ScVertexStageKey, cubeSamplers) == 4);
static_assert(offsetof(ScVertexStageKey, consumerInputs) == 8);
static_assert(offsetof(ScVertexStageKey, compareSamplers) == 12);
static_assert(offsetof(ScVertexStageKey, compareFunctions) == 14);
static_assert(offsetof(ScVertexStageKey, selectors) == 16);
static_assert(offsetof(ScVertexStageKey, integerOneSamplers) == 48);
static_assert(offsetof(ScVertexStageKey, attributeConversion) == 52);

// Pixel stage key (88 bytes).
struct ScPixelStageKey {
  // bit 0 coverage alpha, bits 1-2 its alpha limit, bits 4-5 shade mode,
  // bits 6-13 colour-key samplers 0-7, bit 14 stipple, bit 15 pattern kill.
  uint16_t fixedFunction;
  uint16_t outputs;        // bit 0 stipple by fetch, bits 1-8 colour outputs bound
  uint8_t outputsEnabled;  // 0xFF in the effective key
  // bit 0 alpha test, bits 1-3 its function, bits 4-6 fog mode, bit 7 sRGB.
  uint8_t alpha;
  // bit 0 colour key, bits 2-3 output forms, bit 4 unwritten coordinates
  // interpolated, bit 5 clamping, bits 6-13 opaque targets, bit 14 selectors.
  uint16_t outputForms;
  uint8_t unread8[8];
  uint16_t cubeSamplers;
  uint16_t constantResultSamplers;
  uint16_t yuvSamplers;
  uint16_t twoTapSamplers;
  uint16_t integerSamplers;
  uint16_t resourceMask;
  uint16_t fixedProgram;
  uint16_t singleChannelResources;
  uint16_t gatherResources;
  uint8_t unread34[6];
  uint32_t texcoordSelectors;
  uint8_t texcoordReplaced;
  uint8_t texcoordExcluded;
  uint8_t unread46[2];
  uint16_t compareSamplers;
  uint16_t compareFunctions;
  uint16_t selectors[kScStageSamplers];
  uint16_t integerOneSamplers;
  uint16_t componentSelectSamplers;
};
static_assert(sizeof(ScPixelStageKey) == 88);
static_assert(offsetof(ScPixelStageKey, outputsEnabled) == 4);
static_assert(offsetof(ScPixelStageKey, alpha) == 5);
static_assert(offsetof(ScPixelStageKey, outputForms) == 6);
static_assert(offsetof(ScPixelStageKey, cubeSamplers) == 16);
static_assert(offsetof(ScPixelStageKey, constantResultSamplers) == 18);
static_assert(offsetof(ScPixelStageKey, yuvSamplers) == 20);
static_assert(offsetof(ScPixelStageKey, twoTapSamplers) == 22);
static_assert(offsetof(ScPixelStageKey, integerSamplers) == 24);
static_assert(offsetof(ScPixelStageKey, resourceMask) == 26);
static_assert(offsetof(ScPixelStageKey, fixedProgram) == 28);
static_assert(offsetof(ScPixelStageKey, singleChannelResources) == 30);
static_assert(offsetof(ScPixelStageKey, gatherResources) == 32);
static_assert(offsetof(ScPixelStageKey, texcoordSelectors) == 40);
static_assert(offsetof(ScPixelStageKey, texcoordReplaced) == 44);
static_assert(offsetof(ScPixelStageKey, texcoordExcluded) == 45);
static_assert(offsetof(ScPixelStageKey, compareSamplers) == 48);
static_assert(offsetof(ScPixelStageKey, compareFunctions) == 50);
static_assert(offsetof(ScPixelStageKey, selectors) == 52);
static_assert(offsetof(ScPixelStageKey, integerOneSamplers) == 84);
static_assert(offsetof(ScPixelStageKey, componentSelectSamplers) == 86);

// Geometry stage key (20 bytes).
struct ScGeometryStageKey {
  uint32_t word0;
  uint32_t word1;               // kept only for the generated programs
  uint32_t texcoordReplace;     // 4 bits per coordinate index
  uint32_t word3;
  uint16_t compareSamplers;
  uint16_t compareFunctions;
};
static_assert(sizeof(ScGeometryStageKey) == 20);
static_assert(offsetof(ScGeometryStageKey, texcoordReplace) == 8);
static_assert(offsetof(ScGeometryStageKey, compareSamplers) == 16);

// The hull stage key is one word.
using ScHullStageKey = uint32_t;

// The effective key of one compile state: the stage key with the fields
// the shader cannot use cleared, the key its variants are cached under.
union ScEffectiveStageKey {
  ScVertexStageKey vertex;
  ScPixelStageKey pixel;
  ScGeometryStageKey geometry;
  ScHullStageKey hull;
  uint8_t bytes[sizeof(ScPixelStageKey)];
};

// The state of one patched build, handed to every patch handler.
struct ScStagePatchState {
  uint32_t count;           // words of code so far (the write position)
  uint32_t inputVec4s;
  uint32_t outputVec4s;
  uint32_t highestOutput;
  uint32_t tempTop;         // temporary numbers in use, four per vec4
  uint32_t tempBase;        // first free temporary number (a multiple of 4)
  uint32_t budget;          // the most words the patched code may hold
  uint32_t mask;            // bit i: handler i of the stage's list runs
  ScBranchRecord* branchRecords;
  uint32_t branchCount;
  uint32_t branchCapacity;
};
