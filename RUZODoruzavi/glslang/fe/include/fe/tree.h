// Tree nodes: the common header with its flags, the node structures of every
// kind, the per-thread tables of the tree module, the node builders, the
// shared integer constants, the option nodes and the tree dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fe/double_word.h"
#include "fe/infrastructure.h"
#include "fe/options.h"
#include "fe/preprocessor.h"
#include "fe/real.h"
#include "fe_gen/tree_codes.h"

struct htab;

// ---- The common header of every node.
struct tree_common {
  uint16_t code;  // tree_code
  // Flag byte 1.
  uint8_t side_effects : 1;
  uint8_t constant : 1;  // on types: sizes gimplified
  uint8_t addressable : 1;
  uint8_t volatile_flag : 1;  // on a function declaration: does not return
  uint8_t readonly : 1;       // on types: const
  uint8_t unsigned_flag : 1;
  uint8_t asm_written : 1;
  uint8_t no_warning : 1;
  // Flag byte 2.
  uint8_t used : 1;
  uint8_t nothrow : 1;      // on types: align-ok
  uint8_t static_flag : 1;  // on pointer types: can-alias-all
  uint8_t overflow : 1;     // on constants; on integral and pointer types: cached values
  uint8_t public_flag : 1;  // visible outside the unit
  uint8_t unused_5 : 1;
  uint8_t deprecated : 1;
  uint8_t saturating : 1;
  // The flag word.
  uint32_t unused_0 : 1;
  uint32_t lang_flags : 7;  // tree_0 .. tree_6
  uint32_t visited : 1;
  uint32_t storage_qualifier : 8;  // the GLSL storage qualifier of a declaration
  uint32_t unused_17 : 15;
  uint64_t glsl_qualifiers[3];  // the front end's qualifier block
  void* annotation;
  tree chain;
  tree type;
};
static_assert(sizeof(tree_common) == 56);

// The front end's GLSL qualifier A bit and two-bit field B in the block.
inline constexpr uint64_t kGlslQualifierA = 1ull << 0;
inline constexpr int kGlslQualifierBShift = 1;
inline constexpr uint64_t kGlslQualifierBMask = 3ull << kGlslQualifierBShift;

// The identifier node: the header, the identifier table's entry and the
// front end's bindings of the name.
inline constexpr size_t kIdentifierNodeBytes = 120;
struct tree_identifier {
  tree_common common;
  identifier_entry entry;
  uint8_t frontEnd[kIdentifierNodeBytes - sizeof(tree_common) - sizeof(identifier_entry)];
};
static_assert(sizeof(tree_identifier) == kIdentifierNodeBytes);

struct tree_list {
  tree_common common;
  tree purpose;
  tree value;
};

struct tree_vec {
  tree_common common;
  int32_t length;
  tree elements[1];  // length slots
};

struct tree_block {
  tree_common common;
  uint32_t number;
  uint32_t locus;
  tree vars;
  tree subblocks;
  tree supercontext;
  tree abstract_origin;
};

struct tree_int_cst {
  tree_common common;
  uint64_t low;
  int64_t high;
};

struct tree_real_cst {
  tree_common common;
  real_number* value;
};

struct tree_vector {
  tree_common common;
  tree elements;  // tree_list cells
};

struct tree_string {
  tree_common common;
  int32_t length;
  char text[1];  // length bytes and a terminating zero
};

