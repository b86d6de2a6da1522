// Component references and the GLSL value conversions: reference chains
// decomposed with array elements and matrix columns in 16-byte slots and
// run-time vector components marked, row-major block members read
// transposed, the float and double conversions, the packed texel offsets,
// operands computed from RTL expressions, the safety test of targets and
// the string constants behind addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "fe/expand.h"
#include "fe/expand_vector.h"
#include "fe/explow.h"
#include "fe/expr_reference.h"
#include "fe/varasm.h"
#include "fe/glsl_typeck.h"
#include "fe/rtl_services.h"
#include "fe/thread_record.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class References : public ExpandValuesTest {
 protected:
  struct Decomposed {
    tree base = nullptr;
    int64_t bitsize = 0, bitpos = 0;
    tree offset = nullptr;
    machine_mode mode1 = VOIDmode;
    int32_t unsignedp = 0, volatilep = 0;
    uint8_t dynamic = 9;
  };
  Decomposed decompose(tree ref, int32_t volatileIn = 0) {
    Decomposed d;
    d.volatilep = volatileIn;
    d.base = decompose_reference(ref, &d.bitsize, &d.bitpos, &d.offset, &d.mode1, &d.unsignedp, &d.volatilep, 1,
                                 &d.dynamic);
    return d;
  }
  // An offset tree as an expression over the variables' names.
  std::string expr(tree t) {
    if (!t) return "<none>";
    switch (tree_code_of(t)) {
      case tree_code::integer_cst: return std::to_string(int64_t(tree_as<tree_int_cst>(t)->low));
      case tree_code::var_decl: return identifier_text(tree_as<tree_decl_minimal>(t)->name);
      case tree_code::nop_expr:
      case tree_code::convert_expr: return expr(tree_operand(t, 0));
      case tree_code::mult_expr: return "(" + expr(tree_operand(t, 0)) + " * " + expr(tree_operand(t, 1)) + ")";
      case tree_code::plus_expr: return "(" + expr(tree_operand(t, 0)) + " + " + expr(tree_operand(t, 1)) + ")";
      case tree_code::minus_expr: return "(" + expr(tree_operand(t, 0)) + " - " + expr(tree_operand(t, 1)) + ")";
      case tree_code::lshift_expr: return "(" + expr(tree_operand(t, 0)) + " << " + expr(tree_operand(t, 1)) + ")";
      default: return kTreeCodeNames[static_cast<int>(tree_code_of(t))];
    }
  }
  tree arrayOf(tree element, int64_t count) { return make_array_type(element, make_index_type(intCst(count - 1))); }
  tree vref(tree v, tree index) { return build3_stat(tree_code::vector_ref, tcommon(tree_type_of(v))->type, v, index, intCst(1)); }
  tree aref(tree a, tree index, tree low = nullptr) {
    return build4_stat(tree_code::array_ref, tcommon(tree_type_of(a))->type, a, index, low, nullptr);
  }
  tree mref(tree m, tree index) { return build2_stat(tree_code::matrix_ref, tcommon(tree_type_of(m))->type, m, index); }
  tree cref(tree object, tree f) { return build3_stat(tree_code::component_ref, tree_type_of(f), object, f, nullptr); }
  compiler_reference_band& rm() { return st->references; }
};

TEST_F(References, ComponentReferenceCodes) {
  const tree_code yes[] = {tree_code::component_ref, tree_code::bit_field_ref, tree_code::array_ref,
                           tree_code::array_range_ref, tree_code::vertice_ref,   tree_code::vector_ref,
                           tree_code::matrix_ref,      tree_code::view_convert_expr};
  for (tree_code c : yes) EXPECT_TRUE(is_component_reference(make_tree_node(c))) << int(c);
  EXPECT_FALSE(is_component_reference(var("v", floatType)));
  EXPECT_FALSE(is_component_reference(make_tree_node(tree_code::indirect_ref)));
  EXPECT_FALSE(is_component_reference(nullptr));
}

