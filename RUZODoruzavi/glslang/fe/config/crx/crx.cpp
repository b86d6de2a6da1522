// The GPU target "crx": 19 hard registers in seven classes, the per-compile
// class and mode tables, and the classification of memory addresses.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/fold_const.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/target_hooks.h"
#include "fe/rtl_services.h"
#include "fe/thread_record.h"

// Describes a 19-register GPU to the compiler: fills register tables, judges and prices memory
// addresses, works out object alignment, and produces block moves, epilogues and some instruction
// texts. The tables live in the target band of the current compile's state, so init_reg_class_sets
// must run before init_reg_class_tables, and registersPerMode must be filled before
// widest_mode_in_registers can find a mode. Address legitimacy and cost both rest on
// crx_split_address, which breaks an address into base, displacement, index and scale.
// crx_emit_epilogue picks a return pattern from the codegen band, and saveRestoreText spells out
// pushes and pops from the same band.
const char* const crx_register_names[19] = {"r0", "r1", "r2",  "r3",  "r4", "r5", "r6",
                                            "r7", "r8", "r9",  "r10", "r11", "r12", "r13",
                                            "ra", "sp", "lo",  "hi",  "cc"};
const char* const crx_class_names[7] = {"NO_REGS",   "LO_REGS",      "HI_REGS", "HILO_REGS",
                                        "NOSP_REGS", "GENERAL_REGS", "ALL_REGS"};
// Bit r stands for hard register r: 0x7FFF is r0 to r13 and ra, 0xFFFF adds sp, 0x30000 is lo and
// hi. A class must come before every class that contains it, because the superunion search takes
// the first match.
const uint32_t crx_class_masks[7] = {0x0, 0x10000, 0x20000, 0x30000, 0x7FFF, 0xFFFF, 0x7FFFF};
// Only sp (15) and cc (18) start out fixed.
const uint8_t crx_initial_fixed_registers[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 1, 0, 0, 1};

namespace {

constexpr int kHard = 19;
constexpr uint64_t kHardMask = (uint64_t(1) << kHard) - 1;

// Dereferences the compile state without a test, so callers need a current compile.
crx_target_band& band() { return current_compiler_proper_state()->target; }

// True when a has no bit outside b; the empty set is a subset of everything.
bool subset(uint64_t a, uint64_t b) { return (a & ~b) == 0; }

}  // namespace

bool crx_register_accepts_mode(uint32_t, machine_mode) { return true; }

// lo, hi, cc and any number past 18 all give NO_REGS; sp gets GENERAL_REGS because NOSP_REGS
// leaves it out.
crx_reg_class crx_class_of_hard_register(uint32_t regno) {
  if (regno <= 14) return NOSP_REGS;
  if (regno == 15) return GENERAL_REGS;
  return NO_REGS;
}

// Two ranges are tested, so the answer depends on the order of the machine_mode enumerators: a
// mode inserted between the end points would count as a vector.
bool crx_vector_mode_p(machine_mode mode) {
  return (mode >= V2SImode && mode <= V4SFmode) || (mode >= V2DFmode && mode <= V4DFmode);
}

// Loads the inputs of init_reg_class_tables. It must run again after reset_reg_class_data, which
// zeroes the fixed flags; otherwise no register would count as fixed.
void init_reg_class_sets() {
  crx_target_band& t = band();
  for (int c = 0; c < kCrxClasses; ++c) t.classSets[c] = crx_class_masks[c] & kHardMask;
  std::memcpy(t.fixed, crx_initial_fixed_registers, sizeof t.fixed);
}

// Gives 0 for an unknown register or mode, and also while the table is cleared.
uint32_t crx_registers_for_mode(uint32_t regno, machine_mode mode) {
  if (regno >= kHard || !mode_is_valid(mode)) return 0;
  return band().registersPerMode[regno][mode];
}

