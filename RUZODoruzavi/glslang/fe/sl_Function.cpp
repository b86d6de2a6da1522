// Function records: one per function, made current for the thread and
// saved and restored around nested work; the dummy function for RTL made
// outside any function; the frame's permanent slots and the temporary slots
// reused by statement and nesting level; whether a value is returned in
// memory; and the small services of the front end and lowering.
#include <cstring>

#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expand.h"
#include "fe/function_record.h"
#include "fe/options.h"
#include "fe/recog.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "fe/vec.h"

namespace {

// The two function stacks live on the plain heap and are freed by hand in reset_function_state;
// the table of levels belongs to the collector and is dropped just by clearing its pointer.
constexpr vec_type<function_record*, vec_flavour::heap> kFunctionStack{"VEC(function_p,base)"};
constexpr vec_type<temp_slot*, vec_flavour::collected> kLevels{"VEC(temp_slot_p,gc)"};
// Equals 2147483392, 256 bytes short of 2^31, so a frame offset that passes the check still fits a
// signed 32-bit value.
constexpr int64_t kFrameLimit = 0x7fffff00;

// Needs a live compile state, since the pointer is followed unchecked; current_function_record is
// the accessor that copes with there being none.
compiler_function_band& band() { return current_compiler_proper_state()->functions; }

void fail(int line, const char* function) { report_internal_failure(kFunctionSourceFile, line, function); }

bool CONSTANT_P(const_rtx x) { return x && GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

machine_mode modeOf(uint8_t m) { return static_cast<machine_mode>(m); }

// Rounds up to a multiple of align, which need not be a power of two: 20 with align 16 gives 35 /
// 16 * 16 = 32. An align of 0 or 1 returns the value unchanged, which also keeps the division away
// from zero.
int64_t roundUp(int64_t value, int64_t align) { return align <= 1 ? value : (value + align - 1) / align * align; }

// The frame of the current function passed the limit: an error of the
// compile, which ends here so that no slot is laid over another.
void frameTooLarge() {
  compiler_proper_state* st = current_compiler_proper_state();
  report_error_at(st->diagnostics.inputLocation, "%Jtotal size of local objects too large",
                  st->trees.currentFunctionDecl);
  compiler_escape();
}

// Puts the memory reference at the front of the current function's slot list, so the newest slot
// comes first.
void pushStackSlot(rtx mem) {
  function_emit_state& e = band().emit;
  e.stackSlots = alloc_expr_list_node(REG_DEP_TRUE, mem, e.stackSlots);
}

// The level lists.
temp_slot** levelHead(int32_t level) {
  // Gives the address of the list head for a level, growing the table with empty lists when the
  // level is new. The address points into the table itself, so it must not be held across a call
  // that may grow the table for a deeper level. Null means a negative level or a failed growth.
  compiler_function_band& b = band();
  if (level < 0) {
    fail(__LINE__, "temp_slots_at_level");
    return nullptr;
  }
  if (uint32_t(level) >= vec_length(b.levels) && !vec_safe_grow_cleared(kLevels, b.levels, level + 1)) return nullptr;
  return &kLevels.slots(b.levels)[level];
}

// The list must be the one that holds p: when p has no predecessor, the head moves on only if it
// is p. Both links are cleared so that the slot can go straight into another list.
void cutSlot(temp_slot* p, temp_slot** list) {
  if (p->next) p->next->previous = p->previous;
  if (p->previous) p->previous->next = p->next;
  else if (*list == p) *list = p->next;
  p->next = p->previous = nullptr;
}

void insertSlot(temp_slot* p, temp_slot** list) {
  p->next = *list;
  if (*list) (*list)->previous = p;
  p->previous = nullptr;
  *list = p;
}

// The list is worked out from inUse and level, so these two fields must agree with where the slot
// is linked. Ask for the list before changing either of them.
temp_slot** listOf(temp_slot* p) {
  return p->inUse ? levelHead(p->level) : &band().freeSlots;
}

void moveToLevel(temp_slot* p, int32_t level) {
  temp_slot** from = listOf(p);
  if (!from) return;
  // The slot is cut before the target level is looked up, because that lookup may grow the table
  // and leave the old head address dangling.
  cutSlot(p, from);
  temp_slot** to = levelHead(level);
  if (!to) return;
  insertSlot(p, to);
  p->level = level;
}

// Unlinks first and resets inUse and level last: with inUse already 0, listOf would name the free
// list while the slot was still linked in its level.
void makeAvailable(temp_slot* p) {
  temp_slot** from = listOf(p);
  if (!from) return;
  cutSlot(p, from);
  insertSlot(p, &band().freeSlots);
  p->inUse = 0;
  p->level = -1;
}

// Joins free BLKmode slots that touch in the frame, so that a later, larger request can reuse the
// space. Slots of other modes stay apart, since a search by mode and size relies on them keeping
// their shape.
void mergeFreeSlots() {
  compiler_function_band& b = band();
  const compiler_optimisation_words& w = current_compiler_proper_state()->options.words;
  // The pairwise search costs quadratic time, so without expensive optimizations a long list is
  // left unmerged: above 101 slots, or above 11 when optimize is 0.
  if (!w.flag_expensive_optimizations) {
    uint32_t count = 0;
    for (temp_slot* p = b.freeSlots; p; p = p->next) ++count;
    if (count > 101 || (w.optimize == 0 && count > 11)) return;
  }
  for (temp_slot* p = b.freeSlots; p;) {
    temp_slot* nextP = p->next;
    bool deleteP = false;
    if (GET_MODE(p->slot) == BLKmode) {
      for (temp_slot* q = p->next; q;) {
        temp_slot* nextQ = q->next;
        if (GET_MODE(q->slot) == BLKmode) {
          // q starts where p ends, so p swallows it: p at 0 with 16 bytes and q at 16 with 32
          // become p at 0 with 48. The survivor is the one with the lower offset, because its
          // address already names the start of the joined space.
          if (p->baseOffset + p->fullSize == q->baseOffset) {
            p->size += q->size;
            p->fullSize += q->fullSize;
            cutSlot(q, &b.freeSlots);
            // q has just left the list with its links cleared; if it was the saved successor of p,
            // the outer walk must step to the one after it.
            if (nextP == q) nextP = nextQ;
          } else if (q->baseOffset + q->fullSize == p->baseOffset) {
            // Here p lies directly behind q, so q grows and p goes. Removal waits until the inner
            // loop has ended, and nextP was read beforehand, so the outer walk is not cut short.
            q->size += p->size;
            q->fullSize += p->fullSize;
            deleteP = true;
            break;
          }
        }
        q = nextQ;
      }
    }
    if (deleteP) cutSlot(p, &b.freeSlots);
    p = nextP;
  }
}

}  // namespace

// ---- The records.

function_record* current_function_record() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->functions.current : nullptr;
}

