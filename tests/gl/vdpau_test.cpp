// VDPAU interop on an in-process context whose imports answer with a fake
// surface description and whose interop library is a fake procedure-address
// function and private function: registration, mapping a surface's plane
// into its texture and back, the command errors, the texture a surface
// holds, and every surface given back by glVDPAUFiniNV and by context
// destruction; then one surface through the loader, imported by the driver.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "driver/imports.h"
#include "gl/context.h"
#include "gl/objects.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/validate.h"
#include "gl/vdpau_interop.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"
#include "texture_extension_rows.h"

namespace {

// A made-up address: the fakes record or ignore it and do not dereference it. It has to be
// non-null, because glVDPAUInitNV refuses a null device.
void* const kDevice = reinterpret_cast<void*>(uintptr_t{0x5D});

// The fake interop library: what the procedure-address function was asked
// for, what the private function was called with, and the status each answers.
struct PrivateCall {
  void* device;
  uint32_t operation;
  uint32_t surface;
  uint32_t lastWord;
};
// The fakes are plain functions without a user pointer, so they share their state with the tests
// through globals. SetUp clears these records before a test starts.
std::vector<uint32_t> gProcRequests;
std::vector<PrivateCall> gPrivateCalls;
uint32_t gProcStatus = 0;
std::vector<uint32_t> gPrivateStatus;  // per call in turn; 0 past the end

// Reads the block as 32-bit words, with the surface in word 0, and keeps the first and last word
// because the block belongs to the caller.
uint32_t fakePrivate(void* device, uint32_t operation, void* block) {
  const auto* w = static_cast<const uint32_t*>(block);
  gPrivateCalls.push_back({device, operation, w[0], w[kGLVdpauBlockWords - 1]});
  const size_t i = gPrivateCalls.size() - 1;
  // The call is already recorded, so its index is size - 1. With gPrivateStatus = {0, 3} the first
  // call succeeds, the second answers 3 and a third succeeds again.
  return i < gPrivateStatus.size() ? gPrivateStatus[i] : 0;
}
// The function pointer is written even when the status reports a failure. A caller that ignored
// the status would therefore reach fakePrivate and show up in gPrivateCalls.
uint32_t fakeGetProc(void*, uint32_t id, void** function) {
  gProcRequests.push_back(id);
  *function = reinterpret_cast<void*>(&fakePrivate);
  return gProcStatus;
}
void* const kGetProc = reinterpret_cast<void*>(&fakeGetProc);

// The fake import: the description it answers, the buffers it handed out
// and not yet taken back.
VideoSurfaceImport gDescription;
bool gImportFails = false;
// Not reset between tests, so a handle is not handed out again by a later one. It starts above 0,
// the value fakeRelease leaves in a released record.
uint32_t gNextHandle = 100;
std::set<uint32_t> gLiveBuffers;

// Prepares the answer of the next import. The pitch goes in twice: as the buffer's pitch in the
// third layout word, and in the upper half of plane word 0, whose lower half is the offset. A
// pitch of 256 gives 0x10000000000 there.
void describe(uint32_t width, uint32_t height, uint32_t pitch, uint32_t layout = 0) {
  // Starts from zeros, so nothing a previous test or case changed survives.
  gDescription = VideoSurfaceImport{};
  gDescription.pixelFormat = 7;
  gDescription.surfaceFormat = 80;
  gDescription.layout = layout;
  gDescription.width = width;
  gDescription.height = height;
  gDescription.tiled = 1;
  gDescription.bitsPerPixel = 32;
  gDescription.layoutWords[2] = pitch;
  gDescription.planeWords[0] = uint64_t{pitch} << 32;  // offset 0
}
// There is no status to return: a failed import shows only in the record, which is then left as
// the caller filled it.
void fakeImport(GLContext*, VideoSurfaceImport* r) {
  if (gImportFails) return;
  // The surface is the caller's input. It is saved here because the next line overwrites the whole
  // record.
  const uint32_t surface = r->videoSurface;
  *r = gDescription;
  r->videoSurface = surface;
  r->handle = gNextHandle++;
  gLiveBuffers.insert(r->handle);
}
// Takes the record as raw words with the handle in word 1. Clearing that word marks the buffer as
// given back, and the set then holds just the buffers still owed.
void fakeRelease(GLContext*, void* record) {
  auto* words = static_cast<uint32_t*>(record);
  gLiveBuffers.erase(words[1]);
  words[1] = 0;
}

// The device's image hook: (texture, face, level, hasData) of each call.
struct ImageCall {
  const GLTextureObject* texture;
  uint32_t face, level, hasData;
};
std::vector<ImageCall> gImageCalls;
// Only the address matters: it serves as a non-null hardware texture and, in one test, as a
// non-null device to be overwritten.
int gFakeHw = 0;
// Nothing is allocated, so all textures share one address and deleteHook has only to clear the
// pointer.
void createHook(GLContext*, GLTextureObject* t) { t->hwTexture = reinterpret_cast<HwTexture*>(&gFakeHw); }
void deleteHook(GLContext*, GLTextureObject* t) { t->hwTexture = nullptr; }
void viewsHook(GLContext*, GLTextureObject*) {}
void image2D(GLContext*, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t data) {
  gImageCalls.push_back({t, face, level, data});
}

// Context allocations fail from the n-th on (counted from 0).
int gAllocsLeft = -1;
// One allocation fails for each setting. With 2, two calls succeed while the counter drops to 0,
// the third fails and leaves -1, and from then on allocations succeed again. At -1 the counter is
// not touched.
bool allocFails() { return gAllocsLeft >= 0 && gAllocsLeft-- == 0; }
// Allocations that go through use the counting allocator, so they take part in the block count
// checked at tear-down.
void* failingCalloc(void* c, size_t n, size_t size) {
  return allocFails() ? nullptr : qmctx::countedCalloc(c, n, size);
}

// Runs the interop entry points directly on an in-process context. SetUp installs the fakes, tests
// call the commands through the small helpers below, and TearDown destroys the context before it
// counts what was not given back, so a test may end with surfaces still registered or mapped.
class Vdpau : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gProcRequests.clear();
    gPrivateCalls.clear();
    gPrivateStatus.clear();
    gProcStatus = 0;
    gImportFails = false;
    gLiveBuffers.clear();
    gImageCalls.clear();
    gAllocsLeft = -1;
    describe(64, 32, 256);
    // The imports are replaced before the context is created; the device hooks follow afterwards,
    // because their table is part of the context.
    imports_.importVdpauSurface = fakeImport;
    imports_.releaseImportedBuffer = fakeRelease;
    imports_.calloc = failingCalloc;
    gc = createCurrent();
    // If this fails, the test body is skipped but TearDown still runs; destroy() accepts the null
    // context.
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevCreateTexture>(gc->deviceTable, &createHook);
    __glDeviceStore<kDevDeleteTexture>(gc->deviceTable, &deleteHook);
    __glDeviceStore<kDevUnbindTextureViews>(gc->deviceTable, &viewsHook);
    __glDeviceStore<kDevTexImage2D>(gc->deviceTable, &image2D);
    // Leaves no error from creation for the first check of a test to find.
    gc->errorCode = 0;
  }
  void TearDown() override {
    // The context goes first, since its destruction is what returns surfaces a test left behind.
    // Counting before it would report those as leaks.
    destroy();
    EXPECT_TRUE(gLiveBuffers.empty()) << gLiveBuffers.size() << " imported buffers not released";
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Clearing gc lets a test destroy its context early and TearDown call this again without a
  // second destruction.
  void destroy() {
    if (gc) __glDestroyContext(gc);
    gc = nullptr;
  }
  // Reads and clears the error like glGetError, so each call reports what happened since the
  // previous one.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // A failed assertion in a helper returns from the helper only, not from the test that called it.
  void init() {
    __glim_VDPAUInitNV(kDevice, kGetProc);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  }
  // Texture `name` of target made on `unit` (created by the bind).
  GLTextureObject* texture(GLuint name, GLenum target = GL_TEXTURE_2D, uint32_t unit = 0) {
    __glexec_ActiveTexture(GL_TEXTURE0 + unit);
    __glexec_BindTexture(target, name);
    // Goes back to unit 0, so that calls on the active unit, such as glTexImage2D in a test, do
    // not depend on the unit used here.
    __glexec_ActiveTexture(GL_TEXTURE0);
    // Only two targets are told apart: whatever is not GL_TEXTURE_2D is looked up as a rectangle
    // texture.
    const uint32_t index = target == GL_TEXTURE_2D ? kGLTexture2D : kGLTextureRectangle;
    return gc->textures.bindings[unit].textures[index];
  }
  // Derives the VDPAU surface from the texture name, so a recorded call can be traced back to its
  // texture: texture 5 registers surface 0x705. Returns 0 when the command is refused.
  GLvdpauSurfaceNV registerSurface(GLuint textureName, GLenum target = GL_TEXTURE_2D) {
    const GLuint names[] = {textureName};
    return __glim_VDPAURegisterOutputSurfaceNV(reinterpret_cast<const void*>(uintptr_t{0x700 + textureName}),
                                               target, 1, names);
  }
  GLVdpauSurface* record(GLvdpauSurfaceNV s) {
    return static_cast<GLVdpauSurface*>(__glLookupObject(gc, gc->objects.vdpauSurfaceNames, uint32_t(s)));
  }
  // Gives 0 when the query is refused, and that refusal also sets the context's error. Tests
  // therefore read error() before they ask for a state.
  GLint state(GLvdpauSurfaceNV s) {
    GLint v = 0;
    __glim_VDPAUGetSurfaceivNV(s, GL_SURFACE_STATE_NV, 1, nullptr, &v);
    return v;
  }
  // Takes the list by value so that tests can write it in braces, as in map({a, b}).
  void map(std::vector<GLvdpauSurfaceNV> list) { __glim_VDPAUMapSurfacesNV(GLsizei(list.size()), list.data()); }
  void unmap(std::vector<GLvdpauSurfaceNV> list) {
    __glim_VDPAUUnmapSurfacesNV(GLsizei(list.size()), list.data());
  }
  static const GLTextureImage& level0(const GLTextureObject* t) { return t->images[0][0]; }

  qmtest::TextureExtensionRows extensionRows_;
  GLContext* gc = nullptr;
};

