// The instruction encoder of the link: one instruction record becomes one
// instruction of the stage's token program (two for a vector move that
// crosses a register boundary). Each operand is turned into a register
// reference, then into an operand description, then into tokens; constants
// become words of the stage's immediate-constant pool.
#include <array>
#include <cstring>

#include "fe/infrastructure.h"
#include "gl/stage_codes.h"
#include "interface/link.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"
#include "interface/varyings.h"

namespace {

// Encodes one instruction record by way of EncodeInstruction, which picks the opcode first
// (rtl_code_to_ms_code may rewrite the record's operands), writes the opcode token with length 0,
// then the operands in order, and at last patches in the length. GetMsRegForOp resolves an operand
// to a register reference, _CombineReg_SM40 turns that into a description, and EncodeOperand
// settles its component selection before the tokens go out. The thread state carries what these
// steps share: the operand scratch, the constant pool, the register bases and splitMoveOffset,
// which has to be zero outside EncodeSplitMove. A failed step answers false or UINT32_MAX, and
// EncodeInstruction then takes back the tokens written.
compiler_thread_state* state() { return current_compiler_thread_state(); }

// ---- Machine modes.
struct ModeInfo {
  // Divided by 4 this gives the component count, so modes of one or two bytes count as zero
  // components.
  uint8_t size;  // bytes
  uint8_t cls;
};
constexpr uint32_t kModeCount = 39;
constexpr std::array<ModeInfo, kModeCount> kModes = {{
    {0, 0},   {0, 0},   {4, 1},   {1, 2},   {1, 2},   {2, 2},   {4, 2},   {4, 2},
    {8, 2},   {16, 2},  {4, 4},   {4, 4},   {8, 5},   {12, 5},  {16, 5},  {8, 10},
    {12, 10}, {16, 10}, {32, 11}, {32, 11}, {32, 11}, {48, 11}, {48, 11}, {48, 11},
    {64, 11}, {64, 11}, {64, 11}, {8, 12},  {12, 12}, {16, 12}, {32, 13}, {32, 13},
    {32, 13}, {48, 13}, {48, 13}, {48, 13}, {64, 13}, {64, 13}, {64, 13},
}};

// ---- Operation codes of the records the encoder reads by number.
constexpr uint16_t kRtlTextureFirst = 193;  // ld
constexpr uint16_t kRtlResinfo = 194;
constexpr uint16_t kRtlTextureLast = 209;
constexpr uint16_t kFramePointer = 20;  // base register of the function's stack slots
constexpr uint32_t kFirstPseudoRegister = 24;

// Both ends count. Inside the range, operand 2 is a sampler that is written twice; outside it, a
// sampler operand turns into a constant holding its slot number.
bool textureCode(uint32_t code) { return code >= kRtlTextureFirst && code <= kRtlTextureLast; }

// ---- The opcode table.
// How the opcode is chosen: one opcode, or by the modes of the operands
// (integer first, then double, then float).
enum class Pick : uint8_t {
  kFixed,
  kSources,  // source 2 or source 1
  kMove,     // source 1 or the destination, double only
};
// The second destination and the rewrites an opcode asks for.
enum class Extra : uint8_t {
  kNone,
  kNullFirst,      // the destination becomes the null register, X the result
  kNullSecond,     // X is the null register
  kIntNullFirst,   // kNullFirst for the integer form only
  kIntNullSecond,  // kNullSecond for the integer form only
  kNegateSource2,
  kAbsSource1,
};
// One row per operation code. Fixed rows hold the same opcode in the three columns, which lets
// rtl_code_to_ms_code start from the float column whatever the pick is.
struct OpRow {
  uint16_t code;
  uint16_t integer;  // kFixed: the opcode
  uint16_t dbl;
  uint16_t flt;
  Pick pick;
  Extra extra;
};
constexpr OpRow fixed(uint16_t code, uint16_t op, Extra e = Extra::kNone) {
  return {code, op, op, op, Pick::kFixed, e};
}
// For example, code 64 encodes as opcode 30 when a source has mode 6 (integer), as 191 with mode
// 11 (double) and as 0 with mode 10 (neither).
constexpr OpRow bySources(uint16_t code, uint16_t i, uint16_t d, uint16_t f,
                          Extra e = Extra::kNone) {
  return {code, i, d, f, Pick::kSources, e};
}

// The order of the rows is free, since kOpRowIndex finds a row by its code. Two rows with one code
// would leave the later one in force.
constexpr OpRow kOpRows[] = {
    fixed(9, 44),
    {kRtlMove, 54, 199, 54, Pick::kMove, Extra::kNone},
    fixed(23, 4),
    fixed(24, 62),
    fixed(47, 31),
    fixed(48, 3),
    fixed(49, 18),
    fixed(50, 21),
    fixed(51, 7),
    fixed(52, 2),
    fixed(53, 48),
    fixed(54, 22),
    fixed(55, 76),
    fixed(56, 6),
    fixed(57, 23),
    fixed(59, 10),
    fixed(58, 9),
    fixed(60, 19),
    fixed(61, 20),
    fixed(62, 13),
    bySources(64, 30, 191, 0),
    fixed(65, 30),
    bySources(66, 30, 191, 0, Extra::kNegateSource2),
    bySources(69, 38, 194, 56, Extra::kIntNullFirst),
    fixed(71, 81, Extra::kNullFirst),
    bySources(72, 547, 210, 14, Extra::kIntNullSecond),
    fixed(79, 78, Extra::kNullSecond),
    fixed(75, 15),
    fixed(76, 16),
    fixed(77, 17),
    fixed(78, 518),
    fixed(81, 1),
    fixed(82, 60),
    fixed(83, 87),
    fixed(84, 59),
    fixed(85, 25),
    fixed(86, 26),
    fixed(95, 47),
    fixed(87, 27),
    fixed(88, 28),
    fixed(92, 43),
    fixed(93, 86),
    fixed(89, 202),
    fixed(94, 201),
    fixed(96, 514),
    fixed(97, 515),
    fixed(98, 516),
    fixed(99, 517),
    fixed(100, 522),
    fixed(101, 523),
    fixed(102, 524),
    fixed(103, 525),
    fixed(104, 520),
    fixed(105, 528),
    fixed(106, 548),
    fixed(107, 549),
    fixed(108, 77, Extra::kNullSecond),
    fixed(109, 77, Extra::kNullFirst),
    fixed(110, 41),
    fixed(112, 42),
    fixed(113, 85),
    bySources(115, 37, 193, 51),
    bySources(116, 36, 192, 52),
    fixed(117, 84),
    fixed(118, 83),
    bySources(125, 39, 198, 57),
    bySources(126, 32, 195, 24),
    bySources(127, 33, 196, 29),
    bySources(130, 34, 197, 49),
    fixed(131, 80),
    fixed(134, 79),
    fixed(156, 54, Extra::kAbsSource1),
    fixed(157, 75),
    fixed(158, 68),
    fixed(159, 526),
    fixed(160, 527),
    bySources(187, 35, 211, 50),
    fixed(188, 35),
    fixed(189, 82),
    fixed(190, 521),
    fixed(191, 519),
    {192, 55, 200, 55, Pick::kMove, Extra::kNone},
    fixed(193, 45),
    fixed(194, 61),
    fixed(195, 69),
    fixed(196, 70),
    fixed(197, 71),
    fixed(198, 74),
    fixed(199, 72),
    fixed(200, 73),
    fixed(201, 530),
    fixed(202, 529),
    fixed(203, 531),
    fixed(204, 109),
    fixed(205, 126),
    fixed(206, 127),
    fixed(207, 128),
    fixed(208, 550),
    fixed(209, 551),
    fixed(210, 64),
    fixed(211, 65),
    fixed(212, 66),
    fixed(213, 67),
    fixed(214, 11),
    fixed(215, 12),
    fixed(216, 131),
    fixed(217, 130),
    fixed(218, 123),
    fixed(219, 125),
    fixed(220, 122),
    fixed(221, 124),
};
// One more than the highest code in kOpRows. A row with a larger code would index past the array
// below during constant evaluation and stop the build, so raise this together with the table.
constexpr uint32_t kOpCodeLimit = 222;
constexpr uint8_t kNoRow = 0xFF;
// Row of each operation code, kNoRow for codes outside the table.
constexpr std::array<uint8_t, kOpCodeLimit> kOpRowIndex = [] {
  std::array<uint8_t, kOpCodeLimit> index{};
  for (uint8_t& i : index) i = kNoRow;
  for (size_t r = 0; r < std::size(kOpRows); ++r) index[kOpRows[r].code] = uint8_t(r);
  return index;
}();
// Row numbers are stored in a byte and 0xFF means no row, so the table has to stay below 255 rows.
static_assert(std::size(kOpRows) < kNoRow);

// ---- Resource dimensions by sampler kind.
constexpr uint32_t kSamplerKinds = 42;
constexpr std::array<uint8_t, kSamplerKinds> kResourceDims = {
    2,  3,  5,  6,              // 0-3: 1D, 2D, 3D, cube
    2,  3,                      // 4-5: 1D, 2D shadow
    11, 11,                     // 6-7: rectangle
    7,  8,  7,  8,              // 8-11: 1D and 2D arrays, plain and shadow
    6,                          // 12: cube shadow
    2,  3,  5,  6,  11, 7,  8,  // 13-19: integer forms
    2,  3,  5,  6,  11, 7,  8,  // 20-26: unsigned forms
    1,  1,  1,                  // 27-29: buffer
    4,  9,  4,  9,  4,  9,      // 30-35: 2D multisample and its array
    10, 10, 10, 10, 10, 10,     // 36-41: cube array
};

// Vertices of the geometry input primitive by its code (gl_VerticesIn).
constexpr std::array<uint32_t, 7> kPrimitiveVertices = {1, 2, 0, 4, 3, 0, 6};

// ---- Register references.

// Swizzle of n components from component k: selectors k, k + 1, ... padded
// by repeating the last (selectors past w wrap, as stray components).
uint32_t swizzleOf(uint32_t n, uint32_t k) {
  // Two components from y (n = 2, k = 1) give the selectors y, z, z, z, which is 0xA9. Three from
  // z give z, w, x, x: the x is a stray, and for a split move the second move writes that
  // component again.
  uint32_t swizzle = 0;
  uint32_t last = k & 3;
  for (uint32_t i = 0; i < 4; ++i) {
    // With n = 0 this branch is not taken and the four selectors stay at k, so a mode smaller than
    // four bytes still names its one component.
    if (i < n) last = (k + i) & 3;
    swizzle |= last << (2 * i);
  }
  return swizzle;
}
uint32_t maskOf(uint32_t n, uint32_t k) {
  uint32_t mask = 0;
  // Stops at w where swizzleOf wraps: three components from z give 0xC, that is z and w.
  for (uint32_t i = 0; i < n && k + i < 4; ++i) mask |= 1u << (k + i);
  return mask;
}
uint32_t componentsOf(uint32_t mode) { return ms_mode_size(mode) / 4; }
// Components of a mode less those a split move has already written.
uint32_t componentsAfterSplit(uint32_t mode, uint32_t split) {
  uint32_t n = componentsOf(mode);
  // A 12-byte mode after a split of 8 bytes leaves 3 - 2 = 1 component. The comparison keeps the
  // unsigned subtraction from wrapping when the first move covered the whole value.
  return n > split / 4 ? n - split / 4 : 0;
}

// Splits a byte address into a 16-byte register and a component. Address 40 with n = 2 gives
// register 2, selectors z, w, w, w and mask 0xC. The count follows from n alone, so a 64-byte mode
// (n = 16) covers 4 registers.
void setAddress(ms_RegRef* ref, uint32_t address, uint32_t n) {
  uint32_t k = (address % 16) / 4;
  ref->reg = (address / 16) & 0xFFFFF;
  ref->count = (n + 3) / 4;
  ref->swizzle = swizzleOf(n, k);
  ref->mask = maskOf(n, k);
}

// Starts as a four-component swizzled operand with dimension 0. The caller has to set type and
// dimension, because GenerateCombineReg_Helper_SM40 accepts dimension 0 for just three operand
// types.
ms_RegRef freshReference(uint32_t modifier) {
  ms_RegRef ref{};
  ref.components = kMsComp4;
  ref.selection = kMsSelectSwizzle;
  ref.modifier = modifier;
  ref.registerOffset = kMsOffsetUnset;
  return ref;
}

// A reference on the collected heap; null (a fault) when it cannot be had.
ms_RegRef* newReference() {
  // The block is cleared and belongs to the collected heap, so no caller frees it. The fault is
  // recorded here, and callers simply pass the failure on.
  auto* r = static_cast<ms_RegRef*>(gc_alloc_cleared_object(sizeof(ms_RegRef)));
  if (!r) link_fault("GetMsRegForOp", "no memory for a register reference");
  return r;
}

// A temporary register (pseudo register `number`) of `mode`, at `extra`
// bytes into it.
ms_RegRef temporary(uint32_t number, uint32_t mode, uint32_t extra, uint32_t split) {
  compiler_thread_state* s = state();
  ms_RegRef ref = freshReference(0);
  ref.type = kMsTemp;
  ref.dimension = 1;
  // Pseudo registers start at number 24 and take 16 bytes apiece. With a temp base of 0, number 26
  // and 4 extra bytes give address 36, which is register 2, component y. A split moves the address
  // on by the bytes the first move covered.
  uint32_t address = split + s->codegen.tempBase + (number - kFirstPseudoRegister) * 16 + extra;
  setAddress(&ref, address, componentsAfterSplit(mode, split));
  return ref;
}

// The pool constant at word position p, read as one component.
bool poolReference(ms_RegRef* ref, uint32_t position, uint32_t n) {
  // The pool functions answer UINT32_MAX after recording their fault, so nothing more is reported
  // here.
  if (position == UINT32_MAX) return false;
  ref->type = kMsImmediateConstantBuffer;
  ref->dimension = 1;
  // Four words make one register: word 6 is register 1, component z. Vectors start at a multiple
  // of 4, so their n components stay within one register.
  ref->reg = position / 4;
  ref->count = 1;
  ref->swizzle = swizzleOf(n, position % 4);
  ref->mask = maskOf(n, position % 4);
  return true;
}

// The constant-buffer number in bits 8-11 of the primary word; it becomes index 0 of a
// two-dimensional operand.
uint32_t regBuffer(const sl_RegDesc* d) { return (d->primary >> kRegBufferShift) & 0xF; }
// In bytes, not registers: callers divide by 16 for the register and use the remainder for the
// component.
uint32_t regOffset(const sl_RegDesc* d) { return d->primary >> kRegOffsetShift; }
// The index dimension sits above the 16-bit register count in the assigned word.
uint32_t regDimension(const sl_RegDesc* d) { return (d->primaryAssigned >> 16) & 3; }

// The byte offset of element t inside a descriptor's compacted layout.
bool compacted(const sl_RegDesc* d, uint32_t t, uint32_t* offset) {
  // UINT32_MAX means that the layout has no place for t. It is turned into a plain failure so that
  // it cannot enter the address sums of the callers.
  uint32_t c = GetCompactedOffset(d, t);
  if (c == UINT32_MAX) return false;
  *offset = c;
  return true;
}

// A member of an instance array is resolved per element: an offset into
// a later element wraps into the element the descriptor stands for.
uint32_t wrappedSymbolOffset(const rtl_unit_dump* unit, const sl_RegDesc* d, uint32_t t) {
  uint32_t root = d->layout.size;
  // Offsets inside the descriptor's own layout need no wrapping. The root == 0 test also protects
  // the remainder below from a division by zero.
  if (root == 0 || t < root || d->symbolIndex < 0) return t;
  const rtl_symbol_record* sym =
      rtl_unit_symbol(unit, rtl_unit_dump_size(unit), uint32_t(d->symbolIndex));
  if (!sym) return t;
  bool member = rtl_get(sym->prefix, kPrefixBlockMember) != 0;
  bool array = rtl_type_get(sym->type, kTypeArrayCount) != 0;
  bool larger = rtl_type_get(sym->type, kTypeSize) > t;
  // The offset wraps when the symbol is a block member, has an array type and is larger than t.
  // With a layout of 32 bytes and a symbol of 96, t = 40 becomes 8, the same member in the element
  // this descriptor covers.
  return member && array && larger ? t % root : t;
}

// Resolves four kinds of access: stack slots (base register 20), a symbol reached through another
// base register, a symbol at a constant offset, and a vertex input whose vertex is a constant or
// sits in a register. The first two need no descriptor from the caller; the others fail without
// one. It may rewrite the operand's symbolOffset.
bool memoryReference(const rtl_unit_dump* unit, ms_RegRef* ref, rtl_operand_descriptor* o,
                     sl_RegDesc* d, const ms_OperandContext* context) {
  compiler_thread_state* s = state();
  rtl_operand_sub_record& sub = o->sub[0];
  uint32_t cls = rtl_access_class(*o);
  uint32_t c = sub.registerOffset;
  uint32_t t = sub.symbolOffset;
  uint32_t n = componentsOf(o->mode);

  // The function's stack slots live in indexable temporary array 0, so index 0 is the array and
  // index 1 the register in it.
  if (cls == kAccessMemoryRegister && sub.value == kFramePointer) {
    ref->type = kMsIndexableTemp;
    ref->firstIndex = 0;
    ref->dimension = 2;
    if (sub.indexRegister == kNoIndexRegister) {
      setAddress(ref, s->codegen.indexableTempBase + c, n);
      return true;
    }
    // The constant offset is divided: c = 40 puts 8 bytes into the component here, and the
    // remaining 2 registers go into registerOffset below, which indexPart adds to the register as
    // the immediate part.
    setAddress(ref, s->codegen.indexableTempBase + c % 16, n);
    ms_RegRef* index = newReference();
    if (!index) return false;
    *index = freshReference(0);
    index->type = kMsTemp;
    index->dimension = 1;
    // Same mapping from pseudo register to temporary as in temporary(), done in whole registers.
    // Swizzle 0 reads the index from component x.
    index->reg = (s->codegen.tempBase / 16 + sub.indexRegister - kFirstPseudoRegister) & 0xFFFFF;
    index->count = 1;
    index->swizzle = 0;
    index->mask = 1;
    index->registerOffset = int32_t(c / 16);
    ref->relative = index;
    return true;
  }
  if (cls == kAccessMemoryRegister) {
    // The caller's descriptor is not used here; the symbol is looked up by the id the operand
    // carries.
    sl_RegDesc* found = find_reg_from_id(unit, int32_t(o->memorySymbol), 0);
    if (!found) {
      link_fault("GetMsRegForOp", "no descriptor for symbol %u of a register-based operand",
                 o->memorySymbol);
      return false;
    }
    uint32_t file = reg_file_of(found->primary);
    // Inputs of vertex and fragment stages have a single index. Other files, and inputs of the
    // remaining stage kinds, take the buffer number as index 0.
    bool oneDimensional =
        (unit->shaderKind == kShaderKindVertex || unit->shaderKind == kShaderKindFragment) &&
        file == kMsInput;
    ref->type = file;
    ref->firstIndex = regBuffer(found);
    ref->dimension = oneDimensional ? 1 : 2;
    ref->reg = c / 16;
    ref->count = (n + 3) / 4;
    ref->swizzle = swizzleOf(n, (c / 4) % 4);
    ref->mask = maskOf(n, (c / 4) % 4);
    ms_RegRef* base = newReference();
    if (!base) return false;
    *base = temporary(sub.value, sub.mode, 0, 0);
    // temporary() leaves this unset, which indexPart counts as -1. Zero keeps the immediate part
    // at c / 16 and adds the base register to it.
    base->registerOffset = 0;
    ref->relative = base;
    return true;
  }
  if (cls != kAccessMemorySymbol && cls != kAccessVertexConstant && cls != kAccessVertexRegister) {
    link_fault("GetMsRegForOp", "memory operand of class %u", cls);
    return false;
  }
  if (!d) {
    link_fault("GetMsRegForOp", "memory operand of class %u without a descriptor", cls);
    return false;
  }
  uint32_t file = reg_file_of(d->primary);
  if (cls == kAccessMemorySymbol) {
    // Outside a texture operation a sampler stands for its slot number, which is read from the
    // constant pool. Without a layout number the slot is the register: byte offset 32 with t = 16
    // gives slot 3.
    if (file == kMsSampler && context->notTexture) {
      uint32_t slot = (d->layoutId & kLayoutIdDescriptor)
                          ? (d->layoutId >> kLayoutIdNumberShift) & 0x3F
                          : (regOffset(d) + t) / 16;
      return poolReference(ref, ms_pool_scalar(slot), 1);
    }
    if (file == kMsImmediateConstantBuffer) {
      uint32_t primitive = s->codegen.geometryInputPrimitive;
      // Code 3 gives 4 vertices. A primitive code past the end of the table gives 0 instead of
      // reading outside it.
      uint32_t vertices = primitive < kPrimitiveVertices.size() ? kPrimitiveVertices[primitive] : 0;
      return poolReference(ref, ms_pool_scalar(vertices), 1);
    }
    t = wrappedSymbolOffset(unit, d, t);
    // The wrapped offset is stored back because encodeInstruction reads it from the operand again
    // when it checks whether a move crosses a register boundary.
    sub.symbolOffset = uint16_t(t);
    uint32_t offset;
    if (!compacted(d, t, &offset)) return false;
    // Zero except while EncodeSplitMove writes the second half of a move. It then skips the bytes
    // already moved, which lands in the next register, and reduces the component count to match.
    uint32_t split = s->work.splitMoveOffset;
    ref->type = file;
    ref->dimension = regDimension(d);
    ref->firstIndex = regBuffer(d);
    setAddress(ref, offset + regOffset(d) + split, componentsAfterSplit(o->mode, split));
    return true;
  }
  ref->type = file;
  ref->dimension = regDimension(d);
  // gl_in's members sit in the registers the link gave them, whether the
  // vertex is a number or in a register; other inputs at their compacted
  // offsets.
  uint32_t address;
  // The name may be null, so it is tested before the comparison.
  if (file == kMsInput && d->layout.name && std::strcmp(d->layout.name, "gl_in") == 0) {
    uint32_t reg, component;
    if (!PerVertexInputRegister(&d->layout, t, &reg, &component)) {
      link_fault("GetMsRegForOp", "gl_in member at byte %u", t);
      return false;
    }
    // The component is folded back into a byte address so that setAddress can treat both cases
    // alike.
    address = reg * 16 + component * 4;
  } else {
    uint32_t offset;
    if (!compacted(d, t, &offset)) return false;
    address = offset + regOffset(d);
  }
  setAddress(ref, address, n);
  if (cls == kAccessVertexConstant) {
    // The vertex number is index 0, a field of 4 bits.
    ref->firstIndex = rtl_sub_constant(sub) & 0xF;
    return true;
  }
  // A vertex number in a register becomes index 0 as a relative operand, leaving index 1 to name
  // the input register.
  ms_RegRef* vertex = newReference();
  if (!vertex) return false;
  *vertex = temporary(sub.value, sub.mode, 0, 0);
  vertex->registerOffset = int32_t(sub.registerOffset / 16);
  ref->relativeFirst = vertex;
  return true;
}

// ---- Operand descriptions.

// Index part of a register with an optional relative register; the bound
// check applies to one-dimensional operands.
bool indexPart(ms_OperandDesc* description, int slot, uint32_t reg, uint32_t count,
               const ms_RegRef* relative, bool checkBound, uint32_t* rep) {
  // Without a relative register the index is a plain immediate.
  if (!relative) {
    description->index[slot].immediate = reg;
    *rep = kMsIndexImm32;
    return true;
  }
  // An unset offset counts as -1, so register 0 gives -1, which marks an index without an
  // immediate part. With register 4 and an offset of 2 the immediate is 6. The sum is signed and
  // 64 bits wide so that -1 can be told from a large register number.
  int64_t immediate =
      int64_t(reg) + (relative->registerOffset == kMsOffsetUnset ? -1 : relative->registerOffset);
  // The immediate has to fall inside the registers the operand covers: register 4 with a count of
  // 2 admits 4 and 5, and 6 is a fault.
  if (immediate != -1 && checkBound && immediate >= int64_t(reg) + count) {
    link_fault("GenerateCombineReg_Helper_SM40", "relative index %lld past register %u + %u",
               static_cast<long long>(immediate), reg, count);
    return false;
  }
  auto* inner = static_cast<ms_OperandDesc*>(gc_alloc_cleared_object(sizeof(ms_OperandDesc)));
  if (!inner) {
    link_fault("GenerateCombineReg_Helper_SM40", "no memory for a relative operand");
    return false;
  }
  // The index register is an operand of its own and may itself be indexed, as with a sampler index
  // kept in an array; the recursion ends at a reference without a relative part.
  if (!GenerateCombineReg_Helper_SM40(inner, relative, 0)) return false;
  description->index[slot].relative = inner;
  if (immediate == -1) {
    *rep = kMsIndexRelative;
  } else {
    description->index[slot].immediate = uint32_t(immediate);
    *rep = kMsIndexImm32Relative;
  }
  return true;
}

}  // namespace

