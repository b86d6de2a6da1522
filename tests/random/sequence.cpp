// The random call sequence through EGL contexts of every API kind: one test
// per kind, each a bounded count of calls of one seed.
//
// Replay and longer runs (environment variables):
//   QM_RANDOM_SEED=s       the seed (default: a fixed one per kind)
//   QM_RANDOM_SEEDS=n      run n seeds, s, s+1, ... (default 1)
//   QM_RANDOM_CALLS=n      calls per seed (default: defaultCalls of the kind)
//   QM_RANDOM_FIRST=i      first call index (default 0)
//   QM_RANDOM_ONLY=list    only these call indices: "5,17,100-180"
//   QM_RANDOM_VERBOSE=1    print every call as it is made
//   QM_RANDOM_NEGATIVE_INDEX=0  no negative glArrayElement indices
// A failure prints the seed, the call index and the last calls.
#include "sequence.h"

#include <bit>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/immediate.h"
#include "gl_gen/query_table_info.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros itself. Clang answers through __has_feature, tested in a nested #if
// because a compiler without it could not parse the expression.
#define QMR_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QMR_SANITIZER 1
#endif
#endif
#ifdef QMR_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace qmrandom {

using qmtest::EglApi;

namespace {

// Calls per kind in CI: each kind stays under a minute in the sanitizer build
// on a two-core machine (the ES kinds cost several times more per call than
// the desktop ones). Longer runs set QM_RANDOM_CALLS.
uint64_t defaultCalls(EglApi api) {
  switch (api) {
    case EglApi::Compat: return 500000;
    case EglApi::Core32: return 500000;
    case EglApi::ES1: return 200000;
    case EglApi::ES2:
    case EglApi::ES3: return 300000;
  }
  return 300000;
}
// createAndBind destroys a context before it would exceed this number.
constexpr int kMaxContexts = 4;
constexpr int kRingSize = 40;
// Includes the terminating NUL, so the text of a call is cut at 239 characters.
constexpr size_t kTextBytes = 240;

// Used as a hash: the first draw of a generator started from x.
uint64_t mix(uint64_t x) {
  Rng r{x};
  return r.next();
}

// Base 0 lets the value be decimal, 0x hex or octal with a leading 0, so "010" is 8. An unset or
// empty variable gives the fallback, text without a number gives 0.
uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = getenv(name);
  return v && *v ? strtoull(v, nullptr, 0) : fallback;
}

// ES3 falls to the default and shares the rows of ES2, as it shares the name in kindName.
uint8_t kindBit(EglApi api) {
  switch (api) {
    case EglApi::Compat: return kCompat;
    case EglApi::Core32: return kCore;
    case EglApi::ES1: return kES1;
    default: return kES2;
  }
}

const char* kindName(EglApi api) {
  switch (api) {
    case EglApi::Compat: return "compat";
    case EglApi::Core32: return "core32";
    case EglApi::ES1: return "es1";
    default: return "es2";
  }
}

}  // namespace

// Owns the contexts and makes the calls of one seed. start() must succeed before run(), since rows
// and checks work on the current context. closeAll() may run before the destructor repeats it: the
// second pass finds no contexts and just releases again.
class Runner {
 public:
  // gc stays null until bind() first makes the context current. The kept buffers are malloc'd and
  // belong to the context: destroy() frees them.
  struct Context {
    EGLContext egl = EGL_NO_CONTEXT;
    EglApi api = EglApi::Compat;
    GLContext* gc = nullptr;  // known once it was current
    ContextData data;
    std::vector<void*> kept;
  };

