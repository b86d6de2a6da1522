// Text dumps of tree nodes: the brief one-fragment form and the full
// recursive form with flags, fields and operands.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Writes a tree node either as one short fragment or as an indented dump of the node and what it
// refers to. print_node sets up a table of printed nodes in the current tree band; printFull then
// recurses through printChild, handing declarations and types to printDecl and printType. A node
// that is nested too deep, is an error mark or is already in the table falls back to
// print_tree_brief, which follows no operands and so ends the recursion. The outermost print_node
// call owns the table and frees it, while nested calls share it.
bool noAddresses() {
  compiler_tree_band* b = current_tree_band();
  return b && b->dumpNoAddresses;
}

tree_code_class classOf(tree t) { return tree_code_class_of(tree_code_of(t)); }

// Treats high:low as one two's complement number and picks the shortest readable form. With high
// -1 and low 2^64 - 2 it prints " -2", since negating low gives the magnitude. With high -1 and
// low 0 the value is -2^64, whose magnitude does not fit in one word, so that case falls through
// to the hexadecimal form.
void printIntegerValue(FILE* stream, const tree_int_cst* c) {
  if (c->high == 0)
    fprintf(stream, " %lu", static_cast<unsigned long>(c->low));
  else if (c->high == -1 && c->low != 0)
    fprintf(stream, " -%lu", static_cast<unsigned long>(-c->low));
  else
    fprintf(stream, " 0x%lx%016lx", static_cast<unsigned long>(c->high),
            static_cast<unsigned long>(c->low));
}

// Infinities and NaNs are handled here because the decimal routine spells them differently, for
// example "+Inf" for a positive infinity. A constant without a value prints nothing.
void printRealValue(FILE* stream, tree t) {
  const real_number* r = tree_as<tree_real_cst>(t)->value;
  if (!r) return;
  if (r->cl == rvc_inf) {
    fputs(r->sign ? " -Inf" : " Inf", stream);
  } else if (r->cl == rvc_nan) {
    fputs(" Nan", stream);
  } else {
    char text[60];
    // A digit count of 0 asks for as many digits as the routine allows and the buffer can hold.
    // The final 1 crops trailing zeros, so 1000 comes out as 1.0e+3.
    real_value_to_decimal(text, r, sizeof text, 0, 1);
    fprintf(stream, " %s", text);
  }
}

// The names the brief form prints after the address.
void printNames(FILE* stream, tree node) {
  const tree_code code = tree_code_of(node);
  const tree_code_class k = classOf(node);
  if (k == tree_code_class::declaration) {
    const tree_decl_minimal* d = tree_as<tree_decl_minimal>(node);
    // A declaration gets some label in each case: its name, or L. with the alias set for an
    // unnamed label that has one, or else its uid after C. for a constant and D. for the rest.
    if (d->name) {
      fprintf(stream, " %s", identifier_text(d->name));
    } else if (code == tree_code::label_decl && tree_as<tree_decl_common>(node)->alias_set != 0) {
      fprintf(stream, " L.%d", static_cast<int>(tree_as<tree_decl_common>(node)->alias_set));
    } else {
      fprintf(stream, " %c.%u", code == tree_code::const_decl ? 'C' : 'D',
              static_cast<unsigned>(d->uid));
    }
  } else if (k == tree_code_class::type) {
    // A type's name is either an identifier or a type_decl that carries the identifier in turn, so
    // both shapes are unwrapped. A type without a name, or whose type_decl is unnamed, adds
    // nothing here.
    tree name = tree_as<tree_type>(node)->name;
    if (name && tree_code_of(name) == tree_code::identifier_node)
      fprintf(stream, " %s", identifier_text(name));
    else if (name && tree_code_of(name) == tree_code::type_decl && tree_decl_name(name))
      fprintf(stream, " %s", identifier_text(tree_decl_name(name)));
  } else if (code == tree_code::identifier_node) {
    fprintf(stream, " %s", identifier_text(node));
  }
}

