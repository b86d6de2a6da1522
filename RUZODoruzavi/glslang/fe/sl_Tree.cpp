// Tree nodes: storage per code, creation with the class defaults, copies,
// the expression builders, the shared integer constants, the option nodes,
// the declaration side tables and the tree module's start-up and reset.
// The hash tables are libiberty's, with their storage on the collected heap.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <libiberty/hashtab.h>

#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr uint8_t kModeQI = 4;  // the 8-bit integer mode of the mode table
constexpr uint32_t kCallConst = 1u << 0;
constexpr uint32_t kCallPure = 1u << 1;
constexpr uint32_t kCallLooping = 1u << 2;

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

int codeIndex(tree_code c) { return static_cast<int>(c); }

bool isType(tree t) { return t && tree_code_class_of(tree_code_of(t)) == tree_code_class::type; }

htab_t createTable(size_t slots, htab_hash hash, htab_eq eq) {
  return htab_create_alloc(slots, hash, eq, nullptr, gc_alloc_cleared_array, gc_free_object);
}

void deleteTable(htab*& table) {
  if (table) htab_delete(table);
  table = nullptr;
}

// ---- Integer constants: one node per type and value.
hashval_t intCstHash(const void* p) {
  const tree_int_cst* c = static_cast<const tree_int_cst*>(p);
  return static_cast<uint32_t>(c->low) ^ static_cast<uint32_t>(c->high) ^
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->common.type) >> 3);
}
int intCstEqual(const void* a, const void* b) {
  const tree_int_cst* x = static_cast<const tree_int_cst*>(a);
  const tree_int_cst* y = static_cast<const tree_int_cst*>(b);
  return x->common.type == y->common.type && x->high == y->high && x->low == y->low;
}

// ---- Option nodes, hashed and compared over their payload.
bool payloadOf(const void* p, const uint8_t** bytes, size_t* length) {
  tree t = static_cast<tree>(const_cast<void*>(p));
  switch (tree_code_of(t)) {
    case tree_code::optimization_node:
      *bytes = reinterpret_cast<const uint8_t*>(&tree_as<tree_optimization_option>(t)->options);
      *length = sizeof(cl_optimization);
      return true;
    case tree_code::target_option_node:
      *bytes = reinterpret_cast<const uint8_t*>(&tree_as<tree_target_option>(t)->options);
      *length = sizeof(cl_target_option);
      return true;
    default: return false;
  }
}
hashval_t optionNodeHash(const void* p) {
  const uint8_t* bytes;
  size_t length;
  if (!payloadOf(p, &bytes, &length)) {
    fail(__LINE__, "cl_option_hash_hash");
    return 0;
  }
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!bytes[i]) continue;
    const auto b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    h = (h << 4) ^ (static_cast<uint32_t>(4 * i) | b);
  }
  return h;
}
int optionNodeEqual(const void* a, const void* b) {
  const uint8_t *x, *y;
  size_t lx, ly;
  if (!payloadOf(a, &x, &lx) || !payloadOf(b, &y, &ly)) {
    fail(__LINE__, "cl_option_hash_eq");
    return 0;
  }
  return tree_code_of(static_cast<tree>(const_cast<void*>(a))) ==
             tree_code_of(static_cast<tree>(const_cast<void*>(b))) &&
         lx == ly && memcmp(x, y, lx) == 0;
}

// ---- Declaration side tables, keyed by the declaration's address.
struct tree_map {
  tree from;
  hashval_t hash;
  tree to;
};
struct tree_priority_map {
  tree from;
  uint16_t init;
  uint16_t fini;
};
hashval_t pointerHash(const void* p) {
  return static_cast<hashval_t>(reinterpret_cast<uintptr_t>(p) >> 3);
}
hashval_t treeMapHash(const void* p) { return static_cast<const tree_map*>(p)->hash; }
int treeMapEqual(const void* a, const void* b) {
  return static_cast<const tree_map*>(a)->from == static_cast<const tree_map*>(b)->from;
}
hashval_t priorityMapHash(const void* p) {
  return pointerHash(static_cast<const tree_priority_map*>(p)->from);
}
int priorityMapEqual(const void* a, const void* b) {
  return static_cast<const tree_priority_map*>(a)->from ==
         static_cast<const tree_priority_map*>(b)->from;
}
// Type hash entries (hash, type); the types' builders enter them.
struct type_hash_entry {
  hashval_t hash;
  tree type;
};
hashval_t typeHashHash(const void* p) { return static_cast<const type_hash_entry*>(p)->hash; }
int typeHashEqual(const void* a, const void* b) {
  const auto* x = static_cast<const type_hash_entry*>(a);
  const auto* y = static_cast<const type_hash_entry*>(b);
  return x->hash == y->hash && x->type == y->type;
}

