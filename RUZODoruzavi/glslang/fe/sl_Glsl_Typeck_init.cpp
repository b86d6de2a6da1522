// The initialiser machine: declarations' initialisers, brace lists and the
// values of type constructors are built level by level (a level per
// aggregate, vector or matrix), each value converted to the slot it fills,
// out-of-order elements kept in a balanced tree until their level is
// popped; digest_init converts one value for an object of a type and
// store_glsl_init_value makes it a declaration's initial value.
#include <cstdint>
#include <cstring>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"
#include "fe/vec.h"

namespace {

using namespace glsl_typeck_common;

// Handed to report_internal_failure together with the line when finish_init finds its range count
// out of balance.
constexpr const char* kFile = "RUZODoruzavi/glslang/fe/sl_Glsl_Typeck_init";
constexpr vec_type<constructor_elt, vec_flavour::collected> kElts{"VEC(constructor_elt,gc)"};
// INT64_MIN cannot be mistaken for a real bound: countOf(type) - 1 or an array domain may give -1,
// which stands for a level with no slots.
constexpr int64_t kNoMax = INT64_MIN;  // a level whose last index is not known
// The span e - f must stay below this, so on an array of unknown size [0 ... 65535] is accepted
// and [0 ... 65536] is refused.
constexpr int64_t kUnsizedRangeLimit = 65536;

bool isStructLike(tree t) {
  const tree_code c = code(t);
  return c == tree_code::record_type || c == tree_code::block_type || c == tree_code::union_type;
}
// Vectors and matrices are not aggregates here; callers that must treat them as such test their
// codes as well. A null type gives false.
bool isAggregate(tree t) { return t && (isStructLike(t) || code(t) == tree_code::array_type); }
bool isScalarCode(tree_code c) {
  return c == tree_code::integer_type || c == tree_code::real_type || c == tree_code::fixed_point_type ||
         c == tree_code::pointer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
// A vector's component count; a matrix's column count.
int32_t countOf(tree t) { return ty(t)->precision; }
// Judged by the width of 8 bits alone, so signed and unsigned characters both count, whatever the
// type is called.
bool isCharType(tree t) {
  return t && code(t) == tree_code::integer_type && ty(t)->precision == 8;
}
// The flag lets a finished brace list count as a constant for the level around it: pop_init_level
// sets it on constructors whose values were all constant.
bool isConstantValue(tree v) {
  return tree_code_class_of(code(v)) == tree_code_class::constant || tcommon(v)->constant;
}
// The next named field from f on (f itself when it is one).
tree namedField(tree f) {
  while (f && (code(f) != tree_code::field_decl || !tree_as<tree_decl_minimal>(f)->name)) f = tcommon(f)->chain;
  return f;
}
// Steps past f before searching, whereas namedField may return its own argument. Unnamed fields
// are skipped, so they never take a value from a list.
tree nextNamedField(tree f) { return f ? namedField(tcommon(f)->chain) : nullptr; }
// The last index of an array type with a known domain, or kNoMax.
int64_t arrayMaxIndex(tree type) {
  tree domain = ty(type)->values;
  tree max = domain ? ty(domain)->max_value : nullptr;
  // A bound that is no integer constant, or does not fit the host integer, is treated like a
  // missing one, and the level then accepts any index.
  if (!max || code(max) != tree_code::integer_cst || !tree_fits_host_int_p(max, false)) return kNoMax;
  return tree_low_cst(max, false);
}

// ---- The pending elements: an AVL tree keyed by index or bit position.
struct pending_node {
  pending_node* left;
  pending_node* right;
  // For arrays this is the index, for structs and blocks the field's bit position, so walking the
  // keys upwards gives the order of declaration.
  int64_t key;
  int32_t height;
  tree purpose;  // the index constant or the field
  // Null once flushInOrder has moved the value to the elements; the node itself stays in the tree.
  tree value;
};
int32_t heightOf(pending_node* n) { return n ? n->height : 0; }
void fixHeight(pending_node* n) {
  const int32_t l = heightOf(n->left), r = heightOf(n->right);
  n->height = (l > r ? l : r) + 1;
}
// Lifts the left child above n and returns it as the subtree's new root. The height of n has to be
// fixed first, because the height of l is computed from it.
pending_node* rotateRight(pending_node* n) {
  pending_node* l = n->left;
  n->left = l->right;
  l->right = n;
  fixHeight(n);
  fixHeight(l);
  return l;
}
pending_node* rotateLeft(pending_node* n) {
  pending_node* r = n->right;
  n->right = r->left;
  r->left = n;
  fixHeight(n);
  fixHeight(r);
  return r;
}
// Restores the AVL rule that sibling heights differ by at most one, and returns the root, which
// may be another node. When the taller child leans inwards it is rotated first: inserting 3, 1, 2
// leaves 1 with a right child 2, so 1 is rotated left and then 3 right, which puts 2 on top.
pending_node* rebalance(pending_node* n) {
  fixHeight(n);
  const int32_t balance = heightOf(n->left) - heightOf(n->right);
  if (balance > 1) {
    if (heightOf(n->left->left) < heightOf(n->left->right)) n->left = rotateLeft(n->left);
    return rotateRight(n);
  }
  if (balance < -1) {
    if (heightOf(n->right->right) < heightOf(n->right->left)) n->right = rotateRight(n->right);
    return rotateLeft(n);
  }
  return n;
}
// The old value will not be evaluated once it is replaced, so lost side effects are reported. Null
// is accepted because a taken node has no value left.
void warnOverwritten(tree old) {
  if (old && tcommon(old)->side_effects) report_init_warning(0, "initialized field with side-effects overwritten");
}
// Inserts or replaces; the tree's depth is logarithmic, so recursion is bounded.
pending_node* pendingInsert(pending_node* n, int64_t key, tree purpose, tree value, bool* failed) {
  // An empty place in the tree takes the new node. If the allocation fails, null goes back into a
  // link that was null already, so the tree stays usable and only the flag tells the caller.
  if (!n) {
    auto* p = static_cast<pending_node*>(gc_alloc_cleared_object(sizeof(pending_node)));
    if (!p) {
      *failed = true;
      return nullptr;
    }
    *p = {nullptr, nullptr, key, 1, purpose, value};
    return p;
  }
  // The later value wins for a repeated slot. The shape of the tree does not change, so no
  // rebalancing is needed on this path.
  if (key == n->key) {
    warnOverwritten(n->value);
    n->purpose = purpose;
    n->value = value;
    return n;
  }
  if (key < n->key)
    n->left = pendingInsert(n->left, key, purpose, value, failed);
  else
    n->right = pendingInsert(n->right, key, purpose, value, failed);
  // The subtree may have a new root after this, so callers must store the returned pointer in
  // place of the one they passed.
  return rebalance(n);
}
pending_node* pendingFind(pending_node* n, int64_t key) {
  while (n && n->key != key) n = key < n->key ? n->left : n->right;
  return n;
}
// Visits the left side, the node, then the right side, which yields the elements in rising key
// order. Taken nodes are visited too, so the visitor must test the value.
template <typename F>
void pendingWalk(pending_node* n, F&& visit) {
  if (!n) return;
  pendingWalk(n->left, visit);
  visit(n);
  pendingWalk(n->right, visit);
}

}  // namespace

// ---- Records.

// One entry of the position stack: 1 a string, 2 a member name, 3 an index.
struct glsl_init_position {
  int32_t kind;
  // Null for an index entry; nearNote relies on the other two kinds having text.
  const char* text;
  uint64_t index;
};

// One open level of the initialiser. The fields and index members are the cursor where the next
// value goes, while the unfilled members mark the first slot not yet in elements; a designator
// moves the first without the second, and comparing the two decides whether a value is appended or
// kept pending.
struct glsl_init_level {
  glsl_init_level* outer;
  tree type;  // null: a brace group with no slot, whose values are dropped
  tree fields;          // the next field (structs, blocks, unions)
  int64_t index;        // the current index (arrays, vectors, matrices)
  int64_t maxIndex;     // kNoMax when not known
  // While the level is incremental, the elements of an array cover the indexes below this one.
  int64_t unfilledIndex;
  tree unfilledField;
  // Set by set_init_index_designator and cleared by the value that uses it; as long as it is set,
  // the record's ranges counts it.
  int64_t rangeLast;    // the last index of a designator range, or -1
  vec_header* elements;
  pending_node* pending;
  int32_t positionDepth;  // the position stack's depth to restore at the pop
  int32_t values;         // values a scalar level received
  // Starting true, constant and simple are cleared by the first value that breaks them. Erroneous
  // makes the whole level yield the error mark, and incremental holds until a value arrives for a
  // slot before the unfilled one.
  bool constant, simple, erroneous, incremental, designated, implicit, vectorLevel;
};

// State of one declaration's initialiser. Records are linked through outer, so a further
// initialiser can be started while one is open, and finish_init brings the outer one back.
struct glsl_init_record {
  glsl_init_record* outer;
  tree decl;
  bool requireConstantValue, requireConstantElements, topLevel;
  // The innermost open level; the levels around it are reached through its outer links.
  glsl_init_level* level;
  int32_t ranges;  // designator ranges not yet used
  glsl_init_position* positions;
  int32_t depth, capacity;
};

// The per-compilation state that holds the current record and the depth of vector constructors.
// Null when no compiler state is current, which callers must test.
compiler_glsl_build_band* glsl_build_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->typeckBuild : nullptr;
}

