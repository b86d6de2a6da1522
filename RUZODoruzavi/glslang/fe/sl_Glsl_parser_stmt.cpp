// The GLSL parser's statements: compound statements with their local
// declarations and labels, if (with a declaration as its body), while, do,
// for, switch, the jumps, discard, the conditions that may declare a
// variable, and the statement lists and nodes every statement builder uses.
#include <cstdarg>

#include "fe/glsl_decl.h"
#include "fe/glsl_function.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_typeck.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// These values are compared directly with the keyword field of a token, so they must stay equal to
// the numbers that field carries.
enum : int32_t {
  kRidIf = 44,
  kRidElse = 45,
  kRidWhile = 46,
  kRidDo = 47,
  kRidFor = 48,
  kRidSwitch = 49,
  kRidCase = 50,
  kRidDefault = 51,
  kRidBreak = 52,
  kRidContinue = 53,
  kRidReturn = 54,
  kRidDiscard = 67,
};

compiler_proper_state* state() { return current_compiler_proper_state(); }
tree voidType() { return global_tree(kTreeGlobalVoidType); }
// Without a current compiler state the location is dropped, and inputLocation then answers 0.
// build_stmt reads this word, so it is set just before a node is built whose position matters.
void setInputLocation(uint32_t location) {
  if (compiler_proper_state* st = state()) st->diagnostics.inputLocation = location;
}
uint32_t inputLocation() {
  compiler_proper_state* st = state();
  return st ? st->diagnostics.inputLocation : 0;
}

// The jump targets of the innermost loop or switch and the increment a
// continue repeats, saved around a nested construct.
struct loop_words {
  // incremented state lives in two places: the labels in decls, the increment in typeckBuild. All
  // three words have to be saved and put back together, or a continue would pair one loop's label
  // with another loop's increment.
  tree breakLabel, continueLabel, increment;
};
// With no compiler state the result is three null words, and restoreLoopWords then does nothing.
loop_words saveLoopWords() {
  compiler_proper_state* st = state();
  if (!st) return {};
  return {st->decls.breakLabel, st->decls.continueLabel, st->typeckBuild.loopIncrement};
}
void restoreLoopWords(const loop_words& w) {
  compiler_proper_state* st = state();
  if (!st) return;
  st->decls.breakLabel = w.breakLabel;
  st->decls.continueLabel = w.continueLabel;
  st->typeckBuild.loopIncrement = w.increment;
}
// Inside a loop: no label yet, and no increment unless a for sets one.
void enterLoop(tree increment) {
  // Null here means "in a loop, no label made yet", which differs from the integer constant that
  // labelWord turns into an error node. Callers must save the old words first, because this
  // overwrites them.
  compiler_proper_state* st = state();
  if (!st) return;
  st->decls.breakLabel = st->decls.continueLabel = nullptr;
  st->typeckBuild.loopIncrement = increment;
}
// The label word as the jump builders read it: the error node outside any
// loop or switch (where the word holds the size-type zero marker).
tree labelWord(tree label) {
  return label && tree_code_of(label) == tree_code::integer_cst ? error_mark_node() : label;
}

// A plain name needs a second token to decide: "again:" is a label, while "again = 1" is an
// expression statement. The keywords case and default settle it alone.
bool isLabelStart(glsl_parser* p) {
  const glsl_parser_token* t = c_parser_peek_token(p);
  if (t->kind == kTokKeyword) return t->keyword == kRidCase || t->keyword == kRidDefault;
  return t->kind == kTokName && c_parser_peek_2nd_token(p)->kind == kTokColon;
}

tree emptyStatement() {
  // The side effect flag is set by hand. build_stmt passes that flag up from operands and
  // glsl_pop_stmt_list tests it on a list, so an empty statement counts like one that does work.
  tree e = make_empty_statement();
  if (e) tcommon(e)->side_effects = 1;
  return e;
}

