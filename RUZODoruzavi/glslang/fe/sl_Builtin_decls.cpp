// The built-in function declarations: the value and function types by type
// code, and one guarded declaration per built-in code, from the generated
// built-in table.
#include <cstdarg>
#include <cstring>

#include "fe/builtins.h"
#include "fe/glsl_decl.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/thread_record.h"

namespace {
#include "fe_gen/builtin_tables.inc"

// Turns the generated tables into declarations for the current compile.
// glsl_define_builtin_functions runs three steps in a fixed order: value types go into the low
// slots of the type table, function types built from them go into the slots above, and each
// function whose mask and stage fit is then declared with its type. An error type set in the
// second step makes the third leave that function out. The texture offset kind noted on each
// declaration later tells glsl_builtin_offset_argument which call argument holds the offset.
static_assert(kGlslBuiltinEntryCount == kGlslBuiltinCodes);
static_assert(kGlslBuiltinValueTypes + kGlslBuiltinFnTypeCount <= kGlslBuiltinTypeSlots);

constexpr const char kPrefix[] = "__builtin_";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// The sampler tokens of depth-reference samplers.
bool isShadowToken(const char* t, size_t n) {
  static constexpr const char* kShadow[] = {"s1s", "s2s", "srs", "s1as", "s2as", "scs", "scas", "iscas", "uscas"};
  for (const char* s : kShadow)
    if (std::strlen(s) == n && std::strncmp(s, t, n) == 0) return true;
  return false;
}

// The slot numbers are the type codes the generated signatures use, so this order must agree with
// the tables.
void storeValueTypes(compiler_builtin_band& b, const compiler_proper_state& st) {
  const compiler_glsl_type_table& t = st.glslTypeTable;
  const compiler_glsl_type_slots& g = st.trees.glslTypes;
  tree* v = b.builtin_type_table;
  v[0] = t.glsl_type_void;
  v[1] = t.glsl_type_bool;
  v[2] = t.glsl_type_int;
  v[3] = t.glsl_type_uint;
  // A signature that names this empty slot gets the error type, because defineFnType treats null
  // as an error.
  v[4] = nullptr;
  v[5] = t.glsl_type_float;
  v[6] = t.glsl_type_double;
  for (int i = 0; i < 3; ++i) {
    v[7 + i] = g.vectors[kGlslIvec2 + i];
    v[10 + i] = g.vectors[kGlslUvec2 + i];
    v[13 + i] = g.vectors[kGlslBvec2 + i];
    v[16 + i] = g.vectors[i];
  }
  for (int i = 0; i < 9; ++i) v[19 + i] = g.matrices[i];
  // Slots 28 to 70 leave room for 43 samplers; the next loop writes from 71.
  for (int i = 0; i < kGlslSamplerTypes; ++i) v[28 + i] = g.samplers[i];
  for (int i = 0; i < 4; ++i) v[71 + i] = g.qualified[kGlslOutFloat + i];
}

// Parameters and result must be value type codes, so the value types have to be stored first.
// Codes below kGlslBuiltinValueTypes are refused, which keeps a function type from overwriting a
// value type.
void defineFnType(int32_t code, int32_t result, int32_t count, const int32_t* params) {
  compiler_builtin_band* b = glsl_builtin_band();
  if (!b || code < kGlslBuiltinValueTypes || code >= kGlslBuiltinTypeSlots) return;
  tree* slots = b->builtin_type_table;
  tree error = error_mark_node();
  tree list = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = params[i];
    tree t = p >= 0 && p < kGlslBuiltinValueTypes ? slots[p] : error;
    if (!t || t == error) {
      // One unusable parameter spoils the whole type, and def_builtin_glsl_function then skips any
      // function that has it.
      slots[code] = error;
      return;
    }
    list = make_tree_list_with_chain(nullptr, t, list);
  }
  // Prepending left the parameters backwards, so they are reversed before the void terminator is
  // added. Reversing afterwards would put void first and relink the shared terminator node.
  list = chainon(reverse_tree_chain(list), global_tree(kTreeGlobalVoidList));
  tree r = result >= 0 && result < kGlslBuiltinValueTypes ? slots[result] : error;
  slots[code] = !r || r == error ? error : make_function_type(r, list);
}
}  // namespace

// Null when no compile is current, so callers must test the result.
compiler_builtin_band* glsl_builtin_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->builtins : nullptr;
}

glsl_builtin_table_view<glsl_builtin_entry> glsl_builtin_function_table() {
  return {kGlslBuiltinEntries, kGlslBuiltinEntryCount};
}
glsl_builtin_table_view<glsl_builtin_fn_type> glsl_builtin_fn_type_table() {
  return {kGlslBuiltinFnTypes, kGlslBuiltinFnTypeCount};
}
glsl_builtin_table_view<glsl_builtin_var_row> glsl_builtin_variable_table() {
  return {kGlslBuiltinVarRows, kGlslBuiltinVarRowCount};
}
glsl_builtin_table_view<glsl_builtin_field> glsl_builtin_field_table() {
  return {kGlslBuiltinFields, kGlslBuiltinFieldCount};
}
int32_t glsl_builtin_group_count() { return kGlslBuiltinGroupCount; }

void glsl_store_builtin_value_types() {
  if (compiler_proper_state* st = current_compiler_proper_state()) storeValueTypes(st->builtins, *st);
}

