// EXT_vertex_shader on the hardware side: symbol records, bound parameters,
// register assignment, the translation of the recorded operations into a
// vs_2_0 token program and its compile, and the constants at draw time
// (the per-draw delta update is in ext_vertex_constants.cpp).
#include "device/ext_vertex_shader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <initializer_list>

#include "context_access.h"
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state_items.h"
#include "device/hw_shader.h"
#include "gl/dirty.h"
#include "gl/share_group.h"
#include "shaderbackend/sm3_tokens.h"

namespace {

using sm3::Op;
using sm3::Reg;

// The token buffer holds two streams at once: declarations grow from its start and instructions
// grow from byte 5120. Their final sizes are unknown until every operation has been translated, so
// they are joined only at the end of the definition, when the declarations are moved up against
// this split.
constexpr uint32_t kSplitBytes = 5120;
constexpr uint32_t kDeclarationTokens = kSplitBytes / 4;  // with the version token
// Stands in a symbol's register field while it has no hardware register. Readers compare with >=
// kNone, and a source operand carrying it makes the translation fail.
constexpr uint32_t kNone = kGLExtNoRegister;

// A symbol id carries its storage class in the top three bits and an index in the low 29, so
// 0x40000005 is class 2, index 5. For bound parameters the index is a table position; for the
// other symbol classes it is a running index.
constexpr uint32_t classOf(uint32_t id) { return id >> 29; }
constexpr uint32_t indexOf(uint32_t id) { return id & 0x1FFFFFFF; }

// The four mask bits straddle the two words: mask 15 puts 3 into bits 14 and 15 of word0 and 3
// into bits 0 and 1 of word1. The register count sits in bits 2 to 4 of word1 and the register
// from bit 6 up, which starts out as kNone.
FfExtSymbol makeSymbol(uint32_t type, uint32_t cls, bool normalized, uint32_t swizzle,
                       uint32_t mask, uint32_t registers) {
  FfExtSymbol s = {};
  s.word0 = uint16_t((type & 3) | (cls & 7) << 2 | (normalized ? 0x20 : 0) | (swizzle & 0xFF) << 6 |
                     (mask & 3) << 14);
  s.word1 = uint16_t((mask >> 2 & 3) | (registers & 7) << 2 | kNone << 6);
  return s;
}

// Running indices count registers, not symbols, so they have gaps after a matrix: if a matrix has
// index 3, the next symbol has 7. An index cannot address the array directly, and one that falls
// inside a matrix finds nothing.
FfExtSymbol* findByRunning(FfExtSymbol* records, uint32_t count, uint32_t running) {
  for (uint32_t i = 0; i < count; ++i)
    if (records[i].runningIndex == running) return &records[i];
  return nullptr;
}

void release(GLContext* gc, void* block) {
  if (block && gc->imports.free) gc->imports.free(gc, block);
}

// ---- bound parameters ----

struct BoundItem {
  // One row of what the Bind functions ask for. Several parameters can live in one state item, and
  // the swizzle then picks the component.
  uint32_t item, type, swizzle, registers;
};
constexpr uint32_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF, kXYZW = 0xE4;
constexpr uint32_t kScalar = 1, kVector = 2, kMatrix = 3;

// The key joins item and swizzle, so asking twice for the same parameter gives the same id, while
// fog start and fog end, which share an item, get two symbols. The item must fit in 16 bits,
// because the constant assignment takes it back out of the key with a mask. A full table gives 0.
uint32_t bindItem(GLContext* gc, const BoundItem& b) {
  GLVertexShaderEXTState& def = gc->vertexShaderEXT;
  const uint32_t key = b.item | b.swizzle << 16;
  const uint32_t count = def.boundCount < kGLExtMaxBound ? def.boundCount : kGLExtMaxBound;
  for (uint32_t i = 0; i < count; ++i)
    if (def.boundParameters[i].storageIndex == key) return kGLExtClassBound << 29 | i;
  if (count >= kGLExtMaxBound) return 0;
  FfExtSymbol s = makeSymbol(b.type, kGLExtClassBound, false, b.swizzle, 0, b.registers);
  s.storageIndex = key;
  s.remaining = 1;
  s.components = b.type == kScalar ? 1 : b.type == kVector ? 4 : 16;
  def.boundParameters[count] = s;
  def.boundCount = count + 1;
  return kGLExtClassBound << 29 | count;
}

// Sets the flag bits that make the state writers write `item`.
void raiseFlags(FfStateBindings* b, uint32_t item) {
  // The counts are the highest index in use plus one, not the number of lights or units: binding
  // light 5 alone gives a count of 6 with only bit 5 set in the mask.
  auto light = [b](uint32_t n) {
    if (b->lightCount < n + 1) b->lightCount = n + 1;
    b->lightMask |= 1u << n;
  };
  auto unit = [b](uint32_t u) {
    if (b->unitCount < u + 1) b->unitCount = u + 1;
    b->unitMask |= uint64_t(1) << u;
  };
  // Rows are front and back, columns follow the order of the material binding: ambient, diffuse,
  // specular, emission, shininess. The lookup by k / 5 relies on the five back items following the
  // five front ones, so back specular is k = 7, row 1, column 2, 0x4000.
  constexpr uint32_t kMaterialBits[2][5] = {{0x400, 0x800, 0x100, 0x80, 0x200},
                                            {0x10000, 0x20000, 0x4000, 0x2000, 0x8000}};
  // Indexed by the item's place within its light. Place 4 packs the three attenuations and the
  // spot exponent, and place 5 the spot direction and cutoff, so binding any one of the packed
  // values raises the whole set of bits.
  constexpr uint32_t kLightBits[6] = {0x2, 0x4, 0x8, 0x10, 0x2e0, 0x500};
  if (item >= kFfItemMaterialFront && item < kFfItemLight) {
    const uint32_t k = item - kFfItemMaterialFront;
    b->materialWord |= kMaterialBits[k / 5][k % 5];
    b->usesState = 1;
  } else if (item >= kFfItemLight && item < kFfItemLightModelAmbient) {
    const uint32_t n = (item - kFfItemLight) / kFfItemLightStride;
    const uint32_t k = (item - kFfItemLight) % kFfItemLightStride;
    if (k < 6) b->lightWords[n] |= kLightBits[k];
    light(n);
    b->usesState = 1;
  } else if (item == kFfItemLightModelAmbient) {
    b->materialWord |= 0x4;
    b->usesState = 1;
  } else if (item == kFfItemFogColor) {
    b->miscWord |= 0x1;
    b->usesFogPointDepth = 1;
  } else if (item == kFfItemFogParams) {
    b->lightModelWord |= 0x4;
    b->usesFogPointDepth = 1;
  } else if (item == kFfItemModelview) {
    b->matrixWord |= 0x1;
    b->usesState = 1;
  } else if (item == kFfItemProjection) {
    b->matrixWord |= 0x10000;
    b->usesState = 1;
  } else if (item == kFfItemMvp) {
    b->matrixWord |= 0x100000;
    b->usesState = 1;
  } else if (item >= kFfItemTextureMatrix && item < kFfItemPalette) {
    // Each unit owns four bits of the word, so unit 2 sets bit 8. Eight units fill the 32 bits,
    // which matches the eight units that the texture matrix binding accepts.
    const uint32_t u = (item - kFfItemTextureMatrix) / kFfItemMatrixBlock;
    b->textureMatrixWord |= 1u << (4 * u);
    unit(u);
    b->usesState = 1;
  } else if (item >= kFfItemTexGen && item < kFfItemClipPlane) {
    // A unit has eight items, four eye planes and then four object planes, and both planes of a
    // coordinate raise the same bit. Offset 13 is unit 1, coordinate 1, hence 0x400.
    const uint32_t u = (item - kFfItemTexGen) / 8, c = (item - kFfItemTexGen) % 4;
    b->unitWords[u] |= uint64_t(0x200) << c;
    unit(u);
    b->usesState = 1;
  } else if (item >= kFfItemClipPlane && item < kFfItemClipPlane + 6) {
    b->clipWord |= 1u << (item - kFfItemClipPlane);
    b->usesState = 1;
  }
}

// ---- translation ----

struct Operand {
  // Shared by both directions: a source leaves the mask at 0 and a destination is written through
  // its mask, not its swizzle. The data type decides how many registers an operation touches and
  // which form of it is chosen.
  Reg type;
  uint32_t reg;
  uint32_t swizzle;
  uint32_t mask;
  uint32_t dataType;
};

// Indexed by the row number of a recorded operation. Rows 0, 1, 2, 12, 13, 14, 20 and 22 are
// expanded by their own cases in op(), so their entries here are not what gets emitted; the
// remaining rows go out as one instruction straight from this table.
constexpr Op kRowOps[24] = {
    Op::Mov, Op::Mov, Op::Dp3, Op::Dp4, Op::Mul, Op::Add, Op::Mad, Op::Frc, Op::Max, Op::Min,
    Op::Sge, Op::Slt, Op::Max, Op::Frc, Op::Add, Op::Exp, Op::Log, Op::Pow, Op::Rcp, Op::Rsq,
    Op::Add, Op::Crs, Op::M4x4, Op::Mov,
};
// Number of source operands of each row. It must stay in step with kRowOps, since it decides both
// which arguments are resolved and which instruction length is written.
constexpr uint8_t kRowArgs[24] = {2, 1, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 3, 1, 1, 1, 1, 2, 1, 1, 2, 2, 2, 1};

// Input declaration usage of attribute slot i.
uint32_t slotUsage(uint32_t slot) {
  using sm3::Usage;
  // Variants arrive here with slots counted from 0 and the other inputs with slots from 17, so the
  // first of those becomes BlendIndices 1. Slots 8 to 15 are texture coordinates 0 to 7.
  switch (slot) {
    case 0: case 16: return sm3::usage(Usage::Position, 0);
    case 1: return sm3::usage(Usage::BlendWeight, 0);
    case 2: return sm3::usage(Usage::Normal, 0);
    case 3: return sm3::usage(Usage::Color, 0);
    case 4: return sm3::usage(Usage::Color, 1);
    case 5: return sm3::usage(Usage::Fog, 0);
    case 6: case 7: return sm3::kParamBit | 18;
    default:
      if (slot >= 8 && slot < 16) return sm3::usage(Usage::TexCoord, slot - 8);
      return sm3::usage(Usage::BlendIndices, slot - 16);
  }
}

// Turns operation records into tokens, writing both streams of the buffer side by side. Registers
// must have been assigned to all symbols first, because operands are read from the symbol records.
// A failure is sticky: once set, nothing more is written, and the caller checks it after each
// operation.
class Translator {
 public:
  Translator(GLVertexShaderEXTState* def, GLVertexShaderEXT* shader, FfExtShaderWriter* w)
      : def_(def), shader_(shader), w_(w) {
    auto* base = reinterpret_cast<uint32_t*>(w->tokens.buffer);
    decl_ = base + 1;  // behind the version token
    inst_ = base + kSplitBytes / 4;
    // The subtraction is unsigned, so the buffer must reach at least 8 bytes past the split, which
    // the end of the definition checks before building a Translator. At exactly that size one
    // instruction token fits beside the end token.
    instCapacity_ = (w->tokens.bufferSize - kSplitBytes) / 4 - 1;  // room for the end token
  }

