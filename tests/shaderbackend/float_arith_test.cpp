// The float arithmetic lowering: hand-built IL instructions against the node
// sequences they lower to, written one node per line as
// "MNEMONIC dst <- src0, src1, ..." with temporaries from t0 on.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"

namespace {

// The upper 16 bits hold the program type that make() copies into each instruction, and the lower
// 16 hold the version, major byte first: 0xFFFE0101 splits into type 0xFFFE and version 1.1.
constexpr uint32_t kVs11 = 0xFFFE0101, kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300, kPs14 = 0xFFFF0104,
                   kPs30 = 0xFFFF0300, kVs40 = 0xFFFE0400, kPs40 = 0xFFFF0400, kCs50 = 0xFFFA0500;
// Register types for the type field of IL operands. kUnmappable is there to make a lowering step
// fail when it maps a source or a destination of that type.
constexpr uint32_t kTemp = 0, kAddress = 3, kPredicate = 19, kUnmappable = 200;
// It lies far above the register numbers the cases use, so reg() can tell a temporary from a
// program register by its number alone.
constexpr uint32_t kFirstTemp = 4200;  // the first id scNewTempRegisterId hands out here
// Option bit 54 asks for a separate multiply and add in place of FMAD; pixel programs keep FMAD
// even with it set.
constexpr uint64_t kSplitMad = 1ull << 54;

using Handler = std::function<int(ScHost*, ScIlInstruction*, ScInstruction**)>;

// Each swizzle letter becomes its position in "xyzw", so "zwxy" gives the selectors 2, 3, 0, 1.
// The string needs at least four characters, all out of "xyzw": the loop reads four, and a letter
// not found would become a huge selector.
ScIlOperand src(uint32_t index, const char* swizzle = "xyzw", uint32_t modifier = kScModNone,
                uint32_t type = kTemp) {
  ScIlOperand o{};
  o.type = type;
  o.index = index;
  o.modifier = modifier;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = uint32_t(std::string("xyzw").find(swizzle[c]));
  return o;
}
// Bit 0 of the mask is x and bit 3 is w, so 0x5 writes x and z, and 0x8 writes w alone.
ScIlDestOperand dst(uint32_t index, uint32_t mask, uint32_t type = kTemp, uint32_t flags = 0) {
  ScIlDestOperand d{};
  d.type = type;
  d.index = index;
  d.writeMask = mask;
  d.resultFlags = flags;
  return d;
}

// A compile of one program version on one chip, lowering into a node list.
struct Lowering {
  // Has to be declared before state, which is initialised from it: members are initialised in the
  // order of their declaration.
  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  // The nodes from head up to, but not including, cursor are the emitted ones. The handlers fill
  // the node at cursor and move cursor on, so an untouched list has head equal to cursor.
  ScInstruction* head = nullptr;
  ScInstruction* cursor = nullptr;