// The body of an if or else: labels, then a statement or one declaration.
tree ifBody(glsl_parser* p, bool isElse, bool* beganWithIf) {
  // The caller sets in_if_block beforehand, since a braced body goes straight to
  // glsl_parse_compound_statement and is parsed under the caller's value. beganWithIf is decided
  // after the labels, so a labelled nested if still counts.
  tree block = begin_compound_stmt(0);
  while (isLabelStart(p)) c_parser_label(p);
  *beganWithIf = c_parser_next_token_is_keyword(p, kRidIf);
  const glsl_parser_token* t = c_parser_peek_token(p);
  if (t->kind == kTokSemicolon) {
    // The location is copied before the semicolon is consumed, because the warning comes only
    // after looking at the token that follows.
    const uint32_t at = t->location;
    glsl_add_stmt(emptyStatement());
    c_parser_consume_token(p);
    if (!isElse) {
      // An empty body followed by else draws no warning: "if (a); else b;" stays quiet, "if (a);"
      // alone does not.
      if (!c_parser_next_token_is_keyword(p, kRidElse))
        report_warning_at(at, 0, "suggest braces around empty body in an %<if%> statement");
    } else {
      report_warning_at(c_parser_peek_token(p)->location, 0,
                        "suggest braces around empty body in an %<else%> statement");
    }
  } else if (t->kind == kTokOpenBrace) {
    glsl_add_stmt(glsl_parse_compound_statement(p));
  } else if (c_token_starts_declspecs(t)) {
    // The declaration's scope binds its variable, so that the body's
    // statements find it declared.
    tree scoped = begin_compound_stmt(1);
    glsl_parse_declaration(p, true, false, true, true);
    glsl_add_stmt(end_compound_stmt(scoped, 1));
  } else {
    glsl_parse_statement_after_labels(p);
  }
  return end_compound_stmt(block, 0);
}

}  // namespace

// ---- Statement lists and nodes.

tree glsl_push_stmt_list() {
  // Open lists form a stack through their chain fields, with currentStmtList as the top. Without a
  // compiler state the list is returned unlinked.
  compiler_proper_state* st = state();
  tree list = alloc_stmt_list();
  if (!st || !list) return list;
  tcommon(list)->chain = st->decls.currentStmtList;
  st->decls.currentStmtList = list;
  return list;
}

// Closes the given list and every list still open above it. With A opened first, then B, then C,
// popping A unlinks C, B and A in turn and leaves the list outside A current. A list that is not
// on the stack would empty the whole stack.
tree glsl_pop_stmt_list(tree list) {
  compiler_proper_state* st = state();
  if (!st || !list) return list;
  for (tree open = st->decls.currentStmtList; open;) {
    tree outer = tcommon(open)->chain;
    tcommon(open)->chain = nullptr;
    st->decls.currentStmtList = outer;
    if (open == list) break;
    open = outer;
  }
  statement_list_element* head = stmt_list_head(list);
  // A list with side effects that holds exactly one statement is replaced by that statement. It is
  // unlinked before the list is freed, so callers must use the returned tree and not the list they
  // passed in. An empty list, or one without side effects, comes back as it is.
  if (tcommon(list)->side_effects && head && !head->next) {
    tree only = head->stmt;
    statement_iterator it = tsi_start(list);
    stmt_iterator_unlink(&it);
    free_stmt_list(list);
    return only;
  }
  return list;
}

// The operand count comes from kTreeCodeOperands, not from the call, so callers must pass exactly
// that many arguments, each of type tree. A label_expr, for example, is built with one. A null
// operand has to be a null tree pointer, as in the low and high of a default label.
tree build_stmt(tree_code code, ...) {
  // Codes of this class are refused before any argument is read, because the loop below relies on
  // a fixed count from the table.
  if (tree_code_class_of(code) == tree_code_class::vl_exp) {
    glsl_parser_internal_failure(__LINE__, "build_stmt");
    return nullptr;
  }
  tree t = make_tree_node(code);
  if (!t) return nullptr;
  tcommon(t)->type = voidType();
  set_expr_location_if_expr(t, inputLocation());
  const int n = kTreeCodeOperands[static_cast<int>(code)];
  va_list args;
  va_start(args, code);
  for (int i = 0; i < n; ++i) {
    tree operand = va_arg(args, tree);
    *tree_operand_slot(t, i) = operand;
    // Null operands and types are left out of the side effect test; one remaining operand with the
    // flag is enough to mark the whole statement.
    if (operand && !tree_is_type(operand) && tcommon(operand)->side_effects) tcommon(t)->side_effects = 1;
  }
  va_end(args);
  return t;
}

