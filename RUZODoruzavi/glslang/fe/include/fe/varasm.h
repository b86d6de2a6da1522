// Declarations and constants outside the frame: every global, static and
// function declaration as (mem:M (symbol_ref:SI name)) pointing back at the
// declaration, the shared descriptors of tree constants placed in memory,
// the constant pools, the checks of static initializers and the output
// walk, which checks and marks but writes nothing.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

struct htab;

// One constant of a pool.
struct constant_pool_entry {
  constant_pool_entry* next;
  rtx mem;
  rtx symbol;
  rtx constant;
  uint32_t hash;
  int32_t mode;
  uint32_t align;  // bits
  uint32_t labelNumber;
  int64_t offset;
  int32_t mark;
};
struct constant_pool {
  constant_pool_entry* first;
  constant_pool_entry* last;
  htab* table;
  int64_t size;
};
// The descriptor of a tree constant placed in memory.
struct constant_descriptor {
  rtx rtl;
  tree value;
  uint32_t hash;
};

struct compiler_varasm_band {
  htab* constants;  // constant_descriptor, hashed by const_hash_1
  constant_pool* unitPool;
  constant_pool* functionPool;
  int32_t deferredConstants;
  uint32_t labelCounter;
  uint8_t usesConstantPool;
};

// Symbol flag bits: the local mark and the tree-constant mark.
inline constexpr int32_t kSymbolFlagLocal = 1 << 1;
inline constexpr int32_t kSymbolFlagTreeConstant = 1 << 8;

void make_decl_rtl(tree decl);
rtx output_constant_def_contents(tree exp, bool defer);
rtx force_const_mem(machine_mode mode, rtx x);
tree initializer_constant_valid_p(tree value, tree type);
bool constructor_constant_from_elements(tree ctor);
void output_constant(tree exp, int64_t size, uint32_t align);
void output_constructor(tree ctor, int64_t size, uint32_t align);
bool assemble_integer(rtx x, uint32_t size, uint32_t align, bool force);
void output_variable_definition(tree decl, bool topLevel, bool atEnd, bool noData);
// The base (symbol or label reference) and byte offset of a constant
// address expression.
rtx decode_addr_const(tree exp, int64_t* offset);
uint32_t const_hash_1(tree exp);
bool compare_constant(tree a, tree b);
tree copy_constant(tree exp);
void init_function_constant_pool();
void reset_constant_label_counter();
// The "constant by itself" answer of initializer_constant_valid_p.
tree initializer_self_constant();
// End-of-unit hooks: nothing to record, finish or note.
void record_global_symbol(tree decl);
void note_external_reference(tree decl);
void finish_constant_output();

inline constexpr const char kVarasmSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Varasm";
