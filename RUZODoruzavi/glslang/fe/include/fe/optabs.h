// The operation tables: per operation and machine mode the insn pattern that
// does it in one step and the library routine that would; the generic
// expanders of binary, unary and ternary operations built on them; and the
// comparisons, compare-and-jump and float/integer conversions, which end in
// an internal failure on this target (it has no compare, branch or
// conversion pattern and cannot call a library routine).
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/rtl_state.h"
#include "fe/tree.h"
#include "fe_gen/optab_tables.h"

struct htab;
struct insn_pattern;
struct optab_record;
struct conversion_optab_record;
using optab = optab_record*;
using conversion_optab = conversion_optab_record*;

using optab_library_generator = void (*)(optab table, const char* base, char suffix,
                                         machine_mode mode);
using conversion_library_generator = void (*)(conversion_optab table, const char* base,
                                              machine_mode to, machine_mode from);

// One operation: its rtx code (0 for none), the library routine's base name
// and operand-count suffix with the generator that names it per mode, and
// its insn codes per mode (the target's cells, or a private copy's).
struct optab_record {
  int32_t code;
  const char* libraryName;
  char suffix;
  optab_library_generator generator;
  int32_t* insnCodes;  // kRtlModes cells
  uint32_t place;      // the place in the list: the library key
};

// One conversion: insn codes by result mode, then operand mode.
struct conversion_optab_record {
  int32_t code;
  const char* libraryName;
  conversion_library_generator generator;
  int32_t insnCodes[kRtlModes][kRtlModes];
  uint32_t place;
};

inline constexpr int kRtxCodeSlots = 222;

// The tables' part of the per-thread compiler record.
struct compiler_optab_band {
  optab_record optabs[kOptabCount];
  conversion_optab_record conversions[kConversionOptabCount];
  optab byRtxCode[kRtxCodeSlots];
  int32_t storeFlagInsnByCode[kRtxCodeSlots];
  void* branchGeneratorByCode[kRtxCodeSlots];  // nothing fills it
  htab* libraryFunctions;                      // on the collected heap
  htab* libraryRoutineDecls;                   // on the collected heap; made on first use
};

// Places in the list that the expanders name.
enum optab_place : int {
  kOpAdd = 0,
  kOpAddTrapping = 1,
  kOpSub = 2,
  kOpSubTrapping = 3,
  kOpMul = 4,
  kOpMulTrapping = 5,
  kOpSmulHighpart = 6,
  kOpUmulHighpart = 7,
  kOpDiv = 8,
  kOpDivTrapping = 9,
  kOpDivmod = 10,
  kOpUdiv = 11,
  kOpUdivmod = 12,
  kOpMod = 13,
  kOpUmod = 14,
  kOpFtrunc = 17,
  kOpAnd = 18,
  kOpIor = 19,
  kOpXor = 20,
  kOpAshl = 21,
  kOpLshr = 22,
  kOpAshr = 23,
  kOpRotl = 24,
  kOpRotr = 25,
  kOpVecAshl = 26,
  kOpVecLshr = 27,
  kOpVecAshr = 28,
  kOpVecRotl = 29,
  kOpVecRotr = 30,
  kOpSmin = 31,
  kOpSmax = 32,
  kOpUmin = 33,
  kOpUmax = 34,
  kOpMove = 37,
  kOpMoveStrictLow = 38,
  kOpMoveMisaligned = 39,
  kOpMoveNontemporal = 40,
  kOpNeg = 41,
  kOpNegTrapping = 42,
  kOpAbs = 43,
  kOpAbsTrapping = 44,
  kOpBswap = 45,
  kOpNot = 46,
  kOpFfs = 47,
  kOpClz = 48,
  kOpCtz = 49,
  kOpPopcount = 50,
  kOpParity = 51,
  kOpSqrt = 52,
  kOpCompare = 81,
  kOpUcompare = 82,
  kOpTest = 83,
  kOpEq = 84,
  kOpNe = 85,
  kOpGt = 86,
  kOpGe = 87,
  kOpLt = 88,
  kOpLe = 89,
  kOpUnordered = 90,
  kOpCbranch = 92,
  kOpCmov = 93,
  kOpCstore = 94,
  kOpMovcc = 96,
  kOpReducSmax = 97,
  kOpReducUmax = 98,
  kOpReducSmin = 99,
  kOpReducUmin = 100,
  kOpReducSplus = 101,
  kOpReducUplus = 102,
  kOpVecSet = 107,
  kOpVecExtract = 108,
  kOpVecShl = 114,
  kOpVecShr = 115,
  kOpRealignLoad = 116,
  kOpPowi = 117,
};
enum conversion_place : int {
  kConvSext = 0,
  kConvZext = 1,
  kConvTrunc = 2,
  kConvSfix = 3,
  kConvUfix = 4,
  kConvSfixTrunc = 5,
  kConvUfixTrunc = 6,
  kConvSfloat = 7,
  kConvUfloat = 8,
};

