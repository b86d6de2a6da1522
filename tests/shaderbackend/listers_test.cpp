// The diagnostic listers: golden lines for hardware words, nodes, phi
// functions and IL instructions of both dialects, and the buffer bound.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/hw_word.h"
#include "shaderbackend/isa/listers.h"

namespace {

namespace f = schw::field;

// The version chooses the lister's names: pixel programs write components as rgba and vertex
// programs as xyzw, and model 4 names the constant buffer where model 3 prints C. The high half is
// the program type, 0xFFFE for vertex and 0xFFFF for pixel, the low half the shader model.
constexpr uint32_t kVertex3 = 0xFFFE0300, kPixel3 = 0xFFFF0300;
constexpr uint32_t kVertex4 = 0xFFFE0400, kPixel4 = 0xFFFF0400;

// A line built field by field: each piece starts at its column (or right
// after the text before it when that is longer).
struct Cols {
  std::string s;
  // Blanks are added while the text is short of the column; text already past it is never cut, so
  // an overlong piece pushes the rest of the line right, as it does in the lister.
  Cols& at(size_t column, const std::string& text) {
    if (s.size() < column) s.append(column - s.size(), ' ');
    s += text;
    return *this;
  }
  Cols& pad(size_t column) { return at(column, ""); }
};
Cols start() { return Cols{" "}; }

uint64_t word(uint32_t key) {
  uint64_t w = 0;
  // The opcode key is split over two fields, its low eight bits and the rest: 0x0c84 goes in as
  // 0x84 and 0x0c.
  scHwSet(w, f::kKeyLow, key & 0xFF);
  scHwSet(w, f::kKeyHigh, key >> 8);
  return w;
}

std::string listWord(uint64_t w, uint32_t location = 0, uint32_t version = kVertex3,
                     ScCompileState* state = nullptr) {
  char line[512];
  scListHwWord(state, &w, line, sizeof line, location, version);
  return line;
}

TEST(HwWordLister, ListsWordsInTheColumnLayout) {
  const uint64_t zero = 0;
  uint64_t negatedP0 = 0, repeat4 = 0;
  scHwSet(negatedP0, f::kPredNegate, 1);
  // The repeat field holds the count less one, so 3 prints as FMAD.4.
  scHwSet(repeat4, f::kRepeat, 3);
  uint64_t fadd = word(0x0800);
  scHwSet(fadd, f::kSrc1Reg, 5);
  // Modifier 3 is negate and absolute value together, printed -|R5|. Source 0 below is in bank 2,
  // the predicates, where a negate prints as an exclamation mark: !P3.
  scHwSet(fadd, f::kSrc1Modifier, 3);
  scHwSet(fadd, f::kSrc0Bank, 2);
  scHwSet(fadd, f::kSrc0Reg, 3);
  scHwSet(fadd, f::kSrc0Negate, 1);
  uint64_t faddIndirect = word(0x0800);
  scHwSet(faddIndirect, f::kDestBank, 1);
  scHwSet(faddIndirect, f::kDestReg, 7);
  uint64_t branch = word(0x1900);
  // The branch offset is signed in 16 bits and relative to the word's location: 0xfffe is -2, so
  // at location 10 the line says Loc=8.
  scHwSet(branch, f::kBranchOffset, 0xfffe);
  uint64_t delayed = branch;
  scHwSet(delayed, f::kDelaySlots, 2);
  uint64_t cld = word(0x1001);
  scHwSet(cld, f::kConstBuffer, 2);
  scHwSet(cld, f::kSrc0Reg, 5);
  // A signed nine-bit offset: 0x1fd is 509 - 512 = -3, printed R5-3. The buffer number 2 shows as
  // cb2 for model 4 and is left out for model 3.
  scHwSet(cld, f::kConstOffset, 0x1fd);
  scHwSet(cld, f::kConstComponent, 1);
  uint64_t emit = word(0x1800);
  scHwSet(emit, f::kSamplerWriteMask, 0xf);
  uint64_t shifted = word(0x0c84);  // IADDI: source 0 shift, 10-bit immediate
  scHwSet(shifted, f::kSrc0Reg, 1);
  // Six bits with a sign: 0x3e is 62 - 64 = -2, and a negative shift prints as >>2.
  scHwSet(shifted, f::kSrc0Shift, 0x3e);
  scHwSet(shifted, f::kImmediate10, 5);
  uint64_t error = word(0x1e55);
  scHwSet(error, f::kDestReg, 9);
  uint64_t imul = word(0x0400);
  scHwSet(imul, f::kDestReg, 7);
  uint64_t fcmp = word(0x0806);
  scHwSet(fcmp, f::kCondition, 3);
  uint64_t immediate = word(0x1f00);  // MOVIMM
  scHwSet(immediate, f::kImmediate32, 31);

  struct Case {
    const char* what;
    uint64_t w;
    uint32_t location, version;
    std::string expected;
  };
  // Built with blanks up to column 38, then cut where the mnemonic ends: 13 + 4 for FMAD is 17,
  // and 13 + 6 for FMAD.4 is 19. Appending the rest puts the first R0 at column 38 in each case.
  const std::string r0x3 = Cols{}.at(38, "R0,").at(52, "R0,").at(66, "R0,").at(80, "R0").s;
  const Case cases[] = {
      {"zero word", zero, 0, kVertex3, start().at(13, "FMAD").s + r0x3.substr(17)},
      {"P0 negated", negatedP0, 0, kVertex3, start().at(13, "FMAD").s + r0x3.substr(17)},
      {"repeat", repeat4, 0, kVertex3, start().at(13, "FMAD.4").s + r0x3.substr(19)},
      {"modifiers", fadd, 0, kVertex3,
       start().at(13, "FADD").at(38, "R0,").at(52, "!P3,").at(66, "-|R5|").pad(80).s},
      {"indirect dest", faddIndirect, 0, kVertex3,
       start().at(13, "FADD").at(38, "[R7,]").at(52, "R0,").at(66, "R0").pad(80).s},
      {"branch", branch, 10, kVertex3, start().at(13, "B").at(38, "R0").at(52, "Loc=8").s},
      {"delay slots", delayed, 10, kVertex3,
       start().at(13, "B").at(38, "R0").at(52, "Loc=8 DelaySlot=2").s},
      {"constant load", cld, 0, kVertex4,
       start().at(13, "CLD_IO").at(38, "R0,").at(52, "cb2[R5-3].y").s},
      {"constant load sm3", cld, 0, kVertex3,
       start().at(13, "CLD_IO").at(38, "R0,").at(52, "C[R5-3].y").s},
      {"emit pixel", emit, 0, kPixel3,
       start().at(13, "EMIT.NotValid.rgba").at(38, "R0,").at(52, "o0.xyzw, Grp = 0").s},
      {"emit vertex", emit, 0, kVertex3,
       start().at(13, "EMIT.NotValid.xyzw").at(38, "R0,").at(52, "o0.xyzw, Grp = 0").s},
      {"shift", shifted, 0, kVertex3,
       start().at(13, "IADDI").at(38, "R0,").at(52, "R1>>2,").at(66, "0x00000005").s},
      {"no row", error, 0, kVertex3, start().at(13, "Error").pad(38).s},
      {"register pair", imul, 0, kVertex3,
       start().at(13, "IMUL32").at(38, "R7-4,").at(52, "R0,").at(66, "R0").pad(80).s},
      {"condition", fcmp, 0, kVertex3,
       start().at(13, "FCMP_GE").at(38, "R0,").at(52, "R0,").at(66, "R0").pad(80).s},
      {"immediate", immediate, 0, kVertex3,
       start().at(13, "MOVIMM").at(38, "R0,").at(52, "0x0000001F").s},
  };
  for (const Case& c : cases) EXPECT_EQ(listWord(c.w, c.location, c.version), c.expected) << c.what;
}

// The reduction operation sits in the opcode key's low bits, which the row
// lookup masks away.
TEST(HwWordLister, NamesReductionOperations) {
  // 0x11a0 and 0x11a7 differ just in their low bits, where 0 picks add and 7 picks alloc; in
  // 0x1883 the 3 picks and.
  EXPECT_EQ(listWord(word(0x11a0)),
            start().at(13, "SM_REDUI_add").at(38, "R0,").at(52, "R0,").at(66, "R0").pad(80).s);
  EXPECT_EQ(listWord(word(0x11a7)),
            start().at(13, "SM_REDUI_alloc").at(38, "R0,").at(52, "R0,").at(66, "R0").pad(80).s);
  EXPECT_EQ(listWord(word(0x1883)),
            start().at(13, "GM_REDU_and").at(38, "R0,").at(52, "R0,").at(66, "R0").pad(80).s);
  // Operation 12 is past list A: printed as its number.
  EXPECT_EQ(listWord(word(0x118c)),
            start().at(13, "SM_REDU_12").at(38, "R0,").at(52, "R0,").at(66, "R0").pad(80).s);
}

TEST(HwWordLister, LongSuffixesPushTheLineRight) {
  uint64_t w = word(0x1808);  // EMITCLR
  scHwSet(w, f::kEmitValid, 1);
  scHwSet(w, f::kEmitEnd, 1);
  scHwSet(w, f::kSaturate, 1);
  scHwSet(w, f::kEmitOutput, 31);
  scHwSet(w, f::kSamplerWriteMask, 0xf);
  scHwSet(w, f::kPlus, 1);
  scHwSet(w, f::kHash, 1);
  const std::string line = listWord(w);
  // The mnemonic with its suffixes is 34 characters and ends at column 47, past the operand column
  // 38, so the destination follows at once. That ends at 50, and two blanks bring the next piece
  // back to its usual column 52. Output 31 shows twice, as rt31 and as o31.
  EXPECT_EQ(line.substr(13), "EMITCLR.Valid.End.Ft.rt31.xyzw + #R0,  o31.xyzw, Grp = 0");
}

TEST(HwWordLister, CountsIssueSlotsAndListedWords) {
  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  uint64_t repeated = 0, plus = 0, grouped = 0;
  scHwSet(repeated, f::kRepeat, 1);
  scHwSet(plus, f::kPlus, 1);
  scHwSet(grouped, f::kHash, 1);
  const uint64_t sample = word(0x0f00);  // no ALU issue
  // One state takes all four words, so its totals add up: the repeated word counts two issue
  // slots, the plus word none, the grouped word one and the sample none. Of the four, three count
  // as listed instructions.
  for (uint64_t w : {repeated, plus, grouped, sample}) listWord(w, 0, kVertex3, state);
  EXPECT_EQ(state->aluIssueTotal, 2u + 0 + 1 + 0);
  EXPECT_EQ(state->listedInstructions, 3u);
}

TEST(HwWordLister, NeverWritesPastTheBuffer) {
  const uint64_t w = 0;
  const std::string full = listWord(w);
  for (uint32_t size : {1u, 2u, 20u, 60u}) {
    // The size counts the closing zero, so size 20 leaves 19 characters and size 1 an empty
    // string. The eight bytes behind the given size keep their # unless something is written past
    // it.
    std::vector<char> buffer(size + 8, '#');
    scListHwWord(nullptr, &w, buffer.data(), size, 0, kVertex3);
    EXPECT_EQ(std::string(buffer.data()), full.substr(0, size - 1)) << size;
    for (uint32_t i = size; i < size + 8; ++i) EXPECT_EQ(buffer[i], '#') << size;
  }
  // With size 0 there is no room even for the closing zero, so nothing may be written.
  char untouched = '#';
  scListHwWord(nullptr, &w, &untouched, 0, 0, kVertex3);
  EXPECT_EQ(untouched, '#');
}

// ---- nodes and phi functions ----------------------------------------------------------------

struct NodeList {
  qmtest::ScTestCompile compile{kVertex4};
  ScInstruction node{};
  NodeList(uint32_t opcode) {
    node.opcode = opcode;
    // -1 stands for no relative base, so operands print as plain registers until a case sets one,
    // as the saturate case does with X4.
    node.dst.relBase = -1;
    for (ScOperand& s : node.src) s.relBase = -1;
    node.targetBlock = -1;
  }
  std::string list(uint32_t values = 0) {
    char line[512];
    scListHwInstruction(compile.state.get(), &node, line, sizeof line, 0, values);
    return line;
  }
};

TEST(HwNodeLister, PrintsPredicatesInSlotOrder) {
  NodeList a(schw::kFmov);
  // Each entry starts with the register id and ends with the negate flag. With slots 0, 2 and 3
  // filled, the first 13 columns hold slot 3's guard and no other.
  a.node.predicates[0] = {2048, 1, 0};
  a.node.predicates[2] = {2050, 1, 0};
  a.node.predicates[3] = {2051, 1, 1};
  EXPECT_EQ(a.list().substr(0, 13), Cols{" "}.at(3, "(!P2051)").pad(13).s);
  NodeList b(schw::kFmov);
  b.node.predicates[0] = {2048, 1, 0};
  b.node.predicates[1] = {2049, 1, 0};
  EXPECT_EQ(b.list().substr(0, 17), Cols{" "}.at(3, "(P2049)(P2048)").s);
}

TEST(HwNodeLister, ListsNodeForms) {
  NodeList lpc(schw::kFmov);
  lpc.node.pass7[2] = 2;
  EXPECT_EQ(lpc.list(), start().at(13, "FMOV_lpc2").at(38, "R0,").at(52, "R0").pad(66).s);

  NodeList jump(schw::kJump);
  ScInstruction target{};
  target.index = 42;
  jump.node.target = &target;
  // With this flag the jump prints the index of the instruction it points at, 42, as its location;
  // the target block is still -1 and plays no part.
  jump.node.auxFlags = scnodelist::kResolvedLocation;
  EXPECT_EQ(jump.list(), start().at(13, "JUMPR").pad(38).s + "Loc=42");

  NodeList repl(0x80830ca4);
  repl.node.dst.reg = 3;
  repl.node.src[0].reg = 9;
  repl.node.src[1].reg = 6;
  EXPECT_EQ(repl.list(), start().at(13, "REPL").at(38, "R3,").at(52, "R9.2").pad(66).s);

  NodeList values(schw::kFadd);
  // pass0[0] is the value number of component x, shown as R0(11) and R0(12) because list is called
  // with 1. The predicate's parentheses hold its id, not a value.
  values.node.dst.pass0[0] = 11;
  values.node.src[0].pass0[0] = 12;
  values.node.src[1].kind = kScKindPredicate;
  values.node.src[1].reg = 5140;
  values.node.src[0].selector = 0x20;
  EXPECT_EQ(values.list(1),
            start().at(13, "FADD").at(38, "R0(11),").at(52, "R0(12),_noRep").at(66, "SvccZ_(P5140)").pad(80).s);

  NodeList sat(schw::kFmov);
  // The result modifiers print in two places: saturate joins the mnemonic, and the shift goes
  // behind the register, where 1 means times two. One extra component makes FMOV.2, two written in
  // all.
  sat.node.dst.ilCopy[0] = kScResultSaturate;
  sat.node.dst.ilCopy[1] = 1;
  sat.node.dst.relBase = 4;
  sat.node.dst.relReg = 2;
  sat.node.extraComponents = 1;
  EXPECT_EQ(sat.list(), start().at(13, "FMOV.2_sat").at(38, "R0_x2, X4 2,").at(52, "R0").pad(66).s);
}

// The five fixed condition-flag predicates: a guard prints its id and then
// the flag's name, a source the flag's name and then its id. Their
// neighbours are ordinary predicates.
TEST(HwNodeLister, NamesTheFixedConditionFlagPredicates) {
  struct Case {
    uint32_t reg, negate;
    const char* guard;
    const char* source;
  } cases[] = {
      {5136, 0, "(P5136)svccN", "SvccN_(P5136)"},
      {5140, 1, "(!P5140)svccZ", "SvccZ_(P5140)"},
      {5144, 0, "(P5144)svccV", "SvccV_(P5144)"},
      {5148, 1, "(!P5148)svccC", "SvccC_(P5148)"},
      {5152, 0, "(P5152)svccNAN", "Svcc_NAN(P5152)"},
      {5135, 0, "(P5135)", "P5135"},
      {5153, 1, "(!P5153)", "P5153"},
  };
  for (const Case& c : cases) {
    NodeList n(schw::kFadd);
    // The same id is both guard and source. The negate goes into the guard entry alone, so 5140
    // prints (!P5140)svccZ there and, as a source, SvccZ_(P5140) without a mark.
    n.node.predicates[0] = {c.reg, 1, c.negate};
    n.node.src[1].kind = kScKindPredicate;
    n.node.src[1].reg = c.reg;
    // A named guard runs past column 13 and pushes FADD right: (P5136)svccN ends at 15. (P5135)
    // ends at 10 and leaves FADD in its place.
    EXPECT_EQ(n.list(), start().at(3, c.guard).at(13, "FADD").at(38, "R0,").at(52, "R0,")
                            .at(66, c.source).pad(80).s)
        << c.reg;
    char line[64] = "";
    scListHwPredicate(c.negate, c.reg, line, sizeof line);
    EXPECT_STREQ(line, c.guard);
  }
}

TEST(HwNodeLister, ListsBranchTargets) {
  NodeList b(schw::kB);
  b.node.targetBlock = 7;
  b.node.spanCount = 2;
  EXPECT_EQ(b.list(), start().at(13, "B").at(38, "R0").at(52, "Loc=7, Delayed Slot=2").s);
  NodeList call(schw::kBl);
  EXPECT_EQ(call.list(), start().at(13, "BL").at(38, "R0").at(52, "Routine=?, Delayed Slot=0").s);
}

TEST(PhiLister, ListsTheFirstWrittenComponentAndAtMostNineOperands) {
  // The list is linked by pointers into the vector, which has its full size from the start;
  // growing it later could move the operands and leave next dangling.
  std::vector<ScPhiOperand> ops(10);
  for (uint32_t i = 0; i < ops.size(); ++i) {
    ops[i] = {};
    ops[i].operand.reg = i;
    ops[i].operand.pass0[1] = 100 + i;
    ops[i].operand.perComponent[1] = 1;
    ops[i].next = i + 1 < ops.size() ? &ops[i + 1] : nullptr;
  }
  ops[3].operand.perComponent[1] = 0;  // does not flow in on y
  ScPhiFunction phi{};
  phi.result.reg = 20;
  // The mask 0x6 is y and z, so the first written component is y: the result prints pass0[1], 7,
  // and not the 1 of x, and the operands are picked and numbered by y too.
  phi.result.extra = 0x6;
  phi.result.pass0[0] = 1;
  phi.result.pass0[1] = 7;
  phi.operands = ops.data();
  char line[512] = "";
  scListPhiFunction(&phi, line, sizeof line);
  Cols want = start().at(13, "phi-function").at(38, "R20(7)");
  // The stops are 14 columns apart up to 94 and 13 from there on. Operand 3 takes no stop, so
  // operands 0 to 2 and 4 to 9 fill the nine.
  const uint32_t stops[] = {52, 66, 80, 94, 107, 120, 133, 146, 159};
  uint32_t k = 0;
  for (uint32_t i = 0; i < ops.size() && k < 9; ++i) {
    if (i == 3) continue;
    want.at(stops[k++], "R" + std::to_string(i) + "(" + std::to_string(100 + i) + ")");
  }
  EXPECT_EQ(std::string(line), want.s);
}

// A register kind past the bank names prints as "?" and its number, as the
// source printer does.
TEST(PhiLister, PrintsAKindPastTheBankNamesAsANumber) {
  ScPhiOperand op{};
  op.operand.kind = 200;
  op.operand.reg = 4;
  op.operand.pass0[0] = 9;
  op.operand.perComponent[0] = 1;
  ScPhiFunction phi{};
  // The last named kind is 19, so 20 is the first to print as a number. Kind and register are
  // written side by side: kind 20, register 3 gives ?203, and kind 200, register 4 gives ?2004.
  phi.result.kind = 20;
  phi.result.reg = 3;
  phi.result.extra = 0x1;
  phi.result.pass0[0] = 8;
  phi.operands = &op;
  char line[512] = "";
  scListPhiFunction(&phi, line, sizeof line);
  EXPECT_EQ(std::string(line), start().at(13, "phi-function").at(38, "?203(8)").at(52, "?2004(9)").pad(66).s);
  phi.result.kind = 2;  // the last named kinds still print their names
  op.operand.kind = 19;
  line[0] = '\0';
  scListPhiFunction(&phi, line, sizeof line);
  EXPECT_EQ(std::string(line), start().at(13, "phi-function").at(38, "P3(8)").at(52, "4(9)").pad(66).s);
}

// ---- IL instructions ----------------------------------------------------------------------

struct Il {
  ScIlInstruction r{};
  explicit Il(uint32_t op) { r.opcode = op; }
  // Sets the presence bit along with the operand and returns the record, so that calls chain. The
  // default mask 15 writes all four components and prints no suffix.
  Il& dst(uint32_t type, uint32_t index, uint32_t mask = 15) {
    r.presence |= kScPresenceDest;
    r.dst[0].type = type;
    r.dst[0].index = index;
    r.dst[0].writeMask = mask;
    return *this;
  }
  Il& src(uint32_t i, uint32_t type, uint32_t index, std::vector<uint32_t> swz = {0, 1, 2, 3},
          uint32_t modifier = 0) {
    r.presence |= scPresenceSource(i);
    r.slot[i].type = type;
    r.slot[i].index = index;
    for (uint32_t c = 0; c < 4; ++c) r.slot[i].swizzle[c] = swz[c];
    r.slot[i].modifier = modifier;
    return *this;
  }
  std::string list(uint32_t version) const {
    char line[1024];
    scListIlInstruction(&r, line, sizeof line, version);
    return line;
  }
};

uint32_t floatBits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

TEST(IlLister, ListsDirect3D9Lines) {
  Il dclTex(kScIl3Dcl);
  // Usage 5 is texcoord. A vertex program prints it by name, dcl_texcoord0, while the same record
  // in a pixel program prints a bare dcl.
  dclTex.dst(1, 0).r.slot[0].imm[0] = 5;
  Il dclPixel(kScIl3Dcl);
  dclPixel.dst(1, 0).r.slot[0].imm[0] = 5;
  Il dclSampler(kScIl3Dcl);
  dclSampler.dst(10, 1).r.slot[0].imm[0] = 3u << 27;
  Il movX(kScIl3Mov);
  movX.dst(0, 0).src(0, 0, 1, {0, 0, 0, 0});
  Il movW(kScIl3Mov);
  movW.dst(0, 0, 3).src(0, 0, 1, {3, 2, 1, 0});
  Il neg(kScIl3Mov);
  // 0x81 is component 1, y, with bit 7 as a negate for that component alone, which gives the minus
  // inside x-yzw. Modifier 1 negates the whole operand and puts the other minus in front.
  neg.dst(0, 0).src(0, 2, 4, {0, 0x81, 2, 3}, 1);
  Il defb(kScIl3Defb);
  defb.dst(14, 0);
  Il def(kScIl3Def);
  def.dst(2, 0);
  def.r.slot[0].imm[0] = floatBits(1.5f);
  def.r.slot[0].imm[1] = floatBits(-0.25f);
  Il defi(kScIl3Defi);
  defi.dst(7, 0);
  defi.r.slot[0].imm[0] = uint32_t(-3);
  Il texld(kScIl3Tex);
  texld.dst(0, 0).src(0, 3, 0).src(1, 10, 0);
  texld.r.control = 1;
  Il setp(0x5e);
  setp.dst(19, 4096, 1).src(0, 0, 0).src(1, 0, 1);
  setp.r.control = 3;
  setp.r.predFlags = kScPredicated | kScPredicateNegated;
  setp.r.predReg = 4096;
  // Two bits per component, x lowest: 0xe4 unpacks to 0, 1, 2, 3 and prints .xyzw.
  setp.r.predSwizzle = 0xe4;
  Il hole(0x31);
  Il rel(kScIl3Mov);
  rel.dst(0, 0).src(0, 2, 3);
  rel.r.slot[0].flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  // Type 3 is the address register in a vertex program and a texture coordinate in a pixel
  // program, as the t0 of texld shows.
  rel.r.slot[scIlIndexAddressSlot(0)].type = 3;
  Il sat(kScIl3Add);
  sat.dst(0, 1).src(0, 0, 2, {0, 1, 2, 3}, 11).src(1, 0, 3, {0, 1, 2, 3}, 6);
  sat.r.dst[0].shift = 1;
  sat.r.dst[0].resultFlags = kScResultSaturate | kScResultPartial;

  struct Case {
    const Il& il;
    uint32_t version;
    const char* expected;
  } cases[] = {
      {dclTex, kVertex3, "dcl_texcoord0 v0"},
      {dclPixel, kPixel3, "dcl v0"},
      {dclSampler, kPixel3, "dcl_cube s1"},
      {movX, kVertex3, "mov r0, r1.x"},
      {movX, kPixel3, "mov r0, r1.r"},
      {movW, kVertex3, "mov r0.xy, r1.wzyx"},
      {movW, kPixel3, "mov r0.rg, r1.abgr"},
      {neg, kVertex3, "mov r0, -c4.x-yzw"},
      {defb, kVertex3, "defb b0, false"},
      {def, kVertex3, "def c0, 1.50000, -0.25000, 0.00000, 0.00000"},
      {defi, kVertex3, "defi i0, -3, 0, 0, 0"},
      {texld, kPixel3, "texldp r0, t0, s0"},
      {setp, kVertex3, "(!p0.xyzw)setp_ge p0.x, r0, r1"},
      {hole, kVertex3, "???"},
      {rel, 0xFFFE0200, "mov r0, c[a0.x+3]"},
      {rel, kVertex3, "mov r0, c[a0.x+3]"},
      {sat, kVertex3, "add_x2_sat_pp r1, r2_abs, 1-r3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.il.list(c.version), c.expected);
}

TEST(IlLister, ListsDirect3D10Lines) {
  Il ifNz(kScIl4If);
  ifNz.src(0, 0, 0, {0, 0, 0, 0});
  ifNz.r.control = 1u << 7;
  Il sample(kScIl4Sample);
  sample.dst(0, 0).src(0, 0, 1).src(1, 3, 0).src(2, 10, 0);
  // Three four-bit offsets, u lowest. They print unsigned, so 0xF comes out as 15.
  sample.r.setTexelOffsets(0xF | 0u << 4 | 2u << 8);
  Il absNeg(kScIl4Mov);
  absNeg.dst(0, 0, 1).src(0, 0, 1, {0, 0, 0, 0}, 12);
  Il pixel(kScIl4Mov);
  pixel.dst(41, 0, 3).src(0, 0, 1, {3, 2, 1, 0});
  Il cb(kScIl4Mov);
  cb.dst(0, 0).src(0, 43, 5);
  // index0 is the buffer and index the offset inside it; the address r4.x goes in front of the
  // offset: cb[2][r4.x+5].
  cb.r.slot[0].index0 = 2;
  cb.r.slot[0].flags = kScIlOperandRelative | kScIlOperandIndexRelative;
  cb.r.slot[scIlIndexAddressSlot(0)].type = 0;
  cb.r.slot[scIlIndexAddressSlot(0)].index = 4;
  Il resource(kScIl4DclResource);
  resource.dst(3, 0);
  resource.r.slot[0].imm[0] = 3;
  resource.r.slot[0].imm[1] = 0x3333;
  Il resourceOut(kScIl4DclResource);
  resourceOut.dst(3, 0);
  resourceOut.r.slot[0].imm[0] = 12;
  Il siv(kScIl4DclInputPsSiv);
  siv.dst(1, 2, 1);
  siv.r.slot[0].imm[0] = 2;
  siv.r.slot[0].imm[1] = 9;
  Il group(kScIl4DclThreadGroup);
  group.r.slot[0].imm[0] = 8;
  group.r.slot[1].imm[0] = 4;
  group.r.slot[2].imm[0] = 1;
  Il prim(kScIl4DclInputPrimType);
  prim.r.slot[0].imm[0] = 10;
  Il hole(0x14f);
  Il twoDest(kScIl4Sincos);
  twoDest.dst(0, 0, 1).src(0, 0, 2);
  twoDest.r.dst[1] = twoDest.r.dst[0];
  twoDest.r.dst[1].index = 1;
  twoDest.r.dst[1].writeMask = 2;
  twoDest.r.dst[1].resultFlags = kScResultSaturate;
  Il geometry(kScIl4Mov);
  geometry.dst(0, 0).src(0, 1, 3);
  // A geometry input has two indices, the vertex in index0 and the register in index: v[2][3].
  geometry.r.slot[0].index0 = 2;

  struct Case {
    const Il& il;
    uint32_t version;
    const char* expected;
  } cases[] = {
      {ifNz, kVertex4, "if_nz r0.x"},
      {sample, kVertex4, "sample_aoffimmi(15,0,2) r0, r1, t0, s0"},
      {absNeg, kVertex4, "mov r0.x, -abs(r1).x"},
      {absNeg, kPixel4, "mov r0.r, -abs(r1).r"},
      {pixel, kPixel4, "mov o0.rg, r1.abgr"},
      {cb, kVertex4, "mov r0, cb[2][r4.x+5]"},
      {resource, kPixel4, "dcl_resource t0, Texture2D, Unorm, Unorm, Unorm, Unorm"},
      {resourceOut, kPixel4, "dcl_resource t0, 12, Float, Float, Float, Float"},
      {siv, kPixel4, "dcl_input_ps_siv v2.r, linear, is_front_face"},
      {group, 0xFFFA0500, "dcl_thread_group 8, 4, 1"},
      {prim, 0xFFFD0400, "dcl_input_prim_type, 3_control_point_patch"},
      {hole, kVertex4, "???"},
      {twoDest, kVertex4, "sincos r0.x_sat, r1.y, r2"},
      {geometry, 0xFFFD0400, "mov r0, v[2][3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.il.list(c.version), c.expected);
}

TEST(IlLister, ListsImmediateConstantBuffersInGroupsOfFour) {
  const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Il icb(kScIl4CustomData);
  icb.r.customClass = 3;
  icb.r.customData = data;
  // The length counts words: 8 make two groups, and the 3 below do not fill one, so the braces
  // stay empty.
  icb.r.customLength = 8;
  EXPECT_EQ(icb.list(kPixel4),
            "dcl_immediateConstantBuffer {{0x00000001, 0x00000002, 0x00000003, 0x00000004}, "
            "{0x00000005, 0x00000006, 0x00000007, 0x00000008}}");
  icb.r.customLength = 3;
  EXPECT_EQ(icb.list(kPixel4), "dcl_immediateConstantBuffer {}");
  icb.r.customClass = 1;
  EXPECT_EQ(icb.list(kPixel4), "customData");
}

TEST(IlLister, CutsLongLinesAtTheBuffer) {
  std::vector<uint32_t> data(4096, 0xABCDu);
  Il icb(kScIl4CustomData);
  icb.r.customClass = 3;
  icb.r.customData = data.data();
  icb.r.customLength = uint32_t(data.size());
  std::vector<char> whole(64 * 1024);
  scListIlInstruction(&icb.r, whole.data(), uint32_t(whole.size()), kPixel4);
  const std::string full(whole.data());
  // Each word takes at least 12 characters, 0x0000ABCD with its comma and blank, so 4096 of them
  // need more than 49152. A shorter reference line would mean that it had been cut too.
  ASSERT_GT(full.size(), 4096u * 12);
  for (uint32_t size : {1u, 7u, 100u, 300u}) {
    std::vector<char> buffer(size + 16, '#');
    scListIlInstruction(&icb.r, buffer.data(), size, kPixel4);
    EXPECT_EQ(std::string(buffer.data()), full.substr(0, size - 1)) << size;
    for (uint32_t i = size; i < size + 16; ++i) EXPECT_EQ(buffer[i], '#') << size;
  }
}

}  // namespace

#include "flow_fixture.h"
#include "il_program_fixture.h"
#include "legalize_fixture.h"

namespace {

TEST(ListingSupport, ListsACompilesIl) {
  iltest::IlProgram p(kVertex3);
  ScIlInstruction* r = p.op(kScIl3Mov, 0, 0);
  iltest::IlProgram::src(r, 0, 0, 1);
  EXPECT_EQ(listing::compileListing(p.state), "IL:\n  il 0: mov r0, r1\n");
}

// A lowering fixture has no phase lists: its nodes come from the node
// store's list, and a record of the test's own is listed with the IL.
TEST(ListingSupport, ListsTheNodeStoreAndTheRecordUnderTest) {
  flowtest::Flow f;
  f.body(5);
  const std::string text = listing::compileListing(f.state, listing::Parts{false, nullptr});
  EXPECT_NE(text.find("nodes:\n  node 0:"), std::string::npos) << text;
  EXPECT_NE(text.find("MOVIMM"), std::string::npos) << text;

  legaltest::Emit e(kVertex4);
  // Emit already set up a mov to r0 with all four components, so source r1 completes the record.
  // It is not among the compile's own IL and is therefore listed as a record, without an index.
  e.source(0, 0, 1);
  const std::string record = listing::compileListing(e.state, listing::Parts{false, &e.il});
  EXPECT_NE(record.find("IL:\n  record: mov r0, r1"), std::string::npos) << record;
}

}  // namespace

#include "readers_agree.h"

namespace {

// The listing check pairs IL records with the disassembler's instruction
// lines only: a comment and a phase marker are lines without a record, a
// co-issue carry a record without a line, and a mov of the program's own
// after a co-issued pair is no carry. A ps_1_4 program with all of them
// stays in step.
TEST(ListingAgreement, CommentsPhasesAndCoIssueCarriesKeepRecordsAndLinesInStep) {
  // Bit 30 of an opcode token, the 4 in 0x40000002, marks an instruction issued together with the
  // one before. The first such add reads r0, which its mul writes, so the old r0 has to be carried
  // over in an extra mov. The second reads r2 and r1 while its mul writes r0, and needs none, so
  // the mov r3, r0 after it is an ordinary instruction.
  const std::vector<uint32_t> words = {
      0xFFFF0104,
      0x0001FFFE, 0x12345678,                          // a comment of one word
      0x00000042, 0x800F0000, 0xB0E40000,              // texld r0, t0
      0x0000FFFD,                                      // phase
      0x00000002, 0x800F0001, 0x80E40000, 0xA0E40000,  // add r1, r0, c0
      0x00000005, 0x80070000, 0x80E40001, 0xA0E40001,  // mul r0.xyz, r1, c1
      0x40000002, 0x80080000, 0x80E40000, 0x80E40001,  // +add r0.w, r0, r1 (reads r0)
      0x00000001, 0x800F0002, 0x80E40000,              // mov r2, r0
      0x00000005, 0x80070000, 0x80E40001, 0xA0E40001,  // mul r0.xyz, r1, c1
      0x40000002, 0x80080001, 0x80E40002, 0x80E40001,  // +add r1.w, r2, r1 (no carry)
      0x00000001, 0x800F0003, 0x80E40000,              // mov r3, r0: the program's own
      0x0000FFFF};
  readtest::expectReadAgrees(words, "ps_1_4 with a comment, a phase and a carry");
  readtest::TokenRead t;
  ASSERT_EQ(t.read(words), kScOk);
  // The words hold eight instructions: one texld, three add, two mul and two mov. The comment and
  // the phase marker give no record, and the carry adds the ninth.
  EXPECT_EQ(t.list().size(), 9u) << "the carry mov is a record of its own";
}

}  // namespace
