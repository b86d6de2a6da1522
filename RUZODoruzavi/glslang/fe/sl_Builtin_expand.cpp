// The built-in expansion driver: a call of a GLSL built-in becomes inline
// RTL chosen by its code, or stays an ordinary call where no body exists.
#include <cstring>
#include <iterator>

#include "fe/builtin_expand.h"
#include "fe/builtins.h"
#include "fe/calls.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"

namespace {

// Both ends are inclusive, so a range for a single code has first equal to last, as 551 and 552
// do.
struct route_range {
  int16_t first;
  int16_t last;
  builtin_route route;
};

using R = builtin_route;
// Codes not listed stay calls. Bare entries inside a range stay calls too.
constexpr route_range kRoutes[] = {
    {1, 5, R::radians},        {6, 10, R::degrees},          {11, 15, R::sin},
    {16, 20, R::cos},          {21, 25, R::tan},             {26, 30, R::asin},
    {31, 35, R::acos},         {36, 40, R::atan2},           {41, 44, R::atan},
    {45, 49, R::pow},          {50, 54, R::exp},             {55, 59, R::log},
    {60, 64, R::exp2},         {65, 69, R::log2},            {70, 74, R::sqrt},
    {75, 79, R::inversesqrt},  {80, 84, R::abs},             {85, 89, R::sign},
    {90, 94, R::floor},        {95, 99, R::ceil},            {100, 104, R::fract},
    {105, 112, R::mod},        {113, 120, R::min},           {121, 128, R::max},
    {129, 136, R::clamp},      {137, 148, R::mix},           {149, 156, R::step},
    {157, 164, R::smoothstep}, {165, 169, R::length},        {170, 174, R::distance},
    {175, 179, R::dot},        {180, 181, R::cross},         {182, 186, R::normalize},
    {187, 191, R::faceforward}, {192, 196, R::reflect},      {197, 201, R::refract},
    {202, 221, R::matrix},     {222, 228, R::less},          {229, 231, R::uless},
    {232, 238, R::less_equal}, {239, 241, R::uless_equal},   {242, 248, R::greater},
    {249, 251, R::ugreater},   {252, 258, R::greater_equal}, {259, 261, R::ugreater_equal},
    {262, 274, R::equal},      {275, 287, R::not_equal},     {288, 291, R::any},
    {292, 295, R::all},        {296, 299, R::logical_not},   {300, 319, R::noise},
    {320, 364, R::derivative}, {365, 369, R::sinh},          {370, 374, R::cosh},
    {375, 379, R::tanh},       {380, 384, R::asinh},         {385, 389, R::acosh},
    {390, 398, R::atanh},      {399, 402, R::abs},           {403, 406, R::sign},
    {407, 411, R::modf},       {412, 418, R::min},           {419, 425, R::umin},
    {426, 432, R::max},        {433, 439, R::umax},          {440, 446, R::clamp},
    {447, 453, R::uclamp},     {454, 458, R::trunc},         {459, 463, R::round},
    // roundEven: round_ne already rounds halves to even.
    {464, 468, R::round},      {469, 473, R::isinf},         {474, 478, R::isnan},
    {479, 498, R::bitcast},    {499, 503, R::frexp},         {504, 508, R::ldexp},
    {509, 532, R::pack},       {533, 550, R::matrix},        {551, 551, R::emit_vertex},
    {552, 552, R::end_primitive}, {553, 1415, R::texture},   {1416, 1416, R::unavailable},
    {1417, 1589, R::texture},  {1590, 1594, R::fma},         {1595, 1650, R::unavailable},
};

// Checks at compile time what the binary search in glsl_builtin_route relies on: ranges ascend,
// don't overlap, and no range is reversed. Since prev starts at 0, code 0 can't have a row. Gaps
// pass this check, and a code in a gap would become an ordinary call.
constexpr bool routesSorted() {
  int prev = 0;
  for (const route_range& r : kRoutes) {
    if (r.first <= prev || r.last < r.first) return false;
    prev = r.last;
  }
  // The last range must end at the highest code, so raising kGlslBuiltinCodes without extending
  // the table stops the build.
  return prev == kGlslBuiltinCodes - 1;
}
static_assert(routesSorted());

}  // namespace