  // rows_ holds pointers into the tables behind the spans of allRows(), so those tables must
  // outlive the runner.
  Runner(EglApi primary, uint64_t seed) : primary_(primary), seed_(seed) {
    for (auto rows : allRows())
      for (const Row& r : rows) rows_.push_back(&r);
    // procs_ runs parallel to rows_: index i means the same row in both. Rows whose names do not
    // begin with "gl" keep a null pointer.
    procs_.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i]->name[0] == 'g' && rows_[i]->name[1] == 'l')
        procs_[i] = reinterpret_cast<void*>(eglGetProcAddress(rows_[i]->name));
      // Builds running totals for the weighted draw. Weights 3, 5, 2 give totals 3, 8, 10; a draw
      // of 3 lands on the second row, the first whose total exceeds it.
      if (rows_[i]->kinds & kindBit(primary)) {
        total_ += rows_[i]->weight;
        cumulative_.push_back({total_, i});
      }
    }
    verbose_ = envNumber("QM_RANDOM_VERBOSE", 0) != 0;
    negativeIndex_ = envNumber("QM_RANDOM_NEGATIVE_INDEX", 1) != 0;
  }

  ~Runner() { closeAll(); }

  // Runs call `index`; false once the sequence must stop.
  bool run(uint64_t index) {
    index_ = index;
    // The generator depends on the seed and index alone, not on what earlier calls drew, so an
    // index run by itself through QM_RANDOM_ONLY picks the same row. The driver state it meets can
    // still differ.
    Rng r{mix(seed_ ^ mix(index + 0x5EEDull))};
    size_t which;
    // This branch ignores weights and kind masks, so a context also gets commands that its API
    // kind does not list.
    if (r.chance(4)) {
      which = r.below(uint32_t(rows_.size()));  // any row, on any kind
    } else {
      const uint32_t w = r.below(total_);
      size_t lo = 0, hi = cumulative_.size() - 1;
      // Binary search for the first total above w. The totals ascend and w is below the last one,
      // so lo ends on a valid entry.
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (cumulative_[mid].first > w) hi = mid; else lo = mid + 1;
      }
      which = cumulative_[lo].second;
    }
    // The slot is claimed and its old text cleared before the call is made. The call writes its
    // text straight into the ring, so a crash inside it can still report it.
    Slot& slot = ring_[ringNext_++ % kRingSize];
    slot.index = index;
    slot.text[0] = 0;
    {
      // The inner scope ends the Call, which frees its scratch buffers, before the invariants are
      // checked.
      Call c(*this, r, rows_[which], procs_[which], slot.text, kTextBytes);
      rows_[which]->run(c);
    }
    if (verbose_) fprintf(stderr, "[%llu] %s\n", static_cast<unsigned long long>(index), slot.text);
    if (const char* problem = checkInvariants()) {
      ADD_FAILURE() << problem << "\n" << immState() << report();
      return false;
    }
    // Catches failures recorded while the row ran, such as a failed bind(), and adds the call
    // history to them.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << report();
      return false;
    }
    return true;
  }

  std::string report() const {
    std::string s = "seed " + std::to_string(seed_) + " (" + kindName(primary_) + "), call " +
                    std::to_string(index_) + "; the last calls:\n";
    // Prints oldest first. After 45 calls n is 40 and k runs from 5 to 44, reading slots 5 to 39
    // and then 0 to 4.
    const uint64_t n = ringNext_ < kRingSize ? ringNext_ : kRingSize;
    for (uint64_t k = ringNext_ - n; k < ringNext_; ++k) {
      const Slot& slot = ring_[k % kRingSize];
      s += "  [" + std::to_string(slot.index) + "] " + slot.text + "\n";
    }
    s += "replay: QM_RANDOM_SEED=" + std::to_string(seed_) + " QM_RANDOM_ONLY=<indices> --gtest_filter=*" +
         kindName(primary_) + "*\n";
    return s;
  }

  // The immediate-mode bookkeeping of the current context, for a failure.
  std::string immState() const {
    GLContext* gc = qmtest::eglCurrentGLContext();
    if (!gc) return "";
    const GLImmediateState& im = gc->imm;
    char line[256];
    // Positions are printed as float offsets from immVertexBase, with -1 for a pointer that is
    // null.
    snprintf(line, sizeof line,
             "beginEnd %u fixed %u stride %u format 0x%llx layout 0x%llx pending 0x%llx active 0x%x present 0x%x "
             "write +%td prim %td first %u\n",
             gc->beginEndState, im.immLayoutFixed, im.immStride, (unsigned long long)im.immBatchFormat,
             (unsigned long long)im.immLayoutBits, (unsigned long long)im.immPendingBits, im.immActiveMask,
             im.immPresentMask, im.immWritePtr - im.immVertexBase,
             im.immPrimStart ? im.immPrimStart - im.immVertexBase : -1, im.immPrimFirst);
    std::string s = line;
    for (uint32_t a = 0; a < kGLAttribCount; ++a) {
      const ImmAttribSlot& sl = im.immSlots[a];
      if (!sl.firstSlot && !sl.count) continue;
      snprintf(line, sizeof line, "  slot %u: offset %u size %u count %u first %td last %td\n", a, sl.offset, sl.size,
               sl.count, sl.firstSlot ? sl.firstSlot - im.immVertexBase : -1,
               sl.lastSlot ? sl.lastSlot - im.immVertexBase : -1);
      s += line;
    }
    return s;
  }

  // ---- contexts ----

  bool start() {
    Context c;
    if (!create(primary_, EGL_NO_CONTEXT, c)) return false;
    contexts_.push_back(std::move(c));
    return bind(0);
  }

  // Does not make the context current or add it to contexts_. On failure out.egl is
  // EGL_NO_CONTEXT, so callers can try again with the same object.
  bool create(EglApi api, EGLContext share, Context& out) {
    out.egl = qmtest::eglCreate(api, share);
    out.api = api;
    return out.egl != EGL_NO_CONTEXT;
  }

  // On an eglMakeCurrent failure current_ keeps its old value; each failure path here also records
  // a test failure, which ends the sequence in run().
  bool bind(int i) {
    EGLDisplay dpy = qmtest::eglDisplay().dpy;
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, contexts_[i].egl)) {
      ADD_FAILURE() << "eglMakeCurrent failed: 0x" << std::hex << eglGetError();
      return false;
    }
    current_ = i;
    GLContext* gc = qmtest::eglCurrentGLContext();
    if (!gc) {
      ADD_FAILURE() << "no driver context after make-current";
      return false;
    }
    Context& c = contexts_[i];
    // An EGL context must map to the same driver context each time it is bound.
    if (c.gc && c.gc != gc) {
      ADD_FAILURE() << "make-current gave another driver context";
      return false;
    }
    if (!c.gc) {
      c.gc = gc;
      // Gives 1 to 48 vertices, fixed at the first bind. It is derived from the seed and call
      // index rather than drawn from the call's generator, so binding does not shift the later
      // draws of the row.
      c.data.arrayVertices = 1 + int(mix(seed_ ^ index_ ^ 0xA11A) % 48);
    }
    return true;
  }

  // Leaves current_ at -1. A row that releases must bind again before it returns, or
  // checkInvariants() fails the call.
  void release() {
    eglMakeCurrent(qmtest::eglDisplay().dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    current_ = -1;
  }

  // Destroys context i, which is not current, and frees what it was given.
  void destroy(int i) {
    // The context goes first and its buffers after it, so that memory it was given stays allocated
    // while it exists.
    eglDestroyContext(qmtest::eglDisplay().dpy, contexts_[i].egl);
    for (void* p : contexts_[i].kept) free(p);
    contexts_.erase(contexts_.begin() + i);
    // Erasing moves later contexts down by one. With current_ at 2, destroy(0) makes it 1, still
    // the same context.
    if (current_ > i) --current_;
  }

  // Releases first because destroy() needs a context that is not current.
  void closeAll() {
    release();
    while (!contexts_.empty()) destroy(int(contexts_.size()) - 1);
  }

  // Every context comes back usable: out of glBegin/glEnd, errors drained,
  // a state value set and read back.
  void checkUsable() {
    for (int i = 0; i < int(contexts_.size()); ++i) {
      if (!bind(i)) return;
      auto end = reinterpret_cast<void (*)()>(eglGetProcAddress("glEnd"));
      auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
      auto clearColor = reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(
          eglGetProcAddress("glClearColor"));
      auto getFloatv = reinterpret_cast<void (*)(GLenum, GLfloat*)>(eglGetProcAddress("glGetFloatv"));
      // Order matters: glEndList is an error between glBegin and glEnd, so the primitive is closed
      // before the list, and errors are drained after both.
      if (contexts_[i].gc->beginEndState == kGLInsideBeginEnd) end();
      EXPECT_NE(contexts_[i].gc->beginEndState, kGLInsideBeginEnd) << report();
      // A list left open is ended: under GL_COMPILE the check's own calls
      // would be recorded, not run.
      const uint32_t listMode = contexts_[i].gc->list.listMode;
      if (contexts_[i].gc->list.listName != 0)
        reinterpret_cast<void (*)()>(eglGetProcAddress("glEndList"))();
      EXPECT_EQ(contexts_[i].gc->list.listName, 0u) << report();
      // The bound of 8 keeps the loop finite if glGetError goes on returning errors.
      for (int k = 0; k < 8 && getError() != GL_NO_ERROR; ++k) {
      }
      // These values are exact in binary floating point, so the read-back can be compared for
      // equality.
      clearColor(0.25f, 0.5f, 0.75f, 1.0f);
      std::vector<GLfloat> v(4);
      getFloatv(GL_COLOR_CLEAR_VALUE, v.data());
      EXPECT_EQ(v[0], 0.25f) << "context " << i << " (" << kindName(contexts_[i].api) << "), list mode 0x"
                             << std::hex << listMode << std::dec << "\n"
                             << report();
      EXPECT_EQ(v[2], 0.75f);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    }
  }

  // ---- what the context operations rows do ----

  void releaseAndRebind() {
    // Saved first, because release() resets current_.
    const int i = current_;
    release();
    bind(i);
  }

  // With a single context there is nothing to switch to, so one is created instead.
  void switchTo(Rng& r) {
    if (contexts_.size() < 2) {
      createAndBind(r);
      return;
    }
    // Draws among the other contexts. With 4 contexts and current_ at 1, the draw gives 0, 1 or 2,
    // which becomes 0, 2 or 3.
    int i = int(r.below(uint32_t(contexts_.size()) - 1));
    if (i >= current_) ++i;
    // Sometimes passes through having no context, instead of going directly from one to the other.
    // The target i is already chosen, so losing current_ does no harm.
    if (r.chance(30)) release();
    bind(i);
  }

  EglApi randomKind(Rng& r) {
    static constexpr EglApi kinds[] = {EglApi::Compat, EglApi::Core32, EglApi::ES1, EglApi::ES2};
    // The second draw covers the primary kind too, so it comes up more often than the first chance
    // alone gives.
    return r.chance(60) ? primary_ : kinds[r.below(4)];
  }

  void createAndBind(Rng& r) {
    // At the limit a context other than the current one makes room. This comes before the share
    // context is chosen, so the handle taken below belongs to a live context.
    if (int(contexts_.size()) >= kMaxContexts) {
      int i = int(r.below(uint32_t(contexts_.size()) - 1));
      if (i >= current_) ++i;
      destroy(i);
    }
    Context c;
    const EglApi api = randomKind(r);
    EGLContext share = EGL_NO_CONTEXT;
    if (r.chance(40)) share = contexts_[r.below(uint32_t(contexts_.size()))].egl;
    // The share context may be of another API kind and be refused, so a second try goes without
    // sharing. Failure of both tries is an error.
    if (!create(api, share, c) && !create(api, EGL_NO_CONTEXT, c)) {
      ADD_FAILURE() << "eglCreateContext failed: 0x" << std::hex << eglGetError();
      return;
    }
    contexts_.push_back(std::move(c));
    // Otherwise the old context stays current and the new one waits, its gc still null, until a
    // later switch binds it.
    if (r.chance(75)) bind(int(contexts_.size()) - 1);
  }

  // The kind and share handle are read before destroy(), which erases entry i and shifts those
  // after it.
  void destroyAndRecreate(Rng& r) {
    const int i = int(r.below(uint32_t(contexts_.size())));
    const EglApi api = contexts_[i].api;
    const bool wasCurrent = i == current_;
    EGLContext share = EGL_NO_CONTEXT;
    // The next entry, wrapping at the end, is a different context from i whenever there are at
    // least two.
    if (contexts_.size() > 1 && r.chance(50)) share = contexts_[(i + 1) % contexts_.size()].egl;
    if (wasCurrent) release();
    const int keepCurrent = current_;
    destroy(i);
    Context c;
    if (!create(api, share, c) && !create(api, EGL_NO_CONTEXT, c)) {
      ADD_FAILURE() << "eglCreateContext failed: 0x" << std::hex << eglGetError();
      return;
    }
    contexts_.push_back(std::move(c));
    // Replacing a context that was not current leaves the current one bound.
    if (wasCurrent || keepCurrent < 0)
      bind(int(contexts_.size()) - 1);
  }

  // Needs current_ to be 0 or more. The reference does not survive adding or destroying a context,
  // so fetch it again after either.
  Context& current() { return contexts_[current_]; }
  bool negativeIndex() const { return negativeIndex_; }

 private:
  struct Slot {
    uint64_t index = 0;
    char text[kTextBytes] = {};
  };

  // The immediate-mode buffer of the current context keeps its invariants;
  // the pending error is a GL error code.
  const char* checkInvariants() {
    if (current_ < 0) return "no context current after the call";
    GLContext* gc = qmtest::eglCurrentGLContext();
    if (gc != contexts_[current_].gc) return "the current driver context changed behind the test";
    // Reads the field directly: glGetError would clear the error and change what later calls see.
    switch (gc->errorCode) {
      case GL_NO_ERROR: case GL_INVALID_ENUM: case GL_INVALID_VALUE: case GL_INVALID_OPERATION:
      case GL_STACK_OVERFLOW: case GL_STACK_UNDERFLOW: case GL_OUT_OF_MEMORY:
      case GL_INVALID_FRAMEBUFFER_OPERATION: case GL_TABLE_TOO_LARGE:
        break;
      default:
        return "the pending error is no GL error code";
    }
    const GLImmediateState& im = gc->imm;
    if (!im.immVertexBase) return nullptr;  // no storage attached
    // One past the last word. The write position may equal it, which means a full buffer.
    const float* end = im.immVertexBase + kImmVertexBufferWords;
    if (im.immWritePtr < im.immVertexBase || im.immWritePtr > end)
      return "the immediate-mode write position is outside the vertex buffer";
    const bool inside = gc->beginEndState == kGLInsideBeginEnd;
    if (im.immLayoutFixed && !inside) return "the fixed vertex layout outlives glBegin/glEnd";
    if (!inside) return nullptr;
    if (im.immStride > kImmVertexBufferWords) return "the vertex stride is larger than the buffer";
    // The layout of the open batch: its format, or the fixed layout (kept
    // in immLayoutBits, which outside a fixed layout holds the layout saved
    // across a flush).
    uint32_t layout = im.immLayoutFixed ? im.immActiveMask | 1u : 0u;
    // Visits the set bits from the lowest up: bits &= bits - 1 clears the lowest one, so 0b1100
    // becomes 0b1000 and then 0. Each layout bit is turned into the bit of its attribute.
    for (uint64_t bits = im.immLayoutFixed ? im.immLayoutBits : im.immBatchFormat; bits; bits &= bits - 1)
      layout |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
    // The edge flag is left out, so its slot is not checked below.
    layout &= kImmLayoutAttribs & ~__glAttribBit(kGLAttribEdgeFlag);
    const uint32_t vertices = im.immSlots[kGLAttribPosition].count;
    // While the first vertex of a batch is built the stride is not known yet.
    const uint64_t positionBits = __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
                                  __glImmBit(kImmBitPosition4);
    // True while a format without a position component is being collected; the offset test below
    // is then skipped.
    const bool building = !im.immLayoutFixed && !(im.immBatchFormat & positionBits);
    for (uint32_t bits = layout; bits; bits &= bits - 1) {
      const ImmAttribSlot& s = im.immSlots[std::countr_zero(bits)];
      if (!s.firstSlot || !s.lastSlot) return "a slot pointer is null while its attribute is in the layout";
      // Offsets, sizes and stride count floats: a slot at offset 3 of size 4 needs a stride of at
      // least 7.
      if (!building && s.offset + s.size > im.immStride) return "a slot lies outside the vertex stride";
      // Before the batch's first vertex of an attribute its last slot sits one
      // stride before the first (the next store advances it).
      if (s.firstSlot < im.immVertexBase || s.lastSlot + im.immStride < im.immVertexBase || s.lastSlot + s.size > end)
        return "a slot lies outside the vertex buffer";
    }
    // Multiplied as size_t so that a large count does not wrap in 32 bits and pass.
    if (size_t(vertices) * im.immStride > kImmVertexBufferWords)
      return "the vertices of the batch overrun the vertex buffer";
    return nullptr;
  }

  EglApi primary_;
  uint64_t seed_;
  uint64_t index_ = 0;
  std::vector<const Row*> rows_;
  std::vector<void*> procs_;
  // Running weight total and index into rows_, for the rows of the primary kind only.
  std::vector<std::pair<uint32_t, size_t>> cumulative_;
  uint32_t total_ = 0;
  std::vector<Context> contexts_;
  // Index into contexts_, or -1 when none is current.
  int current_ = -1;
  Slot ring_[kRingSize];
  // Counts calls without wrapping; its remainder by kRingSize is the slot.
  uint64_t ringNext_ = 0;
  bool verbose_ = false;
  bool negativeIndex_ = false;
};

