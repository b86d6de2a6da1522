// Instruction records and their operands, the write-mask, swizzle and
// scalar-suffix checks, and the instructions the assembler adds itself: the
// two-step address load, the temporaries that stand in for vertex sources
// with negative relative offsets, and the predicate updates that emulate
// condition codes.
#include <cstring>

#include "arbasm/arb_records.h"

bool arb_opcode_known(uint32_t opcode) {
  for (uint32_t op : kArbOpcodes)
    if (op == opcode) return true;
  return false;
}

// ---- the list ---------------------------------------------------------------------

namespace {

// The record comes from the instruction arena and is returned unlinked, so each caller must place
// it in the list itself. A null return means the arena gave nothing and the list is untouched.
ArbInstruction* newInstruction(ArbAssembler* a, uint32_t kind, uint32_t opcode) {
  auto* i = static_cast<ArbInstruction*>(arb_arena_alloc(a, kArbArenaInstructions));
  if (!i) return nullptr;
  i->kind = kind;
  i->opcode = opcode;
  return i;
}

// Only prev, the old tail's next and the list's own ends are written here. i->next is left as it
// was allocated, so this fits a fresh record and not one moved from elsewhere in a list.
void linkLast(ArbInstructionList* l, ArbInstruction* i) {
  i->prev = l->last;
  if (l->last)
    l->last->next = i;
  else
    l->first = i;
  l->last = i;
}

}  // namespace

// The record takes its kind from the assembler, while the two insert functions let the caller
// choose it.
ArbInstruction* arb_instruction_append(ArbAssembler* a, uint32_t opcode) {
  ArbInstruction* i = newInstruction(a, a->kind, opcode);
  if (i) linkLast(a->instructions, i);
  return i;
}

// With a null `at` the record goes to the end of the list, not to its front.
ArbInstruction* arb_instruction_insert_before(ArbAssembler* a, uint32_t kind, uint32_t opcode,
                                              ArbInstruction* at) {
  ArbInstruction* i = newInstruction(a, kind, opcode);
  if (!i) return nullptr;
  ArbInstructionList* l = a->instructions;
  if (!at) {
    linkLast(l, i);
    return i;
  }
  // at->prev has to be read for both the new record and its predecessor before it is overwritten
  // at the end; changing it earlier would make the record link to itself.
  i->next = at;
  i->prev = at->prev;
  if (at->prev)
    at->prev->next = i;
  else
    l->first = i;
  at->prev = i;
  return i;
}

// Mirror image of the insert before: the tail pointer moves when `at` was the last record, and a
// null `at` again means append.
ArbInstruction* arb_instruction_insert_after(ArbAssembler* a, uint32_t kind, uint32_t opcode,
                                             ArbInstruction* at) {
  ArbInstruction* i = newInstruction(a, kind, opcode);
  if (!i) return nullptr;
  ArbInstructionList* l = a->instructions;
  if (!at) {
    linkLast(l, i);
    return i;
  }
  i->prev = at;
  i->next = at->next;
  if (at->next)
    at->next->prev = i;
  else
    l->last = i;
  at->next = i;
  return i;
}