// The bare entry of a name: "__builtin_" and the name without an
// overload suffix.
bool glsl_builtin_is_bare_entry(int32_t code) {
  // These two names carry no overload suffix, so the underscore test below would class them as
  // bare and turn them into calls. They must leave before it to reach the EMIT and CUT expansion.
  if (code == 551 || code == 552) return false;  // their only declarations
  const auto table = glsl_builtin_function_table();
  // Codes outside the table, and rows without a name, count as not bare.
  if (code < 0 || code >= table.count) return false;
  const char* name = table.rows[code].fullName;
  // The search starts after the ten-character prefix, because the prefix has underscores of its
  // own. Any later underscore marks an overload suffix.
  return name && !std::strchr(name + std::strlen("__builtin_"), '_');
}

namespace {

// Gives the name as the user wrote it, for messages, by pointing past the prefix inside the
// table's own string. A code without a name gives "?".
const char* builtinName(int32_t code) {
  const auto table = glsl_builtin_function_table();
  if (code < 0 || code >= table.count || !table.rows[code].fullName) return "?";
  return table.rows[code].fullName + std::strlen("__builtin_");
}

// The driver asks this before dropping an operation whose value is unused: a volatile argument
// keeps the full expansion. Arguments start at operand 3 of a call, which is why
// builtin_argument_count subtracts 3.
bool hasVolatileArgument(tree call) {
  const int32_t n = builtin_argument_count(call);
  for (int32_t i = 0; i < n; ++i) {
    tree a = tree_operand(call, 3 + i);
    if (a && tcommon(a)->volatile_flag) return true;
  }
  return false;
}

}  // namespace

// Finds the range by binary search, then applies the bare-entry rule. A code outside 0 to
// kGlslBuiltinCodes - 1 is treated as a plain call, not as an error.
builtin_route glsl_builtin_route(int32_t code) {
  if (code < 0 || code >= kGlslBuiltinCodes) return R::call;
  int lo = 0, hi = int(std::size(kRoutes)) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (code < kRoutes[mid].first) hi = mid - 1;
    else if (code > kRoutes[mid].last) lo = mid + 1;
    else return kRoutes[mid].route == R::unavailable || !glsl_builtin_is_bare_entry(code) ? kRoutes[mid].route : R::call;
  }
  return R::call;
}

// Asks the router about each code instead of summing range widths, so bare entries are counted
// under R::call and not under the route of their range.
int32_t glsl_builtin_route_count(builtin_route route) {
  int32_t n = 0;
  for (int32_t code = 0; code < kGlslBuiltinCodes; ++code) n += glsl_builtin_route(code) == route;
  return n;
}

// ---- The result-register rule and the shared pieces.

machine_mode builtin_result_mode(tree call) {
  // A call without a type yields VOIDmode, which the driver takes to mean that no result register
  // is needed. Vector types have their mode computed by vector_type_mode, the others use
  // type_mode.
  tree type = tree_type_of(call);
  if (!type) return VOIDmode;
  return tree_code_of(type) == tree_code::vector_type ? vector_type_mode(type) : type_mode(type);
}

// Decides where a sequence leaves its value. A supplied target is used as it is and must already
// have mode m, since no conversion is emitted here; without a target a new register is made.
rtx builtin_result_register(rtx target, machine_mode m, const char* routine) {
  if (target) {
    if (GET_MODE(target) != m) {
      report_internal_failure("RUZODoruzavi/glslang/fe/sl_Builtin_expand", 0, routine);
      return gen_reg_rtx(m);  // only when nothing is armed
    }
    return target;
  }
  return gen_reg_rtx(m);
}

int32_t builtin_argument_count(tree call) { return tree_operand_length(call) - 3; }

rtx builtin_argument(tree call, int32_t i, rtx subtarget) {
  return expand_expr_real_1(tree_operand(call, 3 + i), subtarget, VOIDmode, EXPAND_NORMAL, nullptr);
}