// ---- Call ----

Call::Call(Runner& runner, Rng rng, const Row* row, void* fn, char* text, size_t cap)
    : r(rng), runner(runner), row(row), fn_(fn), text_(text), cap_(cap) {}

// Scratch buffers last until the row has returned, so the driver must not be left holding a
// pointer to one.
Call::~Call() {
  for (int i = 0; i < scratchCount_; ++i) free(scratch_[i]);
}

// Of 100 draws, 88 give a listed value, 7 one shifted by a small offset (possibly 0), 3 a value
// below 0x10000 and 2 any 32-bit value. An empty list gives 0.
GLenum Call::pick(Enums valid) {
  const uint32_t k = r.below(100);
  const GLenum v = valid.size() ? valid.begin()[r.below(uint32_t(valid.size()))] : 0;
  if (k < 88 || !valid.size()) return k < 97 || !valid.size() ? v : GLenum(r.next());
  if (k < 95) return v + GLenum(r.range(-2, 2));
  if (k < 98) return GLenum(r.below(0x10000));
  return GLenum(r.next());
}

// Of 40 draws, 34 lie within 0 to max, 3 are small negatives, 1 is INT32_MIN and 2 are at or near
// INT32_MAX.
GLint Call::count(GLint max) {
  const uint32_t k = r.below(40);
  if (k < 34) return r.range(0, max);
  if (k < 37) return -r.range(1, 3);
  if (k == 37) return INT32_MIN;
  return INT32_MAX - r.range(0, 3);
}

