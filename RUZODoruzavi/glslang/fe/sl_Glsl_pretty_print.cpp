// The front end's printer of trees in diagnostics: a C-grammar printer of
// types and expressions with the parameter qualifiers out and inout. Vector
// component access, matrices, samplers and images have no rule of their
// own; a code without a rule prints a marker naming the code and the
// routine, and printing goes on.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/real.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

constexpr const char* kSourceFile = "RUZODoruzavi/glslang/fe/sl_Glsl_pretty_print";

tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree_code codeOf(tree t) { return tree_code_of(t); }
tree op(tree t, int i) { return tree_operand(t, i); }
tree typeOf(tree t) { return tcommon(t)->type; }
// Strips qualifiers for type comparisons, so const float matches float. Null gives null, and a
// type without a main variant stands for itself.
tree mainVariant(tree t) { return t && ty(t)->main_variant ? ty(t)->main_variant : t; }
compiler_glsl_type_table* table() { return glsl_type_table(); }

// ---- Output and spacing.
void emit(glsl_pretty_printer* pp, const char* s) {
  // Empty text leaves lastChar alone, so it still names the last character really printed.
  if (!s || !*s) return;
  pretty_printer_string(&pp->base, s);
  // typeQualifiers reads this to decide whether a blank is due after a star or ampersand.
  pp->lastChar = s[strlen(s) - 1];
}
void emitChar(glsl_pretty_printer* pp, char c) {
  const char s[2] = {c, 0};
  emit(pp, s);
}
// Punctuation: printed as it is, and no word came last.
void punct(glsl_pretty_printer* pp, const char* s) {
  emit(pp, s);
  pp->wordLast = false;
}
// Goes through punct, which clears wordLast, so a word printed next does not add a second blank.
void whitespace(glsl_pretty_printer* pp) { punct(pp, " "); }
// A word: a blank first when a word came last.
void word(glsl_pretty_printer* pp, const char* s) {
  // Two words in a row, const and float, come out as "const float", while a word after "(" gets no
  // blank.
  if (pp->wordLast) emit(pp, " ");
  emit(pp, s);
  pp->wordLast = true;
}
// A routine's marker for a code it has no rule for; the spacing is kept.
void unsupported(glsl_pretty_printer* pp, tree t, const char* routine) {
  // A null tree has no code and is named "?", giving for example "#'?' not supported by
  // pp_c_pointer#".
  const int code = t ? static_cast<int>(codeOf(t)) : -1;
  const char* name = code >= 0 && code < kTreeCodeCount ? kTreeCodeNames[code] : "?";
  emit(pp, "#'");
  emit(pp, name);
  emit(pp, "' not supported by ");
  emit(pp, routine);
  emit(pp, "#");
}
void decimal(glsl_pretty_printer* pp, int64_t v) {
  // The longest value, the smallest 64-bit integer, takes 20 characters and the terminator.
  char buffer[24];
  snprintf(buffer, sizeof buffer, "%" PRId64, v);
  emit(pp, buffer);
}

bool isPointer(tree t) { return t && codeOf(t) == tree_code::pointer_type; }
// Pointers to these types need parentheses around the star: specifierQualifierList opens them and
// abstractDeclarator closes them, both by this test.
bool isArrayOrFunction(tree t) {
  return t && (codeOf(t) == tree_code::array_type || codeOf(t) == tree_code::function_type);
}
bool isDecl(tree t) { return t && tree_code_class_of(codeOf(t)) == tree_code_class::declaration; }

// ---- Names.
void declIdentifier(glsl_pretty_printer* pp, tree t) {
  if (!isDecl(t)) {
    report_internal_failure(kSourceFile, __LINE__, "pp_c_tree_decl_identifier");
    return;
  }
  // A function is named as the shader writes it, not by its overload name.
  if (tree_as<tree_decl_minimal>(t)->name) {
    word(pp, lhd_decl_printable_name(t, 2));
    return;
  }
  char buffer[16];
  // An unnamed declaration is told apart by the low 16 bits of its address, padded with blanks to
  // four places: 0x2a gives "<U  2a>". Two declarations can share such a name, and it differs
  // between runs.
  snprintf(buffer, sizeof buffer, "<U%4x>", static_cast<unsigned>(reinterpret_cast<uintptr_t>(t) & 0xFFFF));
  word(pp, buffer);
}

// Prints the set qualifiers in a fixed order, whatever order the source used. Null and trees that
// are not types print nothing.
void typeQualifiers(glsl_pretty_printer* pp, tree t) {
  if (!t || !tree_is_type(t)) return;
  const int32_t q = type_qualifier_set(t);
  auto qualifier = [pp](const char* s) {
    // A star is punctuation and clears wordLast, so word alone would print "*const"; the explicit
    // blank makes it "* const".
    if (pp->lastChar == '&' || pp->lastChar == '*') whitespace(pp);
    word(pp, s);
  };
  if (q & kQualConst) qualifier("const");
  if (q & kQualVolatile) qualifier("volatile");
  if (q & kQualRestrict) qualifier("__restrict__");
  if (q & kGlslQualOut) qualifier("out");
  if (q & kGlslQualInout) qualifier("inout");
}

