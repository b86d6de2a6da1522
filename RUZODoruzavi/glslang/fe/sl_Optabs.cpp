// The operation and conversion tables of a compile: their rtx codes and the
// map from rtx codes to tables, the insn codes the target binds, the names
// of the library routines made on demand with their symbols, and the table
// that implements a tree operation for a type.
#include <cstddef>
#include <cstring>

#include <libiberty/hashtab.h>

#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expr_move.h"
#include "fe/insn_patterns.h"
#include "fe/optabs.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"

namespace {

// One routine of library_function_table: the place of its table, its modes
// (the second 0 for an operation) and its symbol.
struct library_function_entry {
  // Operation and conversion tables both number their places from 0, so a place alone does not say
  // which kind is meant; the second mode tells them apart.
  uint64_t place;
  int32_t mode1;
  int32_t mode2;
  // Null is a recorded answer too: the entry is then found and its null returned, and no generator
  // runs for that key.
  rtx symbol;
};

hashval_t hash_library_function_key(const void* p) {
  const auto* e = static_cast<const library_function_entry*>(p);
  // Each pair of modes gets its own number as long as mode1 stays below kRtlModes. For an
  // operation mode2 is 0, so mode1 5 at place 3 hashes to 5 ^ 3 = 6. Different keys may still
  // share a hash, which the equality function sorts out.
  return hashval_t((uint32_t(e->mode2) * kRtlModes + uint32_t(e->mode1)) ^ e->place);
}
// The symbol is left out of the comparison, so a key built with a null symbol finds the filled
// entry.
int equal_library_function_keys(const void* a, const void* b) {
  const auto* x = static_cast<const library_function_entry*>(a);
  const auto* y = static_cast<const library_function_entry*>(b);
  return x->place == y->place && x->mode1 == y->mode1 && x->mode2 == y->mode2;
}

tree decl_name_of(tree decl) { return tree_as<tree_decl_minimal>(decl)->name; }
// Must give the same value as htab_hash_string on the plain name, because init_one_libfunc
// searches with that hash while the table itself calls this function when it grows.
hashval_t hash_library_routine_decl(const void* p) {
  tree id = decl_name_of(static_cast<tree>(const_cast<void*>(p)));
  return htab_hash_string(identifier_text(id));
}
// The two arguments differ in kind: a stored declaration and a bare identifier node. Comparing
// pointers is enough only while identifier_from_bytes yields one node for each spelling.
int equal_library_routine_decl(const void* entry, const void* id) {
  return decl_name_of(static_cast<tree>(const_cast<void*>(entry))) == id;
}

// A live table of this compile's heap (a released heap's tables are gone).
bool heap_table_live(htab* table) { return table && gc_lookup_page(table); }

// The recorded entry of a key (its symbol may be none), or null.
library_function_entry* lookup_routine(uint64_t place, machine_mode m1, machine_mode m2) {
  compiler_optab_band* b = optab_band();
  // A missing state or table reads the same as a missing entry, so the callers go on to their
  // generator and then get null from the second lookup.
  if (!b || !heap_table_live(b->libraryFunctions)) return nullptr;
  library_function_entry key{place, m1, m2, nullptr};
  return static_cast<library_function_entry*>(htab_find(b->libraryFunctions, &key));
}

// A key that is already present keeps its entry and gets the new symbol, so a later call replaces
// an earlier name. A null name records that the key has no routine.
void record_routine(uint64_t place, machine_mode m1, machine_mode m2, const char* name) {
  compiler_optab_band* b = optab_band();
  if (!b || !heap_table_live(b->libraryFunctions)) return;
  rtx symbol = name ? init_one_libfunc(name) : nullptr;
  library_function_entry key{place, m1, m2, nullptr};
  void** slot = htab_find_slot(b->libraryFunctions, &key, INSERT);
  if (!slot) return;
  auto* e = static_cast<library_function_entry*>(*slot);
  // With INSERT, an unknown key yields an empty slot, which has to be filled here. The entry comes
  // from the collected heap, like the table that points to it.
  if (!e) {
    e = static_cast<library_function_entry*>(
        gc_alloc_cleared_object(sizeof(library_function_entry)));
    if (!e) return;
    *e = key;
    *slot = e;
  }
  e->symbol = symbol;
}

// The lower-case name of a mode, with the C locale's mapping.
void append_mode_name(char* out, size_t& n, size_t cap, machine_mode mode) {
  // Stops one short of the capacity so that the caller can still write the final zero; a longer
  // name is cut without notice. SImode, named "SI", adds "si".
  for (const char* s = GET_MODE_NAME(mode); *s && n + 1 < cap; ++s)
    out[n++] = char(*s >= 'A' && *s <= 'Z' ? *s - 'A' + 'a' : *s);
}
// The position is passed by reference, so successive calls append one after another to the same
// buffer.
void append_text(char* out, size_t& n, size_t cap, const char* s) {
  while (*s && n + 1 < cap) out[n++] = *s++;
}

// "__" + base + mode + suffix, copied into the collected heap.
void build_optab_library_name(optab table, const char* base, char suffix, machine_mode mode) {
  // For base "add", suffix '3' and SImode the buffer ends up as "__addsi3".
  char name[64];
  size_t n = 0;
  append_text(name, n, sizeof name, "__");
  append_text(name, n, sizeof name, base);
  append_mode_name(name, n, sizeof name, mode);
  if (n + 1 < sizeof name) name[n++] = suffix;
  name[n] = 0;
  // Recording the name through the setter is what lets the second lookup in optab_library_function
  // find it. The buffer dies with this call, hence the copy.
  set_optab_library_function(table, mode, pool_string_copy(name, int64_t(n)));
}
// "__" + base + operand mode + result mode (+ '2' for a float one).
void build_conversion_name(conversion_optab table, const char* base, machine_mode to,
                           machine_mode from, bool floatForm) {
  // The operand mode comes first in the name, although the parameters list the result first:
  // DFmode to SFmode with base "trunc" gives "__truncdfsf2", and DFmode to SImode with base "fix"
  // gives "__fixdfsi", without the '2'.
  char name[64];
  size_t n = 0;
  append_text(name, n, sizeof name, "__");
  append_text(name, n, sizeof name, base);
  append_mode_name(name, n, sizeof name, from);
  append_mode_name(name, n, sizeof name, to);
  if (floatForm && n + 1 < sizeof name) name[n++] = '2';
  name[n] = 0;
  set_conversion_library_function(table, to, from, pool_string_copy(name, int64_t(n)));
}

bool is_int_class(machine_mode m) { return GET_MODE_CLASS(m) == MODE_INT; }
bool is_float_class(machine_mode m) { return GET_MODE_CLASS(m) == MODE_FLOAT; }
bool is_integer_like_class(machine_mode m) {
  const mode_class c = GET_MODE_CLASS(m);
  return c == MODE_INT || c == MODE_PARTIAL_INT || c == MODE_VECTOR_INT;
}

void gen_int_library_function(optab table, const char* base, char suffix, machine_mode mode) {
  // The first mode test goes by position in the mode enumeration, where wider integer modes come
  // later. SImode and DImode pass, QImode and HImode fall below the start, and TImode fails the
  // size limit with 16 bytes. A rejected mode records nothing.
  if (is_int_class(mode) && mode >= SImode && GET_MODE_SIZE(mode) <= 8)
    build_optab_library_name(table, base, suffix, mode);
}
void gen_fp_library_function(optab table, const char* base, char suffix, machine_mode mode) {
  if (is_float_class(mode)) build_optab_library_name(table, base, suffix, mode);
}
void gen_int_fp_library_function(optab table, const char* base, char suffix, machine_mode mode) {
  // Partial and vector integer modes pass this test but are turned away by the stricter class test
  // in gen_int_library_function, so just plain integer modes end with a name.
  if (is_integer_like_class(mode)) gen_int_library_function(table, base, suffix, mode);
  if (is_float_class(mode)) gen_fp_library_function(table, base, suffix, mode);
}
// Integer modes get a "v" after the base and float modes do not: base "add" with suffix '3' gives
// "__addvsi3" for SImode but "__addsf3" for SFmode.
void gen_intv_fp_library_function(optab table, const char* base, char suffix, machine_mode mode) {
  if (is_float_class(mode)) gen_fp_library_function(table, base, suffix, mode);
  if (is_int_class(mode)) {
    // A local buffer is enough because the name builder copies the text before this returns. It
    // has room for a base of up to 30 characters plus the "v".
    char withV[32];
    size_t n = 0;
    append_text(withV, n, sizeof withV, base);
    append_text(withV, n, sizeof withV, "v");
    withV[n] = 0;
    gen_int_library_function(table, withV, suffix, mode);
  }
}
void gen_int_other_library_function(optab table, const char* base, char suffix, machine_mode mode) {
  if (is_integer_like_class(mode)) gen_int_library_function(table, base, suffix, mode);
}

// Records nothing, so the second lookup in conversion_library_function fails and the caller gets
// null, the same result as having no generator.
void gen_no_library_function(conversion_optab, const char*, machine_mode, machine_mode) {}
void gen_trunc_library_function(conversion_optab table, const char* base, machine_mode to,
                                machine_mode from) {
  // Takes strictly narrowing pairs, such as DFmode to SFmode. Two different float modes of equal
  // precision belong to the widening generator, whose test is >=, so no pair of distinct float
  // modes falls to both or to neither.
  if (is_float_class(to) && is_float_class(from) && to != from &&
      GET_MODE_PRECISION(to) < GET_MODE_PRECISION(from))
    build_conversion_name(table, base, to, from, true);
}
void gen_extend_library_function(conversion_optab table, const char* base, machine_mode to,
                                 machine_mode from) {
  if (is_float_class(to) && is_float_class(from) && to != from &&
      GET_MODE_PRECISION(to) >= GET_MODE_PRECISION(from))
    build_conversion_name(table, base, to, from, true);
}
void gen_fix_library_function(conversion_optab table, const char* base, machine_mode to,
                              machine_mode from) {
  // Unlike the integer operations, this sets no limit on the width of the integer mode.
  if (is_int_class(to) && is_float_class(from)) build_conversion_name(table, base, to, from, false);
}
void gen_float_library_function(conversion_optab table, const char* base, machine_mode to,
                                machine_mode from) {
  if (is_float_class(to) && is_int_class(from)) build_conversion_name(table, base, to, from, false);
}
// Ignores the base name stored in the table and uses its own: SImode to DFmode gives
// "__floatunsidf".
void gen_ufloat_library_function(conversion_optab table, const char*, machine_mode to,
                                 machine_mode from) {
  gen_float_library_function(table, "floatun", to, from);
}

// The kind none yields a null generator; such a table has a routine only if
// set_optab_library_function records one.
optab_library_generator optab_generator(optab_library_kind kind) {
  switch (kind) {
    case optab_library_kind::integer: return gen_int_library_function;
    case optab_library_kind::floating: return gen_fp_library_function;
    case optab_library_kind::int_or_float: return gen_int_fp_library_function;
    case optab_library_kind::trapping: return gen_intv_fp_library_function;
    case optab_library_kind::integer_like: return gen_int_other_library_function;
    case optab_library_kind::none: break;
  }
  return nullptr;
}
conversion_library_generator conversion_generator(conversion_library_kind kind) {
  switch (kind) {
    case conversion_library_kind::no_routine: return gen_no_library_function;
    case conversion_library_kind::narrowing: return gen_trunc_library_function;
    case conversion_library_kind::widening: return gen_extend_library_function;
    case conversion_library_kind::to_integer: return gen_fix_library_function;
    case conversion_library_kind::to_float: return gen_float_library_function;
    case conversion_library_kind::to_unsigned_float: return gen_ufloat_library_function;
    case conversion_library_kind::none: break;
  }
  return nullptr;
}

}  // namespace

