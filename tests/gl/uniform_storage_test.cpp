// Uniform constant storage on an in-process context whose allocations are
// counted and can be made to fail, over device hooks of the test's own:
// owned and alias handles with their creation and release, the attachment of
// handles to buffer objects, and locate, copy, convert, compare and store on
// hand-made uniform rows with the row marks they leave.
#include "gl/uniform_storage.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/binding_tables.h"
#include "gl/compiler_table.h"
#include "gl/context.h"
#include "gl/objects.h"
#include "gl/shader_objects.h"
#include "gl_gen/entries.h"

namespace {

// Device records of the test: distinct addresses, never dereferenced.
alignas(16) char gHwRecords[8][16];
// Index of the next record to hand out. It is taken modulo 8, so a ninth buffer within one test
// would get the address of the first again, and comparing addresses tells buffers apart only up to
// eight creations.
int gHwCreated = 0;
// While set, fakeCreate returns null before it notes the size, so a refused creation leaves no
// entry in gHwSizes.
bool gHwRefuse = false;
// Byte sizes of the creations that succeeded. Together with gHwDeleted it shows leaks on the
// device side: equal lengths mean that as many buffers were deleted as were made.
std::vector<uint32_t> gHwSizes;
std::vector<HwBuffer*> gHwDeleted;

// Stands in for the device's creation hook. The returned pointer serves as an identity alone,
// which is enough for comparing storage->hw with what fakeDelete later receives.
HwBuffer* fakeCreate(GLContext*, uint32_t bytes) {
  if (gHwRefuse) return nullptr;
  gHwSizes.push_back(bytes);
  return reinterpret_cast<HwBuffer*>(gHwRecords[gHwCreated++ % 8]);
}
void fakeDelete(GLContext*, HwBuffer* record) { gHwDeleted.push_back(record); }

// Allocation n (counting from 1) of the context fails; 0 for none.
int gFailAt = 0;
// Advances only while gFailAt is nonzero, because failNow() short-circuits; allocations made with
// failure switched off are not counted.
int gAllocations = 0;
// The counter is shared by calloc and malloc, so n refers to their combined order. The test is for
// equality: exactly the nth allocation fails and later ones succeed again, which lets the cleanup
// and any retry run normally.
bool failNow() { return gFailAt && ++gAllocations == gFailAt; }
// A failing call returns before it reaches countedCalloc, so a refused allocation has no effect on
// the count of live blocks.
void* failingCalloc(void* p, size_t n, size_t size) {
  return failNow() ? nullptr : qmctx::countedCalloc(p, n, size);
}
void* failingMalloc(void* p, size_t size) { return failNow() ? nullptr : qmctx::countedMalloc(p, size); }

// Gives the float's bit pattern, since the stores are compared as words: 0.0f and -0.0f are equal
// as floats but differ here (0 and 0x80000000).
uint32_t bitsOf(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// Fixture with a current context, counted allocations, the fake device hooks and an empty program
// whose handle table the tests fill by hand. No GL program is created or linked; the storage
// functions are called directly with this record.
class UniformStorage : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    // The failing allocators go in after the context exists, so creating the context cannot be hit
    // by an armed failure. From here on the blocks a handle takes pass through the same counter.
    gc->imports.calloc = failingCalloc;
    gc->imports.malloc = failingMalloc;
    __glDeviceStore<kDevCreateBindableUniform>(gc->deviceTable, &fakeCreate);
    __glDeviceStore<kDevDeleteBindableUniform>(gc->deviceTable, &fakeDelete);
    gHwCreated = 0;
    gHwRefuse = false;
    gHwSizes.clear();
    gHwDeleted.clear();
    failAfter(0);
    program = std::make_unique<GLProgramObject>();
    // Live blocks the context holds before a handle exists. A test that creates and releases
    // handles must come back to this number.
    baseline = qmctx::gLiveBlocks;
    // Drops whatever error the setup may have left, so that the first check of a test sees errors
    // of its own commands.
    error();
  }
  // Handles are released before the context is destroyed, because the release takes the context
  // and goes through its device table. Handles that a test keeps outside the program's table have
  // to be released by that test.
  void TearDown() override {
    failAfter(0);
    for (GLUniformHandle*& h : program->constantBufferHandles) __glReleaseBindableUniform(gc, h);
    if (gc) __glDestroyContext(gc);
    // Zero, not baseline: the context's own blocks must be gone too at this point.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Makes the nth allocation after this call fail, so failAfter(1) hits the very next one; 0 turns
  // failing off. The counter restarts here, which makes n independent of what was allocated
  // earlier.
  void failAfter(int n) {
    gFailAt = n;
    gAllocations = 0;
  }
  // Reads and clears the error, so two checks in a row do not see the same one.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // An owned storage of `components` in stage s, slot `slot`.
  GLUniformHandle* own(int s, uint32_t slot, uint32_t components) {
    // The table is flat, one run of kGLUniformBlockSlots per stage. The reference writes the new
    // handle straight into its slot, from where locate finds it and TearDown releases it; a handle
    // already there would be overwritten without release.
    GLUniformHandle*& h = program->constantBufferHandles[s * kGLUniformBlockSlots + slot];
    h = __glCreateBindableUniform(gc, components, false);
    return h;
  }
  // A used row: per stage (vertex, fragment, geometry) its slot and start
  // offset in components, or -1 for a stage that does not use it.
  static ProgramUniformRow row(int v, int f, int g, uint32_t slot = 0) {
    ProgramUniformRow r{};
    const int starts[3] = {v, f, g};
    for (int s = 0; s < 3; ++s) {
      r.usedInStage[s] = starts[s] >= 0;
      r.constantBufferInStage[s] = slot;
      r.startInStage[s] = starts[s] >= 0 ? uint32_t(starts[s]) : 0;
    }
    return r;
  }
  static const uint32_t* words(const GLUniformHandle* h) {
    // The shadow is a byte array; seen as 32-bit words, an index here equals a component number,
    // and word 4n begins register n.
    return reinterpret_cast<const uint32_t*>(h->storage->shadow);
  }
  static const uint8_t* marks(const GLUniformHandle* h) { return h->storage->uniformUsers->rowMarks; }
  static void clearMarks(GLUniformHandle* h) {
    // One mark byte stands for 16 bytes of storage, rounded up: 128 bytes have 8 marks, 40 bytes
    // have 3. A new storage starts fully marked, so tests clear the marks first to see what a
    // store sets.
    std::memset(h->storage->uniformUsers->rowMarks, 0, size_t((h->storage->size + 15) / 16));
    h->changed = 0;
  }

  // The three arrays below are indexed by stage: 0 vertex, 1 fragment, 2 geometry. Locate fills
  // them; copy, convert and compare then work through values, and store works through handles and
  // offsets.
  GLContext* gc = nullptr;
  std::unique_ptr<GLProgramObject> program;
  int baseline = 0;
  GLUniformHandle* handles[3] = {};
  uint32_t* values[3] = {};
  int32_t offsets[3] = {};
};

TEST_F(UniformStorage, OwnedStorageIsWholeRegistersAllMarked) {
  struct Case {
    uint32_t components, bytes;
  };
  // Components are rounded up to whole registers of four and then counted in bytes: 5 becomes 8
  // components, 32 bytes; 13 becomes 16 components, 64 bytes. 4 and 12 are already whole.
  const Case cases[] = {{1, 16}, {4, 16}, {5, 32}, {12, 48}, {13, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    gHwSizes.clear();
    gHwDeleted.clear();
    GLUniformHandle* h = __glCreateBindableUniform(gc, c.components, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->alias, 0);
    EXPECT_EQ(h->changed, 1);
    const GLBufferObject* s = h->storage;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, c.bytes);
    // Owned storage uses the buffer object type but carries name 0, which GL does not give to a
    // buffer.
    EXPECT_EQ(s->name, 0u);
    EXPECT_EQ(gHwSizes, std::vector<uint32_t>{c.bytes});
    // Every row starts marked, so the zeroed contents count as not yet uploaded to the device.
    EXPECT_EQ(std::vector<uint8_t>(marks(h), marks(h) + c.bytes / 16), std::vector<uint8_t>(c.bytes / 16, 1));
    EXPECT_EQ(std::vector<uint8_t>(s->shadow, s->shadow + c.bytes), std::vector<uint8_t>(c.bytes, 0));
    // The users record exists here for its row marks; its list stays empty because nothing is
    // attached to owned storage.
    EXPECT_EQ(s->uniformUsers->users, nullptr);
    // The device layer's upload reads the same storage.
    EXPECT_EQ(h->device.hardware, s->hw);
    EXPECT_EQ(h->device.size, c.bytes);
    EXPECT_EQ(h->device.data, s->shadow);
    EXPECT_EQ(h->device.dirty, marks(h));
    // Saved before the release, since the handle and its storage cannot be read afterwards.
    HwBuffer* hw = s->hw;
    __glReleaseBindableUniform(gc, h);
    EXPECT_EQ(gHwDeleted, std::vector<HwBuffer*>{hw});
    EXPECT_EQ(qmctx::gLiveBlocks, baseline);
  }
  // Releasing a null handle is allowed. TearDown relies on this, as it walks the whole table with
  // its empty slots.
  __glReleaseBindableUniform(gc, nullptr);  // nothing
}

TEST_F(UniformStorage, AliasHandleIsEmpty) {
  // The component count is ignored for an alias: 64 is asked for, yet no storage and no device
  // buffer are made.
  GLUniformHandle* h = __glCreateBindableUniform(gc, 64, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->alias, 1);
  EXPECT_EQ(h->changed, 0);
  EXPECT_EQ(h->storage, nullptr);
  EXPECT_TRUE(gHwSizes.empty());
  __glReleaseBindableUniform(gc, h);
  EXPECT_TRUE(gHwDeleted.empty());
}

TEST_F(UniformStorage, FailedCreationLeavesNothing) {
  // Handle, storage record, users record, shadow, row marks: each failing in turn.
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    gHwSizes.clear();
    gHwDeleted.clear();
    failAfter(n);
    // Whichever of the five allocations fails, the call must give back the ones before it; the
    // live block count and the device lists are checked for that after the failure is switched
    // off.
    EXPECT_EQ(__glCreateBindableUniform(gc, 8, false), nullptr);
    failAfter(0);
    EXPECT_EQ(qmctx::gLiveBlocks, baseline);
    EXPECT_EQ(gHwDeleted.size(), gHwSizes.size());  // a device buffer made is deleted
  }
  // An alias needs a single allocation, the handle itself, so failing the first one is the
  // complete case.
  failAfter(1);
  EXPECT_EQ(__glCreateBindableUniform(gc, 0, true), nullptr);
  failAfter(0);
  // Here memory is available and the device refuses; the blocks taken by then must be freed all
  // the same.
  gHwRefuse = true;
  EXPECT_EQ(__glCreateBindableUniform(gc, 8, false), nullptr);
  gHwRefuse = false;
  // More bytes than the device's 32-bit sizes take.
  EXPECT_EQ(__glCreateBindableUniform(gc, 0x40000000u, false), nullptr);
  EXPECT_EQ(qmctx::gLiveBlocks, baseline);
}

