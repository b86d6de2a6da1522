// EXT_vertex_shader records the GL side keeps and the hardware side reads:
// the symbol ids and symbol records, the instruction records of a
// definition, the shader objects and the context's definition state; the
// type signatures of the shader operations; and the GL side's operations on
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct FfExtShaderWriter;
struct GLContext;

// ---- symbol ids ----
// Bits 29-31 give the kind, bits 0-28 the index in the kind's table; outputs
// are named by their GL enums (GL_OUTPUT_VERTEX_EXT .. GL_OUTPUT_FOG_EXT).
inline constexpr uint32_t kGLExtClassVariant = 1, kGLExtClassInvariant = 2,
                          kGLExtClassLocalConstant = 3, kGLExtClassLocal = 4, kGLExtClassInput = 5,
                          kGLExtClassBound = 6, kGLExtClassOutput = 7;
inline constexpr uint32_t kGLExtIdIndexMask = 0x1FFFFFFF;
constexpr uint32_t __glExtSymbolId(uint32_t kind, uint32_t index) { return kind << 29 | index; }
constexpr uint32_t __glExtIdKind(uint32_t id) { return id >> 29; }
constexpr uint32_t __glExtIdIndex(uint32_t id) { return id & kGLExtIdIndexMask; }
static_assert(__glExtSymbolId(kGLExtClassVariant, 0) == 0x20000000u &&
              __glExtSymbolId(kGLExtClassInvariant, 0) == 0x40000000u &&
              __glExtSymbolId(kGLExtClassLocalConstant, 0) == 0x60000000u &&
              __glExtSymbolId(kGLExtClassLocal, 0) == 0x80000000u &&
              __glExtSymbolId(kGLExtClassInput, 0) == 0xA0000000u &&
              __glExtSymbolId(kGLExtClassBound, 0) == 0xC0000000u);

// Table capacities: a generated kind's count stays below its capacity.
inline constexpr uint32_t kGLExtMaxVariants = 15, kGLExtMaxInvariants = 256,
                          kGLExtMaxLocalConstants = 256, kGLExtMaxLocals = 16, kGLExtMaxBound = 256,
                          kGLExtMaxInputs = 16;
// GL_OUTPUT_VERTEX_EXT .. GL_OUTPUT_FOG_EXT.
inline constexpr uint32_t kGLExtOutputCount = 36;
// Registers of the invariant and local-constant values.
inline constexpr uint32_t kGLExtValueRegisters = 256;
// Attribute numbers of the bound current attributes.
inline constexpr uint32_t kGLExtAttribVertex = 0, kGLExtAttribNormal = 2, kGLExtAttribColor = 3,
                          kGLExtAttribTexCoord0 = 8;

// ---- symbol records ----
// One symbol (16 bytes). The first 32-bit word, word0 then word1, holds the
// bit fields below, lowest bits first; then the index (with the key's high
// half for a bound state parameter), the first register, a byte kept for the
// device layer, the number of symbols from this one to the end of the
// glGenSymbolsEXT call that made it, and the component count.
struct GLVertexShaderSymbolEXT {
  uint16_t word0;
  uint16_t word1;
  uint32_t storageIndex;  // index in bits 0-15; bound state parameter: its 32-bit key
  uint16_t runningIndex;  // first register (bound state parameter: kept for the device layer)
  uint8_t byte10;         // device byte: 242 for generated local constants
  uint8_t remaining;      // batch remainder
  uint32_t components;    // 1, 4 or 16
};
static_assert(sizeof(GLVertexShaderSymbolEXT) == 16);
static_assert(offsetof(GLVertexShaderSymbolEXT, storageIndex) == 4 &&
              offsetof(GLVertexShaderSymbolEXT, runningIndex) == 8 &&
              offsetof(GLVertexShaderSymbolEXT, byte10) == 10 &&
              offsetof(GLVertexShaderSymbolEXT, remaining) == 11 &&
              offsetof(GLVertexShaderSymbolEXT, components) == 12);
