// Register assignment: every used symbol gets a register type and number;
// vertex constants are collected, sorted and merged into constant-binding
// records, fragment constants are numbered in order of first use; inputs
// are numbered with their declaration words. Then the rewrites the hardware
// needs: vertex instructions that read two attribute or two constant
// registers, and the fragment KIL, texture, shadow and constant-read forms.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "arbasm/arb_records.h"

namespace {

// Gives symbols their regType and reg, then changes instructions whose operands do not fit the
// registers they name. Vertex constants pass through one table: a used element of a binding first
// holds its entry number there and at the end its register, which arb_src_register can then
// return. The rewrites test regType and look registers up by number, so arb_assign_registers has
// to run before arb_fragment_build_rewrites and arb_rewrite_instruction. Fragment rewrites borrow
// registers through freeTemporary, whose answer holds only at the instruction it was asked for.
constexpr uint32_t kUsed = 2;  // symbol flag: an instruction names the symbol
constexpr uint32_t kSwizzleXyzw = 0x03020100;
constexpr uint32_t kLiteralZero[4] = {0x00000000u, 0xBF800000u, 0x3F800000u, 0x3F000000u};
constexpr uint32_t kLiteralPi[4] = {0x40490FDBu, 0x3F000000u, 0x40C90FDBu, 0x3E22F983u};

// Holds n in bits 8 to 15, the same bits from which fragmentAttribute and assignFragment take a
// unit or output number. Values above 255 wrap.
uint32_t single(uint32_t n) { return arbkey::kSingle | (n & 0xFF) << 8; }
// Both ends are stored in 8 bits, the low one from bit 16 and the high one from bit 24, so
// range(0, 3) is kRangeForm | 0x03000000. A range of one element takes the single form.
uint32_t range(uint32_t lo, uint32_t hi) {
  return lo == hi ? single(lo) : arbkey::kRangeForm | (lo & 0xFF) << 16 | (hi & 0xFF) << 24;
}

// Calls f for destination, source, address and predicate symbols. One symbol can come up several
// times, so f must be harmless when repeated, as setting a flag is.
template <typename F>
void forEachOperandSymbol(ArbInstruction* i, F f) {
  if (i->dst && i->dst->symbol) f(i->dst->symbol);
  for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k)
    if (ArbSrcOperand* s = i->sources[k]) {
      if (s->symbol) f(s->symbol);
      if (s->relative && s->relative->address && s->relative->address->symbol) f(s->relative->address->symbol);
    }
  if (i->predicate && i->predicate->symbol) f(i->predicate->symbol);
}

// ---- vertex constants ---------------------------------------------------------------------

struct VConst {
  uint32_t literal;  // 1: values hold a literal
  // 1: the register is given during collection and does not move. This holds for entry 0 and for
  // elements of relatively addressed bindings, which must stay contiguous.
  uint32_t fixed;
  uint32_t key;
  uint32_t index;
  uint32_t element;
  // Which of the record's four value words takes the index, counted from 1; 0 means there is none.
  // rangeLevel does the same for element.
  uint32_t indexLevel;
  uint32_t rangeLevel;
  uint32_t values[4];
  // -1 on a collected entry until it gets a register.
  int32_t reg;
};
static_assert(sizeof(VConst) % 4 == 0);

// Literals are compared by their bits, so 0.0 and -0.0 stay separate constants.
bool sameConst(const VConst& x, const VConst& y) {
  if (x.literal != y.literal) return false;
  if (x.literal) return std::memcmp(x.values, y.values, 16) == 0;
  return x.key == y.key && x.index == y.index && x.element == y.element;
}

// Float bits in an order that follows the values.
uint32_t sortable(uint32_t bits) { return bits & 0x80000000u ? ~bits : bits | 0x80000000u; }

// Orders by the same fields that sameConst compares, so equal entries become neighbours. Float
// words go through sortable: -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0 (0x3F800000) becomes
// 0xBF800000, which compare the right way as unsigned numbers.
bool lessConst(const VConst& x, const VConst& y) {
  if (x.literal != y.literal) return x.literal > y.literal;  // literals first
  if (x.literal) {
    for (int c = 0; c < 4; ++c)
      if (x.values[c] != y.values[c]) return sortable(x.values[c]) < sortable(y.values[c]);
    return false;
  }
  if (x.key != y.key) return x.key < y.key;
  if (x.index != y.index) return x.index < y.index;
  return x.element < y.element;
}

// The arena is asked for 4-byte words, so the byte size is rounded up: three VConst of 48 bytes
// take 36 words. A count of zero, or one that needs more than 0x3FFFFFFF words, gives null.
template <typename T>
T* words(ArbAssembler* a, uint64_t count) {
  const uint64_t n = (count * sizeof(T) + 3) / 4;
  if (n == 0 || n > 0x3FFFFFFF) return nullptr;
  return static_cast<T*>(arb_arena_alloc(a, kArbArenaWords, uint32_t(n)));
}