TEST_F(UniformStorage, LocateCopyAndStoreEveryStageThatUsesTheRow) {
  // A float[3] at component 8 of vertex slot 1 and component 4 of geometry
  // slot 1; element 1 onward, two elements.
  GLUniformHandle* v = own(0, 1, 32);
  GLUniformHandle* g = own(2, 1, 32);
  // Creation marked all rows, so without this the marks checked below could not be told from the
  // initial ones.
  clearMarks(v);
  clearMarks(g);
  const ProgramUniformRow r = row(8, -1, 4, 1);
  // The last numbers are registers per element, first element and element count. The byte offset
  // is (start + element × registers × 4) × 4: (8 + 4) × 4 = 48 for the vertex stage and (4 + 4) ×
  // 4 = 32 for geometry.
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 1, 2, offsets));
  EXPECT_EQ(handles[0], v);
  // A stage that does not use the row gets a null handle, a null pointer and offset -1, and the
  // later steps pass over it.
  EXPECT_EQ(handles[1], nullptr);
  EXPECT_EQ(handles[2], g);
  EXPECT_EQ(offsets[0], 48);
  EXPECT_EQ(offsets[1], -1);
  EXPECT_EQ(offsets[2], 32);
  EXPECT_EQ(values[1], nullptr);
  const uint32_t src[2] = {bitsOf(1.5f), bitsOf(-2.0f)};
  // One component per element, but elements lie a register apart: from byte 48 the two floats land
  // in words 12 and 16, not 12 and 13.
  __glUniformCopy(values, src, 1, 2);
  EXPECT_EQ(words(v)[12], src[0]);
  EXPECT_EQ(words(v)[16], src[1]);
  EXPECT_EQ(words(v)[13], 0u);  // the rest of the register stays
  EXPECT_EQ(words(g)[8], src[0]);
  EXPECT_EQ(words(g)[12], src[1]);
  // The count is in registers. Row marks start at offset / 16: rows 3 and 4 for byte 48, rows 2
  // and 3 for byte 32.
  __glUniformStore(handles, offsets, 2);
  EXPECT_EQ(v->changed, 1);
  EXPECT_EQ(g->changed, 1);
  EXPECT_EQ(std::vector<uint8_t>(marks(v), marks(v) + 6), (std::vector<uint8_t>{0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(std::vector<uint8_t>(marks(g), marks(g) + 6), (std::vector<uint8_t>{0, 0, 1, 1, 0, 0}));
}

TEST_F(UniformStorage, VectorElementsAndTheirRows) {
  // A vec4[4] at component 0: element 2 onward, the two elements that remain.
  GLUniformHandle* f = own(1, 0, 16);
  clearMarks(f);
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(-1, 0, -1), values, 1, 2, 2, offsets));
  // Element 2 of an array of one-register elements starts at 2 × 16 = 32 bytes.
  EXPECT_EQ(offsets[1], 32);
  uint32_t src[8];
  for (uint32_t i = 0; i < 8; ++i) src[i] = 100 + i;
  // Four components fill a register, so the eight source words land without gaps in words 8 to 15.
  __glUniformCopy(values, src, 4, 2);
  __glUniformStore(handles, offsets, 2);
  EXPECT_EQ(std::vector<uint32_t>(words(f), words(f) + 16),
            (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 100, 101, 102, 103, 104, 105, 106, 107}));
  EXPECT_EQ(std::vector<uint8_t>(marks(f), marks(f) + 4), (std::vector<uint8_t>{0, 0, 1, 1}));

  // A vec3 array element 2 at start offset 8 components: byte 64, row 4.
  GLUniformHandle* v = own(0, 0, 32);
  clearMarks(v);
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(8, -1, -1), values, 1, 2, 1, offsets));
  EXPECT_EQ(offsets[0], 64);
  // No copy came before this: store marks rows from the offsets and the register count alone and
  // does not look at the values.
  __glUniformStore(handles, offsets, 1);
  EXPECT_EQ(std::vector<uint8_t>(marks(v), marks(v) + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));

  // Marks past the storage's last register are not written.
  clearMarks(v);
  // Byte 112 is row 7, the last of the eight rows in 128 bytes. Four registers from there would be
  // rows 7 to 10, and the marks array has no entries for 8 to 10.
  offsets[0] = 112;
  __glUniformStore(handles, offsets, 4);
  EXPECT_EQ(marks(v)[7], 1);
}

