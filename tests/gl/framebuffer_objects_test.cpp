// Framebuffer and renderbuffer objects on an in-process context whose hooks
// are recorded: the default records, binding with its counts, hooks and
// dirty bits, name generation and deletion across attachments and a sharing
// context, renderbuffer storage with each API kind's formats and its silent
// and refused sizes, and the renderbuffer queries; and, through the real
// loader, the commands in a desktop and an ES 2 context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "../support/egl_support.h"
#include "driver/hooks.h"
#include "framebuffer_fixture.h"
#include "gl/strings.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/extension_tables.h"
#include "pixel/tex_format.h"

namespace {

using qmfbo::gHooks;
using qmfbo::hooks;

// Runs the framebuffer and renderbuffer entry points directly on a desktop context and then looks
// at the records behind them: reference counts, flags, name tables and the hooks gHooks collected.
// The entry points act on the current context while fbo(), rbo() and error() use gc, so a test
// that changes context by hand has to move both. Tests that need another API kind call make()
// again.
class FramebufferObjects : public qmfbo::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
};

TEST_F(FramebufferObjects, NewContextStartsOnTheDefaultRecords) {
  const GLNameTable* f = gc->objects.framebufferNames;
  const GLNameTable* r = gc->objects.renderbufferNames;
  ASSERT_TRUE(f && r);
  EXPECT_EQ(f->arraySize, 512u);
  EXPECT_EQ(r->arraySize, 1024u);
  for (const GLNameTable* t : {f, r}) {
    EXPECT_EQ(t->arrayLimit, 4096u);
    EXPECT_EQ(t->bucketCount, 4096u);
  }
  const GLFramebufferObject& d = gc->defaultFramebuffer;
  EXPECT_EQ(gc->drawFramebuffer, &d);
  EXPECT_EQ(gc->readFramebuffer, &d);
  // The same two bits that a storage change clears on a framebuffer attaching the renderbuffer;
  // the default record starts with both set and with a complete status.
  EXPECT_EQ(d.flags, 0x300u);
  EXPECT_EQ(d.status, GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(d.drawBuffers[0], GLenum(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(d.drawBuffers[1], GLenum(GL_NONE));
  EXPECT_EQ(d.readBuffer, GLenum(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(d.drawBufferCount, 1u);
  EXPECT_EQ(gc->currentRenderbuffer, &gc->defaultRenderbuffer);
  EXPECT_EQ(gc->defaultRenderbuffer.internalFormat, GLenum(GL_RGBA));
}

// Each binding counts once and calls its own hook; an unchanged target does
// nothing; GL_FRAMEBUFFER rebinds only the side that differs.
TEST_F(FramebufferObjects, BindingCountsEachSideAndMarksDirty) {
  // Both sets are emptied first, so the bits found below can only come from the bind.
  gc->state.pendingDirty = GLDirtyState{};
  gc->state.accumulatedDirty = GLDirtyState{};
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 5);
  GLFramebufferObject* f5 = fbo(5);
  ASSERT_NE(f5, nullptr);
  // One reference for the draw binding and one for the read binding.
  EXPECT_EQ(f5->refCount, 2);
  EXPECT_EQ(gc->drawFramebuffer, f5);
  EXPECT_EQ(gc->readFramebuffer, f5);
  EXPECT_EQ(f5->readBuffer, GLenum(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(f5->flags, 0u);
  EXPECT_EQ(hooks('d'), 1);
  EXPECT_EQ(hooks('r'), 1);
  // Comparing with the whole mask demands both bits; a plain truth test would pass with one of
  // them.
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyFragment] & 0xC0000000u, 0xC0000000u);
  EXPECT_TRUE(gc->state.pendingDirty.words[kGLDirtySummaryWord] & 0x2u);
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel] & 0x3u, 0x3u);
  EXPECT_TRUE(gc->state.accumulatedDirty.words[kGLDirtySummaryWord] & 0x80u);
  EXPECT_TRUE(__glIsNameUsed(gc, gc->objects.framebufferNames, 5));

  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 5);
  // Still the d and r entries of the first bind; the repeat added none.
  EXPECT_EQ(gHooks.size(), 2u);

  gHooks.clear();
  // Draw moves from 5 to 7 here. The GL_FRAMEBUFFER bind that follows finds draw unchanged and
  // moves read alone, which gives one d, then one r whose old object is framebuffer 5. The count
  // of 5 goes 2, 1, 0 while that of 7 goes 0, 1, 2.
  __glexec_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 7);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 7);
  EXPECT_EQ(hooks('d'), 1);
  ASSERT_EQ(hooks('r'), 1);
  EXPECT_EQ(gHooks.back().a, f5);
  EXPECT_EQ(fbo(7)->refCount, 2);
  // Reading f5 at count 0 is valid because its name was not deleted: losing the last binding does
  // not destroy an object unless its deletion is pending.
  EXPECT_EQ(f5->refCount, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Set by hand to show that binding the default framebuffer for drawing clears it.
  gc->contextFlags |= kGLFlagFramebufferIncomplete;
  __glexec_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  EXPECT_EQ(gc->drawFramebuffer, &gc->defaultFramebuffer);
  EXPECT_EQ(gc->contextFlags & kGLFlagFramebufferIncomplete, 0u);
  // The read binding still holds 7.
  EXPECT_EQ(fbo(7)->refCount, 1);
  // A renderbuffer target is refused even though the token is valid elsewhere.
  __glexec_BindFramebuffer(GL_RENDERBUFFER, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

TEST_F(FramebufferObjects, RenderbufferBindCreatesOnEveryBind) {
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 3);
  GLRenderbufferObject* r3 = rbo(3);
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->refCount, 1);
  EXPECT_EQ(r3->internalFormat, GLenum(GL_RGBA));
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 3);
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(r3->refCount, 0);
  EXPECT_EQ(gc->currentRenderbuffer, &gc->defaultRenderbuffer);
  // Three binds gave two creations. The last is for the default renderbuffer, so the two binds of
  // 3 account for one between them.
  ASSERT_EQ(hooks('c'), 2);
  EXPECT_EQ(gHooks.back().a, &gc->defaultRenderbuffer);
  __glexec_BindRenderbuffer(GL_FRAMEBUFFER, 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

TEST_F(FramebufferObjects, GenerationChecksItsArgumentsInItsOwnOrder) {
  // For framebuffers a null array ends the call before the count is looked at, so -1 raises
  // nothing. For renderbuffers the count comes first and the same arguments raise
  // GL_INVALID_VALUE.
  __glexec_GenFramebuffers(-1, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_GenRenderbuffers(-1, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  GLuint names[3] = {};
  __glexec_GenFramebuffers(-1, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_GenFramebuffers(3, names);
  EXPECT_NE(names[0], 0u);
  // The names form one consecutive run, for example 1, 2, 3.
  EXPECT_EQ(names[2], names[0] + 2);
  EXPECT_EQ(__glexec_IsFramebuffer(names[1]), GL_FALSE);  // reserved, no object yet
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, names[1]);
  EXPECT_EQ(__glexec_IsFramebuffer(names[1]), GL_TRUE);
  // Only names[1] ever got an object; deleting the two merely reserved names raises no error. The
  // deleted framebuffer is bound to both targets here, so both fall back to the default record.
  __glexec_DeleteFramebuffers(3, names);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glexec_IsFramebuffer(names[1]), GL_FALSE);
  EXPECT_EQ(gc->drawFramebuffer, &gc->defaultFramebuffer);
  EXPECT_EQ(gc->readFramebuffer, &gc->defaultFramebuffer);
  __glexec_DeleteRenderbuffers(-2, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// A framebuffer deleted while another sharing context binds it waits for
// that binding; destroying it drops what its attachments held.
TEST_F(FramebufferObjects, DeletedFramebufferBoundElsewhereWaitsThenDropsItsAttachments) {
  GLContext* mine = gc;
  // make() leaves the new context current and gc pointing at it; mine keeps the first one for
  // later.
  GLContext* other = make();
  // From here both contexts resolve framebuffer names in the same table, which is why mine can
  // delete name 4 created in other.
  __glShareFramebufferObjects(other, mine);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 4);  // in other
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 9);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, 9);
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 0);
  GLRenderbufferObject* r9 = rbo(9);
  ASSERT_NE(r9, nullptr);
  // The attachment's reference alone, since the binding was just dropped.
  EXPECT_EQ(r9->refCount, 1);

  // Both move together: tCurrent selects the context the entry points work on, gc the one the
  // fixture's look-ups use.
  qmctx::tCurrent = gc = mine;
  const GLuint name = 4;
  // mine does not bind 4, so it has no binding of its own to drop. The two bindings in other keep
  // the object alive, marked as pending, and its name still answers as a framebuffer.
  __glexec_DeleteFramebuffers(1, &name);
  GLFramebufferObject* f4 = fbo(4);
  ASSERT_NE(f4, nullptr);
  EXPECT_TRUE(f4->flags & kGLFramebufferDeletePending);
  EXPECT_EQ(__glexec_IsFramebuffer(4), GL_TRUE);

  qmctx::tCurrent = gc = other;
  // Drops the draw and read bindings, the last references. The object is destroyed, its name
  // becomes free, and the attachment's hold on renderbuffer 9 goes with it: count 1 to 0 and an
  // empty list of attaching framebuffers. Renderbuffer 9 was not deleted itself, so r9 stays
  // valid.
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(fbo(4), nullptr);
  EXPECT_FALSE(__glIsNameUsed(gc, gc->objects.framebufferNames, 4));
  EXPECT_EQ(r9->refCount, 0);
  EXPECT_EQ(r9->fboRefs, nullptr);
}

