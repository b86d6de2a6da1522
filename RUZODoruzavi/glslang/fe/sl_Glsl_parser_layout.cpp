// The parser's GLSL declarations beyond C: layout(...) qualifiers with the
// per-stage words, the unit defaults and the geometry layout, interface
// blocks with the propagation of block qualifiers into members,
// constructors, and initialisers (braced lists, array constructors,
// designators, compound literals).
#include <cstring>

#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_parser_internal.h"
#include "fe/glsl_struct.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/glsl_typeck.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "sl_Glsl_Typeck_common.h"

using namespace glsl_typeck_common;

namespace {

// Kind bits of one layout(...).
constexpr uint32_t kKindInput = 0x1, kKindGsInput = 0x2, kKindFragmentOutput = 0x4, kKindOutput = 0x8,
                   kKindPoints = 0x10, kKindBlock = 0x20, kKindDefault = 0x40, kKindBindingMask = 0x380,
                   kKindBindingAll = 0x3a0, kKindPlainUniform = 0x400, kKindMatrix = 0x420;
// Memory bits.
constexpr uint32_t kMemShared = 0x1, kMemPacked = 0x2, kMemStd140 = 0x4, kMemRowMajor = 0x8,
                   kMemColumnMajor = 0x10, kMemBinding = 0x20, kMemOffset = 0x40, kMemLayouts = 0x1f;

// Compared directly with glsl_shader_stage, so the numbers must stay equal to the ones the
// language state uses.
constexpr int32_t kStageVertex = 0, kStageTessControl = 1, kStageTessEvaluation = 2, kStageGeometry = 3,
                  kStageFragment = 4;

// Which value a word takes.
enum layout_value : uint8_t {
  // Names the field of layout_values a word fills. Any entry but this one makes the layout parser
  // read `= number` after the word.
  kValueNone,
  kValueLocation,
  kValueVertices,
  kValueInvocations,
  kValueMaxVertices,
  kValueStream,
  kValueIndex,
  kValueBinding,
  kValueOffset,
};

// One row of the word table. wordBit has a meaning only together with the stage: 0x1 is `location`
// for a vertex shader, `triangles` for tessellation evaluation and `points` for geometry.
// memoryBit means the same in every stage. Each row sets a bit in one of the two, which the check
// for an empty layout(...) relies on.
struct layout_word {
  int32_t stage;  // -1: any stage (the common words)
  const char* word;
  // Says what the word may apply to. The kinds of all words in one layout(...) are ORed together,
  // then narrowed by the storage keyword that follows.
  uint32_t kind;
  uint32_t wordBit;
  uint32_t memoryBit;
  layout_value value;
  // Such a row is passed over in an ES compile, so the word is then reported as an unexpected
  // token.
  bool desktopOnly;
};

// The stage words first, then the common words; matched exactly.
constexpr layout_word kWords[] = {
    {kStageVertex, "location", 0x1, 0x1, 0, kValueLocation, false},
    {kStageTessControl, "vertices", 0x8, 0x1, 0, kValueVertices, false},
    {kStageTessEvaluation, "triangles", 0x1, 0x1, 0, kValueNone, false},
    {kStageTessEvaluation, "quads", 0x1, 0x2, 0, kValueNone, false},
    {kStageTessEvaluation, "isolines", 0x1, 0x4, 0, kValueNone, false},
    {kStageTessEvaluation, "equal_spacing", 0x1, 0x8, 0, kValueNone, false},
    {kStageTessEvaluation, "fractional_even_spacing", 0x1, 0x10, 0, kValueNone, false},
    {kStageTessEvaluation, "fractional_odd_spacing", 0x1, 0x20, 0, kValueNone, false},
    {kStageTessEvaluation, "cw", 0x1, 0x40, 0, kValueNone, false},
    {kStageTessEvaluation, "ccw", 0x1, 0x80, 0, kValueNone, false},
    {kStageTessEvaluation, "point_mode", 0x1, 0x100, 0, kValueNone, false},
    {kStageGeometry, "points", 0x10, 0x1, 0, kValueNone, false},
    {kStageGeometry, "lines", 0x2, 0x2, 0, kValueNone, false},
    {kStageGeometry, "lines_adjacancy", 0x2, 0x4, 0, kValueNone, false},
    {kStageGeometry, "triangles", 0x2, 0x8, 0, kValueNone, false},
    {kStageGeometry, "triangles_adjacancy", 0x2, 0x10, 0, kValueNone, false},
    {kStageGeometry, "invocations", 0x2, 0x20, 0, kValueInvocations, false},
    {kStageGeometry, "line_strip", 0x8, 0x40, 0, kValueNone, false},
    {kStageGeometry, "triangle_strip", 0x8, 0x80, 0, kValueNone, false},
    {kStageGeometry, "max_vertices", 0x8, 0x100, 0, kValueMaxVertices, false},
    {kStageGeometry, "stream", 0x8, 0x200, 0, kValueStream, false},
    {kStageFragment, "origin_upper_left", 0x1, 0x1, 0, kValueNone, false},
    {kStageFragment, "pixel_center_integer", 0x1, 0x2, 0, kValueNone, false},
    {kStageFragment, "early_fragment_tests", 0x2, 0x4, 0, kValueNone, false},
    {kStageFragment, "location", 0x4, 0x8, 0, kValueLocation, false},
    {kStageFragment, "index", 0x4, 0x10, 0, kValueIndex, true},
    {kStageFragment, "depth_any", 0x4, 0x20, 0, kValueNone, true},
    {kStageFragment, "depth_greater", 0x4, 0x40, 0, kValueNone, true},
    {kStageFragment, "depth_less", 0x4, 0x80, 0, kValueNone, true},
    {kStageFragment, "depth_unchanged", 0x4, 0x100, 0, kValueNone, true},
    {-1, "shared", 0x20, 0, kMemShared, kValueNone, false},
    {-1, "packed", 0x20, 0, kMemPacked, kValueNone, false},
    {-1, "std140", 0x20, 0, kMemStd140, kValueNone, false},
    {-1, "row_major", 0x420, 0, kMemRowMajor, kValueNone, false},
    {-1, "column_major", 0x420, 0, kMemColumnMajor, kValueNone, false},
    {-1, "binding", 0x3a0, 0, kMemBinding, kValueBinding, false},
    {-1, "offset", 0x200, 0, kMemOffset, kValueOffset, false},
};

glsl_parser_token* peek(glsl_parser* p) { return c_parser_peek_token(p); }
glsl_parser_token* peek2(glsl_parser* p) { return c_parser_peek_2nd_token(p); }
bool nextIs(glsl_parser* p, int32_t kind) { return peek(p)->kind == kind; }
// Whether the next token may be dropped in recovery: not the end of the
// input or of a pragma line, and no pragma start.
bool droppable(glsl_parser* p) { return !nextIs(p, kTokEof) && !nextIs(p, kTokPragmaEol) && !nextIs(p, kTokPragma); }
bool isEs() {
  compiler_proper_state* st = state();
  return st && (st->language.glsl_mode_bits & kModeEs);
}
// Without a compiler state the answer is -1, the same number the table uses for its common words,
// so no stage word can match then.
int32_t stage() {
  compiler_proper_state* st = state();
  return st ? st->language.glsl_shader_stage : -1;
}
compiler_glsl_parser_words_band* words() {
  compiler_proper_state* st = state();
  return st ? &st->parserWords : nullptr;
}
int popcount(uint32_t v) { return __builtin_popcount(v); }

// The text of an identifier or keyword token; null for other tokens.
const char* wordText(const glsl_parser_token* t) {
  if (t->kind != kTokName && t->kind != kTokKeyword) return nullptr;
  // The token's own identifier comes first; a keyword without one gets its spelling from the table
  // of reserved identifiers, guarded by the table's size.
  if (t->value && code(t->value) == tree_code::identifier_node) return identifier_text(t->value);
  compiler_proper_state* st = state();
  if (t->kind == kTokKeyword && st && st->language.glsl_rid_identifiers && t->keyword < kGlslRidSlots) {
    tree id = st->language.glsl_rid_identifiers[t->keyword];
    if (id) return identifier_text(id);
  }
  return nullptr;
}

// The stage rows are searched before the common ones, because the same spelling can stand for
// different bits: `triangles` gives kind 0x1 and bit 0x1 in tessellation evaluation, but kind 0x2
// and bit 0x8 in geometry. The result points into the constant table; null means the word is
// unknown for this stage and language mode.
const layout_word* findWord(const char* text) {
  const int32_t s = stage();
  const bool es = isEs();
  for (const layout_word& w : kWords)
    if (w.stage == s && !(w.desktopOnly && es) && std::strcmp(w.word, text) == 0) return &w;
  for (const layout_word& w : kWords)
    if (w.stage == -1 && std::strcmp(w.word, text) == 0) return &w;
  return nullptr;
}

// The values one layout(...) gives. Location and max_vertices are kept (in
// the 16 bits of their fields); the others are checked and dropped.
struct layout_values {
  int32_t location, vertices, invocations, maxVertices, stream, index, binding, offset;
};
// Gives null for kValueNone. The caller writes through the result without a test, so it must call
// this for words that take a value.
int32_t* valueSlot(layout_values& v, layout_value which) {
  switch (which) {
    case kValueLocation: return &v.location;
    case kValueVertices: return &v.vertices;
    case kValueInvocations: return &v.invocations;
    case kValueMaxVertices: return &v.maxVertices;
    case kValueStream: return &v.stream;
    case kValueIndex: return &v.index;
    case kValueBinding: return &v.binding;
    case kValueOffset: return &v.offset;
    default: return nullptr;
  }
}

// Gives the built-in gl_in an array type of its own with `count` elements.
void boundGlIn(int64_t count) {
  // Leaves everything as it is when gl_in is not declared, is no variable or is no array.
  tree id = identifier_from_string("gl_in");
  tree decl = id ? glsl_lookup_symbol(id) : nullptr;
  if (!decl || is_error_mark(decl) || code(decl) != tree_code::var_decl) return;
  tree type = typeOf(decl);
  if (!type || code(type) != tree_code::array_type) return;
  tree domain = ty(type)->values;
  tree indexType = domain && ty(domain)->max_value ? typeOf(ty(domain)->max_value) : integer_type_node();
  // The index type holds the highest index and not the count: 3 vertices give the range 0 to 2. A
  // new array type is built rather than the old one changed, so whatever else uses the old type is
  // not affected.
  tree bounded = make_array_type(typeOf(type), make_index_type(build_int_cst_type(indexType, count - 1)));
  if (!bounded || is_error_mark(bounded)) return;
  tcommon(decl)->type = bounded;
  // The sizes belong to the old type; they are cleared before the declaration is laid out again
  // with the new one.
  tree_as<tree_decl_common>(decl)->size = nullptr;
  tree_as<tree_decl_common>(decl)->size_unit = nullptr;
  layout_decl(decl, 0);
}

// The final step of one layout(...): the unit defaults, the record's
// fields or the geometry layout.
void c_parser_assign_layout_qualifier(glsl_declspecs* s, uint32_t kind, uint32_t wordMask, uint32_t memory,
                                      const layout_values& v) {
  // Runs after c_parser_layout_qualifier has made its checks, so conflicting words are not looked
  // for again here. The three groups exclude each other: unit defaults, then block and matrix
  // layouts, then the words of the stage.
  compiler_glsl_parser_words_band* w = words();
  compiler_proper_state* st = state();
  if (!w || !st) return;
  // A statement such as `layout(std140, row_major) uniform;` comes here. It changes no declaration
  // but the unit state: the default block layout becomes 3 and the default matrix layout 1, which
  // later blocks without an instance name read for members that have no layout of their own.
  if (memory && (kind & kKindDefault)) {
    if (memory & kMemShared) st->parser.glsl_default_block_layout = 2;
    else if (memory & kMemPacked) st->parser.glsl_default_block_layout = 1;
    else if (memory & kMemStd140) st->parser.glsl_default_block_layout = 3;
    if (memory & kMemRowMajor) st->declspecs.glsl_default_matrix_layout = 1;
    else if (memory & kMemColumnMajor) st->declspecs.glsl_default_matrix_layout = 0;
    return;
  }
  if (memory && (kind & kKindMatrix)) {
    // The same codes as for the unit default: 1 packed, 2 shared, 3 std140. Zero means no such
    // word was given, and the record's earlier value stays.
    const uint32_t block = (memory & kMemShared) ? 2 : (memory & kMemPacked) ? 1 : (memory & kMemStd140) ? 3 : 0;
    if (block) {
      s->block_layout = block;
      // Marks the layout as the member's own, so that the enclosing block's layout does not
      // replace it later.
      if (s->later_layout) s->member_block_layout = 1;
    }
    if (memory & (kMemRowMajor | kMemColumnMajor)) {
      s->row_major = (memory & kMemRowMajor) ? 1 : 0;
      // row_major alone cannot tell an explicit column_major from no word at all, as both are 0;
      // this flag keeps them apart.
      s->layout_given = 1;
      if (s->later_layout) s->member_matrix_layout = 1;
    }
    return;
  }
  if (!wordMask) return;
  // The bits must be read per stage, since the same bit stands for another word in another stage.
  switch (stage()) {
    case kStageVertex:
      if ((kind & kKindInput) && (wordMask & 0x1)) {
        s->location_given = 1;
        s->location = uint32_t(v.location);
      }
      break;
    case kStageGeometry:
      // Both input kinds are accepted, because `points` becomes kKindInput once `in` is seen,
      // while the other primitives carry kKindGsInput from the table.
      if (kind & (kKindInput | kKindGsInput)) {
        // A lone `points` with `in` is the points primitive too.
        static constexpr int32_t kPrimitive[5] = {1, 2, 3, 4, 5};
        static constexpr int64_t kVertices[5] = {1, 2, 4, 3, 6};
        // Bit i of the mask selects entry i of both arrays. `triangles` is bit 0x8, so i is 3: the
        // primitive becomes 4 and gl_in gets 3 elements. `triangles_adjacency` would be bit 0x10,
        // i 4, primitive 5 and 6 elements. The loop ends at the lowest bit set; `invocations`, bit
        // 0x20, lies outside it and records nothing.
        for (int i = 0; i < 5; ++i)
          if (wordMask & (1u << i)) {
            *w->gsInputPrimitive = uint32_t(kPrimitive[i]);
            boundGlIn(kVertices[i]);
            break;
          }
      } else if (kind & (kKindOutput | kKindFragmentOutput)) {
        if (wordMask & 0x1) *w->gsOutputPrimitive = 1;
        else if (wordMask & 0x40) *w->gsOutputPrimitive = 2;
        else if (wordMask & 0x80) *w->gsOutputPrimitive = 3;
        // A flag of its own records that the word was there, so that a given 0 differs from no
        // max_vertices at all.
        if (wordMask & 0x100) {
          *w->gsMaxVerticesGiven = 1;
          *w->gsMaxVertices = uint32_t(v.maxVertices);
        }
      }
      break;
    case kStageFragment:
      // early_fragment_tests has kind 0x2, which neither branch tests, so alone it is accepted and
      // records nothing.
      if (kind & kKindInput) {
        if (wordMask & 0x1) s->origin_upper_left = 1;
        if (wordMask & 0x2) s->pixel_center_integer = 1;
      } else if (kind & kKindFragmentOutput) {
        if (wordMask & 0x8) {
          s->location_given = 1;
          s->location = uint32_t(v.location);
        }
        // Index is kept as a single bit: 0 stays 0 and any other value is stored as 1.
        if (!isEs() && (wordMask & 0x10)) {
          s->index_given = 1;
          s->index = v.index != 0 ? 1 : 0;
        }
      }
      break;
    default: break;  // the tessellation words record nothing
  }
}

}  // namespace

