// The variable pool: one node per global variable, hashed by the
// declaration's uid, and the output queue of the variables that are needed
// (first in, first out).
#include <cstddef>

#include <libiberty/hashtab.h>

#include "fe/cgraph.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Dereferences the current state without a check, so callers need a compiler state in place. The
// query functions that may run without one fetch the state themselves.
compiler_cgraph_band& band() { return current_compiler_proper_state()->cgraph; }

// Hash and equality both read just the uid of the declaration, so two tree pointers with the same
// uid share one node.
hashval_t hashNode(const void* p) {
  return static_cast<hashval_t>(tree_as<tree_decl_minimal>(static_cast<const variable_pool_node*>(p)->decl)->uid);
}
int eqNode(const void* a, const void* b) {
  return tree_as<tree_decl_minimal>(static_cast<const variable_pool_node*>(a)->decl)->uid ==
         tree_as<tree_decl_minimal>(static_cast<const variable_pool_node*>(b)->decl)->uid;
}

// Appends at the tail. A node must not be in the queue already: clearing its link would cut off
// whatever follows it. The callers ensure this through the flags.
void enqueue(variable_pool_node* node) {
  compiler_cgraph_band& b = band();
  node->nextQueued = nullptr;
  if (b.varpoolQueueTail) b.varpoolQueueTail->nextQueued = node;
  else b.varpoolQueue = node;
  b.varpoolQueueTail = node;
}

}  // namespace

// Finds or creates the node of a variable. A null tree, a non-declaration or a function is
// reported and answered with null, so callers that may pass one must test the result.
variable_pool_node* varpool_node(tree decl) {
  if (!decl || !tree_is_decl(decl) || tree_code_of(decl) == tree_code::function_decl) {
    report_internal_failure(kVarpoolSourceFile, __LINE__, "varpool_node");
    return nullptr;
  }
  compiler_cgraph_band& b = band();
  // The table is made on first use. It gets no delete callback because the varpoolNodes list is
  // what the nodes are freed through.
  if (!b.varpoolTable)
    b.varpoolTable = htab_create_alloc(10, hashNode, eqNode, nullptr, gc_alloc_cleared_array, gc_free_object);
  variable_pool_node key{};
  key.decl = decl;
  // INSERT claims the slot at once, so an empty one has to be filled before the next lookup. The
  // stack key serves the comparison alone and is not stored.
  void** slot = htab_find_slot_with_hash(b.varpoolTable, &key, hashNode(&key), INSERT);
  if (*slot) return static_cast<variable_pool_node*>(*slot);
  auto* node = static_cast<variable_pool_node*>(gc_alloc_cleared_object(sizeof(variable_pool_node)));
  node->decl = decl;
  node->order = b.order++;
  node->next = b.varpoolNodes;
  b.varpoolNodes = node;
  *slot = node;
  return node;
}

// With flag_toplevel_reorder set, a private, unreferenced, unmarked variable is not needed; with
// it clear, the last line keeps every variable.
bool varpool_node_is_needed(variable_pool_node* node, tree decl) {
  if (tree_decl_asm_name_referenced(decl)) return true;
  if (node->flags & kVarpoolNeeded) return true;
  const compiler_optimisation_words& w = current_compiler_proper_state()->options.words;
  if (tree_decl_public(decl) && !w.flag_whole_program && !tree_decl_external(decl)) return true;
  if (w.flag_toplevel_reorder) return false;
  return true;
}

// Queues a node on its first marking after finalization. The flag is set last because the test
// above reads its old value; on an unfinalized node it is merely remembered for
// varpool_finalize_variable.
void varpool_mark_node_needed(variable_pool_node* node) {
  if ((node->flags & kVarpoolFinalized) && !(node->flags & kVarpoolNeeded) && !tcommon(node->decl)->asm_written)
    enqueue(node);
  node->flags |= kVarpoolNeeded;
}

void varpool_finalize_variable(tree decl) {
  variable_pool_node* node = varpool_node(decl);
  if (!node || (node->flags & kVarpoolFinalized)) return;
  // A node marked before it was finalized is queued here. The marking call below then finds
  // kVarpoolNeeded set and does not queue it a second time.
  if (node->flags & kVarpoolNeeded) enqueue(node);
  node->flags |= kVarpoolFinalized;
  if (varpool_node_is_needed(node, decl) || (tree_decl_public(decl) && !tree_decl_external(decl)))
    varpool_mark_node_needed(node);
}

// Unlinks the nodes but keeps their flags, so marking a cleared node again does not bring it back
// into the queue.
void varpool_clear_queue() {
  compiler_cgraph_band& b = band();
  for (variable_pool_node* n = b.varpoolQueue; n;) {
    variable_pool_node* next = n->nextQueued;
    n->nextQueued = nullptr;
    n = next;
  }
  b.varpoolQueue = b.varpoolQueueTail = nullptr;
}

variable_pool_node* varpool_first_queued() { return band().varpoolQueue; }

// The compile driver's questions about a declaration's node: none when it
// has not received one.
variable_pool_node* varpool_node_of(tree d) {
  // A pure lookup: unlike varpool_node it creates neither table nor node, and it tolerates a
  // missing state.
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !d || !st->cgraph.varpoolTable) return nullptr;
  variable_pool_node key{};
  key.decl = d;
  return static_cast<variable_pool_node*>(htab_find_with_hash(st->cgraph.varpoolTable, &key, hashNode(&key)));
}
bool varpool_node_finalized(variable_pool_node* node) { return node && (node->flags & kVarpoolFinalized); }
bool varpool_node_is_alias(variable_pool_node*) { return false; }  // the pool makes no aliases
bool varpool_node_needed(variable_pool_node* node) { return node && (node->flags & kVarpoolNeeded); }

void varpool_module_reset() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_cgraph_band& b = st->cgraph;
  if (b.varpoolTable) htab_delete(b.varpoolTable);
  b.varpoolTable = nullptr;
  // Nodes are freed through the creation list, which holds queued and unqueued ones alike. The
  // queue pointers are dropped afterwards because they would point into freed nodes.
  for (variable_pool_node* n = b.varpoolNodes; n;) {
    variable_pool_node* next = n->next;
    gc_free_object(n);
    n = next;
  }
  b.varpoolNodes = nullptr;
  b.varpoolQueue = b.varpoolQueueTail = nullptr;
}

namespace {
constexpr uint32_t kVarParserMark = 1u << 23;
}
bool decl_parser_mark(tree decl) {
  return decl && tree_code_of(decl) == tree_code::var_decl && (tree_as<tree_var_decl>(decl)->var_flags & kVarParserMark);
}
void set_decl_parser_mark(tree decl, bool marked) {
  if (!decl || tree_code_of(decl) != tree_code::var_decl) return;
  uint32_t& f = tree_as<tree_var_decl>(decl)->var_flags;
  f = marked ? (f | kVarParserMark) : (f & ~kVarParserMark);
}