// Looks for a mode that fills exactly count registers, trying integer modes first, then float,
// float vector and integer vector. Within a class the walk goes from narrow to wide and keeps the
// last match, so the widest wins. VOIDmode means that nothing fits.
machine_mode widest_mode_in_registers(uint32_t regno, uint32_t count) {
  if (regno >= kHard) return VOIDmode;
  const crx_target_band& t = band();
  for (mode_class c : {MODE_INT, MODE_FLOAT, MODE_VECTOR_FLOAT, MODE_VECTOR_INT}) {
    machine_mode found = VOIDmode;
    for (machine_mode m = GET_CLASS_NARROWEST_MODE(c); m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
      if (t.registersPerMode[regno][m] == count && crx_register_accepts_mode(regno, m)) found = m;
    if (found != VOIDmode) return found;
  }
  // Fallback for modes outside the four classes above; here the first match in enumerator order
  // wins, not the widest.
  for (int m = 2; m < NUM_MACHINE_MODES; ++m)
    if (t.registersPerMode[regno][m] == count &&
        crx_register_accepts_mode(regno, static_cast<machine_mode>(m)))
      return static_cast<machine_mode>(m);
  return VOIDmode;
}

void init_register_mode_tables() {
  crx_target_band& t = band();
  // Sizes round up to words of 4 bytes: 6 bytes give (6 + 3) / 4 = 2 registers, 16 bytes give 4.
  // This loop must finish first, since the next one reads the table through
  // widest_mode_in_registers.
  for (int r = 0; r < kHard; ++r)
    for (int m = 0; m < NUM_MACHINE_MODES; ++m)
      t.registersPerMode[r][m] = uint8_t((GET_MODE_SIZE(static_cast<machine_mode>(m)) + 3) / 4);
  for (int r = 0; r < kHard; ++r) {
    machine_mode m = widest_mode_in_registers(uint32_t(r), 1);
    if (m == VOIDmode) {
      const compiler_rtl_band& rtl = current_compiler_proper_state()->rtl;
      // A register without a one-register mode takes over its predecessor's natural mode, and r0
      // falls back to the word mode; the ascending loop guarantees that the predecessor is already
      // set.
      t.naturalMode[r] = r == 0 ? rtl.wordMode : t.naturalMode[r - 1];
    } else {
      t.naturalMode[r] = m;
    }
  }
}

machine_mode hard_reg_natural_mode(uint32_t regno) {
  return regno < kHard ? static_cast<machine_mode>(band().naturalMode[regno]) : VOIDmode;
}

// Derives sizes, unions, subclass lists and mode capacities from classSets and fixed, which must
// both be loaded.
void init_reg_class_tables() {
  crx_target_band& t = band();
  for (int c = 0; c < kCrxClasses; ++c)
    t.classSizes[c] = uint32_t(__builtin_popcountll(t.classSets[c] & kHardMask));
  for (int i = 0; i < kCrxClasses; ++i)
    for (int j = 0; j < kCrxClasses; ++j) {
      const uint64_t u = t.classSets[i] | t.classSets[j];
      int sub = NO_REGS;
      // Keeps a candidate that lies inside the union and is not already covered by the current
      // choice. For LO_REGS and HI_REGS the choice moves from 1 to 2 to 3 (HILO_REGS); for LO_REGS
      // and NOSP_REGS it ends at NOSP_REGS, because no class is exactly their union.
      for (int k = 0; k < kCrxClasses; ++k)
        if (subset(t.classSets[k], u) && !subset(t.classSets[k], t.classSets[sub])) sub = k;
      t.subunions[i][j] = sub;
      int super = LIM_REG_CLASSES;
      // The first class holding the whole union wins. LO_REGS with NOSP_REGS gives 0x17FFF, which
      // only ALL_REGS covers; since that class covers every register, the search succeeds for each
      // pair.
      for (int l = 0; l < kCrxClasses; ++l)
        if (subset(u, t.classSets[l])) {
          super = l;
          break;
        }
      t.superunions[i][j] = super;
    }
  // LIM_REG_CLASSES marks the end of each list, and the append loop below scans for it, so the
  // lists must be filled with it first.
  for (auto& list : t.subclasses)
    for (int32_t& e : list) e = LIM_REG_CLASSES;
  // Lists the proper subclasses in ascending order, leaving out NO_REGS. HILO_REGS gets {1, 2},
  // GENERAL_REGS gets {4}, and ALL_REGS gets 1 to 5.
  for (int j = 1; j <= 5; ++j)
    for (int k = j + 1; k <= 6; ++k)
      if (subset(t.classSets[j], t.classSets[k])) {
        int n = 0;
        while (t.subclasses[k][n] != LIM_REG_CLASSES) ++n;
        t.subclasses[k][n] = j;
      }
  // With the initial flags this becomes 0x48000, the bits of sp and cc.
  t.fixedSet = 0;
  for (int r = 0; r < kHard; ++r)
    if (t.fixed[r]) t.fixedSet |= uint64_t(1) << r;
  std::memset(t.modeHasRegisters, 0, sizeof t.modeHasRegisters);
  std::memset(t.classHoldsMode, 0, sizeof t.classHoldsMode);
  for (int m = 0; m < NUM_MACHINE_MODES; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    uint64_t usable = 0;
    for (int r = 0; r < kHard; ++r)
      if (!t.fixed[r] && crx_register_accepts_mode(uint32_t(r), mode)) usable |= uint64_t(1) << r;
    const uint32_t needed = (GET_MODE_SIZE(mode) + 3) / 4;
    // A class holds a mode when it has enough registers, fixed ones included, and at least one
    // that is not fixed. A 16-byte mode needs 4, so HILO_REGS with 2 fails and NOSP_REGS with 15
    // passes. The second test also keeps NO_REGS out for a mode of size 0.
    for (int l = 0; l < kCrxClasses; ++l)
      if (t.classSizes[l] >= needed && (t.classSets[l] & usable)) {
        t.classHoldsMode[l][m] = 1;
        t.modeHasRegisters[m] = 1;
      }
  }
}

// Until init_register_mode_tables runs again, crx_registers_for_mode answers 0 for every mode.
void clear_register_mode_tables() {
  crx_target_band& t = band();
  std::memset(t.registersPerMode, 0, sizeof t.registersPerMode);
  std::memset(t.naturalMode, 0, sizeof t.naturalMode);
}

// Does nothing without a current compile. classSets and the mode tables keep their values, while
// the subclass lists become zeros rather than empty lists, so they are unusable until
// init_reg_class_tables has run.
void reset_reg_class_data() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  crx_target_band& t = st->target;
  std::memset(t.classSizes, 0, sizeof t.classSizes);
  std::memset(t.subclasses, 0, sizeof t.subclasses);
  std::memset(t.subunions, 0, sizeof t.subunions);
  std::memset(t.superunions, 0, sizeof t.superunions);
  t.fixedSet = 0;
  std::memset(t.fixed, 0, sizeof t.fixed);
  std::memset(t.modeHasRegisters, 0, sizeof t.modeHasRegisters);
  std::memset(t.classHoldsMode, 0, sizeof t.classHoldsMode);
}