// One integer-sized value carries either a number or a pointer, and the selector decides how it is
// cast. The caller must match the two, because nothing here can check a pointer's type. An unknown
// selector returns false and changes nothing.
bool arb_instruction_set(ArbInstruction* i, uint32_t selector, uintptr_t value) {
  switch (selector) {
    case kArbInsOpcode: i->opcode = uint32_t(value); return true;
    case kArbInsModifier: i->resultModifier = uint32_t(value); return true;
    case kArbInsControls: i->controls = uint32_t(value); return true;
    case kArbInsTexUnit: i->textureUnit = uint8_t(value); return true;
    case kArbInsTexTarget: i->textureTarget = uint8_t(value); return true;
    case kArbInsSourceCount:
      // A record has four source slots, so a larger count is refused and the old one kept.
      if (value > 4) return false;
      i->sourceCount = uint32_t(value);
      return true;
    case kArbInsSource0: case kArbInsSource0 + 1: case kArbInsSource0 + 2: case kArbInsSource0 + 3:
      // The source selectors are consecutive, so the slot is a plain difference: kArbInsSource0 +
      // 2 sets sources[2]. Setting a slot does not adjust sourceCount.
      i->sources[selector - kArbInsSource0] = reinterpret_cast<ArbSrcOperand*>(value);
      return true;
    case kArbInsAddressMarker: i->addressMarker = uint32_t(value); return true;
    case kArbInsDst: i->dst = reinterpret_cast<ArbDstOperand*>(value); return true;
    case kArbInsPredicate: i->predicate = reinterpret_cast<ArbSrcOperand*>(value); return true;
    case kArbInsCcFlag: i->ccFlag = uint32_t(value); return true;
    default: return false;
  }
}

// An unknown selector reads as 0, which a caller cannot tell from a null operand or a zero field.
uintptr_t arb_instruction_get(const ArbInstruction* i, uint32_t selector) {
  switch (selector) {
    case kArbInsOpcode: return i->opcode;
    case kArbInsModifier: return i->resultModifier;
    case kArbInsControls: return i->controls;
    case kArbInsTexUnit: return i->textureUnit;
    case kArbInsTexTarget: return i->textureTarget;
    case kArbInsSourceCount: return i->sourceCount;
    case kArbInsSource0: case kArbInsSource0 + 1: case kArbInsSource0 + 2: case kArbInsSource0 + 3:
      return reinterpret_cast<uintptr_t>(i->sources[selector - kArbInsSource0]);
    case kArbInsAddressMarker: return i->addressMarker;
    case kArbInsDst: return reinterpret_cast<uintptr_t>(i->dst);
    case kArbInsPredicate: return reinterpret_cast<uintptr_t>(i->predicate);
    case kArbInsCcFlag: return i->ccFlag;
    default: return 0;
  }
}

// ---- operands -------------------------------------------------------------------------

namespace {

// Fragment programs: the real symbol, one more use of the element, and the
// mark of a temporary used after the colour output was written.
ArbSymbol* noteUse(ArbAssembler* a, ArbSymbol* s, int32_t element) {
  // In other kinds of program the symbol is stored as given, unresolved and with no use recorded.
  // A null symbol also passes through.
  if (a->kind != kArbKindFragment || !s) return s;
  s = arb_symbol_resolve(s);
  // A negative element names no single element, so no use is marked for it.
  if (element >= 0) arb_symbol_set(a, s, kArbSymUseElement, uint32_t(element));
  if (s->kind == kArbSymTemporary && a->program->colorWritten) s->flags |= 1;
  return s;
}

}  // namespace

ArbSrcOperand* arb_src_operand_new(ArbAssembler* a, ArbSymbol* s, int32_t element) {
  auto* o = static_cast<ArbSrcOperand*>(arb_arena_alloc(a, kArbArenaSrcOperands));
  if (!o) return nullptr;
  o->symbol = noteUse(a, s, element);
  o->element = element;
  // The identity swizzle, bytes 0 1 2 3, so an operand with no suffix reads x y z w.
  for (uint8_t c = 0; c < 4; ++c) o->swizzle[c] = c;
  return o;
}

ArbDstOperand* arb_dst_operand_new(ArbAssembler* a, ArbSymbol* s, int32_t element) {
  auto* o = static_cast<ArbDstOperand*>(arb_arena_alloc(a, kArbArenaDstOperands));
  if (!o) return nullptr;
  o->symbol = noteUse(a, s, element);
  o->element = element;
  // All four component bits are set, so a destination with no mask writes everything.
  o->writeMask = 15;
  return o;
}