  // Sets up the compile state a handler needs and one open node for the first instruction. The
  // checks are EXPECT and not ASSERT because a fatal gtest assertion returns from its function
  // with a value expression, which a constructor does not allow.
  explicit Lowering(uint32_t version, uint32_t chip = 0, uint64_t options = 0) : compile(version) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    state->program = program.get();
    // The counter stands one below the first id because it is advanced before an id is handed out:
    // 4199 here yields 4200, which the listing prints as t0.
    program->tempCounter = kFirstTemp - 1;
    compile.host.chipFamily = chip;
    state->options = options;
    head = cursor = scNewInstructionNode(state);
    scInitInstructionNode(head);
  }
  // Builds an unpredicated instruction with one destination. The sources fill the slots in order,
  // and each sets its own presence bit, so a lowering can tell a given source from an empty slot.
  // Predicate fields and other extras are set by the caller on the returned value.
  ScIlInstruction make(uint32_t opcode, const ScIlDestOperand& d,
                       std::initializer_list<ScIlOperand> srcs) const {
    ScIlInstruction il{};
    il.opcode = opcode;
    il.programType = state->versionWord >> 16;
    il.state = state;
    il.sourceTag = -1;
    il.dst[0] = d;
    il.presence = kScPresenceDest;
    uint32_t i = 0;
    for (const ScIlOperand& s : srcs) {
      il.slot[i] = s;
      il.presence |= scPresenceSource(i++);
    }
    return il;
  }
  // The instruction is passed by value, so whatever a handler changes in it stays in this copy.
  // The result is 1 when the whole sequence was lowered and 0 when a step failed; cursor moves
  // along with the nodes that were emitted.
  int run(const Handler& h, ScIlInstruction il) { return h(&compile.host, &il, &cursor); }
  // Leaves out the open node at cursor, which holds no instruction yet. The bound of 200 ends the
  // walk if the links ever form a ring, so that a broken list shows up as a failed comparison and
  // not as a hang.
  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = head; n && n != cursor && out.size() < 200; n = n->next) out.push_back(n);
    return out;
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    for (const ScInstruction* n : nodes()) out.push_back(describe(n));
    return out;
  }

  // Register ids count components: register times 4 plus component. Id 6 of the general kind is 6
  // / 4 = 1 with component 2, printed r1.z; id 16801 is register 4200, component 1, printed t0.y.
  // Immediates print their raw bits in hex, and other kinds show the kind number, as in "k5:2.x"
  // for kind 5 and id 8.
  static std::string reg(uint32_t kind, uint32_t id) {
    char b[48];
    const char comp = "xyzw"[id & 3];
    if (kind == kScKindImmediate) snprintf(b, sizeof b, "#%x", id);
    else if (kind == kScKindGeneral && id / 4 >= kFirstTemp) snprintf(b, sizeof b, "t%u.%c", id / 4 - kFirstTemp, comp);
    else if (kind == kScKindGeneral) snprintf(b, sizeof b, "r%u.%c", id / 4, comp);
    else snprintf(b, sizeof b, "k%u:%u.%c", kind, id / 4, comp);
    return b;
  }
  // Turns a node into one line of the expected listings. A change to this format has to be carried
  // into the expected strings and into the tests that cut operands out of a line by position.
  static std::string describe(const ScInstruction* n) {
    const ScHwOpcodeInfo* info = scFindHwOpcode(n->opcode);
    std::string s = info ? info->mnemonic : "?";
    s += " " + reg(n->dst.kind, n->dst.reg);
    if (n->dst.ilCopy[0] & kScResultSaturate) s += "_sat";
    // Opcodes with one source. Whatever is neither listed here nor FMAD prints two, so a new
    // single-source opcode has to be added, or its unused second operand appears in the listing.
    static constexpr uint32_t kUnary[] = {schw::kFmov, schw::kMov, schw::kRcp, schw::kRsq,
                                          schw::kLog,  schw::kExp, schw::kFrc, schw::kSin,
                                          schw::kCos};
    uint32_t sources = n->opcode == schw::kFmad ? 3 : 2;
    for (uint32_t u : kUnary)
      if (n->opcode == u) sources = 1;
    for (uint32_t i = 0; i < sources; ++i) {
      const ScOperand& o = n->src[i];
      std::string r = reg(o.kind, o.reg);
      // A "?" marks a general operand whose component() disagrees with the low two bits of its id.
      // No expected listing contains one, so such a mismatch fails the case even when the register
      // is right.
      if (o.kind == kScKindGeneral && o.component() != (o.reg & 3)) r += "?";
      if (o.modifier == kScHwModNegate) r = "-" + r;
      if (o.modifier == kScHwModAbs) r = "|" + r + "|";
      if (o.modifier == kScHwModNegAbs) r = "-|" + r + "|";
      s += (i == 0 ? " <- " : ", ") + r;
    }
    // Shows only that a guard is in use, not which predicate register it reads.
    for (const ScGuard& g : n->predicates)
      if (g.predUsed) s += " (p)";
    if (n->markFlags & kScMarkSigned) s += " !s";
    if (n->markFlags & kScMarkLaneExchange) s += " !x";
    return s;
  }
};

using Listing = std::vector<std::string>;

// Chip 17 and another chip type; a case runs on both unless its rows are
// those of one of them.
constexpr uint32_t kChip17 = 17, kOtherChip = 16;
enum Chips : uint32_t { kBoth, kOnly17, kOnlyOther };

// build receives the Lowering that will run the instruction, because make() takes the program type
// and the state pointer from it. The handler is called directly and is not looked up from the
// opcode.
struct Case {
  const char* name;
  uint32_t version;
  Chips chips;
  uint64_t options;
  Handler handler;
  std::function<ScIlInstruction(const Lowering&)> build;
  Listing expected;
};

// Every run gets a fresh Lowering, so temporaries start again at t0 and nothing carries over from
// one chip or case to the next. A failed expectation does not stop the remaining cases.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    for (const uint32_t chip : {kChip17, kOtherChip}) {
      if ((c.chips == kOnly17 && chip != kChip17) || (c.chips == kOnlyOther && chip == kChip17))
        continue;
      SCOPED_TRACE(std::string(c.name) + " on chip " + std::to_string(chip));
      Lowering l(c.version, chip, c.options);
      EXPECT_EQ(l.run(c.handler, c.build(l)), 1);
      EXPECT_EQ(l.listing(), c.expected);
    }
}