// Points into the current state itself, so the result is valid just as long as that state is. Null
// without a state, which the callers here test for.
compiler_optab_band* optab_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->optabs : nullptr;
}

// A place out of range gives null rather than a failure. optab_handler accepts that null, so a
// chained query ends in kInsnCodeNone.
optab optab_table(int place) {
  compiler_optab_band* b = optab_band();
  return b && place >= 0 && place < kOptabCount ? &b->optabs[place] : nullptr;
}
conversion_optab conversion_table(int place) {
  compiler_optab_band* b = optab_band();
  return b && place >= 0 && place < kConversionOptabCount ? &b->conversions[place] : nullptr;
}

int32_t optab_handler(optab table, machine_mode mode) {
  // The insnCodes pointer is set by init_operation_tables; a table without it answers as if the
  // target had no insn.
  if (!table || !table->insnCodes || !mode_is_valid(mode)) return kInsnCodeNone;
  return table->insnCodes[mode];
}
const insn_pattern* optab_pattern(optab table, machine_mode mode) {
  return insn_pattern_of_code(optab_handler(table, mode));
}

int32_t optab_insn_code(int place, machine_mode mode) {
  return optab_handler(optab_table(place), mode);
}

int32_t conversion_insn_code(int place, machine_mode to, machine_mode from) {
  conversion_optab t = conversion_table(place);
  if (!t || !mode_is_valid(to) || !mode_is_valid(from)) return kInsnCodeNone;
  // The result mode is the first index and the operand mode the second; swapping them asks for the
  // opposite conversion.
  return t->insnCodes[to][from];
}

