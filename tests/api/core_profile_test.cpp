// Core-profile entries: the block a core-profile context runs, reached through
// the plain entry points. Refusals record GL_INVALID_OPERATION and touch
// nothing else; filters refuse by their rule or hand every argument unchanged
// to the desktop body.
//
// The filters reach their desktop bodies through __glCoreFilterBodies; the
// fixture points each member at a recorder that notes the call and then runs
// the body itself.
#include <cstring>
#include <vector>

#include "api_gen/slot_numbers.h"
#include "api_support.h"
#include "driver/context.h"
#include "driver/imports.h"
#include "gl_gen/entries.h"
#include "gl/nametable.h"
#include "gl/program_arb.h"
#include "gl/vertex_array.h"

namespace {

// GL values the entries judge (typed here so the test restates them
// independently of the code under test).
constexpr GLenum kInvalidEnum = 0x0500;
constexpr GLenum kInvalidOperation = 0x0502;
constexpr GLenum kArrayBuffer = 0x8892;
constexpr GLenum kUniformBuffer = 0x8A11;
constexpr GLenum kTransformFeedbackBuffer = 0x8C8E;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kVertexProgramARB = 0x8620;
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kUnsignedShort = 0x1403;
constexpr GLenum kFloat = 0x1406;

// ---- the desktop bodies the filters reach ------------------------------------

enum Body {
  kNoBody = -1,
  kBindBuffer,
  kBindBufferRange,
  kBindBufferOffsetEXT,
  kBindBufferBase,
  kBindTexture,
  kBindProgramARB,
  kBindFramebuffer,
  kBindRenderbuffer,
  kBindVertexArray,
  kDrawArrays,
  kDrawArraysInstanced,
  kDrawElements,
  kDrawElementsInstanced,
  kDrawRangeElements,
  kEnable,
  kDisable,
  kVertexAttribPointer,
};

struct BodyCall {
  int body = kNoBody;
  int count = 0;
  uint64_t args[6] = {};
  bool operator==(const BodyCall& o) const {
    return body == o.body && count == o.count && memcmp(args, o.args, sizeof args) == 0;
  }
};

BodyCall gBody;

template <typename... A>
BodyCall bodyCall(int body, A... a) {
  static_assert(sizeof...(A) <= 6 && ((sizeof(A) <= 8) && ...));
  BodyCall c;
  c.body = body;
  (memcpy(&c.args[c.count++], &a, sizeof(A)), ...);
  return c;
}

}  // namespace

namespace {

// Notes the call, then runs the desktop body.
template <int Id, auto Body>
struct Recorder;
template <int Id, typename... A, void (*Body)(A...)>
struct Recorder<Id, Body> {
  static void run(A... a) {
    gBody = bodyCall(Id, a...);
    Body(a...);
  }
};

// The filters' bodies, each behind its recorder.
GLCoreFilterBodies recordingBodies() {
  GLCoreFilterBodies b = __glCoreFilterBodies;
  b.bindBuffer = &Recorder<kBindBuffer, &__glexec_BindBuffer>::run;
  b.bindBufferRange = &Recorder<kBindBufferRange, &__glexec_BindBufferRange>::run;
  b.bindBufferOffsetEXT = &Recorder<kBindBufferOffsetEXT, &__glim_BindBufferOffsetEXT>::run;
  b.bindBufferBase = &Recorder<kBindBufferBase, &__glexec_BindBufferBase>::run;
  b.bindTexture = &Recorder<kBindTexture, &__glexec_BindTexture>::run;
  b.bindProgramARB = &Recorder<kBindProgramARB, &__glim_BindProgramARB>::run;
  b.bindFramebuffer = &Recorder<kBindFramebuffer, &__glexec_BindFramebuffer>::run;
  b.bindRenderbuffer = &Recorder<kBindRenderbuffer, &__glexec_BindRenderbuffer>::run;
  b.bindVertexArray = &Recorder<kBindVertexArray, &__glexec_BindVertexArray>::run;
  b.drawArrays = &Recorder<kDrawArrays, &__glexec_DrawArrays>::run;
  b.drawArraysInstanced = &Recorder<kDrawArraysInstanced, &__glexec_DrawArraysInstanced>::run;
  b.drawElements = &Recorder<kDrawElements, &__glexec_DrawElements>::run;
  b.drawElementsInstanced =
      &Recorder<kDrawElementsInstanced, &__glexec_DrawElementsInstanced>::run;
  b.drawRangeElements = &Recorder<kDrawRangeElements, &__glexec_DrawRangeElements>::run;
  b.enable = &Recorder<kEnable, &__glexec_Enable>::run;
  b.disable = &Recorder<kDisable, &__glexec_Disable>::run;
  b.vertexAttribPointer = &Recorder<kVertexAttribPointer, &__glexec_VertexAttribPointer>::run;
  return b;
}

}  // namespace