// The nodes printed in full by one dump: 37 chains by address.
struct PrintedNode {
  // Links the entries of one chain, newest first, as alreadyPrinted pushes at the head.
  PrintedNode* next;
  tree node;
};
constexpr int kPrintedChains = 37;
struct PrintedTable {
  PrintedNode* chains[kPrintedChains];
};
// The table of the dump in progress, on the collected heap.
PrintedTable* printedTable() {
  // Null both when there is no band and when no dump is in progress. alreadyPrinted then treats
  // each node as new.
  compiler_tree_band* b = current_tree_band();
  return b ? static_cast<PrintedTable*>(b->dumpPrinted) : nullptr;
}

// Whether the node was printed in full before; remembers it otherwise.
bool alreadyPrinted(tree node) {
  // Without a table nothing is remembered, so a node reached twice is printed in full twice. The
  // indent limits in printFull still stop a cycle.
  PrintedTable* table = printedTable();
  if (!table) return false;
  // Only the address identifies a node here. Two distinct nodes with equal contents are both
  // printed in full.
  const size_t h = reinterpret_cast<uintptr_t>(node) % kPrintedChains;
  for (PrintedNode* p = table->chains[h]; p; p = p->next)
    if (p->node == node) return true;
  auto* entry = static_cast<PrintedNode*>(gc_alloc_object(sizeof(PrintedNode)));
  // Running out of memory costs only the memory of this node. The dump goes on and may print it in
  // full again.
  if (!entry) return false;
  entry->node = node;
  entry->next = table->chains[h];
  table->chains[h] = entry;
  return false;
}

void printFlag(FILE* stream, bool set, const char* name) {
  if (set) fprintf(stream, " %s", name);
}

// Declared ahead because printChild, printDecl and printType call back into it.
void printFull(FILE* stream, const char* prefix, tree node, int indent);

// Absent operands are dropped together with their label, so callers can pass optional fields
// without testing them first.
void printChild(FILE* stream, const char* label, tree child, int indent) {
  if (child) printFull(stream, label, child, indent);
}

void printLocation(FILE* stream, uint32_t locus, int indent) {
  // Locus zero stands for no location and leaves the output untouched, without even a line break.
  if (!locus) return;
  const source_location_info at = decode_source_location(locus);
  print_indent_newline(stream, indent);
  fprintf(stream, "%s:%d:%d", at.file ? at.file : "", at.line, at.column);
}