// Vector components by constant index are bit positions; by run-time index
// byte offsets, marked dynamic. Array elements and matrix columns are whole
// 16-byte slots.
TEST_F(References, SlotsAndComponents) {
  tree v = var("v", vec(4)), i = var("i", intType);
  struct Case {
    const char* what;
    tree ref;
    int64_t bitsize, bitpos;
    const char* offset;
    machine_mode mode1;
    uint8_t dynamic;
  };
  const Case cases[] = {
      {"v[2]", vref(v, intCst(2)), 32, 64, "<none>", SFmode, 0},
      {"v[i]", vref(v, i), 32, 0, "(i * 4)", SFmode, 1},
      {"float[4][i]", aref(var("f", arrayOf(floatType, 4)), i), 32, 0, "(i << 4)", SFmode, 0},
      {"mat4[i]", mref(var("m", mat(4, 4)), i), 128, 0, "(i << 4)", V4SFmode, 0},
      {"mat3[2]", mref(var("m3", mat(3, 3)), intCst(2)), 96, 256, "<none>", V3SFmode, 0},
      {"vec3[4][3]", aref(var("a", arrayOf(vec(3), 4)), intCst(3)), 96, 384, "<none>", V3SFmode, 0},
      // A non-zero low bound comes off the index before it is scaled.
      {"low 1, [3]", aref(var("l", arrayOf(floatType, 4)), intCst(3), intCst(1)), 32, 256, "<none>", SFmode, 0},
      {"float[4][i][2]", vref(aref(var("g", arrayOf(vec(4), 4)), i), intCst(2)), 32, 64, "(i << 4)", SFmode, 0},
  };
  for (const Case& c : cases) {
    Decomposed d = decompose(c.ref);
    EXPECT_EQ(tree_code_of(d.base), tree_code::var_decl) << c.what;
    EXPECT_EQ(d.bitsize, c.bitsize) << c.what;
    EXPECT_EQ(d.bitpos, c.bitpos) << c.what;
    EXPECT_EQ(expr(d.offset), c.offset) << c.what;
    EXPECT_EQ(d.mode1, c.mode1) << c.what;
    EXPECT_EQ(d.dynamic, c.dynamic) << c.what;
    EXPECT_EQ(d.unsignedp, 0) << c.what;
  }
  // The dynamic mark is optional; the short form gives the same position.
  int64_t bitsize = 0, bitpos = 0;
  tree offset = nullptr;
  machine_mode mode1 = VOIDmode;
  int32_t unsignedp = 0, volatilep = 0;
  decompose_reference(vref(v, i), &bitsize, &bitpos, &offset, &mode1, &unsignedp, &volatilep, 0, nullptr);
  EXPECT_EQ(expr(offset), "(i * 4)");
  decompose_reference(aref(var("a", arrayOf(vec(3), 4)), intCst(3)), &bitpos, &offset);
  EXPECT_EQ(bitpos, 384);
  EXPECT_EQ(offset, nullptr);
}

TEST_F(References, FieldsVolatilityAndUnknownSizes) {
  tree a = field("a", floatType), bb = field("b", vec(4)), u = field("u", uintType);
  tree rec = record({a, bb, u});
  tree s = var("s", rec);
  const int64_t bPos = field_bit_position_host(bb);
  Decomposed d = decompose(vref(cref(s, bb), intCst(1)));
  EXPECT_EQ(d.base, s);
  EXPECT_EQ(d.bitpos, bPos + 32);
  EXPECT_EQ(d.offset, nullptr);
  d = decompose(cref(s, u));
  EXPECT_EQ(d.bitpos, field_bit_position_host(u));
  EXPECT_EQ(d.mode1, SImode);
  EXPECT_EQ(d.unsignedp, 1);
  // A volatile reference anywhere on the chain sets the flag; without one
  // the caller's value stays.
  tree inner = cref(s, bb);
  tcommon(inner)->volatile_flag = 1;
  EXPECT_EQ(decompose(vref(inner, intCst(0))).volatilep, 1);
  EXPECT_EQ(decompose(vref(cref(s, bb), intCst(0)), 5).volatilep, 5);
  // A field of no constant size: size -1 in BLK.
  tree odd = field("odd", floatType);
  tree_as<tree_decl_common>(odd)->size = var("n", bitsizeType);
  tree_as<tree_field_decl>(odd)->offset = tree_as<tree_field_decl>(a)->offset;
  tree_as<tree_field_decl>(odd)->bit_offset = tree_as<tree_field_decl>(a)->bit_offset;
  d = decompose(cref(s, odd));
  EXPECT_EQ(d.bitsize, -1);
  EXPECT_EQ(d.mode1, BLKmode);
  EXPECT_EQ(d.base, s);
}