tree mapLookup(htab* table, tree decl) {
  if (!table) return nullptr;
  tree_map key{decl, pointerHash(decl), nullptr};
  auto* e = static_cast<tree_map*>(htab_find_with_hash(table, &key, key.hash));
  return e ? e->to : nullptr;
}
void mapInsert(htab* table, tree decl, tree to, const char* function) {
  if (!table) {
    fail(__LINE__, function);
    return;
  }
  auto* e = static_cast<tree_map*>(gc_alloc_object(sizeof(tree_map)));
  if (!e) return;
  *e = tree_map{decl, pointerHash(decl), to};
  void** slot = htab_find_slot_with_hash(table, e, e->hash, INSERT);
  if (slot) *slot = e;
}

void checkPriorityDecl(tree decl, const char* function) {
  const tree_code c = tree_code_of(decl);
  if (c != tree_code::var_decl && c != tree_code::function_decl) fail(__LINE__, function);
}

// The structure membership rows that are set.
uint64_t parts(std::initializer_list<tree_decl_part> list) {
  uint64_t bits = 0;
  for (tree_decl_part p : list) bits |= uint64_t{1} << p;
  return bits;
}
void fillMembership(uint64_t (&table)[kTreeCodeCount]) {
  for (uint64_t& row : table) row = 0;
  auto set = [&](tree_code c, uint64_t bits) { table[codeIndex(c)] = bits; };
  set(tree_code::function_decl,
      parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl, kDeclPartNonCommon,
             kDeclPartWithVisibility, kDeclPartFunctionDecl}));
  set(tree_code::label_decl,
      parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl, kDeclPartLabelDecl}));
  set(tree_code::field_decl, parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartFieldDecl}));
  set(tree_code::var_decl, parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl,
                                  kDeclPartWithVisibility, kDeclPartVarDecl}));
  set(tree_code::const_decl,
      parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl, kDeclPartConstDecl}));
  set(tree_code::parm_decl,
      parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl, kDeclPartParmDecl}));
  set(tree_code::type_decl, parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartNonCommon,
                                   kDeclPartWithVisibility, kDeclPartTypeDecl}));
  set(tree_code::result_decl,
      parts({kDeclPartMinimal, kDeclPartCommon, kDeclPartWithRtl, kDeclPartResultDecl}));
  set(tree_code::name_memory_tag, parts({kDeclPartMinimal, kDeclPartMemoryTag}));
  set(tree_code::symbol_memory_tag, parts({kDeclPartMinimal, kDeclPartMemoryTag}));
  set(tree_code::memory_partition_tag,
      parts({kDeclPartMinimal, kDeclPartMemoryTag, kDeclPartMemoryPartitionTag}));
  set(tree_code::translation_unit_decl, parts({kDeclPartMinimal, kDeclPartCommon,
                                               kDeclPartNonCommon, kDeclPartWithVisibility}));
}

size_t declSize(tree_code c) {
  switch (c) {
    case tree_code::function_decl: return sizeof(tree_function_decl);
    case tree_code::label_decl: return sizeof(tree_label_decl);
    case tree_code::field_decl: return sizeof(tree_field_decl);
    case tree_code::var_decl: return sizeof(tree_var_decl);
    case tree_code::const_decl: return sizeof(tree_const_decl);
    case tree_code::parm_decl: return sizeof(tree_parm_decl);
    case tree_code::result_decl: return sizeof(tree_result_decl);
    default: return sizeof(tree_type);  // the codes without a size of their own
  }
}

// Side-effects, constant and readonly of the present operands that are not
// types, as the builders fold them.
struct OperandFlags {
  bool sideEffects = false;
  bool constant = true;
  bool readonly = true;
  void add(tree op) {
    if (!op || isType(op)) return;
    const tree_common* c = tcommon(op);
    sideEffects |= c->side_effects;
    constant &= c->constant;
    // A constant reads as readonly: it can never be written.
    readonly &= c->readonly || tree_code_class_of(tree_code_of(op)) == tree_code_class::constant;
  }
};

bool checkOperands(tree_code code, int given, const char* function) {
  if (codeIndex(code) < 0 || codeIndex(code) >= kTreeCodeCount ||
      kTreeCodeOperands[codeIndex(code)] != given) {
    fail(__LINE__, function);
    return false;
  }
  return true;
}