// Prepares the tables for a compile in a fixed order: clear every insn code, enter the rtx codes,
// let the target bind its insns, then attach the library names and generators. No routine symbol
// is made here; that waits for the first request.
void init_operation_tables() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_optab_band& b = st->optabs;
  crx_codegen_band& c = st->codegen;
  // The previous compile's tables went with its heap.
  b.libraryFunctions = htab_create_alloc(10, hash_library_function_key, equal_library_function_keys,
                                         nullptr, gc_alloc_cleared_array, gc_free_object);
  // init_one_libfunc creates this table when the first routine is asked for.
  b.libraryRoutineDecls = nullptr;
  for (int32_t& code : b.storeFlagInsnByCode) code = kInsnCodeNone;
  for (int i = 0; i < kOptabCount; ++i) {
    // The table does not own its codes: it points at a row in the codegen band, so whatever is
    // written to that row is what optab_handler reads.
    b.optabs[i].insnCodes = c.optabCodes[i];
    b.optabs[i].place = uint32_t(i);
    for (int32_t& cell : c.optabCodes[i]) cell = kInsnCodeNone;
  }
  for (int i = 0; i < kConversionOptabCount; ++i) {
    b.conversions[i].place = uint32_t(i);
    for (auto& row : b.conversions[i].insnCodes)
      for (int32_t& cell : row) cell = kInsnCodeNone;
  }
  // Cleared first because rows without an rtx code fill no slot, and a reader must find null there
  // instead of an old table.
  for (optab& slot : b.byRtxCode) slot = nullptr;
  for (int i = 0; i < kOptabCount; ++i) {
    const optab_row& row = optab_rows[i];
    if (row.code == kOptabUninitialised) continue;
    b.optabs[i].code = row.code == kOptabNoCode ? 0 : row.code;
    // A trapping table can share its rtx code with the plain one, so it is kept out of the map and
    // the code leads to the plain table. If several other rows share a code, the last one wins.
    if (row.code != kOptabNoCode && !row.trapping) b.byRtxCode[row.code] = &b.optabs[i];
  }
  for (int i = 0; i < kConversionOptabCount; ++i) {
    const int16_t code = conversion_optab_rows[i].code;
    b.conversions[i].code = code == kOptabNoCode ? 0 : code;
  }
  for (int m = 0; m < kRtlModes; ++m) {
    c.blockMoveCodes[m] = c.blockMoveCodesAlt[m] = kInsnCodeNone;
    for (auto& table : c.blockCompareCodes) table[m] = kInsnCodeNone;
  }
  // Has to follow the clearing loops above, which would otherwise wipe the insn codes bound here.
  init_crx_optab_handlers();
  for (int i = 0; i < kOptabCount; ++i) {
    b.optabs[i].libraryName = optab_rows[i].library;
    b.optabs[i].suffix = optab_rows[i].suffix;
    b.optabs[i].generator = optab_generator(optab_rows[i].generator);
  }
  for (int i = 0; i < kConversionOptabCount; ++i) {
    b.conversions[i].libraryName = conversion_optab_rows[i].library;
    b.conversions[i].generator = conversion_generator(conversion_optab_rows[i].generator);
  }
  stub_do_nothing();  // the target's library set-up
}