// ---- Types.
void specifierQualifierList(glsl_pretty_printer* pp, tree t) {
  // Prints the part of a type that stands left of the declared name; abstractDeclarator prints the
  // part to the right.
  if (!t) return;
  if (isPointer(t)) {
    tree pointee = typeOf(t);
    pp->specifierQualifierList(pp, pointee);
    // For a pointer to an array of 3 int this routine leaves "int (*" and abstractDeclarator adds
    // ")[3]". Changing one side without the other unbalances the parentheses.
    if (isArrayOrFunction(pointee)) {
      whitespace(pp);
      punct(pp, "(");
    }
    pp->pointer(pp, t);
    return;
  }
  typeQualifiers(pp, t);
  switch (codeOf(t)) {
    case tree_code::vector_type:
      // The element type comes before the marker word, so a vector of float prints as "float
      // __vector__"; the number of components is not shown.
      pp->specifierQualifierList(pp, typeOf(t));
      word(pp, "__vector__");
      break;
    case tree_code::array_type:
    // Just the element or return type belongs here. Brackets and parameters follow from
    // directAbstractDeclarator.
    case tree_code::function_type: pp->specifierQualifierList(pp, typeOf(t)); break;
    default: pp->typeSpecifier(pp, t); break;
  }
}

void typeSpecifier(glsl_pretty_printer* pp, tree t) {
  switch (codeOf(t)) {
    case tree_code::error_mark: word(pp, "<type-error>"); return;
    case tree_code::type_decl:
      if (tree_as<tree_decl_minimal>(t)->name)
        pp->idExpression(pp, t);
      else
        word(pp, "<typedef-error>");
      return;
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::real_type:
    case tree_code::fixed_point_type:
    case tree_code::void_type: {
      // The name is itself a tree, a type_decl or an identifier, and both are handled by a second
      // pass through this routine.
      if (tree name = ty(t)->name) {
        pp->typeSpecifier(pp, name);
        return;
      }
      const int32_t u = tcommon(t)->unsigned_flag;
      // An unnamed type borrows the name of the type that has the same machine mode and
      // signedness.
      tree named = glsl_type_for_machine_mode(type_mode(t), u);
      if (named && ty(named)->name) {
        pp->typeSpecifier(pp, named);
        // The borrowed name may be too wide or too narrow, so a differing precision is added: a
        // 24-bit type that borrows int prints "int:24".
        if (ty(named)->precision != ty(t)->precision) {
          punct(pp, ":");
          decimal(pp, ty(t)->precision);
        }
        return;
      }
      // No name can be borrowed, so kind and precision describe the type, as in
      // "<unnamed-signed:24>". Types that are neither real nor fixed-point are told apart by
      // signedness alone.
      const tree_code c = codeOf(t);
      const char* prefix = c == tree_code::real_type         ? "<unnamed-float:"
                           : c == tree_code::fixed_point_type ? "<unnamed-fixed:"
                           : u                                 ? "<unnamed-unsigned:"
                                                               : "<unnamed-signed:";
      emit(pp, prefix);
      decimal(pp, ty(t)->precision);
      punct(pp, ">");
      return;
    }
    case tree_code::enumeral_type:
    case tree_code::record_type:
    case tree_code::union_type: {
      const tree_code c = codeOf(t);
      // The keyword leaves wordLast set, which supplies the blank before the tag, as in "struct
      // Light".
      word(pp, c == tree_code::enumeral_type ? "enum" : c == tree_code::record_type ? "struct" : "union");
      tree name = ty(t)->name;
      if (name && tree_is_type_decl(name))
        pp->idExpression(pp, name);
      else if (name && tree_is_identifier(name))
        word(pp, identifier_text(name));
      else
        word(pp, "<anonymous>");
      return;
    }
    default:
      // Identifiers arrive here from the type-name pass above.
      if (tree_is_identifier(t)) {
        word(pp, identifier_text(t));
        return;
      }
      unsupported(pp, t, "pp_c_type_specifier");
      return;
  }
}

void pointer(glsl_pretty_printer* pp, tree t) {
  // A declaration stands for its type here. A type_decl is excluded, so it ends in the marker
  // below.
  if (isDecl(t) && !tree_is_type_decl(t)) t = typeOf(t);
  if (!isPointer(t)) {
    unsupported(pp, t, "pp_c_pointer");
    return;
  }
  if (isPointer(typeOf(t))) pp->pointer(pp, typeOf(t));
  punct(pp, "*");
  // These are the qualifiers of the pointer itself, which C writes after the star; those of the
  // pointee were printed with its specifiers.
  typeQualifiers(pp, t);
}

void parameterList(glsl_pretty_printer* pp, tree t) {
  // Takes a function type or a bare parameter list. A null list prints "()", which differs from
  // the "(void)" of a function declared to take nothing.
  tree list = t && codeOf(t) == tree_code::function_type ? ty(t)->values : t;
  punct(pp, "(");
  tree voidType = global_tree(kTreeGlobalVoidType);
  if (list && tree_as<tree_list>(list)->value == voidType && !tcommon(list)->chain) {
    word(pp, "void");
  } else {
    bool first = true;
    for (tree p = list; p; p = tcommon(p)->chain) {
      tree type = tree_as<tree_list>(p)->value;
      // A final void entry marks the end of a fixed parameter list and is not a parameter: int,
      // float, void prints "(int, float)".
      if (type == voidType && !tcommon(p)->chain) break;
      if (!first) punct(pp, ", ");
      first = false;
      // Each parameter is a type without a name: first the left half of the type, then the right
      // half.
      pp->declarationSpecifiers(pp, type);
      pp->abstractDeclarator(pp, type);
    }
  }
  punct(pp, ")");
}

void abstractDeclarator(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  if (isPointer(t)) {
    // Closes the parenthesis that specifierQualifierList opened before the star.
    if (isArrayOrFunction(typeOf(t))) punct(pp, ")");
    // The star is already printed, so what remains is the suffix of the pointee.
    t = typeOf(t);
  }
  pp->directAbstractDeclarator(pp, t);
}

