// The interference graph of the current register class: node i stands for
// web i. A symmetric bit matrix kept by its used words, with incrementally
// kept degrees, the node operations the colouring and the spillers use, and
// the build that derives the edges from the program (liveness at each
// definition, the order in which an instruction produces its components,
// issue groups, indexed output writes, fixed registers, hull control points
// and the latency of long-running loads).
#pragma once

#include <cstdint>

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

// One word of a matrix row: the bits of nodes 32 x index to 32 x index + 31
// that interfere with node `row`.
struct ScMatrixWord {
  uint32_t row;
  uint32_t index;
  uint32_t bits;
  uint32_t next;  // the row's next word, kScNone after its last
};

// The symmetric interference matrix, kept by its words that have held an
// edge: a row costs the words its neighbours fall in, not the node count.
// Each row chains its words; a hash of (row, index) finds one word. Words
// whose bits were cleared stay until the matrix is cleared. A word that
// cannot be added for lack of memory marks the matrix `lost`.
struct ScInterferenceMatrix {
  ScHost* host;
  uint32_t* rowFirst;    // per node: its row's first word, kScNone when none
  ScMatrixWord* words;   // wordCount used of wordCapacity
  uint32_t wordCount;
  uint32_t wordCapacity;
  uint32_t* slots;       // slotMask + 1 slots: word index + 1, 0 when empty
  uint32_t slotMask;
  uint32_t rows;         // the graph's capacity
  uint32_t lost;
};

struct ScInterferenceGraph {
  ScGraphNode* nodes;      // capacity entries
  ScInterferenceMatrix* matrix;  // rows i, bit j: nodes i and j interfere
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

// Words of a node set (ceil(capacity / 32)).
inline uint32_t scGraphRowWords(const ScInterferenceGraph* graph) {
  return (graph->capacity + 31) / 32;
}

// Calls f(index, bits) for every word of row n that has held an edge (its
// bits may be 0), in no particular order.
template <typename F>
void scForEachRowWord(const ScInterferenceGraph* graph, uint32_t n, F&& f) {
  const ScInterferenceMatrix* m = graph->matrix;
  if (!m || n >= m->rows) return;
  for (uint32_t k = m->rowFirst[n]; k != kScNone; k = m->words[k].next)
    f(m->words[k].index, m->words[k].bits);
}
// Calls f(j) for every node j that interferes with n, in no particular order.
template <typename F>
void scForEachNeighbour(const ScInterferenceGraph* graph, uint32_t n, F&& f) {
  scForEachRowWord(graph, n, [&](uint32_t index, uint32_t bits) {
    for (; bits; bits &= bits - 1) f(32 * index + uint32_t(__builtin_ctz(bits)));
  });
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
void scInterfereWithLiveSet(ScGraphNode* nodes, ScInterferenceMatrix* matrix, uint32_t* liveNodes,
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
// kScOutOfMemory when a scratch set or a matrix word cannot be allocated.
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