// The forms follow from which bounds are null: c_parser_label supplies both for a range, only low
// for a single value, and neither for default.
tree glsl_build_case_label(tree low, tree high, tree label) {
  return build_stmt(tree_code::case_label_expr, low, high, label);
}

// ---- Compound statements.

tree glsl_parse_compound_statement(glsl_parser* p) {
  // On a missing brace nothing is parsed as a body; the caller gets the error node.
  if (!glsl_parser_require(p, kTokOpenBrace, "expected %<{%>")) {
    // The scope a function body was prepared for is still entered and left.
    tree list = begin_compound_stmt(1);
    end_compound_stmt(list, 1);
    return error_mark_node();
  }
  // Each successful enter needs its leave, which limits recursion through nested blocks. The leave
  // comes before the scope is closed.
  if (!glsl_parser_nest_enter(p)) return error_mark_node();
  tree list = begin_compound_stmt(1);
  glsl_parse_compound_statement_body(p);
  glsl_parser_nest_leave(p);
  return end_compound_stmt(list, 1);
}

// Expects the opening brace to be consumed already and takes the closing one itself. Two paths
// return without a closing brace: end of input, and an else that belongs to an enclosing if.
void glsl_parse_compound_statement_body(glsl_parser* p) {
  if (c_parser_next_token_is(p, kTokCloseBrace)) {
    glsl_add_stmt(emptyStatement());
    c_parser_consume_token(p);
    return;
  }
  bool lastLabel = false;
  uint32_t labelLocation = 0;
  while (c_parser_next_token_is_not(p, kTokCloseBrace)) {
    const glsl_parser_token* t = c_parser_peek_token(p);
    const uint32_t location = t->location;
    if (isLabelStart(p)) {
      // For case the position is that of the value: in "case 3:" it points at the 3. Other labels
      // use their first token.
      labelLocation = c_parser_next_token_is_keyword(p, kRidCase) ? c_parser_peek_2nd_token(p)->location : location;
      c_parser_label(p);
      lastLabel = true;
    } else if (!lastLabel && c_token_starts_declspecs(t)) {
      glsl_parse_declaration(p, true, false, true, true);
      lastLabel = false;
    } else if (t->kind == kTokPragma) {
      c_parser_pragma(p);
    } else if (t->kind == kTokEof) {
      glsl_parser_error(p, "expected declaration or statement");
      return;
    } else if (t->kind == kTokKeyword && t->keyword == kRidElse) {
      // In "if (a) { b; else c;" the block lost its closing brace. Returning without consuming
      // else leaves it for c_parser_if_statement, which can still attach it to the if.
      if (p->in_if_block) {
        report_error_at(location, "expected %<}%> before %<else%>");
        return;
      }
      report_error_at(location, "%<else%> without a previous %<if%>");
      // A stray else has to be consumed, or the loop would meet the same token again.
      c_parser_consume_token(p);
      continue;
    } else {
      glsl_parse_statement_after_labels(p);
      lastLabel = false;
    }
    // The error flag is cleared after each item. glsl_parse_condition tests it after reading
    // specifiers, so a flag left from an earlier statement would make it throw away a good
    // condition.
    p->error = 0;
  }
  if (lastLabel) report_error_at(labelLocation, "label at end of compound statement");
  c_parser_consume_token(p);
}

// ---- Statements.