// Gives null for a null tree and for anything that is not a function declaration, and also for a
// function whose record has not been allocated yet.
function_record* function_record_of(tree decl) {
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return nullptr;
  return static_cast<function_record*>(tree_as<tree_function_decl>(decl)->saved_function);
}

namespace {

void setFunctionOptimizationOptions(tree decl) {
  compiler_proper_state* st = current_compiler_proper_state();
  // While the dummy function is active neither the options nor the target hook are touched, so
  // entering and leaving it keeps the settings in force.
  if (st->functions.dummyActive) return;
  tree node = decl && tree_code_of(decl) == tree_code::function_decl
                  ? tree_as<tree_function_decl>(decl)->optimization_options
                  : nullptr;
  if (!node) node = st->options.defaultOptimization;
  // Options are copied only when the node differs from the one in force, but the target hook below
  // runs on every call that gets this far.
  if (node && node != st->options.currentOptimization) {
    st->options.currentOptimization = node;
    cl_optimization_apply(&tree_as<tree_optimization_option>(node)->options);
  }
  target_hook_record.function_target_setup_hook(decl);
}

// "<name><suffix>" on the collected heap: names of any length fit.
const char* joinedName(tree decl, const char* suffix) {
  tree id = tree_as<tree_decl_minimal>(decl)->name;
  const char* name = id ? identifier_text(id) : "";
  const size_t a = std::strlen(name), b = std::strlen(suffix);
  char* out = static_cast<char*>(gc_alloc_object(a + b + 1));
  std::memcpy(out, name, a);
  // Copies b + 1 bytes so that the terminating zero of the suffix ends the joined name.
  std::memcpy(out + a, suffix, b + 1);
  return out;
}

}  // namespace