// ---- layout(...).

bool glsl_parse_layout_value(glsl_parser* p, int32_t* out) {
  // Reads the `= number` part after a word. A missing `=` is reported, one token is dropped and
  // the number is still tried, so one slip can yield true with a usable value. False means an
  // error has been reported, and the caller must not use *out.
  if (!nextIs(p, kTokEq)) {
    glsl_parser_error(p, "Expect %<=%> after %<location%>");
    if (droppable(p)) c_parser_consume_token(p);
  } else {
    c_parser_consume_token(p);
  }
  glsl_parser_token* t = peek(p);
  if (t->kind == kTokNumber) {
    tree value = t->value;
    if (!value || code(value) != tree_code::integer_cst) {
      glsl_parser_error(p, "It's not integer type after %<location=%> or %<binding=%>");
      return false;
    }
    *out = int32_t(uint32_t(tree_as<tree_int_cst>(value)->low));
    // The constant was narrowed to 32 bits first, so a literal with bit 31 set, such as
    // 2147483648, shows up as negative and is refused here.
    if (*out < 0) {
      glsl_parser_error(p, "It's not positive integer value after %<location=%> or %<binding=%>");
      return false;
    }
    c_parser_consume_token(p);
    return true;
  }
  // The skip marks an error without a message; at the end of the input it
  // stays marked, and the missing value must still be reported.
  const bool pending = p->error;
  glsl_parser_skip_until_found(p, kTokCloseBrace, nullptr);
  if (!pending) p->error = 0;
  glsl_parser_error(p, "Expect integer-constant after %<location=%> or %<binding=%>");
  return false;
}

