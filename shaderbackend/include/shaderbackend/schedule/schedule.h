// The instruction scheduler: execution classes and unit types of opcodes,
// the issue groups with their slots and pairing classes, the group graph of
// a block with its dependency rules and analyses, and list scheduling.
// Everything runs inside one compile (the compile lock); tables come from
// the compile host.
#pragma once

#include <cstdint>

#include "shaderbackend/ir/records.h"

// ---- opcode classes ----
// The execution class 0-7 of an opcode word, by its operation field.
uint32_t scOpcodeExecutionClass(uint32_t opcode);
// The co-issue unit type 0-7 of an opcode word, by its operation field.
uint32_t scOpcodeUnitType(uint32_t opcode);

// ---- issue groups ----
uint32_t scAllocIssueGroupPool(ScCompileState* state);  // 0 or kScOutOfMemory
uint32_t scFreeIssueGroupPool(ScCompileState* state);
void scInitIssueGroup(ScIssueGroup* group, uint32_t index);
uint32_t scAllocIssueGroup(ScCompileState* state, uint32_t* index);  // 0 or kScOutOfMemory
int32_t scNewIssueGroup(ScCompileState* state);                      // -1 on failure
void scReleaseIssueGroup(ScIssueGroup* group, uint32_t keepPositions);
void scFreeIssueGroup(ScCompileState* state, uint32_t index);
// Forms a group from the chain at `first` up to `stop` (or the chain's end);
// null when the chain holds an instruction no slot takes.
ScIssueGroup* scFormIssueGroup(ScCompileState* state, ScIssueGroup* group, ScInstruction* first,
                               ScInstruction* stop, uint32_t forcePredicate);
int32_t scInstructionIssueGroup(ScCompileState* state, ScInstruction* instr);
// Copies a merged group built on scratch nodes into the target record and its
// real nodes.
void scCommitIssueGroup(ScCompileState* state, uint32_t target, uint32_t source);
// The component width of an instruction (or of one of its sources).
int32_t scInstructionWidth(ScCompileState* state, const ScInstruction* instr, int32_t operand);
// The slot kind an instruction takes, or -1 when it cannot be grouped.
int32_t scIssueSlotKind(const ScInstruction* instr);
uint32_t scPairingClass(ScCompileState* state, const ScIssueGroup* group, uint32_t slot);

// ---- co-issue merging ----
// A proposed merge of two groups: producer and consumer instructions, the
// register value the consumer takes (-1: independent instructions) and how
// the merge may be made.
// One merged slot of a candidate: its first part {group (0 the producer's,
// 1 the consumer's issue group), slot index} and its second part (group -1:
// none).
struct ScMergedSlot {
  int32_t firstGroup, firstSlot, secondGroup, secondSlot;
};
struct ScMergeCandidate {
  ScInstruction* producer;
  ScInstruction* consumer;
  uint32_t valueRegister;
  uint32_t retireDestination;
  uint32_t fuse;
  uint32_t keepOrder;
  uint32_t operandMask;
  // The register type the consumer's operand takes: 5 IFWD, 11 CC, 12 OPB,
  // 18 SFWD or 36-40 (the forwarded fixed predicates); kScNone unset.
  uint32_t forwardType = kScNone;
  // Repairs the pairing rules made, one mask per position of the merged
  // group, replayed when the group is rebuilt: bit 0 swap sources 0 and 1,
  // bit 1 swap 0 and 2, bit 2 swap 1 and 2, bit 3 source 0 becomes SFWD,
  // bit 4 source 1 becomes SFWD.
  uint32_t operandTransforms[4] = {0, 0, 0, 0};
  // The register type through which the consumer reads the value (R, or P).
  uint32_t valueType = 0;
  // The arrangement range and the one tried last (0 before the first, 31
  // when none is left).
  int32_t firstArrangement = 0, lastArrangement = 0, arrangement = 0;
  uint32_t mergedSlotCount = 0;
  ScMergedSlot mergedSlots[4] = {};
};
inline constexpr int32_t kScNoArrangement = 31;
// ---- issue-group checks ----
// Each answers 1 (legal) or 0 (refused) and changes nothing. The size
// limits of groups a and b about to merge; then, on a merged group, which
// values may pass from one slot to a later one, whether the predicates
// agree, whether the component widths match, and whether the register
// ports suffice.
uint32_t scCheckGroupSize(ScCompileState* state, const ScIssueGroup* a, const ScIssueGroup* b,
                          const ScMergeCandidate* candidate);