// Works in four steps: collect entries, give them registers, write literals and records in
// register order, and replace entry numbers by registers. It relies on arena storage starting as
// zero, because an entry only gets the fields that apply to it.
bool vertexConstants(ArbAssembler* a) {
  ArbProgramRecord* p = a->program;
  uint64_t total = 1;
  for (ArbSymbol* s = a->symbols->first; s; s = s->next)
    if (s->kind == kArbSymParameter && s->binding) total += arb_binding_element_count(s->binding);
  if (total > 0x00FFFFFF) return false;
  VConst* entries = words<VConst>(a, total);
  if (!entries) return false;
  uint32_t n = 0;
  // Register 0 belongs to kLiteralZero before any program constant is seen. As a fixed entry it is
  // also shared by directly addressed program literals with the same bits.
  VConst& zero = entries[n++];
  zero.literal = 1;
  zero.fixed = 1;
  std::memcpy(zero.values, kLiteralZero, 16);
  zero.reg = 0;
  int32_t nextFixed = 1;

  for (ArbSymbol* s = a->symbols->first; s; s = s->next) {
    if (s->kind != kArbSymParameter || !s->binding) continue;
    ArbBinding* b = s->binding;
    const uint32_t count = arb_binding_element_count(b);
    const bool relative = arb_binding_is_relative(b);
    // A binding's elements run through consecutive state bindings starting at b->index. A ranged
    // one covers upper - lower + 1 elements, the others one each.
    ArbStateBinding* r = arb_state_binding_at(a, b->index);
    uint32_t k = 0;  // element within r
    for (uint32_t e = 0; e < count; ++e) {
      // With lower 2 and upper 4, k = 0, 1, 2 stand for elements 2, 3, 4, and k = 3 moves on to
      // the next state binding.
      while (r && r->key != 0 && r->state.rangeLevel && k > uint32_t(r->state.upper - r->state.lower)) {
        r = r->next;
        k = 0;
      }
      // The list ended before the binding's elements did.
      if (!r) return false;
      const bool used = arb_binding_element_used(b, e);
      // With relative addressing the element is known only at run time, so the whole binding is
      // kept, read or not.
      if (used || relative) {
        VConst& c = entries[n];
        if (r->key == 0) {
          c.literal = 1;
          std::memcpy(c.values, r->literal, 16);
        } else {
          c.key = r->key;
          c.indexLevel = r->state.indexLevel;
          c.rangeLevel = r->state.rangeLevel;
          // Without a level the field is set to zero, so that it does not tell two equal constants
          // apart.
          c.index = r->state.indexLevel ? uint32_t(r->state.index) : 0;
          c.element = r->state.rangeLevel ? uint32_t(r->state.lower) + k : 0;
        }
        c.reg = -1;
        if (relative) {
          c.fixed = 1;
          // Numbers are given in element order and equal elements are not merged, so base plus
          // offset reaches the right element.
          c.reg = nextFixed++;
        }
        // For now this is the entry number; the last loop turns it into a register. 0xFFFFFFFF
        // marks an element that has none.
        b->elements[e] = n++;
      } else {
        b->elements[e] = 0xFFFFFFFFu;
      }
      ++k;
      if (r->key == 0 || !r->state.rangeLevel) {
        r = r->next;
        k = 0;
      }
    }
  }

  // Movable entries equal to a fixed one share its register; the rest are
  // sorted and equal neighbours share one register.
  uint32_t* order = words<uint32_t>(a, n);
  uint32_t* fixed = words<uint32_t>(a, n);
  if (!order || !fixed) return false;
  uint32_t fixedCount = 0, movable = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (entries[i].fixed) fixed[fixedCount++] = i;
  for (uint32_t i = 0; i < n; ++i) {
    if (entries[i].fixed) continue;
    for (uint32_t j = 0; j < fixedCount; ++j)
      if (sameConst(entries[i], entries[fixed[j]])) {
        entries[i].reg = entries[fixed[j]].reg;
        break;
      }
    // reg is still negative when no fixed entry matched, and just those entries go on to the sort.
    if (entries[i].reg < 0) order[movable++] = i;
  }
  // Besides bringing equals together, the sort puts elements of one key and index in rising order,
  // which lets the rows of a matrix become a single record below.
  std::stable_sort(order, order + movable, [&](uint32_t x, uint32_t y) { return lessConst(entries[x], entries[y]); });
  // Movable registers start after the fixed ones. With nextFixed 5, the sorted entries A, A, B get
  // 5, 5, 6.
  int32_t next = nextFixed;
  for (uint32_t m = 0; m < movable; ++m) {
    if (m > 0 && sameConst(entries[order[m]], entries[order[m - 1]]))
      entries[order[m]].reg = entries[order[m - 1]].reg;
    else
      entries[order[m]].reg = next++;
  }

  // One representative per register, in register order.
  const int32_t regs = next;
  // holder[r] is the first entry on register r; further entries there hold the same constant.
  int32_t* holder = words<int32_t>(a, uint64_t(regs));
  if (!holder) return false;
  for (int32_t r = 0; r < regs; ++r) holder[r] = -1;
  for (uint32_t i = 0; i < n; ++i)
    if (holder[entries[i].reg] < 0) holder[entries[i].reg] = int32_t(i);
  uint32_t recordRegisters = 0;
  for (int32_t r = 0; r < regs;) {
    if (holder[r] < 0) {
      ++r;
      continue;
    }
    const VConst& c = entries[holder[r]];
    if (c.literal) {
      if (!arb_literal_new(a, uint32_t(r), c.values)) return false;
      ++r;
      continue;
    }
    int32_t end = r + 1;
    // Extends the record while the next register continues the same range. Elements 0 to 3 of one
    // key in registers 4 to 7 give a record with reg 4, count 4 and range(0, 3). Without a range
    // level a record covers one register.
    while (c.rangeLevel && end < regs && holder[end] >= 0) {
      const VConst& d = entries[holder[end]];
      if (d.literal || d.key != c.key || d.index != c.index || d.element != c.element + uint32_t(end - r)) break;
      ++end;
    }
    ArbConstantRecord* rec = arb_constant_record_new(a);
    if (!rec) return false;
    rec->reg = uint16_t(r);
    rec->count = uint16_t(end - r);
    rec->key = c.key;
    std::memset(rec->values, 0, sizeof rec->values);
    // Levels count from 1 and value words from 0; a level outside 1 to 4 writes nothing.
    if (c.indexLevel >= 1 && c.indexLevel <= 4) rec->values[c.indexLevel - 1] = single(c.index);
    if (c.rangeLevel >= 1 && c.rangeLevel <= 4)
      rec->values[c.rangeLevel - 1] = range(c.element, c.element + uint32_t(end - r - 1));
    recordRegisters += uint32_t(end - r);
    r = end;
  }
  // Counts the registers of records, not those of literals. In a fragment program the same field
  // counts literals as well and supplies the next literal's register.
  p->constantRegisters = recordRegisters;

  // Each element's entry becomes its register.
  for (ArbSymbol* s = a->symbols->first; s; s = s->next) {
    if (s->kind != kArbSymParameter || !s->binding) continue;
    ArbBinding* b = s->binding;
    const uint32_t count = arb_binding_element_count(b);
    for (uint32_t e = 0; e < count; ++e)
      if (b->elements[e] != 0xFFFFFFFFu) b->elements[e] = uint32_t(entries[b->elements[e]].reg);
    s->regType = 2;
    // The first element's register is the base for operands that arb_src_register resolves as base
    // plus offset. It falls back to 0 when the binding is empty or its first element has no
    // register.
    s->reg = count && b->elements[0] != 0xFFFFFFFFu ? b->elements[0] : 0;
  }
  return true;
}

