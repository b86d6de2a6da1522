// Overload names of GLSL functions: the suffix of every parameter type, the
// renaming of function declarators, and the lookup of a call's overload with
// the implicit-conversion search and its ranks. Names and their components
// have no length limit: the texts grow on the collected heap.
#include "fe/glsl_function_name.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fe/glsl_decl.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"

namespace {

// Scalars and vectors: component kind x 5 + count; 0 and 1 are the scalar.
constexpr const char* kVectorSuffixes[20] = {
    "_f1", "_f1", "_f2", "_f3", "_f4",  // real
    "_i1", "_i1", "_i2", "_i3", "_i4",  // signed integer
    "_b1", "_b1", "_b2", "_b3", "_b4",  // boolean
    "_u1", "_u1", "_u2", "_u3", "_u4",  // unsigned integer
};
// Matrices: (columns - 2) x 3 + (rows - 2).
constexpr const char* kMatrixSuffixes[9] = {"_m2", "_m23", "_m24", "_m32", "_m3",
                                            "_m34", "_m42", "_m43", "_m4"};
constexpr const char* kSamplerSuffixes[kGlslSamplerTypes] = {
    "_s1",    "_s2",    "_s3",     "_sc",    "_s1s",   "_s2s",    "_sr",    "_srs",   "_s1a",
    "_s2a",   "_s1as",  "_s2as",   "_scs",   "_is1",   "_is2",    "_is3",   "_isc",   "_isr",
    "_is1a",  "_is2a",  "_us1",    "_us2",   "_us3",   "_usc",    "_usr",   "_us1a",  "_us2a",
    "_sb",    "_isb",   "_usb",    "_s2ms",  "_s2msa", "_is2ms",  "_is2msa", "_us2ms", "_us2msa",
    "_sca",   "_scas",  "_isca",   "_iscas", "_usca",  "_uscas",  "_seo",
};
constexpr const char* kImageSuffixes[kGlslImageTypes] = {
    "_img2d",  "_img3d",   "_imgcb",  "_img2da",  "_iimg2d", "_iimg3d", "_iimgcb", "_iimg2da",
    "_uimg2d", "_uimg3d",  "_uimgcb", "_uimg2da", "_img1d",  "_img1da", "_imgr",   "_imgca",
    "_imgms",  "_imgmsa",  "_iimg1d", "_iimg1da", "_iimgr",  "_iimgca", "_iimgms", "_iimgmsa",
    "_uimg1d", "_uimg1da", "_uimgr",  "_uimgca",  "_uimgms", "_uimgmsa",
};
constexpr const char* kImageBufferSuffixes[kGlslImageBufferTypes] = {"_imgb", "_iimgb", "_uimgb"};
static_assert(sizeof(kSamplerSuffixes) / sizeof(*kSamplerSuffixes) == 43);
static_assert(sizeof(kImageSuffixes) / sizeof(*kImageSuffixes) == 30);

// Reports the internal failure and ends the compile; returns only when no
// compile is under way.
void failure(int line, const char* routine) {
  report_internal_failure(__FILE__, line, routine);
  compiler_escape();
}

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
const char* identifierText(tree id) { return tree_as<tree_identifier>(id)->entry.name; }

bool append(glsl_name_buffer* b, const char* text, size_t n) {
  if (b->length + n + 1 > b->capacity) {
    size_t capacity = b->capacity ? b->capacity : 64;
    while (b->length + n + 1 > capacity) capacity *= 2;
    auto* grown = static_cast<char*>(gc_realloc_object(b->text, capacity));
    if (!grown) return false;
    b->text = grown;
    b->capacity = capacity;
  }
  std::memcpy(b->text + b->length, text, n);
  b->length += n;
  b->text[b->length] = '\0';
  return true;
}
bool append(glsl_name_buffer* b, const char* text) { return append(b, text, std::strlen(text)); }

// The component kind of a scalar type's row in the vector table, or -1.
int componentKind(tree t) {
  if (!t) return -1;
  switch (tree_code_of(t)) {
    case tree_code::real_type: return 0;
    case tree_code::integer_type: return tcommon(t)->unsigned_flag ? 3 : 1;
    case tree_code::boolean_type: return 2;
    default: return -1;
  }
}

// The text of a structure type's name; null for an anonymous one.
const char* structName(tree type) {
  tree n = ty(type)->name;
  if (n && tree_code_of(n) == tree_code::type_decl) n = tree_as<tree_decl_minimal>(n)->name;
  return n && tree_code_of(n) == tree_code::identifier_node ? identifierText(n) : nullptr;
}

// Appends the suffix of one type; false when it could not be built.
bool appendSuffix(glsl_name_buffer* b, tree type) {
  // Array levels, outermost first.
  while (type && tree_code_of(type) == tree_code::array_type) {
    if (!append(b, "_ay")) return false;
    tree domain = ty(type)->values;
    tree max = domain ? ty(domain)->max_value : nullptr;
    // An array without a constant size takes "_ay" alone, which no sized
    // array's component equals.
    if (max && tree_code_of(max) == tree_code::integer_cst && tree_fits_host_int_p(max, false) &&
        tree_low_cst(max, false) >= 0) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(tree_low_cst(max, false)) + 1);
      if (!append(b, digits)) return false;
    }
    type = tcommon(type)->type;
  }
  if (!type) return true;
  const uint32_t precision = ty(type)->precision;
  switch (tree_code_of(type)) {
    case tree_code::real_type:
    case tree_code::integer_type:
    case tree_code::boolean_type:
      return append(b, kVectorSuffixes[componentKind(type) * 5 + 1]);
    case tree_code::vector_type: {
      const int kind = componentKind(tcommon(type)->type);
      if (kind < 0) return true;
      if (precision < 1 || precision > 4) {
        failure(__LINE__, "get_overload_name");
        return false;
      }
      return append(b, kVectorSuffixes[kind * 5 + precision]);
    }
    case tree_code::matrix_type: {
      tree column = tcommon(type)->type;
      const uint32_t rows = column ? ty(column)->precision : 0;
      if (precision < 2 || precision > 4 || rows < 2 || rows > 4) {
        failure(__LINE__, "get_overload_name");
        return false;
      }
      return append(b, kMatrixSuffixes[(precision - 2) * 3 + (rows - 2)]);
    }
    case tree_code::sampler_type:
      if (precision >= kGlslSamplerTypes) break;
      return append(b, kSamplerSuffixes[precision]);
    case tree_code::image_type:
      if (precision >= kGlslImageTypes) break;
      return append(b, kImageSuffixes[precision]);
    case tree_code::imagebuffer_type:
      if (precision >= kGlslImageBufferTypes) break;
      return append(b, kImageBufferSuffixes[precision]);
    case tree_code::record_type: {
      const char* name = structName(type);
      return name ? append(b, name) : true;
    }
    default:
      return true;
  }
  failure(__LINE__, "get_overload_name");
  return false;
}