// Makes a fresh record current without saving the old one; a caller that needs the old one back
// must push it first, as push_struct_function does. With a null decl the record stays bare: it
// takes no function number and is tied to no declaration.
void allocate_function_record(tree decl, bool abstract) {
  compiler_function_band& b = band();
  auto* r = static_cast<function_record*>(gc_alloc_cleared_object(sizeof(function_record)));
  r->flags1 = kRecordFlags1Initial;
  b.current = r;
  setFunctionOptimizationOptions(decl);
  if (!decl) return;
  tree_as<tree_function_decl>(decl)->saved_function = r;
  r->decl = decl;
  r->functionNumber = b.functionCounter++;
  tree result = tree_as<tree_decl_non_common>(decl)->result;
  // The answer is stored once in the record. An abstract function skips the test, so its flag
  // stays clear whatever its result type.
  if (!abstract && aggregate_value_p(result, decl)) r->flags2 |= kRecordFlags2ReturnsInMemory;
  tree fntype = tree_type_of(decl);
  tree args = fntype ? tree_as<tree_type>(fntype)->values : nullptr;
  if (args) {
    tree last = chain_last_node(args);
    tree t = tree_as<tree_list>(last)->value;
    // A prototype with a fixed argument list ends in void, so a last entry of any other type means
    // more arguments may follow. With no argument list at all the flag is left as it was.
    if (!t || tree_code_of(t) != tree_code::void_type) r->flags1 |= kRecordFlags1Varargs;
  }
  r->bytes[0] = r->bytes[1] = 255;
  // The symbols are named after the function: for foo, the parameters get foo_idx_arg and the
  // result foo_ret. A function without parameters, or with a void result, gets no such symbol.
  if (tree_as<tree_decl_non_common>(decl)->arguments)
    r->parameterBase = new_rtx_s00(SYMBOL_REF, SImode, joinedName(decl, "_idx_arg"));
  if (result && tree_type_of(result) && tree_code_of(tree_type_of(result)) != tree_code::void_type) {
    rtx symbol = new_rtx_s00(SYMBOL_REF, SImode, joinedName(decl, "_ret"));
    r->resultMemory = make_mem(modeOf(tree_as<tree_decl_common>(result)->mode), symbol);
  }
}

void switch_current_function(function_record* record) {
  compiler_function_band& b = band();
  // Choosing the record that is already current does nothing, so its options are not applied
  // again. A null record, by contrast, brings back the default options.
  if (b.current == record) return;
  b.current = record;
  setFunctionOptimizationOptions(record ? record->decl : nullptr);
}

void push_cfun(function_record* record) {
  compiler_function_band& b = band();
  // If the push fails the current record stays in place, since switching would lose the only way
  // back to it.
  if (!vec_safe_push(kFunctionStack, b.stack, b.current)) return;
  switch_current_function(record);
}

void pop_cfun() {
  compiler_function_band& b = band();
  if (vec_length(b.stack) == 0) {
    vec_pop(kFunctionStack, b.stack);  // reports the empty stack
    return;
  }
  switch_current_function(vec_pop(kFunctionStack, b.stack));
}

void push_function_context() {
  compiler_function_band& b = band();
  // With no function current, a bare record is made first, so the matching pop restores a record
  // and not null.
  if (!b.current) allocate_function_record(nullptr, false);
  if (!vec_safe_push(kFunctionStack, b.contextStack, b.current)) return;
  switch_current_function(nullptr);
}

void pop_function_context() {
  compiler_function_band& b = band();
  if (vec_length(b.contextStack) == 0) {
    vec_pop(kFunctionStack, b.contextStack);
    return;
  }
  function_record* r = vec_pop(kFunctionStack, b.contextStack);
  switch_current_function(r);
  // Only this pop also restores the current function declaration; pop_cfun leaves it alone, so its
  // callers must look after that themselves.
  current_compiler_proper_state()->trees.currentFunctionDecl = r ? r->decl : nullptr;
}

void push_struct_function(tree decl) {
  // Pushing the current record saves it while the switch inside becomes a no-op; allocation then
  // replaces it. A single pop_cfun undoes both steps.
  push_cfun(band().current);
  allocate_function_record(decl, false);
}

