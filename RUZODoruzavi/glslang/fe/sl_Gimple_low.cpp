// Lowering: the gimplified body of a function becomes one flat statement
// list; nested binds dissolve into it, their blocks join the function's
// block tree in source order, their variables go to the function record's
// locals, statements get their blocks, and a final return without value is
// appended when the end can be reached.
#include "fe/calls.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_code code(tree t) { return tree_code_of(t); }
tree_block* blk(tree b) { return tree_as<tree_block>(b); }

tree currentFunction() {
  compiler_tree_band* b = current_tree_band();
  return b ? b->currentFunctionDecl : nullptr;
}
tree initialBlock() {
  tree fn = currentFunction();
  return fn ? tree_as<tree_decl_common>(fn)->initial : nullptr;
}

}  // namespace

bool block_may_fall_off(tree statements) {
  tree t = trailing_statement_of(statements);
  if (!t) return true;
  switch (code(t)) {
    case tree_code::modify_expr: {
      tree r = tree_operand(t, 1);
      return !(r && code(r) == tree_code::call_expr && (call_flags_of_expr(r) & 8));
    }
    case tree_code::call_expr: return !(call_flags_of_expr(t) & 8);
    case tree_code::cond_expr:
      if (block_may_fall_off(tree_operand(t, 1))) return true;
      return block_may_fall_off(tree_operand(t, 2));
    case tree_code::bind_expr: return block_may_fall_off(tree_operand(t, 1));
    case tree_code::cleanup_point_expr: return block_may_fall_off(tree_operand(t, 0));
    case tree_code::goto_expr:
    case tree_code::return_expr: return false;
    case tree_code::switch_expr: return !tree_operand(t, 2);
    default: return true;
  }
}

int32_t lower_function_body() {
  function_record* record = current_function_record();
  tree bind = record ? record->savedBody : nullptr;
  if (!bind || code(bind) != tree_code::bind_expr) {
    fail(__LINE__, "lower_function_body");
    return 0;
  }
  tree outer = initialBlock();
  lowering_state state{outer};
  if (outer) {
    tcommon(outer)->asm_written = 1;
    blk(outer)->subblocks = nullptr;
    tcommon(outer)->chain = nullptr;
  }
  tree list = alloc_stmt_list();
  record->savedBody = list;
  statement_iterator it = tsi_end(list);
  tsi_link_before(&it, bind, kTsiNewStmt);
  lower_bind_expr(&it, &state);
  if (block_may_fall_off(list)) {
    tree ret = build1_stat(tree_code::return_expr, global_tree(kTreeGlobalVoidType), nullptr);
    tcommon(ret)->side_effects = 1;
    tree_as<tree_exp>(ret)->locus = record->endLocation;
    statement_iterator end = tsi_end(list);
    tsi_link_before(&end, ret, kTsiContinueLinking);
  }
  if (state.block != outer) {
    fail(__LINE__, "lower_function_body");
    return 0;
  }
  if (outer) {
    blk(outer)->subblocks = reverse_block_chain(blk(outer)->subblocks);
    clear_block_used_marks(outer);
  }
  return 0;
}

void lower_bind_expr(statement_iterator* it, lowering_state* state) {
  tree bind = tsi_stmt(*it);
  tree block = tree_operand(bind, 2);
  bool entered = false;
  if (block && block == state->block) {
    if (block != initialBlock()) {
      fail(__LINE__, "lower_bind_expr");
      return;
    }
  } else if (block) {
    if (tcommon(block)->asm_written) {
      fail(__LINE__, "lower_bind_expr");
      return;
    }
    tcommon(block)->asm_written = 1;
    if (tree current = state->block) {
      tcommon(block)->chain = blk(current)->subblocks;
      blk(current)->subblocks = block;
    }
    blk(block)->subblocks = nullptr;
    blk(block)->supercontext = state->block;
    state->block = block;
    entered = true;
  }
  if (function_record* record = current_function_record()) {
    for (tree v = tree_operand(bind, 0); v; v = tcommon(v)->chain)
      if (code(v) == tree_code::var_decl && !(tree_as<tree_decl_common>(v)->flags2 & kDeclExternal))
        record->localDecls = make_tree_list_with_chain(nullptr, v, record->localDecls);
  }
  tree* body = tree_operand_slot(bind, 1);
  if (!*body) {
    *body = alloc_stmt_list();
  } else if (code(*body) != tree_code::statement_list) {
    tree single = *body;
    *body = alloc_stmt_list();
    stmt_list_append_nonnull(single, body);
  }
  for (statement_iterator inner = tsi_start(*body); !tsi_end_p(inner);) lower_stmt(&inner, state);
  if (entered) {
    if (state->block != block) {
      fail(__LINE__, "lower_bind_expr");
      return;
    }
    blk(block)->subblocks = reverse_block_chain(blk(block)->subblocks);
    state->block = blk(block)->supercontext;
  }
  tsi_link_before(it, *body, kTsiSameStmt);
  *body = nullptr;
  stmt_iterator_unlink(it);
}

namespace {
void lowerList(tree list, lowering_state* state) {
  if (!list) return;
  if (code(list) != tree_code::statement_list) {
    fail(__LINE__, "lower_stmt");
    return;
  }
  for (statement_iterator it = tsi_start(list); !tsi_end_p(it);) lower_stmt(&it, state);
}
}  // namespace

void lower_stmt(statement_iterator* it, lowering_state* state) {
  tree s = tsi_stmt(*it);
  const tree_code c = code(s);
  if (tree_code_is_expression(c) && tree_as<tree_exp>(s)->locus && state->block) *tree_block_slot(s) = state->block;
  switch (c) {
    case tree_code::modify_expr:
    case tree_code::call_expr: break;
    case tree_code::cond_expr:
      lowerList(tree_operand(s, 1), state);
      lowerList(tree_operand(s, 2), state);
      break;
    case tree_code::bind_expr: lower_bind_expr(it, state); return;
    case tree_code::nop_expr:
    case tree_code::label_expr:
    case tree_code::goto_expr:
    case tree_code::return_expr:
    case tree_code::continue_expr:
    case tree_code::break_expr:
    case tree_code::discard_expr:
    case tree_code::break_z_expr:
    case tree_code::beginloop_expr:
    case tree_code::endloop_expr:
    case tree_code::switch_expr:
    case tree_code::endswitch_expr:
    case tree_code::case_label_expr: break;
    default:
      fail(__LINE__, "lower_stmt");
      tsi_next(it);
      return;
  }
  tsi_next(it);
}