void directAbstractDeclarator(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  switch (codeOf(t)) {
    // A pointer met inside an array or function type goes back for its own closing parenthesis.
    case tree_code::pointer_type: pp->abstractDeclarator(pp, t); return;
    case tree_code::function_type:
      pp->parameterList(pp, t);
      // The return type may have a suffix of its own, as when a function returns a pointer to an
      // array.
      pp->directAbstractDeclarator(pp, typeOf(t));
      return;
    case tree_code::array_type: {
      punct(pp, "[");
      tree domain = ty(t)->values;
      // The domain stores the highest index, not the number of elements: a maximum of 2 prints
      // "[3]".
      tree max = domain ? ty(domain)->max_value : nullptr;
      if (max && codeOf(max) == tree_code::integer_cst && tree_fits_host_int_p(max, false)) {
        decimal(pp, tree_low_cst(max, false) + 1);
      } else if (max) {
        // A bound that is not a host-size constant is printed as an expression, for example "[n +
        // 1]". With no maximum the brackets stay empty.
        pp->expression(pp, max);
        punct(pp, " + 1");
      }
      punct(pp, "]");
      pp->directAbstractDeclarator(pp, typeOf(t));
      return;
    }
    // These kinds have no suffix, so the recursion through arrays, functions and pointers ends
    // here; their names were printed with the specifiers.
    case tree_code::identifier_node:
    case tree_code::void_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::real_type:
    case tree_code::fixed_point_type:
    case tree_code::enumeral_type:
    case tree_code::record_type:
    case tree_code::union_type:
    case tree_code::vector_type:
    case tree_code::type_decl: return;
    default: unsupported(pp, t, "pp_c_direct_abstract_declarator"); return;
  }
}

// The order matters: the first call can open a parenthesis that the second one closes. An array of
// 4 float prints "float[4]".
void typeId(glsl_pretty_printer* pp, tree t) {
  pp->specifierQualifierList(pp, t);
  pp->abstractDeclarator(pp, t);
}

// ---- Declarations (no diagnostic prints them).
void storageClassSpecifier(glsl_pretty_printer* pp, tree t) {
  if (!isDecl(t)) return;
  // At most one storage class is printed, and the tests are in order of preference: a variable
  // marked both register and static prints "register".
  if (codeOf(t) == tree_code::type_decl)
    word(pp, "typedef");
  else if (tree_as<tree_decl_common>(t)->flags2 & kDeclRegister)
    word(pp, "register");
  else if (codeOf(t) == tree_code::var_decl && tcommon(t)->static_flag)
    word(pp, "static");
}
void functionSpecifier(glsl_pretty_printer* pp, tree t) {
  if (t && codeOf(t) == tree_code::function_decl && glsl_decl_inline_mark(t)) word(pp, "inline");
}
void declarationSpecifiers(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  // A declaration adds its storage class and inline before its type; a plain type goes straight to
  // the specifiers.
  if (isDecl(t)) {
    pp->storageClassSpecifier(pp, t);
    pp->functionSpecifier(pp, t);
    t = typeOf(t);
  }
  pp->specifierQualifierList(pp, t);
}
void directDeclarator(glsl_pretty_printer* pp, tree t) {
  if (!isDecl(t)) {
    unsupported(pp, t, "pp_c_direct_declarator");
    return;
  }
  pp->idExpression(pp, t);
  if (codeOf(t) == tree_code::function_decl) pp->parameterList(pp, typeOf(t));
}
void declarator(glsl_pretty_printer* pp, tree t) {
  if (!isDecl(t)) {
    unsupported(pp, t, "pp_c_declarator");
    return;
  }
  pp->directDeclarator(pp, t);
}
void declaration(glsl_pretty_printer* pp, tree t) {
  pp->declarationSpecifiers(pp, t);
  pp->declarator(pp, t);
  if (t && codeOf(t) == tree_code::var_decl && tree_as<tree_decl_common>(t)->initial) {
    tree init = tree_as<tree_decl_common>(t)->initial;
    // An initial value held in a list prints in the parenthesised form with the list's first
    // value; other values use " = ".
    if (codeOf(init) == tree_code::tree_list) {
      punct(pp, "(");
      pp->expression(pp, tree_as<tree_list>(init)->value);
      punct(pp, ")");
    } else {
      punct(pp, " = ");
      pp->initializer(pp, init);
    }
  }
}
void statement(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  pp->expression(pp, t);
  punct(pp, ";");
}

