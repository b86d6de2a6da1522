// Framebuffer and renderbuffer objects: the default records of a context,
// the two shared name tables, binding for draw and read (each binding holds
// one reference) and as the current renderbuffer, deletion with the holds
// this context has on an object, renderbuffer storage with the internal
// formats each API kind accepts, and the commands glBindFramebuffer,
// glBindRenderbuffer, glGen/Delete/IsFramebuffers and Renderbuffers,
// glRenderbufferStorage(Multisample) and glGetRenderbufferParameteriv.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_validate.h"
#include "gl/strings.h"
#include "framebuffer_internal.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"
#include "gl_gen/extension_tables.h"
#include "pixel/tex_format.h"

namespace {

// Marks a format row that needs no extension. The two lookup helpers below accept it before they
// index an extension table, so it is never used as a row number.
constexpr uint32_t kNoExtension = 0xFFFFFFFFu;

// Blocks come from the context's imported calloc, so they go back through the matching imported
// free. Null is skipped here, which spares callers the test.
void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// Each API kind has its own extension table. A row constant of one table means nothing in the
// other, so kExtGL_ constants belong here and kExtES2_ constants in es2Extension.
bool desktopExtension(uint32_t row) {
  return row == kNoExtension || __glExtensionEnabled(kExtTableDesktop, row) != 0;
}
bool es2Extension(uint32_t row) {
  return row == kNoExtension || __glExtensionEnabled(kExtTableES2, row) != 0;
}

// ---- the internal formats of renderbuffer storage ----

// A run of internal formats and what a desktop context needs for it: an
// extension, then (integer formats) a sample count not above the integer
// limit, then a second extension.
struct DesktopFormatRow {
  // Both ends of a run are included, and a run of one format repeats it. GL_RGBA8 (0x8058), for
  // example, has no row of its own but lies between GL_RGB4 (0x804F) and GL_RGBA16 (0x805B).
  uint32_t first;
  uint32_t last;
  uint32_t extension;
  bool integerSamples;
  // Tested after the first extension. GL_RG16UI, for example, falls in the GL_R8I to GL_RG32UI run
  // and so needs both GL_EXT_texture_integer and GL_ARB_texture_rg.
  uint32_t secondExtension;
};

// The runs rely on the numeric order of the GL enums, not on their names, and must not overlap:
// acceptStorageFormat lets the first run that holds a format decide alone. Before widening a run,
// check which other enum values lie between its ends.
constexpr DesktopFormatRow kDesktopFormats[] = {
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX, kNoExtension, false, kNoExtension},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, kNoExtension, false, kNoExtension},
    {GL_RGB, GL_RGBA, kNoExtension, false, kNoExtension},
    {GL_R3_G3_B2, GL_R3_G3_B2, kNoExtension, false, kNoExtension},
    {GL_RGB4, GL_RGBA16, kNoExtension, false, kNoExtension},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, kNoExtension, false, kNoExtension},
    {GL_STENCIL_INDEX1, GL_STENCIL_INDEX16, kNoExtension, false, kNoExtension},
    {GL_FLOAT_R_NV, GL_FLOAT_RGBA_NV, kNoExtension, false, kNoExtension},
    {GL_R8, GL_RG32F, kExtGL_GL_ARB_texture_rg, false, kNoExtension},
    {GL_R8I, GL_RG32UI, kExtGL_GL_EXT_texture_integer, true, kExtGL_GL_ARB_texture_rg},
    {GL_RGBA32F, GL_RGB32F, kExtGL_GL_ARB_texture_float, false, kNoExtension},
    {GL_RGBA16F, GL_RGBA16F, kExtGL_GL_ARB_texture_float, false, kNoExtension},
    {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, kExtGL_GL_EXT_packed_depth_stencil, false, kNoExtension},
    {GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, kExtGL_GL_EXT_packed_depth_stencil, false, kNoExtension},
    {GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, kExtGL_GL_EXT_packed_float, false, kNoExtension},
    {GL_SRGB, GL_SRGB8_ALPHA8, kExtGL_GL_EXT_texture_sRGB, false, kNoExtension},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH32F_STENCIL8, kExtGL_GL_ARB_depth_buffer_float, false, kNoExtension},
    {GL_RGBA32UI, GL_RGB32UI, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGBA16UI, GL_RGB16UI, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGBA8UI, GL_RGB8UI, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGBA32I, GL_RGB32I, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGBA16I, GL_RGB16I, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGBA8I, GL_RGB8I, kExtGL_GL_EXT_texture_integer, true, kNoExtension},
    {GL_RGB10_A2UI, GL_RGB10_A2UI, kNoExtension, true, kNoExtension},
};