// ---- vertex registers -----------------------------------------------------------------------

struct OutputReg {
  int32_t type;
  uint32_t reg;
};
// Indices 0 and 6 share type 4, as registers 0 and 2. Indices 1 to 4 become type 5 registers 0 to
// 3, and from 7 up type 6 counts from 0, so index 9 is register 2 there.
OutputReg vertexOutput(uint32_t index) {
  if (index == 0) return {4, 0};
  if (index <= 4) return {5, index - 1};
  if (index == 5) return {20, 0};
  if (index == 6) return {4, 2};
  return {6, index - 7};
}

// The low half of the word comes from the table's first column and the high half from its second:
// slot 4 gives 10 | 1 << 16. With bit 0 of options set, slot 1 gets the word that slot 17 has.
uint32_t vertexDeclaration(uint32_t slot, uint32_t options) {
  static constexpr uint8_t kUsage[16][2] = {{0, 0}, {1, 0}, {3, 0}, {10, 0}, {10, 1}, {11, 0}, {11, 1}, {11, 2},
                                            {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4},  {5, 5},  {5, 6},  {5, 7}};
  if (slot == 1 && (options & 1)) return 2 | 1u << 16;
  if (slot < 16) return kUsage[slot][0] | uint32_t(kUsage[slot][1]) << 16;
  if (slot == 16) return 0;
  return 2 | (slot - 16) << 16;
}

// The binding kind, register and relative offset a vertex source reads.
struct VRead {
  uint32_t kind;  // 0 temporary (ignored)
  int32_t reg;
  bool relative;
  int32_t offset;
};

// Needs registers already assigned, as it asks arb_src_register. Kind 0 covers temporaries and
// other operands that set no limit here.
VRead vertexRead(const ArbAssembler* a, const ArbSrcOperand* s) {
  const ArbSymbol* sym = s->symbol;
  if (!sym || (sym->kind != kArbSymAttribute && sym->kind != kArbSymParameter)) return {0, 0, false, 0};
  const bool rel = s->relative && s->relative->address;
  return {sym->kind, arb_src_register(a, s), rel, rel ? s->relative->offset : 0};
}

// Tells whether two reads may stay in one instruction. An attribute and a constant do not compete,
// while a relative and a direct read of the same kind cannot be proven equal and count as
// different.
bool agree(const VRead& x, const VRead& y) {
  if (x.kind != y.kind) return true;
  if (x.relative && y.relative) return x.offset == y.offset;
  if (x.relative != y.relative) return false;
  return x.reg == y.reg;
}

// One symbol serves the whole program, since its value is used up by the instruction right after
// the MOV. It is numbered after the program's own temporaries, so their count must be complete
// before the first call.
ArbSymbol* internalTemporary(ArbAssembler* a, const char* name) {
  ArbSymbol* s = arb_symbol_lookup(a, name);
  if (s) return s;
  s = arb_symbol_create(a, name);
  if (!s) return nullptr;
  s->kind = kArbSymTemporary;
  s->elementCount = 1;
  s->regType = 0;
  s->reg = a->program->temporaries++;
  s->flags |= kUsed;
  return s;
}

// MOV of the whole source into a temporary in front of i; i reads the temporary.
bool moveSource(ArbAssembler* a, ArbInstruction* i, uint32_t k, ArbSymbol* tmp) {
  ArbInstruction* mov = arb_instruction_insert_before(a, i->kind, kArbOpMov, i);
  ArbDstOperand* d = mov ? arb_dst_operand_new(a, tmp, 0) : nullptr;
  ArbSrcOperand* r = d ? arb_src_operand_new(a, tmp, 0) : nullptr;
  if (!r) return false;
  mov->dst = d;
  mov->sourceCount = 1;
  // The MOV takes over the operand with its swizzle and negation, so i reads the result
  // unswizzled.
  mov->sources[0] = i->sources[k];
  std::memcpy(r->swizzle, &kSwizzleXyzw, 4);
  i->sources[k] = r;
  return true;
}

