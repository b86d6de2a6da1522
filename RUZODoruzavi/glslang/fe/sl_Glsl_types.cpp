// The front end's basic type nodes, made once per compile: the C-style
// integers with their bound names, the mode-sized and 128-bit integers, the
// reals and void, the types standing for C library types, the string arrays,
// the GLSL samplers, images, vectors, matrices and out-qualified variants;
// and the lookups of integer types by size, of types by machine mode and of
// the signed and unsigned twins of a type.
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_types.h"
#include "fe/langhooks.h"
#include "fe/machine_mode.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Fills the per-compile type table once, then answers type queries from it. glsl_init_basic_types
// runs in a strict order: the integers come first, since later steps find types by bound name or
// by signed twin, and the size type must be set before the array domain is built in it. The
// lookups hand back nodes from that table, so callers can compare types by pointer; only widths or
// modes without a table entry lead to a newly requested node. The table belongs to the current
// compile state, and most lookups return null or their argument unchanged when there is none.
constexpr int32_t kRidInt = 36, kRidFloat = 38, kRidDouble = 39, kRidVoid = 40;

tree_type* ty(tree t) { return tree_as<tree_type>(t); }

// Covers just the four keywords bound here by number; for other numbers it gives null, and
// ridIdentifier then gives null too, which makes the declaration unnamed.
const char* ridSpelling(int32_t rid) {
  switch (rid) {
    case kRidInt: return "int";
    case kRidFloat: return "float";
    case kRidDouble: return "double";
    case kRidVoid: return "void";
    default: return nullptr;
  }
}

// The identifier of a keyword: the keyword load's entry, else its spelling
// (the same interned node).
tree ridIdentifier(int32_t rid) {
  compiler_proper_state* st = current_compiler_proper_state();
  // The range test comes before the indexing, so a negative number or one past the slots goes on
  // to the spelling instead of reading outside the array.
  if (st && st->language.glsl_rid_identifiers && rid >= 0 && rid < kGlslRidSlots &&
      st->language.glsl_rid_identifiers[rid])
    return st->language.glsl_rid_identifiers[rid];
  const char* spelling = ridSpelling(rid);
  return spelling ? identifier_from_string(spelling) : nullptr;
}

// A qualified variant such as const int is reduced to the plain node that the table holds; a type
// with no main variant recorded stands for itself, and null stays null.
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
bool isUnsignedType(tree t) { return tcommon(t)->unsigned_flag != 0; }

// The names bound while the basic types are made, for the types that stand
// for C library types (each found by the name of the type it equals).
struct bound_names {
  // glsl_init_basic_types binds 17 names at most (11 C integers, 2 for 128 bits, 4 for the reals
  // and void), so 24 leaves room; add drops further names silently, and find would then return
  // null for them.
  static constexpr int kCapacity = 24;
  tree identifiers[kCapacity];
  tree types[kCapacity];
  int count;
  void add(tree identifier, tree type) {
    if (count < kCapacity) {
      identifiers[count] = identifier;
      types[count] = type;
      ++count;
    }
  }
  tree find(const char* name) const {
    tree id = identifier_from_string(name);
    // Searches from the newest entry back, so a name bound twice gives its later type. Identifiers
    // are compared by pointer, which works because equal spellings share one interned node.
    for (int i = count - 1; i >= 0; --i)
      if (identifiers[i] == id) return types[i];
    return nullptr;
  }
};

// Binds an unnamed type declaration of a type.
void bindUnnamed(tree type) {
  if (!type) return;
  tree decl = make_decl_node(tree_code::type_decl, nullptr, type);
  if (!decl) return;
  compiler_proper_state* st = current_compiler_proper_state();
  // The declaration gets the current input position as its location, the same as the named
  // built-in types.
  if (st) tree_as<tree_decl_minimal>(decl)->locus = st->diagnostics.inputLocation;
  lang_hooks.bind_decl_hook(decl);
}