// ---- Addresses.

namespace {

bool isScale(rtx s) {
  if (!s || s->code != CONST_INT) return false;
  const int64_t v = INTVAL(s);
  return v == 1 || v == 2 || v == 4 || v == 8;
}

bool isBaseLike(rtx a) {
  return a && (a->code == REG || a->code == SUBREG || a->code == SYMBOL_REF ||
               a->code == VERTICE_SYMBOL_REF);
}

}  // namespace

// Sorts an address into absolute, base with displacement, or base with index, and reports its
// parts. out may be null when only the kind matters; otherwise it is written even on failure, with
// null parts and scale -1. A null x is not an address.
crx_address_kind crx_split_address(rtx x, crx_address* out) {
  crx_address a{nullptr, nullptr, nullptr, -1};
  crx_address_kind kind = kCrxNotAnAddress;
  switch (x ? x->code : int(UNKNOWN)) {
    case CONST_INT: {
      const int64_t v = INTVAL(x);
      // The limit is 2^32 for the 4-byte SImode, so a constant address must lie in 0 to
      // 0xFFFFFFFF; a negative one is refused.
      const int64_t limit = int64_t(1) << (8 * GET_MODE_SIZE(SImode));
      if (v >= 0 && v < limit) {
        kind = kCrxAbsolute;
        a.displacement = x;
      }
      break;
    }
    case CONST:
    case LABEL_REF:
    case SYMBOL_REF:
    case VERTICE_SYMBOL_REF:
      kind = kCrxAbsolute;
      a.displacement = x;
      break;
    case REG:
    case SUBREG:
      kind = kCrxBaseDisplacement;
      a.base = x;
      break;
    case PLUS: {
      rtx A = XEXP(x, 0), B = XEXP(x, 1);
      if (isBaseLike(A)) {
        if (B && B->code == CONST_INT) {
          kind = kCrxBaseDisplacement;
          a.base = A;
          a.displacement = B;
        } else if (B && B->code == REG) {
          kind = kCrxBaseIndex;
          a.base = B;
          a.index = A;
          a.scale = 1;
        }
      } else if (A && A->code == MULT) {
        if (isScale(XEXP(A, 1))) {
          kind = kCrxBaseIndex;
          a.base = B;
          a.index = XEXP(A, 0);
          a.scale = int32_t(INTVAL(XEXP(A, 1)));
        }
      } else if (A && A->code == PLUS) {
        // Three-part form: the inner sum holds index and base, the outer operand is the
        // displacement. (plus (plus (mult r2 4) r3) 16) gives base r3, index r2, scale 4 and
        // displacement 16.
        rtx P = XEXP(A, 0), Q = XEXP(A, 1);
        if (P && P->code == REG) {
          kind = kCrxBaseIndex;
          a = crx_address{Q, B, P, 1};
        } else if (P && P->code == MULT && isScale(XEXP(P, 1))) {
          kind = kCrxBaseIndex;
          a = crx_address{Q, B, XEXP(P, 0), int32_t(INTVAL(XEXP(P, 1)))};
        }
      }
      if (kind == kCrxNotAnAddress) a = crx_address{nullptr, nullptr, nullptr, -1};
      break;
    }
    default:
      break;
  }
  if (out) *out = a;
  return kind;
}

