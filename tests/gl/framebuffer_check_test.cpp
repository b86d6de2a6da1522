// The framebuffer check before rendering (the context flags, the errors and
// the re-binds of changed framebuffers), glCheckFramebufferStatus, the rule
// ladder of glBlitFramebuffer and glGenerateMipmap, on an in-process
// context whose device completeness hook answers as each case plans.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/framebuffer_check.h"
#include "gl/objects.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/textures.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"

namespace {

// Drives the framebuffer and mipmap entry points on a context whose device table holds recording
// hooks. A case plans a status for each framebuffer object, makes a GL call, then compares the
// error code, the context state and the logged hook calls. Plans and log are globals because the
// hooks are plain functions; the fixture empties them in SetUp, and loops empty the log again
// before the call they measure. A context has to be made before any helper that touches it, and
// the fixture owns the framebuffers, renderbuffers and drawable that the context merely points to.
constexpr uint32_t kRowRGBA8 = 69, kRowL8 = 11;

// What the completeness hook answers for a framebuffer record.
struct Plan {
  GLFramebufferObject* fb;
  uint32_t status;
  int32_t samples;
};
std::vector<Plan> gPlans;

// What a and b hold depends on the hook: the checked framebuffer for 'c', old and new framebuffer
// for 'd' and 'r', the texture for 'm', and null for 'b'. A blit fills all ten args with source
// rectangle, destination rectangle, mask and filter; mipmaps use two, face and level, and the rest
// stay zero.
struct HookCall {
  char hook;  // 'c' check, 'd' / 'r' draw / read re-bind, 'b' blit, 'm' mipmaps
  const void* a;
  const void* b;
  int32_t args[10];
};
std::vector<HookCall> gCalls;

// The call is logged before the lookup, so a framebuffer without a plan is counted too and
// answered with 0. The first plan that matches wins. The complete flag is added here but never
// removed, so a case that changes a plan or wants a fresh answer zeroes fb->flags first.
uint32_t checkHook(GLContext*, GLFramebufferObject* fb) {
  gCalls.push_back({'c', fb, nullptr, {}});
  for (const Plan& p : gPlans) {
    if (p.fb != fb) continue;
    fb->status = p.status;
    fb->samples = p.samples;
    const bool complete = p.status == GL_FRAMEBUFFER_COMPLETE;
    fb->flags |= kGLFramebufferEvaluated | (complete ? kGLFramebufferComplete : 0);
    return complete ? 1 : 0;
  }
  return 0;
}
void bindDrawHook(GLContext*, GLFramebufferObject* old, GLFramebufferObject* fb) {
  gCalls.push_back({'d', old, fb, {}});
}
void bindReadHook(GLContext*, GLFramebufferObject* old, GLFramebufferObject* fb) {
  gCalls.push_back({'r', old, fb, {}});
}
void blitHook(GLContext*, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0,
              int32_t u1, int32_t v1, uint32_t mask, uint32_t filter) {
  gCalls.push_back({'b', nullptr, nullptr,
                    {x0, y0, x1, y1, u0, v0, u1, v1, int32_t(mask), int32_t(filter)}});
}
// Reports success without touching the texture's images, so any level sizes a case reads
// afterwards were set up outside the device.
uint32_t mipmapHook(GLContext*, GLTextureObject* t, uint32_t face, int32_t level) {
  gCalls.push_back({'m', t, nullptr, {int32_t(face), level}});
  return 1;
}

int count(char hook) {
  int n = 0;
  for (const HookCall& c : gCalls) n += c.hook == hook;
  return n;
}

class FramebufferCheck : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gPlans.clear();
    gCalls.clear();
  }
  // The context goes first, while the base environment it was created in is still up. A case that
  // never made one leaves gc null.
  void TearDown() override {
    if (gc) destroy();
    ContextEnv::TearDown();
  }
  // Replaces any earlier context, so a loop can start each row from fresh state. The hooks are
  // stored into the new context's own device table, which is why they have to be installed again
  // each time.
  void make(uint32_t api = kGLApiDesktop) {
    if (gc) destroy();
    gc = createCurrent(api);
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevCheckReadFramebuffer>(gc->deviceTable, &checkHook);
    __glDeviceStore<kDevOnBindDrawFramebuffer>(gc->deviceTable, &bindDrawHook);
    __glDeviceStore<kDevOnBindReadFramebuffer>(gc->deviceTable, &bindReadHook);
    __glDeviceStore<kDevBlitFramebuffer>(gc->deviceTable, &blitHook);
    __glDeviceStore<kDevGenerateMipmaps>(gc->deviceTable, &mipmapHook);
    // The default framebuffer starts out evaluated and complete and has no plan. Rows that use it
    // on both sides therefore expect no 'c' call.
    GLFramebufferObject& d = gc->defaultFramebuffer;
    d.flags = kGLFramebufferEvaluated | kGLFramebufferComplete;
    d.status = GL_FRAMEBUFFER_COMPLETE;
    gc->drawFramebuffer = gc->readFramebuffer = &d;
    gc->errorCode = 0;
  }
  // Renderbuffer records and the drawable belong to the fixture, so their names and the pointer
  // are taken out of the context before it is destroyed. Otherwise the context could reach memory
  // that the unique_ptrs free. The name list is emptied so that the next context starts without
  // stale names.
  void destroy() {
    for (uint32_t name : renderbufferNames) __glStoreObject(gc, gc->objects.renderbufferNames, name, nullptr);
    renderbufferNames.clear();
    gc->drawDrawable = nullptr;
    __glDestroyContext(gc);
    gc = nullptr;
  }
  // Reads and resets the code in one step, as glGetError does, so one expectation cannot see the
  // error of an earlier call.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // A framebuffer object the hook answers with status (and samples).
  GLFramebufferObject* framebuffer(uint32_t name, uint32_t status = GL_FRAMEBUFFER_COMPLETE,
                                   int32_t samples = 0) {
    fbs.push_back(std::make_unique<GLFramebufferObject>());
    GLFramebufferObject* fb = fbs.back().get();
    fb->name = name;
    // Attachment point 0 becomes the read source, so attach(fb, 0, ...) sets the format a colour
    // blit reads from.
    fb->readBuffer = GL_COLOR_ATTACHMENT0;
    gPlans.push_back({fb, status, samples});
    return fb;
  }
  // A renderbuffer of format named name, attached at point.
  void attach(GLFramebufferObject* fb, uint32_t point, uint32_t name, uint32_t format) {
    rbs.push_back(std::make_unique<GLRenderbufferObject>());
    GLRenderbufferObject* rb = rbs.back().get();
    rb->name = name;
    rb->internalFormat = format;
    // The attachment record below carries the name and no pointer, so the renderbuffer has to be
    // in the context's name table for its format to be found. The name is also remembered for
    // destroy().
    ASSERT_TRUE(__glStoreObject(gc, gc->objects.renderbufferNames, name, rb));
    renderbufferNames.push_back(name);
    fb->attachments[point] = {GL_RENDERBUFFER, name, 0, 0, 0, 0};
  }
  // The drawable as the default framebuffer's formats come from it.
  void drawable(uint32_t color, uint32_t depth = 0, uint32_t stencil = 0) {
    window = std::make_unique<qmctx::TestDrawable>(16, 16);
    GLDrawableBuffers* b = window->d.buffers;
    b->colorFormat = color;
    b->depthFormat = depth;
    b->stencilFormat = stencil;
    // The bit counts depend on whether a format was given, not on which one: GL_DEPTH_COMPONENT32F
    // also yields 24. Passing 0 leaves the window without that plane.
    gc->config.depthBits = depth ? 24 : 0;
    gc->config.stencilBits = stencil ? 8 : 0;
    gc->drawDrawable = &window->d;
  }

  GLContext* gc = nullptr;
  // Records are held by unique_ptr so that their addresses stay put while the vectors grow; the
  // plans and the context keep raw pointers to them.
  std::vector<std::unique_ptr<GLFramebufferObject>> fbs;
  std::vector<std::unique_ptr<GLRenderbufferObject>> rbs;
  std::vector<uint32_t> renderbufferNames;
  std::unique_ptr<qmctx::TestDrawable> window;
};