// A row-major matrix member of a uniform block: the reference records the
// member and its component offset and leaves no offset of its own; the
// read of the block variable is then the transposed matrix in a frame slot.
TEST_F(References, RowMajorBlockMembersAreReadTransposed) {
  tree x = field("x", vec(4)), m = field("m", mat(3, 3));
  glsl_set_decl_field(m, kDeclRowMajor, 1);
  tcommon(m)->storage_qualifier = 14;
  tree block = record({x, m}, tree_code::block_type);
  tree blk = var("blk", block);
  tcommon(blk)->public_flag = tcommon(blk)->static_flag = 1;
  glsl_set_decl_block(blk, block, true);
  const int64_t mBytes = field_byte_position_host(m);
  ASSERT_EQ(mBytes % 4, 0);

  Decomposed d = decompose(mref(cref(blk, m), intCst(1)));
  EXPECT_EQ(d.base, blk);
  EXPECT_EQ(d.bitpos, 128);  // the column index stays; the member's offset moved to the read
  EXPECT_EQ(rm().rowMajorOffset, mBytes / 4);
  EXPECT_EQ(rm().rowMajorDepth, 1);
  EXPECT_STREQ(rm().rowMajorMember, "m");

  rtx slot = expand_row_major_read(blk);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->code, MEM);
  EXPECT_EQ(GET_MODE(slot), V3V3SFmode);
  // Nine SF moves (the symbol-relative source addresses are loaded into
  // registers first): destination component 4j + i from source component
  // 4i + offset + j, in the order of i, then j.
  const std::string insns = chain();
  std::vector<int64_t> sources, destinations;
  const std::regex source("blk\"\\)[^)]*\\) \\( (\\d+)\\)"), destination("\\(set \\(mem:SF (?:\\(plus:SI )?\\(reg:SI 20 virtual-stack-vars\\)(?: \\( (\\d+)\\)\\))?\\)");
  for (auto it = std::sregex_iterator(insns.begin(), insns.end(), source); it != std::sregex_iterator(); ++it)
    sources.push_back(std::stoll((*it)[1]));
  for (auto it = std::sregex_iterator(insns.begin(), insns.end(), destination); it != std::sregex_iterator(); ++it)
    destinations.push_back((*it)[1].matched ? std::stoll((*it)[1]) : 0);
  std::vector<int64_t> wantSources, wantDestinations;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      wantSources.push_back(mBytes + 16 * i + 4 * j);
      wantDestinations.push_back(16 * j + 4 * i);
    }
  EXPECT_EQ(sources, wantSources);
  EXPECT_EQ(destinations, wantDestinations);
  // The next reference starts clean; a block without row-major members
  // needs no transposed read.
  decompose(cref(blk, x));
  EXPECT_EQ(rm().rowMajorMember, nullptr);
  EXPECT_EQ(rm().rowMajorOffset, 0);
  EXPECT_EQ(expand_row_major_read(blk), nullptr);
  EXPECT_EQ(expand_row_major_read(var("plain", mat(3, 3))), nullptr);
}

