// The RTL printer: an rtx or an insn chain as parenthesised text, in a full
// and a simple form. A debugging aid; no compile path prints.
#include <cinttypes>
#include <cstring>

#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/print_rtl.h"
#include "fe/tree.h"
#include "fe/real.h"
#include "fe/thread_record.h"

namespace {

// Writes an rtx as nested text by recursion between printRtx, which handles the code, flags and
// mode, and printOperand, which prints one field as its format letter directs. Their state lives
// in the printer band of the current compile: the stream, the depth, the mode switches and
// sawClose. sawClose says that the last thing written closed an expression, so the next one must
// put a line break or, in the simple form, a space before itself. Printing enters through
// withStream, which sets the stream and does nothing without a current compile.
constexpr const char kFile[] = "RUZODoruzavi/glslang/fe/sl_Print_rtl";

// Does not check for a current compile; withStream has done so before any printing starts.
rtl_printer_band& pr() { return current_compiler_proper_state()->printer; }
FILE* out() { return static_cast<FILE*>(pr().stream); }
const char* prefix() { return pr().prefix ? pr().prefix : ""; }

// Indexed by the register number less kFirstVirtualRegister, so the order must follow the register
// numbers.
const char* const kVirtualNames[5] = {"virtual-incoming-args", "virtual-stack-vars",
                                      "virtual-stack-dynamic", "virtual-outgoing-args",
                                      "virtual-cfa"};

// Relies on the insn codes lying together in the enumeration, from INSN to NOTE.
bool insnLevel(const_rtx x) { return x->code >= INSN && x->code <= NOTE; }

void printId(int32_t id) {
  // With '#' in place of the number, two dumps don't differ merely because their insns are
  // numbered differently.
  if (pr().dumpUnnumbered)
    fputs(" #", out());
  else
    fprintf(out(), " %d", id);
}

void printString(const char* s) {
  // In graph mode the quotes are written with a backslash before them. A null string prints as an
  // empty pair of quotes without the parentheses.
  const char* q = pr().graph ? "\\\"" : "\"";
  if (s)
    fprintf(out(), " (%s%s%s)", q, s, q);
  else
    fprintf(out(), " %s%s", q, q);
}

void printMemAttributes(rtx x) {
  const mem_attributes a = mem_attributes_of(x);
  // Alias set 2, offset 4, size 8 and alignment 32 without an expression print as " [2+4 S8 A32]";
  // an alignment of 1 is left out.
  fprintf(out(), " [%" PRId32, a.alias);
  if (a.expr) print_tree_brief(out(), " ", a.expr, 0);
  if (a.offset) fprintf(out(), "+%" PRId64, INTVAL(a.offset));
  if (a.size) fprintf(out(), " S%" PRId64, INTVAL(a.size));
  if (a.align != 1) fprintf(out(), " A%u", a.align);
  fputs("]", out());
}

void printRtx(rtx x);

void printOperand(rtx x, int i, char letter) {
  rtl_printer_band& p = pr();
  const bool insn = insnLevel(x);
  switch (letter) {
    case 'e':
      p.indent += 2;
      // If sawClose is set, printRtx writes the separator itself, and a space here would double
      // it.
      if (!p.sawClose) fputc(' ', out());
      printRtx(x->fld[i].rt_rtx);
      p.indent -= 2;
      break;
    case 'E':
    case 'V': {
      p.indent += 2;
      if (p.sawClose) {
        // The bracket moves to its own line after a closed expression, and clearing sawClose stops
        // the first element from adding another break. Each step of indent is two columns.
        fprintf(out(), "\n%s%*s", prefix(), p.indent * 2, "");
        p.sawClose = 0;
      }
      fputs(" [", out());
      if (rtx_vector v = x->fld[i].rt_rtvec) {
        p.indent += 2;
        for (int j = 0; j < v->num_elem; ++j) {
          if (!p.simple) fprintf(out(), "\n%s%*s", prefix(), p.indent * 2, "");
          else if (j) fputc(' ', out());
          p.sawClose = 0;
          printRtx(v->elem[j]);
        }
        p.indent -= 2;
      }
      if (p.sawClose && !p.simple) fprintf(out(), "\n%s%*s", prefix(), p.indent * 2, "");
      fputs("]", out());
      // The bracket counts as a close, so an expression that follows the vector starts on a new
      // line.
      p.sawClose = 1;
      p.indent -= 2;
      break;
    }
    case 'w':
      fprintf(out(), " %" PRId64, x->fld[i].rt_wint);
      // The full form adds the bits in hexadecimal: -1 prints as " -1 [0xffffffffffffffff]".
      if (!p.simple) fprintf(out(), " [0x%" PRIx64 "]", static_cast<uint64_t>(x->fld[i].rt_wint));
      break;
    case 'i': {
      if (insn && i == 4) break;  // the location
      if (insn && i == 0) {
        printId(x->fld[0].rt_int);
        break;
      }
      const int32_t v = x->fld[i].rt_int;
      fprintf(out(), " %d", v);
      if (x->code == REG && i == 0) {
        const uint32_t regno = static_cast<uint32_t>(v);
        if (regno <= kLastHardRegister)
          fprintf(out(), " %s", crx_register_names[regno]);
        else if (regno >= kFirstVirtualRegister && regno <= kLastVirtualRegister)
          fprintf(out(), " %s", kVirtualNames[regno - kFirstVirtualRegister]);
        // The attributes sit in field 2 but are printed here, next to the number. The original
        // number appears only if it differs from the current one.
        if (const reg_attributes* a = x->fld[2].rt_reg) {
          fputs(" [", out());
          if (ORIGINAL_REGNO(x) != regno) fprintf(out(), "orig:%u", ORIGINAL_REGNO(x));
          if (a->decl) print_tree_brief(out(), " ", a->decl, 0);
          if (a->offset) fprintf(out(), "+%" PRId64, a->offset);
          fputs(" ]", out());
        }
      }
      // Field 6 of these insns is the pattern number; a negative value has no name to look up.
      if ((x->code == INSN || x->code == JUMP_INSN || x->code == CALL_INSN) && i == 6 && v >= 0)
        if (const char* name = insn_pattern_name(v)) fprintf(out(), " {%s}", name);
      break;
    }
    case 's':
      printString(x->fld[i].rt_str);
      break;
    case 'S':
      printString(x->fld[i].rt_str);
      break;
    // A reference prints just the uid of its target, which keeps the printer from running along
    // the insn chain. The exception is a LABEL_REF whose target is neither a label nor a note:
    // that target is printed in full. A note as target shows that the label was deleted.
    case 'u': {
      rtx target = x->fld[i].rt_rtx;
      if (!target) {
        fputs(" 0", out());
      } else if (x->code == LABEL_REF && target->code != CODE_LABEL && target->code != NOTE) {
        p.indent += 2;
        if (!p.sawClose) fputc(' ', out());
        printRtx(target);
        p.indent -= 2;
      } else if (x->code == LABEL_REF && target->code == NOTE) {
        if (p.dumpUnnumbered)
          fputs(" [# deleted]", out());
        else
          fprintf(out(), " [%d deleted]", target->fld[0].rt_int);
      } else {
        printId(target->fld[0].rt_int);
      }
      break;
    }
    case 't':
      if (x->fld[i].rt_tree) print_tree_brief(out(), " ", x->fld[i].rt_tree, 0);
      break;
    case 'B':
    case 'n':
      break;
    case '0':
      if (x->code == REG && i == 1 && ORIGINAL_REGNO(x) != REGNO(x))
        fprintf(out(), " [%u]", ORIGINAL_REGNO(x));
      else if (x->code == SYMBOL_REF && i == 1) {
        if (x->fld[1].rt_int) fprintf(out(), " [flags 0x%x]", static_cast<uint32_t>(x->fld[1].rt_int));
        // Field 2 is read as a tree only when flag bit 2 is clear.
        if ((x->flags & (1u << 2)) == 0 && x->fld[2].rt_tree)
          print_tree_brief(out(), " ", x->fld[2].rt_tree, 0);
      } else if (x->code == NOTE && i == 4 && x->fld[5].rt_int == NOTE_INSN_DELETED_LABEL) {
        printString(x->fld[4].rt_str);
      } else if (x->code == JUMP_INSN && i == 8 && x->fld[8].rt_rtx) {
        fprintf(out(), "\n -> %d", x->fld[8].rt_rtx->fld[0].rt_int);
      }
      break;
    case '*':
      fputs(" Unknown", out());
      break;
    default:
      report_internal_failure(kFile, __LINE__, "print_rtx");
      break;
  }
}

void printRtx(rtx x) {
  rtl_printer_band& p = pr();
  // Comes before the null and bad-code checks because their output needs the separator too.
  if (p.sawClose) {
    if (p.simple)
      fputc(' ', out());
    else
      fprintf(out(), "\n%s%*s", prefix(), p.indent * 2, "");
    p.sawClose = 0;
  }
  if (!x) {
    fputs("(nil)", out());
    p.sawClose = 1;
    return;
  }
  // The code indexes the name and format tables below, so an out-of-range one must stop here.
  if (x->code >= NUM_RTX_CODE) {
    fprintf(out(), "(??? bad code %d\n)", x->code);
    p.sawClose = 1;
    return;
  }
  // In graph mode an insn is printed without its parentheses and name, and its operands start at
  // field 3.
  const bool graphInsn = p.graph && insnLevel(x);
  if (!graphInsn) {
    if (p.simple && x->code == CONST_INT)
      fputc('(', out());
    else
      fprintf(out(), "(%s", GET_RTX_NAME(x->code));
  }
  if (!p.simple) {
    static constexpr struct {
      int bit;
      const char* text;
    } kFlags[] = {{4, "/s"}, {3, "/v"}, {2, "/u"}, {6, "/f"}, {0, "/j"}, {1, "/c"}, {7, "/i"}};
    // Letters come out in table order, not bit order: flags 0x18, bits 3 and 4, print "/s/v".
    for (const auto& f : kFlags)
      if (x->flags & (1u << f.bit)) fputs(f.text, out());
  }
  // A note list's mode byte is the note kind; kind 0 prints like mode VOID.
  if (x->mode != VOIDmode) {
    if (x->code == EXPR_LIST || x->code == INSN_LIST) {
      if (x->mode < REG_NOTE_MAX) fprintf(out(), ":%s", reg_note_name[x->mode]);
    } else if (mode_is_valid(x->mode)) {
      fprintf(out(), ":%s", GET_MODE_NAME(GET_MODE(x)));
    }
  }
  const char* format = GET_RTX_FORMAT(x->code);
  // The position of a letter in the format is also the index of its field.
  for (int i = graphInsn ? 3 : 0; format[i]; ++i) printOperand(x, i, format[i]);

  if (x->code == CONST_DOUBLE && (GET_MODE_CLASS(GET_MODE(x)) == MODE_FLOAT ||
                                  GET_MODE_CLASS(GET_MODE(x)) == MODE_VECTOR_FLOAT)) {
    real_number value;
    // For a floating mode the fields hold the bytes of a real_number, so they are copied into one
    // and shown in decimal and then in hexadecimal, after the raw operands.
    std::memcpy(&value, x->fld, sizeof value);
    char text[60];
    real_value_to_decimal(text, &value, sizeof text, 0, true);
    fprintf(out(), " %s", text);
    real_to_hexadecimal(text, &value, sizeof text, 0, true);
    fprintf(out(), " [%s]", text);
  }
  if (x->code == MEM) printMemAttributes(x);
  if (x->code == CODE_LABEL) {
    fputs(" [0 uses]", out());
    switch (LABEL_KIND(x)) {
      case 1: fputs(" [entry]", out()); break;
      case 2: fputs(" [global entry]", out()); break;
      case 3: fputs(" [weak entry]", out()); break;
      default: break;
    }
  }
  if (!graphInsn) fputc(')', out());
  p.sawClose = 1;
}

// Runs body with the printer on a stream, restoring what it held.
template <typename F>
void withStream(FILE* stream, F body) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !stream) return;
  rtl_printer_band saved = st->printer;
  st->printer.stream = stream;
  body();
  // Only the stream is put back, so a body that changes sawClose or indent for a caller in the
  // middle of printing must restore them itself.
  st->printer.stream = saved.stream;
}

}  // namespace