// The mode and the strict flag play no part, so the strict variant below gives the same answer.
bool crx_address_is_legitimate(machine_mode, rtx x, bool) {
  return crx_split_address(x, nullptr) != kCrxNotAnAddress;
}

bool crx_strict_address_is_legitimate(machine_mode mode, rtx x) {
  return crx_address_is_legitimate(mode, x, true);
}

// Relative cost of an address; an index adds nothing. A lone register costs 2 + 1 = 3, register
// plus 8 also 3, register plus 100 costs 5, and a symbol 4 + 2 = 6. x must be an address, since
// anything else reports an internal failure.
int32_t crx_address_cost(rtx x) {
  crx_address a;
  const crx_address_kind kind = crx_split_address(x, &a);
  if (kind == kCrxNotAnAddress) {
    report_internal_failure("RUZODoruzavi/glslang/fe/config/crx/crx", 572, "crx_address_cost");
    return 0;
  }
  int32_t cost = kind == kCrxAbsolute ? 4 : 2;
  if (a.base) cost += 1;
  if (a.displacement) {
    static constexpr int64_t kCheap[] = {-4, -1, 0, 1, 2, 3, 4, 7, 8, 12, 16, 20, 24, 36, 48};
    bool cheap = false;
    // Only integer constants can be cheap; a symbolic displacement always pays the extra 2.
    if (a.displacement->code == CONST_INT)
      for (int64_t v : kCheap) cheap |= INTVAL(a.displacement) == v;
    if (!cheap) cost += 2;
  }
  return cost;
}

// ---- Object alignment.

namespace {

// Isolates the lowest one bit by and-ing v with its two's complement negation: 96 gives 32. Zero
// stays 0.
uint32_t lowestSetBit(uint64_t v) { return static_cast<uint32_t>(v & (~v + 1)); }

// The alignment a term of a variable byte offset allows: a non-negative host
// constant v (alone or as a multiplier) gives the lowest set bit of 8v;
// anything else only byte alignment (0 ends the walk).
uint32_t offsetTermAlignment(tree term) {
  tree v = term;
  // Only the second operand of a product is examined, so the constant factor has to stand there.
  if (v && tree_code_of(v) == tree_code::mult_expr) v = tree_operand(v, 1);
  if (v && tree_code_of(v) == tree_code::integer_cst && tree_fits_host_int_p(v, true)) {
    // For i * 12 this is 96, so the term keeps 32-bit alignment. A constant of 0 leaves 0 bits and
    // falls through to the byte-alignment answer.
    const uint32_t bytesInBits = static_cast<uint32_t>(static_cast<uint64_t>(tree_low_cst(v, true)) * 8u);
    if (bytesInBits != 0) return lowestSetBit(bytesInBits);
  }
  return 0;
}

}  // namespace

