// ARB programs on an in-process context whose device hooks are the test's
// own: names and binding per target (with the local-parameter copy and the
// delete-pending rule of shared tables), environment and local parameters
// with their dirty masks, the plural setters, the program string with its
// error string and position and the lenient capability, the queries, and the
// active-program flags; then the commands' errors and values through the
// loader in a desktop context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/program_arb.h"
#include "gl/validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// ---- the device hooks ----

int gLiveRecords = 0, gCreates = 0, gDeletes = 0, gStrings = 0;
// What stringHook returns: nonzero accepts the text, 0 rejects it. The same value also becomes the
// program's underNativeLimits.
uint32_t gStringResult = 1;
// The position stringHook reports, and prints into its message, when it rejects a text.
int32_t gFailPosition = 7;
// Makes a rejecting stringHook fill the whole error buffer, leaving no room for a NUL.
bool gFullErrorText = false;
// What flagsHook hands out. Tests change it while a context is live.
uint64_t gDeviceFlags = 0;
std::string gLastText;

// Makes a record only when the program has none, so gLiveRecords counts records while gCreates
// counts calls. The record is a single heap char behind a cast pointer: the hooks never look
// inside it, and only its being null or not matters.
uint32_t createHook(GLContext*, GLProgramARB* p) {
  ++gCreates;
  if (!p->hwProgram) {
    p->hwProgram = reinterpret_cast<FfArbProgram*>(new char);
    ++gLiveRecords;
  }
  return 0;
}
// Casts back to char before the delete, to match the new in createHook. Nulling the caller's
// pointer makes a second call harmless: it raises gDeletes but leaves gLiveRecords alone.
uint32_t deleteHook(GLContext*, FfArbProgram** record) {
  ++gDeletes;
  if (*record) {
    delete reinterpret_cast<char*>(*record);
    --gLiveRecords;
    *record = nullptr;
  }
  return 1;
}
// Takes the text as the assembler would, and answers as told.
uint32_t stringHook(GLContext*, GLProgramARB* p) {
  ++gStrings;
  // Copies by length, so gLastText shows exactly the bytes counted by stringLength.
  gLastText.assign(p->string, p->stringLength);
  p->nativeInstructions = 3;
  p->underNativeLimits = gStringResult;
  if (gStringResult) {
    p->errorPosition = -1;
    p->errorString[0] = 0;
  } else {
    // With gFailPosition at 7 the text becomes "Error[1,7]:bad".
    p->errorPosition = gFailPosition;
    if (gFullErrorText)
      std::memset(p->errorString, 'x', sizeof p->errorString);
    else
      std::snprintf(p->errorString, sizeof p->errorString, "Error[1,%d]:bad", gFailPosition);
  }
  return gStringResult;
}
void flagsHook(GLContext*, uint64_t* flags) { *flags = gDeviceFlags; }

// Allocations through the context fail from the n-th on (counted from 1).
int gAllocsLeft = -1;
// A countdown with -1 as "off". Starting from 1, the first call sees 1 and succeeds, the second
// sees 0 and fails, and the counter is then -1, so later calls succeed again.
bool allocFails() { return gAllocsLeft >= 0 && gAllocsLeft-- == 0; }
// Shares its countdown with failingMalloc, so a test counts allocations of both kinds together.
void* failingCalloc(void* c, size_t n, size_t size) {
  return allocFails() ? nullptr : qmctx::countedCalloc(c, n, size);
}
void* failingMalloc(void* c, size_t size) {
  return allocFails() ? nullptr : qmctx::countedMalloc(c, size);
}

// The position in this array is the index t used for the bindings, limits and parameter sets: 0 is
// vertex, 1 is fragment.
constexpr GLenum kTargets[2] = {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB};
// The device flag that relaxes some errors. It reaches the context through gDeviceFlags and
// flagsHook.
constexpr uint64_t kLenient = uint64_t(1) << 42;