  bool failed() const { return failed_; }
  uint32_t declarations() const { return declCount_; }
  uint32_t instructions() const { return instCount_; }

  void declare(const uint32_t* tokens, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) declare({tokens[i]});
  }
  void declare(std::initializer_list<uint32_t> tokens) {
    // The 1 counts the version token, which lies in front of decl_. The test covers the whole
    // group, so a declaration is written completely or not at all.
    if (failed_ || 1 + declCount_ + tokens.size() > kDeclarationTokens) {
      failed_ = true;
      return;
    }
    for (uint32_t t : tokens) decl_[declCount_++] = t;
  }
  void emit(std::initializer_list<uint32_t> tokens) {
    // Like the declarations, an instruction that does not fit is dropped whole and fails the
    // translation, so the stream cannot end in a half-written instruction.
    if (failed_ || instCount_ + tokens.size() > instCapacity_) {
      failed_ = true;
      return;
    }
    for (uint32_t t : tokens) inst_[instCount_++] = t;
  }

  void op(const GLExtOpRecord& r) {
    if (r.row >= 29) return;  // not a row of the table
    if (r.row == 28) return defineLocalConstant(r);
    const Operand res = destination(r.result);
    Operand a = {}, b = {}, c = {};
    // Rows 24 to 27 are swizzle, write mask, insert and extract; they read one source and take
    // their remaining parameters from the record itself.
    const uint32_t args = r.row < 24 ? kRowArgs[r.row] : 1;
    if (!source(r.args[0], &a)) return;
    if (args > 1 && !source(r.args[1], &b)) return;
    if (args > 2 && !source(r.args[2], &c)) return;
    const uint32_t d = dst(res);
    switch (r.row) {
      // Indexed read from a constant array: the first argument goes into a0.x and the second names
      // the array's first register. A matrix result copies four consecutive registers with the
      // same index. The read has length 3 because relative addressing adds a token for the address
      // register.
      case 0: {  // index
        emit({ins(Op::Mov, 2), sm3::dst(Reg::Addr, 0, sm3::kMaskX), src(a)});
        const uint32_t rows = res.dataType == kMatrix ? 4 : 1;
        for (uint32_t k = 0; k < rows; ++k)
          emit({ins(Op::Mov, 3), sm3::dst(res.type, res.reg + k, res.mask),
                sm3::src(b.type, b.reg + k, b.swizzle, sm3::Mod::None, true),
                sm3::relative(Reg::Addr, 0, sm3::kX)});
        return;
      }
      case 1: return emit({ins(Op::Mov, 2), d, src(a, sm3::Mod::Negate)});
      case 2: {
        // A three-component dot product leaves w of a vector result as it was; a scalar result
        // keeps its own mask.
        const uint32_t mask = res.dataType == kVector ? res.mask & sm3::kMaskXYZ : res.mask;
        return emit({ins(Op::Dp3, 3), sm3::dst(res.type, res.reg, mask), src(a), src(b)});
      }
      case 12: {
        // Clamp as max, then min. The intermediate goes through a scratch register because the
        // result may be an output register, which a vertex shader cannot read back, or the same
        // register as the upper bound still needed by the second instruction.
        const uint32_t t = temp(0);
        emit({ins(Op::Max, 3), sm3::dst(Reg::Temp, t), src(a), src(b)});
        return emit({ins(Op::Min, 3), d, sm3::src(Reg::Temp, t), src(c)});
      }
      case 13: {
        // Floor as a - frc(a): for -1.25 the fraction is 0.75 and the result -2. The source is
        // read twice, so the fraction must not be written over it.
        const uint32_t t = temp(0);
        emit({ins(Op::Frc, 2), sm3::dst(Reg::Temp, t), src(a)});
        return emit({ins(Op::Add, 3), d, src(a), sm3::src(Reg::Temp, t, sm3::kSwizzleXYZW, sm3::Mod::Negate)});
      }
      case 14: {
        // Rounds by taking the floor of a + 0.5, where 0.5 is the y component of the fixed
        // constant: 2.5 becomes 3.0 with fraction 0 and gives 3, while -2.5 becomes -2.0 and gives
        // -2.
        const uint32_t f = fixedConstant();
        const uint32_t t0 = temp(0), t1 = temp(1);
        emit({ins(Op::Add, 3), sm3::dst(Reg::Temp, t0), src(a), sm3::src(Reg::Const, f, kYYYY)});
        emit({ins(Op::Frc, 2), sm3::dst(Reg::Temp, t1), sm3::src(Reg::Temp, t0)});
        return emit({ins(Op::Add, 3), d, sm3::src(Reg::Temp, t0),
                     sm3::src(Reg::Temp, t1, sm3::kSwizzleXYZW, sm3::Mod::Negate)});
      }
      case 20: return emit({ins(Op::Add, 3), d, src(a), src(b, sm3::Mod::Negate)});
      // The record has the matrix first and the vector second, while m4x4 wants the vector first,
      // so the operands are swapped. The instruction reads four consecutive registers from the
      // matrix's first one, which is why matrices are assigned four in a row.
      case 22: return emit({ins(Op::M4x4, 3), d, src(b), src(a)});
      case 24: return swizzle(r, res, a);
      case 25:
        return emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, r.maskOrComponent & 15), src(a)});
      case 26:
        // Inserting a scalar writes one component, so component 2 gives mask 4, z alone. Inserting
        // a vector into a matrix writes one whole register instead, the first one plus the
        // component number. A component above 3 emits nothing.
        if (res.dataType == kVector && a.dataType == kScalar && r.maskOrComponent < 4)
          return emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, 1u << r.maskOrComponent), src(a)});
        if (res.dataType == kMatrix && a.dataType == kVector && r.maskOrComponent < 4)
          return emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg + r.maskOrComponent, res.mask), src(a)});
        return;
      case 27:
        if (res.dataType == kScalar && a.dataType == kVector)
          return emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, sm3::kMaskX), src(a)});
        if (res.dataType == kVector && a.dataType == kMatrix && r.maskOrComponent < 4)
          return emit({ins(Op::Mov, 2), d, sm3::src(a.type, a.reg + r.maskOrComponent)});
        return;
      default: break;
    }
    const Op o = kRowOps[r.row];
    if (args == 1) return emit({ins(o, 2), d, src(a)});
    if (args == 2) return emit({ins(o, 3), d, src(a), src(b)});
    emit({ins(o, 4), d, src(a), src(b), src(c)});
  }

 private:
  static uint32_t ins(Op op, uint32_t length) { return sm3::instruction(op, length); }
  static uint32_t dst(const Operand& o) { return sm3::dst(o.type, o.reg, o.mask); }
  static uint32_t src(const Operand& o, sm3::Mod mod = sm3::Mod::None) {
    return sm3::src(o.type, o.reg, o.swizzle, mod);
  }
  // Scratch registers lie just above those of the locals, so they cannot overwrite one. They hold
  // a value only within a single recorded operation, and the next one may reuse them.
  uint32_t temp(uint32_t k) const { return w_->tempCount + k; }

  // The register of the fixed constant (0, 0.5, 1, -1), defined at first use.
  uint32_t fixedConstant() {
    // The constant takes the register after the last assigned one, so the symbols' constants must
    // be assigned before translation begins. Its definition goes into the declaration stream, so
    // it can be requested in the middle of an operation without splitting the instructions.
    if (w_->fixedConstant == kNone) {
      if (w_->constantCount >= kFfExtConstantSlots) {
        failed_ = true;
        return 0;
      }
      w_->fixedConstant = w_->constantCount++;
      const float v[4] = {0.0f, 0.5f, 1.0f, -1.0f};
      def(w_->fixedConstant, v);
    }
    return w_->fixedConstant;
  }

  void def(uint32_t reg, const float v[4]) {
    uint32_t bits[4];
    // The token stream carries the raw bits of the floats, so they are copied, not converted.
    std::memcpy(bits, v, sizeof bits);
    declare({ins(Op::Def, 5), sm3::dst(Reg::Const, reg), bits[0], bits[1], bits[2], bits[3]});
  }

  void defineLocalConstant(const GLExtOpRecord& r) {
    const FfExtSymbol* s = classOf(r.result) == kGLExtClassLocalConstant
                               ? findByRunning(shader_->localConstants, shader_->localConstantCount, indexOf(r.result))
                               : nullptr;
    if (!s) return;
    uint32_t row = 0;
    // A matrix is defined by four records in a row, one for each register, and matrixRow_ cycles
    // through 0 to 3 to tell them apart. With the matrix at register 10 they define c10 to c13.
    // The row advances before the test for use, so the records of an unused matrix do not leave
    // the count out of step for the next one.
    if (__glQ7ExcExtSymbolType(*s) == kMatrix) {
      row = matrixRow_;
      matrixRow_ = (matrixRow_ + 1) & 3;
    }
    if (!__glQ7ExcExtSymbolUsed(*s) || __glQ7ExcExtSymbolRegister(*s) >= kNone) return;
    def(__glQ7ExcExtSymbolRegister(*s) + row, r.values);
  }

  void swizzle(const GLExtOpRecord& r, const Operand& res, const Operand& a) {
    // One swizzle becomes up to three moves with separate masks: components copied from the
    // source, components copied negated, and components taken from the fixed constant. A result of
    // (x, -y, 0, 1) needs all three. Each mask is cut down to the components the result has, and
    // an empty one emits nothing.
    if (r.masks[0] & res.mask)
      emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, r.masks[0] & res.mask),
            sm3::src(a.type, a.reg, r.selects[0])});
    if (r.masks[1] & res.mask)
      emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, r.masks[1] & res.mask),
            sm3::src(a.type, a.reg, r.selects[1], sm3::Mod::Negate)});
    if (r.masks[2] & res.mask) {
      const uint32_t f = fixedConstant();
      emit({ins(Op::Mov, 2), sm3::dst(res.type, res.reg, r.masks[2] & res.mask),
            sm3::src(Reg::Const, f, r.selects[2])});
    }
  }

  Operand destination(uint32_t id) {
    if (classOf(id) == kGLExtClassLocal) {
      if (const FfExtSymbol* s = findByRunning(shader_->locals, shader_->localCount, indexOf(id)))
        return {Reg::Temp, __glQ7ExcExtSymbolRegister(*s), sm3::kSwizzleXYZW,
                __glQ7ExcExtSymbolMask(*s), __glQ7ExcExtSymbolType(*s)};
    }
    // An output may come as a class-tagged id with the GL name in its low bits or as the plain GL
    // name; both lead to the same register.
    const uint32_t e = classOf(id) == kGLExtClassOutput ? indexOf(id) : id;
    if (e == GL_OUTPUT_VERTEX_EXT) return {Reg::RastOut, sm3::kRastPosition, 0, sm3::kMaskXYZW, kVector};
    if (e == GL_OUTPUT_COLOR0_EXT || e == GL_OUTPUT_COLOR1_EXT)
      return {Reg::AttrOut, e - GL_OUTPUT_COLOR0_EXT, 0, sm3::kMaskXYZW, kVector};
    if (e >= GL_OUTPUT_TEXTURE_COORD0_EXT && e <= GL_OUTPUT_TEXTURE_COORD0_EXT + 8)
      return {Reg::TexCrdOut, e - GL_OUTPUT_TEXTURE_COORD0_EXT, 0, sm3::kMaskXYZW, kVector};
    if (e == GL_OUTPUT_FOG_EXT) return {Reg::RastOut, sm3::kRastFog, 0, sm3::kMaskX, kScalar};
    return {Reg::Temp, 0, 0, 0, 0};
  }

  // False (and the translation fails) for an id that names no assigned symbol.
  bool source(uint32_t id, Operand* o) {
    const FfExtSymbol* s = nullptr;
    Reg type = Reg::Const;
    // The class decides the register file: variants and inputs are read from input registers,
    // locals from temporaries, and the other three classes from constants.
    switch (classOf(id)) {
      case kGLExtClassVariant:
        s = findByRunning(def_->variants, def_->variantCount, indexOf(id));
        type = Reg::Input;
        break;
      case kGLExtClassInput:
        s = findByRunning(def_->inputs, def_->inputCount, indexOf(id));
        type = Reg::Input;
        break;
      case kGLExtClassInvariant:
        s = findByRunning(def_->invariants, def_->invariantCount, indexOf(id));
        break;
      case kGLExtClassLocalConstant:
        s = findByRunning(shader_->localConstants, shader_->localConstantCount, indexOf(id));
        break;
      case kGLExtClassBound:
        // Bound ids carry a position in the table, so they are range checked and used as an index
        // without a search.
        if (indexOf(id) < def_->boundCount) s = &def_->boundParameters[indexOf(id)];
        break;
      case kGLExtClassLocal:
        s = findByRunning(shader_->locals, shader_->localCount, indexOf(id));
        type = Reg::Temp;
        break;
      default: break;
    }
    // A symbol that was not marked as used got no register. Reading it, like reading an id that
    // matches nothing, fails the translation, which makes the whole definition be refused.
    if (!s || __glQ7ExcExtSymbolRegister(*s) >= kNone) {
      failed_ = true;
      return false;
    }
    *o = {type, __glQ7ExcExtSymbolRegister(*s), __glQ7ExcExtSymbolSwizzle(*s), 0,
          __glQ7ExcExtSymbolType(*s)};
    return true;
  }

  GLVertexShaderEXTState* def_;
  GLVertexShaderEXT* shader_;
  FfExtShaderWriter* w_;
  uint32_t* decl_;
  uint32_t* inst_;
  // Tokens written so far in each stream, and the instruction limit. The declaration count leaves
  // out the version token.
  uint32_t declCount_ = 0, instCount_ = 0, instCapacity_;
  uint32_t matrixRow_ = 0;
  bool failed_ = false;
};