// A source of an unmappable register type fails a step but not the first.
ScIlDestOperand unmappableDest() { return dst(0, 0x1, kUnmappable); }

// Each written component gives one node, in the order x to w, and the swizzle is indexed by the
// written component: with "zwxy", r0.x reads r2.z and r0.y reads r2.w. Source modifiers are merged
// into the operand, so none of these rows needs a temporary.
TEST(FloatArithLowering, OneInstructionPerComponent) {
  runCases({
      {"add", kVs40, kBoth, 0, scLowerAdd,
       [](const Lowering& l) { return l.make(0x80, dst(0, 0x3), {src(1), src(2, "zwxy")}); },
       {"FADD r0.x <- r1.x, r2.z", "FADD r0.y <- r1.y, r2.w"}},
      {"sub negates source 1", kVs30, kBoth, 0, scLowerSub,
       [](const Lowering& l) {
         // The negation of the subtraction cancels the one on the operand: a - (-b) becomes a + b,
         // hence an FADD with a plain r2.x.
         return l.make(0x03, dst(0, 0x1), {src(1), src(2, "xxxx", kScModNegate)});
       },
       {"FADD r0.x <- r1.x, r2.x"}},
      {"sub of an absolute value", kVs40, kBoth, 0, scLowerSub,
       [](const Lowering& l) { return l.make(0x03, dst(0, 0x1), {src(1), src(2, "xxxx", kScModAbs)}); },
       {"FADD r0.x <- r1.x, -|r2.x|"}},
      {"mul", kPs40, kBoth, 0, scLowerMul,
       [](const Lowering& l) { return l.make(0xb8, dst(0, 0x8), {src(1), src(2)}); },
       {"FMUL r0.w <- r1.w, r2.w"}},
      {"min", kVs30, kBoth, 0, scLowerMin,
       [](const Lowering& l) { return l.make(0x0a, dst(0, 0x1), {src(1), src(2)}); },
       {"MIN r0.x <- r1.x, r2.x"}},
      {"max", kVs40, kBoth, 0, scLowerMax,
       [](const Lowering& l) { return l.make(0xb4, dst(0, 0x1), {src(1), src(2)}); },
       {"MAX r0.x <- r1.x, r2.x"}},
      {"rcp", kVs30, kBoth, 0, scLowerRcp,
       [](const Lowering& l) { return l.make(0x06, dst(0, 0x1), {src(1, "wwww")}); },
       {"RCP r0.x <- r1.w"}},
      {"exp", kVs40, kBoth, 0, scLowerExp,
       [](const Lowering& l) { return l.make(0x99, dst(0, 0x1), {src(1)}); },
       {"EXP r0.x <- r1.x"}},
      {"frc", kVs30, kBoth, 0, scLowerFrc,
       [](const Lowering& l) { return l.make(0x13, dst(0, 0x2), {src(1)}); },
       {"FRC r0.y <- r1.y"}},
      {"abs overrides a negate", kVs30, kBoth, 0, scLowerAbs,
       [](const Lowering& l) { return l.make(0x23, dst(0, 0x1), {src(1, "xyzw", kScModNegate)}); },
       {"FMOV r0.x <- |r1.x|"}},
      {"SM1-3 log takes the absolute value", kPs30, kBoth, 0, scLowerLog,
       [](const Lowering& l) { return l.make(0x0f, dst(0, 0x1), {src(1, "xyzw", kScModNegate)}); },
       {"LOG r0.x <- |r1.x|"}},
      {"SM4 log keeps the negate", kPs40, kBoth, 0, scLowerLog,
       [](const Lowering& l) { return l.make(0xaf, dst(0, 0x1), {src(1, "xyzw", kScModNegate)}); },
       {"LOG r0.x <- -r1.x"}},
      {"SM4 rsq per component", kVs40, kBoth, 0, scLowerRsq,
       [](const Lowering& l) { return l.make(0xc4, dst(0, 0x3), {src(1, "zzzz", kScModNegate)}); },
       {"RSQ r0.x <- -r1.z", "RSQ r0.y <- -r1.z"}},
  });
}