// ---- Modes.
uint32_t ms_mode_size(uint32_t mode) { return mode < kModeCount ? kModes[mode].size : 0; }
// A mode outside the table reads as class 0, and ms_mode_size gives it size 0, so no caller has to
// check the range first.
uint32_t ms_mode_class(uint32_t mode) { return mode < kModeCount ? kModes[mode].cls : 0; }
// Tests mode numbers rather than classes: mode 3 has the same size and class as mode 4 but does
// not count as integer.
bool ms_mode_integer(uint32_t mode) {
  return (mode >= 4 && mode <= 9) || (mode >= 12 && mode <= 14);
}
// Mode 11 has the size and class of mode 10, so the mode number is what separates double from
// float here.
bool ms_mode_double(uint32_t mode) { return mode == 11 || (mode >= 27 && mode <= 29); }

// ---- The immediate-constant pool.
namespace {

constexpr uint32_t kPoolGrowth = 16;
// Register numbers have 20 bits, so the pool holds at most this many words.
constexpr uint32_t kPoolWordLimit = 0x100000 * 4;

bool poolRoom(ms_ConstantPool* pool, uint32_t words, const char* function) {
  // Checked before the capacity is computed, which also keeps the growth loop from overflowing.
  if (words > kPoolWordLimit) {
    link_fault(function, "immediate-constant pool of %u words", words);
    return false;
  }
  if (words <= pool->capacity) return true;
  // Grows in steps of 16 words: a full pool of 16 that needs 17 gets 32.
  uint32_t capacity = pool->capacity;
  while (capacity < words) capacity += kPoolGrowth;
  auto* grown = static_cast<uint32_t*>(gc_alloc_cleared_object(size_t(capacity) * 4));
  if (!grown) {
    link_fault(function, "no memory for %u pool words", capacity);
    return false;
  }
  if (pool->words) {
    // The old block is copied and freed after the new one has been obtained, so a failed
    // allocation leaves the pool as it was.
    std::memcpy(grown, pool->words, size_t(pool->count) * 4);
    gc_free_object(pool->words);
  }
  pool->words = grown;
  pool->capacity = capacity;
  return true;
}

}  // namespace