// setMode is the mode on the SET itself and is independent of the modes of d and s. Some sequences
// deliberately pass VOIDmode, so it is not derived from the destination.
void emit_builtin_set(machine_mode setMode, rtx d, rtx s) { emit_insn_at_end(new_rtx_ee(SET, setMode, d, s)); }

rtx builtin_real_constant(machine_mode m, const char* text) {
  real_number r{};
  real_value_from_string(&r, text);
  return make_const_double_real(m, &r);
}

// The index picks an entry of the shared real constants. The math expanders use 0 for zero, 1 for
// one and 4 for one half.
rtx builtin_shared_real(machine_mode m, int which) { return make_const_double_real(m, rtl_real_constant(which)); }

// ---- Target hooks.

rtx expand_builtin_target_hook(tree, rtx, rtx, machine_mode, int32_t) { return nullptr; }

tree va_list_hook_type() { return global_tree(kTreeGlobalPtrType); }

// Nothing fills the va_list type slot of the tree layer.
tree va_list_hook_abi_type(tree) { return nullptr; }

tree va_list_hook_canonical_type(tree type) {
  tree w = va_list_hook_abi_type(nullptr);
  // A null W ends the match here, before the type is looked into.
  if (!type || !w) return nullptr;
  const tree_code c = tree_code_of(type);
  // Removes one level of indirection first, so a reference to the list, or a pointer to a pointer,
  // is compared by what it refers to.
  if (c == tree_code::indirect_ref || c == tree_code::align_indirect_ref || c == tree_code::misaligned_indirect_ref) {
    type = tree_type_of(type);
  } else if (c == tree_code::pointer_type && tree_type_of(type) &&
             tree_code_of(tree_type_of(type)) == tree_code::pointer_type) {
    type = tree_type_of(type);
  }
  if (!type) return nullptr;
  const tree_code wc = tree_code_of(w);
  // An array passed as a parameter has decayed to a pointer to its element. For an array W both
  // sides are therefore reduced to their element types, while for a record only the type side
  // loses its pointer.
  if ((wc == tree_code::record_type || wc == tree_code::block_type) && tree_code_of(type) == tree_code::pointer_type) {
    type = tree_type_of(type);
  } else if (wc == tree_code::array_type &&
             (tree_code_of(type) == tree_code::array_type || tree_code_of(type) == tree_code::pointer_type)) {
    w = tree_type_of(w);
    type = tree_type_of(type);
  }
  if (!type || !w) return nullptr;
  // Main variants are compared so that qualifiers such as const don't prevent a match.
  return tree_as<tree_type>(w)->main_variant == tree_as<tree_type>(type)->main_variant ? w : nullptr;
}

// ---- The texture argument record.

int32_t GetSamplerArgs(tree call, sampler_call_args* record, uint32_t flags) {
  *record = {};
  // Arguments are positional: the sampler is first, and the flags say which follow, in a fixed
  // order. With the coordinate and offset flags and four arguments, the offset is argument 2 and
  // argument 3 is left over as the bias.
  const int32_t n = builtin_argument_count(call);
  // An index past the end gives null, so a short call leaves fields null and doesn't read beyond
  // the operands.
  auto arg = [&](int32_t i) { return i < n ? tree_operand(call, 3 + i) : nullptr; };
  record->sampler = arg(0);
  int32_t a = 1;
  if (flags & kSamplerArgCoordinate) record->coordinate = arg(a++);
  if (flags & kSamplerArgLod) record->lod = arg(a++);
  if (flags & kSamplerArgGradients) {
    record->dPdx = arg(a++);
    record->dPdy = arg(a++);
  }
  bool done = false;
  if (flags & kSamplerArgReference) {
    // From here on the flagged arguments may be absent. Once one is missing, done stops the later
    // fields from being filled.
    if (a < n) record->reference = arg(a++);
    else if (flags & kSamplerArgOffset) done = true;
  }
  if (!done && (flags & kSamplerArgOffset)) {
    if (a >= n) done = true;
    else record->offset = arg(a++);
  }
  if (!done && (flags & kSamplerArgComponent)) {
    if (a >= n) done = true;
    else record->component = arg(a++);
  }
  // The bias has no flag of its own: it is whatever argument remains after the flagged ones.
  if (!done && a < n) record->bias = arg(a);
  record->refIndex = 0;
  // refIndex depends on the sampler's kind alone, not on whether a reference was found. A missing
  // sampler counts as kind 0 and leaves it 0.
  switch (record->sampler ? glsl_sampler_kind(tree_type_of(record->sampler)) : 0) {
    case 4: case 5: case 7: case 10: record->refIndex = 2; break;
    case 11: case 12: record->refIndex = 3; break;
    default: break;
  }
  return 1;
}

