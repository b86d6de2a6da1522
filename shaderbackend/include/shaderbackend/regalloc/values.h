// Register classes, register ids and the per-class value, use and web
// tables: the class switch, fresh temporary and predicate ids, the I/O
// signature marks, the hashed lookups and iterators, the operand census,
// the record constructors and the link and unlink operations.
//
// Everything works on the current class of the program body. Indexes are
// unsigned; 0xFFFFFFFF (kScNone) means no entry.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Register types of the four classes.
inline constexpr uint32_t kScClassTemp = 0;       // types 0 and 20 (and 1 for sources)
inline constexpr uint32_t kScClassPredicate = 1;  // type 2
inline constexpr uint32_t kScClassLink = 2;       // type 10
inline constexpr uint32_t kScClassAddress = 3;    // type 4

// First id of the indexable-temporary array elements kept in registers.
inline constexpr uint32_t kScArrayIdBase = 0xC9000;

// The records of a table part, by index; the free slot is at index count.
inline ScValue* scValueRecords(ScValuePart* part) { return static_cast<ScValue*>(part->storage); }
inline ScUse* scUseRecords(ScValuePart* part) { return static_cast<ScUse*>(part->storage); }
inline ScWeb* scWebRecords(ScValuePart* part) { return static_cast<ScWeb*>(part->storage); }

// ---- class switch ----
// Makes class 0-3 current: its three table parts, and each phase's work
// arrays (class 0's own, or the shared ones for classes 1-3).
void scSelectRegisterClass(ScCompileState* state, uint32_t registerClass);
// The same without touching the phases' work arrays.
void scSetRegisterClassTables(ScCompileState* state, uint32_t registerClass);

// ---- table lifetime ----
// Empties the current class (counts 0, array pointers at the storage data);
// the storage keeps its contents and fill count, the bucket heads stay.
uint32_t scResetRegisterValues(ScCompileState* state);

// ---- register ids ----
// The next back-end temporary register number: 4096 (4099 in pixel
// programs) up to 5119, then again from 4096 (4099) + the reserve.
uint32_t scNewTempRegisterId(ScCompileState* state);
// The next predicate id: 2048-2111, then again from 2048.
uint32_t scNewPredicateRegisterId(ScCompileState* state);
// Marks component `component` of input (input set) or output register
// `reg` used in the I/O signature; 0 when the register or component lies
// outside the table.
uint32_t scMarkSignatureComponent(ScCompileState* state, uint32_t reg, uint32_t component,
                                  uint32_t input);

// ---- lookups in the current class (value indexes, kScNone when absent) ----
// The value of `id`: with byDefinition 0 the oldest value of that id; with
// it set one that `instr` defines. An array element id also finds a value
// of its array that `instr` defines.
uint32_t scFindRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byDefinition);
// byUse 0: the first value of id's bucket that `instr` defines; byUse set:
// the first value of `id` (or of its array) that `instr` reads.
uint32_t scLookupRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                               uint32_t byUse);
// Select class 0 (class 1), then scLookupRegisterValue; the class stays.
uint32_t scLookupClass0Value(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byUse);
uint32_t scLookupClass1Value(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t byUse);
// The web of scLookupRegisterValue's value, kScNone when there is none.
uint32_t scFindValueWeb(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                        uint32_t byUse);
// The first (value, use) pair of `id` whose use is read by `instr`: 1 with
// both written, else 0 with neither.
uint32_t scFindValueUse(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                        uint32_t* value, uint32_t* use);
// The next such pair after the one in the cursors: 1 with the cursors
// moved to it, else 0 (at once when *valueCursor is kScNone).
uint32_t scNextRegisterValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                             uint32_t* valueCursor, uint32_t* useCursor);
// The next value of `id` (of its array for an array element id) in
// creation order after *cursor (-1: from the first); its index, also in
// *cursor, or kScNone (cursor -1) at the end.
uint32_t scNextValueById(ScCompileState* state, uint32_t id, int32_t* cursor);
// Inside a read index scope, for an id below the array range: the values
// of the id in the order scNextValueById gives them, as *list (valid until
// the tables next change) and their count; kScNone when the caller must
// walk them with scNextValueById.
uint32_t scIdValueList(ScCompileState* state, uint32_t id, const uint32_t** list);
// The reader of the first use among the values that `instr` defines for
// the four component ids of its destination; null when none has a use.
ScInstruction* scFirstUseInstruction(ScCompileState* state, const ScInstruction* instr);