namespace {

// The innermost open initialiser, or null. Most entry points below return quietly on null, so
// calls made outside start_glsl_init and finish_init do nothing.
glsl_init_record* record() {
  compiler_glsl_build_band* b = glsl_build_band();
  return b ? b->init : nullptr;
}

void pushPosition(int32_t kind, const char* text, uint64_t index) {
  glsl_init_record* r = record();
  if (!r) return;
  if (r->depth == r->capacity) {
    // Grown by ten entries at a time.
    const int32_t capacity = r->capacity + 10;
    auto* grown =
        static_cast<glsl_init_position*>(gc_alloc_cleared_array(size_t(capacity), sizeof(glsl_init_position)));
    // Without memory the entry is dropped and the old stack kept. This affects the wording of
    // messages but not the values stored.
    if (!grown) return;
    if (r->positions) {
      // Copied before the old array is freed. Just the depth entries in use are carried over; the
      // rest of the new array is cleared.
      std::memcpy(grown, r->positions, sizeof(glsl_init_position) * size_t(r->depth));
      gc_free_object(r->positions);
    }
    r->positions = grown;
    r->capacity = capacity;
  }
  r->positions[r->depth++] = {kind, text, index};
}
void pushMember(tree field) {
  tree name = field ? tree_as<tree_decl_minimal>(field)->name : nullptr;
  pushPosition(2, name ? identifier_text(name) : "<anonymous>", 0);
}
void restorePositions(int32_t depth) {
  glsl_init_record* r = record();
  // Shrinks the stack only. A saved depth stays valid even when the push after it failed, because
  // the current depth is then equal to it.
  if (r && depth <= r->depth) r->depth = depth;
}

// The written-out position: member names joined by ".", indexes as "[n]".
void nearNote() {
  glsl_init_record* r = record();
  if (!r || r->depth == 0) return;
  // One byte for the terminating zero, then the text plus 24 for each entry. An index needs at
  // most 22 characters, two brackets and 20 digits of a 64-bit number, and a member needs one more
  // for its dot, so the writes below stay within the buffer.
  size_t length = 1;
  for (int32_t i = 0; i < r->depth; ++i)
    length += (r->positions[i].text ? std::strlen(r->positions[i].text) : 0) + 24;
  char* text = static_cast<char*>(compiler_xalloc(length));
  if (!text) return;
  size_t at = 0;
  for (int32_t i = 0; i < r->depth; ++i) {
    const glsl_init_position& p = r->positions[i];
    if (p.kind == 3) {
      at += size_t(std::snprintf(text + at, length - at, "[%lu]", static_cast<unsigned long>(p.index)));
    } else {
      // No dot at the very start. For a declaration a, index 2 and member x the entries join to
      // a[2].x.
      if (p.kind == 2 && at) text[at++] = '.';
      const size_t n = std::strlen(p.text);
      std::memcpy(text + at, p.text, n);
      at += n;
    }
  }
  text[at] = 0;
  if (at) report_note_at(here(), "(near initialization for %qs)", text);
  compiler_xfree(text);
}

// Makes a level with its cursor on the first slot but does not install it; the caller sets
// r->level. Returns null when memory runs out.
glsl_init_level* newLevel(tree type, glsl_init_level* outer, bool implicit) {
  auto* l = static_cast<glsl_init_level*>(gc_alloc_cleared_object(sizeof(glsl_init_level)));
  if (!l) return nullptr;
  glsl_init_record* r = record();
  l->outer = outer;
  l->type = type;
  l->implicit = implicit;
  l->constant = l->simple = l->incremental = true;
  l->maxIndex = kNoMax;
  l->rangeLast = -1;
  // Right for an outermost level. push_glsl_init_level replaces it with the depth from before the
  // slot's own name was pushed.
  l->positionDepth = r ? r->depth : 0;
  if (!type || is_error_mark(type)) {
    // An erroneous type is turned into no type, so the values of that level are dropped without a
    // message for each of them.
    l->type = type && is_error_mark(type) ? nullptr : type;
    return l;
  }
  switch (code(type)) {
    case tree_code::record_type:
    case tree_code::block_type:
    case tree_code::union_type:
      // Cursor and unfilled slot start on the same named field, which may be null for a struct
      // without any; the level is then full from the start.
      l->fields = l->unfilledField = namedField(ty(type)->values);
      break;
    case tree_code::array_type:
      l->maxIndex = arrayMaxIndex(type);
      break;
    case tree_code::vector_type:
    case tree_code::matrix_type: {
      // For a vector of three components the last index is 2; for a matrix the count is that of
      // its columns.
      l->maxIndex = countOf(type) - 1;
      l->vectorLevel = true;
      // Balanced by pop_init_level, or by finish_init for levels left open. The count lives
      // outside the record, so a missed decrement would carry over into later initialisers.
      if (compiler_glsl_build_band* b = glsl_build_band()) ++b->vectorCtorDepth;
      break;
    }
    default: break;
  }
  return l;
}

// Tells process_init_element when an implicitly opened level must be closed. Matrix levels and
// levels without a type never report full and end through an explicit pop, while a scalar is full
// after one value.
bool levelFull(const glsl_init_level* l) {
  if (!l->type) return false;
  switch (code(l->type)) {
    case tree_code::record_type:
    case tree_code::block_type:
    case tree_code::union_type: return l->fields == nullptr;
    case tree_code::array_type:
    case tree_code::vector_type: return l->maxIndex != kNoMax && l->index > l->maxIndex;
    case tree_code::matrix_type: return false;
    default: return l->values >= 1;
  }
}

void appendElement(glsl_init_level* l, tree purpose, tree value) {
  // A failed push spoils the level, so pop_init_level returns the error mark instead of a
  // constructor with a value missing.
  if (!vec_safe_push(kElts, l->elements, constructor_elt{purpose, value})) l->erroneous = true;
}

int64_t fieldKey(tree field) { return field_bit_position_host(field); }

// Moves the elements built so far into the pending tree: a designator went
// back before the unfilled slot.
void endIncremental(glsl_init_level* l) {
  // A second call does nothing; once the elements are in the tree, output_init_element sends
  // further values there directly.
  if (!l->incremental) return;
  l->incremental = false;
  const uint32_t n = vec_length(l->elements);
  constructor_elt* e = n ? kElts.slots(l->elements) : nullptr;
  bool failed = false;
  const bool array = code(l->type) == tree_code::array_type;
  for (uint32_t i = 0; i < n; ++i) {
    // The key is recovered from the purpose stored with the element. Where a taken node still has
    // this key, it is refilled, and since its value is null no overwrite warning comes up.
    const int64_t key = array ? int_cst_value(e[i].index) : fieldKey(e[i].index);
    l->pending = pendingInsert(l->pending, key, e[i].index, e[i].value, &failed);
  }
  if (failed) l->erroneous = true;
  // Emptied but not released. Without this, pop_init_level would append the sorted elements after
  // the old ones and have each twice.
  if (l->elements) l->elements->count = 0;
}

// The pending elements that follow the unfilled slot, in order.
void flushInOrder(glsl_init_level* l) {
  // Called after an append has moved the unfilled slot. With index 0 stored and 2 pending, storing
  // 1 moves the slot to 2; the loop takes that node, moves on to 3, finds nothing there and stops.
  const bool array = code(l->type) == tree_code::array_type;
  for (;;) {
    int64_t key;
    if (array) {
      key = l->unfilledIndex;
    } else {
      if (!l->unfilledField) return;
      key = fieldKey(l->unfilledField);
    }
    pending_node* p = pendingFind(l->pending, key);
    if (!p || !p->value) return;
    appendElement(l, p->purpose, p->value);
    // Keeps the final walk in pop_init_level from writing the same element again.
    p->value = nullptr;  // taken
    if (array)
      ++l->unfilledIndex;
    else
      l->unfilledField = nextNamedField(l->unfilledField);
  }
}

// Index constants of the constructor elements.
tree indexConstant(int64_t index) { return build_int_cst_type(sizetype_node(), index); }

// Declared here because output_init_element needs it before its definition; the two last flags
// tell a static object and a value inside a vector or matrix constructor apart from the plain
// case.
tree digestInternal(tree type, tree value, bool strictString, bool requireConstantValue, bool inConstructor);

}  // namespace

