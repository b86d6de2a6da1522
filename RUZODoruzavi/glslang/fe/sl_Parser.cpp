// The keywords of every language version: the keyword table and the loader
// that marks the words of the version and extensions in force, fills the
// rid array and has the built-ins of the version declared.
#include <cstring>

#include "fe/builtins.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "fe_gen/keyword_table.h"

// An identifier that is a keyword of the compile carries the tree's first
// language flag.
void set_identifier_keyword(tree id) {
  if (id) tcommon(id)->lang_flags |= 1u;
}
bool identifier_is_keyword(tree id) { return id && (tcommon(id)->lang_flags & 1u); }

void glsl_init_keywords_and_builtins() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_language_words& L = st->language;
  const uint32_t flags = L.glsl_language_flags;
  const uint16_t version = L.glsl_version_bit;
  if (version == 0x2 || version == 0x4)
    L.glsl_language_flags = flags | kFlagsCoreProfile | kFlagsCompatibilityProfile;
  else if (version == 0x8 && (flags & kFlagsCoreProfile))
    L.glsl_language_flags = flags | kFlagsCompatibilityProfile;
  // Desktop 4.00 and later type floating constants in double precision.
  if (version != 0x2 && version != 0x4 && version != 0x8 && version > 0x40 &&
      !(L.glsl_mode_bits & kModeEs))
    L.singlePrecisionConstants = 0;
  if (!L.glsl_rid_identifiers)
    L.glsl_rid_identifiers = static_cast<tree*>(gc_alloc_cleared_object(sizeof(tree) * kGlslRidSlots));
  if (!L.glsl_rid_identifiers) return;
  for (const glsl_keyword& k : glsl_keyword_table) {
    const bool keyword = (flags & k.keywordMask) != 0;
    if (!keyword && !(flags & k.reservedMask)) continue;
    tree id = identifier_from_bytes(k.word, strlen(k.word));
    if (!id) continue;
    identifier_entry* node = &tree_as<tree_identifier>(id)->entry;
    node->keywordCode = static_cast<uint8_t>(k.rid);
    if (k.rid == kRidReservedWord) node->typeAndFlags |= kNodeReserved;
    if (keyword) set_identifier_keyword(id);
    L.glsl_rid_identifiers[k.rid] = id;
  }
  if ((flags & 0xFFFF) == kFlagsAlways) return;
  glsl_define_builtin_functions();
  glsl_define_builtin_variables();
}
