// The matrix module: modelview, projection, texture, colour and program-matrix
// stacks, the current matrix mode and the GL commands that load, multiply,
// push and pop matrices. The modelview entry keeps projection times modelview
// up to date incrementally; projection changes are tracked by serial numbers
// so a pop recomputes that product only when the projection changed since.
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl/command.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "gl/core_state.h"

namespace {

// The command preamble: null without a context (or without the stacks that
// a failed allocation at creation left out), GL_INVALID_OPERATION inside
// glBegin/glEnd, else the held geometry is drawn first. Inline: it is the
// whole preamble of every matrix command.
[[gnu::always_inline]] inline GLContext* enterCommand() {
  GLContext* gc = __glCurrentContext();
  // A null modelview stack stands for the loss of all of them: __glInitMatrixStacks frees every
  // stack when one allocation fails, so this one test covers the texture, colour and program
  // stacks too.
  if (!gc || !gc->matrices.modelviewStack.records) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  // The held vertices were given under the matrices as they stand now, so they must be drawn
  // before the caller changes one.
  __glFlushHeldGeometry(gc);
  return gc;
}

// The same tests as enterCommand, but without the flush. Frustum and Ortho use it because they
// still have arguments to check: a rejected call records its error and leaves the held geometry
// held. The caller must call __glFlushHeldGeometry itself before it touches a matrix.
GLContext* enterBeforeChecks() {
  GLContext* gc = __glCurrentContext();
  if (!gc || !gc->matrices.modelviewStack.records) return nullptr;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return gc;
}


GLMatrixState& ms(GLContext* gc) { return gc->matrices; }

// A command whose preamble is its only check, run on gc: nothing without a
// context or its stacks; inside glBegin/glEnd or with geometry held, the
// preamble's error or flush out of line, so the usual call needs no stack
// frame for them.
template <auto Op, typename... A>
[[gnu::noinline]] void runAfterHeldGeometry(GLContext* gc, A... a) {
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // runCommand comes here for any state but kGLOutsideBeginEnd. With the inside case dealt with
  // above, what remains is geometry held, which is drawn before Op changes the matrices it was
  // given under.
  __glFlushHeldGeometry(gc);
  Op(gc, a...);
}

template <auto Op, typename... A>
[[gnu::always_inline]] inline void runCommand(GLContext* gc, A... a) {
  if (!gc || !gc->matrices.modelviewStack.records) return;
  // One comparison settles both rare cases. The error and the flush are told apart in
  // runAfterHeldGeometry, so the state outside glBegin/glEnd with nothing held goes straight to
  // Op.
  if (gc->beginEndState != kGLOutsideBeginEnd) [[unlikely]]
    return runAfterHeldGeometry<Op>(gc, a...);
  Op(gc, a...);
}
GLMatrix* mvTop(GLContext* gc) { return ms(gc).modelviewStack.top; }
GLMatrix* projTop(GLContext* gc) { return ms(gc).projectionStack.top; }

// The sixteen program-matrix enums are consecutive, so a range test is enough, and mode -
// GL_MATRIX0_ARB is then an index from 0 to 15.
bool isProgramMode(uint32_t mode) { return mode >= GL_MATRIX0_ARB && mode <= GL_MATRIX15_ARB; }

// The texture stack in use, or null (with GL_INVALID_OPERATION) for a unit
// that has no matrix stack.
GLMatrixStack* textureStack(GLContext* gc) {
  // The unit is checked at each use of the texture matrix, not in glMatrixMode, because the active
  // unit can change while the mode stays GL_TEXTURE. Callers must return on null without recording
  // a second error.
  if (gc->activeTextureUnit >= static_cast<uint32_t>(kGLMatrixTextureStacks)) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return &ms(gc).textureStacks[gc->activeTextureUnit];
}

// Rebuilds the product for the top modelview entry from both stack tops. The operands are in
// row-vector order: multiply(dst, a, b) weights b's columns by a's elements, so this yields
// projection times modelview and a vertex meets the modelview first. The projection's serial is
// copied along with it, which is how a later pop knows that this entry's product is current.
void recomputeCombined(GLContext* gc) {
  GLMatrix* mv = mvTop(gc);
  mv->projectionSerial = projTop(gc)->projectionSerial;
  ms(gc).ops.multiply(&mv->combined, &mv->matrix, &projTop(gc)->matrix);
}

// Gives the top projection entry a number that no other entry holds. Call it after the projection
// changes and before recomputeCombined, which copies the number into the modelview entry; in the
// other order the two would differ and the next pop would recompute for nothing. When the counter
// wraps to 0, all entries are renumbered, the top one included.
void newProjectionSerial(GLContext* gc) {
  if (++ms(gc).projectionSerialCounter == 0)
    __glRenumberProjectionSerials(gc);
  else
    projTop(gc)->projectionSerial = ms(gc).projectionSerialCounter;
}

// Valid only while matrixMode is a program mode, since the shift count comes from it. With
// GL_MATRIX3_ARB the shift is 3 and the mask gains the value 8. The mask lets several changed
// matrices be recorded under the one dirty group.
void markProgramMatrix(GLContext* gc) {
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyProgramMatrices);
  ms(gc).programMatrixDirtyMask |= 1u << (ms(gc).matrixMode - GL_MATRIX0_ARB);
}