TEST_F(UniformStorage, LocateRefusesSlotsWithoutStorage) {
  // The slot the row names has no handle yet, so there is nothing to point at.
  EXPECT_FALSE(__glUniformLocate(gc, program.get(), handles, row(0, -1, -1), values, 1, 0, 1, offsets));
  own(0, 0, 4);
  ProgramUniformRow r = row(0, -1, -1);
  // Slot 0 is now filled, but the row names slot 15 of the stage, which is still empty.
  r.constantBufferInStage[0] = 15;
  EXPECT_FALSE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 0, 1, offsets));
}

TEST_F(UniformStorage, IntegersBecomeAllOnesOrZero) {
  GLUniformHandle* v = own(0, 0, 8);
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(0, -1, -1), values, 1, 0, 2, offsets));
  // -0.0f has its sign bit set and counts as true.
  const uint32_t src[6] = {0, 1, bitsOf(-0.0f), 0xFFFFFFFFu, 2, bitsOf(0.0f)};
  // Two elements of three components. A word of the source becomes ~0 when it has a bit set and 0
  // otherwise; source words 3 to 5 go to register 1, and the fourth word of each register keeps
  // its 0.
  __glUniformConvertInt(values, src, 3, 2);
  EXPECT_EQ(std::vector<uint32_t>(words(v), words(v) + 8),
            (std::vector<uint32_t>{0, ~0u, ~0u, 0, ~0u, ~0u, 0, 0}));
}

