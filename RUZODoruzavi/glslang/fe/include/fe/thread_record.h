// The compiler proper's part of the per-thread compiler record: one band per
// component of the compiler proper. The interface's record embeds it; code of
// the compiler proper reaches the calling thread's part through
// current_compiler_proper_state, set when the thread's record is made.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "fe/builtins.h"
#include "fe/cgraph.h"
#include "fe/expmed.h"
#include "fe/expr_reference.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/glsl_parser.h"
#include "fe/glsl_pragma.h"
#include "fe/glsl_types.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/options.h"
#include "fe/optabs.h"
#include "fe/tree.h"
#include "fe/rtl_state.h"
#include "fe/varasm.h"

// Where an internal failure or an allocation failure ends the work in
// progress (a compile or a link). Armed points nest, the innermost first.
struct compiler_escape_point {
  jmp_buf point;
  compiler_escape_point* outer;
  int32_t reportDepth;  // reports in progress when it was armed
  uint32_t heldCount;   // blocks held when it was armed
};

inline constexpr int kCompilerHeldBlocks = 8;

// What ends the work in progress and the test seams of the allocators.
struct compiler_failure_band {
  compiler_escape_point* escape;  // null: nothing armed, the allocators answer null
  uint32_t escapes;               // escapes taken on this thread
  // Test seam: the allocators count their calls, and the call whose number
  // equals failAt (1-based; 0 never) fails as if the system had no memory.
  uint64_t allocationCalls;
  uint64_t failAt;
  const char* outOfMemoryName;  // printed before the out-of-memory text; empty
  // C-heap blocks that a routine holds only in locals across a call that can
  // fail; an escape frees those held since its point was armed.
  void* held[kCompilerHeldBlocks];
  uint32_t heldCount;
  // Test seam: called inside every compile after the parse when set.
  void (*afterParseHook)();
};

struct compiler_diagnostic_band {
  diagnostic_state context;
  diagnostic_state* current;  // the record's own context
  diagnostic_switches switches;
  uint32_t inputLocation;  // the front end's current source location
};

struct glslpp_line_maps;
struct glslpp_reader;
struct glslpp_options;
struct compiler_preprocessor_band {
  glslpp_line_maps* lineMaps;  // on the collected heap, during a compile
  // The third character of a trigraph to its replacement; filled once per
  // thread, before its first reader.
  uint8_t trigraphMap[256];
  uint8_t trigraphMapFilled;
};

// The language words of the compile: the version bit, the mode bits (bit 0
// ES, bit 1 compatibility profile, bit 2 profile flag), the flags word (low
// half the version bit, high half extension and profile bits), the
// behaviour of each extension, the stage and the keyword of each rid.
inline constexpr uint8_t kModeEs = 1u << 0;
inline constexpr uint8_t kModeCompatibility = 1u << 1;
inline constexpr uint8_t kModeCore = 1u << 2;
inline constexpr uint32_t kFlagsAlways = 0x1;
inline constexpr uint32_t kFlagsCompatibilityProfile = 0x800000;
inline constexpr uint32_t kFlagsCoreProfile = 0x2000000;
inline constexpr int kGlslExtensionWords = 13;
inline constexpr int kGlslRidSlots = 202;
struct compiler_language_words {
  uint16_t glsl_version_bit;
  uint8_t glsl_mode_bits;
  uint32_t glsl_language_flags;
  int32_t glsl_extension_behaviour[kGlslExtensionWords];
  int32_t glsl_shader_stage;  // 0 vertex, 3 geometry, 4 fragment; 6 in a new record
  tree* glsl_rid_identifiers;  // kGlslRidSlots, on the collected heap; null before the first load
  // The thirteenth word of the compiler configuration; bit 0 relaxes the
  // profile word of #version.
  uint32_t configurationFlags;
  // The second word of the compiler configuration: the texture bias limit.
  int32_t lodBiasLimit;
  // The lexer interface types floating constants as single precision.
  uint8_t singlePrecisionConstants;
};