// The hardware side's name for the record.
using FfExtSymbol = GLVertexShaderSymbolEXT;

// A bit field of the first word.
struct GLExtSymbolField {
  uint8_t shift, width;
};
inline constexpr GLExtSymbolField kGLExtSymbolDataType{0, 2};  // 1 scalar, 2 vector, 3 matrix
inline constexpr GLExtSymbolField kGLExtSymbolKind{2, 3};      // kGLExtClass*
inline constexpr GLExtSymbolField kGLExtSymbolNormalized{5, 1};
inline constexpr GLExtSymbolField kGLExtSymbolSwizzle{6, 8};     // 2 bits per component, x lowest
inline constexpr GLExtSymbolField kGLExtSymbolWriteMask{14, 4};  // locals only
inline constexpr GLExtSymbolField kGLExtSymbolRegisterCount{18, 3};  // 1, or 4 for a matrix
inline constexpr GLExtSymbolField kGLExtSymbolReferenced{21, 1};     // a definition named it
inline constexpr GLExtSymbolField kGLExtSymbolFirstRegister{22, 10};
static_assert(kGLExtSymbolKind.shift == kGLExtSymbolDataType.shift + kGLExtSymbolDataType.width &&
                  kGLExtSymbolNormalized.shift == kGLExtSymbolKind.shift + kGLExtSymbolKind.width &&
                  kGLExtSymbolSwizzle.shift ==
                      kGLExtSymbolNormalized.shift + kGLExtSymbolNormalized.width &&
                  kGLExtSymbolWriteMask.shift ==
                      kGLExtSymbolSwizzle.shift + kGLExtSymbolSwizzle.width &&
                  kGLExtSymbolRegisterCount.shift ==
                      kGLExtSymbolWriteMask.shift + kGLExtSymbolWriteMask.width &&
                  kGLExtSymbolReferenced.shift ==
                      kGLExtSymbolRegisterCount.shift + kGLExtSymbolRegisterCount.width &&
                  kGLExtSymbolFirstRegister.shift ==
                      kGLExtSymbolReferenced.shift + kGLExtSymbolReferenced.width &&
                  kGLExtSymbolFirstRegister.shift + kGLExtSymbolFirstRegister.width == 32,
              "the fields fill the first word without gaps");

// The referenced bit as the hardware side tests it in word1.
inline constexpr uint32_t kGLExtSymbolUsed = 1u << (kGLExtSymbolReferenced.shift - 16);
static_assert(kGLExtSymbolUsed == 0x20);
inline constexpr uint32_t kGLExtNoRegister = 256;

inline constexpr uint32_t kGLExtScalar = 1, kGLExtVector = 2, kGLExtMatrix = 3;
inline constexpr uint32_t kGLExtSwizzleXYZW = 0xE4;

constexpr uint32_t __glExtSymbolWord(const GLVertexShaderSymbolEXT& s) {
  return uint32_t(s.word0) | uint32_t(s.word1) << 16;
}
constexpr uint32_t __glExtSymbolGet(const GLVertexShaderSymbolEXT& s, GLExtSymbolField f) {
  return __glExtSymbolWord(s) >> f.shift & ((1u << f.width) - 1);
}
constexpr void __glExtSymbolSet(GLVertexShaderSymbolEXT& s, GLExtSymbolField f, uint32_t value) {
  const uint32_t mask = ((1u << f.width) - 1) << f.shift;
  const uint32_t word = (__glExtSymbolWord(s) & ~mask) | (value << f.shift & mask);
  s.word0 = uint16_t(word);
  s.word1 = uint16_t(word >> 16);
}
constexpr uint32_t __glExtSymbolDataType(const GLVertexShaderSymbolEXT& s) {
  return __glExtSymbolGet(s, kGLExtSymbolDataType);
}
// The registers a symbol covers: four for a matrix, else one.
constexpr uint32_t __glExtSymbolRegisters(const GLVertexShaderSymbolEXT& s) {
  return __glExtSymbolDataType(s) == kGLExtMatrix ? 4 : 1;
}
constexpr void __glExtMarkReferenced(GLVertexShaderSymbolEXT& s) { s.word1 |= kGLExtSymbolUsed; }