// ES 2 formats are matched one by one rather than as runs, since the accepted values are few and
// scattered.
struct ES2FormatRow {
  uint32_t format;
  uint32_t extension;
};

constexpr ES2FormatRow kES2Formats[] = {
    {GL_RGBA4, kNoExtension},
    {GL_RGB5_A1, kNoExtension},
    {GL_RGB565, kNoExtension},
    {GL_DEPTH_COMPONENT16, kNoExtension},
    {GL_STENCIL_INDEX8, kNoExtension},
    {GL_RGB8_OES, kExtES2_GL_OES_rgb8_rgba8},
    {GL_RGBA8_OES, kExtES2_GL_OES_rgb8_rgba8},
    {GL_DEPTH_COMPONENT24_OES, kExtES2_GL_OES_depth24},
};

// Whether the context's API kind takes internalFormat for storage with that
// many samples; the error is recorded when not.
bool acceptStorageFormat(GLContext* gc, uint32_t internalFormat, int32_t samples) {
  // ES 1 contexts take whatever format they are given at this point, and no error is recorded.
  if (gc->apiKind == kGLApiES1) return true;
  if (gc->apiKind == kGLApiES2) {
    // A listed format whose extension is off does not match, so it ends in the same
    // GL_INVALID_ENUM as an unlisted one.
    for (const ES2FormatRow& r : kES2Formats)
      if (r.format == internalFormat && es2Extension(r.extension)) return true;
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  for (const DesktopFormatRow& r : kDesktopFormats) {
    if (internalFormat < r.first || internalFormat > r.last) continue;
    // Leaving the loop leads to GL_INVALID_ENUM. No later row could take the format, because the
    // runs do not overlap.
    if (!desktopExtension(r.extension)) break;
    if (r.integerSamples && samples > gc->limits.maxSamples) {
      __glSetError(GL_INVALID_OPERATION);
      return false;
    }
    if (!desktopExtension(r.secondExtension)) break;
    return true;
  }
  __glSetError(GL_INVALID_ENUM);
  return false;
}

// ---- records and tables ----

GLFramebufferObject* lookupOrCreateFramebuffer(GLContext* gc, uint32_t name) {
  // The table is null when __glInitFramebufferState could not create it. That shows up here as an
  // out-of-memory error at the first bind of a name.
  GLNameTable* table = gc->objects.framebufferNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // The guard spans the lookup, the creation and the store. Contexts can share the table, and
  // without it two of them could both miss the name and each store a record for it.
  GLNameTableGuard guard(table);
  // No reference is taken for the caller, whether the record is found or new.
  // __glBindFramebufferObject counts one for each binding it makes.
  if (auto* found = static_cast<GLFramebufferObject*>(__glLookupObject(gc, table, name))) return found;
  auto* fb = static_cast<GLFramebufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLFramebufferObject)));
  if (!fb) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitFramebufferObject(gc, fb, name);
  if (!__glStoreObject(gc, table, name, fb) || !__glMarkNameUsed(gc, table, name)) {
    // The store may have worked and only the marking failed. The entry is then emptied before the
    // record is freed, or the table would keep a pointer to freed memory.
    if (__glLookupObject(gc, table, name) == fb) __glStoreObject(gc, table, name, nullptr);
    freeBlock(gc, fb);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return fb;
}