void setReferenceVolatile(tree t, tree op0) {
  if (tree_code_class_of(tree_code_of(t)) == tree_code_class::reference && op0 &&
      tcommon(op0)->volatile_flag)
    tcommon(t)->volatile_flag = 1;
}

compiler_proper_state* stateOrNull() { return current_compiler_proper_state(); }

}  // namespace

compiler_tree_band* current_tree_band() {
  compiler_proper_state* st = stateOrNull();
  return st ? &st->trees : nullptr;
}

bool tree_code_has_part(tree_code code, tree_decl_part part) {
  compiler_tree_band* b = current_tree_band();
  const int i = codeIndex(code);
  if (!b || i < 0 || i >= kTreeCodeCount) return false;
  return (b->membership[i] >> part) & 1;
}

size_t tree_code_size(tree_code code) {
  const int i = codeIndex(code);
  if (i < 0 || i >= kTreeCodeCount) return lang_hooks.front_end_tree_size(i);
  switch (kTreeCodeClasses[i]) {
    case tree_code_class::declaration: return declSize(code);
    case tree_code_class::type: return sizeof(tree_type);
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::statement:
    case tree_code_class::expression:
      return offsetof(tree_exp, operands) + sizeof(tree) * kTreeCodeOperands[i];
    case tree_code_class::vl_exp: break;
    case tree_code_class::constant:
    case tree_code_class::exceptional: {
      switch (kTreeCodeStructures[i]) {
        case tree_node_structure::common: return sizeof(tree_common);
        case tree_node_structure::identifier: return lang_hooks.identifier_node_bytes;
        case tree_node_structure::list: return sizeof(tree_list);
        case tree_node_structure::block: return sizeof(tree_block);
        case tree_node_structure::int_cst: return sizeof(tree_int_cst);
        case tree_node_structure::real_cst:
        case tree_node_structure::fixed_cst: return sizeof(tree_real_cst);
        case tree_node_structure::vector: return sizeof(tree_vector);
        case tree_node_structure::constructor: return sizeof(tree_constructor);
        case tree_node_structure::statement_list: return sizeof(tree_statement_list);
        case tree_node_structure::optimization: return sizeof(tree_optimization_option);
        case tree_node_structure::target_option: return sizeof(tree_target_option);
        case tree_node_structure::vec:
        case tree_node_structure::string:
        case tree_node_structure::binfo: break;
        default: return lang_hooks.front_end_tree_size(i);
      }
      break;
    }
  }
  fail(__LINE__, "tree_code_size");
  return 0;
}

int32_t tree_operand_length(tree t) {
  const tree_code c = tree_code_of(t);
  if (tree_code_class_of(c) == tree_code_class::vl_exp) {
    tree n = tree_operand(t, 0);
    return n ? static_cast<int32_t>(tree_as<tree_int_cst>(n)->low) : 0;
  }
  return kTreeCodeOperands[codeIndex(c)];
}

size_t tree_node_size(tree node) {
  const tree_code c = tree_code_of(node);
  switch (c) {
    case tree_code::tree_vec: {
      const int32_t n = tree_as<tree_vec>(node)->length;
      return offsetof(tree_vec, elements) + sizeof(tree) * static_cast<size_t>(n > 0 ? n : 0);
    }
    case tree_code::string_cst: {
      const int32_t n = tree_as<tree_string>(node)->length;
      return offsetof(tree_string, text) + static_cast<size_t>(n > 0 ? n : 0) + 1;
    }
    case tree_code::tree_binfo:
      return offsetof(tree_binfo, bases) + sizeof(tree) * tree_as<tree_binfo>(node)->base_count;
    default: break;
  }
  if (tree_code_class_of(c) == tree_code_class::vl_exp)
    return offsetof(tree_exp, operands) + sizeof(tree) * static_cast<size_t>(tree_operand_length(node));
  return tree_code_size(c);
}