// ---- Constants.
void integerConstant(glsl_pretty_printer* pp, tree t) {
  // Prints a two-word constant: decimal when the high word is zero, otherwise hexadecimal with a
  // sign. The suffix for signedness and length comes last.
  const tree_int_cst* c = tree_as<tree_int_cst>(t);
  tree type = typeOf(t);
  const bool isUnsigned = type && tcommon(type)->unsigned_flag;
  char buffer[48];
  if (c->high == 0) {
    snprintf(buffer, sizeof buffer, isUnsigned ? "%" PRIu64 : "%" PRId64, isUnsigned ? c->low : int64_t(c->low));
  } else {
    uint64_t low = c->low;
    uint64_t high = static_cast<uint64_t>(c->high);
    // An unsigned type is printed as its bit pattern, even with the top bit set.
    const bool negative = c->high < 0 && !isUnsigned;
    if (negative) {
      // Two's complement negation over both words; the carry reaches the high word just when the
      // low word becomes 0. For -5 the high word is all ones, so high becomes 0 and low 5, and the
      // text is "-0x0" followed by sixteen digits ending in 5.
      low = ~low + 1;
      high = ~high + (low == 0 ? 1 : 0);
    }
    snprintf(buffer, sizeof buffer, "%s0x%" PRIx64 "%016" PRIx64, negative ? "-" : "", high, low);
  }
  emit(pp, buffer);
  // Numbers bypass word, so the flag is cleared by hand and a following word adds no blank.
  pp->wordLast = false;
  compiler_glsl_type_table* tt = table();
  if (!type || !tt) return;
  tree mv = mainVariant(type);
  // The u comes before the length, so an unsigned long 7 prints "7ul". The main variant is
  // compared so that qualified types get their suffix too.
  if (isUnsigned) emit(pp, "u");
  if (mv == tt->glsl_type_long || mv == tt->glsl_type_ulong)
    emit(pp, "l");
  else if (mv == tt->glsl_type_long_long || mv == tt->glsl_type_ulong_long)
    emit(pp, "ll");
}

// One character of a character or string constant.
void character(glsl_pretty_printer* pp, uint64_t value, bool fits) {
  char buffer[24];
  if (!fits) {
    // A value too large for its type is shown in full; the octal form below would cut it to one
    // byte.
    snprintf(buffer, sizeof buffer, "\\x%" PRIx64, value);
  } else if (value < 0x80 && isprint(static_cast<int>(value))) {
    const char c = static_cast<char>(value);
    // Both quote characters are escaped whichever constant encloses them, since this routine
    // serves characters and strings alike.
    if (c == '\\' || c == '\'' || c == '"') emitChar(pp, '\\');
    emitChar(pp, c);
    return;
  } else {
    // Three digits are always written, so a digit that follows in a string is not taken into the
    // escape: a newline, 10, prints as \012.
    snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(value & 0xFF));
  }
  emit(pp, buffer);
}

void realConstant(glsl_pretty_printer* pp, tree t) {
  char buffer[128];
  real_value_to_decimal(buffer, tree_as<tree_real_cst>(t)->value, sizeof buffer, 0, true);
  emit(pp, buffer);
  pp->wordLast = false;
  compiler_glsl_type_table* tt = table();
  tree mv = mainVariant(typeOf(t));
  // The suffix depends on the main variant: f for float, l for long double, and nothing for other
  // real types.
  if (tt && mv == tt->glsl_type_float)
    emit(pp, "f");
  else if (tt && mv == tt->glsl_type_long_double)
    emit(pp, "l");
}

void stringConstant(glsl_pretty_printer* pp, tree t) {
  const tree_string* s = tree_as<tree_string>(t);
  emitChar(pp, '"');
  // The stored length includes the terminator, which is left out: "ab" has length 3 and prints two
  // characters. The unsigned cast keeps bytes from 0x80 up from being sign-extended; 0xC3 prints
  // as \303.
  for (int32_t i = 0; i + 1 < s->length; ++i) character(pp, static_cast<uint8_t>(s->text[i]), true);
  emitChar(pp, '"');
  pp->wordLast = false;
}

// The full form for constants, with quotes for characters and names for enumerators. expression
// does not come this way for a constant that stands alone.
void constant(glsl_pretty_printer* pp, tree t) {
  switch (codeOf(t)) {
    case tree_code::integer_cst: {
      tree type = typeOf(t);
      compiler_glsl_type_table* tt = table();
      if (type && codeOf(type) == tree_code::boolean_type) {
        if (t == global_tree(kTreeGlobalBooleanFalse) || t == global_tree(kTreeGlobalBooleanTrue))
          unsupported(pp, t, "pp_c_bool_constant");
        else
          integerConstant(pp, t);
        return;
      }
      if (tt && type && mainVariant(type) == tt->glsl_type_char) {
        if (mainVariant(type) == tt->glsl_type_wchar) emit(pp, "L");
        emitChar(pp, '\'');
        // The fit test selects between the normal escapes and the full hexadecimal form.
        character(pp, tree_as<tree_int_cst>(t)->low, int_cst_fits_type_p(t, type));
        emitChar(pp, '\'');
        pp->wordLast = false;
        return;
      }
      if (type && codeOf(type) == tree_code::enumeral_type) {
        // The first enumerator with an equal value wins, so of two names for one value the earlier
        // in the list is printed.
        for (tree e = ty(type)->values; e; e = tcommon(e)->chain)
          if (tree_int_cst_same_p(tree_as<tree_list>(e)->value, t)) {
            word(pp, identifier_text(tree_as<tree_list>(e)->purpose));
            return;
          }
        // No enumerator matches, so the number is printed behind a cast, for example "(enum
        // Mode)7".
        punct(pp, "(");
        pp->typeId(pp, type);
        punct(pp, ")");
      }
      integerConstant(pp, t);
      return;
    }
    case tree_code::real_cst: realConstant(pp, t); return;
    case tree_code::fixed_cst: return;
    case tree_code::string_cst: stringConstant(pp, t); return;
    default: unsupported(pp, t, "pp_c_constant"); return;
  }
}

// ---- Expressions, from the highest precedence.
void idExpression(glsl_pretty_printer* pp, tree t) {
  if (isDecl(t)) {
    declIdentifier(pp, t);
  } else if (t && tree_is_identifier(t)) {
    word(pp, identifier_text(t));
  } else {
    unsupported(pp, t, "pp_c_id_expression");
  }
}