// Follows the same steps as lookupOrCreateFramebuffer on the renderbuffer table: look up under the
// guard, create on a miss, undo the store on failure. Here too the caller adds the reference.
GLRenderbufferObject* lookupOrCreateRenderbuffer(GLContext* gc, uint32_t name) {
  GLNameTable* table = gc->objects.renderbufferNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  GLNameTableGuard guard(table);
  if (auto* found = static_cast<GLRenderbufferObject*>(__glLookupObject(gc, table, name))) return found;
  auto* rb = static_cast<GLRenderbufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLRenderbufferObject)));
  if (!rb) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitRenderbufferObject(gc, rb, name);
  if (!__glStoreObject(gc, table, name, rb) || !__glMarkNameUsed(gc, table, name)) {
    if (__glLookupObject(gc, table, name) == rb) __glStoreObject(gc, table, name, nullptr);
    freeBlock(gc, rb);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return rb;
}

// Drops one binding of a named framebuffer; a delete-pending one that
// nothing binds any more leaves its table.
void releaseFramebuffer(GLContext* gc, GLFramebufferObject* fb) {
  // The default record has name 0, is not counted and is never destroyed, so it stops here. The
  // count test keeps an unbalanced release from going below zero.
  if (!fb || !fb->name || fb->refCount <= 0) return;
  // With two bindings the first release takes the count from 2 to 1 and does nothing more. The
  // second reaches 0, and the object is destroyed only if a delete was asked for earlier;
  // otherwise it stays in the table and its name can be bound again. The object may be gone after
  // this call, so callers must not use fb afterwards.
  if (--fb->refCount == 0 && (fb->flags & kGLFramebufferDeletePending))
    __glRemoveReleasedObject(gc, gc->objects.framebufferNames, fb->name, fb);
}

// The counterpart of releaseFramebuffer for renderbuffers. The caller must already have pointed
// its binding elsewhere, because rb may be freed here.
void releaseRenderbuffer(GLContext* gc, GLRenderbufferObject* rb) {
  if (!rb || !rb->name || rb->refCount <= 0) return;
  if (--rb->refCount == 0 && (rb->flags & kGLRenderbufferDeletePending))
    __glRemoveReleasedObject(gc, gc->objects.renderbufferNames, rb->name, rb);
}

// Every point of a framebuffer bound here that holds the renderbuffer lets
// it go.
void detachFromBound(GLContext* gc, GLFramebufferObject* fb, const GLRenderbufferObject* rb) {
  if (!fb || !fb->name) return;
  // The loop goes on after a match because one renderbuffer can sit at several points, such as
  // depth and stencil. Attaching null is how a point is emptied.
  for (uint32_t p = 0; p < uint32_t(kGLAttachments); ++p) {
    const GLAttachment& a = fb->attachments[p];
    if (a.type == GL_RENDERBUFFER && a.name == rb->name) __glAttachRenderbuffer(gc, fb, p, nullptr);
  }
}

// The context's pointer is cleared as well, so later code sees that there is no table and
// __glRemoveReleasedObject returns at once.
void freeTable(GLContext* gc, GLNameTable** table) {
  __glFreeNameTable(gc, *table);
  *table = nullptr;
}

// Gives up this context's own table and takes a reference to the other's. Equal pointers return
// early, so a table already shared is not released just before it is referenced again. Current
// bindings are not looked at, so sharing belongs before the context binds named objects.
void shareTable(GLContext* gc, GLNameTable** mine, GLNameTable* theirs) {
  if (!theirs || *mine == theirs) return;
  __glFreeNameTable(gc, *mine);
  *mine = __glReferenceNameTable(gc, theirs);
}

bool bindTargetOk(GLenum target) {
  return target == GL_READ_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER;
}

}  // namespace