// The type a list element stands for.
tree elementType(tree element) {
  tree v = tree_code_of(element) == tree_code::tree_list ? tree_as<tree_list>(element)->value : element;
  if (!v || is_error_mark(v)) return nullptr;
  return tree_is_type(v) ? v : tcommon(v)->type;
}

// ---- The conversion search.

// The components of an overload name: each runs from one '_' up to the
// next (the first from the name's first '_').
struct component {
  const char* text;
  size_t length;
};
const char* firstComponent(const char* name) { return std::strchr(name, '_'); }
component nextComponent(const char** cursor) {
  const char* start = *cursor;
  const char* end = std::strchr(start + 1, '_');
  if (!end) end = start + std::strlen(start);
  *cursor = *end ? end : nullptr;
  return {start, static_cast<size_t>(end - start)};
}
size_t componentCount(const char* name) {
  size_t n = 0;
  for (const char* c = firstComponent(name); c; nextComponent(&c)) ++n;
  return n;
}
bool sameComponent(component a, const char* text) {
  return a.length == std::strlen(text) && std::memcmp(a.text, text, a.length) == 0;
}

// The rank of converting an argument component to a parameter component:
// 1 int to uint, 2 int to float, 4 uint to float, 7 none.
uint8_t conversionRank(component parameter, component argument) {
  static constexpr const char* kInts[4] = {"_i1", "_i2", "_i3", "_i4"};
  static constexpr const char* kUints[4] = {"_u1", "_u2", "_u3", "_u4"};
  static constexpr const char* kFloats[4] = {"_f1", "_f2", "_f3", "_f4"};
  for (int i = 0; i < 4; ++i) {
    if (sameComponent(parameter, kUints[i]) && sameComponent(argument, kInts[i])) return 1;
    if (sameComponent(parameter, kFloats[i]) && sameComponent(argument, kInts[i])) return 2;
    if (sameComponent(parameter, kFloats[i]) && sameComponent(argument, kUints[i])) return 4;
  }
  return 7;
}