// A member of an element of an array of blocks: the element's offset joins
// the component offset too; the names do not outlive the compile.
TEST_F(References, RowMajorMembersOfBlockArrays) {
  tree m = field("m", mat(2, 2));
  glsl_set_decl_field(m, kDeclRowMajor, 1);
  tcommon(m)->storage_qualifier = 14;
  tree block = record({field("x", vec(4)), m}, tree_code::block_type);
  tree blocks = var("blocks", arrayOf(block, 3));
  const int64_t blockBytes = (type_size_in_bytes(block) + 15) / 16 * 16;
  const int64_t mBytes = field_byte_position_host(m);
  Decomposed d = decompose(cref(aref(blocks, intCst(2)), m));
  EXPECT_EQ(d.base, blocks);
  EXPECT_EQ(d.bitpos, 0);
  EXPECT_EQ(d.offset, nullptr);
  EXPECT_STREQ(rm().rowMajorArray, "blocks");
  EXPECT_EQ(rm().rowMajorOffset, (mBytes + 2 * blockBytes) / 4);
  // A column-major member keeps its offsets.
  tree n = field("n", mat(2, 2));
  tree plain = record({field("x", vec(4)), n}, tree_code::block_type);
  d = decompose(cref(aref(var("others", arrayOf(plain, 3)), intCst(2)), n));
  EXPECT_EQ(d.bitpos, (2 * ((type_size_in_bytes(plain) + 15) / 16 * 16) + field_byte_position_host(n)) * 8);
  EXPECT_EQ(rm().rowMajorMember, nullptr);
  decompose(cref(aref(blocks, intCst(1)), m));
  ASSERT_NE(rm().rowMajorMember, nullptr);
  reset_function_state();
  EXPECT_EQ(rm().rowMajorMember, nullptr);
  EXPECT_EQ(rm().rowMajorArray, nullptr);
}

TEST_F(References, TransposeMovesComponentsAcross) {
  rtx src = rd("(mem:V2V3SF (reg:SI 40))"), tmp = rd("(mem:V3V2SF (reg:SI 41))");
  EXPECT_EQ(expand_transpose(src, tmp, nullptr), tmp);
  EXPECT_EQ(chain(),
            "(set (mem:SF (reg:SI 41)) (mem:SF (reg:SI 40)))\n"
            "(set (mem:SF (plus:SI (reg:SI 41) ( 16))) (mem:SF (plus:SI (reg:SI 40) ( 4))))\n"
            "(set (mem:SF (plus:SI (reg:SI 41) ( 32))) (mem:SF (plus:SI (reg:SI 40) ( 8))))\n"
            "(set (mem:SF (plus:SI (reg:SI 41) ( 4))) (mem:SF (plus:SI (reg:SI 40) ( 16))))\n"
            "(set (mem:SF (plus:SI (reg:SI 41) ( 20))) (mem:SF (plus:SI (reg:SI 40) ( 20))))\n"
            "(set (mem:SF (plus:SI (reg:SI 41) ( 36))) (mem:SF (plus:SI (reg:SI 40) ( 24))))\n");
  // The target wins over the temporary; without either the compile fails.
  rtx target = rd("(mem:V3V2SF (reg:SI 42))");
  EXPECT_EQ(expand_transpose(src, tmp, target), target);
  chain();
  EXPECT_THAT(failure([&] { expand_transpose(src, nullptr, nullptr); }), HasSubstr("expand_transpose"));
}