// Starts on the `layout` keyword. It collects the words into three masks, looks at the storage
// keyword and the token after it to settle what the words apply to, checks for conflicts and hands
// the result to c_parser_assign_layout_qualifier. The storage keyword is peeked at and left for
// the caller. Nothing is written to the record before the last step, so a layout that returns
// early on an error leaves it unchanged.
void c_parser_layout_qualifier(glsl_parser* p, glsl_declspecs* s) {
  c_parser_consume_token(p);
  if (!nextIs(p, kTokOpenParen)) {
    glsl_parser_error(p, "Expect %<(%> after keyword %<layout%>");
    glsl_parser_skip_to_end_of_block_or_statement(p);
    return;
  }
  c_parser_consume_token(p);
  uint32_t kind = 0, wordMask = 0, memory = 0;
  // Starts at zero. When a word is repeated, its last value counts.
  layout_values v{};
  bool locationWord = false;
  while (!nextIs(p, kTokCloseParen)) {
    const char* text = wordText(peek(p));
    const layout_word* w = text ? findWord(text) : nullptr;
    if (!w) {
      glsl_parser_error(p, "Unexpected token in %<layout%> qualifier");
      return;
    }
    // The record's later_layout flag stands for a member declaration here. The error does not stop
    // the parse, so the remaining words are still read.
    if (w->memoryBit & (kMemShared | kMemPacked | kMemStd140)) {
      if (s->later_layout) glsl_parser_error(p, "member declarations cannot use memory layout qualifier");
    }
    c_parser_consume_token(p);
    kind |= w->kind;
    wordMask |= w->wordBit;
    memory |= w->memoryBit;
    // The bit for `location` differs between the vertex and fragment stages; this flag lets the
    // check for nested layouts below ask without knowing the stage.
    if (w->value == kValueLocation) locationWord = true;
    if (w->value != kValueNone) {
      int32_t value = 0;
      if (!glsl_parse_layout_value(p, &value)) return;
      // The kept values have 16-bit fields; a value they cannot hold is
      // refused rather than cut.
      if ((w->value == kValueLocation || w->value == kValueMaxVertices) && value > 0xFFFF) {
        glsl_parser_error(p, "layout qualifier value is out of range");
        return;
      }
      *valueSlot(v, w->value) = value;
    }
    if (nextIs(p, kTokComma)) c_parser_consume_token(p);
  }
  c_parser_consume_token(p);
  glsl_parser_token* after = peek(p);
  if (after->kind != kTokKeyword) {
    glsl_parser_error(p, "Expect storage qualifier or image type after %<layout%> qualifier");
    return;
  }
  const int32_t keyword = after->keyword;
  glsl_parser_token* next = peek2(p);
  // Tells a statement on its own, as in `layout(triangles) in;`, from a qualifier on a
  // declaration.
  const bool statementEnds = next->kind == kTokSemicolon;
  // `points` names both an input and an output primitive, so its direction is known only from the
  // keyword: kind 0x10 becomes 0x1 with `in` and 0x4 with `out`. This must come before the
  // geometry checks, which test those bits.
  if ((keyword == kRidIn || keyword == kRidOut) && (kind & kKindPoints))
    kind = (kind & ~kKindPoints) | (keyword == kRidIn ? kKindInput : kKindFragmentOutput);
  if (keyword == kRidUniform) {
    // The token after `uniform` decides the use. With row_major, kind 0x420: a type keyword as in
    // `uniform mat4 m` gives 0x400, a plain variable; a semicolon gives 0x440, the unit default;
    // anything else, such as a block name, keeps 0x420 with the block bit.
    if (next->kind == kTokKeyword) kind = (kind & ~kKindBlock) | kKindPlainUniform;
    else if (statementEnds) kind = (kind & ~kKindBindingAll) | kKindDefault;
    else kind &= ~kKindBindingMask;
  }

  const int32_t st = stage();
  // Each word of the table sets a bit in one of these masks, so both are zero exactly when the
  // parentheses held no word.
  if (!wordMask && !memory) {
    glsl_parser_error(p, "Empty %<layout%> qualifier is not allowed");
    return;
  }
  // The vertex count belongs to the whole shader: `layout(vertices = 3) out;` is accepted, the
  // same words before a variable are not.
  if (st == kStageTessControl && (wordMask & 0x1) && !statementEnds) {
    glsl_parser_error(p, "%<vertices%> layout qualifier should be not applied to specific variable.");
    return;
  }
  if (st == kStageGeometry) {
    if ((kind & kKindInput) && popcount(wordMask & 0x1f) > 1) {
      glsl_parser_error(p, "Layout qualifier for GS input conflict");
      return;
    }
    if (!(kind & kKindInput) && (kind & kKindFragmentOutput) && popcount(wordMask & 0xc1) > 1) {
      glsl_parser_error(p, "Layout qualifier for GS output conflict");
      return;
    }
  }
  // Bit 0x10 is `index` and 0x8 `location`; both must stand in the same layout(...), in either
  // order.
  if (st == kStageFragment && !isEs() && (wordMask & 0x10) && !(wordMask & 0x8)) {
    glsl_parser_error(p, "location layout qualifier must be specified with %<index%>");
    return;
  }
  // At most one of shared, packed and std140, and not both matrix orders. Without this test the
  // assignment step would silently pick one by the order of its own tests: std140 with packed
  // would end as packed.
  if ((kind & (kKindBlock | kKindDefault)) &&
      (popcount(memory & (kMemShared | kMemPacked | kMemStd140)) > 1 ||
       (memory & (kMemRowMajor | kMemColumnMajor)) == (kMemRowMajor | kMemColumnMajor))) {
    glsl_parser_error(p, "Layout qualifier for uniform block conflict");
    return;
  }
  // Inside a block, location and binding are refused on a member that carries its own `uniform`
  // and a type keyword.
  if (s->later_layout && (kind & kKindPlainUniform)) {
    if (locationWord) {
      glsl_parser_error(p, "Can't specify location for nested layout");
      return;
    }
    if (memory & kMemBinding) {
      glsl_parser_error(p, "Can't specify binding for nested layout");
      return;
    }
  }
  // `layout(row_major) uniform mat4 m;` outside a block is refused here. kMemLayouts leaves out
  // binding and offset, so `layout(binding = 2) uniform sampler2D s;` passes: its kind goes from
  // 0x3a0 to 0x780, while its memory mask is 0x20.
  if (!s->later_layout && !statementEnds && (kind & kKindPlainUniform) && !(kind & kKindBlock) &&
      (memory & kMemLayouts)) {
    glsl_parser_error(p, "Can't specify layout qualification for non-block uniform declaration");
    return;
  }
  c_parser_assign_layout_qualifier(s, kind, wordMask, memory, v);
}