// The contexts of the group share the shaders: each one takes the compiled
// shader (and with inputs, its input map) out of its vertex stage, and one
// that has the shader bound binds it again at its next draw.
struct ExtForget {
  const GLVertexShaderEXT* shader;
  const FfExtShaderWriter* w;
  bool inputs;
};
void forgetShader(GLContext* member, void* arg) {
  const auto* f = static_cast<const ExtForget*>(arg);
  HwContext* hwc = hwdev::hwOf(member);
  if (!hwc) return;
  HwShaderValidationState& v = hwc->shaderValidation;
  // The comparison needs the writer's shader pointer to be still set, so this must run before the
  // shader is destroyed and the pointer cleared.
  if (f->w->shader && v.boundVertex == f->w->shader) v.boundVertex = nullptr;
  if (f->w->shader && v.vertexShader == f->w->shader) v.vertexShader = nullptr, v.lastVertexId = 0;
  // The context keeps a pointer into the writer, not a copy of the map. It must be dropped before
  // the map is refilled or the writer freed.
  if (f->inputs && hwc->program.vertexInputMap == reinterpret_cast<const uint32_t*>(f->w->inputMap))
    hwc->program.vertexInputMap = nullptr;
  if (member->vertexShaderEXT.bound == f->shader)
    __glMarkGroupDirty(member, kGLDirtyProgram, kGLDirtyVertexShaderEXT);
}
void forgetInGroup(GLContext* gc, const GLVertexShaderEXT* shader, const FfExtShaderWriter* w,
                   bool inputs) {
  // The calling context is handled first, then those that share objects with it; otherwise one of
  // them could still hold a pointer to a shader about to be destroyed.
  ExtForget f{shader, w, inputs};
  forgetShader(gc, &f);
  __glForEachSharingContext(gc, forgetShader, &f);
}