namespace {

// Zero-filled storage of a size, with the code and its class defaults.
tree makeNodeOfSize(tree_code code, size_t size) {
  auto* t = static_cast<tree>(gc_alloc_cleared_object(size));
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->code = static_cast<uint16_t>(code);
  compiler_proper_state* st = stateOrNull();
  switch (tree_code_class_of(code)) {
    case tree_code_class::constant: h->constant = 1; break;
    case tree_code_class::type: {
      tree_type* ty = tree_as<tree_type>(t);
      ty->uid = st ? st->trees.nextTypeUid++ : 0;
      ty->align = 8;
      ty->lang_flags &= static_cast<uint8_t>(~kTypeLangUserAlign);
      ty->main_variant = t;
      ty->canonical = t;
      ty->attributes = nullptr;
      break;
    }
    case tree_code_class::declaration: {
      tree_decl_minimal* d = tree_as<tree_decl_minimal>(t);
      if (tree_code_has_part(code, kDeclPartCommon)) {
        tree_decl_common* dc = tree_as<tree_decl_common>(t);
        if (code == tree_code::function_decl) {
          dc->mode = kModeQI;
          dc->align = 32;
        } else {
          dc->align = 1;
        }
      }
      d->locus = st ? st->diagnostics.inputLocation : 0;
      d->uid = st ? st->trees.nextDeclUid++ : 0;
      break;
    }
    case tree_code_class::statement: h->side_effects = 1; break;
    case tree_code_class::expression:
      switch (code) {
        case tree_code::modify_expr:
        case tree_code::init_expr:
        case tree_code::predecrement_expr:
        case tree_code::preincrement_expr:
        case tree_code::postdecrement_expr:
        case tree_code::postincrement_expr: h->side_effects = 1; break;
        default: break;
      }
      break;
    default: break;
  }
  return t;
}

}  // namespace

tree make_tree_node(tree_code code) {
  const size_t size = tree_code_size(code);
  if (!size) return nullptr;
  return makeNodeOfSize(code, size);
}

tree make_tree_vec(int32_t n) {
  if (n < 0) {
    fail(__LINE__, "make_tree_vec");
    return nullptr;
  }
  tree t = makeNodeOfSize(tree_code::tree_vec,
                          offsetof(tree_vec, elements) + sizeof(tree) * static_cast<size_t>(n));
  if (t) tree_as<tree_vec>(t)->length = n;
  return t;
}

tree make_string_cst(int32_t length, const char* bytes) {
  if (length < 0) {
    fail(__LINE__, "make_string_cst");
    return nullptr;
  }
  tree t = makeNodeOfSize(tree_code::string_cst,
                          offsetof(tree_string, text) + static_cast<size_t>(length) + 1);
  if (!t) return nullptr;
  tree_string* s = tree_as<tree_string>(t);
  s->length = length;
  if (bytes && length) memcpy(s->text, bytes, static_cast<size_t>(length));
  s->text[length] = '\0';
  return t;
}

tree make_tree_list(tree purpose, tree value) {
  tree t = make_tree_node(tree_code::tree_list);
  if (!t) return nullptr;
  tree_as<tree_list>(t)->purpose = purpose;
  tree_as<tree_list>(t)->value = value;
  return t;
}

tree copy_node_stat(tree node) {
  const tree_code code = tree_code_of(node);
  if (code == tree_code::statement_list) {
    fail(__LINE__, "copy_node_stat");
    return nullptr;
  }
  const size_t size = tree_node_size(node);
  auto* t = static_cast<tree>(gc_alloc_object(size));
  if (!t) return nullptr;
  memcpy(t, node, size);
  tree_common* h = tcommon(t);
  h->visited = 0;
  h->chain = nullptr;
  h->annotation = nullptr;
  compiler_proper_state* st = stateOrNull();
  const tree_code_class k = tree_code_class_of(code);
  if (k == tree_code_class::declaration) {
    tree_as<tree_decl_minimal>(t)->uid = st ? st->trees.nextDeclUid++ : 0;
    if ((code == tree_code::var_decl || code == tree_code::parm_decl) &&
        (tree_as<tree_decl_common>(node)->flags2 & kDeclHasValueExpr)) {
      decl_value_expr_insert(t, decl_value_expr_lookup(node));
      tree_as<tree_decl_common>(t)->flags2 |= kDeclHasValueExpr;
    }
    if (code == tree_code::var_decl) {
      tree_var_decl* v = tree_as<tree_var_decl>(node);
      if (v->var_flags & kVarInitPriority) {
        decl_init_priority_insert(t, decl_init_priority_lookup(node));
        tree_as<tree_var_decl>(t)->var_flags |= kVarInitPriority;
      }
      if (v->var_flags & kVarRestrictBase) {
        decl_restrict_base_insert(t, decl_restrict_base_lookup(node));
        tree_as<tree_var_decl>(t)->var_flags |= kVarRestrictBase;
      }
    }
  } else if (k == tree_code_class::type) {
    tree_type* ty = tree_as<tree_type>(t);
    ty->uid = st ? st->trees.nextTypeUid++ : 0;
    ty->symtab = nullptr;
    if (h->overflow) {
      ty->values = nullptr;
      h->overflow = 0;
    }
  }
  return t;
}

// ---- Builders.

