// The compiler's infrastructure as its users see it: trees (opaque outside
// the tree module) with the accessors the compile driver's wrap-up reads, the
// per-thread collected heap, the never-null heap allocators, growable pointer
// vectors, the diagnostics, the options and the per-compile set-up and reset
// of the tree and identifier modules.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct tree_node;
using tree = tree_node*;
struct varpool_node;

// ---- Collected heap: one per thread, objects of one compile or link.
inline constexpr int kGcOrders = 64;
inline constexpr size_t kGcOrderTableSize = 512;
inline constexpr uint8_t kGcPoison = 0xA5;
struct gc_object_header;
struct gc_heap_band {
  gc_object_header* live;                  // every object handed out and not freed
  gc_object_header* freeLists[kGcOrders];  // freed objects of each order, poisoned
  uint64_t objectCount[kGcOrders];         // live objects per order
  uint64_t objectBytes[kGcOrders];         // their requested sizes
  uint8_t sizeToOrder[kGcOrderTableSize];  // order of an object of s bytes, s < 512
};

void gc_init();
void* gc_alloc_object(size_t size);          // not cleared; null when out of memory
void* gc_alloc_cleared_object(size_t size);  // every byte cleared
void* gc_realloc_object(void* object, size_t size);
void gc_free_object(void* object);  // overwrites the object's bytes with kGcPoison
void gc_release_all();              // every object of the heap becomes invalid

// ---- C-heap memory; out of memory is reported and answers null.
void* compiler_xalloc(size_t size);
void* compiler_xcalloc(size_t count, size_t size);
void* compiler_xrealloc(void* pointer, size_t size);
void compiler_xfree(void* pointer);

// A heap vector of element pointers: count, capacity, then the slots.
struct vec_heap_ptr {
  uint32_t count;
  uint32_t capacity;
};
inline void** vec_heap_ptr_slots(vec_heap_ptr* v) { return reinterpret_cast<void**>(v + 1); }
// Room for n more elements; creates the vector when null. The vector may move;
// null when it cannot grow (the vector given stays valid and unchanged).
vec_heap_ptr* vec_heap_ptr_reserve(vec_heap_ptr* vec, uint32_t n);

// ---- Diagnostics.
struct diagnostic_printer;
struct diagnostic_text_info {
  va_list* args;
  uint32_t* locus;  // where a conversion may store its argument's location, or null
};
// Decodes one conversion of a diagnostic's format; false declines it.
using diagnostic_format_decoder = bool (*)(diagnostic_printer* printer, diagnostic_text_info* text,
                                           const char* spec, int precision, bool wide,
                                           bool setLocus, bool hash);
struct diagnostic_printer {
  diagnostic_format_decoder formatDecoder;
  bool needsNewline;
};
struct diagnostic_context {
  diagnostic_printer printer;
  uint32_t errorCount;
  uint32_t sorryCount;
  uint32_t warningCount;
  tree lastFunction;
};
// Init clears the counts; release leaves them readable until the next init.
void diagnostic_context_init(diagnostic_context* context);
void diagnostic_context_release(diagnostic_context* context);
void diagnostic_printer_append(diagnostic_printer* printer, const char* text);
void report_warning(int option, const char* format, ...);
void report_pedwarn_at(uint32_t location, int option, const char* format, ...);
inline constexpr int kOptDeprecatedDeclarations = 67;
inline constexpr int kOptUnusedFunction = 217;
inline constexpr int kOptUnusedVariable = 226;

// ---- Options.
void decode_compile_options(int32_t count, const char* const* arguments);
void finish_compile_options();

// ---- Per-compile set-up and reset.
void compiler_init_hook_stub();
void identifier_pool_init();
void tree_module_init();
void gc_driver_init_hook();
void identifier_pool_prepare_stub();
void init_constant_tables();
void reset_varasm_flag();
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
uint32_t tree_type_components(tree type);  // of a vector
uint32_t tree_type_columns(tree type);     // of a matrix
tree tree_type_first_field(tree type);     // of a structure or block
tree tree_field_next(tree field);
uint64_t tree_field_byte_offset(tree field);
uint64_t tree_field_bit_offset(tree field);
// The call graph and the variable pool.
struct cgraph_node;
struct rtl_function_dump;
bool cgraph_global_info_ready();
// The unit's functions in the order of its function list.
cgraph_node* cgraph_first_function();
cgraph_node* cgraph_next_function(cgraph_node* node);
tree cgraph_node_decl(cgraph_node* node);
// The function's dump, kept with its node until the unit is packed.
rtl_function_dump* cgraph_node_dump(cgraph_node* node);
void cgraph_node_set_dump(cgraph_node* node, rtl_function_dump* dump);
varpool_node* varpool_node_of(tree d);
bool varpool_node_finalized(varpool_node* node);
bool varpool_node_is_alias(varpool_node* node);
bool varpool_node_needed(varpool_node* node);
void record_external_decl(tree d);
