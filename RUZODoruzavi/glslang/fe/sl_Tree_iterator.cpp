// Statement lists: statement_list nodes holding a doubly linked chain of
// elements, the per-thread cache of freed list nodes, linking before and
// after an iterator, unlinking and the first, last and single statements.
#include <cstring>

#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

compiler_gimple_band* band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->gimple : nullptr;
}

tree_statement_list* sl(tree list) { return tree_as<tree_statement_list>(list); }

// The chain that a link inserts: the elements of a statement list (taken
// over, the emptied list going back to the cache) or one new element.
// False when there is nothing to link.
bool chainToLink(tree statement, statement_list_element** head, statement_list_element** tail,
                 const char* function) {
  if (statement && tree_code_of(statement) == tree_code::statement_list) {
    *head = stmt_list_head(statement);
    *tail = stmt_list_tail(statement);
    if (!*head != !*tail) {
      fail(__LINE__, function);
      return false;
    }
    sl(statement)->head = nullptr;
    sl(statement)->tail = nullptr;
    free_stmt_list(statement);
    return *head != nullptr;
  }
  auto* e = static_cast<statement_list_element*>(gc_alloc_cleared_object(sizeof(statement_list_element)));
  if (!e) return false;
  e->stmt = statement;
  *head = *tail = e;
  return true;
}

}  // namespace

compiler_gimple_band* current_gimple_band() { return band(); }

tree alloc_stmt_list() {
  compiler_gimple_band* b = band();
  tree list = b ? b->stmtListCache : nullptr;
  if (list) {
    if (tcommon(list)->chain == list) {
      fail(__LINE__, "alloc_stmt_list");
      return nullptr;
    }
    b->stmtListCache = tcommon(list)->chain;
    memset(tcommon(list), 0, sizeof(tree_common));
    tcommon(list)->code = static_cast<uint16_t>(tree_code::statement_list);
    sl(list)->head = nullptr;
    sl(list)->tail = nullptr;
  } else {
    list = make_tree_node(tree_code::statement_list);
    if (!list) return nullptr;
  }
  tcommon(list)->type = global_tree(kTreeGlobalVoidType);
  return list;
}

void free_stmt_list(tree list) {
  compiler_gimple_band* b = band();
  if (!b) return;
  if (sl(list)->head || sl(list)->tail || b->stmtListCache == list) {
    fail(__LINE__, "free_stmt_list");
    return;
  }
  tcommon(list)->chain = b->stmtListCache;
  b->stmtListCache = list;
}

// The end of a compile: the cached nodes go with the collected heap, and a
// gimplification that ended early leaves no context behind.
void stmt_list_cache_reset() {
  if (compiler_gimple_band* b = band()) {
    b->stmtListCache = nullptr;
    b->currentContext = nullptr;
  }
}

void tsi_link_before(statement_iterator* it, tree statement, int32_t mode) {
  if (statement == it->container) {
    fail(__LINE__, "tsi_link_before");
    return;
  }
  statement_list_element *head, *tail;
  if (!chainToLink(statement, &head, &tail, "tsi_link_before")) return;
  tree list = it->container;
  tcommon(list)->side_effects = 1;
  statement_list_element* cur = it->ptr;
  if (cur) {
    head->prev = cur->prev;
    if (head->prev) head->prev->next = head;
    else sl(list)->head = head;
    tail->next = cur;
    cur->prev = tail;
  } else {
    head->prev = stmt_list_tail(list);
    if (head->prev) head->prev->next = head;
    else sl(list)->head = head;
    sl(list)->tail = tail;
  }
  switch (mode) {
    case kTsiNewStmt:
    case kTsiChainStart: it->ptr = head; break;
    case kTsiChainEnd: it->ptr = tail; break;
    // Linking before goes on before the same position: the iterator stays,
    // so that further statements follow the ones just linked.
    default: break;
  }
}

void tsi_link_after(statement_iterator* it, tree statement, int32_t mode) {
  if (statement == it->container) {
    fail(__LINE__, "tsi_link_after");
    return;
  }
  statement_list_element *head, *tail;
  if (!chainToLink(statement, &head, &tail, "tsi_link_after")) return;
  tree list = it->container;
  statement_list_element* cur = it->ptr;
  if (!cur && (stmt_list_tail(list) || mode == kTsiSameStmt)) {
    fail(__LINE__, "tsi_link_after");
    return;
  }
  tcommon(list)->side_effects = 1;
  if (cur) {
    tail->next = cur->next;
    if (tail->next) tail->next->prev = tail;
    else sl(list)->tail = tail;
    head->prev = cur;
    cur->next = head;
  } else {
    sl(list)->head = head;
    sl(list)->tail = tail;
  }
  switch (mode) {
    case kTsiNewStmt:
    case kTsiChainStart: it->ptr = head; break;
    case kTsiChainEnd:
    case kTsiContinueLinking: it->ptr = tail; break;
    default: break;
  }
}

void stmt_iterator_unlink(statement_iterator* it) {
  statement_list_element* cur = it->ptr;
  if (!cur) return;
  tree list = it->container;
  if (cur->prev) cur->prev->next = cur->next;
  else sl(list)->head = cur->next;
  if (cur->next) cur->next->prev = cur->prev;
  else sl(list)->tail = cur->prev;
  it->ptr = cur->next;
  cur->prev = cur->next = nullptr;
  if (!sl(list)->head) tcommon(list)->side_effects = 0;
}

tree leading_statement_of(tree t) {
  if (!t) return nullptr;
  if (tree_code_of(t) == tree_code::statement_list) {
    statement_list_element* e = stmt_list_head(t);
    return e ? e->stmt : nullptr;
  }
  while (tree_code_of(t) == tree_code::compound_expr) t = tree_operand(t, 0);
  return t;
}

tree trailing_statement_of(tree t) {
  if (!t) return nullptr;
  if (tree_code_of(t) == tree_code::statement_list) {
    statement_list_element* e = stmt_list_tail(t);
    return e ? e->stmt : nullptr;
  }
  while (tree_code_of(t) == tree_code::compound_expr) t = tree_operand(t, 1);
  return t;
}

tree single_statement_of(tree t) {
  if (!t) return nullptr;
  if (tree_code_of(t) == tree_code::statement_list) {
    statement_list_element* e = stmt_list_head(t);
    return e && e == stmt_list_tail(t) ? e->stmt : nullptr;
  }
  if (tree_code_of(t) == tree_code::compound_expr) return nullptr;
  return t;
}