// The kind is 1 less than the index of the offset argument, and 0 means there is none.
uint32_t glsl_builtin_offset_kind(const char* fullName) {
  if (!fullName || (!std::strstr(fullName, "texture") && !std::strstr(fullName, "shadow"))) return 0;
  // The longer names come first because both contain "Offset" and would otherwise be taken for
  // kind 1.
  if (std::strstr(fullName, "GradOffset")) return 3;
  if (std::strstr(fullName, "LodOffset")) return 2;
  if (!std::strstr(fullName, "Offset")) return 0;
  // A gather with a depth reference has its offset after the reference.
  static constexpr const char kGather[] = "__builtin_textureGatherOffset_";
  if (std::strncmp(fullName, kGather, sizeof kGather - 1) == 0) {
    const char* token = fullName + sizeof kGather - 1;
    const char* end = std::strchr(token, '_');
    if (end && isShadowToken(token, size_t(end - token))) return 2;
  }
  return 1;
}

void def_builtin_fn_type(int32_t code, int32_t result, int32_t count, ...) {
  int32_t params[8] = {};
  // A count the array cannot hold is treated as 0, so no argument is read.
  if (count < 0 || count > 8) count = 0;
  va_list ap;
  va_start(ap, count);
  for (int32_t i = 0; i < count; ++i) params[i] = va_arg(ap, int32_t);
  va_end(ap);
  defineFnType(code, result, count, params);
}

int32_t glsl_builtin_offset_argument(tree fundecl, int32_t argumentCount) {
  if (!fundecl || tree_code_of(fundecl) != tree_code::function_decl) return -1;
  const tree_function_decl* f = tree_as<tree_function_decl>(fundecl);
  if (f->builtin_class == 0) return -1;
  if (f->texture_offset_kind != 0) {
    // Sampler and coordinate come first, so a plain offset of kind 1 is argument 2. A level moves
    // it to 3 and two gradients to 4. A call too short to reach that index gives -1.
    const int32_t at = int32_t(f->texture_offset_kind) + 1;
    return at < argumentCount ? at : -1;
  }
  // texelFetch1DOffset ... (with and without a level) and texelFetchOffset.
  const uint32_t c = f->builtin_code;
  // These codes are positions in the generated table, so they have to follow any change in its
  // order. Fetches take their offset last, with or without a level.
  const bool fetch = (c >= 941 && c <= 964) || (c >= 1283 && c <= 1298) || (c >= 1484 && c <= 1486);
  return fetch && argumentCount >= 3 ? argumentCount - 1 : -1;
}

void def_builtin_glsl_function(int32_t code, const char* fullName, tree type) {
  compiler_builtin_band* b = glsl_builtin_band();
  if (!b || !type || is_error_mark(type) || code < 0 || code >= kGlslBuiltinCodes) return;
  // The first declaration for a code stays, which makes a repeated call harmless.
  if (b->builtin_decl_table[code]) return;
  if (!fullName || std::strncmp(fullName, kPrefix, kPrefixLength) != 0) return;
  const char* name = fullName + kPrefixLength;
  // A name the shader declared itself (before an #extension enabled the
  // built-in) keeps its declaration; the built-in is left out.
  if (tree id = identifier_lookup_existing(name))
    if (glsl_lookup_symbol(id)) return;
  // Class 3 has the low bit that glsl_builtin_call_code tests, yet is not the 2 that sends a call
  // to the target's folder.
  tree decl = add_builtin_function_in_scope(name, type, code, 3, nullptr);
  if (!decl || is_error_mark(decl)) return;
  // The full name is needed here, as the gather test compares the prefix too.
  tree_as<tree_function_decl>(decl)->texture_offset_kind = glsl_builtin_offset_kind(fullName) & 3;
  b->builtin_decl_table[code] = decl;
}

void glsl_define_builtin_functions() {
  compiler_proper_state* st = current_compiler_proper_state();
  // Without the compile's type nodes and scopes (a preprocessor-only run)
  // there is nothing to declare.
  if (!st || !st->glslTypeTable.glsl_type_int || !st->decls.externalScope) return;
  compiler_builtin_band& b = st->builtins;
  storeValueTypes(b, *st);
  for (int32_t i = 0; i < kGlslBuiltinFnTypeCount; ++i) {
    const glsl_builtin_fn_type& f = kGlslBuiltinFnTypes[i];
    // Five parameters are copied whatever the row's count, so a count above 5 would read past this
    // array.
    const int32_t params[5] = {f.params[0], f.params[1], f.params[2], f.params[3], f.params[4]};
    defineFnType(kGlslBuiltinValueTypes + i, f.result, f.count, params);
  }
  const uint32_t flags = st->language.glsl_language_flags;
  const int32_t stage = st->language.glsl_shader_stage;
  for (int32_t code = 0; code < kGlslBuiltinCodes; ++code) {
    const glsl_builtin_entry& e = kGlslBuiltinEntries[code];
    // One shared flag bit is enough to enable an entry, and a negative stage fits every shader
    // stage.
    if (!(flags & e.mask) || (e.stage >= 0 && e.stage != stage)) continue;
    def_builtin_glsl_function(code, e.fullName, b.builtin_type_table[kGlslBuiltinValueTypes + e.type]);
  }
}