// One storage request and its outcome. stored tells whether the hook is reached and the record
// changes; GL_NO_ERROR with stored false is the silent case, in which the call returns without
// doing anything.
struct StorageCase {
  const char* what;
  uint32_t api;
  GLenum target;
  GLsizei samples;
  GLenum format;
  GLsizei width, height;
  GLenum error;
  bool stored;
};

TEST_F(FramebufferObjects, StorageChecksTargetSizesAndEachApisFormats) {
  // The rows sit on both sides of the limits: 1 sample and width 1024 pass, 2 samples and width
  // 1025 are refused. A zero or negative size is silent while negative samples are an error. The
  // size is looked at before the format, so 0x1234 with width 0 raises nothing but with 4 by 4
  // raises GL_INVALID_ENUM. ES 1 stores even 0xBEEF.
  const StorageCase cases[] = {
      {"target", kGLApiDesktop, GL_FRAMEBUFFER, 0, GL_RGBA8, 4, 4, GL_INVALID_ENUM, false},
      {"samples above the limit", kGLApiDesktop, GL_RENDERBUFFER, 2, GL_RGBA8, 4, 4, GL_INVALID_VALUE, false},
      {"negative samples", kGLApiDesktop, GL_RENDERBUFFER, -1, GL_RGBA8, 4, 4, GL_INVALID_VALUE, false},
      {"width above the limit", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGBA8, 1025, 4, GL_INVALID_VALUE, false},
      {"width 0", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGBA8, 0, 4, GL_NO_ERROR, false},
      {"negative height", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGBA8, 4, -3, GL_NO_ERROR, false},
      {"width 0 before the format", kGLApiDesktop, GL_RENDERBUFFER, 0, 0x1234, 0, 4, GL_NO_ERROR, false},
      {"desktop RGBA8", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGBA8, 1024, 1024, GL_NO_ERROR, true},
      {"desktop R3_G3_B2", kGLApiDesktop, GL_RENDERBUFFER, 1, GL_R3_G3_B2, 4, 4, GL_NO_ERROR, true},
      {"desktop STENCIL_INDEX16", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_STENCIL_INDEX16, 4, 4, GL_NO_ERROR, true},
      {"desktop RGBA16", kGLApiDesktop, GL_RENDERBUFFER, 1, GL_RGBA16, 4, 4, GL_NO_ERROR, true},
      {"desktop RGB10_A2UI", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGB10_A2UI, 4, 4, GL_NO_ERROR, true},
      {"desktop unknown", kGLApiDesktop, GL_RENDERBUFFER, 0, 0x1234, 4, 4, GL_INVALID_ENUM, false},
      {"desktop ES-only RGB565", kGLApiDesktop, GL_RENDERBUFFER, 0, GL_RGB565, 4, 4, GL_INVALID_ENUM, false},
      {"ES 2 RGB565", kGLApiES2, GL_RENDERBUFFER, 0, GL_RGB565, 4, 4, GL_NO_ERROR, true},
      {"ES 2 STENCIL_INDEX8", kGLApiES2, GL_RENDERBUFFER, 0, GL_STENCIL_INDEX8, 4, 4, GL_NO_ERROR, true},
      {"ES 2 RGBA", kGLApiES2, GL_RENDERBUFFER, 0, GL_RGBA, 4, 4, GL_INVALID_ENUM, false},
      {"ES 1 anything", kGLApiES1, GL_RENDERBUFFER, 0, 0xBEEF, 4, 4, GL_NO_ERROR, true},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each row, so renderbuffer 1 starts without storage and a refused row can
    // be checked against the initial width 0 and GL_RGBA.
    make(c.api);
    __glexec_BindRenderbuffer(GL_RENDERBUFFER, 1);
    // Drops the creation entry of the bind and whatever earlier rows recorded.
    gHooks.clear();
    __glexec_RenderbufferStorageMultisample(c.target, c.samples, c.format, c.width, c.height);
    EXPECT_EQ(error(), c.error);
    const GLRenderbufferObject* rb = rbo(1);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(hooks('s'), c.stored ? 1 : 0);
    EXPECT_EQ(rb->width, c.stored ? c.width : 0);
    EXPECT_EQ(rb->internalFormat, c.stored ? c.format : GLenum(GL_RGBA));
    EXPECT_EQ(rb->format != nullptr, c.stored);
    if (c.stored) {
      // The sample count as asked for is kept.
      EXPECT_EQ(rb->requestedSamples, c.samples);
    }
  }
}