// Holds pointers to table members rather than types, so the pair lists can be compile-time
// constants while the types themselves differ from one compile to the next.
struct twin_pair {
  tree compiler_glsl_type_table::*signedType;
  tree compiler_glsl_type_table::*unsignedType;
};
using T = compiler_glsl_type_table;
// Matched by node identity. The character types are absent because glsl_signed_or_unsigned_type
// settles them before it walks this list.
constexpr twin_pair kTwinPairs[] = {
    {&T::glsl_type_int, &T::glsl_type_uint},           {&T::glsl_type_short, &T::glsl_type_ushort},
    {&T::glsl_type_long, &T::glsl_type_ulong},         {&T::glsl_type_long_long, &T::glsl_type_ulong_long},
    {&T::glsl_type_widest_int, &T::glsl_type_widest_uint}, {&T::glsl_type_int128, &T::glsl_type_uint128},
    {&T::glsl_type_int64, &T::glsl_type_uint64},       {&T::glsl_type_int32, &T::glsl_type_uint32},
    {&T::glsl_type_int16, &T::glsl_type_uint16},       {&T::glsl_type_int8, &T::glsl_type_uint8},
};
// The pairs tried by mode and precision, the 8-bit mode pair last.
constexpr twin_pair kModePairs[] = {
    {&T::glsl_type_signed_char, &T::glsl_type_unsigned_char},
    {&T::glsl_type_int, &T::glsl_type_uint},
    {&T::glsl_type_short, &T::glsl_type_ushort},
    {&T::glsl_type_long, &T::glsl_type_ulong},
    {&T::glsl_type_long_long, &T::glsl_type_ulong_long},
    {&T::glsl_type_widest_int, &T::glsl_type_widest_uint},
    {&T::glsl_type_int128, &T::glsl_type_uint128},
    {&T::glsl_type_int64, &T::glsl_type_uint64},
    {&T::glsl_type_int32, &T::glsl_type_uint32},
    {&T::glsl_type_int16, &T::glsl_type_uint16},
    {&T::glsl_type_int8, &T::glsl_type_uint8},
};

// Any nonzero u selects the unsigned member. The result is null if that table entry has not been
// filled.
tree pick(const T& t, const twin_pair& p, int32_t u) { return u ? t.*p.unsignedType : t.*p.signedType; }

// Both tests are needed: types of different precision can share a machine mode, such as a 24-bit
// integer kept in a 32-bit mode. A null on either side never matches.
bool sameModeAndPrecision(tree a, tree b) {
  return a && b && type_mode(a) == type_mode(b) && ty(a)->precision == ty(b)->precision;
}

}  // namespace

compiler_glsl_type_table* glsl_type_table() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->glslTypeTable : nullptr;
}

// A one-node list holding void marks the end of a fixed parameter list; glsl_args_self_promoting
// looks for exactly this last node.
tree glsl_void_list() { return make_tree_list(nullptr, global_tree(kTreeGlobalVoidType)); }

void glsl_record_builtin_type(int32_t rid, const char* name, tree type) {
  if (!type) return;
  // A given name wins over the keyword number, so callers passing a spelling use kRidNone for the
  // number.
  tree id = name ? identifier_from_string(name) : ridIdentifier(rid);
  tree decl = make_decl_node(tree_code::type_decl, id, type);
  if (!decl) return;
  compiler_proper_state* st = current_compiler_proper_state();
  if (st) tree_as<tree_decl_minimal>(decl)->locus = st->diagnostics.inputLocation;
  lang_hooks.bind_decl_hook(decl);
  // A built-in type declaration names the type it declares in messages.
  if (id && !ty(type)->name) ty(type)->name = decl;
}