// Moves sources into temporaries until the remaining ones agree with each other. The MOVs go in
// front of i, so the walk does not meet them.
bool separateVertexReads(ArbAssembler* a) {
  for (ArbInstruction* i = a->instructions->first; i; i = i->next) {
    const uint32_t n = i->sourceCount;
    if (n < 2 || n > 3) continue;
    VRead r[3];
    for (uint32_t k = 0; k < n; ++k) r[k] = vertexRead(a, i->sources[k]);
    bool move[3] = {false, false, false};
    const bool t0 = r[0].kind == 0, t1 = r[1].kind == 0;
    if (n == 2) {
      if (!t0 && !t1 && !agree(r[0], r[1])) move[1] = true;
    } else {
      const bool t2 = r[2].kind == 0;
      if (t0) {
        if (!t1 && !t2 && !agree(r[1], r[2])) move[1] = true;
      } else if (!t1 && !t2) {
        // Sources 1 and 2 clash, and the one that source 0 agrees with stays. c1, c2, c1 moves
        // just source 1, while c1, c2, c3 moves both 1 and 2.
        if (!agree(r[1], r[2])) {
          if (agree(r[0], r[2])) move[1] = true;
          else if (agree(r[0], r[1])) move[2] = true;
          else move[1] = move[2] = true;
        } else {
          if (!agree(r[0], r[2]) || !agree(r[0], r[1])) move[0] = true;
          // Three constant sources move the first one even when all three name the same register.
          if (r[0].kind == kArbSymParameter && r[1].kind == kArbSymParameter && r[2].kind == kArbSymParameter)
            move[0] = true;
        }
      } else if (!t1 && t2) {
        if (!agree(r[0], r[1])) move[0] = true;
      } else if (t1 && !t2) {
        if (!agree(r[0], r[2])) move[0] = true;
      }
    }
    uint32_t used = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (!move[k]) continue;
      // Two names are needed because two sources of one instruction can be moved at once. An ARB
      // identifier cannot begin with a digit, so neither name meets one from the program.
      ArbSymbol* tmp = internalTemporary(a, used++ == 0 ? "0internal_temp" : "1internal_temp");
      if (!tmp || !moveSource(a, i, k, tmp)) return false;
    }
  }
  return true;
}

bool assignVertex(ArbAssembler* a) {
  ArbProgramRecord* p = a->program;
  // Marking comes first, because attributes, temporaries and addresses get a register below only
  // if they carry kUsed.
  for (ArbInstruction* i = a->instructions->first; i; i = i->next)
    forEachOperandSymbol(i, [](ArbSymbol* s) { arb_symbol_resolve(s)->flags |= kUsed; });
  if (!vertexConstants(a)) return false;

  // Inputs: the read slots in slot order.
  bool slots[32] = {};
  // Symbols bound to the same slot end up sharing one input register.
  for (ArbSymbol* s = a->symbols->first; s; s = s->next)
    if (s->kind == kArbSymAttribute && (s->flags & kUsed) && s->binding && s->binding->index < 32)
      slots[s->binding->index] = true;
  int32_t input[32];
  uint32_t inputs = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    input[k] = -1;
    if (!slots[k]) continue;
    // The declaration word and the input number are made in step, so the words follow register
    // order: slots 0, 2 and 8 become inputs 0, 1 and 2.
    uint32_t* w = arb_attribute_word_new(a);
    if (!w) return false;
    *w = vertexDeclaration(k, a->options);
    input[k] = int32_t(inputs++);
  }

  uint32_t temps = 0, addresses = 0;
  for (ArbSymbol* s = a->symbols->first; s; s = s->next) {
    const bool used = s->flags & kUsed;
    switch (s->kind) {
      case kArbSymAttribute:
        s->regType = 1;
        s->reg = s->binding && s->binding->index < 32 && input[s->binding->index] >= 0
                     ? uint32_t(input[s->binding->index])
                     : uint32_t(-1);
        break;
      case kArbSymTemporary:
        // These two names stand for type 19 registers 0 and 1 and do not count as temporaries.
        if (std::strcmp(s->name, "GT") == 0 || std::strcmp(s->name, "LE") == 0) {
          s->regType = 19;
          s->reg = s->name[0] == 'G' ? 0 : 1;
        } else if (used) {
          s->regType = 0;
          s->reg = temps++;
        } else {
          s->regType = -1;
          s->reg = uint32_t(-1);
        }
        break;
      case kArbSymAddress:
        s->regType = 3;
        s->reg = used ? addresses++ : uint32_t(-1);
        break;
      case kArbSymOutput: {
        const OutputReg o = vertexOutput(s->binding ? s->binding->index : 0);
        s->regType = o.type;
        s->reg = o.reg;
        break;
      }
      default: break;
    }
  }
  // Must be set before separateVertexReads, which adds its internal temporaries to this count.
  p->temporaries = temps;
  p->addressRegisters = addresses;
  if (!separateVertexReads(a)) return false;

  // The texture-coordinate outputs' write masks.
  for (ArbInstruction* i = a->instructions->first; i; i = i->next) {
    const ArbSymbol* s = i->dst ? i->dst->symbol : nullptr;
    // Outputs 7 to 14 are entries 0 to 7 here. The masks of several writes are joined, so writes
    // of .xy and .z leave 7.
    if (s && s->kind == kArbSymOutput && s->binding && s->binding->index >= 7 && s->binding->index <= 14)
      p->texCoordMasks[s->binding->index - 7] |= i->dst->writeMask;
  }
  return true;
}

// ---- fragment registers -----------------------------------------------------------------------

struct FragmentAttribute {
  int32_t type;
  uint32_t reg;
  uint32_t slot;
};

// Decides by the chain's second element. slot is the index into kFragmentDeclarations: position 0,
// colours 1 and 2, fog 3 and texture coordinates from 4, so unit 2 has register 2 and slot 6.
bool fragmentAttribute(const ArbBindingElement* chain, FragmentAttribute* out) {
  const ArbBindingElement* item = chain ? chain->next : nullptr;
  if (!item) return false;
  switch (item->code) {
    case arbkey::kFragColor: {
      const bool secondary = item->next && item->next->code == arbkey::kSecondary;
      *out = {1, secondary ? 1u : 0u, secondary ? 2u : 1u};
      return true;
    }
    case arbkey::kFragTexcoord: {
      const uint32_t n = item->value >> 8 & 0xFF;
      *out = {3, n, 4 + n};
      return true;
    }
    case arbkey::kFragFogcoord: *out = {21, 0, 3}; return true;
    case arbkey::kFragPosition: *out = {17, 0, 0}; return true;
    default: return false;
  }
}

constexpr uint32_t kFragmentDeclarations[12] = {0, 10, 10 | 1u << 16, 11, 5, 5 | 1u << 16, 5 | 2u << 16,
                                                5 | 3u << 16, 5 | 4u << 16, 5 | 5u << 16, 5 | 6u << 16,
                                                5 | 7u << 16};

