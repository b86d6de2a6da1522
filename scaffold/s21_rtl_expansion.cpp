// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no tables to create or release; and the call flags that
// tree construction reads.
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

void init_dummy_function_start() {}
void expand_dummy_function_end() {}
void init_expmed_costs() {}


void reset_expmed_costs() {}
void release_operation_tables() {}
void finish_output_sections() {}

// The call flags, until calls are expanded: those of a function declaration
// the call names through its address (const when readonly and not volatile,
// pure and looping from its function flags); 0 for any other callee.
uint32_t call_flags_of_expr(tree_node* call) {
  tree function = tree_operand(call, 1);
  if (!function || tree_code_of(function) != tree_code::addr_expr) return 0;
  tree decl = tree_operand(function, 0);
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return 0;
  uint32_t flags = 0;
  if (tcommon(decl)->readonly && !tcommon(decl)->volatile_flag) flags |= 1;
  const uint8_t f2 = tree_as<tree_function_decl>(decl)->function_flags2;
  if (f2 & (1u << 4)) flags |= 2;
  if (f2 & (1u << 5)) flags |= 4;
  if (tcommon(decl)->volatile_flag) flags |= 8;
  return flags;
}
// The services the RTL core asks of the expander: addresses are taken as
// they are; a value in memory, or one copied, goes into a new register
// through one move at the end of the chain; other values stay where they are.
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"

int64_t trunc_int_for_mode(int64_t value, machine_mode mode) {
  const uint32_t bits = GET_MODE_PRECISION(mode);
  if (bits == 0 || bits >= 64) return value;
  const uint64_t sign = uint64_t(1) << (bits - 1);
  const uint64_t low = static_cast<uint64_t>(value) & ((sign << 1) - 1);
  return static_cast<int64_t>((low ^ sign) - sign);
}
rtx memory_address(machine_mode, rtx address) { return address; }
rtx validize_mem(rtx mem) { return mem; }
rtx add_constant_to_rtx(rtx x, int64_t constant) {
  if (constant == 0) return x;
  if (x->code == CONST_INT) return get_const_int(INTVAL(x) + constant);
  if (x->code == PLUS && XEXP(x, 1)->code == CONST_INT)
    return new_rtx_ee(PLUS, GET_MODE(x), XEXP(x, 0), get_const_int(INTVAL(XEXP(x, 1)) + constant));
  return new_rtx_ee(PLUS, GET_MODE(x), x, get_const_int(constant));
}
rtx force_into_reg(machine_mode mode, rtx value) {
  if (value->code != MEM) return value;
  rtx reg = gen_reg_rtx(mode);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, reg, value));
  return reg;
}
rtx copy_to_mode_reg(machine_mode mode, rtx value) {
  rtx reg = gen_reg_rtx(mode);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, reg, value));
  return reg;
}
void retarget_temp_slot_address(rtx, rtx) {}
#include "fe_gen/tree_codes.h"
tree_code tree_code_for_rtx_code(rtx_code code) {
  switch (code) {
    case PLUS: return tree_code::plus_expr;
    case MINUS: return tree_code::minus_expr;
    case MULT: return tree_code::mult_expr;
    case DIV: return tree_code::rdiv_expr;
    case SMIN: return tree_code::min_expr;
    case SMAX: return tree_code::max_expr;
    default: return tree_code::error_mark;
  }
}

// The function record of the expansion: no frame or arguments yet; the
// highest pseudo is the emit state's.
#include "fe/rtl_core.h"
#include "fe/thread_record.h"
bool rtl_function_record(tree_node*, rtl_function_info* out) {
  if (!out) return false;
  *out = rtl_function_info{};
  compiler_rtl_band* b = rtl_band();
  if (b && b->nextPseudo > 0) out->highestPseudo = uint32_t(b->nextPseudo - 1);
  return false;
}

// No tree is a handled component reference until the trees are built.
bool is_component_reference(tree) { return false; }

// The moves and per-function state of the expansion, until it is built: a
// move is one set insn at the end of the chain; declarations bind locally;
// arguments go to memory only in BLK; there is no state to free.
rtx copy_into_new_reg(rtx value) {
  rtx reg = gen_reg_rtx(GET_MODE(value));
  emit_move_insn(reg, value);
  return reg;
}
rtx emit_move_insn(rtx destination, rtx source) {
  return emit_insn_at_end(new_rtx_ee(SET, VOIDmode, destination, source));
}
bool decl_binds_locally(tree) { return true; }
bool arg_must_pass_in_memory(machine_mode mode, tree) { return mode == BLKmode; }
void init_temp_slot_table() {}
void free_function_parse_state(tree) {}
void free_function_emit_state(tree) {}

