// The compiler's infrastructure as its users see it: trees (opaque outside
// the tree module) with the accessors the compile driver's wrap-up reads, the
// per-thread collected heap, the allocators (never null inside a compile or
// link), growable vectors, the identifier pool, the pretty printer, the
// diagnostics, the options and the per-compile set-up and reset of the tree
// module.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct tree_node;
using tree = tree_node*;
struct variable_pool_node;

// ---- Collected heap: one per thread, objects of one compile or link, in
// slots of 74 size orders on pages of 4,096 bytes. Nothing is collected: an
// object lives until it is freed or until gc_release_all.
inline constexpr int kGcOrders = 74;
inline constexpr int kGcFirstExtraOrder = 64;
inline constexpr size_t kGcOrderTableSize = 512;
inline constexpr size_t kGcPageSize = 4096;
inline constexpr int kGcPagesPerGroup = 16;
inline constexpr uint8_t kGcAllocPoison = 0xAF;
inline constexpr uint8_t kGcFreePoison = 0xA5;

struct gc_page_group {
  gc_page_group* next;
  void* allocation;  // as compiler_xalloc returned it
  size_t size;       // bytes of the allocation
  uint32_t inUseMask;  // bit k: the allocation's k-th whole page was handed to an order
};

struct gc_page_entry {
  gc_page_entry* next;
  gc_page_entry* previous;
  uint64_t bytes;  // the page's length
  uint8_t* page;   // aligned to the page size
  gc_page_group* group;
  uint16_t freeCount;
  uint16_t nextFreeHint;
  uint8_t order;
  uint64_t inUse[1];  // objects per page / 64 + 1 words; bit past the last slot set
};

inline constexpr int kGcDirectorySlots = 256;
inline constexpr int kGcSecondLevelSlots = 4096;
struct gc_page_directory {
  gc_page_directory* next;
  uint32_t highBits;  // address bits 32-63
  gc_page_entry** tables[kGcDirectorySlots];  // by bits 24-31; each kGcSecondLevelSlots entries
};

struct gc_heap_state {
  uint64_t objectSize[kGcOrders];
  uint32_t objectsPerPage[kGcOrders];
  uint64_t inverse[kGcOrders];  // of the odd factor of the object size, mod 2^64
  uint32_t shift[kGcOrders];    // the power of two of the object size
  gc_page_entry* pages[kGcOrders];  // pages with free slots first
  gc_page_entry* lastPage[kGcOrders];
  gc_page_directory* directories;
  size_t pageSize;
  uint32_t lgPageSize;
  uint64_t bytesAllocated;  // slot sizes of the live objects
  uint64_t bytesMapped;     // sizes of the page-group allocations
  gc_page_entry* freePages;
  gc_page_group* groups;
  uint8_t sizeLookup[kGcOrderTableSize];  // order of a request of s bytes, s < 512
};

// The starting size lookup (power-of-two orders) that a new record copies.
void gc_starting_size_lookup(uint8_t (&table)[kGcOrderTableSize]);
void gc_init();
// Outside a compile or link (no escape armed) these answer null when memory
// runs out or the thread has no record; inside one they never answer null.
void* gc_alloc_object(size_t size);          // the whole slot reads 0xAF
void* gc_alloc_cleared_object(size_t size);  // the first size bytes cleared
void* gc_alloc_cleared_array(size_t count, size_t size);
void* gc_realloc_object(void* object, size_t size);
void gc_free_object(void* object);  // the whole slot reads 0xA5
uint64_t gc_object_size(const void* object);
void gc_release_all();  // every object of the heap becomes invalid
size_t gc_page_size();
gc_page_entry* gc_lookup_page(const void* address);  // null when no page of the heap holds it
void gc_driver_init_hook();
void gc_report_common_statistics();

// ---- C-heap memory. Inside a compile or link these never answer null (out
// of memory ends the work); outside one they report and answer null.
void* compiler_xalloc(size_t size);  // 0 bytes become 1
void* compiler_xcalloc(size_t count, size_t size);
void* compiler_xrealloc(void* pointer, size_t size);
void compiler_xfree(void* pointer);
char* compiler_xstrdup(const char* string);
// Writes the out-of-memory line; returns only when no escape is armed.
void report_out_of_memory(size_t size);
// The assertion failure of the whole compiler: an internal compiler error
// "in function, at file:line"; returns only when no escape is armed.
void report_internal_failure(const char* file, int line, const char* function);
// An internal compiler error at the current location; returns only when no
// escape is armed.
void internal_error(const char* format, ...);
// The source file's name from the component's root on ("RUZODoruzavi/...");
// a name outside it unchanged; null for null.
const char* get_trimmed_file_name(const char* file);