void print_inline_rtx(FILE* stream, rtx x, int indent) {
  withStream(stream, [&] {
    rtl_printer_band& p = pr();
    // Lets this be called in the middle of another print: the outer depth and pending separator
    // are resumed afterwards.
    const int32_t close = p.sawClose, depth = p.indent;
    p.indent = indent;
    p.sawClose = 0;
    printRtx(x);
    p.sawClose = close;
    p.indent = depth;
  });
}

void debug_rtx(rtx x) {
  withStream(stderr, [&] {
    pr().sawClose = 0;
    printRtx(x);
    fputc('\n', stderr);
  });
}

rtx debug_rtx_list(rtx x, int n) {
  if (!x) return x;
  if (n == 0) {
    debug_rtx(x);
    return x;
  }
  // A positive n prints n insns from x on. A negative one puts x near the middle: -7 steps back 3
  // insns, or fewer at the start of the chain, then prints 7. The return value is the first insn
  // printed.
  int count = n;
  if (n < 0) {
    count = -n;
    for (int i = count / 2; i > 0 && PREV_INSN(x); --i) x = PREV_INSN(x);
  }
  rtx insn = x;
  for (int i = 0; i < count && insn; ++i, insn = NEXT_INSN(insn)) debug_rtx(insn);
  return x;
}

