// Hull programs: the instance loops that run the control-point, fork and
// join phases once per instance, the transitions between the phases, and
// the EMIT writes of each phase's outputs. Every routine emits at the
// insertion cursor and returns 1, or 0 when an emission or a step it calls
// fails. The IL record only supplies the compile state: the nodes are built
// from private records without the record's predicate.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Instance-id register types of the three phase kinds.
inline constexpr uint32_t kScIlOutputControlPointId = 69, kScIlForkInstanceId = 70,
                          kScIlJoinInstanceId = 71;

// Starts the instances of a phase in instance register `registerType`:
// each lane's first instance, and a loop over `count` instances when a
// patch's lanes cannot hold them all at once.
int scBeginHullPhaseLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t registerType, uint32_t count);
// Closes the loop scBeginHullPhaseLoop opened for the same arguments.
int scEndHullPhaseLoop(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                       uint32_t registerType, uint32_t count);
// Predicate `predicate`.x = laneMask AND the live lanes.
int scEmitInstanceLaneMask(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                           uint32_t laneMask, uint32_t predicate);

// The phase lowering slots.
int scLowerHsControlPointPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclHsForkInstances(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclHsJoinInstances(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerHsForkPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerHsJoinPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The phase output writes (scEmitPhaseOutputs, which picks between the
// first two by the current phase kind, is declared in compile/emit.h).
int scEmitControlPointPhaseOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scEmitPatchConstantOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// One EMIT per register run or component of the current phase kind's
// outputs; guarded by IL predicate register `predicate` when `predicated`.
int scEmitPhaseOutputWrites(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                            int predicated, uint32_t predicate);
// Fork or join outputs when several lanes work on one patch: each lane
// sends the registers its instance wrote.
int scEmitPackedPhaseOutputs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// The lanes whose instance wrote component `component` of its register
// `reg` + lane in the group, repeated for every group of the thread.
uint32_t scPhaseOutputLaneMask(const ScCompileState* state, uint32_t reg, uint32_t component);
// The control-point phase of a program that has none: every output control
// point copies its input control point's registers.
int scEmitDefaultControlPointPhase(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
