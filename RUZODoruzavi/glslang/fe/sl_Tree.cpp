// Tree nodes: storage per code, creation with the class defaults, copies,
// the expression builders, the shared integer constants, the option nodes,
// the declaration side tables and the tree module's start-up and reset.
// The hash tables are libiberty's, with their storage on the collected heap.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <libiberty/hashtab.h>

#include "fe/calls.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr uint8_t kModeQI = 4;  // the 8-bit integer mode of the mode table

// Reports and then lets control come back as far as the callers are concerned: most of them follow
// it with a fallback return of their own. The line is passed in because __LINE__ must expand at
// the place of the failed check, not here.
void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

int codeIndex(tree_code c) { return static_cast<int>(c); }

bool isType(tree t) { return t && tree_code_class_of(tree_code_of(t)) == tree_code_class::type; }

// The null third function is the entry deleter: deleting a table drops its slots but leaves the
// entries alone, since they live on the collected heap. The slot array itself is allocated
// cleared, which libiberty needs because a null slot means empty.
htab_t createTable(size_t slots, htab_hash hash, htab_eq eq) {
  return htab_create_alloc(slots, hash, eq, nullptr, gc_alloc_cleared_array, gc_free_object);
}

// Takes the pointer by reference and nulls it, so a second reset finds nothing to delete and a
// later lookup sees a missing table instead of a dead one.
void deleteTable(htab*& table) {
  if (table) htab_delete(table);
  table = nullptr;
}

// ---- Integer constants: one node per type and value.
hashval_t intCstHash(const void* p) {
  const tree_int_cst* c = static_cast<const tree_int_cst*>(p);
  // Folds the low 32 bits of each word with the type's address. For low 300, high 0 and a type at
  // 0x1000 this gives 0x12C ^ 0 ^ 0x200 = 0x32C. Values that differ only in the upper half of a
  // word collide here, and intCstEqual tells them apart.
  return static_cast<uint32_t>(c->low) ^ static_cast<uint32_t>(c->high) ^
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->common.type) >> 3);
}
// Types are compared by address, so a variant of a type has its own constants. The fields read
// here and in the hash must not change once a node is in the table, or later searches miss it.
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
    // The outputs stay unset on this path, so both callers test the result before they touch the
    // bytes.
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
  // Each non-zero byte goes in together with its position, and zero bytes are skipped without
  // shifting. With byte 2 holding 3 and byte 5 holding 2 the steps are 0 ^ (8 | 3) = 11, then 176
  // ^ (20 | 2) = 166.
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!bytes[i]) continue;
    // The byte is sign-extended before the OR, so a byte of 0x80 or more sets all the upper bits
    // of its term and hides most of the position in it.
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
  // Both kinds of option node share one table, so the code is compared before the payload. memcmp
  // looks at every byte of the payload, padding included, which works from the zero-filled storage
  // that makeNodeOfSize hands out.
  return tree_code_of(static_cast<tree>(const_cast<void*>(a))) ==
             tree_code_of(static_cast<tree>(const_cast<void*>(b))) &&
         lx == ly && memcmp(x, y, lx) == 0;
}

// ---- Declaration side tables, keyed by the declaration's address.
struct tree_map {
  tree from;
  // Kept in the entry so that the table can rehash when it grows without computing it again. It
  // has to be pointerHash of from, as both mapLookup and mapInsert compute it that way.
  hashval_t hash;
  tree to;
};
struct tree_priority_map {
  tree from;
  uint16_t init;
  uint16_t fini;
};
// Drops the three low bits, which are zero for an address aligned to eight bytes. Keys are
// addresses, so the side tables hold only as long as a declaration stays where it was allocated.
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
// Declared ahead because typeHashEqual needs it, while the definition stands further down beside
// the type helpers. Both are in the unnamed namespace, which is one and the same throughout a
// translation unit.
bool typeHashTypesEqual(tree a, tree b);
int typeHashEqual(const void* a, const void* b) {
  const auto* x = static_cast<const type_hash_entry*>(a);
  const auto* y = static_cast<const type_hash_entry*>(b);
  // Cheapest test first: the stored hashes, then identity, and only then the structural comparison
  // of attributes, layout, bounds and lists.
  return x->hash == y->hash && (x->type == y->type || typeHashTypesEqual(x->type, y->type));
}

// Answers null both for a declaration without an entry and for one entered with a null value. The
// callers that must know the difference go by the flag on the declaration, as copy_node_stat does.
tree mapLookup(htab* table, tree decl) {
  if (!table) return nullptr;
  // A key on the stack is enough: the table compares only from, and the hash is passed separately.
  tree_map key{decl, pointerHash(decl), nullptr};
  auto* e = static_cast<tree_map*>(htab_find_with_hash(table, &key, key.hash));
  return e ? e->to : nullptr;
}
void mapInsert(htab* table, tree decl, tree to, const char* function) {
  if (!table) {
    fail(__LINE__, function);
    return;
  }
  // A new entry is allocated for every insertion. If the declaration already has one, the slot
  // found below holds the old entry and is simply overwritten, so the last value wins and the old
  // entry is left to the collector.
  auto* e = static_cast<tree_map*>(gc_alloc_object(sizeof(tree_map)));
  if (!e) return;
  *e = tree_map{decl, pointerHash(decl), to};
  void** slot = htab_find_slot_with_hash(table, e, e->hash, INSERT);
  if (slot) *slot = e;
}

// Only reports; the caller goes on with its lookup or insertion afterwards.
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
  // Clearing first makes every code that gets no row below a code without declaration parts, so
  // tree_code_has_part answers false for expressions and types too.
  for (uint64_t& row : table) row = 0;
  // Assigns the whole row instead of adding to it. Rows do not build on each other, so a part that
  // several declarations share has to be listed in each of them.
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
  // Starting values that leave the folding unchanged: false for the OR, true for the two ANDs. An
  // expression whose operands are all absent or types therefore comes out without side-effects,
  // constant and readonly.
  bool sideEffects = false;
  bool constant = true;
  bool readonly = true;
  void add(tree op) {
    // A missing operand and a type operand say nothing about the value, so they must not clear
    // constant or readonly. Without the null test the flag reads below would go through a null
    // pointer.
    if (!op || isType(op)) return;
    const tree_common* c = tcommon(op);
    sideEffects |= c->side_effects;
    constant &= c->constant;
    // A constant reads as readonly: it can never be written.
    readonly &= c->readonly || tree_code_class_of(tree_code_of(op)) == tree_code_class::constant;
  }
};

bool checkOperands(tree_code code, int given, const char* function) {
  // The range test comes first because the code indexes the operand table in the same condition. A
  // builder with the wrong number of operands would otherwise write past the node, whose storage
  // is sized from that same table.
  if (codeIndex(code) < 0 || codeIndex(code) >= kTreeCodeCount ||
      kTreeCodeOperands[codeIndex(code)] != given) {
    fail(__LINE__, function);
    return false;
  }
  return true;
}

// Only ever sets the flag. Reading through a volatile object is itself volatile, so a reference
// takes the flag over from its base operand; other classes are left as they are.
void setReferenceVolatile(tree t, tree op0) {
  if (tree_code_class_of(tree_code_of(t)) == tree_code_class::reference && op0 &&
      tcommon(op0)->volatile_flag)
    tcommon(t)->volatile_flag = 1;
}

compiler_proper_state* stateOrNull() { return current_compiler_proper_state(); }

}  // namespace

// The tables, counters, spare nodes and global types all hang off the state that is current at the
// call, so a caller should fetch the band afresh and not keep the pointer across a change of
// state. Null means there is no current state.
compiler_tree_band* current_tree_band() {
  compiler_proper_state* st = stateOrNull();
  return st ? &st->trees : nullptr;
}

// Reads the rows that fillMembership writes during tree_module_init. Until then no declaration
// code has its parts on record, and a declaration made that early would miss the defaults of the
// common part in makeNodeOfSize.
bool tree_code_has_part(tree_code code, tree_decl_part part) {
  compiler_tree_band* b = current_tree_band();
  const int i = codeIndex(code);
  if (!b || i < 0 || i >= kTreeCodeCount) return false;
  return (b->membership[i] >> part) & 1;
}

size_t tree_code_size(tree_code code) {
  const int i = codeIndex(code);
  // A code beyond the common table belongs to the language front end, which alone knows its node's
  // size.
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
      // The operands are the tail of the node, so the storage is cut to the count in the table:
      // with 8-byte pointers a two-operand code takes the header plus 16 bytes. Writing a further
      // operand slot would run past the node.
      return offsetof(tree_exp, operands) + sizeof(tree) * kTreeCodeOperands[i];
    // A size per code cannot exist here, because the number of operands is a property of the node.
    // Like tree_vec, string_cst and tree_binfo it ends in the report below; tree_node_size handles
    // those from the node itself.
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
    // Operand 0 of such a node is an integer constant with the total operand count, itself
    // included. A call with two arguments holds 5: the count, the function, one further slot and
    // the arguments.
    tree n = tree_operand(t, 0);
    return n ? static_cast<int32_t>(tree_as<tree_int_cst>(n)->low) : 0;
  }
  return kTreeCodeOperands[codeIndex(c)];
}