// Fixture around one main context, gc. The helpers error, bound, limit, programWord and clearDirty
// work on gc even while another context is current, so a test with a second context must look at
// that one's fields directly.
class ProgramARB : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The failing allocators go in before make(), so the context is created with them, and the
    // countdown is switched off first so that creation itself can't hit it.
    imports_.calloc = failingCalloc;
    imports_.malloc = failingMalloc;
    gAllocsLeft = -1;
    gLiveRecords = gCreates = gDeletes = gStrings = 0;
    gStringResult = 1;
    gFailPosition = 7;
    gFullErrorText = false;
    gDeviceFlags = 0;
    gc = make();
    qmctx::tCurrent = gc;
    // Reads and drops whatever error is set, so each test starts with none.
    error();
  }
  void TearDown() override {
    // Contexts go first, because the two counts can reach 0 only once programs still bound or
    // named have been freed. This makes each test of the fixture a leak check as well.
    for (GLContext* c : contexts) __glDestroyContext(c);
    EXPECT_EQ(gLiveRecords, 0);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Puts the hooks into the new context's own device table and records the context for TearDown to
  // destroy. It does not set tCurrent, which is left to the caller.
  GLContext* make() {
    GLContext* c = create();
    EXPECT_NE(c, nullptr);
    __glDeviceStore<kDevCreateProgramARB>(c->deviceTable, &createHook);
    __glDeviceStore<kDevDeleteProgramARB>(c->deviceTable, &deleteHook);
    __glDeviceStore<kDevProgramStringARB>(c->deviceTable, &stringHook);
    __glDeviceStore<kDevGetDeviceFlags>(c->deviceTable, &flagsHook);
    contexts.push_back(c);
    return c;
  }
  // A second context that shares this one's objects, left current.
  GLContext* sharing() {
    GLContext* other = make();
    __glShareContext(other, gc);
    qmctx::tCurrent = other;
    return other;
  }
  void use(GLContext* c) { qmctx::tCurrent = c; }
  // Reads and clears the error as glGetError would, but straight from gc, so it works whichever
  // context is current.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // The bits the tests expect in this word come in pairs, vertex then fragment: 0x10 and 0x20 for
  // a changed binding or string, 0x40 and 0x80 for environment parameters, 0x100 and 0x200 for
  // local ones.
  uint32_t programWord() const { return gc->state.pendingDirty.words[kGLDirtyProgram]; }
  // Clears the pending words only. The per-parameter dirty masks that dirtyBit reads keep their
  // bits.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  GLProgramARB* bound(uint32_t t) const { return gc->programsARB.bound[t]; }
  int32_t limit(bool env, uint32_t t) const {
    return env ? gc->limits.maxProgramEnvParameters[t] : gc->limits.maxProgramLocalParameters[t];
  }
  // The length comes from strlen, so the closing NUL is not part of what the command receives.
  void load(GLenum target, const char* text) {
    __glim_ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
  }
  // Each word of the mask covers 32 parameters: index 37 is bit 5 of word 1.
  static bool dirtyBit(const GLProgramARBParameters& p, uint32_t i) {
    return (p.dirty[i / 32] >> (i % 32)) & 1;
  }

  GLContext* gc = nullptr;
  std::vector<GLContext*> contexts;
};

// ---- parameters ----