// Gives a reference that can be written in any case: to the unit's own primitive when there is
// one, else to a per-thread dummy whose value no layout(...) sets. The stored field is unsigned,
// and reading it through the signed type of the same width is allowed by the language.
int32_t& glsl_gs_input_primitive() {
  static thread_local int32_t detached = 0;
  compiler_glsl_parser_words_band* w = words();
  return w && w->gsInputPrimitive ? reinterpret_cast<int32_t&>(*w->gsInputPrimitive) : detached;
}

// ---- Interface blocks.

namespace {

// Takes block types as well as records, where isRecordType does not. The difference matters below:
// qualifiers are written into both, but only records are copied first.
bool isStructType(tree t) { return t && (code(t) == tree_code::record_type || code(t) == tree_code::block_type); }
bool isRecordType(tree t) { return t && code(t) == tree_code::record_type; }
// The innermost element type of arrays.
tree innermostElement(tree t) {
  while (t && code(t) == tree_code::array_type) t = typeOf(t);
  return t;
}
bool isMatrixLike(tree t) {
  tree e = innermostElement(t);
  return e && code(e) == tree_code::matrix_type;
}
// A struct counts because it may hold matrices further down, so the matrix order has to be carried
// through it.
bool isMatrixOrStructLike(tree t) {
  tree e = innermostElement(t);
  return e && (code(e) == tree_code::matrix_type || isStructType(e));
}

// A private copy of a struct type with its fields copied once.
tree copyStruct(tree type) {
  tree copy = copy_node_stat(type);
  // When the copy fails, the caller gets the original type back, still shared.
  if (!copy || is_error_mark(copy)) return type;
  tree head = nullptr, last = nullptr;
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
    tree g = code(f) == tree_code::field_decl ? copy_node_stat(f) : f;
    // Each copied field must name the copy as its owner, not the struct it came from.
    if (g != f) tree_as<tree_decl_minimal>(g)->context = copy;
    // A copied field still links to the next field of the original; that link is cut before the
    // field is appended, which keeps the two lists apart.
    tcommon(g)->chain = nullptr;
    if (last) tcommon(last)->chain = g;
    else head = g;
    last = g;
  }
  ty(copy)->values = head;
  return copy;
}