void printDecl(FILE* stream, tree node, int indent) {
  const tree_code code = tree_code_of(node);
  const tree_decl_minimal* m = tree_as<tree_decl_minimal>(node);
  // Some declaration codes lack the common part, and reading its fields through the cast would
  // then be wrong. Those codes skip straight to the language hook and the location.
  if (tree_code_has_part(code, kDeclPartCommon)) {
    const tree_decl_common* d = tree_as<tree_decl_common>(node);
    for (int i = 0; i < 8; ++i) {
      char name[8];
      // The text is six characters plus the terminator, as in "decl_7", so it fits the eight bytes
      // as long as the index stays a single digit.
      snprintf(name, sizeof name, "decl_%d", i);
      printFlag(stream, (d->lang_flags >> i) & 1, name);
    }
    printFlag(stream, d->flags2 & kDeclExternal, "external");
    printFlag(stream, d->flags1 & kDeclNonlocal, "nonlocal");
    printFlag(stream, d->flags1 & kDeclIgnored, "ignored");
    printFlag(stream, d->flags1 & kDeclArtificial, "artificial");
    printFlag(stream, d->flags1 & kDeclPreserve, "preserve");
    printFlag(stream, d->flags2 & kDeclRegister, "regdecl");
    if (code == tree_code::function_decl && tree_as<tree_function_decl>(node)->builtin_class)
      fprintf(stream, " built-in %d:%d", tree_as<tree_function_decl>(node)->builtin_class,
              tree_as<tree_function_decl>(node)->builtin_code);
    if (code == tree_code::var_decl && (tree_as<tree_var_decl>(node)->var_flags & kVarWeak))
      fputs(" weak", stream);
    fprintf(stream, " mode %d", d->mode);
    printChild(stream, "size", d->size, indent + 4);
    printChild(stream, "unit size", d->size_unit, indent + 4);
    print_indent_newline(stream, indent + 4);
    fprintf(stream, " align %d", static_cast<int>(d->align));
    if (code == tree_code::field_decl) {
      const tree_field_decl* f = tree_as<tree_field_decl>(node);
      // The field holds a power of two, so 7 prints as 128. The mask keeps the shift count within
      // 0 to 63, beyond which the shift would be undefined.
      fprintf(stream, " offset_align %lu", 1ul << (d->off_align & 63));
      printChild(stream, "offset", f->offset, indent + 4);
      printChild(stream, "bit offset", f->bit_offset, indent + 4);
      printChild(stream, "bit_field_type", f->bit_field_type, indent + 4);
    }
    // The initial field is shared between uses. For a parameter it is printed as the argument
    // type, and for a function it is left out of the dump.
    if (code == tree_code::parm_decl)
      printChild(stream, "arg-type", d->initial, indent + 4);
    else if (code != tree_code::function_decl)
      printChild(stream, "initial", d->initial, indent + 4);
    if (code == tree_code::function_decl) {
      const tree_function_decl* f = tree_as<tree_function_decl>(node);
      printChild(stream, "result", f->non_common.result, indent + 4);
      printChild(stream, "arguments", f->non_common.arguments, indent + 4);
    }
  }
  // Runs for each declaration that gets here, including those without the common part.
  lang_hooks.print_decl_hook(stream, node);
  const source_location_info at = decode_source_location(m->locus);
  // The location is printed only when it resolves to a file name.
  if (at.file) {
    print_indent_newline(stream, indent + 4);
    fprintf(stream, " file %s line %d col %d", at.file, at.line, at.column);
  }
}

void printType(FILE* stream, tree node, int indent) {
  const tree_type* t = tree_as<tree_type>(node);
  const tree_code code = tree_code_of(node);
  for (int i = 0; i < 7; ++i) {
    char name[8];
    snprintf(name, sizeof name, "type_%d", i);
    printFlag(stream, (t->lang_flags >> i) & 1, name);
  }
  printFlag(stream, t->common.unsigned_flag, "unsigned");
  printFlag(stream, t->type_flags & kTypeFlagPacked, "packed");
  printFlag(stream, t->type_flags & kTypeFlagRestrict, "restrict");
  printFlag(stream, t->type_flags & kTypeFlagString, "string-flag");
  printFlag(stream, t->type_flags & kTypeFlagNeedsConstructing, "needs-constructing");
  // A missing canonical type is reported as such, since it means that the type must be compared by
  // its structure.
  printFlag(stream, !t->canonical, "structural equality");
  fprintf(stream, " mode %d", t->mode);
  printChild(stream, "size", t->size, indent + 4);
  printChild(stream, "unit size", t->size_unit, indent + 4);
  print_indent_newline(stream, indent + 4);
  fprintf(stream, " align %d symtab %d alias set %ld", static_cast<int>(t->align),
          static_cast<int>(reinterpret_cast<intptr_t>(t->symtab)),
          static_cast<long>(t->alias_set));
  // Precision, min and max are printed only for these codes. Enumerations belong to this group and
  // also print their values further down.
  const bool integral = code == tree_code::integer_type || code == tree_code::boolean_type ||
                        code == tree_code::enumeral_type || code == tree_code::real_type ||
                        code == tree_code::offset_type;
  if (integral) {
    fprintf(stream, " precision %d", t->precision);
    printChild(stream, "min", t->min_value, indent + 4);
    printChild(stream, "max", t->max_value, indent + 4);
  }
  if (code == tree_code::vector_type) fprintf(stream, " nunits %d", t->precision);
  // One field, values, holds something different for each group of type codes, so the code decides
  // the label: the fields of a record, the domain of an array, or the values of an enumeration or
  // function type. Other codes print nothing from it.
  if (code == tree_code::record_type || code == tree_code::block_type ||
      code == tree_code::union_type)
    printChild(stream, "fields", t->values, indent + 4);
  else if (code == tree_code::array_type)
    printChild(stream, "domain", t->values, indent + 4);
  else if (code == tree_code::enumeral_type || code == tree_code::function_type)
    printChild(stream, "values", t->values, indent + 4);
  if (t->pointer_to) {
    print_indent_newline(stream, indent + 4);
    // Only the address is written. Recursing into the pointer type would lead back to this type
    // through its own operand.
    print_node_address(stream, "pointer_to_this ", t->pointer_to);
  }
  lang_hooks.print_type_hook(stream, node);
}