tree build0_stat(tree_code code, tree type) {
  if (!checkOperands(code, 0, "build0_stat")) return nullptr;
  tree t = make_tree_node(code);
  if (t) tcommon(t)->type = type;
  return t;
}

tree build1_stat(tree_code code, tree type, tree op0) {
  if (!checkOperands(code, 1, "build1_stat")) return nullptr;
  // An expression node: location 0 and no block.
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->type = type;
  *tree_operand_slot(t, 0) = op0;
  const bool operandValue = op0 && !isType(op0);
  if (operandValue) {
    h->side_effects = tcommon(op0)->side_effects;
    h->readonly = tcommon(op0)->readonly;
  }
  const tree_code_class k = tree_code_class_of(code);
  if (k == tree_code_class::statement) {
    h->side_effects = 1;
    return t;
  }
  switch (code) {
    case tree_code::indirect_ref:
    case tree_code::align_indirect_ref:
    case tree_code::misaligned_indirect_ref: h->readonly = 0; return t;
    case tree_code::addr_expr:
      if (op0) recompute_addr_expr_flags(t);
      return t;
    default: break;
  }
  if ((k == tree_code_class::unary || code == tree_code::view_convert_expr) && operandValue &&
      tcommon(op0)->constant)
    h->constant = 1;
  if (k == tree_code_class::reference && operandValue && tcommon(op0)->volatile_flag)
    h->volatile_flag = 1;
  return t;
}

tree build2_stat(tree_code code, tree type, tree op0, tree op1) {
  if (!checkOperands(code, 2, "build2_stat")) return nullptr;
  compiler_tree_band* b = current_tree_band();
  tree sizetype = b ? b->globals[kTreeGlobalSizeType] : nullptr;
  if ((code == tree_code::plus_expr || code == tree_code::minus_expr ||
       code == tree_code::mult_expr) &&
      type && tree_code_of(type) == tree_code::pointer_type && sizetype &&
      tree_as<tree_type>(type)->precision == tree_as<tree_type>(sizetype)->precision && op0 &&
      op1 &&
      (tree_code_of(op0) != tree_code::integer_cst ||
       tree_code_of(op1) != tree_code::integer_cst)) {
    fail(__LINE__, "build2_stat");
    return nullptr;
  }
  if (code == tree_code::pointer_plus_expr && type && op0 && op1) {
    tree t0 = tree_type_of(op0), t1 = tree_type_of(op1);
    const bool pointers = tree_code_of(type) == tree_code::pointer_type && t0 &&
                          tree_code_of(t0) == tree_code::pointer_type;
    const tree_code c1 = t1 ? tree_code_of(t1) : tree_code::error_mark;
    const bool integral = c1 == tree_code::enumeral_type || c1 == tree_code::boolean_type ||
                          c1 == tree_code::integer_type;
    if (!pointers || !integral) {
      fail(__LINE__, "build2_stat");
      return nullptr;
    }
  }
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->type = type;
  *tree_operand_slot(t, 0) = op0;
  *tree_operand_slot(t, 1) = op1;
  const tree_code_class k = tree_code_class_of(code);
  // Side-effects start from the code's own (an assignment always has them).
  OperandFlags f;
  f.sideEffects = h->side_effects;
  f.constant = k == tree_code_class::comparison || k == tree_code_class::binary;
  f.add(op0);
  f.add(op1);
  h->side_effects = f.sideEffects;
  h->constant = f.constant;
  h->readonly = f.readonly;
  setReferenceVolatile(t, op0);
  return t;
}

tree build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2) {
  // A call has its operand count in operand 0, never three fixed slots.
  if (tree_code_class_of(code) == tree_code_class::vl_exp) {
    fail(__LINE__, "build3_stat");
    return nullptr;
  }
  if (!checkOperands(code, 3, "build3_stat")) return nullptr;
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->type = type;
  *tree_operand_slot(t, 0) = op0;
  *tree_operand_slot(t, 1) = op1;
  *tree_operand_slot(t, 2) = op2;
  OperandFlags f;
  f.sideEffects = h->side_effects;
  f.add(op0);
  f.add(op1);
  f.add(op2);
  const bool statementConditional = code == tree_code::cond_expr && type &&
                                    tree_code_of(type) == tree_code::void_type && !op1 && !op2;
  h->side_effects = statementConditional || f.sideEffects;
  setReferenceVolatile(t, op0);
  return t;
}