// The same type over a private copy of its innermost struct (a block type
// belongs to its one declaration already).
tree privateStructType(tree type) {
  // Goes down through the array dimensions and rebuilds them on the way up, each with its own
  // index range. For S[2][3] the struct is copied once and two array types are made around it.
  // When the innermost type is no record the element comes back unchanged, and so does the array,
  // without a new node.
  if (isRecordType(type)) return copyStruct(type);
  if (type && code(type) == tree_code::array_type) {
    tree element = privateStructType(typeOf(type));
    if (element == typeOf(type)) return type;
    tree array = make_array_type(element, ty(type)->values);
    return array && !is_error_mark(array) ? array : type;
  }
  return type;
}

// Writes into the fields of d's struct in place, so the caller must have given d a private copy
// before. Each level reads the values from its own declaration, which the level above has just
// set; that is how a qualifier gets down to nested structs. The depth limit bounds the recursion.
void propagateInto(tree d, int depth) {
  tree type = innermostElement(typeOf(d));
  if (!isStructType(type) || depth > 64) return;
  const bool uniform = tcommon(d)->storage_qualifier == kGlslStorageUniform;
  const uint32_t layoutBits = glsl_decl_field_value(d, kDeclLayoutBits);
  const uint32_t rowMajor = glsl_decl_field_value(d, kDeclRowMajor);
  for (tree f = ty(type)->values; f; f = tcommon(f)->chain) {
    if (code(f) != tree_code::field_decl) continue;
    if (uniform && tcommon(f)->storage_qualifier == 0) tcommon(f)->storage_qualifier = kGlslStorageUniform;
    const uint32_t own = glsl_decl_field_value(f, kDeclBlockLayoutFlags);
    // In the field's flags, 0x2 keeps its own block layout and 0x4 its own matrix order. Under a
    // row-major block, a mat4 without 0x4 becomes row-major, a mat4 with 0x4 keeps what it has,
    // and a float gets 0.
    if (!(own & 0x2)) glsl_set_decl_field(f, kDeclLayoutBits, layoutBits);
    tree ft = typeOf(f);
    if (own & 0x4) {
      if (!isMatrixLike(ft)) glsl_set_decl_field(f, kDeclRowMajor, 0);
    } else {
      glsl_set_decl_field(f, kDeclRowMajor, isMatrixOrStructLike(ft) ? rowMajor : 0);
    }
    if (isStructType(innermostElement(ft))) {
      // The nested struct gets its private copy before the recursion writes to it, and after the
      // field's own bits are set, as the recursion starts from them.
      tcommon(f)->type = privateStructType(ft);
      propagateInto(f, depth + 1);
    }
  }
}

}  // namespace

// The block's qualifiers reach the fields through a private copy of the
// struct types, so other declarations of the same struct keep theirs.
void glsl_propagate_block_qualifiers(tree d) {
  if (!d || is_error_mark(d) || !typeOf(d) || is_error_mark(typeOf(d))) return;
  if (!isStructType(innermostElement(typeOf(d)))) return;
  // The copy has to come first, since propagateInto changes fields in place. A block type comes
  // back as it is and is written to directly.
  tcommon(d)->type = privateStructType(typeOf(d));
  propagateInto(d, 0);
}