void printStringBody(FILE* stream, tree node) {
  const tree_string* s = tree_as<tree_string>(node);
  fputs(" \"", stream);
  // The stored length drives the loop rather than a terminator, so embedded zero bytes are printed
  // too, as \000.
  for (int32_t i = 0; i < s->length; ++i) {
    // Going through unsigned char keeps bytes from 128 up positive. Otherwise byte 200 could be
    // sign-extended and print as a long octal number instead of \310.
    const unsigned char c = static_cast<unsigned char>(s->text[i]);
    if (c >= ' ' && c < 127)
      fputc(c, stream);
    else
      fprintf(stream, "\\%03o", c);
  }
  fputc('"', stream);
}

void printFull(FILE* stream, const char* prefix, tree node, int indent) {
  if (!node) return;
  const tree_code code = tree_code_of(node);
  const tree_code_class k = classOf(node);
  // Each recursive step below adds 4 to the indent, so from 0 a dump shows at most seven levels in
  // full (0 to 24), and types and declarations only at 0, 4 and 8. alreadyPrinted has to stay
  // last: it records the node, and one cut off here for its depth must remain unrecorded so that a
  // shallower reference can still print it in full. Recording happens before the operands are
  // visited, so a cycle back to this node ends in the brief form.
  if (indent >= 25 ||
      ((k == tree_code_class::type || k == tree_code_class::declaration) && indent > 8) ||
      code == tree_code::error_mark || alreadyPrinted(node)) {
    print_tree_brief(stream, prefix, node, indent);
    return;
  }
  print_indent_newline(stream, indent);
  fprintf(stream, "%s <%s", prefix, kTreeCodeNames[static_cast<int>(code)]);
  print_node_address(stream, " ", node);
  printNames(stream, node);
  const tree_common* h = tcommon(node);
  if (h->type) {
    // An integer constant shows its type only in brief, and only near the top of the dump, which
    // keeps the many sizes and bounds in a dump short.
    if (code == tree_code::integer_cst) {
      if (indent <= 4) print_tree_brief(stream, "type", h->type, indent + 4);
    } else {
      printFull(stream, "type", h->type, indent + 4);
      print_indent_newline(stream, indent + 3);
    }
  }
  const bool type = k == tree_code_class::type;
  if (!type) printFlag(stream, h->side_effects, "side-effects");
  printFlag(stream, h->readonly, "readonly");
  // Types reuse this bit and the nothrow bit below with another meaning, hence the two labels.
  // Side effects are not reported for types at all.
  printFlag(stream, h->constant, type ? "sizes-gimplified" : "constant");
  printFlag(stream, h->addressable, "addressable");
  printFlag(stream, h->volatile_flag, "volatile");
  printFlag(stream, h->asm_written, "asm_written");
  printFlag(stream, h->used, "used");
  printFlag(stream, h->nothrow, type ? "align-ok" : "nothrow");
  printFlag(stream, h->public_flag, "public");
  printFlag(stream, h->static_flag, "static");
  printFlag(stream, h->deprecated, "deprecated");
  printFlag(stream, h->visited, "visited");
  for (int i = 0; i < 7; ++i) {
    char name[8];
    snprintf(name, sizeof name, "tree_%d", i);
    printFlag(stream, (h->lang_flags >> i) & 1, name);
  }
  // Set by the cases whose nodes form lists worth following; it is read after the switch.
  bool chainInFull = false;
  switch (k) {
    case tree_code_class::declaration: printDecl(stream, node, indent); break;
    case tree_code_class::type: printType(stream, node, indent); break;
    case tree_code_class::constant:
      if (code == tree_code::integer_cst) {
        printFlag(stream, h->overflow, "overflow");
        printIntegerValue(stream, tree_as<tree_int_cst>(node));
      } else if (code == tree_code::real_cst) {
        printFlag(stream, h->overflow, "overflow");
        printRealValue(stream, node);
      } else if (code == tree_code::string_cst) {
        printStringBody(stream, node);
      } else if (code == tree_code::vector_cst) {
        int i = 0;
        // The elements hang on a chain of list nodes, each holding one element in its value.
        // Printing the value alone keeps the list nodes out of the dump.
        for (tree e = tree_as<tree_vector>(node)->elements; e; e = tcommon(e)->chain, ++i) {
          char label[16];
          snprintf(label, sizeof label, "elt%d", i);
          printChild(stream, label, tree_as<tree_list>(e)->value, indent + 4);
        }
      }
      break;
    case tree_code_class::exceptional:
      switch (code) {
        case tree_code::tree_list:
          printChild(stream, "purpose", tree_as<tree_list>(node)->purpose, indent + 4);
          printChild(stream, "value", tree_as<tree_list>(node)->value, indent + 4);
          // The chain is the rest of the list. Each link is printed four columns deeper, so from
          // indent 0 seven links appear in full, and the eighth appears in brief and ends the
          // list.
          chainInFull = true;
          break;
        case tree_code::tree_vec: {
          const tree_vec* v = tree_as<tree_vec>(node);
          // Empty slots are skipped, but the label carries the slot's own index, so gaps stay
          // visible. Elements are printed in brief only, which keeps a long vector to one line per
          // element.
          for (int32_t i = 0; i < v->length; ++i)
            if (v->elements[i]) {
              char label[16];
              snprintf(label, sizeof label, "elt %d", i);
              print_indent_newline(stream, indent + 4);
              print_tree_brief(stream, label, v->elements[i], 0);
            }
          break;
        }
        case tree_code::constructor: {
          const vec_header* v = tree_as<tree_constructor>(node)->elements;
          // A constructor without a vector counts as empty, so the loop does not run. The entries
          // lie directly behind the vector's header, which is why they are addressed as v + 1.
          const uint32_t n = v ? v->count : 0;
          fprintf(stream, " lngt %d", static_cast<int>(n));
          const auto* elts = reinterpret_cast<const constructor_elt*>(v + 1);
          for (uint32_t i = 0; i < n; ++i) {
            printChild(stream, "idx", elts[i].index, indent + 4);
            printChild(stream, "val", elts[i].value, indent + 4);
          }
          break;
        }
        case tree_code::block: {
          const tree_block* b = tree_as<tree_block>(node);
          printChild(stream, "vars", b->vars, indent + 4);
          printChild(stream, "supercontext", b->supercontext, indent + 4);
          printChild(stream, "subblocks", b->subblocks, indent + 4);
          printChild(stream, "abstract_origin", b->abstract_origin, indent + 4);
          chainInFull = true;
          break;
        }
        case tree_code::statement_list: {
          const tree_statement_list* s = tree_as<tree_statement_list>(node);
          print_indent_newline(stream, indent + 4);
          fprintf(stream, " head %p tail %p stmts", s->head, s->tail);
          chainInFull = true;
          break;
        }
        case tree_code::identifier_node:
          lang_hooks.print_identifier_hook(stream, node, indent + 4);
          break;
        case tree_code::optimization_node:
          print_optimization_node(stream, indent + 4,
                                  &tree_as<tree_optimization_option>(node)->options);
          break;
        case tree_code::target_option_node:
          print_target_option_node(stream, indent + 4, &tree_as<tree_target_option>(node)->options);
          break;
        // Any other exceptional code is left to the language front end.
        default: lang_hooks.print_node_hook(stream, node); break;
      }
      break;
    default: {
      // The expression classes.
      const int32_t n = tree_operand_length(node);
      // For a call the function and the static chain are operands 1 and 2, and the arguments start
      // at 3. With five operands, operands 3 and 4 are labelled arg 0 and arg 1.
      if (code == tree_code::call_expr) {
        printChild(stream, "fn", tree_operand(node, 1), indent + 4);
        printChild(stream, "static_chain", tree_operand(node, 2), indent + 4);
        for (int32_t i = 3; i < n; ++i) {
          char label[16];
          snprintf(label, sizeof label, "arg %d", i - 3);
          printChild(stream, label, tree_operand(node, i), indent + 4);
        }
      } else {
        for (int32_t i = 0; i < n; ++i) {
          char label[16];
          snprintf(label, sizeof label, "arg %d", i);
          printChild(stream, label, tree_operand(node, i), indent + 4);
        }
      }
      printLocation(stream, tree_as<tree_exp>(node)->locus, indent + 4);
      chainInFull = true;
      break;
    }
  }
  // Types, and strings at an indent other than 4, name their successor in brief. For the remaining
  // nodes, declarations among them, the chain is not shown.
  if (h->chain) {
    if (chainInFull) {
      printFull(stream, "chain", h->chain, indent + 4);
    } else if (type || (code == tree_code::string_cst && indent != 4)) {
      print_indent_newline(stream, indent + 4);
      print_tree_brief(stream, "chain", h->chain, 0);
    }
  }
  fputc('>', stream);
}

}  // namespace