void glsl_init_basic_types() {
  compiler_glsl_type_table* t = glsl_type_table();
  compiler_tree_band* b = current_tree_band();
  if (!t || !b) return;
  bound_names bound{};
  // Declares the type and also remembers it under the same identifier, which is what lets the
  // later bound.find calls see it. Types bound through bindUnnamed are not remembered.
  auto name = [&bound](int32_t rid, const char* spelling, tree type) {
    glsl_record_builtin_type(rid, spelling, type);
    bound.add(spelling ? identifier_from_string(spelling) : ridIdentifier(rid), type);
  };

  // The C integer names.
  t->glsl_type_int = standard_integer_type(kIntegerTypeInt);
  t->glsl_type_uint = standard_integer_type(kIntegerTypeUnsignedInt);
  t->glsl_type_char = standard_integer_type(kIntegerTypeChar);
  t->glsl_type_signed_char = standard_integer_type(kIntegerTypeSignedChar);
  t->glsl_type_unsigned_char = standard_integer_type(kIntegerTypeUnsignedChar);
  t->glsl_type_short = standard_integer_type(kIntegerTypeShort);
  t->glsl_type_ushort = standard_integer_type(kIntegerTypeUnsignedShort);
  t->glsl_type_long = standard_integer_type(kIntegerTypeLong);
  t->glsl_type_ulong = standard_integer_type(kIntegerTypeUnsignedLong);
  t->glsl_type_long_long = standard_integer_type(kIntegerTypeLongLong);
  t->glsl_type_ulong_long = standard_integer_type(kIntegerTypeUnsignedLongLong);
  t->glsl_type_bool = global_tree(kTreeGlobalBooleanType);
  // Bound without a spelling, so the identifier comes from the keyword number; it is still found
  // later by "int", since both routes lead to the same interned node.
  name(kRidInt, nullptr, t->glsl_type_int);
  name(kRidNone, "char", t->glsl_type_char);
  name(kRidNone, "long int", t->glsl_type_long);
  name(kRidNone, "unsigned int", t->glsl_type_uint);
  name(kRidNone, "long unsigned int", t->glsl_type_ulong);
  name(kRidNone, "long long int", t->glsl_type_long_long);
  name(kRidNone, "long long unsigned int", t->glsl_type_ulong_long);
  name(kRidNone, "short int", t->glsl_type_short);
  name(kRidNone, "short unsigned int", t->glsl_type_ushort);
  name(kRidNone, "signed char", t->glsl_type_signed_char);
  name(kRidNone, "unsigned char", t->glsl_type_unsigned_char);

  // The mode-sized integers and the widest ones.
  tree T::*signedModes[5] = {&T::glsl_type_int8, &T::glsl_type_int16, &T::glsl_type_int32,
                             &T::glsl_type_int64, &T::glsl_type_int128};
  tree T::*unsignedModes[5] = {&T::glsl_type_uint8, &T::glsl_type_uint16, &T::glsl_type_uint32,
                               &T::glsl_type_uint64, &T::glsl_type_uint128};
  // Relies on the global slots lying in a row from 8 to 128 bits: i = 0 fills the 8-bit pair, i =
  // 2 the 32-bit pair and i = 4 the 128-bit pair.
  for (int i = 0; i < 5; ++i) {
    t->*signedModes[i] = global_tree(kTreeGlobalIntQI + i);
    t->*unsignedModes[i] = global_tree(kTreeGlobalUintQI + i);
  }
  // A target without the hook counts as lacking TImode. The 128-bit types enter the table either
  // way; the answer decides only whether they get their source-level names or an unnamed
  // declaration.
  const bool ti = target_hook_record.scalar_mode_hook && target_hook_record.scalar_mode_hook(TImode);
  for (int i = 0; i < 4; ++i) bindUnnamed(t->*signedModes[i]);
  if (ti)
    name(kRidNone, "__int128_t", t->glsl_type_int128);
  else
    bindUnnamed(t->glsl_type_int128);
  for (int i = 0; i < 4; ++i) bindUnnamed(t->*unsignedModes[i]);
  if (ti)
    name(kRidNone, "__uint128_t", t->glsl_type_uint128);
  else
    bindUnnamed(t->glsl_type_uint128);
  // The widest pair is requested separately from the 128-bit mode pair above, and
  // glsl_type_for_size tests this one for an exact 128-bit request.
  t->glsl_type_widest_int = make_signed_integer_type(128);
  bindUnnamed(t->glsl_type_widest_int);
  t->glsl_type_widest_uint = make_unsigned_integer_type(128);
  bindUnnamed(t->glsl_type_widest_uint);

  // The size type.
  t->glsl_type_size = bound.find("unsigned int");
  // Has to run before sizetype_node is used for the array domain below, or the domain's bound
  // would be built in a different type.
  set_sizetype(t->glsl_type_size);
  // Works this early because the int pair is already in the table: unsigned int matches the first
  // entry of kTwinPairs and gives int.
  t->glsl_type_signed_size = glsl_signed_type(t->glsl_type_size);

  // The shared constants, the reals and void.
  init_common_tree_constants(t->wideDouble != 0);
  // The reals and void are read only after init_common_tree_constants has run, unlike the integers
  // and bool, which are taken from their slots before it.
  t->glsl_type_float = global_tree(kTreeGlobalFloatType);
  t->glsl_type_double = global_tree(kTreeGlobalDoubleType);
  t->glsl_type_long_double = global_tree(kTreeGlobalLongDoubleType);
  t->glsl_type_void = global_tree(kTreeGlobalVoidType);
  name(kRidFloat, nullptr, t->glsl_type_float);
  name(kRidDouble, nullptr, t->glsl_type_double);
  name(kRidNone, "long double", t->glsl_type_long_double);
  name(kRidVoid, nullptr, t->glsl_type_void);
  // The const variant of void, made before void had its name, takes it.
  if (tree v = t->glsl_type_void) {
    // The name is taken off for the duration of the call, so that void looks as it did when its
    // const variant was made; both then receive it. It goes back on void even if no variant is
    // returned.
    tree name = ty(v)->name;
    ty(v)->name = nullptr;
    if (tree cv = make_qualified_type(v, kQualConst)) ty(cv)->name = name;
    ty(v)->name = name;
  }
  t->glsl_prototype_end_list = glsl_void_list();

  // The string arrays and the C library types.
  t->glsl_array_domain = make_index_type(build_int_cst_type(sizetype_node(), kGlslArrayDomainMax));
  // The string array types all share the one domain built above, so they have the same index range
  // and differ only in element type.
  t->glsl_type_char_array = make_array_type(t->glsl_type_char, t->glsl_array_domain);
  t->glsl_type_int_array = make_array_type(t->glsl_type_int, t->glsl_array_domain);
  t->glsl_type_wchar = bound.find(t->shortWchar ? "short unsigned int" : "int");
  // With shortWchar set, wchar is short unsigned int and these two give short and short unsigned
  // int; otherwise they give int and unsigned int.
  t->glsl_type_signed_wchar = glsl_signed_type(t->glsl_type_wchar);
  t->glsl_type_unsigned_wchar = glsl_unsigned_type(t->glsl_type_wchar);
  t->glsl_type_wchar_array = make_array_type(t->glsl_type_wchar, t->glsl_array_domain);
  t->glsl_type_char16 = bound.find("short unsigned int");
  t->glsl_type_char16_array = make_array_type(t->glsl_type_char16, t->glsl_array_domain);
  // These library types are the existing nodes, not copies: char32, wint and the size type are all
  // the unsigned int node, so comparing pointers cannot tell them apart.
  t->glsl_type_char32 = bound.find("unsigned int");
  t->glsl_type_char32_array = make_array_type(t->glsl_type_char32, t->glsl_array_domain);
  t->glsl_type_wint = bound.find("unsigned int");
  t->glsl_type_intmax = bound.find("long long int");
  t->glsl_type_uintmax = bound.find("long long unsigned int");
  t->glsl_default_function_type = make_function_type(t->glsl_type_int, nullptr);
  t->glsl_type_ptrdiff = bound.find("int");
  t->glsl_type_unsigned_ptrdiff = glsl_unsigned_type(t->glsl_type_ptrdiff);
  t->glsl_type_pid = bound.find("int");

  // The GLSL opaque types by kind.
  compiler_glsl_type_slots& g = b->glslTypes;
  // The slot index is also the kind passed to the maker, so entry k of each array is the type of
  // kind k.
  for (int k = 0; k < kGlslSamplerTypes; ++k) g.samplers[k] = make_sampler_type_node(k);
  for (int k = 0; k < kGlslImageTypes; ++k) g.images[k] = make_image_type_node(k);
  for (int k = 0; k < kGlslImageBufferTypes; ++k) g.imageBuffers[k] = make_imagebuffer_type_node(k);

  // The vectors, then the matrices by column vector and column count.
  const tree elements[5] = {t->glsl_type_float, t->glsl_type_int, t->glsl_type_uint, t->glsl_type_bool,
                            t->glsl_type_double};
  // Three slots per element type, for 2, 3 and 4 components. A three-component double vector has e
  // = 4 and n = 3, giving slot 3 * 4 + 3 - 2 = 13. The order of elements must therefore agree with
  // the kGlsl vector constants used below.
  for (int e = 0; e < 5; ++e)
    for (int n = 2; n <= 4; ++n) g.vectors[3 * e + n - 2] = make_vector_type_by_count(elements[e], n);
  struct shape {
    int rows, columns;
  };
  // Rows give the length of the column vector. Entry 3, {3, 2}, is two columns of three rows,
  // which GLSL spells mat2x3, not mat3x2.
  static constexpr shape kShapes[9] = {{2, 2}, {3, 3}, {4, 4}, {3, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {3, 4}};
  // The first round builds the float matrices and the second the double ones, from slot kGlslDmat
  // on. Each shape picks its column vector by offset: 4 rows means base + 2. The vectors must
  // already exist.
  for (int d = 0; d < 2; ++d) {
    const int base = d ? kGlslDvec2 : kGlslVec2;
    for (int i = 0; i < 9; ++i)
      g.matrices[d * kGlslDmat + i] =
          make_matrix_type_by_count(g.vectors[base + kShapes[i].rows - 2], kShapes[i].columns);
  }
  // The position here fixes the slot in g.qualified: the float scalar and its vectors first, then
  // the double ones. It has to follow the vector loop, whose results it copies.
  const tree outOf[kGlslQualifiedTypes] = {t->glsl_type_float,    g.vectors[kGlslVec2],  g.vectors[kGlslVec3],
                                           g.vectors[kGlslVec4],  t->glsl_type_double,   g.vectors[kGlslDvec2],
                                           g.vectors[kGlslDvec3], g.vectors[kGlslDvec4]};
  for (int i = 0; i < kGlslQualifiedTypes; ++i) g.qualified[i] = make_qualified_type(outOf[i], kGlslQualOut);
  t->glsl_main_identifier = identifier_from_string("main");
}

// ---- Lookups.

tree glsl_type_for_size(uint32_t bits, int32_t u) {
  compiler_glsl_type_table* t = glsl_type_table();
  // A null int entry means the basic types have not been made yet, so there is nothing to choose
  // from.
  if (!t || !t->glsl_type_int) return nullptr;
  // A missing table entry counts as zero bits instead of being dereferenced.
  auto precision = [](tree x) { return x ? uint32_t(ty(x)->precision) : 0u; };
  // Exact matches come first and int leads them, so where int and long have the same precision a
  // request for that width gives int.
  if (bits == precision(t->glsl_type_int)) return u ? t->glsl_type_uint : t->glsl_type_int;
  if (bits == precision(t->glsl_type_signed_char)) return u ? t->glsl_type_unsigned_char : t->glsl_type_signed_char;
  if (bits == precision(t->glsl_type_short)) return u ? t->glsl_type_ushort : t->glsl_type_short;
  if (bits == precision(t->glsl_type_long)) return u ? t->glsl_type_ulong : t->glsl_type_long;
  if (bits == precision(t->glsl_type_long_long)) return u ? t->glsl_type_ulong_long : t->glsl_type_long_long;
  if (bits == precision(t->glsl_type_widest_int)) return u ? t->glsl_type_widest_uint : t->glsl_type_widest_int;
  // With no exact match the width is rounded up to the next mode-sized type: 24 bits exceeds 16
  // and fits 32, so it gives the 32-bit pair. Widths above 64 that matched nothing earlier give
  // null.
  if (bits <= precision(t->glsl_type_int8)) return u ? t->glsl_type_uint8 : t->glsl_type_int8;
  if (bits <= precision(t->glsl_type_int16)) return u ? t->glsl_type_uint16 : t->glsl_type_int16;
  if (bits <= precision(t->glsl_type_int32)) return u ? t->glsl_type_uint32 : t->glsl_type_int32;
  if (bits <= precision(t->glsl_type_int64)) return u ? t->glsl_type_uint64 : t->glsl_type_int64;
  return nullptr;
}

tree glsl_type_for_machine_mode(int32_t mode, int32_t u) {
  compiler_glsl_type_table* t = glsl_type_table();
  // BLK names no scalar: the 128-bit integers are laid out in it.
  if (!t || !t->glsl_type_int || !mode_is_valid(mode) || mode == BLKmode) return nullptr;
  const machine_mode m = static_cast<machine_mode>(mode);
  auto has = [m](tree x) { return x && type_mode(x) == m; };
  // Int is tried before signed char and the others so that it wins when several types share a
  // mode. Only the signed member is tested, as both members of a pair are taken to have the same
  // mode.
  for (const twin_pair& p : {kModePairs[1], kModePairs[0], kModePairs[2], kModePairs[3], kModePairs[4],
                             kModePairs[5]})
    if (has(t->*p.signedType)) return pick(*t, p, u);
  // Reached only when none of the C or widest integers uses the mode, for example SImode on a
  // target where int is narrower than 32 bits.
  if (m == QImode) return u ? t->glsl_type_uint8 : t->glsl_type_int8;
  if (m == HImode) return u ? t->glsl_type_uint16 : t->glsl_type_int16;
  if (m == SImode) return u ? t->glsl_type_uint32 : t->glsl_type_int32;
  if (m == DImode) return u ? t->glsl_type_uint64 : t->glsl_type_int64;
  if (has(t->glsl_type_int128)) return u ? t->glsl_type_uint128 : t->glsl_type_int128;
  // Signedness has no meaning for these, so u is ignored.
  for (tree x : {t->glsl_type_float, t->glsl_type_double, t->glsl_type_long_double, t->glsl_type_void})
    if (has(x)) return x;
  const mode_class c = GET_MODE_CLASS(m);
  if (c == MODE_VECTOR_INT || c == MODE_VECTOR_FLOAT || c == MODE_VECTOR_DOUBLE) {
    // Looks up the element type by the vector's inner mode, passing u along so that integer
    // vectors keep the requested signedness; no element type means no vector type.
    tree element = glsl_type_for_machine_mode(GET_MODE_INNER(m), u);
    return element ? build_vector_type_for_mode(element, mode) : nullptr;
  }
  return nullptr;
}

tree glsl_signed_or_unsigned_type(int32_t u, tree type) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t || !type) return type;
  // Matching on the main variant means qualifiers are lost for table types: const unsigned int
  // asked for as signed gives plain int, and const int asked for as signed also gives plain int.
  tree mv = mainVariant(type);
  // Plain char is a third type beside its signed and unsigned forms, so it can be converted to
  // either but is never returned from here.
  if (mv && (mv == t->glsl_type_char || mv == t->glsl_type_signed_char || mv == t->glsl_type_unsigned_char))
    return u ? t->glsl_type_unsigned_char : t->glsl_type_signed_char;
  for (const twin_pair& p : kTwinPairs)
    if (mv && (mv == t->*p.signedType || mv == t->*p.unsignedType)) return pick(*t, p, u);
  const tree_code code = tree_code_of(type);
  // Only enumerations, booleans and integers have twins. A float comes back unchanged, as does an
  // integer that already has the wanted signedness.
  if ((code != tree_code::enumeral_type && code != tree_code::boolean_type && code != tree_code::integer_type) ||
      isUnsignedType(type) == (u != 0))
    return type;
  // For types outside the table, such as an enumeration. An unsigned one with the mode and
  // precision of int gives int when asked for as signed.
  for (const twin_pair& p : kModePairs)
    if (sameModeAndPrecision(type, t->*p.signedType)) return pick(*t, p, u);
  // The last resort keeps the exact precision, so a 24-bit integer gets a 24-bit twin rather than
  // a rounded one.
  return make_integer_type_of_precision(ty(type)->precision, u != 0);
}
tree glsl_unsigned_type(tree type) { return glsl_signed_or_unsigned_type(1, type); }
tree glsl_signed_type(tree type) { return glsl_signed_or_unsigned_type(0, type); }