TEST(FloatArithLowering, MovesByDestinationAndVersion) {
  // The hardware register behind a0.x is read from a real lowering and not written into the test.
  // The rows below then check that the converting forms write the same register as the plain move.
  Lowering probe(kVs20);
  ScIlInstruction mov = probe.make(0x01, dst(0, 0x1, kAddress), {src(0)});
  ASSERT_EQ(probe.run(scLowerMov, mov), 1);
  const std::string addr20 = Lowering::describe(probe.nodes().at(0));
  // "FMOV " is five characters long, so the destination starts at offset 5 and runs up to the next
  // space.
  const std::string a0 = addr20.substr(5, addr20.find(' ', 5) - 5);  // the mapped a0.x
  runCases({
      {"vs_1_1 address move", kVs11, kBoth, 0, scLowerMov,
       [](const Lowering& l) { return l.make(0x01, dst(0, 0x1, kAddress), {src(0)}); },
       {"FLTFX " + a0 + " <- r0.x, #c7c0 !s"}},
      {"vs_2_0 address move", kVs20, kBoth, 0, scLowerMov,
       [](const Lowering& l) { return l.make(0x01, dst(0, 0x1, kAddress), {src(0)}); },
       {"FMOV " + a0 + " <- r0.x"}},
      {"mova", kVs20, kBoth, 0, scLowerMova,
       [](const Lowering& l) { return l.make(0x2e, dst(0, 0x1, kAddress), {src(0)}); },
       {"FLTFX " + a0 + " <- r0.x, #7c0 !s"}},
      {"sm4 move", kPs40, kBoth, 0, scLowerMov,
       [](const Lowering& l) { return l.make(0xb6, dst(0, 0x5), {src(1)}); },
       {"FMOV r0.x <- r1.x", "FMOV r0.z <- r1.z"}},
  });
  // ps_1_4 writes t# (the same register type) with a plain FMOV.
  Lowering ps(kPs14);
  ASSERT_EQ(ps.run(scLowerMov, ps.make(0x01, dst(0, 0x1, kAddress), {src(0)})), 1);
  ASSERT_EQ(ps.nodes().size(), 1u);
  EXPECT_EQ(ps.nodes()[0]->opcode, schw::kFmov);
  // A predicate on either side moves with MOV.
  for (const bool predicateDest : {true, false}) {
    // A new Lowering for each side keeps the node count at one; the opcode alone tells the two
    // kinds of move apart.
    Lowering p(kVs30);
    const ScIlInstruction m =
        predicateDest ? p.make(0x01, dst(0, 0x1, kPredicate), {src(0)})
                      : p.make(0x01, dst(0, 0x1), {src(0, "xyzw", kScModNone, kPredicate)});
    ASSERT_EQ(p.run(scLowerMov, m), 1);
    ASSERT_EQ(p.nodes().size(), 1u);
    EXPECT_EQ(p.nodes()[0]->opcode, schw::kMov) << predicateDest;
  }
}

TEST(FloatArithLowering, MadSplitsIntoMultiplyAndAddOnlyInVertexAndComputePrograms) {
  // One instruction serves every row, so the difference between the listings comes from the
  // program type and the option alone.
  auto mad = [](const Lowering& l) {
    return l.make(0x04, dst(0, 0x7), {src(1), src(2), src(3)});
  };
  const Listing fused = {"FMAD r0.x <- r1.x, r2.x, r3.x", "FMAD r0.y <- r1.y, r2.y, r3.y",
                         "FMAD r0.z <- r1.z, r2.z, r3.z"};
  // The split is done component by component, each product in a temporary of its own that keeps
  // the component letter of the destination: t0.x, t1.y, t2.z. The add follows its multiply
  // directly.
  const Listing split = {"FMUL t0.x <- r1.x, r2.x", "FADD r0.x <- t0.x, r3.x",
                         "FMUL t1.y <- r1.y, r2.y", "FADD r0.y <- t1.y, r3.y",
                         "FMUL t2.z <- r1.z, r2.z", "FADD r0.z <- t2.z, r3.z"};
  runCases({
      {"vertex", kVs30, kBoth, 0, scLowerMad, mad, fused},
      {"vertex, option 54", kVs30, kBoth, kSplitMad, scLowerMad, mad, split},
      {"vertex SM4 on chip 17, option 54", kVs40, kBoth, kSplitMad, scLowerMad, mad, split},
      {"compute, option 54", kCs50, kBoth, kSplitMad, scLowerMad, mad, split},
      {"pixel, option 54", kPs30, kBoth, kSplitMad, scLowerMad, mad, fused},
  });
}