// The mode must have passed isProgramMode: the subtraction is unsigned, and any lower mode would
// wrap to an index far outside the array.
GLMatrixStack* programStack(GLContext* gc) {
  return &ms(gc).programMatrixStacks[ms(gc).matrixMode - GL_MATRIX0_ARB];
}

// Applies op to the current matrix of the current mode and keeps the derived
// state of that mode in line. op(value) changes one matrix. Inline: each command
// runs its own copy with the factor or vector in hand.
template <typename Op>
[[gnu::always_inline]] inline void changeCurrent(GLContext* gc, Op op) {
  const uint32_t mode = ms(gc).matrixMode;
  if (mode == GL_MODELVIEW) [[likely]] {  // the usual mode is tested first
    GLMatrix* mv = mvTop(gc);
    op(&mv->matrix);
    mv->inverseStale = 1;
    __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
    // The combined matrix is P*M, and op multiplies by some F on the right. Since (P*M)*F equals
    // P*(M*F), the same op brings the product up to date without another multiplication by the
    // projection. This holds only for ops that multiply on the right; a plain load must go through
    // __glLoadCurrentMatrix instead.
    op(&mv->combined);
    return;
  }
  switch (mode) {
    case GL_PROJECTION: {
      GLMatrix* p = projTop(gc);
      op(&p->matrix);
      p->inverseStale = 1;
      // The serial is renewed before recomputeCombined below copies it. Modelview entries deeper
      // in the stack keep the old serial, and so are recomputed when a pop uncovers them.
      newProjectionSerial(gc);
      __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyProjection);
      recomputeCombined(gc);
      return;
    }
    case GL_TEXTURE: {
      GLMatrixStack* s = textureStack(gc);
      if (!s) return;
      op(&s->top->matrix);
      s->top->inverseStale = 1;
      __glMarkUnitDirty(gc, static_cast<int>(gc->activeTextureUnit), kGLUnitTextureMatrix);
      return;
    }
    case GL_COLOR:
      op(&ms(gc).colorStack.top->matrix);
      return;
    default:
      if (!isProgramMode(mode)) return;
      GLMatrix* top = programStack(gc)->top;
      op(&top->matrix);
      top->inverseStale = 1;
      markProgramMatrix(gc);
      return;
  }
}

// __glMultMatrixInPlace in the command itself: the class, then the product
// through the operation table. The modelview's combined product takes the
// same factor through the same slot; its class word is not kept, so none is
// written there.
[[gnu::always_inline]] inline void multiplyCurrent(GLContext* gc, const GLMatrixValue& factor) {
  if (ms(gc).matrixMode == GL_MODELVIEW) [[likely]] {
    GLMatrix* mv = mvTop(gc);
    const auto multiply = ms(gc).ops.multiply;
    // The class is combined from both old classes before the product, which reads and writes only
    // the sixteen elements.
    mv->matrix.matrixClass = __glCombinedMatrixClass(factor.matrixClass, mv->matrix.matrixClass);
    // The destination may be the last operand, because multiply loads all of its columns before it
    // stores any. It must not be the factor, whose columns are read one by one between the stores.
    // The result is the current matrix times the factor, as glMultMatrix requires.
    multiply(&mv->matrix, &factor, &mv->matrix);
    mv->inverseStale = 1;
    __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
    multiply(&mv->combined, &factor, &mv->combined);
    return;
  }
  // Only the modes other than modelview get here, and for those changeCurrent runs the function at
  // most once.
  changeCurrent(gc, [&](GLMatrixValue* m) {
    m->matrixClass = __glCombinedMatrixClass(factor.matrixClass, m->matrixClass);
    ms(gc).ops.multiply(m, &factor, m);
  });
}

// Elements are stored by column, m[4 * c + r]. With transpose set the input is taken by row, so
// the translation in v[3], v[7] and v[11] lands in m[12], m[13] and m[14]. The values are not
// inspected: the class is general even for an identity, which makes a later inversion take the
// full 4x4 path.
GLMatrixValue valueFromFloats(const float* v, bool transpose) {
  GLMatrixValue f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) f.m[4 * c + r] = transpose ? v[4 * r + c] : v[4 * c + r];
  f.matrixClass = kGLMatrixGeneral;
  return f;
}

// The same layout and class as valueFromFloats, with each element rounded to float on the way in.
GLMatrixValue valueFromDoubles(const double* v, bool transpose) {
  GLMatrixValue f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      f.m[4 * c + r] = static_cast<float>(transpose ? v[4 * r + c] : v[4 * c + r]);
  f.matrixClass = kGLMatrixGeneral;
  return f;
}

void loadValue(const GLMatrixValue& v) {
  if (GLContext* gc = enterCommand()) __glLoadCurrentMatrix(gc, &v);
}

void multValue(const GLMatrixValue& v) {
  if (GLContext* gc = enterCommand()) multiplyCurrent(gc, v);
}

// Resets the matrix but not combined or projectionSerial, so the modelview and projection callers
// must follow with recomputeCombined. With withInverse set, the stored inverse is written too: the
// identity is its own inverse transpose, so clearing inverseStale saves an inversion at the next
// use.
void identityEntry(GLMatrix* e, bool withInverse) {
  __glMakeIdentity(&e->matrix);
  if (withInverse) {
    __glMakeIdentity(&e->inverseTranspose);
    e->inverseStale = 0;
  }
}