// Takes one draw per byte, so the byte count decides where the generator stands for the arguments
// that follow.
void Call::fillBytes(void* p, size_t bytes) {
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < bytes; ++i) b[i] = uint8_t(r.next());
}

void* Call::scratch(size_t bytes) {
  void* p = malloc(bytes);
  // A fixed fill makes bytes that nobody writes the same in every run, which keeps replays
  // repeatable.
  memset(p, 0xA5, bytes);
  // Buffers past the eighth go to the current context and live until it is destroyed.
  if (scratchCount_ < 8)
    scratch_[scratchCount_++] = p;
  else
    runner.current().kept.push_back(p);  // rare: a call with many buffers
  return p;
}

// For memory the driver may read after the call returns, such as client arrays. It needs a current
// context to own it.
void* Call::kept(size_t bytes) {
  void* p = malloc(bytes);
  memset(p, 0xA5, bytes);
  runner.current().kept.push_back(p);
  return p;
}

// Looked up at each use, so after a context operation it gives the context that is current then.
GLContext* Call::gc() const { return runner.current().gc; }
ContextData& Call::ctx() const { return runner.current().data; }

void Call::put(const char* fmt, ...) {
  if (len_ + 1 >= cap_) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text_ + len_, cap_ - len_, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what fit. With cap_ 240, len_ 230 and a result of
  // 30, len_ stops at 239, on the NUL.
  if (n > 0) len_ = len_ + size_t(n) < cap_ ? len_ + size_t(n) : cap_ - 1;
}