tree build4_stat(tree_code code, tree type, tree op0, tree op1, tree op2, tree op3) {
  if (!checkOperands(code, 4, "build4_stat")) return nullptr;
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->type = type;
  tree ops[4] = {op0, op1, op2, op3};
  OperandFlags f;
  f.sideEffects = h->side_effects;
  for (int i = 0; i < 4; ++i) {
    *tree_operand_slot(t, i) = ops[i];
    f.add(ops[i]);
  }
  h->side_effects = f.sideEffects;
  setReferenceVolatile(t, op0);
  return t;
}

tree build_nt(tree_code code, ...) {
  if (codeIndex(code) < 0 || codeIndex(code) >= kTreeCodeCount ||
      tree_code_class_of(code) == tree_code_class::vl_exp) {
    fail(__LINE__, "build_nt");
    return nullptr;
  }
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  va_list args;
  va_start(args, code);
  const int n = kTreeCodeOperands[codeIndex(code)];
  for (int i = 0; i < n; ++i) *tree_operand_slot(t, i) = va_arg(args, tree);
  va_end(args);
  return t;
}

tree build_vl_exp_stat(tree_code code, int32_t count) {
  if (codeIndex(code) < 0 || codeIndex(code) >= kTreeCodeCount ||
      tree_code_class_of(code) != tree_code_class::vl_exp || count < 1) {
    fail(__LINE__, "build_vl_exp_stat");
    return nullptr;
  }
  tree t = makeNodeOfSize(code, offsetof(tree_exp, operands) +
                                    sizeof(tree) * static_cast<size_t>(count));
  if (!t) return nullptr;
  compiler_tree_band* b = current_tree_band();
  *tree_operand_slot(t, 0) =
      build_int_cst_wide(b ? b->globals[kTreeGlobalSizeType] : nullptr,
                         static_cast<uint64_t>(count), 0);
  return t;
}

tree make_call_expr_from_array(tree type, tree function, int32_t n, const tree* arguments) {
  if (n < 0) {
    fail(__LINE__, "make_call_expr_from_array");
    return nullptr;
  }
  tree t = build_vl_exp_stat(tree_code::call_expr, n + 3);
  if (!t) return nullptr;
  tcommon(t)->type = type;
  *tree_operand_slot(t, 1) = function;
  *tree_operand_slot(t, 2) = nullptr;
  for (int32_t i = 0; i < n; ++i) *tree_operand_slot(t, i + 3) = arguments[i];
  set_call_side_effects(t);
  return t;
}

void set_call_side_effects(tree call) {
  tree_common* h = tcommon(call);
  if (h->side_effects) return;
  const int32_t n = tree_operand_length(call);
  for (int32_t i = 1; i < n; ++i) {
    tree op = tree_operand(call, i);
    if (op && tcommon(op)->side_effects) {
      h->side_effects = 1;
      return;
    }
  }
  const uint32_t flags = call_flags_of_expr(call);
  if (!(flags & (kCallConst | kCallPure)) || (flags & kCallLooping)) h->side_effects = 1;
}

// ---- Shared integer constants.

tree build_int_cst_wide(tree type, uint64_t low, int64_t high) {
  if (!type) {
    fail(__LINE__, "build_int_cst_wide");
    return nullptr;
  }
  compiler_tree_band* b = current_tree_band();
  int slots = 0;
  int64_t slot = -1;
  const bool fitsSmall = high == 0 && low <= 255;
  switch (tree_code_of(type)) {
    case tree_code::pointer_type:
      slots = 1;
      if (high == 0 && low == 0) slot = 0;
      break;
    case tree_code::boolean_type:
      slots = 2;
      if (high == 0 && low <= 1) slot = static_cast<int64_t>(low);
      break;
    case tree_code::integer_type:
    case tree_code::offset_type:
      if (tcommon(type)->unsigned_flag) {
        slots = 256;
        if (fitsSmall) slot = static_cast<int64_t>(low);
      } else {
        slots = 257;
        if (fitsSmall)
          slot = static_cast<int64_t>(low) + 1;
        else if (high == -1 && low == ~uint64_t{0})
          slot = 0;
      }
      break;
    case tree_code::enumeral_type: break;
    default: fail(__LINE__, "build_int_cst_wide"); return nullptr;
  }
  tree_type* ty = tree_as<tree_type>(type);
  if (slot >= 0) {
    if (!tcommon(type)->overflow) {
      tree cache = make_tree_vec(slots);
      if (!cache) return nullptr;
      ty->values = cache;
      tcommon(type)->overflow = 1;
    }
    tree* cell = &tree_as<tree_vec>(ty->values)->elements[slot];
    if (tree existing = *cell) {
      const tree_int_cst* c = tree_as<tree_int_cst>(existing);
      if (c->common.type != type || c->low != low || c->high != high) {
        fail(__LINE__, "build_int_cst_wide");
        return nullptr;
      }
      return existing;
    }
    tree t = make_tree_node(tree_code::integer_cst);
    if (!t) return nullptr;
    tree_int_cst* c = tree_as<tree_int_cst>(t);
    c->low = low;
    c->high = high;
    c->common.type = type;
    *cell = t;
    return t;
  }
  if (!b || !b->intCstTable || !b->spareIntCst) {
    fail(__LINE__, "build_int_cst_wide");
    return nullptr;
  }
  tree spare = b->spareIntCst;
  tree_int_cst* c = tree_as<tree_int_cst>(spare);
  c->low = low;
  c->high = high;
  c->common.type = type;
  void** entry = htab_find_slot(b->intCstTable, spare, INSERT);
  if (!entry) return nullptr;
  if (*entry) return static_cast<tree>(*entry);
  *entry = spare;
  b->spareIntCst = make_tree_node(tree_code::integer_cst);
  return spare;
}