void release_operation_tables() {
  compiler_optab_band* b = optab_band();
  if (!b) return;
  // The tables live in the collected heap and may have gone with it, so each is looked up there
  // before it is deleted; deleting a vanished one would touch released memory.
  if (heap_table_live(b->libraryFunctions)) htab_delete(b->libraryFunctions);
  if (heap_table_live(b->libraryRoutineDecls)) htab_delete(b->libraryRoutineDecls);
  // With the pointers cleared, a second call finds nothing to delete, and routine lookups miss
  // until init_operation_tables runs again.
  b->libraryFunctions = nullptr;
  b->libraryRoutineDecls = nullptr;
}

optab optab_for_tree_code(tree_code code, tree type, int32_t shiftKind) {
  // A null type is allowed and counts as signed, scalar and not trapping.
  const bool isUnsigned = type && tcommon(type)->unsigned_flag;
  const machine_mode mode = type ? type_mode(type) : VOIDmode;
  const bool vectorMode = mode_is_vector(mode);
  bool trapping = false;
  if (type && !isUnsigned) {
    const tree_code tc = tree_code_of(type);
    const compiler_proper_state* st = current_compiler_proper_state();
    // Overflow traps apply to signed integer, enumeral and boolean types under flag_trapv. Float,
    // pointer and vector types keep the plain tables even with the flag on.
    trapping = (tc == tree_code::enumeral_type || tc == tree_code::boolean_type ||
                tc == tree_code::integer_type) &&
               st && st->options.words.flag_trapv;
  }
  // A vector shift needs its kind: by a scalar or by a vector of counts.
  auto shiftTable = [&](int line, int vectorTable, int scalarTable) -> optab {
    // For a vector mode, kind 0 means the caller did not say and is a failure, kind 2 takes the
    // vector table, and other kinds take the scalar one. So a vector left shift of kind 1 gives
    // kOpAshl and of kind 2 kOpVecAshl. Scalar modes ignore the kind.
    if (vectorMode) {
      if (shiftKind == 0) {
        report_internal_failure(kOptabsSourceFile, line, "optab_for_tree_code");
        return nullptr;
      }
      if (shiftKind == 2) return optab_table(vectorTable);
    }
    return optab_table(scalarTable);
  };
  switch (code) {
    // All division codes share one table per signedness, so the rounding they ask for is not
    // visible in the result.
    case tree_code::trunc_div_expr:
    case tree_code::ceil_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::round_div_expr:
    case tree_code::rdiv_expr:
    case tree_code::exact_div_expr: return optab_table(isUnsigned ? kOpUdiv : kOpDiv);
    case tree_code::trunc_mod_expr:
    case tree_code::ceil_mod_expr:
    case tree_code::floor_mod_expr:
    case tree_code::round_mod_expr: return optab_table(isUnsigned ? kOpUmod : kOpMod);
    case tree_code::min_expr: return optab_table(isUnsigned ? kOpUmin : kOpSmin);
    case tree_code::max_expr: return optab_table(isUnsigned ? kOpUmax : kOpSmax);
    case tree_code::lshift_expr:
      // There is no table for a saturating vector shifted by a vector. The type cannot be null
      // here, since a vector mode comes from a type.
      if (vectorMode && shiftKind == 2 && tcommon(type)->saturating) return nullptr;
      return shiftTable(349, kOpVecAshl, kOpAshl);
    case tree_code::rshift_expr:
      // Unsigned types shift logically and signed ones arithmetically. The leading number goes
      // into the failure report and plays no part in the choice.
      return shiftTable(359, isUnsigned ? kOpVecLshr : kOpVecAshr, isUnsigned ? kOpLshr : kOpAshr);
    case tree_code::lrotate_expr: return shiftTable(369, kOpVecRotl, kOpRotl);
    case tree_code::rrotate_expr: return shiftTable(379, kOpVecRotr, kOpRotr);
    case tree_code::bit_ior_expr: return optab_table(kOpIor);
    case tree_code::bit_xor_expr: return optab_table(kOpXor);
    case tree_code::bit_and_expr: return optab_table(kOpAnd);
    case tree_code::bit_not_expr: return optab_table(kOpNot);
    case tree_code::realign_load: return optab_table(kOpRealignLoad);
    case tree_code::reduc_max_expr: return optab_table(isUnsigned ? kOpReducUmax : kOpReducSmax);
    case tree_code::reduc_min_expr: return optab_table(isUnsigned ? kOpReducUmin : kOpReducSmin);
    case tree_code::reduc_plus_expr: return optab_table(isUnsigned ? kOpReducUplus : kOpReducSplus);
    case tree_code::vec_lshift_expr: return optab_table(kOpVecShl);
    case tree_code::vec_rshift_expr: return optab_table(kOpVecShr);
    case tree_code::plus_expr:
    // Pointer types never set the trapping flag above, so pointer arithmetic on them uses the
    // plain addition table.
    case tree_code::pointer_plus_expr: return optab_table(trapping ? kOpAddTrapping : kOpAdd);
    case tree_code::minus_expr: return optab_table(trapping ? kOpSubTrapping : kOpSub);
    case tree_code::mult_expr: return optab_table(trapping ? kOpMulTrapping : kOpMul);
    case tree_code::negate_expr: return optab_table(trapping ? kOpNegTrapping : kOpNeg);
    case tree_code::abs_expr: return optab_table(trapping ? kOpAbsTrapping : kOpAbs);
    default: return nullptr;
  }
}