// Writes the row's name first if the text is still empty, then a space and the note.
void Call::note(const char* fmt, ...) {
  if (len_ == 0) put("%s", row->name);
  if (len_ + 2 >= cap_) return;
  text_[len_++] = ' ';
  text_[len_] = 0;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text_ + len_, cap_ - len_, fmt, ap);
  va_end(ap);
  if (n > 0) len_ = len_ + size_t(n) < cap_ ? len_ + size_t(n) : cap_ - 1;
}

bool negativeArrayIndices(const Call& c) { return c.runner.negativeIndex(); }

// In these four functions the note comes before the operation, so a crash inside it is already
// described in the report.
void releaseAndRebind(Call& c) {
  c.note("(none), then (same)");
  c.runner.releaseAndRebind();
}
void switchContext(Call& c) {
  c.note("(another)");
  // c.r continues the call's own stream, so the choice of context replays with the index.
  c.runner.switchTo(c.r);
}
void createContext(Call& c) {
  c.note("(random kind, maybe shared)");
  c.runner.createAndBind(c.r);
}
void destroyAndRecreate(Call& c) {
  c.note("(random), then eglCreateContext (same kind)");
  c.runner.destroyAndRecreate(c.r);
}

// ---- tables the generators size buffers by ----

size_t arrayElementBytes(GLint size, GLenum type) {
  size_t t = 0;
  switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: t = 1; break;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: t = 2; break;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: case GL_FIXED: t = 4; break;
    case GL_DOUBLE: t = 8; break;
    case GL_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_2_10_10_10_REV:
      // Packed types hold all four components in one 4-byte word, so the size is not multiplied; a
      // size of 3 gives 0.
      return size == 4 || size == GL_BGRA ? 4 : 0;
    default: return 0;
  }
  // GL_BGRA is an enum standing in for a size of 4, so it is handled before the range test. For
  // example, GL_BGRA with GL_UNSIGNED_BYTE is 4 bytes, and size 3 with GL_SHORT is 6.
  if (size == GL_BGRA) return 4 * t;
  return size >= 1 && size <= 4 ? size_t(size) * t : 0;
}

