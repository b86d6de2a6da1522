// A check that a token program reads into IL that agrees, instruction by
// instruction, with the test-support SM1-3 decoder: opcode, control,
// destination, and each source's register, swizzle, modifier and relative
// address; and that the IL lister's line of every record says what the
// test-support disassembler says of its instruction. Used by the generator
// tests of the back end and the device layer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/listers.h"
#include "sm3_decode.h"
#include "sm3_disassembler.h"

namespace readtest {

// ---- the two texts in one form -----------------------------------------------------------
//
// The lister and the disassembler are two independent writers of the same
// assembly; where they spell the same thing differently, both lines are
// brought to one form before they are compared:
// - component letters: the lister names pixel-program masks and swizzles
//   r-g-b-a, the disassembler always x-y-z-w; r-g-b-a after a "." become
//   x-y-z-w;
// - dcl usage index 0: the lister always writes the index ("dcl_position0"),
//   the disassembler only for texcoord and color; an index 0 after the usage
//   name is dropped from both;
// - relative addresses: "c[a0.x + 3]" against "c[a0.x+3]", and the
//   disassembler's "+ 0" where the lister writes none; the spaces and a
//   zero offset are dropped;
// - source modifier suffixes: the disassembler writes them after the
//   swizzle ("r0.x_bx2"), the lister before it ("r0_bx2.x"); the
//   disassembler's are moved before the swizzle;
// - predicates: the disassembler writes the predicate's swizzle and a blank
//   ("(!p0.x) mov"), the lister the mask of components that swizzle reads
//   ("(!p0.x)mov", "(p0.xyzw)" for the identity); the disassembler's is
//   turned into that mask;
// - def values: "%g" against five fixed decimals; the numbers are compared
//   as numbers (to the lister's five decimals), not as text;
// - the loop register as an address: the disassembler writes "aL", the
//   lister the address operand with its component ("aL.x"); ".x" is dropped;
// - rasteriser outputs past oPts: the lister writes no name for them, the
//   disassembler "o15" or "oRast<n>"; the disassembler's name is dropped;
// - private opcode 0x6d: "lit" in the back end's opcode table, "lit2" in
//   the disassembler's;
// - ps_1_x tex and texcoord with a source: the disassembler keeps the row
//   names, the lister writes texld and texcrd;
// - colour outputs (oD): the reader forces saturation on them, which the
//   token does not say; "_sat" is added to the disassembler's mnemonic.
namespace listing {

inline bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// r-g-b-a letters after a "." become x-y-z-w.
inline std::string xyzwLetters(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '.') continue;
    for (size_t j = i + 1; j < s.size() && (isLetter(s[j]) || s[j] == '-'); ++j) {
      switch (s[j]) {
        case 'r': s[j] = 'x'; break;
        case 'g': s[j] = 'y'; break;
        case 'b': s[j] = 'z'; break;
        case 'a': s[j] = 'w'; break;
        default: break;
      }
    }
  }
  return s;
}

// "dcl_<usage>0 " becomes "dcl_<usage> ".
inline std::string dropUsageIndexZero(std::string s) {
  if (s.rfind("dcl_", 0) != 0) return s;
  size_t j = 4;
  while (j < s.size() && isLetter(s[j])) ++j;
  if (j + 1 < s.size() && s[j] == '0' && s[j + 1] == ' ') s.erase(j, 1);
  return s;
}

// "(p0.swizzle) " becomes "(p0.mask)" at the start of a disassembler line.
inline std::string predicateAsMask(std::string s) {
  if (s.empty() || s[0] != '(') return s;
  const size_t close = s.find(')');
  const size_t dot = s.find('.');
  if (close == std::string::npos) return s;
  uint32_t mask = 0xF;
  if (dot != std::string::npos && dot < close) {
    mask = 0;
    for (size_t i = dot + 1; i < close; ++i) mask |= 1u << (std::string("xyzw").find(s[i]) & 3);
  }
  std::string name = ".";
  for (uint32_t c = 0; c < 4; ++c)
    if (mask & (1u << c)) name += "xyzw"[c];
  const size_t nameStart = dot != std::string::npos && dot < close ? dot : close;
  std::string out = s.substr(0, nameStart) + name + ")";
  size_t rest = close + 1;
  if (rest < s.size() && s[rest] == ' ') ++rest;
  return out + s.substr(rest);
}