bool optab_has_insn(rtx_code code, machine_mode mode) {
  compiler_optab_band* b = optab_band();
  // The code indexes byRtxCode directly, so codes past its end must be turned away first.
  if (!b || int(code) >= kRtxCodeSlots) return false;
  // A code without a row in the pattern table (the double modes') is no insn.
  return optab_pattern(b->byRtxCode[code], mode) != nullptr;
}

rtx optab_library_function(optab table, machine_mode mode) {
  if (!table || !mode_is_valid(mode)) return nullptr;
  // An entry ends the search even when its symbol is null, which is how a mode can be marked as
  // having no routine.
  if (library_function_entry* e = lookup_routine(table->place, mode, VOIDmode)) return e->symbol;
  if (!table->generator || !table->libraryName) return nullptr;
  // The generator returns nothing; it records an entry or declines the mode, and the second lookup
  // tells which. A declined mode leaves no entry, so the generator runs again on the next request.
  table->generator(table, table->libraryName, table->suffix, mode);
  library_function_entry* e = lookup_routine(table->place, mode, VOIDmode);
  return e ? e->symbol : nullptr;
}

rtx conversion_library_function(conversion_optab table, machine_mode to, machine_mode from) {
  if (!table || !mode_is_valid(to) || !mode_is_valid(from)) return nullptr;
  // The key holds the result mode first and the operand mode second, the order in which
  // set_conversion_library_function records it.
  if (library_function_entry* e = lookup_routine(table->place, to, from)) return e->symbol;
  if (!table->generator) return nullptr;
  table->generator(table, table->libraryName, to, from);
  library_function_entry* e = lookup_routine(table->place, to, from);
  return e ? e->symbol : nullptr;
}