uint32_t ms_pool_scalar(uint32_t value) {
  ms_ConstantPool* pool = &state()->codegen.pool;
  // Words are compared as bits, so 0.0 and -0.0 take separate words, while an integer and a float
  // with the same bits share one. A match inside a stored vector is good too, because a scalar can
  // read any component.
  for (uint32_t i = 0; i < pool->count; ++i)
    if (pool->words[i] == value) return i;
  if (!poolRoom(pool, pool->count + 1, "ms_pool_scalar")) return UINT32_MAX;
  pool->words[pool->count] = value;
  return pool->count++;
}

uint32_t ms_pool_vector(const uint32_t* values, uint32_t count) {
  if (count == 0 || count > 4) {
    link_fault("ms_pool_vector", "constant vector of %u words", count);
    return UINT32_MAX;
  }
  ms_ConstantPool* pool = &state()->codegen.pool;
  // Looks at register starts alone, since a vector has to be readable from component x of one
  // register. Scalars that happen to stand there in the right order match as well.
  for (uint32_t p = 0; p + count <= pool->count; p += 4)
    if (std::memcmp(pool->words + p, values, size_t(count) * 4) == 0) return p;
  // Rounds up to the next register: with 5 words in the pool a vector goes to word 8, and three
  // values bring the count to 11. The skipped words then lie below the count and become part of
  // what ms_pool_scalar searches.
  uint32_t position = (pool->count + 3) & ~3u;
  if (!poolRoom(pool, position + count, "ms_pool_vector")) return UINT32_MAX;
  std::memcpy(pool->words + position, values, size_t(count) * 4);
  pool->count = position + count;
  return position;
}