void glsl_parse_statement_after_labels(glsl_parser* p) {
  // Parses one statement and adds it to the current list. Labels must be gone by now, and a
  // declaration is not recognised here: callers that allow one test for it first.
  if (!glsl_parser_nest_enter(p)) return;
  const glsl_parser_token* t = c_parser_peek_token(p);
  const uint32_t location = t->location;
  const uint8_t savedInIf = p->in_if_block;
  // Cleared so that a block nested in this statement does not take an else for the end of an outer
  // if body. ifBody bypasses this for its own braces, which is why they still see the flag as 1.
  // It is restored on the way out.
  p->in_if_block = 0;
  tree built = nullptr;
  compiler_proper_state* st = state();
  switch (t->kind) {
    case kTokOpenBrace: glsl_add_stmt(glsl_parse_compound_statement(p)); break;
    case kTokSemicolon: c_parser_consume_token(p); break;
    case kTokCloseParen:
    case kTokCloseSquare:
      glsl_parser_error(p, "expected statement");
      // Consuming the stray bracket lets the loop in glsl_parse_compound_statement_body move on;
      // otherwise it would come back here with the same token.
      c_parser_consume_token(p);
      break;
    case kTokPragma: c_parser_pragma(p); break;
    default:
      if (t->kind == kTokKeyword && t->keyword == kRidIf) {
        c_parser_if_statement(p);
      } else if (t->kind == kTokKeyword && t->keyword == kRidSwitch) {
        c_parser_switch_statement(p);
      } else if (t->kind == kTokKeyword && t->keyword == kRidWhile) {
        c_parser_while_statement(p);
      } else if (t->kind == kTokKeyword && t->keyword == kRidDo) {
        c_parser_do_statement(p);
      } else if (t->kind == kTokKeyword && t->keyword == kRidFor) {
        c_parser_for_statement(p);
      } else if (t->kind == kTokKeyword && (t->keyword == kRidBreak || t->keyword == kRidContinue)) {
        // Read from the token before it is consumed, as t refers to the parser's current token.
        const bool isBreak = t->keyword == kRidBreak;
        c_parser_consume_token(p);
        setInputLocation(location);
        tree word = st ? (isBreak ? st->decls.breakLabel : st->decls.continueLabel) : nullptr;
        // A null word is legal here and means the loop or switch has no such label yet. Outside of
        // both, labelWord supplies the error node instead.
        built = glsl_finish_bc_stmt(labelWord(word), isBreak ? 1 : 0);
        glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
      } else if (t->kind == kTokKeyword && t->keyword == kRidReturn) {
        c_parser_consume_token(p);
        // "return;" passes a null value, and its semicolon is consumed directly because it has
        // just been seen.
        if (c_parser_next_token_is(p, kTokSemicolon)) {
          built = build_glsl_return(nullptr);
          c_parser_consume_token(p);
        } else {
          built = build_glsl_return(glsl_parse_expression_conv(p));
          glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
        }
      } else if (t->kind == kTokKeyword && t->keyword == kRidDiscard) {
        // The error does not stop parsing: the discard node is still built and the semicolon still
        // looked for, so the following statements are read normally.
        if (st && st->language.glsl_shader_stage == 0) {
          setInputLocation(location);
          report_compile_error("discard could not used in vs.");
        }
        c_parser_consume_token(p);
        built = glsl_add_stmt(build0_stat(tree_code::discard_expr, voidType()));
        glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
      } else {
        built = add_expr_stmt(glsl_parse_expression_conv(p));
        glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
      }
      break;
  }
  // Compound, if, switch and loop statements leave built null and set their own positions. Only
  // jumps, discard and expression statements get the location of their first token here.
  if (built && !is_error_mark(built) && tree_code_is_expression(tree_code_of(built)))
    set_expr_location_if_expr(built, location);
  p->in_if_block = savedInIf;
  glsl_parser_nest_leave(p);
}

void c_parser_if_statement(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  c_parser_consume_token(p);
  // This outer block collects whatever the condition adds, so that it and the if enter the
  // surrounding list as one statement.
  tree block = begin_compound_stmt(0);
  tree condition = glsl_parse_paren_condition(p);
  const uint8_t savedInIf = p->in_if_block;
  // Covers the first body only. The old value returns before else is looked for, so the else body
  // is parsed under the setting of the surrounding code.
  p->in_if_block = 1;
  bool nestedIf = false, elseNestedIf = false;
  tree thenBody = ifBody(p, false, &nestedIf);
  p->in_if_block = savedInIf;
  tree elseBody = nullptr;
  // In "if (a) if (b) x; else y;" the inner call reaches this test first and takes the else. The
  // outer call then finds none, has a null elseBody, and passes 1 for nestedIf.
  if (c_parser_next_token_is_keyword(p, kRidElse)) {
    c_parser_consume_token(p);
    elseBody = ifBody(p, true, &elseNestedIf);
  }
  c_finish_if_stmt(location, condition, thenBody, elseBody, nestedIf ? 1 : 0);
  glsl_add_stmt(end_compound_stmt(block, 0));
}