// The whole entry in 16-byte moves, each byte once: the compiler would turn a
// plain copy of the record into a string move whose start-up costs more than
// the copy itself. The tail is the transpose's class word with the serial in
// one 8-byte move, then inverseStale with its padding in one 4-byte move.
static_assert(sizeof(GLMatrix) == 21 * 16 + 8 + 4);
// The copies below use the literal offsets 336 and 344. A field added or moved in GLMatrix stops
// the build here rather than letting a push drop or misplace bytes.
static_assert(offsetof(GLMatrix, projectionSerial) == 340 && offsetof(GLMatrix, inverseStale) == 344);
void copyEntry(GLMatrix* dst, const GLMatrix* src) {
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
#pragma GCC unroll 21
  // Covers bytes 0 to 335. The moves are the unaligned kind because a record is 348 bytes, which
  // is not a multiple of 16: even if record 0 of a stack is aligned, record 1 begins 12 bytes past
  // a boundary.
  for (int i = 0; i < 21; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i)));
  uint64_t tail8;
  uint32_t tail4;
  std::memcpy(&tail8, s + 336, 8);
  std::memcpy(&tail4, s + 344, 4);
  std::memcpy(d + 336, &tail8, 8);
  std::memcpy(d + 344, &tail4, 4);
}

// The same copy in 32-byte moves where the processor has them: ten, one of
// 16 bytes, then the same tail.
[[gnu::target("avx")]] void copyEntryWide(GLMatrix* dst, const GLMatrix* src) {
  // May run only on a processor with AVX, which pushStack tests before it calls. The result is
  // byte for byte that of copyEntry.
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
#pragma GCC unroll 10
  // Ten moves cover bytes 0 to 319; the 16-byte move after the loop takes 320 to 335, and the two
  // tail moves 336 to 347.
  for (int i = 0; i < 10; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * i)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 320),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 320)));
  uint64_t tail8;
  uint32_t tail4;
  std::memcpy(&tail8, s + 336, 8);
  std::memcpy(&tail4, s + 344, 4);
  std::memcpy(d + 336, &tail8, 8);
  std::memcpy(d + 344, &tail4, 4);
}

// Copies the top entry one place up and makes the copy current. Matrix, inverse, combined product,
// serial and stale flag all come along, so the derived state is as valid as before and the callers
// mark nothing dirty. On a full stack the error is recorded and nothing changes.
bool pushStack(GLMatrixStack* s) {
  // The last usable entry is records + depth - 1. With a depth of 1 that is the base entry, and
  // every push overflows.
  if (s->top == s->records + s->depth - 1) {
    __glSetError(GL_STACK_OVERFLOW);
    return false;
  }
  GLMatrix* next = s->top + 1;
  const GLMatrix* top = s->top;
  if (__builtin_cpu_supports("avx"))
    copyEntryWide(next, top);
  else
    copyEntry(next, top);
  // The top moves only after the copy is complete.
  s->top = next;
  return true;
}

// Uncovers the entry below, which kept its values while it was covered. Nothing is cleared: the
// next push overwrites the entry left above. Callers use the result to skip dirty marking after an
// underflow, when the current matrix has not changed.
bool popStack(GLMatrixStack* s) {
  if (s->top == s->records) {
    __glSetError(GL_STACK_UNDERFLOW);
    return false;
  }
  --s->top;
  return true;
}

// The stack of the current mode for the queries, null for a texture unit
// without a stack (error recorded) or an unknown mode.
GLMatrixStack* queryStack(GLContext* gc) {
  switch (ms(gc).matrixMode) {
    case GL_MODELVIEW:
      return &ms(gc).modelviewStack;
    case GL_PROJECTION:
      return &ms(gc).projectionStack;
    case GL_TEXTURE:
      return textureStack(gc);
    case GL_COLOR:
      return &ms(gc).colorStack;
    default:
      return isProgramMode(ms(gc).matrixMode) ? programStack(gc) : nullptr;
  }
}

// Must be called whenever matrixMode is set, since the table is what push, pop and load identity
// go through. The program-matrix routines find their stack from matrixMode, so a table left from
// another mode would index with the wrong value. The default case relies on the caller having
// validated the mode.
void installModeOps(GLContext* gc, uint32_t mode) {
  GLMatrixOps& o = ms(gc).ops;
  switch (mode) {
    case GL_MODELVIEW:
      o.push = __glPushModelview, o.pop = __glPopModelview, o.loadIdentity = __glLoadIdentityModelview;
      break;
    case GL_PROJECTION:
      o.push = __glPushProjection, o.pop = __glPopProjection;
      o.loadIdentity = __glLoadIdentityProjection;
      break;
    case GL_TEXTURE:
      o.push = __glPushTexture, o.pop = __glPopTexture, o.loadIdentity = __glLoadIdentityTexture;
      break;
    case GL_COLOR:
      o.push = __glPushColor, o.pop = __glPopColor, o.loadIdentity = __glLoadIdentityColor;
      break;
    default:
      o.push = __glPushProgramMatrix, o.pop = __glPopProgramMatrix;
      o.loadIdentity = __glLoadIdentityProgramMatrix;
      break;
  }
}