// ---- Operand descriptions.

bool GenerateCombineReg_Helper_SM40(ms_OperandDesc* description, const ms_RegRef* reference,
                                    int32_t offset) {
  *description = ms_OperandDesc{};
  // Operands with no component or one component have no selector field to fill, so their swizzle
  // is left out of the token.
  uint32_t selector = reference->components == kMsComp4 ? reference->swizzle : 0;
  uint32_t reps[2] = {0, 0};
  uint32_t reg = uint32_t(int64_t(reference->reg) + offset);
  switch (reference->dimension) {
    case 0:
      // These three types name a single register, so they have no index; any other type with
      // dimension 0 was not filled in properly.
      if (reference->type != kMsInputPrimitiveId && reference->type != kMsOutputDepth &&
          reference->type != kMsNull) {
        link_fault("GenerateCombineReg_Helper_SM40", "operand type %u without an index",
                   reference->type);
        return false;
      }
      break;
    case 1:
      if (!indexPart(description, 0, reg, reference->count, reference->relative, true, &reps[0]))
        return false;
      break;
    case 2:
      if (reference->relativeFirst) {
        auto* vertex =
            static_cast<ms_OperandDesc*>(gc_alloc_cleared_object(sizeof(ms_OperandDesc)));
        if (!vertex) {
          link_fault("_CombineReg_SM40", "no memory for a relative vertex index");
          return false;
        }
        if (!GenerateCombineReg_Helper_SM40(vertex, reference->relativeFirst, 0)) return false;
        // Index 0 is written as an immediate of 0 plus the vertex register.
        description->index[0].immediate = 0;
        description->index[0].relative = vertex;
        reps[0] = kMsIndexImm32Relative;
      } else {
        description->index[0].immediate = reference->firstIndex & 0xF;
      }
      // The bound is not checked here because count holds the registers of this one access, not
      // the size of the array being indexed.
      if (!indexPart(description, 1, reg, reference->count, reference->relative, false, &reps[1]))
        return false;
      break;
    default:
      link_fault("GenerateCombineReg_Helper_SM40", "index dimension %u", reference->dimension);
      return false;
  }
  description->token = ms_operand_token(reference->components, reference->selection, selector,
                                        reference->type, reference->dimension, reps[0], reps[1]);
  // Bit 31 announces the extended token, whose low bits are 1 with the modifier from bit 6 up:
  // negate gives 0x41 and absolute value 0x81.
  if (reference->modifier) {
    description->token |= kMsExtendedBit;
    description->extended = 1u | (reference->modifier & 0xFF) << 6;
  }
  return true;
}

