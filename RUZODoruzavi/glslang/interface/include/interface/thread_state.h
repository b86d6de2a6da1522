// The GLSL compiler's per-thread record: every variable its components would
// otherwise keep as a global is a field here, and each thread that compiles or
// links has its own record, reached through one process-wide thread key.
#pragma once

#include <cstdint>

#include "fe/infrastructure.h"
#include "fe/thread_record.h"
#include "fe/preprocessor.h"
#include "interface/codes.h"
#include "interface/compiler.h"
#include "interface/layouts.h"
#include "interface/token_encoder.h"
#include "interface/unwind.h"
#include "interface/varyings.h"

struct rtl_unit_dump;

// The bands of the record, one per component, in the record's order. Each
// holds the fields its component has so far; the components add the rest.

// Hash-table library.
struct compiler_hash_hooks {
  uint32_t (*pointerHash)(const void* p);                 // the pointer shifted right by 3
  int32_t (*pointerEqual)(const void* a, const void* b);  // 1 when equal
  uint8_t hexDigitValue[256];                             // 0-15, or 99 for no digit
};

// The link.
struct compiler_link_band {
  uint32_t nextFunctionId;

  // Usage codes of the symbols (GetD3DUsage): the five usage-index counters
  // of user varyings, the fragment colour slots taken and the stages that
  // read gl_PointCoord. Zero at creation; cleared at the end of every link.
  link_usage_state usage;

  // ---- Register descriptors, symbol layouts and their unwinding.
  // The 16 descriptor vectors (RegDescVector order) and, right behind them,
  // the 13 mapped-record vectors (MappedVector order); the records live on
  // the collected heap, the vectors on the C heap.
  vec_heap_ptr* regDescVectors[kRegDescVectors];
  vec_heap_ptr* mappedVectors[kMappedVectors];
  // Path scratch, layout-ID counter, constant slots, member-path search.
  sl_LayoutState layouts;

  // ---- Register allocation and varying matching: the temporary, indexable,
  // sampler and register cursors, the current constant buffer and the
  // varying packing tables.
  sl_AllocState alloc;
};

// Code generation of the link's stage executables: the two code buffers, the
// register bases of the function being encoded, the immediate-constant pool,
// the operand scratch and the function list of the stage.
struct compiler_codegen_band {
  ms_CodeBuffer body;
  ms_CodeBuffer declarations;
  uint32_t tempBase;           // bytes
  uint32_t indexableTempBase;  // bytes
  uint32_t geometryInputPrimitive;  // the program's, for gl_VerticesIn
  ms_ConstantPool pool;
  ms_Scratch scratch;
  vec_heap_ptr* functions;  // sl_FuncDesc pointers
  uint32_t primitiveIdPassed;  // 1 unless a geometry stage passes gl_PrimitiveID on
};

// RTL emission.
struct compiler_emission_band {
  uint32_t nextCodeLabel;
};

// The unit dump's working tables, on the collected heap while a unit is
// dumped; absent between units.
struct compiler_rtl_dump_band {
  int32_t symbolCount;      // symbol records written in this unit
  int32_t symbolCapacity;   // entries the tables are sized for
  int32_t stringBytes;      // bytes used in the string block
  int32_t symbolBytes;      // bytes used in the symbol block
  uint32_t* symbolOffsets;  // symbolCapacity entries
  uint8_t* symbolBlock;
  char* stringBlock;
  uint32_t symbolBlockCapacity;  // bytes
  uint32_t stringBlockCapacity;  // bytes
};

// Preprocessor reader and front-end switches of the current compile.
struct compiler_input_band {
  int32_t argumentCount;
  const char* const* arguments;  // the compile's source texts; the first is the shader's
  const char* mainInputName;
  uint8_t noBackEnd;           // the post-options hook's answer
};