void unbindShader(GLContext* gc, const GLVertexShaderEXT* shader, FfExtShaderWriter* w) {
  forgetInGroup(gc, shader, w, true);
}

void destroyCompiled(GLContext* gc, const GLVertexShaderEXT* shader, FfExtShaderWriter* w) {
  if (!w->shader) return;
  if (HwContext* hwc = hwdev::hwOf(gc)) {
    // Every context lets go before the shader is destroyed. The input map stays in place, because
    // it belongs to the writer and outlives the compiled shader; redefinition and deletion drop it
    // through unbindShader.
    forgetInGroup(gc, shader, w, false);
    __glQ7ExcDestroyShader(hwc, w->shader);
  }
  w->shader = nullptr;
}

// Compiles the finished token program: 1 with the compiled serial caught up.
uint32_t compile(GLContext* gc, GLVertexShaderEXT* shader, FfExtShaderWriter* w) {
  HwContext* hwc = hwdev::hwOf(gc);
  // The old shader goes first, so a failed compile leaves none behind. A refused definition has
  // zero instruction bytes and stops at the next test.
  destroyCompiled(gc, shader, w);
  if (!hwc || !w->tokens.tokenStart || !w->tokens.instructionBytes) {
    shader->flags |= kGLExtShaderError;
    return 0;
  }
  TokenProgramHolder holder = {nullptr};
  __glQ7ExcCompileTokenProgram(hwc, &w->tokens, &holder);
  w->shader = holder.shader;
  if (!w->shader) {
    shader->flags |= kGLExtShaderError;
    return 0;
  }
  shader->flags |= kGLExtShaderValid;
  // Only a successful compile catches the serial up. After a failed one the two serials still
  // differ, so the next validation tries again.
  w->compiledSerial = w->definitionSerial;
  return 1;
}

void storeSlot(HwContext* hwc, FfExtShaderWriter* w, int32_t slot, const float v[4]) {
  // A negative slot means that the item has no register in this shader, so callers can pass any
  // item's slot without testing it first.
  if (slot < 0 || slot >= int32_t(kFfConstantSlots)) return;
  std::memcpy(hwc->vertexConstantFile.slots[slot], v, 4 * sizeof(float));
  __glQ7ExcMarkConstantSlot(hwc->vertexConstantFile.dirty, uint32_t(slot));
  w->written = 1;
}

uint32_t limitOf(int32_t limit) {
  // The used and changed masks are eight words of 32 bits, so an index of 256 or more would read
  // past them. A negative limit uploads nothing.
  return limit < 0 ? 0 : limit > 256 ? 256 : uint32_t(limit);
}

