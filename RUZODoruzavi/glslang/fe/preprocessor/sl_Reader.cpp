// The preprocessor reader: its creation with the dialect's flags and the
// option defaults, the sources and buffers it reads, the built-in macros,
// the end of a compile and the preprocessor's own diagnostics, which go to
// the standard error stream and are counted in the reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/options.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe_gen/directive_table.h"
#include "pp_internal.h"

// Builds the preprocessor's reader, feeds it text through a stack of buffers and tears it down
// again. Source text, and each macro defined or undefined from code, enters through
// glslpp_push_buffer and leaves through glslpp_pop_buffer, which also reports open conditionals
// and records the include guard. Memory comes from three schemes whose state sits in the reader:
// recycled scratch blocks, a buffer obstack, and a list of live heap blocks. Options are set at
// creation, may be changed by the caller, and are then settled by glslpp_post_options. Row order
// in this table matters, because glslpp_install_builtin_macros takes the first 9, 10 or 11 rows.
const glslpp_builtin_macro glslpp_builtin_macro_table[glslpp_builtin_macro_count] = {
    {"__TIMESTAMP__", 13, 8, 0}, {"__TIME__", 8, 5, 0},       {"__DATE__", 8, 1, 0},
    {"__FILE__", 8, 2, 0},       {"__BASE_FILE__", 13, 3, 0}, {"__LINE__", 8, 0, 1},
    {"__INCLUDE_LEVEL__", 17, 4, 1}, {"__COUNTER__", 11, 9, 1}, {"__VERSION__", 11, 10, 1},
    {"_Pragma", 7, 7, 1},        {"__STDC__", 8, 6, 1},
};