// An explicit name wins over the generated one: set before the first request it is found first,
// and set later it replaces the recorded symbol.
void set_optab_library_function(optab table, machine_mode mode, const char* name) {
  if (table && mode_is_valid(mode)) record_routine(table->place, mode, VOIDmode, name);
}
void set_conversion_library_function(conversion_optab table, machine_mode to, machine_mode from,
                                     const char* name) {
  if (table && mode_is_valid(to) && mode_is_valid(from))
    record_routine(table->place, to, from, name);
}

// Returns the symbol for a routine name, building one external function declaration per name and
// reusing it, so that operations naming the same routine share a symbol.
rtx init_one_libfunc(const char* name) {
  compiler_optab_band* b = optab_band();
  if (!b || !name) return nullptr;
  // Also covers a table left over from a released heap, which is replaced by a new one.
  if (!heap_table_live(b->libraryRoutineDecls))
    b->libraryRoutineDecls =
        htab_create_alloc(37, hash_library_routine_decl, equal_library_routine_decl, nullptr,
                          gc_alloc_cleared_array, gc_free_object);
  if (!b->libraryRoutineDecls) return nullptr;
  tree id = identifier_from_bytes(name, strlen(name));
  void** slot =
      htab_find_slot_with_hash(b->libraryRoutineDecls, id, htab_hash_string(name), INSERT);
  if (!slot) return nullptr;
  tree decl = static_cast<tree>(*slot);
  if (!decl) {
    decl = make_decl_node(tree_code::function_decl, id,
                          make_function_type(integer_type_node(), nullptr));
    // Public and external together mark a routine defined elsewhere, so it is referred to by name
    // and gets no body here.
    tcommon(decl)->public_flag = 1;
    tree_as<tree_decl_common>(decl)->flags2 |= kDeclExternal;
    tree_as<tree_decl_common>(decl)->flags1 |= kDeclArtificial;
    make_decl_rtl(decl);
    rtx rtl = decl_rtl_of(decl);
    // A function's rtl must be a memory reference whose address is a symbol. The checks run before
    // the slot is filled, so a declaration that fails them is not kept for later calls.
    if (!rtl || GET_CODE(rtl) != MEM) {
      report_internal_failure(kOptabsSourceFile, 0, "init_one_libfunc");
      return nullptr;
    }
    rtx symbol = XEXP(rtl, 0);
    if (GET_CODE(symbol) != SYMBOL_REF) {
      rtl_flag_check_failed("CONSTANT_POOL_ADDRESS_P", symbol, kOptabsSourceFile, 0,
                            "init_one_libfunc");
      return nullptr;
    }
    if (RTX_FLAG(symbol, CONSTANT_POOL_ADDRESS_P)) {
      report_internal_failure(kOptabsSourceFile, 0, "init_one_libfunc");
      return nullptr;
    }
    // Cuts the way back from the symbol to the declaration, whose type is made up and says nothing
    // true about the routine's arguments or result.
    SYMBOL_REF_DECL(symbol) = nullptr;
    *slot = decl;
  }
  // A reused declaration may have no rtl any more, so it is built again before the symbol is read
  // from it.
  if (!decl_rtl_of(decl)) make_decl_rtl(decl);
  rtx rtl = decl_rtl_of(decl);
  return rtl && GET_CODE(rtl) == MEM ? XEXP(rtl, 0) : nullptr;
}

int32_t extend_insn_code(machine_mode to, machine_mode from, int32_t unsignedp) {
  // Any nonzero unsignedp selects zero extension, and 0 selects sign extension.
  return conversion_insn_code(unsignedp ? kConvZext : kConvSext, to, from);
}

rtx gen_extend_insn(rtx x, rtx y, machine_mode to, machine_mode from, int32_t unsignedp) {
  const insn_pattern* p = insn_pattern_of_code(extend_insn_code(to, from, unsignedp));
  // Null means that the target has no such extension or that its pattern has no generator, so
  // callers must test the result. An extension has two operands; the other three arguments stay
  // null.
  return p && p->generator ? p->generator(x, y, nullptr, nullptr, nullptr) : nullptr;
}
