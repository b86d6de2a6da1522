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
inline constexpr uint8_t kGcPoison = kGcFreePoison;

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
// "in function, at :line"; returns only when no escape is armed.
void report_internal_failure(const char* file, int line, const char* function);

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