namespace {

constexpr int kBaseRunTokens = 250;
// Serves twice: as the smallest block newScratch allocates and as the slack it tolerates when
// reusing a free one.
constexpr size_t kScratchMinimum = 8000;
// A multiple of 16, so allocations rounded to 16 can fill a chunk exactly.
constexpr size_t kObstackChunk = 4064;

// The dialect rows: C99, C++, extended numbers, extended identifiers,
// strict standard, // comments, digraphs, u-prefixed literals.
struct DialectRow {
  uint8_t c99, cplusplus, extendedNumbers, extendedIdentifiers, stdMode, cplusplusComments,
      digraphs, uliterals;
};
// Initialised by position, so the values must follow the field order of DialectRow. Extended
// numbers, // comments, digraphs and u-prefixed literals are on.
constexpr DialectRow kGlslDialect = {0, 0, 1, 0, 0, 1, 1, 1};

constexpr uint8_t kTrigraphFrom[9] = {'=', ')', '!', '(', '\'', '>', '/', '<', '-'};
constexpr uint8_t kTrigraphTo[9] = {'#', ']', '|', '[', '^', '}', '\\', '{', '~'};

glslpp_scratch* newScratch(glslpp_reader* r, size_t request) {
  // A free block whose room is at least the request and at most one and a
  // half times it plus 8000.
  for (glslpp_scratch** p = &r->freeScratch; *p; p = &(*p)->next) {
    const size_t room = size_t((*p)->limit - (*p)->base);
    // The upper bound keeps a small request from using up a huge block. A request of 10000 accepts
    // rooms from 10000 to 10000 + 5000 + 8000 = 23000; the first match is unlinked and returned
    // empty.
    if (room >= request && room <= request + request / 2 + kScratchMinimum) {
      glslpp_scratch* b = *p;
      *p = b->next;
      b->next = nullptr;
      b->cur = b->base;
      return b;
    }
  }
  // Rounds up to a multiple of 8, so 10001 becomes 10008. The addition cannot wrap because the
  // callers cap their sizes first.
  size_t size = (request + 7) & ~size_t{7};
  if (size < kScratchMinimum) size = kScratchMinimum;
  // Header and bytes share one allocation, so freeing the block's address releases both.
  auto* raw = static_cast<uint8_t*>(compiler_xalloc(sizeof(glslpp_scratch) + size));
  if (!raw) return nullptr;
  auto* b = reinterpret_cast<glslpp_scratch*>(raw);
  b->next = nullptr;
  b->base = b->cur = raw + sizeof(glslpp_scratch);
  b->limit = b->base + size;
  return b;
}

// Carves size bytes from the head block of the chain, putting a new block in front when the head
// has no room. Older blocks stay linked, so pointers already handed out remain valid; their unused
// tails are not revisited.
uint8_t* scratchAlloc(glslpp_reader* r, glslpp_scratch** chain, size_t size, size_t align) {
  glslpp_scratch* b = *chain;
  if (b) {
    // Rounds the cursor up to the alignment, which must be a power of two: with align 8, an
    // address ending in 3 moves to one ending in 8. The limit is tested before the subtraction
    // because the rounded address may already lie past it.
    uintptr_t at = (reinterpret_cast<uintptr_t>(b->cur) + align - 1) & ~uintptr_t(align - 1);
    if (at <= reinterpret_cast<uintptr_t>(b->limit) &&
        size <= size_t(reinterpret_cast<uintptr_t>(b->limit) - at)) {
      b->cur = reinterpret_cast<uint8_t*>(at) + size;
      return reinterpret_cast<uint8_t*>(at);
    }
  }
  if (size > SIZE_MAX / 2) return nullptr;
  // Asking for align extra bytes covers the worst padding of align - 1, so the recursive call
  // below fits in the new block and goes no deeper.
  glslpp_scratch* fresh = newScratch(r, size + align);
  if (!fresh) return nullptr;
  fresh->next = b;
  *chain = fresh;
  return scratchAlloc(r, chain, size, align);
}

void freeScratchChain(glslpp_scratch* b) {
  while (b) {
    glslpp_scratch* next = b->next;
    compiler_xfree(b);
    b = next;
  }
}

// The program-name head of a diagnostic without a location.
void printLocation(glslpp_reader* r, uint32_t location, uint32_t column) {
  // Location 0 means no known place. It, or a failed lookup, prints the program name instead of a
  // file.
  const glslpp_line_map* map =
      location ? glslpp_line_maps_lookup(r->lineTable, location) : nullptr;
  if (!map) {
    fprintf(stderr, "%s: ", kDiagnosticProgramName);
    return;
  }
  glslpp_print_containing_files(r->lineTable, map);
  const char* file = map->file ? map->file : "";
  const uint32_t line = glslpp_map_line_of(map, location);
  if (line == 0) {
    fprintf(stderr, "%s:", file);
  } else if (r->opts.showColumn) {
    // An explicit column wins over the one held in the location, and if both are 0 column 1 is
    // printed.
    uint32_t col = column ? column : glslpp_map_column_of(map, location);
    if (!col) col = 1;
    fprintf(stderr, "%s:%u:%u:", file, line, col);
  } else {
    fprintf(stderr, "%s:%u:", file, line);
  }
  fputc(' ', stderr);
}

// The location of the token before the current one.
uint32_t previousTokenLocation(glslpp_reader* r) {
  if (!r->curRun || !r->curToken) return 0;
  // Runs are linked arrays of tokens. At the start of one, the previous token is the last slot of
  // the run before it; with no earlier run the result is 0, the unknown location.
  if (r->curToken == r->curRun->base) {
    glslpp_token_run* prev = r->curRun->prev;
    return prev ? prev->limit[-1].location : 0;
  }
  return r->curToken[-1].location;
}

void vreport(glslpp_reader* r, int level, uint32_t location, uint32_t column, const char* format,
             va_list args) {
  // A client callback takes the whole message: the level filtering, error counting and printing of
  // glslpp_begin_message are bypassed.
  if (r->opts.clientDiagnostic && r->cb.error) {
    va_list copy;
    // va_list may be an array type, which decays to a pointer when passed as a parameter, so &args
    // could have the wrong type. The address of a local copy has the right one.
    va_copy(copy, args);
    r->cb.error(r, level, format, &copy);
    va_end(copy);
    return;
  }
  if (!glslpp_begin_message(r, level, location, column)) return;
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

// Copies text with room for a trailing newline and NUL.
char* copyWith(const char* text, size_t length, const char* tail) {
  const size_t tailLength = strlen(tail);
  auto* copy = static_cast<char*>(compiler_xalloc(length + tailLength + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  // The extra byte brings over the tail's terminating NUL.
  memcpy(copy + length, tail, tailLength + 1);
  return copy;
}

}  // namespace

// ---- Obstack and scratch areas.

void* glslpp_obstack_alloc(glslpp_obstack* ob, size_t size) {
  // Sizes are kept in steps of 16 so that every object stays 16-aligned relative to the chunk's
  // base; 40 becomes 48. obstackRelease must round in the same way.
  size = (size + 15) & ~size_t{15};
  glslpp_obstack::chunk* c = ob->top;
  if (!c || c->size - c->used < size) {
    const size_t room = size > kObstackChunk ? size : kObstackChunk;
    // The extra 16 bytes pay for rounding the chunk header up to 16 before the first object.
    auto* fresh = static_cast<glslpp_obstack::chunk*>(compiler_xalloc(sizeof(glslpp_obstack::chunk) + 16 + room));
    if (!fresh) return nullptr;
    fresh->prev = c;
    fresh->size = room;
    fresh->used = 0;
    ob->top = c = fresh;
  }
  uint8_t* base = reinterpret_cast<uint8_t*>(c) + ((sizeof(glslpp_obstack::chunk) + 15) & ~size_t{15});
  void* p = base + c->used;
  c->used += size;
  // Room given back by obstackRelease still holds old contents, so it is cleared on every
  // allocation. glslpp_push_buffer relies on this for the fields it leaves unset.
  memset(p, 0, size);
  return p;
}

// Gives an object back when it is the newest of the current chunk.
static void obstackRelease(glslpp_obstack* ob, void* object, size_t size) {
  glslpp_obstack::chunk* c = ob->top;
  if (!c) return;
  size = (size + 15) & ~size_t{15};
  uint8_t* base = reinterpret_cast<uint8_t*>(c) + ((sizeof(glslpp_obstack::chunk) + 15) & ~size_t{15});
  // Only the last object of the top chunk can be given back; anything else is left for
  // glslpp_obstack_free_all. The size must be the one used to allocate it.
  if (c->used >= size && base + c->used - size == object) c->used -= size;
}

void glslpp_obstack_free_all(glslpp_obstack* ob) {
  for (glslpp_obstack::chunk* c = ob->top; c;) {
    glslpp_obstack::chunk* prev = c->prev;
    compiler_xfree(c);
    c = prev;
  }
  ob->top = nullptr;
}

uint8_t* glslpp_aligned_alloc(glslpp_reader* r, size_t size) {
  return scratchAlloc(r, &r->aligned, size, 8);
}

uint8_t* glslpp_unaligned_alloc(glslpp_reader* r, size_t size) {
  return scratchAlloc(r, &r->unaligned, size, 1);
}

glslpp_scratch* glslpp_get_buff(glslpp_reader* r, size_t size) {
  // The cap keeps newScratch's sums, up to one and a half times the request plus 8000, from
  // overflowing.
  return size > SIZE_MAX / 4 ? nullptr : newScratch(r, size);
}

// Moves every block of the chain to the free list without freeing memory. The next pointer is read
// first because relinking overwrites it. Contents must no longer be used, since newScratch may
// hand the block out again.
void glslpp_release_buff(glslpp_reader* r, glslpp_scratch* chain) {
  while (chain) {
    glslpp_scratch* next = chain->next;
    chain->next = r->freeScratch;
    r->freeScratch = chain;
    chain = next;
  }
}

// Replaces a block by a larger one holding the same bytes. The caller must adopt the returned
// block and drop pointers into the old one, which goes to the free list. On failure null is
// returned and the old block is untouched.
glslpp_scratch* glslpp_extend_buffer(glslpp_reader* r, glslpp_scratch* block, size_t size) {
  const size_t used = size_t(block->cur - block->base);
  if (size > SIZE_MAX / 4 || used > SIZE_MAX / 4) return nullptr;
  // Leaves room for size more bytes plus as many as are already used: with 3000 used and 100
  // wanted, 6100 are requested and at least 3100 are free after the copy.
  glslpp_scratch* fresh = glslpp_get_buff(r, size + used * 2);
  if (!fresh) return nullptr;
  memcpy(fresh->base, block->base, used);
  fresh->cur = fresh->base + used;
  fresh->next = block->next;
  // Detached first, because glslpp_release_buff walks the whole chain and would otherwise recycle
  // the successors that the new block now links to.
  block->next = nullptr;
  glslpp_release_buff(r, block);
  return fresh;
}

// ---- Tracked heap blocks.

namespace {

bool reserveLive(glslpp_reader* r) {
  if (r->liveCount < r->liveCapacity) return true;
  // Capacity goes 32, 64, 128 and so on. If growing fails, the old list and its capacity stay in
  // force.
  const uint32_t cap = r->liveCapacity ? r->liveCapacity * 2 : 32;
  auto* grown = static_cast<void**>(compiler_xrealloc(r->liveBlocks, size_t{cap} * sizeof(void*)));
  if (!grown) return false;
  r->liveBlocks = grown;
  r->liveCapacity = cap;
  return true;
}

uint32_t findLive(const glslpp_reader* r, const void* block) {
  // Searches from the newest entry down, which finds recently allocated blocks soonest. UINT32_MAX
  // means the block is not listed.
  for (uint32_t i = r->liveCount; i-- > 0;)
    if (r->liveBlocks[i] == block) return i;
  return UINT32_MAX;
}

// Returns 0 both for an overflowing product and for a true zero. Callers tell them apart by
// checking that count and size are both non-zero.
size_t checkedBytes(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) {
    report_out_of_memory(SIZE_MAX);
    return 0;
  }
  return count * size;
}

}  // namespace

void* pp_tracked_alloc(glslpp_reader* r, size_t count, size_t size) {
  const size_t bytes = checkedBytes(count, size);
  if (!bytes && count && size) return nullptr;
  // The slot first: a block is never live without being listed.
  if (!reserveLive(r)) return nullptr;
  // A zero-byte request still gets one byte, so null is left to mean failure. The block starts
  // zeroed.
  void* block = compiler_xcalloc(1, bytes ? bytes : 1);
  if (!block) return nullptr;
  r->liveBlocks[r->liveCount++] = block;
  return block;
}

// Resizes a block and keeps its list entry up to date; a null block is a plain allocation. Nothing
// here clears added bytes, unlike pp_tracked_alloc. If it fails, the list still names the old
// block.
void* pp_tracked_realloc(glslpp_reader* r, void* block, size_t count, size_t size) {
  if (!block) return pp_tracked_alloc(r, count, size);
  const size_t bytes = checkedBytes(count, size);
  if (!bytes && count && size) return nullptr;
  // Looked up before the resize, since the old pointer value must not be used once the block may
  // have moved.
  const uint32_t at = findLive(r, block);
  void* grown = compiler_xrealloc(block, bytes ? bytes : 1);
  if (!grown) return nullptr;
  if (at != UINT32_MAX) r->liveBlocks[at] = grown;
  return grown;
}

void pp_untrack(glslpp_reader* r, void* block) {
  const uint32_t at = findLive(r, block);
  if (at == UINT32_MAX) return;
  // The last entry fills the gap, so removal needs no shifting but the list keeps no order. After
  // this the caller owns the block and pp_free_tracked will not free it.
  r->liveBlocks[at] = r->liveBlocks[--r->liveCount];
}

void pp_tracked_free(glslpp_reader* r, void* block) {
  if (!block) return;
  pp_untrack(r, block);
  compiler_xfree(block);
}

void pp_free_tracked(glslpp_reader* r) {
  for (uint32_t i = 0; i < r->liveCount; ++i) compiler_xfree(r->liveBlocks[i]);
  compiler_xfree(r->liveBlocks);
  // The list is reset to empty, so a later tracked allocation starts afresh and a second call
  // frees nothing.
  r->liveBlocks = nullptr;
  r->liveCount = r->liveCapacity = 0;
}

// ---- Reader.

glslpp_reader* glslpp_create_reader(int dialect, identifier_table* table, glslpp_line_maps* maps) {
  compiler_proper_state* st = current_compiler_proper_state();
  // The map lives in the compiler state, not the reader, so it is filled once and later readers on
  // the same state reuse it.
  if (st && !st->preprocessor.trigraphMapFilled) {
    memset(st->preprocessor.trigraphMap, 0, sizeof st->preprocessor.trigraphMap);
    for (int i = 0; i < 9; ++i) st->preprocessor.trigraphMap[kTrigraphFrom[i]] = kTrigraphTo[i];
    st->preprocessor.trigraphMapFilled = 1;
  }
  // Zeroed memory is the default for every option and field not set below.
  auto* r = static_cast<glslpp_reader*>(compiler_xcalloc(1, sizeof(glslpp_reader)));
  if (!r) return nullptr;
  compiler_hold_block(r);
  glslpp_options& o = r->opts;
  const DialectRow& d = kGlslDialect;
  o.dialect = dialect;
  o.c99 = d.c99;
  o.cplusplus = d.cplusplus;
  o.extendedNumbers = d.extendedNumbers;
  o.extendedIdentifiers = d.extendedIdentifiers;
  o.stdMode = d.stdMode;
  // Trigraphs follow strict standard mode, so they start off with this dialect row.
  o.trigraphs = d.stdMode;
  o.cplusplusComments = d.cplusplusComments;
  o.digraphs = d.digraphs;
  o.uliterals = d.uliterals;
  o.tabStop = 8;
  o.discardComments = 1;
  o.discardCommentsInMacroExp = 1;
  o.warnDeprecated = 1;
  // 2 means undecided; glslpp_post_options turns it into 0 or 1 once the trigraph option is final.
  o.warnTrigraphs = 2;
  o.warnMultichar = 1;
  o.warnLongLong = !o.c99;
  o.warnEndifLabels = 1;
  o.warnVariadicMacros = 1;
  o.warnBuiltinMacroRedefined = 1;
  o.dollarsInIdent = 1;
  o.warnDollars = 1;
  o.showColumn = 1;
  o.operatorNames = 1;
  o.narrowCharset = "UTF-8";
  o.inputCharset = "UTF-8";
  o.warnNormalize = 1;
  o.precision = 64;
  o.charPrecision = 8;
  o.intPrecision = 32;
  o.wcharPrecision = 32;
  o.unsignedWchar = 1;
  o.bytesBigEndian = 1;

  r->noSearchPath = "";
  r->lineTable = maps;
  r->state.saveComments = !o.discardComments;
  r->avoidPaste.kind = kTokPadding;
  r->avoidPaste.val.source = nullptr;
  r->eof.kind = kTokEof;
  r->eof.flags = 0;
  // Points into the reader itself, as does curRun below, so a reader must not be copied or moved
  // in memory.
  r->context = &r->baseContext;

  r->baseRun.base =
      static_cast<glslpp_token*>(compiler_xcalloc(kBaseRunTokens, sizeof(glslpp_token)));
  if (!r->baseRun.base) {
    compiler_drop_block(r);
    compiler_xfree(r);
    return nullptr;
  }
  // Both are held until the reader is handed out: a failure while the
  // names are entered frees them.
  compiler_hold_block(r->baseRun.base);
  r->baseRun.limit = r->baseRun.base + kBaseRunTokens;
  r->curRun = &r->baseRun;
  r->curToken = r->baseRun.base;
  glslpp_init_identifiers(r, table);
  glslpp_expand_op_stack(r);
  compiler_drop_block(r->baseRun.base);
  compiler_drop_block(r);
  return r;
}

void glslpp_destroy_reader(glslpp_reader* r) {
  if (!r) return;
  while (r->buffer) glslpp_pop_buffer(r);
  compiler_xfree(r->macroBuffer);
  glslpp_destroy_identifiers(r);
  for (glslpp_source* s = r->allSources; s;) {
    glslpp_source* next = s->next;
    compiler_xfree(s->privateCopy);
    compiler_xfree(s->name);
    compiler_xfree(s);
    s = next;
  }
  glslpp_destroy_charsets(r);
  freeScratchChain(r->aligned);
  freeScratchChain(r->unaligned);
  freeScratchChain(r->freeScratch);
  // Starts at the second run: the first is embedded in the reader, so only its token array is
  // freed, further down.
  for (glslpp_token_run* run = r->baseRun.next; run;) {
    glslpp_token_run* next = run->next;
    compiler_xfree(run->base);
    compiler_xfree(run);
    run = next;
  }
  compiler_xfree(r->baseRun.base);
  for (uint32_t i = 0; i < r->commentCount; ++i) compiler_xfree(r->comments[i].text);
  compiler_xfree(r->comments);
  glslpp_release_expansion(r);
  pp_free_tracked(r);
  glslpp_obstack_free_all(&r->bufferObstack);
  compiler_xfree(r);
}

glslpp_options* glslpp_get_options(glslpp_reader* r) { return &r->opts; }
glslpp_callbacks* glslpp_get_callbacks(glslpp_reader* r) { return &r->cb; }
// A null reader counts as having no errors.
uint32_t glslpp_error_count(glslpp_reader* r) { return r ? r->errorCount : 0; }

// Checks the final options against each other and settles those that depend on others. A failed
// check is reported as an internal error but does not stop the function. The creation defaults
// pass: 64-bit arithmetic, 8-bit char, 32-bit int and wchar_t.
void glslpp_post_options(glslpp_reader* r) {
  glslpp_options& o = r->opts;
  if (o.precision > 128)
    glslpp_report_error_at(r, kPpIce,
                           "preprocessor arithmetic has maximum precision of %lu bits; target "
                           "requires %lu bits",
                           128ul, static_cast<unsigned long>(o.precision));
  else if (o.precision < o.intPrecision)
    glslpp_report_error_at(r, kPpIce, "CPP arithmetic must be at least as precise as a target int");
  if (o.charPrecision < 8)
    glslpp_report_error_at(r, kPpIce, "target char is less than 8 bits wide");
  if (o.wcharPrecision < o.charPrecision)
    glslpp_report_error_at(r, kPpIce, "target wchar_t is narrower than target char");
  if (o.intPrecision < o.charPrecision)
    glslpp_report_error_at(r, kPpIce, "target int is narrower than target char");
  if (o.wcharPrecision > 32)
    glslpp_report_error_at(r, kPpIce,
                           "CPP on this host cannot handle wide character constants over %lu "
                           "bits, but the target requires %lu bits",
                           32ul, static_cast<unsigned long>(o.wcharPrecision));
  if (o.cplusplus) o.warnTraditional = 0;
  // Runs before the traditional block below, so already preprocessed input loses traditional mode
  // and keeps its comment, column and trigraph settings.
  if (o.preprocessed) {
    if (!o.directivesOnly) r->state.preventExpansion = 1;
    o.traditional = 0;
  }
  // Resolves the undecided value: warn only when trigraphs are not being replaced. An explicit 0
  // or 1 is kept.
  if (o.warnTrigraphs == 2) o.warnTrigraphs = !o.trigraphs;
  if (o.traditional) {
    o.cplusplusComments = 0;
    o.showColumn = 0;
    o.trigraphs = 0;
    o.warnTrigraphs = 0;
  }
  // C++ named operators never apply to the GLSL dialects.
}

const char* glslpp_read_main_source(glslpp_reader* r, const char* name, const char* text) {
  if (!r || !name || !text) return nullptr;
  auto* src = static_cast<glslpp_source*>(compiler_xcalloc(1, sizeof(glslpp_source)));
  if (!src) return nullptr;
  // Linked into the reader at once, so the source is still freed with the reader if pushing the
  // buffer fails below.
  src->next = r->allSources;
  r->allSources = src;
  src->name = compiler_xstrdup(name);
  src->descriptor = -1;
  // Must be read before the push, which makes r->buffer non-null.
  src->mainFile = r->buffer == nullptr;
  r->mainSource = src;
  // Borrows the caller's text; the buffer makes its own copy, and popping that buffer clears this
  // pointer.
  src->text = reinterpret_cast<const uint8_t*>(text);
  src->length = strlen(text);
  ++src->stackCount;
  src->bufferValid = 0;
  glslpp_buffer* b = glslpp_push_buffer(r, src->text, src->length,
                                        r->opts.preprocessed && !r->opts.directivesOnly);
  if (!b) return nullptr;
  b->source = src;
  b->sysp = 0;
  // Starts include-guard tracking for this file; glslpp_pop_buffer stores the result if it is
  // still valid by then.
  r->miValid = 1;
  r->miCmacro = nullptr;
  glslpp_do_file_change(r, kMapEnter, src->path, 1, 0);
  return name;
}

glslpp_buffer* glslpp_push_buffer(glslpp_reader* r, const uint8_t* text, size_t length,
                                  int fromStage3) {
  if (length > UINT32_MAX - 2) {
    glslpp_report_error_at(r, kPpError, "%s", "source text too long");
    return nullptr;
  }
  auto* b = static_cast<glslpp_buffer*>(glslpp_obstack_alloc(&r->bufferObstack, sizeof(glslpp_buffer)));
  if (!b) return nullptr;
  // The buffer cleans its lines in place, so it reads its own copy of the
  // text, ended by a newline that stops every scan.
  b->text = static_cast<uint8_t*>(compiler_xalloc(length + 2));
  if (!b->text) return nullptr;
  // Skipped for empty input, where text might be null.
  if (length) memcpy(b->text, text, length);
  b->text[length] = '\n';
  b->text[length + 1] = '\0';
  b->bufStart = b->nextLine = b->cur = b->lineBase = b->text;
  // The limit is the position of the added newline, so the input's own length excludes both extra
  // bytes.
  b->rlimit = b->text + length;
  b->fromStage3 = fromStage3 ? 1 : 0;
  b->needLine = 1;
  b->prev = r->buffer;
  r->buffer = b;
  return b;
}

void glslpp_pop_buffer(glslpp_reader* r) {
  glslpp_buffer* b = r->buffer;
  if (!b) return;
  // Every conditional still open in this buffer.
  while (b->ifStack) {
    glslpp_conditional* c = b->ifStack;
    // Reported at the line stored with the conditional, not at the current token.
    glslpp_report_error_at_line(r, kPpError, c->line, 0, "unterminated #%s",
                                glslpp_directive_table[c->type].name);
    b->ifStack = c->next;
    compiler_xfree(c);
  }
  // A conditional left open while skipping must not make the outer buffer skip too.
  r->state.skipping = 0;
  r->buffer = b->prev;
  glslpp_source* src = b->source;
  compiler_xfree(b->notes);
  compiler_xfree(b->text);
  // Works because buffers are pushed and popped in stack order, which makes this one the newest
  // object. Only its room is returned, and the pushed text was a separate heap block.
  obstackRelease(&r->bufferObstack, b, sizeof(glslpp_buffer));
  // Buffers from glslpp_run_directive have no source, so they leave the include guard state alone
  // and cause no file change.
  if (src) {
    // The first guard macro recorded for a source is kept. Validity is then cleared so the guard
    // is not credited to the including file as well.
    if (r->miValid && !src->controllingMacro) src->controllingMacro = r->miCmacro;
    r->miValid = 0;
    compiler_xfree(src->privateCopy);
    src->privateCopy = nullptr;
    src->text = nullptr;
    src->bufferValid = 0;
    glslpp_do_file_change(r, kMapLeave, nullptr, 0, 0);
  }
}

void glslpp_do_file_change(glslpp_reader* r, int reason, const char* file, uint32_t line,
                           int kind) {
  const glslpp_line_map* map = glslpp_line_maps_add(r->lineTable, reason, kind, file, line);
  if (map) glslpp_line_start(r->lineTable, map->line, 127);
  // The callback runs even when no map was made, so it must accept a null map.
  if (r->cb.fileChange) r->cb.fileChange(r, map);
}

void glslpp_read_file_for_include(glslpp_reader* r, int reason, const char* file) {
  glslpp_do_file_change(r, reason, file, 1, 0);
}

// Runs one directive over the given text as if it were a line of its own, and silently ignores an
// index outside the table. The pushed buffer has to stay on the stack until the handler and
// glslpp_end_directive are done, so the pop comes last.
void glslpp_run_directive(glslpp_reader* r, int index, const char* text, size_t length) {
  if (index < 0 || index >= glslpp_directive_count) return;
  if (!glslpp_push_buffer(r, reinterpret_cast<const uint8_t*>(text), length, 1)) return;
  r->state.inDirective = 1;
  r->state.saveComments = 0;
  r->directiveResult.kind = kTokPadding;
  r->directiveLine = r->lineTable ? r->lineTable->highestLine : 0;
  glslpp_clean_line(r);
  r->directive = &glslpp_directive_table[index];
  r->directive->handler(r);
  glslpp_end_directive(r, 1);
  glslpp_pop_buffer(r);
}

namespace {

// Runs a directive over a C-heap copy of its text, which is freed after it
// also when the directive's work ends through the escape.
void runOnCopy(glslpp_reader* r, int directive, char* copy) {
  // Null means the copy could not be allocated; the directive is then skipped.
  if (!copy) return;
  compiler_hold_block(copy);
  glslpp_run_directive(r, directive, copy, strlen(copy));
  compiler_drop_block(copy);
  compiler_xfree(copy);
}

}  // namespace

// Takes the command-line form of a definition. "N=3" becomes "N 3" and plain "N" becomes "N 1";
// only the first '=' is replaced, so "A=b=c" becomes "A b=c".
void glslpp_define(glslpp_reader* r, const char* text) {
  const size_t length = strlen(text);
  const char* equals = strchr(text, '=');
  char* copy = copyWith(text, length, equals ? "\n" : " 1\n");
  if (copy && equals) copy[equals - text] = ' ';
  runOnCopy(r, kDirDefine, copy);
}

// Takes text already in directive form, name then value. Passing "GL_ES 1" to glslpp_define
// instead would add a second value and give "GL_ES 1 1".
void glslpp_define_builtin(glslpp_reader* r, const char* text) {
  runOnCopy(r, kDirDefine, copyWith(text, strlen(text), "\n"));
}

void glslpp_undef(glslpp_reader* r, const char* name) {
  runOnCopy(r, kDirUndef, copyWith(name, strlen(name), "\n"));
}

void glslpp_install_builtin_macros(glslpp_reader* r) {
  // Ten rows leave out __STDC__. Traditional mode drops _Pragma as well, and the full table is
  // used only for stdcZeroInSystemHeaders outside strict mode.
  int rows = 10;
  if (r->opts.traditional)
    rows = 9;
  else if (r->opts.stdcZeroInSystemHeaders && !r->opts.stdMode)
    rows = glslpp_builtin_macro_count;
  for (int i = 0; i < rows; ++i) {
    const glslpp_builtin_macro& b = glslpp_builtin_macro_table[i];
    identifier_entry* n = glslpp_lookup(r, b.name, b.length);
    if (!n) continue;
    // Replaces the node's type but keeps its other flags.
    n->typeAndFlags = static_cast<uint16_t>((n->typeAndFlags & ~kNodeTypeMask) | kNodeMacro |
                                            kNodeBuiltin);
    // Holds the kind number, not an address, so it must not be dereferenced. __LINE__ has kind 0
    // and gets a null value; the flags, not the value, mark it as defined.
    n->value = reinterpret_cast<void*>(uintptr_t{b.kind});
    if (b.alwaysWarn || r->opts.warnBuiltinMacroRedefined) n->typeAndFlags |= kNodeWarnRedefined;
  }
}

void glslpp_define_builtin_macros(glslpp_reader* r, int) {
  glslpp_install_builtin_macros(r);
  // The same conditions that select ten rows in glslpp_install_builtin_macros: __STGL__ is defined
  // just when __STDC__ was left out outside traditional mode.
  if (!r->opts.traditional && !(r->opts.stdcZeroInSystemHeaders && !r->opts.stdMode))
    glslpp_define_builtin(r, "__STGL__ 1");
  compiler_proper_state* st = current_compiler_proper_state();
  if (st && (st->language.glsl_mode_bits & kModeEs)) glslpp_define_builtin(r, "GL_ES 1");
}

void glslpp_define_profile_macros(glslpp_reader* r) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || st->frontEnd.noBuiltinMacros) return;
  if (st->options.words.optimize) glslpp_define(r, "__OPTIMIZE__");
  // Exactly one of the two profile macros gets defined, with core as the fallback.
  if (st->language.glsl_mode_bits & kModeCompatibility)
    glslpp_define_builtin(r, "GL_compatibility_profile 1");
  else
    glslpp_define_builtin(r, "GL_core_profile 1");
}