// ---- Reports with the position note.

void report_init_error(const char* message) {
  // The message goes through %s, so a percent sign within it is not read as a format.
  report_compile_error("%s", message);
  nearNote();
}
void report_init_pedwarn(uint32_t location, int32_t option, const char* message) {
  report_pedwarn_at(location, option, "%s", message);
  nearNote();
}
void report_init_warning(int32_t option, const char* message) {
  report_warning(option, "%s", message);
  nearNote();
}

// ---- Starting and finishing.

void start_glsl_init(tree decl, tree, int32_t topLevel) {
  compiler_glsl_build_band* b = glsl_build_band();
  if (!b) return;
  auto* r = static_cast<glsl_init_record*>(gc_alloc_cleared_object(sizeof(glsl_init_record)));
  if (!r) return;
  r->outer = b->init;
  r->decl = decl;
  r->topLevel = topLevel != 0;
  if (decl && !is_error_mark(decl)) {
    // A static object must be initialised by constants. Without a usable declaration the flags
    // stay false.
    tree type = typeOf(decl);
    const bool isStatic = tree_decl_static(decl);
    r->requireConstantValue = isStatic;
    // No C99 option flag exists here, so pedantic alone asks it.
    r->requireConstantElements = type && !is_error_mark(type) && isAggregate(type) && (isStatic || pedantic());
  }
  // Must come before the push below, because pushPosition works on the record found through this
  // pointer.
  b->init = r;
  tree name = decl && !is_error_mark(decl) && tree_is_decl(decl) ? tree_decl_name(decl) : nullptr;
  pushPosition(1, name ? identifier_text(name) : "(anonymous)", 0);
}

