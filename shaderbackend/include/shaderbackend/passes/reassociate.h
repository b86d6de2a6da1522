// Expression trees over chains of one associative and commutative operation
// (float add or multiply, integer add or multiplies, AND, OR) inside a block,
// and the pass that rearranges them: duplicate AND/OR operands dropped,
// immediates brought together and folded, rcp(a) * rcp(b) and
// rsq(a) * rsq(b) merged into one function of the product, and the tree
// rebalanced to shorten the dependency chain.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

inline constexpr uint32_t kScExprNone = 0xFFFFFFFFu;
inline constexpr uint32_t kScExprMaxNode = 1000;  // slots of later nodes become leaves
// ScInstruction::passFlags1: the instruction is a node of an expression tree.
inline constexpr uint8_t kScInExpressionTree = 1u << 4;

struct ScExprNode {
  uint32_t child[2];   // node index, or leaf index when the leaf bit is set
  uint32_t height[2];  // height of each child's subtree (0 for a leaf)
  uint32_t parent;     // kScExprNone at the root
  ScInstruction* instruction;
  uint32_t leafBits;   // bit i: child i is a leaf
  uint32_t movable;    // cleared when an exchange involving the node is refused
  uint32_t heightsValid;
};

struct ScExprLeaf {
  ScInstruction* instruction;  // the node instruction; for a function leaf the function
  uint32_t slot;
  uint32_t node;      // owning node; for a function leaf the plain leaf it feeds
  uint32_t function;  // 1: an RCP, RSQ, LOG or EXP feeding the plain leaf
  uint32_t live;
};

struct ScExprTree {
  uint32_t root;
  ScExprNode* nodes;
  uint32_t nodeCount;
  uint32_t nodeCapacity;
  ScExprLeaf* leaves;
  uint32_t leafCount;
  uint32_t leafCapacity;
};

// The pass (under option bit 15): 0, or kScOutOfMemory with the work arrays freed.
uint32_t scReassociateExpressions(ScCompileState* state);
uint32_t scReassociateBlock(ScCompileState* state, uint32_t phase, uint32_t block, ScExprTree* tree);
uint32_t scBuildExpressionTree(ScCompileState* state, uint32_t phase, uint32_t block,
                               ScInstruction* instruction, ScExprTree* tree, uint32_t negate,
                               uint32_t multiplyIntoAdd);
uint32_t scAddTreeLeaf(ScCompileState* state, ScExprTree* tree, uint32_t node,
                       ScInstruction* instruction, uint32_t slot, uint32_t function);
// 1 when the register's value is read after the instruction or may live
// beyond the block (blockEnd is the block's last instruction).
uint32_t scValueReadLater(ScCompileState* state, const ScInstruction* instruction,
                          const ScInstruction* blockEnd, uint32_t id, uint32_t type);
void scComputeTreeHeights(ScExprTree* tree, uint32_t node);
void scUpdateTreeHeights(ScExprTree* tree, uint32_t node);
uint32_t scRewriteExpressionTree(ScCompileState* state, uint32_t phase, uint32_t block,
                                 ScExprTree* tree);