// With addresses turned off a # takes the pointer's place, so two dumps of the same input can be
// compared as text.
void print_node_address(FILE* stream, const char* prefix, tree node) {
  if (noAddresses())
    fprintf(stream, "%s#", prefix);
  else
    fprintf(stream, "%s%p", prefix, static_cast<void*>(node));
}

void print_indent_newline(FILE* stream, int column) {
  // A column of zero or less writes nothing, not even the newline, so a dump started at indent 0
  // begins on the current line.
  if (column <= 0) return;
  fprintf(stream, "\n%*s", column, "");
}

void print_tree_brief(FILE* stream, const char* prefix, tree node, int indent) {
  if (!node) return;
  // The indent only decides whether a separating space comes first. Callers that have just written
  // a fresh indented line pass 0 to avoid it.
  if (indent > 0) fputc(' ', stream);
  const tree_code code = tree_code_of(node);
  fprintf(stream, "%s <%s", prefix, kTreeCodeNames[static_cast<int>(code)]);
  print_node_address(stream, " ", node);
  printNames(stream, node);
  if (code == tree_code::integer_cst) {
    printFlag(stream, tcommon(node)->overflow, "overflow");
    printIntegerValue(stream, tree_as<tree_int_cst>(node));
  } else if (code == tree_code::real_cst) {
    printFlag(stream, tcommon(node)->overflow, "overflow");
    printRealValue(stream, node);
  }
  fputc('>', stream);
}

void print_node(FILE* stream, const char* prefix, tree node, int indent) {
  if (!node) return;
  compiler_tree_band* b = current_tree_band();
  // A table already in place means that this call comes from within a running dump, for example
  // from a hook. It then shares the table and leaves freeing it to the outer call. Without a band
  // the dump runs with no table.
  const bool entry = b && !b->dumpPrinted;
  if (entry) {
    // The memory must be cleared because the chains are walked until a null pointer. If the
    // allocation fails, nothing is printed.
    b->dumpPrinted = gc_alloc_cleared_object(sizeof(PrintedTable));
    if (!b->dumpPrinted) return;
  }
  printFull(stream, prefix, node, indent);
  if (!entry) return;
  auto* table = static_cast<PrintedTable*>(b->dumpPrinted);
  // The loop variable is a reference to the chain head in the table, so the head moves on with
  // each freed entry and the table never keeps more than the entry just released.
  for (PrintedNode*& chain : table->chains)
    while (chain) {
      PrintedNode* next = chain->next;
      gc_free_object(chain);
      chain = next;
    }
  gc_free_object(table);
  // The reset is what marks the dump as finished. Otherwise the next print_node would take itself
  // for a nested call and use freed memory.
  b->dumpPrinted = nullptr;
}