// Unlike tree_code_size this reads the lengths stored in the node, so it is right for the
// variable-length kinds as well. copy_node_stat copies exactly this many bytes, which makes it
// important that the stored lengths match the allocation.
size_t tree_node_size(tree node) {
  const tree_code c = tree_code_of(node);
  switch (c) {
    case tree_code::tree_vec: {
      const int32_t n = tree_as<tree_vec>(node)->length;
      return offsetof(tree_vec, elements) + sizeof(tree) * static_cast<size_t>(n > 0 ? n : 0);
    }
    case tree_code::string_cst: {
      const int32_t n = tree_as<tree_string>(node)->length;
      // One byte more than the length, for the terminator that make_string_cst writes. A string of
      // 5 bytes takes 6 behind the offset of text.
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
  // Nodes can be made without a current state; uids and the location then come out as 0.
  compiler_proper_state* st = stateOrNull();
  switch (tree_code_class_of(code)) {
    // Builders and folding read this flag from operands, so a literal has to carry it from birth.
    case tree_code_class::constant: h->constant = 1; break;
    case tree_code_class::type: {
      tree_type* ty = tree_as<tree_type>(t);
      ty->uid = st ? st->trees.nextTypeUid++ : 0;
      ty->align = 8;
      ty->lang_flags &= static_cast<uint8_t>(~kTypeLangUserAlign);
      // A fresh type starts as its own main variant and its own canonical type. Makers that derive
      // it from another type replace these links afterwards, and a null canonical means that the
      // type has to be compared by structure.
      ty->main_variant = t;
      ty->canonical = t;
      ty->attributes = nullptr;
      break;
    }
    case tree_code_class::declaration: {
      tree_decl_minimal* d = tree_as<tree_decl_minimal>(t);
      // The memory tags have only the minimal part, so writing a mode or alignment into them would
      // hit fields they do not have.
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
    // Statements exist for their effect. Starting with the flag set keeps them from being taken
    // for removable values.
    case tree_code_class::statement: h->side_effects = 1; break;
    case tree_code_class::expression:
      // These six codes write to their operand, so they have side-effects whatever the operands
      // look like. The builders start their folding from this flag, which is why it must be set
      // before they add the operands.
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
  // tree_code_size answers 0, after reporting, for codes whose size depends on the node. Those
  // need their own makers: make_tree_vec, make_string_cst or build_vl_exp_stat.
  if (!size) return nullptr;
  return makeNodeOfSize(code, size);
}

tree make_tree_vec(int32_t n) {
  if (n < 0) {
    fail(__LINE__, "make_tree_vec");
    return nullptr;
  }
  // The elements come zero-filled, so the vector starts with null entries and the caller fills
  // only what it has. build_int_cst_wide relies on this to recognise constants not made yet. A
  // count of 0 gives a valid empty vector.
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
  // Copies by length, so zero bytes inside the string survive. Without source bytes the text stays
  // zero-filled from the allocation and the caller can write it later.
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
  // The statements hang off the list node in a chain of elements. A byte copy would leave two
  // lists sharing one chain, so a change to one would show in the other.
  if (code == tree_code::statement_list) {
    fail(__LINE__, "copy_node_stat");
    return nullptr;
  }
  const size_t size = tree_node_size(node);
  auto* t = static_cast<tree>(gc_alloc_object(size));
  if (!t) return nullptr;
  memcpy(t, node, size);
  tree_common* h = tcommon(t);
  // What ties the original to its surroundings must not carry over: its visited mark, its place in
  // a chain and its annotation. Callers such as merge_attribute_lists link the copy into a chain
  // of their own.
  h->visited = 0;
  h->chain = nullptr;
  h->annotation = nullptr;
  compiler_proper_state* st = stateOrNull();
  const tree_code_class k = tree_code_class_of(code);
  if (k == tree_code_class::declaration) {
    tree_as<tree_decl_minimal>(t)->uid = st ? st->trees.nextDeclUid++ : 0;
    // The byte copy brings the flag along but not the table entry, because the side tables are
    // keyed by address. Without entering the value for the new address the copy would claim a
    // value expression that no lookup finds.
    if ((code == tree_code::var_decl || code == tree_code::parm_decl) &&
        (tree_as<tree_decl_common>(node)->flags2 & kDeclHasValueExpr)) {
      decl_value_expr_insert(t, decl_value_expr_lookup(node));
      tree_as<tree_decl_common>(t)->flags2 |= kDeclHasValueExpr;
    }
    // The initialisation priority and the restrict base live in side tables as well and are
    // carried over the same way. Flags and lookups go to the original node, the insertions to the
    // copy.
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
    // On a type this flag means that values holds the cache of small constants from
    // build_int_cst_wide. Those constants name the original as their type, so the copy has to
    // start without a cache; sharing it would trip the type check made there on a cached node.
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
  // The same order holds in all the fixed-count builders: check the count against the table, make
  // the node, store type and operands, then derive the flags from the operands.
  if (!checkOperands(code, 1, "build1_stat")) return nullptr;
  // An expression node: location 0 and no block.
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_common* h = tcommon(t);
  h->type = type;
  *tree_operand_slot(t, 0) = op0;
  // A type as operand is stored but its flags are not read, since on a type node they describe the
  // type and not a value.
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
    // The flags just copied came from the pointer, and a readonly pointer says nothing about the
    // object it points to. Returning here also keeps the pointer's own volatile flag off the
    // reference.
    case tree_code::indirect_ref:
    case tree_code::align_indirect_ref:
    case tree_code::misaligned_indirect_ref: h->readonly = 0; return t;
    // An address does not inherit from its object: the address of a variable can be constant
    // although the variable is not. The flags are worked out again from the path to the object.
    case tree_code::addr_expr:
      if (op0) recompute_addr_expr_flags(t);
      return t;
    default: break;
  }
  // A conversion or other unary operation on a constant is constant too. Other expression codes do
  // not get the flag from here, so they stay non-constant as the node was created.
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
  // Address arithmetic has to be written as pointer_plus_expr. A plus, minus or mult with a
  // pointer type as wide as the size type is refused, except when both operands are integer
  // constants. So p + 4 built as plus_expr fails here, while 8 + 4 in a pointer type passes.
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
  // Requires a pointer result, a pointer as first operand and an integral second one. An operand 1
  // without a type is given error_mark as its code, which counts as not integral and is refused.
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
  // Only comparisons and binary operations may become constant. For other two-operand codes the
  // folding starts at false, and since the operands are ANDed in, it stays false.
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
  // Only the side-effects are used here. The constant and readonly results are dropped, so a
  // three-operand node keeps both flags at zero as it was created.
  OperandFlags f;
  f.sideEffects = h->side_effects;
  f.add(op0);
  f.add(op1);
  f.add(op2);
  // A conditional of void type with both arms absent is an if statement whose branches are not
  // there yet. Its condition alone cannot tell whether it has effects, so the flag is set
  // regardless.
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
  // As with three operands, only side-effects and, for references, the volatile flag are taken
  // over; constant and readonly stay clear.
  h->side_effects = f.sideEffects;
  setReferenceVolatile(t, op0);
  return t;
}

// Stores the operands without a type and without deriving flags, so the caller has to supply both,
// as the stabilizing functions do with copyRefFlags. The argument list must hold exactly as many
// trees as the table gives for the code; va_arg cannot notice a missing one.
tree build_nt(tree_code code, ...) {
  if (codeIndex(code) < 0 || codeIndex(code) >= kTreeCodeCount ||
      tree_code_class_of(code) == tree_code_class::vl_exp) {
    fail(__LINE__, "build_nt");
    return nullptr;
  }
  // Made before va_start, so the early return on a failed allocation needs no va_end.
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  va_list args;
  va_start(args, code);
  const int n = kTreeCodeOperands[codeIndex(code)];
  for (int i = 0; i < n; ++i) *tree_operand_slot(t, i) = va_arg(args, tree);
  va_end(args);
  return t;
}

// The count includes operand 0, which stores it, hence the lower limit of 1. The other operands
// start null. The size type has to exist by now, because the stored count is a constant of that
// type.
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
  // Three slots precede the arguments: the count, the function and one left null. For two
  // arguments the count is 5 and the arguments go to operands 3 and 4.
  tree t = build_vl_exp_stat(tree_code::call_expr, n + 3);
  if (!t) return nullptr;
  tcommon(t)->type = type;
  *tree_operand_slot(t, 1) = function;
  *tree_operand_slot(t, 2) = nullptr;
  for (int32_t i = 0; i < n; ++i) *tree_operand_slot(t, i + 3) = arguments[i];
  // Has to come last, since it reads the function and the arguments out of the node.
  set_call_side_effects(t);
  return t;
}

void set_call_side_effects(tree call) {
  tree_common* h = tcommon(call);
  // The flag is only ever raised. A call that already has it keeps it, even when its function
  // turns out to be const or pure.
  if (h->side_effects) return;
  const int32_t n = tree_operand_length(call);
  // Starts at 1 because operand 0 is merely the count. One operand with side-effects settles the
  // matter and saves looking up the function's flags.
  for (int32_t i = 1; i < n; ++i) {
    tree op = tree_operand(call, i);
    if (op && tcommon(op)->side_effects) {
      h->side_effects = 1;
      return;
    }
  }
  const uint32_t flags = call_flags_of_expr(call);
  // A call is free of side-effects only if the function is const or pure and is not marked as
  // possibly looping. Removing a call that might not return would change what the program does.
  if (!(flags & (kCallConst | kCallPure)) || (flags & kCallLooping)) h->side_effects = 1;
}

// ---- Shared integer constants.

tree build_int_cst_wide(tree type, uint64_t low, int64_t high) {
  // The result is shared by everyone who asks for the same type and value, so it must be treated
  // as read-only. The value is taken as given and not reduced to the type's precision; callers
  // with a value that may be too wide go through build_int_cst_wide_fitted.
  if (!type) {
    fail(__LINE__, "build_int_cst_wide");
    return nullptr;
  }
  compiler_tree_band* b = current_tree_band();
  int slots = 0;
  // Stays -1 for a value without a cache slot; such a value goes to the hash table below. In a
  // pointer type, for instance, only the null value has a slot.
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
        // Signed types have one slot more, for -1, and everything else moves up by one: -1 goes to
        // slot 0, 0 to slot 1 and 255 to slot 256. A value of 300 keeps slot -1.
        slots = 257;
        if (fitsSmall)
          slot = static_cast<int64_t>(low) + 1;
        else if (high == -1 && low == ~uint64_t{0})
          slot = 0;
      }
      break;
    // No cache: the values field of an enumeral type is compared elsewhere as its list of
    // enumerators, so it is not free to hold a vector of constants.
    case tree_code::enumeral_type: break;
    default: fail(__LINE__, "build_int_cst_wide"); return nullptr;
  }
  tree_type* ty = tree_as<tree_type>(type);
  if (slot >= 0) {
    // The overflow flag of a type tells that values holds its cache, which is made with the first
    // small constant. Because the slot layout depends on unsigned_flag, that flag has to be final
    // before any constant of the type is built.
    if (!tcommon(type)->overflow) {
      tree cache = make_tree_vec(slots);
      if (!cache) return nullptr;
      ty->values = cache;
      tcommon(type)->overflow = 1;
    }
    tree* cell = &tree_as<tree_vec>(ty->values)->elements[slot];
    if (tree existing = *cell) {
      const tree_int_cst* c = tree_as<tree_int_cst>(existing);
      // Catches a shared node that was changed after it was handed out, and a cache that came from
      // another type.
      if (c->common.type != type || c->low != low || c->high != high) {
        fail(__LINE__, "build_int_cst_wide");
        return nullptr;
      }
      return existing;
    }
    // Cached constants are not entered in the hash table. A given value therefore has to take the
    // same route every time, or there would be two nodes for it.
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
  // The spare node serves as the search key, which avoids an allocation when the constant exists.
  // On a hit it stays the spare and is overwritten by the next search.
  tree spare = b->spareIntCst;
  tree_int_cst* c = tree_as<tree_int_cst>(spare);
  c->low = low;
  c->high = high;
  c->common.type = type;
  void** entry = htab_find_slot(b->intCstTable, spare, INSERT);
  if (!entry) return nullptr;
  if (*entry) return static_cast<tree>(*entry);
  *entry = spare;
  // The old spare is now in the table and must not be touched again, so a new one takes its place.
  // If that allocation fails, the check above reports at the next uncached constant.
  b->spareIntCst = make_tree_node(tree_code::integer_cst);
  return spare;
}

tree build_host_int_constant(tree type, int64_t value) {
  if (!type) {
    compiler_tree_band* b = current_tree_band();
    type = b ? b->integerTypes[kIntegerTypeInt] : nullptr;
  }
  // Sign-extends into the high word: -5 becomes low 2^64 - 5 and high -1. A missing type means
  // int.
  return build_int_cst_wide(type, static_cast<uint64_t>(value), value < 0 ? -1 : 0);
}

tree build_int_cst_wide_fitted(tree type, uint64_t low, int64_t high) {
  if (!type) {
    fail(__LINE__, "build_int_cst_wide_fitted");
    return nullptr;
  }
  uint64_t l;
  int64_t h;
  // The value is brought into the type's range first. Equal values of the type then have equal
  // words and share one node. The function's own result, whether the value had to change, is not
  // needed here.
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

// Same scheme as the integer constants: the filled spare is the key, an existing equal node wins,
// and otherwise the spare itself becomes the shared node. It is taken by reference so that the
// band's own pointer moves on to the new spare.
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
  // Writes the options in force into the spare before the search, since the table hashes and
  // compares exactly these bytes. Two calls with the same settings in between return the same
  // node.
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
  // 65535 stands for no priority on record, with or without a table, so a lookup never reports a
  // failure for a plain declaration.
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
  // Finds or reserves the slot in one search with a key on the stack; the heap entry is made only
  // when the declaration is new. The hash passed must agree with priorityMapHash, which recomputes
  // it from the entry when the table grows.
  void** slot = htab_find_slot_with_hash(b->initPriorityMap, &key, pointerHash(decl), INSERT);
  if (!slot) return;
  if (!*slot) {
    auto* e = static_cast<tree_priority_map*>(gc_alloc_object(sizeof(tree_priority_map)));
    if (!e) return;
    *e = tree_priority_map{decl, 65535, 65535};
    *slot = e;
  }
  // Changes only the initialisation priority. The other half of an existing entry keeps its value,
  // and in a new entry it starts at 65535.
  static_cast<tree_priority_map*>(*slot)->init = priority;
}

// ---- Start-up, reset and statistics.

void tree_module_init() {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  // The tables are created without looking at what the pointers held before. Starting again
  // therefore goes with tree_module_reset first, which deletes the old ones. The sizes are
  // starting capacities, and libiberty grows a table as needed.
  b->typeHashTable = createTable(1000, typeHashHash, typeHashEqual);
  b->valueExprMap = createTable(512, treeMapHash, treeMapEqual);
  b->initPriorityMap = createTable(512, priorityMapHash, priorityMapEqual);
  b->restrictBaseMap = createTable(256, treeMapHash, treeMapEqual);
  b->intCstTable = createTable(1024, intCstHash, intCstEqual);
  // The spare nodes must exist before the first uncached constant or option node is asked for.
  // They are not declarations, so it does no harm that the membership rows are filled only
  // afterwards.
  b->spareIntCst = make_tree_node(tree_code::integer_cst);
  b->optionNodeTable = createTable(64, optionNodeHash, optionNodeEqual);
  b->spareOptimization = make_tree_node(tree_code::optimization_node);
  b->spareTargetOption = make_tree_node(tree_code::target_option_node);
  fillMembership(b->membership);
  // Runs last so that the language finds the tables, the spares and the membership rows in place.
  lang_hooks.init_tree_hook();
}

void tree_module_reset() {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  // Frees and clears together, so that a node cannot be freed twice through the same variable.
  auto release = [](tree& t) {
    if (t) gc_free_object(t);
    t = nullptr;
  };
  b->nextDeclUid = 0;
  // Types count from 1 because uidOf answers 0 for a missing type, and the type hashes should not
  // confuse the two.
  b->nextTypeUid = 1;
  b->gimpleForm = 0;
  b->recursionDepth = 0;
  b->recursionFailed = 0;
  b->productRewriteDepth = 0;
  b->overflowDeferrals = 0;
  b->deferredOverflowLevel = 0;
  b->deferredOverflowMessage = nullptr;
  deleteTable(b->typeHashTable);
  // A spare is not an entry of its table, so it has to be freed on its own. Deleting the tables
  // does not free the entries either, as they were created without an entry deleter.
  release(b->spareIntCst);
  deleteTable(b->intCstTable);
  release(b->spareOptimization);
  release(b->spareTargetOption);
  deleteTable(b->optionNodeTable);
  deleteTable(b->valueExprMap);
  deleteTable(b->initPriorityMap);
  deleteTable(b->restrictBaseMap);
  // The slots share nodes (the global int type is also the standard int
  // type): each distinct node is freed once, and every slot holding it
  // is cleared with it.
  compiler_glsl_type_slots& g = b->glslTypes;
  // Applies a function to every slot that may hold a shared type or constant. A new group of slots
  // in the band has to be added here, or its pointers would outlive the reset.
  auto forEachSlot = [b, &g](auto&& fn) {
    for (tree& t : b->globals) fn(t);
    for (tree& t : b->integerTypes) fn(t);
    for (tree& t : g.samplers) fn(t);
    for (tree& t : g.images) fn(t);
    for (tree& t : g.imageBuffers) fn(t);
    for (tree& t : g.vectors) fn(t);
    for (tree& t : g.matrices) fn(t);
    for (tree& t : g.qualified) fn(t);
    fn(g.further);
  };
  forEachSlot([&forEachSlot](tree& t) {
    if (!t) return;
    // Saved before the inner pass, because that pass visits all slots, including the one t refers
    // to, and clears it. Freeing comes after, so no slot points to the node once it is gone.
    tree node = t;
    forEachSlot([node](tree& other) {
      if (other == node) other = nullptr;
    });
    gc_free_object(node);
  });
  b->currentFunctionDecl = nullptr;
  b->pendingSizes = nullptr;
  b->dumpPrinted = nullptr;  // a dump that ended early; its table goes with the heap
}

void tree_report_statistics() {
  compiler_tree_band* b = current_tree_band();
  fputs("\n??? tree nodes created\n\n", stderr);
  fputs("(No per-node statistics)\n", stderr);
  // The counts are cast to long to match the %ld in the formats. A table that was not created is
  // passed over silently.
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
  // Anything that is not an identifier, null included, yields an empty string, so callers can
  // compare or print the result without a test.
  return tree_is_identifier(id) ? tree_as<tree_identifier>(id)->entry.name : "";
}
tree tree_decl_name(tree d) { return tree_is_decl(d) ? tree_as<tree_decl_minimal>(d)->name : nullptr; }

// ==== Constants and their queries.

#include "fe/fold_const.h"
#include "fe/stor_layout.h"
#include "fe/vec.h"

namespace {

constexpr vec_type<constructor_elt, vec_flavour::collected> kCtorVec{"VEC(constructor_elt,gc)"};

tree typeField(tree t) { return tcommon(t)->type; }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_int_cst* icst(tree t) { return tree_as<tree_int_cst>(t); }
bool isIntCst(tree t) { return t && tree_code_of(t) == tree_code::integer_cst; }
bool isUnsigned(tree t) { return t && tcommon(t)->unsigned_flag; }
// Recognises the types marked by init_size_types and set_sizetype. Their unsigned constants get
// special treatment in the range checks further down.
bool isSizetypeInteger(tree t) {
  return t && tree_code_of(t) == tree_code::integer_type && (ty(t)->type_flags & kTypeFlagSizetype);
}
// The real value of a small integer.
real_number realOf(int64_t v) {
  real_number r{};
  real_value_from_integer(&r, VOIDmode, static_cast<uint64_t>(v), v < 0 ? -1 : 0, false);
  return r;
}
// The value taken modulo 2^precision (pointer types: 32), no masking at 128.
double_word maskedValue(tree t) {
  tree type = typeField(t);
  // Pointers count as 32 bits here, whatever the type's own precision field says.
  uint32_t prec = type && tree_code_of(type) == tree_code::pointer_type ? 32 : ty(type)->precision;
  double_word v{icst(t)->low, icst(t)->high};
  if (prec < 128) {
    // With precision 8, the value -1 (low all ones, high -1) becomes low 255 and high 0. Precision
    // 64 skips the low mask because shifting a 64-bit one by 64 is undefined; there all of low is
    // kept.
    if (prec <= 64) {
      v.high = 0;
      if (prec < 64) v.low &= (uint64_t{1} << prec) - 1;
    } else {
      // Above 64 bits low is complete and only high is cut: for precision 96 its lower 32 bits
      // stay.
      v.high &= static_cast<int64_t>((uint64_t{1} << (prec - 64)) - 1);
    }
  }
  return v;
}
// Clearing the lowest set bit leaves zero only if it was the sole bit: 8 & 7 is 0, 6 & 5 is 4.
// Zero would pass that test and is excluded first.
bool pow2(uint64_t x) { return x && !(x & (x - 1)); }
// The zero test is needed, as __builtin_clzll is undefined for 0. Otherwise 63 minus the leading
// zeros: 10 has 60 of them and gives 3.
int floorLog2(uint64_t x) { return x ? 63 - __builtin_clzll(x) : -1; }

}  // namespace

tree strip_nops(tree t) {
  while (t) {
    const tree_code c = tree_code_of(t);
    if (c != tree_code::nop_expr && c != tree_code::non_lvalue_expr && c != tree_code::convert_expr)
      break;
    tree op = tree_operand(t, 0);
    if (!op || is_error_mark(op) || !typeField(op) || !typeField(t)) break;
    // Stops at a conversion that changes the machine mode, since that one changes the value's
    // representation and is not a mere change of type. The result can thus have another type than
    // t, but has the same mode.
    if (type_mode(typeField(op)) != type_mode(typeField(t))) break;
    t = op;
  }
  return t;
}

tree make_real_cst(tree type, const real_number* value) {
  tree t = make_tree_node(tree_code::real_cst);
  if (!t) return nullptr;
  // The number gets its own heap object, so callers may pass the address of a local, as
  // build_one_cst does.
  auto* r = static_cast<real_number*>(gc_alloc_object(sizeof(real_number)));
  if (!r) return nullptr;
  *r = *value;
  tree_as<tree_real_cst>(t)->value = r;
  tcommon(t)->type = type;
  return t;
}

real_number real_from_int_cst_value(tree type, tree constant) {
  real_number r{};
  const machine_mode mode = type ? type_mode(type) : VOIDmode;
  // Whether the words are read as signed or unsigned follows from the constant's own type, not
  // from the target type.
  real_value_from_integer(&r, mode, icst(constant)->low, icst(constant)->high,
                          isUnsigned(typeField(constant)));
  return r;
}

tree make_real_cst_from_int(tree type, tree constant) {
  const real_number v = real_from_int_cst_value(type, constant);
  tree t = make_real_cst(type, &v);
  // A constant that overflowed before the conversion still counts as overflowed after it.
  if (t) tcommon(t)->overflow = tcommon(constant)->overflow | tcommon(t)->overflow;
  return t;
}

tree make_vector_cst(tree type, tree values) {
  tree t = make_tree_node(tree_code::vector_cst);
  if (!t) return nullptr;
  tcommon(t)->type = type;
  tree_as<tree_vector>(t)->elements = values;
  bool overflow = false;
  // The elements are a tree_list chain. One overflowed constant among them marks the whole vector;
  // elements that are not constants are not asked.
  for (tree l = values; l; l = tcommon(l)->chain) {
    tree v = tree_as<tree_list>(l)->value;
    if (v && tree_code_class_of(tree_code_of(v)) == tree_code_class::constant)
      overflow |= tcommon(v)->overflow != 0;
  }
  tcommon(t)->overflow = overflow;
  return t;
}

constructor_elt* constructor_elements(tree ctor) {
  vec_header* v = tree_as<tree_constructor>(ctor)->elements;
  return v ? kCtorVec.slots(v) : nullptr;
}
uint32_t constructor_element_count(tree ctor) {
  return vec_length(tree_as<tree_constructor>(ctor)->elements);
}

tree build_vector_from_ctor(tree type, vec_header* elements) {
  tree list = nullptr;
  const uint32_t n = vec_length(elements);
  constructor_elt* e = n ? kCtorVec.slots(elements) : nullptr;
  // Runs backwards and puts each value in front, which leaves the chain in the original order
  // without searching for its end. The form i-- > 0 also handles an empty vector with an unsigned
  // counter. The constructor's indexes are dropped, so the elements are taken to be in sequence.
  for (uint32_t i = n; i-- > 0;) list = make_tree_list_with_chain(nullptr, e[i].value, list);
  return make_vector_cst(type, list);
}

tree make_constructor_node(tree type, vec_header* elements) {
  tree t = make_tree_node(tree_code::constructor);
  if (!t) return nullptr;
  tcommon(t)->type = type;
  tree_as<tree_constructor>(t)->elements = elements;
  return t;
}

tree build_constructor_single(tree type, tree index, tree value) {
  vec_header* v = nullptr;
  if (!vec_safe_push(kCtorVec, v, constructor_elt{index, value})) {
    fail(__LINE__, "build_constructor_single");
    return nullptr;
  }
  tree t = make_constructor_node(type, v);
  // With a single element the aggregate is constant exactly when that element is.
  if (t) tcommon(t)->constant = value ? tcommon(value)->constant : 0;
  return t;
}

tree make_tree_vec_node(int32_t count) { return make_tree_vec(count); }

tree build_one_cst(tree type) {
  switch (type ? tree_code_of(type) : tree_code::error_mark) {
    case tree_code::offset_type:
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::pointer_type: return build_int_cst_wide(type, 1, 0);
    case tree_code::real_type: {
      const real_number one = realOf(1);
      return make_real_cst(type, &one);
    }
    case tree_code::vector_type: {
      tree one = build_one_cst(typeField(type));
      tree list = nullptr;
      // For a vector type precision holds the number of components. All list cells share the one
      // node for the element, which is fine because constants are not modified after they are
      // made.
      for (uint32_t i = 0; i < ty(type)->precision; ++i)
        list = make_tree_list_with_chain(nullptr, one, list);
      return make_vector_cst(type, list);
    }
    default: fail(__LINE__, "build_one_cst"); return nullptr;
  }
}

// ---- Integer predicates.

bool tree_is_integer_zero(tree t) {
  t = strip_nops(t);
  return isIntCst(t) && icst(t)->low == 0 && icst(t)->high == 0;
}
bool tree_is_integer_one(tree t) {
  t = strip_nops(t);
  return isIntCst(t) && icst(t)->low == 1 && icst(t)->high == 0;
}
bool integer_all_onesp(tree t) {
  t = strip_nops(t);
  if (!isIntCst(t)) return false;
  const uint64_t low = icst(t)->low;
  const int64_t high = icst(t)->high;
  // All 128 bits set is -1 in any type. Unsigned types may store the value without the bits above
  // their width, and only those go on to the size test below.
  if (low == ~uint64_t{0} && high == -1) return true;
  tree type = typeField(t);
  if (!isUnsigned(type)) return false;
  const uint32_t s = GET_MODE_SIZE(type_mode(type));
  if (s > 16) {
    fail(__LINE__, "integer_all_onesp");
    return false;
  }
  // Goes by the size of the mode, not by the precision. For 4 bytes the value must be (1 << 32) -
  // 1 = 0xFFFFFFFF with high 0. A size of 0 has no such value.
  if (s < 8) return s > 0 && high == 0 && low == (uint64_t{1} << (8 * s)) - 1;
  // For 8 bytes the shift is by 0 and the mask is 0, so high must be zero; for 12 bytes it covers
  // 32 bits. 16 bytes are treated separately because the shift would reach 64.
  const uint64_t highMask = s == 16 ? ~uint64_t{0} : (uint64_t{1} << (8 * (s - 8))) - 1;
  return low == ~uint64_t{0} && static_cast<uint64_t>(high) == highMask;
}
bool tree_is_integer_pow2(tree t) {
  t = strip_nops(t);
  if (!isIntCst(t)) return false;
  // Works on the value cut to its precision, so the smallest number of a signed type qualifies:
  // -128 in 8 bits is stored sign-extended but reads as 0x80 after masking.
  const double_word v = maskedValue(t);
  return (v.high == 0 && pow2(v.low)) || (v.low == 0 && pow2(static_cast<uint64_t>(v.high)));
}
// Not the opposite of tree_is_integer_zero: for anything but an integer constant both answer
// false.
bool tree_is_integer_nonzero(tree t) {
  t = strip_nops(t);
  return isIntCst(t) && (icst(t)->low || icst(t)->high);
}
int32_t int_cst_exact_log2(tree t) {
  t = strip_nops(t);
  if (!isIntCst(t)) return -1;
  const double_word v = maskedValue(t);
  if (v.high) {
    const uint64_t h = static_cast<uint64_t>(v.high);
    return pow2(h) ? 64 + floorLog2(h) : 63;
  }
  // Exact only: 8 gives 3, while 6 and 0 give -1.
  return pow2(v.low) ? floorLog2(v.low) : -1;
}
// Rounds down, so 10 gives 3 and a power of two its exponent. Zero and non-constants both give -1.
int32_t int_cst_floor_log2(tree t) {
  t = strip_nops(t);
  if (!isIntCst(t)) return -1;
  const double_word v = maskedValue(t);
  if (v.high) return 64 + floorLog2(static_cast<uint64_t>(v.high));
  return floorLog2(v.low);
}
bool int_cst_is_zero_or_all_ones(tree t) {
  return isIntCst(t) && ty(typeField(t))->precision <= 64 &&
         (icst(t)->low == 0 || icst(t)->low == ~uint64_t{0});
}
bool tree_is_fixed_zero(tree) { return false; }

namespace {
bool realEquals(tree t, int64_t v) {
  t = strip_nops(t);
  if (!t || tree_code_of(t) != tree_code::real_cst) return false;
  const real_number r = realOf(v);
  // A numeric comparison, so negative zero counts as zero. Callers that care about the sign have
  // to ask for it, as initializer_zerop does.
  return real_compare(tree_code::eq_expr, tree_as<tree_real_cst>(t)->value, &r);
}
}  // namespace
bool tree_is_real_zero(tree t) { return realEquals(t, 0); }
bool tree_is_real_one(tree t) { return realEquals(t, 1); }
bool tree_is_real_minus_one(tree t) { return realEquals(t, -1); }

// ---- Integer constant queries.

bool tree_int_cst_same_p(tree a, tree b) {
  if (a == b) return true;
  return isIntCst(a) && isIntCst(b) && icst(a)->low == icst(b)->low && icst(a)->high == icst(b)->high;
}
bool tree_fits_host_int_p(tree a, bool asUnsigned) {
  if (!isIntCst(a)) return false;
  const uint64_t low = icst(a)->low;
  const int64_t high = icst(a)->high;
  // An unsigned reading needs nothing but an empty high word. The value 2^63 fits here but not as
  // signed, and -1 fits only as signed.
  if (asUnsigned) return high == 0;
  const bool top = (low >> 63) != 0;
  if (high == 0 && !top) return true;
  tree type = typeField(a);
  // A negative value has high -1 and the top bit of low set. In an unsigned type the same words
  // mean a huge number and are refused, except in the size types, whose constants are accepted in
  // this sign-extended form.
  return high == -1 && top && (!isUnsigned(type) || isSizetypeInteger(type));
}
int64_t tree_low_cst(tree a, bool asUnsigned) {
  if (!tree_fits_host_int_p(a, asUnsigned)) {
    fail(__LINE__, "tree_low_cst");
    return 0;
  }
  return static_cast<int64_t>(icst(a)->low);
}
int64_t int_cst_value(tree a) {
  const int64_t high = icst(a)->high;
  if (high != 0 && high != -1) {
    fail(__LINE__, "int_cst_value");
    return 0;
  }
  uint64_t v = icst(a)->low;
  const uint32_t prec = ty(typeField(a))->precision;
  // Reads the low bits of the precision as a signed number, also for an unsigned type. With
  // precision 8 and low 0xFF: sign is 128, 255 ^ 128 = 127, and 127 - 128 = -1. Precisions of 64
  // and more need no extension.
  if (prec > 0 && prec < 64) {
    const uint64_t sign = uint64_t{1} << (prec - 1);
    v &= (sign << 1) - 1;
    v = (v ^ sign) - sign;
  }
  return static_cast<int64_t>(v);
}
int32_t tree_int_cst_sign(tree a) {
  if (icst(a)->low == 0 && icst(a)->high == 0) return 0;
  // Checked before the high word, which in an unsigned type may have its top bit set without
  // meaning a negative value.
  if (isUnsigned(typeField(a))) return 1;
  return icst(a)->high < 0 ? -1 : 1;
}
bool tree_int_cst_less_p(tree a, tree b) {
  if (a == b) return false;
  const double_word x{icst(a)->low, icst(a)->high}, y{icst(b)->low, icst(b)->high};
  const bool ua = isUnsigned(typeField(a)), ub = isUnsigned(typeField(b));
  // With differing signedness a plain comparison of the words would put -1 above 5. The signs
  // decide first: -1 against 5 gives -1 < 1. Only when the signs agree are both values
  // non-negative, and then an unsigned comparison is right.
  if (ua != ub) {
    const int sa = tree_int_cst_sign(a), sb = tree_int_cst_sign(b);
    if (sa != sb) return sa < sb;
    return double_word_compare_unsigned(x, y) < 0;
  }
  return double_word_compare(x, y, ua) < 0;
}
int32_t tree_int_cst_order(tree a, tree b) {
  if (tree_int_cst_less_p(a, b)) return -1;
  if (tree_int_cst_less_p(b, a)) return 1;
  return 0;
}
int32_t tree_int_compare_host(tree a, uint64_t u) {
  // The host value is unsigned, so any negative constant is below it. A remaining non-zero high
  // word means at least 2^64, which is above any u.
  if (tree_int_cst_sign(a) < 0) return -1;
  if (icst(a)->high != 0) return 1;
  return icst(a)->low < u ? -1 : icst(a)->low > u ? 1 : 0;
}
uint32_t int_cst_min_precision_bits(tree a, bool asUnsigned) {
  uint64_t low = icst(a)->low;
  int64_t high = icst(a)->high;
  // The complement of a negative number needs as many bits as the number apart from its sign: -5
  // becomes 4, whose log is 2, so 3 bits plus the sign make 4. Zero and -1 both end up as zero and
  // are counted as one bit, since the logarithm has no answer for them.
  if (tree_int_cst_sign(a) < 0) {
    low = ~low;
    high = ~high;
  }
  if (low == 0 && high == 0) return asUnsigned ? 1 : 2;
  const int32_t log = high ? 64 + floorLog2(static_cast<uint64_t>(high)) : floorLog2(low);
  return static_cast<uint32_t>(log + 1 + (asUnsigned ? 0 : 1));
}

namespace {
double_word wordsForFit(tree c, tree ctype) {
  double_word v{icst(c)->low, icst(c)->high};
  // Unsigned size constants can be stored with the sign bit copied upwards. The extra bits are
  // cleared so that the value compares as the large positive number it stands for.
  if (isUnsigned(ctype) && isSizetypeInteger(ctype))
    v = double_word_zero_extend(v, ty(ctype)->precision);
  return v;
}
// Whether c (words v, type ct) lies on the wrong side of a bound: below it
// (above = false) or above it.
bool beyondBound(double_word v, tree ct, tree bound, bool above) {
  double_word bv{icst(bound)->low, icst(bound)->high};
  tree bt = typeField(bound);
  if (isUnsigned(bt) && isSizetypeInteger(bt)) bv = double_word_zero_extend(bv, ty(bt)->precision);
  const bool cu = isUnsigned(ct), bu = isUnsigned(bt);
  const bool cNeg = !cu && v.high < 0;
  const bool bNeg = !bu && bv.high < 0;
  // With mixed signedness a negative value lies below every non-negative one, whichever side it is
  // on. Once that is settled the unsigned comparison of the words decides. For c = -1 signed and a
  // lower bound of 0 unsigned, cNeg is set and bNeg is not, so c is below the bound.
  if (cu != bu) {
    if (!above) {
      if (cNeg && !bNeg) return true;
      return (cNeg || !bNeg) && double_word_compare_unsigned(v, bv) < 0;
    }
    if (!cNeg && bNeg) return true;
    return (!cNeg || bNeg) && double_word_compare_unsigned(v, bv) > 0;
  }
  const int cmp = double_word_compare(v, bv, cu);
  return above ? cmp > 0 : cmp < 0;
}
}  // namespace

bool int_cst_fits_type_p(tree c, tree type) {
  // A constant bound can refuse at once, and two constant bounds settle the question. If one is
  // missing or not constant, the precision and signedness rules take over, then the base type, and
  // at last the fitting of the words.
  for (;;) {
    tree ct = typeField(c);
    const double_word v = wordsForFit(c, ct);
    tree lo = ty(type)->min_value, hi = ty(type)->max_value;
    bool okLo = false, okHi = false;
    if (isIntCst(lo)) {
      if (beyondBound(v, ct, lo, false)) return false;
      okLo = true;
    }
    if (isIntCst(hi)) {
      if (beyondBound(v, ct, hi, true)) return false;
      okHi = true;
    }
    if (okLo && okHi) return true;
    const bool cNeg = !isUnsigned(ct) && v.high < 0;
    if (cNeg && isUnsigned(type)) return false;
    // Reached only when neither constant bound refused and no negative value meets an unsigned
    // type, so more bits than the constant's own type has are enough.
    if (ty(type)->precision > ty(ct)->precision) return true;
    if (isUnsigned(ct) && !isUnsigned(type)) {
      // An unsigned constant with its top bit set would turn negative in a signed type that is not
      // wider. The position of that bit comes from the size of the mode: for 32 bits it is bit 31
      // of low.
      const uint32_t bits = GET_MODE_BITSIZE(type_mode(ct));
      if (bits > 0 && bits <= 128) {
        const uint32_t bit = bits - 1;
        const bool top = bit < 64 ? (v.low >> bit) & 1 : (static_cast<uint64_t>(v.high) >> (bit - 64)) & 1;
        if (top) return false;
      }
    }
    // A subrange without constant bounds is judged by the type it is based on, provided that has
    // the same precision. The test against type itself prevents an endless loop.
    tree base = typeField(type);
    if (tree_code_of(type) == tree_code::integer_type && base &&
        ty(base)->precision == ty(type)->precision && base != type) {
      type = base;
      continue;
    }
    uint64_t l;
    int64_t h;
    // The fitting function answers true when the value does not survive the trip into the type,
    // hence the negation. The fitted words are not used.
    return !fit_double_word_to_type(v.low, v.high, &l, &h, type);
  }
}

namespace {
// 2^p - 1 as words.
double_word lowMask(uint32_t p) { return double_word_mask(p); }
}  // namespace

tree type_upper_bound_within(tree outer, tree inner) {
  const uint32_t po = ty(outer)->precision, pi = ty(inner)->precision;
  const bool ou = isUnsigned(outer), iu = isUnsigned(inner);
  // The number of value bits that an inner value can fill in the outer type. An outer type that is
  // not wider is the limit itself. Signed 32 around unsigned 8 gives 8 bits, so 255. Unsigned 32
  // around signed 8 gives all 32, since negative inner values wrap to the top.
  uint32_t p;
  if (po <= pi) {
    p = ou ? po : po - 1;
  } else if (!ou) {
    p = iu ? pi : pi - 1;
  } else {
    p = iu ? pi : po;
  }
  const double_word m = lowMask(p);
  return build_int_cst_wide(outer, m.low, m.high);
}

tree type_lower_bound_within(tree outer, tree inner) {
  const uint32_t po = ty(outer)->precision, pi = ty(inner)->precision;
  // Zero is the lowest value when the outer type has no negatives, or when the inner type has none
  // and all its values fit. An unsigned inner type of the same or greater width can still wrap, so
  // it goes on below.
  if (isUnsigned(outer) || (isUnsigned(inner) && pi < po)) return build_int_cst_wide(outer, 0, 0);
  const uint32_t q = po < pi ? po : pi;
  if (q == 0) return build_int_cst_wide(outer, 0, 0);
  // -2^(q-1): the complement of 2^(q-1) - 1.
  const double_word m = lowMask(q - 1);
  // For signed 32 around signed 8, q is 8 and the mask is 127; its complement is -128.
  return build_int_cst_wide(outer, ~m.low, ~m.high);
}

// ---- Comparisons of constant expressions.

namespace {
// Unlike strip_nops this also removes conversions that change the mode or lack a type, so the
// comparison below treats an expression and its converted form alike.
tree stripConversions(tree t) {
  while (t && (tree_code_of(t) == tree_code::nop_expr || tree_code_of(t) == tree_code::non_lvalue_expr ||
               tree_code_of(t) == tree_code::convert_expr))
    t = tree_operand(t, 0);
  return t;
}
// Recognises a nameless variable that has not been given storage yet. Two such temporaries differ
// as nodes without differing in meaning.
bool slotWithoutRtl(tree s) {
  if (!s || tree_code_of(s) != tree_code::var_decl) return false;
  return !tree_as<tree_decl_minimal>(s)->name &&
         (!tree_code_has_part(tree_code::var_decl, kDeclPartWithRtl) ||
          !tree_as<tree_decl_with_rtl>(s)->rtl);
}
}  // namespace

int32_t simple_cst_equal(tree a, tree b) {
  // The answer has three values: 1 for equal, 0 for different and -1 when it cannot be told. A
  // caller that wants certainty has to test for 1, because -1 is true as a condition.
  if (a == b) return 1;
  if (!a || !b) return 0;
  a = stripConversions(a);
  b = stripConversions(b);
  if (a == b) return 1;
  if (!a || !b) return 0;
  const tree_code code = tree_code_of(a);
  if (code != tree_code_of(b)) return 0;
  switch (code) {
    case tree_code::integer_cst:
      return icst(a)->low == icst(b)->low && icst(a)->high == icst(b)->high;
    case tree_code::real_cst:
      return real_identical(tree_as<tree_real_cst>(a)->value, tree_as<tree_real_cst>(b)->value);
    case tree_code::string_cst: {
      const tree_string* x = tree_as<tree_string>(a);
      const tree_string* y = tree_as<tree_string>(b);
      return x->length == y->length && memcmp(x->text, y->text, static_cast<size_t>(x->length)) == 0;
    }
    case tree_code::function_decl:
    case tree_code::var_decl:
    case tree_code::const_decl:
    // Declarations are equal only if they are the same node, and that was already tested above.
    case tree_code::parm_decl: return 0;
    case tree_code::component_ref:
      if (tree_operand(a, 1) != tree_operand(b, 1)) return 0;
      return simple_cst_equal(tree_operand(a, 0), tree_operand(b, 0));
    case tree_code::constructor: {
      const uint32_t n = constructor_element_count(a);
      if (n != constructor_element_count(b)) return 0;
      constructor_elt* x = constructor_elements(a);
      constructor_elt* y = constructor_elements(b);
      for (uint32_t i = 0; i < n; ++i)
        if (simple_cst_equal(x[i].value, y[i].value) == 0) return 0;
      return 1;
    }
    case tree_code::target_expr: {
      tree sa = tree_operand(a, 0), sb = tree_operand(b, 0);
      // The slot counts only if both sides have a real variable there. If either is an anonymous
      // temporary, the initialisers alone decide.
      if (!slotWithoutRtl(sa) && !slotWithoutRtl(sb)) {
        const int32_t r = simple_cst_equal(sa, sb);
        if (r <= 0) return r;
      }
      return simple_cst_equal(tree_operand(a, 1), tree_operand(b, 1));
    }
    case tree_code::call_expr: {
      int32_t r = simple_cst_equal(tree_operand(a, 1), tree_operand(b, 1));
      if (r <= 0) return r;
      const int32_t n = tree_operand_length(a);
      if (n != tree_operand_length(b)) return 0;
      // Operand 1 is the function and the arguments begin at 3. The counts are compared first, so
      // the loop can index both calls.
      for (int32_t i = 3; i < n; ++i) {
        r = simple_cst_equal(tree_operand(a, i), tree_operand(b, i));
        if (r <= 0) return r;
      }
      return 1;
    }
    case tree_code::with_cleanup_expr: {
      const int32_t r = simple_cst_equal(tree_operand(a, 0), tree_operand(b, 0));
      if (r <= 0) return r;
      // The node holds one operand here: nothing further to compare.
      if (kTreeCodeOperands[static_cast<int>(code)] < 2) return r;
      return simple_cst_equal(tree_operand(a, 1), tree_operand(b, 1));
    }
    case tree_code::save_expr: return simple_cst_equal(tree_operand(a, 0), tree_operand(b, 0));
    default: break;
  }
  switch (tree_code_class_of(code)) {
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::statement:
    case tree_code_class::expression: {
      const int n = kTreeCodeOperands[static_cast<int>(code)];
      for (int i = 0; i < n; ++i) {
        const int32_t r = simple_cst_equal(tree_operand(a, i), tree_operand(b, i));
        if (r <= 0) return r;
      }
      return 1;
    }
    // Remaining classes, such as types or unlisted constants, are not judged at all.
    default: return -1;
  }
}

bool initializer_zerop(tree a) {
  a = strip_nops(a);
  if (!a) return false;
  switch (tree_code_of(a)) {
    case tree_code::integer_cst: return tree_is_integer_zero(a);
    case tree_code::real_cst:
      // Negative zero equals zero in value but its sign bit is set, so storage filled with zero
      // bytes would not reproduce it.
      return tree_is_real_zero(a) && !real_value_is_negative(tree_as<tree_real_cst>(a)->value);
    case tree_code::vector_cst:
      for (tree l = tree_as<tree_vector>(a)->elements; l; l = tcommon(l)->chain)
        if (!initializer_zerop(tree_as<tree_list>(l)->value)) return false;
      return true;
    case tree_code::constructor: {
      const uint32_t n = constructor_element_count(a);
      constructor_elt* e = constructor_elements(a);
      // An empty constructor counts as zero: nothing in it says otherwise. The index of an element
      // does not matter, only its value.
      for (uint32_t i = 0; i < n; ++i)
        if (!initializer_zerop(e[i].value)) return false;
      return true;
    }
    default: return false;
  }
}

// ==== Types.

namespace {

tree bitsizeConst(uint64_t bits) { return build_int_cst_wide(bitsizetype_node(), bits, 0); }
tree sizeConst(uint64_t bytes) { return build_int_cst_wide(sizetype_node(), bytes, 0); }
uint32_t uidOf(tree t) { return t ? ty(t)->uid : 0; }
// Hashes the number of a type and not its address. Addresses differ from run to run, while uids
// follow the order of creation.
uint32_t hashUid(tree t, uint32_t seed) {
  const uint32_t uid = uidOf(t);
  return iterative_hash(&uid, sizeof uid, seed);
}
bool sameIntBound(tree a, tree b) {
  // The types of the bounds are ignored: only the values count, and two missing bounds are the
  // same.
  return a == b || (isIntCst(a) && isIntCst(b) && icst(a)->low == icst(b)->low &&
                    icst(a)->high == icst(b)->high);
}
// Two tree_list chains equal cell by cell: the same values, purposes
// identical or equal constants of the same type.
bool listsEqualCells(tree a, tree b) {
  for (; a && b; a = tcommon(a)->chain, b = tcommon(b)->chain) {
    if (tree_code_of(a) != tree_code::tree_list || tree_code_of(b) != tree_code::tree_list) return false;
    if (tree_as<tree_list>(a)->value != tree_as<tree_list>(b)->value) return false;
    tree pa = tree_as<tree_list>(a)->purpose, pb = tree_as<tree_list>(b)->purpose;
    if (pa != pb && !(pa && pb && typeField(pa) == typeField(pb) && simple_cst_equal(pa, pb) == 1))
      return false;
  }
  // Both must have run out together; a longer list whose beginning matches is not equal.
  return !a && !b;
}
bool isList(tree t) { return t && tree_code_of(t) == tree_code::tree_list; }

uint32_t argumentTypesHash(tree args, uint32_t seed) {
  for (tree a = args; a; a = tcommon(a)->chain) {
    tree v = tree_as<tree_list>(a)->value;
    // Erroneous argument types are left out of the hash. The closing void cell is hashed like any
    // other, so a fixed and an open argument list usually differ.
    if (is_error_mark(v)) continue;
    seed = hashUid(v, seed);
  }
  return seed;
}

void setQualifiers(tree t, int32_t quals) {
  tcommon(t)->readonly = (quals & kQualConst) != 0;
  tcommon(t)->volatile_flag = (quals & kQualVolatile) != 0;
  if (quals & kQualRestrict)
    ty(t)->type_flags |= kTypeFlagRestrict;
  else
    ty(t)->type_flags &= static_cast<uint8_t>(~kTypeFlagRestrict);
  uint64_t& g = tcommon(t)->glsl_qualifiers[0];
  // Clears both qualifier fields before setting them. The node is usually a fresh copy that still
  // has the original's qualifiers, and OR-ing alone could not remove those.
  g &= ~(kGlslQualifierA | kGlslQualifierBMask);
  if (quals & kQualGlslA) g |= kGlslQualifierA;
  // Bits 4 and 5 of the set form a two-bit number and not two separate flags. Quals of 0x20 store
  // the value 2, and type_qualifier_set shifts it back into the same place.
  g |= static_cast<uint64_t>((quals >> 4) & 3) << kGlslQualifierBShift;
}

}  // namespace

int32_t type_qualifier_set(tree type) {
  int32_t q = 0;
  if (tcommon(type)->readonly) q |= kQualConst;
  if (tcommon(type)->volatile_flag) q |= kQualVolatile;
  if (ty(type)->type_flags & kTypeFlagRestrict) q |= kQualRestrict;
  q |= static_cast<int32_t>((tcommon(type)->glsl_qualifiers[0] & kGlslQualifierBMask) >>
                            kGlslQualifierBShift)
       << 4;
  return q;
}

// One round of the 96-bit mixing step of the byte-block hash over three
// 32-bit words; the third word is the result.
uint32_t hash_host_word(uint64_t value, uint32_t seed) {
  uint32_t a = static_cast<uint32_t>(value), b = static_cast<uint32_t>(value >> 32), c = seed;
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
  return c;
}

namespace {
bool typeHashTypesEqual(tree a, tree b) {
  const tree_code code = tree_code_of(a);
  // The element or result type is compared by identity. That works because component types have
  // normally been through type_hash_canon themselves, so equal ones are the same node.
  if (code != tree_code_of(b) || typeField(a) != typeField(b)) return false;
  if (!attribute_lists_equal_p(ty(a)->attributes, ty(b)->attributes)) return false;
  if (ty(a)->align != ty(b)->align || type_mode(a) != type_mode(b) || ty(a)->name != ty(b)->name)
    return false;
  switch (code) {
    case tree_code::offset_type: return ty(a)->max_value == ty(b)->max_value;
    case tree_code::enumeral_type:
      // Enumerators match as the same list or cell by cell. After that the bounds are compared
      // too, by the deliberate fall into the integer case.
      if (ty(a)->values != ty(b)->values &&
          !(isList(ty(a)->values) && isList(ty(b)->values) && listsEqualCells(ty(a)->values, ty(b)->values)))
        return false;
      [[fallthrough]];
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::real_type:
      return sameIntBound(ty(a)->max_value, ty(b)->max_value) &&
             sameIntBound(ty(a)->min_value, ty(b)->min_value);
    case tree_code::fixed_point_type: return tcommon(a)->saturating == tcommon(b)->saturating;
    case tree_code::vector_type: return ty(a)->precision == ty(b)->precision;
    case tree_code::array_type: return ty(a)->values == ty(b)->values;
    case tree_code::record_type:
    case tree_code::block_type:
      return ty(a)->values == ty(b)->values ||
             (isList(ty(a)->values) && isList(ty(b)->values) && listsEqualCells(ty(a)->values, ty(b)->values));
    case tree_code::function_type:
      if (ty(a)->values != ty(b)->values &&
          !(isList(ty(a)->values) && isList(ty(b)->values) && listsEqualCells(ty(a)->values, ty(b)->values)))
        return false;
      // The language's function-type comparison is empty: equal lists suffice.
      return true;
    case tree_code::pointer_type:
    case tree_code::void_type: return true;
    default: return false;
  }
}
}  // namespace

tree copy_type_distinct(tree type) {
  tree t = copy_node_stat(type);
  if (!t) return nullptr;
  // The pointer types and variants on record belong to the original. Keeping the links would let a
  // search through the copy return a pointer to another type.
  ty(t)->pointer_to = nullptr;
  ty(t)->next_variant = nullptr;
  ty(t)->main_variant = t;
  // The copy becomes a canonical type of its own, except when the original has none: then it too
  // must be compared by structure.
  ty(t)->canonical = ty(type)->canonical ? t : nullptr;
  return t;
}

tree copy_type_as_variant(tree type) {
  tree t = copy_type_distinct(type);
  if (!t) return nullptr;
  tree mv = ty(type)->main_variant;
  ty(t)->canonical = ty(type)->canonical;
  ty(t)->main_variant = mv;
  // Inserts the new variant directly behind the main variant: main, new, then the previous rest.
  // The main variant is the list head, so find_qualified_variant sees the new one at once. The
  // canonical type is shared here, in contrast to copy_type_distinct.
  ty(t)->next_variant = ty(mv)->next_variant;
  ty(mv)->next_variant = t;
  return t;
}

tree type_hash_canon(uint32_t hash, tree type) {
  // Only main variants belong in the table; qualified variants are found through their variant
  // list.
  if (ty(type)->main_variant != type) {
    fail(__LINE__, "type_hash_canon");
    return type;
  }
  // Has to precede the search, as the comparison reads the alignment and mode that the layout
  // sets.
  layout_type(type);
  compiler_tree_band* b = current_tree_band();
  if (!b || !b->typeHashTable) {
    fail(__LINE__, "type_hash_canon");
    return type;
  }
  type_hash_entry key{hash, type};
  void** slot = htab_find_slot_with_hash(b->typeHashTable, &key, hash, INSERT);
  if (!slot) return type;
  // An equal type exists, so the one passed in is abandoned. Callers must go on with the returned
  // type and must not keep pointers to their own node.
  if (*slot) return static_cast<type_hash_entry*>(*slot)->type;
  auto* e = static_cast<type_hash_entry*>(gc_alloc_object(sizeof(type_hash_entry)));
  if (!e) return type;
  *e = key;
  *slot = e;
  return type;
}

// ---- Qualified and attribute variants.

tree find_qualified_variant(tree type, int32_t quals) {
  // Besides the qualifiers, a variant must have the same name, context and attributes; otherwise a
  // typedef would be replaced by another name for the same type. Null means that the variant has
  // still to be made.
  if (type_qualifier_set(type) == quals) return type;
  for (tree v = ty(type)->main_variant; v; v = ty(v)->next_variant)
    if (type_qualifier_set(v) == quals && ty(v)->name == ty(type)->name &&
        ty(v)->context == ty(type)->context &&
        attribute_lists_equal_p(ty(v)->attributes, ty(type)->attributes))
      return v;
  return nullptr;
}

tree make_qualified_type(tree type, int32_t quals) {
  if (tree found = find_qualified_variant(type, quals)) return found;
  tree t = copy_type_as_variant(type);
  if (!t) return nullptr;
  setQualifiers(t, quals);
  // The canonical type of a qualified variant is the canonical type with the same qualifiers. The
  // recursion ends because a canonical type is its own canonical. Without one the variant stays
  // without one too.
  tree canon = ty(type)->canonical;
  if (!canon)
    ty(t)->canonical = nullptr;
  else if (canon == type)
    ty(t)->canonical = t;
  else
    ty(t)->canonical = make_qualified_type(canon, quals);
  return t;
}

tree make_type_attribute_qual_variant(tree type, tree attributes, int32_t quals) {
  if (attribute_lists_equal_p(ty(type)->attributes, attributes)) return make_qualified_type(type, quals);
  const tree_code code = tree_code_of(type);
  // The layout of these types is fixed by their definition, so a late attribute could no longer
  // act on it. The user gets a warning, the attributes are dropped and only the qualifiers are
  // applied.
  if (code == tree_code::record_type || code == tree_code::block_type ||
      code == tree_code::enumeral_type) {
    report_warning(45, "ignoring attributes applied to %qT after definition", ty(type)->main_variant);
    return make_qualified_type(type, quals);
  }
  // The new type is built and hashed without qualifiers, and they are put back at the end. The
  // table then holds a single entry per attribute set, with the qualified forms as its variants.
  tree plain = make_qualified_type(type, 0);
  tree t = copy_type_distinct(plain);
  if (!t) return nullptr;
  ty(t)->attributes = attributes;
  const uint32_t codeWord = static_cast<uint32_t>(code);
  uint32_t h = iterative_hash(&codeWord, sizeof codeWord, 0);
  if (typeField(t)) h = hashUid(typeField(t), h);
  for (tree a = attributes; a; a = tcommon(a)->chain) {
    tree name = tree_as<tree_list>(a)->purpose;
    // Only the names enter the hash, not the arguments. Types whose attributes differ only in
    // arguments collide, and attribute_lists_equal_p separates them.
    const uint32_t nameHash = tree_is_identifier(name) ? tree_as<tree_identifier>(name)->entry.hash : 0;
    h = iterative_hash(&nameHash, sizeof nameHash, h);
  }
  switch (code) {
    case tree_code::integer_type:
      if (isIntCst(ty(t)->max_value)) {
        h = iterative_hash(&icst(ty(t)->max_value)->low, 8, h);
        h = iterative_hash(&icst(ty(t)->max_value)->high, 8, h);
      }
      break;
    case tree_code::real_type:
    case tree_code::fixed_point_type: {
      const uint32_t p = ty(t)->precision;
      h = iterative_hash(&p, sizeof p, h);
      break;
    }
    case tree_code::array_type: h = hashUid(ty(t)->values, h); break;
    case tree_code::function_type: h = argumentTypesHash(ty(t)->values, h); break;
    default: break;
  }
  tree result = type_hash_canon(h, t);
  // Attributes do not make a different type for the comparison of types: the new node points to
  // the canonical type of the plain one. A result found in the table with its link already set is
  // left alone.
  if (!ty(plain)->canonical)
    ty(result)->canonical = nullptr;
  else if (ty(result)->canonical == result)
    ty(result)->canonical = ty(plain)->canonical;
  return make_qualified_type(result, quals);
}

tree make_type_attribute_variant(tree type, tree attributes) {
  return make_type_attribute_qual_variant(type, attributes, type_qualifier_set(type));
}

// ---- Vector, matrix, sampler and image types.

namespace {
tree makeVectorLike(tree_code code, uint32_t salt, tree element, int32_t count, int32_t mode) {
  // The count has to stay within 511 and is stored in the precision field, which the component and
  // column queries read back.
  if (!element || count < 0 || count > 511 || !mode_is_valid(mode)) {
    fail(__LINE__, code == tree_code::vector_type ? "make_vector_type_node" : "make_matrix_type_node");
    return nullptr;
  }
  tree mv = ty(element)->main_variant;
  const int32_t quals = type_qualifier_set(element);
  // A qualified or attributed element gives a qualified or attributed vector. The vector is first
  // built on the main variant: for four const floats that is the plain float vector, of which a
  // const variant is then taken.
  if ((ty(element)->attributes || (quals & (kQualGlslB0 | kQualGlslB1 | kQualRestrict | kQualVolatile |
                                            kQualConst))) &&
      mv != element) {
    tree plain = makeVectorLike(code, salt, mv, count, mode);
    return plain ? make_type_attribute_qual_variant(plain, ty(element)->attributes, quals) : nullptr;
  }
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tcommon(t)->type = mv;
  ty(t)->precision = static_cast<uint16_t>(count);
  ty(t)->mode = static_cast<uint16_t>(mode);
  tcommon(t)->readonly = tcommon(element)->readonly;
  tcommon(t)->volatile_flag = tcommon(element)->volatile_flag;
  tree canon = ty(element)->canonical;
  if (!canon)
    ty(t)->canonical = nullptr;
  else if (canon == element && mode == 0)
    ty(t)->canonical = t;
  else
    ty(t)->canonical = makeVectorLike(code, salt, canon, count, 0);
  layout_type(t);
  // The salt keeps vectors and matrices over the same element apart, and the mode is mixed in
  // because it is part of the comparison.
  const uint32_t seed = hash_host_word(static_cast<uint64_t>(mode), hash_host_word(salt, 0));
  return type_hash_canon(hashUid(element, seed), t);
}
// Used for samplers and images, which have a fixed size of 128 bits or 16 bytes whatever the kind.
// The kind goes into the precision field. The node does not pass through the type hash, so each
// call makes another one and callers keep the result.
tree makeOpaqueType(tree_code code, int32_t kind, const char* function) {
  if (kind < 0 || kind > 511) {
    fail(__LINE__, function);
    return nullptr;
  }
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  ty(t)->precision = static_cast<uint16_t>(kind);
  ty(t)->mode = V4SImode;
  ty(t)->size = bitsizeConst(128);
  ty(t)->size_unit = sizeConst(16);
  ty(t)->align = 8;
  ty(t)->lang_flags &= static_cast<uint8_t>(~kTypeLangUserAlign);
  return t;
}
}  // namespace

tree make_vector_type_node(tree element, int32_t count, int32_t mode) {
  return makeVectorLike(tree_code::vector_type, 12, element, count, mode);
}
tree make_matrix_type_node(tree column, int32_t count, int32_t mode) {
  return makeVectorLike(tree_code::matrix_type, 13, column, count, mode);
}
tree make_vector_type_by_count(tree element, int32_t count) { return make_vector_type_node(element, count, 0); }
tree make_matrix_type_by_count(tree column, int32_t count) { return make_matrix_type_node(column, count, 0); }

tree build_vector_type_for_mode(tree element, int32_t mode) {
  if (!mode_is_valid(mode) || !element) {
    fail(__LINE__, "build_vector_type_for_mode");
    return nullptr;
  }
  const machine_mode m = static_cast<machine_mode>(mode);
  int32_t count;
  if (GET_MODE_CLASS(m) == MODE_INT) {
    const uint32_t elementBits = GET_MODE_BITSIZE(type_mode(element));
    // The mode must hold a whole number of elements: a 64-bit integer mode with 32-bit elements
    // gives 2. An element without a known size would divide by zero and is refused first.
    if (!elementBits || GET_MODE_BITSIZE(m) % elementBits) {
      fail(__LINE__, "build_vector_type_for_mode");
      return nullptr;
    }
    count = static_cast<int32_t>(GET_MODE_BITSIZE(m) / elementBits);
  } else if (mode_is_vector(m)) {
    count = static_cast<int32_t>(GET_MODE_NUNITS(m));
  } else {
    fail(__LINE__, "build_vector_type_for_mode");
    return nullptr;
  }
  return make_vector_type_node(element, count, mode);
}

tree make_sampler_type_node(int32_t kind) {
  return makeOpaqueType(tree_code::sampler_type, kind, "make_sampler_type_node");
}
tree make_image_type_node(int32_t kind) {
  return makeOpaqueType(tree_code::image_type, kind, "make_image_type_node");
}
tree make_imagebuffer_type_node(int32_t kind) {
  return makeOpaqueType(tree_code::imagebuffer_type, kind, "make_imagebuffer_type_node");
}

// ---- Pointer, index, integer, range, array and function types.

tree make_pointer_type_for_mode(tree to, int32_t mode, bool canAliasAll) {
  if (!to || is_error_mark(to)) return to;
  if (!mode_is_valid(mode)) {
    fail(__LINE__, "make_pointer_type_for_mode");
    return nullptr;
  }
  if (isType(to) && lookup_attribute("may_alias", ty(to)->attributes)) canAliasAll = true;
  // The pointers to a type form a list that starts in its pointer_to field and is linked through
  // min_value, which pointer types do not need as a bound. One node exists per mode and aliasing
  // kind.
  for (tree p = ty(to)->pointer_to; p; p = ty(p)->min_value)
    if (ty(p)->mode == mode && (tcommon(p)->static_flag != 0) == canAliasAll) return p;
  tree t = make_tree_node(tree_code::pointer_type);
  if (!t) return nullptr;
  tcommon(t)->type = to;
  ty(t)->mode = static_cast<uint16_t>(mode);
  tcommon(t)->static_flag = canAliasAll;
  // Enters the new pointer at the head of that list before the canonical type is looked for, so
  // that a repeated request finds it.
  ty(t)->min_value = ty(to)->pointer_to;
  ty(to)->pointer_to = t;
  tree canon = ty(to)->canonical;
  if (!canon)
    ty(t)->canonical = nullptr;
  else if (canon == to)
    ty(t)->canonical = t;
  else
    ty(t)->canonical = make_pointer_type_for_mode(canon, mode, canAliasAll);
  layout_type(t);
  return t;
}

tree make_pointer_type(tree to) { return make_pointer_type_for_mode(to, SImode, false); }

namespace {
void copyScalarLayout(tree to, tree from) {
  ty(to)->precision = ty(from)->precision;
  ty(to)->mode = ty(from)->mode;
  ty(to)->size = ty(from)->size;
  ty(to)->size_unit = ty(from)->size_unit;
  ty(to)->align = ty(from)->align;
  // Takes over only the one bit about user alignment; the other language flags of the target stay
  // as they were.
  ty(to)->lang_flags = static_cast<uint8_t>((ty(to)->lang_flags & ~kTypeLangUserAlign) |
                                            (ty(from)->lang_flags & kTypeLangUserAlign));
}
}  // namespace

// Makes the index type 0 to maximum over the size type, with the size type's layout. With a
// constant maximum it is shared: all arrays of 4 elements get the same type for the maximum 3,
// hashed by that value.
tree make_index_type(tree maximum) {
  tree st = sizetype_node();
  tree t = make_tree_node(tree_code::integer_type);
  if (!t || !st) return nullptr;
  tcommon(t)->type = st;
  copyScalarLayout(t, st);
  tcommon(t)->unsigned_flag = tcommon(st)->unsigned_flag;
  ty(t)->min_value = sizeConst(0);
  ty(t)->max_value = fold_convert(st, maximum);
  tree max = ty(t)->max_value;
  if (tree_fits_host_int_p(max, false) && tree_int_cst_sign(max) >= 0)
    return type_hash_canon(static_cast<uint32_t>(icst(max)->low), t);
  // A maximum that is variable or negative cannot be compared by value, so such index types are
  // compared by structure.
  ty(t)->canonical = nullptr;
  return t;
}

tree make_integer_type_of_precision(uint32_t precision, bool isUnsigned) {
  tree t = make_tree_node(tree_code::integer_type);
  if (!t) return nullptr;
  ty(t)->precision = static_cast<uint16_t>(precision > 128 ? 128 : precision);
  if (isUnsigned)
    finish_unsigned_integer_type(t);
  else
    finish_signed_integer_type(t);
  tree max = ty(t)->max_value;
  // Both readings are tried because the maximum of an unsigned 64-bit type has its top bit set and
  // fits only as unsigned. For 8 unsigned bits the maximum 255 is also the hash. Wider types are
  // returned without being shared.
  if (tree_fits_host_int_p(max, true) || tree_fits_host_int_p(max, false))
    return type_hash_canon(static_cast<uint32_t>(icst(max)->low), t);
  return t;
}

tree make_range_type(tree type, tree low, tree high) {
  tree base = type ? type : sizetype_node();
  tree t = make_tree_node(tree_code::integer_type);
  if (!t || !base) return nullptr;
  tcommon(t)->type = base;
  ty(t)->min_value = fold_convert(base, low);
  ty(t)->max_value = high ? fold_convert(base, high) : nullptr;
  copyScalarLayout(t, base);
  tcommon(t)->unsigned_flag = tcommon(base)->unsigned_flag;
  tree lo = ty(t)->min_value, hi = ty(t)->max_value;
  // Hashed by the width of the range, so 2 to 5 gives 3. Ranges of equal width collide and are
  // told apart by their bounds. Without two constant bounds the type is not shared.
  if (tree_fits_host_int_p(lo, false) && tree_fits_host_int_p(hi, false))
    return type_hash_canon(static_cast<uint32_t>(int_cst_value(hi) - int_cst_value(lo)), t);
  return t;
}

tree make_array_type(tree element, tree index) {
  if (element && tree_code_of(element) == tree_code::function_type) {
    report_compile_error("arrays of functions are not meaningful");
    // Goes on with int as element after the error, so the rest of the compilation has a usable
    // type.
    element = integer_type_node();
  }
  tree t = make_tree_node(tree_code::array_type);
  if (!t) return nullptr;
  tcommon(t)->type = element;
  ty(t)->values = index;
  // Element and index go in by uid, which matches the identity test in typeHashTypesEqual. Arrays
  // of equal length are shared only because make_index_type already returns the same index type
  // for them.
  uint32_t h = hashUid(element, 0);
  if (index) h = hashUid(index, h);
  tree result = type_hash_canon(h, t);
  if (!ty(result)->size && (index || result == t)) layout_type(result);
  // Only a new node needs its canonical type worked out. It is the array of the canonical element
  // and index. If either of them has none, the array cannot have one either.
  if (result == t && ty(result)->canonical == result) {
    tree ce = element ? ty(element)->canonical : nullptr;
    if (index) {
      tree ci = ty(index)->canonical;
      if (ce && ci) {
        if (ce != element || ci != index) ty(result)->canonical = make_array_type(ce, ci);
      } else {
        ty(result)->canonical = nullptr;
      }
    } else if (!ce) {
      ty(result)->canonical = nullptr;
    } else if (ce != element) {
      ty(result)->canonical = make_array_type(ce, nullptr);
    }
  }
  return result;
}

tree innermost_array_element_type(tree type) {
  while (type && tree_code_of(type) == tree_code::array_type) type = typeField(type);
  return type;
}

tree make_function_type(tree result, tree arguments) {
  if (result && tree_code_of(result) == tree_code::function_type) {
    report_compile_error("function return type cannot be function");
    result = integer_type_node();
  }
  tree t = make_tree_node(tree_code::function_type);
  if (!t) return nullptr;
  tcommon(t)->type = result;
  ty(t)->values = arguments;
  const uint32_t h = argumentTypesHash(arguments, hashUid(result, 0));
  tree found = type_hash_canon(h, t);
  // A type found in the table already went through the steps below when it was made.
  if (found != t) return found;
  tree voidList = global_tree(kTreeGlobalVoidList);
  // Two reasons against the type being its own canonical. If the result or an argument has no
  // canonical type, neither has the function. If an argument is not canonical, or its cell carries
  // a purpose, a cleaned list has to be built.
  bool none = !result || !ty(result)->canonical;
  bool structural = false;
  for (tree a = arguments; a && a != voidList && !none; a = tcommon(a)->chain) {
    tree v = tree_as<tree_list>(a)->value;
    if (!v || is_error_mark(v) || !ty(v)->canonical) none = true;
    else if (ty(v)->canonical != v || tree_as<tree_list>(a)->purpose) structural = true;
  }
  if (none) {
    ty(t)->canonical = nullptr;
  } else if (structural) {
    tree list = nullptr, *tail = &list;
    for (tree a = arguments; a; a = tcommon(a)->chain) {
      tree v = tree_as<tree_list>(a)->value;
      // The closing void cell is a shared node and the end mark of a fixed argument list, so it is
      // put in as it is and not copied. Other cells get the canonical type and no purpose.
      tree cell = a == voidList ? voidList : make_tree_list(nullptr, ty(v)->canonical);
      *tail = cell;
      if (a == voidList) break;
      tail = &tcommon(cell)->chain;
    }
    // The recursion ends there: its list holds canonical types without purposes and its result
    // type is canonical too.
    ty(t)->canonical = make_function_type(ty(result)->canonical, list);
  } else if (ty(result)->canonical != result) {
    ty(t)->canonical = make_function_type(ty(result)->canonical, arguments);
  }
  if (!ty(t)->size) layout_type(t);
  return t;
}

tree make_function_type_from_list(tree result, ...) {
  va_list args;
  va_start(args, result);
  tree list = nullptr, *tail = &list;
  // The arguments end with a null tree, which the caller must pass. The void list is then hung on,
  // which marks the argument list as complete.
  for (tree a = va_arg(args, tree); a; a = va_arg(args, tree)) {
    *tail = make_tree_list(nullptr, a);
    if (!*tail) break;
    tail = &tcommon(*tail)->chain;
  }
  va_end(args);
  *tail = global_tree(kTreeGlobalVoidList);
  return make_function_type(result, list);
}

void set_integral_type_bounds(tree type, uint32_t precision, bool asUnsigned) {
  if (precision > 128) precision = 128;
  double_word min{0, 0}, max;
  if (asUnsigned) {
    max = double_word_mask(precision);
  } else {
    // For 8 signed bits the mask covers 7: the maximum is 127, and its complement is the minimum
    // -128. For 8 unsigned bits it is 255 with 0 as the minimum.
    max = double_word_mask(precision - 1);
    min = double_word{~max.low, ~max.high};
  }
  ty(type)->min_value = build_int_cst_wide(type, min.low, min.high);
  ty(type)->max_value = build_int_cst_wide(type, max.low, max.high);
}

void finish_signed_integer_type(tree type) {
  if (ty(type)->precision > 128) ty(type)->precision = 128;
  set_integral_type_bounds(type, ty(type)->precision, false);
  layout_type(type);
}
void finish_unsigned_integer_type(tree type) {
  if (ty(type)->precision > 128) ty(type)->precision = 128;
  // Must be set before the bounds are built, because build_int_cst_wide chooses the size and
  // layout of the type's constant cache by this flag.
  tcommon(type)->unsigned_flag = 1;
  set_integral_type_bounds(type, ty(type)->precision, true);
  // The layout comes after the bounds, since both are fields of the same type and the precision is
  // final by now.
  layout_type(type);
}
// Gives a new node on each call, unlike make_integer_type_of_precision, which shares through the
// type hash. The standard types are made this way so that types of equal width stay distinct.
tree make_signed_integer_type(uint32_t precision) {
  tree t = make_tree_node(tree_code::integer_type);
  if (!t) return nullptr;
  ty(t)->precision = static_cast<uint16_t>(precision > 128 ? 128 : precision);
  finish_signed_integer_type(t);
  return t;
}
tree make_unsigned_integer_type(uint32_t precision) {
  tree t = make_tree_node(tree_code::integer_type);
  if (!t) return nullptr;
  ty(t)->precision = static_cast<uint16_t>(precision > 128 ? 128 : precision);
  finish_unsigned_integer_type(t);
  return t;
}

tree integer_type_for_bits(uint32_t bits, bool asUnsigned) {
  switch (bits) {
    case 8: return standard_integer_type(asUnsigned ? kIntegerTypeUnsignedChar : kIntegerTypeSignedChar);
    case 16: return standard_integer_type(asUnsigned ? kIntegerTypeUnsignedShort : kIntegerTypeShort);
    case 32: return standard_integer_type(asUnsigned ? kIntegerTypeUnsignedInt : kIntegerTypeInt);
    case 64:
      return standard_integer_type(asUnsigned ? kIntegerTypeUnsignedLongLong : kIntegerTypeLongLong);
    // Other widths have no standard type, and each call then makes a new one. Callers that compare
    // types by identity have to keep the result.
    default: return asUnsigned ? make_unsigned_integer_type(bits) : make_signed_integer_type(bits);
  }
}

tree integer_type_with_signedness(bool asUnsigned, tree type) {
  if (type && tree_code_of(type) == tree_code::pointer_type) {
    // A pointer is replaced by the integer type set aside for sizes, if there is one. Otherwise it
    // falls through as a non-integral type and is returned unchanged.
    if (tree s = global_tree(kTreeGlobalSizeIntegerType)) type = s;
  }
  if (!type) return type;
  const tree_code c = tree_code_of(type);
  if ((c != tree_code::enumeral_type && c != tree_code::boolean_type && c != tree_code::integer_type) ||
      isUnsigned(type) == asUnsigned)
    return type;
  // Looks for the partner by precision. If no type of that width exists the original comes back,
  // so the caller gets a type in any case, though perhaps without the signedness asked for.
  tree other = glsl_type_for_size(ty(type)->precision, asUnsigned);
  return other ? other : type;
}
tree unsigned_variant_of_type(tree type) { return integer_type_with_signedness(true, type); }
tree signed_variant_of_type(tree type) { return integer_type_with_signedness(false, type); }

// ---- Type queries.

tree type_size_unit_tree(tree type) {
  if (is_error_mark(type)) return sizeConst(0);
  // Sizes are read from the main variant, because a variant may have been copied before the type
  // was completed.
  tree mv = ty(type)->main_variant;
  if (!ty(mv)->size) {
    // Gives 0 after reporting the error, so the caller can continue its calculation.
    c_incomplete_type_error(nullptr, type);
    return sizeConst(0);
  }
  return ty(mv)->size_unit;
}

int64_t type_size_in_bytes(tree type) {
  if (is_error_mark(type)) return 0;
  tree u = ty(ty(type)->main_variant)->size_unit;
  // -1 stands for a size that is missing, variable or too large; an erroneous type counts as 0.
  if (!tree_fits_host_int_p(u, false) || tree_int_cst_sign(u) < 0) return -1;
  return static_cast<int64_t>(icst(u)->low);
}

int64_t type_max_size_in_bytes(tree type) {
  if (tree_code_of(type) != tree_code::array_type) return -1;
  tree m = ty(type)->max_value;
  if (!tree_fits_host_int_p(m, false)) return -1;
  return static_cast<int64_t>(icst(m)->low);
}

tree array_type_last_index(tree type) {
  tree domain = ty(type)->values;
  if (!domain) return error_mark_node();
  tree min = ty(domain)->min_value, max = ty(domain)->max_value;
  // The usual zero-based array needs no arithmetic. For a domain from 2 to 5 the result is 5 - 2 =
  // 3. An array without a domain gives the error mark.
  if (tree_is_integer_zero(min)) return max;
  return fold_or_build2(tree_code::minus_expr, typeField(max), max, min);
}

bool type_contains_placeholder_1(tree type) {
  if (!type) return false;
  uint8_t& flags = ty(type)->type_flags;
  // The two top bits of the flags remember the answer: 0 not asked yet, 1 no, 2 yes.
  const uint8_t cached = static_cast<uint8_t>(flags >> 6);
  if (cached) return cached == 2;
  // Enters a provisional no before looking deeper. A type that reaches itself again through its
  // parts then gets an answer instead of recursing without end. The final answer replaces it
  // below.
  flags = static_cast<uint8_t>((flags & 0x3F) | (1u << 6));
  bool yes = contains_placeholder(ty(type)->size) || contains_placeholder(ty(type)->size_unit) ||
             (typeField(type) && type_contains_placeholder_1(typeField(type)));
  if (!yes) switch (tree_code_of(type)) {
      case tree_code::integer_type:
      case tree_code::real_type:
      case tree_code::fixed_point_type:
        yes = contains_placeholder(ty(type)->min_value) || contains_placeholder(ty(type)->max_value);
        break;
      case tree_code::offset_type:
      case tree_code::enumeral_type:
      case tree_code::boolean_type:
      case tree_code::pointer_type:
      case tree_code::vector_type:
      case tree_code::void_type:
      case tree_code::function_type: break;
      case tree_code::array_type: yes = type_contains_placeholder_1(ty(type)->values); break;
      case tree_code::record_type:
      case tree_code::block_type:
        // Only real fields count; a record's chain can hold other declarations as well. A field
        // matters through its offset and through its type.
        for (tree f = ty(type)->values; f && !yes; f = tcommon(f)->chain) {
          if (tree_code_of(f) != tree_code::field_decl) continue;
          yes = contains_placeholder(tree_as<tree_field_decl>(f)->offset) ||
                type_contains_placeholder_1(typeField(f));
        }
        break;
      default: fail(__LINE__, "type_contains_placeholder_1"); return false;
    }
  flags = static_cast<uint8_t>((flags & 0x3F) | ((yes ? 2u : 1u) << 6));
  return yes;
}

// ---- The standard types.

void init_size_types(bool signedSizetype) {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  tree t = make_tree_node(tree_code::integer_type);
  if (!t) return;
  ty(t)->mode = SImode;
  ty(t)->align = mode_alignment_bits(SImode);
  ty(t)->lang_flags &= static_cast<uint8_t>(~kTypeLangUserAlign);
  ty(t)->type_flags |= kTypeFlagSizetype;
  // Set ahead of the constants built below, as it decides the layout of their cache.
  tcommon(t)->unsigned_flag = !signedSizetype;
  ty(t)->precision = 32;
  // Registered before its own size is built: the sizes of the size type are constants of that same
  // type. For that reason mode, alignment and size are filled in by hand here.
  b->globals[kTreeGlobalSizeType] = t;
  ty(t)->size = build_int_cst_wide(t, 32, 0);
  ty(t)->size_unit = build_int_cst_wide(t, 4, 0);
  set_integral_type_bounds(t, 32, !signedSizetype);
  // The bit size type starts as a copy under its own uid and without the cache of the original.
  // set_sizetype gives it more precision later.
  b->globals[kTreeGlobalBitSizeType] = copy_type_distinct(t);
}

void set_sizetype(tree type) {
  compiler_tree_band* b = current_tree_band();
  tree st = b ? b->globals[kTreeGlobalSizeType] : nullptr;
  tree bst = b ? b->globals[kTreeGlobalBitSizeType] : nullptr;
  if (!st || !bst || !type || isUnsigned(st) != isUnsigned(type)) {
    fail(__LINE__, "set_sizetype");
    return;
  }
  const bool asUnsigned = isUnsigned(type);
  // The size type: a copy of `type` over the preliminary node, which keeps
  // its identity, uid and shared constants.
  tree t = copy_type_distinct(type);
  if (!t) return;
  // The node at the old address is overwritten, while constants made so far keep pointing to it.
  // Its cache, the flag that announces the cache and its uid are therefore put into the copy
  // first, or existing constants would be made a second time.
  ty(t)->values = ty(st)->values;
  tcommon(t)->overflow = tcommon(st)->overflow;
  if (ty(t)->values) tcommon(ty(t)->values)->type = type;
  ty(t)->uid = ty(st)->uid;
  ty(t)->type_flags |= kTypeFlagSizetype;
  memcpy(static_cast<void*>(st), t, sizeof(tree_type));
  // The byte copy brought links that refer to the temporary node. The size type has to be its own
  // main variant and canonical type again, with no variants or pointers on record.
  ty(st)->main_variant = st;
  ty(st)->canonical = st;
  ty(st)->next_variant = nullptr;
  ty(st)->pointer_to = nullptr;
  uint32_t precision = ty(type)->precision;
  if (precision > 124) precision = 128;
  // Bit counts need more room than byte counts, so four bits are added and the result is held at
  // 64: 32 gives 36, 62 gives 64.
  precision = precision + 4 > 64 ? 64 : precision + 4;
  tree bt = make_tree_node(tree_code::integer_type);
  if (!bt) return;
  ty(bt)->name = identifier_from_string("bit_size_type");
  ty(bt)->values = ty(bst)->values;
  tcommon(bt)->overflow = tcommon(bst)->overflow;
  ty(bt)->uid = ty(bst)->uid;
  ty(bt)->type_flags |= kTypeFlagSizetype;
  ty(bt)->precision = static_cast<uint16_t>(precision);
  // The same replacement in place as for the size type. The bounds and layout follow below on the
  // final address, so that the constants name the right type.
  memcpy(static_cast<void*>(bst), bt, sizeof(tree_type));
  ty(bst)->main_variant = bst;
  ty(bst)->canonical = bst;
  if (asUnsigned) {
    finish_unsigned_integer_type(bst);
    // With an unsigned size type the signed versions are separate types. In the signed case below
    // the two size types serve as their own signed versions.
    tree s = copy_type_distinct(make_signed_integer_type(ty(st)->precision));
    tree sb = copy_type_distinct(make_signed_integer_type(precision));
    if (!s || !sb) return;
    ty(s)->type_flags |= kTypeFlagSizetype;
    ty(sb)->type_flags |= kTypeFlagSizetype;
    b->globals[kTreeGlobalSignedSizeType] = s;
    b->globals[kTreeGlobalSignedBitSizeType] = sb;
    tree max = ty(st)->max_value;
    // After the byte copy the maximum is still a constant of the type passed in. It is built again
    // as a constant of the size type, fitted to it.
    if (max) ty(st)->max_value = build_int_cst_wide_fitted(st, icst(max)->low, icst(max)->high);
  } else {
    finish_signed_integer_type(bst);
    b->globals[kTreeGlobalSignedSizeType] = st;
    b->globals[kTreeGlobalSignedBitSizeType] = bst;
  }
}

void init_common_tree_nodes(bool signedChar, bool signedSizetype) {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  tree em = make_tree_node(tree_code::error_mark);
  if (!em) return;
  // The error mark is its own type, so code that asks for the type of an erroneous expression gets
  // an erroneous type and no null pointer.
  tcommon(em)->type = em;
  b->globals[kTreeGlobalErrorMark] = em;
  // Comes before the other types because their layout expresses sizes as constants of the size
  // types.
  init_size_types(signedSizetype);
  auto character = [](bool asUnsigned) {
    tree t = asUnsigned ? make_unsigned_integer_type(8) : make_signed_integer_type(8);
    if (t) ty(t)->type_flags |= kTypeFlagString;
    return t;
  };
  tree* it = b->integerTypes;
  it[kIntegerTypeSignedChar] = character(false);
  it[kIntegerTypeUnsignedChar] = character(true);
  // Plain char is a node of its own, distinct from both signed and unsigned char, with the
  // signedness asked for.
  it[kIntegerTypeChar] = character(!signedChar);
  it[kIntegerTypeShort] = make_signed_integer_type(16);
  it[kIntegerTypeUnsignedShort] = make_unsigned_integer_type(16);
  it[kIntegerTypeInt] = make_signed_integer_type(32);
  it[kIntegerTypeUnsignedInt] = make_unsigned_integer_type(32);
  it[kIntegerTypeLong] = make_signed_integer_type(32);
  it[kIntegerTypeUnsignedLong] = make_unsigned_integer_type(32);
  it[kIntegerTypeLongLong] = make_signed_integer_type(64);
  it[kIntegerTypeUnsignedLongLong] = make_unsigned_integer_type(64);
  tree boolean = make_unsigned_integer_type(32);
  if (!boolean) return;
  // The boolean type is made as a 32-bit unsigned integer, which gives it the layout of one, and
  // only then is its code changed and its precision set to 1. Setting the precision first would
  // have led to another layout.
  tcommon(boolean)->code = static_cast<uint16_t>(tree_code::boolean_type);
  // The maximum, which init_common_tree_constants uses as the value of true, has all 32 bits set.
  // It lies outside the slots for 0 and 1 and so is kept in the hash table.
  ty(boolean)->max_value = build_int_cst_wide(boolean, 0xFFFFFFFFu, 0);
  ty(boolean)->precision = 1;
  b->globals[kTreeGlobalBooleanType] = boolean;
  static constexpr uint32_t kBits[5] = {8, 16, 32, 64, 128};
  for (int i = 0; i < 5; ++i) {
    // The five widths are addressed by counting on from the first entry, so the global indexes for
    // them have to be consecutive and in this order.
    b->globals[kTreeGlobalIntQI + i] = integer_type_for_bits(kBits[i], false);
    b->globals[kTreeGlobalUintQI + i] = integer_type_for_bits(kBits[i], true);
  }
}

void init_common_tree_constants(bool wideDouble) {
  compiler_tree_band* b = current_tree_band();
  if (!b) return;
  tree* g = b->globals;
  // Needs the types from init_common_tree_nodes; the constants and pointers below are all built on
  // them.
  tree intType = b->integerTypes[kIntegerTypeInt];
  g[kTreeGlobalIntegerZero] = build_int_cst_wide(intType, 0, 0);
  g[kTreeGlobalIntegerOne] = build_int_cst_wide(intType, 1, 0);
  g[kTreeGlobalIntegerMinusOne] = build_int_cst_wide(intType, ~uint64_t{0}, -1);
  g[kTreeGlobalSizeZero] = sizeConst(0);
  g[kTreeGlobalSizeOne] = sizeConst(1);
  g[kTreeGlobalBitSizeZero] = bitsizeConst(0);
  g[kTreeGlobalBitSizeOne] = bitsizeConst(1);
  g[kTreeGlobalBitSizeUnit] = bitsizeConst(8);
  tree boolean = g[kTreeGlobalBooleanType];
  // False and true are the bounds of the boolean type and not separately made constants.
  g[kTreeGlobalBooleanFalse] = boolean ? ty(boolean)->min_value : nullptr;
  g[kTreeGlobalBooleanTrue] = boolean ? ty(boolean)->max_value : nullptr;
  tree v = make_tree_node(tree_code::void_type);
  if (!v) return;
  layout_type(v);
  ty(v)->align = 8;
  ty(v)->lang_flags &= static_cast<uint8_t>(~kTypeLangUserAlign);
  g[kTreeGlobalVoidType] = v;
  g[kTreeGlobalPtrType] = make_pointer_type(v);
  g[kTreeGlobalConstPtrType] = make_pointer_type(make_qualified_type(v, kQualConst));
  auto real = [](uint32_t precision) {
    tree t = make_tree_node(tree_code::real_type);
    if (t) {
      ty(t)->precision = static_cast<uint16_t>(precision);
      layout_type(t);
    }
    return t;
  };
  g[kTreeGlobalFloatType] = real(32);
  g[kTreeGlobalDoubleType] = real(wideDouble ? 64 : 32);
  if (g[kTreeGlobalDoubleType]) ty(g[kTreeGlobalDoubleType])->mode = DFmode;
  g[kTreeGlobalLongDoubleType] = real(64);
  // The list end of a prototype's argument types.
  if (!g[kTreeGlobalVoidList]) g[kTreeGlobalVoidList] = make_tree_list(nullptr, v);
}

void init_common_builtin_nodes() {}

// ==== Declarations, lists and attributes.

#include "fe/containers.h"

tree make_decl_node(tree_code code, tree name, tree type) {
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tree_as<tree_decl_minimal>(t)->name = name;
  tcommon(t)->type = type;
  // These three take up storage and are laid out at once from their type. Other declarations are
  // left for their makers to complete.
  if (code == tree_code::var_decl || code == tree_code::parm_decl || code == tree_code::result_decl)
    layout_decl(t, 0);
  return t;
}

tree make_artificial_label() {
  tree t = make_decl_node(tree_code::label_decl, nullptr, global_tree(kTreeGlobalVoidType));
  if (!t) return nullptr;
  tree_as<tree_decl_common>(t)->flags1 |= kDeclArtificial | kDeclIgnored;
  compiler_tree_band* b = current_tree_band();
  tree_as<tree_decl_minimal>(t)->context = b ? b->currentFunctionDecl : nullptr;
  return t;
}

tree ensure_decl_assembler_name(tree decl) {
  const tree_code code = tree_code_of(decl);
  if (tree_code_has_part(code, kDeclPartWithVisibility)) {
    tree_decl_with_vis* v = tree_as<tree_decl_with_vis>(decl);
    // The name is made on first use and then kept in the declaration. Declarations without the
    // visibility part have no field for it: the language still gets its call, but the answer is
    // null.
    if (!v->assembler_name) lang_hooks.set_assembler_name_hook(decl);
    return v->assembler_name;
  }
  lang_hooks.set_assembler_name_hook(decl);
  return nullptr;
}

tree tree_context_of(tree node) {
  if (!node) return nullptr;
  if (isType(node)) return ty(node)->context;
  if (tree_is_decl(node)) return tree_as<tree_decl_minimal>(node)->context;
  return nullptr;
}

tree enclosing_function_decl(tree node) {
  if (!node || is_error_mark(node)) return nullptr;
  tree c;
  // For a function with a virtual table index the context is taken from its first parameter: the
  // type that parameter points to, in its main variant.
  if (tree_code_of(node) == tree_code::function_decl && tree_as<tree_function_decl>(node)->non_common.vindex) {
    tree args = ty(typeField(node))->values;
    tree first = args ? tree_as<tree_list>(args)->value : nullptr;
    c = first && typeField(first) ? ty(typeField(first))->main_variant : nullptr;
  } else {
    c = tree_context_of(node);
  }
  while (c && tree_code_of(c) != tree_code::function_decl) {
    // A block leads outwards through its supercontext, everything else through its context. A node
    // with no context of its own yields null and ends the climb.
    if (tree_code_of(c) == tree_code::block)
      c = tree_as<tree_block>(c)->supercontext;
    else
      c = tree_context_of(c);
  }
  return c;
}

tree field_bit_position(tree field) {
  return record_size_so_far_bits(tree_as<tree_field_decl>(field)->offset,
                                 tree_as<tree_field_decl>(field)->bit_offset);
}
tree field_byte_position(tree field) {
  return record_size_so_far_bytes(tree_as<tree_field_decl>(field)->offset,
                                  tree_as<tree_field_decl>(field)->bit_offset);
}
// For positions known to be constant. With a variable offset tree_low_cst reports a failure and
// the result is 0.
int64_t field_bit_position_host(tree field) { return tree_low_cst(field_bit_position(field), false); }
int64_t field_byte_position_host(tree field) { return tree_low_cst(field_byte_position(field), false); }

// Locations resolve through the preprocessor's line maps.
source_location_info decode_source_location(uint32_t location) {
  source_location_info info{};
  if (location == 0) return info;
  compiler_proper_state* st = current_compiler_proper_state();
  const glslpp_line_map* map =
      glslpp_line_maps_lookup(st ? st->preprocessor.lineMaps : nullptr, location);
  if (!map) return info;
  info.file = map->file;
  info.line = static_cast<int32_t>(glslpp_map_line_of(map, location));
  info.column = static_cast<int32_t>(glslpp_map_column_of(map, location));
  info.systemHeader = map->systemHeaderKind != 0;
  return info;
}

void set_expr_locus(tree expression, const uint32_t* location) {
  // The node must be an expression, as its type is not checked; set_expr_location_if_expr is the
  // variant for arbitrary nodes.
  tree_as<tree_exp>(expression)->locus = location ? *location : 0;
}
void set_expr_location_if_expr(tree node, uint32_t location) {
  if (node && tree_code_is_expression(tree_code_of(node))) tree_as<tree_exp>(node)->locus = location;
}

// ---- Lists.

tree make_tree_list_with_chain(tree purpose, tree value, tree chain) {
  tree t = make_tree_list(purpose, value);
  if (t) tcommon(t)->chain = chain;
  return t;
}

int32_t list_length(tree chain) {
  // A second pointer moves every other step; meeting it means a circle.
  int32_t n = 0;
  tree slow = chain;
  // In a circle the two pointers must meet. With three cells in a ring the fast one reaches the
  // slow one on the fifth step, which reports and returns 5. A plain chain is counted and the slow
  // pointer never catches up.
  for (tree t = chain; t;) {
    t = tcommon(t)->chain;
    ++n;
    if (n % 2 == 0) slow = tcommon(slow)->chain;
    if (t && t == slow) {
      fail(__LINE__, "list_length");
      return n;
    }
  }
  return n;
}

tree chain_last_node(tree chain) {
  if (!chain) return nullptr;
  while (tcommon(chain)->chain) chain = tcommon(chain)->chain;
  return chain;
}

tree chainon(tree first, tree second) {
  if (!first) return second;
  if (!second) return first;
  list_length(first);
  tree last = chain_last_node(first);
  list_length(second);
  // If the second chain already contains the last cell of the first, linking would close a circle.
  // The lists are then left as they are.
  for (tree t = second; t; t = tcommon(t)->chain)
    if (t == last) {
      fail(__LINE__, "chainon");
      return first;
    }
  tcommon(last)->chain = second;
  return first;
}

// Turns the links round in place. The pointer passed in afterwards refers to the last cell, so
// callers have to use the result.
tree reverse_tree_chain(tree chain) {
  tree prev = nullptr;
  while (chain) {
    tree next = tcommon(chain)->chain;
    tcommon(chain)->chain = prev;
    prev = chain;
    chain = next;
  }
  return prev;
}

tree list_find_purpose(tree purpose, tree list) {
  for (; list; list = tcommon(list)->chain)
    if (tree_as<tree_list>(list)->purpose == purpose) return list;
  return nullptr;
}

// ---- Attributes.

bool is_attribute_with_length_p(const char* text, size_t length, tree identifier) {
  const char* id = identifier_text(identifier);
  const size_t n = tree_as<tree_identifier>(identifier)->entry.length;
  if (n == length && memcmp(text, id, n) == 0) return true;
  // A plain name also matches its form with two underscores on each side. For text packed with
  // length 6, the identifier __packed__ has length 10 and the six characters in its middle are
  // compared.
  if (length == 0 || text[0] != '_') {
    return n == length + 4 && id[0] == '_' && id[1] == '_' && id[n - 1] == '_' && id[n - 2] == '_' &&
           memcmp(id + 2, text, length) == 0;
  }
  // A text that begins with an underscore has to be the complete form with two on each side. It
  // then matches the identifier without them, and the exact match was already tested above.
  if (length < 5 || text[1] != '_' || text[length - 1] != '_' || text[length - 2] != '_') {
    fail(__LINE__, "is_attribute_with_length_p");
    return false;
  }
  return length == n + 4 && memcmp(text + 2, id, n) == 0;
}

bool attribute_name_matches_p(const char* text, tree identifier) {
  if (!tree_is_identifier(identifier)) return false;
  return is_attribute_with_length_p(text, strlen(text), identifier);
}

tree lookup_attribute(const char* name, tree list) {
  const size_t length = strlen(name);
  for (; list; list = tcommon(list)->chain) {
    tree purpose = tree_as<tree_list>(list)->purpose;
    if (!tree_is_identifier(purpose)) {
      fail(__LINE__, "lookup_attribute");
      return nullptr;
    }
    // Returns the cell and not the value, so a caller can continue behind it to find further
    // attributes of the same name, as holdsAttribute does.
    if (is_attribute_with_length_p(name, length, purpose)) return list;
  }
  return nullptr;
}

namespace {
bool attributeArgumentsEqual(tree a, tree b) {
  if (a == b) return true;
  if (isList(a) && isList(b)) {
    for (; a && b; a = tcommon(a)->chain, b = tcommon(b)->chain)
      if (simple_cst_equal(tree_as<tree_list>(a)->value, tree_as<tree_list>(b)->value) != 1) return false;
    return !a && !b;
  }
  // An uncertain comparison (-1) counts as different.
  return simple_cst_equal(a, b) == 1;
}
// Whether `list` holds an attribute named like `cell` with equal arguments.
bool holdsAttribute(tree list, tree cell) {
  const char* name = identifier_text(tree_as<tree_list>(cell)->purpose);
  // An attribute may occur several times with different arguments, so every cell with the name is
  // tried.
  for (tree a = lookup_attribute(name, list); a; a = lookup_attribute(name, tcommon(a)->chain))
    if (attributeArgumentsEqual(tree_as<tree_list>(a)->value, tree_as<tree_list>(cell)->value)) return true;
  return false;
}
}  // namespace

bool attribute_list_contains_p(tree a, tree b) {
  if (a == b) return true;
  tree x = a, y = b;
  // Lists are often the same or share their beginning, and this pass settles those cheaply by
  // identity. From the first difference on, each remaining cell of b is looked for in the whole of
  // a.
  while (x && y && tree_as<tree_list>(x)->purpose == tree_as<tree_list>(y)->purpose &&
         tree_as<tree_list>(x)->value == tree_as<tree_list>(y)->value) {
    x = tcommon(x)->chain;
    y = tcommon(y)->chain;
  }
  if (!y) return true;
  for (; y; y = tcommon(y)->chain)
    if (!holdsAttribute(a, y)) return false;
  return true;
}

bool attribute_lists_equal_p(tree a, tree b) {
  // Containment both ways, so the order of the attributes and repeated cells make no difference.
  return attribute_list_contains_p(a, b) && attribute_list_contains_p(b, a);
}

tree merge_attribute_lists(tree a, tree b) {
  if (!a) return b;
  if (!b || attribute_list_contains_p(a, b)) return a;
  if (attribute_list_contains_p(b, a)) return b;
  // Starts from the longer list so that fewer cells have to be copied. Only missing attributes are
  // copied, and they go in front; neither input list is changed, as other types may share them.
  tree base = a, other = b;
  if (list_length(b) > list_length(a)) {
    base = b;
    other = a;
  }
  for (tree c = other; c; c = tcommon(c)->chain) {
    if (holdsAttribute(base, c)) continue;
    tree copy = copy_node_stat(c);
    if (!copy) break;
    tcommon(copy)->chain = base;
    base = copy;
  }
  return base;
}

// ==== Expression utilities.

namespace {
bool isHandledComponent(tree t) { return t && is_component_reference_code(tree_code_of(t)); }
bool declStaticOrExternal(tree d) {
  return tcommon(d)->static_flag || (tree_as<tree_decl_common>(d)->flags2 & kDeclExternal);
}
int opCount(tree t) { return kTreeCodeOperands[static_cast<int>(tree_code_of(t))]; }
// Completes a node made by build_nt, which leaves type and flags empty. The constant flag is not
// taken over.
void copyRefFlags(tree to, tree from) {
  tcommon(to)->type = typeField(from);
  tcommon(to)->readonly = tcommon(from)->readonly;
  tcommon(to)->side_effects = tcommon(from)->side_effects;
  tcommon(to)->volatile_flag = tcommon(from)->volatile_flag;
}
bool isNopOrConvert(tree t) {
  return t && (tree_code_of(t) == tree_code::nop_expr || tree_code_of(t) == tree_code::convert_expr);
}
}  // namespace

tree simple_arithmetic_core(tree e) {
  if (e && tree_code_of(e) == tree_code::non_lvalue_expr) e = tree_operand(e, 0);
  while (e) {
    const tree_code_class k = tree_code_class_of(tree_code_of(e));
    if (k == tree_code_class::unary) {
      e = tree_operand(e, 0);
    } else if (k == tree_code_class::binary) {
      // Looks through operations with one invariant side: for (x + 1) * 2 the core is x. If
      // neither side is invariant, the expression is its own core.
      if (tree_is_invariant(tree_operand(e, 1)))
        e = tree_operand(e, 0);
      else if (tree_is_invariant(tree_operand(e, 0)))
        e = tree_operand(e, 1);
      else
        break;
    } else {
      break;
    }
  }
  return e;
}

bool decl_address_is_invariant(tree d) {
  compiler_tree_band* b = current_tree_band();
  tree current = b ? b->currentFunctionDecl : nullptr;
  // A variable of the function being compiled has a fixed address for the duration of a call. Its
  // context is compared directly first, and only then is the chain of blocks climbed.
  auto local = [&]() {
    return current && (tree_as<tree_decl_minimal>(d)->context == current || enclosing_function_decl(d) == current);
  };
  switch (tree_code_of(d)) {
    case tree_code::function_decl:
    case tree_code::label_decl:
    case tree_code::parm_decl:
    case tree_code::result_decl: return true;
    case tree_code::var_decl:
      return declStaticOrExternal(d) ||
             ((tree_as<tree_var_decl>(d)->var_flags >> kVarTlsShift) & 7) > 1 || local();
    case tree_code::const_decl: return declStaticOrExternal(d) || local();
    default: return false;
  }
}

bool tree_is_invariant(tree e) {
  if (!e) return false;
  // Invariant means that a second evaluation gives the same value: a constant, or something
  // readonly that has no side-effects.
  if (tcommon(e)->constant || (tcommon(e)->readonly && !tcommon(e)->side_effects)) return true;
  const tree_code c = tree_code_of(e);
  if (c == tree_code::save_expr) return true;
  if (c != tree_code::addr_expr) return false;
  tree op = tree_operand(e, 0);
  for (; isHandledComponent(op); op = tree_operand(op, 0)) {
    const tree_code oc = tree_code_of(op);
    if (oc == tree_code::array_ref || oc == tree_code::array_range_ref) {
      // For an address to be invariant each index on the way has to be, and the optional operands
      // for lower bound and element size must be absent. Then the object at the end decides.
      if (!tree_is_invariant(tree_operand(op, 1)) || tree_operand(op, 2) || tree_operand(op, 3)) return false;
    } else if (oc == tree_code::component_ref) {
      if (tree_operand(op, 2)) return false;
    }
  }
  if (!op) return false;
  if (tree_code_class_of(tree_code_of(op)) == tree_code_class::constant) return true;
  return tree_is_decl(op) && decl_address_is_invariant(op);
}

tree make_save_expr(tree expression) {
  tree t = fold(expression);
  tree core = simple_arithmetic_core(t);
  if (is_error_mark(core)) return core;
  // Saving a value that cannot change is pointless. An expression with a placeholder must not be
  // wrapped, because tree_contains_placeholder does not look into a save_expr and the placeholder
  // would no longer be found.
  if (tree_is_invariant(core) || contains_placeholder(core)) return t;
  tree s = build1_stat(tree_code::save_expr, typeField(expression), t);
  if (s) tcommon(s)->side_effects = 1;
  return s;
}

tree stabilize_reference_1(tree e) {
  // The aim is an expression that can be evaluated twice with the same result. Parts that are
  // already invariant are returned as they are, and only what can vary or has side-effects is
  // saved.
  if (!e || tree_is_invariant(simple_arithmetic_core(e))) return e;
  const tree_code c = tree_code_of(e);
  tree result;
  switch (tree_code_class_of(c)) {
    case tree_code_class::constant: return e;
    case tree_code_class::unary:
      result = build_nt(c, stabilize_reference_1(tree_operand(e, 0)));
      break;
    case tree_code_class::binary:
      // Divisions and remainders are saved whole, so they are computed once. The test is a range
      // over the code numbers: these codes have to stay next to each other in the enumeration.
      if (c >= tree_code::trunc_div_expr && c <= tree_code::round_mod_expr) return make_save_expr(e);
      result = build_nt(c, stabilize_reference_1(tree_operand(e, 0)), stabilize_reference_1(tree_operand(e, 1)));
      break;
    case tree_code_class::exceptional:
    case tree_code_class::type:
    case tree_code_class::declaration:
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::statement:
    case tree_code_class::vl_exp:
    case tree_code_class::expression:
      return tcommon(e)->side_effects ? make_save_expr(e) : e;
    default: fail(__LINE__, "stabilize_reference_1"); return e;
  }
  if (result) copyRefFlags(result, e);
  return result;
}

tree make_stable_reference(tree r) {
  if (!r || is_error_mark(r)) return r;
  const tree_code c = tree_code_of(r);
  tree result;
  // Rebuilds the path to the object and keeps it a reference, while indexes and pointers along it
  // are saved. For a[i++] the array part remains and i++ is evaluated once, so that the result can
  // be both read and written.
  switch (c) {
    case tree_code::nop_expr:
    case tree_code::convert_expr:
    case tree_code::float_expr:
    case tree_code::fix_trunc_expr: result = build_nt(c, make_stable_reference(tree_operand(r, 0))); break;
    case tree_code::indirect_ref: result = build_nt(c, stabilize_reference_1(tree_operand(r, 0))); break;
    case tree_code::component_ref:
      result = build_nt(c, make_stable_reference(tree_operand(r, 0)), tree_operand(r, 1), nullptr);
      break;
    case tree_code::bit_field_ref:
      result = build_nt(c, make_stable_reference(tree_operand(r, 0)), stabilize_reference_1(tree_operand(r, 1)),
                        stabilize_reference_1(tree_operand(r, 2)));
      break;
    case tree_code::array_ref:
    case tree_code::array_range_ref:
      result = build_nt(c, make_stable_reference(tree_operand(r, 0)), stabilize_reference_1(tree_operand(r, 1)),
                        tree_operand(r, 2), tree_operand(r, 3));
      break;
    case tree_code::compound_expr: return stabilize_reference_1(r);
    // A plain declaration, for instance, names the same object each time and needs no rebuilding.
    default: return r;
  }
  if (result) copyRefFlags(result, r);
  return result;
}

tree static_storage_object(tree e) {
  if (!e) return nullptr;
  switch (tree_code_of(e)) {
    case tree_code::string_cst:
    case tree_code::function_decl:
    case tree_code::label_decl: return e;
    case tree_code::var_decl:
    case tree_code::const_decl: return declStaticOrExternal(e) ? e : nullptr;
    case tree_code::constructor: return tcommon(e)->static_flag ? e : nullptr;
    case tree_code::component_ref: {
      tree field = tree_operand(e, 1);
      if (!field || tree_code_of(field) != tree_code::field_decl)
        return lang_hooks.static_object_hook(e);
      // On a field this flag bit marks a bit-field, which has no address of its own.
      if (tree_as<tree_decl_common>(field)->flags2 & kDeclExternal) return nullptr;  // a bit-field
      return static_storage_object(tree_operand(e, 0));
    }
    case tree_code::indirect_ref:
    case tree_code::align_indirect_ref:
    case tree_code::misaligned_indirect_ref:
      // A constant pointer always leads to the same place, so the reference itself counts as the
      // static object.
      return tree_operand(e, 0) && tcommon(tree_operand(e, 0))->constant ? e : nullptr;
    case tree_code::array_ref:
    case tree_code::array_range_ref: {
      // The element's offset is known only if its size is constant and the index is an integer
      // constant; then the array decides.
      tree size = typeField(e) ? ty(typeField(e))->size : nullptr;
      if (size && tcommon(size)->constant && isIntCst(tree_operand(e, 1)))
        return static_storage_object(tree_operand(e, 0));
      return nullptr;
    }
    default: return nullptr;
  }
}

// The address rule: constant when the object is reached through constant
// indices from a static object, side-effects from the indices and the base.
void recompute_addr_expr_flags(tree address) {
  bool constant = true, sideEffects = false;
  auto update = [&](tree t) {
    if (!t) return;
    constant &= tcommon(t)->constant != 0;
    sideEffects |= tcommon(t)->side_effects != 0;
  };
  tree op = tree_operand(address, 0);
  for (; isHandledComponent(op); op = tree_operand(op, 0)) {
    const tree_code c = tree_code_of(op);
    if (c == tree_code::array_ref || c == tree_code::array_range_ref) {
      tree array = tree_operand(op, 0);
      // Operands 1 to 3 of an array reference are the index and the two optional ones. They count
      // only if the base really is an array.
      if (array && typeField(array) && tree_code_of(typeField(array)) == tree_code::array_type)
        for (int i = 1; i < 4; ++i) update(tree_operand(op, i));
    } else if (c == tree_code::component_ref) {
      tree field = tree_operand(op, 1);
      if (field && tree_code_of(field) == tree_code::field_decl) update(tree_operand(op, 2));
    } else if (c == tree_code::bit_field_ref) {
      update(tree_operand(op, 2));
    }
  }
  if (op) op = lang_hooks.expr_to_decl_hook(op);
  if (op) {
    const tree_code c = tree_code_of(op);
    if (c == tree_code::indirect_ref) {
      update(tree_operand(op, 0));
    } else if (tree_code_class_of(c) == tree_code_class::constant) {
    } else if (tree_is_decl(op)) {
      // A declaration contributes through its storage: only the address of a static object is a
      // constant. Its own side-effects flag is not asked, as taking the address does not read it.
      constant &= static_storage_object(op) != nullptr;
    } else {
      constant = false;
      sideEffects |= tcommon(op)->side_effects != 0;
    }
  }
  // Overwrites both flags, including the side-effects that build1_stat copied from the object
  // before calling this.
  tcommon(address)->constant = constant;
  tcommon(address)->side_effects = sideEffects;
}

bool tree_contains_placeholder(tree e) {
  if (!e) return false;
  const tree_code c = tree_code_of(e);
  if (c == tree_code::placeholder_expr) return true;
  if (c == tree_code::tree_list)
    return tree_contains_placeholder(tree_as<tree_list>(e)->value) ||
           tree_contains_placeholder(tcommon(e)->chain);
  switch (tree_code_class_of(c)) {
    case tree_code_class::reference: return contains_placeholder(tree_operand(e, 0));
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::expression:
      if (c == tree_code::cond_expr)
        return contains_placeholder(tree_operand(e, 0)) || contains_placeholder(tree_operand(e, 1)) ||
               contains_placeholder(tree_operand(e, 2));
      // Not searched: make_save_expr does not wrap expressions with placeholders. Of a compound
      // expression only the second operand counts, the one that gives its value.
      if (c == tree_code::save_expr) return false;
      if (c == tree_code::compound_expr) return contains_placeholder(tree_operand(e, 1));
      switch (opCount(e)) {
        case 1: return contains_placeholder(tree_operand(e, 0));
        case 2: return contains_placeholder(tree_operand(e, 0)) || contains_placeholder(tree_operand(e, 1));
        default: return false;
      }
    case tree_code_class::vl_exp:
      if (c == tree_code::call_expr) {
        const int32_t n = tree_operand_length(e);
        for (int32_t i = 3; i < n; ++i)
          if (contains_placeholder(tree_operand(e, i))) return true;
      }
      return false;
    default: return false;
  }
}

// A constant cannot contain a placeholder, which spares the walk for most sizes.
bool contains_placeholder(tree e) { return e && !tcommon(e)->constant && tree_contains_placeholder(e); }

tree substitute_placeholder_in_expr(tree e, tree object) {
  if (!e) return e;
  const tree_code c = tree_code_of(e);
  if (c == tree_code::placeholder_expr) {
    if (!object) return e;
    tree want = typeField(e) ? ty(typeField(e))->main_variant : nullptr;
    // Steps from an object to the object it is part of, through the first operand. For a compound
    // or conditional expression the way leads through operand 1.
    auto next = [](tree x) -> tree {
      const tree_code xc = tree_code_of(x);
      if (xc == tree_code::compound_expr || xc == tree_code::cond_expr) return tree_operand(x, 1);
      switch (tree_code_class_of(xc)) {
        case tree_code_class::reference:
        case tree_code_class::unary:
        case tree_code_class::binary:
        case tree_code_class::vl_exp:
        case tree_code_class::expression: return tree_operand(x, 0);
        default: return nullptr;
      }
    };
    // Looks first for an object on the path whose type is the wanted one, and only in a second
    // pass for a pointer to such an object, which is then dereferenced. If neither is there the
    // placeholder stays for a later substitution.
    for (tree x = object; x; x = next(x))
      if (typeField(x) && ty(typeField(x))->main_variant == want) return x;
    for (tree x = object; x; x = next(x)) {
      tree xt = typeField(x);
      if (xt && tree_code_of(xt) == tree_code::pointer_type && typeField(xt) &&
          ty(typeField(xt))->main_variant == want)
        return fold(build1_stat(tree_code::indirect_ref, want, x));
    }
    return e;
  }
  if (c == tree_code::tree_list) {
    tree v = substitute_placeholder_in_expr(tree_as<tree_list>(e)->value, object);
    tree ch = substitute_placeholder_in_expr(tcommon(e)->chain, object);
    // Unchanged parts are returned as the same nodes, here and for the expressions below. Nothing
    // is allocated when there was no placeholder, and callers can compare pointers to see whether
    // anything changed.
    if (v == tree_as<tree_list>(e)->value && ch == tcommon(e)->chain) return e;
    return make_tree_list_with_chain(tree_as<tree_list>(e)->purpose, v, ch);
  }
  switch (tree_code_class_of(c)) {
    case tree_code_class::exceptional:
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::statement:
    case tree_code_class::expression: {
      if (tree_code_class_of(c) == tree_code_class::exceptional) return e;
      const int n = opCount(e);
      if (n == 0) return e;
      if (n > 4) {
        fail(__LINE__, "substitute_placeholder_in_expr");
        return e;
      }
      tree ops[4] = {};
      bool changed = false;
      for (int i = 0; i < n; ++i) {
        tree o = tree_operand(e, i);
        ops[i] = o && !tcommon(o)->constant ? substitute_placeholder_in_expr(o, object) : o;
        changed |= ops[i] != o;
      }
      if (!changed) return e;
      switch (n) {
        case 1: return fold_or_build1(c, typeField(e), ops[0]);
        case 2: return fold_or_build2(c, typeField(e), ops[0], ops[1]);
        case 3: return fold_build3_stat(c, typeField(e), ops[0], ops[1], ops[2]);
        default: return fold(build4_stat(c, typeField(e), ops[0], ops[1], ops[2], ops[3]));
      }
    }
    case tree_code_class::vl_exp: {
      const int32_t n = tree_operand_length(e);
      tree copy = nullptr;
      for (int32_t i = 1; i < n; ++i) {
        tree o = tree_operand(e, i);
        tree s = o && !tcommon(o)->constant ? substitute_placeholder_in_expr(o, object) : o;
        if (s == o) continue;
        // The node is copied at the first changed operand only, so the original, which others may
        // use, stays as it is. Operand 0 is the count and is skipped.
        if (!copy) copy = copy_node_stat(e);
        if (!copy) return e;
        *tree_operand_slot(copy, i) = s;
      }
      return copy ? fold(copy) : e;
    }
    default: return e;
  }
}

bool tree_code_is_commutative(tree_code c) {
  switch (c) {
    case tree_code::plus_expr:
    case tree_code::mult_expr:
    case tree_code::min_expr:
    case tree_code::max_expr:
    case tree_code::bit_ior_expr:
    case tree_code::bit_xor_expr:
    case tree_code::bit_and_expr:
    case tree_code::truth_and_expr:
    case tree_code::truth_or_expr:
    case tree_code::truth_xor_expr:
    case tree_code::eq_expr:
    case tree_code::ne_expr: return true;
    default: return false;
  }
}

tree strip_widening_conversions(tree e, tree target) {
  tree et = typeField(e);
  // The precision that matters in the end. Widening steps can be dropped as long as the bits up to
  // this width are still determined by what remains.
  const uint32_t P = ty(target ? target : et)->precision;
  bool zeroExtend = target && target != et && ty(target)->precision > ty(et)->precision && isUnsigned(et);
  tree result = e;
  while (isNopOrConvert(e)) {
    tree op = tree_operand(e, 0);
    if (!op || !typeField(op) || tree_code_of(typeField(op)) == tree_code::vector_type) break;
    const int32_t change =
        static_cast<int32_t>(ty(typeField(e))->precision) - static_cast<int32_t>(ty(typeField(op))->precision);
    // A conversion that narrows below the final precision has cut off bits that would be visible,
    // so the search ends before it.
    if (change < 0 && ty(typeField(e))->precision < P) break;
    e = op;
    if (change > 0) {
      if (!(zeroExtend && ty(typeField(op))->precision < P)) result = op;
      // An unsigned operand is extended with zeros, and from there on the flag remembers it. A
      // later, narrower signed operand is then not accepted in its place, since its extension
      // would copy the sign.
      if ((zeroExtend || isNopOrConvert(op)) && isUnsigned(typeField(op))) {
        zeroExtend = true;
        result = op;
      }
    }
  }
  return result;
}

tree find_narrower_operand(tree e, int32_t* outUnsigned) {
  tree first = typeField(e);
  tree result = e;
  int32_t uns = 0;
  bool firstStep = true;
  auto integral = [](tree t) {
    const tree_code c = tree_code_of(t);
    return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
  };
  while (tree_code_of(e) == tree_code::nop_expr) {
    tree op = tree_operand(e, 0);
    const uint32_t pe = ty(typeField(e))->precision, po = ty(typeField(op))->precision;
    // A narrowing conversion loses bits, so nothing below it can stand for the value.
    if (po > pe) break;
    if (po == pe) {
      if (firstStep) uns = isUnsigned(typeField(e));
      if (integral(first) == integral(typeField(op))) result = op;
    } else {
      // A widening step fixes how the result has to be extended back. A further step is taken only
      // if its signedness agrees: for a signed char converted to short and then to int, both steps
      // are signed and the char is the result.
      const int32_t s = isUnsigned(typeField(op));
      if (!firstStep && s != uns) break;
      uns = s;
      result = op;
    }
    firstStep = false;
    e = op;
  }
  if (tree_code_of(e) == tree_code::component_ref) {
    const tree_code tc = tree_code_of(typeField(e));
    tree field = tree_operand(e, 1);
    tree fsize = tree_as<tree_decl_common>(field)->size;
    // A field can be narrower than the type it is read in. The reference is then converted to a
    // type of the field's width, provided its signedness agrees with the steps already removed.
    if (tc != tree_code::real_type && tc != tree_code::fixed_point_type && tree_fits_host_int_p(fsize, true)) {
      const uint64_t bits = icst(fsize)->low;
      const int32_t fu = isUnsigned(field);
      tree t = glsl_type_for_size(static_cast<uint32_t>(bits), fu);
      if (bits < ty(typeField(e))->precision && !(tree_as<tree_decl_common>(field)->flags2 & kDeclExternal) && t &&
          (firstStep || fu == uns)) {
        result = fold_convert(t, e);
        uns = fu;
      }
    }
  }
  if (outUnsigned) *outUnsigned = uns;
  return result;
}

tree get_callee_fndecl(tree call) {
  if (is_error_mark(call)) return call;
  if (!call || tree_code_of(call) != tree_code::call_expr) {
    fail(__LINE__, "get_callee_fndecl");
    return nullptr;
  }
  tree f = strip_nops(tree_operand(call, 1));
  // A function pointer that is a readonly, non-volatile variable with an initialiser cannot
  // change, so its initialiser is used in its place. Only the plain address of a function is
  // recognised after that; other calls give null.
  if (f && tree_is_decl(f) && tree_code_of(f) != tree_code::function_decl && tcommon(f)->readonly &&
      !tcommon(f)->volatile_flag && tree_code_has_part(tree_code_of(f), kDeclPartCommon) &&
      tree_as<tree_decl_common>(f)->initial)
    f = tree_as<tree_decl_common>(f)->initial;
  if (f && tree_code_of(f) == tree_code::addr_expr && tree_operand(f, 0) &&
      tree_code_of(tree_operand(f, 0)) == tree_code::function_decl)
    return tree_operand(f, 0);
  return nullptr;
}

bool decl_needs_memory_p(tree d) {
  if (tcommon(d)->addressable) return true;
  if (tree_code_of(d) != tree_code::result_decl || !typeField(d)) return false;
  // The target returns in memory a value of BLK mode over 8 bytes or of
  // unknown size.
  tree t = typeField(d);
  if (type_mode(t) != BLKmode) return false;
  const int64_t size = type_size_in_bytes(t);
  return size < 0 || size > 8;
}

tree call_expr_args_list(tree call) {
  tree list = nullptr;
  // Counts from the last operand down to 3 and puts each in front, so the list has the order of
  // the arguments. For 5 operands it takes 4 and then 3.
  for (int32_t i = tree_operand_length(call); i-- > 3;)
    list = make_tree_list_with_chain(nullptr, tree_operand(call, i), list);
  return list;
}

tree make_empty_statement() {
  return build1_stat(tree_code::nop_expr, global_tree(kTreeGlobalVoidType), global_tree(kTreeGlobalSizeZero));
}

tree* tree_block_slot(tree e) {
  if (!e || !tree_code_is_expression(tree_code_of(e))) {
    fail(__LINE__, "tree_block_slot");
    return nullptr;
  }
  return &tree_as<tree_exp>(e)->block;
}

const char* decl_name_text_of(tree e) {
  e = strip_nops(e);
  if (e && tree_code_of(e) == tree_code::addr_expr) e = tree_operand(e, 0);
  if (!e || !tree_is_decl(e) || !tree_as<tree_decl_minimal>(e)->name) return nullptr;
  return identifier_text(tree_as<tree_decl_minimal>(e)->name);
}

// ---- Tree walks.

tree tree_walk_type_fields(tree type, tree_walk_fn fn, void* data, pointer_set_table* visited,
                           tree_walk_lang_fn lang) {
  auto walk = [&](tree* slot) { return tree_walk_core(slot, fn, data, visited, lang); };
  tree r = nullptr;
  switch (tree_code_of(type)) {
    case tree_code::offset_type:
      if ((r = walk(&tcommon(type)->type))) return r;
      return walk(&ty(type)->max_value);
    case tree_code::pointer_type: {
      tree to = typeField(type);
      // Without a visited set a long chain of pointers could lead back to itself. From the third
      // pointer level on the walk continues with a set of its own.
      if (to && tree_code_of(to) == tree_code::pointer_type && typeField(to) &&
          tree_code_of(typeField(to)) == tree_code::pointer_type && !visited)
        return tree_walk_no_duplicates(&tcommon(type)->type, fn, data);
      return walk(&tcommon(type)->type);
    }
    case tree_code::array_type: {
      tree e = typeField(type);
      // For the same reason an element that is a pointer or offset type is skipped when no visited
      // set guards the walk.
      if (visited || !e ||
          (tree_code_of(e) != tree_code::pointer_type && tree_code_of(e) != tree_code::offset_type))
        if ((r = walk(&tcommon(type)->type))) return r;
      return walk(&ty(type)->values);
    }
    case tree_code::function_type:
      if ((r = walk(&tcommon(type)->type))) return r;
      for (tree a = ty(type)->values; a; a = tcommon(a)->chain)
        if ((r = walk(&tree_as<tree_list>(a)->value))) return r;
      return nullptr;
    default: return nullptr;
  }
}

tree tree_walk_core(tree* slot, tree_walk_fn fn, void* data, pointer_set_table* visited,
                    tree_walk_lang_fn lang) {
  // The last operand and the chain of a list are handled by moving slot and looping. Long lists
  // and deep right-hand nesting then need no stack; only the other operands recurse.
  for (;;) {
    if (!slot || !*slot) return nullptr;
    // A node seen before is skipped with all that hangs below it, and its callback is not called
    // again.
    if (visited && pointer_set_add(visited, *slot)) return nullptr;
    int walkSubtrees = 1;
    if (tree r = fn(slot, &walkSubtrees, data)) return r;
    // Read again, because the callback may have replaced the node through the slot. The walk goes
    // on in the new one.
    tree t = *slot;
    if (!t) return nullptr;
    const tree_code c = tree_code_of(t);
    if (!walkSubtrees) {
      // The callback can refuse the contents of a list cell, but the rest of the list is still
      // visited.
      if (c != tree_code::tree_list) return nullptr;
      slot = &tcommon(t)->chain;
      continue;
    }
    if (lang) {
      walkSubtrees = 1;
      if (tree r = lang(slot, &walkSubtrees, fn, data, visited)) return r;
      if (!walkSubtrees) return nullptr;
    }
    auto walk = [&](tree* s) -> tree {
      // Bounds the depth of the recursion. At the limit the subtree is passed over as if nothing
      // had been found in it.
      if (!tree_recursion_enter()) return nullptr;
      tree r = tree_walk_core(s, fn, data, visited, lang);
      tree_recursion_leave();
      return r;
    };
    switch (c) {
      case tree_code::error_mark:
      case tree_code::identifier_node:
      case tree_code::block:
      case tree_code::integer_cst:
      case tree_code::real_cst:
      case tree_code::fixed_cst:
      case tree_code::vector_cst:
      case tree_code::string_cst:
      case tree_code::field_decl:
      case tree_code::result_decl:
      case tree_code::placeholder_expr:
      case tree_code::ssa_name: return nullptr;
      case tree_code::tree_list:
        if (tree r = walk(&tree_as<tree_list>(t)->value)) return r;
        slot = &tcommon(t)->chain;
        continue;
      case tree_code::tree_vec:
        for (int32_t i = tree_as<tree_vec>(t)->length; i-- > 0;)
          if (tree r = walk(&tree_as<tree_vec>(t)->elements[i])) return r;
        return nullptr;
      case tree_code::constructor: {
        const uint32_t n = constructor_element_count(t);
        constructor_elt* e = constructor_elements(t);
        for (uint32_t i = 0; i < n; ++i)
          if (tree r = walk(&e[i].value)) return r;
        return nullptr;
      }
      case tree_code::save_expr: slot = tree_operand_slot(t, 0); continue;
      case tree_code::bind_expr:
        for (tree v = tree_operand(t, 0); v; v = tcommon(v)->chain) {
          // Variables are visited for their initialiser and sizes only, which lie in the common
          // part. The body, operand 1, follows in the loop.
          if (!tree_code_has_part(tree_code_of(v), kDeclPartCommon)) continue;
          tree_decl_common* d = tree_as<tree_decl_common>(v);
          if (tree r = walk(&d->initial)) return r;
          if (tree r = walk(&d->size)) return r;
          if (tree r = walk(&d->size_unit)) return r;
        }
        slot = tree_operand_slot(t, 1);
        continue;
      case tree_code::target_expr:
        // If operand 3 is the same node as operand 1 it is left out, so that without a visited set
        // it is not walked twice.
        if (tree_operand(t, 3) == tree_operand(t, 1)) {
          for (int i = 0; i < 2; ++i)
            if (tree r = walk(tree_operand_slot(t, i))) return r;
          slot = tree_operand_slot(t, 2);
        } else {
          for (int i = 0; i < 3; ++i)
            if (tree r = walk(tree_operand_slot(t, i))) return r;
          slot = tree_operand_slot(t, 3);
        }
        continue;
      case tree_code::statement_list:
        for (statement_list_element* e = stmt_list_head(t); e; e = e->next)
          if (tree r = walk(&e->stmt)) return r;
        return nullptr;
      case tree_code::decl_expr: {
        tree d = tree_operand(t, 0);
        // The place where a type is declared is where its sizes and bounds are walked. Elsewhere
        // the walk meets a type only through tree_walk_type_fields, which does not visit them.
        if (d && tree_code_of(d) == tree_code::type_decl && typeField(d) && !is_error_mark(typeField(d))) {
          tree* ts = &tcommon(d)->type;
          int sub = 1;
          if (tree r = fn(ts, &sub, data)) return r;
          if (!sub) return nullptr;
          tree type = *ts;
          if (tree r = tree_walk_type_fields(type, fn, data, visited, lang)) return r;
          const tree_code tc = tree_code_of(type);
          if (tc == tree_code::record_type || tc == tree_code::block_type) {
            for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
              if (tree_code_of(f) != tree_code::field_decl) continue;
              if (tree r = walk(&tree_as<tree_field_decl>(f)->offset)) return r;
              if (tree r = walk(&tree_as<tree_decl_common>(f)->size)) return r;
              if (tree r = walk(&tree_as<tree_decl_common>(f)->size_unit)) return r;
            }
          } else if (tc == tree_code::integer_type || tc == tree_code::enumeral_type ||
                     tc == tree_code::boolean_type || tc == tree_code::real_type) {
            if (tree r = walk(&ty(type)->min_value)) return r;
            if (tree r = walk(&ty(type)->max_value)) return r;
          }
          if (tree r = walk(&ty(type)->size)) return r;
          slot = &ty(type)->size_unit;
          continue;
        }
        [[fallthrough]];
      }
      default: {
        if (isType(t)) return tree_walk_type_fields(t, fn, data, visited, lang);
        if (!tree_code_is_expression(c)) return nullptr;
        const int32_t n = tree_operand_length(t);
        if (n == 0) return nullptr;
        for (int32_t i = 0; i < n - 1; ++i)
          if (tree r = walk(tree_operand_slot(t, i))) return r;
        slot = tree_operand_slot(t, n - 1);
        continue;
      }
    }
  }
}

tree tree_walk_no_duplicates(tree* slot, tree_walk_fn fn, void* data) {
  pointer_set_table* set = pointer_set_make();
  tree r = tree_walk_core(slot, fn, data, set, nullptr);
  pointer_set_release(set);
  return r;
}

bool decl_is_local_to_function(tree d, tree function) {
  if (!d || !tree_is_decl(d) || tree_as<tree_decl_minimal>(d)->context != function) return false;
  switch (tree_code_of(d)) {
    case tree_code::var_decl:
    // A static variable belongs to the function by name but exists once for the whole program, so
    // it does not count as local.
    case tree_code::parm_decl: return !tcommon(d)->static_flag;
    case tree_code::label_decl:
    case tree_code::result_decl: return true;
    default: return false;
  }
}

namespace {
struct variable_size_query {
  tree function;
};
tree localDeclFound(tree* slot, int* walkSubtrees, void* data) {
  tree t = *slot;
  // Types are not entered: the question is whether the size expression itself uses a local
  // variable.
  if (isType(t)) {
    *walkSubtrees = 0;
    return nullptr;
  }
  return decl_is_local_to_function(t, static_cast<variable_size_query*>(data)->function) ? t : nullptr;
}
}  // namespace

bool type_has_variable_size_p(tree type, tree function) {
  if (!type || is_error_mark(type)) return false;
  variable_size_query q{function};
  auto varies = [&](tree* slot) {
    // Constants are settled without a walk. Each search gets a fresh visited set, because a node
    // rejected in one expression must be looked at again in the next.
    return *slot && !tcommon(*slot)->constant && tree_walk_no_duplicates(slot, localDeclFound, &q);
  };
  if (varies(&ty(type)->size) || varies(&ty(type)->size_unit)) return true;
  switch (tree_code_of(type)) {
    case tree_code::integer_type:
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::real_type:
      return varies(&ty(type)->min_value) || varies(&ty(type)->max_value);
    // An array depends on its element type and on its index type, whose bounds are checked above.
    // Pointers are not followed, so a record that points to itself ends the recursion.
    case tree_code::array_type:
      return type_has_variable_size_p(typeField(type), function) ||
             type_has_variable_size_p(ty(type)->values, function);
    case tree_code::record_type:
    case tree_code::block_type:
      for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
        if (tree_code_of(f) != tree_code::field_decl) continue;
        if (varies(&tree_as<tree_field_decl>(f)->offset) || varies(&tree_as<tree_decl_common>(f)->size) ||
            type_has_variable_size_p(typeField(f), function))
          return true;
      }
      return false;
    default: return false;
  }
}