tree glsl_bitfield_integer_type(uint32_t width, int32_t u) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t || !t->glsl_type_int) return make_integer_type_of_precision(width, u != 0);
  // Needs an exact width, again with int first. A 5-bit field matches nothing and gets an integer
  // of precisely 5 bits, where glsl_type_for_size would round up to the 8-bit type.
  for (const twin_pair& p : {kModePairs[1], kModePairs[0], kModePairs[2], kModePairs[3], kModePairs[4]})
    if (t->*p.signedType && width == ty(t->*p.signedType)->precision) return pick(*t, p, u);
  return make_integer_type_of_precision(width, u != 0);
}

bool glsl_is_promoting_integer_type(tree type) {
  compiler_glsl_type_table* t = glsl_type_table();
  if (!t || !type) return false;
  tree mv = mainVariant(type);
  // The char and short types promote by identity, whatever their width, even on a target where
  // short is as wide as int.
  if (mv == t->glsl_type_char || mv == t->glsl_type_signed_char || mv == t->glsl_type_unsigned_char ||
      mv == t->glsl_type_short || mv == t->glsl_type_ushort)
    return true;
  const tree_code code = tree_code_of(type);
  // Other integers and enumerations promote only when narrower than int: 16 bits does against a
  // 32-bit int, 32 bits does not. Booleans have their own tree code and give false.
  return (code == tree_code::enumeral_type || code == tree_code::integer_type) && t->glsl_type_int &&
         ty(type)->precision < ty(t->glsl_type_int)->precision;
}