void glslpp_update_optimize_macros(glslpp_reader* r, const cl_optimization* previous,
                                   const cl_optimization* current) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!r || (st && st->frontEnd.noBuiltinMacros)) return;
  // Acts only on a change between the two records, so an unchanged setting neither redefines nor
  // undefines anything. A missing record counts as not optimizing.
  const bool wasOptimizing = previous && previous->words[0] != 0;
  const bool optimizing = current && current->words[0] != 0;
  if (wasOptimizing && !optimizing)
    glslpp_undef(r, "__OPTIMIZE__");
  else if (!wasOptimizing && optimizing)
    glslpp_define(r, "__OPTIMIZE__");
  const bool wasFast = optimization_record_is_fast_math(previous);
  const bool fast = optimization_record_is_fast_math(current);
  if (!wasFast && fast)
    glslpp_define(r, "__FAST_MATH__");
  else if (wasFast && !fast)
    glslpp_undef(r, "__FAST_MATH__");
}

uint32_t glslpp_finish(glslpp_reader* r) {
  if (!r) return 0;
  if (r->opts.warnUnusedMacros) {
    glslpp_walk_identifiers(
        r,
        [](glslpp_reader* reader, identifier_entry* n, void*) {
          // Built-in macros share the macro node type and have to be excluded by their flag.
          if (identifier_node_type(n) == kNodeMacro && !(n->typeAndFlags & kNodeBuiltin))
            glslpp_warn_if_unused_macro(reader, n);
          return 1;
        },
        nullptr);
  }
  while (r->buffer) glslpp_pop_buffer(r);
  // Read after the buffers are popped, so errors for unterminated conditionals are included.
  return r->errorCount;
}