// ==== What the compile driver and the unit dump read of declarations,
// types and fields.

namespace {
bool hasCommonPart(tree d) { return tree_is_decl(d) && tree_code_has_part(tree_code_of(d), kDeclPartCommon); }
bool isField(tree f) { return f && tree_code_of(f) == tree_code::field_decl; }
tree nextField(tree f) {
  while (f && !isField(f)) f = tcommon(f)->chain;
  return f;
}
// A variable offset reads as 0, so a caller cannot tell it from a constant zero.
uint64_t constantLow(tree t) { return isIntCst(t) ? icst(t)->low : 0; }
}  // namespace

uint32_t tree_source_location(tree t) {
  if (!t) return 0;
  if (tree_is_decl(t)) return tree_as<tree_decl_minimal>(t)->locus;
  if (tree_code_is_expression(tree_code_of(t))) return tree_as<tree_exp>(t)->locus;
  return 0;
}
bool tree_decl_deferred_output(tree d) {
  return d && tree_code_of(d) == tree_code::var_decl && (tree_as<tree_var_decl>(d)->var_flags & kVarDeferOutput);
}
void tree_clear_decl_deferred_output(tree d) {
  if (d && tree_code_of(d) == tree_code::var_decl) tree_as<tree_var_decl>(d)->var_flags &= ~kVarDeferOutput;
}
tree tree_decl_size(tree d) { return hasCommonPart(d) ? tree_as<tree_decl_common>(d)->size : nullptr; }
tree tree_decl_initial(tree d) { return hasCommonPart(d) ? tree_as<tree_decl_common>(d)->initial : nullptr; }
bool tree_decl_written(tree d) { return d && tcommon(d)->asm_written; }
bool tree_decl_external(tree d) {
  // The same flag bit has another meaning on fields, where it marks a bit-field, so fields and
  // type declarations are excluded.
  return hasCommonPart(d) && (tree_as<tree_decl_common>(d)->flags2 & kDeclExternal) &&
         tree_code_of(d) != tree_code::field_decl && tree_code_of(d) != tree_code::type_decl;
}
bool tree_decl_static(tree d) { return d && tcommon(d)->static_flag; }
bool tree_decl_public(tree d) { return d && tcommon(d)->public_flag; }
void tree_set_decl_public(tree d) {
  if (d) tcommon(d)->public_flag = 1;
}
bool tree_decl_used(tree d) { return d && tcommon(d)->used; }
bool tree_decl_asm_name_referenced(tree d) {
  if (!d || !tree_code_has_part(tree_code_of(d), kDeclPartWithVisibility)) return false;
  tree name = tree_as<tree_decl_with_vis>(d)->assembler_name;
  // That a name is referenced is recorded on the identifier and not on the declaration, so all
  // declarations with the same assembler name share the answer.
  return name && tcommon(name)->static_flag;
}
bool tree_decl_comdat(tree) { return false; }  // the unit has no comdat groups
bool tree_decl_readonly(tree d) { return d && tcommon(d)->readonly; }
bool tree_decl_artificial(tree d) {
  return hasCommonPart(d) && (tree_as<tree_decl_common>(d)->flags1 & kDeclArtificial);
}
bool tree_decl_no_warning(tree d) { return d && tcommon(d)->no_warning; }
bool tree_decl_volatile(tree d) { return d && tcommon(d)->volatile_flag; }
bool tree_decl_register(tree d) {
  return d && (tree_code_of(d) == tree_code::var_decl || tree_code_of(d) == tree_code::parm_decl) &&
         (tree_as<tree_decl_common>(d)->flags2 & kDeclRegister);
}
const char* tree_decl_source_file(tree d) {
  const source_location_info info = decode_source_location(tree_source_location(d));
  return info.file ? info.file : "";
}
int32_t tree_decl_source_line(tree d) { return decode_source_location(tree_source_location(d)).line; }
tree tree_type_name(tree type) { return isType(type) ? ty(type)->name : nullptr; }
// The chain field of a type node holds its stub declaration and does not link it to further types.
tree tree_type_stub_decl(tree type) { return isType(type) ? tcommon(type)->chain : nullptr; }
tree tree_decl_type(tree d) { return tree_is_decl(d) ? typeField(d) : nullptr; }
const char* tree_decl_name_text(tree d) {
  tree name = tree_decl_name(d);
  // A nameless declaration gives null here, while identifier_text would give an empty string.
  return name ? identifier_text(name) : nullptr;
}