// Returns the alignment in bits that can be relied on for t, at most m. a is the caller's
// fallback, used for constants and for objects whose own alignment is not looked up. The cap c
// only ever shrinks, through the reference's position and offset, before the base object is
// considered.
uint32_t object_alignment_bits(tree t, uint32_t a, uint32_t m) {
  uint32_t c = m;
  if (t && is_component_reference(t)) {
    int64_t bitPosition = 0;
    tree offset = nullptr;
    tree base = decompose_reference(t, &bitPosition, &offset);
    if (bitPosition != 0) c = std::min(c, lowestSetBit(static_cast<uint64_t>(bitPosition)));
    // Peels one term at a time off a left-leaning chain of sums. With m 128, bit position 64 and
    // offset i * 12, c goes from 128 to 64 to 32. A term without a known factor drops c to 8 at
    // most and ends the walk.
    while (offset) {
      tree term = offset;
      tree rest = nullptr;
      if (tree_code_of(offset) == tree_code::plus_expr) {
        term = tree_operand(offset, 1);
        rest = tree_operand(offset, 0);
      }
      const uint32_t termAlign = offsetTermAlignment(term);
      if (termAlign == 0) {
        c = std::min(c, 8u);
        break;
      }
      c = std::min(c, termAlign);
      offset = rest;
    }
    t = base;
  }
  uint32_t d;
  if (!t) {
    d = std::min(a, c);
  } else if (tree_is_decl(t) && tree_code_has_part(tree_code_of(t), kDeclPartCommon)) {
    d = std::min(c, tree_as<tree_decl_common>(t)->align);
  } else if (tree_code_class_of(tree_code_of(t)) == tree_code_class::constant) {
    // String constants are taken to be at least 32-bit aligned, even when the caller's value is
    // lower.
    const uint32_t raised = tree_code_of(t) == tree_code::string_cst && a < 32 ? 32 : a;
    d = std::min(raised, c);
  } else if ((tree_code_of(t) == tree_code::view_convert_expr || tree_code_of(t) == tree_code::indirect_ref) &&
             tree_type_of(t)) {
    d = std::min(c, tree_as<tree_type>(tree_type_of(t))->align);
  } else {
    d = std::min(a, c);
  }
  return std::min(m, d);
}

// ---- Arguments and return values.

rtx crx_struct_value_reg(tree, int32_t) { return make_hard_reg(SImode, 0); }
// No argument is given a register, which is why crx_arg_advance has nothing to count.
rtx crx_arg_register(void*, machine_mode, tree, bool) { return nullptr; }
void crx_arg_advance(int32_t*, machine_mode, tree, bool) {}

// ---- The operation tables.