// ---- Growable vectors: two counts and then the elements; a null pointer is
// the empty vector. Collected vectors live on the collected heap, heap
// vectors in compiler_xrealloc memory. The element operations are in
// fe/vec.h.
struct vec_header {
  uint32_t count;     // elements in use
  uint32_t capacity;  // element slots
};
// A heap vector of pointers.
struct vec_heap_ptr : vec_header {};
inline void** vec_heap_ptr_slots(vec_heap_ptr* v) { return reinterpret_cast<void**>(v + 1); }

// The new capacity for n more elements (the growth rule, or exactly); n
// must be positive and more than the room left (internal failures), and a
// capacity that does not fit 32 bits is an allocation failure.
uint32_t calculate_allocation(const vec_header* vec, int32_t n, bool exact);
// Room for n more elements. A null vector with n 0 stays null; the vector
// may move. Null only when memory runs out outside a compile or link.
vec_header* vec_gc_obj_reserve(vec_header* vec, int32_t n, size_t headerSize, size_t elementSize);
vec_header* vec_gc_obj_reserve_exact(vec_header* vec, int32_t n, size_t headerSize,
                                     size_t elementSize);
vec_header* vec_heap_obj_reserve(vec_header* vec, int32_t n, size_t headerSize,
                                 size_t elementSize);
vec_header* vec_heap_obj_reserve_exact(vec_header* vec, int32_t n, size_t headerSize,
                                       size_t elementSize);
vec_header* vec_gc_ptr_reserve(vec_header* vec, int32_t n);
vec_header* vec_gc_ptr_reserve_exact(vec_header* vec, int32_t n);
vec_heap_ptr* vec_heap_ptr_reserve(vec_heap_ptr* vec, int32_t n);
vec_heap_ptr* vec_heap_ptr_reserve_exact(vec_heap_ptr* vec, int32_t n);
// A broken vector precondition: an internal compiler error "vector <type>
// <operation> domain error, in <function> at <file>:<line>"; returns only
// when no escape is armed.
void vec_report_domain_error(const char* operation, const char* typeName, const char* file,
                             uint32_t line, const char* function);
void vec_report_statistics();

// ---- Identifier pool: one identifier node per name and compile.
tree identifier_from_bytes(const char* name, size_t length);
tree identifier_from_string(const char* name);
tree identifier_lookup_existing(const char* name);  // null when never entered
// A collected copy; length -1 measures the string. "" and "0" to "9" are shared.
const char* pool_string_copy(const char* string, int64_t length);
// The identifier node's keyword flag, which the keyword loader sets.
void set_identifier_keyword(tree id);
bool identifier_is_keyword(tree id);

// ---- Pretty printer: text for one stream with an optional line prefix and
// wrapping, and the message formatter with the compiler's own directives.
struct pp_area {
  char* data;  // compiler_xalloc memory
  size_t used;
  size_t size;
};
inline constexpr int kPpMaxArguments = 30;
inline constexpr int kPpMaxChunks = 60;
// The chunks of one message being formatted, as offsets into the chunk area.
struct pp_chunk_list {
  pp_chunk_list* previous;
  size_t base;  // where the list's chunk strings begin in the chunk area
  uint32_t count;
  size_t chunks[kPpMaxChunks];
};
struct pretty_printer_buffer {
  pp_area text;
  pp_area chunk;
  pp_area* current;  // the text area outside formatting
  pp_chunk_list* currentList;
  FILE* stream;
  int32_t lineLength;
  char digits[128];
};
// The message text record: what a directive reads and where %H, %J and %K
// store a location and %K an abstract origin.
struct pp_text {
  const char* format;
  va_list* args;
  int savedErrno;
  uint32_t* locus;
  tree* abstractOrigin;
};
struct pretty_printer_state;
// Decodes a directive the formatter does not know: (printer, text, the
// conversion letter, number of "l" flags, "w", "+", "#"); false declines it.
using pp_format_decoder = bool (*)(pretty_printer_state* printer, pp_text* text,
                                   const char* directive, int longs, bool wide, bool plus,
                                   bool hash);
enum pp_prefixing_rule : int32_t { kPpPrefixOnce = 0, kPpPrefixNever = 1, kPpPrefixEveryLine = 2 };
struct pretty_printer_state {
  pretty_printer_buffer* buffer;
  const char* prefix;
  int32_t lineLimit;
  int32_t indentation;
  int32_t prefixingRule;
  int32_t lineLengthSetting;  // 0 or less: no wrapping
  pp_format_decoder formatDecoder;
  bool prefixEmitted;
  bool newlineNeeded;
};