// Starts on the storage keyword; a keyword that is neither `out` nor `uniform` counts as `in`. The
// members are parsed into a list hanging from a second record, while s keeps the block's own
// qualifiers. What follows the closing brace decides the rest: a semicolon makes each member a
// global, otherwise one instance of the block is declared.
void c_parser_interface_block_declaration(glsl_parser* p, glsl_declspecs* s, uint32_t) {
  const int32_t keyword = peek(p)->keyword;
  const uint32_t storage = keyword == kRidOut ? kStorageClassOut : keyword == kRidUniform ? kStorageClassUniform
                                                                                          : kStorageClassIn;
  glsl_set_storage_class(s, storage);
  glsl_declspecs* head = glsl_new_declspecs();
  head->row_major = s->row_major;
  if (s->layout_given) head->layout_given = 1;
  compiler_glsl_parser_words_band* w = words();
  // Raised just while the members are parsed, and lowered before the result is tested, so the
  // error return below cannot leave the count too high.
  if (w) ++w->blockMembers;
  const glsl_typespec block = c_parser_struct_or_union_specifier(p, head);
  if (w) --w->blockMembers;
  tree blockType = block.spec;
  if (!blockType || is_error_mark(blockType)) {
    glsl_parser_skip_to_end_of_block_or_statement(p);
    return;
  }
  compiler_proper_state* st = state();
  const bool uniform = storage == kStorageClassUniform;
  if (nextIs(p, kTokSemicolon)) {
    // No instance name: each member is a global of its own.
    for (glsl_declspecs* m = head->next_member; m; m = m->next_member) {
      if (uniform) {
        // The member's own layout wins, then the block's, then the unit default. After
        // `layout(std140) uniform;` a member of a plain `uniform B { ... };` gets 3.
        if (!m->member_block_layout) {
          if (s->block_layout) m->block_layout = s->block_layout;
          else if (st && st->parser.glsl_default_block_layout) m->block_layout = st->parser.glsl_default_block_layout;
        }
      }
      tree mt = m->type;
      // The same order of precedence for the matrix order, for members that are or may contain a
      // matrix.
      if (uniform && !m->member_matrix_layout && isMatrixOrStructLike(mt)) {
        if (s->layout_given) {
          m->row_major = s->row_major;
          m->layout_given = 1;
        } else {
          m->row_major = st && st->declspecs.glsl_default_matrix_layout ? 1 : 0;
        }
      } else if (uniform && !m->member_matrix_layout) {
        // A member that can hold no matrix drops a matrix order it did not ask for itself.
        m->layout_given = 0;
        m->row_major = 0;
      }
      glsl_declarator* declarator = m->member_declarator;
      if (!declarator) continue;
      tree decl = glsl_start_decl(declarator, m, false);
      if (!decl || is_error_mark(decl)) continue;
      finish_decl(decl, nullptr, nullptr);
      if (uniform) {
        // The bits are put on the finished declaration before the propagation below, which reads
        // them from there.
        glsl_set_decl_field(decl, kDeclLayoutBits, m->block_layout);
        glsl_set_decl_field(decl, kDeclRowMajor, m->row_major);
      }
      // False marks a member declared as a global of its own; the instance path passes true.
      glsl_set_decl_block(decl, blockType, false);
      if (isStructType(innermostElement(typeOf(decl)))) glsl_propagate_block_qualifiers(decl);
    }
    return;
  }
  // An instance of the block.
  declspecs_add_type(s, block.kind, blockType);
  finish_declspecs(s);
  bool seen = false;
  glsl_declarator* declarator = glsl_parse_declarator(p, s->type_seen, 0, &seen);
  if (!declarator) {
    glsl_parser_skip_to_end_of_block_or_statement(p);
    return;
  }
  tree decl = glsl_start_decl(declarator, s, false);
  if (decl && !is_error_mark(decl)) {
    finish_decl(decl, nullptr, nullptr);
    // These bits must be on the declaration before glsl_propagate_block_qualifiers runs, because
    // it takes them from the declaration and not from the record.
    if (uniform) {
      glsl_set_decl_field(decl, kDeclLayoutBits, s->block_layout);
      glsl_set_decl_field(decl, kDeclRowMajor, s->row_major);
    }
    glsl_set_decl_block(decl, blockType, true);
    glsl_propagate_block_qualifiers(decl);
  }
  // One declarator is taken per block, so `} a, b;` ends in the error below.
  if (nextIs(p, kTokSemicolon)) {
    c_parser_consume_token(p);
    return;
  }
  glsl_parser_error(p, "expected %<;%> at the end of block");
  glsl_parser_skip_to_end_of_block_or_statement(p);
}

// ---- Constructors.

namespace {

// Inside a constructor the compiler converts the arguments itself: an ES
// compile then converts between kinds of type.
void raiseConstructorDepth(int32_t by) {
  // A counter rather than a flag, so that a constructor among another one's arguments, as in
  // vec4(vec2(1.0), 0.0, 1.0), does not end the outer one's permission. Each raise needs its
  // matching -1.
  if (compiler_glsl_typeck_band* b = glsl_typeck_band()) b->permissionDepth += by;
}

// The components one constructor argument gives; -1 for a strange one.
int32_t componentsOf(tree value) {
  // A value already in error counts as 0 and not -1, so it is not reported a second time as
  // strange.
  if (!value || is_error_mark(value)) return 0;
  tree type = typeOf(value);
  if (!type || is_error_mark(type)) return 0;
  switch (code(type)) {
    case tree_code::vector_type: return ty(type)->precision;
    // The matrix's own count times that of its element type: a mat3 gives 3 * 3 = 9.
    case tree_code::matrix_type: return int32_t(ty(type)->precision) * (typeOf(type) ? ty(typeOf(type))->precision : 0);
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::real_type: return 1;
    default: return -1;
  }
}

}  // namespace