// The callback's result decides what happens to the table. True means the object has been freed
// and its slot or entry must go; false means something still holds it, so it stays findable under
// its name.
void __glRemoveReleasedObject(GLContext* gc, GLNameTable* table, uint32_t name, void* object) {
  if (!table || !table->deleteObject) return;
  GLNameTableGuard guard(table);
  const GLDeleteObjectFn destroy = table->deleteObject;
  // A table keeps its objects either in an array indexed by name or, when objects is null, in
  // chained entries. In the array the slot must hold this very object, since the name alone does
  // not prove it is the same one.
  if (table->objects) {
    if (name < table->arraySize && table->objects[name] == object) {
      if (destroy(gc, object)) table->objects[name] = nullptr;
      return;
    }
  } else if (GLNameEntry** link = __glLookupObjectLink(gc, table, name); link && (*link)->object == object) {
    // The entry is remembered before the link is moved past it, because afterwards the link no
    // longer leads to it and it could not be freed.
    GLNameEntry* entry = *link;
    if (destroy(gc, object)) {
      *link = entry->next;
      freeBlock(gc, entry);
    }
    return;
  }
  // Reached when the name is beyond the array, is not in the chains, or belongs to a different
  // object. There is no slot to clear, so the callback's result is not needed.
  destroy(gc, object);
}

// ---- records ----

void __glInitFramebufferObject(GLContext*, GLFramebufferObject* fb, uint32_t name) {
  *fb = GLFramebufferObject{};
  // Set after the whole record has been reset, which would otherwise wipe it. Name 0 is what marks
  // the default record for the release, detach and completeness code.
  fb->name = name;
  // Drawing and reading both start at the first colour attachment, with one draw buffer in use.
  fb->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
  fb->readBuffer = GL_COLOR_ATTACHMENT0;
  fb->drawBufferCount = 1;
  if (name == 0) {
    // The window-system framebuffer always counts as complete.
    fb->flags = kGLFramebufferEvaluated | kGLFramebufferComplete;
    fb->status = GL_FRAMEBUFFER_COMPLETE;
  }
}

void __glInitRenderbufferObject(GLContext*, GLRenderbufferObject* rb, uint32_t name) {
  *rb = GLRenderbufferObject{};
  // As with framebuffers, name 0 marks the context's own record, which is neither counted nor kept
  // in a table.
  rb->name = name;
  rb->internalFormat = GL_RGBA;
}

// ---- binding ----

void __glBindFramebufferObject(GLContext* gc, uint32_t target, uint32_t name) {
  // Each flag is off only for the opposite single target, so GL_FRAMEBUFFER sets both. Any other
  // value would set both too; __glim_BindFramebuffer refuses those before it calls this.
  const bool draw = target != GL_READ_FRAMEBUFFER;
  const bool read = target != GL_DRAW_FRAMEBUFFER;
  const bool drawSame = gc->drawFramebuffer && gc->drawFramebuffer->name == name;
  const bool readSame = gc->readFramebuffer && gc->readFramebuffer->name == name;
  // Returns only if every requested side already has the name. With GL_FRAMEBUFFER, name 5 and
  // only the draw side on 5, work goes on, and the test for changes below then touches the read
  // side alone.
  if ((!draw || drawSame) && (!read || readSame)) return;
  // Held geometry belongs to the framebuffer that is still bound, so it is flushed before either
  // binding moves.
  __glFlushHeldGeometry(gc);
  GLFramebufferObject* fb;
  if (name == 0) {
    fb = &gc->defaultFramebuffer;
    gc->contextFlags &= ~kGLFlagFramebufferIncomplete;
  } else {
    fb = lookupOrCreateFramebuffer(gc, name);
    // The lookup has already recorded the error, and both bindings are as they were.
    if (!fb) return;
  }
  GLFramebufferObject* oldDraw = gc->drawFramebuffer;
  GLFramebufferObject* oldRead = gc->readFramebuffer;
  const bool drawChanges = draw && oldDraw != fb;
  const bool readChanges = read && oldRead != fb;
  if (drawChanges) {
    // Counted once per side, so binding a new object to GL_FRAMEBUFFER adds 2. The release side
    // takes away one per side in the same way.
    if (fb->name) ++fb->refCount;
    gc->drawFramebuffer = fb;
    __glDeviceCall<kDevOnBindDrawFramebuffer>(gc, oldDraw, fb);
    // __glCheckFramebufferComplete compares this copy with the object's counter and repeats the
    // device bind when they differ. Copying it here keeps the next draw from binding again until
    // an attachment changes.
    gc->cachedDrawCounter = fb->changeCounter;
    __glMarkGroupDirty(gc, kGLDirtyFragment, kGLDirtyClampVertex | kGLDirtyClampFragment);
    __glMarkPixelDirty(gc, kGLDirtyDrawBuffers);
  }
  if (readChanges) {
    if (fb->name) ++fb->refCount;
    gc->readFramebuffer = fb;
    __glDeviceCall<kDevOnBindReadFramebuffer>(gc, oldRead, fb);
    gc->cachedReadCounter = fb->changeCounter;
    __glMarkPixelDirty(gc, kGLDirtyReadBuffer);
  }
  // The old objects are released last. The device calls above are still given the old pointers,
  // and a release can free a delete-pending object. If one object was bound to both sides, the
  // draw release lowers its count first and only the read release can bring it to 0.
  if (drawChanges) releaseFramebuffer(gc, oldDraw);
  if (readChanges) releaseFramebuffer(gc, oldRead);
}