struct tree_type {
  tree_common common;
  tree values;
  tree size;
  tree size_unit;
  tree attributes;
  uint32_t uid;
  uint16_t precision : 9;
  uint16_t mode : 7;
  uint8_t type_flags;  // string-flag 0, no-force-blk/sizetype 1, needs-constructing 2, ...
  uint8_t lang_flags;  // type_0 .. type_6; bit 7 user-align
  uint32_t align;
  tree pointer_to;
  tree name;
  tree min_value;
  tree max_value;
  tree next_variant;
  tree main_variant;
  tree context;
  tree canonical;
  uint32_t alias_set;
  uint32_t unused;
  void* symtab;  // the debug symbol-table field; cleared in a copy
  void* lang_specific;
};
static_assert(sizeof(tree_type) == 192);
inline constexpr uint8_t kTypeFlagString = 1u << 0;
inline constexpr uint8_t kTypeFlagSizetype = 1u << 1;  // on integer types
inline constexpr uint8_t kTypeFlagNeedsConstructing = 1u << 2;
inline constexpr uint8_t kTypeFlagTransparent = 1u << 3;
inline constexpr uint8_t kTypeFlagPacked = 1u << 4;
inline constexpr uint8_t kTypeFlagRestrict = 1u << 5;
inline constexpr uint8_t kTypeLangVariableSize = 1u << 0;  // an array of non-constant size
inline constexpr uint8_t kTypeLangUserAlign = 1u << 7;

// ---- Declarations: the parts one inside the other, as the codes carry them.
struct tree_decl_minimal {
  tree_common common;
  uint32_t locus;
  int64_t uid;
  tree name;
  tree context;
};
struct tree_decl_common {
  tree_decl_minimal minimal;
  tree size;
  uint8_t mode;
  uint8_t flags1;      // nonlocal 0, ignored 2, artificial 4, user-align 5, preserve 6
  uint8_t lang_flags;  // decl_0 .. decl_7
  uint8_t flags2;      // regdecl 0, packed 1, external 2, value expression 3
  uint32_t align : 24;
  uint32_t off_align : 8;
  tree size_unit;
  tree initial;
  tree attributes;
  tree abstract_origin;
  uint32_t alias_set;  // for labels: the label number
  void* lang_specific;
};
inline constexpr uint8_t kDeclNonlocal = 1u << 0;
inline constexpr uint8_t kDeclIgnored = 1u << 2;
inline constexpr uint8_t kDeclArtificial = 1u << 4;
inline constexpr uint8_t kDeclUserAlign = 1u << 5;
inline constexpr uint8_t kDeclPreserve = 1u << 6;
inline constexpr uint8_t kDeclRegister = 1u << 0;  // flags2
inline constexpr uint8_t kDeclPacked = 1u << 1;
inline constexpr uint8_t kDeclExternal = 1u << 2;
inline constexpr uint8_t kDeclHasValueExpr = 1u << 3;
struct tree_decl_with_rtl {
  tree_decl_common common;
  void* rtl;
};
struct tree_field_decl {
  tree_decl_common common;
  tree offset;
  tree bit_field_type;
  tree qualifier;
  tree bit_offset;
};
struct tree_label_decl {
  tree_decl_with_rtl with_rtl;
};
struct tree_result_decl {
  tree_decl_with_rtl with_rtl;
};
struct tree_const_decl {
  tree_decl_with_rtl with_rtl;
};
struct tree_parm_decl {
  tree_decl_with_rtl with_rtl;
  void* incoming_rtl;
};
struct tree_decl_with_vis {
  tree_decl_with_rtl with_rtl;
  tree assembler_name;
};
struct tree_var_decl {
  tree_decl_with_vis with_vis;
  uint32_t var_flags;  // 24 bits
};
inline constexpr uint32_t kVarDeferOutput = 1u << 0;
inline constexpr uint32_t kVarCommon = 1u << 3;
inline constexpr uint32_t kVarInTextSection = 1u << 4;
inline constexpr uint32_t kVarRestrictBase = 1u << 7;
inline constexpr uint32_t kVarWeak = 1u << 9;
inline constexpr int kVarTlsShift = 10;  // three bits
inline constexpr uint32_t kVarInitPriority = 1u << 16;
struct tree_decl_non_common {
  tree_decl_with_vis with_vis;
  tree arguments;
  tree result;
  tree vindex;
};
struct tree_function_decl {
  tree_decl_non_common non_common;
  void* saved_function;
  tree target_options;
  tree optimization_options;
  uint16_t builtin_code : 12;
  uint16_t builtin_class : 2;
  uint16_t texture_offset_kind : 2;  // the argument after it is kept as written
  uint8_t function_flags1;  // no-vops 2, returns-twice 3, malloc 4
  uint8_t function_flags2;  // pure 4, looping 5, autoinline 6, no-static-chain 7
};
struct tree_memory_tag {
  tree_decl_minimal minimal;
  tree aliases;
  uint32_t flags;
};
struct tree_memory_partition_tag {
  tree_memory_tag tag;
  void* symbols;
};
// The codes without a size of their own take a type node's storage.
static_assert(sizeof(tree_decl_non_common) <= sizeof(tree_type));
static_assert(sizeof(tree_memory_partition_tag) <= sizeof(tree_type));