TEST_F(UniformStorage, MatrixBothWaysAndTheCompare) {
  // A mat2x3 (2 columns of 3 rows) from the floats 1 to 6.
  GLUniformHandle* f = own(1, 0, 8);
  const float src[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    bool transpose;
    float expected[8];
  };
  // Without transpose the source is read column by column, so register 0 takes 1, 2, 3. With
  // transpose it is read as three rows of two, (1,2), (3,4), (5,6), so column 0 is 1, 3, 5 and
  // column 1 is 2, 4, 6.
  const Case cases[] = {
      {false, {1, 2, 3, 9, 4, 5, 6, 9}},
      {true, {1, 3, 5, 9, 2, 4, 6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transpose);
    ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(-1, 0, -1), values, 2, 0, 1, offsets));
    // The fourth component of each register is left as it is.
    for (uint32_t w = 0; w < 8; ++w) values[1][w] = bitsOf(9);
    EXPECT_FALSE(__glUniformCompareMatrix(values, src, 2, 3, 1, c.transpose));
    __glUniformCopyMatrix(values, src, 2, 3, 1, c.transpose);
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(words(f)[w], bitsOf(c.expected[w])) << w;
    EXPECT_TRUE(__glUniformCompareMatrix(values, src, 2, 3, 1, c.transpose));
    // The same floats read in the other orientation describe a different matrix, so the compare
    // must honour the transpose flag just as the copy does.
    EXPECT_FALSE(__glUniformCompareMatrix(values, src, 2, 3, 1, !c.transpose));
  }
  // Bit-wise: -0.0 differs from the 0.0 stored; no pointer never matches.
  const float zeros[4] = {0, 0, 0, 0};
  const float negative[4] = {-0.0f, 0, 0, 0};
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(-1, 0, -1), values, 2, 0, 1, offsets));
  __glUniformCopyMatrix(values, zeros, 2, 2, 1, false);
  EXPECT_TRUE(__glUniformCompareMatrix(values, zeros, 2, 2, 1, false));
  // Equal as floats, but the sign bit differs, so the compare reports a change.
  EXPECT_FALSE(__glUniformCompareMatrix(values, negative, 2, 2, 1, false));
  // With no stage to read from, the compare answers false, not a match by default.
  uint32_t* none[3] = {};
  EXPECT_FALSE(__glUniformCompareMatrix(none, zeros, 2, 2, 1, false));

  // Two mat2 of an array: matrix 1 takes registers 2 and 3; the compare reads
  // the first stage that has a pointer.
  GLUniformHandle* g = own(2, 0, 16);
  const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, row(-1, -1, 0), values, 2, 0, 2, offsets));
  __glUniformCopyMatrix(values, two, 2, 2, 2, false);
  // Matrix 1 starts at word 2 × 4 = 8 with its first column (5, 6); its second column (7, 8) is in
  // register 3, words 12 and 13.
  EXPECT_EQ(words(g)[8], bitsOf(5));
  EXPECT_EQ(words(g)[13], bitsOf(8));
  EXPECT_TRUE(__glUniformCompareMatrix(values, two, 2, 2, 2, false));
}