TEST_F(References, FloatAndDoubleConversions) {
  struct Case {
    const char* what;
    bool toDouble;
    const char* target;
    const char* src;
    int32_t unsignedp, isBool;
    const char* chain;
  };
  const Case cases[] = {
      {"unsigned bool vector", false, "(reg:V3SF 30)", "(reg:V3SI 31)", 1, 1,
       "(set (reg:V3SI 24) (and:V3SI (reg:V3SI 31) ( 1)))\n(set (reg:V3SF 30) (itof:V3SF (reg:V3SI 24)))\n"},
      {"uint", false, "(reg:SF 30)", "(reg:SI 31)", 1, 0, "(set (reg:SF 30) (utof:SF (reg:SI 31)))\n"},
      {"int", false, "(reg:SF 30)", "(reg:SI 31)", 0, 0, "(set (reg:SF 30) (itof:SF (reg:SI 31)))\n"},
      {"vec4", false, "(reg:V4SF 30)", "(reg:V4SF 31)", 0, 0, "(set:V4SF (reg:V4SF 30) (reg:V4SF 31))\n"},
      {"dvec2", false, "(reg:V2SF 30)", "(reg:V2DF 31)", 0, 0, "(set (reg:V2SF 30) (dtof:V2SF (reg:V2DF 31)))\n"},
      {"dmat2", false, "(mem:V2V2SF (reg:SI 40))", "(mem:V2V2DF (reg:SI 41))", 0, 0,
       "(set (mem:V2SF (reg:SI 40)) (dtof:V2SF (mem:V2DF (reg:SI 41))))\n"
       "(set (mem:V2SF (plus:SI (reg:SI 40) ( 16))) (dtof:V2SF (mem:V2DF (plus:SI (reg:SI 41) "
       "( 16)))))\n"},
      {"int to double", true, "(reg:DF 30)", "(reg:SI 31)", 0, 0,
       "(set (reg:SF 24) (itof:SF (reg:SI 31)))\n(set (reg:DF 30) (ftod:DF (reg:SF 24)))\n"},
      {"uvec2 to double", true, "(reg:V2DF 30)", "(reg:V2SI 31)", 1, 0,
       "(set (reg:V2SF 24) (utof:V2SF (reg:V2SI 31)))\n(set (reg:V2DF 30) (ftod:V2DF (reg:V2SF 24)))\n"},
      {"vec3 to double", true, "(reg:V3DF 30)", "(reg:V3SF 31)", 0, 0, "(set (reg:V3DF 30) (ftod:V3DF (reg:V3SF 31)))\n"},
      {"double", true, "(reg:DF 30)", "(reg:DF 31)", 0, 0, "(set:DF (reg:DF 30) (reg:DF 31))\n"},
      {"mat3 to double", true, "(mem:V3V3DF (reg:SI 40))", "(mem:V3V3SF (reg:SI 41))", 0, 0,
       "(set (mem:V3DF (reg:SI 40)) (ftod:V3DF (mem:V3SF (reg:SI 41))))\n"
       "(set (mem:V3DF (plus:SI (reg:SI 40) ( 16))) (ftod:V3DF (mem:V3SF (plus:SI (reg:SI 41) "
       "( 16)))))\n"
       "(set (mem:V3DF (plus:SI (reg:SI 40) ( 32))) (ftod:V3DF (mem:V3SF (plus:SI (reg:SI 41) "
       "( 32)))))\n"},
  };
  for (const Case& c : cases) {
    st->rtl.nextPseudo = 24;
    if (c.toDouble)
      expand_to_double(rd(c.target), rd(c.src), c.unsignedp, c.isBool);
    else
      expand_to_float(rd(c.target), rd(c.src), c.unsignedp, c.isBool);
    EXPECT_EQ(chain(), c.chain) << c.what;
  }
  rtx t = rd("(reg:SF 30)"), k = get_const_int(3);
  EXPECT_THAT(failure([&] { expand_to_float(t, k, 0, 0); }), HasSubstr("expand_to_float"));
  EXPECT_THAT(failure([&] { expand_to_double(t, k, 0, 0); }), HasSubstr("expand_to_double"));
}

// Component i of a texel offset takes bits 4i to 4i+3, a negative one as
// its own four bits of two's complement (never spilling into the next).
TEST_F(References, TexelOffsetsPackFourBitsPerComponent) {
  struct Case {
    std::initializer_list<int64_t> values;
    int64_t packed;
  };
  const Case cases[] = {
      {{1, 2}, 0x21}, {{1, 2, 3}, 0x321}, {{-1, 0}, 0xF}, {{0, -1}, 0xF0}, {{-8, 7}, 0x78}, {{-1, -2, -3}, 0xDEF},
  };
  for (const Case& c : cases) {
    std::vector<tree> elements;
    for (int64_t v : c.values) elements.push_back(intCst(v));
    tree type = ivec(int(c.values.size()));
    tree k = elements.size() == 2 ? ctor(type, {elements[0], elements[1]}) : ctor(type, {elements[0], elements[1], elements[2]});
    rtx r = expand_uvw_offset(k);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, CONST_INT);
    EXPECT_EQ(INTVAL(r), c.packed) << c.packed;
  }
  EXPECT_EQ(text(expand_uvw_offset(intCst(5))), "( 5)");
  // A negative single offset keeps to its own four bits.
  EXPECT_EQ(INTVAL(expand_uvw_offset(intCst(-4))), 0xC);
  EXPECT_EQ(text(expand_uvw_offset(ctor(ivec(2), {}))), "( 0)");
  // A variable gives the offsets of its constant initial value; more
  // elements than the vector's length are not read.
  tree offsets = var("offsets", ivec(2));
  tree_as<tree_decl_common>(offsets)->initial = ctor(ivec(2), {intCst(2), intCst(-3), intCst(9)});
  EXPECT_EQ(INTVAL(expand_uvw_offset(offsets)), 0xD2);
  tree cases2[] = {
      ctor(uvec(2), {cst(uintType, 1), cst(uintType, 2)}),  // unsigned
      ctor(ivec(4), {intCst(1), intCst(2), intCst(3), intCst(4)}),  // four components
      ctor(ivec(2), {intCst(1), var("n", intType)}),                // not constant
      var("uninitialised", ivec(2)),
      real(floatType, 1),
  };
  for (tree bad : cases2) EXPECT_THAT(failure([&] { expand_uvw_offset(bad); }), HasSubstr("expand_uvw_offset"));
}

