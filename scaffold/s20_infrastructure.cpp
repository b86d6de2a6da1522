// The compiler's infrastructure, until it is built. Working least forms of
// what the compile driver and the link build on: the collected heap in the
// thread's record (objects by power-of-two order, freed objects poisoned and
// kept for reuse, every object freed by gc_release_all), the C-heap
// allocators (out of memory is reported and answers null), pointer vectors
// and the diagnostic counts. The rest does nothing: there are no trees,
// identifiers or options to create, so every tree accessor answers no.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "interface/compile_driver.h"
#include "interface/thread_state.h"

struct alignas(16) gc_object_header {
  gc_object_header* next;
  gc_object_header* prev;
  size_t size;  // as requested
  uint32_t order;
};

namespace {

gc_heap_band* heap() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? &s->gc : nullptr;
}

void* payload(gc_object_header* h) { return h + 1; }
gc_object_header* headerOf(void* object) { return static_cast<gc_object_header*>(object) - 1; }

// -1 when no order holds the size.
int32_t orderOf(const gc_heap_band* g, size_t size) {
  if (size < kGcOrderTableSize) return g->sizeToOrder[size];
  if (size > (size_t{1} << 62)) return -1;
  return highest_bit_index(size - 1) + 1;
}

void unlinkLive(gc_heap_band* g, gc_object_header* h) {
  if (h->prev)
    h->prev->next = h->next;
  else
    g->live = h->next;
  if (h->next) h->next->prev = h->prev;
}

void poisonAndFree(gc_object_header* h) {
  memset(payload(h), kGcPoison, size_t{1} << h->order);
  free(h);
}

}  // namespace

void gc_init() { gc_release_all(); }

void* gc_alloc_object(size_t size) {
  gc_heap_band* g = heap();
  if (!g) return nullptr;
  int32_t order = orderOf(g, size);
  if (order < 0) return nullptr;
  gc_object_header* h = g->freeLists[order];
  if (h) {
    g->freeLists[order] = h->next;
  } else {
    h = static_cast<gc_object_header*>(
        compiler_xalloc(sizeof(gc_object_header) + (size_t{1} << order)));
    if (!h) return nullptr;
  }
  h->order = static_cast<uint32_t>(order);
  h->size = size;
  h->prev = nullptr;
  h->next = g->live;
  if (g->live) g->live->prev = h;
  g->live = h;
  ++g->objectCount[order];
  g->objectBytes[order] += size;
  return payload(h);
}

void* gc_alloc_cleared_object(size_t size) {
  void* p = gc_alloc_object(size);
  if (p) memset(p, 0, size);
  return p;
}

void* gc_realloc_object(void* object, size_t size) {
  if (!object) return gc_alloc_object(size);
  gc_object_header* h = headerOf(object);
  if (size <= (size_t{1} << h->order)) {
    gc_heap_band* g = heap();
    if (g) g->objectBytes[h->order] += size - h->size;
    h->size = size;
    return object;
  }
  void* grown = gc_alloc_object(size);
  if (!grown) return nullptr;
  memcpy(grown, object, h->size);
  gc_free_object(object);
  return grown;
}

void gc_free_object(void* object) {
  gc_heap_band* g = heap();
  if (!object || !g) return;
  gc_object_header* h = headerOf(object);
  unlinkLive(g, h);
  --g->objectCount[h->order];
  g->objectBytes[h->order] -= h->size;
  memset(object, kGcPoison, size_t{1} << h->order);
  h->next = g->freeLists[h->order];
  g->freeLists[h->order] = h;
}

void gc_release_all() {
  gc_heap_band* g = heap();
  if (!g) return;
  for (gc_object_header* h = g->live; h;) {
    gc_object_header* next = h->next;
    poisonAndFree(h);
    h = next;
  }
  g->live = nullptr;
  for (gc_object_header*& list : g->freeLists) {
    for (gc_object_header* h = list; h;) {
      gc_object_header* next = h->next;
      free(h);
      h = next;
    }
    list = nullptr;
  }
  memset(g->objectCount, 0, sizeof g->objectCount);
  memset(g->objectBytes, 0, sizeof g->objectBytes);
}

void* compiler_xalloc(size_t size) {
  if (size == 0) size = 1;
  void* p = malloc(size);
  if (!p)
    fprintf(stderr, "\n%s%sout of memory allocating %lu bytes\n", "glsl", ": ",
            static_cast<unsigned long>(size));
  return p;
}

void* compiler_xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void* p = calloc(count, size);
  if (!p)
    fprintf(stderr, "\n%s%sout of memory allocating %lu bytes\n", "glsl", ": ",
            static_cast<unsigned long>(count * size));
  return p;
}

void* compiler_xrealloc(void* pointer, size_t size) {
  if (!pointer) return compiler_xalloc(size);
  if (size == 0) size = 1;
  void* p = realloc(pointer, size);
  if (!p)
    fprintf(stderr, "\n%s%sout of memory allocating %lu bytes\n", "glsl", ": ",
            static_cast<unsigned long>(size));
  return p;
}

void compiler_xfree(void* pointer) { free(pointer); }