// Adds alias handles, which have no storage of their own and point at a buffer object of the
// context. Such a buffer keeps a list of the handles attached to it, and these tests check that
// the list and the handles agree.
class UniformStorageBuffers : public UniformStorage {
 protected:
  // A buffer object of the context: bound once at point 0, then sized.
  GLBufferObject* buffer(uint32_t name, uint64_t size) {
    GLBufferObject* b = __glBindBufferObject(gc, 0, name);
    EXPECT_NE(b, nullptr);
    // The size is written directly, without a BufferData call, so the buffer has neither device
    // storage nor a shadow at first.
    if (b) b->size = size;
    return b;
  }
  GLUniformHandle* alias(int s, uint32_t slot, GLBufferObject* b) {
    GLUniformHandle*& h = program->constantBufferHandles[s * kGLUniformBlockSlots + slot];
    h = __glCreateBindableUniform(gc, 0, true);
    EXPECT_TRUE(__glAttachBindableUniform(gc, h, b));
    return h;
  }
  // Counts the attached handles. A buffer without a users record counts as having none, since the
  // record goes away with its last user.
  static int users(const GLBufferObject* b) {
    int n = 0;
    for (const GLUniformUserNode* u = b->uniformUsers ? b->uniformUsers->users : nullptr; u; u = u->next) ++n;
    return n;
  }
  // The slots are cleared after the release because the base TearDown walks the same table and
  // would release the handles a second time.
  void TearDown() override {
    for (GLUniformHandle*& h : program->constantBufferHandles) {
      __glReleaseBindableUniform(gc, h);
      h = nullptr;
    }
    UniformStorage::TearDown();
  }
};

