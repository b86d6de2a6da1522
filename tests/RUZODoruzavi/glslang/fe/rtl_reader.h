// Test-only: reads the RTL printer's text (simple or full form) back into
// rtx objects, resolving shared constants and registers through the RTL
// core, and prints rtx objects as text for readable comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/print_rtl.h"
#include "fe/thread_record.h"

namespace qmtest {

// Parses printed rtx text by recursive descent over one string and one cursor, and offers helpers
// that turn rtx objects back into text. read() handles the parenthesis, code, flags and mode, then
// picks a branch by code; readGeneric() walks the format string of the remaining codes and calls
// read() and readVector() for nested operands. Failures do not throw: fail() records a message,
// loops stop on it, and the public entry points turn it into a null result. Since a half-built rtx
// can travel up after a failure, callers must look at error() before using anything. One reader
// serves one text, because the cursor never goes back.
class RtlReader {
 public:
  explicit RtlReader(const std::string& text) : s_(text) {}

  // One rtx; null and an error for text it cannot read.
  rtx readOne() {
    // "(nil)" also gives null but leaves error() empty, so null alone does not prove a failure.
    rtx x = read();
    skipSpace();
    if (pos_ != s_.size() && error_.empty()) fail("text after the rtx");
    return error_.empty() ? x : nullptr;
  }