// "reg.swizzle_suffix" becomes "reg_suffix.swizzle".
inline std::string suffixBeforeSwizzle(std::string s) {
  static const char* const kSuffixes[] = {"_bias", "_bx2", "_x2", "_dz", "_dw", "_abs"};
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '.') continue;
    size_t j = i + 1;
    while (j < s.size() && isLetter(s[j]) && s[j] != '_') ++j;
    if (j == i + 1 || j >= s.size() || s[j] != '_') continue;
    for (const char* suffix : kSuffixes) {
      const std::string x(suffix);
      if (s.compare(j, x.size(), x) != 0) continue;
      const size_t end = j + x.size();
      if (end < s.size() && s[end] != ',' && s[end] != ' ') continue;
      const std::string swizzle = s.substr(i, j - i);
      s.replace(i, end - i, x + swizzle);
      i += x.size() + swizzle.size() - 1;
      break;
    }
  }
  return s;
}

inline std::string fromLister(const std::string& line, bool pixel) {
  return replaceAll(dropUsageIndexZero(pixel ? xyzwLetters(line) : line), "[aL.x", "[aL");
}

// The mnemonic of a normalised line starts after the predicate and the
// co-issue mark and ends at the first blank.
inline size_t mnemonicStart(const std::string& s) {
  size_t at = s.empty() || s[0] != '(' ? 0 : s.find(')') + 1;
  if (at < s.size() && s[at] == '+') ++at;
  return at;
}

inline std::string fromDisassembler(const std::string& line, const qmtest::Sm3Unit& u,
                                    const qmtest::Sm3Version& v) {
  std::string s = replaceAll(replaceAll(line, " + ", "+"), "+0]", "]");
  s = dropUsageIndexZero(suffixBeforeSwizzle(predicateAsMask(s)));
  const size_t start = mnemonicStart(s);
  size_t blank = s.find(' ', start);
  if (blank == std::string::npos) blank = s.size();
  std::string mnemonic = s.substr(start, blank - start), rest = s.substr(blank);
  if (u.hasDest && u.dest.type == qmtest::kSm3RegRast && u.dest.number > 2) {
    const size_t name = rest.find_first_not_of(' ');
    const size_t end = rest.find_first_of(",.", name);
    if (name != std::string::npos) rest.erase(name, end == std::string::npos ? end : end - name);
  }
  const bool withSource = !u.sources.empty();
  if (u.opcode == 0x6d && mnemonic.rfind("lit2", 0) == 0) mnemonic.erase(3, 1);
  if (v.major < 2 && withSource && mnemonic.rfind("texcoord", 0) == 0)
    mnemonic.replace(0, 8, "texcrd");
  else if (v.major < 2 && withSource && u.opcode == qmtest::kSm3OpTex && mnemonic.rfind("tex", 0) == 0)
    mnemonic.replace(0, 3, "texld");
  if (u.hasDest && u.dest.type == qmtest::kSm3RegAttr && !(u.dest.modifier & 1)) {
    size_t at = mnemonic.find("_pp");
    if (at == std::string::npos) at = mnemonic.find("_centroid");
    mnemonic.insert(at == std::string::npos ? mnemonic.size() : at, "_sat");
  }
  return s.substr(0, start) + mnemonic + rest;
}

// The fields of "a, b, c" after the first blank.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return out;
  size_t at = blank + 1;
  for (size_t comma; (comma = line.find(", ", at)) != std::string::npos; at = comma + 2)
    out.push_back(line.substr(at, comma - at));
  out.push_back(line.substr(at));
  return out;
}

// Compares the normalised lines; def values as numbers.
inline void expectSameLine(const std::string& listed, const std::string& disassembled) {
  if (listed.rfind("def ", 0) != 0 || disassembled.rfind("def ", 0) != 0) {
    EXPECT_EQ(listed, disassembled);
    return;
  }
  const std::vector<std::string> a = fields(listed), b = fields(disassembled);
  ASSERT_EQ(a.size(), 5u) << listed;
  ASSERT_EQ(b.size(), 5u) << disassembled;
  EXPECT_EQ(a[0], b[0]) << listed << " | " << disassembled;
  for (size_t i = 1; i < 5; ++i) {
    const double x = std::strtod(a[i].c_str(), nullptr), y = std::strtod(b[i].c_str(), nullptr);
    EXPECT_NEAR(x, y, 6e-6 * std::fmax(1.0, std::fabs(y))) << listed << " | " << disassembled;
  }
}

}  // namespace listing