TEST_F(UniformStorageBuffers, AttachListsEachHandleOnceAndMoves) {
  GLBufferObject* a = buffer(3, 40);
  GLBufferObject* b = buffer(4, 16);
  GLUniformHandle* h = alias(0, 0, a);
  ASSERT_NE(a->uniformUsers, nullptr);
  // 40 bytes need (40 + 15) / 16 = 3 marks; attaching creates them already set.
  EXPECT_EQ(std::vector<uint8_t>(a->uniformUsers->rowMarks, a->uniformUsers->rowMarks + 3),
            (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(h->storage, a);
  EXPECT_EQ(h->alias, 1);
  EXPECT_EQ(a->uniformUsers->users->release, &__glDetachBindableUniform);
  // Attaching the same buffer again succeeds without a second list node. The changed flag is still
  // 0 afterwards, so neither this nor the first attachment of an empty alias set it.
  EXPECT_TRUE(__glAttachBindableUniform(gc, h, a));
  EXPECT_EQ(users(a), 1);
  EXPECT_EQ(h->changed, 0);

  // Moving takes the handle out of the old buffer's list and puts it on the new one; this does set
  // the changed flag.
  EXPECT_TRUE(__glAttachBindableUniform(gc, h, b));
  EXPECT_EQ(h->changed, 1);
  EXPECT_EQ(users(a), 0);
  EXPECT_EQ(users(b), 1);
  EXPECT_EQ(h->storage, b);

  GLUniformHandle* k = alias(1, 0, b);
  EXPECT_EQ(users(b), 2);
  // The slot is emptied first, since the handle is released by hand and TearDown must not find it
  // there.
  program->constantBufferHandles[0] = nullptr;
  __glReleaseBindableUniform(gc, h);  // only its own node goes
  EXPECT_EQ(users(b), 1);
  EXPECT_EQ(b->uniformUsers->users->handle, k);
  program->constantBufferHandles[kGLUniformBlockSlots] = nullptr;
  __glReleaseBindableUniform(gc, k);
  // The users record is dropped along with the last handle on the list.
  EXPECT_EQ(b->uniformUsers, nullptr);

  // Attaching a null buffer is how a handle is emptied: it succeeds and raises no error.
  EXPECT_TRUE(__glAttachBindableUniform(gc, k = alias(0, 0, a), nullptr));
  EXPECT_EQ(k->storage, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Storage re-specified through another target still has a row mark for
// each of its 16-byte rows, none pending.
TEST_F(UniformStorageBuffers, RowMarksFollowTheStorageThroughAnyTarget) {
  GLBufferObject* a = buffer(3, 32);
  alias(0, 0, a);
  ASSERT_NE(a->uniformUsers, nullptr);
  // The device makes storage of any size.
  using Fn = GLDeviceSlotType<kDevBufferData>::Fn;
  // A nonzero result reports success, so BufferData goes on to adopt the new size.
  Fn* made = [](GLContext*, GLBufferObject*, uint32_t, const void*) -> uint32_t { return 1; };
  __glDeviceStore<kDevBufferData>(gc->deviceTable, made);
  // The buffer is still bound at point 0 from buffer(), and that binding is what GL_ARRAY_BUFFER
  // reaches, as the size check below confirms.
  __glexec_BufferData(GL_ARRAY_BUFFER, 160, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(a->size, 160u);
  ASSERT_NE(a->uniformUsers->rowMarks, nullptr);
  // 160 bytes are 10 rows where 32 bytes had 2. The marks must grow with the storage, or a later
  // store into rows 2 to 9 would write past the array.
  EXPECT_EQ(std::vector<uint8_t>(a->uniformUsers->rowMarks, a->uniformUsers->rowMarks + 10),
            std::vector<uint8_t>(10, 0));
}

TEST_F(UniformStorageBuffers, AttachOutOfMemoryLeavesTheHandleEmpty) {
  GLBufferObject* a = buffer(3, 32);
  GLBufferObject* b = buffer(4, 32);
  GLUniformHandle*& h = program->constantBufferHandles[0];
  h = __glCreateBindableUniform(gc, 0, true);
  ASSERT_TRUE(__glAttachBindableUniform(gc, h, b));
  // The users record, its row marks, the node: each failing in turn.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    failAfter(n);
    // The handle moves away from b, and the move fails halfway: it has left b by then and is not
    // on a's list, so it ends up empty instead of returning to b.
    EXPECT_FALSE(__glAttachBindableUniform(gc, h, a));
    failAfter(0);
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(h->storage, nullptr);
    EXPECT_EQ(users(b), 0);
    // Depending on which allocation failed, a's users record may be absent or present without
    // nodes; both are accepted.
    if (a->uniformUsers) {
      EXPECT_EQ(users(a), 0);
    }
    // Puts the handle back on b so that the next round starts from the same state.
    ASSERT_TRUE(__glAttachBindableUniform(gc, h, b));
  }
}

TEST_F(UniformStorageBuffers, DeletingTheBufferEmptiesItsHandles) {
  GLBufferObject* a = buffer(3, 32);
  GLUniformHandle* h = alias(0, 0, a);
  GLUniformHandle* k = alias(1, 2, a);
  // Cleared so that the 1 found after the deletion can only come from the deletion itself.
  h->changed = k->changed = 0;
  const GLuint name = 3;
  __glexec_DeleteBuffers(1, &name);
  // Deleting the buffer does not free the handles. They stay aliases without storage, and changed
  // tells that their binding is different now.
  for (GLUniformHandle* x : {h, k}) {
    EXPECT_EQ(x->storage, nullptr);
    EXPECT_EQ(x->alias, 1);
    EXPECT_EQ(x->changed, 1);
  }
  // The handle is still in its slot, but without a buffer behind it a bindable row cannot be
  // located.
  ProgramUniformRow r = row(0, -1, -1);
  r.bindable = 1;
  EXPECT_FALSE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 0, 1, offsets));
}

TEST_F(UniformStorageBuffers, BindableWritesNeedTheWholeRangeInTheBuffer) {
  // Registers per element, first element, elements written, buffer size.
  struct Case {
    const char* name;
    uint32_t registers, element, elements;
    uint64_t size;
    bool ok;
  };
  // The write fits when 16 × registers × (element + elements) does not exceed the buffer size.
  // Four elements from element 1 need 16 × 5 = 80 bytes and 64 are too few; the second mat4 of two
  // needs 16 × 4 × 2 = 128 and just fits.
  const Case cases[] = {
      {"vec4[4] whole", 1, 0, 4, 64, true},
      {"vec4[4] one register short", 1, 0, 4, 48, false},
      {"vec4[4] a byte short", 1, 0, 4, 63, false},
      {"vec4[4] element 3 alone", 1, 3, 1, 64, true},
      {"vec4[4] from element 1, four", 1, 1, 4, 64, false},
      {"four bytes per element is not enough", 1, 0, 4, 16, false},
      {"mat2 takes two registers", 2, 0, 1, 32, true},
      {"mat2 in one register", 2, 0, 1, 16, false},
      {"mat4[2] second matrix", 4, 1, 1, 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLBufferObject* b = buffer(5, c.size);
    GLUniformHandle* h = alias(0, 0, b);
    ProgramUniformRow r = row(0, -1, -1);
    r.bindable = 1;
    EXPECT_EQ(__glUniformLocate(gc, program.get(), handles, r, values, c.registers, c.element, c.elements,
                                offsets),
              c.ok);
    EXPECT_EQ(b->shadow != nullptr, c.ok);  // nothing allocated for a refused write
    if (c.ok) {
      // The second mat4 begins at 16 × 4 × 1 = 64 bytes into the shadow.
      EXPECT_EQ(values[0], reinterpret_cast<uint32_t*>(b->shadow + 16 * c.registers * c.element));
      EXPECT_EQ(b->shadowCapacity, int64_t(c.size));
    }
    // A refusal raises no GL error at this level; locate just returns false and the caller decides
    // on the error.
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    program->constantBufferHandles[0] = nullptr;
    __glReleaseBindableUniform(gc, h);
    // The name is used again by the next case, so the buffer has to go, and with it a shadow that
    // would spoil the null check.
    const GLuint name = 5;
    __glexec_DeleteBuffers(1, &name);
  }
}

TEST_F(UniformStorageBuffers, BindableWritesGoThroughTheFirstStageAndMarkEveryUser) {
  GLBufferObject* b = buffer(3, 64);
  GLUniformHandle* v = alias(0, 2, b);
  GLUniformHandle* f = alias(1, 4, b);
  std::memset(b->uniformUsers->rowMarks, 0, 4);
  v->changed = f->changed = 0;
  // Used by the vertex and fragment stages at components 4 and 8.
  ProgramUniformRow r = row(4, 8, -1);
  r.constantBufferInStage[0] = 2;
  r.constantBufferInStage[1] = 4;
  r.bindable = 1;
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 1, 2, offsets));
  EXPECT_EQ(handles[0], v);
  // (4 + 1 × 4) × 4 = 32 from the vertex stage. The fragment stage would give (8 + 4) × 4 = 48 in
  // the same buffer, so its entries are left empty and the values are written once.
  EXPECT_EQ(offsets[0], 32);
  EXPECT_EQ(handles[1], nullptr);
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(offsets[1], -1);
  const uint32_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  __glUniformCopy(values, src, 4, 2);
  __glUniformStore(handles, offsets, 2);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(b->shadow)[8], 1u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(b->shadow)[15], 8u);
  EXPECT_EQ(v->changed, 1);
  // The fragment handle was not returned by locate, yet it reads the same buffer, so store has to
  // mark it as well.
  EXPECT_EQ(f->changed, 1);
  EXPECT_EQ(std::vector<uint8_t>(b->uniformUsers->rowMarks, b->uniformUsers->rowMarks + 4),
            (std::vector<uint8_t>{0, 0, 1, 1}));
}