// Extension rows decide the formats that need them.
TEST_F(FramebufferObjects, StorageFormatsFollowTheirExtensionRows) {
  // An extension switch, addressed by table and row, and a format that is accepted only while it
  // is on.
  struct Case {
    uint32_t api, table, row;
    GLenum format;
  } cases[] = {{kGLApiDesktop, kExtTableDesktop, kExtGL_GL_ARB_texture_float, GL_RGBA16F},
               {kGLApiDesktop, kExtTableDesktop, kExtGL_GL_EXT_packed_depth_stencil, GL_DEPTH24_STENCIL8},
               {kGLApiDesktop, kExtTableDesktop, kExtGL_GL_ARB_texture_rg, GL_RG8I},
               {kGLApiDesktop, kExtTableDesktop, kExtGL_GL_EXT_texture_integer, GL_R8UI},
               {kGLApiDesktop, kExtTableDesktop, kExtGL_GL_EXT_texture_sRGB, GL_SRGB8_ALPHA8},
               {kGLApiES2, kExtTableES2, kExtES2_GL_OES_rgb8_rgba8, GL_RGBA8_OES},
               {kGLApiES2, kExtTableES2, kExtES2_GL_OES_depth24, GL_DEPTH_COMPONENT24_OES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    make(c.api);
    // The integer rows need both the integer and the two-channel rows.
    const uint32_t partners[] = {kExtGL_GL_EXT_texture_integer, kExtGL_GL_ARB_texture_rg};
    uint8_t saved[2];
    for (int i = 0; i < 2; ++i) {
      // The switches are set without naming a context, so a change would outlast this one; their
      // old values are saved to be put back below.
      saved[i] = __glExtensionEnabled(kExtTableDesktop, partners[i]);
      __glSetExtensionEnabled(kExtTableDesktop, partners[i], 1);
    }
    // Read after the partners were turned on. For a row that is itself a partner this is therefore
    // 1 and not its original value, which is in saved.
    const uint8_t own = __glExtensionEnabled(c.table, c.row);
    __glexec_BindRenderbuffer(GL_RENDERBUFFER, 1);
    for (uint8_t on : {0, 1}) {
      __glSetExtensionEnabled(c.table, c.row, on);
      // Height 8 with the row off and 9 with it on, so the accepted request cannot be mistaken for
      // a repeat of the refused one.
      __glexec_RenderbufferStorage(GL_RENDERBUFFER, c.format, 8, 8 + on);
      EXPECT_EQ(error(), on ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
    }
    __glSetExtensionEnabled(c.table, c.row, own);
    // Has to come after own is restored. If GL_ARB_texture_rg was off, own puts back 1 and only
    // this loop returns it to 0.
    for (int i = 0; i < 2; ++i) __glSetExtensionEnabled(kExtTableDesktop, partners[i], saved[i]);
  }
}

// Storage through the hook, the repeat that does nothing, the failed hook
// that keeps what it stored, and every framebuffer that attaches the
// renderbuffer evaluated again.
TEST_F(FramebufferObjects, StorageReachesTheHookOnceAndInvalidatesAttachingFramebuffers) {
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 2);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 6);  // not bound at the end
  // Renderbuffer 2 is now attached to framebuffer 6 and, below, to 5, which stays bound. Storage
  // changes have to reach both through the renderbuffer's list of attaching framebuffers.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 2);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 5);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 2);
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 16);
  EXPECT_EQ(hooks('s'), 1);
  GLFramebufferObject* f5 = fbo(5);
  GLFramebufferObject* f6 = fbo(6);
  // Sets both bits by hand, so that finding them cleared later proves the framebuffer was
  // invalidated.
  for (GLFramebufferObject* f : {f5, f6}) f->flags |= 0x300;
  const uint32_t counters[2] = {f5->changeCounter, f6->changeCounter};

  // Same format and size as stored: no hook call, no cleared bits, no step of the change counter.
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 16);
  EXPECT_EQ(hooks('s'), 1);
  EXPECT_EQ(f5->flags & 0x300u, 0x300u);
  EXPECT_EQ(f5->changeCounter, counters[0]);

  // Only the height differs, 16 to 32, and that is enough. The unbound framebuffer 6 is
  // invalidated just like 5, each counter moving by exactly one.
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 16, 32);
  EXPECT_EQ(hooks('s'), 2);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(f5->flags & 0x300u, 0u);
  EXPECT_EQ(f6->flags & 0x300u, 0u);
  EXPECT_EQ(f5->changeCounter, counters[0] + 1);
  EXPECT_EQ(f6->changeCounter, counters[1] + 1);

  // The previous step cleared the bits, so they are set again to see whether a failing hook clears
  // them.
  f5->flags |= 0x300;
  qmfbo::gStorageResult = 0;
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 64, 32);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  // The record keeps the requested width although the hook failed, while the attaching
  // framebuffers are left as they were.
  EXPECT_EQ(rbo(2)->width, 64);
  EXPECT_EQ(f5->flags & 0x300u, 0x300u);
}