TEST(FloatArithLowering, RsqLrpAndCrossProductSequences) {
  // The lrp rows compute s0 * (s1 - s2) + s2. With s0 = 0.25, s1 = 8 and s2 = 4, the FADD gives 4
  // and the FMAD gives 4 * 0.25 + 4 = 5. With the option set, only the FMAD at the end is split.
  runCases({
      {"SM1-3 rsq: one RSQ of the absolute value, then moves", kVs30, kBoth, 0, scLowerRsq,
       [](const Lowering& l) {
         // The clamp sits on the RSQ, so the moves copy a value that is already clamped. The
         // predicate goes the other way: the RSQ writes only a temporary and runs unguarded, while
         // the moves into r0 carry the guard, so r0 keeps its old value where the predicate fails.
         ScIlInstruction il = l.make(0x07, dst(0, 0x3, kTemp, kScResultSaturate),
                                     {src(1, "zzzz", kScModNegate)});
         il.predFlags = kScPredicated;
         il.predReg = 0x1000;
         return il;
       },
       {"RSQ t0.x_sat <- |r1.z|", "FMOV r0.x <- t0.x (p)", "FMOV r0.y <- t0.x (p)"}},
      {"lrp", kPs30, kBoth, 0, scLowerLrp,
       [](const Lowering& l) { return l.make(0x12, dst(0, 0x1), {src(1), src(2), src(3)}); },
       {"FADD t0.x <- -r3.x, r2.x", "FMAD r0.x <- t0.x, r1.x, r3.x"}},
      {"lrp with the separated mad", kVs30, kBoth, kSplitMad, scLowerLrp,
       [](const Lowering& l) { return l.make(0x12, dst(0, 0x1), {src(1), src(2), src(3)}); },
       {"FADD t0.x <- -r3.x, r2.x", "FMUL t1.x <- t0.x, r1.x", "FADD r0.x <- t1.x, r3.x"}},
      {"crs into another register", kPs30, kBoth, 0, scLowerCrossProduct,
       [](const Lowering& l) { return l.make(0x21, dst(2, 0x7), {src(0), src(1)}); },
       {"FMUL r2.x <- r0.y, r1.z", "FMUL r2.y <- r0.z, r1.x", "FMUL r2.z <- r0.x, r1.y",
        "FMAD r2.x <- r0.z, -r1.y, r2.x", "FMAD r2.y <- r0.x, -r1.z, r2.y",
        "FMAD r2.z <- r0.y, -r1.x, r2.z"}},
      {"crs onto its own source goes through a temporary", kPs40, kBoth, 0, scLowerCrossProduct,
       [](const Lowering& l) {
         // r0 is both source and destination. Without the temporary, the first FMUL would
         // overwrite r0.x, which later nodes still read. All four components are computed although
         // the mask writes only x and y. The clamp waits for the final moves, since clamping a
         // product changes the result: 3 - 2.5 is 0.5, but with the 3 clamped to 1 it is -1.5,
         // which ends as 0.
         return l.make(0x28a, dst(0, 0x3, kTemp, kScResultSaturate), {src(0), src(1)});
       },
       {"FMUL t0.x <- r0.y, r1.z", "FMUL t0.y <- r0.z, r1.x", "FMUL t0.z <- r0.x, r1.y",
        "FMUL t0.w <- r0.w, r1.w", "FMAD t0.x <- r0.z, -r1.y, t0.x",
        "FMAD t0.y <- r0.x, -r1.z, t0.y", "FMAD t0.z <- r0.y, -r1.x, t0.z",
        "FMAD t0.w <- r0.w, -r1.w, t0.w", "FMOV r0.x_sat <- t0.x", "FMOV r0.y_sat <- t0.y"}},
  });
}