TEST_F(UniformStorageBuffers, ShadowThatCannotBeMadeIsNotWrittenThrough) {
  GLBufferObject* b = buffer(3, 64);
  alias(0, 0, b);
  ProgramUniformRow r = row(0, -1, -1);
  r.bindable = 1;
  // The shadow is created on the first accepted write, and here that is the very next allocation.
  failAfter(1);
  EXPECT_FALSE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 0, 1, offsets));
  failAfter(0);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(b->shadow, nullptr);
  EXPECT_EQ(handles[0], nullptr);
  EXPECT_EQ(values[0], nullptr);
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 0, 1, offsets));
  EXPECT_EQ(std::vector<uint8_t>(b->shadow, b->shadow + 64), std::vector<uint8_t>(64, 0));
  // A value to recognise after the shadow has grown.
  values[0][0] = 77;

  // A buffer grown past its copy gets a copy of its new size that keeps the
  // values; until then nothing is written.
  b->size = 128;
  failAfter(1);
  // Elements 6 and 7 end at 16 × 8 = 128 bytes, inside the new size but past the 64-byte shadow,
  // so it must grow first. When that fails, the old shadow stays with its capacity of 64.
  EXPECT_FALSE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 6, 2, offsets));
  failAfter(0);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(b->shadowCapacity, 64);
  ASSERT_TRUE(__glUniformLocate(gc, program.get(), handles, r, values, 1, 6, 2, offsets));
  EXPECT_EQ(b->shadowCapacity, 128);
  EXPECT_EQ(values[0], reinterpret_cast<uint32_t*>(b->shadow + 96));
  // Growing copied the old contents, so the 77 is still in word 0.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(b->shadow)[0], 77u);
}