  // A chain of insn-level objects, linked in order.
  rtx readChain() {
    std::vector<rtx> objects;
    skipSpace();
    while (pos_ < s_.size() && error_.empty()) {
      objects.push_back(read());
      skipSpace();
    }
    // Links are set only after the whole text is read, since each object needs its successor. The
    // first gets a null PREV_INSN and the last a null NEXT_INSN. Blank text gives null with no
    // error.
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i] || !is_insn_level(objects[i])) {
        fail("not an insn-level object");
        return nullptr;
      }
      PREV_INSN(objects[i]) = i ? objects[i - 1] : nullptr;
      NEXT_INSN(objects[i]) = i + 1 < objects.size() ? objects[i + 1] : nullptr;
    }
    return error_.empty() && !objects.empty() ? objects[0] : nullptr;
  }

  const std::string& error() const { return error_; }

 private:
  void fail(const std::string& why) {
    // Only the first failure is kept, because later ones tend to follow from it. The position is
    // where the cursor stands, usually just past the offending word.
    if (error_.empty()) error_ = why + " at " + std::to_string(pos_) + ": " + s_.substr(pos_, 20);
  }
  void skipSpace() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool peek(char c) {
    // Whitespace is consumed even when the character does not match, so peek() and a failed take()
    // may still move the cursor.
    skipSpace();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  std::string word() {
    skipSpace();
    size_t start = pos_;
    // Stops before a delimiter without consuming it, so "plus:SI" yields "plus" and leaves ":SI".
    // The result is empty when the cursor already stands on a delimiter.
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
           std::strchr("()[]:/\"", s_[pos_]) == nullptr)
      ++pos_;
    return s_.substr(start, pos_ - start);
  }
  int64_t number() {
    std::string w = word();
    char* end = nullptr;
    // Base 0 accepts decimal, "0x10" as 16 and a leading zero as octal. Leftover characters, as in
    // "4x", are an error.
    const long long v = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || *end) fail("a number expected");
    return v;
  }
  // Skips a bracketed group ("[0x4]", "[0 S4 A8]").
  void skipBracket() {
    if (!take('[')) return;
    while (pos_ < s_.size() && s_[pos_] != ']') ++pos_;
    if (pos_ < s_.size()) ++pos_;
  }
  // A quoted string in parentheses, or "" for none.
  const char* string() {
    skipSpace();
    // The bare pair of quotes stands for a null string pointer and has no parentheses, so it must
    // be tested before take('(').
    if (s_.compare(pos_, 2, "\"\"") == 0) {
      pos_ += 2;
      return nullptr;
    }
    if (!take('(') || !take('"')) {
      fail("a string expected");
      return nullptr;
    }
    size_t end = s_.find('"', pos_);
    std::string text = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    take(')');
    return pool_string_copy(text.c_str(), -1);
  }

  static int codeNamed(const std::string& name) {
    for (int c = 1; c < NUM_RTX_CODE; ++c)
      if (name == GET_RTX_NAME(c)) return c;
    return -1;
  }
  static int modeNamed(const std::string& name) {
    for (int m = 0; m < NUM_MACHINE_MODES; ++m)
      if (name == GET_MODE_NAME(static_cast<machine_mode>(m))) return m;
    return -1;
  }

  rtx resolveReg(machine_mode mode, uint32_t regno) {
    // Existing register objects are tried before a new one is made, so text naming a known
    // register yields the object that other rtl already points to. Each candidate must also match
    // in mode; the same number in another mode falls through to a raw register.
    if (regno <= kLastHardRegister && rtl_hard_reg(regno) && GET_MODE(rtl_hard_reg(regno)) == mode)
      return rtl_hard_reg(regno);
    if (mode == SImode && (regno == 12 || regno == 13 || regno == 15)) return make_hard_reg(mode, regno);
    if (rtx v = rtl_virtual_reg(regno); v && GET_MODE(v) == mode) return v;
    compiler_rtl_band* b = rtl_band();
    if (b && b->regTable && regno < uint32_t(b->nextPseudo) && regno >= kFirstPseudoRegister &&
        b->regTable[regno] && GET_MODE(b->regTable[regno]) == mode)
      return b->regTable[regno];
    return make_raw_reg(mode, regno);
  }

  rtx read() {
    if (!take('(')) {
      fail("'(' expected");
      return nullptr;
    }
    skipSpace();
    // The simple form of a const_int: "( 4)".
    if (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-')) {
      // There is no code name here, so this must be decided before word() is used to look one up.
      rtx c = get_const_int(number());
      if (!take(')')) fail("')' expected");
      return c;
    }
    const std::string name = word();
    if (name == "nil") {
      take(')');
      return nullptr;
    }
    const int code = codeNamed(name);
    if (code < 0) {
      fail("unknown code " + name);
      return nullptr;
    }
    uint8_t flags = 0;
    // Letters accumulate into one mask: "/s/u" sets bits 4 and 2, giving 0x14. A letter not listed
    // sets bit 7.
    while (take('/')) {
      const char f = s_[pos_++];
      const int bit = f == 's' ? 4 : f == 'v' ? 3 : f == 'u' ? 2 : f == 'f' ? 6 : f == 'j' ? 0 : f == 'c' ? 1 : 7;
      flags |= uint8_t(1u << bit);
    }
    int mode = VOIDmode;
    if (take(':')) {
      const std::string m = word();
      // For list nodes the mode slot holds a register note kind, so the name after the colon is
      // looked up among the note names instead of the machine modes.
      if (code == EXPR_LIST || code == INSN_LIST) {
        mode = -1;
        for (int k = 0; k < REG_NOTE_MAX; ++k)
          if (m == reg_note_name[k]) mode = k;
      } else {
        mode = modeNamed(m);
      }
      if (mode < 0) {
        fail("unknown mode " + m);
        return nullptr;
      }
    }
    const auto mm = static_cast<machine_mode>(mode);
    rtx x = nullptr;
    switch (code) {
      case CONST_INT: {
        const int64_t v = number();
        skipBracket();
        x = get_const_int(v);
        break;
      }
      case CONST_DOUBLE: {
        x = new_rtx_of_code(CONST_DOUBLE);
        x->mode = mm;
        for (int i = 0; i < 4; ++i) {
          // Each of the four words may be followed by a bracketed copy, which is skipped. The
          // lookup below then swaps this scratch object for the one the core keeps for the value.
          x->fld[i].rt_wint = number();
          skipBracket();
        }
        // The printed value texts follow for a floating constant.
        while (pos_ < s_.size() && s_[pos_] != ')') ++pos_;
        x = lookup_const_double(x);
        break;
      }
      case REG: {
        const uint32_t regno = static_cast<uint32_t>(number());
        skipSpace();
        // A register name may follow the number. It is dropped, as the number and mode decide the
        // object.
        if (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) word();
        skipBracket();
        x = resolveReg(mm, regno);
        break;
      }
      case PC:
        x = rtl_pc();
        break;
      case CC0:
        x = rtl_cc0();
        break;
      case CONST_VECTOR: {
        rtx_vector v = readVector();
        x = const_vector_from_elements(mm, v);
        break;
      }
      default:
        x = readGeneric(code, mm);
        break;
    }
    if (!x) return nullptr;
    // These codes can yield objects shared by many users, so flags read from one text must not be
    // written into them.
    if (flags && x->code != CONST_INT && x->code != REG && x->code != PC && x->code != CC0) x->flags = flags;
    // Trailing annotations: memory attributes, label uses and kinds, values.
    while (error_.empty() && !take(')')) {
      if (peek('[')) {
        skipBracket();
      } else if (pos_ >= s_.size()) {
        fail("')' expected");
      } else if (word().empty()) {
        // An empty word means the cursor is on a delimiter, and without this step the loop would
        // never advance.
        ++pos_;  // "->" and the like
      }
    }
    return x;
  }

  rtx_vector readVector() {
    std::vector<rtx> elems;
    if (!take('[')) {
      fail("'[' expected");
      return nullptr;
    }
    while (error_.empty() && !take(']')) elems.push_back(read());
    // "[]" gives a vector of length zero, not null; null is returned only when the opening bracket
    // is absent.
    return elems.empty() ? alloc_rtx_vector(0) : copy_rtx_vector_from_array(int(elems.size()), elems.data());
  }

  rtx readGeneric(int code, machine_mode mode) {
    rtx x = new_rtx_of_code(static_cast<rtx_code>(code));
    // Fields whose format letter is not handled below keep this zero, so nothing uninitialised
    // remains in the new object.
    std::memset(x->fld, 0, GET_RTX_LENGTH(code) * sizeof(rtunion));
    x->mode = mode;
    const char* format = GET_RTX_FORMAT(code);
    const bool insn = is_insn_level(x);
    for (int i = 0; format[i] && error_.empty(); ++i) {
      switch (format[i]) {
        case 'e':
          x->fld[i].rt_rtx = read();
          break;
        case 'E':
        case 'V':
          x->fld[i].rt_rtvec = readVector();
          break;
        case 'i':
          // Field 4 of an insn-level object is not taken from the text and stays zero. Reading a
          // number here would eat the next operand.
          if (insn && i == 4) break;
          if (insn && i == 0) {
            x->fld[0].rt_int = int32_t(number());
            // Recorded so that a later label_ref in the same text can be turned into a pointer.
            uids_[x->fld[0].rt_int] = x;
            break;
          }
          x->fld[i].rt_int = int32_t(number());
          break;
        case 'w':
          x->fld[i].rt_wint = number();
          skipBracket();
          break;
        case 's':
        case 'S':
          x->fld[i].rt_str = string();
          break;
        case 'u': {
          if (code == LABEL_REF) {
            const int64_t uid = number();
            // Only objects already read can be found, so a reference to a later label becomes
            // null. count() comes first because indexing a missing key would insert it.
            x->fld[i].rt_rtx = uids_.count(int32_t(uid)) ? uids_[int32_t(uid)] : nullptr;
          } else {
            number();  // chain links are made from the order of the objects
          }
          break;
        }
        default:
          break;
      }
    }
    return x;
  }

  std::string s_;
  size_t pos_ = 0;
  std::string error_;
  std::map<int32_t, rtx> uids_;
};

// The printer's text of an rtx (simple form by default).
inline std::string rtlText(rtx x, bool simple = true) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  if (simple)
    print_simple_rtl(f, x);
  else
    print_rtl(f, x);
  // The stream's buffer and size are final only after a flush or close, so the string is built
  // after this. The buffer belongs to the caller, hence the free().
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Reads one rtx; a test failure names what could not be read.
inline rtx readRtl(const std::string& text) {
  RtlReader reader(text);
  rtx x = reader.readOne();
  // EXPECT is used because ASSERT macros return without a value and cannot be used in a function
  // that returns one. The caller may therefore receive null.
  EXPECT_EQ(reader.error(), "") << text;
  return x;
}

// A fresh reader is made per call, so label references resolve only within this one text.
inline rtx readRtlChain(const std::string& text) {
  RtlReader reader(text);
  rtx x = reader.readChain();
  EXPECT_EQ(reader.error(), "") << text;
  return x;
}

}  // namespace qmtest