// The used items of [base, base + 256) under `limit`, those of `mask` only when given.
void uploadItems(HwContext* hwc, FfExtShaderWriter* w, uint32_t base, const uint32_t used[8],
                 uint32_t limit, const float (*values)[4], const uint32_t* mask) {
  for (uint32_t i = 0; i < limit; ++i) {
    // Bit i of the masks, slot base + i and value i all speak of the same item. Item 37, for
    // example, is bit 5 of word 1.
    if (!(used[i / 32] >> (i % 32) & 1)) continue;
    if (mask && !(mask[i / 32] >> (i % 32) & 1)) continue;
    storeSlot(hwc, w, w->bindings.slot[base + i], values[i]);
  }
}

}  // namespace

// ---- symbols ----

uint32_t __glQ7ExcGenSymbolsEXT(GLContext*, GLVertexShaderEXTState* def, GLVertexShaderEXT* shader,
                                uint32_t dataType, uint32_t storage, uint32_t range,
                                uint32_t count) {
  if (!def || count == 0) return 0;
  uint32_t type, components, swizzle, mask, registers;
  switch (dataType) {
    case GL_SCALAR_EXT: type = kScalar; components = 1; swizzle = kXXXX; mask = 1; registers = 1; break;
    case GL_VECTOR_EXT: type = kVector; components = 4; swizzle = kXYZW; mask = 15; registers = 1; break;
    case GL_MATRIX_EXT: type = kMatrix; components = 16; swizzle = kXYZW; mask = 15; registers = 4; break;
    default: return 0;
  }
  if (range != GL_NORMALIZED_RANGE_EXT && range != GL_FULL_RANGE_EXT) return 0;
  FfExtSymbol* records;
  uint32_t *symbols, *counter, cls, base, limit;
  uint8_t byte10 = 0;
  switch (storage) {
    case GL_VARIANT_EXT:
      records = def->variants; symbols = &def->variantCount; counter = &def->variantRegisters;
      cls = kGLExtClassVariant; base = 1; limit = kGLExtMaxVariants; mask = 0;
      break;
    case GL_INVARIANT_EXT:
      records = def->invariants; symbols = &def->invariantCount; counter = &def->invariantRegisters;
      cls = kGLExtClassInvariant; base = 0; limit = kGLExtMaxInvariants; mask = 0;
      break;
    case GL_LOCAL_CONSTANT_EXT:
      if (!shader) return 0;
      records = shader->localConstants; symbols = &shader->localConstantCount;
      counter = &shader->localConstantRegisters;
      cls = kGLExtClassLocalConstant; base = 256; limit = kGLExtMaxLocalConstants; mask = 0;
      byte10 = 242;
      break;
    case GL_LOCAL_EXT:
      if (!shader) return 0;
      records = shader->locals; symbols = &shader->localCount; counter = &shader->localRegisters;
      cls = kGLExtClassLocal; base = 0; limit = kGLExtMaxLocals;
      break;
    default: return 0;
  }
  // Testing count alone first keeps the sum from wrapping around for a huge count. The sum must
  // stay below the limit, so the last entry of each table is left free.
  if (count >= limit || *symbols + count >= limit) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    FfExtSymbol s = makeSymbol(type, cls, range == GL_NORMALIZED_RANGE_EXT, swizzle, mask, registers);
    // Each symbol starts where the one before it ends: two matrices made while the counter stands
    // at 3 get 3 and 7, and the counter ends at 11. The register stored here is provisional; the
    // end of the definition assigns the real one.
    const uint32_t running = *counter + i * registers;
    __glQ7ExcSetExtSymbolRegister(&s, running);
    s.storageIndex = base + running;
    s.runningIndex = uint16_t(running);
    s.byte10 = byte10;
    // Counts from this symbol to the end of its range, itself included, so a range of three stores
    // 3, 2, 1.
    s.remaining = uint8_t(count - i);
    s.components = components;
    records[*symbols + i] = s;
  }
  const uint32_t first = *counter;
  *symbols += count;
  *counter += count * registers;
  // The id names the first symbol of the range. Later ones lie one register count apart, so the
  // second vector is id + 1 but the second matrix is id + 4.
  return cls << 29 | first;
}

uint32_t __glQ7ExcBindLightParameterEXT(GLContext* gc, uint32_t light, uint32_t value) {
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + kFfItemLights) return 0;
  const uint32_t n = light - GL_LIGHT0;
  switch (value) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: {
      const uint32_t k = value == GL_AMBIENT ? 0 : value == GL_DIFFUSE ? 1 : value == GL_SPECULAR ? 2 : 3;
      return bindItem(gc, {__glQ7ExcLightItem(n, k), kVector, kXYZW, 1});
    }
    case GL_SPOT_DIRECTION: return bindItem(gc, {__glQ7ExcLightItem(n, 5), kVector, kXYZW, 1});
    // The attenuations and the spot exponent are the x, y, z and w of one item. A shader that uses
    // several gets one symbol for each, yet they share a single constant register.
    case GL_CONSTANT_ATTENUATION: return bindItem(gc, {__glQ7ExcLightItem(n, 4), kScalar, kXXXX, 1});
    case GL_LINEAR_ATTENUATION: return bindItem(gc, {__glQ7ExcLightItem(n, 4), kScalar, kYYYY, 1});
    case GL_QUADRATIC_ATTENUATION: return bindItem(gc, {__glQ7ExcLightItem(n, 4), kScalar, kZZZZ, 1});
    case GL_SPOT_EXPONENT: return bindItem(gc, {__glQ7ExcLightItem(n, 4), kScalar, kWWWW, 1});
    case GL_SPOT_CUTOFF: return bindItem(gc, {__glQ7ExcLightItem(n, 5), kScalar, kWWWW, 1});
    default: return 0;
  }
}

uint32_t __glQ7ExcBindMaterialParameterEXT(GLContext* gc, uint32_t face, uint32_t value) {
  // The face is an index here, 0 for front and 1 for back, not a GL name.
  if (face > 1) return 0;
  const uint32_t base = face ? kFfItemMaterialBack : kFfItemMaterialFront;
  switch (value) {
    case GL_AMBIENT: return bindItem(gc, {base + 0, kVector, kXYZW, 1});
    case GL_DIFFUSE: return bindItem(gc, {base + 1, kVector, kXYZW, 1});
    case GL_SPECULAR: return bindItem(gc, {base + 2, kVector, kXYZW, 1});
    case GL_EMISSION: return bindItem(gc, {base + 3, kVector, kXYZW, 1});
    case GL_SHININESS: return bindItem(gc, {base + 4, kScalar, kXXXX, 1});
    default: return 0;
  }
}

uint32_t __glQ7ExcBindTexGenParameterEXT(GLContext* gc, uint32_t unit, uint32_t coord,
                                         uint32_t value) {
  if (unit >= kFfItemTexGenUnits || coord > 3) return 0;
  if (value == GL_EYE_PLANE) return bindItem(gc, {__glQ7ExcTexGenItem(unit, coord), kVector, kXYZW, 1});
  if (value == GL_OBJECT_PLANE)
    return bindItem(gc, {__glQ7ExcTexGenItem(unit, 4 + coord), kVector, kXYZW, 1});
  return 0;
}