inline constexpr uint32_t kBuiltinCodeLimit = 4095;

struct constructor_elt {
  tree index;
  tree value;
};
struct tree_constructor {
  tree_common common;
  vec_header* elements;  // constructor_elt records
};

struct tree_statement_list {
  tree_common common;
  void* head;
  void* tail;
};

struct tree_binfo {
  tree_common common;
  tree offset;
  tree vtable;
  tree virtuals;
  tree vptr_field;
  vec_header* base_accesses;
  tree inheritance;
  tree vtt_subvtt;
  tree vtt_vptr;
  uint32_t base_count;
  tree bases[1];
};

struct tree_optimization_option {
  tree_common common;
  cl_optimization options;
};
struct tree_target_option {
  tree_common common;
  cl_target_option options;
};

// Expression classes: location, block and the operands.
struct tree_exp {
  tree_common common;
  uint32_t locus;
  tree block;
  tree operands[1];
};

// ---- Reading and writing nodes.
inline tree_code tree_code_of(const tree_node* t) {
  return static_cast<tree_code>(reinterpret_cast<const tree_common*>(t)->code);
}
// A code outside the table (never a node's) reads as exceptional.
inline tree_code_class tree_code_class_of(tree_code c) {
  const int i = static_cast<int>(c);
  return i >= 0 && i < kTreeCodeCount ? kTreeCodeClasses[i] : tree_code_class::exceptional;
}
inline bool tree_code_is_expression(tree_code c) {
  const auto k = static_cast<int>(tree_code_class_of(c));
  return k >= static_cast<int>(tree_code_class::reference) &&
         k <= static_cast<int>(tree_code_class::expression);
}
inline tree_common* tcommon(tree t) { return reinterpret_cast<tree_common*>(t); }
template <typename T>
inline T* tree_as(tree t) {
  return reinterpret_cast<T*>(t);
}
inline tree tree_type_of(tree t) { return tcommon(t)->type; }
inline tree* tree_operand_slot(tree t, int i) { return &tree_as<tree_exp>(t)->operands[i]; }
inline tree tree_operand(tree t, int i) { return tree_as<tree_exp>(t)->operands[i]; }
// The operand count of an expression node (for vl_exp nodes from operand 0).
int32_t tree_operand_length(tree t);
// The identifier node of a table entry (the entry lies inside the node).
inline tree identifier_of_entry(identifier_entry* e) {
  return e ? reinterpret_cast<tree>(reinterpret_cast<char*>(e) - offsetof(tree_identifier, entry))
           : nullptr;
}

// ---- Structure membership: the declaration parts each code carries.
enum tree_decl_part : int {
  kDeclPartMinimal = 0,
  kDeclPartCommon,
  kDeclPartWithRtl,
  kDeclPartNonCommon,
  kDeclPartWithVisibility,
  kDeclPartFieldDecl,
  kDeclPartVarDecl,
  kDeclPartParmDecl,
  kDeclPartLabelDecl,
  kDeclPartResultDecl,
  kDeclPartConstDecl,
  kDeclPartTypeDecl,
  kDeclPartFunctionDecl,
  kDeclPartMemoryTag,
  kDeclPartMemoryPartitionTag,
};
bool tree_code_has_part(tree_code code, tree_decl_part part);