// A bound current attribute as context creation makes it; every field of the
// first word lands where the table above says.
constexpr GLVertexShaderSymbolEXT __glExtCurrentAttribSymbol(uint32_t attrib) {
  GLVertexShaderSymbolEXT s{};
  __glExtSymbolSet(s, kGLExtSymbolDataType, kGLExtVector);
  __glExtSymbolSet(s, kGLExtSymbolKind, kGLExtClassInput);
  __glExtSymbolSet(s, kGLExtSymbolSwizzle, kGLExtSwizzleXYZW);
  __glExtSymbolSet(s, kGLExtSymbolRegisterCount, 1);
  __glExtSymbolSet(s, kGLExtSymbolFirstRegister, attrib);
  s.storageIndex = attrib;
  s.runningIndex = uint16_t(attrib);
  s.remaining = 1;
  s.components = 4;
  return s;
}
static_assert(__glExtSymbolWord(__glExtCurrentAttribSymbol(2)) ==
              (2u | 5u << 2 | 0xE4u << 6 | 1u << 18 | 2u << 22));
static_assert([] {
  GLVertexShaderSymbolEXT s{};
  __glExtSymbolSet(s, kGLExtSymbolFirstRegister, 0x3FF);
  __glExtSymbolSet(s, kGLExtSymbolReferenced, 1);
  __glExtSymbolSet(s, kGLExtSymbolWriteMask, 15);
  return s.word0 == 0xC000 && s.word1 == 0xFFE3;
}());

// ---- instruction records ----
// Record opcodes: 0-23 the shader operations (op - GL_OP_INDEX_EXT), then
// the other definition commands and the constant records of
// glSetInvariantEXT and glSetLocalConstantEXT inside a definition.
inline constexpr uint32_t kGLExtOpSwizzle = 24, kGLExtOpWriteMask = 25, kGLExtOpInsert = 26,
                          kGLExtOpExtract = 27, kGLExtOpConstant = 28;
inline constexpr uint32_t kGLExtInstructionCapacity = 300;

// One recorded definition command (GLVertexShaderInstructionEXT; the device
// table names it GLExtOpRecord). The hardware side translates it from the
// ids and words; the GL side also keeps the symbols the ids resolved to.
struct GLExtOpRecord {
  uint32_t row;              // opcode
  uint32_t result;           // the result id (a constant record: the constant's id)
  uint32_t args[3];          // argument ids
  uint32_t maskOrComponent;  // write mask (bit 0 x .. bit 3 w), or the component number
  uint32_t selects[3];       // swizzle: the selector codes made by the device layer
  uint32_t masks[3];         // swizzle: their component masks
  float values[4];           // a constant record: one register's values
  uint32_t argumentCount;    // 1 to 3
  GLVertexShaderSymbolEXT* resultSymbol;
  GLVertexShaderSymbolEXT* argumentSymbols[3];
};
using GLVertexShaderInstructionEXT = GLExtOpRecord;

// ---- operation signatures ----
// A signature: the result's data type in bits 0-1 and argument i's (i = 1 to
// 3) in bits 2i and 2i + 1.
constexpr uint8_t __glExtSignature(uint32_t result, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0) {
  return uint8_t(result | a1 << 2 | a2 << 4 | a3 << 6);
}
struct GLExtOpSignatures {
  uint8_t arguments;
  uint8_t count;
  uint8_t signatures[9];
};
namespace glext_sig {
// Signatures written result first: "VSV" is a vector from a scalar and a vector.
constexpr GLExtOpSignatures make(std::initializer_list<const char*> list) {
  GLExtOpSignatures o{};
  for (const char* text : list) {
    uint32_t types[4] = {};
    uint8_t n = 0;
    for (; text[n] && n < 4; ++n)
      types[n] = text[n] == 'S' ? kGLExtScalar : text[n] == 'V' ? kGLExtVector : kGLExtMatrix;
    o.arguments = uint8_t(n - 1);
    o.signatures[o.count++] = __glExtSignature(types[0], types[1], types[2], types[3]);
  }
  return o;
}
inline constexpr GLExtOpSignatures kUnary = make({"SS", "VS", "VV"});
inline constexpr GLExtOpSignatures kBinary = make({"SSS", "VSS", "VSV", "VVS", "VVV"});
inline constexpr GLExtOpSignatures kScalar = make({"SS"});
}  // namespace glext_sig