void glslpp_finish_main_file(glslpp_reader* r) {
  for (glslpp_source* s = r->allSources; s;) {
    glslpp_source* next = s->next;
    compiler_xfree(s->privateCopy);
    compiler_xfree(s->name);
    compiler_xfree(s);
    s = next;
  }
  // Buffers may still be open here. Without this, popping them later would write to the freed
  // sources; with it they also raise no leave event.
  for (glslpp_buffer* b = r->buffer; b; b = b->prev) b->source = nullptr;
  r->allSources = nullptr;
  r->mainSource = nullptr;
}

// ---- Diagnostics.

bool glslpp_begin_message(glslpp_reader* r, int level, uint32_t location, uint32_t column) {
  level &= 0xF;
  switch (level) {
    case kPpWarning:
    case kPpPedwarn:
      // Warnings from system headers are dropped unless asked for. kPpWarningSyshdr enters below
      // this test and so is exempt from it.
      if (r->buffer && r->buffer->sysp && !r->opts.warnSystemHeaders) return false;
      [[fallthrough]];
    case kPpWarningSyshdr:
      // A promoted warning becomes a real error: it is counted, printed as "error: " and
      // suppressed by inhibitErrors rather than inhibitWarnings.
      if (r->opts.warningsAreErrors || (level == kPpPedwarn && r->opts.pedanticErrors)) {
        if (r->opts.inhibitErrors) return false;
        level = kPpError;
        ++r->errorCount;
      } else if (r->opts.inhibitWarnings) {
        return false;
      }
      break;
    case kPpError:
      if (r->opts.inhibitErrors) return false;
      ++r->errorCount;
      break;
    // Internal errors are counted and shown even when errors are inhibited.
    case kPpIce: ++r->errorCount; break;
    default: break;
  }
  printLocation(r, location, column);
  // Relies on the numeric order of the levels: everything up to kPpPedwarn prints as a warning.
  if (level <= kPpPedwarn)
    fputs("warning: ", stderr);
  else if (level == kPpIce)
    fputs("internal error: ", stderr);
  else
    fputs("error: ", stderr);
  return true;
}

void glslpp_report_error_at(glslpp_reader* r, int level, const char* format, ...) {
  uint32_t location;
  // Traditional mode takes its place from lines rather than tokens: the directive's line inside a
  // directive, otherwise the highest line so far. The other mode uses the token last read.
  if (r->opts.traditional)
    location = r->state.inDirective ? r->directiveLine : (r->lineTable ? r->lineTable->highestLine : 0);
  else
    location = previousTokenLocation(r);
  va_list args;
  va_start(args, format);
  vreport(r, level, location, 0, format, args);
  va_end(args);
}

// For callers that know the place. A column of 0 lets printLocation derive it from the location.
void glslpp_report_error_at_line(glslpp_reader* r, int level, uint32_t location, uint32_t column,
                                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(r, level, location, column, format, args);
  va_end(args);
}

void glslpp_report_errno(glslpp_reader*, int, const char*) {}
