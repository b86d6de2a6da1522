// The indexed component rewrite: the four guarded blocks of a marked load
// and store through a subreg, a register address and an address with an
// offset; separate pseudos per access; unmarked chains untouched; refusal
// of accesses of another shape; and an evaluator of the rewritten chain
// that finds, for every byte index, exactly the access at its component.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "fe/emit_rtl.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

using Reg4 = std::array<int64_t, 4>;

// Runs a chain of sets, if_nz and endif: registers of four components,
// memory of 16-byte cells addressed by (register index * 16 + byte), and
// the codes the rewritten blocks use.
class BlockEvaluator {
 public:
  std::map<uint32_t, Reg4> regs;
  std::map<int64_t, Reg4> memory;
  int accesses = 0;   // sets that read or wrote a subreg or mem
  std::string error;  // a code the evaluator does not know

  void run(rtx first) {
    int skipping = 0;
    for (rtx insn = first; insn && error.empty(); insn = NEXT_INSN(insn)) {
      rtx p = PATTERN(insn);
      if (p->code == IF_NZ) {
        if (skipping || value(XEXP(p, 0)) == 0) ++skipping;
        continue;
      }
      if (p->code == ENDIF) {
        if (skipping) --skipping;
        continue;
      }
      if (skipping) continue;
      if (p->code != SET) {
        error = std::string("insn ") + GET_RTX_NAME(p->code);
        return;
      }
      rtx d = XEXP(p, 0), s = XEXP(p, 1);
      if (d->code != REG || s->code == SUBREG || s->code == MEM) accesses += d->code != REG || s->code != REG;
      store(d, value(s));
    }
  }

 private:
  int64_t& componentOf(rtx x) {
    static int64_t dummy;
    if (x->code == REG) return regs[REGNO(x)][0];
    if (x->code == SUBREG && SUBREG_REG(x)->code == REG) {
      const int32_t byte = SUBREG_BYTE(x);
      if (byte < 0 || byte > 12 || byte % 4) return error = "subreg byte", dummy;
      return regs[REGNO(SUBREG_REG(x))][byte / 4];
    }
    if (x->code == MEM) {
      const int64_t address = addressOf(XEXP(x, 0));
      return memory[address / 16][(address % 16) / 4];
    }
    error = std::string("operand ") + GET_RTX_NAME(x->code);
    return dummy;
  }
  int64_t addressOf(rtx a) {
    if (a->code == PLUS && XEXP(a, 1)->code == CONST_INT) return regs[REGNO(XEXP(a, 0))][0] * 16 + INTVAL(XEXP(a, 1));
    error = "address";
    return 0;
  }
  int64_t value(rtx x) {
    switch (x->code) {
      case CONST_INT: return INTVAL(x);
      case AND: return value(XEXP(x, 0)) & value(XEXP(x, 1));
      case EQ: return value(XEXP(x, 0)) == value(XEXP(x, 1));
      case ASHIFTRT: return value(XEXP(x, 0)) >> value(XEXP(x, 1));
      default: return componentOf(x);
    }
  }
  void store(rtx d, int64_t v) { componentOf(d) = v; }
};

class IndexedComponents : public TargetTest {
 protected:
  // A chain read from text with the shift marked by `marks`.
  // `text` lists "(insn N pattern)"; the chain's links and note fields are
  // added for the reader.
  rtx chain(const std::string& shortText, uint8_t marks, int shiftIndex = 0) {
    std::string text;
    int n = 0;
    for (size_t at = shortText.find("(insn "); at != std::string::npos; at = shortText.find("(insn ", at)) {
      size_t start = shortText.find(' ', at + 6) + 1, end = start;
      for (int depth = 0; end < shortText.size(); ++end) {
        if (shortText[end] == '(') ++depth;
        if (shortText[end] == ')' && --depth == 0) break;
      }
      ++n;
      text += "(insn " + std::to_string(n) + " " + std::to_string(n - 1) + " " + std::to_string(n + 1) + " " +
              shortText.substr(start, end + 1 - start) + " -1 (nil))\n";
      at = end + 1;
    }
    rtx first = readRtlChain(text);
    int i = 0;
    for (rtx insn = first; insn; insn = NEXT_INSN(insn), ++i)
      if (i == shiftIndex) PATTERN(insn)->marks[0] = marks;
    rtl->firstInsn = first;
    rtl->nextInsnId = n + 1;
    rtx last = first;
    while (last && NEXT_INSN(last)) last = NEXT_INSN(last);
    rtl->lastInsn = last;
    return first;
  }
  static std::vector<std::string> patterns(rtx first) {
    std::vector<std::string> out;
    // Without the memory attributes the reader gave the mems.
    for (rtx insn = first; insn; insn = NEXT_INSN(insn)) {
      std::string text = rtlText(PATTERN(insn));
      for (size_t at; (at = text.find(" [")) != std::string::npos;) text.erase(at, text.find(']', at) + 1 - at);
      out.push_back(text);
    }
    return out;
  }
  static bool marksLeft(rtx first) {
    for (rtx insn = first; insn; insn = NEXT_INSN(insn))
      if (PATTERN(insn)->marks[0] & 7) return true;
    return false;
  }
  // The four blocks with the access's text at offset k given by `access`.
  static std::vector<std::string> blocks(const std::string& t, const std::string& c, const std::string& q,
                                         const std::function<std::string(int)>& access) {
    std::vector<std::string> out = {"(set " + t + " (and:SI " + q + " ( 12)))"};
    for (int k = 0; k <= 12; k += 4) {
      out.push_back("(set " + c + " (eq:SI " + t + " ( " + std::to_string(k) + ")))");
      out.push_back("(if_nz " + c + ")");
      out.push_back("(set " + q + " (ashiftrt:SI " + q + " ( 4)))");
      out.push_back(access(k));
      out.push_back("(endif)");
    }
    return out;
  }
};

