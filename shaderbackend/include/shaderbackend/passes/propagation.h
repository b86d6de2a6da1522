// Late sparse conditional constant and copy propagation over the SSA form
// of the whole program: lattice cells for every phi and written component,
// flow edges marked executable as branches allow, then the rewrite into
// moves of constants or constant-buffer copies, immediates in place of
// known sources, and branches with a known direction folded.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Lattice kinds: undefined lies above copy and constant, both above varying.
inline constexpr uint32_t kScCellUndefined = 0, kScCellVarying = 1, kScCellCopy = 2,
                          kScCellConstant = 3;

struct ScCellUse;

struct ScLatticeCell {
  uint32_t evaluated;  // set when the owning instruction is first visited
  uint32_t component;  // the owner's component the cell describes (0 for a phi)
  void* owner;         // ScSsaPhi, ScInstruction, or null for a source lane's own cell
  uint32_t kind;       // kScCell*
  uint32_t value;      // constant bits, or the copied register id with its component
  uint32_t modifier;   // a copy's source modifier code
  uint32_t saturate;   // the copied value is saturated
  ScCellUse* uses;
};

struct ScCellUse {
  ScLatticeCell* cell;
  uint32_t isPhi;
  void* user;          // ScSsaPhi or ScInstruction
  ScCellUse* next;
};

struct ScFlowEdge {
  uint32_t fromPhase, fromBlock, toPhase, toBlock;
};

// The executable-edge matrix above this size makes the pass give up.
inline constexpr uint64_t kScMaxEdgeMatrixBytes = 16u << 20;

// Applying modifier `outer` to a value already under `inner` (0 none,
// 1 negate, 2 absolute, 3 negated absolute).
uint32_t scCombineSourceModifiers(uint32_t outer, uint32_t inner);

// The pass's steps. scInitPropagation: 0, 1 when the edge matrix would be
// too large, 0x80000002; the others 0 or 0x80000002 where they return.
uint32_t scInitPropagation(ScCompileState* state);
uint32_t scSolveConstants(ScCompileState* state);
uint32_t scVisitInstruction(ScCompileState* state, ScInstruction* instruction);
uint32_t scEvaluatePhi(ScCompileState* state, void* phi);
// The transfer function of component `component`.
void scEvaluateComponent(ScCompileState* state, ScInstruction* instruction, uint32_t component,
                         ScLatticeCell* result);
uint32_t scRewriteWithConstants(ScCompileState* state);
// The instruction after the code the fold removed (or after the branch).
ScInstruction* scFoldConstantBranch(ScCompileState* state, ScInstruction* branch, uint32_t taken);
void scMoveComponentUses(ScCompileState* state, ScInstruction* oldInstruction, uint32_t component,
                         ScInstruction* newInstruction, uint32_t newComponent);
bool scIsFlowEdgeExecutable(ScCompileState* state, const ScFlowEdge& edge);
void scMarkFlowEdgeExecutable(ScCompileState* state, const ScFlowEdge& edge);
void scFreePropagationState(ScCompileState* state);
// A new undefined cell of `owner` (a phi or an instruction), or null when
// the pool cannot grow.
ScLatticeCell* scNewLatticeCell(ScCompileState* state, void* owner, uint32_t component);
// Enters `user` in the cell's use list once; 0 or 0x80000002.
uint32_t scAddCellUse(ScCompileState* state, ScLatticeCell* cell, bool isPhi, void* user);
// Takes every use by `user` out of the cell's list.
void scRemoveCellUse(ScCompileState* state, ScLatticeCell* cell, const void* user);
// The cell of instruction component `component`, or null.
ScLatticeCell* scInstructionCell(const ScInstruction* instruction, uint32_t component);