TEST_F(FramebufferObjects, RenderbufferQueriesAnswerFromTheStorageAndItsRow) {
  GLint v = -7;
  __glexec_GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));  // renderbuffer 0 is bound
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 1);
  // An existing renderbuffer without storage answers component sizes with 0 and no error, unlike
  // renderbuffer 0 above.
  __glexec_GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_RED_SIZE, &v);
  EXPECT_EQ(v, 0);  // no storage, no row
  for (GLenum format : {GLenum(GL_RGB8), GLenum(GL_RGBA8)}) {
    SCOPED_TRACE(format);
    __glexec_RenderbufferStorage(GL_RENDERBUFFER, format, 20, 10);
    const GLTexFormat* row = rbo(1)->format;
    ASSERT_NE(row, nullptr);
    // Colour sizes are compared with the format row the storage call chose, not with literals,
    // because the row can differ from the requested format. GL_RGB8 is the telling case: alpha
    // answers 0 whatever the row holds.
    const struct {
      GLenum pname;
      GLint want;
    } answers[] = {{GL_RENDERBUFFER_WIDTH, 20},
                   {GL_RENDERBUFFER_HEIGHT, 10},
                   {GL_RENDERBUFFER_INTERNAL_FORMAT, GLint(format)},
                   {GL_RENDERBUFFER_SAMPLES, 0},
                   {GL_RENDERBUFFER_RED_SIZE, GLint(row->bits[kGLTexRed])},
                   {GL_RENDERBUFFER_BLUE_SIZE, GLint(row->bits[kGLTexBlue])},
                   {GL_RENDERBUFFER_ALPHA_SIZE, format == GL_RGB8 ? 0 : GLint(row->bits[kGLTexAlpha])},
                   {GL_RENDERBUFFER_DEPTH_SIZE, 0}};
    for (const auto& a : answers) {
      __glexec_GetRenderbufferParameteriv(GL_RENDERBUFFER, a.pname, &v);
      EXPECT_EQ(v, a.want) << std::hex << a.pname;
    }
  }
  // Keeps the red comparison above from being satisfied by zeros on both sides.
  EXPECT_GT(rbo(1)->format->bits[kGLTexRed], 0u);
  // A wrong parameter and, next, a wrong target give the same error, so error() is read between
  // them.
  __glexec_GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_TEXTURE_WIDTH, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glexec_GetRenderbufferParameteriv(GL_TEXTURE_2D, GL_RENDERBUFFER_WIDTH, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

// A renderbuffer attached where this context does not bind stays, delete
// pending, until that attachment goes; one attached to the bound
// framebuffer is detached there and destroyed at once.
TEST_F(FramebufferObjects, DeletedRenderbufferWaitsForAttachmentsNotBoundHere) {
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 3);
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 8);
  // Fills the depth and the stencil point, hence two references, yet a single entry in fboRefs
  // because one framebuffer holds both.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 3);
  // Moves framebuffer 8 out of the bindings; the deletion below detaches from bound framebuffers
  // and so leaves 8 alone.
  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 9);
  GLRenderbufferObject* r3 = rbo(3);
  EXPECT_EQ(r3->refCount, 3);  // the binding and two points
  EXPECT_EQ(nodes(r3->fboRefs), 1);

  const GLuint name = 3;
  // Releases the current binding, taking the count from 3 to 2. The default renderbuffer takes its
  // place, and the two points of framebuffer 8 keep the object and its name alive.
  __glexec_DeleteRenderbuffers(1, &name);
  EXPECT_EQ(rbo(3), r3);
  EXPECT_TRUE(r3->flags & kGLRenderbufferDeletePending);
  EXPECT_EQ(r3->refCount, 2);
  EXPECT_EQ(gc->currentRenderbuffer, &gc->defaultRenderbuffer);
  EXPECT_EQ(hooks('x'), 0);

  __glexec_BindFramebuffer(GL_FRAMEBUFFER, 8);
  // Detaching depth takes the count from 2 to 1 and destroys nothing; detaching stencil takes it
  // to 0, which calls the delete hook and frees the name.
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  EXPECT_EQ(hooks('x'), 0);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  EXPECT_EQ(hooks('x'), 1);
  EXPECT_EQ(rbo(3), nullptr);
  EXPECT_FALSE(__glIsNameUsed(gc, gc->objects.renderbufferNames, 3));

  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 4);
  __glexec_FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 4);
  const GLuint four = 4;
  // Framebuffer 8 is bound this time, so deletion empties its colour point 1 itself and no
  // reference is left to wait for.
  __glexec_DeleteRenderbuffers(1, &four);
  EXPECT_EQ(rbo(4), nullptr);
  EXPECT_EQ(fbo(8)->attachments[1].type, 0u);
  EXPECT_EQ(hooks('x'), 2);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(FramebufferObjects, EsEntriesWithoutEffectWriteNothing) {
  // A sentinel: it would change if either query wrote an answer. The -1 count in the third call
  // must not raise an error either.
  GLint v = 77;
  __glimES2_GetFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, &v);
  __glimES2_GetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 1, &v);
  __glimES2_InvalidateFramebuffer(GL_FRAMEBUFFER, -1, nullptr);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The interop query describes a renderbuffer that has a hardware record.