constexpr uint8_t kMarked = 1, kLoad = 2, kSubreg = 4;

TEST_F(IndexedComponents, LoadAndStoreBlocksForEachAccessKind) {
  struct {
    const char* access;
    uint8_t marks;
    std::function<std::string(int)> expected;
  } cases[] = {
      {"(set (reg:SI 101) (mem:SI (plus:SI (reg:SI 100) (const_int 16))))", kLoad,
       [](int k) { return "(set (reg:SI 101) (mem:SI (plus:SI (reg:SI 100) ( " + std::to_string(16 + k) + "))))"; }},
      {"(set (mem:SI (plus:SI (reg:SI 100) (const_int 16))) (reg:SI 101))", 0,
       [](int k) { return "(set (mem:SI (plus:SI (reg:SI 100) ( " + std::to_string(16 + k) + "))) (reg:SI 101))"; }},
      {"(set (reg:SI 101) (mem:SI (reg:SI 102)))", kLoad,
       [](int k) { return "(set (reg:SI 101) (mem:SI (plus:SI (reg:SI 100) ( " + std::to_string(k) + "))))"; }},
      {"(set (mem:SI (reg:SI 102)) (reg:SI 101))", 0,
       [](int k) { return "(set (mem:SI (plus:SI (reg:SI 100) ( " + std::to_string(k) + "))) (reg:SI 101))"; }},
      {"(set (reg:SI 101) (subreg:SI (reg:V4SI 103) 8))", kLoad | kSubreg,
       [](int k) { return "(set (reg:SI 101) (subreg:SI (reg:V4SI 103) " + std::to_string(k) + "))"; }},
      {"(set (subreg:SI (reg:V4SI 103) 0) (reg:SI 101))", kSubreg,
       [](int k) { return "(set (subreg:SI (reg:V4SI 103) " + std::to_string(k) + ") (reg:SI 101))"; }},
  };
  for (const auto& c : cases) {
    init_emit();
    rtx first = chain(std::string("(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))") +
                          "(insn 2 " + c.access + ")",
                      kMarked | c.marks);
    ASSERT_NE(first, nullptr);
    rtl_indexed_component_transformation();
    EXPECT_EQ(patterns(fetch_first_insn()), blocks("(reg:SI 24)", "(reg:SI 25)", "(reg:SI 100)", c.expected))
        << c.access;
    EXPECT_FALSE(marksLeft(fetch_first_insn()));
    EXPECT_EQ(rtl->nextPseudo, 26);
  }
}

TEST_F(IndexedComponents, EachMarkedAccessGetsItsOwnPseudosAndBlocks) {
  rtx first = chain(
      "(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))"
      "(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))"
      "(insn 3 (set (reg:SI 104) (reg:SI 101)))"
      "(insn 4 (set (reg:SI 105) (ashiftrt:SI (reg:SI 105) (const_int 4))))"
      "(insn 5 (set (mem:SI (plus:SI (reg:SI 105) (const_int 32))) (reg:SI 104)))",
      kMarked | kLoad);
  PATTERN(NEXT_INSN(NEXT_INSN(NEXT_INSN(first))))->marks[0] = kMarked;
  rtl_indexed_component_transformation();
  const std::vector<std::string> got = patterns(fetch_first_insn());
  ASSERT_EQ(got.size(), 21u + 1 + 21);
  EXPECT_EQ(got[0], "(set (reg:SI 24) (and:SI (reg:SI 100) ( 12)))");
  EXPECT_EQ(got[1], "(set (reg:SI 25) (eq:SI (reg:SI 24) ( 0)))");
  EXPECT_EQ(got[21], "(set (reg:SI 104) (reg:SI 101))");
  EXPECT_EQ(got[22], "(set (reg:SI 26) (and:SI (reg:SI 105) ( 12)))");
  EXPECT_EQ(got[23], "(set (reg:SI 27) (eq:SI (reg:SI 26) ( 0)))");
  EXPECT_EQ(got.back(), "(endif)");
  EXPECT_EQ(got[got.size() - 2], "(set (mem:SI (plus:SI (reg:SI 105) ( 44))) (reg:SI 104))");
  EXPECT_FALSE(marksLeft(fetch_first_insn()));
  // The chain is whole and every insn has its own id.
  std::set<int> ids;
  rtx prev = nullptr;
  for (rtx insn = fetch_first_insn(); insn; prev = insn, insn = NEXT_INSN(insn)) {
    EXPECT_EQ(PREV_INSN(insn), prev);
    EXPECT_TRUE(ids.insert(INSN_UID(insn)).second);
  }
  EXPECT_EQ(prev, fetch_last_insn());
}