TEST_F(ProgramARB, ParameterSettersCheckInOrderAndStoreBelowTheLimit) {
  // Indexes are given relative to the limit, so the table holds for any limit: -1 is the last
  // valid index and 0 the first invalid one.
  struct Case {
    const char* name;
    bool env;
    uint32_t t;
    GLenum target;
    int32_t indexFromLimit;  // index = limit + this
    bool inside;
    GLenum error;
  };
  // The row with both a bad target and a bad index expects GL_INVALID_ENUM, which fixes the order:
  // the target is checked before the index.
  const Case cases[] = {
      {"env, last index", true, 0, GL_VERTEX_PROGRAM_ARB, -1, false, GL_NO_ERROR},
      {"env, at the limit", true, 0, GL_VERTEX_PROGRAM_ARB, 0, false, GL_INVALID_VALUE},
      {"env fragment, at the limit", true, 1, GL_FRAGMENT_PROGRAM_ARB, 0, false, GL_INVALID_VALUE},
      {"env, bad target", true, 0, GL_TEXTURE_2D, -1, false, GL_INVALID_ENUM},
      {"env, bad target and index", true, 0, GL_TEXTURE_2D, 0, false, GL_INVALID_ENUM},
      {"env, inside Begin/End", true, 0, GL_VERTEX_PROGRAM_ARB, -1, true, GL_INVALID_OPERATION},
      {"local, last index", false, 1, GL_FRAGMENT_PROGRAM_ARB, -1, false, GL_NO_ERROR},
      {"local, at the limit", false, 1, GL_FRAGMENT_PROGRAM_ARB, 0, false, GL_INVALID_VALUE},
      {"local, bad target", false, 1, GL_TEXTURE_2D, -1, false, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the rows with a bad target, t only picks which limit the index is built from.
    const GLuint index = GLuint(limit(c.env, c.t) + c.indexFromLimit);
    // The state is set by hand, without a glBegin, and put back right after the setter so that the
    // queries below run outside the pair.
    gc->beginEndState = c.inside ? kGLInsideBeginEnd : 0;
    const GLdouble v[4] = {1.5, -2, 3, 4};
    if (c.env)
      __glim_ProgramEnvParameter4dvARB(c.target, index, v);
    else
      __glim_ProgramLocalParameter4dvARB(c.target, index, v);
    gc->beginEndState = 0;
    EXPECT_EQ(error(), c.error);
    if (c.error != GL_NO_ERROR) continue;
    GLfloat got[4] = {};
    if (c.env)
      __glim_GetProgramEnvParameterfvARB(c.target, index, got);
    else
      __glim_GetProgramLocalParameterfvARB(c.target, index, got);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // The values were given as doubles and are stored as floats. 1.5, -2 and 4 are exact in both,
    // so plain equality is right.
    EXPECT_EQ(got[0], 1.5f);
    EXPECT_EQ(got[3], 4.0f);
    GLdouble back[4] = {};
    if (c.env)
      __glim_GetProgramEnvParameterdvARB(c.target, index, back);
    else
      __glim_GetProgramLocalParameterdvARB(c.target, index, back);
    EXPECT_EQ(back[1], -2.0);
  }
  // The queries refuse as the setters do; a null pointer is refused too.
  GLfloat out[4] = {9, 9, 9, 9};
  __glim_GetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, GLuint(limit(true, 0)), out);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_GetProgramLocalParameterfvARB(GL_TEXTURE_2D, 0, out);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // The 9s are still there, so a refused query has written nothing.
  EXPECT_EQ(out[0], 9.0f);
  __glim_ProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_GetProgramEnvParameterdvARB(GL_VERTEX_PROGRAM_ARB, 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ProgramARB, OnlyAChangedValueMarksTheParameterAndItsGroup) {
  // Each pass uses a parameter set of its own (two targets, environment and local), so bit 5 of
  // its mask has not been set by an earlier pass.
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    for (bool env : {true, false}) {
      clearDirty();
      const GLProgramARBParameters& p = env ? gc->programsARB.env[t] : gc->programsARB.local[t];
      // Writes (x, 0, 0, 1) to index 5, so successive calls can differ in the first component
      // only.
      auto set = [&](GLfloat x) {
        if (env)
          __glim_ProgramEnvParameter4fARB(kTargets[t], 5, x, 0, 0, 1);
        else
          __glim_ProgramLocalParameter4fARB(kTargets[t], 5, x, 0, 0, 1);
      };
      set(2);
      // For t = 1 this gives 0x80 for the environment and 0x200 for the locals.
      const uint32_t bit = (env ? 0x40u : 0x100u) << t;
      EXPECT_EQ(programWord(), bit);
      // The group's bit alone is not enough: the summary word has to be marked with it.
      EXPECT_TRUE(gc->state.pendingDirty.words[kGLDirtySummaryWord] & 0x100u);
      EXPECT_TRUE(dirtyBit(p, 5));
      EXPECT_FALSE(dirtyBit(p, 4));
      // Kept to show that storing equal values leaves the stamp alone as well as the dirty words.
      const uint32_t stamp = gc->programsARB.localStamp[t];
      clearDirty();
      set(2);  // the same four values
      EXPECT_EQ(programWord(), 0u);
      EXPECT_EQ(gc->programsARB.localStamp[t], stamp);
      set(-0.0f);  // differs from 0 by its bits
      set(0.0f);
      EXPECT_EQ(programWord(), bit);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
  }
}

TEST_F(ProgramARB, LocalParametersLiveInTheProgramAndComeBackWithIt) {
  GLuint names[2];
  __glim_GenProgramsARB(2, names);
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, names[0]);
  GLProgramARB* first = bound(1);
  const uint32_t counter = first->localChangeCounter;
  const GLfloat v[4] = {1, 2, 3, 4};
  __glim_ProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 3, v);
  // A local setter writes twice, to the bound program's own array and to the context's copy. It
  // also raises the program's counter by one, and the context's stamp follows it, which marks the
  // copy as up to date.
  EXPECT_EQ(first->local[3][2], 3.0f);
  EXPECT_EQ(gc->programsARB.local[1].values[3][2], 3.0f);
  EXPECT_EQ(first->localChangeCounter, counter + 1);
  EXPECT_EQ(gc->programsARB.localStamp[1], first->localChangeCounter);

  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  GLfloat got[4] = {};
  __glim_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 3, got);
  // names[1] is new and has only zeros, so the bind must have replaced the context's copy.
  // Otherwise the 3 of the first program would show here.
  EXPECT_EQ(got[2], 0.0f);
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, names[0]);
  __glim_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 3, got);
  // The value returns from the program's own array, since the copy was overwritten by the bind in
  // between.
  EXPECT_EQ(got[2], 3.0f);
  // The environment belongs to the context, whatever is bound.
  __glim_ProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 3, 7, 7, 7, 7);
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
  __glim_GetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 3, got);
  EXPECT_EQ(got[0], 7.0f);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramARB, ASharingContextSeesTheLocalsAnotherContextWroteAtItsNextBind) {
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);
  // The second context shares gc's objects, so name 4 means the same program in both, while each
  // context keeps a separate copy of its locals.
  GLContext* other = sharing();
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);
  // This store goes to the shared program and to the second context's copy. Nothing is pushed to
  // gc.
  __glim_ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, 5, 6, 7, 8);
  EXPECT_EQ(other->errorCode, 0u);
  use(gc);
  EXPECT_EQ(gc->programsARB.local[0].values[1][0], 0.0f);  // the copy is stale
  clearDirty();
  // Binding a name that is already bound can't simply return early: it is the point where a
  // context picks up locals written elsewhere, and it must mark the program as changed when it
  // does.
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);  // the name already bound
  EXPECT_EQ(gc->programsARB.local[0].values[1][0], 5.0f);
  EXPECT_EQ(programWord(), 0x10u);
  clearDirty();
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);  // up to date: nothing to mark
  EXPECT_EQ(programWord(), 0u);
}