void pretty_printer_init(pretty_printer_state* pp, const char* prefix, int32_t lineLength);
void pretty_printer_destroy(pretty_printer_state* pp);
void pretty_printer_set_prefix(pretty_printer_state* pp, const char* prefix);
void pretty_printer_free_prefix(pretty_printer_state* pp);
void pretty_printer_update_line_limit(pretty_printer_state* pp);
int32_t pretty_printer_remaining_space(const pretty_printer_state* pp);
void pretty_printer_character(pretty_printer_state* pp, char c);
void pretty_printer_newline(pretty_printer_state* pp);
void pretty_printer_indent(pretty_printer_state* pp);
void pretty_printer_emit_prefix(pretty_printer_state* pp);
void pretty_printer_append_text(pretty_printer_state* pp, const char* start, const char* end);
void pretty_printer_string(pretty_printer_state* pp, const char* string);
const char* pretty_printer_text(pretty_printer_state* pp);
void pretty_printer_clear_text(pretty_printer_state* pp);
void pretty_printer_flush(pretty_printer_state* pp);
void pretty_printer_flush_line(pretty_printer_state* pp);
const char* pretty_printer_last_char(const pretty_printer_state* pp);
void pp_base_format(pretty_printer_state* pp, pp_text* text);
void pp_base_output_formatted_text(pretty_printer_state* pp);
void pretty_printer_format_verbatim(pretty_printer_state* pp, pp_text* text);
void pretty_printer_printf(pretty_printer_state* pp, const char* format, ...);
void pretty_printer_printf_prefixed(pretty_printer_state* pp, const char* format, ...);

// ---- Diagnostics: every report of a compile, one line each on the standard
// error stream, counted per kind.
enum diagnostic_kind : int32_t {
  kDiagnosticFatal = 2,
  kDiagnosticIce = 3,
  kDiagnosticError = 4,
  kDiagnosticSorry = 5,
  kDiagnosticWarning = 6,
  kDiagnosticAnachronism = 7,
  kDiagnosticNote = 8,
  kDiagnosticDebug = 9,
  kDiagnosticPedwarn = 10,
  kDiagnosticPermerror = 11,
};
inline constexpr int kDiagnosticKinds = 12;
struct diagnostic_report_record {
  pp_text message;
  uint32_t location;
  tree abstractOrigin;
  int32_t kind;
  int32_t option;
};
struct diagnostic_state;
using diagnostic_callback = void (*)(diagnostic_state* context, diagnostic_report_record* report);
struct diagnostic_state {
  pretty_printer_state* printer;  // compiler_xalloc, during a compile
  int32_t counts[kDiagnosticKinds];
  bool warningsAsErrorsNotePending;
  bool warningsAsErrors;
  bool abortOnError;
  diagnostic_callback starter;
  diagnostic_callback finalizer;
  void (*internalErrorHook)(const char* format, va_list* args);
  tree lastFunction;
  const void* lastModule;  // the line map whose include chain was printed last
  int32_t depth;           // reports in progress
};
// The switches a report reads; all off in this system.
struct diagnostic_switches {
  bool suppressWarnings[2];
  bool pedanticErrors;
  bool permissive;
  bool showColumns;
  bool stopAfterFirstError;
};
inline constexpr const char* kDiagnosticProgramName = "GLSL";

void diagnostic_context_init();
// Destroys the printer and clears the context, counts included.
void diagnostic_context_release();
void diagnostic_record_init(diagnostic_report_record* report, const char* format, va_list* args,
                            uint32_t location, int32_t kind);
// The core every report goes through; 1 when the report was written.
int diagnostic_report_message(diagnostic_state* context, diagnostic_report_record* report);
void diagnostic_default_starter(diagnostic_state* context, diagnostic_report_record* report);
void diagnostic_default_finalizer(diagnostic_state* context, diagnostic_report_record* report);
char* diagnostic_build_prefix(const diagnostic_report_record* report);
void report_compile_error(const char* format, ...);
void report_error_at(uint32_t location, const char* format, ...);
void report_warning(int option, const char* format, ...);
void report_warning_at(uint32_t location, int option, const char* format, ...);
void report_pedwarn_at(uint32_t location, int option, const char* format, ...);
void report_note_at(uint32_t location, const char* format, ...);
void report_sorry(const char* format, ...);
char* format_diagnostic_text(const char* format, ...);  // compiler_xalloc memory
char* format_file_prefix(const char* text);             // the text and ": "
void diagnostic_fprintf(FILE* stream, const char* format, ...);
inline constexpr int kOptDeprecatedDeclarations = 67;
inline constexpr int kOptUnusedFunction = 217;
inline constexpr int kOptUnusedVariable = 226;