void init_dummy_function_start() {
  compiler_function_band& b = band();
  if (b.dummyActive) {
    fail(__LINE__, "init_dummy_function_start");
    return;
  }
  // Set before the record is allocated, because setFunctionOptimizationOptions reads it to leave
  // the options alone.
  b.dummyActive = 1;
  push_struct_function(nullptr);
  prepare_function_emit_state();
}

void expand_dummy_function_end() {
  compiler_function_band& b = band();
  if (!b.dummyActive) {
    fail(__LINE__, "expand_dummy_function_end");
    return;
  }
  while (inside_insn_sequence()) finish_insn_sequence();
  // Both release steps act on the current record, so they must come before the pop; afterwards
  // they would clear the state of the function being returned to. The dummy mark is cleared last
  // so that the pop does not apply options either.
  free_function_parse_state(nullptr);
  free_function_emit_state(nullptr);
  pop_cfun();
  b.dummyActive = 0;
}

void free_function_parse_state(tree) {
  if (function_record* r = current_function_record()) r->parseState = nullptr;
}

void free_function_emit_state(tree) {
  compiler_proper_state* st = current_compiler_proper_state();
  compiler_rtl_band& rb = st->rtl;
  // The alignment array is on the plain heap and the register table on the collected one, so each
  // needs its own release call. Pointers and capacity are cleared together so that no stale size
  // remains.
  compiler_xfree(rb.regPointerAlign);
  rb.regPointerAlign = nullptr;
  if (rb.regTable) gc_free_object(rb.regTable);
  rb.regTable = nullptr;
  rb.regTableCapacity = 0;
  st->functions.emit = function_emit_state{};
  if (function_record* r = st->functions.current) r->state = r->state2 = nullptr;
}

void reset_function_state() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_function_band& b = st->functions;
  b.functionCounter = 0;
  compiler_xfree(b.stack);
  compiler_xfree(b.contextStack);
  b.stack = b.contextStack = nullptr;
  b.current = nullptr;
  b.dummyActive = 0;
  // Levels and free slots are collected objects, so dropping the pointers is enough, unlike the
  // two stacks above.
  b.levels = nullptr;
  b.freeSlots = nullptr;
  b.level = 0;
  b.emit = function_emit_state{};
  b.expandDepth = 0;
  // The row-major names point into this compile's identifiers.
  st->references = compiler_reference_band{};
}

// ---- Stack slots.

rtx assign_stack_local_1(uint8_t mode, int64_t size, int32_t align) {
  const machine_mode m = modeOf(mode);
  int64_t bytes;
  if (align == 0) bytes = m == BLKmode ? 16 : mode_alignment_bits(m) / 8;
  else if (align == -1) {
    bytes = 16;
    size = roundUp(size, 16);
  } else if (align == -2) bytes = 1;
  else bytes = align / 8;
  if (bytes > 16) bytes = 16;
  if (bytes < 1) bytes = 1;
  function_emit_state& e = band().emit;
  // The frame grows upwards from its base. With frameOffset 20, align 64 and size 8, the slot
  // lands at 24 and frameOffset becomes 32; the 4 bytes skipped are padding.
  const int64_t offset = roundUp(e.frameOffset, bytes);
  if (offset + size > kFrameLimit || size < 0) {
    frameTooLarge();
    return make_mem(m, rtl_frame_base());
  }
  rtx address = add_constant_to_rtx(rtl_frame_base(), trunc_int_for_mode(offset, SImode));
  e.frameOffset = offset + size;
  rtx slot = make_mem(m, address);
  set_mem_alignment(slot, uint32_t(bytes * 8));
  SET_RTX_FLAG(slot, MEM_NOTRAP_P, true);
  pushStackSlot(slot);
  return slot;
}