void start_init_level(tree type) {
  glsl_init_record* r = record();
  if (!r) return;
  // With no type given, the level takes the type of the declaration passed to start_glsl_init.
  if (!type && r->decl && !is_error_mark(r->decl)) type = typeOf(r->decl);
  // This level has no outer one. The loops that close implicit levels stop here, and the flexible
  // array tests recognise the declaration's own level by it.
  r->level = newLevel(type, nullptr, false);
}

void finish_init() {
  compiler_glsl_build_band* b = glsl_build_band();
  glsl_init_record* r = b ? b->init : nullptr;
  if (!r) return;
  // Every range counted by set_init_index_designator should have been used by a value or dropped
  // with its level by now.
  if (r->ranges != 0) report_internal_failure(kFile, __LINE__, "finish_init");
  // Levels left open by an error are dropped with their depth.
  for (glsl_init_level* l = r->level; l;) {
    glsl_init_level* outer = l->outer;
    if (l->vectorLevel && b->vectorCtorDepth > 0) --b->vectorCtorDepth;
    gc_free_object(l);
    l = outer;
  }
  if (r->positions) gc_free_object(r->positions);
  // The enclosing initialiser becomes current again with its own levels and positions untouched.
  b->init = r->outer;
  gc_free_object(r);
}

// ---- Levels.

void push_glsl_init_level(int32_t implicit) {
  glsl_init_record* r = record();
  if (!r || !r->level) return;
  glsl_init_level* l = r->level;
  // Taken before the slot's name goes on the position stack, so that popping the level also
  // removes that name.
  const int32_t savedDepth = r->depth;
  tree slot = nullptr;
  // Inside a group that has no slot, deeper groups have none either. They are still pushed, so
  // closing braces match, but nothing more is reported.
  bool dead = !l->type;
  if (!dead) {
    switch (code(l->type)) {
      case tree_code::record_type:
      case tree_code::block_type:
      case tree_code::union_type:
        if (l->fields) {
          slot = typeOf(l->fields);
          pushMember(l->fields);
        }
        break;
      case tree_code::array_type:
        // Past a known last index the slot stays null, which leads to the message below and to a
        // level that drops its values.
        if (l->maxIndex == kNoMax || l->index <= l->maxIndex) {
          slot = typeOf(l->type);
          pushPosition(3, nullptr, uint64_t(l->index));
        }
        break;
      case tree_code::vector_type:
        if (l->index <= l->maxIndex) slot = typeOf(l->type);
        break;
      case tree_code::matrix_type: slot = typeOf(l->type); break;
      // Braces inside a scalar level describe that same scalar once more, so the type carries
      // over.
      default: slot = l->type; break;
    }
    if (!slot && !implicit) report_init_error("extra brace group at end of initializer");
  }
  glsl_init_level* inner = newLevel(slot, l, implicit != 0);
  if (!inner) return;
  inner->positionDepth = savedDepth;
  if (slot && !isAggregate(slot) && code(slot) != tree_code::vector_type && code(slot) != tree_code::matrix_type &&
      !implicit)
    report_init_warning(0, "braces around scalar initializer");
  // Inside a vector constructor an implicit level starts with room for one.
  compiler_glsl_build_band* b = glsl_build_band();
  // A vector or matrix level keeps the bound that newLevel gave it; its own opening has already
  // raised the depth tested here.
  if (implicit && slot && b && b->vectorCtorDepth >= 1 && !inner->vectorLevel) inner->maxIndex = 0;
  r->level = inner;
}

// Closes the innermost level and returns what it built: a constructor, the single value of a
// scalar, the error mark, or null for a level without a type. The result is not stored here; the
// caller passes it to process_init_element, which puts it into the slot of the level around it.
tree pop_init_level(int32_t implicit) {
  compiler_glsl_build_band* b = glsl_build_band();
  glsl_init_record* r = b ? b->init : nullptr;
  if (!r || !r->level) return err();
  // A closing brace first closes the levels its values opened implicitly.
  if (!implicit)
    while (r->level->implicit && r->level->outer) process_init_element(pop_init_level(1), 1, 0);
  glsl_init_level* l = r->level;
  tree type = l->type;
  tree result = nullptr;
  if (type) {
    const tree_code c = code(type);
    // Pending elements go out in order.
    if (l->pending) {
      // Elements already appended have to join the tree first, otherwise they would all stand
      // before the pending ones whatever their keys.
      endIncremental(l);
      pendingWalk(l->pending, [&](pending_node* p) {
        if (p->value) appendElement(l, p->purpose, p->value);
      });
      l->pending = nullptr;
    }
    if (c == tree_code::array_type && !ty(type)->values && l->outer && l->outer->type &&
        isStructLike(l->outer->type)) {
      if (!l->outer->outer)
        report_init_pedwarn(here(), kOptPedantic, "initialization of a flexible array member");
      else
        report_init_error("initialization of flexible array member in a nested context");
    }
    // Counted after the pending values were written out, so that they are included.
    const uint32_t n = vec_length(l->elements);
    constructor_elt* e = n ? kElts.slots(l->elements) : nullptr;
    // One bad value spoils the whole level, and through process_init_element the error mark then
    // spoils the levels around it.
    if (l->erroneous) {
      result = err();
    } else if (!isAggregate(type) && c != tree_code::vector_type && c != tree_code::matrix_type) {
      if (n == 0) {
        report_init_error("empty scalar initializer");
        result = err();
      } else {
        // Possible inside a vector constructor, where process_init_element lets a scalar level
        // take more than one value. The first is used.
        if (n > 1) report_init_error("extra elements in scalar initializer");
        result = e[0].value;
      }
    } else {
      result = make_constructor_node(type, l->elements);
      if (!result) result = err();
      else if (l->vectorLevel) tcommon(result)->static_flag = l->constant && l->simple;
      else if (l->constant) {
        // isConstantValue reads this flag when the constructor is stored one level up. A vector
        // level sets the static flag alone, which output_init_element accepts for constructors as
        // well.
        tcommon(result)->constant = 1;
        tcommon(result)->static_flag = l->simple;
      }
    }
  }
  if (l->vectorLevel && b->vectorCtorDepth > 0) --b->vectorCtorDepth;
  // A range no value used ends with its level.
  if (l->rangeLast >= 0 && r->ranges > 0) --r->ranges;
  restorePositions(l->positionDepth);
  // The outer level must be current before the caller stores the result, since
  // process_init_element fills the slot of the current level.
  r->level = l->outer;
  gc_free_object(l);
  return result;
}