// The records of a read, with co-issue carries folded back: a co-issued pair
// that reads the first one's register reads as three records (the first
// writing a temporary, the second, and a mov of the temporary into the
// register); the mov's destination goes back onto the first record. The
// temporary is one the reader allocated (an id past the 11-bit register
// numbers of the tokens), so that a mov of the program's own that follows a
// co-issued pair and reads the first one's register is not taken for a carry.
inline std::vector<ScIlInstruction> foldedRecords(const TokenRead& t) {
  std::vector<ScIlInstruction> il;
  for (ScIlInstruction* r : t.list()) {
    const bool carry = r->opcode == kScIl3Mov && r->prev && (r->prev->modeBits & kScModeCoIssue) &&
                       r->prev->prev && r->slot[0].type == 0 && r->slot[0].index > 0x7FF &&
                       r->slot[0].index == r->prev->prev->dst[0].index && il.size() >= 2;
    if (!carry) {
      il.push_back(*r);
      continue;
    }
    ScIlDestOperand& d = il[il.size() - 2].dst[0];
    const uint32_t resultFlags = d.resultFlags, shift = d.shift;
    d = r->dst[0];
    d.resultFlags = resultFlags;
    d.shift = shift;
  }
  return il;
}

// Reads `words` and compares the IL list with the decoder's units, and each
// record's listing with the disassembler's line of its instruction.
inline void expectReadAgrees(const std::vector<uint32_t>& words, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(words.empty());
  qmtest::Sm3Version version;
  std::vector<qmtest::Sm3Unit> units;
  std::string error;
  ASSERT_TRUE(qmtest::decodeSm3(words.data(), words.size(), &version, &units, &error)) << error;
  std::string text;
  ASSERT_TRUE(qmtest::disassembleSm3(words.data(), words.size(), &text, &error)) << error;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; at <= text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
  }
  // The version line, a line per unit, "end".
  ASSERT_EQ(lines.size(), units.size() + 2);
  std::vector<const qmtest::Sm3Unit*> instructions;
  std::vector<std::string> instructionLines;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].kind != qmtest::Sm3UnitKind::Instruction) continue;
    instructions.push_back(&units[i]);
    instructionLines.push_back(lines[i + 1]);
  }

  readtest::TokenRead t;
  ASSERT_EQ(t.read(words), kScOk);
  const std::vector<ScIlInstruction> il = foldedRecords(t);
  ASSERT_EQ(il.size(), instructions.size());
  for (size_t i = 0; i < il.size(); ++i) {
    const qmtest::Sm3Unit& u = *instructions[i];
    const ScIlInstruction& r = il[i];
    SCOPED_TRACE("instruction " + std::to_string(i) + ": " + instructionLines[i]);
    char listed[1024];
    scListIlInstruction(&r, listed, sizeof listed, t.state->versionWord);
    listing::expectSameLine(listing::fromLister(listed, version.pixel),
                            listing::fromDisassembler(instructionLines[i], u, version));
    EXPECT_EQ(r.opcode, u.opcode);
    EXPECT_EQ(r.control, u.control);
    EXPECT_EQ(r.predicated(), u.predicated);
    EXPECT_EQ(r.hasDest(), u.hasDest);
    if (u.hasDest && r.hasDest()) {
      EXPECT_EQ(r.dst[0].type, u.dest.type);
      EXPECT_EQ(r.dst[0].index & 0x7FF, u.dest.number);
      EXPECT_EQ(r.dst[0].writeMask, u.dest.mask);
      EXPECT_EQ(r.dst[0].shift, u.dest.shift);
      EXPECT_EQ(r.dst[0].relative != 0, u.dest.relative);
    }
    if (u.opcode == qmtest::kSm3OpDcl) {
      EXPECT_EQ(r.slot[0].imm[0], u.usage);
    }
    if (u.opcode == qmtest::kSm3OpDef || u.opcode == qmtest::kSm3OpDefi) {
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(r.slot[0].imm[c], u.literals[c]);
    }
    uint32_t present = 0;
    for (uint32_t s = 0; s < kScIlSources; ++s) present += r.hasSource(s) ? 1 : 0;
    ASSERT_EQ(present, u.sources.size());
    for (size_t s = 0; s < u.sources.size(); ++s) {
      const ScIlOperand& o = r.slot[s];
      const qmtest::Sm3Source& e = u.sources[s];
      EXPECT_EQ(o.type, e.type) << "source " << s;
      EXPECT_EQ(o.index & 0x7FF, e.number) << "source " << s;
      EXPECT_EQ(o.modifier, e.modifier) << "source " << s;
      if (u.opcode != qmtest::kSm3OpSwz) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(o.swizzle[c], e.selector(c)) << "source " << s;
      }
      EXPECT_EQ((o.flags & kScIlOperandIndexRelative) != 0, e.relative) << "source " << s;
      if (e.relative) {
        const ScIlOperand& a = r.slot[scIlIndexAddressSlot(uint32_t(s))];
        EXPECT_EQ(a.type, e.rel.type);
        EXPECT_EQ(a.index, e.rel.number);
        EXPECT_EQ(a.swizzle[0], e.rel.component);
      }
    }
  }
}

}  // namespace readtest