// The element table holds a pair per element, register first and use count second. A symbol
// without a table counts as unused.
uint32_t uses(const ArbSymbol* s, uint32_t e) { return s->elementTable ? s->elementTable[2 * e + 1] : 0; }

// Numbers the elements in use and shares registers between equal constants. Literals match by
// their bits, also against the two that assignFragment puts in first; bound constants match by
// packed key and values.
bool fragmentParameter(ArbAssembler* a, ArbSymbol* s) {
  ArbProgramRecord* p = a->program;
  uint32_t e = 0;
  for (ArbParamElement* el = s->elements; el; el = el->next, ++e) {
    if (e >= s->elementCount || !uses(s, e)) continue;
    int32_t reg = -1;
    if (el->form == 0) {
      for (uint32_t k = 0; k < p->literalCount && reg < 0; ++k)
        if (std::memcmp(p->literals[k]->values, el->literal, 16) == 0) reg = int32_t(p->literals[k]->reg);
      if (reg < 0) {
        uint32_t v[4];
        std::memcpy(v, el->literal, 16);
        if (!arb_literal_new(a, p->constantRegisters, v)) return false;
        reg = int32_t(p->constantRegisters++);
      }
    } else {
      // Packing into a scratch record first means that a constant already recorded does not get a
      // second record.
      ArbConstantRecord packed{};
      // A chain that cannot be packed has no record the program object reads.
      if (!arb_pack_binding_key(nullptr, el->chain, &packed)) return arb_set_error(a, kArbErrUnsupported), false;
      for (uint32_t k = 0; k < p->constantCount && reg < 0; ++k) {
        const ArbConstantRecord& r = p->constants[k];
        if (r.key == packed.key && std::memcmp(r.values, packed.values, 16) == 0) reg = r.reg;
      }
      if (reg < 0) {
        ArbConstantRecord* r = arb_constant_record_new(a);
        if (!r) return false;
        r->key = packed.key;
        std::memcpy(r->values, packed.values, 16);
        r->count = packed.count;
        reg = r->reg;
      }
    }
    el->reg = reg;
    // arb_src_register reads the element's register from here.
    s->elementTable[2 * e] = uint32_t(reg);
  }
  s->regType = 2;
  return true;
}

bool assignFragment(ArbAssembler* a) {
  ArbProgramRecord* p = a->program;
  // Registers 0 and 1 are taken before the walk, so the program's own constants start at 2.
  if (!arb_literal_new(a, 0, kLiteralZero) || !arb_literal_new(a, 1, kLiteralPi)) return false;
  p->constantRegisters = 2;
  uint32_t temps = 0;
  for (ArbSymbol* s = a->symbols->first; s; s = s->next) {
    switch (s->kind) {
      case kArbSymAttribute: {
        FragmentAttribute fa{};
        if (!s->elements || !fragmentAttribute(s->elements->chain, &fa)) break;
        s->regType = fa.type;
        s->reg = fa.reg;
        s->attributeSlot = fa.slot;
        // A coordinate set is flagged here only if the program reads it; textureRewrite adds the
        // units of shadow lookups.
        if (fa.type == 3 && uses(s, 0)) p->texCoordUsage |= 1u << fa.reg;
        break;
      }
      case kArbSymParameter:
        if (!fragmentParameter(a, s)) return false;
        break;
      case kArbSymTemporary:
        if (std::strcmp(s->name, "NE") == 0 || std::strcmp(s->name, "EQ") == 0) {
          s->regType = 19;
          s->reg = s->name[0] == 'N' ? 0 : 1;
        } else if (uses(s, 0)) {
          // Unused temporaries get -1 below and so leave no gap in the numbering.
          s->regType = 0;
          s->reg = temps++;
        } else {
          s->regType = -1;
          s->reg = uint32_t(-1);
        }
        break;
      case kArbSymOutput: {
        const ArbBindingElement* c = s->elements ? s->elements->chain : nullptr;
        const ArbBindingElement* item = c ? c->next : nullptr;
        // Depth has a single register of type 9. A colour output takes its number from bits 8 to
        // 15 of the element's value, or 0 without an element.
        if (item && item->code == arbkey::kResultDepth) {
          s->regType = 9;
          s->reg = 0;
        } else {
          s->regType = 8;
          s->reg = item ? item->value >> 8 & 0xFF : 0;
        }
        break;
      }
      case kArbSymSampler: s->regType = 10; break;
      default: break;
    }
  }
  p->temporaries = temps;
  return true;
}

// ---- fragment rewrites ---------------------------------------------------------------------------

bool isFlow(const ArbInstruction* i) {
  return i->opcode == kArbOpIf || i->opcode == kArbOpElse || i->opcode == kArbOpEndif;
}

// The temporary register an operand names, -1 for another type.
int32_t tempOf(const ArbAssembler* a, const ArbSrcOperand* s) {
  return s && s->symbol && s->symbol->regType == 0 ? arb_src_register(a, s) : -1;
}

// Sets bit r for a temporary r that the instruction reads; registers outside 0 to 31 are left out.
uint32_t readMask(const ArbAssembler* a, const ArbInstruction* i) {
  uint32_t m = 0;
  auto add = [&](int32_t r) {
    if (r >= 0 && r < 32) m |= 1u << r;
  };
  for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k) add(tempOf(a, i->sources[k]));
  add(tempOf(a, i->predicate));
  // A rewritten KIL reads its operand.
  if (i->opcode == kArbOpKil && i->dst && i->dst->symbol && i->dst->symbol->regType == 0)
    add(arb_dst_register(a, i->dst));
  return m;
}

// A rewritten KIL keeps its operand in dst, so the destination of a KIL is not a write.
int32_t writtenTemp(const ArbAssembler* a, const ArbInstruction* i) {
  if (i->opcode == kArbOpKil || !i->dst || !i->dst->symbol || i->dst->symbol->regType != 0) return -1;
  return arb_dst_register(a, i->dst);
}

