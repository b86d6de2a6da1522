// The per-function compile state of the expansion: the record of each
// function declaration, made current for the thread and saved and restored
// around nested work, the dummy function, the frame's permanent and
// temporary stack slots, and whether a value is returned in memory.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct rtx_def;

struct function_record {
  void* state;            // per-function state; cleared with the emit state
  rtx_def* labelSymbol;   // read by the unit dump; never set here
  rtx_def* parameterBase; // (symbol_ref:SI "<name>_idx_arg"), with parameters only
  rtx_def* resultMemory;  // (mem:M (symbol_ref:SI "<name>_ret")), non-void results only
  uint32_t dumpWord;
  uint32_t incomingArgumentBytes;
  uint32_t returnValueBytes;
  tree decl;
  uint32_t functionNumber;
  tree localDecls;  // tree_list cells whose values are the function's variables
  void* state2;     // cleared with the emit state
  void* parseState;
  uint32_t startLocation;  // the opening brace of the body
  uint32_t endLocation;    // the closing brace, for the implicit final return
  uint8_t bytes[2];      // 255 at allocation
  uint8_t flags1;        // kRecordFlags1*
  uint8_t flags2;        // kRecordFlags2*
  tree savedBody;        // the function's body through gimplification and lowering
};
inline constexpr uint8_t kRecordFlags1Initial = 0x3;
inline constexpr uint8_t kRecordFlags1Varargs = 1u << 5;
inline constexpr uint8_t kRecordFlags1ExpansionBegun = 1u << 6;
inline constexpr uint8_t kRecordFlags2ReturnsInMemory = 1u << 1;

// One temporary stack slot, in a level list or the free list.
struct temp_slot {
  temp_slot* next;
  temp_slot* previous;
  rtx_def* slot;
  int64_t size;
  tree type;
  uint32_t align;  // bits
  uint8_t inUse;
  uint8_t addressTaken;
  int32_t level;  // -1 while free
  int32_t keep;
  int64_t baseOffset;
  int64_t fullSize;
};

// The emit state of the function being expanded: the frame bytes handed
// out so far (the frame size the dump records), the label value-less
// returns jump to, the forced labels and every frame slot made, and
// whether the function is compiled at optimisation level 0.
struct function_emit_state {
  int64_t frameOffset;
  rtx_def* returnLabel;
  rtx_def* forcedLabels;  // expr_list chain
  rtx_def* stackSlots;    // expr_list chain
  uint8_t optimizeZero;
  uint8_t noVolatileCopy;  // the RTL core's per-function emit flag
  // The last statement of the function's body: a value-less return there
  // needs no mark, one anywhere else is marked (return).
  tree finalStatement;
  // Bytes of stack adjustment not yet emitted: nothing adds to it.
  int32_t pendingStackAdjust;
};

struct vec_header;
struct compiler_function_band {
  function_record* current;
  vec_header* stack;         // push_cfun / pop_cfun
  vec_header* contextStack;  // push_function_context / pop_function_context
  uint8_t dummyActive;
  uint32_t functionCounter;
  // The temporary slots of the current function.
  vec_header* levels;  // temp_slot* per level
  temp_slot* freeSlots;
  int32_t level;
  function_emit_state emit;
  // The depth of the recursive expansion of one expression.
  uint32_t expandDepth;
  // While non-zero, pending stack adjustments are held back.
  int32_t stackAdjustHoldBack;
};

// The calling thread's current record, or null.
function_record* current_function_record();
// The record a function declaration owns, or null.
function_record* function_record_of(tree decl);
void allocate_function_record(tree decl, bool abstract);
void switch_current_function(function_record* record);
void push_cfun(function_record* record);
void pop_cfun();
void push_function_context();
void pop_function_context();
void push_struct_function(tree decl);
// Whether a value of the expression's type is returned in memory.
bool aggregate_value_p(tree expression, tree function);
// The parameter statements of a function body (appended to the list).
void gimplify_parameter_list(tree decl, tree* list);
void warn_unused_parameters(tree decl);
tree innermost_element_type(tree type);

// Stack slots: a permanent slot (align in bits; 0 the mode's, -1 16 bytes
// with the size rounded to 16, -2 one byte), a temporary slot, and a
// register or temporary slot for a declaration's or type's value.
rtx_def* assign_stack_local_1(uint8_t mode, int64_t size, int32_t align);
rtx_def* assign_stack_temp_for_type(uint8_t mode, int64_t size, int32_t keep, tree type);
rtx_def* assign_stack_temp(uint8_t mode, int64_t size, int32_t keep);
rtx_def* make_temp_slot_for_decl(tree declOrType, int32_t keep, bool memoryRequired);
void open_temp_slot_level();
void close_temp_slot_level();
void keep_temp_slots_for_value(rtx_def* x);
void release_statement_temp_slots();
temp_slot* temp_slot_of_address(rtx_def* address);
temp_slot* temp_slots_at_level(int32_t level);
temp_slot* free_temp_slots();
int32_t temp_slot_level();

// Whether a block of the size can be moved by pieces at the alignment.
bool can_move_by_pieces(uint64_t bytes, uint32_t alignBits);

// The block tree: clears the entered marks of a block and all its
// sub-blocks; reverses a chain of blocks and returns its new head.
void clear_block_used_marks(tree block);
tree reverse_block_chain(tree chain);

inline constexpr const char kFunctionSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Function";