// ---- The global tree slots this module names; the types' start-up fills
// the others.
enum tree_global_index : int {
  kTreeGlobalErrorMark = 0,
  kTreeGlobalSizeType = 1,
  kTreeGlobalBitSizeType = 2,
  kTreeGlobalSignedSizeType = 3,
  kTreeGlobalSignedBitSizeType = 4,
  // The exact-width integer types of 8, 16, 32, 64 and 128 bits.
  kTreeGlobalIntQI = 5,
  kTreeGlobalIntHI,
  kTreeGlobalIntSI,
  kTreeGlobalIntDI,
  kTreeGlobalIntTI,
  kTreeGlobalUintQI,
  kTreeGlobalUintHI,
  kTreeGlobalUintSI,
  kTreeGlobalUintDI,
  kTreeGlobalUintTI,
  kTreeGlobalIntegerZero = 15,
  kTreeGlobalIntegerOne,
  kTreeGlobalIntegerMinusOne,
  kTreeGlobalSizeZero,
  kTreeGlobalSizeOne,
  kTreeGlobalBitSizeZero,
  kTreeGlobalBitSizeOne,
  kTreeGlobalBitSizeUnit,
  kTreeGlobalBooleanFalse,
  kTreeGlobalBooleanTrue,
  kTreeGlobalBooleanType = 25,
  kTreeGlobalVoidType,
  kTreeGlobalPtrType,
  kTreeGlobalConstPtrType,
  kTreeGlobalFloatType,
  kTreeGlobalDoubleType,
  kTreeGlobalLongDoubleType,
  kTreeGlobalVoidList = 32,
  // Filled by the front end: its integer type of the size of a pointer.
  kTreeGlobalSizeIntegerType = 33,
  kTreeGlobals = 49,
};
// The GLSL vector slots: vec2..vec4, ivec, uvec, bvec, dvec (three each).
enum glsl_vector_slot : int {
  kGlslVec2 = 0,
  kGlslVec3,
  kGlslVec4,
  kGlslDvec2 = 12,
  kGlslDvec3,
  kGlslDvec4,
};
enum tree_integer_type_index : int {
  kIntegerTypeChar = 0,
  kIntegerTypeSignedChar,
  kIntegerTypeUnsignedChar,
  kIntegerTypeShort,
  kIntegerTypeUnsignedShort,
  kIntegerTypeInt,
  kIntegerTypeUnsignedInt,
  kIntegerTypeLong,
  kIntegerTypeUnsignedLong,
  kIntegerTypeLongLong,
  kIntegerTypeUnsignedLongLong,
  kIntegerTypes = 11,
};
// The GLSL type slots: sampler, image and image-buffer types by kind, the
// vectors of float, int, unsigned int, boolean and double, the float and
// double matrices, the qualified float and double variants and one more.
inline constexpr int kGlslSamplerTypes = 43;
inline constexpr int kGlslImageTypes = 30;
inline constexpr int kGlslImageBufferTypes = 3;
inline constexpr int kGlslVectorTypes = 15;
inline constexpr int kGlslMatrixTypes = 18;
inline constexpr int kGlslQualifiedTypes = 8;
struct compiler_glsl_type_slots {
  tree samplers[kGlslSamplerTypes];
  tree images[kGlslImageTypes];
  tree imageBuffers[kGlslImageBufferTypes];
  tree vectors[kGlslVectorTypes];
  tree matrices[kGlslMatrixTypes];
  tree qualified[kGlslQualifiedTypes];
  tree further;
};