// How far a generic expander may go.
enum expansion_method : int32_t {
  method_direct = 0,
  method_library = 1,
  method_widen = 2,
  method_library_widen = 3,
  method_must_widen = 4,
};

compiler_optab_band* optab_band();  // the calling thread's, or null without a record
optab optab_table(int place);
conversion_optab conversion_table(int place);
// The insn code of a table for a mode (insn_code_none for an invalid mode).
int32_t optab_handler(optab table, machine_mode mode);
// The row of the pattern table that a table has for a mode, or null: the
// double modes' codes have no rows and count as no insn.
const insn_pattern* optab_pattern(optab table, machine_mode mode);

optab optab_for_tree_code(tree_code code, tree type, int32_t shiftKind);
bool optab_has_insn(rtx_code code, machine_mode mode);
rtx optab_library_function(optab table, machine_mode mode);
rtx conversion_library_function(conversion_optab table, machine_mode to, machine_mode from);
void set_optab_library_function(optab table, machine_mode mode, const char* name);
void set_conversion_library_function(conversion_optab table, machine_mode to, machine_mode from,
                                     const char* name);
rtx init_one_libfunc(const char* name);
int32_t extend_insn_code(machine_mode to, machine_mode from, int32_t unsignedp);
rtx gen_extend_insn(rtx x, rtx y, machine_mode to, machine_mode from, int32_t unsignedp);

// The binary, unary and ternary expanders: the result, or null when no
// strategy worked (and then the insn chain is as it was on entry).
rtx expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                            int32_t unsignedp, int32_t method);
rtx expand_simple_binop(machine_mode mode, rtx_code code, rtx op0, rtx op1, rtx target,
                        int32_t unsignedp, int32_t method);
rtx simplify_expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                                     int32_t unsignedp, int32_t method);
bool force_expand_binary_operation(machine_mode mode, optab table, rtx op0, rtx op1, rtx target,
                                   int32_t unsignedp, int32_t method);
rtx expand_binary_either_sign(machine_mode mode, optab uoptab, optab soptab, rtx op0, rtx op1,
                              rtx target, int32_t unsignedp, int32_t method);
rtx expand_unary_operation(machine_mode mode, optab table, rtx op0, rtx target, int32_t unsignedp);
rtx expand_simple_unop(machine_mode mode, rtx_code code, rtx op0, rtx target, int32_t unsignedp);
rtx expand_abs_without_jump(machine_mode mode, rtx op0, rtx target, int32_t resultUnsigned);
rtx expand_abs_with_jump(machine_mode mode, rtx op0, rtx target, int32_t resultUnsigned, bool safe);
rtx expand_ternary_op(machine_mode mode, optab table, rtx op0, rtx op1, rtx op2, rtx target,
                      int32_t unsignedp);
rtx expand_vec_shift_expr(tree exp, rtx target);
bool expand_twoval_binop(optab table, rtx op0, rtx op1, rtx target0, rtx target1,
                         int32_t unsignedp);
bool expand_twoval_binop_libfunc(optab table, rtx op0, rtx op1, rtx target0, rtx target1,
                                 rtx_code code);
void emit_unop_insn(int32_t icode, rtx target, rtx op0, rtx_code code);
bool try_emit_unop_insn(int32_t icode, rtx target, rtx op0, rtx_code code);
bool add_equal_note(rtx insns, rtx target, rtx_code code, rtx op0, rtx op1);
void emit_library_call_block(rtx insns, rtx target, rtx result, rtx equivalent);
void emit_indirect_jump_insn(rtx address);
rtx gen_move_insn_sequence(rtx destination, rtx source);
// The value of x in mode, a copy into a new register when no subreg can be
// made (an internal failure when neither can).
rtx lowpart_subreg_maybe_copy(machine_mode mode, rtx x, machine_mode xmode);

// Comparisons and conversions.
bool can_compare_in_mode(rtx_code code, machine_mode mode, int32_t purpose);
rtx emit_cmp_and_jump_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode,
                            int32_t unsignedp, rtx label);
rtx emit_compare_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode,
                       int32_t unsignedp);
rtx prepare_compare_operand(int32_t icode, rtx x, int32_t opnum, machine_mode mode,
                            machine_mode wider, int32_t unsignedp);
void expand_float(rtx target, rtx operand, int32_t unsignedp);
void expand_fix(rtx target, rtx operand, int32_t unsignedp);
void expand_fixed_convert(rtx target, rtx operand, int32_t unsignedp, int32_t saturating);
struct fix_insn_choice {
  int32_t icode;
  bool truncateFirst;
};
fix_insn_choice fix_insn_code(machine_mode intMode, machine_mode floatMode, int32_t unsignedp);

inline constexpr const char kOptabsSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Optabs";