void __glBindRenderbufferObject(GLContext* gc, uint32_t, uint32_t name) {
  GLRenderbufferObject* old = gc->currentRenderbuffer;
  // Binding the same name again does nothing and must not add a reference, since only one would be
  // released later.
  if (old && old->name == name) return;
  __glFlushHeldGeometry(gc);
  GLRenderbufferObject* rb = name ? lookupOrCreateRenderbuffer(gc, name) : &gc->defaultRenderbuffer;
  // On failure the old renderbuffer stays bound with its reference, because nothing has been
  // changed yet.
  if (!rb) return;
  // The binding moves before the old object is released, so that if the release destroys it, the
  // delete code does not find it still current. The old object has a different name, so releasing
  // it before rb is counted cannot destroy rb.
  gc->currentRenderbuffer = rb;
  releaseRenderbuffer(gc, old);
  if (rb->name) ++rb->refCount;
  __glDeviceCall<kDevCreateRenderbuffer>(gc, rb);
}

// ---- deletion ----

bool __glDeleteFramebufferObject(GLContext* gc, void* raw) {
  auto* fb = static_cast<GLFramebufferObject*>(raw);
  if (!fb) return true;
  // Unbinding must not take the object out of its table a second time.
  fb->flags &= ~kGLFramebufferDeletePending;
  // Only this context's bindings are undone. An object bound here for both draw and read has count
  // 2, which these two calls bring to 0, and it is freed. If another context binds it as well, the
  // count goes from 3 to 1, and the object is kept as delete-pending until that context lets go.
  if (gc->drawFramebuffer == fb) __glBindFramebufferObject(gc, GL_DRAW_FRAMEBUFFER, 0);
  if (gc->readFramebuffer == fb) __glBindFramebufferObject(gc, GL_READ_FRAMEBUFFER, 0);
  if (fb->refCount != 0) {
    fb->flags |= kGLFramebufferDeletePending;
    return false;
  }
  // The name is given back only once the object is really going. While the delete is pending, the
  // name stays taken.
  if (GLNameTable* table = gc->objects.framebufferNames) __glReleaseNames(gc, table, fb->name, 1);
  for (uint32_t p = 0; p < uint32_t(kGLAttachments); ++p) {
    // A copy, not a reference: the point is cleared first, and the detach that follows still needs
    // the type and name it held.
    const GLAttachment a = fb->attachments[p];
    if (!a.type || !a.name) continue;
    __glClearAttachment(gc, fb, p);
    __glDetachObject(gc, fb, a.type, a.name);
  }
  freeBlock(gc, fb);
  return true;
}

