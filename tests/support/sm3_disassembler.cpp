/*
 * Decodes a token program with decodeSm3 and writes one line of text per decoded unit, framed by
 * the version line and "end". The helpers work on decoded records and the version, not on raw
 * tokens. Operand text grows from the register name outwards: relative index, then swizzle or
 * write mask, with source modifiers wrapped around it. Codes that the name tables lack come out as
 * numbers instead of stopping the listing, so only the decoder can make it fail.
 */
#include "sm3_disassembler.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "sm3_decode.h"

namespace qmtest {
namespace {

constexpr char kComponents[] = "xyzw";

// Formats with one or two unsigned conversions. With one, the spare b is passed anyway and
// snprintf ignores it. The text has to fit in 63 characters, or it is cut.
std::string format(const char* fmt, uint32_t a, uint32_t b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// The letters of a register kind that numbers its registers; nullptr for
// the kinds with names of their own.
const char* regPrefix(uint32_t type, const Sm3Version& v) {
  switch (type) {
    case kSm3RegTemp: return "r";
    case kSm3RegInput: return "v";
    case kSm3RegConst: return "c";
    case kSm3RegAddr: return v.pixel ? "t" : "a";
    case kSm3RegAttr: return "oD";
    // One register type has two spellings: vertex programs from major version 3 on print o1 where
    // others print oT1.
    case kSm3RegTexOut: return !v.pixel && v.major >= 3 ? "o" : "oT";
    case kSm3RegConstInt: return "i";
    case kSm3RegColorOut: return "oC";
    case kSm3RegSampler: return "s";
    case kSm3RegConstBool: return "b";
    case kSm3RegLabel: return "l";
    case kSm3RegPredicate: return "p";
    case kSm3RegGenericOut: return "oG";
    case kSm3RegGenericIn: return "vG";
    default: return nullptr;
  }
}

// Tries the numbered kinds first, then the kinds with fixed names. Whatever neither knows keeps
// both numbers: type 17 with number 2 gives "reg17_2".
std::string regName(uint32_t type, uint32_t number, const Sm3Version& v) {
  if (const char* p = regPrefix(type, v)) return p + std::to_string(number);
  switch (type) {
    case kSm3RegRast: {
      static const char* const names[] = {"oPos", "oFog", "oPts"};
      if (number < 3) return names[number];
      return number == 15 ? "o15" : "oRast" + std::to_string(number);
    }
    case kSm3RegDepthOut: return "oDepth";
    case kSm3RegLoop: return "aL";
    case kSm3RegMisc:
      if (number == 0) return "vPos";
      if (number == 1) return "vFace";
      break;
    default: break;
  }
  return format("reg%u_%u", type, number);
}

// The loop register is written without a component; others get one, as in "a0.x". The component
// indexes kComponents directly, so it must be 0-3.
std::string relText(const Sm3RelAddr& r, const Sm3Version& v) {
  if (r.type == kSm3RegLoop) return "aL";
  return regName(r.type, r.number, v) + "." + kComponents[r.component];
}

std::string operandReg(uint32_t type, uint32_t number, bool relative, const Sm3RelAddr& rel,
                       const Sm3Version& v) {
  if (!relative) return regName(type, number, v);
  // For numbered kinds the number becomes the offset inside the brackets, "c[a0.x + 5]". Named
  // kinds have no number to add, so the brackets hold the address register alone.
  if (const char* p = regPrefix(type, v))
    return std::string(p) + "[" + relText(rel, v) + " + " + std::to_string(number) + "]";
  return regName(type, number, v) + "[" + relText(rel, v) + "]";
}

std::string swizzleText(uint32_t swizzle) {
  // 0xE4 selects x, y, z, w in order, which is written as no swizzle at all.
  if (swizzle == 0xE4) return "";
  std::string s = ".";
  const uint32_t x = swizzle & 3;
  // Multiplying by 0x55 repeats a 2-bit selector in all four places: x = 2 gives 0xAA, printed as
  // ".z" and not ".zzzz".
  if (swizzle == x * 0x55) return s + kComponents[x];
  for (int c = 0; c < 4; ++c) s += kComponents[(swizzle >> (2 * c)) & 3];
  return s;
}

std::string sourceText(const Sm3Source& s, const Sm3Version& v) {
  struct Modifier {
    const char* prefix;
    const char* suffix;
  };
  // Indexed by the 4-bit modifier. The suffix goes after the swizzle, so modifier 12 on r0 with
  // swizzle 0 gives "-r0.x_abs".
  static constexpr Modifier kModifiers[16] = {
      {"", ""},      {"-", ""},      {"", "_bias"}, {"-", "_bias"},  {"", "_bx2"},  {"-", "_bx2"},
      {"1-", ""},    {"", "_x2"},    {"-", "_x2"},  {"", "_dz"},     {"", "_dw"},   {"", "_abs"},
      {"-", "_abs"}, {"!", ""},      {"", "_mod14"}, {"", "_mod15"},
  };
  const Modifier& m = kModifiers[s.modifier & 0xF];
  return m.prefix + operandReg(s.type, s.number, s.relative, s.rel, v) + swizzleText(s.swizzle) +
         m.suffix;
}

std::string destText(const Sm3Dest& d, const Sm3Version& v) {
  std::string s = operandReg(d.type, d.number, d.relative, d.rel, v);
  if (d.mask != 0xF) {
    s += '.';
    for (int c = 0; c < 4; ++c)
      if (d.mask & (1u << c)) s += kComponents[c];
  }
  return s;
}

std::string destSuffix(const Sm3Dest& d) {
  std::string s;
  // The shift is a 4-bit two's complement power of two: 1 is times 2, while 15 stands for -1 and
  // so divides by 2, and 13 for -3, dividing by 8.
  switch (d.shift) {
    case 0: break;
    case 1: s = "_x2"; break;
    case 2: s = "_x4"; break;
    case 3: s = "_x8"; break;
    case 13: s = "_d8"; break;
    case 14: s = "_d4"; break;
    case 15: s = "_d2"; break;
    default: s = format("_shift%u", d.shift); break;
  }
  if (d.modifier & 1) s += "_sat";
  if (d.modifier & 2) s += "_pp";
  if (d.modifier & 4) s += "_centroid";
  if (d.modifier & 8) s += "_mod8";
  return s;
}

std::string comparison(uint32_t control) {
  static const char* const names[] = {nullptr, "gt", "eq", "ge", "lt", "ne", "le"};
  // The range test comes first because entry 0 is null; control 0 prints as "cmp0".
  return control >= 1 && control <= 6 ? names[control] : format("cmp%u", control);
}

std::string dclText(const Sm3Unit& u, const Sm3Version& v) {
  std::string m = "dcl";
  if (u.dest.type == kSm3RegSampler) {
    static const char* const types[] = {nullptr, "1d", "2d", "cube", "volume", "rect"};
    // The texture type sits in bits 27-30; the mask drops bit 31, which is set in every parameter
    // token. 0x90000000 shifts to 18 and masks to 2, "_2d".
    const uint32_t t = (u.usage >> 27) & 0xF;
    m += t >= 1 && t <= 5 ? std::string("_") + types[t] : format("_textype%u", t);
  } else if (!v.pixel || v.major >= 3) {
    static const char* const usages[] = {
        "position", "blendweight", "blendindices", "normal",    "psize",
        "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
        "color",    "fog",         "depth",        "sample"};
    const uint32_t usage = u.usage & 0x1F, index = (u.usage >> 16) & 0xF;
    m += usage < 14 ? std::string("_") + usages[usage] : format("_usage%u", usage);
    // texcoord and color show their index even when it is 0; other usages do so from 1 on, giving
    // "position" but "position1".
    if (usage == 5 || usage == 10 || index != 0) m += std::to_string(index);
  }
  return m + destSuffix(u.dest) + " " + destText(u.dest, v);
}

std::string floatText(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  char buf[32];
  // %g keeps six significant digits, so 0x3f800000 prints as "1" and constants that agree to six
  // digits print alike.
  std::snprintf(buf, sizeof buf, "%g", double(f));
  return buf;
}

std::string instructionText(const Sm3Unit& u, const Sm3Version& v) {
  // Declarations and constant definitions return early, as their data lies in usage and literals,
  // not in sources.
  if (u.opcode == kSm3OpDcl) return dclText(u, v);
  const std::string dest = destText(u.dest, v);
  if (u.opcode == kSm3OpDef)
    return "def " + dest + ", " + floatText(u.literals[0]) + ", " + floatText(u.literals[1]) +
           ", " + floatText(u.literals[2]) + ", " + floatText(u.literals[3]);
  if (u.opcode == kSm3OpDefi) {
    std::string s = "defi " + dest;
    for (uint32_t w : u.literals) s += ", " + std::to_string(int32_t(w));
    return s;
  }
  if (u.opcode == kSm3OpDefb) return "defb " + dest + (u.literals[0] ? ", true" : ", false");

  // Used without a null test, relying on decodeSm3 to refuse opcodes that have no row.
  const Sm3OpInfo* info = sm3OpInfo(u.opcode);
  std::string m = info->name ? info->name : format("op%02x", u.opcode);
  // Control picks the mnemonic here. For tex from major version 2 on, 1 gives texldp and 2 texldb;
  // below that the row's own name stays.
  if (u.opcode == kSm3OpIfc || u.opcode == kSm3OpBreakc || u.opcode == kSm3OpSetp)
    m += "_" + comparison(u.control);
  else if (u.opcode == kSm3OpTex && v.major >= 2)
    m = u.control == 1 ? "texldp" : u.control == 2 ? "texldb" : "texld";
  if (u.hasDest) m += destSuffix(u.dest);

  std::string s;
  if (u.predicated)
    s = std::string("(") + ((u.predicate.modifier & 0xD) ? "!" : "") +
        regName(u.predicate.type, u.predicate.number, v) + swizzleText(u.predicate.swizzle) +
        ") ";
  if (u.coissue) s += "+";
  s += m;

  std::vector<std::string> operands;
  if (u.hasDest) operands.push_back(dest);
  for (const Sm3Source& src : u.sources) operands.push_back(sourceText(src, v));
  if (u.opcode == kSm3OpSwz) {
    // The selector word replaces the source's swizzle; selectors outside
    // x-w are shown as the raw word.
    const uint32_t w = u.literals[0];
    // The word holds one selector per byte. The mask is zero just when all four are 0-3, so they
    // fit a 2-bit swizzle.
    if ((w & 0xFCFCFCFCu) == 0) {
      Sm3Source src = u.sources[0];
      // Packs the low two bits of each byte together: 0x03020100 becomes 0xE4. The result replaces
      // the last operand, which must therefore be source 0.
      src.swizzle = (w & 3) | ((w >> 8) & 3) << 2 | ((w >> 16) & 3) << 4 | ((w >> 24) & 3) << 6;
      operands.back() = sourceText(src, v);
    } else {
      operands.push_back(format("0x%08x", w));
    }
  }
  for (size_t i = 0; i < operands.size(); ++i) s += (i ? ", " : " ") + operands[i];
  return s;
}

}  // namespace

bool disassembleSm3(const uint32_t* tokens, size_t count, std::string* text, std::string* error) {
  Sm3Version v;
  std::vector<Sm3Unit> units;
  // On failure *text keeps its old content, as it is assigned only after the whole program is
  // rendered.
  if (!decodeSm3(tokens, count, &v, &units, error)) return false;
  std::string out = format(v.pixel ? "ps_%u_%u" : "vs_%u_%u", v.major, v.minor);
  for (const Sm3Unit& u : units) {
    out += '\n';
    switch (u.kind) {
      case Sm3UnitKind::Comment: out += format("// comment %u words", u.commentWords); break;
      case Sm3UnitKind::Phase: out += "phase"; break;
      case Sm3UnitKind::Instruction: out += instructionText(u, v); break;
    }
  }
  *text = out + "\nend";
  return true;
}

}  // namespace qmtest