bool allocStack(GLContext* gc, GLMatrixStack* s, int32_t depth) {
  // A limit of zero or less still gets one entry, as the rest of the module dereferences top
  // without a test.
  if (depth < 1) depth = 1;
  // The zeroed memory matters: every projectionSerial starts at 0, so the first modelview and
  // projection entries already agree.
  s->records = static_cast<GLMatrix*>(gc->imports.calloc(nullptr, depth, sizeof(GLMatrix)));
  s->top = s->records;
  // A failed stack has depth 0, so loops over its records do nothing.
  s->depth = s->records ? depth : 0;
  return s->records != nullptr;
}

void freeStack(GLContext* gc, GLMatrixStack* s) {
  if (s->records) gc->imports.free(nullptr, s->records);
  // Clearing the pointers makes a second call harmless and makes the command preamble turn every
  // later matrix command away.
  s->records = s->top = nullptr;
  s->depth = 0;
}

// Allocation, reset and release all walk the stacks through this one function, so a stack added
// here gets all three.
template <typename Fn>
void forEachStack(GLContext* gc, Fn fn) {
  GLMatrixState& m = ms(gc);
  fn(&m.modelviewStack, gc->limits.maxModelviewStackDepth);
  fn(&m.projectionStack, gc->limits.maxProjectionStackDepth);
  for (auto& s : m.textureStacks) fn(&s, gc->limits.maxTextureStackDepth);
  for (auto& s : m.programMatrixStacks) fn(&s, gc->limits.programMatrixStacks);
  fn(&m.colorStack, gc->limits.maxColorMatrixStackDepth);
}

}  // namespace

// ---- lifecycle ----

void __glInitMatrixStacks(GLContext* gc) {
  GLMatrixState& m = ms(gc);
  gc->state.current.normal[2] = 1.0f;
  m.matrixMode = GL_MODELVIEW;
  gc->state.depth.depthRange[0] = 0.0;
  gc->state.depth.depthRange[1] = 1.0;
  gc->state.viewport.clipRectStamp = 0;

  m.ops.copy = __glCopyMatrix;
  m.ops.invert = __glInvertMatrix;
  m.ops.identity = __glMakeIdentity;
  m.ops.multiply = __glMultMatrices;
  // Matches the mode set above; push, pop and load identity work from here on without a
  // glMatrixMode call.
  installModeOps(gc, GL_MODELVIEW);

  bool ok = true;
  // allocStack stands to the left of && so that it runs even after a failure. Otherwise the stacks
  // after the failed one would keep whatever pointers they held, and __glFreeMatrixStacks would
  // act on those.
  forEachStack(gc, [&](GLMatrixStack* s, int32_t depth) { ok = allocStack(gc, s, depth) && ok; });
  if (!ok) {
    // Without every stack the module cannot run: leave none behind, so that
    // the failure is seen as one missing modelview stack.
    __glFreeMatrixStacks(gc);
    return;
  }
  forEachStack(gc, [&](GLMatrixStack* s, int32_t) { identityEntry(s->records, true); });
  identityEntry(m.colorStack.records, false);
  // Identity times identity. Together with the zero serials from calloc, this makes the base
  // modelview entry count as up to date.
  __glMakeIdentity(&m.modelviewStack.records[0].combined);
}

void __glFreeMatrixStacks(GLContext* gc) {
  forEachStack(gc, [&](GLMatrixStack* s, int32_t) { freeStack(gc, s); });
}

// ---- internal operations ----

void __glRenumberProjectionSerials(GLContext* gc) {
  // Runs when the serial counter has wrapped to 0 and old numbers could come round again.
  // Projection entries become 1, 2, 3 and so on, while modelview entries get 0, which matches none
  // of them, so each one is recomputed when next uncovered. With a projection depth of 4, the
  // entries get 1 to 4, the counter becomes 5 and the next change is numbered 6.
  GLMatrixState& m = ms(gc);
  for (int32_t i = 0; i < m.modelviewStack.depth; ++i) m.modelviewStack.records[i].projectionSerial = 0;
  for (int32_t i = 0; i < m.projectionStack.depth; ++i)
    m.projectionStack.records[i].projectionSerial = static_cast<uint32_t>(i + 1);
  m.projectionSerialCounter = static_cast<uint32_t>(m.projectionStack.depth + 1);
}

// Replaces the current matrix and refreshes what is derived from it. Unlike a multiplication, a
// load cannot be carried over to the combined product, so the modelview and projection cases
// recompute it in full.
void __glLoadCurrentMatrix(GLContext* gc, const GLMatrixValue* value) {
  GLMatrixState& m = ms(gc);
  switch (m.matrixMode) {
    case GL_MODELVIEW: {
      GLMatrix* mv = mvTop(gc);
      // Loading the matrix that is already there costs no dirty mark and no product. The
      // comparison is by bytes, so +0 and -0 count as different. On a match the old class stays,
      // which may say more than the general class of a loaded value: an identity loaded over an
      // identity keeps its class.
      if (std::memcmp(value->m, mv->matrix.m, sizeof value->m) == 0) return;
      m.ops.copy(&mv->matrix, value);
      mv->inverseStale = 1;
      __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
      recomputeCombined(gc);
      return;
    }
    case GL_PROJECTION: {
      GLMatrix* p = projTop(gc);
      if (std::memcmp(value->m, p->matrix.m, sizeof value->m) == 0) return;
      m.ops.copy(&p->matrix, value);
      p->inverseStale = 1;
      // Comes before recomputeCombined, which copies the new serial into the modelview entry.
      newProjectionSerial(gc);
      __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyProjection);
      recomputeCombined(gc);
      return;
    }
    case GL_TEXTURE: {
      GLMatrixStack* s = textureStack(gc);
      if (!s) return;
      m.ops.copy(&s->top->matrix, value);
      s->top->inverseStale = 1;
      __glMarkUnitDirty(gc, static_cast<int>(gc->activeTextureUnit), kGLUnitTextureMatrix);
      return;
    }
    case GL_COLOR:
      m.ops.copy(&m.colorStack.top->matrix, value);
      // The colour matrix is held as general after a load, whatever class the caller's value
      // carries.
      m.colorStack.top->matrix.matrixClass = kGLMatrixGeneral;
      return;
    default:
      if (!isProgramMode(m.matrixMode)) return;
      GLMatrix* top = programStack(gc)->top;
      m.ops.copy(&top->matrix, value);
      top->inverseStale = 1;
      markProgramMatrix(gc);
      return;
  }
}