tree build_host_int_constant(tree type, int64_t value) {
  if (!type) {
    compiler_tree_band* b = current_tree_band();
    type = b ? b->integerTypes[kIntegerTypeInt] : nullptr;
  }
  return build_int_cst_wide(type, static_cast<uint64_t>(value), value < 0 ? -1 : 0);
}

tree build_int_cst_wide_fitted(tree type, uint64_t low, int64_t high) {
  if (!type) {
    fail(__LINE__, "build_int_cst_wide_fitted");
    return nullptr;
  }
  uint64_t l;
  int64_t h;
  fit_double_word_to_type(low, high, &l, &h, type);
  return build_int_cst_wide(type, l, h);
}

tree build_int_cst_type(tree type, int64_t value) {
  if (!type) {
    fail(__LINE__, "build_int_cst_type");
    return nullptr;
  }
  return build_int_cst_wide_fitted(type, static_cast<uint64_t>(value), value < 0 ? -1 : 0);
}

// ---- Option nodes.

namespace {

tree internOptionNode(tree& spare, tree_code code) {
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->optionNodeTable || !spare) {
    fail(__LINE__, "intern_optimization_node");
    return nullptr;
  }
  void** entry = htab_find_slot(b->optionNodeTable, spare, INSERT);
  if (!entry) return nullptr;
  if (*entry) return static_cast<tree>(*entry);
  tree t = spare;
  *entry = t;
  spare = make_tree_node(code);
  return t;
}

}  // namespace

tree intern_optimization_node() {
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->spareOptimization) {
    fail(__LINE__, "intern_optimization_node");
    return nullptr;
  }
  cl_optimization_save(&tree_as<tree_optimization_option>(b->spareOptimization)->options);
  return internOptionNode(b->spareOptimization, tree_code::optimization_node);
}

tree intern_target_option_node() {
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->spareTargetOption) {
    fail(__LINE__, "intern_target_option_node");
    return nullptr;
  }
  save_target_options(&tree_as<tree_target_option>(b->spareTargetOption)->options);
  return internOptionNode(b->spareTargetOption, tree_code::target_option_node);
}

// ---- Declaration side tables.

tree decl_value_expr_lookup(tree decl) {
  compiler_tree_band* b = current_tree_band();
  return b ? mapLookup(b->valueExprMap, decl) : nullptr;
}

void decl_value_expr_insert(tree decl, tree value) {
  compiler_tree_band* b = current_tree_band();
  mapInsert(b ? b->valueExprMap : nullptr, decl, value, "decl_value_expr_insert");
}

tree decl_restrict_base_lookup(tree decl) {
  compiler_tree_band* b = current_tree_band();
  return b ? mapLookup(b->restrictBaseMap, decl) : nullptr;
}

void decl_restrict_base_insert(tree decl, tree base) {
  compiler_tree_band* b = current_tree_band();
  mapInsert(b ? b->restrictBaseMap : nullptr, decl, base, "decl_restrict_base_insert");
}

uint16_t decl_init_priority_lookup(tree decl) {
  checkPriorityDecl(decl, "decl_init_priority_lookup");
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->initPriorityMap) return 65535;
  tree_priority_map key{decl, 0, 0};
  auto* e = static_cast<tree_priority_map*>(
      htab_find_with_hash(b->initPriorityMap, &key, pointerHash(decl)));
  return e ? e->init : 65535;
}