constexpr uint32_t kDrawFlag = kGLFlagFramebufferIncomplete, kReadFlag = kGLFlagReadFramebufferIncomplete;
constexpr uint32_t C = GL_FRAMEBUFFER_COMPLETE, M = GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;

TEST_F(FramebufferCheck, FlagsAndErrorsOfTheCheck) {
  // The three flags the check may change. Rows that start with all of them set show which ones a
  // check clears and which it leaves alone.
  constexpr uint32_t ND = kGLFlagNoDrawBuffers, All = kDrawFlag | kReadFlag | ND;
  // draw / read: 0 the default framebuffer, else the status its hook reports.
  const struct {
    const char* what;
    uint32_t api;
    uint32_t esMajor, esMinor;
    uint32_t draw, read;
    bool drawableValid;
    uint32_t start;  // the context flags before the check
    GLenum error;
    uint32_t flags;  // the flags after it
    int checks;
  } cases[] = {
      {"desktop default, valid drawable: nothing", kGLApiDesktop, 0, 0, 0, 0, true, All, 0, All, 0},
      {"desktop default, drawable not valid", kGLApiDesktop, 0, 0, 0, 0, false, 0,
       GL_INVALID_FRAMEBUFFER_OPERATION, kDrawFlag, 0},
      {"ES 2 default, drawable not valid: nothing", kGLApiES2, 2, 0, 0, 0, false, 0, 0, 0, 0},
      {"ES 1 default, drawable not valid: nothing", kGLApiES1, 1, 1, 0, 0, false, 0, 0, 0, 0},
      {"desktop complete draw object", kGLApiDesktop, 0, 0, C, 0, true, All, 0, kReadFlag, 1},
      {"desktop incomplete draw object", kGLApiDesktop, 0, 0, M, 0, true, 0,
       GL_INVALID_FRAMEBUFFER_OPERATION, kDrawFlag, 1},
      {"desktop never checks the read object", kGLApiDesktop, 0, 0, 0, M, true, 0, 0, 0, 0},
      {"ES 2.0 checks the read object too", kGLApiES2, 2, 0, C, M, true, kDrawFlag | ND,
       GL_INVALID_FRAMEBUFFER_OPERATION, kReadFlag, 2},
      {"ES 2.0, both complete", kGLApiES2, 2, 0, C, C, true, All, 0, 0, 2},
      {"ES 2.0, both incomplete: one error", kGLApiES2, 2, 0, M, M, true, 0,
       GL_INVALID_FRAMEBUFFER_OPERATION, kDrawFlag | kReadFlag, 2},
      {"ES 2.0, default draw and incomplete read", kGLApiES2, 2, 0, 0, M, true, kDrawFlag,
       GL_INVALID_FRAMEBUFFER_OPERATION, kReadFlag, 1},
      {"ES 3.2 leaves the read object alone", kGLApiES2, 3, 2, C, M, true, kDrawFlag | ND, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(c.api);
    // ES 2.0 and ES 3.2 rows create the same kind of context, so the version written here is what
    // separates them: 2.0 also checks the read object, 3.2 does not.
    gc->version.major = c.esMajor;
    gc->version.minor = c.esMinor;
    drawable(GL_RGBA8);
    window->d.valid = c.drawableValid ? 1 : 0;
    // A status of 0 in the row keeps the default framebuffer that make() bound on that side.
    if (c.draw) gc->drawFramebuffer = framebuffer(1, c.draw);
    if (c.read) gc->readFramebuffer = framebuffer(2, c.read);
    // For example, the desktop row with a complete draw object starts with all three flags. The
    // check clears the draw flag and the no-draw-buffers flag, but the read flag survives because
    // desktop does not look at the read object.
    gc->contextFlags = (gc->contextFlags & ~All) | c.start;
    // The draw word has to agree with the starting flags, or the comparison after the check could
    // not tell a cleared bit from one that was never set.
    gc->draw.drawBlockFlags = (c.start & kDrawFlag) ? kGLDrawBlockFramebufferIncomplete : 0;
    gc->errorCode = GL_NO_ERROR;
    gCalls.clear();
    __glCheckFramebufferComplete(gc);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gc->contextFlags & All, c.flags);
    // The rendering paths read the draw flag from the draw word.
    EXPECT_EQ(gc->draw.drawBlockFlags,
              (c.flags & kDrawFlag) ? kGLDrawBlockFramebufferIncomplete : 0u);
    EXPECT_EQ(count('c'), c.checks);
  }
}