// The operation tables, until they are built: every insn-code cell holds no
// insn, then the target binds its patterns; the move-mode probe asks the
// recogniser about a load and a store through every hard register.
#include "fe/insn_patterns.h"
#include "fe/recog.h"
#include "fe/crx.h"

int32_t optab_insn_code(int table, machine_mode mode) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || table < 0 || table >= kOperationTables || !mode_is_valid(mode)) return kInsnCodeNone;
  return st->codegen.optabCodes[table][mode];
}

void init_operation_tables() {
  crx_codegen_band& c = current_compiler_proper_state()->codegen;
  for (auto& table : c.optabCodes)
    for (int32_t& cell : table) cell = kInsnCodeNone;
  for (int m = 0; m < kRtlModes; ++m) {
    c.blockMoveCodes[m] = c.blockMoveCodesAlt[m] = kInsnCodeNone;
    for (auto& table : c.blockCompareCodes) table[m] = kInsnCodeNone;
  }
  init_crx_optab_handlers();
}

void init_expr_move_modes() {
  crx_codegen_band& c = current_compiler_proper_state()->codegen;
  rtx memSp = make_mem(VOIDmode, rtl_stack_pointer());
  rtx memFp = make_mem(VOIDmode, rtl_frame_pointer());
  rtx reg = make_raw_reg(VOIDmode, 0);
  rtx set = new_rtx_ee(SET, VOIDmode, nullptr, nullptr);
  for (int m = 0; m < kRtlModes; ++m) c.directLoad[m] = c.directStore[m] = 0;
  for (int m = BLKmode; m < kRtlModes; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    PUT_MODE(memSp, mode);
    PUT_MODE(memFp, mode);
    PUT_MODE(reg, mode);
    for (uint32_t r = 0; r <= kLastHardRegister && !(c.directLoad[m] && c.directStore[m]); ++r) {
      if (!crx_register_accepts_mode(r, mode)) continue;
      reg->fld[0].rt_uint = r;
      for (rtx mem : {memSp, memFp}) {
        XEXP(set, 0) = reg;
        XEXP(set, 1) = mem;
        if (!c.directLoad[m] && match_insn_pattern(set, nullptr, nullptr) >= 0) c.directLoad[m] = 1;
        XEXP(set, 0) = mem;
        XEXP(set, 1) = reg;
        if (!c.directStore[m] && match_insn_pattern(set, nullptr, nullptr) >= 0) c.directStore[m] = 1;
      }
    }
  }
}

// The constant pool, until the expansion builds it: no symbol names an
// entry, so there is no constant and no mode.
rtx get_pool_constant(rtx) { return nullptr; }
machine_mode get_pool_mode(rtx) { return VOIDmode; }

// The function record, until the expansion builds it: a record per function
// declaration with its local declarations and saved body, a stack of the
// records made current, and every value that is not void returned in memory.
#include "fe/function_record.h"
#include "fe/infrastructure.h"
namespace {
struct function_record_stack {
  function_record* current;
  function_record* saved[64];
  uint32_t depth;
};
thread_local function_record_stack records;
}  // namespace
void reset_function_state() { records = function_record_stack{}; }
function_record* current_function_record() { return records.current; }
function_record* function_record_of(tree decl) {
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return nullptr;
  return static_cast<function_record*>(tree_as<tree_function_decl>(decl)->saved_function);
}
void push_cfun(function_record* record) {
  if (records.depth >= 64) {
    report_internal_failure(__FILE__, __LINE__, "push_cfun");
    return;
  }
  records.saved[records.depth++] = records.current;
  records.current = record;
}
void pop_cfun() {
  if (records.depth == 0) {
    report_internal_failure(__FILE__, __LINE__, "pop_cfun");
    return;
  }
  records.current = records.saved[--records.depth];
}
void push_struct_function(tree decl) {
  auto* r = static_cast<function_record*>(gc_alloc_cleared_object(sizeof(function_record)));
  if (!r) return;
  r->decl = decl;
  if (decl && tree_code_of(decl) == tree_code::function_decl) tree_as<tree_function_decl>(decl)->saved_function = r;
  push_cfun(r);
}
bool aggregate_value_p(tree expression, tree) {
  if (!expression) return false;
  tree type = tree_is_type(expression) ? expression : tree_type_of(expression);
  return type && tree_code_of(type) != tree_code::void_type;
}
void gimplify_parameter_list(tree, tree*) {}