void decl_init_priority_insert(tree decl, uint16_t priority) {
  checkPriorityDecl(decl, "decl_init_priority_insert");
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->initPriorityMap) {
    fail(__LINE__, "decl_init_priority_insert");
    return;
  }
  tree_priority_map key{decl, 0, 0};
  void** slot = htab_find_slot_with_hash(b->initPriorityMap, &key, pointerHash(decl), INSERT);
  if (!slot) return;
  if (!*slot) {
    auto* e = static_cast<tree_priority_map*>(gc_alloc_object(sizeof(tree_priority_map)));
    if (!e) return;
    *e = tree_priority_map{decl, 65535, 65535};
    *slot = e;
  }
  static_cast<tree_priority_map*>(*slot)->init = priority;
}

// ---- Start-up, reset and statistics.

void tree_module_init() {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  b->typeHashTable = createTable(1000, typeHashHash, typeHashEqual);
  b->valueExprMap = createTable(512, treeMapHash, treeMapEqual);
  b->initPriorityMap = createTable(512, priorityMapHash, priorityMapEqual);
  b->restrictBaseMap = createTable(256, treeMapHash, treeMapEqual);
  b->intCstTable = createTable(1024, intCstHash, intCstEqual);
  b->spareIntCst = make_tree_node(tree_code::integer_cst);
  b->optionNodeTable = createTable(64, optionNodeHash, optionNodeEqual);
  b->spareOptimization = make_tree_node(tree_code::optimization_node);
  b->spareTargetOption = make_tree_node(tree_code::target_option_node);
  fillMembership(b->membership);
  lang_hooks.init_tree_hook();
}

void tree_module_reset() {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  auto release = [](tree& t) {
    if (t) gc_free_object(t);
    t = nullptr;
  };
  b->nextDeclUid = 0;
  b->nextTypeUid = 1;
  deleteTable(b->typeHashTable);
  release(b->spareIntCst);
  deleteTable(b->intCstTable);
  release(b->spareOptimization);
  release(b->spareTargetOption);
  deleteTable(b->optionNodeTable);
  deleteTable(b->valueExprMap);
  deleteTable(b->initPriorityMap);
  deleteTable(b->restrictBaseMap);
  for (tree& t : b->globals) release(t);
  for (tree& t : b->integerTypes) release(t);
  compiler_glsl_type_slots& g = b->glslTypes;
  for (tree& t : g.samplers) release(t);
  for (tree& t : g.images) release(t);
  for (tree& t : g.imageBuffers) release(t);
  for (tree& t : g.vectors) release(t);
  for (tree& t : g.matrices) release(t);
  for (tree& t : g.qualified) release(t);
  release(g.further);
  b->currentFunctionDecl = nullptr;
  b->dumpPrinted = nullptr;  // a dump that ended early; its table goes with the heap
}

void tree_report_statistics() {
  compiler_tree_band* b = current_tree_band();
  fputs("\n??? tree nodes created\n\n", stderr);
  fputs("(No per-node statistics)\n", stderr);
  auto line = [](const char* format, htab* t) {
    if (!t) return;
    fprintf(stderr, format, static_cast<long>(htab_size(t)), static_cast<long>(htab_elements(t)),
            htab_collisions(t));
  };
  if (b) {
    line("Type hash: size %ld, %ld elements, %f collisions\n", b->typeHashTable);
    line("DECL_VALUE_EXPR  hash: size %ld, %ld elements, %f collisions\n", b->valueExprMap);
    if (b->restrictBaseMap && htab_elements(b->restrictBaseMap))
      line("RESTRICT_BASE    hash: size %ld, %ld elements, %f collisions\n", b->restrictBaseMap);
  }
  lang_hooks.print_statistics_hook();
}

// ---- What the compile driver reads of nodes.

bool tree_is_decl(tree t) {
  return t && tree_code_class_of(tree_code_of(t)) == tree_code_class::declaration;
}
bool tree_is_var_decl(tree t) { return t && tree_code_of(t) == tree_code::var_decl; }
bool tree_is_function_decl(tree t) { return t && tree_code_of(t) == tree_code::function_decl; }
bool tree_is_type(tree t) { return isType(t); }
bool tree_is_type_decl(tree t) { return t && tree_code_of(t) == tree_code::type_decl; }
bool tree_is_identifier(tree t) { return t && tree_code_of(t) == tree_code::identifier_node; }
const char* identifier_text(tree id) {
  return tree_is_identifier(id) ? tree_as<tree_identifier>(id)->entry.name : "";
}
tree tree_decl_name(tree d) { return tree_is_decl(d) ? tree_as<tree_decl_minimal>(d)->name : nullptr; }