// ---- Values.

namespace {

// Stores one value at the current slot of an array level (each index of a
// designator range).
void outputArrayValue(glsl_init_level* l, tree value, tree elementType, bool implicit) {
  // Without a range this is the single current index. After the designator [2 ... 4] the value is
  // stored at 2, 3 and 4, and the index ends at 5.
  const int64_t last = l->rangeLast >= l->index ? l->rangeLast : l->index;
  for (int64_t i = l->index; i <= last; ++i) {
    // output_init_element takes the key of the element from the level, so the level's index has to
    // follow the loop.
    l->index = i;
    const int32_t depth = record()->depth;
    pushPosition(3, nullptr, uint64_t(i));
    output_init_element(value, 1, elementType, nullptr, 1, implicit);
    restorePositions(depth);
  }
  if (l->rangeLast >= 0) {
    // The range serves one value; left in place, it would be used for the following value too, and
    // the count checked by finish_init would not return to zero.
    l->rangeLast = -1;
    if (glsl_init_record* r = record(); r && r->ranges > 0) --r->ranges;
  }
  ++l->index;
}

// Whether a value of its type fills an aggregate slot whole (no implicit
// level is needed).
bool fillsSlot(tree slot, tree value) {
  // Compares main variants, so qualifiers such as const do not force an implicit level.
  tree vt = typeOf(value);
  if (!vt) return true;
  if (mainVariant(vt) == mainVariant(slot) || glsl_type_compare(mainVariant(vt), mainVariant(slot))) return true;
  // A string for a char array.
  return code(value) == tree_code::string_cst && code(slot) == tree_code::array_type;
}

}  // namespace

// Puts a value into the next slot, opening and closing unbraced levels as needed. For an int[2][2]
// given 1, 2, 3, 4 in one brace group, 1 opens a level for the first row; when 3 arrives that row
// is full, is popped and stored as element 0, and 3 opens the second row. The closing brace ends
// the last one.
void process_init_element(tree value, int32_t implicit, int32_t) {
  glsl_init_record* r = record();
  if (!r || !r->level) return;
  compiler_glsl_build_band* b = glsl_build_band();
  // Levels that were opened without braces and are full close first.
  while (r->level->implicit && r->level->outer && levelFull(r->level))
    process_init_element(pop_init_level(1), 1, 0);
  glsl_init_level* l = r->level;
  // A null value is what popping a level without a slot returns, so dropped groups end here.
  if (!l->type || !value) return;
  const bool bad = is_error_mark(value) || !typeOf(value) || is_error_mark(typeOf(value));
  const tree_code lc = code(l->type);
  if (lc == tree_code::record_type || lc == tree_code::block_type || lc == tree_code::union_type) {
    if (!l->fields) {
      report_init_error(lc == tree_code::union_type ? "excess elements in union initializer"
                                                    : "excess elements in struct initializer");
      return;
    }
    tree field = l->fields;
    tree ftype = typeOf(field);
    if (bad) {
      // The cursor still moves on below, so later values meet their own fields and give no
      // misleading messages.
      l->erroneous = true;
    } else if (code(ftype) == tree_code::array_type && !ty(ftype)->values && !nextNamedField(field) &&
               !r->requireConstantValue && l->outer == nullptr) {
      report_init_error("non-static initialization of a flexible array member");
    } else if (isAggregate(ftype) && !fillsSlot(ftype, value)) {
      // The value is tried again inside the new level, possibly opening more. The field is not
      // passed here; that happens when the level is popped and its result comes back through this
      // function.
      push_glsl_init_level(1);
      process_init_element(value, implicit, 0);
      return;
    } else {
      const int32_t depth = r->depth;
      pushMember(field);
      output_init_element(value, 1, ftype, field, 1, implicit);
      restorePositions(depth);
    }
    // A union takes one member, so its cursor goes to null and a second undesignated value is
    // reported as excess.
    l->fields = lc == tree_code::union_type ? nullptr : nextNamedField(field);
    return;
  }
  if (lc == tree_code::array_type) {
    tree element = typeOf(l->type);
    // The surplus value is dropped with a diagnostic, and the level stays usable.
    if (l->maxIndex != kNoMax && l->index > l->maxIndex) {
      report_init_pedwarn(here(), 0, isCharType(mainVariant(element)) ? "excess elements in char array initializer"
                                                                      : "excess elements in array initializer");
      return;
    }
    if (bad) {
      l->erroneous = true;
      ++l->index;
      return;
    }
    // A string inside a char array level gives one character per element.
    if (code(value) == tree_code::string_cst && isCharType(mainVariant(element)) && l->outer) {
      const tree_string* s = tree_as<tree_string>(value);
      // Stops at the array's last index, so surplus characters are left out. A byte of 200 is
      // passed on as -56 because the characters are read as signed.
      for (int32_t i = 0; i < s->length && (l->maxIndex == kNoMax || l->index <= l->maxIndex); ++i)
        outputArrayValue(l, build_int_cst_type(element, static_cast<signed char>(s->text[i])), element, implicit);
      return;
    }
    if (isAggregate(element) && !fillsSlot(element, value)) {
      push_glsl_init_level(1);
      process_init_element(value, implicit, 0);
      return;
    }
    outputArrayValue(l, value, element, implicit != 0);
    return;
  }
  // A constructor takes a mix of scalars, vectors and matrices. Here the value's own shape is kept
  // and just its component type is changed to that of the level: an ivec2 given to a vec4 is
  // digested as a vec2.
  if (lc == tree_code::vector_type || lc == tree_code::matrix_type) {
    tree vt = bad ? nullptr : typeOf(value);
    const bool isMatrixLevel = lc == tree_code::matrix_type;
    tree column = isMatrixLevel ? typeOf(l->type) : l->type;
    tree element = typeOf(column);
    tree slot = element;
    if (vt && code(vt) == tree_code::vector_type)
      slot = mainVariant(typeOf(vt)) == mainVariant(element) ? vt : make_vector_type_by_count(element, countOf(vt));
    else if (vt && code(vt) == tree_code::matrix_type)
      slot = isMatrixLevel ? make_matrix_type_by_count(make_vector_type_by_count(element, countOf(typeOf(vt))),
                                                       countOf(vt))
                           : make_matrix_type_by_count(column, countOf(vt));
    // Tests where the value starts, not where it ends. In a vec3, a vec2 and a float bring the
    // index to 3, so a further value is refused, while a second vec2 starting at index 2 is still
    // taken. Matrix levels have no such test.
    if (!isMatrixLevel && l->index > l->maxIndex) {
      report_init_error("excess elements in vector initializer");
      return;
    }
    if (bad) {
      l->erroneous = true;
      ++l->index;
      return;
    }
    output_init_element(value, 1, slot, nullptr, 1, implicit);
    // A vector uses up as many components as it has; a scalar, a matrix or a column argument
    // counts as one.
    l->index += !isMatrixLevel && code(vt) == tree_code::vector_type ? countOf(vt) : 1;
    return;
  }
  // A scalar level.
  if (l->values >= 1 && (!b || b->vectorCtorDepth <= 0)) {
    // Inside a vector constructor this is not reached; further values are appended there and dealt
    // with when the level is popped.
    report_init_pedwarn(here(), 0, "excess elements in scalar initializer");
    return;
  }
  if (bad) {
    l->erroneous = true;
    ++l->values;
    return;
  }
  // A vector gives its first component.
  if (code(typeOf(value)) == tree_code::vector_type)
    value = build3_stat(tree_code::vector_ref, typeOf(typeOf(value)), value,
                        build_int_cst_type(integer_type_node(), 0), build_int_cst_type(integer_type_node(), 1));
  output_init_element(value, 1, l->type, nullptr, 1, implicit);
  ++l->values;
}