TEST_F(FramebufferCheck, AnIncompleteDrawObjectStopsClearsUntilAGoodCheck) {
  make();
  drawable(GL_RGBA8);
  GLFramebufferObject* fb = framebuffer(1, M);
  gc->drawFramebuffer = fb;
  int clears = 0;
  // A lambda passed as a plain function pointer cannot capture, so the counter is reached through
  // a static pointer, set anew on each run because it refers to a local.
  static int* sClears;
  sClears = &clears;
  __glDeviceStore<kDevClear>(gc->deviceTable, +[](GLContext*, uint32_t) -> uint32_t {
    ++*sClears;
    return 1;
  });
  __glexec_Clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(error(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  EXPECT_EQ(clears, 0);
  // The last plan belongs to fb, the one framebuffer made here. Changing the plan is not enough:
  // the flags set by the first check are zeroed as well, so the next clear evaluates the object
  // again.
  gPlans.back().status = C;
  fb->flags = 0;
  __glexec_Clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(clears, 1);
}

TEST_F(FramebufferCheck, ChangedFramebuffersAreReboundOnce) {
  make(kGLApiES2);
  GLFramebufferObject* draw = framebuffer(1);
  GLFramebufferObject* read = framebuffer(2);
  gc->drawFramebuffer = draw;
  gc->readFramebuffer = read;
  // The draw counter equals its cached value (5 and 5) while the read counter does not (9 and 3),
  // so the first check should re-bind the read side alone.
  draw->changeCounter = 5;
  read->changeCounter = 9;
  gc->cachedDrawCounter = 5;
  gc->cachedReadCounter = 3;
  // Starts from no pending bits, so whatever is set later came from the checks.
  memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty);

  __glCheckFramebufferComplete(gc);
  EXPECT_EQ(count('d'), 0);
  ASSERT_EQ(count('r'), 1);
  // A re-bind passes the same framebuffer as old and new, since the binding stays and just its
  // contents have changed.
  EXPECT_EQ(gCalls.back().a, read);
  EXPECT_EQ(gCalls.back().b, read);
  EXPECT_EQ(gc->cachedReadCounter, 9u);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyFragment], 0u);

  // Now the draw counter is ahead, 6 against the cached 5. Unlike the read re-bind, this one also
  // marks state dirty: the top two bits of the fragment word, and the fragment bit in the summary
  // word.
  draw->changeCounter = 6;
  gCalls.clear();
  __glCheckFramebufferComplete(gc);
  ASSERT_EQ(count('d'), 1);
  EXPECT_EQ(count('r'), 0);
  EXPECT_EQ(gCalls.back().a, draw);
  EXPECT_EQ(gCalls.back().b, draw);
  EXPECT_EQ(gc->cachedDrawCounter, 6u);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyFragment], 0xC0000000u);
  EXPECT_NE(gc->state.pendingDirty.words[kGLDirtySummaryWord] & kGLSummaryFragment, 0u);

  gCalls.clear();
  // Both cached counters have caught up, so a repeated check makes no re-bind.
  __glCheckFramebufferComplete(gc);
  EXPECT_EQ(count('d') + count('r'), 0);

  // With both default framebuffers nothing is re-bound.
  gc->drawFramebuffer = gc->readFramebuffer = &gc->defaultFramebuffer;
  // 77 matches neither cached counter, so a re-bind would show up here if the default framebuffer
  // were compared like an object.
  gc->defaultFramebuffer.changeCounter = 77;
  __glCheckFramebufferComplete(gc);
  EXPECT_EQ(count('d') + count('r'), 0);
}