// Values per control point of an evaluator map; 0 marks a target that is not one of these.
int mapComponents(GLenum target) {
  switch (target) {
    case GL_MAP1_INDEX: case GL_MAP2_INDEX:
    case GL_MAP1_TEXTURE_COORD_1: case GL_MAP2_TEXTURE_COORD_1: return 1;
    case GL_MAP1_TEXTURE_COORD_2: case GL_MAP2_TEXTURE_COORD_2: return 2;
    case GL_MAP1_VERTEX_3: case GL_MAP2_VERTEX_3: case GL_MAP1_NORMAL: case GL_MAP2_NORMAL:
    case GL_MAP1_TEXTURE_COORD_3: case GL_MAP2_TEXTURE_COORD_3: return 3;
    case GL_MAP1_VERTEX_4: case GL_MAP2_VERTEX_4: case GL_MAP1_COLOR_4: case GL_MAP2_COLOR_4:
    case GL_MAP1_TEXTURE_COORD_4: case GL_MAP2_TEXTURE_COORD_4: return 4;
    default: return 0;
  }
}

// A name missing from the table counts as one value, while a listed row without a positive count
// gives 0.
size_t queryCount(GLenum pname) {
  for (const GLQueryRowInfo& row : kGLQueryRowInfo)
    if (row.value == pname) return row.count > 0 ? size_t(row.count) : 0;
  return 1;
}