uint32_t scCheckGroupDependences(ScCompileState* state, const ScIssueGroup* group,
                                 const ScMergeCandidate* candidate);
uint32_t scCheckGroupPredicates(ScCompileState* state, const ScIssueGroup* group,
                                const ScMergeCandidate* candidate);
uint32_t scCheckGroupWidths(ScCompileState* state, const ScIssueGroup* group,
                            const ScMergeCandidate* candidate);
uint32_t scCheckGroupPorts(ScCompileState* state, const ScIssueGroup* group,
                           const ScMergeCandidate* candidate);

// The co-issue rules, slot by slot, from the chip's table (chip type 17 or
// the default): 1 when every slot passes, else 0. Clears the candidate's
// operand transforms first (a null candidate records nothing); a rule may
// repair the group's instructions, which are scratch copies.
uint32_t scCheckPairRules(ScCompileState* state, ScIssueGroup* group, ScMergeCandidate* candidate);
// The number of rows of the co-issue table of the default chips (chip17 0)
// or of chip type 17, and the rule of a pairing class there (null: the class
// passes unchecked, or lies outside the table).
using ScCoissueRule = uint32_t (*)(ScCompileState*, ScIssueGroup*, ScMergeCandidate*, uint32_t);
uint32_t scCoissueTableRows(uint32_t chip17);
ScCoissueRule scCoissueRule(uint32_t chip17, uint64_t pairingClass);

// ---- issue-group merging and legality ----
// 1 when the two issue groups of the candidate's producer and consumer may
// issue as one, with the candidate holding the arrangement, the merged
// slots and the operand transforms to rebuild it from; else 0 (moves the
// attempt switched are switched back).
uint32_t scTryMergeIssueGroups(ScCompileState* state, ScMergeCandidate* candidate);
// Picks the next arrangement of the candidate's range that is legal and
// builds it into `target`; 1 when one was built, else 0.
uint32_t scFindMergeArrangement(ScCompileState* state, ScMergeCandidate* candidate,
                                uint32_t producerGroup, uint32_t consumerGroup, uint32_t target);
// 1 when arrangement n of the two groups is legal: the merged slots are
// recorded in the candidate; boundary moves may be switched.
uint32_t scCheckGroupLegality(ScCompileState* state, ScMergeCandidate* candidate,
                              const ScIssueGroup* producerGroup, const ScIssueGroup* consumerGroup,
                              int32_t n);
// Whether x then y may stand next to each other in an arithmetic slot.
uint32_t scOrderedPairLegal(ScCompileState* state, const ScInstruction* x, const ScInstruction* y);
// Whether the kinds of an unfused merge's slots (leading constant loads left
// out) form a legal sequence; `constantLoad`: either group leads with one.
uint32_t scSlotKindSequenceLegal(const uint32_t* kinds, uint32_t count, uint32_t constantLoad);
// Switches a boundary move between MOV and FMOV where that makes the pair
// legal; 1 accepted, 0 refused. Switched moves carry flag-byte-B bit 6.
// A producer move whose value only the consumer reads is retired instead
// when nothing between them writes its source: the consumer reads the
// source, the move becomes a NOP, the consumer's graph group takes over the
// move's dependencies, the program's rescheduling flag is set and the
// attempt ends refused (arrangement 31).
uint32_t scFixupBoundaryMoves(ScCompileState* state, ScMergeCandidate* candidate, ScInstruction* x,
                              ScInstruction* y, uint32_t laterUnit);