namespace {

// Ties one operation table and mode to an instruction code. Trapping variants repeat the code of
// the plain operation, so both must change together.
struct optab_binding {
  int table;
  machine_mode mode;
  int32_t code;
};

// Every cell the target fills; the double codes 87 to 107 have no row.
constexpr optab_binding kOptabBindings[] = {
    {kOptabPlus, SImode, 0}, {kOptabPlus, SFmode, 1}, {kOptabPlus, DFmode, 87},
    {kOptabPlus, V2SFmode, 2}, {kOptabPlus, V3SFmode, 3}, {kOptabPlus, V4SFmode, 4},
    {kOptabPlus, V2SImode, 5}, {kOptabPlus, V3SImode, 6}, {kOptabPlus, V4SImode, 7},
    {kOptabPlus, V2DFmode, 88}, {kOptabPlus, V3DFmode, 89}, {kOptabPlus, V4DFmode, 90},
    {kOptabPlusTrapping, SFmode, 1}, {kOptabPlusTrapping, DFmode, 87},
    {kOptabPlusTrapping, V2SFmode, 2}, {kOptabPlusTrapping, V3SFmode, 3},
    {kOptabPlusTrapping, V4SFmode, 4}, {kOptabPlusTrapping, V2DFmode, 88},
    {kOptabPlusTrapping, V3DFmode, 89}, {kOptabPlusTrapping, V4DFmode, 90},
    {kOptabMinus, SImode, 8}, {kOptabMinus, SFmode, 9}, {kOptabMinus, DFmode, 91},
    {kOptabMinusTrapping, SFmode, 9}, {kOptabMinusTrapping, DFmode, 91},
    {kOptabMult, SImode, 10}, {kOptabMult, SFmode, 11}, {kOptabMult, DFmode, 92},
    {kOptabMultTrapping, SFmode, 11}, {kOptabMultTrapping, DFmode, 92},
    {kOptabAnd, SImode, 12}, {kOptabAnd, SFmode, 13}, {kOptabAnd, DFmode, 93},
    {kOptabIor, SImode, 14}, {kOptabIor, SFmode, 15}, {kOptabIor, DFmode, 94},
    {kOptabXor, SImode, 16}, {kOptabXor, SFmode, 17}, {kOptabXor, DFmode, 95},
    {kOptabAshift, SImode, 32}, {kOptabAshift, SFmode, 35}, {kOptabAshift, DFmode, 101},
    {kOptabLshiftrt, SImode, 34}, {kOptabLshiftrt, SFmode, 37}, {kOptabLshiftrt, DFmode, 103},
    {kOptabAshiftrt, SImode, 33}, {kOptabAshiftrt, SFmode, 36}, {kOptabAshiftrt, DFmode, 102},
    {kOptabSmin, SImode, 24}, {kOptabSmin, SFmode, 28}, {kOptabSmin, DFmode, 99},
    {kOptabSmax, SImode, 22}, {kOptabSmax, SFmode, 26}, {kOptabSmax, DFmode, 98},
    {kOptabUmin, SImode, 25}, {kOptabUmax, SImode, 23},
    {kOptabMove, SImode, 71}, {kOptabMove, SFmode, 72}, {kOptabMove, DFmode, 104},
    {kOptabMove, V2SFmode, 73}, {kOptabMove, V3SFmode, 74}, {kOptabMove, V4SFmode, 75},
    {kOptabMove, V2SImode, 76}, {kOptabMove, V3SImode, 77}, {kOptabMove, V4SImode, 78},
    {kOptabMove, V2DFmode, 105}, {kOptabMove, V3DFmode, 106}, {kOptabMove, V4DFmode, 107},
    {kOptabNeg, SImode, 18}, {kOptabNeg, SFmode, 19}, {kOptabNeg, DFmode, 96},
    {kOptabNegTrapping, SFmode, 19}, {kOptabNegTrapping, DFmode, 96},
    {kOptabAbs, SImode, 20}, {kOptabAbs, SFmode, 21}, {kOptabAbs, DFmode, 97},
    {kOptabAbsTrapping, SFmode, 21}, {kOptabAbsTrapping, DFmode, 97},
    {kOptabNot, SImode, 30}, {kOptabNot, SFmode, 31}, {kOptabNot, DFmode, 100},
};

}  // namespace

// Writes only the listed cells and leaves the rest as they were. Code 0 is a real entry, the
// SImode add, so zero cannot serve as the mark of an empty cell.
void init_crx_optab_handlers() {
  crx_codegen_band& c = current_compiler_proper_state()->codegen;
  for (const optab_binding& b : kOptabBindings) c.optabCodes[b.table][b.mode] = b.code;
  c.blockMoveCodes[SImode] = kInsnCode_movmemsi;
}

// ---- Block move: whole words through one temporary, the tail as one more
// word that overlaps the last.

int32_t crx_expand_movmem(rtx destination, rtx source, rtx count, rtx alignment) {
  // A constant alignment must be a multiple of 4; a missing or variable one does not stop the
  // expansion.
  if (alignment && alignment->code == CONST_INT && INTVAL(alignment) % 4 != 0) return 0;
  // A count that is not a constant, or of fewer than 4 bytes, cannot be
  // moved in words; the caller moves the block another way.
  if (!count || count->code != CONST_INT) return 0;
  const int64_t bytes = INTVAL(count);
  // Accepts 0 and 4 to 64 bytes. Below 4 the overlapping tail word would start before the block.
  if (bytes > 64 || bytes < 0 || (bytes > 0 && bytes < 4)) return 0;
  const int64_t words = bytes / 4;
  const int64_t tail = bytes % 4;

  rtx temp = gen_reg_rtx(SImode);
  // Both addresses go into registers, so that each step can address memory as register plus
  // constant.
  rtx dstReg = copy_to_mode_reg(SImode, XEXP(destination, 0));
  if (dstReg != XEXP(destination, 0)) destination = replace_mem_address_checked(destination, dstReg);
  rtx srcReg = copy_to_mode_reg(SImode, XEXP(source, 0));
  if (srcReg != XEXP(source, 0)) source = replace_mem_address_checked(source, srcReg);

  int64_t offset = 0;
  // Copies one word at the current offset and advances by 4; the load must come before the store
  // because both use the same temp.
  auto step = [&] {
    rtx from = mem_with_new_address_and_offset(source, SImode, add_constant_to_rtx(srcReg, offset),
                                               offset, true);
    emit_move_insn(temp, from);
    rtx to = mem_with_new_address_and_offset(destination, SImode,
                                             add_constant_to_rtx(dstReg, offset), offset, true);
    emit_move_insn(to, temp);
    offset += 4;
  };
  for (int64_t i = 0; i < words; ++i) step();
  if (tail != 0) {
    // Backs up so that the last word ends exactly at the block's end. For 10 bytes, words go to
    // offsets 0 and 4, then one to 6; bytes 6 and 7 are written twice with the same source data.
    offset = bytes - 4;
    step();
  }
  if (offset != bytes) {
    report_internal_failure(kCrxSourceFile, 680, "crx_expand_movmem");
    return 0;
  }
  return 1;
}