TEST_F(UniformStorageBuffers, AttachingAnOwnedHandleReleasesItsStorage) {
  GLBufferObject* b = buffer(3, 32);
  GLUniformHandle* h = own(0, 0, 8);
  HwBuffer* hw = h->storage->hw;
  h->changed = 0;
  // Turns an owned handle into an alias: its own storage and device buffer are released, the
  // device-side data pointer is cleared, and the handle joins the buffer's list.
  ASSERT_TRUE(__glAttachBindableUniform(gc, h, b));
  EXPECT_EQ(gHwDeleted, std::vector<HwBuffer*>{hw});
  EXPECT_EQ(h->alias, 1);
  EXPECT_EQ(h->changed, 1);
  EXPECT_EQ(h->storage, b);
  EXPECT_EQ(h->device.data, nullptr);
  EXPECT_EQ(users(b), 1);
}

// A compiler program record that nothing reads.
char gCompilerProgram;
// The address serves as a non-null token for a created program.
ProgramObject* fakeCreateProgram() { return reinterpret_cast<ProgramObject*>(&gCompilerProgram); }
int32_t fakeReleaseProgram(ProgramObject*) { return 1; }

TEST_F(UniformStorageBuffers, DeletingTheProgramReleasesItsStorages) {
  // The compiler interface is a global table shared by the whole process, so it is saved here and
  // put back after DeleteProgram, which still needs the fake release.
  const OGL_CompilerInterface saved = __glCompilerInterface;
  __glCompilerInterface.CreateProgram = fakeCreateProgram;
  __glCompilerInterface.ReleaseProgram = fakeReleaseProgram;
  const GLuint name = __glexec_CreateProgram();
  auto* p = reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
  ASSERT_NE(p, nullptr);
  GLBufferObject* b = buffer(3, 32);
  // The program gets one handle of each way of holding one: owned storage and an alias in the
  // constant buffer table, and below an alias kept in a uniform slot.
  p->constantBufferHandles[4] = __glCreateBindableUniform(gc, 8, false);
  p->constantBufferHandles[20] = __glCreateBindableUniform(gc, 0, true);
  ASSERT_TRUE(__glAttachBindableUniform(gc, p->constantBufferHandles[20], b));
  GLUniformHandle* block = __glCreateBindableUniform(gc, 0, true);
  ASSERT_TRUE(__glAttachBindableUniform(gc, block, b));
  p->uniformSlots[1][3].handle = block;
  HwBuffer* hw = p->constantBufferHandles[4]->storage->hw;
  // Deleting the program must release the handles in both tables: the device delete shows the
  // owned one, and the vanished users record shows the two aliases.
  __glexec_DeleteProgram(name);
  __glCompilerInterface = saved;
  EXPECT_EQ(gHwDeleted, std::vector<HwBuffer*>{hw});
  EXPECT_EQ(b->uniformUsers, nullptr);  // both aliases left the buffer
}

TEST(UniformStorageCheck, BindableRowsShareABufferOnlyWithinOneOwner) {
  // Rows 0 and 1 are members of structure row 2; row 3 is its own owner; row
  // 4 is not bindable; row 5 is past the user rows.
  struct RowSpec {
    uint32_t bindable, owner, buffer;
  };
  struct Case {
    const char* name;
    RowSpec rows[6];
    uint32_t index;
    bool ok;
  };
  // Buffer 0 means nothing attached. In the second case rows 4 and 5 also name buffer 8, yet row 3
  // passes, because a row that is not bindable and a row past the user rows do not count as
  // rivals.
  const Case cases[] = {
      {"nothing attached", {{1, 2, 0}, {1, 2, 0}, {1, 2, 0}, {1, 3, 0}, {0, 4, 0}, {1, 5, 0}}, 3, false},
      {"own buffer", {{1, 2, 7}, {1, 2, 7}, {1, 2, 7}, {1, 3, 8}, {0, 4, 8}, {1, 5, 8}}, 3, true},
      {"members share with their structure", {{1, 2, 7}, {1, 2, 7}, {1, 2, 7}, {1, 3, 8}, {0, 4, 0}, {1, 5, 0}}, 0, true},
      {"another owner on the same buffer", {{1, 2, 7}, {1, 2, 7}, {1, 2, 7}, {1, 3, 7}, {0, 4, 0}, {1, 5, 0}}, 3, false},
      {"seen from the member too", {{1, 2, 7}, {1, 2, 7}, {1, 2, 7}, {1, 3, 7}, {0, 4, 0}, {1, 5, 0}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUniformRow rows[6] = {};
    for (int i = 0; i < 6; ++i) {
      rows[i].bindable = c.rows[i].bindable;
      rows[i].ownerRow = c.rows[i].owner;
      rows[i].attachedBuffer = c.rows[i].buffer;
    }
    auto program = std::make_unique<GLProgramObject>();
    program->bindingTables.uniforms = rows;
    // Ends the user rows before row 5, so that row is left out of the comparison.
    program->bindingTables.userRowCount = 5;
    EXPECT_EQ(__glCheckBindableUniform(program.get(), rows[c.index], c.index), c.ok);
  }
}

}  // namespace