bool _CombineReg_SM40(ms_OperandDesc* description, const ms_RegRef* reference) {
  // EncodeOperand derives select-one from the swizzle after this step, so a reference that already
  // carries it would have its selector misread as a swizzle.
  if (reference->selection == kMsSelectOne) {
    link_fault("_CombineReg_SM40", "select-one selection while building");
    return false;
  }
  if (reference->dimension > 2) {
    link_fault("_CombineReg_SM40", "index dimension %u", reference->dimension);
    return false;
  }
  return GenerateCombineReg_Helper_SM40(description, reference, 0);
}

// ---- Register references.

bool GetMsRegForOp(const rtl_unit_dump* unit, ms_RegRef* reference, rtl_operand_descriptor* operand,
                   sl_RegDesc* descriptor, const ms_OperandContext* context) {
  *reference = freshReference(operand->reserved0);
  const rtl_operand_sub_record& sub = operand->sub[0];
  uint32_t split = state()->work.splitMoveOffset;
  switch (operand->kind) {
    case kOperandCodeLabel:
      reference->type = kMsLabel;
      reference->dimension = 1;
      reference->reg = rtl_sub_constant(sub) & 0xFFFFF;
      reference->count = 1;
      reference->swizzle = kMsSwizzleXyzw;
      reference->mask = 0xF;
      return true;
    case kOperandConstInt:
    case kOperandFloat: return poolReference(reference, ms_pool_scalar(rtl_sub_constant(sub)), 1);
    case kOperandConstVector: {
      // For constant vectors the high four bits of accessClass hold the element count, and each
      // element sits in its own sub-record. The limit matches the four-word buffer below.
      uint32_t elements = operand->accessClass >> 4;
      if (elements == 0 || elements > 4) {
        link_fault("GetMsRegForOp", "constant vector of %u elements", elements);
        return false;
      }
      uint32_t words[4];
      for (uint32_t i = 0; i < elements; ++i) words[i] = rtl_sub_constant(operand->sub[i]);
      return poolReference(reference, ms_pool_vector(words, elements), elements);
    }
    case kOperandRegister:
      if (rtl_access_class(*operand) == kAccessDirectRegister) {
        ms_DirectRegister f = ms_direct_register(operand);
        if (f.count != 1) {
          link_fault("GetMsRegForOp", "direct register covering %u registers", f.count);
          return false;
        }
        // The null register has no index and no components, so EncodeOperand leaves its selection
        // bits alone.
        if (f.file == kMsNull) {
          reference->type = kMsNull;
          reference->components = kMsComp0;
          reference->count = 1;
          return true;
        }
        reference->type = f.file;
        reference->reg = f.reg;
        reference->swizzle = f.swizzle & 0xFF;
        reference->mask = f.mask & 0xF;
        reference->dimension = f.dimension;
        reference->firstIndex = f.firstIndex;
        reference->count = 1;
        return true;
      }
      *reference = temporary(sub.value, operand->mode, 0, split);
      // temporary() returns a reference with no modifier, so the operand's negate or absolute
      // value has to be put back after the assignment.
      reference->modifier = operand->reserved0;
      // Has an effect when this register becomes the index of a sampler: indexPart then adds it to
      // the immediate part.
      reference->registerOffset = int32_t(sub.registerOffset / 16);
      return true;
    case kOperandPiece:
      *reference = temporary(sub.value, operand->mode, rtl_operand_piece_offset(*operand), split);
      reference->modifier = operand->reserved0;
      reference->registerOffset = int32_t(sub.registerOffset / 16);
      return true;
    case kOperandMemory: return memoryReference(unit, reference, operand, descriptor, context);
    case kOperandVertexIndexedDump:
    case kOperandVertexIndexed:
      // The dump writes a vertex-indexed symbol with kind 0 (the link's
      // records may carry its RTL code 44); both read like memory of class 6 or 7.
      if (rtl_access_class(*operand) == kAccessVertexConstant ||
          rtl_access_class(*operand) == kAccessVertexRegister)
        return memoryReference(unit, reference, operand, descriptor, context);
      [[fallthrough]];
    default: link_fault("GetMsRegForOp", "operand kind %u", operand->kind); return false;
  }
}