ArbRelativeAddress* arb_relative_new(ArbAssembler* a, ArbSrcOperand* address, int32_t offset) {
  auto* r = static_cast<ArbRelativeAddress*>(arb_arena_alloc(a, kArbArenaRelative));
  if (!r) return nullptr;
  r->address = address;
  r->offset = offset;
  return r;
}

bool arb_src_operand_set(ArbSrcOperand* s, uint32_t selector, uintptr_t value) {
  switch (selector) {
    // The four selectors are copied as raw bytes. On a little-endian machine the low byte is the
    // selector for x, so 0x03020100 is the identity and 0 is x x x x.
    case kArbSrcSwizzle: std::memcpy(s->swizzle, &value, 4); return true;
    case kArbSrcNegate: s->negate = uint32_t(value); return true;
    case kArbSrcComponent: s->component = uint32_t(value); return true;
    case kArbSrcRelative: s->relative = reinterpret_cast<ArbRelativeAddress*>(value); return true;
    default: return false;
  }
}

uintptr_t arb_src_operand_get(const ArbSrcOperand* s, uint32_t selector) {
  switch (selector) {
    case kArbSrcSwizzle: {
      uint32_t w = 0;
      std::memcpy(&w, s->swizzle, 4);
      return w;
    }
    case kArbSrcNegate: return s->negate;
    case kArbSrcComponent: return s->component;
    case kArbSrcRelative: return reinterpret_cast<uintptr_t>(s->relative);
    case kArbSrcSymbol: return reinterpret_cast<uintptr_t>(s->symbol);
    default: return 0;
  }
}

bool arb_dst_operand_set(ArbDstOperand* d, uint32_t selector, uintptr_t value) {
  if (selector != kArbDstWriteMask) return false;
  // Bits above the four component bits are dropped.
  d->writeMask = uint32_t(value) & 15;
  return true;
}

bool arb_relative_set(ArbRelativeAddress* r, uint32_t selector, uintptr_t value) {
  switch (selector) {
    case kArbRelAddress: r->address = reinterpret_cast<ArbSrcOperand*>(value); return true;
    case kArbRelOffset: r->offset = int32_t(value); return true;
    default: return false;
  }
}

uintptr_t arb_relative_get(const ArbRelativeAddress* r, uint32_t selector) {
  switch (selector) {
    case kArbRelAddress: return reinterpret_cast<uintptr_t>(r->address);
    // Widening through intptr_t keeps the sign, so an offset of -5 is still -5 when the caller
    // casts the result back to int32_t.
    case kArbRelOffset: return uintptr_t(intptr_t(r->offset));
    default: return 0;
  }
}

// ---- suffix checks ----------------------------------------------------------------------