// Converts one value for its slot and files it in the current level, either at the end of elements
// or in the pending tree. It does not move the level's cursor; process_init_element and
// outputArrayValue do that.
void output_init_element(tree value, int32_t strictString, tree type, tree field, int32_t, int32_t) {
  glsl_init_record* r = record();
  if (!r || !r->level || !r->level->type) return;
  glsl_init_level* l = r->level;
  if (!value || is_error_mark(value) || !type || is_error_mark(type)) {
    l->erroneous = true;
    return;
  }
  const tree_code lc = code(l->type);
  // A string for anything but a char array decays to its address.
  if (code(value) == tree_code::string_cst && code(typeOf(value)) == tree_code::array_type &&
      !(code(type) == tree_code::array_type && isCharType(mainVariant(typeOf(type)))))
    value = array_to_pointer_conversion(value);
  // Tested on the value before conversion. A constructor from a vector level has no constant flag,
  // so its static flag is accepted as proof instead.
  if (!isConstantValue(value) && !(code(value) == tree_code::constructor && tcommon(value)->static_flag))
    l->constant = false;
  else if (field && tree_as<tree_field_decl>(field)->bit_field_type && code(value) != tree_code::integer_cst)
    l->simple = false;
  // Slots of no size take nothing.
  if ((lc == tree_code::array_type || field) && ty(type)->size && code(ty(type)->size) == tree_code::integer_cst &&
      tree_is_integer_zero(ty(type)->size))
    return;
  tree digested = digestInternal(type, value, strictString != 0, r->requireConstantValue,
                                 lc == tree_code::vector_type || lc == tree_code::matrix_type);
  if (is_error_mark(digested)) {
    l->erroneous = true;
    return;
  }
  // The last value wins, so the list never holds more than one element and neither order nor
  // pending tree matters.
  if (lc == tree_code::union_type) {
    const uint32_t n = vec_length(l->elements);
    if (n) {
      warnOverwritten(kElts.slots(l->elements)[0].value);
      l->elements->count = 0;
    }
    appendElement(l, field, digested);
    return;
  }
  if (lc == tree_code::array_type || (isStructLike(l->type) && field)) {
    const bool array = lc == tree_code::array_type;
    const int64_t key = array ? l->index : fieldKey(field);
    // With all fields filled there is no unfilled one, and INT64_MAX makes any field count as
    // lying before it, so a designator that returns to a field ends the incremental state.
    const int64_t unfilled = array ? l->unfilledIndex : (l->unfilledField ? fieldKey(l->unfilledField) : INT64_MAX);
    tree purpose = array ? indexConstant(l->index) : field;
    // After 1, 2 the unfilled index is 2. A following [0] = 5 has key 0, so both elements move to
    // the tree and 5 replaces the 1 there.
    if (l->incremental && key < unfilled) endIncremental(l);
    // A value beyond the unfilled slot waits in the tree while the level stays incremental;
    // flushInOrder fetches it once the gap is closed.
    if (!l->incremental || key != unfilled) {
      bool failed = false;
      l->pending = pendingInsert(l->pending, key, purpose, digested, &failed);
      if (failed) l->erroneous = true;
      return;
    }
    appendElement(l, purpose, digested);
    if (array)
      ++l->unfilledIndex;
    else
      l->unfilledField = nextNamedField(l->unfilledField);
    if (l->pending) flushInOrder(l);
    return;
  }
  // Vector, matrix and scalar levels keep their elements in order.
  appendElement(l, nullptr, digested);
}

// The parameter named code hides the function of that name, which is why tree_code_of is used in
// here.
void warn_parenthesized_string_init(tree type, tree init, int32_t code) {
  if (pedantic() && type && init && tree_code_of(type) == tree_code::array_type &&
      tree_code_of(init) == tree_code::string_cst && code != 29)
    report_pedwarn_at(here(), kOptPedantic, "array initialized from parenthesized string constant");
}

// ---- Designators.

bool set_designator(int32_t array) {
  glsl_init_record* r = record();
  if (!r || !r->level || !r->level->type || r->level->erroneous) return false;
  // A designator applies to the braced level: implicit levels close.
  while (r->level->implicit && r->level->outer) process_init_element(pop_init_level(1), 1, 0);
  glsl_init_level* l = r->level;
  if (!l->type) return false;
  if (array && code(l->type) != tree_code::array_type) {
    report_init_error("array index in non-array initializer");
    return false;
  }
  if (!array && !isStructLike(l->type)) {
    report_init_error("field name not in record or union initializer");
    return false;
  }
  l->designated = true;
  return true;
}