// By op - GL_OP_INDEX_EXT.
inline constexpr GLExtOpSignatures kGLExtOpSignatures[] = {
    glext_sig::make({"SSS", "VSV", "MSM"}),  // GL_OP_INDEX_EXT
    glext_sig::kUnary,                       // GL_OP_NEGATE_EXT
    glext_sig::make({"SVV", "VVV"}),         // GL_OP_DOT3_EXT
    glext_sig::make({"SVV", "VVV"}),         // GL_OP_DOT4_EXT
    glext_sig::kBinary,                      // GL_OP_MUL_EXT
    glext_sig::kBinary,                      // GL_OP_ADD_EXT
    glext_sig::make({"SSSS", "VSSS", "VSVV", "VVSV", "VSSV", "VVVS", "VVSS", "VSVS",
                     "VVVV"}),                                          // GL_OP_MADD_EXT
    glext_sig::kUnary,                                                  // GL_OP_FRAC_EXT
    glext_sig::kBinary,                                                 // GL_OP_MAX_EXT
    glext_sig::kBinary,                                                 // GL_OP_MIN_EXT
    glext_sig::kBinary,                                                 // GL_OP_SET_GE_EXT
    glext_sig::kBinary,                                                 // GL_OP_SET_LT_EXT
    glext_sig::make({"SSSS", "VSSS", "VVSS", "VVVS", "VVSV", "VVVV"}),  // GL_OP_CLAMP_EXT
    glext_sig::kUnary,                                                  // GL_OP_FLOOR_EXT
    glext_sig::kUnary,                                                  // GL_OP_ROUND_EXT
    glext_sig::kScalar,                                                 // GL_OP_EXP_BASE_2_EXT
    glext_sig::kScalar,                                                 // GL_OP_LOG_BASE_2_EXT
    glext_sig::make({"SSS"}),                                           // GL_OP_POWER_EXT
    glext_sig::kScalar,                                                 // GL_OP_RECIP_EXT
    glext_sig::kScalar,                                                 // GL_OP_RECIP_SQRT_EXT
    glext_sig::kBinary,                                                 // GL_OP_SUB_EXT
    glext_sig::make({"VVV"}),                                           // GL_OP_CROSS_PRODUCT_EXT
    glext_sig::make({"VMV"}),                                           // GL_OP_MULTIPLY_MATRIX_EXT
    glext_sig::kUnary,                                                  // GL_OP_MOV_EXT
};
// GL_OP_INDEX_EXT .. GL_OP_MOV_EXT.
inline constexpr uint32_t kGLExtOpCount = 24;
static_assert(sizeof(kGLExtOpSignatures) / sizeof(kGLExtOpSignatures[0]) == kGLExtOpCount);

// ---- shader objects ----
// Status bits.
inline constexpr uint32_t kGLExtShaderError = 0x1, kGLExtShaderValid = 0x4;
// Deletion flags.
inline constexpr uint32_t kGLExtShaderDeletePending = 0x1;
// Device constant and normal copy: none yet; the copy being made.
inline constexpr uint32_t kGLExtNoConstant = 256;
inline constexpr uint32_t kGLExtNoNormalCopy = 256, kGLExtNormalCopyInProgress = 257;