TEST_F(ProgramARB, TheLenientCapabilityIgnoresLocalIndexesPastTheLimitOnly) {
  // The limit itself, which is the first index out of range.
  const GLuint past = GLuint(limit(false, 0));
  for (uint64_t flags : {uint64_t(0), kLenient}) {
    SCOPED_TRACE(flags);
    // The flags change after the context was made, so the setters have to act on the device's
    // present answer and not on one kept from creation.
    gDeviceFlags = flags;
    const GLenum expected = flags ? GL_NO_ERROR : GL_INVALID_VALUE;
    __glim_ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, past, 1, 1, 1, 1);
    EXPECT_EQ(error(), expected);
    const GLfloat v[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    // Two parameters starting one below the limit: the first is in range and is stored in both
    // modes, the second falls on the limit and is either refused or ignored.
    __glim_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, past - 1, 2, v);
    EXPECT_EQ(error(), expected);
    EXPECT_EQ(gc->programsARB.local[0].values[past - 1][0], 1.0f);
    // Environment indexes and bad targets are refused either way.
    __glim_ProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, GLuint(limit(true, 0)), 1, 1, 1, 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    __glim_ProgramLocalParameter4fARB(GL_TEXTURE_2D, past, 1, 1, 1, 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  }
}

TEST_F(ProgramARB, PluralSettersStoreUpToTheFirstFailingIndex) {
  const GLuint envLimit = GLuint(limit(true, 1));
  const GLfloat v[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  // A count of 0 is an error here, not an empty request.
  __glim_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, 0, 0, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, 0, 2, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));

  // The range covers limit - 2, limit - 1 and limit. The first two are stored before the third
  // raises the error, and they are not undone.
  __glim_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, envLimit - 2, 3, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  const auto& env = gc->programsARB.env[1].values;
  EXPECT_EQ(env[envLimit - 2][0], 1.0f);
  EXPECT_EQ(env[envLimit - 1][0], 2.0f);

  // An index range that would wrap past 2^32 stores nothing at its start.
  __glim_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, 0xFFFFFFFFu, 2, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(env[0][0], 0.0f);

  __glim_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 10, 3, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Indexes 10, 11 and 12 take the three vectors in order, so 12 holds the 3s.
  EXPECT_EQ(bound(0)->local[12][0], 3.0f);
  __glim_ProgramLocalParameters4fvEXT(GL_TEXTURE_2D, 10, 3, v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  gc->beginEndState = kGLInsideBeginEnd;
  // The count of 0 would be an invalid value, but the answer is an invalid operation: the
  // glBegin/glEnd check comes before the count.
  __glim_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 0, v);
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

// ---- the program string ----

TEST_F(ProgramARB, ProgramStringChecksBeforeTouchingTheProgram) {
  // Each row breaks one argument and keeps the others valid, so the expected error can have only
  // one cause.
  struct Case {
    const char* name;
    GLenum target, format;
    GLsizei len;
    const char* text;
    GLenum error;
  };
  const Case cases[] = {
      {"bad target", GL_TEXTURE_2D, GL_PROGRAM_FORMAT_ASCII_ARB, 4, "!!AR", GL_INVALID_ENUM},
      {"bad format", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB + 1, 4, "!!AR",
       GL_INVALID_ENUM},
      {"length 0", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 0, "!!AR", GL_INVALID_VALUE},
      {"negative length", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, -3, "!!AR",
       GL_INVALID_VALUE},
      {"no string", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 4, nullptr,
       GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    __glim_ProgramStringARB(c.target, c.format, c.len, c.text);
    EXPECT_EQ(error(), c.error);
  }
  gc->beginEndState = kGLInsideBeginEnd;
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0");
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Counted over the whole test: none of the refused calls reached the device, and the default
  // program never received a string.
  EXPECT_EQ(gStrings, 0);
  EXPECT_EQ(bound(0)->string, nullptr);
}

TEST_F(ProgramARB, AFailedStringLeavesTheProgramInvalidWithTheErrorAndAGoodOneClearsIt) {
  // The second pass starts from the valid program the first one left, so there the failing load
  // also has to take the valid bit away.
  for (uint64_t flags : {uint64_t(0), kLenient}) {
    SCOPED_TRACE(flags);
    gDeviceFlags = flags;
    // No name has been bound, so this is the context's default fragment program, which accepts a
    // string like a named one.
    GLProgramARB* p = bound(1);
    const uint32_t generation = p->stringGeneration;
    // Both marks are reset, so what is read after the load was set by the load.
    gc->imm.immNeededStale = 0;
    clearDirty();
    gStringResult = 0;
    load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0 junk");
    // The lenient flag silences only the GL error. The status, position, message and dirty bits
    // that follow are the same in both modes.
    EXPECT_EQ(error(), flags ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gLastText, "!!ARBfp1.0 junk");
    EXPECT_EQ(p->string[p->stringLength], 0);  // the copy ends in a NUL
    EXPECT_EQ(p->stringGeneration, generation + 1);
    EXPECT_EQ(p->format, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB));
    // A rejected text is kept: the program has a string but lacks the valid bit.
    EXPECT_EQ(p->status, kGLProgramARBHasString);
    EXPECT_EQ(gc->programsARB.errorPosition, 7);
    EXPECT_STREQ(gc->programErrorString, "Error[1,7]:bad");
    EXPECT_EQ(programWord(), 0x20u);
    EXPECT_EQ(gc->imm.immNeededStale, 1);  // the array paths are chosen again

    gStringResult = 1;
    load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND\n");
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(p->status, kGLProgramARBHasString | kGLProgramARBValid);
    // "!!ARBfp1.0" and its newline are 11 characters, "END" and its newline 4, so 15 without the
    // NUL.
    EXPECT_EQ(p->stringLength, 15u);
    EXPECT_EQ(gc->programsARB.errorPosition, -1);
    EXPECT_STREQ(gc->programErrorString, "");
  }
}