struct candidate_list {
  tree* items;
  int32_t count;
  int32_t allocated;
  const char* prefix;  // the function's name
  size_t prefixLength;
  bool exact;  // the text must equal the name (a call without arguments)
  bool failed;
};

int collectCandidate(glslpp_reader*, identifier_entry* e, void* data) {
  auto* c = static_cast<candidate_list*>(data);
  const char* text = e->name;
  if (!text || std::strncmp(text, c->prefix, c->prefixLength) != 0) return 1;
  if (c->exact ? text[c->prefixLength] != '\0' : text[c->prefixLength] != '_') return 1;
  // The table holds every name the compile has seen: only names that a
  // function declaration is visible under are overloads.
  tree visible = glsl_lookup_symbol(identifier_of_entry(e));
  if (!visible || tree_code_of(visible) != tree_code::function_decl) return 1;
  if (c->count == c->allocated) {
    const int32_t allocated = c->allocated ? c->allocated + 8 : 4;
    auto* grown = static_cast<tree*>(gc_realloc_object(c->items, sizeof(tree) * allocated));
    if (!grown) {
      c->failed = true;
      return 0;
    }
    c->items = grown;
    c->allocated = allocated;
  }
  c->items[c->count++] = identifier_of_entry(e);
  return 1;
}

// Whether candidate's components line up with the wanted ones, every
// differing one reachable by a conversion; its ranks (0 where equal) and the
// number of differing positions.
bool rankCandidate(const char* text, const char* wanted, size_t components, uint8_t* ranks, size_t* differing) {
  if (componentCount(text) != components) return false;
  const char* p = firstComponent(text);
  const char* a = firstComponent(wanted);
  *differing = 0;
  for (size_t i = 0; i < components; ++i) {
    const component pc = nextComponent(&p), ac = nextComponent(&a);
    if (pc.length == ac.length && std::memcmp(pc.text, ac.text, pc.length) == 0) {
      ranks[i] = 0;
      continue;
    }
    ranks[i] = conversionRank(pc, ac);
    if (ranks[i] == 7) return false;
    ++*differing;
  }
  return true;
}

// At one position: +1 when the new rank is better than the best's, -1 when
// worse, 0 for a tie. Exact beats a conversion to float, which beats int to
// uint.
int comparePosition(uint8_t n, uint8_t b) {
  if (n == 0) return b != 0 ? 1 : 0;
  if (n == 1) return b == 1 ? 0 : -1;
  if (b == 0) return -1;
  if (b == 1) return 1;
  return 0;
}

