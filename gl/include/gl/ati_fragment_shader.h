// ATI_fragment_shader on the GL side: the shader object as the device slots
// read it, the pass state of the definition in progress, and the context's
// eight shader constants.
#pragma once

#include <cstddef>
#include <cstdint>

struct FfAtiWriter;

// Flag word of a shader.
inline constexpr uint32_t kGLAtiShaderError = 0x1;
inline constexpr uint32_t kGLAtiShaderValid = 0x4;
inline constexpr uint32_t kGLAtiShaderTwoPasses = 0x8;
inline constexpr uint32_t kGLAtiShaderPrimaryInFirstPass = 0x10;
inline constexpr uint32_t kGLAtiShaderSecondaryInFirstPass = 0x20;

inline constexpr uint32_t kGLAtiConstants = 8;
// Local-constant bit of the zero/one constant c8.
inline constexpr uint32_t kGLAtiZeroOneConstantBit = 0x100;

struct GLAtiFragmentShader {
  FfAtiWriter* writer;      // the device side's token writer, created on first use
  uint32_t name;
  uint32_t flags;           // kGLAtiShader*
  uint32_t usedConstants;   // bit k: GL_CON_k_ATI read
  uint32_t localConstants;  // bit k: constant k defined in the definition; bit 8: c8
  uint8_t badArgument;      // bit 0: a decoder met an argument it refuses
};

// Buffer limits of the pass state, in tokens.
inline constexpr uint32_t kFfAtiRoutingPairs = 20;
inline constexpr uint32_t kFfAtiRoutingTokens = 60;
inline constexpr uint32_t kFfAtiSecondPassTokens = 80;
inline constexpr uint32_t kFfAtiPrologueTokens = 60;
inline constexpr uint32_t kFfAtiFirstPassTokens = 800;

// The definition in progress, one per context; cleared at each
// glBeginFragmentShaderATI.
struct FfAtiPassState {
  uint32_t state;  // 0 refused, 1 begun, 2/3 first-pass arithmetic/routing, 4/5 second pass
  uint32_t routingPairs[kFfAtiRoutingPairs][2];  // (destination, source) enums
  uint32_t routingTokens[kFfAtiRoutingTokens];
  uint32_t routingCount;
  uint32_t secondPassTokens[kFfAtiSecondPassTokens];
  uint32_t secondPassCount;
  uint32_t prologue[kFfAtiPrologueTokens];
  uint32_t prologueCount;
  uint32_t* secondPassStart;  // inside firstPassTokens
  uint32_t (*pairCursor)[2];
  uint32_t routedRegisters;   // bit k
  uint32_t routedInPass;      // nibble k
  uint32_t writtenInPass;     // nibble k
  uint32_t writtenInFirstPass;
  uint32_t firstPassReads;
  uint32_t secondPassReads;
  uint32_t* currentReads;
  uint32_t firstPassTokens[kFfAtiFirstPassTokens];
  uint32_t instructionCounts[2];
  uint32_t* currentCount;
  uint32_t lastColorOp;  // 0 none, 1 ordinary, 2 dot2-add, 3 dot3, 4 dot4
};
static_assert(offsetof(FfAtiPassState, routingTokens) == 164);
static_assert(offsetof(FfAtiPassState, secondPassTokens) == 408);
static_assert(offsetof(FfAtiPassState, prologue) == 732);

struct GLAtiFragmentShaderState {
  GLAtiFragmentShader* bound;  // the bound shader, or the default one
  GLAtiFragmentShader defaultShader;
  float constants[kGLAtiConstants][4];
  uint32_t dirtyConstants;  // bit k: constant k changed since its last upload
  uint8_t definitionOpen;
  FfAtiPassState pass;
};