TEST(FloatArithLowering, BemReadsTheBumpMatrixOfItsStage) {
  // The result is r2 plus r3 times the matrix held in one constant register as x, y, z, w. With r2
  // = (1, 1), r3 = (2, 3) and the matrix (0.5, 0, 0, 0.25), t0 becomes (1, 0.75) and r1 becomes
  // (2, 1.75).
  Lowering l(kPs14);
  ASSERT_EQ(l.run(scLowerBem, l.make(0x59, dst(1, 0x3), {src(2), src(3)})), 1);
  const auto n = l.nodes();
  ASSERT_EQ(n.size(), 6u);
  // The matrix operand of the first FMUL: constant register 227.
  const std::string c = Lowering::describe(n[0]);
  // The matrix operand is the last on the line, so it starts after the last space. Dropping its
  // component letter leaves a prefix to which the expected lines add x, y, z or w.
  const std::string m = c.substr(c.rfind(' ') + 1);
  ASSERT_EQ(m.back(), 'x') << c;
  const std::string base = m.substr(0, m.size() - 1);
  EXPECT_EQ(l.listing(),
            (Listing{"FMUL t0.x <- r3.x, " + base + "x", "FMUL t0.y <- r3.x, " + base + "y",
                     "FMAD t0.x <- r3.y, " + base + "z, t0.x",
                     "FMAD t0.y <- r3.y, " + base + "w, t0.y", "FADD r1.x <- t0.x, r2.x",
                     "FADD r1.y <- t0.y, r2.y"}));
  EXPECT_EQ(n[0]->src[1].kind, kScKindConstant);
  // The destination index selects the stage. Going from stage 0 to stage 1 moves the operand by
  // one register, which is 4 in component ids.
  Lowering stage0(kPs14);
  ASSERT_EQ(stage0.run(scLowerBem, stage0.make(0x59, dst(0, 0x3), {src(2), src(3)})), 1);
  EXPECT_EQ(n[0]->src[1].reg, stage0.nodes().at(0)->src[1].reg + 4) << "226 + D";
  // A z write leaves the final FADD without components.
  Lowering z(kPs14);
  // Mask 0x4 has neither x nor y. The two FMULs and two FMADs into the temporary are emitted all
  // the same, and the list ends with the second FMAD.
  ASSERT_EQ(z.run(scLowerBem, z.make(0x59, dst(1, 0x4), {src(2), src(3)})), 1);
  EXPECT_EQ(z.nodes().size(), 4u);
  EXPECT_EQ(z.nodes().back()->opcode, schw::kFmad);
  // No bump matrix beyond the last stage.
  Lowering far(kPs14);
  // Index 8 is refused before the first node is emitted, so the list stays empty.
  EXPECT_EQ(far.run(scLowerBem, far.make(0x59, dst(8, 0x3), {src(2), src(3)})), 0);
  EXPECT_TRUE(far.nodes().empty());
}

TEST(FloatArithLowering, SineAndCosine) {
  // The argument is copied twice, multiplied by two immediates and summed; FLTFX_CC then prepares
  // the sum for SIN or COS. sincos does this once, for the source's x selector, and writes the
  // cosine to x and the sine to y. sin and cos do it for each written component with that
  // component's selector, and convert only after all components are scaled.
  runCases({
      {"sincos r0.y: no COS, the predicate on the SIN only", kVs30, kBoth, 0, scLowerSincos,
       [](const Lowering& l) {
         // Mask 0x2 asks for y only, so the COS is left out. The steps before the SIN write
         // temporaries and need no guard.
         ScIlInstruction il = l.make(0x25, dst(0, 0x2), {src(1, "xyzw")});
         il.predFlags = kScPredicated;
         il.predReg = 0x1000;
         return il;
       },
       {"FMOV t1.x <- r1.x", "FMOV t1.y <- r1.x", "FMUL t0.x <- t1.x, #3f22f983",
        "FMAD t0.x <- t1.y, #32dc9c88, t0.x", "FLTFX_CC t0.x <- t0.x, #106da",
        "SIN r0.y <- t0.x (p)"}},
      {"sincos r0.xy reads the source's x selector", kPs30, kBoth, 0, scLowerSincos,
       [](const Lowering& l) { return l.make(0x25, dst(0, 0x3), {src(1, "zyzw")}); },
       {"FMOV t1.x <- r1.z", "FMOV t1.y <- r1.z", "FMUL t0.x <- t1.x, #3f22f983",
        "FMAD t0.x <- t1.y, #32dc9c88, t0.x", "FLTFX_CC t0.x <- t0.x, #106da",
        "COS r0.x <- t0.x", "SIN r0.y <- t0.x"}},
      {"sin r0.xw scales x and w", kPs30, kBoth, 0, scLowerSin,
       [](const Lowering& l) { return l.make(0x69, dst(0, 0x9), {src(1, "yzxw")}); },
       {"FMOV t1.x <- r1.y", "FMOV t1.y <- r1.y", "FMUL t2.x <- t1.x, #3f22f983",
        "FMAD t2.x <- t1.y, #32dc9c88, t2.x", "FMOV t0.x <- t2.x", "FMOV t3.x <- r1.w",
        "FMOV t3.y <- r1.w", "FMUL t4.x <- t3.x, #3f22f983",
        "FMAD t4.x <- t3.y, #32dc9c88, t4.x", "FMOV t0.w <- t4.x",
        "FLTFX_CC t0.x <- t0.x, #106da", "FLTFX_CC t0.w <- t0.w, #106da", "SIN r0.x <- t0.x",
        "SIN r0.w <- t0.w"}},
      {"cos r0.y reads the selector of y", kPs30, kBoth, 0, scLowerCos,
       [](const Lowering& l) { return l.make(0x6a, dst(0, 0x2), {src(1, "zwxy")}); },
       {"FMOV t1.x <- r1.w", "FMOV t1.y <- r1.w", "FMUL t2.x <- t1.x, #3f22f983",
        "FMAD t2.x <- t1.y, #32dc9c88, t2.x", "FMOV t0.y <- t2.x",
        "FLTFX_CC t0.y <- t0.y, #106da", "COS r0.y <- t0.y"}},
      {"cos of one component for all written ones", kVs40, kBoth, 0,
       [](ScHost* h, ScIlInstruction* il, ScInstruction** c) {
         // The wrapper supplies the two further arguments that the Handler signature has no room
         // for. With 1 and 0, the helper emits COS and scales a single source component for the
         // whole mask.
         return scLowerSinCosCommon(h, il, c, 1, 0);
       },
       [](const Lowering& l) {
         // "wxyz" would send y to r1.x if each component had its own selector. The listing reads
         // only r1.w, so the selector of x serves both results.
         return l.make(0x6a, dst(0, 0x3, kTemp, kScResultSaturate), {src(1, "wxyz")});
       },
       {"FMOV t1.x <- r1.w", "FMOV t1.y <- r1.w", "FMUL t2.x <- t1.x, #3f22f983",
        "FMAD t2.x <- t1.y, #32dc9c88, t2.x", "FMOV t0.x <- t2.x",
        "FLTFX_CC t0.x <- t0.x, #106da", "FLTFX_CC t0.y <- t0.x, #106da",
        "COS r0.x_sat <- t0.x", "COS r0.y_sat <- t0.x"}},
  });
}