// Parses a whole constructor, from the type to the closing parenthesis, by feeding the arguments
// to the initialiser machinery as elements of one level. The start of the initialiser and the
// raised depth are undone at the end, on the single way out; an early return would leave both
// open. The result is never null: a failure gives the error node.
tree sl_parser_matrix_vector_init(glsl_parser* p) {
  raiseConstructorDepth(1);
  start_glsl_init(nullptr, nullptr, 0);
  glsl_declspecs* s = glsl_new_declspecs();
  c_parser_declspecs(p, s, false, true, false);
  glsl_report_pending_tag_error();
  finish_declspecs(s);
  tree type = s->type;
  if (!nextIs(p, kTokOpenParen) && !nextIs(p, kTokOpenSquare))
    glsl_parser_error(p, "expected initializing constructor");
  const uint32_t open = peek(p)->location;
  if (droppable(p)) c_parser_consume_token(p);
  // A type in error still has its arguments parsed, into no level.
  const bool typed = type && !is_error_mark(type);
  if (typed) start_init_level(type);
  const bool shaped = type && !is_error_mark(type) &&
                      (code(type) == tree_code::vector_type || code(type) == tree_code::matrix_type);
  const bool vector = shaped && code(type) == tree_code::vector_type;
  // Zero for a matrix. The tests for too many or too few components apply to vectors alone, and a
  // matrix is checked just for strange arguments.
  const int32_t wanted = vector ? int32_t(ty(type)->precision) : 0;
  int32_t count = 0;
  bool empty = true;
  while (!nextIs(p, kTokCloseParen)) {
    tree value = decay_function_value(glsl_parse_assignment_expression(p).value);
    empty = false;
    if (shaped) {
      const int32_t n = componentsOf(value);
      if (n < 0) report_compile_error("construct vec/mat with a strange initializer.");
      else count += n;
    }
    if (typed) process_init_element(value, 0, 0);
    if (p->error || !nextIs(p, kTokComma)) break;
    // Tested at the comma, so it asks whether another argument follows once the vector is full.
    // vec2(a, b, c) with scalars is refused after b, with count 2. vec3(v2, w2) from two vec2
    // values passes, though its count ends at 4: the last argument may give more than is needed.
    if (vector && count >= wanted) report_compile_error("construct vec/mat initializer with unused argument.");
    c_parser_consume_token(p);
  }
  if (shaped) {
    // A count of 1 is let through because a single scalar fills the whole vector, as in vec4(1.0).
    // vec4(v2) has count 2 and is refused.
    if (!nextIs(p, kTokCloseParen)) report_compile_error("construct vec/mat with a strange initializer.");
    else if (vector && count < wanted && count != 1) report_compile_error("insufficient data to construct vector.");
  }
  if (empty)
    report_pedwarn_at(open, kOptPedantic,
                      shaped ? "GLSL forbids empty matrix/vector initializer" : "GLSL forbids empty initializer");
  tree value;
  if (nextIs(p, kTokCloseParen)) {
    c_parser_consume_token(p);
    value = typed ? pop_init_level(0) : err();
  } else {
    glsl_parser_skip_until_found(p, kTokCloseParen, "expected %<)%>");
    value = err();
  }
  finish_init();
  raiseConstructorDepth(-1);
  return value ? value : err();
}

// ---- Initialisers.

namespace {

// Looks two tokens ahead and consumes nothing: `float[2](...)` starts this way, while a normal
// constructor has `(` after the type.
bool startsArrayConstructor(glsl_parser* p) {
  return nextIs(p, kTokKeyword) && peek2(p)->kind == kTokOpenSquare;
}

glsl_init_expr valueOfInitializer(glsl_parser* p) {
  glsl_expr e = glsl_parse_assignment_expression(p);
  // The type is taken before any decay, so it is the type of the expression as written. A string
  // literal skips the decay.
  glsl_init_expr r{e.value, e.value && !is_error_mark(e.value) ? typeOf(e.value) : nullptr};
  if (e.parsed_code != int32_t(tree_code::string_cst)) r.value = decay_function_value(r.value);
  return r;
}
glsl_init_expr initError() { return glsl_init_expr{err(), nullptr}; }

// The list elements up to the closing token and the popped level.
tree listElements(glsl_parser* p, int32_t close, const char* expected, uint32_t open) {
  // The caller must have opened an initialiser level. Both ways out pop it, also after an error,
  // where the popped value is thrown away; otherwise the enclosing list would go on in the wrong
  // level.
  if (nextIs(p, close)) {
    report_pedwarn_at(open, kOptPedantic, "GLSL forbids empty initializer braces");
  } else {
    for (;;) {
      glsl_parse_initializer_element(p);
      if (p->error || !nextIs(p, kTokComma)) break;
      c_parser_consume_token(p);
      // A comma directly before the closing token is accepted, so `{1, 2, }` has two elements.
      if (nextIs(p, close)) break;
    }
  }
  if (nextIs(p, close)) {
    c_parser_consume_token(p);
    return pop_init_level(0);
  }
  glsl_parser_skip_until_found(p, close, expected);
  pop_init_level(0);
  return err();
}

}  // namespace

glsl_init_expr glsl_parse_initializer(glsl_parser* p) {
  // The outermost initialiser, hence `nested` is false in both calls. The elements of a list go
  // through glsl_parse_initializer_element, which passes true.
  if (startsArrayConstructor(p)) return sl_parser_array_init(p, false);
  if (nextIs(p, kTokOpenBrace)) return c_parser_braced_init(p, nullptr, false);
  return valueOfInitializer(p);
}