// Built on first use and kept in a static, so the returned span stays valid after the call.
std::span<const GLenum> queryNames() {
  static const std::vector<GLenum> names = [] {
    std::vector<GLenum> v;
    for (const GLQueryRowInfo& row : kGLQueryRowInfo) v.push_back(row.value);
    return v;
  }();
  return names;
}

std::span<const GLenum> capNames() {
  static const std::vector<GLenum> names = [] {
    std::vector<GLenum> v;
    for (const GLQueryRowInfo& row : kGLQueryRowInfo)
      if (strcmp(row.kind, "cap") == 0) v.push_back(row.value);
    return v;
  }();
  return names;
}

// ---- failure reports outside gtest: sanitizer reports and crashes ----

namespace {

// Signal handlers and death callbacks get no user argument, so they find the runner here. Null
// makes printActive() print nothing.
Runner* gActive = nullptr;

void printActive() {
  if (!gActive) return;
  const std::string s = gActive->report();
  (void)!write(2, "\nrandom call sequence:\n", 23);
  (void)!write(2, s.data(), s.size());
}

#ifndef QMR_SANITIZER
void onCrash(int sig) {
  printActive();
  // Restoring the default action before raising again ends the process with the original signal
  // instead of re-entering this handler.
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

#ifdef QMR_SANITIZER
// GCC links AddressSanitizer and UndefinedBehaviorSanitizer as two runtimes,
// each with its own death callback: register with every loaded one.
int registerDeathCallback(struct dl_phdr_info* info, size_t, void*) {
  // Returning 0 tells dl_iterate_phdr to go on to the next module.
  if (!info->dlpi_name || !strstr(info->dlpi_name, "san")) return 0;
  // RTLD_NOLOAD gives a handle just for a library that is already loaded; dlclose then drops that
  // extra reference.
  if (void* lib = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD)) {
    using Set = void (*)(void (*)());
    if (auto set = reinterpret_cast<Set>(dlsym(lib, "__sanitizer_set_death_callback"))) set(printActive);
    dlclose(lib);
  }
  return 0;
}
#endif

void installReporters() {
#ifdef QMR_SANITIZER
  __sanitizer_set_death_callback(printActive);
  dl_iterate_phdr(registerDeathCallback, nullptr);
#else
  // Installed only without a sanitizer; in a sanitizer build the death callbacks print the report
  // instead.
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(sig, onCrash);
#endif
}

// "5,17,100-180" -> sorted indices.
std::vector<uint64_t> parseOnly(const char* text) {
  std::vector<uint64_t> v;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const uint64_t a = strtoull(p, &end, 0);
    if (end == p) break;
    uint64_t b = a;
    p = end;
    if (*p == '-') {
      b = strtoull(p + 1, &end, 0);
      p = end;
    }
    for (uint64_t i = a; i <= b; ++i) v.push_back(i);
    while (*p == ',' || *p == ' ') ++p;
  }
  return v;
}