// Front end and compile driver.
struct compiler_front_end_band {
  uint8_t flagBytes[3];
  uint32_t flagWords[2];
  uint8_t protectIdentifiers;
  uint32_t esCompile;         // 1 for an ES compile
  uint32_t driverWords[2];    // set to 1 at the start of every compile
  uint32_t languageWords[2];  // cleared by the language set-up
  uint32_t initWords[2];      // cleared by the teardown
  // The geometry layout the front end recorded; the link reads it.
  uint32_t geometryInputPrimitive;
  uint32_t geometryOutputPrimitive;
  uint32_t geometryMaxVerticesGiven;
  uint32_t geometryMaxVertices;
};

// Never-used warning words, in the order they are settled.
enum CompilerUnusedWarning : int {
  kUnusedFunctions = 0,
  kUnusedLabels = 1,
  kUnusedParameters = 2,
  kUnusedVariables = 3,
  kUnusedValues = 4,
  kUnusedWarnings = 5,
};

// Option words of the front end and the driver (the compiler proper's own,
// the optimisation words among them, are in its option band).
struct compiler_options_band {
  int32_t hookOptions[13];                 // settled by the front end's option hook; -1 not given
  int32_t unusedWarning[kUnusedWarnings];  // -1 not given
  int32_t declaratorWarning;               // -1 not given
  int32_t unusedWarningGeneral;            // the source of the five above
  uint8_t extraWarnings;
  int32_t structDebug[2][3];
  uint8_t flagByte;
  uint32_t quiet;           // set by every compile; silences the function-start note
  uint32_t languageOption;  // cleared by the language set-up
  int32_t backendLevel;     // raised to 1 by the back-end set-up when zero or less
  uint32_t syntaxOnly;
};

// Shared trees and switches.
struct compiler_global_trees_band {
  uint32_t treeSerial;
  uint32_t deprecatedSwitches[2];  // deprecated uses are reported while the second is set
  uint32_t diagnosticWords[2];     // cleared by the teardown
};

// Language mode: the language words themselves are the compiler proper's
// (fe.language).
struct compiler_language_band {
  uint32_t trailingWords[2];
};

// Work buffers of the encoder and the front end.
inline constexpr uint32_t kParserStateSize = 248;
inline constexpr uint32_t kParserStateSlots = 4;
inline constexpr uint32_t kWorkBufferBytes = kParserStateSize * kParserStateSlots;  // 992
// One slot is one record of the parser's call save stack.
static_assert(kGlslCallSaveRecordBytes == kParserStateSize);
struct compiler_work_buffers {
  uint32_t splitMoveOffset;
  void* parserStates;  // kWorkBufferBytes at creation; the front end doubles it
  uint32_t parserStateCapacity;
  uint32_t parserStateDepth;
};

struct compiler_thread_state {
  // Fields the entry points read; the components' bands are added around
  // them by the code that owns each band.
  uint32_t configuration[kOglConfigWords];  // copy of OGL_CompilerConfig (link band)
  rtl_unit_dump* finishedUnit;              // the last packed unit, until taken

  compiler_hash_hooks hash;
  compiler_proper_state fe;  // the compiler proper's bands
  compiler_link_band link;
  compiler_codegen_band codegen;
  compiler_emission_band emission;
  compiler_rtl_dump_band rtlDump;
  compiler_input_band input;
  compiler_front_end_band frontEnd;
  compiler_options_band options;
  compiler_global_trees_band globals;
  compiler_language_band language;
  compiler_work_buffers work;
};

// The thread key, created when the module loads and deleted when it unloads;
// create answers whether a key exists.
bool create_compiler_thread_key();
void delete_compiler_thread_key();
// Makes sure the calling thread has its record; false when it cannot be made
// (the next call tries again).
bool ensure_compiler_thread_state();
// The calling thread's record, or null when it has none.
compiler_thread_state* current_compiler_thread_state();

// The compile driver.
void set_compile_language(int32_t esFlag, uint32_t profileCode);
int32_t compile_glsl_unit(int32_t count, const char* const* sources);  // 1 failed, 0 ok
uint16_t compiler_language_version();
// Releases a unit blob a compile left (C heap).
void release_unit_dump(rtl_unit_dump* unit);