bool __glDeleteRenderbufferObject(GLContext* gc, void* raw) {
  auto* rb = static_cast<GLRenderbufferObject*>(raw);
  if (!rb) return true;
  // Detaching and unbinding must not take it out of its table a second time.
  rb->flags &= ~kGLRenderbufferDeletePending;
  detachFromBound(gc, gc->drawFramebuffer, rb);
  // When one object is bound to both sides, the first call has already emptied its points.
  if (gc->readFramebuffer != gc->drawFramebuffer) detachFromBound(gc, gc->readFramebuffer, rb);
  if (gc->currentRenderbuffer == rb) __glBindRenderbufferObject(gc, GL_RENDERBUFFER, 0);
  // What is left are holds that this context's bindings do not account for. The last of them to go
  // through releaseRenderbuffer sees the flag and brings the object back here.
  if (rb->refCount != 0) {
    rb->flags |= kGLRenderbufferDeletePending;
    return false;
  }
  if (GLNameTable* table = gc->objects.renderbufferNames) __glReleaseNames(gc, table, rb->name, 1);
  __glDeviceCall<kDevDeleteRenderbuffer>(gc, rb);
  // Each record is unlinked before its release callback runs and before it is freed, so the list
  // head never points to a freed record. The callback gets the framebuffer's address as a 64-bit
  // integer.
  while (GLAttachmentRef* ref = rb->fboRefs) {
    rb->fboRefs = ref->next;
    if (ref->release) ref->release(gc, uint64_t(reinterpret_cast<uintptr_t>(ref->framebuffer)));
    freeBlock(gc, ref);
  }
  freeBlock(gc, rb);
  return true;
}

// ---- module hooks ----

void __glInitFramebufferState(GLContext* gc) {
  GLObjectState& o = gc->objects;
  // A table that is already in place is kept. A new one gets the delete function as its callback,
  // which both deletion by name and __glRemoveReleasedObject call.
  if (!o.framebufferNames)
    o.framebufferNames = __glNewNameTableOfKind(gc, kGLNamesFramebuffers, &__glDeleteFramebufferObject);
  if (!o.renderbufferNames)
    o.renderbufferNames = __glNewNameTableOfKind(gc, kGLNamesRenderbuffers, &__glDeleteRenderbufferObject);
  __glInitRenderbufferObject(gc, &gc->defaultRenderbuffer, 0);
  __glInitFramebufferObject(gc, &gc->defaultFramebuffer, 0);
  // The bindings point to the context's own records rather than to null, so glBindFramebuffer with
  // name 0 finds name 0 already bound and returns early.
  gc->drawFramebuffer = &gc->defaultFramebuffer;
  gc->readFramebuffer = &gc->defaultFramebuffer;
  gc->currentRenderbuffer = &gc->defaultRenderbuffer;
  for (uint8_t& b : gc->colorAttachmentSRGB) b = 0;
}

void __glShareFramebufferObjects(GLContext* gc, GLContext* share) {
  shareTable(gc, &gc->objects.framebufferNames, share->objects.framebufferNames);
  shareTable(gc, &gc->objects.renderbufferNames, share->objects.renderbufferNames);
}

void __glFreeFramebufferState(GLContext* gc) {
  if (GLFramebufferObject* fb = gc->drawFramebuffer; fb && fb->name) {
    fb->flags &= ~kGLFramebufferDeletePending;
    __glBindFramebufferObject(gc, GL_DRAW_FRAMEBUFFER, 0);
  }
  if (GLFramebufferObject* fb = gc->readFramebuffer; fb && fb->name) {
    fb->flags &= ~kGLFramebufferDeletePending;
    __glBindFramebufferObject(gc, GL_READ_FRAMEBUFFER, 0);
  }
  // This context's renderbuffer binding goes too, so that a renderbuffer
  // another context deleted meanwhile is not held for good.
  if (GLRenderbufferObject* rb = gc->currentRenderbuffer; rb && rb->name) {
    // Pointed at the default record first, so the binding never names a renderbuffer that the
    // release may free.
    gc->currentRenderbuffer = &gc->defaultRenderbuffer;
    releaseRenderbuffer(gc, rb);
  }
  // The tables go after the bindings. Releasing a delete-pending object looks it up through these
  // pointers, and with a null table it would not be destroyed.
  freeTable(gc, &gc->objects.framebufferNames);
  freeTable(gc, &gc->objects.renderbufferNames);
  // The default record is in no table, so freeing the tables does not reach its device storage.
  if (gc->defaultRenderbuffer.hw) __glDeviceCall<kDevDeleteRenderbuffer>(gc, &gc->defaultRenderbuffer);
}