// ---- initialisation ----

TEST_F(Vdpau, InitStoresTheDeviceAndProcedureAddressOnce) {
  // Both variables start non-null, so the null checks below prove that the query wrote them.
  void* device = &gFakeHw;
  VdpGetProcAddressFn getProc = &fakeGetProc;
  __glGetVideoInterop(gc, &device, &getProc);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(getProc, nullptr);

  // One argument is null at a time, which shows that each is checked on its own. The successful
  // call after them shows that a refused one stored nothing that blocks initialisation.
  __glim_VDPAUInitNV(kDevice, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_VDPAUInitNV(nullptr, kGetProc);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_VDPAUInitNV(kDevice, kGetProc);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glGetVideoInterop(gc, &device, &getProc);
  EXPECT_EQ(device, kDevice);
  EXPECT_EQ(getProc, &fakeGetProc);
  __glim_VDPAUInitNV(kDevice, kGetProc);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Fini keeps both words: the interop cannot be initialised again.
  __glim_VDPAUFiniNV();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glim_VDPAUInitNV(kDevice, kGetProc);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(Vdpau, EveryCommandButInitAndVideoRegistrationNeedsTheInterop) {
  // A valid texture exists, so the refusal of RegisterOutputSurface comes from the missing interop
  // and not from an unknown texture name.
  texture(1);
  const GLvdpauSurfaceNV list[] = {1};
  GLint v = 0;
  struct Row {
    const char* what;
    // The commands without a result are written as "call, 0", so that one function type fits the
    // whole table.
    std::function<int64_t()> call;
    GLenum error;
    int64_t result;
  } rows[] = {
      {"Fini", [] { return __glim_VDPAUFiniNV(), 0; }, GL_INVALID_OPERATION, 0},
      {"RegisterOutputSurface", [&] { return registerSurface(1); }, GL_INVALID_OPERATION, 0},
      {"RegisterVideoSurface", [] { return __glim_VDPAURegisterVideoSurfaceNV(nullptr, GL_TEXTURE_2D, 0, nullptr); },
       GL_NO_ERROR, 0},
      {"IsSurface", [] { return int64_t{__glim_VDPAUIsSurfaceNV(1)}; }, GL_INVALID_OPERATION, GL_FALSE},
      {"UnregisterSurface", [] { return __glim_VDPAUUnregisterSurfaceNV(1), 0; }, GL_INVALID_OPERATION, 0},
      {"GetSurfaceiv", [&] { return __glim_VDPAUGetSurfaceivNV(1, GL_SURFACE_STATE_NV, 1, nullptr, &v), 0; },
       GL_INVALID_OPERATION, 0},
      {"SurfaceAccess", [] { return __glim_VDPAUSurfaceAccessNV(1, GL_READ_ONLY), 0; }, GL_INVALID_OPERATION, 0},
      {"MapSurfaces", [&] { return __glim_VDPAUMapSurfacesNV(1, list), 0; }, GL_INVALID_OPERATION, 0},
      {"UnmapSurfaces", [&] { return __glim_VDPAUUnmapSurfacesNV(1, list), 0; }, GL_INVALID_OPERATION, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(error(), r.error);
  }
  // A refused command must stop before it reaches the import or asks the interop library for a
  // function.
  EXPECT_TRUE(gLiveBuffers.empty());
  EXPECT_TRUE(gProcRequests.empty());
}

// ---- the main path ----

TEST_F(Vdpau, RegisterMapUnmapUnregister) {
  init();
  GLTextureObject* t = texture(5, GL_TEXTURE_2D, 0);
  // The texture is bound to units 0 and 7 so that the test can follow both unit copies. Both binds
  // must give the same object.
  ASSERT_EQ(texture(5, GL_TEXTURE_2D, 7), t);
  // Taken after both binds, so that the one extra reference seen later is the surface's own.
  const int32_t refs = t->refCount;
  const GLvdpauSurfaceNV s = registerSurface(5);
  ASSERT_NE(s, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glim_VDPAUIsSurfaceNV(s), GL_TRUE);
  EXPECT_EQ(__glim_VDPAUIsSurfaceNV(s + 1), GL_FALSE);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  GLint v = 0;
  GLsizei length = 0;
  // There is room for four values, yet the length must be 1, the number actually written.
  __glim_VDPAUGetSurfaceivNV(s, GL_SURFACE_STATE_NV, 4, &length, &v);
  EXPECT_EQ(v, GL_SURFACE_REGISTERED_NV);
  EXPECT_EQ(length, 1);
  // The texture belongs to the surface: immutable, in its unit copies too, and held.
  EXPECT_EQ(t->samplerBlock.immutableFormat, 1u);
  EXPECT_EQ(gc->textures.units[7].target[kGLTexture2D].samplerBlock.immutableFormat, 1u);
  EXPECT_EQ(t->refCount, refs + 1);
  const GLVdpauSurface* r = record(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vdpauSurface, 0x705u);
  // The buffer size is the pitch times the height: 256 * 32 = 8192 bytes.
  EXPECT_EQ(r->surfaceWords[kGLVdpauBufferSize], 256u * 32);
  EXPECT_EQ(gLiveBuffers.count(r->bufferHandle), 1u);

  // Clears what binding and registration marked, so the bits found after the map come from the map
  // alone.
  gc->state.pendingDirty.unitMask = 0;
  gc->state.pendingDirty.unitWords[0] = gc->state.pendingDirty.unitWords[7] = 0;
  const uint32_t stamp = t->changeStamp;
  gImageCalls.clear();
  map({s});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(state(s), GL_SURFACE_MAPPED_NV);
  // Registration asks the library for nothing; the single request seen here is made by the map.
  ASSERT_EQ(gProcRequests, std::vector<uint32_t>{0xFFE});
  ASSERT_EQ(gPrivateCalls.size(), 1u);
  EXPECT_EQ(gPrivateCalls[0].device, kDevice);
  EXPECT_EQ(gPrivateCalls[0].operation, 1u);
  EXPECT_EQ(gPrivateCalls[0].surface, 0x705u);
  EXPECT_EQ(gPrivateCalls[0].lastWord, 0u);
  // Level 0 shows the plane.
  EXPECT_EQ(t->vdpauMapped, 1);
  EXPECT_EQ(level0(t).width, 64);
  EXPECT_EQ(level0(t).height, 32);
  EXPECT_EQ(level0(t).internalFormat, uint32_t(GL_BGRA));
  EXPECT_NE(level0(t).storage, nullptr);
  EXPECT_EQ(t->cpuCopyMasks[0] & 1u, 1u);
  // The stamp moves by one for the whole map, although the image hook is called several times.
  EXPECT_EQ(t->changeStamp, stamp + 1);
  ASSERT_NE(t->vdpauPlane, nullptr);
  // The plane record must begin with these words in this order: handle, width, height, offset and
  // pitch first, and at the end the tiled flag, pixel format 7 and surface format 80 that
  // describe() set.
  const uint32_t words[9] = {r->bufferHandle, 64, 32, 0, 256, 0, 1, 7, 80};
  EXPECT_EQ(memcmp(t->vdpauPlane, words, sizeof words), 0);
  // An exact match: the two units holding the texture are marked, and no other.
  EXPECT_EQ(gc->state.pendingDirty.unitMask, (1ull << 0) | (1ull << 7));
  EXPECT_NE(gc->state.pendingDirty.unitWords[0] & kGLUnitImages, 0u);
  EXPECT_NE(gc->state.pendingDirty.unitWords[7] & kGLUnitImages, 0u);
  // Every level reset, then level 0 defined, each reported with data.
  ASSERT_EQ(gImageCalls.size(), size_t(t->allocatedLevels) + 1);
  for (size_t i = 0; i < gImageCalls.size(); ++i) {
    EXPECT_EQ(gImageCalls[i].texture, t);
    // With four allocated levels, for example, the calls would name levels 0, 1, 2, 3 and then 0
    // again.
    EXPECT_EQ(gImageCalls[i].level, i < t->allocatedLevels ? i : 0u);
    EXPECT_EQ(gImageCalls[i].hasData, 1u);
  }
  // The default minifying filter needs mipmaps, and a mapped surface fills level 0 only. Without
  // GL_LINEAR the texture would not count as complete.
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_TRUE(__glIsTextureComplete(gc, t));

  unmap({s});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(state(s), GL_SURFACE_REGISTERED_NV);
  EXPECT_EQ(t->vdpauMapped, 0);
  EXPECT_EQ(t->vdpauPlane, nullptr);
  EXPECT_EQ(level0(t).width, 0);
  // The filter is still GL_LINEAR, so the texture is incomplete because level 0 is empty again.
  EXPECT_FALSE(__glIsTextureComplete(gc, t));

  __glim_VDPAUUnregisterSurfaceNV(s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(__glim_VDPAUIsSurfaceNV(s), GL_FALSE);
  EXPECT_EQ(t->samplerBlock.immutableFormat, 0u);
  EXPECT_EQ(gc->textures.units[7].target[kGLTexture2D].samplerBlock.immutableFormat, 0u);
  // Back to the count from before registration: the surface has dropped its reference.
  EXPECT_EQ(t->refCount, refs);
  EXPECT_TRUE(gLiveBuffers.empty());
}

TEST_F(Vdpau, TheCommandErrors) {
  init();
  texture(1);
  texture(2);
  // Texture 3 stays unregistered, so the rows for rectangle textures fail for the reason they name
  // and not because the texture is taken.
  texture(3, GL_TEXTURE_RECTANGLE);
  // One surface stays registered and one stays mapped through the whole table. Rows need both
  // states, and the loop checks after each row that neither has changed.
  const GLvdpauSurfaceNV registered = registerSurface(1);
  const GLvdpauSurfaceNV mapped = registerSurface(2);
  map({mapped});
  ASSERT_EQ(state(registered), GL_SURFACE_REGISTERED_NV);
  ASSERT_EQ(state(mapped), GL_SURFACE_MAPPED_NV);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  const GLuint two[] = {3, 3};
  GLint v = -1;
  struct Row {
    const char* what;
    std::function<int64_t()> call;
    GLenum error;
    // Rows that expect 0, such as refused registrations, leave the result out.
    int64_t result = 0;
  } rows[] = {
      {"register for GL_TEXTURE_3D", [&] { return registerSurface(3, GL_TEXTURE_3D); }, GL_INVALID_ENUM},
      {"register two textures",
       [&] { return __glim_VDPAURegisterOutputSurfaceNV(nullptr, GL_TEXTURE_RECTANGLE, 2, two); },
       GL_INVALID_VALUE},
      {"register no texture list",
       [&] { return __glim_VDPAURegisterOutputSurfaceNV(nullptr, GL_TEXTURE_RECTANGLE, 1, nullptr); },
       GL_INVALID_VALUE},
      {"register a texture of the other target", [&] { return registerSurface(3, GL_TEXTURE_2D); },
       GL_INVALID_OPERATION},
      {"register a texture already registered", [&] { return registerSurface(1); }, GL_INVALID_OPERATION},
      {"register a name without a texture", [&] { return registerSurface(9); }, GL_INVALID_OPERATION},
      {"register colour layout 1",
       [&] {
         // The layout is changed for this one registration and put back, because the description
         // is shared with the rows that follow.
         gDescription.layout = 1;
         const int64_t s = registerSurface(3, GL_TEXTURE_RECTANGLE);
         gDescription.layout = 0;
         return s;
       },
       GL_INVALID_VALUE},
      {"register a surface the import cannot take",
       [&] {
         gImportFails = true;
         // A failed import returns surface 0 without a GL error, unlike the other refused
         // registrations of an output surface in this table.
         const int64_t s = registerSurface(3, GL_TEXTURE_RECTANGLE);
         gImportFails = false;
         return s;
       },
       GL_NO_ERROR},
      {"register without memory for the record",
       [&] {
         // Makes the very next allocation fail. The setting is reset afterwards in case the
         // command made no allocation, which would otherwise leave the failure to a later row.
         gAllocsLeft = 0;
         const int64_t s = registerSurface(3, GL_TEXTURE_RECTANGLE);
         gAllocsLeft = -1;
         return s;
       },
       GL_OUT_OF_MEMORY},
      {"register a video surface", [&] { return __glim_VDPAURegisterVideoSurfaceNV(nullptr, GL_TEXTURE_2D, 1, two); },
       GL_NO_ERROR},
      {"a registered surface is one", [&] { return int64_t{__glim_VDPAUIsSurfaceNV(registered)}; }, GL_NO_ERROR,
       GL_TRUE},
      {"a name never returned is none", [] { return int64_t{__glim_VDPAUIsSurfaceNV(77)}; }, GL_NO_ERROR},
      {"query another pname", [&] { return __glim_VDPAUGetSurfaceivNV(registered, GL_SURFACE_MAPPED_NV, 1, nullptr, &v), 0; },
       GL_INVALID_ENUM},
      {"query an unknown surface", [&] { return __glim_VDPAUGetSurfaceivNV(77, GL_SURFACE_STATE_NV, 1, nullptr, &v), 0; },
       GL_INVALID_VALUE},
      {"query into no room", [&] { return __glim_VDPAUGetSurfaceivNV(registered, GL_SURFACE_STATE_NV, 0, nullptr, &v), 0; },
       GL_INVALID_VALUE},
      {"query into no buffer",
       [&] { return __glim_VDPAUGetSurfaceivNV(registered, GL_SURFACE_STATE_NV, 1, nullptr, nullptr), 0; },
       GL_INVALID_VALUE},
      {"access of a mapped surface", [&] { return __glim_VDPAUSurfaceAccessNV(mapped, GL_READ_ONLY), 0; },
       GL_INVALID_OPERATION},
      {"access GL_RGBA", [&] { return __glim_VDPAUSurfaceAccessNV(registered, GL_RGBA), 0; }, GL_INVALID_VALUE},
      {"access of an unknown surface", [] { return __glim_VDPAUSurfaceAccessNV(77, GL_READ_ONLY), 0; },
       GL_INVALID_VALUE},
      {"access GL_READ_ONLY", [&] { return __glim_VDPAUSurfaceAccessNV(registered, GL_READ_ONLY), 0; },
       GL_NO_ERROR},
      {"map no list", [] { return __glim_VDPAUMapSurfacesNV(1, nullptr), 0; }, GL_INVALID_OPERATION},
      {"map an empty list", [&] { return __glim_VDPAUMapSurfacesNV(0, &registered), 0; }, GL_NO_ERROR},
      {"map a negative count", [&] { return __glim_VDPAUMapSurfacesNV(-1, &registered), 0; }, GL_NO_ERROR},
      {"map a list whose second is mapped", [&] { return map({registered, mapped}), 0; }, GL_INVALID_OPERATION},
      {"map a list whose second is unknown", [&] { return map({registered, 77}), 0; }, GL_INVALID_VALUE},
      {"unmap no list", [] { return __glim_VDPAUUnmapSurfacesNV(1, nullptr), 0; }, GL_INVALID_OPERATION},
      {"unmap a registered surface", [&] { return unmap({mapped, registered}), 0; }, GL_INVALID_OPERATION},
      {"unmap an unknown surface", [&] { return unmap({mapped, 77}), 0; }, GL_INVALID_VALUE},
      {"unregister an unknown surface", [] { return __glim_VDPAUUnregisterSurfaceNV(77), 0; }, GL_INVALID_VALUE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Counted before the call, so a registration that imports a buffer and is then refused must
    // have given it back.
    const size_t buffers = gLiveBuffers.size();
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(error(), r.error);
    // Nothing was mapped, unmapped or registered by a refused command.
    EXPECT_EQ(state(registered), GL_SURFACE_REGISTERED_NV);
    // Also shows that a list is taken as a whole: for {mapped, 77} the unmap is refused, and the
    // valid first entry stays mapped.
    EXPECT_EQ(state(mapped), GL_SURFACE_MAPPED_NV);
    EXPECT_EQ(gLiveBuffers.size(), buffers);
  }
  // The access GL_RGBA was refused and GL_READ_ONLY accepted, so the latter is what the record
  // holds.
  EXPECT_EQ(record(registered)->access, uint32_t(GL_READ_ONLY));
  // The failed registrations of texture 3 must not leave it immutable.
  EXPECT_EQ(gc->textures.bindings[0].textures[kGLTextureRectangle]->samplerBlock.immutableFormat, 0u);
}

// ---- the planes ----

TEST_F(Vdpau, PlaneFormatsBySurfaceKindAndPlane) {
  struct Case {
    const char* what;
    // No import is involved here. The test fills a surface record by hand and binds the plane
    // directly, so it can cover video planes, which registration does not reach.
    uint32_t output, layout, plane, width, height;
    uint32_t internalFormat;
  } cases[] = {
      {"output surface, layout 0", 1, 0, 0, 16, 8, GL_BGRA},
      {"output surface, layout 2", 1, 2, 0, 16, 8, GL_RGB10_A2},
      {"video luma", 0, 0, 0, 16, 8, GL_R8},
      {"video plane 1", 0, 0, 1, 16, 8, GL_R8},
      {"video chroma", 0, 0, 2, 8, 4, GL_RG8},
      {"video plane 3", 0, 0, 3, 8, 4, GL_RG8},
  };
  GLTextureObject* t = texture(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from zeros, so only the plane under test is described and a mix-up of plane indices
    // would show as a wrong size.
    GLVdpauSurface s = {};
    s.bufferHandle = 9;
    s.outputSurface = c.output;
    s.colourLayout = c.layout;
    // Large enough for each case: the tallest plane starts at 1024 and ends at 1024 + 64 * 8 =
    // 1536.
    s.surfaceWords[kGLVdpauBufferSize] = 4096;
    s.planes[c.plane] = {1024, 64, c.width, c.height};
    ASSERT_TRUE(__glBindVdpauPlane(gc, &s, t, c.plane));
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(level0(t).internalFormat, c.internalFormat);
    EXPECT_EQ(level0(t).width, int32_t(c.width));
    EXPECT_EQ(level0(t).height, int32_t(c.height));
    EXPECT_EQ(t->vdpauPlane->offset, 1024u);
    // Releases the plane so that the next case can use the same texture.
    __glUnbindVdpauPlane(gc, &s, t, c.plane);
  }
}

TEST_F(Vdpau, MappingAgainDescribesThePlaneAgain) {
  init();
  GLTextureObject* t = texture(4);
  const GLvdpauSurfaceNV s = registerSurface(4);
  map({s});
  ASSERT_NE(t->vdpauPlane, nullptr);
  // A copy and not a pointer, since the record is freed at unmap and a new one is made at the next
  // map.
  const GLVdpauPlane first = *t->vdpauPlane;
  unmap({s});
  EXPECT_EQ(t->vdpauPlane, nullptr);  // freed at unmap...
  map({s});
  ASSERT_NE(t->vdpauPlane, nullptr);  // ...and made again at the next map
  EXPECT_EQ(memcmp(t->vdpauPlane, &first, sizeof first), 0);
  EXPECT_EQ(level0(t).width, 64);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(Vdpau, APlaneOutsideTheBufferFailsTheMapWithoutAnError) {
  struct Case {
    const char* what;
    // The buffer is 256 * 32 = 8192 bytes in each case. Sixteen rows at offset 4096 end exactly
    // there, while 32 rows at offset 256 end at 8448. A width of 65 needs 65 * 4 = 260 bytes, more
    // than the pitch of 256.
    uint32_t width, height, pitch, bufferPitch, offset;
    // The last two cases need arithmetic wider than 32 bits: 0xFFFFFF00 + 256 wraps to 0, and
    // 0x01000001 rows of 256 bytes wrap to 256. Both would then seem to fit.
    bool maps;
  } cases[] = {
      {"the whole buffer", 64, 32, 256, 256, 0, true},
      {"the last rows of a taller buffer", 64, 16, 256, 256, 16 * 256, true},
      {"rows past the end", 64, 32, 256, 256, 256, false},
      {"a pitch the buffer does not have", 64, 32, 512, 256, 0, false},
      {"rows wider than the pitch", 65, 32, 256, 256, 0, false},
      {"an offset past the end", 1, 1, 256, 256, 0xFFFFFF00u, false},
      {"a height that wraps 32 bits", 64, 0x01000001u, 256, 256, 0, false},
  };
  init();
  GLuint name = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(64, 32, c.bufferPitch);
    // Replaces the plane's own pitch and offset, while the buffer keeps the pitch that describe()
    // gave it. The two can differ only because they are set apart here.
    gDescription.planeWords[0] = uint64_t{c.pitch} << 32 | c.offset;
    gDescription.width = c.width;
    gDescription.height = c.height;
    gDescription.layoutWords[2] = c.bufferPitch;
    GLTextureObject* t = texture(name);
    // The buffer is the surface's: its pitch times the height the import gave.
    const GLvdpauSurfaceNV s = registerSurface(name++);
    ASSERT_NE(s, 0);
    // The size is fixed by hand because the import derives it from the described height. With 16
    // rows that would be 4096 bytes, and the plane at offset 4096 would lie outside.
    record(s)->surfaceWords[kGLVdpauBufferSize] = 256 * 32;
    std::vector<uint8_t> texels(2 * 2 * 4, 0);
    // Gives the texture a known 2 x 2 image, so a refused map can be told from one that emptied
    // level 0.
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    map({s});
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(state(s), c.maps ? GL_SURFACE_MAPPED_NV : GL_SURFACE_REGISTERED_NV);
    EXPECT_EQ(t->vdpauMapped, c.maps ? 1 : 0);
    // A refused plane leaves the texture as it was.
    EXPECT_EQ(level0(t).width, c.maps ? int32_t(c.width) : 2);
  }
}

TEST_F(Vdpau, InteropFailuresEndTheMapWithoutAnError) {
  init();
  texture(1);
  texture(2);
  const GLvdpauSurfaceNV a = registerSurface(1), b = registerSurface(2);
  // The library refuses to hand out its function. The map must then stop without calling it,
  // although fakeGetProc did store a pointer.
  gProcStatus = 1;
  map({a, b});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(state(a), GL_SURFACE_REGISTERED_NV);
  EXPECT_TRUE(gPrivateCalls.empty());
  gProcStatus = 0;
  // The failed attempt made no private call, so these two answers go to a and b in turn. Surface a
  // stays mapped although b is refused: the map is not rolled back.
  gPrivateStatus = {0, 3};  // the second surface is refused
  map({a, b});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(state(a), GL_SURFACE_MAPPED_NV);
  EXPECT_EQ(state(b), GL_SURFACE_REGISTERED_NV);
  // Unit 0 holds texture 2, the last one bound, which belongs to the refused surface.
  EXPECT_EQ(gc->textures.bindings[0].textures[kGLTexture2D]->vdpauMapped, 0);  // texture 2
}

// ---- what a surface holds ----

TEST_F(Vdpau, ARegisteredTextureStaysUntilItsSurfaceGoes) {
  init();
  GLTextureObject* t = texture(6);
  const GLvdpauSurfaceNV s = registerSurface(6);
  const GLuint name = 6;
  // Deletion also unbinds the texture from the current context, so the surface's reference is what
  // keeps it alive.
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Delete pending and still under its name: the surface still maps into it.
  ASSERT_EQ(__glLookupObject(gc, gc->textures.textureNames, 6), t);
  EXPECT_NE(t->flags & kGLObjectDeletePending, 0u);
  map({s});
  EXPECT_EQ(t->vdpauMapped, 1);
  EXPECT_EQ(level0(t).width, 64);
  // Unregistering a mapped surface unmaps it first; then the texture goes.
  __glim_VDPAUUnregisterSurfaceNV(s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The texture is gone at this point, so t must not be used any more and the checks go by name.
  EXPECT_EQ(__glLookupObject(gc, gc->textures.textureNames, 6), nullptr);
  EXPECT_EQ(__glexec_IsTexture(6), GL_FALSE);
}

TEST_F(Vdpau, AnUnregisteredTextureCanBeRegisteredAgain) {
  init();
  GLTextureObject* t = texture(3);
  const GLvdpauSurfaceNV s = registerSurface(3);
  map({s});
  __glim_VDPAUUnregisterSurfaceNV(s);
  EXPECT_EQ(t->vdpauMapped, 0);
  EXPECT_EQ(t->vdpauPlane, nullptr);
  // Works only if unregistering cleared the immutable state and released the texture, since a
  // texture already registered is refused.
  const GLvdpauSurfaceNV again = registerSurface(3);
  EXPECT_NE(again, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Names past the direct limit move the table to hash buckets: Fini and
// context destruction give back every surface in either mode.
TEST_F(Vdpau, FiniAndDestructionUnregisterEverySurface) {
  init();
  // Just enough surfaces to pass the direct limit of the name table; the assertion on its objects
  // array confirms that the table has switched.
  constexpr GLuint kSurfaces = 1030;
  std::vector<GLvdpauSurfaceNV> surfaces;
  for (GLuint n = 1; n <= kSurfaces; ++n) {
    texture(n);
    surfaces.push_back(registerSurface(n));
  }
  // Names are handed out in order from 1, so surfaces[n - 1] is the surface of texture n.
  ASSERT_EQ(surfaces.back(), GLvdpauSurfaceNV{kSurfaces});
  ASSERT_EQ(gc->objects.vdpauSurfaceNames->objects, nullptr);  // hashed
  // Surfaces 1 and 1029: one name from before the switch to hash buckets and one from the upper
  // end.
  map({surfaces[0], surfaces[1028]});
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  __glim_VDPAUFiniNV();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(gLiveBuffers.empty());
  for (GLvdpauSurfaceNV s : {surfaces[0], surfaces[1022], surfaces[1029]})
    EXPECT_EQ(__glim_VDPAUIsSurfaceNV(s), GL_FALSE);
  GLNameTable* textures = gc->textures.textureNames;
  // Textures 1 and 1029 were mapped when Fini ran and 1023 was only registered, so both ways out
  // of a surface are checked.
  for (GLuint n : {1u, 1023u, 1029u}) {
    auto* t = static_cast<GLTextureObject*>(__glLookupObject(gc, textures, n));
    EXPECT_EQ(t->samplerBlock.immutableFormat, 0u);
    EXPECT_EQ(t->vdpauMapped, 0);
  }

  // Registered again, one mapped and one whose texture was deleted, and
  // left for context destruction.
  for (GLuint n = 1; n <= kSurfaces; ++n) registerSurface(n);
  // Uses the name as a number, relying on Fini having freed the names so that they start from 1
  // again. Were 1029 unknown, the map would set GL_INVALID_VALUE and the assertion below would
  // stop the test.
  map({1029});
  const GLuint deleted = 7;
  // Texture 7 is held by its surface, so it is still pending deletion when the context goes.
  __glexec_DeleteTextures(1, &deleted);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gLiveBuffers.size(), size_t{kSurfaces});
  destroy();  // the tear-down counts buffers and blocks
}

// Covers the other table mode: two surfaces are far too few to make it switch. One is mapped and
// one only registered, and the checks are those of the tear-down.
TEST_F(Vdpau, DestructionUnregistersDirectSurfaces) {
  init();
  texture(1);
  texture(2);
  map({registerSurface(1)});
  registerSurface(2);
  ASSERT_EQ(gLiveBuffers.size(), 2u);
  destroy();
}

// ---- through the loader ----

// The loader-side fake: the private function describes one 16 x 8 output
// surface whose buffer is a memory file, and accepts every map.
int gSurfaceFd = -1;
// Operation 0 asks for the description and is the only one that fills the block; other operations
// just report success.
uint32_t loaderPrivate(void*, uint32_t operation, void* block) {
  if (operation != 0) return 0;
  auto* d = static_cast<VideoSurfaceDesc*>(block);
  // 16 texels of 4 bytes make a row of 64 bytes, so the pitch leaves no padding.
  const uint64_t plane0 = uint64_t{64} << 32;  // offset 0, pitch 64
  const uint64_t pitch = 64;
  memcpy(&d->words[0], &plane0, sizeof plane0);
  // Layout words start at word 8 and take two 32-bit words each, which puts the third at 8 + 2 * 2
  // = 12.
  memcpy(&d->words[8 + 4], &pitch, sizeof pitch);  // the third layout word
  d->pixelFormat = 7;
  d->width = 16;
  d->height = 8;
  d->layout = 0;
  d->bitsPerPixel = 32;
  // Each registration is given the same descriptor, which the test opens before the first one and
  // closes at its end.
  d->dmabufFd = uint32_t(gSurfaceFd);
  return 0;
}
// Answers for one function id only. For another id it returns a failure and leaves the function
// pointer untouched.
uint32_t loaderGetProc(void*, uint32_t id, void** function) {
  if (id != kGLVdpauPrivateFunction) return 1;
  *function = reinterpret_cast<void*>(&loaderPrivate);
  return 0;
}

// Uses a context made through EGL and none of the import or device fakes above; only the interop
// library is still faked.
class VdpauLoader : public qmtest::EglTest {};

TEST_F(VdpauLoader, ASurfaceIsRegisteredMappedUnmappedAndUnregistered) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  gSurfaceFd = memfd_create("vdpau-surface", 0);
  ASSERT_GE(gSurfaceFd, 0);
  // The file holds exactly the described surface: 8 rows of 64 bytes, 512 in total.
  ASSERT_EQ(ftruncate(gSurfaceFd, 64 * 8), 0);
  auto init = proc<void (*)(const void*, const void*)>("glVDPAUInitNV");
  auto fini = proc<void (*)()>("glVDPAUFiniNV");
  auto reg = proc<GLvdpauSurfaceNV (*)(const void*, GLenum, GLsizei, const GLuint*)>(
      "glVDPAURegisterOutputSurfaceNV");
  auto isSurface = proc<GLboolean (*)(GLvdpauSurfaceNV)>("glVDPAUIsSurfaceNV");
  auto getiv = proc<void (*)(GLvdpauSurfaceNV, GLenum, GLsizei, GLsizei*, GLint*)>("glVDPAUGetSurfaceivNV");
  auto access = proc<void (*)(GLvdpauSurfaceNV, GLenum)>("glVDPAUSurfaceAccessNV");
  auto mapSurfaces = proc<void (*)(GLsizei, const GLvdpauSurfaceNV*)>("glVDPAUMapSurfacesNV");
  auto unmapSurfaces = proc<void (*)(GLsizei, const GLvdpauSurfaceNV*)>("glVDPAUUnmapSurfacesNV");
  auto unregister = proc<void (*)(GLvdpauSurfaceNV)>("glVDPAUUnregisterSurfaceNV");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto getLevel = proc<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(init && fini && reg && isSurface && getiv && access && mapSurfaces && unmapSurfaces &&
              unregister && bindTexture && texParameteri && getLevel && getError);

  const GLuint texture = 1;
  bindTexture(GL_TEXTURE_2D, texture);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Registering before initialisation returns 0 with an error, here through the public entry
  // point.
  EXPECT_EQ(reg(nullptr, GL_TEXTURE_2D, 1, &texture), 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  init(kDevice, nullptr);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  init(kDevice, reinterpret_cast<const void*>(&loaderGetProc));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(reg(nullptr, GL_TEXTURE_3D, 1, &texture), 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  const GLvdpauSurfaceNV s = reg(reinterpret_cast<const void*>(uintptr_t{0x31}), GL_TEXTURE_2D, 1, &texture);
  ASSERT_NE(s, 0);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isSurface(s), GL_TRUE);
  // Access may be changed while the surface is registered; the same call is refused below once it
  // is mapped.
  access(s, GL_WRITE_ONLY);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  mapSurfaces(1, &s);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLint v = 0;
  getiv(s, GL_SURFACE_STATE_NV, 1, nullptr, &v);
  EXPECT_EQ(v, GL_SURFACE_MAPPED_NV);
  getLevel(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
  // The width comes from the described surface, as no image was ever defined for this texture.
  EXPECT_EQ(v, 16);
  access(s, GL_READ_ONLY);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  unmapSurfaces(1, &s);
  getLevel(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
  EXPECT_EQ(v, 0);
  unregister(s);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isSurface(s), GL_FALSE);
  // The name was freed by the first call, so the second finds no surface and reports an error.
  unregister(s);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // A surface left registered goes with Fini.
  const GLvdpauSurfaceNV left = reg(nullptr, GL_TEXTURE_2D, 1, &texture);
  ASSERT_NE(left, 0);
  fini();
  // Fini leaves the interop initialised, so the query answers GL_FALSE without setting an error.
  EXPECT_EQ(isSurface(left), GL_FALSE);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // Closed last, because the description hands out this descriptor at each registration.
  close(gSurfaceFd);
}

}  // namespace