uint32_t __glQ7ExcBindTextureUnitParameterEXT(GLContext* gc, uint32_t unit, uint32_t value) {
  if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + 8 || value != GL_TEXTURE_MATRIX) return 0;
  return bindItem(gc, {kFfItemTextureMatrix + kFfItemMatrixBlock * (unit - GL_TEXTURE0), kMatrix, kXYZW, 4});
}

uint32_t __glQ7ExcBindParameterEXT(GLContext* gc, uint32_t value) {
  switch (value) {
    case GL_LIGHT_MODEL_AMBIENT: return bindItem(gc, {kFfItemLightModelAmbient, kVector, kXYZW, 1});
    // Density, start and end are the x, y and z of one item, told apart by the swizzle alone.
    case GL_FOG_DENSITY: return bindItem(gc, {kFfItemFogParams, kScalar, kXXXX, 1});
    case GL_FOG_START: return bindItem(gc, {kFfItemFogParams, kScalar, kYYYY, 1});
    case GL_FOG_END: return bindItem(gc, {kFfItemFogParams, kScalar, kZZZZ, 1});
    case GL_FOG_COLOR: return bindItem(gc, {kFfItemFogColor, kVector, kXYZW, 1});
    case GL_MODELVIEW_MATRIX: return bindItem(gc, {kFfItemModelview, kMatrix, kXYZW, 4});
    case GL_PROJECTION_MATRIX: return bindItem(gc, {kFfItemProjection, kMatrix, kXYZW, 4});
    case GL_MVP_MATRIX_EXT: return bindItem(gc, {kFfItemMvp, kMatrix, kXYZW, 4});
    default:
      if (value >= GL_CLIP_PLANE0 && value < GL_CLIP_PLANE0 + 6)
        return bindItem(gc, {kFfItemClipPlane + (value - GL_CLIP_PLANE0), kVector, kXYZW, 1});
      return 0;
  }
}

uint32_t __glQ7ExcSwizzleEXT(GLContext* gc, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                             GLExtOpRecord* record) {
  if (!record) return 0;
  if (__glQ7ExcEncodeSwizzleEXT(x, y, z, w, record->selects, record->masks)) return 1;
  // An invalid swizzle is recorded on the shader being bound at that moment, in addition to the 0
  // returned to the caller.
  if (GLVertexShaderEXT* bound = gc->vertexShaderEXT.bound) bound->flags |= kGLExtShaderError;
  return 0;
}

uint32_t __glQ7ExcWriteMaskEXT(GLContext*, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                               uint32_t* mask) {
  if (!mask) return 0;
  *mask = (x ? 1u : 0u) | (y ? 2u : 0u) | (z ? 4u : 0u) | (w ? 8u : 0u);
  return 1;
}

uint32_t __glQ7ExcSetLocalConstantEXT(GLContext*, GLVertexShaderEXT* shader) {
  if (!shader || !shader->writer) return 0;
  FfExtShaderWriter* w = shader->writer;
  // Both serials move together, so a constant set this way does not by itself make the next
  // validation report a change.
  w->seenConstantSerial = ++w->constantSerial;
  return 1;
}

// ---- definitions ----

uint32_t __glQ7ExcBeginVertexShaderEXT(GLContext*, GLVertexShaderEXT* shader) {
  if (!shader || !shader->writer || !shader->writer->tokens.buffer) return 0;
  FfExtShaderWriter* w = shader->writer;
  std::memset(w->tokens.buffer, 0, w->tokens.bufferSize);
  w->declarationCount = w->instructionCount = 0;
  // With zero instruction bytes the compile refuses the program, so a definition that was begun
  // but not ended cannot be compiled from the cleared buffer.
  w->tokens.declarationBytes = w->tokens.instructionBytes = 0;
  auto* split = reinterpret_cast<uint32_t*>(w->tokens.buffer + kSplitBytes);
  for (uint32_t*& c : w->tokens.cursors) c = split;
  w->tokens.tokenStart = split;
  return 1;
}

uint32_t __glQ7ExcAssignExtInputs(GLVertexShaderEXTState* def, FfExtShaderWriter* w,
                                  uint32_t* dcl) {
  // Fills the map from attribute slot to input register, where -1 means unused, and writes three
  // tokens for each assigned input. The caller's array has room for one declaration per map entry.
  for (int32_t& e : w->inputMap) e = -1;
  w->attributeMask = 0;
  uint32_t a = 0, n = 0;
  auto assign = [&](FfExtSymbol& s, uint32_t slot) {
    // An unused symbol takes no input register but keeps its slot, because slots follow the table
    // position: with variants 0 and 2 in use, slot 2 maps to register 1 when variant 0 takes one
    // register.
    if (!__glQ7ExcExtSymbolUsed(s) || slot >= kFfInputMapEntries) {
      __glQ7ExcSetExtSymbolRegister(&s, kNone);
      return;
    }
    __glQ7ExcSetExtSymbolRegister(&s, a);
    dcl[n++] = sm3::instruction(Op::Dcl, 2);
    dcl[n++] = slotUsage(slot);
    dcl[n++] = sm3::dst(Reg::Input, a);
    w->inputMap[slot] = int32_t(a);
    w->attributeMask |= 1u << slot;
    a += __glQ7ExcExtSymbolRegisters(s);
  };
  for (uint32_t i = 0; i < def->variantCount && i < kGLExtMaxVariants; ++i) assign(def->variants[i], i);
  // The slots of these inputs advance by the register count even for unused ones, so an input's
  // slot does not depend on which others are used.
  uint32_t slot = 17;
  for (uint32_t i = 0; i < def->inputCount && i < kGLExtMaxInputs; ++i) {
    assign(def->inputs[i], slot);
    slot += __glQ7ExcExtSymbolRegisters(def->inputs[i]);
  }
  return n;
}

void __glQ7ExcAssignExtLocals(GLVertexShaderEXT* shader, FfExtShaderWriter* w) {
  // Used locals are packed without gaps: a scalar, an unused vector and a matrix get register 0,
  // none, and 1 to 4, which makes tempCount 5. The scratch registers begin there.
  uint32_t t = 0;
  for (uint32_t i = 0; i < shader->localCount && i < kGLExtMaxLocals; ++i) {
    FfExtSymbol& s = shader->locals[i];
    if (!__glQ7ExcExtSymbolUsed(s)) {
      __glQ7ExcSetExtSymbolRegister(&s, kNone);
      continue;
    }
    __glQ7ExcSetExtSymbolRegister(&s, t);
    t += __glQ7ExcExtSymbolRegisters(s);
  }
  w->tempCount = t;
}