void c_parser_while_statement(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  c_parser_consume_token(p);
  // A real scope, because the condition may declare a variable that the body reads.
  tree block = begin_compound_stmt(1);
  // Parsed before enterLoop, so the condition still sees the jump targets of the surrounding
  // construct.
  tree condition = glsl_parse_paren_condition(p);
  // A continue in this loop repeats no increment of an enclosing for.
  const loop_words saved = saveLoopWords();
  enterLoop(nullptr);
  tree body = glsl_parse_block_statement(p);
  // enterLoop cleared the words, so whatever label they hold now was stored while parsing the
  // body. They are read again and handed to build_glsl_loop; saved holds only the outer targets.
  const loop_words inner = saveLoopWords();
  // The final 1 is shared with the for loop, while the do loop passes 0, since its body runs
  // before the first test.
  build_glsl_loop(location, condition, nullptr, body, inner.breakLabel, inner.continueLabel, 1);
  glsl_add_stmt(end_compound_stmt(block, 1));
  restoreLoopWords(saved);
}

void c_parser_do_statement(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  c_parser_consume_token(p);
  if (c_parser_next_token_is(p, kTokSemicolon))
    report_warning_at(c_parser_peek_token(p)->location, 0, "suggest braces around empty body in %<do%> statement");
  tree block = begin_compound_stmt(0);
  const loop_words saved = saveLoopWords();
  enterLoop(nullptr);
  tree body = glsl_parse_block_statement(p);
  if (c_parser_next_token_is_keyword(p, kRidWhile))
    c_parser_consume_token(p);
  else
    glsl_parser_error(p, "expected %<while%>");
  // The order matters: the inner labels are copied first, then the outer words return, so the
  // condition after the body is parsed as code outside the loop. Restoring first would lose the
  // labels made by the body.
  const loop_words inner = saveLoopWords();
  restoreLoopWords(saved);
  tree condition = glsl_parse_paren_condition(p);
  // A missing semicolon is reported and skipped past, and the loop is still built from what was
  // read.
  if (!glsl_parser_require(p, kTokSemicolon, "expected %<;%>")) glsl_parser_skip_to_end_of_block_or_statement(p);
  build_glsl_loop(location, condition, nullptr, body, inner.breakLabel, inner.continueLabel, 0);
  glsl_add_stmt(end_compound_stmt(block, 0));
}

void c_parser_for_statement(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  c_parser_consume_token(p);
  // Holds the variable of the first clause, so in "for (int i = 0; i < 4; ++i)" the name i is
  // visible in the condition, step and body and ends with the loop.
  tree block = begin_compound_stmt(1);
  tree condition = nullptr, increment = nullptr;
  if (glsl_parser_require(p, kTokOpenParen, "expected %<(%>")) {
    if (c_parser_next_token_is(p, kTokSemicolon)) {
      c_parser_consume_token(p);
    } else if (c_token_starts_declspecs(c_parser_peek_token(p))) {
      // The declaration must consume its own semicolon: the next test takes a semicolon to mean an
      // empty condition.
      glsl_parse_declaration(p, true, false, true, true);
      glsl_check_for_loop_decls();
    } else {
      add_expr_stmt(glsl_parse_expression_conv(p));
      glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
    }
    if (c_parser_next_token_is(p, kTokSemicolon)) {
      c_parser_consume_token(p);
    } else {
      // An omitted condition stays null, as in "for (;;)", and differs from the error node used
      // when the clause could not be parsed.
      condition = glsl_parse_condition(p);
      glsl_parser_skip_until_found(p, kTokSemicolon, "expected %<;%>");
    }
    tree step = c_parser_next_token_is(p, kTokCloseParen) ? nullptr : glsl_parse_expression_conv(p);
    // The step is parsed before the body but only turned into a statement here; it is not added to
    // the current list. It goes both to enterLoop, for continue to repeat, and to build_glsl_loop.
    increment = build_expr_stmt(step);
    glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
  } else {
    // Without the parenthesis both parts become error nodes, yet the body is still parsed so that
    // its tokens are used up.
    condition = increment = error_mark_node();
  }
  const loop_words saved = saveLoopWords();
  enterLoop(increment);
  tree body = glsl_parse_block_statement(p);
  const loop_words inner = saveLoopWords();
  build_glsl_loop(location, condition, increment, body, inner.breakLabel, inner.continueLabel, 1);
  glsl_add_stmt(end_compound_stmt(block, 1));
  restoreLoopWords(saved);
}

