// The interference graph of the current register class: node i stands for
// web i. A dense symmetric bit matrix with incrementally kept degrees, the
// node operations the colouring and the spillers use, and the build that
// derives the edges from the program (liveness at each definition, the
// order in which an instruction produces its components, issue groups,
// indexed output writes, fixed registers, hull control points and the
// latency of long-running loads).
#pragma once

#include <cstdint>
#include <cstring>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Bits of ScGraphNode::state.
inline constexpr uint8_t kScNodeRemoved = 1u << 0;        // simplified, or taken out of the graph
inline constexpr uint8_t kScNodeSpilled = 1u << 1;        // no colour found
inline constexpr uint8_t kScNodeFlaggedDef = 1u << 2;     // a value is defined under the definition flag

// The fixed predicate that interferes with nothing.
inline constexpr uint32_t kScFreePredicateId = 6144;

// The latency mark the graph build leaves on readers of a long-latency
// result (ScInstruction::markFlags), and the interpolation-pairing mark of
// ScInstruction::groupFlags.
inline constexpr uint8_t kScMarkLatency = 1u << 6;
inline constexpr uint8_t kScGroupInterpolationPair = 1u << 3;

struct ScGraphNode {
  uint32_t degree;      // interfering nodes still in the graph (the row's population count)
  uint8_t state;        // kScNode*
  uint32_t registerId;  // id of the web's first value
  int32_t colour;       // -1 none; temporaries: register = colour / 4, component = colour % 4
  uint32_t web;         // the web number (the web's `node` holds this node's index)
  uint32_t spillCost;   // 0xFFFFFFFF: the highest cost
  uint32_t valueFlags;  // copy of the representative value's flags
  uint16_t group;       // the representative value's group
};

struct ScInterferenceGraph {
  ScGraphNode* nodes;      // capacity entries
  uint32_t* matrix;        // capacity rows of ceil(capacity / 32) words; bit j of row i: i, j interfere
  uint32_t* colouredSet;   // ceil(capacity / 32) words; bit i: node i coloured in this select phase
  uint32_t capacity;       // twice the web count
  uint32_t nodeCount;      // the class's web count; nodes 0 .. nodeCount - 1 are used
  uint32_t vectorWebs;     // copied from the class tables
  uint32_t fixedWebs;
  uint32_t arrayWebs;
  uint32_t spilledCount;   // written by the colouring
  // During a colouring: the vector nodes of each group by component (-1
  // none), groupMemberCount groups; null otherwise.
  const int32_t (*groupMembers)[4];
  uint32_t groupMemberCount;
};

// Words of one matrix row (and of a node set).
inline uint32_t scGraphRowWords(const ScInterferenceGraph* graph) {
  return (graph->capacity + 31) / 32;
}
// The matrix block holds, in the rowWords words before row 0, a mark for
// every row that has been zeroed since the matrix was last cleared: a row
// without its mark holds no edges whatever its memory says, so rows never
// reached are never touched. Row n of `matrix`, zeroed and marked when it is
// first reached.
inline uint32_t* scGraphMatrixRow(uint32_t* matrix, uint32_t rowWords, uint32_t n) {
  uint32_t* marks = matrix - rowWords;
  uint32_t* row = matrix + static_cast<size_t>(n) * rowWords;
  if (!(marks[n / 32] >> (n % 32) & 1)) {
    memset(row, 0, static_cast<size_t>(rowWords) * 4);
    marks[n / 32] |= 1u << (n % 32);
  }
  return row;
}
// Row n of the matrix.
inline uint32_t* scGraphRow(const ScInterferenceGraph* graph, uint32_t n) {
  return scGraphMatrixRow(graph->matrix, scGraphRowWords(graph), n);
}

// capacity := 2 x nodeCount; allocates the node array, the matrix and the
// coloured set: no edges, nodes and set zeroed. 0, or kScOutOfMemory with nothing left allocated.
uint32_t scAllocInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph);
// Frees the matrix, the node array and the coloured set; returns 0.
uint32_t scFreeInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph);

// Sets (set 1) or clears (set 0) the edge a-b; the degrees follow when the
// bit changes. a == b does nothing.
void scSetInterference(ScInterferenceGraph* graph, uint32_t a, uint32_t b, uint32_t set);
// 1 when a and b interfere.
uint32_t scTestInterference(const ScInterferenceGraph* graph, uint32_t a, uint32_t b);
// Node n interferes with every node of `liveNodes` (n itself excepted);
// each new edge raises both degrees. `matrix` is a graph's matrix.
void scInterfereWithLiveSet(ScGraphNode* nodes, uint32_t* matrix, uint32_t* liveNodes,
                            uint32_t rowWords, uint32_t n);
// Takes n out of the graph: its edges go (the neighbours' degrees drop), it
// is marked removed and its degree is 0.
void scRemoveGraphNode(ScInterferenceGraph* graph, uint32_t n);
// Marks n coloured in the current select phase.
void scMarkNodeColoured(ScInterferenceGraph* graph, uint32_t n);
// out[p]: the vector-member node of `group` whose component is p (the last
// in index order), -1 where none.
void scFindGroupNodes(const ScInterferenceGraph* graph, uint32_t group, int32_t out[4]);

// Clears the matrix and adds every edge of the current class. The nodes
// (their webs, flags and groups) are set up by the caller. 0, or
// kScOutOfMemory when a scratch set cannot be allocated.
uint32_t scBuildInterferenceGraph(ScCompileState* state, ScInterferenceGraph* graph);

// 1 when a value that `instr` writes is read in block `block` of its phase;
// in its own block only reads after it count.
uint32_t scValueUsedInBlock(ScCompileState* state, const ScInstruction* instr, int32_t block);
// The earliest reader in block `block` of a value that `instr` writes; null
// when there is none.
ScInstruction* scFirstUseInBlock(ScCompileState* state, const ScInstruction* instr, int32_t block);
// The node of `value` interferes with the nodes of the values written by
// the instructions from `first` up to (not including) `end` whose
// destination has the register type of `instr`'s destination.
void scInterfereWithBlockDefs(ScCompileState* state, ScInterferenceGraph* graph,
                              ScInstruction* first, ScInstruction* end, const ScInstruction* instr,
                              uint32_t value);
// From block `block` of the phase whose blocks are `blocks` (visited marks
// cleared by the caller): the node of `value` interferes with everything
// written on every path up to the first read of a value `instr` writes.
void scInterfereUntilFirstUse(ScCompileState* state, ScInterferenceGraph* graph, ScBlock* blocks,
                              int32_t block, const ScInstruction* instr, uint32_t value);
