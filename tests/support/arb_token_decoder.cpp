/*
 * Turns a stream of 32-bit shader tokens into text by walking it one instruction at a time. Each
 * head token gives an opcode and an operand count; decode checks that the operands fit, steps past
 * them and then formats them through the small helpers, which unpack bit fields and keep no state.
 * Operands are read in a fixed order: destination, predicate, sources. The first malformed
 * instruction ends the walk, and the lines gathered before it are still returned.
 */
#include "arb_token_decoder.h"

#include <cstdio>
#include <cstring>

namespace arbtok {
namespace {

// Null marks an opcode as unknown, which decode reports. The end, def and dcl opcodes are absent
// because decode handles them before asking for a name.
const char* opName(uint32_t op) {
  switch (op) {
    case 1: return "mov"; case 2: return "add"; case 3: return "sub"; case 4: return "mad";
    case 5: return "mul"; case 6: return "rcp"; case 7: return "rsq"; case 8: return "dp3";
    case 9: return "dp4"; case 10: return "min"; case 11: return "max"; case 12: return "slt12";
    case 13: return "sge"; case 14: return "ex2"; case 15: return "lg2"; case 17: return "dst";
    case 18: return "lrp"; case 19: return "frc"; case 32: return "pow"; case 33: return "xpd";
    case 35: return "abs"; case 37: return "scs"; case 40: return "if"; case 42: return "else";
    case 43: return "endif"; case 65: return "kil"; case 66: return "tex"; case 78: return "exp";
    case 79: return "log"; case 88: return "cmp"; case 101: return "arl"; case 102: return "dph";
    case 103: return "flr"; case 104: return "swz"; case 105: return "sin"; case 106: return "cos";
    case 107: return "slt"; case 108: return "texc"; case 109: return "lit"; case 116: return "sne";
    case 117: return "sgt";
    default: return nullptr;
  }
}

// The type is split: its low three bits are at 28-30 and its high two at 11-12. For 0x80000800
// that gives 0 | 1 << 3 = 8, which reg prints as oC0.
uint32_t typeOf(uint32_t t) { return (t >> 28 & 7) | (t >> 11 & 3) << 3; }

std::string reg(uint32_t t) {
  // Entries 22 to 31 have no initializer and so are null, which prints as "t?".
  static const char* const kNames[32] = {"r", "v", "c", "a", "o", "oD", "oT", "t7", "oC", "oDepth", "s",
                                         "t11", "t12", "t13", "t14", "t15", "t16", "vPos", "t18", "p",
                                         "oFog", "vFog"};
  const uint32_t type = typeOf(t);
  const char* n = type < 32 && kNames[type] ? kNames[type] : "t?";
  return std::string(n) + std::to_string(t & 0x7FF);
}

std::string mask(uint32_t m) {
  std::string s;
  for (int c = 0; c < 4; ++c)
    if (m >> c & 1) s += "xyzw"[c];
  return s;
}

// Two bits per component, lowest pair first: 0xE4 gives xyzw and 0x1B gives wzyx.
std::string swizzle(uint32_t sel) {
  std::string s;
  for (int c = 0; c < 4; ++c) s += "xyzw"[sel >> (2 * c) & 3];
  return s;
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

}  // namespace

std::vector<std::string> decode(const uint32_t* t, size_t n) {
  std::vector<std::string> out;
  // Index 0 is the version token. A count of 0 or 1 skips the loop and ends as "bad: no end".
  size_t i = 1;
  while (i < n) {
    const uint32_t head = t[i];
    const uint32_t op = head & 0xFFFF;
    if (op == 0xFFFF) {
      out.push_back("end");
      if (i + 1 != n) out.push_back("bad: tokens after end");
      return out;
    }
    const uint32_t length = head >> 24 & 15;
    // The last operand, at i + length, must lie inside the array: with i = 1 and length = 3, n has
    // to be at least 5. Any of the top three bits set also rejects the head.
    if (head >> 29 || i + length >= n + 0 || i + 1 + length > n) {
      out.push_back("bad instruction " + hex(head));
      return out;
    }
    const uint32_t* p = t + i + 1;
    // Advanced before formatting, so the continue statements below land on the next head.
    i += 1 + length;
    if (op == 81) {  // def
      // The comma expression adds the line, then returns out. The length test must precede the
      // fixed reads of p.
      if (length != 5) return out.push_back("bad def"), out;
      out.push_back("def " + reg(p[0]) + " " + hex(p[1]) + " " + hex(p[2]) + " " + hex(p[3]) + " " + hex(p[4]));
      continue;
    }
    if (op == 31) {  // dcl
      if (length != 2) return out.push_back("bad dcl"), out;
      out.push_back("dcl " + hex(p[0]) + " " + reg(p[1]) + "." + mask(p[1] >> 16 & 15));
      continue;
    }
    const char* name = opName(op);
    if (!name) return out.push_back("bad opcode " + std::to_string(op)), out;
    std::string line = name;
    const uint32_t controls = head >> 16 & 0xFF;
    if (controls) line += "_c" + std::to_string(controls);
    // Shared cursor: each operand kind starts where the previous one stopped.
    uint32_t k = 0;
    std::string sep = " ";
    const bool hasDst = op != 40 && op != 42 && op != 43;
    if (hasDst && k < length) {
      const uint32_t d = p[k++];
      if (!(d >> 31)) return out.push_back("bad destination " + hex(d)), out;
      line += sep + reg(d) + "." + mask(d >> 16 & 15);
      if (d >> 20 & 15) line += "_sat";
      sep = ", ";
    }
    if (head >> 28 & 1) {
      if (k >= length) return out.push_back("bad predicate"), out;
      const uint32_t q = p[k++];
      line += std::string(" (") + ((q >> 24 & 15) ? "-" : "") + "p" + std::to_string(q & 0x7FF) + "." +
              swizzle(q >> 16 & 0xFF) + ")";
    }
    const uint32_t end = op == 104 ? length - 1 : length;
    while (k < end) {
      const uint32_t s = p[k++];
      if (!(s >> 31)) return out.push_back("bad source " + hex(s)), out;
      std::string text = (s >> 24 & 15) ? "-" : "";
      // A relative source takes a second token for its address register, so c5 indexed by a0.x
      // prints as c[a0.x+5] before its swizzle.
      if (s >> 13 & 1) {
        if (k >= end) return out.push_back("bad relative"), out;
        const uint32_t ad = p[k++];
        text += reg(s).substr(0, 1) + "[" + reg(ad) + "." + "xyzw"[ad >> 16 & 3] + "+" +
                std::to_string(s & 0x7FF) + "]";
      } else {
        text += reg(s);
      }
      text += "." + swizzle(s >> 16 & 0xFF);
      line += sep + text;
      sep = ", ";
    }
    if (op == 104) line += " swz=" + hex(p[length - 1]);
    out.push_back(line);
  }
  out.push_back("bad: no end");
  return out;
}

}  // namespace arbtok