// Without a stack for the current mode, out is left as it was.
void __glGetCurrentMatrix(GLContext* gc, float out[16]) {
  if (GLMatrixStack* s = queryStack(gc)) std::memcpy(out, s->top->matrix.m, 16 * sizeof(float));
}

void __glGetTransposeCurrentMatrix(GLContext* gc, float out[16]) {
  if (GLMatrixStack* s = queryStack(gc)) __glTransposeMatrix(out, s->top->matrix.m);
}

// Counts the base entry, so a stack with nothing pushed reports 1. 0 means there is no stack for
// the current mode.
int32_t __glGetCurrentMatrixStackDepth(GLContext* gc) {
  GLMatrixStack* s = queryStack(gc);
  return s ? static_cast<int32_t>(s->top - s->records) + 1 : 0;
}

// ---- per-mode operations ----

void __glPushModelview(GLContext* gc) { pushStack(&ms(gc).modelviewStack); }

void __glPopModelview(GLContext* gc) {
  if (!popStack(&ms(gc).modelviewStack)) return;
  // The uncovered entry holds the product from the time it was pushed. If it was saved under
  // projection serial 5 and the projection has since become 6, the product is rebuilt; if both
  // still say 5, it is used as it is.
  if (mvTop(gc)->projectionSerial != projTop(gc)->projectionSerial) recomputeCombined(gc);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
}

void __glLoadIdentityModelview(GLContext* gc) {
  identityEntry(mvTop(gc), true);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyModelview);
  // identityEntry leaves the combined product alone; here it becomes the projection itself.
  recomputeCombined(gc);
}

// The copy carries the same serial, so the modelview's combined product stays current.
void __glPushProjection(GLContext* gc) { pushStack(&ms(gc).projectionStack); }

void __glPopProjection(GLContext* gc) {
  if (!popStack(&ms(gc).projectionStack)) return;
  // A push and pop with no change between them leaves both serials equal and costs no product. If
  // the projection was changed in between, the modelview holds the newer serial, and the older one
  // uncovered here does not match it.
  if (mvTop(gc)->projectionSerial != projTop(gc)->projectionSerial) recomputeCombined(gc);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyProjection);
}

void __glLoadIdentityProjection(GLContext* gc) {
  identityEntry(projTop(gc), true);
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyProjection);
  // As with any projection change, the new number must be in place before recomputeCombined reads
  // it.
  newProjectionSerial(gc);
  recomputeCombined(gc);
}

void __glPushTexture(GLContext* gc) {
  if (GLMatrixStack* s = textureStack(gc)) pushStack(s);
}

void __glPopTexture(GLContext* gc) {
  GLMatrixStack* s = textureStack(gc);
  // Either failure has already recorded its error, and the unit is not marked because its matrix
  // is unchanged.
  if (!s || !popStack(s)) return;
  __glMarkUnitDirty(gc, static_cast<int>(gc->activeTextureUnit), kGLUnitTextureMatrix);
}

void __glLoadIdentityTexture(GLContext* gc) {
  GLMatrixStack* s = textureStack(gc);
  if (!s) return;
  identityEntry(s->top, true);
  __glMarkUnitDirty(gc, static_cast<int>(gc->activeTextureUnit), kGLUnitTextureMatrix);
}

void __glPushColor(GLContext* gc) { pushStack(&ms(gc).colorStack); }
void __glPopColor(GLContext* gc) { popStack(&ms(gc).colorStack); }
void __glLoadIdentityColor(GLContext* gc) { __glMakeIdentity(&ms(gc).colorStack.top->matrix); }

// programStack needs no mode test here: this routine is installed only for modes that glMatrixMode
// has accepted as program modes.
void __glPushProgramMatrix(GLContext* gc) { pushStack(programStack(gc)); }

void __glPopProgramMatrix(GLContext* gc) {
  if (popStack(programStack(gc))) markProgramMatrix(gc);
}

void __glLoadIdentityProgramMatrix(GLContext* gc) {
  identityEntry(programStack(gc)->top, true);
  markProgramMatrix(gc);
}

// ---- GL commands ----