// The bottom of the precedence ladder: names, constants and, for the rest, parentheses.
void primaryExpression(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  switch (codeOf(t)) {
    case tree_code::error_mark: word(pp, "<erroneous-expression>"); return;
    case tree_code::identifier_node: word(pp, identifier_text(t)); return;
    // The result declaration is printed as a placeholder, even if it has a name.
    case tree_code::result_decl: word(pp, "<return-value>"); return;
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::field_decl:
    case tree_code::function_decl:
    case tree_code::const_decl:
    case tree_code::label_decl:
    case tree_code::type_decl: pp->idExpression(pp, t); return;
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::fixed_cst:
    case tree_code::string_cst: pp->constant(pp, t); return;
    // Reached when the target is an operand of something else; expression itself prints just the
    // initial value of a target_expr.
    case tree_code::target_expr:
      word(pp, "__builtin_memcpy");
      punct(pp, "(");
      punct(pp, "&");
      pp->expression(pp, op(t, 0));
      punct(pp, ", ");
      punct(pp, "&");
      pp->initializer(pp, op(t, 1));
      if (op(t, 2)) {
        punct(pp, ", ");
        pp->expression(pp, op(t, 2));
      }
      punct(pp, ")");
      return;
    default:
      // This is where parentheses come from. In (a + b) * c the sum falls through the cast, unary
      // and postfix levels to here and is wrapped. A code that expression routes to a level with
      // no case for it would return here without end, so the two must be kept in step.
      punct(pp, "(");
      pp->expression(pp, t);
      punct(pp, ")");
      return;
  }
}

void initializerList(glsl_pretty_printer* pp, tree t) {
  tree type = typeOf(t);
  // A vector constant keeps its elements in a chain and prints them by position, without
  // designators.
  if (codeOf(t) == tree_code::vector_cst) {
    bool first = true;
    for (tree e = tree_as<tree_vector>(t)->elements; e; e = tcommon(e)->chain) {
      if (!first) punct(pp, ", ");
      first = false;
      pp->initializer(pp, tree_as<tree_list>(e)->value);
    }
    return;
  }
  if (codeOf(t) != tree_code::constructor) {
    unsupported(pp, t, "pp_c_initializer_list");
    return;
  }
  const tree_code tc = type ? codeOf(type) : tree_code::error_mark;
  constructor_elt* elements = constructor_elements(t);
  const uint32_t n = constructor_element_count(t);
  for (uint32_t i = 0; i < n; ++i) {
    if (i) punct(pp, ", ");
    tree index = elements[i].index;
    // The designator depends on the aggregate: ".x = 1" for a record, "[0] = 1" for an array or
    // union. Elements without an index are printed by position.
    if (index && (tc == tree_code::record_type || tc == tree_code::block_type)) {
      punct(pp, ".");
      pp->primaryExpression(pp, index);
      punct(pp, " = ");
    } else if (index && (tc == tree_code::array_type || tc == tree_code::union_type)) {
      punct(pp, "[");
      pp->expression(pp, index);
      punct(pp, "] = ");
    }
    pp->initializer(pp, elements[i].value);
  }
}

void initializer(glsl_pretty_printer* pp, tree t) {
  // Braces are added here for constructors. A vector constant takes the expression path instead
  // and gets its type and braces in postfixExpression.
  if (t && (codeOf(t) == tree_code::constructor)) {
    punct(pp, "{");
    initializerList(pp, t);
    punct(pp, "}");
    return;
  }
  pp->expression(pp, t);
}