// Looks for a free slot before extending the frame. A keep of 0 lets the slot go at the end of the
// statement, and 1 holds it until its level closes.
rtx assign_stack_temp_for_type(uint8_t mode, int64_t size, int32_t keep, tree type) {
  const machine_mode m = modeOf(mode);
  if (size == -1 || keep > 1) {
    fail(__LINE__, "assign_stack_temp_for_type");
    return nullptr;
  }
  compiler_function_band& b = band();
  const uint32_t align = m == BLKmode ? 128 : mode_alignment_bits(m);
  temp_slot* best = nullptr;
  for (temp_slot* p = b.freeSlots; p; p = p->next) {
    // A slot must match the mode and be large and aligned enough, and its former type must
    // conflict with the new one, so that alias analysis cannot reorder accesses of the two uses.
    // An exact fit ends the search; otherwise the smallest size wins, then the lowest alignment.
    if (p->align < align || p->size < size || GET_MODE(p->slot) != m) continue;
    if (!temp_types_must_conflict(p->type, type)) continue;
    if (p->align == align && p->size == size) {
      best = p;
      break;
    }
    if (!best || p->size < best->size || (p->size == best->size && p->align < best->align)) best = p;
  }
  temp_slot* p = best;
  if (p && m == BLKmode) {
    const int64_t alignBytes = int64_t(p->align / 8);
    const int64_t rounded = roundUp(size, alignBytes);
    // Splits off what a large block does not need. For 20 bytes from a 64-byte slot aligned to 128
    // bits, rounded is 32, and the other 32 bytes become a free slot at baseOffset + 32. A
    // remainder below one alignment unit stays with the slot.
    if (p->size - rounded >= alignBytes) {
      auto* tail = static_cast<temp_slot*>(gc_alloc_cleared_object(sizeof(temp_slot)));
      tail->size = p->size - rounded;
      tail->fullSize = p->fullSize - rounded;
      tail->baseOffset = p->baseOffset + rounded;
      tail->slot = adjust_mem_address(p->slot, BLKmode, rounded, false, true);
      tail->align = p->align;
      // The tail keeps the old type because the conflict test must still hold for whoever takes
      // that space next.
      tail->type = p->type;
      tail->level = -1;
      insertSlot(tail, &b.freeSlots);
      pushStackSlot(tail->slot);
      p->size = rounded;
      p->fullSize = rounded;
    }
  }
  if (!p) {
    if (m == BLKmode && align != 128) {
      fail(__LINE__, "assign_stack_temp_for_type");
      return nullptr;
    }
    p = static_cast<temp_slot*>(gc_alloc_cleared_object(sizeof(temp_slot)));
    const int64_t before = b.emit.frameOffset;
    // Blocks are sized in steps of 16 bytes, so 20 becomes 32; this leaves sizes that later
    // requests can reuse or split evenly.
    const int64_t bytes = m == BLKmode ? roundUp(size, 16) : size;
    p->slot = assign_stack_local_1(mode, bytes, int32_t(align));
    p->baseOffset = roundUp(before, align / 8);
    p->fullSize = b.emit.frameOffset - before;
    p->size = bytes;
    p->align = align;
    p->level = -1;
    // A new slot enters the free list briefly so that the cut below serves new and reused slots
    // alike.
    insertSlot(p, &b.freeSlots);
  }
  cutSlot(p, &b.freeSlots);
  p->inUse = 1;
  p->addressTaken = 0;
  p->type = type;
  p->keep = keep;
  p->level = b.level;
  if (temp_slot** head = levelHead(b.level)) insertSlot(p, head);
  // Each use gets its own memory reference to the shared address, so the volatile, struct and
  // scalar marks of one use do not cling to the next.
  rtx slot = make_mem(m, XEXP(p->slot, 0));
  pushStackSlot(slot);
  SET_RTX_FLAG(slot, MEM_NOTRAP_P, true);
  set_mem_alignment(slot, p->align);
  set_mem_alias_set(slot, 0);
  if (type) {
    SET_RTX_FLAG(slot, MEM_VOLATILE_P, tcommon(type)->volatile_flag);
    const tree_code c = tree_code_of(type);
    const bool aggregate = c == tree_code::array_type || c == tree_code::record_type || c == tree_code::block_type;
    if (aggregate) SET_RTX_FLAG(slot, MEM_IN_STRUCT_P, true);
    else SET_RTX_FLAG(slot, MEM_SCALAR_P, true);
  }
  return slot;
}

rtx assign_stack_temp(uint8_t mode, int64_t size, int32_t keep) {
  return assign_stack_temp_for_type(mode, size, keep, nullptr);
}