uint32_t get_resource_dim(uint32_t samplerKind) {
  if (samplerKind >= kSamplerKinds) {
    link_fault("get_resource_dim", "sampler kind %u", samplerKind);
    return UINT32_MAX;
  }
  return kResourceDims[samplerKind];
}

// ---- Operands.

uint32_t EncodeOperand(const rtl_unit_dump* unit, rtl_operand_descriptor* operand,
                       sl_RegDesc* descriptor, ms_CodeBuffer* cursor,
                       const ms_OperandContext* context) {
  ms_OperandDesc description{};
  // A bare symbol stands for its address: the register byte offset is written as a 32-bit
  // immediate. The answer 0 is its swizzle, not a failure.
  if (operand->kind == kOperandSymbol) {
    if (!descriptor) {
      link_fault("EncodeOperand", "symbol operand %d without a descriptor",
                 rtl_operand_symbol(*operand));
      return UINT32_MAX;
    }
    uint32_t value = regOffset(descriptor);
    if (!CombineRegIMM32_SM40(&description, &value, 1, 0)) return UINT32_MAX;
    return GetOperandToken_SM40(cursor, &description) ? 0 : UINT32_MAX;
  }

  // The scratch is cleared per operand, so wrapperBuilt tells encodeInstruction about the operand
  // just written and not an earlier one.
  ms_Scratch* scratch = &state()->codegen.scratch;
  *scratch = ms_Scratch{};
  if (!GetMsRegForOp(unit, &scratch->reference, operand, descriptor, context)) return UINT32_MAX;
  ms_RegRef* ref = &scratch->reference;
  if (context->moveSource) {
    // A move of a sampler reached through a register moves its index register.
    if (ref->type == kMsSampler && ref->relative && ref->relative->type == kMsTemp) {
      scratch->relative = *ref->relative;
      ref = &scratch->relative;
    }
    // Source selector i goes to the component the destination writes i-th.
    uint32_t aligned = 0;
    // For a destination y, z (0xA9) and a source x, y (0x54), selector x goes to slot y and
    // selector y to slot z, which gives 0x10. Repeats in the destination swizzle are padding;
    // without the skip a second selector would be combined by OR into a slot already filled.
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t d = (context->destinationSwizzle >> (2 * i)) & 3;
      if (i > 0 && d == ((context->destinationSwizzle >> (2 * (i - 1))) & 3)) continue;
      aligned |= ((ref->swizzle >> (2 * i)) & 3) << (2 * d);
    }
    ref->swizzle = aligned;
  } else if (context->resource && ref->type != kMsSampler) {
    // A sampler index held in a register: the sampler, indexed by it.
    ms_RegRef* inner = newReference();
    if (!inner) return UINT32_MAX;
    *inner = *ref;
    // The wrapper's register stays 0, so the sampler number comes from the index register plus its
    // registerOffset. With the offset unset the index is purely relative.
    scratch->wrapper = freshReference(0);
    scratch->wrapper.type = kMsSampler;
    scratch->wrapper.dimension = 1;
    scratch->wrapper.count = 1;
    scratch->wrapper.swizzle = kMsSwizzleXyzw;
    scratch->wrapper.mask = 0xF;
    scratch->wrapper.relative = inner;
    scratch->wrapperBuilt = true;
    ref = &scratch->wrapper;
  }
  if (!_CombineReg_SM40(&description, ref)) return UINT32_MAX;

  uint32_t token = description.token;
  if ((token & 3) == kMsComp4) {
    uint32_t swizzle = ref->swizzle;
    uint32_t first = swizzle & 3;
    bool one = true;
    uint32_t mask = 0;
    // The write mask comes from the distinct selectors, not from the reference's own mask field. A
    // swizzle of 0xA9 gives mask 6 (y and z), as the repeated z adds nothing.
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t sel = (swizzle >> (2 * i)) & 3;
      mask |= 1u << sel;
      one = one && sel == first;
    }
    // Other files, samplers among them, keep the swizzle form even when the four selectors agree.
    bool selectable = ref->type == kMsTemp || ref->type == kMsInput ||
                      ref->type == kMsIndexableTemp || ref->type == kMsConstantBuffer ||
                      ref->type == kMsImmediateConstantBuffer;
    // Clears the selection mode and selector field, bits 2-11, which were filled in for a swizzle;
    // a destination needs a mask and a one-component source select-one.
    token &= ~0xFFCu;
    if (context->destination)
      token |= kMsSelectMask << 2 | mask << 4;
    else if (selectable && one)
      token |= kMsSelectOne << 2 | first << 4;
    else
      token |= kMsSelectSwizzle << 2 | (swizzle & 0xFF) << 4;
  }
  // Replaces the operand type in bits 12-19 and keeps the index, which lets one sampler register
  // be written as a resource.
  if (context->overrideType) token = (token & ~0xFF000u) | (context->overrideType & 0xFF) << 12;
  description.token = token;
  if (!GetOperandToken_SM40(cursor, &description)) return UINT32_MAX;
  // Swizzles stay within 8 bits, so the answer cannot be mistaken for UINT32_MAX.
  return ref->swizzle;
}