// The tree module's band of the compiler proper's record.
struct compiler_tree_band {
  uint32_t nextDeclUid;
  uint32_t nextTypeUid;  // 1 between compiles
  htab* typeHashTable;
  htab* valueExprMap;
  htab* initPriorityMap;
  htab* restrictBaseMap;
  htab* intCstTable;
  tree spareIntCst;
  htab* optionNodeTable;
  tree spareOptimization;
  tree spareTargetOption;
  uint64_t membership[kTreeCodeCount];  // one bit per tree_decl_part
  tree globals[kTreeGlobals];
  tree integerTypes[kIntegerTypes];
  compiler_glsl_type_slots glslTypes;
  tree currentFunctionDecl;  // the function being compiled, or null
  uint8_t dumpNoAddresses;   // the dumps print "#" for addresses; never set
  void* dumpPrinted;         // the nodes a full dump printed, during the dump
  // Layout: the pending size expressions; the maximum field alignment and
  // the alignment of zero-size bit-fields (0 unless an option sets them);
  // the larger-than warning's switch and limit in bytes.
  tree pendingSizes;
  uint32_t maxFieldAlign;
  uint32_t zeroBitfieldAlign;
  uint8_t warnLargerThan;
  int64_t largerThanSize;
  // Set while a function body is in GIMPLE form: folding then builds no
  // non_lvalue_expr wrappers.
  uint8_t gimpleForm;
  // The depth of the recursive tree routines and whether it has been
  // reported as too deep in this compile.
  uint8_t recursionFailed;
  uint32_t recursionDepth;
  // The strict-overflow warnings: how many callers defer them, and the
  // pending text with its level.
  int32_t overflowDeferrals;
  int32_t deferredOverflowLevel;
  const char* deferredOverflowMessage;
  // The nesting of the rewrites of products by constants (at most four).
  uint32_t productRewriteDepth;
};

// ---- The depth guard that the recursive tree routines share: past a
// fixed depth the compile fails with an error report (enter answers false
// when no compile's escape is armed); every enter that answered true is
// matched by a leave.
bool tree_recursion_enter();
void tree_recursion_leave();

// ---- Node creation and copying.
tree make_tree_node(tree_code code);
size_t tree_code_size(tree_code code);
size_t tree_node_size(tree node);
tree copy_node_stat(tree node);
tree build0_stat(tree_code code, tree type);
tree build1_stat(tree_code code, tree type, tree op0);
tree build2_stat(tree_code code, tree type, tree op0, tree op1);
tree build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2);
tree build4_stat(tree_code code, tree type, tree op0, tree op1, tree op2, tree op3);
tree build_nt(tree_code code, ...);
tree build_vl_exp_stat(tree_code code, int32_t count);
tree make_call_expr_from_array(tree type, tree function, int32_t n, const tree* arguments);
void set_call_side_effects(tree call);
// A tree_vec of n empty slots and a string_cst of the bytes (both helpers
// of the tree module's own use and of its callers).
tree make_tree_vec(int32_t n);
tree make_string_cst(int32_t length, const char* bytes);
tree make_tree_list(tree purpose, tree value);

// The constant and side-effects flags of an address expression.
void recompute_addr_expr_flags(tree address);

// ---- Shared integer constants.
tree build_int_cst_wide(tree type, uint64_t low, int64_t high);
tree build_host_int_constant(tree type, int64_t value);
tree build_int_cst_type(tree type, int64_t value);
tree build_int_cst_wide_fitted(tree type, uint64_t low, int64_t high);

// ---- Option nodes.
tree intern_optimization_node();
tree intern_target_option_node();

// ---- The declaration side tables.
tree decl_value_expr_lookup(tree decl);
void decl_value_expr_insert(tree decl, tree value);
tree decl_restrict_base_lookup(tree decl);
void decl_restrict_base_insert(tree decl, tree base);
uint16_t decl_init_priority_lookup(tree decl);
void decl_init_priority_insert(tree decl, uint16_t priority);

// ---- The per-compile start-up and reset and the statistics
// (tree_module_init, tree_module_reset and tree_report_statistics are
// declared with the other set-up and reset routines).
compiler_tree_band* current_tree_band();

// ---- Dumps.
void print_node_address(FILE* stream, const char* prefix, tree node);
void print_indent_newline(FILE* stream, int column);
void print_tree_brief(FILE* stream, const char* prefix, tree node, int indent);
void print_node(FILE* stream, const char* prefix, tree node, int indent);

// ---- The standard nodes of a compile.
inline tree global_tree(int index) {
  compiler_tree_band* b = current_tree_band();
  return b ? b->globals[index] : nullptr;
}
inline tree standard_integer_type(int index) {
  compiler_tree_band* b = current_tree_band();
  return b ? b->integerTypes[index] : nullptr;
}
inline tree error_mark_node() { return global_tree(kTreeGlobalErrorMark); }
inline tree sizetype_node() { return global_tree(kTreeGlobalSizeType); }
inline tree bitsizetype_node() { return global_tree(kTreeGlobalBitSizeType); }
inline tree integer_type_node() { return standard_integer_type(kIntegerTypeInt); }
inline bool is_error_mark(tree t) { return t && tree_code_of(t) == tree_code::error_mark; }