TEST_F(FramebufferCheck, StatusQueries) {
  make();
  GLFramebufferObject* draw = framebuffer(1, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT);
  GLFramebufferObject* read = framebuffer(2, M);  // nothing attached
  const struct {
    const char* what;
    bool drawNamed, readNamed;
    GLenum target;
    GLenum status, error;
    int checks;
  } cases[] = {
      {"default framebuffer", false, false, GL_FRAMEBUFFER, C, 0, 0},
      {"default read framebuffer", true, false, GL_READ_FRAMEBUFFER, C, 0, 0},
      {"GL_FRAMEBUFFER is the draw object", true, true, GL_FRAMEBUFFER,
       GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, 0, 1},
      {"GL_DRAW_FRAMEBUFFER", true, true, GL_DRAW_FRAMEBUFFER, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT,
       0, 1},
      {"read object without attachments", true, true, GL_READ_FRAMEBUFFER, M, 0, 1},
      {"a target of no framebuffer", true, true, GL_RENDERBUFFER, 0, GL_INVALID_ENUM, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gc->drawFramebuffer = c.drawNamed ? draw : &gc->defaultFramebuffer;
    gc->readFramebuffer = c.readNamed ? read : &gc->defaultFramebuffer;
    // Both objects start each row unevaluated, so the expected number of checks does not depend on
    // the rows before it.
    draw->flags = read->flags = 0;
    gCalls.clear();
    EXPECT_EQ(__glexec_CheckFramebufferStatus(c.target), c.status);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(count('c'), c.checks);
  }
  // Between glBegin and glEnd the query returns 0 along with its error. The state is put back
  // afterwards because TearDown still has to destroy this context.
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_EQ(__glexec_CheckFramebufferStatus(GL_FRAMEBUFFER), 0u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = kGLOutsideBeginEnd;
}

// One blit: the framebuffers, their formats and the arguments, and what GL
// answers.
struct BlitCase {
  const char* what;
  // Colour attachment formats of the read object (point 0) and the draw
  // object (points 0 and 1), 0 for none; depth and stencil formats; samples.
  uint32_t readColor, drawColor0, drawColor1;
  uint32_t readDepth, drawDepth;
  uint32_t readStencil, drawStencil;
  // These are the counts the completeness hook reports for the two objects; 0 means
  // single-sampled.
  int32_t readSamples, drawSamples;
  // When set, the default framebuffer takes the place of the object on that side, and its formats
  // come from the drawable.
  bool readDefault, drawDefault;
  GLbitfield mask;
  GLenum filter;
  // The source is fixed at 0, 0, 8, 8, so {0, 0, 16, 8} stretches the image and {8, 8, 0, 0} flips
  // it at the same size.
  GLint dst[4];
  GLenum error;
};

constexpr GLint kSame[4] = {0, 0, 8, 8};

// The colour rows need the same kind of format (normalised, signed or unsigned integer) on both
// sides, including the second draw attachment. Depth between two objects needs equal formats,
// while against the window a packed depth-stencil format matches its plain depth counterpart.
// Sample counts of 4 and 2 are refused; 4 and 0 pass, but only at equal size.
TEST_F(FramebufferCheck, BlitRuleLadder) {
  const uint32_t U8 = GL_RGBA8UI, I8 = GL_RGBA8I, RGBA8 = GL_RGBA8, D24S8 = GL_DEPTH24_STENCIL8;
  const uint32_t D24 = GL_DEPTH_COMPONENT24, D32F = GL_DEPTH_COMPONENT32F,
                 D32FS8 = GL_DEPTH32F_STENCIL8, S = GL_STENCIL_INDEX;
  const GLbitfield CB = GL_COLOR_BUFFER_BIT, DB = GL_DEPTH_BUFFER_BIT, SB = GL_STENCIL_BUFFER_BIT;
  const GLenum NEAREST = GL_NEAREST, LINEAR = GL_LINEAR, OP = GL_INVALID_OPERATION;
  const BlitCase cases[] = {
      {"colour to colour", RGBA8, RGBA8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, LINEAR,
       {0, 0, 8, 8}, 0},
      {"an unknown filter passes", RGBA8, RGBA8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, 0x1234,
       {0, 0, 8, 8}, 0},
      {"depth with linear filtering", 0, 0, 0, D24, D24, 0, 0, 0, 0, false, false, DB, LINEAR,
       {0, 0, 8, 8}, OP},
      {"stencil with linear filtering", 0, 0, 0, 0, 0, S, S, 0, 0, false, false, SB, LINEAR,
       {0, 0, 8, 8}, OP},
      {"integer to integer", U8, U8, U8, 0, 0, 0, 0, 0, 0, false, false, CB, NEAREST, {0, 0, 8, 8}, 0},
      {"integer with linear filtering", U8, U8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, LINEAR,
       {0, 0, 8, 8}, OP},
      {"integer to normalised", U8, RGBA8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, NEAREST,
       {0, 0, 8, 8}, OP},
      {"unsigned to signed integer", U8, I8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, NEAREST,
       {0, 0, 8, 8}, OP},
      {"the second draw attachment differs", RGBA8, RGBA8, U8, 0, 0, 0, 0, 0, 0, false, false, CB,
       NEAREST, {0, 0, 8, 8}, OP},
      {"nothing at the read buffer skips the colour rules", 0, U8, 0, 0, 0, 0, 0, 0, 0, false,
       false, CB, LINEAR, {0, 0, 8, 8}, 0},
      {"integer from the window", 0, U8, 0, 0, 0, 0, 0, 0, 0, true, false, CB, NEAREST,
       {0, 0, 8, 8}, OP},
      {"normalised from the window", 0, RGBA8, 0, 0, 0, 0, 0, 0, 0, true, false, CB, LINEAR,
       {0, 0, 8, 8}, 0},
      {"integer into the window", U8, 0, 0, 0, 0, 0, 0, 0, 0, false, true, CB, NEAREST,
       {0, 0, 8, 8}, OP},
      {"same depth formats", 0, 0, 0, D24, D24, 0, 0, 0, 0, false, false, DB, NEAREST, {0, 0, 8, 8}, 0},
      {"depth-stencil object into a 24-bit window", 0, 0, 0, D24S8, 0, 0, 0, 0, 0, false, true, DB,
       NEAREST, {0, 0, 8, 8}, 0},
      {"24-bit window into a depth-stencil object", 0, 0, 0, 0, D24S8, 0, 0, 0, 0, true, false, DB,
       NEAREST, {0, 0, 8, 8}, 0},
      {"float depth-stencil object and float window", 0, 0, 0, D32FS8, 0, 0, 0, 0, 0, false, true,
       DB, NEAREST, {0, 0, 8, 8}, 0},
      {"depth-stencil object and a 24-bit object", 0, 0, 0, D24S8, D24, 0, 0, 0, 0, false, false,
       DB, NEAREST, {0, 0, 8, 8}, OP},
      {"16-bit object into a 24-bit window", 0, 0, 0, GL_DEPTH_COMPONENT16, 0, 0, 0, 0, 0, false,
       true, DB, NEAREST, {0, 0, 8, 8}, OP},
      {"depth from an object without depth", 0, 0, 0, 0, D24, 0, 0, 0, 0, false, false, DB, NEAREST,
       {0, 0, 8, 8}, 0},
      {"depth-stencil object and the window's stencil", 0, 0, 0, 0, 0, D24S8, 0, 0, 0, false, true,
       SB, NEAREST, {0, 0, 8, 8}, 0},
      {"stencil-only object and the window's stencil", 0, 0, 0, 0, 0, GL_STENCIL_INDEX8, 0, 0, 0,
       false, true, SB, NEAREST, {0, 0, 8, 8}, OP},
      {"sample counts differ", RGBA8, RGBA8, 0, 0, 0, 0, 0, 4, 2, false, false, CB, NEAREST,
       {0, 0, 8, 8}, OP},
      {"multisampled, same size", RGBA8, RGBA8, 0, 0, 0, 0, 0, 4, 0, false, false, CB, NEAREST,
       {0, 0, 8, 8}, 0},
      {"multisampled, flipped but same size", RGBA8, RGBA8, 0, 0, 0, 0, 0, 0, 4, false, false, CB,
       NEAREST, {8, 8, 0, 0}, 0},
      {"multisampled, another size", RGBA8, RGBA8, 0, 0, 0, 0, 0, 4, 0, false, false, CB, NEAREST,
       {0, 0, 16, 8}, OP},
      {"single-sampled, another size", RGBA8, RGBA8, 0, 0, 0, 0, 0, 0, 0, false, false, CB, LINEAR,
       {0, 0, 16, 8}, 0},
  };
  // Counts on across the rows, so the first attachment gets 11 and no renderbuffer name is used
  // twice.
  uint32_t names = 10;
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.what);
    make();
    // This has to follow make(), which destroys the context that pointed at these records. The
    // plans go too: they hold the freed addresses, and a new framebuffer given the same address
    // would match the old plan first.
    fbs.clear();
    gPlans.clear();
    // The window's depth follows the row: a float format when a GL_DEPTH32F_STENCIL8 object is
    // blitted into it, 24 bits for any other row that uses the window, and none when both sides
    // are objects. The 16-bit row thus meets a 24-bit window and is refused.
    drawable(GL_RGBA8, c.drawDefault ? (c.readDepth == D32FS8 ? D32F : D24) : (c.readDefault ? D24 : 0),
             S);
    GLFramebufferObject* read = framebuffer(1, C, c.readSamples);
    GLFramebufferObject* draw = framebuffer(2, C, c.drawSamples);
    if (c.readColor) attach(read, 0, ++names, c.readColor);
    if (c.drawColor0) attach(draw, 0, ++names, c.drawColor0);
    if (c.drawColor1) attach(draw, 1, ++names, c.drawColor1);
    if (c.readDepth) attach(read, kGLDepthAttachment, ++names, c.readDepth);
    if (c.drawDepth) attach(draw, kGLDepthAttachment, ++names, c.drawDepth);
    if (c.readStencil) attach(read, kGLStencilAttachment, ++names, c.readStencil);
    if (c.drawStencil) attach(draw, kGLStencilAttachment, ++names, c.drawStencil);
    gc->readFramebuffer = c.readDefault ? &gc->defaultFramebuffer : read;
    gc->drawFramebuffer = c.drawDefault ? &gc->defaultFramebuffer : draw;
    gCalls.clear();
    __glexec_BlitFramebuffer(0, 0, 8, 8, c.dst[0], c.dst[1], c.dst[2], c.dst[3], c.mask, c.filter);
    EXPECT_EQ(error(), c.error);
    // A refused blit must not reach the device. This stops the test on a mismatch because the
    // comparison below needs an entry in the log.
    ASSERT_EQ(count('b'), c.error ? 0 : 1);
    if (!c.error) {
      const HookCall& b = gCalls.back();
      // The device gets the arguments unchanged, so a flipped rectangle is not normalised and the
      // filter 0x1234 arrives as given.
      const int32_t want[10] = {0, 0, 8, 8, c.dst[0], c.dst[1], c.dst[2], c.dst[3], int32_t(c.mask),
                                int32_t(c.filter)};
      EXPECT_EQ(0, memcmp(b.args, want, sizeof want));
    }
  }
}