// 1 when a merge attempt of the candidate would retire its producer move.
uint32_t scMoveRetires(ScCompileState* state, const ScMergeCandidate* candidate);
// Clears the switched marks of both groups' moves; after a failure the
// moves are switched back.
void scEndMergeAttempt(ScCompileState* state, ScMergeCandidate* candidate, uint32_t success);
// Builds the candidate's merged slots on the scratch nodes into `target`
// (operand transforms applied, the value forwarded); 1 formed, else 0.
uint32_t scBuildMergedGroup(ScCompileState* state, uint32_t producerGroup, uint32_t consumerGroup,
                            uint32_t target, ScMergeCandidate* candidate);
// 0 when a register the consumer writes shares a web with a register the
// producer reads, else 1.
uint32_t scCheckMergedOperandConflicts(ScCompileState* state, const ScMergeCandidate* candidate);

// ---- co-issue merging of graph groups ----
// Commits a merge found legal: the producer's issue group takes the merged
// group, the consumer's is released and the forwarded uses leave the value
// tables. The producer's issue-group index, -1 when nothing was changed.
int32_t scCommitMerge(ScCompileState* state, ScMergeCandidate* candidate);
// Merges the graph groups `absorbed[0..count)` into `into`, re-homing their
// edges; 0 or kScOutOfMemory (the graph is then broken: the compile ends).
uint32_t scMergeGroups(ScSchedState* sched, uint32_t into, const uint32_t* absorbed, uint32_t count);
// Co-issue merging of a block's groups before list scheduling (kind selector
// 0 fused merges, 1 slot merges, 2 both); *changed is set when operands or
// value uses were rewritten. 0, or kScOutOfMemory when a merge failed after
// it had changed the graph or an issue group. A merge attempt that retires
// a move sets the program's rescheduling word (the graph keeps the move's
// orderings, and the block is scheduled again from a new graph).
uint32_t scMergeCoissueGroups(ScSchedState* sched, uint32_t phase, uint32_t block,
                              uint32_t kindSelector, uint32_t* changed);
// Splits every FMAD of the block whose sources are all registers into an
// FMUL and FADD pair issued as one group; 0 or kScOutOfMemory.
uint32_t scSplitFmadToPair(uint32_t phase, uint32_t block, ScSchedState* sched, uint32_t* changed);
// Before the graph is built: splits the FMADs that feed a single SEL when
// the reads of the chain would exceed the ports; 0 or kScOutOfMemory.
uint32_t scSplitFmadFeedingSelect(ScCompileState* state, uint32_t phase, uint32_t block);
// After merges: brings the depth-first order, reach sets, successor flags
// and levels of the graph up to date from `group`; 0 or kScOutOfMemory.
uint32_t scRefreshMergedGroup(ScSchedState* sched, uint32_t group);

// ---- the scheduler state and the group graph of a block ----
uint32_t scAllocSchedState(ScCompileState* state);  // 0 or kScOutOfMemory
// Allocates and clears the state; null after an allocation failure.
ScSchedState* scResetSchedState(ScCompileState* state, uint32_t pressureMode);
void scFreeSchedState(ScSchedState* sched);
// Builds the groups and dependency edges of one block; 0 or kScOutOfMemory.
uint32_t scBuildGroupDag(uint32_t phase, uint32_t block, ScSchedState* sched);
// With `off` set, the graphs this thread builds compare each instruction with
// every earlier one instead of those the register and order index names (the
// same edges, slower); for tests that compare the two.
void scSetDependencyIndexOffForTest(bool off);
// Long-latency instructions: sampling (SAMP_EX excepted), the memory loads,
// the reductions and ITML.
bool scIsLongLatency(const ScInstruction* instr);
bool scIsOutputWrite(uint32_t opcode);
// The raw latency of a dependency of `kind` from producer to consumer.
uint32_t scDependencyLatency(const ScInstruction* producer, const ScInstruction* consumer,
                             uint32_t kind);