// The assembler may fill the whole error text: the context's copy still ends.
TEST_F(ProgramARB, AnErrorTextFillingItsBufferIsCutToEndInANul) {
  gStringResult = 0;
  gFullErrorText = true;
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0 junk");
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // One less than the buffer's size: the text fills everything but the last byte, which holds the
  // NUL.
  EXPECT_EQ(std::strlen(gc->programErrorString), sizeof gc->programErrorString - 1);
}

TEST_F(ProgramARB, AFailedCopyLeavesTheProgramWithoutAString) {
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nEND\n");
  ASSERT_NE(bound(0)->string, nullptr);
  // With 0 the very next allocation fails, and in the load below that is the copy of the text.
  gAllocsLeft = 0;
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nEND\n#");
  gAllocsLeft = -1;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  // The earlier string is gone too. A failed load does not fall back to the old text, and the
  // length is 0 to match.
  EXPECT_EQ(bound(0)->string, nullptr);
  EXPECT_EQ(bound(0)->stringLength, 0u);
  // Only the first load reached the device. Without a copy there is nothing to hand over.
  EXPECT_EQ(gStrings, 1);
  char text[4] = {'?', '?', '?', '?'};
  __glim_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text);
  EXPECT_EQ(text[0], '?');  // length 0: nothing written
}

TEST_F(ProgramARB, GetProgramStringCopiesTheLengthWithoutANul) {
  char text[32];
  std::memset(text, '#', sizeof text);
  __glim_GetProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text);
  EXPECT_EQ(text[0], '#');  // no string yet: length 0, nothing written

  load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND\n");
  GLint length = 0;
  __glim_GetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &length);
  // Stops the test on another length, because the lines below rely on 15 bytes being written to
  // text.
  ASSERT_EQ(length, 15);
  std::memset(text, '#', sizeof text);
  __glim_GetProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text);
  EXPECT_EQ(std::string(text, 15), "!!ARBfp1.0\nEND\n");
  // The byte after the copy is untouched, so a caller has to ask for the length first and end the
  // text itself.
  EXPECT_EQ(text[15], '#');

  __glim_GetProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, text);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glim_GetProgramStringARB(GL_TEXTURE_2D, GL_PROGRAM_STRING_ARB, text);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glim_GetProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// ---- the program query ----

TEST_F(ProgramARB, GetProgramivAnswersTheProgramAndTheContextLimits) {
  GLuint name;
  __glim_GenProgramsARB(1, &name);
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nEND\n");
  const GLLimits& l = gc->limits;
  // One row gives the answers for both targets. The vertex target has a named program with a
  // string, while the fragment target has the default program without one, hence the zeros in the
  // program's own values.
  struct Case {
    GLenum pname;
    GLint vertex, fragment;  // fragment: with the default fragment program bound
  };
  // The 3 native instructions and the 1 for native limits are what stringHook stored. Most of the
  // limits are compared with the context's own fields, so those rows hold for other settings too.
  const Case cases[] = {
      {GL_PROGRAM_LENGTH_ARB, 15, 0},
      {GL_PROGRAM_BINDING_ARB, GLint(name), 0},
      {GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 0},
      {GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 3, 0},
      {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1, 0},
      {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, 4096, 4096},
      {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, l.maxProgramNativeInstructions[0],
       l.maxProgramNativeInstructions[1]},
      {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, l.maxProgramTemporaries[0], l.maxProgramTemporaries[1]},
      {GL_MAX_PROGRAM_PARAMETERS_ARB, l.maxProgramParameters[0], l.maxProgramParameters[1]},
      {GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, l.maxVertexAttribs, l.maxVertexAttribs},
      {GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, l.maxProgramAddressRegisters[0],
       l.maxProgramAddressRegisters[1]},
      {GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, l.maxProgramLocalParameters[0],
       l.maxProgramLocalParameters[1]},
      {GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, l.maxProgramEnvParameters[0], l.maxProgramEnvParameters[1]},
      {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, l.maxProgramAluInstructions,
       l.maxProgramAluInstructions},
      {GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, l.maxProgramTexInstructions, l.maxProgramTexInstructions},
      {GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, l.maxProgramTexIndirections, l.maxProgramTexIndirections},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pname);
    for (uint32_t t = 0; t < 2; ++t) {
      // A value no row expects, so an accepted query that writes nothing is caught.
      GLint v = -99;
      __glim_GetProgramivARB(kTargets[t], c.pname, &v);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(v, t == 0 ? c.vertex : c.fragment);
    }
  }
  // The documented defaults of the limits.
  EXPECT_EQ(l.maxProgramEnvParameters[0], 96);
  EXPECT_EQ(l.maxProgramLocalParameters[1], 24);

  // Counts the program does not keep are accepted and leave params alone.
  for (GLenum pname : {GL_PROGRAM_INSTRUCTIONS_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB,
                       GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB}) {
    // Here the same -99 must survive: the query succeeds without an answer, so callers have to set
    // their variable beforehand.
    GLint v = -99;
    __glim_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, pname, &v);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(v, -99);
  }
  GLint v = -99;
  __glim_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glim_GetProgramivARB(GL_TEXTURE_2D, GL_PROGRAM_LENGTH_ARB, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // The same name was an invalid enum just above with a valid pointer, so the null check comes
  // before the name is looked at.
  __glim_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));  // no params: nothing further
  EXPECT_EQ(v, -99);
  // glGetProgramiv of a name that is no GLSL object is an invalid value,
  // not the ARB query of a target.
  __glexec_GetProgramiv(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(v, -99);
}