void postfixExpression(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  switch (codeOf(t)) {
    case tree_code::postincrement_expr:
    case tree_code::postdecrement_expr:
      pp->postfixExpression(pp, op(t, 0));
      punct(pp, codeOf(t) == tree_code::postincrement_expr ? "++" : "--");
      return;
    case tree_code::array_ref:
      pp->postfixExpression(pp, op(t, 0));
      punct(pp, "[");
      pp->expression(pp, op(t, 1));
      punct(pp, "]");
      return;
    case tree_code::call_expr: {
      // Operand 1 is the function called and the arguments start at operand 3, so an operand
      // length of 5 means two arguments. Operands 0 and 2 are not printed.
      pp->postfixExpression(pp, op(t, 1));
      punct(pp, "(");
      const int32_t n = tree_operand_length(t);
      for (int32_t i = 3; i < n; ++i) {
        if (i > 3) punct(pp, ", ");
        pp->expression(pp, op(t, i));
      }
      punct(pp, ")");
      return;
    }
    case tree_code::abs_expr:
      word(pp, "__builtin_abs");
      punct(pp, "(");
      pp->expression(pp, op(t, 0));
      punct(pp, ")");
      return;
    case tree_code::component_ref: {
      tree object = op(t, 0);
      // Member access through an indirection drops the star: (*p).x is printed as p->x.
      if (object && codeOf(object) == tree_code::indirect_ref) {
        pp->postfixExpression(pp, op(object, 0));
        punct(pp, "->");
      } else {
        pp->postfixExpression(pp, object);
        punct(pp, ".");
      }
      pp->expression(pp, op(t, 1));
      return;
    }
    case tree_code::bit_field_ref: {
      tree type = typeOf(t);
      // A bit-field reference can be printed if it covers a whole scalar, in which case it is
      // shown as indexing into the object seen as an array of that scalar.
      tree whole = type ? glsl_type_for_size(ty(type)->precision, tcommon(type)->unsigned_flag) : nullptr;
      tree size = op(t, 1), position = op(t, 2);
      if (whole && ty(whole)->size && size && position && tree_int_cst_same_p(ty(whole)->size, size) &&
          tree_fits_host_int_p(position, false)) {
        const int64_t bits = tree_low_cst(ty(whole)->size, true);
        const int64_t at = tree_low_cst(position, false);
        // The position must be a multiple of the size, and the test for a positive size guards the
        // division. Size 32 at position 64 prints "((T*)&v)[2]", T being the scalar type; other
        // positions get the marker.
        if (bits > 0 && at % bits == 0) {
          punct(pp, "(");
          punct(pp, "(");
          pp->typeId(pp, whole);
          punct(pp, "*");
          punct(pp, ")");
          punct(pp, "&");
          pp->expression(pp, op(t, 0));
          punct(pp, ")");
          punct(pp, "[");
          decimal(pp, at / bits);
          punct(pp, "]");
          return;
        }
      }
      unsupported(pp, t, "pp_c_postfix_expression");
      return;
    }
    case tree_code::constructor: pp->initializer(pp, t); return;
    case tree_code::vector_cst: {
      tree type = typeOf(t);
      const tree_code tc = type ? codeOf(type) : tree_code::error_mark;
      // Printed as a compound literal, the type in parentheses and then the braced elements.
      if (tc == tree_code::vector_type || tc == tree_code::array_type || tc == tree_code::record_type ||
          tc == tree_code::block_type || tc == tree_code::union_type) {
        punct(pp, "(");
        pp->typeId(pp, type);
        punct(pp, ")");
        punct(pp, "{");
        initializerList(pp, t);
        punct(pp, "}");
      } else {
        unsupported(pp, t, "pp_c_compound_literal");
      }
      return;
    }
    case tree_code::addr_expr:
      // A function's address prints as the bare name, so a call whose callee is such an address
      // reads f(x) and not (&f)(x).
      if (op(t, 0) && codeOf(op(t, 0)) == tree_code::function_decl) {
        pp->primaryExpression(pp, op(t, 0));
        return;
      }
      // primaryExpression has no case for an address, so it wraps it: indexing one gives
      // "(&a)[1]".
      pp->primaryExpression(pp, t);
      return;
    default: pp->primaryExpression(pp, t); return;
  }
}

// Declared ahead because the unary and cast levels call each other.
void castExpression(glsl_pretty_printer* pp, tree t);

void unaryExpression(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  switch (codeOf(t)) {
    case tree_code::preincrement_expr:
    case tree_code::predecrement_expr:
      punct(pp, codeOf(t) == tree_code::preincrement_expr ? "++" : "--");
      pp->unaryExpression(pp, op(t, 0));
      return;
    case tree_code::addr_expr:
      // The address of a string constant prints as the literal itself, without an ampersand.
      if (op(t, 0) && codeOf(op(t, 0)) == tree_code::string_cst) {
        pp->constant(pp, op(t, 0));
        return;
      }
      punct(pp, "&");
      castExpression(pp, op(t, 0));
      return;
    case tree_code::indirect_ref:
    case tree_code::negate_expr:
    case tree_code::bit_not_expr:
    case tree_code::truth_not_expr: {
      const tree_code c = codeOf(t);
      punct(pp, c == tree_code::indirect_ref ? "*" : c == tree_code::negate_expr ? "-" : c == tree_code::bit_not_expr ? "~" : "!");
      // The operand is printed at cast level, as in the C grammar: -(a + b) keeps its parentheses,
      // and -x needs none.
      castExpression(pp, op(t, 0));
      return;
    }
    default: pp->postfixExpression(pp, t); return;
  }
}

// The conversion codes differ in the tree but all print as a C cast to the type of the node.
bool isCast(tree_code c) {
  return c == tree_code::float_expr || c == tree_code::fix_trunc_expr || c == tree_code::convert_expr ||
         c == tree_code::nop_expr || c == tree_code::view_convert_expr;
}

void castExpression(glsl_pretty_printer* pp, tree t) {
  // Nested conversions are peeled from the outside in, so a float made from an int conversion
  // prints "(float)(int)x".
  while (t && isCast(codeOf(t))) {
    punct(pp, "(");
    pp->typeId(pp, typeOf(t));
    punct(pp, ")");
    t = op(t, 0);
  }
  pp->unaryExpression(pp, t);
}

// A binary level: the left operand at `left`, the operator with a blank on
// each side, the right operand at `right`.
void binary(glsl_pretty_printer* pp, tree t, void (*left)(glsl_pretty_printer*, tree), const char* opText,
            void (*right)(glsl_pretty_printer*, tree)) {
  // Used by the binary levels below. A caller passes its own level for a left operand that may
  // chain and the next higher level for the right, which decides where parentheses appear.
  left(pp, op(t, 0));
  whitespace(pp);
  punct(pp, opText);
  whitespace(pp);
  right(pp, op(t, 1));
}

void multiplicativeExpression(glsl_pretty_printer* pp, tree t) {
  if (!t) return;
  const tree_code c = codeOf(t);
  if (c == tree_code::mult_expr || c == tree_code::trunc_div_expr || c == tree_code::trunc_mod_expr) {
    // Both the left operand here and multiplicativeSlot go through the table in pp, so a replaced
    // routine is honoured in chains as well.
    binary(pp, t, pp->multiplicativeExpression,
           c == tree_code::mult_expr ? "*" : c == tree_code::trunc_div_expr ? "/" : "%", castExpression);
    return;
  }
  castExpression(pp, t);
}
// binary takes a plain function pointer; this wrapper looks up the slot at the time of the call.
void multiplicativeSlot(glsl_pretty_printer* pp, tree t) { pp->multiplicativeExpression(pp, t); }

void additiveExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  if (t && (c == tree_code::plus_expr || c == tree_code::pointer_plus_expr || c == tree_code::minus_expr)) {
    // Left-associative: (a - b) - c prints "a - b - c", while the right operand of a - (b - c)
    // lies below its level and keeps its parentheses.
    binary(pp, t, additiveExpression, c == tree_code::minus_expr ? "-" : "+", multiplicativeSlot);
    return;
  }
  pp->multiplicativeExpression(pp, t);
}
void shiftExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  if (t && (c == tree_code::lshift_expr || c == tree_code::rshift_expr)) {
    // Sums bind tighter than shifts, so a << (b + c) prints as "a << b + c", which C reads the
    // same way.
    binary(pp, t, shiftExpression, c == tree_code::lshift_expr ? "<<" : ">>", additiveExpression);
    return;
  }
  additiveExpression(pp, t);
}
void relationalExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  // A null operator means the code is not a comparison of this level, and the tree is passed on to
  // the shift level.
  const char* o = c == tree_code::lt_expr   ? "<"
                  : c == tree_code::gt_expr ? ">"
                  : c == tree_code::le_expr ? "<="
                  : c == tree_code::ge_expr ? ">="
                                            : nullptr;
  if (t && o) {
    binary(pp, t, relationalExpression, o, shiftExpression);
    return;
  }
  shiftExpression(pp, t);
}
void equalityExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  if (t && (c == tree_code::eq_expr || c == tree_code::ne_expr)) {
    binary(pp, t, equalityExpression, c == tree_code::eq_expr ? "==" : "!=", relationalExpression);
    return;
  }
  relationalExpression(pp, t);
}
void andExpression(glsl_pretty_printer* pp, tree t) {
  if (t && codeOf(t) == tree_code::bit_and_expr) {
    binary(pp, t, andExpression, "&", equalityExpression);
    return;
  }
  equalityExpression(pp, t);
}
void exclusiveOrExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  // The logical exclusive-or has no operator of its own in C, so it is printed with the bitwise
  // sign.
  if (t && c == tree_code::truth_xor_expr) {
    binary(pp, t, exclusiveOrExpression, "^", andExpression);
    return;
  }
  if (t && c == tree_code::bit_xor_expr) {
    exclusiveOrExpression(pp, op(t, 0));
    if (pp->wordLast) whitespace(pp);
    punct(pp, "^");
    whitespace(pp);
    andExpression(pp, op(t, 1));
    return;
  }
  andExpression(pp, t);
}
void inclusiveOrExpression(glsl_pretty_printer* pp, tree t) {
  if (t && codeOf(t) == tree_code::bit_ior_expr) {
    // Both operands are printed one level up, so a chain keeps its grouping: "(a | b) | c".
    binary(pp, t, exclusiveOrExpression, "|", exclusiveOrExpression);
    return;
  }
  exclusiveOrExpression(pp, t);
}
void logicalAndExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  // The short-circuit and the plain logical form look the same in the output; logicalOrExpression
  // treats its two codes likewise.
  if (t && (c == tree_code::truth_andif_expr || c == tree_code::truth_and_expr)) {
    binary(pp, t, logicalAndExpression, "&&", inclusiveOrExpression);
    return;
  }
  inclusiveOrExpression(pp, t);
}
void logicalOrExpression(glsl_pretty_printer* pp, tree t) {
  const tree_code c = t ? codeOf(t) : tree_code::error_mark;
  if (t && (c == tree_code::truth_orif_expr || c == tree_code::truth_or_expr)) {
    binary(pp, t, logicalOrExpression, "||", logicalAndExpression);
    return;
  }
  logicalAndExpression(pp, t);
}

void conditionalExpression(glsl_pretty_printer* pp, tree t) {
  if (t && codeOf(t) == tree_code::cond_expr) {
    // A conditional used as the condition is below this level and gets parentheses.
    logicalOrExpression(pp, op(t, 0));
    punct(pp, " ? ");
    pp->expression(pp, op(t, 1));
    punct(pp, " : ");
    // The last operand returns to this routine, so a chained conditional prints without
    // parentheses: "a ? b : c ? d : e".
    pp->conditionalExpression(pp, op(t, 2));
    return;
  }
  logicalOrExpression(pp, t);
}

void assignmentExpression(glsl_pretty_printer* pp, tree t) {
  if (t && (codeOf(t) == tree_code::modify_expr || codeOf(t) == tree_code::init_expr)) {
    // The target is printed at unary level, and the value may be any expression. An assignment
    // used as an operand gets its parentheses from primaryExpression.
    pp->unaryExpression(pp, op(t, 0));
    punct(pp, " = ");
    pp->expression(pp, op(t, 1));
    return;
  }
  pp->conditionalExpression(pp, t);
}