void c_parser_switch_statement(glsl_parser* p) {
  c_parser_consume_token(p);
  tree block = begin_compound_stmt(0);
  // Starts as the error node so that start_glsl_switch gets a tree even after a syntax error, and
  // its matching c_finish_case still runs.
  tree value = error_mark_node();
  if (c_parser_next_token_is(p, kTokOpenParen)) {
    c_parser_consume_token(p);
    value = glsl_parse_expression(p).value;
    if (!value) value = error_mark_node();
    glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
  } else {
    glsl_parser_error(p, "expected %<(%>");
  }
  start_glsl_switch(value);
  compiler_proper_state* st = state();
  // Only the break word is replaced. The continue word and increment stay those of the enclosing
  // loop, so a continue inside a switch acts on that loop.
  tree savedBreak = st ? st->decls.breakLabel : nullptr;
  if (st) st->decls.breakLabel = nullptr;
  tree body = glsl_parse_block_statement(p);
  c_finish_case(body);
  // The label goes after the body, where a break should land. If the cases all end in return, the
  // word is still null and no label is added. This must happen before the outer break word is
  // restored.
  if (st && st->decls.breakLabel && !is_error_mark(st->decls.breakLabel) &&
      tree_code_of(st->decls.breakLabel) != tree_code::integer_cst)
    glsl_add_stmt(build1_stat(tree_code::label_expr, voidType(), st->decls.breakLabel));
  if (st) st->decls.breakLabel = savedBreak;
  glsl_add_stmt(end_compound_stmt(block, 0));
}

// Used for loop and switch bodies. The block gathers labels and the statement into one tree, which
// the caller must attach; unlike ifBody, it gives a declaration no scope of its own.
tree glsl_parse_block_statement(glsl_parser* p) {
  tree block = begin_compound_stmt(0);
  while (isLabelStart(p)) c_parser_label(p);
  glsl_parse_statement_after_labels(p);
  return end_compound_stmt(block, 0);
}

// ---- Labels.

void c_parser_label(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  tree label = nullptr;
  if (c_parser_next_token_is_keyword(p, kRidCase)) {
    c_parser_consume_token(p);
    // An assignment expression stops short of a comma, and the token after it picks the form:
    // "case 1:" passes 1 and null, "case 1 ... 3:" passes 1 and 3.
    tree low = glsl_parse_assignment_expression(p).value;
    if (c_parser_next_token_is(p, kTokColon)) {
      c_parser_consume_token(p);
      label = add_case_label(low, nullptr);
    } else if (c_parser_next_token_is(p, kTokEllipsis)) {
      c_parser_consume_token(p);
      tree high = glsl_parse_assignment_expression(p).value;
      if (glsl_parser_require(p, kTokColon, "expected %<:%>")) label = add_case_label(low, high);
    } else {
      glsl_parser_error(p, "expected %<:%> or %<...%>");
      return;
    }
  } else if (c_parser_next_token_is_keyword(p, kRidDefault)) {
    c_parser_consume_token(p);
    if (glsl_parser_require(p, kTokColon, "expected %<:%>")) label = add_case_label(nullptr, nullptr);
  } else {
    const glsl_parser_token* name = c_parser_peek_token(p);
    // Callers check isLabelStart first, so arriving here without a name and colon is an internal
    // failure, not a user error.
    if (name->kind != kTokName || c_parser_peek_2nd_token(p)->kind != kTokColon) {
      glsl_parser_internal_failure(__LINE__, "c_parser_label");
      return;
    }
    // Taken before the name and its colon are consumed, one call for each.
    tree identifier = name->value;
    c_parser_consume_token(p);
    c_parser_consume_token(p);
    if (tree decl = glsl_define_label(location, identifier)) {
      setInputLocation(location);
      label = glsl_add_stmt(build_stmt(tree_code::label_expr, decl));
    }
  }
  if (label && !is_error_mark(label)) set_expr_location_if_expr(label, location);
  const glsl_parser_token* t = c_parser_peek_token(p);
  // A name followed by a colon is the next label even if the name could start a declaration, so it
  // is left for the caller's label loop. Anything else that starts a declaration is parsed here.
  if (c_token_starts_declspecs(t) && !(t->kind == kTokName && c_parser_peek_2nd_token(p)->kind == kTokColon))
    glsl_parse_declaration(p, false, false, false, true);
}