// The front end's hooks: the compile's reader, the main input name, the
// shader text and the command-line include state.
struct compiler_front_end_hooks_band {
  glslpp_reader* reader;
  glslpp_options* readerOptions;
  const char* mainInputName;  // null before the post-options hook
  const char* shaderText;     // stored by the driver at the start of a compile
  int32_t includeCursor;
  int32_t deferredCount;  // always 0: a compile has no command line
  uint8_t savedWarnUnusedMacros;
  uint8_t signedChar;          // the compile's signed-char switch
  uint8_t noBuiltinMacros;     // suppresses the built-in macros
  // The compile driver's wrap-up of one global at the end of the unit: its
  // preparation, its output when needed (true when it output it now) and
  // its use checks; null ones are skipped.
  void (*prepareGlobalDecl)(tree decl);
  bool (*outputGlobalVarIfNeeded)(tree decl);
  void (*checkGlobalDeclUse)(tree decl);
  // The driver's warning on the use of a deprecated declaration or type, at
  // the input location; null: no warning.
  void (*reportDeprecatedUse)(tree node);
};

struct identifier_table;
struct compiler_identifier_band {
  identifier_table* table;  // during a compile
};

// The software reals' caches: zero when the record is made (an entry of
// class zero is not computed yet) and never cleared afterwards.
struct compiler_real_band {
  real_number tenToPtwo[26];   // 10^(2^n)
  real_number tenToMptwo[26];  // 10^-(2^n)
  real_number digits[10];
};

// The front end's declaration state: the open scopes, the free lists, the
// binding switches, the declaration obstack and the statement list being
// filled; all of it is reset per compile.
struct glsl_scope;
struct glsl_binding;
struct glsl_obstack_chunk;
struct glsl_parm_info;
struct compiler_glsl_decl_band {
  glsl_scope* currentScope;
  glsl_scope* currentFunctionScope;
  glsl_scope* fileScope;
  glsl_scope* externalScope;
  tree currentFunction;
  glsl_scope* scopeFreeList;
  glsl_binding* bindingFreeList;
  uint8_t keepNextScope;
  uint8_t nextScopeIsFunctionBody;
  uint8_t globalBindingsOverride;
  uint8_t undefinedNestedFunction;
  uint8_t undeclaredNoticeGiven;
  uint8_t stmtListHasLabel;  // the current statement list holds a label
  tree visibleBuiltins;
  tree translationUnits;
  tree externalBlock;
  tree pendingTagIdentifier;
  uint32_t pendingTagLocus;
  glsl_obstack_chunk* obstack;
  tree stmtExprLabels;  // the label lists of the two jump contexts
  tree vmLabels;
  tree currentStmtList;
  tree truthType, truthTrue, truthFalse;
  // Function definitions: the parameter information of the definition
  // being started, the earlier prototype (its location, whether it was a
  // built-in's, its argument types), the four per-function words of the
  // statement builders and their switch stack.
  glsl_parm_info* currentParmInfo;
  uint32_t prototypeLocus;
  uint8_t prototypeBuiltin;
  tree prototypeArgTypes;
  int32_t functionWords[4];
  void* switchStack;
  // The innermost open loop's or switch's break and continue targets (the
  // size-type zero when none is open), and the saved contexts of enclosing
  // functions.
  tree breakLabel, continueLabel;
  void* savedFunctionContexts;
  // Set while a definition with a body is entered: it replaces a built-in
  // of the same name and modes instead of merging into it.
  uint8_t definingBody;
  // "its scope is only this definition ..." is given once per compile.
  uint8_t parmTagNoteGiven;
  // The file-scope variables handed over with an initial value, oldest
  // first, and the finished main that waits for the end of the unit to get
  // their assignments.
  tree initialisedGlobals;
  tree initialisedGlobalsLast;
  tree pendingMain;
};