bool __glQ7ExcAssignExtConstants(GLVertexShaderEXTState* def, GLVertexShaderEXT* shader,
                                 FfExtShaderWriter* w) {
  FfStateBindings* b = &w->bindings;
  __glQ7ExcResetStateBindings(b);
  for (int32_t& e : w->itemOfSlot) e = -1;
  uint32_t c = 0;
  bool ok = true;
  // Gives `s` registers from c and maps items base + index + j to them.
  auto take = [&](FfExtSymbol& s, uint32_t firstItem, uint32_t* used) {
    const uint32_t regs = __glQ7ExcExtSymbolRegisters(s);
    // Both the hardware registers and the item table are checked before anything is written. A
    // symbol that does not fit gets no register and the definition is refused, but the loops go on
    // with the remaining symbols.
    if (c + regs > kFfExtConstantSlots || firstItem + regs > kFfStateItems) {
      ok = false;
      __glQ7ExcSetExtSymbolRegister(&s, kNone);
      return;
    }
    for (uint32_t j = 0; j < regs; ++j) {
      b->slot[firstItem + j] = int32_t(c + j);
      w->itemOfSlot[c + j] = int32_t(firstItem + j);
      // Keeps the item's place within its block of 256. The uploads use bit i together with slot
      // base + i, so the environment and local blocks must start at multiples of 256.
      const uint32_t k = (firstItem + j) & 255;
      if (used) used[k / 32] |= 1u << (k % 32);
    }
    __glQ7ExcSetExtSymbolRegister(&s, c);
    c += regs;
  };
  for (uint32_t i = 0; i < def->invariantCount && i < kGLExtMaxInvariants; ++i) {
    FfExtSymbol& s = def->invariants[i];
    if (!__glQ7ExcExtSymbolUsed(s)) { __glQ7ExcSetExtSymbolRegister(&s, kNone); continue; }
    if (s.storageIndex + __glQ7ExcExtSymbolRegisters(s) > 256) { ok = false; continue; }
    take(s, kFfItemEnv + s.storageIndex, b->envUsed);
  }
  for (uint32_t i = 0; i < def->boundCount && i < kGLExtMaxBound; ++i) {
    FfExtSymbol& s = def->boundParameters[i];
    if (!__glQ7ExcExtSymbolUsed(s)) { __glQ7ExcSetExtSymbolRegister(&s, kNone); continue; }
    // Removes the swizzle that bindItem put into the upper half of the key.
    const uint32_t item = s.storageIndex & 0xFFFF;
    if (item >= kFfStateItems) { ok = false; continue; }
    // Another symbol has already placed this item, with a different swizzle. Sharing its register
    // saves a constant, and each symbol still selects its own component.
    if (b->slot[item] >= 0) {
      __glQ7ExcSetExtSymbolRegister(&s, uint32_t(b->slot[item]));
      continue;
    }
    take(s, item, nullptr);
    raiseFlags(b, item);
  }
  for (uint32_t i = 0; i < shader->localConstantCount && i < kGLExtMaxLocalConstants; ++i) {
    FfExtSymbol& s = shader->localConstants[i];
    if (!__glQ7ExcExtSymbolUsed(s)) { __glQ7ExcSetExtSymbolRegister(&s, kNone); continue; }
    if (s.runningIndex + __glQ7ExcExtSymbolRegisters(s) > 256) { ok = false; continue; }
    take(s, kFfItemLocal + s.runningIndex, b->localUsed);
  }
  // Set when any parameter is bound in the context, used by this shader or not. It only decides
  // whether the state writers are called at draw time; the flags raised above decide what they
  // write.
  w->hasBoundState = def->boundCount ? 1 : 0;
  w->constantCount = c;
  return ok;
}

uint32_t __glQ7ExcEndVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader) {
  if (!shader) return 0;
  FfExtShaderWriter* w = shader->writer;
  // The 8 bytes past the split are room for one instruction token and the end token; the
  // Translator's capacity would wrap around below that.
  if (!w || !w->tokens.buffer || w->tokens.bufferSize < kSplitBytes + 8) {
    shader->flags |= kGLExtShaderError;
    return 0;
  }
  GLVertexShaderEXTState* def = &gc->vertexShaderEXT;
  shader->flags &= ~kGLExtShaderValid;
  // The contexts must let go of the input map before the assignment below overwrites it, since
  // they point at the writer's own array.
  unbindShader(gc, shader, w);
  destroyCompiled(gc, shader, w);
  // The old register number belongs to the previous definition. Without this reset its constant
  // would be used without a def in the new program.
  w->fixedConstant = kNone;

  uint32_t dcl[3 * kFfInputMapEntries];
  // The three assignments must run before the translation, which reads registers from the symbols
  // and takes its scratch and fixed constant registers from the counts they leave.
  const uint32_t dclCount = __glQ7ExcAssignExtInputs(def, w, dcl);
  shader->attributeMask = w->attributeMask;
  bool ok = __glQ7ExcAssignExtConstants(def, shader, w);
  __glQ7ExcAssignExtLocals(shader, w);

  Translator t(def, shader, w);
  t.declare(dcl, dclCount);
  const uint32_t opCount = def->ops ? def->opCount : 0;
  for (uint32_t i = 0; ok && !t.failed() && i < opCount; ++i) t.op(def->ops[i]);
  ok = ok && !t.failed();
  if (!ok) {
    // Nothing of a refused definition is compiled or kept.
    w->tokens.declarationBytes = w->tokens.instructionBytes = 0;
    w->declarationCount = w->instructionCount = 0;
    shader->flags |= kGLExtShaderError;
    return 0;
  }

  // The version token and declarations go right in front of the instructions.
  auto* base = reinterpret_cast<uint32_t*>(w->tokens.buffer);
  uint32_t* split = base + kSplitBytes / 4;
  const uint32_t front = 1 + t.declarations();
  base[0] = sm3::kVersionVs20;
  // With ten declaration tokens, front is 11 and the program starts 11 tokens before the split,
  // leaving no gap before the first instruction. Source and target overlap once front exceeds 640
  // tokens, half of the area, so memmove is needed.
  std::memmove(split - front, base, front * 4);
  split[t.instructions()] = sm3::kEndToken;
  w->declarationCount = t.declarations();
  w->instructionCount = t.instructions();
  w->tokens.tokenStart = split - front;
  w->tokens.declarationBytes = front * 4;
  // Includes the end token, just as the declaration bytes include the version token.
  w->tokens.instructionBytes = (t.instructions() + 1) * 4;
  // Marks the definition as newer than the compiled shader, so if the compile below fails,
  // validation will see the difference.
  ++w->definitionSerial;
  return compile(gc, shader, w);
}

uint32_t __glQ7ExcValidateVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader) {
  if (!shader) return 0;
  HwContext* hwc = hwdev::hwOf(gc);
  // The writer is created at the first validation. Both definition serials of a new one are 0 and
  // so are its constant serials, so this first call compiles nothing and returns 0.
  if (!shader->writer) {
    if (!gc->imports.calloc) return 0;
    auto* w = static_cast<FfExtShaderWriter*>(gc->imports.calloc(nullptr, 1, sizeof(FfExtShaderWriter)));
    if (!w) return 0;
    if (!__glQ7ExcBeginTokenProgram(gc, hwc, &w->tokens, 2, 0, 2, shader->name)) {
      gc->imports.free(nullptr, w);
      return 0;
    }
    // The zeroed allocation is not enough here, because 0 is a valid register and a valid item;
    // unassigned entries need kNone and -1.
    w->fixedConstant = kNone;
    __glQ7ExcResetStateBindings(&w->bindings);
    for (int32_t& e : w->itemOfSlot) e = -1;
    for (int32_t& e : w->inputMap) e = -1;
    shader->writer = w;
  }
  FfExtShaderWriter* w = shader->writer;
  if (w->definitionSerial != w->compiledSerial) return compile(gc, shader, w);
  // Returns 1 once for a changed constant serial, then 0 until it changes again. A needed compile
  // takes precedence over this.
  if (w->constantSerial != w->seenConstantSerial) {
    w->seenConstantSerial = w->constantSerial;
    return 1;
  }
  return 0;
}