TEST_F(FramebufferObjects, InteropQueryDescribesAStoredRenderbuffer) {
  InteropRenderbufferRequest r = {3, 0, {}};
  EXPECT_EQ(__glQ7ExcInteropGetRenderbuffer(gc, &r), kInteropNoObject);  // no object yet
  __glexec_BindRenderbuffer(GL_RENDERBUFFER, 3);
  // The hardware record came from createRb at the bind; storage adds the format and size the query
  // reports.
  __glexec_RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 8);
  ASSERT_EQ(__glQ7ExcInteropGetRenderbuffer(gc, &r), kInteropOk);
  EXPECT_EQ(r.words[0], uint64_t(GL_RGBA8));
  EXPECT_EQ(r.words[1], 16u);
  EXPECT_EQ(r.words[2], 8u);
  EXPECT_EQ(r.words[3], reinterpret_cast<uint64_t>(qmfbo::kFakeHolder));
  // With the record gone, a renderbuffer that still has its object and storage answers exactly
  // like a missing one.
  rbo(3)->hw = nullptr;
  EXPECT_EQ(__glQ7ExcInteropGetRenderbuffer(gc, &r), kInteropNoObject);
}

// ---- through the loader ----

class FramebufferObjectsLoader : public qmtest::EglTest {};

// Runs the commands by name against the real context, so it checks answers an application can see
// instead of recorded hooks.
TEST_F(FramebufferObjectsLoader, RenderbufferStorageAndQueriesInDesktopAndES2) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto genF = proc<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
    auto genR = proc<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindF = proc<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    auto bindR = proc<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto storage = proc<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto getR = proc<void (*)(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv");
    auto isF = proc<GLboolean (*)(GLuint)>("glIsFramebuffer");
    auto delF = proc<void (*)(GLsizei, const GLuint*)>("glDeleteFramebuffers");
    auto getInt = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(genF && genR && bindF && bindR && storage && getR && isF && delF && getInt && getError);
    // GL can hold several error flags and returns one per call, so the loop empties them before
    // the first check.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint f = 0, r = 0;
    genF(1, &f);
    genR(1, &r);
    bindF(GL_FRAMEBUFFER, f);
    bindR(GL_RENDERBUFFER, r);
    // True only because of the bind: generating the name reserves it without making an object.
    EXPECT_EQ(isF(f), GL_TRUE);
    GLint binding = -1;
    getInt(GL_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(binding, GLint(f));
    // The sized format must suit the API: desktop refuses GL_RGB565, and GL_RGBA8 on ES 2 depends
    // on an extension.
    const GLenum format = api == qmtest::EglApi::ES2 ? GL_RGB565 : GL_RGBA8;
    storage(GL_RENDERBUFFER, format, 16, 8);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    GLint w = 0, h = 0, fmt = 0, red = 0;
    getR(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    getR(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    getR(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &fmt);
    getR(GL_RENDERBUFFER, GL_RENDERBUFFER_RED_SIZE, &red);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(fmt, GLint(format));
    // The exact width is left open, since the stored format may have more bits than requested.
    EXPECT_GT(red, 0);
    // The unsized GL_RGBA separates the two APIs: desktop takes it, ES 2 refuses it.
    storage(GL_RENDERBUFFER, GL_RGBA, 16, 8);
    EXPECT_EQ(getError(), api == qmtest::EglApi::ES2 ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
    // The framebuffer is still bound, so deleting it also returns the binding to 0.
    delF(1, &f);
    EXPECT_EQ(isF(f), GL_FALSE);
    getInt(GL_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(binding, 0);
    bindR(GL_RENDERBUFFER, 0);
    getR(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  }
}

}  // namespace