// Moves the level's cursor to first and, for a range, notes its end. The value itself is stored
// later by outputArrayValue.
void set_init_index_designator(tree first, tree last) {
  if (!set_designator(1)) return;
  glsl_init_level* l = record()->level;
  auto checkIndex = [](tree index) {
    // Silent for a missing or erroneous index; the second of these stands for an error already
    // found.
    if (!index || is_error_mark(index)) return false;
    if (code(index) != tree_code::integer_cst) {
      tree t = typeOf(index);
      report_init_error(t && (code(t) == tree_code::integer_type || code(t) == tree_code::enumeral_type ||
                              code(t) == tree_code::boolean_type)
                            ? "nonconstant array index in initializer"
                            : "array index in initializer not of integer type");
      return false;
    }
    if (code(typeOf(index)) != tree_code::integer_type && code(typeOf(index)) != tree_code::enumeral_type &&
        code(typeOf(index)) != tree_code::boolean_type) {
      report_init_error("array index in initializer not of integer type");
      return false;
    }
    return true;
  };
  if (!checkIndex(first) || (last && !checkIndex(last))) return;
  const bool fits = tree_fits_host_int_p(first, false);
  // An index too large for the host integer becomes INT64_MAX and is refused below through fits,
  // even on an array of unknown size.
  const int64_t f = fits ? tree_low_cst(first, false) : INT64_MAX;
  if (f < 0 || (l->maxIndex != kNoMax && f > l->maxIndex) || !fits) {
    report_init_error("array index in initializer exceeds array bounds");
    return;
  }
  // Set before the end is checked, so after a faulty range the next value still goes to the first
  // index.
  l->index = f;
  if (!last) return;
  const bool lastFits = tree_fits_host_int_p(last, false);
  const int64_t e = lastFits ? tree_low_cst(last, false) : INT64_MAX;
  if (e < f) {
    report_init_error("empty index range in initializer");
    return;
  }
  // An array of unknown size still takes a range of bounded length, so a
  // huge range cannot run away.
  if (!lastFits || (l->maxIndex != kNoMax && e > l->maxIndex) ||
      (l->maxIndex == kNoMax && e - f >= kUnsizedRangeLimit)) {
    report_init_error("array index range in initializer exceeds array bounds");
    return;
  }
  // A range such as [3 ... 3] is a plain index and is not counted.
  if (e != f) {
    l->rangeLast = e;
    ++record()->ranges;
  }
}

void set_init_field_designator(tree name) {
  if (!set_designator(0)) return;
  glsl_init_level* l = record()->level;
  // Names are compared as nodes, not as text. The search covers the named fields of this struct
  // alone and does not enter unnamed members. Values after the designated one continue with the
  // field that follows it.
  for (tree f = namedField(ty(l->type)->values); f; f = nextNamedField(f))
    if (tree_as<tree_decl_minimal>(f)->name == name) {
      l->fields = f;
      return;
    }
  report_compile_error("unknown field %qE specified in initializer", name);
  nearNote();
}

// ---- Digesting one value.

namespace {

// Checks that the string's characters suit the array's elements and returns the string typed as
// the array. Narrow strings go to 8-bit elements, wide ones to elements of exactly their own type.
tree digestString(tree type, tree value, bool strictString) {
  tree element = mainVariant(typeOf(type));
  tree stringElement = typeOf(typeOf(value)) ? mainVariant(typeOf(typeOf(value))) : nullptr;
  if (!element || code(element) != tree_code::integer_type) {
    report_init_error("array of inappropriate type initialized from string constant");
    return err();
  }
  const bool charArray = isCharType(element);
  const bool wideString = stringElement && !isCharType(stringElement);
  if (charArray && wideString) {
    report_init_error("char-array initialized from wide string");
    return err();
  }
  if (!charArray && !wideString) {
    report_init_error("wide character array initialized from non-wide string");
    return err();
  }
  if (!charArray && stringElement != element) {
    report_init_error("wide character array initialized from incompatible wide string");
    return err();
  }
  if (!strictString) warn_parenthesized_string_init(type, value, 0);
  // The terminating zero may be dropped when the array is exactly full.
  const int64_t unit = type_size_in_bytes(element) > 0 ? type_size_in_bytes(element) : 1;
  const int64_t max = arrayMaxIndex(type);
  // The length includes the terminating zero. For an array of three characters, "abc" gives 4 - 1
  // = 3, which is not above 2 + 1, and passes; "abcd" gives 4 and is reported, though still used.
  if (max != kNoMax && tree_as<tree_string>(value)->length / unit - 1 > max + 1)
    report_init_pedwarn(here(), 0, "initializer-string for array of chars is too long");
  // The array's type is set on a copy, so the literal node keeps its own type wherever else it is
  // referred to.
  tree copy = copy_node_stat(value);
  if (!copy) return err();
  tcommon(copy)->type = type;
  return copy;
}

// Whether a constructor holds only scalar constants, as many as the vector
// has components.
bool constantVectorElements(tree type, tree ctor) {
  const uint32_t n = constructor_element_count(ctor);
  if (n != uint32_t(countOf(type))) return false;
  const constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    tree v = e[i].value;
    if (!v || (code(v) != tree_code::integer_cst && code(v) != tree_code::real_cst)) return false;
    // Constants of another component type are not folded here; the value then takes the general
    // path, which converts it.
    if (mainVariant(typeOf(v)) != mainVariant(typeOf(type))) return false;
  }
  return true;
}

