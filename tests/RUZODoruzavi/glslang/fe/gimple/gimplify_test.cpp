// The gimplifier on hand-built function bodies: swizzle stores and loads,
// out-arguments, evaluation order, short-circuit operators, aggregate
// comparisons, switches, built-in offsets, initialisers, returns and the
// nesting limit.
#include <string>

#include "gimple_fixture.h"

namespace qmtest {
namespace {

using GimplifyTest = FunctionBodyTest;

// Each side's swizzle splits into assignments of single components. When the same variable stands
// on both sides, the values gather in __Tmp first, because a direct copy would read components it
// had already overwritten. With v = (1, 2, 3, 4), storing v.wzyx straight into v would give (4, 3,
// 3, 4) instead of (4, 3, 2, 1). Two different variables, as in v.zy = w, need no temporary.
TEST_F(GimplifyTest, SwizzleStoresAndLoads) {
  struct Case {
    const char* what;
    int lhs;  // 0 v, 1 v.zy, 2 v.wzyx, 3 w, 4 u, 5 u.yx
    // Takes the same codes as lhs, and also 6, which reaches the default branch of side() and
    // means v.yx.
    int rhs;
    const char* expected;
  } cases[] = {
      {"v.zy = w", 1, 3, "v[2] := w[0]\nv[1] := w[1]\n"},
      {"v.wzyx = v", 2, 0,
       "__Tmp.1[3] := v[0]\n__Tmp.1[2] := v[1]\n__Tmp.1[1] := v[2]\n__Tmp.1[0] := v[3]\n"
       "v[0] := __Tmp.1[0]\nv[1] := __Tmp.1[1]\nv[2] := __Tmp.1[2]\nv[3] := __Tmp.1[3]\n"},
      {"w = v.yx", 3, 6, "w[0] := v[1]\nw[1] := v[0]\n"},
      {"v = v.wzyx", 0, 2,
       "__Tmp.1[0] := v[3]\n__Tmp.1[1] := v[2]\n__Tmp.1[2] := v[1]\n__Tmp.1[3] := v[0]\n"
       "v[0] := __Tmp.1[0]\nv[1] := __Tmp.1[1]\nv[2] := __Tmp.1[2]\nv[3] := __Tmp.1[3]\n"},
      // A vec2 copies back only the components it has.
      {"u.yx = u", 5, 4, "__Tmp.1[1] := u[0]\n__Tmp.1[0] := u[1]\nu[0] := __Tmp.1[0]\nu[1] := __Tmp.1[1]\n"},
      {"u = u.yx", 4, 5, "__Tmp.1[0] := u[1]\n__Tmp.1[1] := u[0]\nu[0] := __Tmp.1[0]\nu[1] := __Tmp.1[1]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The printer numbers temporaries by the order it met them and keeps the map between compiles.
    // Without the clear, the second __Tmp of the table would print as __Tmp.2.
    tempNumbers.clear();
    // gimplified() binds the pending locals around its statements and then empties the list, so
    // every case declares its own set.
    tree v = local("v", vec(4)), w = local("w", vec(2)), u = local("u", vec(2));
    auto side = [&](int k) {
      switch (k) {
        case 0: return v;
        // swizzle() packs four bits per component with the first one lowest: {2, 1} becomes
        // selector 0x12 with count 2, that is .zy.
        case 1: return swizzle(v, {2, 1});
        case 2: return swizzle(v, {3, 2, 1, 0});
        case 3: return w;
        case 4: return u;
        case 5: return swizzle(u, {1, 0});
        default: return swizzle(v, {1, 0});
      }
    };
    EXPECT_EQ(gimplified({assign(side(c.lhs), side(c.rhs))}), c.expected);
  }
}

// The constructor is evaluated whole into a vector temporary, which is then handed out to the
// selected components one at a time. The temporary gets its printed prefix, vector_ref, from the
// kind of expression it stands in for.
TEST_F(GimplifyTest, ConstructorIntoSwizzleGoesThroughATemporary) {
  // The C++ name is b2 because b is a member of the fixture; in the expected text the variable
  // prints as b.
  tree v = local("v", vec(4)), a = local("a", floatType), b2 = local("b", floatType);
  EXPECT_EQ(gimplified({assign(swizzle(v, {0, 1}), ctor(vec(2), {a, b2}))}),
            "vector_ref.1 := {a, b}\nv[0] := vector_ref.1[0]\nv[1] := vector_ref.1[1]\n");
  // A constant vector constructor becomes a vector constant.
  tempNumbers.clear();
  tree w = local("w", vec(2));
  tree k = ctor(vec(2), {real(floatType, 1), real(floatType, 2)});
  tcommon(k)->constant = 1;
  gimplified({assign(w, k)});
  // The text returned by gimplified() is ignored here: the check needs the node itself, taken from
  // the bind that gimplified() leaves in gimplifiedBind.
  tree stmt = leading_statement_of(tree_operand(gimplifiedBind, 1));
  ASSERT_EQ(tree_code_of(stmt), tree_code::modify_expr);
  EXPECT_EQ(tree_code_of(tree_operand(stmt, 1)), tree_code::vector_cst);
}

// The swizzle is no single object that g could write to, so its components are copied into v.1,
// the call gets v.1, and the components are stored back afterwards in the same order. The copy in
// happens for an out parameter too.
TEST_F(GimplifyTest, SwizzledOutArgumentIsWrittenBack) {
  tree p = make_decl_node(tree_code::parm_decl, identifier_from_string("p"), vec(2));
  *parameter_direction_byte(p) = 1;  // out
  // function() gives the function type a null parameter list, so p and its direction are reachable
  // through the declaration's arguments.
  tree g = function("g", voidNode(), p);
  tree v = local("v", vec(4));
  tree arg = swizzle(v, {2, 1});
  EXPECT_EQ(gimplified({callOf(g, {arg})}),
            "v.1[0] := v[2]\nv.1[1] := v[1]\ng(v.1)\nv[2] := v.1[0]\nv[1] := v.1[1]\n");
  // The byte that holds a parameter's direction carries this mark when the node is an expression.
  // The argument's swizzle node must come out of gimplification without it.
  EXPECT_FALSE(*parameter_direction_byte(arg) & kExprOutArgumentMark);
  // An in parameter reads only.
  tempNumbers.clear();
  *parameter_direction_byte(p) = 0;
  // The same g serves again: with p's direction changed to 0, the copy in remains and the two
  // stores back after the call are gone.
  tree w = local("w", vec(4));
  EXPECT_EQ(gimplified({callOf(g, {swizzle(w, {2, 1})})}), "w.1[0] := w[2]\nw.1[1] := w[1]\ng(w.1)\n");
}

// An out argument that is an element or a variable in memory is passed as
// the object itself, so that the call's write reaches it.
TEST_F(GimplifyTest, OutArgumentStaysTheObject) {
  tree p = make_decl_node(tree_code::parm_decl, identifier_from_string("p"), floatType);
  tree g = function("g", voidNode(), p);
  // The index type is given its highest index, not a length, so intCst(3) makes an array of four
  // elements.
  tree arrayType = make_array_type(floatType, make_index_type(intCst(3)));
  for (uint8_t direction : {1, 2}) {
    SCOPED_TRACE(direction);
    tempNumbers.clear();
    *parameter_direction_byte(p) = direction;
    tree a = local("a", arrayType), i = local("i", intType), m = local("m", floatType);
    tcommon(m)->addressable = 1;
    // The index is still read into i.1 ahead of the call, but the element goes in as a[i.1]. Were
    // it loaded into a temporary, as in the in case below, a write by g would end in that
    // temporary and never reach a.
    EXPECT_EQ(gimplified({callOf(g, {build4_stat(tree_code::array_ref, floatType, a, i, nullptr, nullptr)}),
                          callOf(g, {m})}),
              "i.1 := i\ng(a[i.1])\ng(m)\n");
  }
  // An in argument is read into a temporary.
  tempNumbers.clear();
  *parameter_direction_byte(p) = 0;
  tree a = local("a", arrayType), i = local("i", intType);
  EXPECT_EQ(gimplified({callOf(g, {build4_stat(tree_code::array_ref, floatType, a, i, nullptr, nullptr)})}),
            "i.1 := i\n_2 := a[i.1]\ng(_2)\n");
}

// In a[i] + g() the call is emitted first although it is the right operand, so i and a[i] are read
// after whatever g changes. The addition itself keeps its operand order: _3 is the element and _1
// the call's result.
TEST_F(GimplifyTest, CallIsGimplifiedBeforeTheIndex) {
  tree arrayType = make_array_type(floatType, make_index_type(intCst(3)));
  tree a = local("a", arrayType), i = local("i", intType), x = local("x", floatType);
  tree g = function("g", floatType);
  tree ref = build4_stat(tree_code::array_ref, floatType, a, i, nullptr, nullptr);
  EXPECT_EQ(gimplified({assign(x, build2_stat(tree_code::plus_expr, floatType, ref, callOf(g, {})))}),
            "_1 := g()\ni.2 := i\n_3 := a[i.2]\nx := plus_expr(_3, _1)\n");
}

// callOf() marks its calls as having side effects, and that turns the operator into an if
// statement whose arms both store to iftmp. The arm without the call stores the result already
// known: 0 for the and, and for the or a true value with all 32 bits set, printed as 4294967295.
TEST_F(GimplifyTest, ShortCircuitRunsTheRightOperandOnlyWhenNeeded) {
  tree a = local("a", boolType), r = local("r", boolType), c = local("c", boolType);
  tree h = function("h", boolType);
  EXPECT_EQ(gimplified({assign(r, build2_stat(tree_code::truth_andif_expr, boolType, a, callOf(h, {})))}),
            "if { if_expr(a); } { _1 := h(); iftmp.2 := _1; } else { iftmp.2 := 0; }\nr := iftmp.2\n");
  tempNumbers.clear();
  a = local("a", boolType), r = local("r", boolType);
  // The numbers swap against the case above because the printer meets the constant arm first here,
  // so iftmp becomes 1 and the call's result 2.
  EXPECT_EQ(gimplified({assign(r, build2_stat(tree_code::truth_orif_expr, boolType, a, callOf(h, {})))}),
            "if { if_expr(a); } { iftmp.1 := 4294967295; } else { _2 := h(); iftmp.1 := _2; }\nr := iftmp.1\n");
  // Without side effects both operands are evaluated.
  tempNumbers.clear();
  a = local("a", boolType), r = local("r", boolType), c = local("c", boolType);
  EXPECT_EQ(gimplified({assign(r, build2_stat(tree_code::truth_andif_expr, boolType, a, c))}),
            "r := truth_and_expr(a, c)\n");
}

// Equality expands to one eq_expr per element, joined by truth_and_expr; inequality to one ne_expr
// per element, joined by truth_or_expr. Both sides of a pair are loaded into temporaries before
// they are compared, which is why the two results are _3 and _6.
TEST_F(GimplifyTest, AggregatesCompareElementByElement) {
  tree s = record({field("f", floatType), field("g", intType)});
  tree s1 = local("s1", s), s2 = local("s2", s), r = local("r", boolType);
  EXPECT_EQ(gimplified({assign(r, build2_stat(tree_code::eq_expr, boolType, s1, s2))}),
            "_1 := s1.f\n_2 := s2.f\n_3 := eq_expr(_1, _2)\n_4 := s1.g\n_5 := s2.g\n_6 := eq_expr(_4, _5)\n"
            "r := truth_and_expr(_3, _6)\n");
  tempNumbers.clear();
  s1 = local("s1", s), s2 = local("s2", s), r = local("r", boolType);
  const std::string ne = gimplified({assign(r, build2_stat(tree_code::ne_expr, boolType, s1, s2))});
  EXPECT_NE(ne.find("r := truth_or_expr(_3, _6)"), std::string::npos) << ne;
  // Arrays of two floats, and a nested array of structures.
  tempNumbers.clear();
  tree arrayType = make_array_type(floatType, make_index_type(intCst(1)));
  tree a1 = local("a1", arrayType), a2 = local("a2", arrayType);
  r = local("r", boolType);
  EXPECT_EQ(gimplified({assign(r, build2_stat(tree_code::ne_expr, boolType, a1, a2))}),
            "_1 := a1[0]\n_2 := a2[0]\n_3 := ne_expr(_1, _2)\n_4 := a1[1]\n_5 := a2[1]\n_6 := ne_expr(_4, _5)\n"
            "r := truth_or_expr(_3, _6)\n");
  tempNumbers.clear();
  tree nested = make_array_type(record({field("f", floatType)}), make_index_type(intCst(1)));
  tree n1 = local("n1", nested), n2 = local("n2", nested);
  r = local("r", boolType);
  const std::string deep = gimplified({assign(r, build2_stat(tree_code::eq_expr, boolType, n1, n2))});
  // These look for the first element on one side and the last on the other, and for the field
  // inside the structure: the expansion must cover the whole array and go down to the scalars.
  EXPECT_NE(deep.find(":= n1[0].f"), std::string::npos) << deep;
  EXPECT_NE(deep.find(":= n2[1].f"), std::string::npos) << deep;
  EXPECT_NE(deep.find("r := truth_and_expr("), std::string::npos) << deep;
}

// The label vector is sorted by value and gains a default when the body has none. The body's
// statements keep their source order, so case 3 still stands ahead of case 1 there.
TEST_F(GimplifyTest, SwitchLabelsAreSortedWithTheDefaultLast) {
  tree x = local("x", intType), y = local("y", intType);
  auto label = [&](int64_t v) {
    return build3_stat(tree_code::case_label_expr, voidNode(), intCst(v), nullptr, make_artificial_label());
  };
  tree body = list({label(3), assign(y, intCst(1)), build0_stat(tree_code::break_expr, voidNode()), label(1),
                    assign(y, intCst(2))});
  // The body goes in as operand 1 and comes out null, its statements following the switch in the
  // same list up to endswitch_expr. Operand 2, null here, receives the sorted label vector.
  tree sw = build3_stat(tree_code::switch_expr, voidNode(), x, body, nullptr);
  tcommon(sw)->side_effects = 1;
  const std::string out = gimplified({sw});
  EXPECT_EQ(out,
            "switch_expr(x, <null>, case 1 case 3 default)\ncase 3\ny := 1\nbreak_expr\ncase 1\ny := 2\n"
            "endswitch_expr\n");
  // A given default stays, moved last.
  tempNumbers.clear();
  x = local("x", intType);
  tree def = build3_stat(tree_code::case_label_expr, voidNode(), nullptr, nullptr, make_artificial_label());
  tree sw2 = build3_stat(tree_code::switch_expr, voidNode(), x, list({def, label(5)}), nullptr);
  tcommon(sw2)->side_effects = 1;
  // The first 36 characters end inside the word default, which is enough to show case 5 placed
  // ahead of it although def comes first in the body.
  EXPECT_EQ(gimplified({sw2}).substr(0, 36), "switch_expr(x, <null>, case 5 defaul");
}

// The offset constructor stays in the call as the literal {1, 2} with no temporary made for it,
// while the swizzle beside it is copied into p.1 like any other in argument.
TEST_F(GimplifyTest, TextureOffsetArgumentIsLeftUntouched) {
  tree sampler = make_decl_node(tree_code::parm_decl, identifier_from_string("s"), intType);
  tree textureOffset = function("textureOffset", vec(4), sampler);
  tree_as<tree_function_decl>(textureOffset)->builtin_class = 2;
  tree_as<tree_function_decl>(textureOffset)->texture_offset_kind = 1;
  tree s = local("s", intType), p = local("p", vec(2)), r = local("r", vec(4));
  tree offset = ctor(b->glslTypes.vectors[3], {intCst(1), intCst(2)});
  tree c = callOf(textureOffset, {s, swizzle(p, {0, 1}), offset});
  EXPECT_EQ(gimplified({assign(r, c)}), "p.1[0] := p[0]\np.1[1] := p[1]\n_2 := textureOffset(s, p.1, {1, 2})\nr := _2\n");
}

TEST_F(GimplifyTest, Initialisers) {
  tree arrayType = make_array_type(intType, make_index_type(intCst(2)));
  // A read-only local of constants becomes static data; nothing is emitted.
  tree k = local("k", make_qualified_type(arrayType, kQualConst));
  tcommon(k)->readonly = 1;
  tree_as<tree_decl_common>(k)->initial = ctor(arrayType, {intCst(1), intCst(2), intCst(3)});
  // An empty text means no store to k was emitted: the three values stay in the declaration's
  // initial constructor, checked below, and the object is static.
  EXPECT_EQ(gimplified({build1_stat(tree_code::decl_expr, voidNode(), k)}), "");
  EXPECT_TRUE(tcommon(k)->static_flag);
  EXPECT_EQ(tree_code_of(tree_as<tree_decl_common>(k)->initial), tree_code::constructor);
  // A partial initialiser clears the object and stores the non-zero elements.
  tree big = make_array_type(intType, make_index_type(intCst(3)));
  // The array has four elements and the constructor gives two. Clearing covers a[0], whose value
  // is zero, and the missing a[2] and a[3], so a[1] := x is the one store left.
  tree a = local("a", big), x = local("x", intType);
  tree_as<tree_decl_common>(a)->initial = ctor(big, {intCst(0), x});
  EXPECT_EQ(gimplified({build1_stat(tree_code::decl_expr, voidNode(), a)}), "a := {}\na[1] := x\n");
}

// The old value can go straight into x, since that store is emitted ahead of the update, so no
// temporary is needed. A preincrement used as a statement leaves just its update.
TEST_F(GimplifyTest, PostIncrementValueIsReadBeforeTheUpdate) {
  tree i = local("i", intType), x = local("x", intType);
  tree inc = build2_stat(tree_code::postincrement_expr, intType, i, intCst(1));
  EXPECT_EQ(gimplified({assign(x, inc)}), "x := i\ni := plus_expr(i, 1)\n");
  tempNumbers.clear();
  i = local("i", intType);
  EXPECT_EQ(gimplified({build2_stat(tree_code::preincrement_expr, intType, i, intCst(1))}), "i := plus_expr(i, 1)\n");
}

// Here the update is emitted before w is stored, so the old value has to be held in __Tmp.1. With
// i = 5, i becomes 6 while the element converts the saved 5; an element that still named i would
// yield 6.
TEST_F(GimplifyTest, ConstructorElementSavesThePostIncrementAtOnce) {
  tree i = local("i", intType), x = local("x", floatType), w = local("w", vec(2));
  tree element = build1_stat(tree_code::nop_expr, floatType, build2_stat(tree_code::postincrement_expr, intType, i, intCst(1)));
  EXPECT_EQ(gimplified({assign(w, ctor(vec(2), {element, x}))}),
            "__Tmp.1 := i\ni := plus_expr(i, 1)\n_2 := nop_expr(__Tmp.1)\nw := {_2, x}\n");
}

// The loop markers and jumps pass through in place, without becoming labels and gotos. What
// changes is their operands: the condition of break_z_expr is computed into _1 first, and the
// increment becomes an assignment.
TEST_F(GimplifyTest, StructuredFlowStaysStatements) {
  tree i = local("i", intType);
  tree loop[] = {build0_stat(tree_code::beginloop_expr, voidNode()),
                 build1_stat(tree_code::break_z_expr, voidNode(), build2_stat(tree_code::lt_expr, boolType, i, intCst(3))),
                 build2_stat(tree_code::preincrement_expr, intType, i, intCst(1)),
                 build0_stat(tree_code::continue_expr, voidNode()), build0_stat(tree_code::discard_expr, voidNode()),
                 build0_stat(tree_code::endloop_expr, voidNode())};
  for (tree t : loop) tcommon(t)->side_effects = 1;
  EXPECT_EQ(gimplified({loop[0], loop[1], loop[2], loop[3], loop[4], loop[5]}),
            "beginloop_expr\n_1 := lt_expr(i, 3)\nbreak_z_expr(_1)\ni := plus_expr(i, 1)\ncontinue_expr\n"
            "discard_expr\nendloop_expr\n");
}

// The same save_expr node is both operands of the addition. The multiplication is emitted at the
// first use, and the second use reads _1 again. The compound_expr puts g() ahead of it all and
// yields its second operand as the value.
TEST_F(GimplifyTest, SaveExprIsEvaluatedOnce) {
  tree a = local("a", floatType), x = local("x", floatType);
  tree saved = build1_stat(tree_code::save_expr, floatType, build2_stat(tree_code::mult_expr, floatType, a, a));
  tree g = function("g", floatType);
  tree sequence = build2_stat(tree_code::compound_expr, floatType, callOf(g, {}),
                              build2_stat(tree_code::plus_expr, floatType, saved, saved));
  EXPECT_EQ(gimplified({assign(x, sequence)}), "g()\n_1 := mult_expr(a, a)\nx := plus_expr(_1, _1)\n");
}

// The loop becomes a label at its head, the body, a jump back and a label past the end; the exit
// turns into an if that jumps out. Labels without a name all print as <anon>, so the text shows
// the shape and not which label a jump names.
TEST_F(GimplifyTest, LoopWithExitBecomesLabelsAndJumps) {
  tree c = local("c", boolType), y = local("y", intType);
  tree exit = build1_stat(tree_code::exit_expr, voidNode(), c);
  tcommon(exit)->side_effects = 1;
  tree loop = build1_stat(tree_code::loop_expr, voidNode(), list({exit, assign(y, intCst(1))}));
  tcommon(loop)->side_effects = 1;
  EXPECT_EQ(gimplified({loop}),
            "label_expr(<anon>)\nif { if_expr(c); } { goto_expr(<anon>); } else <null>\ny := 1\ngoto_expr(<anon>)\n"
            "label_expr(<anon>)\n");
}

TEST_F(GimplifyTest, TargetExpressions) {
  tree a = local("a", floatType), x = local("x", floatType);
  // Made with var() and not local(), so it is absent from the locals that gimplified() binds. The
  // flag checked at the end shows that gimplifying the target expression declared it.
  tree slotVar = var("t", floatType);
  tree sum = build2_stat(tree_code::plus_expr, floatType, a, a);
  tree target = build4_stat(tree_code::target_expr, floatType, slotVar, sum, nullptr, nullptr);
  tcommon(target)->side_effects = 1;
  // As a statement its initialisation is what remains; as the value stored
  // its initializer is.
  tree stored = build4_stat(tree_code::target_expr, floatType, var("u", floatType), unshare_tree_copy(sum), nullptr, nullptr);
  // In the second statement the slot u disappears, because x takes the initializer directly. The
  // copy of sum keeps the two statements from sharing one node.
  EXPECT_EQ(gimplified({target, assign(x, stored)}), "t := plus_expr(a, a)\nx := plus_expr(a, a)\n");
  EXPECT_TRUE(tree_as<tree_decl_common>(slotVar)->flags2 & kDeclSeenInBind);
}

TEST_F(GimplifyTest, EmptyFunctionGetsAnEmptyListInABind) {
  EXPECT_EQ(gimplified({}), "");
  // lines() returns an empty string for a null body as well, so this check tells an empty list
  // from none.
  EXPECT_EQ(tree_code_of(tree_operand(gimplifiedBind, 1)), tree_code::statement_list);
}

TEST_F(GimplifyTest, ReturnsGoThroughTheResult) {
  tree g = function("g", floatType);
  // local() takes its context from fn, so fn has to be replaced before a is declared.
  fn = g;
  tree a = local("a", floatType);
  tree result = tree_as<tree_decl_non_common>(g)->result;
  tree ret = build1_stat(tree_code::return_expr, voidNode(),
                         build2_stat(tree_code::modify_expr, floatType, result,
                                     build2_stat(tree_code::plus_expr, floatType, a, a)));
  const std::string out = gimplified({ret}, g);
  // The expected text depends on how the target returns a float. A result returned in memory is
  // stored to directly; otherwise the value is built in a retval temporary and copied to the
  // result within the return itself.
  if (aggregate_value_p(result, g))
    EXPECT_EQ(out, "<result> := plus_expr(a, a)\nreturn_expr(<result>)\n");
  else
    EXPECT_EQ(out, "retval.1 := plus_expr(a, a)\nreturn_expr(<result> := retval.1)\n");
  // In a void function the value is evaluated and the return loses it.
  tempNumbers.clear();
  fn = function("v", voidNode());
  tree h = function("h", floatType);
  EXPECT_EQ(gimplified({build1_stat(tree_code::return_expr, voidNode(), callOf(h, {}))}), "h()\nreturn_expr(<null>)\n");
}

// The condition operand becomes a statement list of its own. The addition moves out into _1 inside
// that list, while the comparison stays as the operand of the closing if_expr. The absent else arm
// remains null.
TEST_F(GimplifyTest, StatementConditionIsAListEndingInIfExpr) {
  tree a = local("a", intType), y = local("y", intType);
  tree test = build2_stat(tree_code::lt_expr, boolType, build2_stat(tree_code::plus_expr, intType, a, a), intCst(3));
  tree cond = build3_stat(tree_code::cond_expr, voidNode(), test, assign(y, intCst(1)), nullptr);
  tcommon(cond)->side_effects = 1;
  EXPECT_EQ(gimplified({cond}), "if { _1 := plus_expr(a, a); if_expr(lt_expr(_1, 3)); } { y := 1; } else <null>\n");
}

// A body folded before the GIMPLE form was set carries non_lvalue_expr
// wrappers; none survives.
TEST_F(GimplifyTest, NonLvalueWrappersAreStripped) {
  tree a = local("a", floatType), y = local("y", floatType);
  tree wrapped = build1_stat(tree_code::non_lvalue_expr, floatType, a);
  tree sum = build2_stat(tree_code::plus_expr, floatType, wrapped, build1_stat(tree_code::non_lvalue_expr, floatType, a));
  // The wrappers are tried as operands and as a whole right side. The second statement comes down
  // to y := y and is kept, not dropped as a store without effect.
  EXPECT_EQ(gimplified({assign(y, sum), assign(y, build1_stat(tree_code::non_lvalue_expr, floatType, y))}),
            "y := plus_expr(a, a)\ny := y\n");
  // The next function of the unit, built under the GIMPLE form.
  tempNumbers.clear();
  fn = function("second", voidNode());
  tree z = local("z", floatType);
  EXPECT_EQ(gimplified({assign(z, intCst(0))}), "z := 0\n");
}

TEST_F(GimplifyTest, DeepNestingFailsTheCompile) {
  tree x = local("x", floatType), y = local("y", floatType);
  tree e = x;
  // Built with a loop, so the tree reaches a depth of 100000 without recursion on the test's own
  // side; the nesting limit is first met inside the gimplifier.
  for (int i = 0; i < 100000; ++i) e = build1_stat(tree_code::negate_expr, floatType, e);
  testing::internal::CaptureStderr();
  const bool finished = escapable([&] { gimplified({assign(y, e)}); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, testing::HasSubstr("nested too deeply"));
  // The compile was abandoned in the middle of its recursion, so the failure flag and the depth
  // are set back by hand before teardown.
  b->recursionFailed = 0;
  b->recursionDepth = 0;
}

// The variable names fn as its context but never enters locals, so no bind declares it. Unlike the
// slot of a target expression, nothing adds it later, and its use must raise an internal failure.
TEST_F(GimplifyTest, LocalOutsideItsBindIsAnInternalFailure) {
  tree stray = var("stray", floatType);
  tree_as<tree_decl_minimal>(stray)->context = fn;
  tree y = local("y", floatType);
  EXPECT_TRUE(internalFailure([&] { gimplified({assign(y, stray)}); }));
  // The failure leaves gimplified() before it can finish, so the current function, the
  // gimplifier's context and the function state are cleared here.
  b->currentFunctionDecl = nullptr;
  st->gimple.currentContext = nullptr;
  reset_function_state();
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

using GimplifyIndirectionTest = FunctionBodyTest;

// An indirection through the address of a known object reads the object:
// the object itself for its own type, the first element of an array.
TEST_F(GimplifyIndirectionTest, IndirectionsThroughAddressesReadTheObject) {
  tree f = local("f", floatType), g = local("g", floatType);
  tree a = local("a", make_array_type(floatType, make_index_type(intCst(3))));
  // The pointer has the object's own type as its target, so the indirection gives back the object.
  auto deref = [&](tree object) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(object)), object);
    return build1_stat(tree_code::indirect_ref, floatType, address);
  };
  // The address of the array is converted to a pointer to float, so the type read differs from the
  // object's type and matches its element: the result is a[0].
  auto through = [&](tree object) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(object)), object);
    return build1_stat(tree_code::indirect_ref, floatType, fold_convert(make_pointer_type(floatType), address));
  };
  EXPECT_EQ(gimplified({assign(f, deref(g))}), "f := g\n");
  tempNumbers.clear();
  EXPECT_EQ(gimplified({assign(f, through(a))}), "f := a[0]\n");
}

}  // namespace
}  // namespace qmtest