namespace {

using apitest::FakeCurrentContext;
using apitest::TestContext;
using apitest::tCurrent;

// The name table of each kind the filters read.
using TableOf = GLNameTable*& (*)(GLContext*);
GLNameTable*& bufferNamesOf(GLContext* gc) { return gc->objects.bufferNames; }
GLNameTable*& framebufferNamesOf(GLContext* gc) { return gc->objects.framebufferNames; }
GLNameTable*& programNamesARBOf(GLContext* gc) { return gc->objects.programNamesARB; }
GLNameTable*& renderbufferNamesOf(GLContext* gc) { return gc->objects.renderbufferNames; }
GLNameTable*& textureNamesOf(GLContext* gc) { return gc->textures.textureNames; }
GLNameTable*& vertexArrayNamesOf(GLContext* gc) { return gc->objects.vertexArrayNames; }

const TableOf kNameTables[] = {
    &bufferNamesOf,      &textureNamesOf,
    &programNamesARBOf,  &framebufferNamesOf,
    &renderbufferNamesOf, &vertexArrayNamesOf,
};

// The bind bodies make real texture objects; the table frees them whole.
bool freeTextureRecord(GLContext* gc, void* object) {
  if (!object) return true;
  auto* texture = static_cast<GLTextureObject*>(object);
  __glFreeDefaultTexture(gc, texture);
  gc->imports.free(nullptr, texture);
  return true;
}

bool freeBufferRecord(GLContext* gc, void* object) {
  auto* buffer = static_cast<GLBufferObject*>(object);
  for (GLBufferVaoRef* n = buffer->vaoRefs; n;) {
    GLBufferVaoRef* next = n->next;
    gc->imports.free(nullptr, n);
    n = next;
  }
  gc->imports.free(nullptr, buffer);
  return true;
}

// Framebuffer and renderbuffer records the bind bodies make hold nothing else.
bool freePlainRecord(GLContext* gc, void* object) {
  gc->imports.free(nullptr, object);
  return true;
}

// A current context with its six name tables and the core-profile block in
// force. Each table has names 1 to 10 reserved, except the one a case names,
// which has only 1 to 3: name 4 then passes only a filter that asks the wrong
// table.
struct CoreContext {
  FakeCurrentContext fake;
  TestContext ctx;
  const GLCoreFilterBodies realBodies = __glCoreFilterBodies;  // put back at the end
  // The indexed buffer slots the indexed binding bodies fill.
  GLIndexedBufferBinding feedbackSlots[4] = {};
  GLIndexedBufferBinding uniformSlots[kGLUniformBufferBindings] = {};
  explicit CoreContext(TableOf own = nullptr) {
    __driFillImports(&ctx->imports);
    for (auto table : kNameTables) {
      GLNameTable*& t = table(ctx.get());
      // The bind bodies that pass make vertex array objects, buffer and
      // program records: their tables free them as the context's do.
      t = __glNewNameTable(ctx.get(), 16, 64, 16,
                           table == &vertexArrayNamesOf ? &__glDeleteVertexArrayObject
                           : table == &bufferNamesOf    ? &freeBufferRecord
                           : table == &textureNamesOf   ? &freeTextureRecord
                           : table == &programNamesARBOf ? &__glDeleteProgramARBObject
                           : table == &framebufferNamesOf || table == &renderbufferNamesOf
                               ? &freePlainRecord
                               : nullptr);
      EXPECT_NE(t, nullptr);
      if (t) {
        EXPECT_EQ(__glReserveNames(ctx.get(), t, table == own ? 3 : 10), 1u);
      }
    }
    __glInstallCoreProfileBlock(ctx.get(), 1);
    // The bodies the filters reach judge their arguments against these.
    ctx->limits.maxVertexAttribs = 16;
    ctx->objects.bufferIndexedCount[6] = 4;
    ctx->objects.bufferIndexed[6] = feedbackSlots;
    ctx->objects.bufferIndexedCount[7] = kGLUniformBufferBindings;
    ctx->objects.bufferIndexed[7] = uniformSlots;
    tCurrent = ctx.get();
    gBody = BodyCall{};
    __glCoreFilterBodies = recordingBodies();
  }
  ~CoreContext() {
    __glCoreFilterBodies = realBodies;
    for (auto table : kNameTables) __glFreeNameTable(ctx.get(), table(ctx.get()));
  }
  GLContext* operator->() { return ctx.get(); }
};

// Runs call and expects a refusal: GL_INVALID_OPERATION recorded (unless an
// error was pending), no body reached and not one other byte of the context
// changed.
template <typename Call>
void expectRefused(CoreContext& c, Call call, const char* what) {
  std::vector<unsigned char> before(sizeof(GLContext));
  const uint32_t pending = c->errorCode;
  memcpy(before.data(), c.ctx.get(), sizeof(GLContext));
  gBody = BodyCall{};
  call();
  EXPECT_EQ(c->errorCode, pending ? pending : kInvalidOperation) << what;
  EXPECT_EQ(gBody.body, kNoBody) << what;
  c->errorCode = pending;
  EXPECT_EQ(memcmp(before.data(), c.ctx.get(), sizeof(GLContext)), 0) << what << " changed state";
}

// Runs call, which returns the body call it expects, and checks that exactly
// that call was made and no error recorded.
template <typename Call>
void expectPassed(CoreContext& c, Call call, const char* what, uint32_t bodyError = 0) {
  c->errorCode = 0;
  gBody = BodyCall{};
  const BodyCall want = call();
  EXPECT_EQ(c->errorCode, bodyError) << what;
  EXPECT_TRUE(gBody == want) << what << ": body " << gBody.body << " with " << gBody.count
                             << " arguments, expected body " << want.body;
}

// ---- the block ---------------------------------------------------------------

TEST(CoreProfileBlock, WritesItsEntriesAndKeepsEveryOtherDesktopSlot) {
  CoreContext c;
  EXPECT_EQ(kGLCoreProfileSlotCount, 378u);
  int written[4] = {};
  for (uint32_t s = 0; s < kGLDispatchSlotCount; ++s) {
    const GLEntryPoint got = c->outsideBlock.slots[s];
    const GLCoreRole role = __glSlotInfo[s].coreRole;
    if (role == kCoreNone) {
      EXPECT_EQ(got, __glDesktopImage.slots[s]) << "slot " << s;
    } else {
      EXPECT_NE(got, nullptr) << "slot " << s;
      EXPECT_NE(got, __glDesktopImage.slots[s]) << "slot " << s;
      ++written[role];
    }
  }
  EXPECT_EQ(written[kCoreRefuse], 357);
  EXPECT_EQ(written[kCoreRefuseZero], 4);
  EXPECT_EQ(written[kCoreFilter], 17);
  // Inside and outside Begin/End the context runs the same block.
  EXPECT_EQ(memcmp(&c->insideBlock, &c->outsideBlock, sizeof(GLDispatchTable)), 0);
  EXPECT_EQ(c->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
  // Commands the core profile leaves out but this block keeps.
  for (uint32_t s : {kSlotTexEnvf, kSlotClearIndex, kSlotArrayElement, kSlotHistogram,
                     kSlotMinmax})
    EXPECT_EQ(c->outsideBlock.slots[s], __glDesktopImage.slots[s]) << "slot " << s;
}

// The bodies the filters call are the desktop image's entries of their slots.
template <uint32_t Slot>
void expectDesktopBody(GLSlotFn<Slot> body, const char* what) {
  EXPECT_NE(body, nullptr) << what;
  EXPECT_EQ(body, __glDispatchGet<Slot>(&__glDesktopImage)) << what;
}

TEST(CoreProfileBlock, FiltersCallTheDesktopBodies) {
  static_assert(sizeof(GLCoreFilterBodies) == 17 * sizeof(GLEntryPoint));
  const GLCoreFilterBodies& b = __glCoreFilterBodies;
  expectDesktopBody<kSlotBindBuffer>(b.bindBuffer, "glBindBuffer");
  expectDesktopBody<kSlotBindBufferRange>(b.bindBufferRange, "glBindBufferRange");
  expectDesktopBody<kSlotBindBufferOffsetEXT>(b.bindBufferOffsetEXT, "glBindBufferOffsetEXT");
  expectDesktopBody<kSlotBindBufferBase>(b.bindBufferBase, "glBindBufferBase");
  expectDesktopBody<kSlotBindTexture>(b.bindTexture, "glBindTexture");
  expectDesktopBody<kSlotBindProgramARB>(b.bindProgramARB, "glBindProgramARB");
  expectDesktopBody<kSlotBindFramebuffer>(b.bindFramebuffer, "glBindFramebuffer");
  expectDesktopBody<kSlotBindRenderbuffer>(b.bindRenderbuffer, "glBindRenderbuffer");
  expectDesktopBody<kSlotBindVertexArray>(b.bindVertexArray, "glBindVertexArray");
  expectDesktopBody<kSlotDrawArrays>(b.drawArrays, "glDrawArrays");
  expectDesktopBody<kSlotDrawArraysInstanced>(b.drawArraysInstanced, "glDrawArraysInstanced");
  expectDesktopBody<kSlotDrawElements>(b.drawElements, "glDrawElements");
  expectDesktopBody<kSlotDrawElementsInstanced>(b.drawElementsInstanced,
                                                "glDrawElementsInstanced");
  expectDesktopBody<kSlotDrawRangeElements>(b.drawRangeElements, "glDrawRangeElements");
  expectDesktopBody<kSlotEnable>(b.enable, "glEnable");
  expectDesktopBody<kSlotDisable>(b.disable, "glDisable");
  expectDesktopBody<kSlotVertexAttribPointer>(b.vertexAttribPointer, "glVertexAttribPointer");
}

// ---- refusals ----------------------------------------------------------------

TEST(CoreProfileRefusals, EveryRefusalRecordsInvalidOperationAndChangesNothing) {
  CoreContext c;
  int refused = 0;
  for (uint32_t s = 0; s < kGLDispatchSlotCount; ++s) {
    const GLCoreRole role = __glSlotInfo[s].coreRole;
    if (role != kCoreRefuse && role != kCoreRefuseZero) continue;
    if (s == kSlotAreTexturesResident) continue;  // its pointers must be real: below
    const auto* slot = apitest::harnessSlot(s);
    ASSERT_NE(slot, nullptr) << s;
    ASSERT_NE(__glSlotInfo[s].plain, nullptr) << s;
    c->errorCode = 0;
    expectRefused(c, [&] { slot->call(__glSlotInfo[s].plain); }, __glSlotInfo[s].names);
    ++refused;
  }
  EXPECT_EQ(refused, 357 + 4 - 1);
}

TEST(CoreProfileRefusals, ResultsAreZeroAndNothingIsWritten) {
  CoreContext c;
  GLuint value = 0;
  expectRefused(c, [&] { value = glGenLists(1); }, "glGenLists");
  EXPECT_EQ(value, 0u);
  value = 7;
  expectRefused(c, [&] { value = GLuint(glRenderMode(0x1C02 /* GL_SELECT */)); }, "glRenderMode");
  EXPECT_EQ(value, 0u);
  value = 7;
  expectRefused(c, [&] { value = glIsList(1); }, "glIsList");
  EXPECT_EQ(value, 0u);

  const GLuint names[3] = {1, 2, 3};
  GLboolean resident[3] = {0x5A, 0x5A, 0x5A};
  value = 7;
  expectRefused(c, [&] { value = glAreTexturesResident(3, names, resident); },
                "glAreTexturesResident");
  EXPECT_EQ(value, 0u);
  for (GLboolean r : resident) EXPECT_EQ(r, 0x5A);
}

TEST(CoreProfileRefusals, PendingErrorIsKept) {
  CoreContext c;
  c->errorCode = kInvalidEnum;
  expectRefused(c, [] { glBegin(4); }, "glBegin");
  expectRefused(c, [] { glGenLists(2); }, "glGenLists");
  expectRefused(c, [] { glBindBuffer(kArrayBuffer, 99); }, "glBindBuffer of a free name");
  expectRefused(c, [] { glEnable(0x0B50 /* GL_LIGHTING */); }, "glEnable(GL_LIGHTING)");
  EXPECT_EQ(c->errorCode, kInvalidEnum);
}

// ---- filters by name -----------------------------------------------------------

struct NameCase {
  const char* what;
  TableOf table;
  BodyCall (*call)(GLuint name);  // calls the entry and returns the body call it expects
};

const NameCase kNameCases[] = {
    {"glBindBuffer", &bufferNamesOf,
     [](GLuint n) {
       glBindBuffer(kArrayBuffer, n);
       return bodyCall(kBindBuffer, kArrayBuffer, n);
     }},
    {"glBindBufferRange", &bufferNamesOf,
     [](GLuint n) {
       glBindBufferRange(kUniformBuffer, 3, n, 16, 64);
       return bodyCall(kBindBufferRange, kUniformBuffer, GLuint(3), n, GLintptr(16),
                       GLsizeiptr(64));
     }},
    {"glBindBufferOffsetEXT", &bufferNamesOf,
     [](GLuint n) {
       glBindBufferOffsetEXT(kTransformFeedbackBuffer, 2, n, 32);
       return bodyCall(kBindBufferOffsetEXT, kTransformFeedbackBuffer, GLuint(2), n,
                       GLintptr(32));
     }},
    {"glBindBufferBase", &bufferNamesOf,
     [](GLuint n) {
       glBindBufferBase(kUniformBuffer, 5, n);
       return bodyCall(kBindBufferBase, kUniformBuffer, GLuint(5), n);
     }},
    {"glBindTexture", &textureNamesOf,
     [](GLuint n) {
       glBindTexture(kTexture2D, n);
       return bodyCall(kBindTexture, kTexture2D, n);
     }},
    {"glBindProgramARB", &programNamesARBOf,
     [](GLuint n) {
       glBindProgramARB(kVertexProgramARB, n);
       return bodyCall(kBindProgramARB, kVertexProgramARB, n);
     }},
    {"glBindFramebuffer", &framebufferNamesOf,
     [](GLuint n) {
       glBindFramebuffer(kFramebuffer, n);
       return bodyCall(kBindFramebuffer, kFramebuffer, n);
     }},
    {"glBindRenderbuffer", &renderbufferNamesOf,
     [](GLuint n) {
       glBindRenderbuffer(kRenderbuffer, n);
       return bodyCall(kBindRenderbuffer, kRenderbuffer, n);
     }},
    {"glBindVertexArray", &vertexArrayNamesOf,
     [](GLuint n) {
       glBindVertexArray(n);
       return bodyCall(kBindVertexArray, n);
     }},
};

TEST(CoreProfileFilters, NameTestUsesItsOwnTable) {
  for (const auto& k : kNameCases) {
    SCOPED_TRACE(k.what);
    CoreContext c(k.table);
    expectPassed(c, [&] { return k.call(0); }, "name 0");
    expectPassed(c, [&] { return k.call(1); }, "reserved, never bound");
    expectPassed(c, [&] { return k.call(3); }, "last reserved");
    expectRefused(c, [&] { k.call(4); }, "reserved only in other tables");
    expectRefused(c, [&] { k.call(0xFFFFFFFFu); }, "never reserved");
  }
}

TEST(CoreProfileFilters, NameFiltersRefuseInsideBeginEnd) {
  for (const auto& k : kNameCases) {
    SCOPED_TRACE(k.what);
    CoreContext c(k.table);
    c->beginEndState = kGLInsideBeginEnd;
    expectRefused(c, [&] { k.call(0); }, "name 0 inside Begin/End");
    c->beginEndState = kGLVerticesPending;  // only state 1 is inside
    expectPassed(c, [&] { return k.call(2); }, "vertices pending");
  }
}

// ---- filters by primitive mode --------------------------------------------------

struct ModeCase {
  const char* what;
  BodyCall (*call)(GLenum mode);
};

const int kIndices[4] = {0, 1, 2, 3};

const ModeCase kModeCases[] = {
    {"glDrawArrays",
     [](GLenum m) {
       glDrawArrays(m, 2, 6);
       return bodyCall(kDrawArrays, m, GLint(2), GLsizei(6));
     }},
    {"glDrawArraysInstanced",
     [](GLenum m) {
       glDrawArraysInstanced(m, 1, 3, 5);
       return bodyCall(kDrawArraysInstanced, m, GLint(1), GLsizei(3), GLsizei(5));
     }},
    {"glDrawElements",
     [](GLenum m) {
       glDrawElements(m, 4, kUnsignedShort, kIndices);
       return bodyCall(kDrawElements, m, GLsizei(4), kUnsignedShort,
                       static_cast<const void*>(kIndices));
     }},
    {"glDrawElementsInstanced",
     [](GLenum m) {
       glDrawElementsInstanced(m, 4, kUnsignedShort, kIndices, 9);
       return bodyCall(kDrawElementsInstanced, m, GLsizei(4), kUnsignedShort,
                       static_cast<const void*>(kIndices), GLsizei(9));
     }},
    {"glDrawRangeElements",
     [](GLenum m) {
       glDrawRangeElements(m, 1, 7, 4, kUnsignedShort, kIndices);
       return bodyCall(kDrawRangeElements, m, GLuint(1), GLuint(7), GLsizei(4), kUnsignedShort,
                       static_cast<const void*>(kIndices));
     }},
};

TEST(CoreProfileFilters, DrawsRefuseQuadsAndPolygonsOnly) {
  for (const auto& k : kModeCases) {
    SCOPED_TRACE(k.what);
    CoreContext c;
    // GL_QUADS, GL_QUAD_STRIP, GL_POLYGON: GL_INVALID_OPERATION, not GL_INVALID_ENUM.
    for (GLenum m : {7u, 8u, 9u}) expectRefused(c, [&] { k.call(m); }, "legacy mode");
    // GL_POINTS, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_LINES_ADJACENCY and a bad
    // value go to the body, which judges them.
    for (GLenum m : {0u, 4u, 6u, 0xAu}) expectPassed(c, [&] { return k.call(m); }, "mode");
    expectPassed(c, [&] { return k.call(0x1234u); }, "bad mode", kInvalidEnum);
    c->beginEndState = kGLInsideBeginEnd;
    expectRefused(c, [&] { k.call(4); }, "GL_TRIANGLES inside Begin/End");
  }
}

// ---- filters by capability ------------------------------------------------------

const GLenum kLegacyCaps[] = {
    0x0B10, 0x0B24, 0x0B42, 0x0B50, 0x0B57, 0x0B60, 0x0BA1, 0x0BC0,  // smooth .. alpha test
    0x0C60, 0x0C61, 0x0C62, 0x0C63,                                  // texture gen S-Q
    0x0D80, 0x0DE0, 0x0DE1,                                          // auto normal, 1D, 2D
    0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,  // lights
    0x803A, 0x806F, 0x8458, 0x8643, 0x8861, 0x8C18, 0x8C1A,
};
static_assert(sizeof kLegacyCaps / sizeof kLegacyCaps[0] == 30);

TEST(CoreProfileFilters, EnableAndDisableRefuseTheLegacyCapabilities) {
  CoreContext c;
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable ? "glEnable" : "glDisable");
    const int body = enable ? kEnable : kDisable;
    auto call = [&](GLenum cap) {
      enable ? glEnable(cap) : glDisable(cap);
      return bodyCall(body, cap);
    };
    for (GLenum cap : kLegacyCaps) expectRefused(c, [&] { call(cap); }, "legacy capability");
    // GL_BLEND, GL_DEPTH_TEST, GL_TEXTURE_CUBE_MAP and the neighbours of the
    // refused ranges go to the body.
    for (GLenum cap : {0x0BE2u, 0x0B71u, 0x8513u})
      expectPassed(c, [&] { return call(cap); }, "kept capability");
    // The neighbours are no capabilities: the body refuses them itself.
    for (GLenum cap : {0x0C64u, 0x4008u, 0x0DE2u, 0x8C19u})
      expectPassed(c, [&] { return call(cap); }, "neighbour", kInvalidEnum);
    // No Begin/End test in the filter: the body refuses it.
    c->beginEndState = kGLInsideBeginEnd;
    expectPassed(c, [&] { return call(0x0BE2u); }, "GL_BLEND inside Begin/End",
                 kInvalidOperation);
    expectRefused(c, [&] { call(0x0DE1u); }, "GL_TEXTURE_2D inside Begin/End");
    c->beginEndState = kGLOutsideBeginEnd;
  }
}

// ---- filter by array-buffer binding ---------------------------------------------

TEST(CoreProfileFilters, VertexAttribPointerNeedsAnArrayBuffer) {
  CoreContext c;
  const void* offset = reinterpret_cast<const void*>(uintptr_t(24));
  auto call = [&](const void* p) {
    glVertexAttribPointer(3, 4, kFloat, 1, 32, p);
    return bodyCall(kVertexAttribPointer, GLuint(3), GLint(4), kFloat, GLboolean(1), GLsizei(32),
                    p);
  };
  expectRefused(c, [&] { call(nullptr); }, "no array buffer, null pointer");
  expectRefused(c, [&] { call(offset); }, "no array buffer");
  // Another binding point does not count.
  c->objects.bufferBindings[1].name = 5;
  expectRefused(c, [&] { call(offset); }, "only another binding point bound");

  c->objects.bufferBindings[0].name = 5;
  expectPassed(c, [&] { return call(offset); }, "array buffer bound");
  expectPassed(c, [&] { return call(nullptr); }, "array buffer bound, offset 0");
  c->beginEndState = kGLInsideBeginEnd;
  expectRefused(c, [&] { call(offset); }, "inside Begin/End");
}

}  // namespace