void __glim_MatrixMode(GLenum mode) {
  GLContext* gc = enterCommand();
  if (!gc) return;
  // An unknown mode leaves both the mode and the operation table as they were. GL_TEXTURE is
  // accepted for any active unit; textureStack checks the unit when the matrix is used.
  if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE && mode != GL_COLOR &&
      !isProgramMode(mode)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  ms(gc).matrixMode = mode;
  // Set together with matrixMode, as the table's routines rely on the two agreeing.
  installModeOps(gc, mode);
}

namespace {

void loadIdentityIn(GLContext* gc) { ms(gc).ops.loadIdentity(gc); }
void pushIn(GLContext* gc) { ms(gc).ops.push(gc); }
void popIn(GLContext* gc) { ms(gc).ops.pop(gc); }

// Builds the rotation about the normalised axis as a column-stored matrix and multiplies the
// current matrix by it. For 90 degrees about (0, 0, 1), s is 1 and c is 0: element 1 becomes 1,
// element 4 becomes -1 and element 10 is 1, so the x axis turns onto y.
void rotateIn(GLContext* gc, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  float s, c;
  // Degrees become radians in float, and only the product is widened: 90 gives about 1.5708.
  __glSinCosToFloat(static_cast<double>(angle * 0.0174532924f), &s, &c);
  float u[3] = {x, y, z};
  __glNormalizeVector(u, u);
  const float t = 1.0f - c;
  // The nine terms three at a time, lane by lane the scalar operations in
  // their order: U = (ux, uy, uz), the diagonal uu + (1 - uu)c, the products
  // (xy, yz, zx)t and (uz, ux, uy)s, their sums (elements 1, 6, 8) and
  // differences (elements 4, 9, 2). The last row and column are those of the
  // identity.
  const __m128 zero = _mm_setzero_ps();
  // The fourth lane reaches no column, so it repeats uz rather than take a
  // zero of its own.
  const __m128 uv = _mm_setr_ps(u[0], u[1], u[2], u[2]);
  const __m128 sq = _mm_mul_ps(uv, uv);
  const __m128 diag = _mm_add_ps(sq, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), sq), _mm_set1_ps(c)));
  // The axis rotated by one lane, (uy, uz, ux), which pairs with (ux, uy, uz) to form the products
  // xy, yz and zx in a single multiplication.
  const __m128 next = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 2, 1));
  // The axis rotated the other way, (uz, ux, uy): lane by lane, the component missing from each
  // product.
  const __m128 prev = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 p = _mm_mul_ps(_mm_mul_ps(uv, next), _mm_set1_ps(t));
  const __m128 q = _mm_mul_ps(prev, _mm_set1_ps(s));
  const __m128 plus = _mm_add_ps(p, q), minus = _mm_sub_ps(p, q);
  // Each column from two pairs: (a, b, c, 0) = shuffle((a, a, b, b), (c, c, 0, 0)).
  auto column = [&](__m128 ab, __m128 cz) { return _mm_shuffle_ps(ab, cz, _MM_SHUFFLE(2, 0, 2, 0)); };
  GLMatrixValue f;
  _mm_storeu_ps(f.m, column(_mm_shuffle_ps(diag, plus, _MM_SHUFFLE(0, 0, 0, 0)),
                            _mm_shuffle_ps(minus, zero, _MM_SHUFFLE(0, 0, 2, 2))));
  _mm_storeu_ps(f.m + 4, column(_mm_shuffle_ps(minus, diag, _MM_SHUFFLE(1, 1, 0, 0)),
                                _mm_shuffle_ps(plus, zero, _MM_SHUFFLE(0, 0, 1, 1))));
  _mm_storeu_ps(f.m + 8, column(_mm_shuffle_ps(plus, minus, _MM_SHUFFLE(1, 1, 2, 2)),
                                _mm_shuffle_ps(diag, zero, _MM_SHUFFLE(0, 0, 2, 2))));
  _mm_storeu_ps(f.m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
  // x and y both +0 or -0: no bit but the signs set.
  const bool planar = ((std::bit_cast<uint32_t>(x) | std::bit_cast<uint32_t>(y)) << 1) == 0;
  // A rotation about the z axis mixes only x and y, which earns the narrower class. The test uses
  // the caller's x and y, so an axis such as (0, 0, 5) qualifies without regard to the
  // normalisation.
  f.matrixClass = planar ? kGLMatrixPlanarAffine : kGLMatrixAffine;
  multiplyCurrent(gc, f);
}

// Scales the first three columns in place, the same as multiplying by a diagonal matrix on the
// right. In modelview mode the function runs twice, on the matrix and on the combined product, so
// it must depend on nothing but its argument and s.
void scaleIn(GLContext* gc, GLfloat x, GLfloat y, GLfloat z) {
  const float s[3] = {x, y, z};
  changeCurrent(gc, [&](GLMatrixValue* m) { __glScaleMatrixInPlace(gc, m, s); });
}

// Only the fourth column changes, so no full product is needed. On an identity, (1, 2, 3) leaves
// 1, 2, 3 and 1 in elements 12 to 15. As in scaleIn, the function may run on two matrices.
void translateIn(GLContext* gc, GLfloat x, GLfloat y, GLfloat z) {
  const float t[3] = {x, y, z};
  changeCurrent(gc, [&](GLMatrixValue* m) { __glTranslateMatrixInPlace(gc, m, t); });
}

}  // namespace