// ---- Conditions.

tree glsl_parse_condition(glsl_parser* p) {
  const uint32_t location = c_parser_peek_token(p)->location;
  tree condition;
  const glsl_parser_token* t = c_parser_peek_token(p);
  // The second token separates the two uses of a type: "bool(x)" is an expression, "bool b = f()"
  // declares a variable. The constructor form must be tested first, as both start with a type.
  if (c_token_starts_declspecs(t) && c_parser_peek_2nd_token(p)->kind == kTokOpenParen) {
    // A constructor such as bool(x).
    condition = glsl_parse_expression_conv(p);
  } else if (c_token_starts_declspecs(t)) {
    glsl_declspecs* specs = glsl_new_declspecs();
    c_parser_declspecs(p, specs, true, true, true);
    if (p->error) {
      glsl_parser_skip_to_end_of_block_or_statement(p);
      return error_mark_node();
    }
    finish_declspecs(specs);
    glsl_report_pending_tag_error();
    specs->attributes = nullptr;
    tree last = nullptr;
    bool warnedNoType = false;
    // One pass for each declarator. In "bool a = f(), b = g()" the first pass sets last to a and
    // consumes the comma; the second sets it to b and ends. Both are declared, but only b is
    // tested as the condition.
    for (;;) {
      bool seen = false;
      glsl_declarator* d = glsl_parse_declarator(p, specs->type_seen, 0, &seen);
      if (!d) {
        glsl_parser_skip_to_end_of_block_or_statement(p);
        return error_mark_node();
      }
      const glsl_parser_token* n = c_parser_peek_token(p);
      if (n->kind != kTokEq && n->kind != kTokComma) {
        if (!last) {
          // A declared condition needs its initial value.
          glsl_parser_error(p, "expected %<=%>");
          return error_mark_node();
        }
        break;
      }
      if (!specs->declspecs_seen && !warnedNoType) {
        report_pedwarn_at(location, 781, "data definition has no type or storage class");
        warnedNoType = true;
      }
      if (n->kind == kTokEq) {
        c_parser_consume_token(p);
        tree decl = glsl_start_decl(d, specs, true);
        if (!decl) decl = error_mark_node();
        // Set only while the initializer of a read-only variable is parsed, and cleared right
        // after it so later expressions are not treated as constant initializers.
        p->in_const_initializer = !is_error_mark(decl) && tcommon(decl)->readonly;
        // Opened even for an error declaration, so that finish_init below has its partner and the
        // initializer's tokens are still consumed.
        start_glsl_init(decl, nullptr, glsl_at_file_scope());
        const glsl_init_expr init = glsl_parse_initializer(p);
        finish_init();
        p->in_const_initializer = 0;
        if (!is_error_mark(decl) && !p->error) {
          warn_parenthesized_string_init(tcommon(decl)->type, init.value, 0);
          finish_decl(decl, init.value, nullptr);
        }
        last = decl;
      }
      if (!c_parser_next_token_is(p, kTokComma)) break;
      c_parser_consume_token(p);
    }
    if (!last || is_error_mark(last)) return error_mark_node();
    // The variable is read as the condition.
    tcommon(last)->used = 1;
    condition = c_objc_common_truthvalue_conversion(location, last);
  } else {
    condition = c_objc_common_truthvalue_conversion(location, glsl_parse_expression_conv(p));
  }
  // The whole condition gets the position of its first token, and callers never receive null: a
  // missing result becomes the error node.
  if (condition && !is_error_mark(condition) && tree_code_is_expression(tree_code_of(condition)))
    set_expr_location_if_expr(condition, location);
  return condition ? condition : error_mark_node();
}

// If the opening parenthesis is missing, no condition is parsed and no closing one is looked for,
// so the caller goes on to the body from the same token.
tree glsl_parse_paren_condition(glsl_parser* p) {
  if (!glsl_parser_require(p, kTokOpenParen, "expected %<(%>")) return error_mark_node();
  tree condition = glsl_parse_condition(p);
  glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
  return condition;
}