// ---- Constants and their queries.
tree make_real_cst(tree type, const real_number* value);
real_number real_from_int_cst_value(tree type, tree constant);
tree make_real_cst_from_int(tree type, tree constant);
tree make_vector_cst(tree type, tree values);
tree build_vector_from_ctor(tree type, vec_header* elements);
tree make_constructor_node(tree type, vec_header* elements);
tree build_constructor_single(tree type, tree index, tree value);
tree make_tree_vec_node(int32_t count);
tree build_one_cst(tree type);
// The constructor's elements (null when it has none) and their count.
constructor_elt* constructor_elements(tree ctor);
uint32_t constructor_element_count(tree ctor);
// Looks through conversions that keep the machine mode.
tree strip_nops(tree t);

bool tree_is_integer_zero(tree t);
bool tree_is_integer_one(tree t);
bool integer_all_onesp(tree t);
bool tree_is_integer_pow2(tree t);
bool tree_is_integer_nonzero(tree t);
int32_t int_cst_exact_log2(tree t);
int32_t int_cst_floor_log2(tree t);
bool int_cst_is_zero_or_all_ones(tree t);
bool tree_is_fixed_zero(tree t);
bool tree_is_real_zero(tree t);
bool tree_is_real_one(tree t);
bool tree_is_real_minus_one(tree t);

bool tree_int_cst_same_p(tree a, tree b);
bool tree_fits_host_int_p(tree a, bool isUnsigned);
int64_t tree_low_cst(tree a, bool isUnsigned);
int64_t int_cst_value(tree a);
int32_t tree_int_cst_sign(tree a);
bool tree_int_cst_less_p(tree a, tree b);
int32_t tree_int_cst_order(tree a, tree b);
int32_t tree_int_compare_host(tree a, uint64_t u);
uint32_t int_cst_min_precision_bits(tree a, bool isUnsigned);
bool int_cst_fits_type_p(tree c, tree type);
tree type_upper_bound_within(tree outer, tree inner);
tree type_lower_bound_within(tree outer, tree inner);
int32_t simple_cst_equal(tree a, tree b);
bool initializer_zerop(tree a);

// ---- Types.
// The qualifier-set bits.
inline constexpr int kQualConst = 1, kQualVolatile = 2, kQualRestrict = 4, kQualGlslA = 8,
                     kQualGlslB0 = 16, kQualGlslB1 = 32;
int32_t type_qualifier_set(tree type);
uint32_t hash_host_word(uint64_t value, uint32_t seed);
tree copy_type_distinct(tree type);
tree copy_type_as_variant(tree type);
tree type_hash_canon(uint32_t hash, tree type);
tree find_qualified_variant(tree type, int32_t quals);
tree make_qualified_type(tree type, int32_t quals);
tree make_type_attribute_qual_variant(tree type, tree attributes, int32_t quals);
tree make_type_attribute_variant(tree type, tree attributes);
tree make_vector_type_node(tree element, int32_t count, int32_t mode);
tree make_matrix_type_node(tree column, int32_t count, int32_t mode);
tree make_vector_type_by_count(tree element, int32_t count);
tree make_matrix_type_by_count(tree column, int32_t count);
tree build_vector_type_for_mode(tree element, int32_t mode);
tree make_sampler_type_node(int32_t kind);
tree make_image_type_node(int32_t kind);
tree make_imagebuffer_type_node(int32_t kind);
tree make_pointer_type_for_mode(tree to, int32_t mode, bool canAliasAll);
tree make_pointer_type(tree to);
tree make_index_type(tree maximum);
tree make_integer_type_of_precision(uint32_t precision, bool isUnsigned);
tree make_range_type(tree type, tree low, tree high);
tree make_array_type(tree element, tree index);
tree innermost_array_element_type(tree type);
tree make_function_type(tree result, tree arguments);
tree make_function_type_from_list(tree result, ...);
tree make_signed_integer_type(uint32_t precision);
tree make_unsigned_integer_type(uint32_t precision);
void finish_signed_integer_type(tree type);
void finish_unsigned_integer_type(tree type);
void set_integral_type_bounds(tree type, uint32_t precision, bool isUnsigned);
tree integer_type_for_bits(uint32_t bits, bool isUnsigned);
tree integer_type_with_signedness(bool isUnsigned, tree type);
tree unsigned_variant_of_type(tree type);
tree signed_variant_of_type(tree type);
tree type_size_unit_tree(tree type);
int64_t type_size_in_bytes(tree type);
int64_t type_max_size_in_bytes(tree type);
tree array_type_last_index(tree type);
bool type_contains_placeholder_1(tree type);
bool type_has_variable_size_p(tree type, tree function);
void init_common_tree_nodes(bool signedChar, bool signedSizetype);
void init_common_tree_constants(bool wideDouble);
void init_size_types(bool signedSizetype);
void set_sizetype(tree type);
void init_common_builtin_nodes();