TEST_F(IndexedComponents, AChainWithoutMarksIsUnchanged) {
  const char* text =
      "(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))"
      "(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))";
  rtx first = chain(text, 0);
  const std::vector<std::string> before = patterns(first);
  const int32_t pseudos = rtl->nextPseudo;
  rtl_indexed_component_transformation();
  EXPECT_EQ(fetch_first_insn(), first);
  EXPECT_EQ(patterns(fetch_first_insn()), before);
  EXPECT_EQ(rtl->nextPseudo, pseudos);
}

// A marked insn whose neighbours are not the shapes the pass rewrites ends
// the compile; nothing else is rewritten.
TEST_F(IndexedComponents, AccessesOfAnotherShapeFailTheCompile) {
  struct {
    const char* text;
    uint8_t marks;
    const char* line;
  } cases[] = {
      {"(insn 1 (set (reg:SI 100) (lshiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))",
       kMarked | kLoad, ":571"},
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (const_int 64) (const_int 4))))(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))",
       kMarked | kLoad, ":572"},
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))",
       kMarked, ":590"},  // a store mark on a load
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 (set (reg:SI 101) (mem:SI (reg:SI 102))))",
       kMarked | kLoad | kSubreg, ":590"},
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 (use (reg:SI 101)))",
       kMarked | kLoad, ":590"},
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))", kMarked | kLoad, ":590"},
      {"(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 (set (reg:SI 101) (mem:SI (plus:SI (reg:SI 100) (reg:SI 102)))))",
       kMarked | kLoad, ":613"},
  };
  for (const auto& c : cases) {
    init_emit();
    rtx first = chain(c.text, c.marks);
    const std::vector<std::string> before = patterns(first);
    EXPECT_THAT(internalFailure([] { rtl_indexed_component_transformation(); }),
                testing::HasSubstr(std::string("rtl_indexed_component_transformation, at RUZODoruzavi/glslang/fe/sl_Rtl") + c.line))
        << c.text;
    if (std::string(c.line) != ":613") {
      EXPECT_EQ(patterns(first), before) << c.text;
    }
  }
}

// For every byte index, the rewritten chain does one access, at the
// component the index selects.
TEST_F(IndexedComponents, EvaluatedBlocksAccessTheRunTimeComponent) {
  struct {
    const char* access;
    uint8_t marks;
  } cases[] = {
      {"(set (reg:SI 101) (mem:SI (plus:SI (reg:SI 100) (const_int 16))))", kLoad},
      {"(set (mem:SI (plus:SI (reg:SI 100) (const_int 16))) (reg:SI 101))", 0},
      {"(set (reg:SI 101) (mem:SI (reg:SI 102)))", kLoad},
      {"(set (mem:SI (reg:SI 102)) (reg:SI 101))", 0},
      {"(set (reg:SI 101) (subreg:SI (reg:V4SI 103) 0))", kLoad | kSubreg},
      {"(set (subreg:SI (reg:V4SI 103) 0) (reg:SI 101))", kSubreg},
  };
  for (const auto& c : cases) {
    init_emit();
    chain(std::string("(insn 1 (set (reg:SI 100) (ashiftrt:SI (reg:SI 100) (const_int 4))))(insn 2 ") +
              c.access + ")",
          kMarked | c.marks);
    rtl_indexed_component_transformation();
    const bool load = c.marks & kLoad, subreg = c.marks & kSubreg;
    const int64_t cell = std::string(c.access).find("16") != std::string::npos ? 1 : 0;
    for (int64_t index = 0; index < 16; ++index) {
      BlockEvaluator e;
      e.regs[100] = {index, 0, 0, 0};
      e.regs[101] = {-7, 0, 0, 0};
      e.regs[103] = {10, 11, 12, 13};
      for (int64_t m = 0; m < 2; ++m) e.memory[m] = {100 * m + 1, 100 * m + 2, 100 * m + 3, 100 * m + 4};
      const auto memoryBefore = e.memory;
      const Reg4 vectorBefore = e.regs[103];
      e.run(fetch_first_insn());
      ASSERT_EQ(e.error, "") << c.access;
      EXPECT_EQ(e.accesses, 1) << c.access << " index " << index;
      const int component = int(index / 4);
      if (load) {
        const int64_t want = subreg ? vectorBefore[component] : memoryBefore.at(cell)[component];
        EXPECT_EQ(e.regs[101][0], want) << c.access << " index " << index;
      } else {
        Reg4 wantVector = vectorBefore;
        auto wantMemory = memoryBefore;
        (subreg ? wantVector : wantMemory[cell])[component] = -7;
        EXPECT_EQ(e.regs[103], wantVector) << c.access << " index " << index;
        EXPECT_EQ(e.memory, wantMemory) << c.access << " index " << index;
      }
    }
  }
}

}  // namespace
}  // namespace qmtest