glsl_init_expr sl_parser_array_init(glsl_parser* p, bool nested) {
  // The two tokens are dropped without a look at them: the caller must have tested
  // startsArrayConstructor.
  c_parser_consume_token(p);  // the element type
  c_parser_consume_token(p);  // [
  // The size is one token, and is not used: the list initialises the
  // declared object as a braced list would.
  if (!nextIs(p, kTokCloseSquare) && droppable(p)) c_parser_consume_token(p);
  if (!glsl_parser_require(p, kTokCloseSquare, "expected %<]%>")) return initError();
  const uint32_t open = peek(p)->location;
  if (!glsl_parser_require(p, kTokOpenParen, "expected %<(%>")) return initError();
  // The nesting count goes up just when this succeeds, so a failure returns without the matching
  // leave. From here on there is no return before it.
  if (!glsl_parser_nest_enter(p)) return initError();
  // A nested list opens a level inside the initialiser already being built; an outer one starts
  // the first level.
  if (nested) push_glsl_init_level(0);
  else start_init_level(nullptr);
  tree value = listElements(p, kTokCloseParen, "expected %<)%>", open);
  glsl_parser_nest_leave(p);
  return glsl_init_expr{value, nullptr};
}

// The caller must have seen the `{`. The type is used for an outer list; a nested one ignores it,
// as its level is opened inside the enclosing one.
glsl_init_expr c_parser_braced_init(glsl_parser* p, tree type, bool nested) {
  const uint32_t open = peek(p)->location;
  c_parser_consume_token(p);  // {
  if (!glsl_parser_nest_enter(p)) return initError();
  if (nested) push_glsl_init_level(0);
  else start_init_level(type);
  tree value = listElements(p, kTokCloseBrace, "expected %<}%>", open);
  glsl_parser_nest_leave(p);
  return glsl_init_expr{value, nullptr};
}

// Handles one element: optional designators that select the place, then the value, then
// process_init_element. Every path makes that last call once, with the error node when the
// designators cannot be used, so the list goes on at the next comma.
void glsl_parse_initializer_element(glsl_parser* p) {
  // Skips to the next `,` (not consumed) and processes the error node.
  auto failElement = [&]() {
    while (!nextIs(p, kTokComma) && !nextIs(p, kTokCloseParen) && !nextIs(p, kTokCloseBrace) &&
           !nextIs(p, kTokSemicolon) && droppable(p))
      c_parser_consume_token(p);
    process_init_element(err(), 0, 0);
  };
  // The second token is needed, because a name alone may also start an ordinary expression.
  if (nextIs(p, kTokName) && peek2(p)->kind == kTokColon) {
    // The obsolete member designator.
    const uint32_t location = peek(p)->location;
    set_init_field_designator(peek(p)->value);
    report_pedwarn_at(location, kOptPedantic, "obsolete use of designated initializer with %<:%>");
    c_parser_consume_token(p);
    c_parser_consume_token(p);
  } else {
    // Collects a chain such as `[2].x`, which gives a count of 2 and `member` true. The count and
    // the flag decide below whether a missing `=` can be tolerated.
    int32_t designators = 0;
    bool member = false;
    uint32_t first = 0;
    while (nextIs(p, kTokOpenSquare) || nextIs(p, kTokDot)) {
      if (designators == 0) first = peek(p)->location;
      ++designators;
      if (nextIs(p, kTokDot)) {
        member = true;
        c_parser_consume_token(p);
        if (!nextIs(p, kTokName)) {
          glsl_parser_error(p, "expected identifier");
          failElement();
          return;
        }
        set_init_field_designator(peek(p)->value);
        c_parser_consume_token(p);
        continue;
      }
      const uint32_t location = peek(p)->location;
      c_parser_consume_token(p);
      tree low = glsl_parse_expression_conv(p);
      // Stays null for a single index; `[1 ... 3]` sets both ends.
      tree high = nullptr;
      if (nextIs(p, kTokEllipsis)) {
        c_parser_consume_token(p);
        high = glsl_parse_expression_conv(p);
        report_pedwarn_at(location, kOptPedantic, "GLSL forbids specifying range of elements to initialize");
      }
      if (nextIs(p, kTokCloseSquare)) {
        c_parser_consume_token(p);
        set_init_index_designator(low, high);
      } else {
        glsl_parser_skip_until_found(p, kTokCloseSquare, "expected %<]%>");
      }
    }
    if (designators > 0) {
      // After a designator `=` is expected. A single index without it, as in `[2] 5`, is the old
      // form and draws just a pedantic warning; `.x 5` or `[2].x 5` is an error.
      if (nextIs(p, kTokEq)) {
        report_pedwarn_at(first, kOptPedantic, "ISO C90 forbids specifying subobject to initialize");
        c_parser_consume_token(p);
      } else if (member || designators > 1) {
        glsl_parser_error(p, "expected %<=%>");
        failElement();
        return;
      } else {
        report_pedwarn_at(first, kOptPedantic, "obsolete use of designated initializer without %<=%>");
      }
    }
  }
  tree value;
  if (startsArrayConstructor(p)) {
    // True, since a level is already open here: the value becomes a sublist of the current one.
    value = sl_parser_array_init(p, true).value;
  } else if (nextIs(p, kTokOpenBrace)) {
    value = c_parser_braced_init(p, nullptr, true).value;
  } else {
    value = valueOfInitializer(p).value;
  }
  process_init_element(value, 0, 0);
}

tree glsl_parse_compound_literal(glsl_parser* p, glsl_parm* typeName) {
  start_glsl_init(nullptr, nullptr, 0);
  tree type = glsl_grok_typename(typeName);
  if (type && !is_error_mark(type) && glsl_type_variable_size(type)) {
    report_error_at(peek(p)->location, "compound literal has variable size");
    type = err();
  }
  // Taken before the list is parsed, so that the final error points at the start of the literal
  // and not behind it.
  const uint32_t location = peek(p)->location;
  // The list is still parsed in full, which consumes its tokens and reports errors inside it,
  // although the result is refused below.
  glsl_init_expr init = c_parser_braced_init(p, type, false);
  finish_init();
  warn_parenthesized_string_init(type, init.value, 0);
  // A compound literal builds no value: refused with the error node.
  report_error_at(location, "compound literals are not supported");
  return err();
}