// Tells whether a parameter list stays the same under the default argument promotions. (int, void)
// gives true; (float, void) gives false because float would widen, and so does (int) without the
// closing void, which leaves the list open. An empty list is false as well.
bool glsl_args_self_promoting(tree arguments) {
  compiler_glsl_type_table* t = glsl_type_table();
  for (tree p = arguments; p; p = tcommon(p)->chain) {
    tree type = tree_as<tree_list>(p)->value;
    // An erroneous parameter is skipped without deciding the result; the remaining ones still
    // count.
    if (type && is_error_mark(type)) continue;
    // Void ends the list only as the last node, and getting there means no earlier parameter was
    // changed by promotion.
    if (!tcommon(p)->chain && type && type == global_tree(kTreeGlobalVoidType)) return true;
    if (!type) return false;
    if (t && mainVariant(type) == t->glsl_type_float) return false;
    if (glsl_is_promoting_integer_type(type)) return false;
  }
  return false;
}

bool same_scalar_type_ignoring_signedness(tree a, tree b) {
  auto scalar = [](tree x) {
    if (!x) return false;
    const tree_code c = tree_code_of(x);
    return c == tree_code::boolean_type || c == tree_code::integer_type || c == tree_code::real_type ||
           c == tree_code::fixed_point_type;
  };
  if (!scalar(a) || !scalar(b)) {
    report_internal_failure(__FILE__, __LINE__, "same_scalar_type_ignoring_signedness");
    return false;
  }
  // Reducing both sides to signed makes int and unsigned int equal by pointer, while float and
  // double come back unchanged and stay different.
  return glsl_signed_type(a) == glsl_signed_type(b);
}

// Removes every pointer level, so a pointer to a pointer to int gives int. Null gives null.
tree strip_pointer_types(tree type) {
  while (type && tree_code_of(type) == tree_code::pointer_type) type = tcommon(type)->type;
  return type;
}

// Compares nothing but precision: element types are not looked at, nor is it checked that the
// arguments are vectors, so callers must ensure that.
bool glsl_vector_types_convertible(tree a, tree b) {
  return a && b && ty(a)->precision == ty(b)->precision;
}

uint32_t glsl_sampler_kind(tree type) {
  if (!type) return 0;
  const tree_code c = tree_code_of(type);
  // Zero is the answer for null and for every type that is not opaque. The precision field carries
  // the kind for the three opaque codes, so the number alone does not say which of them it came
  // from.
  if (c != tree_code::sampler_type && c != tree_code::image_type && c != tree_code::imagebuffer_type) return 0;
  return ty(type)->precision;
}