tree conversionSearch(tree function, tree arguments, const char* wanted) {
  const char* name = identifierText(tree_as<tree_decl_minimal>(function)->name);
  compiler_proper_state* st = current_compiler_proper_state();
  candidate_list c{nullptr, 0, 0, name, std::strlen(name), arguments == nullptr, false};
  identifier_table_walk(st->identifiers.table, collectCandidate, &c);
  tree result = nullptr;
  if (c.failed || c.count == 0) {
    gc_free_object(c.items);
    return nullptr;
  }
  if (!arguments) {
    result = glsl_lookup_symbol(c.items[0]);
    gc_free_object(c.items);
    return result;
  }
  const size_t components = componentCount(wanted);
  auto* ranks = static_cast<uint8_t*>(gc_alloc_object(components + 1));
  auto* bestRanks = static_cast<uint8_t*>(gc_alloc_object(components + 1));
  if (ranks && bestRanks) {
    tree best = nullptr;
    size_t bestCount = SIZE_MAX;
    for (int32_t i = 0; i < c.count; ++i) {
      size_t count = 0;
      if (!rankCandidate(identifierText(c.items[i]), wanted, components, ranks, &count) || count > bestCount)
        continue;
      bool newBetter = false, oldBetter = false;
      if (count == bestCount) {
        for (size_t k = 0; k < components; ++k) {
          const int d = comparePosition(ranks[k], bestRanks[k]);
          newBetter |= d > 0;
          oldBetter |= d < 0;
        }
      }
      if (count < bestCount || (newBetter && !oldBetter)) {
        best = c.items[i];
        bestCount = count;
        std::memcpy(bestRanks, ranks, components);
        result = best;
      } else if (!oldBetter || newBetter) {
        // Equal everywhere, or each better somewhere: ambiguous unless a
        // later candidate wins outright. A candidate the kept best beats
        // leaves the result as it was, so it never revives an ambiguous one.
        result = nullptr;
      }
    }
  }
  gc_free_object(ranks);
  gc_free_object(bestRanks);
  gc_free_object(c.items);
  return result ? glsl_lookup_symbol(result) : nullptr;
}

}  // namespace

void glsl_name_buffer_release(glsl_name_buffer* buffer) {
  if (!buffer) return;
  gc_free_object(buffer->text);
  *buffer = glsl_name_buffer{};
}

bool get_overload_name(const char* name, tree list, glsl_name_buffer* buffer) {
  if (!name || !buffer || !append(buffer, name)) return false;
  for (tree e = list; e; e = tcommon(e)->chain)
    if (!appendSuffix(buffer, elementType(e))) return false;
  return true;
}

void glsl_mangle_declarator_name(glsl_declarator* declarator, glsl_parm_info* parms) {
  glsl_declarator* id = declarator;
  while (id && id->kind != kDeclaratorId) id = id->inner;
  if (!id || !id->identifier) return;
  compiler_glsl_type_table* types = glsl_type_table();
  if (types && id->identifier == types->glsl_main_identifier) return;
  if (std::strcmp(identifierText(id->identifier), "main") == 0) return;
  tree list = parms ? (parms->types ? parms->types : parms->parms) : nullptr;
  glsl_name_buffer b{};
  if (get_overload_name(identifierText(id->identifier), list, &b))
    id->identifier = identifier_from_bytes(b.text, b.length);
  glsl_name_buffer_release(&b);
}

tree build_overload_function_name(tree function, tree arguments) {
  if (!function || tree_code_of(function) != tree_code::function_decl ||
      !tree_as<tree_decl_minimal>(function)->name) {
    failure(__LINE__, "build_overload_function_name");
    return nullptr;
  }
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return nullptr;
  const compiler_language_words& l = st->language;
  const bool conversions = !(l.glsl_mode_bits & kModeEs) && l.glsl_version_bit > 0x3;
  glsl_name_buffer b{};
  tree result = nullptr;
  if (get_overload_name(identifierText(tree_as<tree_decl_minimal>(function)->name), arguments, &b)) {
    // The exact name first; a name spelled somewhere but with nothing
    // visible under it does not stop the search.
    if (tree id = identifier_lookup_existing(b.text)) result = glsl_lookup_symbol(id);
    if (!result && conversions) result = conversionSearch(function, arguments, b.text);
  }
  glsl_name_buffer_release(&b);
  return result;
}
