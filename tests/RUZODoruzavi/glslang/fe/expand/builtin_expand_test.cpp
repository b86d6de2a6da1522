// The built-in expansion driver: the routing of the codes, the result
// register, the calls that stay calls, the codes without a body, the
// unused pure call, the texture argument record, the target hooks, and
// the internal failures that end the compile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fe/target_hooks.h"
#include "builtin_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;
using R = builtin_route;

class BuiltinExpand : public BuiltinTest {
 protected:
  // The standard error text of fn, run unarmed.
  template <typename F>
  std::string stderrOf(F&& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(BuiltinExpand, RoutingTableCounts) {
  int32_t total = 0;
  for (int r = 0; r < int(R::count); ++r) total += glsl_builtin_route_count(R(r));
  EXPECT_EQ(total, kGlslBuiltinCodes);
  // The bare entries up to 1594 stay calls, except EmitVertex and
  // EndPrimitive, whose bare entries are their only declarations.
  EXPECT_EQ(glsl_builtin_route_count(R::call), 234);
  // textureQueryLod, textureQueryLevels and the textureGradOffset
  // overload on samplerCubeShadow have no body.
  EXPECT_EQ(glsl_builtin_route_count(R::unavailable), 57);
  // round and roundEven expand alike.
  EXPECT_EQ(glsl_builtin_route_count(R::round), 8);
  const struct {
    R route;
    int32_t count;
  } counts[] = {{R::min, 14},   {R::umin, 7}, {R::max, 14}, {R::umax, 7},       {R::clamp, 14},
                {R::uclamp, 7}, {R::atan2, 4}, {R::atan, 4}, {R::noise, 16},     {R::equal, 12},
                {R::not_equal, 12}, {R::fma, 4}, {R::emit_vertex, 1}, {R::end_primitive, 1}};
  for (const auto& c : counts) EXPECT_EQ(glsl_builtin_route_count(c.route), c.count) << int(c.route);

  const struct {
    int32_t code;
    R route;
  } codes[] = {{0, R::call},       {1, R::call},          {2, R::radians},      {6, R::call},
               {10, R::degrees},   {37, R::atan2},        {44, R::atan},        {36, R::call},
               {229, R::uless},    {228, R::less},        {419, R::umin},       {447, R::uclamp},
               {464, R::call},     {465, R::round},       {551, R::emit_vertex}, {552, R::end_primitive},
               {553, R::call},     {554, R::texture},     {1416, R::unavailable}, {1589, R::texture},
               {1590, R::call},    {1591, R::fma},        {1595, R::unavailable}, {1650, R::unavailable},
               {-1, R::call},      {kGlslBuiltinCodes, R::call}};
  for (const auto& c : codes) EXPECT_EQ(glsl_builtin_route(c.code), c.route) << "code " << c.code;
}

// With a target of the result mode the result goes there; without one a
// new register is made before the arguments are expanded.
TEST_F(BuiltinExpand, ResultRegister) {
  rtx t = rd("(reg:V4SF 1100)");
  EXPECT_EQ(expansion(callOn(14, "f4", {"f4"}), t), "(set:V4SF (reg:V4SF 1100) (sin:V4SF (reg:V4SF 1000)))\n");
  EXPECT_EQ(result, t);
  EXPECT_EQ(golden(callOn(1592, "f2", {"f2", "f2", "f2"})),
            "(set:V2SF (reg:V2SF r1) (mult:V2SF (reg:V2SF 1000) (reg:V2SF 1001)))\n"
            "(set:V2SF (reg:V2SF r1) (plus:V2SF (reg:V2SF r1) (reg:V2SF 1002)))\n");
  EXPECT_EQ(GET_MODE(result), V2SFmode);
}

// A target of another mode, or a shape a routine does not take, ends the
// compile with an internal failure naming the routine; the next expansion
// on the thread works.
TEST_F(BuiltinExpand, InternalFailuresEndTheCompile) {
  tree m2a = at("m", mat(2, 2), "(mem:V2V2SF (symbol_ref:SI (\"m\")))");
  tree m2b = at("n", mat(2, 2), "(mem:V2V2SF (symbol_ref:SI (\"n\")))");
  tree matrixEqual = call(263, b->glslTypes.vectors[9], {m2a, m2b});
  tree sinCall = callOn(14, "f4", {"f4"}), fmaCall = callOn(1592, "f2", {"f2", "f2", "f2"});
  tree refractCall = callOn(200, "f3", {"f3", "f3", "f1"}), lessCall = callOn(224, "b3", {"f3", "f3"});
  tree atanCall = callOn(37, "f1", {"f1", "f1"}), textureCall = callOn(560, "f4", {"f2", "f2"});
  tree m23 = at("k", mat(2, 3), "(mem:V2V3SF (symbol_ref:SI (\"k\")))");
  tree nonSquare = call(544, floatType, {m23}), inverseCall = call(548, mat(2, 2), {m2a});
  rtx sf = rd("(reg:SF 1100)"), v3 = rd("(reg:V3SF 1101)");
  struct Case {
    std::function<void()> run;
    const char* routine;
  };
  const Case cases[] = {
      {[&] { expand(sinCall, sf); }, "expand_builtin_sin"},
      {[&] { expand(fmaCall, v3); }, "expand_builtin_fma"},
      {[&] { expand(refractCall, sf); }, "expand_builtin_refract"},
      {[&] { expand(lessCall, sf); }, "expand_builtin_lessthan"},
      {[&] { expand(atanCall, v3); }, "expand_builtin_atan2"},
      {[&] { expand(matrixEqual); }, "expand_builtin_equal"},
      {[&] { expand(textureCall, sf); }, "DoSampler"},
      {[&] { expand(nonSquare); }, "expand_builtin_determinant"},
      {[&] { expand(inverseCall, rd("(reg:SF 1103)")); }, "expand_builtin_inverse"},
  };
  for (const Case& c : cases) {
    std::function<void()> run = c.run;
    EXPECT_THAT(failure(run), HasSubstr(c.routine)) << c.routine;
    truncate_insn_chain_after(nullptr);
  }
  EXPECT_EQ(expansion(callOn(14, "f4", {"f4"}), rd("(reg:V4SF 1102)")),
            "(set:V4SF (reg:V4SF 1102) (sin:V4SF (reg:V4SF 1000)))\n");
}

// An unused call of a pure built-in expands its arguments for their side
// effects and nothing else; a volatile argument or an impure declaration
// keeps the operation.
TEST_F(BuiltinExpand, UnusedPureCall) {
  tree x = at("x", floatType, "(reg:SF 1000)"), y = at("y", floatType, "(reg:SF 1001)");
  tree assign = build2_stat(tree_code::modify_expr, floatType, y, x);
  tcommon(assign)->side_effects = 1;
  tree pure = callOf(builtin(12, floatType, true), {assign});
  EXPECT_EQ(expansion(pure, const0_rtx()), "(set:SF (reg:SF 1001) (reg:SF 1000))\n");
  EXPECT_EQ(result, const0_rtx());
  EXPECT_EQ(glsl_expand_builtin_call(callOf(builtin(12, floatType, true), {x}), nullptr, nullptr, VOIDmode, 1),
            const0_rtx());
  EXPECT_EQ(insnCount(), 0);

  tree v = at("v", floatType, "(reg:SF 1002)");
  tcommon(v)->volatile_flag = 1;
  EXPECT_THAT(expansion(callOf(builtin(12, floatType, true), {v}), const0_rtx()), HasSubstr("(sin:SF (reg:SF 1002))"));
  EXPECT_THAT(expansion(callOf(builtin(12, floatType, false), {x}), const0_rtx()), HasSubstr("(sin:SF (reg:SF 1000))"));
}

// Bare entries stay calls; at optimisation level 0 a declaration with an
// assembler name of its own is called too, while the built-in names expand.
TEST_F(BuiltinExpand, CallsThatStayCalls) {
  tree x = at("x", floatType, "(reg:SF 1000)");
  EXPECT_THAT(expansion(callOf(builtin(11, floatType, false, {parm("p", floatType)}), {x})), HasSubstr("call"));
  st->options.words.optimize = 0;
  tree own = function("mysin", floatType, {parm("p", floatType)}, true);
  tree_as<tree_function_decl>(own)->builtin_code = 12;
  tree_as<tree_function_decl>(own)->builtin_class = 3;
  tree_as<tree_decl_with_vis>(own)->assembler_name = identifier_from_string("mysin");
  EXPECT_THAT(expansion(callOf(own, {x})), HasSubstr("call"));
  tree named = builtin(12, floatType);
  tree_as<tree_decl_with_vis>(named)->assembler_name = identifier_from_string("__builtin_sin_f1");
  EXPECT_EQ(golden(callOf(named, {x})), "(set:SF (reg:SF r1) (sin:SF (reg:SF 1000)))\n");
  st->options.words.optimize = 1;
  EXPECT_EQ(golden(callOf(own, {x})), "(set:SF (reg:SF r1) (sin:SF (reg:SF 1000)))\n");
}

// Built-ins without a body are compile errors naming the function; the
// expansion goes on with a register of the result mode and no call.
TEST_F(BuiltinExpand, BuiltinsWithoutABodyAreErrors) {
  const struct {
    int32_t code;
    const char* result;
    const char* name;
  } cases[] = {{1596, "f2", "textureQueryLod"}, {1624, "i1", "textureQueryLevels"}, {1416, "f1", "textureGradOffset"}};
  for (const auto& c : cases) {
    tree call = callOn(c.code, c.result, {"f2", "f2"});
    std::string chainText;
    const std::string err = stderrOf([&] { chainText = expansion(call); });
    EXPECT_THAT(err, HasSubstr(c.name)) << c.code;
    EXPECT_THAT(err, HasSubstr("is not implemented")) << c.code;
    EXPECT_EQ(chainText, "") << c.code;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GET_MODE(result), builtin_result_mode(call)) << c.code;
  }
}

TEST_F(BuiltinExpand, TargetHooks) {
  tree hooked = builtin(12, floatType);
  tree_as<tree_function_decl>(hooked)->builtin_class = 2;
  EXPECT_EQ(expansion(callOf(hooked, {at("x", floatType, "(reg:SF 1000)")})), "");
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(expand_builtin_target_hook(nullptr, nullptr, nullptr, VOIDmode, 0), nullptr);
  EXPECT_EQ(va_list_hook_type(), global_tree(kTreeGlobalPtrType));
  EXPECT_EQ(va_list_hook_abi_type(nullptr), nullptr);
  EXPECT_EQ(va_list_hook_canonical_type(global_tree(kTreeGlobalPtrType)), nullptr);
}

// The record's words by flags and argument count, and the depth
// reference's component by sampler kind.
TEST_F(BuiltinExpand, SamplerArguments) {
  tree a[6];
  for (int i = 0; i < 6; ++i) a[i] = var(names_[i % 4], floatType);
  tree sampler = var("s", make_sampler_type_node(1));
  auto callWith = [&](int n, tree s) {
    std::vector<tree> args{s};
    for (int i = 1; i < n; ++i) args.push_back(a[i]);
    return call(554, vec(4), args);
  };
  const struct {
    uint32_t flags;
    int count;
    int coordinate, lod, bias, offset, dPdx, dPdy, component, reference;  // argument index, -1 none
  } cases[] = {
      {0x1, 2, 1, -1, -1, -1, -1, -1, -1, -1},
      {0x1, 3, 1, -1, 2, -1, -1, -1, -1, -1},
      {0x3, 3, 1, -1, 2, -1, -1, -1, -1, -1},
      {0x5, 3, 1, 2, -1, -1, -1, -1, -1, -1},
      {0x21, 4, 1, -1, 3, 2, -1, -1, -1, -1},
      {0x21, 2, 1, -1, -1, -1, -1, -1, -1, -1},
      {0x29, 5, 1, -1, -1, 4, 2, 3, -1, -1},
      {0x81, 3, 1, -1, -1, -1, -1, -1, 2, -1},
      {0x181, 3, 1, -1, -1, -1, -1, -1, -1, 2},
      {0x1A1, 4, 1, -1, -1, 3, -1, -1, -1, 2},
      {0x121, 2, 1, -1, -1, -1, -1, -1, -1, -1},
      {0x4, 2, -1, 1, -1, -1, -1, -1, -1, -1},
  };
  auto at_ = [&](int i) -> tree { return i < 0 ? nullptr : a[i]; };
  for (const auto& c : cases) {
    sampler_call_args r;
    std::memset(&r, 0xA5, sizeof r);
    EXPECT_EQ(GetSamplerArgs(callWith(c.count, sampler), &r, c.flags), 1);
    const std::string what = "flags " + std::to_string(c.flags) + " count " + std::to_string(c.count);
    EXPECT_EQ(r.sampler, sampler) << what;
    EXPECT_EQ(r.coordinate, at_(c.coordinate)) << what;
    EXPECT_EQ(r.lod, at_(c.lod)) << what;
    EXPECT_EQ(r.bias, at_(c.bias)) << what;
    EXPECT_EQ(r.offset, at_(c.offset)) << what;
    EXPECT_EQ(r.dPdx, at_(c.dPdx)) << what;
    EXPECT_EQ(r.dPdy, at_(c.dPdy)) << what;
    EXPECT_EQ(r.component, at_(c.component)) << what;
    EXPECT_EQ(r.reference, at_(c.reference)) << what;
    EXPECT_EQ(r.refIndex, 0u) << what;
  }
  const struct {
    int kind;
    uintptr_t index;
  } kinds[] = {{1, 0}, {4, 2}, {5, 2}, {6, 0}, {7, 2}, {10, 2}, {11, 3}, {12, 3}, {13, 0}, {30, 0}};
  for (const auto& k : kinds) {
    sampler_call_args r;
    GetSamplerArgs(callWith(2, var("t", make_sampler_type_node(k.kind))), &r, 0x1);
    EXPECT_EQ(r.refIndex, k.index) << "kind " << k.kind;
  }
}

}  // namespace
}  // namespace qmtest