TEST_F(FramebufferCheck, BlitChecksBeforeTheDevice) {
  make();
  GLFramebufferObject* incomplete = framebuffer(1, M);
  GLFramebufferObject* fb = framebuffer(2);
  attach(fb, 0, 20, GL_RGBA8);

  // A bad mask is refused before any completeness check.
  gc->drawFramebuffer = incomplete;
  __glexec_BlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, 0x8000 | GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // An empty log shows that not even a 'c' call was made, although the draw object is incomplete.
  EXPECT_TRUE(gCalls.empty());

  // Each pass puts the incomplete object on one side and a complete one on the other, so either
  // side alone has to stop the blit.
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "incomplete read object" : "incomplete draw object");
    gc->drawFramebuffer = side ? fb : incomplete;
    gc->readFramebuffer = side ? incomplete : fb;
    incomplete->flags = fb->flags = 0;
    gCalls.clear();
    __glexec_BlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(error(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(count('b'), 0);
  }

  // Onto itself: identical rectangles do nothing, others reach the device.
  gc->drawFramebuffer = gc->readFramebuffer = fb;
  gCalls.clear();
  __glexec_BlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count('b'), 0);
  // The destination has the same 8x8 size but is moved right by 8, so the copy is no longer a
  // no-op.
  __glexec_BlitFramebuffer(0, 0, 8, 8, 8, 0, 16, 8, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count('b'), 1);

  // A read buffer of no colour attachment reads as a normalised format.
  GLFramebufferObject* none = framebuffer(3);
  none->readBuffer = GL_NONE;
  GLFramebufferObject* integer = framebuffer(4);
  attach(integer, 0, 21, GL_RGBA8UI);
  gc->readFramebuffer = none;
  // The RGBA8 target accepts the blit and the RGBA8UI target refuses it. This differs from the
  // ladder's row with nothing attached at a named read buffer, where an integer target passes
  // because the colour rules are skipped.
  for (GLFramebufferObject* target : {fb, integer}) {
    gc->drawFramebuffer = target;
    gCalls.clear();
    __glexec_BlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(error(), target == fb ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(count('b'), target == fb ? 1 : 0);
  }

  gCalls.clear();
  gc->beginEndState = kGLInsideBeginEnd;
  __glexec_BlitFramebuffer(0, 0, 8, 8, 8, 0, 16, 8, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = kGLOutsideBeginEnd;
  // The refusal comes before the completeness checks, so no hook of any kind has run.
  EXPECT_TRUE(gCalls.empty());
}

// ---- glGenerateMipmap ----

class GenerateMipmap : public FramebufferCheck {
 protected:
  void SetUp() override {
    FramebufferCheck::SetUp();
    make();
  }
  // Binds through the real entry point, then fetches the record from the active unit. The caller
  // has to pass the index that belongs to the target, such as kGLTexture2D with GL_TEXTURE_2D, or
  // it gets the texture of another binding.
  GLTextureObject* bind(GLenum target, uint32_t index, GLuint name) {
    __glexec_BindTexture(target, name);
    return gc->textures.bindings[gc->activeTextureUnit].textures[index];
  }
  // Defines one level without pixel data from a caller. The row and the format have to describe
  // the same thing, so kRowRGBA8 goes with GL_RGBA8 and kRowL8 with GL_LUMINANCE8.
  void image(GLTextureObject* t, uint32_t face, uint32_t row, uint32_t format, int32_t w, int32_t h,
             int32_t d = 1, uint32_t level = 0) {
    ASSERT_TRUE(__glSetupTexImage(gc, t, face, level, row, format, w, h, d, 0, true));
  }
  // Keeps call order, so comparing the result checks both which faces were built and their
  // sequence. For array textures the numbers are layers.
  std::vector<int32_t> built() const {
    std::vector<int32_t> faces;
    for (const HookCall& c : gCalls)
      if (c.hook == 'm') faces.push_back(c.args[0]);  // the face whose chain the device fills
    return faces;
  }
};

TEST_F(GenerateMipmap, CubeMapsMustBeCubeComplete) {
  const struct {
    const char* what;
    int32_t face3Width;
    uint32_t face5Format;
    int32_t height;
    bool complete;
  } cases[] = {
      {"six equal square faces", 16, GL_RGBA8, 16, true},
      {"one face of another size", 8, GL_RGBA8, 16, false},
      {"one face of another format", 16, GL_LUMINANCE8, 16, false},
      {"faces not square", 16, GL_RGBA8, 8, false},
  };
  GLuint name = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name per row gives a texture without images from the row before.
    GLTextureObject* t = bind(GL_TEXTURE_CUBE_MAP, kGLTextureCubeMap, ++name);
    ASSERT_NE(t, nullptr);
    // Width varies on face 3 and format on face 5, while the height applies to all six. In the
    // second row face 3 is 8x16 among 16x16 faces; in the last one all faces are 16x8, equal but
    // not square.
    for (uint32_t f = 0; f < 6; ++f)
      image(t, f, f == 5 && c.face5Format != GL_RGBA8 ? kRowL8 : kRowRGBA8,
            f == 5 ? c.face5Format : GL_RGBA8, f == 3 ? c.face3Width : 16, c.height);
    // Pretends completeness was already worked out. A successful call has to drop both flags
    // because the levels changed, while a refused call leaves the complete flag as it was.
    t->flags |= kGLTextureCompleteCached | kGLTextureComplete;
    gCalls.clear();
    EXPECT_EQ(__glIsCubeComplete(gc, t), c.complete);
    __glexec_GenerateMipmap(GL_TEXTURE_CUBE_MAP);
    if (c.complete) {
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(built(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
      EXPECT_EQ(t->flags & (kGLTextureCompleteCached | kGLTextureComplete), 0u);
    } else {
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      EXPECT_TRUE(built().empty());
      EXPECT_NE(t->flags & kGLTextureComplete, 0u);
    }
  }
  // A cube face missing altogether, and a texture of another target.
  GLTextureObject* partial = bind(GL_TEXTURE_CUBE_MAP, kGLTextureCubeMap, 60);
  // Faces 0 to 4 match, so the missing sixth face alone makes the cube incomplete.
  for (uint32_t f = 0; f < 5; ++f) image(partial, f, kRowRGBA8, GL_RGBA8, 16, 16);
  EXPECT_FALSE(__glIsCubeComplete(gc, partial));
  GLTextureObject* flat = bind(GL_TEXTURE_2D, kGLTexture2D, 61);
  image(flat, 0, kRowRGBA8, GL_RGBA8, 16, 16);
  EXPECT_FALSE(__glIsCubeComplete(gc, flat));
}

TEST_F(GenerateMipmap, EachTargetBuildsItsImagesFromTheBaseLevel) {
  GLTextureObject* flat = bind(GL_TEXTURE_2D, kGLTexture2D, 70);
  // Only level 2 is defined, at 16x16, and it becomes the base level. Level 3 is then 8 wide, and
  // level 6, four halvings down, is 1.
  image(flat, 0, kRowRGBA8, GL_RGBA8, 16, 16, 1, 2);
  flat->params.baseLevel = 2;
  __glexec_GenerateMipmap(GL_TEXTURE_2D);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(built(), (std::vector<int32_t>{0}));
  // The chain below the base level is defined down to 1x1.
  EXPECT_EQ(flat->images[0][3].width, 8);
  EXPECT_EQ(flat->images[0][6].width, 1);

  gCalls.clear();
  GLTextureObject* array = bind(GL_TEXTURE_2D_ARRAY, kGLTexture2DArray, 71);
  // Three layers of 8x8, so the device is asked for layers 0, 1 and 2 in turn.
  image(array, 0, kRowRGBA8, GL_RGBA8, 8, 8, 3);
  __glexec_GenerateMipmap(GL_TEXTURE_2D_ARRAY);
  EXPECT_EQ(built(), (std::vector<int32_t>{0, 1, 2}));

  // No base image: no layers to build; a base level past the level table:
  // nothing to build from.
  gCalls.clear();
  bind(GL_TEXTURE_1D_ARRAY, kGLTexture1DArray, 72);
  __glexec_GenerateMipmap(GL_TEXTURE_1D_ARRAY);
  // The first texture is still bound to GL_TEXTURE_2D, as the later binds used other targets.
  flat->params.baseLevel = 1000;
  __glexec_GenerateMipmap(GL_TEXTURE_2D);
  // The code was last read after the first mipmap call, so this also covers both array targets.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(built().empty());

  // A single cube face is refused like the other three: the cube has to be named as a whole.
  for (GLenum target : {GLenum(GL_TEXTURE_BUFFER), GLenum(GL_TEXTURE_2D_MULTISAMPLE),
                        GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLenum(GL_RENDERBUFFER)}) {
    SCOPED_TRACE(target);
    __glexec_GenerateMipmap(target);
    EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  }
  gc->beginEndState = kGLInsideBeginEnd;
  __glexec_GenerateMipmap(GL_TEXTURE_2D);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = kGLOutsideBeginEnd;
  // The log was last emptied before the 1D array case, so this covers the refused targets and the
  // call inside glBegin too.
  EXPECT_TRUE(built().empty());
}

}  // namespace