void expression(glsl_pretty_printer* pp, tree t) {
  // Enters the ladder at the level that handles the code, so a whole expression gets no outer
  // parentheses. A new tree code needs a case here as well as in its level, or it prints the
  // marker.
  if (!t) return;
  switch (codeOf(t)) {
    // Goes past constant, so a character constant standing alone prints as its number, 97, while
    // as an operand of a sum it is printed as 'a'.
    case tree_code::integer_cst: integerConstant(pp, t); return;
    case tree_code::real_cst: realConstant(pp, t); return;
    case tree_code::fixed_cst: return;
    case tree_code::string_cst: stringConstant(pp, t); return;
    case tree_code::error_mark:
    case tree_code::identifier_node:
    case tree_code::function_decl:
    case tree_code::var_decl:
    case tree_code::const_decl:
    case tree_code::parm_decl:
    case tree_code::result_decl:
    case tree_code::field_decl:
    case tree_code::label_decl:
    case tree_code::type_decl: pp->primaryExpression(pp, t); return;
    case tree_code::vector_cst:
    case tree_code::component_ref:
    case tree_code::bit_field_ref:
    case tree_code::array_ref:
    case tree_code::constructor:
    case tree_code::call_expr:
    case tree_code::abs_expr:
    case tree_code::postincrement_expr:
    case tree_code::postdecrement_expr: pp->postfixExpression(pp, t); return;
    case tree_code::indirect_ref:
    case tree_code::negate_expr:
    case tree_code::bit_not_expr:
    case tree_code::truth_not_expr:
    case tree_code::addr_expr:
    case tree_code::preincrement_expr:
    case tree_code::predecrement_expr: pp->unaryExpression(pp, t); return;
    case tree_code::compound_expr:
      // The parentheses keep a comma expression from reading as two arguments in a call.
      punct(pp, "(");
      pp->expression(pp, op(t, 0));
      punct(pp, ", ");
      pp->expression(pp, op(t, 1));
      punct(pp, ")");
      return;
    case tree_code::modify_expr:
    case tree_code::init_expr: pp->assignmentExpression(pp, t); return;
    case tree_code::target_expr: pp->postfixExpression(pp, op(t, 1)); return;
    case tree_code::cond_expr: pp->conditionalExpression(pp, t); return;
    case tree_code::bind_expr:
    // Statements inside an expression are elided rather than printed.
    case tree_code::goto_expr: punct(pp, "({...})"); return;
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::pointer_plus_expr: additiveExpression(pp, t); return;
    case tree_code::mult_expr:
    case tree_code::trunc_div_expr:
    case tree_code::trunc_mod_expr: pp->multiplicativeExpression(pp, t); return;
    case tree_code::float_expr:
    case tree_code::fix_trunc_expr:
    case tree_code::convert_expr:
    case tree_code::nop_expr:
    case tree_code::view_convert_expr: castExpression(pp, t); return;
    case tree_code::lshift_expr:
    case tree_code::rshift_expr: shiftExpression(pp, t); return;
    case tree_code::bit_ior_expr: inclusiveOrExpression(pp, t); return;
    case tree_code::bit_xor_expr:
    case tree_code::truth_xor_expr: exclusiveOrExpression(pp, t); return;
    case tree_code::bit_and_expr: andExpression(pp, t); return;
    case tree_code::truth_andif_expr:
    case tree_code::truth_and_expr: logicalAndExpression(pp, t); return;
    case tree_code::truth_orif_expr:
    case tree_code::truth_or_expr: logicalOrExpression(pp, t); return;
    case tree_code::lt_expr:
    case tree_code::le_expr:
    case tree_code::gt_expr:
    case tree_code::ge_expr: relationalExpression(pp, t); return;
    case tree_code::eq_expr:
    case tree_code::ne_expr: equalityExpression(pp, t); return;
    // These wrappers have no source form, so the operand is printed in their place.
    case tree_code::non_lvalue_expr:
    case tree_code::save_expr: pp->expression(pp, op(t, 0)); return;
    default: unsupported(pp, t, "pp_c_expression"); return;
  }
}

}  // namespace

// The four functions here give other units the same helpers the routines above use, so wordLast
// and lastChar stay right when both write to one printer.
void pp_c_tree_decl_identifier(glsl_pretty_printer* pp, tree t) { declIdentifier(pp, t); }
void glsl_pp_identifier(glsl_pretty_printer* pp, const char* text) { word(pp, text); }
void glsl_pp_whitespace(glsl_pretty_printer* pp) { whitespace(pp); }
void glsl_pp_type_qualifiers(glsl_pretty_printer* pp, tree t) { typeQualifiers(pp, t); }

// Must run before anything is printed, since the routines call one another through these slots
// without testing them. A front end that replaces a slot must do so afterwards. Levels without a
// slot, from additive to logical-or, are called directly and cannot be replaced. The base printer
// is not set up here.
void glsl_pp_init(glsl_pretty_printer* pp) {
  if (!pp) return;
  pp->flags = 0;
  pp->needNewline = false;
  pp->wordLast = false;
  // Zero is neither a star nor an ampersand, so a qualifier printed first gets no blank.
  pp->lastChar = 0;
  pp->declaration = declaration;
  pp->declarationSpecifiers = declarationSpecifiers;
  pp->declarator = declarator;
  pp->abstractDeclarator = abstractDeclarator;
  pp->directAbstractDeclarator = directAbstractDeclarator;
  pp->specifierQualifierList = specifierQualifierList;
  pp->directDeclarator = directDeclarator;
  pp->pointer = pointer;
  pp->parameterList = parameterList;
  pp->typeId = typeId;
  pp->typeSpecifier = typeSpecifier;
  pp->functionSpecifier = functionSpecifier;
  pp->storageClassSpecifier = storageClassSpecifier;
  pp->initializer = initializer;
  pp->statement = statement;
  pp->constant = constant;
  pp->idExpression = idExpression;
  pp->primaryExpression = primaryExpression;
  pp->postfixExpression = postfixExpression;
  pp->unaryExpression = unaryExpression;
  pp->multiplicativeExpression = multiplicativeExpression;
  pp->conditionalExpression = conditionalExpression;
  pp->assignmentExpression = assignmentExpression;
  pp->expression = expression;
}