namespace {

// The component of a suffix letter (x y z w or r g b a), -1 for another byte.
int component(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

}  // namespace

// Builds the mask one bit per letter: "xz" gives 1 | 4 = 5, while "zx" fails at x because 0 is not
// above 2. The output is written only on success.
bool arb_parse_write_mask(const char* text, uint32_t* mask) {
  if (!text || !*text) return false;
  uint32_t m = 0;
  // Starting at -1 lets x (0) come first, while an unknown letter, also -1, fails at any position
  // because last never falls below -1.
  int last = -1;
  for (const char* p = text; *p; ++p) {
    const int c = component(*p);
    if (c <= last) return false;  // an unknown letter, a repeat or out of x-y-z-w order
    last = c;
    m |= 1u << c;
  }
  *mask = m;
  return true;
}

bool arb_parse_swizzle(const char* text, uint8_t selectors[4]) {
  if (!text) return false;
  // Looking at five bytes at most is enough to tell a four-letter suffix from a longer one.
  const size_t n = strnlen(text, 5);
  if (n != 1 && n != 4) return false;
  // Letters are decoded into a local array first, so a bad letter leaves the caller's selectors
  // unchanged.
  int c[4];
  for (size_t i = 0; i < n; ++i)
    if ((c[i] = component(text[i])) < 0) return false;
  // A single letter is spread over all four components: "y" gives 1 1 1 1, while "wzyx" gives 3 2
  // 1 0.
  for (size_t i = 0; i < 4; ++i) selectors[i] = uint8_t(n == 1 ? c[0] : c[i]);
  return true;
}

bool arb_parse_scalar_suffix(const char* text, uint8_t* selector) {
  // The tests run left to right, so text[1] is read only when the string has a first character.
  // Exactly one letter passes.
  if (!text || !text[0] || text[1]) return false;
  const int c = component(text[0]);
  if (c < 0) return false;
  *selector = uint8_t(c);
  return true;
}

// ---- built instructions -------------------------------------------------------------------

namespace {

constexpr uint32_t kSwizzleX = 0x00000000;  // x x x x
constexpr uint32_t kMaskX = 1;

// A temporary of the vertex program by its binding index, named as an
// anonymous temporary binding.
ArbSymbol* vertexTemporary(ArbAssembler* a, uint32_t index) {
  // The name is derived from the index, so asking again for the same index finds the symbol made
  // the first time instead of creating another.
  char* name = arb_binding_name(a, index, kArbSymTemporary);
  if (!name) return nullptr;
  ArbSymbol* s = arb_symbol_lookup(a, name);
  if (s) return s;
  s = arb_symbol_create(a, name);
  ArbBinding* b = s ? arb_binding_new(a, kArbSymTemporary, index, 1) : nullptr;
  if (!b || !arb_binding_alloc_elements(a, b)) return nullptr;
  s->kind = kArbSymTemporary;
  s->binding = b;
  s->elementCount = 1;
  return s;
}

// A literal parameter (x, 0, 0, 0) of the vertex program, its one element read.
ArbSymbol* vertexLiteral(ArbAssembler* a, float x) {
  ArbStateBinding* r = arb_state_binding_new(a);
  if (!r) return nullptr;
  r->key = 0;
  r->literal[0] = x;
  // The position serves both as the index of the parameter binding and as the number its symbol
  // name is built from, so the two stay in step.
  const int32_t position = arb_state_binding_position(a, r);
  ArbBinding* b = arb_binding_new(a, kArbSymParameter, uint32_t(position), 1);
  char* name = b ? arb_binding_name(a, uint32_t(position), kArbSymParameter) : nullptr;
  ArbSymbol* s = name ? arb_symbol_create(a, name) : nullptr;
  if (!s || !arb_binding_alloc_elements(a, b)) return nullptr;
  arb_binding_mark_element(b, 0);
  s->kind = kArbSymParameter;
  s->binding = b;
  s->elementCount = 1;
  return s;
}

// A symbol the assembler names itself, created as a temporary on first use.
ArbSymbol* namedTemporary(ArbAssembler* a, const char* name) {
  ArbSymbol* s = arb_symbol_lookup(a, name);
  if (s) return s;
  s = arb_symbol_create(a, name);
  if (!s || !arb_symbol_set(a, s, kArbSymKind, kArbSymTemporary)) return nullptr;
  return s;
}

ArbSrcOperand* source(ArbAssembler* a, ArbSymbol* s, uint32_t swizzle, uint32_t negate = 0) {
  ArbSrcOperand* o = arb_src_operand_new(a, s, 0);
  if (!o) return nullptr;
  // A new operand already has the identity swizzle, so only a different one needs storing.
  if (swizzle != 0x03020100) arb_src_operand_set(o, kArbSrcSwizzle, swizzle);
  o->negate = negate;
  return o;
}

// One built instruction after `at` (appended when at is null).
ArbInstruction* build(ArbAssembler* a, ArbInstruction* at, uint32_t opcode, ArbSymbol* dst,
                      uint32_t mask, ArbSrcOperand* s0, ArbSrcOperand* s1 = nullptr) {
  ArbDstOperand* d = arb_dst_operand_new(a, dst, 0);
  // Operands are checked before the instruction is created, so a failure leaves the list as it
  // was. The test on s0 also lets callers nest source() directly in the call.
  if (!d || !s0) return nullptr;
  d->writeMask = mask;
  ArbInstruction* i = at ? arb_instruction_insert_after(a, a->kind, opcode, at)
                         : arb_instruction_append(a, opcode);
  if (!i) return nullptr;
  i->dst = d;
  i->sources[0] = s0;
  i->sources[1] = s1;
  i->sourceCount = s1 ? 2 : 1;
  return i;
}

}  // namespace

// Must run before the sources of each instruction are prepared. It frees the temporaries of the
// previous instruction for reuse; without it the count would carry over and sources would soon be
// refused.
void arb_begin_instruction(ArbAssembler* a) { a->parse->parser.relativeTemps = 0; }

// A source that needs no rewriting, null included, is returned unchanged. Otherwise four
// instructions are appended and the result reads a temporary instead, so this must be called
// before the instruction using the source is appended. For offset -3: t.x = temp0.x + -3, a.x =
// t.x, t = source at a.x + 0, a.x = temp0.x.
ArbSrcOperand* arb_prepare_relative_source(ArbAssembler* a, ArbSrcOperand* src) {
  if (!src || !src->relative || src->relative->offset >= 0 || !src->relative->address) return src;
  ArbParserState& ps = a->parse->parser;
  const uint32_t k = ps.relativeTemps;
  // One instruction can hold at most three rewritten sources, each with its own temporary, since
  // all of them must stay live until that instruction reads them.
  if (k >= 3) return nullptr;
  // A negative entry means the slot has no temporary yet. Once given, the index stays with the
  // slot and later instructions reuse it, so the counter grows by slots used and not by sources
  // rewritten. Index 31 is the last one handed out.
  if (ps.cachedTemps[k] < 0) {
    if (ps.vertexTempCounter > 31) return nullptr;
    ps.cachedTemps[k] = int32_t(ps.vertexTempCounter++);
  }
  ArbSymbol* t = vertexTemporary(a, uint32_t(ps.cachedTemps[k]));
  // Temporary 0 holds the value last loaded into the address register, stored there by
  // arb_build_address_load. The ADD starts from that copy and the final ARL restores the register
  // from it.
  ArbSymbol* addressTemp = vertexTemporary(a, 0);
  ArbSymbol* literal = vertexLiteral(a, float(src->relative->offset));
  ArbSymbol* address = src->relative->address->symbol;
  if (!t || !addressTemp || !literal || !address) return nullptr;

  // t.x = address temporary + offset; a.x = t.x; t = source at offset 0;
  // a.x = the address temporary again.
  if (!build(a, nullptr, kArbOpAdd, t, kMaskX, source(a, addressTemp, 0x03020100), source(a, literal, kSwizzleX)) ||
      !build(a, nullptr, kArbOpArl, address, kMaskX, source(a, t, kSwizzleX)))
    return nullptr;
  // A new operand is built so that the caller's operand and its relative record keep their
  // negative offset.
  ArbSrcOperand* moved = arb_src_operand_new(a, src->symbol, src->element);
  ArbRelativeAddress* rel = moved ? arb_relative_new(a, src->relative->address, 0) : nullptr;
  if (!rel) return nullptr;
  // Swizzle and negation are applied by the MOV, so the operand returned at the end reads the
  // temporary plainly; applying them there too would do it twice.
  std::memcpy(moved->swizzle, src->swizzle, 4);
  moved->negate = src->negate;
  moved->component = src->component;
  moved->relative = rel;
  if (!build(a, nullptr, kArbOpMov, t, 15, moved) ||
      !build(a, nullptr, kArbOpArl, address, kMaskX, source(a, addressTemp, kSwizzleX)))
    return nullptr;
  // The slot counts as taken only after all four instructions exist.
  ps.relativeTemps = k + 1;
  return source(a, t, 0x03020100);
}

int32_t arb_build_address_load(ArbAssembler* a, ArbSymbol* dst, const char* mask,
                               ArbSrcOperand* src, int32_t offset) {
  // The first failing check decides the code, and none of these checks appends an instruction. The
  // code is both recorded at the given source offset and returned.
  int32_t code = kArbNoError;
  if (!dst)
    code = kArbErrUndefined;
  else if (arb_symbol_resolve(dst)->kind != kArbSymAddress)
    code = kArbErrRegisterType;
  else if (!mask || std::strcmp(mask, "x") != 0)
    code = kArbErrWriteMask;
  if (code == kArbNoError) {
    // The source comes first because preparing it may append instructions that read the old value
    // of temporary 0. The MOV below overwrites that temporary, so a load whose source is itself
    // indexed by the address register depends on this order.
    ArbSrcOperand* prepared = arb_prepare_relative_source(a, src);
    ArbSymbol* addressTemp = prepared ? vertexTemporary(a, 0) : nullptr;
    if (!prepared || !addressTemp)
      code = kArbErrUnsupported;
    else if (!build(a, nullptr, kArbOpMov, addressTemp, kMaskX, prepared) ||
             !build(a, nullptr, kArbOpArl, arb_symbol_resolve(dst), kMaskX,
                    source(a, addressTemp, kSwizzleX)))
      code = kArbErrPoolFull;
  }
  if (code != kArbNoError) arb_set_error(a, code, offset);
  return code;
}

// Adds two instructions after i: GT.x = (dst.x > 0), then LE.x = -GT.x. A result of 2 gives GT 1
// and LE -1; a result of -2 gives zero in both. Only the x component of the destination is
// examined.
bool arb_append_cc_vertex(ArbAssembler* a, ArbInstruction* i) {
  if (!i || !i->dst) return false;
  ArbSymbol* gt = namedTemporary(a, "GT");
  ArbSymbol* le = namedTemporary(a, "LE");
  ArbSymbol* zero = vertexLiteral(a, 0.0f);
  if (!gt || !le || !zero) return false;
  ArbInstruction* set = build(a, i, kArbOpSgt, gt, kMaskX, source(a, i->dst->symbol, kSwizzleX),
                              source(a, zero, kSwizzleX));
  // The MOV is placed after `set` and not after i; placed after i, it would come ahead of the SGT
  // and read GT before it is updated.
  if (!set || !build(a, set, kArbOpMov, le, kMaskX, source(a, gt, kSwizzleX, 1))) return false;
  // The flag is cleared only when both instructions are in the list, so it stays set if building
  // fails.
  i->ccFlag = 0;
  return true;
}

// The fragment form tests for inequality: NE.x is 1 where dst.x differs from CONST.x and 0 where
// they are equal, and EQ.x is its negation, -1 or 0.
bool arb_append_cc_fragment(ArbAssembler* a, ArbInstruction* i) {
  if (!i || !i->dst) return false;
  // CONST is looked up by name, so the first call creates it with its element and later calls
  // share it.
  ArbSymbol* constant = arb_symbol_lookup(a, "CONST");
  if (!constant) {
    constant = arb_symbol_create(a, "CONST");
    auto* e = constant ? static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements)) : nullptr;
    if (!e) return false;
    constant->kind = kArbSymParameter;
    e->form = 0;
    if (!arb_symbol_set_elements(a, constant, e)) return false;
  }
  ArbSymbol* ne = namedTemporary(a, "NE");
  ArbSymbol* eq = namedTemporary(a, "EQ");
  if (!ne || !eq) return false;
  ArbInstruction* set = build(a, i, kArbOpSne, ne, kMaskX, source(a, i->dst->symbol, kSwizzleX),
                              source(a, constant, kSwizzleX));
  if (!set || !build(a, set, kArbOpMov, eq, kMaskX, source(a, ne, kSwizzleX, 1))) return false;
  i->ccFlag = 0;
  return true;
}