// ---- Opcodes.

uint32_t GetOpecodeControl(const rtl_insn_dump_record* record) {
  // For these operations the control code follows the mode class of the source. A constant without
  // a mode is judged by its operand kind instead, and flag 0x80 on the source rules out code 42
  // for classes 4 and 10.
  switch (record->opcode) {
    case kRtlMove:
    case 99:     // sign
    case 156: {  // abs
      const rtl_operand_descriptor& source = record->operands[1];
      uint32_t cls = ms_mode_class(source.mode);
      bool dynamic = source.flags & 0x80;
      if (((cls == 4 || cls == 10) && !dynamic) ||
          (source.kind == kOperandConst && source.mode == 0))
        return 42;
      if (cls == 2 || cls == 3 || cls == 5 || (source.kind == kOperandConstInt && source.mode == 0))
        return 43;
      return 0;
    }
    case 47: return 3;
    case 48: return 2;
    case kRtlResinfo: return 6;
    default: return 0;
  }
}

uint32_t rtl_code_to_ms_code(ms_Instruction* instruction, rtl_operand_descriptor* extra,
                             bool* extraFlag) {
  rtl_insn_dump_record* r = &instruction->record;
  *extraFlag = false;
  uint32_t code = r->opcode;
  if (code >= kOpCodeLimit || kOpRowIndex[code] == kNoRow) {
    link_fault("rtl_code_to_ms_code", "operation code %u", code);
    return UINT32_MAX;
  }
  const OpRow& row = kOpRows[kOpRowIndex[code]];
  uint32_t opcode = row.flt;
  bool integer = false;
  switch (row.pick) {
    case Pick::kFixed: break;
    case Pick::kSources: {
      uint8_t m2 = r->operands[2].mode, m1 = r->operands[1].mode;
      // One integer source is enough for the integer form, and it wins over a double in the other
      // source.
      if (ms_mode_integer(m2) || ms_mode_integer(m1)) {
        opcode = row.integer;
        integer = true;
      } else if (ms_mode_double(m2) || ms_mode_double(m1)) {
        opcode = row.dbl;
      }
      break;
    }
    case Pick::kMove:
      // The destination counts too, because a double may be moved from a source whose mode does
      // not say so.
      if (ms_mode_double(r->operands[1].mode) || ms_mode_double(r->operands[0].mode))
        opcode = row.dbl;
      break;
  }
  auto nullFirst = [&] {
    *extra = r->operands[0];
    // The result moves to `extra` and its old place becomes the null register. The descriptor goes
    // as well, since it belongs to the result; encodeInstruction has kept its own copy.
    ms_set_null_register(&r->operands[0]);
    instruction->descriptors[0] = nullptr;
    *extraFlag = true;
  };
  auto nullSecond = [&] {
    ms_set_null_register(extra);
    *extraFlag = true;
  };
  switch (row.extra) {
    case Extra::kNone: break;
    case Extra::kNullFirst: nullFirst(); break;
    case Extra::kNullSecond: nullSecond(); break;
    case Extra::kIntNullFirst:
      if (integer) nullFirst();
      break;
    case Extra::kIntNullSecond:
      if (integer) nullSecond();
      break;
    // The modifier travels in the operand's reserved0, from which GetMsRegForOp copies it into the
    // reference.
    case Extra::kNegateSource2: r->operands[2].reserved0 = kMsModifierNegate; break;
    case Extra::kAbsSource1: r->operands[1].reserved0 = kMsModifierAbs; break;
  }
  return opcode;
}

// ---- Instructions.