class RandomSequence : public ::testing::TestWithParam<EglApi> {
 protected:
  // A fatal assertion here keeps the test body from running, so a machine without the display
  // fails at once.
  void SetUp() override {
    ASSERT_NE(qmtest::eglDisplay().dpy, EGL_NO_DISPLAY) << "no EGL display on the GBM device";
    ASSERT_NE(qmtest::eglDisplay().getContext, nullptr);
  }
};

TEST_P(RandomSequence, CallsKeepTheDriverSound) {
  const EglApi api = GetParam();
  // Default seeds of neighbouring enum values lie 100 apart, so up to 100 seeds per kind do not
  // overlap.
  const uint64_t seed = envNumber("QM_RANDOM_SEED", 20260 + 100 * uint64_t(api));
  const uint64_t seeds = envNumber("QM_RANDOM_SEEDS", 1);
  const uint64_t calls = envNumber("QM_RANDOM_CALLS", defaultCalls(api));
  const uint64_t first = envNumber("QM_RANDOM_FIRST", 0);
  const char* only = getenv("QM_RANDOM_ONLY");
  std::vector<uint64_t> indices;
  if (only && *only) indices = parseOnly(only);
  installReporters();
  for (uint64_t s = seed; s < seed + seeds; ++s) {
    Runner runner(api, s);
    gActive = &runner;
    ASSERT_TRUE(runner.start()) << "no context of this kind";
    bool ok = true;
    // A list of indices takes precedence over QM_RANDOM_FIRST and QM_RANDOM_CALLS. A list that
    // parses to nothing runs the normal range.
    if (!indices.empty()) {
      for (uint64_t i : indices)
        if (!(ok = runner.run(i))) break;
    } else {
      for (uint64_t i = first; i < first + calls; ++i)
        if (!(ok = runner.run(i))) break;
    }
    if (ok) runner.checkUsable();
    // Done while gActive is still set, so a crash during teardown also prints the sequence.
    runner.closeAll();
    gActive = nullptr;
    // HasFailure() also covers failures from checkUsable(), which leave ok true.
    if (!ok || HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomSequence,
                         ::testing::Values(EglApi::Compat, EglApi::Core32, EglApi::ES1, EglApi::ES2),
                         [](const ::testing::TestParamInfo<EglApi>& info) {
                           // The kind's name ends the test name, which is what the --gtest_filter
                           // in the replay line matches.
                           return std::string(kindName(info.param));
                         });

}  // namespace

// The order is part of what a seed means: adding, moving or reweighting rows changes which row a
// seed and index select, so earlier failures may no longer replay.
std::vector<std::span<const Row>> allRows() {
  return {stateRows(),      vertexRows(),      arrayRows(),   objectRows(),          glslProgramRows(),
          glslUniformRows(), glslQueryRows(),  arbProgramRows(), atiRows(), extVertexShaderRows(),
          vdpauRows(), listRows()};
}

}  // namespace qmrandom