// The parser's layout and expression words. The geometry layout words and
// the call save stack belong to the compile interface's record (its
// front-end band clears the geometry words before each compile and copies
// them into the shader; its work buffer holds the call save stack): the
// record's owner points these at them, and a record without that owner
// uses its own words.
inline constexpr uint32_t kGlslCallSaveRecordBytes = 248;
static_assert(sizeof(tree_function_decl) <= kGlslCallSaveRecordBytes);
struct compiler_glsl_parser_words_band {
  int32_t glsl_default_block_layout;  // 0 none, 1 packed, 2 shared, 3 std140
  // Raised while an interface block's members are declared: their fields
  // carry the block's storage class.
  int32_t blockMembers;
  uint32_t* gsInputPrimitive;         // 0 none, 1 points ... 5 triangles with adjacency
  uint32_t* gsOutputPrimitive;        // 0 none, 1 points, 2 line strip, 3 triangle strip
  uint32_t* gsMaxVerticesGiven;
  uint32_t* gsMaxVertices;
  // Copies of called nodes, one record (room for a function declaration
  // node) each; the capacity in records, doubled when full.
  void** callSaveStack;
  uint32_t* callSaveCapacity;
  uint32_t* callSaveDepth;
  uint32_t ownGeometry[4];
};

struct compiler_proper_state {
  compiler_failure_band failure;
  gc_heap_state gc;
  compiler_diagnostic_band diagnostics;
  compiler_identifier_band identifiers;
  compiler_preprocessor_band preprocessor;
  compiler_real_band reals;
  compiler_tree_band trees;
  compiler_glsl_type_table glslTypeTable;  // the front end's basic type nodes
  compiler_pragma_band pragmas;            // the front end's pragma handlers
  compiler_glsl_decl_band decls;           // the front end's scopes and bindings
  compiler_gimple_band gimple;             // statement-list cache, gimplification context
  compiler_glsl_typeck_band typeck;        // the front end's type checking words
  compiler_glsl_build_band typeckBuild;    // initialisers, calls and statements
  compiler_glsl_declspecs_band declspecs;  // default precisions, default matrix layout
  compiler_glsl_parser_band parser;        // the parser of the unit, the uniform lists
  compiler_builtin_band builtins;          // the built-in type and declaration tables
  compiler_option_band options;
  compiler_language_words language;
  compiler_front_end_hooks_band frontEnd;
  compiler_rtl_band rtl;
  crx_target_band target;
  crx_codegen_band codegen;
  rtl_printer_band printer;
  compiler_cgraph_band cgraph;        // the call graph and the variable pool
  compiler_function_band functions;   // function records, frame and temporary slots
  compiler_varasm_band varasm;        // constant descriptors and pools
  compiler_reference_band references; // the row-major bookkeeping of reference chains
  compiler_optab_band optabs;         // the operation and conversion tables
  compiler_expmed_band expmed;        // multiplication costs and sequences, the last divisor
  compiler_glsl_parser_words_band parserWords;  // layout defaults, geometry layout, call save stack
};

// The calling thread's part, or null when the thread has no record.
compiler_proper_state* current_compiler_proper_state();
void set_current_compiler_proper_state(compiler_proper_state* state);
// The starting values of a new part (the record is zero-filled before).
void init_compiler_proper_state(compiler_proper_state* state);
// Gives back what a part still holds (identifier table, diagnostic printer,
// collected heap) before its record is freed.
void release_compiler_proper_state(compiler_proper_state* state);

// Runs body(data) with an escape point armed; false when the work ended
// through it (the failure was reported first). Without a record the body
// runs unguarded.
bool compiler_run_escapable(void (*body)(void*), void* data);
bool compiler_escape_armed();
// Ends the work in progress at the innermost escape point; returns only
// when none is armed.
void compiler_escape();
// Holds a C-heap block across calls that can fail (freed if the work ends
// there), and lets it go again, innermost first.
void compiler_hold_block(void* block);
void compiler_drop_block(void* block);
// The reports in progress inside work that ended are over: the context goes
// back to `depth` reports and, at depth 0, its printer to a clean line.
void diagnostic_after_escape(int32_t depth);