// A decoded source location.
struct source_location_info {
  const char* file;  // null when the location has no line map
  int32_t line;
  int32_t column;
  bool systemHeader;
};
source_location_info decode_source_location(uint32_t location);

// ---- Per-compile set-up and reset.
void compiler_init_hook_stub();
void identifier_pool_init();
void tree_module_init();
void identifier_pool_prepare_stub();
void init_constant_tables();
void cgraph_module_reset();
void varpool_module_reset();
void stmt_list_cache_reset();
void release_constant_tables();
void tree_module_reset();
void identifier_pool_release();

// ---- Memory reports.
void gc_report_statistics();
void identifier_pool_report_statistics();
void tree_report_statistics();
void vec_report_statistics();

// ---- Tree accessors.
bool tree_is_decl(tree t);
bool tree_is_var_decl(tree t);
bool tree_is_function_decl(tree t);
bool tree_is_type(tree t);
bool tree_is_type_decl(tree t);
bool tree_is_identifier(tree t);
const char* identifier_text(tree id);
uint32_t tree_source_location(tree t);
// Whether the declaration's tree code has the deferred-output flag and it is set.
bool tree_decl_deferred_output(tree d);
void tree_clear_decl_deferred_output(tree d);
tree tree_decl_size(tree d);
tree tree_decl_name(tree d);
tree tree_decl_initial(tree d);  // a function's body
bool tree_decl_written(tree d);
bool tree_decl_external(tree d);
bool tree_decl_static(tree d);
bool tree_decl_public(tree d);
void tree_set_decl_public(tree d);
bool tree_decl_used(tree d);
bool tree_decl_asm_name_referenced(tree d);
bool tree_decl_comdat(tree d);
bool tree_decl_readonly(tree d);
bool tree_decl_artificial(tree d);
bool tree_decl_no_warning(tree d);
bool tree_decl_volatile(tree d);
bool tree_decl_register(tree d);
const char* tree_decl_source_file(tree d);
int32_t tree_decl_source_line(tree d);
tree tree_type_name(tree type);       // an identifier or a type declaration
tree tree_type_stub_decl(tree type);  // null when unknown
// What the unit dump reads of declarations and types.
enum tree_type_kind : int {
  kTreeTypeOther = 0,
  kTreeTypeBoolean,
  kTreeTypeInteger,
  kTreeTypeReal,
  kTreeTypeVector,
  kTreeTypeMatrix,
  kTreeTypeSampler,
  kTreeTypeArray,
  kTreeTypeStructure,
  kTreeTypeBlock,
};
tree tree_decl_type(tree d);
const char* tree_decl_name_text(tree d);  // null when unnamed
tree_type_kind tree_type_kind_of(tree type);
uint64_t tree_type_size_bytes(tree type);
// An array's element, a vector's component type, a matrix's column vector.
tree tree_type_element(tree type);
bool tree_type_unsigned(tree type);
uint32_t tree_type_precision(tree type);   // bits of a scalar type
bool tree_type_is_double(tree type);       // a real type of the double mode
uint32_t tree_type_components(tree type);  // of a vector
uint32_t tree_type_columns(tree type);     // of a matrix
tree tree_type_first_field(tree type);     // of a structure or block
tree tree_field_next(tree field);
uint64_t tree_field_byte_offset(tree field);
uint64_t tree_field_bit_offset(tree field);
// The call graph and the variable pool.
struct call_graph_node;
struct rtl_function_dump;
bool cgraph_global_info_ready();
// The unit's functions in the order of its function list.
call_graph_node* cgraph_first_function();
call_graph_node* cgraph_next_function(call_graph_node* node);
tree cgraph_node_decl(call_graph_node* node);
// The function's dump, kept with its node until the unit is packed.
rtl_function_dump* cgraph_node_dump(call_graph_node* node);
void cgraph_node_set_dump(call_graph_node* node, rtl_function_dump* dump);
variable_pool_node* varpool_node_of(tree d);
bool varpool_node_finalized(variable_pool_node* node);
bool varpool_node_is_alias(variable_pool_node* node);
bool varpool_node_needed(variable_pool_node* node);