bool writesOutput(const ArbInstruction* i) {
  if (i->opcode == kArbOpKil || !i->dst || !i->dst->symbol) return false;
  const int32_t t = i->dst->symbol->regType;
  return t != 0 && t != 19;
}

// There is one symbol per register, found again by name: register 12 is #temp12. Type and number
// are set here because the assignment pass has already run.
ArbSymbol* fragmentTemporary(ArbAssembler* a, uint32_t reg) {
  char name[16] = "#temp";
  uint32_t n = 5;
  if (reg >= 10) name[n++] = char('0' + reg / 10);
  name[n++] = char('0' + reg % 10);
  name[n] = 0;
  ArbSymbol* s = arb_symbol_lookup(a, name);
  if (s) return s;
  s = arb_symbol_create(a, name);
  if (!s || !arb_symbol_set(a, s, kArbSymKind, kArbSymTemporary)) return nullptr;
  s->regType = 0;
  s->reg = reg;
  return s;
}

ArbSrcOperand* readOf(ArbAssembler* a, ArbSymbol* s, uint32_t swizzle) {
  ArbSrcOperand* o = arb_src_operand_new(a, s, 0);
  if (o) std::memcpy(o->swizzle, &swizzle, 4);
  return o;
}

ArbInstruction* movBefore(ArbAssembler* a, ArbInstruction* at, ArbSymbol* dst, ArbSrcOperand* src) {
  ArbInstruction* m = arb_instruction_insert_before(a, at->kind, kArbOpMov, at);
  ArbDstOperand* d = m ? arb_dst_operand_new(a, dst, 0) : nullptr;
  if (!d || !src) return nullptr;
  m->dst = d;
  m->sources[0] = src;
  m->sourceCount = 1;
  return m;
}

bool listForDeclarations(ArbAssembler* a, ArbInstruction* i) {
  auto* slot = static_cast<ArbInstruction**>(arb_arena_alloc(a, kArbArenaTexKill, 1));
  if (!slot) return false;
  *slot = i;
  ++a->instructions->texKillCount;
  return true;
}

// A free register for a rewrite at i, or error 15 when every one is live.
ArbSymbol* freeTemporary(ArbAssembler* a, ArbInstruction* i, uint32_t* taken) {
  // taken gathers the registers handed out for this instruction, so a second request does not get
  // the same one.
  const int32_t r = arb_free_temporary(a, i, *taken);
  if (r < 0) {
    arb_set_error(a, kArbErrTooManyTemporaries);
    return nullptr;
  }
  *taken |= 1u << r;
  ArbSymbol* s = fragmentTemporary(a, uint32_t(r));
  if (!s) arb_set_error(a, kArbErrPoolFull);
  return s;
}

constexpr uint32_t kSamplerTypes[9] = {0, 0x88000000u, 0x90000000u, 0xA0000000u, 0x98000000u,
                                       0xA8000000u, 0xB0000000u, 0xB8000000u, 0xC0000000u};

bool isShadow(const ArbInstruction* i) {
  return i->opcode == kArbOpTex && i->textureTarget >= 6 && i->textureTarget <= 8;
}

// The texture-coordinate register of a unit, as an attribute of the assembler's own.
ArbSymbol* texCoordRegister(ArbAssembler* a, uint32_t unit) {
  // Unit 3 is named #tc03. The symbol does not pass through assignFragment, so its type, number
  // and slot are set here; slot 4 + unit lets the declaration loop in arb_fragment_build_rewrites
  // treat it like one of the program's attributes.
  char name[8] = "#tc";
  name[3] = char('0' + (unit / 10) % 10);
  name[4] = char('0' + unit % 10);
  name[5] = 0;
  ArbSymbol* s = arb_symbol_lookup(a, name);
  if (s) return s;
  s = arb_symbol_create(a, name);
  if (!s) return nullptr;
  s->kind = kArbSymAttribute;
  s->elementCount = 1;
  s->elementTable = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaElementTables, 1));
  if (!s->elementTable) return nullptr;
  s->regType = 3;
  s->reg = unit;
  s->attributeSlot = 4 + unit;
  return s;
}

bool textureRewrite(ArbAssembler* a, ArbInstruction* i) {
  ArbProgramRecord* p = a->program;
  // A target beyond the table is handled as target 0.
  const uint32_t target = i->textureTarget < 9 ? i->textureTarget : 0;
  i->samplerType = kSamplerTypes[target];
  i->coordinateMask = (target == 3 || target == 4 || i->controls == 1) ? 7 : 3;
  ArbSrcOperand* coord = i->sources[0];
  const int32_t type = coord && coord->symbol ? coord->symbol->regType : -1;
  // The coordinate has to be in a temporary or a texture-coordinate register. Anything else, such
  // as a constant or a colour, is copied to a temporary first, and the MOV applies its swizzle and
  // negation.
  if (type != 0 && type != 3) {
    uint32_t taken = 0;
    ArbSymbol* tmp = freeTemporary(a, i, &taken);
    if (!tmp) return false;
    if (!movBefore(a, i, tmp, coord)) return arb_set_error(a, kArbErrPoolFull), false;
    if (!(coord = i->sources[0] = readOf(a, tmp, kSwizzleXyzw))) return arb_set_error(a, kArbErrPoolFull), false;
  }
  if (isShadow(i)) {
    ArbSymbol* tc = texCoordRegister(a, i->textureUnit);
    ArbSrcOperand* unitRead = tc ? readOf(a, tc, 0) : nullptr;
    ArbSrcOperand* depth = unitRead ? arb_src_operand_new(a, coord->symbol, coord->element) : nullptr;
    if (!depth) return arb_set_error(a, kArbErrPoolFull), false;
    // The depth operand repeats the z component of the coordinate's register in all four places.
    for (uint8_t& c : depth->swizzle) c = 2;
    depth->negate = coord->negate;
    p->texCoordUsage |= 1u << (i->textureUnit & 7);
    i->sources[3] = depth;
    // The old source 1 is saved to 2 before it is overwritten. The final order is coordinate, the
    // unit's own coordinate register, old source 1, depth.
    i->sources[2] = i->sources[1];
    i->sources[1] = unitRead;
    i->sourceCount = 4;
  }
  if (i->textureUnit < kArbSamplerEntries) {
    auto* entry = reinterpret_cast<uint8_t*>(p->samplers + i->textureUnit);
    entry[0] = uint8_t(target);
    entry[1] = i->textureUnit;
    entry[2] = i->textureUnit;
    entry[3] = 0;
  }
  return listForDeclarations(a, i) || (arb_set_error(a, kArbErrPoolFull), false);
}

}  // namespace