void __glim_LoadIdentity() { runCommand<loadIdentityIn>(__glCurrentContext()); }
void __glim_PushMatrix() { runCommand<pushIn>(__glCurrentContext()); }
void __glim_PopMatrix() { runCommand<popIn>(__glCurrentContext()); }

// The conversion runs as the argument of loadValue, before the preamble, so m must point to
// sixteen readable values even when the command then does nothing.
void __glim_LoadMatrixf(const GLfloat* m) { loadValue(valueFromFloats(m, false)); }
void __glim_LoadMatrixd(const GLdouble* m) { loadValue(valueFromDoubles(m, false)); }
void __glim_LoadTransposeMatrixf(const GLfloat* m) { loadValue(valueFromFloats(m, true)); }
void __glim_LoadTransposeMatrixd(const GLdouble* m) { loadValue(valueFromDoubles(m, true)); }
void __glim_MultMatrixf(const GLfloat* m) { multValue(valueFromFloats(m, false)); }
void __glim_MultMatrixd(const GLdouble* m) { multValue(valueFromDoubles(m, false)); }
void __glim_MultTransposeMatrixf(const GLfloat* m) { multValue(valueFromFloats(m, true)); }
void __glim_MultTransposeMatrixd(const GLdouble* m) { multValue(valueFromDoubles(m, true)); }

void __glim_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  runCommand<rotateIn>(__glCurrentContext(), angle, x, y, z);
}

// The arguments are rounded to float before any arithmetic, so this gives exactly the result of
// the float command.
void __glim_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  __glim_Rotatef(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(z));
}

void __glim_Scalef(GLfloat x, GLfloat y, GLfloat z) {
  runCommand<scaleIn>(__glCurrentContext(), x, y, z);
}

void __glim_Scaled(GLdouble x, GLdouble y, GLdouble z) {
  __glim_Scalef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void __glim_Translatef(GLfloat x, GLfloat y, GLfloat z) {
  runCommand<translateIn>(__glCurrentContext(), x, y, z);
}

void __glim_Translated(GLdouble x, GLdouble y, GLdouble z) {
  __glim_Translatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void __glim_Frustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                    GLdouble zFar) {
  GLContext* gc = enterBeforeChecks();
  if (!gc) return;
  if (zNear <= 0.0 || zFar <= 0.0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The differences are rounded to float before the zero test. Planes that differ by less than a
  // float can hold, such as 1e-50, are therefore rejected too, and the divisions below never have
  // a zero divisor.
  const float dx = static_cast<float>(right - left);
  const float dy = static_cast<float>(top - bottom);
  const float dz = static_cast<float>(zFar - zNear);
  if (dy == 0.0f || dz == 0.0f || dx == 0.0f) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Comes after the last check, so an invalid call does not draw the held geometry.
  __glFlushHeldGeometry(gc);
  const double ddx = dx, ddy = dy, ddz = dz;
  // Listed column by column. With left and bottom -1, right and top 1, zNear 1 and zFar 3, the
  // diagonal starts 1, 1, -2 and element 14 is -3. A point at z = -1 gets depth -1 with w 1, and
  // one at z = -3 gets 3 with w 3, so the near and far planes map to -1 and 1. The -1 in the
  // bottom row is why the class must be general.
  const GLMatrixValue f = {{static_cast<float>(2.0 * zNear / ddx), 0.0f, 0.0f, 0.0f,  //
                            0.0f, static_cast<float>(2.0 * zNear / ddy), 0.0f, 0.0f,  //
                            static_cast<float>((right + left) / ddx),
                            static_cast<float>((top + bottom) / ddy),
                            static_cast<float>(-(zFar + zNear) / ddz), -1.0f,  //
                            0.0f, 0.0f, static_cast<float>((-2.0 * zNear) * zFar / ddz), 0.0f},
                           kGLMatrixGeneral};
  multiplyCurrent(gc, f);
}

void __glim_Ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                  GLdouble zFar) {
  GLContext* gc = enterBeforeChecks();
  if (!gc) return;
  // The differences stay in double here, unlike in Frustum, and the signs of zNear and zFar are
  // not restricted; only an empty extent is an error.
  const double dy = top - bottom, dz = zFar - zNear, dx = right - left;
  if (dy == 0.0 || dz == 0.0 || dx == 0.0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  const int32_t* vp = gc->state.viewport.viewport;
  // True when one unit is one pixel of the viewport, with the origin at its corner and z = 0
  // within the depth range: for a 640 by 480 viewport, the call (0, 640, 0, 480, -1, 1). The
  // comparison is exact, so 639.5 falls back to the axis-aligned class.
  const bool window = left == 0.0 && bottom == 0.0 && right == static_cast<double>(vp[2]) &&
                      top == static_cast<double>(vp[3]) && zNear <= 0.0 && zFar >= 0.0;
  // For that 640-wide example, element 0 is 2 / 640 = 0.003125 and element 12 is -1, so x = 0 maps
  // to -1 and x = 640 to 1.
  const GLMatrixValue f = {{static_cast<float>(2.0 / dx), 0.0f, 0.0f, 0.0f,  //
                            0.0f, static_cast<float>(2.0 / dy), 0.0f, 0.0f,  //
                            0.0f, 0.0f, static_cast<float>(-2.0 / dz), 0.0f,  //
                            static_cast<float>(-(right + left) / dx),
                            static_cast<float>(-(top + bottom) / dy),
                            static_cast<float>(-(zFar + zNear) / dz), 1.0f},
                           window ? kGLMatrixWindowOrtho : kGLMatrixAxisAligned};
  multiplyCurrent(gc, f);
}

// ---- exec dispatchers and API variants ----

#define QM_MATRIX_DISPATCH(Name, Params, Args)   \
  void __glimES1_##Name Params { __glim_##Name Args; } \
  void __glexec_##Name Params {                  \
    GLContext* gc = __glCurrentContext();            \
    if (!gc) return;                             \
    if (gc->apiKind == kGLApiES1)                \
      __glimES1_##Name Args;                     \
    else if (gc->apiKind == kGLApiDesktop || gc->apiKind == kGLApiES2) \
      __glim_##Name Args;                        \
  }

// Every API kind runs the one body: the dispatcher tests the kind and runs
// it on the context it fetched.
#define QM_MATRIX_DISPATCH_IN(Name, In, Params, Args, InArgs) \
  void __glimES1_##Name Params { __glim_##Name Args; }         \
  void __glexec_##Name Params {                              \
    GLContext* gc = __glCurrentContext();                    \
    if (!gc || gc->apiKind > kGLApiES2) return;              \
    runCommand<In> InArgs;                                   \
  }