// ---- Epilogue.

bool crx_function_is_interrupt() {
  tree decl = current_compiler_proper_state()->trees.currentFunctionDecl;
  return decl && lookup_attribute("interrupt", tree_as<tree_decl_common>(decl)->attributes);
}

// The order matters: the stack pointer is first recovered from the frame pointer, then moved up
// past the frame, and only then do the pops read the saved registers from it.
void crx_emit_epilogue() {
  const crx_codegen_band& c = current_compiler_proper_state()->codegen;
  if (c.framePointerNeeded) emit_move_insn(rtl_stack_pointer(), rtl_frame_pointer());
  if (c.frameSize > 0)
    emit_insn_at_end(md_gen_addsi3(rtl_stack_pointer(), rtl_stack_pointer(), get_const_int(c.frameSize)));
  rtx ret;
  // The interrupt test comes first, so an interrupt handler gets its own return even when it saved
  // no registers.
  if (crx_function_is_interrupt())
    ret = md_gen_interrupt_return();
  else if (c.lastSavedReg == -1)
    ret = md_gen_indirect_jump_return();
  else if (c.saveKind != 0 && c.saveCount == 4)
    ret = md_gen_popret_RA_return();
  else
    ret = md_gen_pop_and_popret_return(get_const_int(c.saveCount));
  emit_jump_insn_at_end(ret);
}

// ---- Output texts. Nothing prints assembler; every write stays inside its
// buffer.

namespace {
// The width and position operands are constants; anything else gives no text.
bool constantOperands(rtx* operands, int a, int b) {
  return operands && operands[a] && operands[a]->code == CONST_INT && operands[b] &&
         operands[b]->code == CONST_INT;
}
}  // namespace

// Sign-extending field extract. Width 8 at position 4 prints 20, 31, 24 and then a shift by 24:
// the field moves to the top of the word and comes back down with its sign. The doubled percent
// signs leave %0 and %1 in the text as operand placeholders. The buffer belongs to the compile, so
// the next call overwrites the text.
const char* md_output_extv(rtx* operands) {
  char* out = current_compiler_proper_state()->codegen.outputText2;
  if (!constantOperands(operands, 2, 3)) return "";
  const int64_t w = INTVAL(operands[2]), p = INTVAL(operands[3]);
  snprintf(out, sizeof current_compiler_proper_state()->codegen.outputText2,
           "ram\t$%d, $31, $%d, %%1, %%0\n\tsrad\t$%d, %%0", int(32 - w - p), int(32 - w), int(32 - w));
  return out;
}

// Zero-extending extract in a single instruction: width 8 at position 4 prints 28 and 7, bringing
// the field down to bits 7 to 0. The remainder keeps the rotation within 0 to 31, so position 0
// prints 0 rather than 32.
const char* md_output_extzv(rtx* operands) {
  char* out = current_compiler_proper_state()->codegen.outputText0;
  if (!constantOperands(operands, 2, 3)) return "";
  const int64_t w = INTVAL(operands[2]), p = INTVAL(operands[3]);
  snprintf(out, sizeof current_compiler_proper_state()->codegen.outputText0,
           "ram\t$%d, $%d, $0, %%1, %%0", int(((32 - p) % 32 + 32) % 32), int(w - 1));
  return out;
}

