// The call graph: one node per function declaration, hashed by the
// declaration's uid, kept on the unit's node list (newest first) and queued
// for lowering when it becomes reachable.
#include <cstddef>

#include <libiberty/hashtab.h>

#include "fe/cgraph.h"
#include "fe/function_record.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

compiler_cgraph_band& band() { return current_compiler_proper_state()->cgraph; }

void fail(int line, const char* function) { report_internal_failure(kCgraphSourceFile, line, function); }

hashval_t hashNode(const void* p) {
  return static_cast<hashval_t>(tree_as<tree_decl_minimal>(static_cast<const call_graph_node*>(p)->decl)->uid);
}
int eqNode(const void* a, const void* b) {
  return tree_as<tree_decl_minimal>(static_cast<const call_graph_node*>(a)->decl)->uid ==
         tree_as<tree_decl_minimal>(static_cast<const call_graph_node*>(b)->decl)->uid;
}

}  // namespace

call_graph_node* cgraph_node(tree decl) {
  if (!decl || tree_code_of(decl) != tree_code::function_decl) {
    fail(__LINE__, "cgraph_node");
    return nullptr;
  }
  compiler_cgraph_band& b = band();
  if (!b.nodeTable) b.nodeTable = htab_create_alloc(10, hashNode, eqNode, nullptr, gc_alloc_cleared_array, gc_free_object);
  call_graph_node key{};
  key.decl = decl;
  const hashval_t hash = hashNode(&key);
  void** slot = htab_find_slot_with_hash(b.nodeTable, &key, hash, INSERT);
  if (*slot) return static_cast<call_graph_node*>(*slot);
  auto* node = static_cast<call_graph_node*>(gc_alloc_cleared_object(sizeof(call_graph_node)));
  node->decl = decl;
  node->order = b.order++;
  node->next = b.nodes;
  if (b.nodes) b.nodes->previous = node;
  b.nodes = node;
  *slot = node;
  tree context = tree_as<tree_decl_minimal>(decl)->context;
  if (context && tree_code_of(context) == tree_code::function_decl) {
    call_graph_node* origin = cgraph_node(context);
    node->origin = origin;
    node->nextNested = origin->nested;
    origin->nested = node;
  }
  return node;
}

void cgraph_mark_reachable_node(call_graph_node* node) {
  if (!node || (node->flags & kCgraphReachable) || !(node->localFlags & kCgraphFinalized)) return;
  compiler_cgraph_band& b = band();
  node->flags |= kCgraphReachable;
  if (b.globalInfoReady) {
    fail(__LINE__, "cgraph_mark_reachable_node");
    return;
  }
  node->nextQueued = b.queue;
  b.queue = node;
}

void cgraph_finalize_function(tree decl) {
  call_graph_node* node = cgraph_node(decl);
  if (!node) return;
  node->localFlags |= kCgraphFinalized;
  if (node->nested) {
    fail(__LINE__, "cgraph_finalize_function");
    return;
  }
  node->flags |= kCgraphNeeded;
  cgraph_mark_reachable_node(node);
  const cgraph_host_hooks* host = band().host;
  if (host && host->warnUnusedParameters && host->warnUnusedParameters()) warn_unused_parameters(decl);
}

bool cgraph_global_info_ready() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st && st->cgraph.globalInfoReady;
}
call_graph_node* cgraph_first_function() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->cgraph.nodes : nullptr;
}
call_graph_node* cgraph_next_function(call_graph_node* node) { return node ? node->next : nullptr; }
tree cgraph_node_decl(call_graph_node* node) { return node ? node->decl : nullptr; }
rtl_function_dump* cgraph_node_dump(call_graph_node* node) { return node ? node->dump : nullptr; }
void cgraph_node_set_dump(call_graph_node* node, rtl_function_dump* dump) {
  if (node) node->dump = dump;
}

void cgraph_module_reset() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_cgraph_band& b = st->cgraph;
  if (b.nodeTable) htab_delete(b.nodeTable);
  b.nodeTable = nullptr;
  for (call_graph_node* n = b.nodes; n;) {
    call_graph_node* next = n->next;
    gc_free_object(n);
    n = next;
  }
  b.nodes = nullptr;
  b.queue = nullptr;
  b.order = 0;
  b.globalInfoReady = 0;
}
