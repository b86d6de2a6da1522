// The compile unit's road through the middle: lowering of every finalized
// function (the last defined first), the output of functions and variables
// in their common order, and the per-function pass sequence from the
// lowered body to the function's dump.
#include <cstdio>

#include "fe/cgraph.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/langhooks.h"
#include "fe/recog.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

compiler_cgraph_band& band() { return current_compiler_proper_state()->cgraph; }
const cgraph_host_hooks* host() { return band().host; }

void fail(int line, const char* function) { report_internal_failure(kCgraphunitSourceFile, line, function); }

bool errorsCounted() {
  const diagnostic_state* d = current_compiler_proper_state()->diagnostics.current;
  return d && (d->counts[kDiagnosticError] || d->counts[kDiagnosticSorry]);
}

// One entry of the order array.
struct order_entry {
  int32_t kind;  // 0 empty, 1 function, 2 variable
  void* node;
};

// Clears the body of a function whose output is finished.
void discardBody(tree decl) {
  tree_as<tree_function_decl>(decl)->saved_function = nullptr;
  tree_as<tree_decl_common>(decl)->initial = error_mark_node();
}

void expandFunction(call_graph_node* node) {
  tree decl = node->decl;
  if (const cgraph_host_hooks* h = host(); h && h->finishCurrentUnit) h->finishCurrentUnit(decl);
  if (!(node->flags & kCgraphAnalyzed)) {
    fail(__LINE__, "cgraph_expand_function");
    return;
  }
  if (lang_hooks.before_expand_hook) lang_hooks.before_expand_hook(decl);
  tree_rest_of_compilation(decl);
  if (!tcommon(decl)->asm_written) {
    fail(__LINE__, "cgraph_expand_function");
    return;
  }
  current_compiler_proper_state()->trees.currentFunctionDecl = nullptr;
  discardBody(decl);
}

}  // namespace

void cgraph_analyze_functions() {
  compiler_proper_state* st = current_compiler_proper_state();
  compiler_cgraph_band& b = st->cgraph;
  while (call_graph_node* node = b.queue) {
    b.queue = node->nextQueued;
    node->nextQueued = nullptr;
    if (!(node->flags & kCgraphReachable) || (node->flags & kCgraphLowered)) {
      fail(__LINE__, "cgraph_analyze_functions");
      return;
    }
    st->trees.currentFunctionDecl = node->decl;
    push_cfun(function_record_of(node->decl));
    lower_function_body();
    node->flags |= kCgraphAnalyzed | kCgraphLowered;
    pop_cfun();
    st->trees.currentFunctionDecl = nullptr;
  }
}

void cgraph_ensure_analyzed() {
  if (!errorsCounted()) cgraph_analyze_functions();
}

int32_t cgraph_compile_unit() {
  if (errorsCounted()) return 0;
  cgraph_analyze_functions();
  const cgraph_host_hooks* h = host();
  if (current_compiler_proper_state()->options.memoryReport) {
    fputs("Memory consumption before IPA\n", stderr);
    if (h && h->reportMemoryUse) h->reportMemoryUse();
  }
  // A host without its own answer is quiet, as every compile is.
  if (h && h->quiet && !h->quiet()) fputs("Performing interprocedural optimizations\n", stderr);
  band().globalInfoReady = 1;
  cgraph_output_in_order();
  return 0;
}

void cgraph_output_in_order() {
  compiler_cgraph_band& b = band();
  const int32_t n = b.order;
  auto* entries = static_cast<order_entry*>(gc_alloc_cleared_object(sizeof(order_entry) * size_t(n > 0 ? n : 1)));
  for (call_graph_node* node = b.nodes; node; node = node->next) {
    if (node->order < 0 || node->order >= n || entries[node->order].kind != 0) {
      fail(__LINE__, "cgraph_output_in_order");
      return;
    }
    entries[node->order] = {1, node};
  }
  const cgraph_host_hooks* h = host();
  for (variable_pool_node* node = varpool_first_queued(); node; node = node->nextQueued) {
    if (node->order < 0 || node->order >= n || entries[node->order].kind != 0) {
      fail(__LINE__, "cgraph_output_in_order");
      return;
    }
    entries[node->order] = {2, node};
    // The declarations the parser made from the shader text carry its mark.
    tree decl = node->decl;
    if (tree_code_of(decl) == tree_code::var_decl && decl_parser_mark(decl) && h && h->dumpSymbol)
      h->dumpSymbol(decl);
  }
  varpool_clear_queue();
  if (h && h->dumpVariables) h->dumpVariables(b.nodes);
  for (int32_t i = 0; i < n; ++i) {
    switch (entries[i].kind) {
      case 0:
      case 2: break;
      case 1: expandFunction(static_cast<call_graph_node*>(entries[i].node)); break;
      default: fail(__LINE__, "cgraph_output_in_order"); return;
    }
  }
  gc_free_object(entries);
  if (h && h->dumpUnit) h->dumpUnit(b.nodes);
}

void tree_rest_of_compilation(tree decl) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st->cgraph.globalInfoReady) {
    fail(__LINE__, "tree_rest_of_compilation");
    return;
  }
  call_graph_node* node = cgraph_node(decl);
  st->trees.currentFunctionDecl = decl;
  const uint32_t savedLocation = st->diagnostics.inputLocation;
  st->diagnostics.inputLocation = tree_as<tree_decl_minimal>(decl)->locus;
  begin_function_expansion(decl);
  if (function_record* r = current_function_record()) r->flags1 |= kRecordFlags1ExpansionBegun;
  st->trees.gimpleForm = 1;
  expand_function_to_rtl();
  st->trees.gimpleForm = 0;
  rtl_indexed_component_transformation();
  const cgraph_host_hooks* h = st->cgraph.host;
  if (node) node->dump = h && h->dumpFunction ? h->dumpFunction(fetch_first_insn(), st->trees.currentFunctionDecl) : nullptr;
  free_after_function_output();
  switch_current_function(nullptr);
  if (!function_record_of(decl) && node && !node->origin && tree_as<tree_decl_common>(decl)->initial)
    tree_as<tree_decl_common>(decl)->initial = error_mark_node();
  st->diagnostics.inputLocation = savedLocation;
}