// ---- names and binding ----

TEST_F(ProgramARB, NamesBecomeProgramsAtTheirFirstBindWithTheirTargetFixed) {
  GLuint names[3] = {};
  __glim_GenProgramsARB(0, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_GenProgramsARB(2, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_GenProgramsARB(3, names);
  // Fresh names come as a consecutive block, so names[2] would be names[0] + 2.
  EXPECT_EQ(names[1], names[0] + 1);
  EXPECT_EQ(__glim_IsProgramARB(names[0]), GL_FALSE);  // reserved only
  EXPECT_EQ(__glim_IsProgramARB(0), GL_FALSE);

  // The marks read after the bind must come from the bind alone.
  clearDirty();
  gc->imm.immNeededStale = 0;
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, names[0]);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glim_IsProgramARB(names[0]), GL_TRUE);
  GLProgramARB* p = bound(0);
  EXPECT_EQ(p->name, names[0]);
  // The target is kept as the index t, not as the GL enum, so 0 means vertex.
  EXPECT_EQ(p->target, 0u);
  EXPECT_EQ(p->bindCount, 1u);
  EXPECT_NE(p->hwProgram, nullptr);  // the device made its record
  EXPECT_EQ(programWord(), 0x10u);
  EXPECT_EQ(gc->imm.immNeededStale, 1);

  // A vertex program cannot be bound as a fragment program.
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, names[0]);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The refused bind leaves the fragment target on its default program.
  EXPECT_EQ(bound(1), &gc->programsARB.defaults[1]);
  __glim_BindProgramARB(GL_TEXTURE_2D, names[1]);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, names[1]);
  EXPECT_EQ(__glim_IsProgramARB(names[0]), GL_TRUE);  // accepted inside glBegin/glEnd
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // After all the refused binds the vertex target still has its first program.
  EXPECT_EQ(bound(0), p);

  // Any name may be bound without glGenProgramsARB, also one past the direct slots.
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 5000);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glim_IsProgramARB(5000), GL_TRUE);
  // A name as large as 5000 makes the table give up its direct array. The check after it shows
  // that names entered earlier are still found.
  EXPECT_EQ(gc->objects.programNamesARB->objects, nullptr);  // hashed from here on
  EXPECT_EQ(__glim_IsProgramARB(names[0]), GL_TRUE);
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  EXPECT_EQ(bound(0), &gc->programsARB.defaults[0]);
  // Binding 0 drops the count to 0, yet p may still be read: an unbound program lives on until its
  // name is deleted.
  EXPECT_EQ(p->bindCount, 0u);
}

TEST_F(ProgramARB, ABindWhoseProgramCannotBeMadeChangesNothing) {
  // With 0 the first allocation of the bind fails. With 1 the first succeeds and the second fails,
  // so the record already made has to be released again, which TearDown's block count also checks.
  for (int failAt : {0, 1}) {  // the record, then the name's reservation
    SCOPED_TRACE(failAt);
    gAllocsLeft = failAt;
    __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 6);
    gAllocsLeft = -1;
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(bound(0), &gc->programsARB.defaults[0]);
    EXPECT_EQ(__glim_IsProgramARB(6), GL_FALSE);
    // The name must not stay reserved after the failure, or a later bind of 6 would meet a
    // half-made entry.
    EXPECT_FALSE(__glIsNameUsed(gc, gc->objects.programNamesARB, 6));
  }
  // The same name can be bound once memory is available again.
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 6);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->name, 6u);
}