// The level a group's member gives its consumers: the group's wait level,
// one less for long-latency groups.
uint32_t scGroupLevelContribution(const ScSchedState* sched, uint32_t group);
// Turns a dependency into an edge (or folds it into the edge between the two
// groups). With `finished` set the graph is complete: an edge between groups
// that already reach each other is refused, and the annotations are brought
// up to date. 0, kScOutOfMemory, or kScLimit for a corrupt graph.
uint32_t scAddGroupEdge(ScSchedState* sched, const ScSchedDependency& dep, uint32_t finished);
// Brings the annotations of a finished graph up to date after `edge` was
// added; 0 or kScOutOfMemory.
uint32_t scUpdateAfterEdge(ScSchedState* sched, const ScSchedEdge* edge);
// Removes an edge from both of its lists; kScLimit when it is on neither.
uint32_t scUnlinkGroupEdge(ScSchedState* sched, ScSchedEdge* edge);

// ---- graph analyses ----
uint32_t scOrderGroupsDepthFirst(ScSchedState* sched);  // 0 or kScOutOfMemory
uint32_t scComputeGroupReachability(uint32_t phase, uint32_t block, ScSchedState* sched);
uint32_t scComputeGroupHeights(ScSchedState* sched);
uint32_t scComputeLevelSpans(ScSchedState* sched);
uint32_t scProcessBlockBoundary(uint32_t phase, uint32_t block, ScSchedState* sched);
void scComputeRegisterDeltas(uint32_t phase, uint32_t block, ScSchedState* sched, uint32_t file);
bool scGroupReaches(const ScSchedState* sched, uint32_t from, uint32_t to);
// Whether `to` is reached from `from` over two different successors.
bool scGroupMultiplyReaches(ScSchedState* sched, uint32_t from, uint32_t to);
// Ready-list upkeep.
void scRemoveReadyGroup(ScSchedState* sched, uint32_t group, uint32_t alsoRoots);
uint32_t scAppendSchedList(ScCompileState* state, ScSchedList* list, uint32_t group, uint32_t step);
void scRemoveAvailableGroup(ScSchedState* sched, uint32_t group);
// The ready list again from the root list, every group's pending
// predecessors recounted from the edges, issued marks and ready cycles
// cleared; 0 or kScOutOfMemory.
uint32_t scResetReadyList(ScSchedState* sched);
// An issued group back to the unscheduled state: its successors wait for it again.
void scUnissueGroup(ScSchedState* sched, uint32_t group);
// Replays the logged dependencies of `from`'s successor (or predecessor)
// edges whose kind and cause bits are in the masks onto `to`; 0,
// kScOutOfMemory or kScLimit.
uint32_t scCopyGroupDependencies(ScSchedState* sched, uint32_t to, uint32_t from, uint32_t kindMask,
                                 uint32_t causeMask, uint32_t successors);

// ---- list scheduling and the driver ----
uint32_t scListScheduleBlock(uint32_t phase, uint32_t block, ScSchedState* sched,
                             uint32_t listPairing, uint32_t kindSelector, uint32_t mode3,
                             uint32_t* changed);
void scAssignUnitTypes(ScCompileState* state, uint32_t phase, uint32_t block);
void scFinishBlockSchedule(uint32_t phase, uint32_t block, ScSchedState* sched, uint32_t reset);

// ---- register-pressure scheduling ----
// Schedules one block of the current graph with pressure edges and
// rollbacks; 0, kScOutOfMemory or kScLimit.
uint32_t scListScheduleBlockByPressure(uint32_t phase, uint32_t block, ScSchedState* sched);
// The change in occupied registers member `position` of `group` causes:
// +1 per written component claiming a free register, -1 per killed source
// component freeing its register's last bit; only webs with a register
// number count. Unless counting only it updates the map (4 bits per
// register) and the owner table; undo reverses that. With marks only it
// looks at the live-out and kill marks alone. The web registers of the
// destination and the six source entries go to dst and src (-1 none).
int32_t scScanGroupRegisters(ScSchedState* sched, uint32_t group, uint32_t position, uint32_t undo,
                             uint32_t countOnly, uint32_t marksOnly, uint8_t* map, uint32_t* owner,
                             uint32_t registers, uint32_t* dst, uint32_t src[6]);