TEST(FloatArithLowering, DerivativeSelectorsPerChipAndForm) {
  // Opcode 0x5b serves every form here, because the handler called decides which derivative is
  // lowered.
  auto one = [](const Lowering& l) { return l.make(0x5b, dst(0, 0x1), {src(1)}); };
  // Two written components show that x and y share the temporaries t0 and t1, and that all nodes
  // of one step come before the next step.
  auto sat = [](const Lowering& l) {
    return l.make(0x8c, dst(0, 0x3, kTemp, kScResultSaturate), {src(1, "xyzw")});
  };
  // Each form reads the source through two DEALI nodes, the first marked for lane exchange, and
  // subtracts the results. The x forms give t0 - t1 and the y forms t1 - t0. The immediates on
  // chip 17 are those of the other chip with 0xe400 added: 0x55 becomes 0xe455.
  runCases({
      {"dsx on chip 17", kPs30, kOnly17, 0, scLowerDsx, one,
       {"DEALI t0.x <- r1.x, #e455 !x", "DEALI t1.x <- r1.x, #e400", "FADD r0.x <- t0.x, -t1.x"}},
      {"dsx elsewhere", kPs30, kOnlyOther, 0, scLowerDsx, one,
       {"DEALI t0.x <- r1.x, #55 !x", "DEALI t1.x <- r1.x, #0", "FADD r0.x <- t0.x, -t1.x"}},
      {"rtx_fine on chip 17", kPs40, kOnly17, 0, scLowerDerivRtx, one,
       {"DEALI t0.x <- r1.x, #e4f5 !x", "DEALI t1.x <- r1.x, #e4a0", "FADD r0.x <- t0.x, -t1.x"}},
      {"rtx_fine elsewhere", kPs40, kOnlyOther, 0, scLowerDerivRtx, one,
       {"DEALI t0.x <- r1.x, #f5 !x", "DEALI t1.x <- r1.x, #a0", "FADD r0.x <- t0.x, -t1.x"}},
      {"rty_coarse on chip 17: b - a", kPs40, kOnly17, 0, scLowerDsy, one,
       {"DEALI t0.x <- r1.x, #e4aa !x", "DEALI t1.x <- r1.x, #e400", "FADD r0.x <- t1.x, -t0.x"}},
      {"rty_coarse elsewhere: b - a", kPs40, kOnlyOther, 0, scLowerDsy, one,
       {"DEALI t0.x <- r1.x, #aa !x", "DEALI t1.x <- r1.x, #0", "FADD r0.x <- t1.x, -t0.x"}},
      {"dsy_fine with saturate ends with a saturating FMOV", kPs40, kOnly17, 0, scLowerDerivRty,
       sat,
       {"DEALI t0.x <- r1.x, #e4ee !x", "DEALI t0.y <- r1.y, #e4ee !x",
        "DEALI t1.x <- r1.x, #e444", "DEALI t1.y <- r1.y, #e444",
        "FADD r0.x_sat <- t1.x, -t0.x", "FADD r0.y_sat <- t1.y, -t0.y",
        "FMOV r0.x_sat <- r0.x", "FMOV r0.y_sat <- r0.y"}},
      {"dsy_fine with saturate elsewhere", kPs40, kOnlyOther, 0, scLowerDerivRty, sat,
       {"DEALI t0.x <- r1.x, #ee !x", "DEALI t0.y <- r1.y, #ee !x",
        "DEALI t1.x <- r1.x, #44", "DEALI t1.y <- r1.y, #44",
        "FADD r0.x_sat <- t1.x, -t0.x", "FADD r0.y_sat <- t1.y, -t0.y",
        "FMOV r0.x_sat <- r0.x", "FMOV r0.y_sat <- r0.y"}},
  });
  // y forms subtract b from a when the host is not this system's.
  Lowering other(kPs30, 17);
  // Set after construction, since the constructor sets only the chip of the host. Without this
  // line the last node would be t1 - t0, as in the rty_coarse rows.
  other.compile.host.deviceKind = 0;
  ASSERT_EQ(other.run(scLowerDsy, other.make(0x5c, dst(0, 0x1), {src(1)})), 1);
  EXPECT_EQ(other.listing().back(), "FADD r0.x <- t0.x, -t1.x");
}