rtx make_temp_slot_for_decl(tree declOrType, int32_t keep, bool memoryRequired) {
  const bool isDecl = declOrType && tree_is_decl(declOrType);
  tree type = isDecl ? tree_type_of(declOrType) : declOrType;
  const machine_mode m = type_mode(type);
  // A value that fits a machine mode and need not be in memory gets a pseudo register and takes no
  // frame space.
  if (m != BLKmode && !memoryRequired) return gen_reg_rtx(m);
  int64_t size = type_size_in_bytes(type);
  // An empty type still takes one byte, so that its slot covers an address that
  // temp_slot_of_address can find.
  if (size == 0) size = 1;
  if (size < 0) {
    // Every type of the language has a constant size; a declaration without
    // one is refused.
    if (isDecl) report_compile_error("size of variable %q+D is too large", declOrType);
    size = 1;
  }
  return assign_stack_temp_for_type(uint8_t(m), size, keep, type);
}

void open_temp_slot_level() { ++band().level; }

void close_temp_slot_level() {
  compiler_function_band& b = band();
  // Frees every slot of the level, kept ones included. makeAvailable takes the head off each time,
  // so the loop ends when the list is empty.
  if (temp_slot** head = levelHead(b.level))
    while (*head) makeAvailable(*head);
  mergeFreeSlots();
  --b.level;
}

void release_statement_temp_slots() {
  compiler_function_band& b = band();
  temp_slot** head = levelHead(b.level);
  if (!head) return;
  for (temp_slot* p = *head; p;) {
    // The successor is read first, because makeAvailable relinks the slot into the free list and
    // the walk would carry on there.
    temp_slot* next = p->next;
    if (!p->keep) makeAvailable(p);
    p = next;
  }
  mergeFreeSlots();
}

// Moves slots that the value x may still need up one level, so that they outlive the level about
// to close. At level 0 there is nowhere to move them. The head stays valid meanwhile, since the
// outer level already has its place in the table.
void keep_temp_slots_for_value(rtx x) {
  compiler_function_band& b = band();
  temp_slot** head = levelHead(b.level);
  if (!head || b.level <= 0) return;
  const int32_t up = b.level - 1;
  auto moveAll = [&](auto&& which) {
    for (temp_slot* p = *head; p;) {
      temp_slot* next = p->next;
      if (which(p)) moveToLevel(p, up);
      p = next;
    }
  };
  // A pointer register or a memory reference may name a slot; anything
  // else, or a memory at a constant address, keeps the address-taken slots.
  const bool nameable = x && (x->code == MEM || (x->code == REG && RTX_FLAG(x, REG_POINTER)));
  temp_slot* named = nameable ? temp_slot_of_address(x->code == MEM ? XEXP(x, 0) : x) : nullptr;
  if (!named && (!nameable || x->code != MEM || CONSTANT_P(XEXP(x, 0)))) {
    moveAll([](temp_slot* p) { return p->addressTaken != 0; });
    return;
  }
  if (named) {
    // The slot found may belong to an outer level; it then outlives this one anyway and nothing
    // moves. Otherwise the other address-taken slots move up too, since the named slot may hold
    // pointers to them.
    if (named->level == b.level) {
      moveAll([named](temp_slot* p) { return p != named && p->addressTaken; });
      moveToLevel(named, up);
      named->addressTaken = 0;
    }
    return;
  }
  // Reached only for a memory reference at a non-constant address that matches no slot. The value
  // could lie in any statement slot, so all those with keep 0 move up, while kept ones stay until
  // the level closes.
  moveAll([](temp_slot* p) { return p->keep == 0; });
}

temp_slot* temp_slot_of_address(rtx address) {
  if (!address) return nullptr;
  int64_t k;
  // The frame base is matched by identity, so only the shared base object, alone or plus a
  // constant, is recognised. An address held in another register yields null.
  if (address == rtl_frame_base()) k = 0;
  else if (address->code == PLUS && XEXP(address, 0) == rtl_frame_base() && XEXP(address, 1)->code == CONST_INT)
    k = INTVAL(XEXP(address, 1));
  else return nullptr;
  compiler_function_band& b = band();
  // Searches from the deepest level outwards and only among slots in use. The range is half open:
  // a slot at 16 with 16 bytes covers offsets 16 to 31, not 32.
  for (int32_t level = int32_t(vec_length(b.levels)) - 1; level >= 0; --level)
    for (temp_slot* p = kLevels.slots(b.levels)[level]; p; p = p->next)
      if (k >= p->baseOffset && k < p->baseOffset + p->fullSize) return p;
  return nullptr;
}