// ---- storage ----

void __glRenderbufferStorage(GLContext* gc, uint32_t target, int32_t samples, uint32_t internalFormat,
                             int32_t width, int32_t height) {
  if (target != GL_RENDERBUFFER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // A negative sample count is refused like one above the limit.
  if (samples < 0 || samples > gc->limits.maxSamples || width > gc->limits.maxRenderbufferWidth ||
      height > gc->limits.maxRenderbufferHeight) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (width < 1 || height < 1) return;
  if (!acceptStorageFormat(gc, internalFormat, samples)) return;
  const GLTexFormat* row = __glTexFormatRow(__glScreenChooseTexFormat(gc, internalFormat, 0, 0));
  GLRenderbufferObject* rb = gc->currentRenderbuffer;
  if (!rb) return;
  if (rb->width == width && rb->height == height && rb->internalFormat == internalFormat &&
      rb->requestedSamples == samples)
    return;
  __glFlushHeldGeometry(gc);
  rb->width = width;
  rb->height = height;
  rb->internalFormat = internalFormat;
  rb->requestedSamples = samples;
  rb->samples = samples;
  // glGetRenderbufferParameteriv takes the channel sizes from this row, so it reports the layout
  // that was chosen rather than the bits the internal format names.
  rb->format = row;
  if (!__glDeviceCall<kDevRenderbufferStorage>(gc, rb)) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  // Every framebuffer that attaches it is evaluated again, bound here or not.
  for (const GLAttachmentRef* ref = rb->fboRefs; ref; ref = ref->next) {
    GLFramebufferObject* fb = ref->framebuffer;
    if (!fb) continue;
    // All points are looked at, so a renderbuffer at both depth and stencil raises the counter by
    // 2. That does no harm: the draw check only asks whether the counter differs from the copy
    // saved at bind time, and each context that has the framebuffer bound notices the change for
    // itself.
    for (const GLAttachment& a : fb->attachments) {
      if (a.type != GL_RENDERBUFFER || a.name != rb->name) continue;
      fb->flags &= ~(kGLFramebufferEvaluated | kGLFramebufferComplete);
      ++fb->changeCounter;
    }
  }
}

// ---- GL commands ----

void __glim_BindFramebuffer(GLenum target, GLuint framebuffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!bindTargetOk(target)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glBindFramebufferObject(gc, target, framebuffer);
}

void __glim_BindFramebufferEXT(GLenum target, GLuint framebuffer) { __glim_BindFramebuffer(target, framebuffer); }

void __glim_BindRenderbuffer(GLenum target, GLuint renderbuffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_RENDERBUFFER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glBindRenderbufferObject(gc, target, renderbuffer);
}

void __glim_BindRenderbufferEXT(GLenum target, GLuint renderbuffer) {
  __glim_BindRenderbuffer(target, renderbuffer);
}

void __glim_GenFramebuffers(GLsizei n, GLuint* framebuffers) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!framebuffers) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (n > 0 && gc->objects.framebufferNames)
    __glGenObjectNames(gc, gc->objects.framebufferNames, uint32_t(n), framebuffers);
}

void __glim_GenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!renderbuffers) return;
  if (n > 0 && gc->objects.renderbufferNames)
    __glGenObjectNames(gc, gc->objects.renderbufferNames, uint32_t(n), renderbuffers);
}

namespace {

// The shared body of both delete commands. Refused calls leave before held geometry is flushed, so
// they have no effect beyond the error. The table's own callback does the destroying, and name 0
// is passed over because it stands for the default object.
void deleteNames(GLContext* gc, GLNameTable* table, GLsizei n, const GLuint* names) {
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!names) return;
  __glFlushHeldGeometry(gc);
  if (!table) return;
  for (GLsizei i = 0; i < n; ++i)
    if (names[i]) __glDeleteObjectByName(gc, table, names[i], table->deleteObject);
}

}  // namespace

