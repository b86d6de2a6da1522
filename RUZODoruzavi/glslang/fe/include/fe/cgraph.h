// The compile unit's registries: the call graph (one node per function
// definition) and the variable pool (one node per global variable), the
// order in which they are output and the per-function pass sequence.
#pragma once

#include <cstdint>

#include "fe/infrastructure.h"

struct rtx_def;
struct rtl_function_dump;

struct call_graph_node {
  tree decl;
  call_graph_node* next;
  call_graph_node* previous;
  call_graph_node* origin;
  call_graph_node* nested;
  call_graph_node* nextNested;
  call_graph_node* nextQueued;
  uint8_t localFlags;  // kCgraphFinalized
  int32_t order;
  uint8_t flags;  // kCgraphNeeded ...
  rtl_function_dump* dump;
};
inline constexpr uint8_t kCgraphFinalized = 4;  // local flags
inline constexpr uint8_t kCgraphNeeded = 1;
inline constexpr uint8_t kCgraphReachable = 4;
inline constexpr uint8_t kCgraphAnalyzed = 8;
inline constexpr uint8_t kCgraphLowered = 16;

struct variable_pool_node {
  tree decl;
  variable_pool_node* next;
  variable_pool_node* nextQueued;
  int32_t order;
  uint8_t flags;  // kVarpoolNeeded, kVarpoolFinalized
};
inline constexpr uint8_t kVarpoolNeeded = 1;
inline constexpr uint8_t kVarpoolFinalized = 8;

// What the unit's output calls of the code generation above the compiler
// proper: the symbol and function dumps, the unit's packing, the
// function-start note, the memory report and the unused-parameter switch.
// The host installs it when the thread's record is made; a missing entry
// does nothing.
struct cgraph_host_hooks {
  int32_t (*dumpSymbol)(tree decl);
  void (*dumpVariables)(call_graph_node* functions);
  rtl_function_dump* (*dumpFunction)(rtx_def* chain, tree decl);
  bool (*dumpUnit)(call_graph_node* functions);
  void (*finishCurrentUnit)(tree decl);
  void (*reportMemoryUse)();
  bool (*warnUnusedParameters)();
  bool (*quiet)();  // null: quiet
};

struct htab;
struct compiler_cgraph_band {
  htab* nodeTable;
  call_graph_node* nodes;  // newest first
  call_graph_node* queue;  // last queued first
  int32_t order;           // shared with the variable pool
  uint8_t globalInfoReady;
  htab* varpoolTable;
  variable_pool_node* varpoolNodes;  // newest first
  variable_pool_node* varpoolQueue;
  variable_pool_node* varpoolQueueTail;
  const cgraph_host_hooks* host;  // kept across compiles
};

call_graph_node* cgraph_node(tree decl);
void cgraph_finalize_function(tree decl);
void cgraph_mark_reachable_node(call_graph_node* node);
void cgraph_ensure_analyzed();
void cgraph_analyze_functions();
int32_t cgraph_compile_unit();
void cgraph_output_in_order();
void tree_rest_of_compilation(tree decl);

variable_pool_node* varpool_node(tree decl);
void varpool_finalize_variable(tree decl);
bool varpool_node_is_needed(variable_pool_node* node, tree decl);
void varpool_mark_node_needed(variable_pool_node* node);
void varpool_clear_queue();
// The first node of the output queue (queue order).
variable_pool_node* varpool_first_queued();

// The mark the declaration parser sets on every variable it makes from the
// shader text (built-in variables carry none): their symbols are dumped as
// soon as the variables are output.
bool decl_parser_mark(tree decl);
void set_decl_parser_mark(tree decl, bool marked);

inline constexpr const char kCgraphSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Graph";
inline constexpr const char kCgraphunitSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Graphunit";
inline constexpr const char kVarpoolSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Varpool";