// The end insn is printed as well. If it does not follow start, printing runs to the end of the
// chain.
void debug_rtx_range(rtx start, rtx end) {
  for (rtx insn = start; insn; insn = NEXT_INSN(insn)) {
    debug_rtx(insn);
    if (insn == end) break;
  }
}

rtx debug_rtx_find(rtx x, int uid) {
  for (rtx insn = x; insn; insn = NEXT_INSN(insn))
    if (INSN_UID(insn) == uid) {
      compiler_proper_state* st = current_compiler_proper_state();
      // Without a configured count, the insn found and up to six after it are printed.
      debug_rtx_list(insn, st && st->printer.defaultCount ? st->printer.defaultCount : 7);
      return insn;
    }
  fprintf(stderr, "insn uid %d not found\n", uid);
  return nullptr;
}

void print_rtl(FILE* stream, rtx x) {
  withStream(stream, [&] {
    rtl_printer_band& p = pr();
    p.sawClose = 0;
    if (!x) {
      fputs("(nil)\n", stream);
      return;
    }
    if (insnLevel(x)) {
      for (rtx insn = x; insn; insn = NEXT_INSN(insn)) {
        fputs(prefix(), stream);
        // Each insn already ends with its own newline, so a pending separator would leave an extra
        // blank line.
        p.sawClose = 0;
        printRtx(insn);
        fputc('\n', stream);
        p.sawClose = 0;
      }
    } else {
      // A single expression gets no newline at its end, unlike the insns of a chain or
      // print_rtl_single.
      fputs(prefix(), stream);
      printRtx(x);
    }
  });
}

// Prints x alone, even when it is an insn with others after it.
void print_rtl_single(FILE* stream, rtx x) {
  withStream(stream, [&] {
    rtl_printer_band& p = pr();
    p.sawClose = 0;
    fputs(prefix(), stream);
    printRtx(x);
    fputc('\n', stream);
    p.sawClose = 0;
  });
}

void print_simple_rtl(FILE* stream, rtx x) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  // The previous value is restored rather than cleared, so a caller already using the simple form
  // keeps it.
  const int32_t saved = st->printer.simple;
  st->printer.simple = 1;
  print_rtl(stream, x);
  st->printer.simple = saved;
}