// ---- read index ----
// While one lives, scFindValueUse, scNextRegisterValue and the byUse form of
// scLookupRegisterValue answer from an index of the current class's uses by
// reader (and the byDefinition-free form by defining) instruction instead of
// walking the bucket chains, with the same results in the same order. It
// may only live across work that changes the value and use records through
// this file's functions alone (no direct writes to their links).
// Changes made through this file's functions (new values and uses,
// linking uses, resets) make the next lookup rebuild it; a use that
// scUnlinkValueUse takes out of its value's list leaves it valid.
// Without memory for it the lookups walk the chains too. It indexes one
// class, the current one or registerClass; lookups in another class walk
// the chains. Scopes nest: an inner one in the same compile does nothing.
class ScValueReadIndex {
 public:
  explicit ScValueReadIndex(ScCompileState* state, uint32_t registerClass = kScNone);
  ~ScValueReadIndex();
  ScValueReadIndex(const ScValueReadIndex&) = delete;
  ScValueReadIndex& operator=(const ScValueReadIndex&) = delete;

 private:
  ScCompileState* state_;
  void* index_;  // the index this scope built and installed, or null
  void* outer_;  // the index installed before it
};

// ---- operand census ----
// The operands of `instr` that belong to the current class: mask bit i and
// sourceIds[i] for source i; *dstFlag 1 and *dstId for the destination;
// *componentCount the component count minus one. Null slots are skipped.
void scGetClassOperands(ScCompileState* state, const ScInstruction* instr, uint32_t* mask,
                        uint32_t* sourceIds, uint32_t* dstFlag, uint32_t* dstId,
                        uint32_t* componentCount);

// ---- record constructors ----
// Each commits the record already written at index count of its part:
// 0, or kScOutOfMemory (table unchanged) when the storage cannot grow.
uint32_t scNewValueRecord(ScCompileState* state);
uint32_t scNewUseRecord(ScCompileState* state);
uint32_t scNewWebRecord(ScCompileState* state);
// Writes a use at the free slot of `uses`; returns the slot index.
uint32_t scFillUseRecord(ScValuePart* uses, ScInstruction* reader, uint32_t operand,
                         uint32_t component);

// ---- linking and unlinking ----
// Appends `value` to the end of the web's value chain.
void scLinkValueToWeb(ScCompileState* state, uint32_t web, uint32_t value);
// Appends `use` to the end of the value's use list (the second argument is
// not used).
void scAppendValueUse(ScCompileState* state, uint32_t unused, uint32_t value, uint32_t use);
// Puts `use` at the front of the web's use chain.
void scPushWebUse(ScCompileState* state, uint32_t web, uint32_t use);
// Takes `use` out of the value's list and the web's chain by its reader;
// returns 1.
uint32_t scUnlinkValueUse(ScCompileState* state, uint32_t web, uint32_t value, uint32_t use);
// Rewrites use record `use` of the current class to name another reader,
// operand and component (its links stay).
void scRedirectUseRecord(ScCompileState* state, uint32_t use, ScInstruction* reader,
                         uint32_t operand, uint32_t component);
// Removes the first entry of the web's use chain read by `instr`.
void scUnlinkWebUse(ScCompileState* state, uint32_t web, const ScInstruction* instr);
// A value and a web of its own for an inserted instruction, and a use by
// `reader` when given; the new web's index, or kScNone on failure.
uint32_t scAddInstructionValue(ScCompileState* state, ScInstruction* instr, ScInstruction* reader);