// Here width and position are operands 1 and 2 and the inserted value is operand 3. Width 8 at
// position 4 prints 4, 11, 4, the field being bits 4 to 11.
const char* md_output_insv(rtx* operands) {
  char* out = current_compiler_proper_state()->codegen.outputText1;
  if (!constantOperands(operands, 1, 2)) return "";
  const int64_t w = INTVAL(operands[1]), p = INTVAL(operands[2]);
  snprintf(out, sizeof current_compiler_proper_state()->codegen.outputText1,
           "rim\t$%d, $%d, $%d, %%3, %%0", int(p), int(p + w - 1), int(p));
  return out;
}

namespace {

// The longest epilogue text, with registers 0 to 17 all saved and a final jump, takes 119
// characters plus the terminator. A longer mnemonic or another register would be cut off.
constexpr size_t kSaveTextBytes = 120;

// Appends to a bounded text; what does not fit is cut.
void appendText(char* out, const char* text) {
  const size_t used = strlen(out);
  if (used + 1 >= kSaveTextBytes) return;
  snprintf(out + used, kSaveTextBytes - used, "%s", text);
}

// The save or restore text of the saved registers: groups of at most eight
// names, "lo, hi" together; push groups in reverse order.
const char* saveRestoreText(bool prologue) {
  crx_codegen_band& c = current_compiler_proper_state()->codegen;
  const bool interrupt = crx_function_is_interrupt();
  char* text = static_cast<char*>(gc_alloc_object(kSaveTextBytes));
  char* group = static_cast<char*>(gc_alloc_object(kSaveTextBytes));
  if (!text || !group) return "";
  // appendText measures the text with strlen, so it has to start out as an empty string.
  text[0] = 0;
  // Up to three groups of registers 0 to 15, then lo/hi.
  char groups[4][kSaveTextBytes];
  bool holdsRa[4] = {};
  // Sixteen registers in eights open at most two groups and lo, hi adds one, so count never passes
  // 3.
  int count = 0;
  int inGroup = 0;
  for (int r = 0; r < 16; ++r) {
    if (!c.savedRegs[r]) continue;
    if (inGroup == 0) groups[count++][0] = 0;
    char* g = groups[count - 1];
    if (inGroup) snprintf(g + strlen(g), kSaveTextBytes - strlen(g), ", ");
    snprintf(g + strlen(g), kSaveTextBytes - strlen(g), "%s", crx_register_names[r]);
    if (r == 14) holdsRa[count - 1] = true;
    // Returning to 0 after the eighth name makes the next saved register open a new group.
    inGroup = inGroup + 1 == 8 ? 0 : inGroup + 1;
  }
  if (c.savedRegs[16] || c.savedRegs[17]) {
    snprintf(groups[count], kSaveTextBytes, "lo, hi");
    ++count;
  }
  for (int i = 0; i < count; ++i) {
    // Pushing last group first mirrors the pops. With r0 to r8 saved, the prologue pushes r8 and
    // then r0 to r7, and the epilogue pops r0 to r7 and then r8.
    const int g = prologue ? count - 1 - i : i;
    const char* mnemonic = prologue ? (interrupt ? "pushx" : "push")
                                    : (interrupt ? "popx" : holdsRa[g] ? "popret" : "pop");
    // The test is on text length: a lone two-character name such as r4 gets the short form, while
    // r10, a longer list or an interrupt function gets the braces with sp.
    if (strlen(groups[g]) > 2 || interrupt)
      snprintf(group, kSaveTextBytes, "\n\t%s\tsp, {%s}", mnemonic, groups[g]);
    else
      snprintf(group, kSaveTextBytes, "\n\t%s\t%s", mnemonic, groups[g]);
    appendText(text, group);
  }
  if (!prologue) {
    if (interrupt)
      appendText(text, "\n\tretx\n");
    else if (c.saveKind == 0)
      appendText(text, "\n\tjump\tra\n");
  }
  gc_free_object(group);
  // Drops the leading newline and tab, so the result may point two bytes into the allocation
  // instead of at its start.
  return text[0] == '\n' && text[1] == '\t' ? text + 2 : text;
}

}  // namespace

const char* md_output_push_for_prologue(rtx*) { return saveRestoreText(true); }
const char* md_output_pop_and_popret_return(rtx*) { return saveRestoreText(false); }
// Shares its text with the pop pattern: the current function's interrupt attribute decides between
// popx with retx and the ordinary forms, not the pattern being printed.
const char* md_output_interrupt_return(rtx*) { return saveRestoreText(false); }