TEST_F(ProgramARB, DeletingTheBoundProgramBindsTheDefault) {
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 3);
  const GLuint names[3] = {0, 3, 77};  // 0 is skipped, 77 names nothing
  __glim_DeleteProgramsARB(0, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_DeleteProgramsARB(2, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  clearDirty();
  __glim_DeleteProgramsARB(3, names);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(1), &gc->programsARB.defaults[1]);
  EXPECT_EQ(__glim_IsProgramARB(3), GL_FALSE);
  // One device delete for three names: 0 and 77 cause neither a delete nor an error.
  EXPECT_EQ(gDeletes, 1);
  // The fall back to the default counts as a change of the fragment binding.
  EXPECT_EQ(programWord(), 0x20u);
  // The name is free again: a new bind makes a new program.
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->target, 0u);
}

TEST_F(ProgramARB, AProgramAnotherContextBindsGoesWithItsLastBinding) {
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 9);
  GLContext* other = sharing();
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 9);
  GLProgramARB* p = other->programsARB.bound[0];
  EXPECT_EQ(p, bound(0));
  // One count for each context that has the program bound.
  EXPECT_EQ(p->bindCount, 2u);

  use(gc);
  const GLuint name = 9;
  // Deleting undoes the binding of the calling context only. The other one still uses the program,
  // so it is marked delete-pending and its device record is kept.
  __glim_DeleteProgramsARB(1, &name);
  EXPECT_EQ(bound(0), &gc->programsARB.defaults[0]);
  EXPECT_EQ(p->bindCount, 1u);
  EXPECT_EQ(p->deletionFlags, kGLProgramARBDeletePending);
  EXPECT_EQ(__glim_IsProgramARB(9), GL_TRUE);  // still held by the other context
  EXPECT_EQ(gDeletes, 0);

  use(other);
  // This takes the last binding away, and the pending delete is carried out here. From now on p is
  // dangling and must not be read.
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  EXPECT_EQ(gDeletes, 1);
  EXPECT_EQ(__glim_IsProgramARB(9), GL_FALSE);
  EXPECT_EQ(other->errorCode, 0u);
}

// Programs still bound when their contexts go are freed with the last one.
TEST_F(ProgramARB, ContextsGoWithTheirBoundProgramsAndStrings) {
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nEND\n");
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
  load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND\n");  // the default's string
  // Leaves the new context current, so the two binds below are made there: program 1 ends up bound
  // in both contexts and program 2 only in the second.
  sharing();
  __glim_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  __glim_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 2);
  // TearDown destroys both contexts and checks that nothing is left.
}

// ---- the flags validation reads ----

TEST_F(ProgramARB, AProgramIsActiveWhenEnabledAndValid) {
  struct Case {
    uint8_t enabled;
    uint32_t result;
    uint8_t active;
  };
  // The rows are enabled and valid, enabled but invalid, and valid but not enabled. Only the first
  // may be active.
  const Case cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.enabled) << c.result);
    gStringResult = c.result;
    gc->state.enables.vertexProgramARB = c.enabled;
    gc->state.enables.fragmentProgramARB = c.enabled;
    load(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nEND\n");
    load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nEND\n");
    // Set after the load by hand, since stringHook does not fill the sampler targets.
    bound(1)->samplerTargets[2] = kGLTargetCubeMap;
    // Drops the error that the rejected loads of the second row leave behind.
    error();
    __glUpdateVertexProgramEnabled(gc);
    __glUpdateFragmentProgramEnabled(gc);
    EXPECT_EQ(gc->state.shading.vertexProgramARBActive, c.active);
    EXPECT_EQ(gc->state.shading.fragmentProgramARBActive, c.active);
    if (c.active) {
      EXPECT_EQ(gc->state.shading.fragmentProgramARBTargets[2], uint32_t(kGLTargetCubeMap));
      // Unit 1 was never given a target, so it shows as none beside the cube map of unit 2.
      EXPECT_EQ(gc->state.shading.fragmentProgramARBTargets[1], uint32_t(kGLTargetNone));
    }
  }
}

// ---- through the loader ----

class ProgramARBLoader : public qmtest::EglTest {};

