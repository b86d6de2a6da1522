// Texture objects and units: creation on the first bind, the unit copy
// written back on a rebind, deletion across this and a sharing context, the
// per-API target tables and the small commands, on an in-process context
// whose texture hooks are recorded; two sharing contexts binding and
// deleting on two threads; and, through the real loader, each API kind's
// bind, query and delete with its target errors.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl_gen/entries.h"

namespace {

// What the texture hooks saw: c create, d delete, v unbind views, r resident
// query, a active unit changed, s software release.
struct HookCall {
  char hook;
  // Null for 'a' entries. Entries recorded before a delete keep the address of an object that may
  // be gone, so compare it and do not dereference it.
  const GLTextureObject* object;
  // The texture's name for the hooks that take an object, the new unit index for 'a'.
  uint32_t arg;
};
// Filled in call order and cleared in SetUp; tests that count from a later point clear it again
// themselves. It has no lock, so two threads must not both run recording hooks.
std::vector<HookCall> gHooks;
std::vector<uint32_t> gResidentNames;
int gFakeHw = 0;
int gFakeSw = 0;

// Sets hwTexture so that the object looks as if the driver had made its hardware texture.
void createHook(GLContext*, GLTextureObject* t) {
  gHooks.push_back({'c', t, t->name});
  t->hwTexture = reinterpret_cast<HwTexture*>(&gFakeHw);
}
void deleteHook(GLContext*, GLTextureObject* t) {
  gHooks.push_back({'d', t, t->name});
  t->hwTexture = nullptr;
}
void viewsHook(GLContext*, GLTextureObject* t) { gHooks.push_back({'v', t, t->name}); }
// Answers 1 only for names a test put in gResidentNames, so a test decides residency per texture.
uint32_t residentHook(GLContext*, GLTextureObject* t) {
  gHooks.push_back({'r', t, t->name});
  for (uint32_t n : gResidentNames)
    if (n == t->name) return 1;
  return 0;
}
void activeHook(GLContext*, uint32_t unit) { gHooks.push_back({'a', nullptr, unit}); }
// Clears the pointer without freeing anything, because swData in these tests points at a static
// int and not at an allocation.
void swReleaseHook(GLContext*, GLTextureObject* t) {
  gHooks.push_back({'s', t, t->name});
  t->swData = nullptr;
}

int count(char hook) {
  int n = 0;
  for (const HookCall& h : gHooks) n += h.hook == hook;
  return n;
}

// The tables belong to a context, so a second context records nothing through these hooks until
// this is called for it too. The active unit hook goes into the kDevAttribPopped slot, and the
// software release goes into swDeviceFunctions, not into deviceTable.
void storeHooks(GLContext* gc) {
  __glDeviceStore<kDevCreateTexture>(gc->deviceTable, &createHook);
  __glDeviceStore<kDevDeleteTexture>(gc->deviceTable, &deleteHook);
  __glDeviceStore<kDevUnbindTextureViews>(gc->deviceTable, &viewsHook);
  __glDeviceStore<kDevIsTextureResident>(gc->deviceTable, &residentHook);
  __glDeviceStore<kDevAttribPopped>(gc->deviceTable, &activeHook);
  __glDeviceStore<kDevReleaseObjectData>(gc->swDeviceFunctions, &swReleaseHook);
}

class TextureObjects : public qmctx::ContextEnv {
 protected:
  // The hooks are stored only after the context exists, so whatever its creation did does not
  // reach them and a test's first bind is the first 'c' it counts.
  void SetUp() override {
    ContextEnv::SetUp();
    gHooks.clear();
    gResidentNames.clear();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    storeHooks(gc);
  }
  // gc is still null when SetUp's assertion failed. The context must go before the base class
  // tears down the environment it was made in.
  void TearDown() override {
    if (gc) __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  // Reads and clears the recorded error directly, so each check sees only what happened since the
  // previous one.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Null for a name that is merely reserved as well as for an unknown one; a name gets its object
  // on the first bind.
  GLTextureObject* object(uint32_t name) {
    return static_cast<GLTextureObject*>(__glLookupObject(gc, gc->textures.textureNames, name));
  }
  // bound gives the object a unit points to, copy gives the unit's own values for that target.
  // Both are indexed by unit and then target, and a bind has to change the two together.
  GLTextureObject* bound(uint32_t unit, uint32_t target) { return gc->textures.bindings[unit].textures[target]; }
  GLTextureUnitTarget& copy(uint32_t unit, uint32_t target) { return gc->textures.units[unit].target[target]; }

  GLContext* gc = nullptr;
};

TEST_F(TextureObjects, NewContextBindsTheDefaultsEverywhere) {
  GLTextureState& ts = gc->textures;
  ASSERT_NE(ts.textureNames, nullptr);
  EXPECT_EQ(ts.textureNames->arraySize, 1024u);
  EXPECT_EQ(ts.textureNames->arrayLimit, 8192u);
  EXPECT_EQ(ts.textureNames->bucketCount, 8192u);
  // Units 0 and 47 are the two ends of the range that glActiveTexture accepts.
  for (uint32_t u : {0u, 47u})
    for (uint32_t t = 0; t < uint32_t(kGLTextureTargetCount); ++t) {
      EXPECT_EQ(bound(u, t), &ts.defaults[t]);
      EXPECT_EQ(copy(u, t).boundName, 0u);
      EXPECT_EQ(copy(u, t).params.minFilter, ts.defaults[t].params.minFilter);
      EXPECT_EQ(ts.bindings[u].resolved, nullptr);
    }
  // An object lists the units that bind it. A default starts out bound on every unit, so its list
  // must hold one node per unit.
  int nodes = 0;
  for (const GLTextureObjectNode* n = ts.defaults[kGLTexture2D].boundUnits; n; n = n->next) ++nodes;
  EXPECT_EQ(nodes, kGLMaxTextureUnits);
  EXPECT_EQ(ts.derivedWord, -1);
  // The current texture coordinate starts as (0, 0, 0, 1), so only the fourth component is
  // nonzero.
  for (int u = 0; u < 8; ++u) EXPECT_EQ(gc->state.current.texCoords[u][3], 1.0f);
  EXPECT_EQ(gc->activeTextureUnit, 0u);
}

// What a new object holds per target: the face and level tables, the target
// defaults and the checksums of its sampling block.
TEST_F(TextureObjects, NewObjectsTakeTheirTargetsDefaults) {
  // The standard CRC-32 check: the nine digits must give 0xCBF43926. It proves the checksum
  // function itself before its results serve as expected values below.
  const uint32_t kCheck = __glTextureCrc32("123456789", 9);
  EXPECT_EQ(kCheck, 0xCBF43926u);
  struct Case {
    uint32_t target;
    uint32_t faces, levels, minFilter, magFilter, wrap;
  } cases[] = {
      {kGLTexture2D, 1, 13, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
      {kGLTextureCubeMap, 6, 13, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
      {kGLTexture2DArray, 256, 13, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
      {kGLTextureRectangle, 1, 13, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE},
      {kGLTexture2DMultisample, 1, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT},
      {kGLTextureBuffer, 1, 1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    GLTextureObject& t = gc->textures.defaults[c.target];
    EXPECT_EQ(t.allocatedFaces, c.faces);
    EXPECT_EQ(t.allocatedLevels, c.levels);
    EXPECT_EQ(t.params.minFilter, c.minFilter);
    EXPECT_EQ(t.params.magFilter, c.magFilter);
    EXPECT_EQ(t.params.wrapS, c.wrap);
    EXPECT_EQ(t.params.wrapR, c.wrap);
    EXPECT_EQ(t.params.packedSwizzle, 0x8421u);
    EXPECT_EQ(t.changeStamp, 1u);
    EXPECT_EQ(t.drawableBuffer, -1);
    // Touches the last slot the two counts promise, for example images[5][12] for a cube map with
    // 6 faces and 13 levels, so tables shorter than the counts would show here.
    EXPECT_EQ(t.images[c.faces - 1][c.levels - 1].stamp, 1u);
    EXPECT_EQ(t.images[0][0].internalFormat, 1u);  // a compatibility context
    // The checksums cover the block with its first word after the sampler
    // parameters still 0.
    GLTextureSamplerBlock b = t.samplerBlock;
    EXPECT_EQ(b.depthFormat, GLenum(GL_DEPTH_COMPONENT));
    // b is a local copy, so zeroing the word leaves the object alone. It puts the block back into
    // the state the checksums were taken over; with the depth format left in, the first one would
    // not match.
    b.depthFormat = 0;
    const auto* words = reinterpret_cast<const uint8_t*>(&b);
    // The first checksum covers bytes 0 to 63 and the second the next 52, bytes 64 to 115. A
    // change to the block's layout moves these limits.
    EXPECT_EQ(t.samplerChecksumA, __glTextureCrc32(words, 64));
    EXPECT_EQ(t.samplerChecksumB, __glTextureCrc32(words + 64, 52));
    EXPECT_NE(t.samplerChecksumA, t.samplerChecksumB);
  }
}

TEST_F(TextureObjects, FirstBindCreatesAndReservesTheName) {
  GLuint generated = 0;
  __glexec_GenTextures(1, &generated);
  ASSERT_NE(generated, 0u);
  EXPECT_EQ(__glexec_IsTexture(generated), GL_FALSE);  // generated, never bound
  // Generating only reserves the name. No object stands behind it yet, which is why glIsTexture
  // says no.
  EXPECT_EQ(object(generated), nullptr);

  // Starts from an empty dirty state so that the exact comparisons below see this bind alone.
  gc->state.pendingDirty = GLDirtyState{};
  __glexec_BindTexture(GL_TEXTURE_2D, 700);  // never generated
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLTextureObject* t = object(700);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(__glexec_IsTexture(700), GL_TRUE);
  EXPECT_TRUE(__glIsNameUsed(gc, gc->textures.textureNames, 700));
  EXPECT_EQ(bound(0, kGLTexture2D), t);
  EXPECT_EQ(copy(0, kGLTexture2D).boundName, 700u);
  // One reference for the one unit that binds it; the name table's entry does not add to the
  // count.
  EXPECT_EQ(t->refCount, 1);
  EXPECT_EQ(count('c'), 1);
  const GLDirtyState& d = gc->state.pendingDirty;
  EXPECT_EQ(d.unitWords[0], kGLUnitImages | kGLUnitFormat | kGLUnitParameters);
  // One bit per unit: bit 0 for unit 0. The unit's own word, this mask and the summary word must
  // all be set for one change.
  EXPECT_EQ(d.unitMask, 1ull);
  EXPECT_TRUE(d.words[kGLDirtySummaryWord] & kGLSummaryUnits);

  // The same name again: nothing at all.
  gc->state.pendingDirty = GLDirtyState{};
  // A repeated bind must neither mark state dirty nor count a second reference, or the count would
  // never return to zero when the unit lets go.
  __glexec_BindTexture(GL_TEXTURE_2D, 700);
  EXPECT_EQ(count('c'), 1);
  EXPECT_EQ(gc->state.pendingDirty.unitMask, 0u);
  EXPECT_EQ(t->refCount, 1);

  // Another target for the name: refused, the 3D slot keeps its default.
  __glexec_BindTexture(GL_TEXTURE_3D, 700);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(bound(0, kGLTexture3D), &gc->textures.defaults[kGLTexture3D]);

  // Between glBegin and glEnd nothing binds.
  gc->beginEndState = kGLInsideBeginEnd;
  __glexec_BindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // glIsTexture is refused here as well: it answers false although 700 has an object.
  EXPECT_EQ(__glexec_IsTexture(700), GL_FALSE);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(bound(0, kGLTexture2D), t);
}

// A first bind whose image tables cannot be made fails as a failed record
// allocation does: GL_OUT_OF_MEMORY, the binding and the name table as they
// were, nothing left allocated.
TEST_F(TextureObjects, FirstBindWithoutImageTablesIsOutOfMemory) {
  // The number of live allocations before the attempt; an equal number afterwards shows that the
  // failed bind gave back whatever it had taken.
  const int before = qmctx::gLiveBlocks;
  const auto savedMalloc = gc->imports.malloc;
  // Every allocation through the context's malloc import now fails. The real function is put back
  // right after the bind, before any check, because later steps allocate through it again.
  gc->imports.malloc = [](void*, size_t) -> void* { return nullptr; };
  __glexec_BindTexture(GL_TEXTURE_2D, 800);
  gc->imports.malloc = savedMalloc;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(bound(0, kGLTexture2D), &gc->textures.defaults[kGLTexture2D]);
  EXPECT_EQ(object(800), nullptr);
  EXPECT_EQ(__glexec_IsTexture(800), GL_FALSE);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
  __glexec_BindTexture(GL_TEXTURE_2D, 800);  // and works once memory is there
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(object(800), nullptr);
}

TEST_F(TextureObjects, EachApiBindsItsOwnTargets) {
  struct Case {
    uint32_t api;
    GLenum target;
    uint32_t index;  // kGLTextureTargetInvalid: GL_INVALID_ENUM
  } cases[] = {
      {kGLApiDesktop, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, kGLTextureCubeMap},
      {kGLApiDesktop, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, kGLTexture2DMultisampleArray},
      {kGLApiDesktop, GL_TEXTURE_EXTERNAL_OES, kGLTextureTargetInvalid},
      {kGLApiDesktop, GL_PROXY_TEXTURE_2D, kGLTextureTargetInvalid},
      {kGLApiES1, GL_TEXTURE_1D, kGLTextureTargetInvalid},
      {kGLApiES1, GL_TEXTURE_RECTANGLE, kGLTextureRectangle},
      {kGLApiES1, GL_TEXTURE_EXTERNAL_OES, kGLTextureExternal},
      {kGLApiES1, GL_TEXTURE_3D, kGLTextureTargetInvalid},
      {kGLApiES2, GL_TEXTURE_RECTANGLE, kGLTextureTargetInvalid},
      {kGLApiES2, GL_TEXTURE_CUBE_MAP_POSITIVE_X, kGLTextureTargetInvalid},
      {kGLApiES2, GL_TEXTURE_2D_ARRAY, kGLTexture2DArray},
      {kGLApiES2, GL_TEXTURE_EXTERNAL_OES, kGLTextureExternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.api << " " << std::hex << c.target);
    // The API kind is switched on the one desktop context just for this lookup and restored before
    // the checks, so a failing case cannot leave the wrong kind behind for the next one or for
    // teardown.
    const uint32_t saved = gc->apiKind;
    gc->apiKind = c.api;
    // Preset to the invalid value, and compared only after success; a refused target promises
    // nothing about the output.
    uint32_t index = kGLTextureTargetInvalid;
    const bool ok = __glBindTextureTargetIndex(gc, c.target, &index);
    gc->apiKind = saved;
    EXPECT_EQ(ok, c.index != kGLTextureTargetInvalid);
    if (ok) {
      EXPECT_EQ(index, c.index);
    }
    // The lookup records GL_INVALID_ENUM itself, so a caller needs only to stop when it returns
    // false.
    EXPECT_EQ(error(), ok ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
  }
}

// A unit's copy is what a parameter command changes; a rebind writes it back
// into the object it replaces and takes the new object's block.
TEST_F(TextureObjects, RebindWritesTheUnitCopyBack) {
  // Works on unit 1 so that unit 0 can show that a bind touches the active unit only.
  __glexec_ActiveTexture(GL_TEXTURE1);
  __glexec_BindTexture(GL_TEXTURE_2D, 10);
  GLTextureObject* a = object(10);
  ASSERT_NE(a, nullptr);
  // Writes straight into the unit's copy, as a parameter command would. Object 10 does not hold
  // these values until the next bind replaces it.
  copy(1, kGLTexture2D).params.minFilter = GL_NEAREST;
  copy(1, kGLTexture2D).samplerBlock.immutableLevels = 3;
  __glexec_BindTexture(GL_TEXTURE_2D, 11);
  EXPECT_EQ(a->params.minFilter, GLenum(GL_NEAREST));
  EXPECT_EQ(a->samplerBlock.immutableLevels, 3);
  // No references left, yet the object stays alive because its name was not deleted; binding 10
  // again below finds it with the values written back.
  EXPECT_EQ(a->refCount, 0);
  EXPECT_EQ(copy(1, kGLTexture2D).params.minFilter, GLenum(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(copy(1, kGLTexture2D).boundName, 11u);
  EXPECT_EQ(bound(0, kGLTexture2D), &gc->textures.defaults[kGLTexture2D]);
  __glexec_BindTexture(GL_TEXTURE_2D, 10);
  // The full round trip: the value went from the unit's copy into object 10 and comes back from
  // there, not from the target's defaults.
  EXPECT_EQ(copy(1, kGLTexture2D).params.minFilter, GLenum(GL_NEAREST));
}

TEST_F(TextureObjects, DeletingRebindsDefaultsDetachesAndDestroys) {
  __glexec_BindTexture(GL_TEXTURE_2D, 5);
  __glexec_ActiveTexture(GL_TEXTURE5);
  __glexec_BindTexture(GL_TEXTURE_2D, 5);
  GLTextureObject* t = object(5);
  ASSERT_NE(t, nullptr);
  // One reference per unit, here units 0 and 5, even within a single context.
  EXPECT_EQ(t->refCount, 2);
  t->swData = &gFakeSw;
  // The unit also caches a resolved texture. Deletion has to clear that pointer, or it would
  // outlive the object.
  gc->textures.bindings[5].resolved = t;
  // A framebuffer that attaches it at point 0, and another name at point 1.
  GLFramebufferObject fb;
  fb.attachments[0] = GLAttachment{GL_TEXTURE, 5, 0, 0, 0, 0};
  fb.attachments[1] = GLAttachment{GL_TEXTURE, 6, 0, 0, 0, 0};
  // The node is allocated through the context's own import and handed over to the texture's user
  // list; the test does not free it. The framebuffer it points to lives on the stack.
  auto* ref = static_cast<GLAttachmentRef*>(gc->imports.malloc(nullptr, sizeof(GLAttachmentRef)));
  *ref = GLAttachmentRef{&fb, nullptr, nullptr};
  t->framebufferUsers = ref;

  // 0 and 9 have no object to delete and are passed over without an error, while 5 between them is
  // still deleted.
  const GLuint names[] = {0, 5, 9};
  __glexec_DeleteTextures(3, names);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  for (uint32_t u : {0u, 5u}) {
    EXPECT_EQ(bound(u, kGLTexture2D), &gc->textures.defaults[kGLTexture2D]);
    EXPECT_EQ(copy(u, kGLTexture2D).boundName, 0u);
  }
  EXPECT_EQ(gc->textures.bindings[5].resolved, nullptr);
  // Only the attachment that names texture 5 is cleared; the one for 6 on the same framebuffer
  // must survive.
  EXPECT_EQ(fb.attachments[0].name, 0u);
  EXPECT_EQ(fb.attachments[1].name, 6u);
  // Each hook runs once for the object, not once for each of the two units that had it bound.
  EXPECT_EQ(count('v'), 1);
  EXPECT_EQ(count('d'), 1);
  EXPECT_EQ(count('s'), 1);
  EXPECT_EQ(object(5), nullptr);
  EXPECT_EQ(__glexec_IsTexture(5), GL_FALSE);
  EXPECT_FALSE(__glIsNameUsed(gc, gc->textures.textureNames, 5));

  // A negative count is an error before any name is looked at.
  __glexec_DeleteTextures(-1, names);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// A texture another sharing context binds survives its deletion, delete
// pending, and goes when that context binds something else.
TEST_F(TextureObjects, DeletedTextureBoundElsewhereWaitsForItsLastBinding) {
  GLContext* other = create();
  ASSERT_NE(other, nullptr);
  // The last reference is dropped while this context is current, so it needs the recording hooks
  // too for the 'd' to be counted.
  storeHooks(other);
  __glShareTextures(other, gc);
  ASSERT_EQ(other->textures.textureNames, gc->textures.textureNames);
  // The entry points act on whichever context is current, so switching this pointer plays both
  // sides on one thread.
  qmctx::tCurrent = other;
  __glexec_BindTexture(GL_TEXTURE_2D, 42);
  qmctx::tCurrent = gc;
  __glexec_BindTexture(GL_TEXTURE_2D, 42);
  GLTextureObject* t = object(42);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->refCount, 2);

  const GLuint name = 42;
  // Deletion unbinds the texture from the current context only, taking the count from 2 to 1. The
  // remaining reference keeps both the object and its name in place.
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(bound(0, kGLTexture2D), &gc->textures.defaults[kGLTexture2D]);
  EXPECT_EQ(object(42), t);
  EXPECT_TRUE(t->flags & kGLObjectDeletePending);
  EXPECT_EQ(__glexec_IsTexture(42), GL_TRUE);
  EXPECT_EQ(count('d'), 0);

  qmctx::tCurrent = other;
  // Replacing 42 on the other context's unit drops the last reference, and with the delete pending
  // that destroys the object and frees the name.
  __glexec_BindTexture(GL_TEXTURE_2D, 43);
  EXPECT_EQ(count('d'), 1);
  EXPECT_EQ(__glexec_IsTexture(42), GL_FALSE);
  EXPECT_FALSE(__glIsNameUsed(other, other->textures.textureNames, 42));
  qmctx::tCurrent = gc;
  __glDestroyContext(other);
  EXPECT_EQ(__glexec_IsTexture(43), GL_TRUE);  // the table lives on with gc
}

TEST_F(TextureObjects, ResidencyStopsAtTheFirstNameWithoutAnObject) {
  for (GLuint n : {1u, 2u, 3u}) __glexec_BindTexture(GL_TEXTURE_2D, n);
  gResidentNames = {1, 3};
  gHooks.clear();
  // 9 is neither GL_TRUE nor GL_FALSE, so entries the call did not write stay recognizable.
  GLboolean res[3] = {9, 9, 9};
  const GLuint withZero[] = {1, 0, 3};
  EXPECT_EQ(__glim_AreTexturesResident(3, withZero, res), GL_FALSE);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(res[0], GL_TRUE);
  EXPECT_EQ(res[1], 9);
  EXPECT_EQ(res[2], 9);
  // The walk stops at the 0 in the middle: name 1 was asked about and written, name 3 was never
  // reached.
  EXPECT_EQ(count('r'), 1);

  const GLuint names[] = {1, 2, 3};
  // Now every name has an object, so all three results are written. Name 2 is not resident, which
  // makes the overall answer false without an error.
  EXPECT_EQ(__glim_AreTexturesResident(3, names, res), GL_FALSE);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(res[0], GL_TRUE);
  EXPECT_EQ(res[1], GL_FALSE);
  EXPECT_EQ(res[2], GL_TRUE);
  // With no names nothing can be non-resident, so the answer is true.
  EXPECT_EQ(__glim_AreTexturesResident(0, names, res), GL_TRUE);
}

TEST_F(TextureObjects, PrioritiesAreClampedIntoObjectAndBoundUnits) {
  __glexec_BindTexture(GL_TEXTURE_2D, 4);
  __glexec_ActiveTexture(GL_TEXTURE3);
  __glexec_BindTexture(GL_TEXTURE_2D, 4);
  __glexec_BindTexture(GL_TEXTURE_2D, 0);  // unit 3 listed, no longer holding it
  GLTextureObject* t = object(4);
  gc->state.pendingDirty = GLDirtyState{};
  // 0 and 77 have no object; the call skips them silently and still applies the first priority.
  const GLuint names[] = {4, 0, 77};
  const GLclampf high[] = {1.5f, 0.3f, 0.5f};
  __glim_PrioritizeTextures(3, names, high);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->params.priority, 1.0f);
  // A new object starts with stamp 1, so one priority change makes it 2.
  EXPECT_EQ(t->changeStamp, 2u);
  EXPECT_EQ(copy(0, kGLTexture2D).params.priority, 1.0f);
  // The new priority reaches the copy of unit 0, which still holds the texture, and marks only
  // that unit. Unit 3 now binds the default, so its bit must stay clear.
  EXPECT_EQ(gc->state.pendingDirty.unitWords[0], kGLUnitPriority);
  EXPECT_EQ(gc->state.pendingDirty.unitMask, 1ull);
  const GLclampf low[] = {-2.0f};
  // With a count of 1 only the 4 at the front of names is used, which matches the single value in
  // low.
  __glim_PrioritizeTextures(1, names, low);
  EXPECT_EQ(t->params.priority, 0.0f);
  EXPECT_EQ(copy(0, kGLTexture2D).params.priority, 0.0f);
}

TEST_F(TextureObjects, ActiveUnitsStayInRange) {
  struct Case {
    bool client;
    GLenum unit;
    bool accepted;
  } cases[] = {{false, GL_TEXTURE0 + 47, true}, {false, GL_TEXTURE0 + 48, false},
               {false, GL_TEXTURE0 - 1, false}, {true, GL_TEXTURE0 + 7, true},
               {true, GL_TEXTURE0 + 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit - GL_TEXTURE0);
    gHooks.clear();
    // Both selectors start at 2, a value no accepted case asks for, so a refused call must leave 2
    // and an accepted one must show a change.
    gc->activeTextureUnit = 2;
    gc->vertexArrays.clientActiveTexture = 2;
    if (c.client)
      __glexec_ClientActiveTexture(c.unit);
    else
      __glexec_ActiveTexture(c.unit);
    EXPECT_EQ(error(), c.accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
    const uint32_t want = c.accepted ? c.unit - GL_TEXTURE0 : 2;
    EXPECT_EQ(c.client ? gc->vertexArrays.clientActiveTexture : gc->activeTextureUnit, want);
    // The client selector is separate: changing it must leave the active unit at 2 and must not
    // call the hook.
    EXPECT_EQ(gc->activeTextureUnit, c.client ? 2u : want);
    EXPECT_EQ(count('a'), !c.client && c.accepted ? 1 : 0);
    if (!c.client && c.accepted) {
      EXPECT_EQ(gHooks[0].arg, want);
    }
  }
}

// Two sharing contexts on two threads bind, delete and generate names of one
// table at once; every object ends destroyed exactly once.
class TextureObjectsThreads : public TextureObjects {};

TEST_F(TextureObjectsThreads, SharingContextsBindAndDeleteTogether) {
  // storeHooks is not called for this context, which keeps the recording into the unlocked gHooks
  // to the thread that runs gc.
  GLContext* other = create();
  ASSERT_NE(other, nullptr);
  __glShareTextures(other, gc);
  auto work = [](GLContext* ctx, uint32_t seed) {
    qmctx::tCurrent = ctx;
    for (uint32_t i = 0; i < 400; ++i) {
      // 7 and 12 share no factor, so any 12 steps in a row visit all names 1 to 12. Seed 0 starts
      // 1, 8, 3 and seed 3 starts 4, 11, 6, so both threads keep meeting on the same names in a
      // different order.
      const GLuint name = 1 + (i * 7 + seed) % 12;
      __glexec_BindTexture(GL_TEXTURE_2D, name);
      // Switching units after the bind leaves the texture on a unit that is no longer active. With
      // seed 0 and i = 15, name 10 was bound on unit 0, unit 3 becomes active and the delete must
      // still find the binding on unit 0.
      if (i % 3 == 0) __glexec_ActiveTexture(GL_TEXTURE0 + (i % 4));
      // Seed 0 deletes when i % 5 is 0 and seed 3 when it is 3, so each thread deletes 80 times,
      // at different steps.
      if (i % 5 == seed % 5) __glexec_DeleteTextures(1, &name);
      GLuint fresh = 0;
      // Reserves names in the shared table while the other thread may be inserting or removing
      // entries.
      if (i % 11 == 0) __glexec_GenTextures(1, &fresh);
      (void)__glexec_IsTexture(name);
    }
    // The loop used units 0 to 3 only. Binding 0 on each gives up this context's last references,
    // so deletes still pending complete here.
    for (uint32_t u = 0; u < 4; ++u) {
      __glexec_ActiveTexture(GL_TEXTURE0 + u);
      __glexec_BindTexture(GL_TEXTURE_2D, 0);
    }
    qmctx::tCurrent = nullptr;
  };
  std::thread a(work, gc, 0u), b(work, other, 3u);
  a.join();
  b.join();
  qmctx::tCurrent = gc;
  // Read after both joins, so no thread is still writing the error codes.
  EXPECT_EQ(gc->errorCode, 0u);
  EXPECT_EQ(other->errorCode, 0u);
  // Nothing binds any name now: what a delete found bound elsewhere went with
  // its last binding; the rest is alive and unreferenced.
  GLNameTable* table = gc->textures.textureNames;
  // A name whose object was destroyed looks up as null and is skipped. A survivor with the pending
  // flag set and no references would be one that its last unbind failed to destroy.
  for (GLuint n = 1; n <= 12; ++n)
    if (auto* t = static_cast<GLTextureObject*>(__glLookupObject(gc, table, n))) {
      EXPECT_EQ(t->refCount, 0) << n;
      EXPECT_FALSE(t->flags & kGLObjectDeletePending) << n;
    }
  __glDestroyContext(other);
}

// Through the loader: each API kind binds, queries and deletes textures and
// refuses the targets it does not have.
class TextureObjectsLoader : public qmtest::EglTest {};

TEST_F(TextureObjectsLoader, BindQueryAndDeleteInEachApi) {
  struct Case {
    qmtest::EglApi api;
    GLenum refused;  // a target the API does not bind
  } cases[] = {{qmtest::EglApi::Compat, GL_TEXTURE_EXTERNAL_OES},
               {qmtest::EglApi::Core32, GL_TEXTURE_EXTERNAL_OES},
               {qmtest::EglApi::ES1, GL_TEXTURE_1D},
               {qmtest::EglApi::ES2, GL_TEXTURE_RECTANGLE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.api));
    ASSERT_NE(makeCurrent(c.api), nullptr);
    // Fetched again for each API, after its context is current, so every case runs on the
    // functions the loader returns for it.
    auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bind = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto del = proc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto is = proc<GLboolean (*)(GLuint)>("glIsTexture");
    auto active = proc<void (*)(GLenum)>("glActiveTexture");
    auto getInt = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(gen && bind && del && is && active && getInt && getError);
    // Drains errors left from before, so that the checks below see only this case's calls.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint names[2] = {};
    gen(2, names);
    ASSERT_NE(names[0], 0u);
    EXPECT_EQ(is(names[0]), GL_FALSE);
    // Uses unit 1 so that the binding query has to follow the active unit.
    active(GL_TEXTURE1);
    bind(GL_TEXTURE_2D, names[0]);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(is(names[0]), GL_TRUE);
    GLint binding = -1;
    getInt(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(binding, GLint(names[0]));
    // The name became a 2D texture with the bind above, so another target is an invalid operation
    // and not an invalid enum.
    bind(GL_TEXTURE_CUBE_MAP, names[0]);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    // names[1] was never bound and has no target of its own, so the error can come only from the
    // target.
    bind(c.refused, names[1]);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    // One past the last unit. The refused call leaves unit 1 active, which the binding query after
    // the delete relies on.
    active(GL_TEXTURE0 + 48);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    // names[1] is reserved without an object; deleting it along with a bound texture is no error.
    del(2, names);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(is(names[0]), GL_FALSE);
    // Deleting the bound texture put the default back on unit 1, which reads as name 0.
    getInt(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(binding, 0);
    active(GL_TEXTURE0);
  }
}

}  // namespace