// Converts one value to a type or returns the error mark. The cases run from special to general:
// strings, constant vectors, equal types, matrices, then scalars and vectors by assignment rules.
// Whatever is left, such as a struct of another type, is refused at the end.
tree digestInternal(tree type, tree value, bool strictString, bool requireConstantValue, bool inConstructor) {
  if (!type || !value || is_error_mark(type) || is_error_mark(value)) return err();
  tree vt = typeOf(value);
  if (!vt || is_error_mark(vt)) return err();
  // Wrapping conversions that change nothing would hide a literal from the code tests below. The
  // type is read again because the stripped node has its own.
  value = stripTypeNops(value);
  vt = typeOf(value);
  const tree_code ct = code(type);
  // Char arrays from strings.
  if (ct == tree_code::array_type && code(value) == tree_code::string_cst) return digestString(type, value, strictString);
  // Constant vectors.
  if (ct == tree_code::vector_type && code(vt) == tree_code::vector_type && countOf(vt) == countOf(type)) {
    if (code(value) == tree_code::vector_cst && glsl_type_compare(mainVariant(type), mainVariant(vt)))
      return value;
    // A constructor made of matching constants is folded into a vector constant, so an enclosing
    // static initialiser can take it as such.
    if (code(value) == tree_code::constructor && constantVectorElements(type, value))
      return build_vector_from_ctor(type, tree_as<tree_constructor>(value)->elements);
  }
  if (glsl_type_compare(mainVariant(type), mainVariant(vt))) {
    if (ct == tree_code::array_type && code(value) != tree_code::constructor) {
      // A variable that is not static copies an array of its type when it
      // is made, as an assignment would.
      if (!requireConstantValue) return value;
      report_init_error("array initialized from non-constant array expression");
      return err();
    }
    // A variable may be replaced by its known constant value here, so it can still pass the
    // constant test for static scalars further down.
    if (code(value) == tree_code::var_decl) value = maybe_fold_readonly_decl_value(value);
    if (requireConstantValue && pedantic() && code(value) == tree_code::compound_expr) {
      if (is_error_mark(tree_operand(value, 1))) {
        report_init_error("initializer element is not constant");
        return err();
      }
      report_init_pedwarn(here(), kOptPedantic, "initializer element is not constant");
    }
    if (ct == tree_code::pointer_type) {
      if (code(vt) == tree_code::array_type && code(value) != tree_code::string_cst) {
        report_init_error("invalid use of non-lvalue array");
        return err();
      }
      return convert_for_assignment(type, value, kConvInitialization, nullptr, nullptr, 0);
    }
    if (ct == tree_code::vector_type) return glsl_convert(type, value);
    // A static scalar takes constants only, of its own type as of others.
    if (requireConstantValue && isScalarCode(ct) && !isConstantValue(value)) {
      report_init_error("initializer element is not constant");
      return err();
    }
    return value;
  }
  if (ct == tree_code::matrix_type) {
    if (code(vt) != tree_code::matrix_type) {
      report_init_error("invalid initializer");
      return err();
    }
    tree column = typeOf(type), valueColumn = typeOf(vt);
    // This compares the kind of the components, not their width, so matrices of float and of
    // double both come in here.
    if (code(typeOf(column)) == code(typeOf(valueColumn))) {
      // A constructor's matrix argument passes as it is; an initialiser of
      // another shape is refused, of another precision converted.
      if (inConstructor) return value;
      if (countOf(type) != countOf(vt) || countOf(column) != countOf(valueColumn)) {
        report_compile_error("incompatible types when initializing type %qT using type %qT", type, vt);
        return err();
      }
      return glsl_convert(type, value);
    }
    tree temporaryType = make_vector_type_by_count(typeOf(valueColumn), countOf(type));
    tree temporary = make_decl_node(tree_code::var_decl, identifier_from_string("__Tmp"), temporaryType);
    if (!temporary) return err();
    tree_as<tree_decl_common>(temporary)->flags1 |= kDeclArtificial;
    tree ctor = build_constructor_single(column, nullptr, value);
    tree assignment = build2_stat(tree_code::modify_expr, temporaryType, temporary, ctor);
    return convert_for_assignment(column, assignment, kConvInitialization, nullptr, nullptr, 0);
  }
  // Scalars, and vectors of another element kind (converted as in an
  // assignment).
  if (isScalarCode(ct) || ct == tree_code::vector_type) {
    if (code(vt) == tree_code::array_type && ct == tree_code::pointer_type) value = array_to_pointer_conversion(value);
    tree converted = convert_for_assignment(type, value, kConvInitialization, nullptr, nullptr, 0);
    if (is_error_mark(converted)) return converted;
    // Tested after the conversion, since the converted value is the one to be stored and may be
    // constant where its source was not.
    if (requireConstantValue && isScalarCode(ct) && !isConstantValue(converted)) {
      report_init_error("initializer element is not constant");
      return err();
    }
    return converted;
  }
  tree size = ty(type)->size;
  // Picks the message: an object whose size is known only at run time gets its own wording.
  if (size && code(size) != tree_code::integer_cst)
    report_init_error("variable-sized object may not be initialized");
  else
    report_init_error("invalid initializer");
  return err();
}

}  // namespace

// Converts a value that stands outside any constructor, so a matrix of another shape is refused
// rather than passed through.
tree digest_init(tree type, tree value, int32_t strictString, int32_t requireConstant) {
  return digestInternal(type, value, strictString != 0, requireConstant != 0, false);
}

// Finishes a declaration: digests the value, records it as the initial value and returns it. It
// reads the static flag of the declaration itself and does not depend on an open initialiser
// record.
tree store_glsl_init_value(tree decl, tree value) {
  if (!decl || is_error_mark(decl) || !tree_code_has_part(code(decl), kDeclPartCommon)) return err();
  tree type = typeOf(decl);
  tree digested = digest_init(type, value, 1, tree_decl_static(decl) ? 1 : 0);
  // Stored even when it is the error mark, so users of the initial value must test for that.
  tree_as<tree_decl_common>(decl)->initial = digested;
  if (tcommon(decl)->readonly && digested && !is_error_mark(digested))
    glsl_warn_constant_overflow(strip_nops(digested));
  // An array declared without a size takes it from its initialiser.
  if (type && code(type) == tree_code::array_type && !ty(type)->values && digested && !is_error_mark(digested)) {
    // A local copy is passed by address, so the declaration gets the new type only when completion
    // has succeeded.
    tree completed = type;
    glsl_complete_array_type(&completed, digested, true);
    if (completed && !is_error_mark(completed)) {
      tcommon(decl)->type = completed;
      // The initial value's constructor has the completed type too.
      if (code(digested) == tree_code::constructor) tcommon(digested)->type = completed;
    }
  }
  return digested;
}

bool glsl_init_requires_constant() {
  glsl_init_record* r = record();
  // False when no initialiser is open, as well as for one whose declaration is not static.
  return r && r->requireConstantValue;
}