void __glim_DeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  GLContext* gc = __glCurrentContext();
  deleteNames(gc, gc->objects.framebufferNames, n, framebuffers);
}

void __glim_DeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  GLContext* gc = __glCurrentContext();
  deleteNames(gc, gc->objects.renderbufferNames, n, renderbuffers);
}

GLboolean __glim_IsFramebuffer(GLuint framebuffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const GLNameTable* table = gc->objects.framebufferNames;
  // Without a table no object can exist, so the answer is GL_FALSE and no error is recorded.
  return table && __glIsObject(gc, table, framebuffer) ? GL_TRUE : GL_FALSE;
}

GLboolean __glim_IsRenderbuffer(GLuint renderbuffer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const GLNameTable* table = gc->objects.renderbufferNames;
  return table && __glIsObject(gc, table, renderbuffer) ? GL_TRUE : GL_FALSE;
}

void __glim_RenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The plain command is the multisample one with 0 samples, so both go through the same limits,
  // format rules and storage path.
  __glRenderbufferStorage(gc, target, 0, internalformat, width, height);
}

void __glim_RenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalformat,
                                           GLsizei width, GLsizei height) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glRenderbufferStorage(gc, target, samples, internalformat, width, height);
}

void __glim_GetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (target != GL_RENDERBUFFER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLRenderbufferObject* rb = gc->currentRenderbuffer;
  // The default record is always there, so the name has to be tested as well as the pointer to
  // tell that no renderbuffer object is bound.
  if (!rb || rb->name == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const GLTexFormat* row = rb->format;
  // The row is null until storage has been set, and every channel size then reads 0.
  const auto bits = [row](uint32_t channel) { return row ? GLint(row->bits[channel]) : 0; };
  GLint value;
  switch (pname) {
    case GL_RENDERBUFFER_WIDTH: value = rb->width; break;
    case GL_RENDERBUFFER_HEIGHT: value = rb->height; break;
    case GL_RENDERBUFFER_INTERNAL_FORMAT: value = GLint(rb->internalFormat); break;
    case GL_RENDERBUFFER_SAMPLES: value = rb->samples; break;
    case GL_RENDERBUFFER_RED_SIZE: value = bits(kGLTexRed); break;
    case GL_RENDERBUFFER_GREEN_SIZE: value = bits(kGLTexGreen); break;
    case GL_RENDERBUFFER_BLUE_SIZE: value = bits(kGLTexBlue); break;
    case GL_RENDERBUFFER_ALPHA_SIZE:
      // An RGB renderbuffer reports no alpha whatever its layout stores.
      value = rb->internalFormat == GL_RGB || rb->internalFormat == GL_RGB8 ? 0 : bits(kGLTexAlpha);
      break;
    case GL_RENDERBUFFER_DEPTH_SIZE: value = bits(kGLTexDepth); break;
    case GL_RENDERBUFFER_STENCIL_SIZE: value = bits(kGLTexStencil); break;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
  // Written only after pname has been accepted, so an unknown pname leaves the caller's value
  // alone and records its error even when params is null.
  if (params) *params = value;
}

// ES 2 entries that do nothing at all.
void __glimES2_GetInternalformativ(GLenum, GLenum, GLenum, GLsizei, GLint*) {}
void __glimES2_InvalidateFramebuffer(GLenum, GLsizei, const GLenum*) {}
void __glimES2_InvalidateSubFramebuffer(GLenum, GLsizei, const GLenum*, GLint, GLint, GLsizei, GLsizei) {}
void __glimES2_DiscardFramebuffer(GLenum, GLsizei, const GLenum*) {}
void __glimES2_FramebufferTexture2DMultisample(GLenum, GLenum, GLenum, GLuint, GLint, GLsizei) {}
void __glimES2_FramebufferParameteri(GLenum, GLenum, GLint) {}
void __glimES2_GetFramebufferParameteriv(GLenum, GLenum, GLint*) {}
void __glimES2_FramebufferTextureMultiviewOVR(GLenum, GLenum, GLuint, GLint, GLint, GLsizei) {}