// A sequence whose last step cannot map its destination fails as a whole,
// however well its earlier steps went.
TEST(FloatArithLowering, ASequenceFailsWhenAnyStepFails) {
  struct Fail {
    const char* name;
    uint32_t version;
    Handler handler;
    uint32_t sources;
  };
  // Each sequence starts by writing temporaries, which map without trouble, and meets the
  // unmappable destination only later. A handler that returned the status of its first step would
  // therefore report success here.
  const Fail cases[] = {
      {"dsx", kPs30, scLowerDsx, 1},           {"rty_fine", kPs40, scLowerDerivRty, 1},
      {"SM1-3 rsq", kVs30, scLowerRsq, 1},     {"lrp", kPs30, scLowerLrp, 3},
      {"crs", kPs30, scLowerCrossProduct, 2},  {"bem", kPs14, scLowerBem, 2},
      {"sincos", kVs30, scLowerSincos, 1},     {"sin", kPs30, scLowerSin, 1},
      {"split mad", kVs30, scLowerMad, 3},
  };
  for (const Fail& c : cases) {
    SCOPED_TRACE(c.name);
    // The split option is needed for the mad row: as a single FMAD it would have no earlier step
    // that succeeds.
    Lowering l(c.version, 0, kSplitMad);
    ScIlInstruction il = l.make(0, unmappableDest(), {src(1), src(2), src(3)});
    // make() marked all three sources as present. Clearing the bits leaves the slots filled but
    // makes the instruction look like one with fewer sources.
    if (c.sources < 3) il.presence &= ~scPresenceSource(2);
    if (c.sources < 2) il.presence &= ~scPresenceSource(1);
    // Only the status is checked, since nodes emitted before the failing step may remain in the
    // list.
    EXPECT_EQ(l.run(c.handler, il), 0);
  }
  // A failing first step stops the sequence before anything else is emitted.
  Lowering l(kPs30);
  // Here the source is the part that cannot be mapped, and the first DEALI already reads it, so
  // cursor has not moved when the handler gives up.
  ScIlInstruction il = l.make(0x5b, dst(0, 0x1), {src(1, "xyzw", kScModNone, kUnmappable)});
  EXPECT_EQ(l.run(scLowerDsx, il), 0);
  EXPECT_TRUE(l.nodes().empty());
}

TEST(FloatArithLowering, ReplicateSwizzleCopiesOneSelectorToAll) {
  // The selectors differ from their positions, so copying the position in place of the selector is
  // caught: position 2 holds 0 and position 0 holds 3. As out starts at zero, it is the second
  // call that shows all four entries being written.
  const uint32_t in[4] = {3, 1, 0, 2};
  uint32_t out[4] = {};
  scReplicateSwizzle(out, in, 2);
  for (uint32_t s : out) EXPECT_EQ(s, 0u);
  scReplicateSwizzle(out, in, 0);
  for (uint32_t s : out) EXPECT_EQ(s, 3u);
}

}  // namespace
