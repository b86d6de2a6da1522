// The texture format table and its lookup. The rows are generated from
// data/tex_formats.tsv; lookups index the table directly.
#include "pixel/tex_format.h"

#include "pixel/tex_format_table.h"

namespace {

constexpr bool idsAreIndexes() {
  for (uint32_t n = 0; n < kGLTexFormatCount; ++n)
    if (kGLTexFormatTable[n].id != n) return false;
  return true;
}
static_assert(sizeof(kGLTexFormatTable) / sizeof(kGLTexFormatTable[0]) == kGLTexFormatCount);
static_assert(idsAreIndexes());

}  // namespace

constinit const GLTexFormat __glNullTexFormat = {};

const GLTexFormat* __glTexFormatRow(uint32_t id) {
  return id < kGLTexFormatCount ? &kGLTexFormatTable[id] : nullptr;
}