// ---- Declarations, lists and attributes.
tree make_decl_node(tree_code code, tree name, tree type);
tree make_artificial_label();
tree ensure_decl_assembler_name(tree decl);
tree tree_context_of(tree node);
tree enclosing_function_decl(tree node);
tree field_bit_position(tree field);
tree field_byte_position(tree field);
int64_t field_bit_position_host(tree field);
int64_t field_byte_position_host(tree field);
void set_expr_locus(tree expression, const uint32_t* location);
void set_expr_location_if_expr(tree node, uint32_t location);
tree make_tree_list_with_chain(tree purpose, tree value, tree chain);
int32_t list_length(tree chain);
tree chainon(tree first, tree second);
tree chain_last_node(tree chain);
tree reverse_tree_chain(tree chain);
tree list_find_purpose(tree purpose, tree list);
bool is_attribute_with_length_p(const char* text, size_t length, tree identifier);
bool attribute_name_matches_p(const char* text, tree identifier);
tree lookup_attribute(const char* name, tree list);
bool attribute_list_contains_p(tree a, tree b);
bool attribute_lists_equal_p(tree a, tree b);
tree merge_attribute_lists(tree a, tree b);

// ---- Expression utilities.
tree make_save_expr(tree expression);
tree simple_arithmetic_core(tree expression);
bool tree_is_invariant(tree expression);
bool decl_address_is_invariant(tree decl);
tree make_stable_reference(tree reference);
tree stabilize_reference_1(tree expression);
tree static_storage_object(tree expression);
bool tree_contains_placeholder(tree expression);
// Present, not constant, and holding a placeholder.
bool contains_placeholder(tree expression);
tree substitute_placeholder_in_expr(tree expression, tree object);
bool tree_code_is_commutative(tree_code code);
tree strip_widening_conversions(tree expression, tree target);
tree find_narrower_operand(tree expression, int32_t* isUnsigned);
tree get_callee_fndecl(tree call);
bool decl_needs_memory_p(tree decl);
tree call_expr_args_list(tree call);
tree make_empty_statement();
// The block slot of an expression (the node structure of blocks holds the
// plain name).
tree* tree_block_slot(tree expression);
const char* decl_name_text_of(tree expression);
struct pointer_set_table;
using tree_walk_fn = tree (*)(tree* slot, int* walkSubtrees, void* data);
using tree_walk_lang_fn = tree (*)(tree* slot, int* walkSubtrees, tree_walk_fn fn, void* data,
                                   pointer_set_table* visited);
tree tree_walk_core(tree* slot, tree_walk_fn fn, void* data, pointer_set_table* visited,
                    tree_walk_lang_fn lang);
tree tree_walk_no_duplicates(tree* slot, tree_walk_fn fn, void* data);
tree tree_walk_type_fields(tree type, tree_walk_fn fn, void* data, pointer_set_table* visited,
                           tree_walk_lang_fn lang);
bool decl_is_local_to_function(tree decl, tree function);