TEST_F(References, OperandsFromExpressions) {
  // An argument-pointer address of a symbol is moved into a register.
  rtx r = compute_into_operand(rd("(plus:SI (reg:SI 12) (symbol_ref:SI (\"u\")))"), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, REG);
  EXPECT_THAT(chain(), HasSubstr("(plus:SI (reg:SI 12 r12) (symbol_ref:SI (\"u\")))"));
  // Minus a constant is plus its negation, into a usable target.
  rtx target = rd("(reg:SI 40)");
  r = compute_into_operand(rd("(minus:SI (reg:SI 30) (const_int 4))"), target);
  EXPECT_EQ(r, target);
  EXPECT_THAT(chain(), HasSubstr("(plus:SI (reg:SI 30) ( -4))"));
  // Virtual register plus two constants: the register and the outer
  // constant first.
  compute_into_operand(rd("(plus:SI (plus:SI (reg:SI 19) (const_int 8)) (const_int 4))"), nullptr);
  const std::string sums = chain();
  EXPECT_EQ(sums,
            "(set (reg:SI 25) (plus:SI (reg:SI 19 virtual-incoming-args) ( 4)))\n"
            "(set (reg:SI 26) (plus:SI (reg:SI 25) ( 8)))\n");
  // Extensions go through the conversions; a subreg of an expression is
  // taken of the computed value.
  r = compute_into_operand(rd("(zero_extend:SI (reg:HI 31))"), nullptr);
  EXPECT_EQ(GET_MODE(r), SImode);
  EXPECT_THAT(chain(), HasSubstr("lshiftrt:SI"));
  r = compute_into_operand(rd("(subreg:HI (plus:SI (reg:SI 30) (reg:SI 31)) 0)"), nullptr);
  ASSERT_EQ(r->code, SUBREG);
  EXPECT_EQ(SUBREG_REG(r)->code, REG);
  EXPECT_THAT(chain(), HasSubstr("(plus:SI (reg:SI 30) (reg:SI 31))"));
  // Operands are returned as they are; float conversions end at the
  // library call, which this target cannot make.
  rtx reg = rd("(reg:SI 30)");
  EXPECT_EQ(compute_into_operand(reg, nullptr), reg);
  EXPECT_EQ(compute_into_operand(const1_rtx(), nullptr), const1_rtx());
  EXPECT_EQ(chain(), "");
  rtx flt = rd("(float:SF (reg:SI 30))");
  EXPECT_THAT(failure([&] { compute_into_operand(flt, nullptr); }), HasSubstr("emit_library_call_value"));
  chain();
}