// ---- shared services ---------------------------------------------------------------------------

ArbLiteral* arb_literal_new(ArbAssembler* a, uint32_t reg, const uint32_t values[4]) {
  // Five words hold the register and the four values. Readers index program->literals from the
  // first slot, so they rely on slots following one another in their arena. The count rises only
  // when both allocations have worked.
  auto* slot = static_cast<ArbLiteral**>(arb_arena_alloc(a, kArbArenaLiterals, 1));
  auto* l = slot ? static_cast<ArbLiteral*>(arb_arena_alloc(a, kArbArenaWords, 5)) : nullptr;
  if (!l) return nullptr;
  l->reg = reg;
  std::memcpy(l->values, values, 16);
  *slot = l;
  ArbProgramRecord* p = a->program;
  if (!p->literals) p->literals = slot;
  ++p->literalCount;
  return l;
}

// After sorting and sharing, the elements of an array can lie on scattered registers, so fragment
// parameters and directly indexed vertex arrays look theirs up: with elements on 7, 2 and 9,
// element 1 reads register 2. Relative operands and other symbols use the symbol's base plus an
// offset.
int32_t arb_src_register(const ArbAssembler* a, const ArbSrcOperand* s) {
  const ArbSymbol* sym = s->symbol;
  if (!sym) return 0;
  const int32_t offset = s->relative && s->relative->address ? s->relative->offset : s->element;
  if (sym->kind == kArbSymParameter) {
    if (a->kind == kArbKindFragment) {
      if (sym->elementTable && s->element >= 0 && uint32_t(s->element) < sym->elementCount)
        return int32_t(sym->elementTable[2 * s->element]);
      return int32_t(sym->reg);
    }
    const ArbBinding* b = sym->binding;
    // Bracketed is a flag inside count, so the number of elements has to come from
    // arb_binding_element_count.
    if (b && (b->count & kArbBindingBracketed) && !arb_binding_is_relative(b) && s->element >= 0 &&
        uint32_t(s->element) < arb_binding_element_count(b))
      return int32_t(b->elements[s->element]);
  }
  return int32_t(sym->reg) + offset;
}

int32_t arb_dst_register(const ArbAssembler*, const ArbDstOperand* d) {
  return d->symbol ? int32_t(d->symbol->reg) + d->element : 0;
}

// Take ADD R2, R0, R1 followed by a MOV of R2 to an output, with nothing taken: R0 and R1 are
// ruled out as read, and R2 is free because the ADD overwrites it in full. The result is 2. When
// no register qualifies it is -1.
int32_t arb_free_temporary(ArbAssembler* a, ArbInstruction* at, uint32_t taken) {
  // One walk decides every register at once: free when no instruction from
  // here on reads it before a full write (with no IF, ELSE or ENDIF passed),
  // or when nothing reads it at all; not proven once an output is written.
  uint32_t undecided = ~taken, free = 0, touched = 0;
  bool flow = false;
  for (ArbInstruction* i = at; i && undecided; i = i->next) {
    // Reads are looked at before the write: an instruction that both reads and overwrites a
    // register still needs its old value.
    undecided &= ~readMask(a, i);
    if (isFlow(i)) flow = true;
    const int32_t w = writtenTemp(a, i);
    // Past a branch the write may not be executed, and a partial write leaves old components
    // alive, so neither proves the register free.
    if (!flow && w >= 0 && w < 32 && i->dst->writeMask == 15 && (undecided & 1u << w)) {
      free |= 1u << w;
      undecided &= ~(1u << w);
    }
    // Ends the proof: registers still undecided at this point are not added to the free ones.
    if (writesOutput(i)) undecided = 0;
  }
  for (ArbInstruction* i = at; i; i = i->next) {
    touched |= readMask(a, i);
    const int32_t w = writtenTemp(a, i);
    if (w >= 0 && w < 32) touched |= 1u << w;
  }
  // Walks that reached the end without a read leave their registers free.
  free |= undecided;
  // Proven registers are tried first, then those that no instruction from here on touches. Within
  // each group the lowest number wins.
  for (uint32_t pick : {free & ~taken, ~touched & ~taken})
    for (uint32_t r = 0; r < 32; ++r)
      if (pick & 1u << r) return int32_t(r);
  return -1;
}

int32_t arb_assign_registers(ArbAssembler* a) {
  const bool ok = a->kind == kArbKindFragment ? assignFragment(a) : assignVertex(a);
  // A failure that recorded no error of its own is reported as full storage.
  if (!ok && a->parse->errorCode == kArbNoError) arb_set_error(a, kArbErrPoolFull);
  return ok ? 0 : 1;
}