// ---- the instruction dependency graph of a block ----
// One node per instruction (a one-member group), edges of kind 0-3 on the
// nodes' predecessor and successor lists, and every instruction's wait
// level. Its rules and latencies are its own, not the group graph's.

// Bit of ScInstruction::groupFlags: a constant load's wait level was
// deferred to a later user's (its earlier level is the saved wait level).
inline constexpr uint8_t kScGroupLevelDeferred = 1u << 7;

// The lists scGrowDependencyList grows.
enum class ScDependencyList : uint32_t { Groups, Ready, Pending, Available, PreviousAvailable, NewlyAvailable };

// Allocates the program body's state arrays for the graph, releasing what
// an earlier call or scheduling left there; 0 or kScOutOfMemory.
uint32_t scAllocDependencyState(ScCompileState* state);
// Builds the graph of one block; 0 or kScOutOfMemory.
uint32_t scBuildBlockDependencies(uint32_t phase, uint32_t block, ScSchedState* sched);
// Counts one appended element and grows the list when it is full.
uint32_t scGrowDependencyList(ScSchedState* sched, ScDependencyList list);
// The dependencies of `instr` at `node` on the earlier nodes; each raises
// *running to its source's wait level. Register class 0 is current after.
uint32_t scAddInstructionDependencies(ScSchedState* sched, ScInstruction* instr, uint32_t node,
                                      uint32_t* running);
uint32_t scAddSourceDependencies(ScSchedState* sched, ScInstruction* instr, uint32_t node,
                                 uint32_t* running);
uint32_t scAddValueDefDependencies(ScSchedState* sched, ScInstruction* instr, uint32_t reg,
                                   uint32_t node, uint32_t* running, uint32_t registerType);
uint32_t scAddWriteDependencies(ScSchedState* sched, ScInstruction* instr, uint32_t node,
                                uint32_t cause, uint32_t* running, uint32_t reg);
// One dependency of `node` on the node of `source` (or on `sourceNode`
// when source is null); nothing when the source lies outside the graph.
uint32_t scAddDependency(ScSchedState* sched, ScInstruction* source, uint32_t sourceNode,
                         uint32_t node, uint32_t kind, uint32_t cause, uint32_t* running);
uint32_t scAddPendingDependency(ScSchedState* sched, uint32_t sourceNode, uint32_t node,
                                uint32_t kind, uint32_t cause);
// The latency of a dependency in the instruction graph.
uint32_t scDependencyLatency(const ScSchedState* sched, const ScInstruction* producer,
                             const ScInstruction* consumer, uint32_t kind);

// Reading the graph of the block last built: its nodes, and each node's
// true-data predecessors (null after the last).
uint32_t scDependencyNodeCount(const ScSchedState* sched);
ScInstruction* scDependencyNode(const ScSchedState* sched, uint32_t node);
const ScSchedEdge* scFirstTrueDataPredecessor(const ScSchedState* sched, uint32_t node);
const ScSchedEdge* scNextTrueDataPredecessor(const ScSchedEdge* edge);

// ---- dissolving issue groups after spilling ----
// Checks the issue group of `instr` (any member) after a spill changed it
// and dissolves it when it passes the register-port limits; 0 or
// kScOutOfMemory.
uint32_t scRenumberGroupRegisters(ScCompileState* state, ScInstruction* instr);
// Replaces the group-local operands of the group at `first` by temporaries
// and clears its members' issue-group marks; 0 or kScOutOfMemory.
uint32_t scRenameGroupLocalRegisters(ScCompileState* state, ScInstruction* first);
// Rewrites the SFWD operands of one part of a group; 0 or kScOutOfMemory.
uint32_t scRewriteGroupOperands(ScCompileState* state, ScInstruction* first, ScInstruction* last);