TEST_F(References, SafetyOfTargets) {
  tree a = var("a", intType), bb = var("b", intType), m = var("m", intType);
  store_decl_rtl(a, rd("(reg:SI 30)"));
  store_decl_rtl(bb, rd("(reg:SI 31)"));
  store_decl_rtl(m, rd("(mem:SI (symbol_ref:SI (\"m\")))"));
  tree sum = build2_stat(tree_code::plus_expr, intType, a, intCst(1));
  tree deref = build1_stat(tree_code::indirect_ref, intType, var("p", make_pointer_type(intType)));
  tree call = make_call_expr_from_array(intType, nullptr, 0, nullptr);
  struct Case {
    const char* what;
    const char* x;
    tree exp;
    int32_t safe;
  };
  const Case cases[] = {
      {"own register", "(reg:SI 30)", sum, 0},
      {"other register", "(reg:SI 32)", sum, 1},
      {"constant", "(reg:SI 30)", intCst(4), 1},
      {"outgoing arguments", "(mem:SI (reg:SI 22))", m, 1},
      {"indirect vs memory", "(mem:SI (reg:SI 40))", deref, 0},
      {"indirect vs register", "(reg:SI 32)", deref, 1},
      {"call vs hard register", "(reg:SI 5)", call, 0},
      {"call vs memory", "(mem:SI (reg:SI 40))", call, 0},
      {"call vs pseudo", "(reg:SI 32)", call, 1},
      {"subreg of a hard register", "(subreg:HI (reg:SI 5) 0)", intCst(1), 0},
      {"save_expr looked through", "(reg:SI 31)", build1_stat(tree_code::save_expr, intType, bb), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_from_p(rd(c.x), c.exp, 1), c.safe) << c.what;
  // A memory of the same address conflicts with the variable's.
  EXPECT_EQ(safe_from_p(decl_rtl_of(m), m, 1), 0);
  EXPECT_EQ(safe_from_p(decl_rtl_of(m), build1_stat(tree_code::addr_expr, make_pointer_type(intType), m), 1), 0);
  EXPECT_EQ(safe_from_p(rd("(mem:SI (reg:SI 22))"), m, 1), 1);
  EXPECT_EQ(safe_from_p(nullptr, sum, 1), 1);
  rtx x = rd("(reg:SI 30)");
  tree cleanup = build1_stat(tree_code::cleanup_point_expr, intType, a);
  EXPECT_THAT(failure([&] { safe_from_p(x, intType, 0); }), HasSubstr("safe_from_p"));
  EXPECT_THAT(failure([&] { safe_from_p(x, cleanup, 0); }), HasSubstr("safe_from_p"));
}

TEST_F(References, StringConstantsBehindAddresses) {
  tree chars = arrayOf(intType, 4);
  tree s = make_string_cst(4, "abc");
  tcommon(s)->type = chars;
  tree ptr = make_pointer_type(intType);
  tree offset = nullptr;
  EXPECT_EQ(string_constant_of_address(build1_stat(tree_code::addr_expr, ptr, s), &offset), s);
  EXPECT_EQ(expr(offset), "0");
  tree element = build1_stat(tree_code::addr_expr, ptr, aref(s, intCst(2)));
  EXPECT_EQ(string_constant_of_address(element, &offset), s);
  EXPECT_EQ(expr(offset), "2");
  // A read-only variable initialised with the string; the offset must stay
  // inside it.
  tree v = var("text", chars);
  tree_as<tree_decl_common>(v)->initial = s;
  tree_as<tree_decl_common>(v)->size_unit = cst(sizeType, 4);
  tcommon(v)->readonly = 1;
  tree at1 = build1_stat(tree_code::addr_expr, ptr, aref(v, intCst(1)));
  tree plus2 = build2_stat(tree_code::pointer_plus_expr, ptr, at1, cst(sizeType, 2));
  EXPECT_EQ(string_constant_of_address(plus2, &offset), s);
  EXPECT_EQ(expr(offset), "3");
  tree plus3 = build2_stat(tree_code::pointer_plus_expr, ptr, at1, cst(sizeType, 3));
  EXPECT_EQ(string_constant_of_address(plus3, &offset), nullptr);
  tcommon(v)->readonly = 0;
  EXPECT_EQ(string_constant_of_address(at1, &offset), nullptr);
  EXPECT_EQ(string_constant_of_address(build1_stat(tree_code::addr_expr, ptr, var("w", intType)), &offset), nullptr);
}

}  // namespace
}  // namespace qmtest