namespace {

bool patchLength(ms_CodeBuffer* cursor, uint32_t start) {
  // Taken from the buffer after the last operand, so relative operands and an inserted opcode
  // token are counted.
  uint32_t length = cursor->count - start;
  if (length >= kMsLengthLimit) {
    link_fault("EncodeInstruction", "instruction of %u tokens", length);
    return false;
  }
  // Works by OR because the opcode token was written with length 0. Five tokens add 0x05000000,
  // and a length below 128 stays clear of bit 31.
  cursor->tokens[start] |= length << kMsLengthShift;
  return true;
}

bool encodeInstruction(const rtl_unit_dump* unit, ms_Instruction* instruction,
                       ms_CodeBuffer* cursor) {
  compiler_thread_state* s = state();
  rtl_insn_dump_record* r = &instruction->record;
  uint32_t start = cursor->count;
  // Operand 5 is not written as an operand: its constant becomes the sample-controls token after
  // the opcode. Zero means no such token.
  uint32_t offsets = (r->operandMask & 0x20) ? rtl_sub_constant(r->operands[5].sub[0]) : 0;
  uint32_t control = GetOpecodeControl(r);
  rtl_operand_descriptor extra{};
  bool extraFlag = false;
  // Kept before rtl_code_to_ms_code runs, which may clear descriptors[0] when the result becomes
  // the second destination.
  sl_RegDesc* destination = instruction->descriptors[0];
  uint32_t opcode = rtl_code_to_ms_code(instruction, &extra, &extraFlag);
  if (opcode == UINT32_MAX) return false;
  if (!GetOpecodeToken_SM40(cursor, opcode, control, 0, offsets, nullptr, 0, 0)) return false;

  ms_OperandContext context{};
  context.notTexture = !textureCode(r->opcode);
  uint32_t d = kMsSwizzleXyzw;
  if (r->operandMask & 0x01) {
    context.destination = true;
    d = EncodeOperand(unit, &r->operands[0], instruction->descriptors[0], cursor, &context);
    if (d == UINT32_MAX) return false;
    if (extraFlag) {
      // The replaced destination keeps its descriptor.
      sl_RegDesc* extraDescriptor =
          instruction->descriptors[0] != destination ? destination : nullptr;
      // The second destination follows the first at once, ahead of the sources. When it is the
      // null register it has no descriptor.
      d = EncodeOperand(unit, &extra, extraDescriptor, cursor, &context);
      if (d == UINT32_MAX) return false;
    }
    context.destination = false;
  }
  if (r->operandMask & 0x02) {
    // The destination's swizzle lets the source of a move line its selectors up with the written
    // components.
    context.destinationSwizzle = d;
    context.moveSource = r->opcode == kRtlMove;
    if (EncodeOperand(unit, &r->operands[1], instruction->descriptors[1], cursor, &context) ==
        UINT32_MAX)
      return false;
    context.moveSource = false;
    context.destinationSwizzle = 0;
  }
  if (r->operandMask & 0x04) {
    if (context.notTexture) {
      if (EncodeOperand(unit, &r->operands[2], instruction->descriptors[2], cursor, &context) ==
          UINT32_MAX)
        return false;
    } else {
      // A texture operation names its texture and its sampler separately, and the record has one
      // operand for both. It is written first as a resource and then as a sampler; for codes 193
      // and 194 the second one is a resource too.
      context.resource = true;
      context.overrideType = kMsResource;
      if (EncodeOperand(unit, &r->operands[2], instruction->descriptors[2], cursor, &context) ==
          UINT32_MAX)
        return false;
      const ms_Scratch& scratch = s->codegen.scratch;
      if (scratch.wrapperBuilt && scratch.wrapper.relative &&
          scratch.wrapper.relative->type == kMsIndexableTemp) {
        uint32_t dim = get_resource_dim(r->operands[2].flags & 0x3F);
        if (dim == UINT32_MAX) return false;
        // Extended opcode tokens form a chain through bit 31. The new token goes directly after
        // the opcode, so it takes over the bit when a sample-controls token follows. Sampler kind
        // 1 has dimension 3 and gives 0xC2 before that bit.
        bool more = cursor->tokens[start] & kMsExtendedBit;
        cursor->tokens[start] |= kMsExtendedBit;
        ms_insert(cursor, start + 1, 2u | (dim & 0x1F) << 6 | (more ? kMsExtendedBit : 0));
      }
      bool twice = r->opcode == kRtlTextureFirst || r->opcode == kRtlResinfo;
      context.overrideType = twice ? uint32_t(kMsResource) : 0u;
      if (EncodeOperand(unit, &r->operands[2], instruction->descriptors[2], cursor, &context) ==
          UINT32_MAX)
        return false;
      context.resource = false;
      context.overrideType = 0;
    }
  }
  for (int i = 3; i <= 4; ++i) {
    if (!(r->operandMask & (1u << i))) continue;
    if (EncodeOperand(unit, &r->operands[i], instruction->descriptors[i], cursor, &context) ==
        UINT32_MAX)
      return false;
  }
  if (!patchLength(cursor, start)) return false;

  // A vector move from memory that crosses a register boundary gets a
  // second move for the part in the next register.
  const rtl_operand_descriptor& source = r->operands[1];
  const sl_RegDesc* sd = instruction->descriptors[1];
  // The split applies to vectors of 8, 12 or 16 bytes (modes 12-17) read from a symbol. Samplers
  // and the immediate-constant file are left out, because memoryReference turned them into a
  // single pool constant.
  if (r->opcode != kRtlMove || !(r->operandMask & 0x02) || source.kind != kOperandMemory ||
      rtl_access_class(source) != kAccessMemorySymbol || !sd || reg_file_of(sd->primary) == kMsSampler ||
      reg_file_of(sd->primary) == kMsImmediateConstantBuffer || source.mode < 12 || source.mode > 17)
    return true;
  uint32_t offset;
  if (!compacted(sd, source.sub[0].symbolOffset, &offset)) return false;
  uint32_t v = ms_mode_size(source.mode);
  uint32_t w = (offset + regOffset(sd)) % 16;
  // These are the cases where start plus size passes 16 bytes: 8 bytes at 12, 12 bytes at 8 or 12,
  // and 16 bytes at any start but 0.
  if ((v == 8 && w == 12) || (v == 12 && w > 4) || (v == 16 && w != 0))
    return EncodeSplitMove(unit, instruction, cursor, v, w);
  return true;
}

}  // namespace

bool EncodeInstruction(const rtl_unit_dump* unit, ms_Instruction* instruction,
                       ms_CodeBuffer* cursor) {
  // Taken before both halves of a split move, so a failure in the second half removes the first as
  // well. Constants already added to the pool stay there.
  uint32_t start = cursor->count;
  if (encodeInstruction(unit, instruction, cursor)) return true;
  cursor->count = start;  // nothing of a failed instruction stays
  state()->work.splitMoveOffset = 0;
  return false;
}

// Writes the second half of a move that encodeInstruction has just written. For 12 bytes at offset
// 8, the first move fills x, y, z from z, w and a stray x; this one then fills z from x of the
// next register. It has to come second, since it replaces the stray component.
bool EncodeSplitMove(const rtl_unit_dump* unit, ms_Instruction* instruction, ms_CodeBuffer* cursor,
                     uint32_t size, uint32_t offset) {
  compiler_thread_state* s = state();
  rtl_insn_dump_record* r = &instruction->record;
  // An offset of 0 would make the split a whole register, meaning nothing crosses a boundary, and
  // 16 or more would make the subtraction below zero or wrap.
  if (offset == 0 || offset >= 16) {
    link_fault("EncodeSplitMove", "split of %u bytes at offset %u", size, offset);
    return false;
  }
  uint32_t start = cursor->count;
  uint32_t control = GetOpecodeControl(r);
  rtl_operand_descriptor extra{};
  bool extraFlag = false;
  // The record goes through the table a second time, which is harmless for a move: its row asks
  // for no second destination and no modifier.
  uint32_t opcode = rtl_code_to_ms_code(instruction, &extra, &extraFlag);
  if (opcode == UINT32_MAX) return false;
  if (!GetOpecodeToken_SM40(cursor, opcode, control, 0, 0, nullptr, 0, 0)) return false;
  uint32_t split = 16 - offset;
  ms_OperandContext context{};
  context.notTexture = true;
  uint32_t d = kMsSwizzleXyzw;
  // Read through the thread state when the register references are built, where it shifts both the
  // destination and the source by the bytes already moved.
  s->work.splitMoveOffset = split;
  bool ok = true;
  if (r->operandMask & 0x01) {
    context.destination = true;
    d = EncodeOperand(unit, &r->operands[0], instruction->descriptors[0], cursor, &context);
    ok = d != UINT32_MAX;
    context.destination = false;
  }
  if (ok) {
    context.moveSource = true;
    context.destinationSwizzle = d;
    ok = EncodeOperand(unit, &r->operands[1], instruction->descriptors[1], cursor, &context) !=
         UINT32_MAX;
  }
  // Cleared on failure as well as success, because a value left behind would shift the registers
  // of the instructions that follow.
  s->work.splitMoveOffset = 0;
  return ok && patchLength(cursor, start);
}