tree_type_kind tree_type_kind_of(tree type) {
  if (!isType(type)) return kTreeTypeOther;
  switch (tree_code_of(type)) {
    case tree_code::boolean_type: return kTreeTypeBoolean;
    case tree_code::enumeral_type:
    case tree_code::integer_type: return kTreeTypeInteger;
    case tree_code::real_type: return kTreeTypeReal;
    case tree_code::vector_type: return kTreeTypeVector;
    case tree_code::matrix_type: return kTreeTypeMatrix;
    case tree_code::sampler_type:
    case tree_code::image_type:
    case tree_code::imagebuffer_type: return kTreeTypeSampler;
    case tree_code::array_type: return kTreeTypeArray;
    case tree_code::record_type: return kTreeTypeStructure;
    case tree_code::block_type: return kTreeTypeBlock;
    default: return kTreeTypeOther;
  }
}
uint64_t tree_type_size_bytes(tree type) {
  if (!isType(type)) return 0;
  const int64_t n = type_size_in_bytes(type);
  // Unknown and variable sizes, which are negative here, come out as 0.
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}
tree tree_type_element(tree type) {
  switch (tree_type_kind_of(type)) {
    case kTreeTypeArray:
    case kTreeTypeVector:
    case kTreeTypeMatrix: return typeField(type);
    default: return nullptr;
  }
}
bool tree_type_unsigned(tree type) { return isType(type) && tcommon(type)->unsigned_flag; }
uint32_t tree_type_precision(tree type) { return isType(type) ? ty(type)->precision : 0; }
bool tree_type_is_double(tree type) {
  return isType(type) && tree_code_of(type) == tree_code::real_type && ty(type)->mode == DFmode;
}
uint32_t tree_type_components(tree type) {
  // For vectors the precision field is the number of components, so it is read as such only after
  // the kind has been checked; tree_type_columns does the same for matrices.
  return tree_type_kind_of(type) == kTreeTypeVector ? ty(type)->precision : 0;
}
uint32_t tree_type_columns(tree type) {
  return tree_type_kind_of(type) == kTreeTypeMatrix ? ty(type)->precision : 0;
}
tree tree_type_first_field(tree type) {
  const tree_type_kind k = tree_type_kind_of(type);
  return k == kTreeTypeStructure || k == kTreeTypeBlock ? nextField(ty(type)->values) : nullptr;
}
tree tree_field_next(tree field) { return field ? nextField(tcommon(field)->chain) : nullptr; }
uint64_t tree_field_byte_offset(tree field) {
  // Only the byte part of the position; what lies beyond it is in the bit offset, and both are
  // needed for the exact place.
  return isField(field) ? constantLow(tree_as<tree_field_decl>(field)->offset) : 0;
}
uint64_t tree_field_bit_offset(tree field) {
  return isField(field) ? constantLow(tree_as<tree_field_decl>(field)->bit_offset) : 0;
}