// ---- The driver.

rtx glsl_expand_builtin_call(tree call, rtx target, rtx subtarget, machine_mode mode, int32_t ignore) {
  tree decl = get_callee_fndecl(call);
  if (!decl) return expand_call(call, target, ignore);
  auto* fd = tree_as<tree_function_decl>(decl);
  const int32_t code = fd->builtin_code;
  // This class goes to the target's hook before its code is looked up, so its codes are never
  // checked against kRoutes.
  if (fd->builtin_class == 2) return target_hook_record.builtin_expand_hook(call, target, subtarget, mode, ignore);

  // Without optimization, a function that goes by a plain name and has an assembler name stays a
  // real call. Names with the two reserved prefixes are still expanded. The part test must precede
  // the cast to tree_decl_with_vis.
  if (current_compiler_proper_state()->options.words.optimize == 0) {
    tree id = tree_as<tree_decl_minimal>(decl)->name;
    const char* name = id ? tree_as<tree_identifier>(id)->entry.name : "";
    if (std::strncmp(name, "__builtin_", 10) != 0 && std::strncmp(name, "__sync_", 7) != 0 &&
        tree_code_has_part(tree_code_of(decl), kDeclPartWithVisibility) &&
        tree_as<tree_decl_with_vis>(decl)->assembler_name)
      return expand_call(call, target, ignore);
  }

  if (ignore) target = const0_rtx();
  // When the value is unused and the function is flagged as having no effects, only the arguments
  // are expanded, for their side effects, and the operation itself is dropped.
  if (target == const0_rtx() && ((fd->function_flags2 & (1u << 4)) || tcommon(decl)->readonly) &&
      !hasVolatileArgument(call)) {
    const int32_t n = builtin_argument_count(call);
    for (int32_t i = 0; i < n; ++i)
      expand_expr_real_1(tree_operand(call, 3 + i), const0_rtx(), VOIDmode, EXPAND_NORMAL, nullptr);
    return const0_rtx();
  }
  // A value that is not used is computed into a register of its own.
  const rtx given = target;
  // const0_rtx marks an unused value and can't be written to. Clearing it makes
  // builtin_result_register create a register; the original is kept in given for routes without a
  // value.
  if (target == const0_rtx()) target = nullptr;

  const builtin_route route = glsl_builtin_route(code);
  rtx result = nullptr;
  switch (route) {
    case R::call: return expand_call(call, target, ignore);
    case R::unavailable: {
      report_compile_error("Function %<%s%> is not implemented", builtinName(code));
      const machine_mode m = builtin_result_mode(call);
      // Expansion goes on after the error, so the caller still gets something of the right mode:
      // its target, a fresh register, or const0_rtx for a void call.
      return target ? target : m == VOIDmode ? const0_rtx() : gen_reg_rtx(m);
    }
    // These routes each cover several different operations, so the helper receives the code and
    // not just the route.
    case R::bitcast:
    case R::pack:
    case R::matrix:
    case R::derivative: result = expand_builtin_pack_route(code, call, target, subtarget); break;
    case R::emit_vertex:
    case R::end_primitive:
      // Neither operation has operands or a result, so the caller gets back the target it passed
      // in.
      emit_insn_at_end(new_rtx_bare(route == R::emit_vertex ? EMIT : CUT, VOIDmode));
      return given;
    case R::texture: result = expand_builtin_texture_route(code, call, target); break;
    default: result = expand_builtin_math_route(route, call, target, subtarget); break;
  }
  // A null result means that the helper emitted no sequence, and the call is then made as an
  // ordinary one.
  return result ? result : expand_call(call, target, ignore);
}