bool arb_fragment_build_rewrites(ArbAssembler* a) {
  ArbProgramRecord* p = a->program;
  bool declared[12] = {};
  for (ArbInstruction* i = a->instructions->first; i; i = i->next) {
    // The operand is copied to a temporary, which KIL then names as its destination, with no
    // sources left. The MOV, not the KIL, enters the declaration list. A KIL already in this form
    // has a source count of 0 and is passed over.
    if (i->opcode == kArbOpKil && i->sourceCount == 1) {
      uint32_t taken = 0;
      ArbSymbol* tmp = freeTemporary(a, i, &taken);
      if (!tmp) return false;
      ArbInstruction* mov = movBefore(a, i, tmp, i->sources[0]);
      ArbDstOperand* d = mov ? arb_dst_operand_new(a, tmp, 0) : nullptr;
      if (!d || !listForDeclarations(a, mov)) return arb_set_error(a, kArbErrPoolFull), false;
      i->dst = d;
      i->sources[0] = nullptr;
      i->sourceCount = 0;
    } else if (i->opcode == kArbOpTex) {
      if (!textureRewrite(a, i)) return false;
    } else {
      // An instruction is listed once, however many texture-coordinate sources it has.
      for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k)
        if (i->sources[k] && i->sources[k]->symbol && i->sources[k]->symbol->regType == 3) {
          if (!listForDeclarations(a, i)) return arb_set_error(a, kArbErrPoolFull), false;
          break;
        }
    }
    // A slot is declared once, at the first read met here. The loop comes after the rewrites, so a
    // #tc register added to a shadow lookup gets its declaration too.
    for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k) {
      const ArbSymbol* s = i->sources[k] ? i->sources[k]->symbol : nullptr;
      if (!s || s->kind != kArbSymAttribute || s->attributeSlot >= 12 || declared[s->attributeSlot]) continue;
      declared[s->attributeSlot] = true;
      uint32_t* w = arb_attribute_word_new(a);
      if (!w) return false;
      *w = kFragmentDeclarations[s->attributeSlot];
    }
  }
  (void)p;
  return true;
}

// The rewrites made per instruction before its tokens are written.
bool arb_rewrite_instruction(ArbAssembler* a, ArbInstruction* i) {
  if (a->kind == kArbKindVertex) {
    // a - b becomes a + (-b). The sign is toggled and not set, so a second operand that was
    // already negated ends up plain.
    if (i->opcode == kArbOpSub && i->sourceCount == 2 && i->sources[1]) {
      i->opcode = kArbOpAdd;
      i->sources[1]->negate ^= 1;
    }
    return true;
  }
  uint32_t taken = 0;
  // A texture instruction writes a temporary; a MOV takes it to the destination.
  if (i->opcode == kArbOpTex && i->dst && i->dst->symbol && i->dst->symbol->regType != 0) {
    ArbSymbol* tmp = freeTemporary(a, i, &taken);
    if (!tmp) return false;
    ArbInstruction* mov = arb_instruction_insert_after(a, i->kind, kArbOpMov, i);
    ArbDstOperand* d = mov ? arb_dst_operand_new(a, tmp, 0) : nullptr;
    ArbSrcOperand* r = d ? readOf(a, tmp, kSwizzleXyzw) : nullptr;
    if (!r) return arb_set_error(a, kArbErrPoolFull), false;
    // The MOV takes the original destination with its write mask, and the result modifier moves
    // along, so saturation is applied on the final write.
    mov->dst = i->dst;
    mov->resultModifier = i->resultModifier;
    mov->sources[0] = r;
    mov->sourceCount = 1;
    i->dst = d;
    i->resultModifier = 0;
  }
  // At most one constant register and one texture-coordinate register per
  // instruction: the others are read through temporaries.
  for (const int32_t type : {2, 3}) {
    // SCS is exempt from the constant limit. A shadow lookup is exempt from the coordinate limit,
    // because textureRewrite can leave it with two coordinate registers.
    if (type == 2 && i->opcode == kArbOpScs) continue;
    if (type == 3 && isShadow(i)) continue;
    int32_t regs[4];
    uint32_t n = 0;
    for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k) {
      const ArbSrcOperand* s = i->sources[k];
      if (!s || !s->symbol || s->symbol->regType != type) continue;
      const int32_t r = arb_src_register(a, s);
      bool seen = false;
      // A register read by several sources counts once.
      for (uint32_t m = 0; m < n; ++m) seen = seen || regs[m] == r;
      if (!seen) regs[n++] = r;
    }
    if (n < 2) continue;
    for (uint32_t x = 1; x < n; ++x)
      for (uint32_t y = x; y > 0 && regs[y - 1] > regs[y]; --y) std::swap(regs[y - 1], regs[y]);
    // With the registers sorted, all but the highest are moved: sources c5, c2, c9 send c2 and c5
    // through temporaries and leave c9 in place.
    for (uint32_t m = 0; m + 1 < n; ++m) {
      ArbSymbol* tmp = freeTemporary(a, i, &taken);
      if (!tmp) return false;
      ArbSrcOperand* from = nullptr;
      for (uint32_t k = 0; k < i->sourceCount && !from; ++k) {
        ArbSrcOperand* s = i->sources[k];
        if (s && s->symbol && s->symbol->regType == type && arb_src_register(a, s) == regs[m]) {
          // The copy drops swizzle and negation, so the temporary holds the whole register and one
          // MOV serves sources that read it in different ways.
          from = static_cast<ArbSrcOperand*>(arb_arena_alloc(a, kArbArenaSrcOperands));
          if (from) {
            *from = *s;
            std::memcpy(from->swizzle, &kSwizzleXyzw, 4);
            from->negate = 0;
          }
        }
      }
      if (!from || !movBefore(a, i, tmp, from)) return arb_set_error(a, kArbErrPoolFull), false;
      for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k) {
        ArbSrcOperand* s = i->sources[k];
        if (!s || !s->symbol || s->symbol->regType != type || arb_src_register(a, s) != regs[m]) continue;
        ArbSrcOperand* r = arb_src_operand_new(a, tmp, 0);
        if (!r) return arb_set_error(a, kArbErrPoolFull), false;
        // Each source keeps its own swizzle and sign, now applied to the temporary.
        std::memcpy(r->swizzle, s->swizzle, 4);
        r->negate = s->negate;
        i->sources[k] = r;
      }
    }
  }
  return true;
}