TEST_F(ProgramARBLoader, CommandsAnswerWithTheirErrorsAndValues) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
  auto del = proc<void (*)(GLsizei, const GLuint*)>("glDeleteProgramsARB");
  auto isProgram = proc<GLboolean (*)(GLuint)>("glIsProgramARB");
  auto bind = proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
  auto string = proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
  auto getiv = proc<void (*)(GLenum, GLenum, GLint*)>("glGetProgramivARB");
  auto getString = proc<void (*)(GLenum, GLenum, void*)>("glGetProgramStringARB");
  auto env = proc<void (*)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
      "glProgramEnvParameter4fARB");
  auto envs = proc<void (*)(GLenum, GLuint, GLsizei, const GLfloat*)>("glProgramEnvParameters4fvEXT");
  auto getEnv = proc<void (*)(GLenum, GLuint, GLfloat*)>("glGetProgramEnvParameterfvARB");
  auto local = proc<void (*)(GLenum, GLuint, const GLdouble*)>("glProgramLocalParameter4dvARB");
  auto getLocal = proc<void (*)(GLenum, GLuint, GLdouble*)>("glGetProgramLocalParameterdvARB");
  auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto getStr = proc<const GLubyte* (*)(GLenum)>("glGetString");
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto vertex = proc<void (*)(GLfloat, GLfloat)>("glVertex2f");
  auto end = proc<void (*)()>("glEnd");
  auto finish = proc<void (*)()>("glFinish");
  auto getError = proc<GLenum (*)()>("glGetError");
  // Everything is checked once here, so the calls below need no null checks of their own.
  ASSERT_TRUE(gen && del && isProgram && bind && string && getiv && getString && env && envs &&
              getEnv && local && getLocal && getIntegerv && getStr && enable && begin && vertex &&
              end && finish && getError);

  GLuint names[2] = {};
  gen(0, names);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  gen(2, names);
  EXPECT_EQ(isProgram(names[0]), GL_FALSE);
  bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isProgram(names[0]), GL_TRUE);
  bind(GL_FRAGMENT_PROGRAM_ARB, names[0]);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));

  GLint position = 0;
  // The variable starts at 0, so reading -1 proves that the query wrote it.
  getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  EXPECT_EQ(position, -1);
  const char bad[] = "!!ARBxx1.0\nEND\n";
  // sizeof counts the closing NUL of the array, so 1 is taken off to pass the text alone.
  string(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof bad - 1), bad);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  // The header itself is wrong, so the error is reported at the very first character.
  EXPECT_EQ(position, 0);
  const char* message = reinterpret_cast<const char*>(getStr(GL_PROGRAM_ERROR_STRING_ARB));
  ASSERT_NE(message, nullptr);
  EXPECT_GT(std::strlen(message), 0u);
  // The text pointer is valid, so the error can come only from the length of 0.
  string(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 0, bad);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

  const char vp[] = "!!ARBvp1.0\nEND\n";
  const char fp[] = "!!ARBfp1.0\nEND\n";
  string(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof vp - 1), vp);
  string(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof fp - 1), fp);
  // Read once for both loads, as an error from either would still be pending.
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  EXPECT_EQ(position, -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(getStr(GL_PROGRAM_ERROR_STRING_ARB)), "");

  GLint v = 0;
  getiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &v);
  EXPECT_EQ(v, GLint(sizeof vp - 1));
  getiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &v);
  EXPECT_EQ(v, GLint(names[0]));
  getiv(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &v);
  EXPECT_EQ(v, 4096);
  // Read from the driver, because the range checks below have to work with whatever limit it has.
  GLint envLimit = 0;
  getiv(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &envLimit);
  EXPECT_GT(envLimit, 0);
  v = -5;
  getiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, &v);
  EXPECT_EQ(v, -5);
  getiv(GL_VERTEX_PROGRAM_ARB, GL_TEXTURE_2D, &v);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  // The buffer has one byte more than the program, and that byte shows whether a NUL was written.
  char text[sizeof vp];
  std::memset(text, '#', sizeof text);
  getString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text);
  EXPECT_EQ(std::string(text, sizeof vp - 1), vp);
  EXPECT_EQ(text[sizeof vp - 1], '#');

  env(GL_VERTEX_PROGRAM_ARB, GLuint(envLimit), 1, 2, 3, 4);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // The last valid index gets (1, 2, 3, 4), which the plural setter below then replaces.
  env(GL_VERTEX_PROGRAM_ARB, GLuint(envLimit - 1), 1, 2, 3, 4);
  const GLfloat two[8] = {5, 5, 5, 5, 6, 6, 6, 6};
  envs(GL_VERTEX_PROGRAM_ARB, 0, 0, two);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  envs(GL_VERTEX_PROGRAM_ARB, GLuint(envLimit - 2), 2, two);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLfloat got[4] = {};
  getEnv(GL_VERTEX_PROGRAM_ARB, GLuint(envLimit - 1), got);
  // The range starts at limit - 2, so limit - 1 received the second vector, the 6s.
  EXPECT_EQ(got[0], 6.0f);
  const GLdouble l[4] = {0.5, 0.25, 0, 1};
  local(GL_FRAGMENT_PROGRAM_ARB, 2, l);
  // Leaving the program and coming back shows that its locals are kept in the program. 0.5 and
  // 0.25 are exact as floats, so the doubles read back are equal.
  bind(GL_FRAGMENT_PROGRAM_ARB, 0);
  bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  GLdouble back[4] = {};
  getLocal(GL_FRAGMENT_PROGRAM_ARB, 2, back);
  EXPECT_EQ(back[1], 0.25);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // A draw with both programs enabled goes through validation.
  enable(GL_VERTEX_PROGRAM_ARB);
  enable(GL_FRAGMENT_PROGRAM_ARB);
  begin(GL_TRIANGLES);
  vertex(0, 0);
  vertex(1, 0);
  vertex(0, 1);
  end();
  // Waits for the draw to finish before the error is read and the programs are deleted.
  finish();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  del(2, names);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isProgram(names[0]), GL_FALSE);
  getiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &v);
  // names[0] was still bound when it was deleted, so the vertex target is back on program 0.
  EXPECT_EQ(v, 0);
}

}  // namespace
