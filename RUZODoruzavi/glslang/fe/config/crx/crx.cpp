// The GPU target "crx": 19 hard registers in seven classes, the per-compile
// class and mode tables, and the classification of memory addresses.
#include <cstring>

#include "fe/crx.h"
#include "fe/rtl_services.h"
#include "fe/thread_record.h"

const char* const crx_register_names[19] = {"r0", "r1", "r2",  "r3",  "r4", "r5", "r6",
                                            "r7", "r8", "r9",  "r10", "r11", "r12", "r13",
                                            "ra", "sp", "lo",  "hi",  "cc"};
const char* const crx_class_names[7] = {"NO_REGS",   "LO_REGS",      "HI_REGS", "HILO_REGS",
                                        "NOSP_REGS", "GENERAL_REGS", "ALL_REGS"};
const uint32_t crx_class_masks[7] = {0x0, 0x10000, 0x20000, 0x30000, 0x7FFF, 0xFFFF, 0x7FFFF};
const uint8_t crx_initial_fixed_registers[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 1, 0, 0, 1};

namespace {

constexpr int kHard = 19;
constexpr uint64_t kHardMask = (uint64_t(1) << kHard) - 1;

crx_target_band& band() { return current_compiler_proper_state()->target; }

bool subset(uint64_t a, uint64_t b) { return (a & ~b) == 0; }

}  // namespace

bool crx_register_accepts_mode(uint32_t, machine_mode) { return true; }

crx_reg_class crx_class_of_hard_register(uint32_t regno) {
  if (regno <= 14) return NOSP_REGS;
  if (regno == 15) return GENERAL_REGS;
  return NO_REGS;
}

bool crx_vector_mode_p(machine_mode mode) {
  return (mode >= V2SImode && mode <= V4SFmode) || (mode >= V2DFmode && mode <= V4DFmode);
}

void init_reg_class_sets() {
  crx_target_band& t = band();
  for (int c = 0; c < kCrxClasses; ++c) t.classSets[c] = crx_class_masks[c] & kHardMask;
  std::memcpy(t.fixed, crx_initial_fixed_registers, sizeof t.fixed);
}

uint32_t crx_registers_for_mode(uint32_t regno, machine_mode mode) {
  if (regno >= kHard || !mode_is_valid(mode)) return 0;
  return band().registersPerMode[regno][mode];
}

machine_mode widest_mode_in_registers(uint32_t regno, uint32_t count) {
  if (regno >= kHard) return VOIDmode;
  const crx_target_band& t = band();
  for (mode_class c : {MODE_INT, MODE_FLOAT, MODE_VECTOR_FLOAT, MODE_VECTOR_INT}) {
    machine_mode found = VOIDmode;
    for (machine_mode m = GET_CLASS_NARROWEST_MODE(c); m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
      if (t.registersPerMode[regno][m] == count && crx_register_accepts_mode(regno, m)) found = m;
    if (found != VOIDmode) return found;
  }
  for (int m = 2; m < NUM_MACHINE_MODES; ++m)
    if (t.registersPerMode[regno][m] == count &&
        crx_register_accepts_mode(regno, static_cast<machine_mode>(m)))
      return static_cast<machine_mode>(m);
  return VOIDmode;
}

void init_register_mode_tables() {
  crx_target_band& t = band();
  for (int r = 0; r < kHard; ++r)
    for (int m = 0; m < NUM_MACHINE_MODES; ++m)
      t.registersPerMode[r][m] = uint8_t((GET_MODE_SIZE(static_cast<machine_mode>(m)) + 3) / 4);
  for (int r = 0; r < kHard; ++r) {
    machine_mode m = widest_mode_in_registers(uint32_t(r), 1);
    if (m == VOIDmode) {
      const compiler_rtl_band& rtl = current_compiler_proper_state()->rtl;
      t.naturalMode[r] = r == 0 ? rtl.wordMode : t.naturalMode[r - 1];
    } else {
      t.naturalMode[r] = m;
    }
  }
}

machine_mode hard_reg_natural_mode(uint32_t regno) {
  return regno < kHard ? static_cast<machine_mode>(band().naturalMode[regno]) : VOIDmode;
}

void init_reg_class_tables() {
  crx_target_band& t = band();
  for (int c = 0; c < kCrxClasses; ++c)
    t.classSizes[c] = uint32_t(__builtin_popcountll(t.classSets[c] & kHardMask));
  for (int i = 0; i < kCrxClasses; ++i)
    for (int j = 0; j < kCrxClasses; ++j) {
      const uint64_t u = t.classSets[i] | t.classSets[j];
      int sub = NO_REGS;
      for (int k = 0; k < kCrxClasses; ++k)
        if (subset(t.classSets[k], u) && !subset(t.classSets[k], t.classSets[sub])) sub = k;
      t.subunions[i][j] = sub;
      int super = LIM_REG_CLASSES;
      for (int l = 0; l < kCrxClasses; ++l)
        if (subset(u, t.classSets[l])) {
          super = l;
          break;
        }
      t.superunions[i][j] = super;
    }
  for (auto& list : t.subclasses)
    for (int32_t& e : list) e = LIM_REG_CLASSES;
  for (int j = 1; j <= 5; ++j)
    for (int k = j + 1; k <= 6; ++k)
      if (subset(t.classSets[j], t.classSets[k])) {
        int n = 0;
        while (t.subclasses[k][n] != LIM_REG_CLASSES) ++n;
        t.subclasses[k][n] = j;
      }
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
    for (int l = 0; l < kCrxClasses; ++l)
      if (t.classSizes[l] >= needed && (t.classSets[l] & usable)) {
        t.classHoldsMode[l][m] = 1;
        t.modeHasRegisters[m] = 1;
      }
  }
}

void clear_register_mode_tables() {
  crx_target_band& t = band();
  std::memset(t.registersPerMode, 0, sizeof t.registersPerMode);
  std::memset(t.naturalMode, 0, sizeof t.naturalMode);
}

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

crx_address_kind crx_split_address(rtx x, crx_address* out) {
  crx_address a{nullptr, nullptr, nullptr, -1};
  crx_address_kind kind = kCrxNotAnAddress;
  switch (x ? x->code : int(UNKNOWN)) {
    case CONST_INT: {
      const int64_t v = INTVAL(x);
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

bool crx_address_is_legitimate(machine_mode, rtx x, bool) {
  return crx_split_address(x, nullptr) != kCrxNotAnAddress;
}

bool crx_strict_address_is_legitimate(machine_mode mode, rtx x) {
  return crx_address_is_legitimate(mode, x, true);
}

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
    if (a.displacement->code == CONST_INT)
      for (int64_t v : kCheap) cheap |= INTVAL(a.displacement) == v;
    if (!cheap) cost += 2;
  }
  return cost;
}