uint32_t __glQ7ExcDeleteVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader) {
  if (!shader || !shader->writer) return 1;
  FfExtShaderWriter* w = shader->writer;
  // Contexts let go first, then the compiled shader is destroyed, and the writer is freed last,
  // because the input map that contexts point to lies inside it.
  unbindShader(gc, shader, w);
  destroyCompiled(gc, shader, w);
  release(gc, w->tokens.buffer);
  if (gc->imports.free) gc->imports.free(nullptr, w);
  shader->writer = nullptr;
  shader->flags &= ~kGLExtShaderValid;
  return 1;
}

// ---- draw time ----

void __glQ7ExcBindVertexShaderEXT(GLContext*, HwContext* hwc, FfExtShaderWriter* w) {
  hwc->shaderValidation.boundVertex = w->shader;
  // The count includes the fixed constant's register when the translation needed one, since it is
  // raised at that point.
  hwc->shaderValidation.vertexProgramLines = w->constantCount;
  hwc->program.vertexInputMap = reinterpret_cast<const uint32_t*>(w->inputMap);
  hwc->program.glslVertex = nullptr;
}

void __glQ7ExcUploadVertexShaderConstantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w) {
  GLVertexShaderEXT* shader = gc->vertexShaderEXT.bound;
  // Binding loads everything the shader uses, whatever has changed, because the constant file may
  // still hold another shader's values.
  w->written = 0;
  uploadItems(hwc, w, kFfItemEnv, w->bindings.envUsed, limitOf(gc->limits.maxProgramEnvParameters[0]),
              gc->vertexShaderEXT.invariantValues, nullptr);
  if (shader)
    uploadItems(hwc, w, kFfItemLocal, w->bindings.localUsed,
                limitOf(gc->limits.maxProgramLocalParameters[0]), shader->localValues, nullptr);
  // The bound state writer clears the flag at its start, so the result of the two uploads is saved
  // and merged back afterwards.
  const uint8_t written = w->written;
  if (w->hasBoundState) __glQ7ExcWriteBoundStateConstantsEXT(gc, hwc, w, true);
  w->written |= written;
  if (w->written) hwc->vertexStageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcUploadInvariantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w) {
  GLVertexShaderEXTState& def = gc->vertexShaderEXT;
  w->written = 0;
  uploadItems(hwc, w, kFfItemEnv, w->bindings.envUsed, limitOf(gc->limits.maxProgramEnvParameters[0]),
              def.invariantValues, def.invariantChanged);
  // The changes of invariants this shader does not use are cleared too. A shader bound later does
  // not need them, because its binding uploads all of its invariants.
  std::memset(def.invariantChanged, 0, sizeof def.invariantChanged);
  if (w->written) hwc->vertexStageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcUploadLocalConstantsEXT(GLContext* gc, HwContext* hwc, GLVertexShaderEXT* shader) {
  if (!shader || !shader->writer) return;
  FfExtShaderWriter* w = shader->writer;
  w->written = 0;
  uploadItems(hwc, w, kFfItemLocal, w->bindings.localUsed,
              limitOf(gc->limits.maxProgramLocalParameters[0]), shader->localValues,
              shader->localChanged);
  // Cleared after the upload has read the bits; a later binding of this shader loads all its used
  // local constants regardless.
  std::memset(shader->localChanged, 0, sizeof shader->localChanged);
  if (w->written) hwc->vertexStageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcWriteBoundStateConstantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w,
                                          bool full) {
  FfStateBindings* b = &w->bindings;
  FfConstantFile* file = &hwc->vertexConstantFile;
  w->written = 0;
  if (b->usesState) __glQ7ExcWriteBoundStateConstants(gc, hwc, b, file, &w->written, full);
  if (b->usesFogPointDepth) {
    // The fog colour is written as stored, never clamped: the shared writer
    // skips it and it is stored here.
    const int32_t fogSlot = b->slot[kFfItemFogColor];
    // Hides the fog colour from the shared writer for the length of one call. The slot must be
    // restored right after it, or the colour would lose its register for later draws.
    b->slot[kFfItemFogColor] = -1;
    __glQ7ExcWriteFogPointDepthConstants(gc, hwc, b, file, &w->written, full);
    b->slot[kFfItemFogColor] = fogSlot;
    // Outside a full write the colour is stored only when its GL state is marked dirty, and only
    // if the shader binds it.
    if ((b->miscWord & 0x1) &&
        (full || (gc->state.pendingDirty.words[kGLDirtyRaster] & kGLDirtyFogColor)))
      storeSlot(hwc, w, fogSlot, gc->state.fog.color);
  }
}

void __glQ7ExcWritePendingProductsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w) {
  const FfStateBindings* b = &w->bindings;
  FfConstantFile* file = &hwc->vertexConstantFile;
  if (hwc->pendingProducts & 0x1)
    __glQ7ExcWriteMvpMatrixConstants(gc, hwc, b, b->matrixWord, file, &w->written);
  if (hwc->pendingProducts & 0x2) {
    // The loop ends after the highest pending light: a mask of binary 101 visits lights 0, 1 and
    // 2, and stops at 3 because nothing is left after the shift.
    const uint32_t lights = b->lightCount < kFfItemLights ? b->lightCount : kFfItemLights;
    for (uint32_t n = 0; n < lights && (hwc->pendingLightMask >> n) != 0; ++n)
      __glQ7ExcWriteLightProductConstants(gc, hwc, b, b->productWords[n], file, &w->written, n);
  }
  hwc->pendingProducts = 0;
}

void __glQ7ExcSetExtTexCoordKey(HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  // Replaces the low 24 bits of the layout and keeps the top byte. The dirty mark makes the
  // changed key visible to the fragment state.
  f.key.coordLayout = (f.key.coordLayout & 0xFF000000u) | 0x924924u;
  f.dirty = 1;
}

void __glQ7ExcValidateVertexShaderStateEXT(GLContext* gc, uint32_t dirty) {
  HwContext* hwc = hwdev::hwOf(gc);
  GLVertexShaderEXT* shader = gc->vertexShaderEXT.bound;
  if (!hwc || !shader || !shader->writer) return;
  FfExtShaderWriter* w = shader->writer;
  // A new binding loads every used constant in full, so the two partial uploads below would add
  // nothing and are skipped.
  if (dirty & 0x1800) {
    __glQ7ExcBindVertexShaderEXT(gc, hwc, w);
    __glQ7ExcUploadVertexShaderConstantsEXT(gc, hwc, w);
    __glQ7ExcSetExtTexCoordKey(hwc);
    return;
  }
  if (dirty & 0x40) __glQ7ExcUploadInvariantsEXT(gc, hwc, w);
  if (dirty & 0x100) __glQ7ExcUploadLocalConstantsEXT(gc, hwc, shader);
}

void __glQ7ExcInitDefaultVertexShaderEXT(GLContext* gc) {
  // The default shader has no writer yet at first, so this call allocates one and sets up its
  // token buffer.
  __glQ7ExcValidateVertexShaderEXT(gc, &gc->vertexShaderEXT.defaultShader);
}

void __glQ7ExcFreeDefaultVertexShaderEXT(GLContext* gc) {
  GLVertexShaderEXTState& def = gc->vertexShaderEXT;
  __glQ7ExcDeleteVertexShaderEXT(gc, &def.defaultShader);
  // The default shader is a member of the context state and is not freed itself, but without its
  // writer it must not stay bound.
  if (def.bound == &def.defaultShader) def.bound = nullptr;
}