// MatrixMode and the two matrix-array commands use the plain form, whose body fetches the context
// again for itself. The others have a body that takes the context and use the form that hands it
// over. Both do nothing without a context.
QM_MATRIX_DISPATCH(MatrixMode, (GLenum mode), (mode))
QM_MATRIX_DISPATCH_IN(LoadIdentity, loadIdentityIn, (), (), (gc))
QM_MATRIX_DISPATCH_IN(PushMatrix, pushIn, (), (), (gc))
QM_MATRIX_DISPATCH_IN(PopMatrix, popIn, (), (), (gc))
QM_MATRIX_DISPATCH(LoadMatrixf, (const GLfloat* m), (m))
QM_MATRIX_DISPATCH(MultMatrixf, (const GLfloat* m), (m))
QM_MATRIX_DISPATCH_IN(Rotatef, rotateIn, (GLfloat a, GLfloat x, GLfloat y, GLfloat z),
                      (a, x, y, z), (gc, a, x, y, z))
QM_MATRIX_DISPATCH_IN(Scalef, scaleIn, (GLfloat x, GLfloat y, GLfloat z), (x, y, z),
                      (gc, x, y, z))
QM_MATRIX_DISPATCH_IN(Translatef, translateIn, (GLfloat x, GLfloat y, GLfloat z), (x, y, z),
                      (gc, x, y, z))

#undef QM_MATRIX_DISPATCH
#undef QM_MATRIX_DISPATCH_IN

// ---- GL ES 1 forms ----

void __glimES1_Frustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  // Float to double is exact, so the checks and arithmetic see the caller's values unchanged.
  __glim_Frustum(l, r, b, t, n, f);
}

void __glimES1_Orthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  __glim_Ortho(l, r, b, t, n, f);
}

void __glimES1_Frustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  // GLfixed is 16.16 fixed point in OpenGL ES: 65536 stands for 1.0 and 98304 for 1.5.
  __glimES1_Frustumf(__glFixedToFloat(l), __glFixedToFloat(r), __glFixedToFloat(b), __glFixedToFloat(t),
                     __glFixedToFloat(n), __glFixedToFloat(f));
}

void __glimES1_Orthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  __glimES1_Orthof(__glFixedToFloat(l), __glFixedToFloat(r), __glFixedToFloat(b), __glFixedToFloat(t),
                   __glFixedToFloat(n), __glFixedToFloat(f));
}

// The angle is in degrees as well, so a quarter turn arrives as 90 * 65536 = 5898240.
void __glimES1_Rotatex(GLfixed a, GLfixed x, GLfixed y, GLfixed z) {
  __glimES1_Rotatef(__glFixedToFloat(a), __glFixedToFloat(x), __glFixedToFloat(y), __glFixedToFloat(z));
}

void __glimES1_Scalex(GLfixed x, GLfixed y, GLfixed z) {
  __glimES1_Scalef(__glFixedToFloat(x), __glFixedToFloat(y), __glFixedToFloat(z));
}

void __glimES1_Translatex(GLfixed x, GLfixed y, GLfixed z) {
  __glimES1_Translatef(__glFixedToFloat(x), __glFixedToFloat(y), __glFixedToFloat(z));
}

void __glimES1_LoadMatrixx(const GLfixed* m) {
  float v[16];
  // The element order is kept, by column as in the float command; only the number format changes.
  for (int i = 0; i < 16; ++i) v[i] = __glFixedToFloat(m[i]);
  __glimES1_LoadMatrixf(v);
}

void __glimES1_MultMatrixx(const GLfixed* m) {
  float v[16];
  for (int i = 0; i < 16; ++i) v[i] = __glFixedToFloat(m[i]);
  __glimES1_MultMatrixf(v);
}

// Matrix palettes are not supported: these accept anything and do nothing.
void __glimES1_CurrentPaletteMatrixOES(GLuint) {}
void __glimES1_LoadPaletteFromModelViewMatrixOES() {}
void __glimES1_MatrixIndexPointerOES(GLint, GLenum, GLsizei, const void*) {}
void __glimES1_WeightPointerOES(GLint, GLenum, GLsizei, const void*) {}