vec_heap_ptr* vec_heap_ptr_reserve(vec_heap_ptr* vec, uint32_t n) {
  uint64_t count = vec ? vec->count : 0;
  uint64_t capacity = vec ? vec->capacity : 0;
  uint64_t needed = count + n;
  if (needed <= capacity && vec) return vec;
  uint64_t grown = capacity ? capacity * 2 : 4;
  if (grown < needed) grown = needed;
  if (grown > UINT32_MAX) grown = needed;
  if (grown > UINT32_MAX) return nullptr;
  auto* v = static_cast<vec_heap_ptr*>(
      compiler_xrealloc(vec, sizeof(vec_heap_ptr) + grown * sizeof(void*)));
  if (!v) return nullptr;
  if (!vec) v->count = 0;
  v->capacity = static_cast<uint32_t>(grown);
  return v;
}

void diagnostic_context_init(diagnostic_context* context) { *context = {}; }
void diagnostic_context_release(diagnostic_context* context) {
  context->printer = {};
  context->lastFunction = nullptr;
}
void diagnostic_printer_append(diagnostic_printer*, const char*) {}
void report_warning(int, const char*, ...) {}
void report_pedwarn_at(uint32_t, int, const char*, ...) {}

void decode_compile_options(int32_t, const char* const*) {}
void finish_compile_options() {}

void compiler_init_hook_stub() {}
void identifier_pool_init() {}
void tree_module_init() {}
void gc_driver_init_hook() {}
void identifier_pool_prepare_stub() {}
void init_constant_tables() {}
void reset_varasm_flag() {}
void cgraph_module_reset() {}
void varpool_module_reset() {}
void stmt_list_cache_reset() {}
void release_constant_tables() {}
void tree_module_reset() {}
void identifier_pool_release() {}

void gc_report_statistics() {}
void identifier_pool_report_statistics() {}
void tree_report_statistics() {}
void vec_report_statistics() {}

bool tree_is_decl(tree) { return false; }
bool tree_is_var_decl(tree) { return false; }
bool tree_is_function_decl(tree) { return false; }
bool tree_is_type(tree) { return false; }
bool tree_is_type_decl(tree) { return false; }
bool tree_is_identifier(tree) { return false; }
const char* identifier_text(tree) { return ""; }
uint32_t tree_source_location(tree) { return 0; }
bool tree_decl_deferred_output(tree) { return false; }
void tree_clear_decl_deferred_output(tree) {}
tree tree_decl_size(tree) { return nullptr; }
tree tree_decl_name(tree) { return nullptr; }
tree tree_decl_initial(tree) { return nullptr; }
bool tree_decl_written(tree) { return false; }
bool tree_decl_external(tree) { return false; }
bool tree_decl_static(tree) { return false; }
bool tree_decl_public(tree) { return false; }
void tree_set_decl_public(tree) {}
bool tree_decl_used(tree) { return false; }
bool tree_decl_asm_name_referenced(tree) { return false; }
bool tree_decl_comdat(tree) { return false; }
bool tree_decl_readonly(tree) { return false; }
bool tree_decl_artificial(tree) { return false; }
bool tree_decl_no_warning(tree) { return false; }
bool tree_decl_volatile(tree) { return false; }
bool tree_decl_register(tree) { return false; }
const char* tree_decl_source_file(tree) { return ""; }
int32_t tree_decl_source_line(tree) { return 0; }
tree tree_type_name(tree) { return nullptr; }
tree tree_type_stub_decl(tree) { return nullptr; }
bool cgraph_global_info_ready() { return false; }
varpool_node* varpool_node_of(tree) { return nullptr; }
bool varpool_node_finalized(varpool_node*) { return false; }
bool varpool_node_is_alias(varpool_node*) { return false; }
bool varpool_node_needed(varpool_node*) { return false; }
void record_external_decl(tree) {}

// What the unit dump reads: there are no declarations, types or functions.
tree tree_decl_type(tree) { return nullptr; }
const char* tree_decl_name_text(tree) { return nullptr; }
tree_type_kind tree_type_kind_of(tree) { return kTreeTypeOther; }
uint64_t tree_type_size_bytes(tree) { return 0; }
tree tree_type_element(tree) { return nullptr; }
bool tree_type_unsigned(tree) { return false; }
uint32_t tree_type_precision(tree) { return 0; }
uint32_t tree_type_components(tree) { return 0; }
uint32_t tree_type_columns(tree) { return 0; }
tree tree_type_first_field(tree) { return nullptr; }
tree tree_field_next(tree) { return nullptr; }
uint64_t tree_field_byte_offset(tree) { return 0; }
uint64_t tree_field_bit_offset(tree) { return 0; }
cgraph_node* cgraph_first_function() { return nullptr; }
cgraph_node* cgraph_next_function(cgraph_node*) { return nullptr; }
tree cgraph_node_decl(cgraph_node*) { return nullptr; }
rtl_function_dump* cgraph_node_dump(cgraph_node*) { return nullptr; }
void cgraph_node_set_dump(cgraph_node*, rtl_function_dump*) {}
