// ATI_fragment_shader on the GL side: the shader object as the device slots
// read it, the pass state of the definition in progress, the context's
// shader constants, the argument rules of the colour and alpha operations,
// and the binding and deletion steps the module shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

struct FfAtiWriter;
struct GLContext;

// Flag word of a shader.
inline constexpr uint32_t kGLAtiShaderError = 0x1;
inline constexpr uint32_t kGLAtiShaderValid = 0x4;
inline constexpr uint32_t kGLAtiShaderTwoPasses = 0x8;
inline constexpr uint32_t kGLAtiShaderPrimaryInFirstPass = 0x10;
inline constexpr uint32_t kGLAtiShaderSecondaryInFirstPass = 0x20;

// Deletion word of a shader: deleted while a binding still held it.
inline constexpr uint32_t kGLAtiShaderDeletePending = 0x1;

// Constants GL_CON_0_ATI + k that the operation arguments name; the
// constant command takes one more.
inline constexpr uint32_t kGLAtiConstants = 8;
inline constexpr uint32_t kGLAtiSettableConstants = 9;
// Local-constant bit of the zero/one constant c8.
inline constexpr uint32_t kGLAtiZeroOneConstantBit = 0x100;

struct GLAtiFragmentShader {
  uint32_t bindCount;       // bindings holding it, in every context sharing it; 0 for the default
  uint32_t deletion;        // kGLAtiShaderDeletePending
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
  // Where the next instruction goes: inside this record's buffers. It is the
  // context's, not the shader's, so a shader that contexts share never holds
  // a pointer into one of them.
  uint32_t* instructionCursor;
};
static_assert(offsetof(FfAtiPassState, routingTokens) == 164);
static_assert(offsetof(FfAtiPassState, secondPassTokens) == 408);
static_assert(offsetof(FfAtiPassState, prologue) == 732);

// The extension's ordering rules that the GL side checks at each command of
// a definition (a refused command records GL_INVALID_OPERATION and has no
// other effect); cleared at glBeginFragmentShaderATI.
struct GLAtiDefinitionChecks {
  uint8_t secondPass;           // a routing command after arithmetic began the second pass
  uint8_t arithmeticInPass;     // this pass has had an arithmetic command
  uint8_t lastColorOp;          // what the next alpha op pairs with (kinds below)
  uint32_t routedDestinations;  // bit k: GL_REG_k_ATI was routed in this pass
  uint32_t coordinateFamilies;  // bit i: GL_TEXTUREi read with r third, bit 8+i: with q
};

struct GLAtiFragmentShaderState {
  GLAtiFragmentShader* bound;  // the bound shader, or the default one
  GLAtiFragmentShader defaultShader;
  float constants[kGLAtiSettableConstants][4];  // set outside a definition
  uint32_t dirtyConstants;  // bit k: constant k changed since its last upload
  uint8_t definitionOpen;   // bit 0: between glBegin- and glEndFragmentShaderATI
  FfAtiPassState pass;
  GLAtiDefinitionChecks checks;
};

// ---- argument rules of the colour and alpha operations ----
// Each argument kind accepts the values inside any of its ranges, after the
// kind's ignored bits are removed.
enum GLAtiArgumentKind : uint8_t {
  kGLAtiArgOp1,
  kGLAtiArgOp2,
  kGLAtiArgOp3,
  kGLAtiArgDst,
  kGLAtiArgDstMask,
  kGLAtiArgDstMod,
  kGLAtiArgValue,
  kGLAtiArgReplicate,
  kGLAtiArgModifier,
  kGLAtiArgKindCount
};

struct GLAtiArgumentRange {
  GLAtiArgumentKind kind;
  uint32_t first, last;
};

// GL_SATURATE_BIT_ATI combines with every destination modifier.
inline constexpr uint32_t kGLAtiIgnoredBits[kGLAtiArgKindCount] = {0, 0, 0, 0, 0, 0x40, 0, 0, 0};

inline constexpr GLAtiArgumentRange kGLAtiArgumentRanges[] = {
    {kGLAtiArgOp1, 0x8961, 0x8961},        // GL_MOV_ATI
    {kGLAtiArgOp2, 0x8963, 0x8967},        // GL_ADD_ATI .. GL_DOT4_ATI
    {kGLAtiArgOp3, 0x8968, 0x896C},        // GL_MAD_ATI .. GL_DOT2_ADD_ATI
    {kGLAtiArgDst, 0x8921, 0x8928},        // GL_REG_0_ATI .. GL_REG_7_ATI
    {kGLAtiArgDstMask, 0, 7},              // GL_RED_BIT_ATI | GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI
    {kGLAtiArgDstMod, 0, 2},               // none, GL_2X_BIT_ATI, GL_4X_BIT_ATI
    {kGLAtiArgDstMod, 4, 4},               // GL_8X_BIT_ATI
    {kGLAtiArgDstMod, 8, 8},               // GL_HALF_BIT_ATI
    {kGLAtiArgDstMod, 0x10, 0x10},         // GL_QUARTER_BIT_ATI
    {kGLAtiArgDstMod, 0x20, 0x20},         // GL_EIGHTH_BIT_ATI
    {kGLAtiArgValue, 0, 1},                // GL_ZERO, GL_ONE
    {kGLAtiArgValue, 0x8577, 0x8577},      // GL_PRIMARY_COLOR_ARB
    {kGLAtiArgValue, 0x8921, 0x8928},      // GL_REG_0_ATI .. GL_REG_7_ATI
    {kGLAtiArgValue, 0x8941, 0x8948},      // GL_CON_0_ATI .. GL_CON_7_ATI
    {kGLAtiArgValue, 0x896D, 0x896D},      // GL_SECONDARY_INTERPOLATOR_ATI
    {kGLAtiArgReplicate, 0, 0},            // GL_NONE
    {kGLAtiArgReplicate, 0x1903, 0x1906},  // GL_RED .. GL_ALPHA
    {kGLAtiArgModifier, 0, 15},            // GL_2X, GL_COMP, GL_NEGATE, GL_BIAS bits
};
inline constexpr size_t kGLAtiArgumentRangeCount = std::size(kGLAtiArgumentRanges);

// Whether value is one the kind accepts.
bool __glAtiArgumentAccepted(GLAtiArgumentKind kind, uint32_t value);

// The argument checks of the one-, two- and three-argument operations; the
// alpha operations pass a destination mask of 0. False when any argument is
// refused.
bool __glValidateFragmentOp1ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod);
bool __glValidateFragmentOp2ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod, uint32_t arg2,
                                uint32_t arg2Rep, uint32_t arg2Mod);
bool __glValidateFragmentOp3ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod, uint32_t arg2,
                                uint32_t arg2Rep, uint32_t arg2Mod, uint32_t arg3,
                                uint32_t arg3Rep, uint32_t arg3Mod);

// ---- shader records ----
// A fresh shader under name: nothing bound, deleted or recorded.
void __glInitFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* shader, uint32_t name);
// Binds the shader of name (0: the default one), making it at its first bind.
void __glBindFragmentShaderATIName(GLContext* gc, uint32_t name);
// The name table's delete callback: unbinds the shader in this context and
// destroys it unless another binding still holds it (then it is marked
// deletion pending); true when destroyed.
bool __glDeleteFragmentShaderATIObject(GLContext* gc, void* shader);
