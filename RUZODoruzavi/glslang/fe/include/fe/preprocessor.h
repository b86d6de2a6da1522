// The GLSL preprocessor's face for the compile driver: the set of source
// line maps, which releases its maps through callbacks of its owner.
#pragma once

#include <cstddef>
#include <cstdint>

// One line map: a stretch of locations in one file.
struct glslpp_line_map {
  const char* file;
  uint32_t startLocation;
  int32_t firstLine;
  uint32_t columnBits;
  uint8_t systemHeader;
  int32_t includedFrom;  // index of the including map; negative when not included
};

struct glslpp_line_maps {
  glslpp_line_map* maps;  // in ascending start locations
  uint32_t used;
  uint32_t allocated;
  void* (*reallocate)(void* pointer, size_t size);
  void (*release)(void* pointer);
};

void glslpp_line_maps_init(glslpp_line_maps* set);
void glslpp_line_maps_free(glslpp_line_maps* set);
// The map that covers a location, or null.
const glslpp_line_map* glslpp_line_maps_lookup(const glslpp_line_maps* set, uint32_t location);

// The identifier hash table, which the compiler's identifier pool shares.
struct identifier_entry {
  const char* name;  // NUL-terminated copy
  uint32_t length;
  uint32_t hash;
};
struct identifier_table {
  identifier_entry** slots;  // a power-of-two count
  uint32_t slotCount;
  uint32_t entryCount;
  // Makes a new entry; null allocates one from the table's own area.
  identifier_entry* (*allocateEntry)(identifier_table* table);
  // Copies of names; null takes them from the table's own area.
  void* (*allocateName)(size_t size);
  void* ownArea;  // blocks of entries and names the table allocated itself
  uint64_t searches;
  uint64_t probes;
};
// 2^log2Slots empty slots.
identifier_table* identifier_table_create(uint32_t log2Slots);
// The name's entry; null when absent and insert is 0.
identifier_entry* identifier_table_lookup(identifier_table* table, const char* name, size_t length,
                                          int insert);
void identifier_table_statistics(const identifier_table* table);
void identifier_table_destroy(identifier_table* table);