temp_slot* temp_slots_at_level(int32_t level) {
  temp_slot** head = levelHead(level);
  return head ? *head : nullptr;
}
temp_slot* free_temp_slots() { return band().freeSlots; }
int32_t temp_slot_level() { return band().level; }

void init_temp_slot_table() {
  compiler_function_band& b = band();
  b.freeSlots = nullptr;
  b.levels = nullptr;
  b.level = 0;
}

// The RTL core reports rewritten addresses; nothing consults them here.
void retarget_temp_slot_address(rtx, rtx) {}

// ---- Values returned in memory.

bool aggregate_value_p(tree exp, tree function) {
  // The second argument may be a function type, a declaration, a call or an identifier; it only
  // supplies the function type for the target's queries. An identifier or null leaves that type
  // unknown.
  if (!exp) return false;
  tree fntype = nullptr;
  if (function) {
    switch (tree_code_of(function)) {
      case tree_code::identifier_node: break;
      case tree_code::function_type: fntype = function; break;
      case tree_code::function_decl: fntype = tree_type_of(function); break;
      case tree_code::call_expr: {
        // A direct call takes the type from the declaration itself; a call through a pointer takes
        // the type that the pointer leads to.
        tree callee = tree_operand(function, 1);
        if (callee && tree_code_of(callee) == tree_code::addr_expr &&
            tree_code_of(tree_operand(callee, 0)) == tree_code::function_decl) {
          fntype = tree_type_of(tree_operand(callee, 0));
        } else if (callee && tree_type_of(callee)) {
          fntype = tcommon(tree_type_of(callee))->type;
        }
        break;
      }
      default: fail(__LINE__, "aggregate_value_p"); return false;
    }
  }
  tree type = tree_is_type(exp) ? exp : tree_type_of(exp);
  if (!type || tree_code_of(type) == tree_code::void_type) return false;
  // The trees carry no passed-by-reference mark: nothing is passed so.
  if (target_hook_record.return_in_memory_hook(type, fntype)) return true;
  if (tcommon(type)->addressable) return true;
  const tree_code tc = tree_code_of(type);
  if (current_compiler_proper_state()->options.words.flag_pcc_struct_return &&
      (tc == tree_code::array_type || tc == tree_code::record_type || tc == tree_code::block_type))
    return true;
  rtx reg = hard_function_value(type, nullptr, fntype, false);
  if (!reg || reg->code != REG) return false;
  const machine_mode m = type_mode(type);
  compiler_proper_state* st = current_compiler_proper_state();
  return REGNO(reg) < kRtlHardRegisters && st->target.registersPerMode[REGNO(reg)][m] >= 1;
}

// ---- Services of the front end and lowering.

void warn_unused_parameters(tree decl) {
  // Parameters without a name, made by the compiler, or marked against warnings are passed over,
  // as are those already used.
  for (tree p = tree_as<tree_decl_non_common>(decl)->arguments; p; p = tcommon(p)->chain) {
    if (tree_code_of(p) != tree_code::parm_decl || tcommon(p)->used || !tree_as<tree_decl_minimal>(p)->name ||
        (tree_as<tree_decl_common>(p)->flags1 & kDeclArtificial) || tcommon(p)->no_warning)
      continue;
    report_warning(0, "unused parameter %q+D", p);
  }
}

void gimplify_parameter_list(tree decl, tree* list) {
  // Every size of this language is constant: there is nothing to gimplify,
  // and the target has no argument counter to advance.
  (void)decl;
  (void)list;
}

tree innermost_element_type(tree type) {
  // Strips pointers and arrays in whatever order they nest: a pointer to an array of int gives
  // int. A type that is neither comes back unchanged, and null stays null.
  while (type && (tree_code_of(type) == tree_code::pointer_type || tree_code_of(type) == tree_code::array_type))
    type = tcommon(type)->type;
  return type;
}

// Walks sibling blocks in a loop and recurses only into subblocks, so the recursion is as deep as
// the nesting, not as long as the chain.
void clear_block_used_marks(tree block) {
  for (; block; block = tcommon(block)->chain) {
    tcommon(block)->asm_written = 0;
    clear_block_used_marks(tree_as<tree_block>(block)->subblocks);
  }
}

// Blocks chain through the common chain field like every other tree.
tree reverse_block_chain(tree chain) { return reverse_tree_chain(chain); }