struct GLVertexShaderEXT {
  uint32_t bindCount;         // bindings holding the shader, over every context; 0 for the default
  uint32_t deletionFlags;     // kGLExtShaderDeletePending
  FfExtShaderWriter* writer;  // the device record, made when the shader is first bound
  uint32_t name;
  uint32_t flags;                                    // status: kGLExtShaderError, kGLExtShaderValid
  float localValues[kGLExtValueRegisters][4];        // local constant values
  uint32_t localChanged[kGLExtValueRegisters / 32];  // their dirty mask, one bit per register
  uint32_t localConstantRegisters;                   // next free local-constant register
  uint32_t localRegisters;                           // next free local register
  GLVertexShaderSymbolEXT localConstants[kGLExtMaxLocalConstants];
  uint32_t localConstantCount;
  GLVertexShaderSymbolEXT locals[kGLExtMaxLocals];
  uint32_t localCount;
  uint32_t deviceConstant;  // kGLExtNoConstant, or a local constant the device layer added
  uint32_t normalCopy;      // kGLExtNoNormalCopy, kGLExtNormalCopyInProgress or a local's index
  uint32_t attributeMask;   // set by the device layer: the attributes the shader reads
};

// The context's EXT_vertex_shader state.
struct GLVertexShaderEXTState {
  GLVertexShaderEXT* bound;  // never null: the default shader when name 0 is bound
  GLVertexShaderEXT defaultShader;
  // The instruction list: the device layer translates ops[0 .. opCount) at
  // the end of a definition. ops always points at instructions; opCount is
  // the write pointer.
  const GLVertexShaderInstructionEXT* ops;
  uint32_t opCount;
  GLVertexShaderInstructionEXT instructions[kGLExtInstructionCapacity];
  float invariantValues[kGLExtValueRegisters][4];
  uint32_t invariantChanged[kGLExtValueRegisters / 32];  // one bit per register
  uint32_t variantRegisters, invariantRegisters;         // next free register of the kind
  GLVertexShaderSymbolEXT variants[kGLExtMaxVariants];
  uint32_t variantCount;
  GLVertexShaderSymbolEXT invariants[kGLExtMaxInvariants];
  uint32_t invariantCount;
  GLVertexShaderSymbolEXT inputs[kGLExtMaxInputs];  // bound current attributes
  uint32_t inputCount;
  GLVertexShaderSymbolEXT boundParameters[kGLExtMaxBound];  // bound state parameters
  uint32_t boundCount;
  GLVertexShaderSymbolEXT outputs[kGLExtOutputCount];
  uint32_t insideDefinition;  // bit 0 between glBeginVertexShaderEXT and glEndVertexShaderEXT
  // The swizzle that fills the bound shader's normal copy stands in the
  // definition being recorded.
  uint8_t normalCopyRecorded;
};

// ---- the GL side's operations ----
// A new shader's fields: unbound, no status, no device record, no device
// constant and no normal copy.
void __glInitVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader, uint32_t name);
// Binds the shader of name (0 the default), making it on its first bind.
void __glBindVertexShaderEXTName(GLContext* gc, uint32_t name);
// The name table's delete callback; true when the shader was destroyed.
bool __glDeleteVertexShaderEXTObject(GLContext* gc, void* object);

// The bound shader (the default one when nothing is bound).
GLVertexShaderEXT* __glBoundVertexShaderEXT(GLContext* gc);
// The symbol an id names, or null: outputs, generated symbols (found by
// their index in the id) of the context and of the bound shader, bound
// current attributes and bound state parameters below their counts.
GLVertexShaderSymbolEXT* __glFindVertexShaderSymbolEXT(GLContext* gc, uint32_t id);
// Sets status bit 0 of the bound shader.
void __glInvalidateVertexShaderEXT(GLContext* gc);
// Appends a record to the instruction list; a full list invalidates the
// shader and writes nothing (false).
bool __glAppendVertexShaderInstructionEXT(GLContext* gc,
                                          const GLVertexShaderInstructionEXT& record);
// The shader-operation checks on a record whose row holds the GL op and
// whose argumentCount, result and args the command filled: on success the
// row holds the operation's number and the symbols are filled in.
bool __glValidateShaderOpEXT(GLContext* gc, GLVertexShaderInstructionEXT* record);