// The constructor categorisation of the stores, until they are built:
// scalars count one, vectors and matrices their components, arrays and
// records their elements; constants and constructors of constants are valid
// static initializers. Every block moves by pieces (nothing is promoted).
int64_t count_type_elements(tree type, bool) {
  if (!type) return -1;
  switch (tree_code_of(type)) {
    case tree_code::vector_type: return tree_as<tree_type>(type)->precision;
    case tree_code::matrix_type: return int64_t(tree_as<tree_type>(type)->precision) * count_type_elements(tcommon(type)->type, false);
    case tree_code::array_type: {
      tree last = array_type_last_index(type);
      const int64_t each = count_type_elements(tcommon(type)->type, false);
      if (!last || tree_code_of(last) != tree_code::integer_cst || each < 0) return -1;
      return (int64_t(tree_as<tree_int_cst>(last)->low) + 1) * each;
    }
    case tree_code::record_type:
    case tree_code::block_type: {
      int64_t n = 0;
      for (tree f = tree_as<tree_type>(type)->values; f; f = tcommon(f)->chain) {
        if (tree_code_of(f) != tree_code::field_decl) continue;
        const int64_t each = count_type_elements(tcommon(f)->type, false);
        if (each < 0) return -1;
        n += each;
      }
      return n;
    }
    case tree_code::union_type:
    case tree_code::qual_union_type: return -1;
    default: return 1;
  }
}
bool count_ctor_elements(tree ctor, int64_t* nonzero, int64_t* total, bool* mustClear) {
  *nonzero = *total = 0;
  *mustClear = false;
  bool valid = true;
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    tree v = e[i].value;
    if (!v) continue;
    switch (tree_code_of(v)) {
      case tree_code::constructor: {
        int64_t nz, t;
        bool clear;
        valid = count_ctor_elements(v, &nz, &t, &clear) && valid;
        *nonzero += nz;
        *total += t;
        break;
      }
      case tree_code::integer_cst:
      case tree_code::real_cst:
        *total += 1;
        if (!initializer_zerop(v)) *nonzero += 1;
        break;
      case tree_code::vector_cst:
        for (tree l = tree_as<tree_vector>(v)->elements; l; l = tcommon(l)->chain) {
          *total += 1;
          if (!initializer_zerop(tree_as<tree_list>(l)->value)) *nonzero += 1;
        }
        break;
      case tree_code::string_cst:
        *total += tree_as<tree_string>(v)->length;
        *nonzero += tree_as<tree_string>(v)->length;
        break;
      default:
        *total += 1;
        *nonzero += 1;
        valid = false;
        break;
    }
  }
  return valid;
}
bool can_move_by_pieces(uint64_t, uint32_t) { return true; }

// The block-tree helpers of the function record, until it is built.
void clear_block_used_marks(tree block) {
  for (; block; block = tcommon(block)->chain) {
    tcommon(block)->asm_written = 0;
    clear_block_used_marks(tree_as<tree_block>(block)->subblocks);
  }
}
tree reverse_block_chain(tree chain) {
  tree previous = nullptr;
  while (chain) {
    tree next = tcommon(chain)->chain;
    tcommon(chain)->chain = previous;
    previous = chain;
    chain = next;
  }
  return previous;
}

// The shapes of matrix modes, read from the mode table until the
// per-component expansion lands.
#include "fe/machine_mode.h"
int32_t matrix_column_mode(int32_t mode) {
  return mode_is_valid(mode) && mode_is_matrix(machine_mode(mode)) ? GET_MODE_INNER(machine_mode(mode)) : mode;
}
int32_t matrix_mode_columns(int32_t mode) {
  return mode_is_valid(mode) && mode_is_matrix(machine_mode(mode)) ? int32_t(GET_MODE_NUNITS(machine_mode(mode))) : 1;
}
int32_t matrix_row_mode(int32_t mode) {
  if (!mode_is_valid(mode) || !mode_is_matrix(machine_mode(mode))) return VOIDmode;
  const int32_t first = GET_MODE_CLASS(machine_mode(mode)) == MODE_MATRIX_FLOAT ? V2SFmode : V2DFmode;
  return first + matrix_mode_columns(mode) - 2;
}
int32_t matrix_mode_from_vectors(int32_t column, int32_t row) {
  if (!mode_is_valid(column) || !mode_is_valid(row)) return VOIDmode;
  for (int32_t m = 0; m < NUM_MACHINE_MODES; ++m)
    if (mode_is_matrix(machine_mode(m)) && matrix_column_mode(m) == column && matrix_row_mode(m) == row) return m;
  return VOIDmode;
}

// The function record's life around a definition, until the expansion
// builds it: allocated and made current, cleared, saved around a nested
// function.
#include "fe/glsl_function.h"
void allocate_function_record(tree decl, bool) {
  auto* r = static_cast<function_record*>(gc_alloc_cleared_object(sizeof(function_record)));
  if (!r) return;
  r->decl = decl;
  if (decl && tree_code_of(decl) == tree_code::function_decl) tree_as<tree_function_decl>(decl)->saved_function = r;
  records.current = r;
}
void switch_current_function(function_record* record) { records.current = record; }
void push_function_context() { push_cfun(nullptr); }
void pop_function_context() { pop_cfun(); }
