// The uniform upload commands and the EXT_bindable_uniform commands on an
// in-process context whose allocations are counted and can be made to fail:
// a program of hand-made binding tables has its tables built and is made
// current, and the commands run through their desktop dispatchers. Checked:
// what reaches each stage's storage and row marks, boolean conversions, the
// compare that skips a write of the same values, every member's errors,
// sampler units with their serials and pending slots, and bindable uniforms
// with their buffers.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/binding_tables.h"
#include "gl/compiler_table.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/objects.h"
#include "gl/program_tables.h"
#include "gl/shader_objects.h"
#include "gl/uniform_storage.h"
#include "gl/uniform_types.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Device buffers of the owned storages: distinct addresses, never read.
alignas(16) char gHwRecords[8][16];
// gHwLive goes up with each creation and down with each deletion; TearDown expects it back at 0,
// so a storage that loses its device buffer shows up there.
int gHwCreated = 0, gHwLive = 0;
HwBuffer* createHw(GLContext*, uint32_t) {
  ++gHwLive;
  return reinterpret_cast<HwBuffer*>(gHwRecords[gHwCreated++ % 8]);
}
void deleteHw(GLContext*, HwBuffer*) { --gHwLive; }

// Allocation n (counting from 1) of the context fails; 0 for none.
int gFailAt = 0, gAllocations = 0;
// True for exactly the nth allocation, calloc and malloc counted together. Counting runs only
// while gFailAt is nonzero, and a test that sets gFailAt also has to reset gAllocations.
bool failNow() { return gFailAt && ++gAllocations == gFailAt; }
void* failingCalloc(void* p, size_t n, size_t size) {
  return failNow() ? nullptr : qmctx::countedCalloc(p, n, size);
}
void* failingMalloc(void* p, size_t size) { return failNow() ? nullptr : qmctx::countedMalloc(p, size); }

// Compiler records that nothing reads.
char gCompilerProgram, gCompilerShader;
ProgramObject* fakeCreateProgram() { return reinterpret_cast<ProgramObject*>(&gCompilerProgram); }
int32_t fakeReleaseProgram(ProgramObject*) { return 1; }
ShaderObject* fakeCreateShader(int32_t) { return reinterpret_cast<ShaderObject*>(&gCompilerShader); }
int32_t fakeReleaseShader(ShaderObject*) { return 1; }

// Stored values are compared as words, which keeps -0.0 apart from 0.0 and lets a NaN compare
// equal to itself.
uint32_t bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}
// What a true boolean looks like in storage, whatever value the application passed.
constexpr uint32_t kOnes = 0xFFFFFFFFu;
constexpr uint32_t kVertex = 1, kFragment = 2, kGeometry = 4;  // stage masks

// A user uniform row of a data type code: `elements` elements (an array when
// arrayed), used by the stages of the mask in one slot from component
// `start`, one element every registers × 4 components.
ProgramUniformRow uniformRow(uint32_t type, uint32_t elements, bool arrayed, uint32_t stages,
                             uint32_t slot, uint32_t start) {
  ProgramUniformRow r{};
  r.dataType = type;
  // Size and register counts come from the type code through the library's own helpers, so the
  // rows agree with what the upload commands compute.
  r.size = __glDataTypeComponents(type);
  r.arrayed = arrayed;
  r.elementCount = elements;
  r.elementEnd = elements;
  r.blockIndex = -1;
  r.blockOffset = -1;
  for (int s = 0; s < 3; ++s) {
    // An unused stage keeps its zeroed fields; usedInStage 0 is what marks it as unused.
    if (!(stages >> s & 1)) continue;
    r.usedInStage[s] = 1;
    r.constantBufferInStage[s] = slot;
    r.startInStage[s] = start;
    // The end is exclusive and in components: a two-element type of three registers starting at 8
    // ends at 8 + 2 × 3 × 4 = 32.
    r.endInStage[s] = start + elements * __glDataTypeRegisters(type) * 4;
  }
  return r;
}

// Fixture that drives the commands end to end. A test adds rows, calls link() once, and then
// issues commands on the locations link() assigned. The rows live in the fixture's vectors while
// the program merely points at them, which shapes both setup and teardown.
class UniformUpload : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    gc->imports.calloc = failingCalloc;
    gc->imports.malloc = failingMalloc;
    gFailAt = gAllocations = 0;
    __glDeviceStore<kDevCreateBindableUniform>(gc->deviceTable, &createHw);
    __glDeviceStore<kDevDeleteBindableUniform>(gc->deviceTable, &deleteHw);
    gHwCreated = gHwLive = 0;
    // Saved before the fakes go in. The table is global, so TearDown has to restore it for other
    // tests.
    saved = __glCompilerInterface;
    __glCompilerInterface.CreateProgram = fakeCreateProgram;
    __glCompilerInterface.ReleaseProgram = fakeReleaseProgram;
    __glCompilerInterface.CreateShader = fakeCreateShader;
    __glCompilerInterface.ReleaseShader = fakeReleaseShader;
    // A real program object from the context, found again by name; the compiler behind it is fake.
    name = __glexec_CreateProgram();
    p = reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
    ASSERT_NE(p, nullptr);
    // link() stores raw pointers into these vectors, so they must not move afterwards. Reserving
    // room keeps the addresses stable for up to 16 uniform rows and 8 sampler rows.
    uniforms.reserve(16);
    samplers.reserve(8);
    samplerElements.reserve(8);
    samplerValues.reserve(8);
  }
  void TearDown() override {
    gFailAt = 0;
    // GL defers the deletion of a program that is current, so it is unset first and DeleteProgram
    // takes effect at once.
    gc->state.shading.currentProgram = nullptr;
    if (p) {
      // The rows belong to the fixture's vectors; emptying the tables keeps the deletion away from
      // memory the program does not own.
      p->bindingTables = ProgramBindingTables{};
      __glexec_DeleteProgram(name);
    }
    // Restored only after DeleteProgram has gone through the fake release.
    __glCompilerInterface = saved;
    __glDestroyContext(gc);
    // Checked after the context is gone: storages made by link() and handles made by attachments
    // must all have been released with the program.
    EXPECT_EQ(gHwLive, 0);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }

  // A row owned by itself; returns its index.
  uint32_t add(ProgramUniformRow r) {
    // Overwrites whatever owner the caller set. A structure member must therefore get its owner
    // after it was added.
    r.ownerRow = uint32_t(uniforms.size());
    r.rowIndex = r.ownerRow;
    uniforms.push_back(r);
    return r.ownerRow;
  }
  // A sampler row of one element per entry of slots, read by the stages of
  // the mask at that slot.
  uint32_t addSampler(uint32_t type, uint32_t stages, std::vector<uint32_t> slots) {
    // One zeroed element per slot; the inner vector's data pointer goes into the row below, so the
    // elements have to live as long as the program uses the row.
    auto& elements = samplerElements.emplace_back(slots.size());
    for (size_t e = 0; e < slots.size(); ++e)
      for (int s = 0; s < 3; ++s)
        if (stages >> s & 1) {
          elements[e].usedInStage[s] = 1;
          // The same register number is used in each stage of the mask.
          elements[e].registerInStage[s] = slots[e];
        }
    auto& values = samplerValues.emplace_back(slots.size(), 0u);
    ProgramSamplerRow r{};
    r.dataType = type;
    // More than one slot makes the row an array; a single slot is a plain sampler.
    r.arrayed = slots.size() > 1;
    r.elementCount = uint32_t(slots.size());
    r.elements = elements.data();
    r.elementValues = values.data();
    samplers.push_back(r);
    return uint32_t(samplers.size() - 1);
  }
  // Builds the tables of the rows (the first userRows are user rows, the
  // rest synthesized ones) and makes the program current and linked.
  void link(uint32_t userRows = UINT32_MAX) {
    // Does by hand what a link would leave behind: it points the program's tables at the rows,
    // then lets the real table builder assign locations and create the default storages.
    ProgramBindingTables& t = p->bindingTables;
    t.uniforms = uniforms.empty() ? nullptr : uniforms.data();
    t.userRowCount = userRows == UINT32_MAX ? uint32_t(uniforms.size()) : userRows;
    t.locatableRowCount = t.uniformRowCount = uint32_t(uniforms.size());
    t.samplers = samplers.empty() ? nullptr : samplers.data();
    t.samplerRowCount = uint32_t(samplers.size());
    ASSERT_TRUE(__glBuildProgramTables(gc, p));
    // Commands reject an unlinked program, and no real link took place, so the flag is set
    // directly.
    p->linked = 1;
    gc->state.shading.currentProgram = p;
    // New storages come out fully marked; clearing here lets a test attribute later marks to its
    // own commands.
    clearMarks();
  }
  // baseLocation is filled in by link(), so a location is meaningful only after it. Elements of an
  // array have consecutive locations.
  GLint loc(uint32_t row, uint32_t element = 0) const { return GLint(uniforms[row].baseLocation + element); }
  GLint samplerLoc(uint32_t row, uint32_t element = 0) const {
    return GLint(samplers[row].baseLocation + element);
  }
  GLUniformHandle* handle(int stage, uint32_t slot) const {
    // Null for a slot without storage, such as that of a bindable uniform before a buffer is
    // attached.
    return p->constantBufferHandles[stage * kGLUniformBlockSlots + slot];
  }
  std::vector<uint32_t> words(int stage, uint32_t slot, uint32_t first, uint32_t n) const {
    // first and n count components, so register r begins at word 4r.
    const auto* w = reinterpret_cast<const uint32_t*>(handle(stage, slot)->storage->shadow);
    return std::vector<uint32_t>(w + first, w + first + n);
  }
  std::vector<uint8_t> marks(int stage, uint32_t slot, uint32_t n) const {
    const uint8_t* m = handle(stage, slot)->storage->uniformUsers->rowMarks;
    return std::vector<uint8_t>(m, m + n);
  }
  // Clears every storage's row marks and changed flag and the dirty words.
  void clearMarks() {
    for (GLUniformHandle* h : p->constantBufferHandles) {
      // Slots can be empty, and an alias whose buffer was deleted has a handle but no storage.
      if (!h || !h->storage || !h->storage->uniformUsers || !h->storage->uniformUsers->rowMarks) continue;
      std::memset(h->storage->uniformUsers->rowMarks, 0, size_t((h->storage->size + 15) / 16));
      h->changed = 0;
    }
    // The program's dirty word and the summary word are cleared as well, so dirty() and summary()
    // report what happened since.
    gc->state.pendingDirty.words[kGLDirtyProgram] = 0;
    gc->state.pendingDirty.words[kGLDirtySummaryWord] = 0;
  }
  uint32_t dirty() const { return gc->state.pendingDirty.words[kGLDirtyProgram]; }
  // The summary word tells which dirty words hold something; a command that sets a program bit has
  // to set this one too.
  bool summary() const { return gc->state.pendingDirty.words[kGLDirtySummaryWord] & kGLSummaryProgram; }
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Deferred list geometry is pending; a flush ends it.
  void holdGeometry() { gc->beginEndState = kGLListGeometryPending; }
  // A write flushes the held geometry and returns the state to outside Begin/End. When a test
  // expects no flush, the pending state stays and the test resets it by hand.
  bool flushed() const { return gc->beginEndState == kGLOutsideBeginEnd; }

  GLContext* gc = nullptr;
  OGL_CompilerInterface saved{};
  GLuint name = 0;
  GLProgramObject* p = nullptr;
  // Storage behind the pointers that link() and addSampler() put into the program's tables.
  std::vector<ProgramUniformRow> uniforms;
  std::vector<ProgramSamplerRow> samplers;
  std::vector<std::vector<ProgramSamplerElement>> samplerElements;
  std::vector<std::vector<uint32_t>> samplerValues;
};

// Ascending values from first on, so that a stored word shows which source element it came from:
// with the default, value n is source index n - 1.
std::vector<float> iota(size_t n, float first = 1) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = first + float(i);
  return v;
}
std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
  std::vector<uint32_t> w;
  for (float f : v) w.push_back(bits(f));
  return w;
}

TEST_F(UniformUpload, VectorCountStopsAtTheArrayEndInEveryStage) {
  // A vec4[4] at component 0 of vertex slot 0 and component 8 of fragment slot 1.
  ProgramUniformRow r = uniformRow(11, 4, true, kVertex | kFragment, 0, 0);
  r.constantBufferInStage[1] = 1;
  r.startInStage[1] = 8;
  // 8 + 4 elements × 4 components = 24.
  r.endInStage[1] = 24;
  add(r);
  link();
  const std::vector<float> v = iota(40);
  holdGeometry();
  // Element 2 of four with a count of 10: two elements remain, so 8 of the 40 floats are used and
  // the rest is ignored without an error.
  __glexec_Uniform4fv(loc(0, 2), 10, v.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(flushed());
  EXPECT_EQ(words(0, 0, 0, 16), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, bits(1), bits(2), bits(3),
                                                        bits(4), bits(5), bits(6), bits(7), bits(8)}));
  // In the fragment stage element 2 starts at component 8 + 2 × 4 = 16, which is row 4; elements 0
  // and 1 at components 8 to 15 stay zero.
  EXPECT_EQ(words(1, 1, 16, 8), bitsOf(iota(8)));
  EXPECT_EQ(words(1, 1, 8, 8), std::vector<uint32_t>(8, 0));
  EXPECT_EQ(marks(0, 0, 4), (std::vector<uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(marks(1, 1, 6), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(handle(0, 0)->changed, 1);
  EXPECT_EQ(handle(1, 1)->changed, 1);
  EXPECT_EQ(dirty(), kGLDirtyUniformValues);
  EXPECT_TRUE(summary());

  // Count 0 writes and marks nothing.
  clearMarks();
  // With a count of 0 the values are not needed, so a null pointer is accepted as well.
  __glexec_Uniform4fv(loc(0, 1), 0, v.data());
  __glexec_Uniform4fv(loc(0, 1), 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(marks(0, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(dirty(), 0u);
}

TEST_F(UniformUpload, MatricesGoColumnByColumnOneRegisterEach) {
  const uint32_t m23 = add(uniformRow(15, 1, false, kFragment, 0, 0));  // mat2x3: 2 columns of 3
  // Starts at component 8 because the mat2x3 before it takes two registers, components 0 to 7.
  const uint32_t m32 = add(uniformRow(17, 2, true, kFragment, 0, 8));   // mat3x2[2]: 3 columns of 2
  link();
  const std::vector<float> six = iota(6);
  __glexec_UniformMatrix2x3fv(loc(m23), 1, GL_FALSE, six.data());
  EXPECT_EQ(words(1, 0, 0, 8), (std::vector<uint32_t>{bits(1), bits(2), bits(3), 0, bits(4), bits(5), bits(6), 0}));
  // Transposed, the six floats are read as rows of two, (1,2), (3,4), (5,6), so the columns become
  // 1, 3, 5 and 2, 4, 6.
  __glexec_UniformMatrix2x3fv(loc(m23), 1, GL_TRUE, six.data());
  EXPECT_EQ(words(1, 0, 0, 8), (std::vector<uint32_t>{bits(1), bits(3), bits(5), 0, bits(2), bits(4), bits(6), 0}));
  // Any nonzero byte asks for the transpose: the same values, nothing changes.
  clearMarks();
  __glexec_UniformMatrix2x3fv(loc(m23), 1, GLboolean(2), six.data());
  EXPECT_EQ(dirty(), 0u);

  // Two mat3x2 untransposed: six registers, each a column of two rows.
  clearMarks();
  const std::vector<float> twelve = iota(12);
  __glexec_UniformMatrix3x2fv(loc(m32), 2, GL_FALSE, twelve.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Register r holds floats 2r + 1 and 2r + 2 and two untouched zeros; the last one, r = 5, holds
  // 11 and 12. Matrix 1 begins at r = 3, as each matrix takes three registers.
  for (uint32_t r = 0; r < 6; ++r) {
    EXPECT_EQ(words(1, 0, 8 + 4 * r, 4), (std::vector<uint32_t>{bits(float(2 * r + 1)), bits(float(2 * r + 2)), 0, 0}))
        << r;
  }
  // Rows 0 and 1 belong to the mat2x3, which this call did not touch.
  EXPECT_EQ(marks(1, 0, 8), (std::vector<uint8_t>{0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(dirty(), kGLDirtyUniformValues);
}

TEST_F(UniformUpload, BooleansByComparisonForScalarFloatsByBitsOtherwise) {
  const uint32_t b = add(uniformRow(4, 1, false, kVertex, 0, 0));     // bool
  const uint32_t b3 = add(uniformRow(6, 1, false, kVertex, 0, 4));    // bvec3
  const uint32_t b4 = add(uniformRow(7, 2, true, kVertex, 0, 8));     // bvec4[2]
  const uint32_t f = add(uniformRow(8, 1, false, kVertex, 0, 16));    // float
  link();
  const float negZero = -0.0f, nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void()> call;
    uint32_t word;  // the component checked
    uint32_t expected;
  };
  // Uniform1f compares its value with 0.0, so -0.0 is false and a NaN, unequal to everything, is
  // true. Uniform1fv looks at the bits instead, where -0.0 is 0x80000000 and so true. A float
  // uniform keeps the bits as they are.
  const Case cases[] = {
      {"glUniform1f -0.0 is false", [&] { __glexec_Uniform1f(loc(b), negZero); }, 0, 0},
      {"glUniform1f NaN is true", [&] { __glexec_Uniform1f(loc(b), nan); }, 0, kOnes},
      {"glUniform1f 0.0 is false", [&] { __glexec_Uniform1f(loc(b), 0.0f); }, 0, 0},
      {"glUniform1fv -0.0 has bits set", [&] { __glexec_Uniform1fv(loc(b), 1, &negZero); }, 0, kOnes},
      {"glUniform1i 2 is true", [&] { __glexec_Uniform1i(loc(b), 2); }, 0, kOnes},
      {"glUniform1ui 0 is false", [&] { __glexec_Uniform1ui(loc(b), 0); }, 0, 0},
      {"a float takes -0.0 as it is", [&] { __glexec_Uniform1f(loc(f), negZero); }, 16, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Words 0 and 16 are where the bool and the float start in vertex slot 0.
    EXPECT_EQ(words(0, 0, c.word, 1)[0], c.expected);
  }
  // The sign bit alone is enough to make the third component true.
  __glexec_Uniform3ui(loc(b3), 0, 7, 0x80000000u);
  EXPECT_EQ(words(0, 0, 4, 3), (std::vector<uint32_t>{0, kOnes, kOnes}));
  const GLint ints[8] = {0, 1, -1, 0, 5, 0, 0, 0};
  __glexec_Uniform4iv(loc(b4), 2, ints);
  EXPECT_EQ(words(0, 0, 8, 8), (std::vector<uint32_t>{0, kOnes, kOnes, 0, kOnes, 0, 0, 0}));
  const float floats[4] = {negZero, 0.0f, 0.5f, nan};
  // The four-component vector form tests bits too: -0.0 becomes true here, unlike in Uniform1f.
  // Element 1 of the array starts at component 8 + 4 = 12.
  __glexec_Uniform4fv(loc(b4, 1), 1, floats);
  EXPECT_EQ(words(0, 0, 12, 4), (std::vector<uint32_t>{kOnes, 0, kOnes, kOnes}));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformUpload, TheSameValuesAgainFlushAndMarkNothing) {
  const uint32_t v = add(uniformRow(11, 1, false, kVertex, 0, 0));
  const uint32_t b = add(uniformRow(4, 1, false, kVertex, 0, 4));
  const uint32_t m = add(uniformRow(12, 1, false, kVertex, 0, 8));  // mat2
  link();
  const float a[4] = {1, 2, 3, 4};
  __glexec_Uniform4fv(loc(v), 1, a);
  __glexec_Uniform1f(loc(b), 1.0f);
  // Transposed, {1, 2, 3, 4} is stored as the columns (1, 3) and (2, 4).
  __glexec_UniformMatrix2fv(loc(m), 1, GL_TRUE, a);
  // Each again in another spelling of the same stored values.
  const float mt[4] = {1, 3, 2, 4};
  // The compare works on what would be stored, after conversion and transposition, not on the
  // arguments: 2.0f or -3 for a true bool is the same stored word.
  const std::function<void()> same[] = {
      [&] { __glexec_Uniform4f(loc(v), 1, 2, 3, 4); },
      [&] { __glexec_Uniform4fv(loc(v), 1, a); },
      [&] { __glexec_Uniform1f(loc(b), 2.0f); },     // true either way
      [&] { __glexec_Uniform1i(loc(b), -3); },
      [&] { __glexec_UniformMatrix2fv(loc(m), 1, GL_FALSE, mt); },
  };
  for (size_t i = 0; i < std::size(same); ++i) {
    SCOPED_TRACE(i);
    clearMarks();
    holdGeometry();
    same[i]();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Flushing is the costly part a repeated value avoids, so the held geometry must still be
    // pending.
    EXPECT_FALSE(flushed());
    EXPECT_EQ(dirty(), 0u);
    EXPECT_FALSE(summary());
    EXPECT_EQ(handle(0, 0)->changed, 0);
    EXPECT_EQ(marks(0, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  clearMarks();
  holdGeometry();
  // One component differs, which is enough for a flush, yet only the row of this vector is marked.
  __glexec_Uniform4f(loc(v), 1, 2, 3, 5);
  EXPECT_TRUE(flushed());
  EXPECT_EQ(dirty(), kGLDirtyUniformValues);
  EXPECT_EQ(marks(0, 0, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  // Leaves a normal state for TearDown even if the flush check above failed.
  gc->beginEndState = kGLOutsideBeginEnd;
}

// Every member on a location past the uniform locations, and on rows of
// another kind.
TEST_F(UniformUpload, EachMemberRefusesWhatIsNotItsOwn) {
  const uint32_t b3 = add(uniformRow(6, 1, false, kVertex, 0, 0));  // bvec3
  link();
  // There are no samplers here, so the first location past the uniforms is also past all
  // locations, as the next check makes sure.
  const GLint past = GLint(p->uniformLocationCount);
  ASSERT_EQ(p->locationCount, p->uniformLocationCount);
  const float f[16] = {};
  const GLint i[16] = {};
  const GLuint u[16] = {};
  struct Member {
    const char* name;
    // Error for a location past the uniforms. It is INVALID_OPERATION for Uniform1f, Uniform1fv
    // and UniformMatrix2x3fv and INVALID_VALUE for the other members, so it is listed per member.
    GLenum pastEnd;
    std::function<void(GLint)> call;
  };
  const Member members[] = {
      {"glUniform1f", GL_INVALID_OPERATION, [&](GLint l) { __glexec_Uniform1f(l, 1); }},
      {"glUniform2f", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2f(l, 1, 2); }},
      {"glUniform3f", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3f(l, 1, 2, 3); }},
      {"glUniform4f", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4f(l, 1, 2, 3, 4); }},
      {"glUniform1i", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform1i(l, 1); }},
      {"glUniform2i", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2i(l, 1, 2); }},
      {"glUniform3i", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3i(l, 1, 2, 3); }},
      {"glUniform4i", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4i(l, 1, 2, 3, 4); }},
      {"glUniform1ui", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform1ui(l, 1); }},
      {"glUniform2ui", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2ui(l, 1, 2); }},
      {"glUniform3ui", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3ui(l, 1, 2, 3); }},
      {"glUniform4ui", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4ui(l, 1, 2, 3, 4); }},
      {"glUniform1fv", GL_INVALID_OPERATION, [&](GLint l) { __glexec_Uniform1fv(l, 1, f); }},
      {"glUniform2fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2fv(l, 1, f); }},
      {"glUniform3fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3fv(l, 1, f); }},
      {"glUniform4fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4fv(l, 1, f); }},
      {"glUniform1iv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform1iv(l, 1, i); }},
      {"glUniform2iv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2iv(l, 1, i); }},
      {"glUniform3iv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3iv(l, 1, i); }},
      {"glUniform4iv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4iv(l, 1, i); }},
      {"glUniform1uiv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform1uiv(l, 1, u); }},
      {"glUniform2uiv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform2uiv(l, 1, u); }},
      {"glUniform3uiv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform3uiv(l, 1, u); }},
      {"glUniform4uiv", GL_INVALID_VALUE, [&](GLint l) { __glexec_Uniform4uiv(l, 1, u); }},
      {"glUniformMatrix2fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix2fv(l, 1, 0, f); }},
      {"glUniformMatrix2x3fv", GL_INVALID_OPERATION, [&](GLint l) { __glexec_UniformMatrix2x3fv(l, 1, 0, f); }},
      {"glUniformMatrix2x4fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix2x4fv(l, 1, 0, f); }},
      {"glUniformMatrix3fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix3fv(l, 1, 0, f); }},
      {"glUniformMatrix3x2fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix3x2fv(l, 1, 0, f); }},
      {"glUniformMatrix3x4fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix3x4fv(l, 1, 0, f); }},
      {"glUniformMatrix4fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix4fv(l, 1, 0, f); }},
      {"glUniformMatrix4x2fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix4x2fv(l, 1, 0, f); }},
      {"glUniformMatrix4x3fv", GL_INVALID_VALUE, [&](GLint l) { __glexec_UniformMatrix4x3fv(l, 1, 0, f); }},
  };
  // In the order of members: the third of every four non-matrix entries takes three components.
  // The entries not written out, those of the matrix members, are false.
  const bool takesBvec3[std::size(members)] = {false, false, true,  false, false, false, true,  false, false,
                                              false, true,  false, false, false, true,  false, false, false,
                                              true,  false, false, false, true,  false};
  for (size_t k = 0; k < std::size(members); ++k) {
    const Member& m = members[k];
    SCOPED_TRACE(m.name);
    m.call(past);
    EXPECT_EQ(error(), m.pastEnd);
    // Location -1 is silently ignored, while other negative locations such as -2 are errors.
    m.call(-1);  // the location of nothing
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    m.call(-2);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // A bvec3 takes the float, int and uint forms of three components.
    m.call(loc(b3));
    EXPECT_EQ(error(), k < std::size(takesBvec3) && takesBvec3[k] ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
    // The call would be valid or at least reach the type check outside Begin/End; inside, each
    // member answers INVALID_OPERATION.
    gc->beginEndState = kGLInsideBeginEnd;
    m.call(loc(b3));
    gc->beginEndState = kGLOutsideBeginEnd;
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // Without a current program the location has no meaning, even though it was valid a moment
    // ago. The program is put back for the next member.
    gc->state.shading.currentProgram = nullptr;
    m.call(loc(b3));
    gc->state.shading.currentProgram = p;
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  }
}

TEST_F(UniformUpload, ManyElementsOnAPlainUniform) {
  const uint32_t v2 = add(uniformRow(9, 1, false, kVertex, 0, 0));   // vec2
  const uint32_t m2 = add(uniformRow(12, 1, false, kVertex, 0, 4));  // mat2, then nothing
  link();
  const std::vector<float> v = iota(8);
  // A count above 1 on a uniform that is no array is refused outright for vectors, with nothing
  // written.
  __glexec_Uniform2fv(loc(v2), 2, v.data());
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(words(0, 0, 0, 2), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(dirty(), 0u);
  // Matrices differ: the count is cut to the one matrix there is, and no error is raised.
  __glexec_UniformMatrix2fv(loc(m2), 2, GL_FALSE, v.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(words(0, 0, 4, 8), (std::vector<uint32_t>{bits(1), bits(2), 0, 0, bits(3), bits(4), 0, 0}));
  EXPECT_EQ(marks(0, 0, 3), (std::vector<uint8_t>{0, 1, 1}));
  // Components 0 to 11 are 48 bytes, so a second matrix at component 12 would lie past the
  // storage.
  EXPECT_EQ(handle(0, 0)->storage->size, 48u);  // the second matrix had nowhere to go
}

TEST_F(UniformUpload, NegativeCountsAndMissingValuesReadAndWriteNothing) {
  const uint32_t v4 = add(uniformRow(11, 2, true, kVertex, 0, 0));
  const uint32_t m4 = add(uniformRow(14, 1, false, kVertex, 0, 8));
  addSampler(39, kFragment, {0, 1});
  link();
  const std::function<void(GLsizei, const void*)> calls[] = {
      [&](GLsizei n, const void* d) { __glexec_Uniform4fv(loc(v4), n, static_cast<const GLfloat*>(d)); },
      [&](GLsizei n, const void* d) { __glexec_Uniform4iv(-1, n, static_cast<const GLint*>(d)); },
      [&](GLsizei n, const void* d) {
        __glexec_UniformMatrix4fv(loc(m4), n, GL_FALSE, static_cast<const GLfloat*>(d));
      },
      [&](GLsizei n, const void* d) { __glexec_Uniform1iv(samplerLoc(0), n, static_cast<const GLint*>(d)); },
  };
  // Integer ones, also passed as floats: the bits are copied, so a stored word reads as 1.
  const int32_t values[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (size_t k = 0; k < std::size(calls); ++k) {
    SCOPED_TRACE(k);
    for (GLsizei n : {-1, std::numeric_limits<GLsizei>::min()}) {
      // The second entry uses location -1 and still gets INVALID_VALUE, so the count is checked
      // before that location is ignored.
      calls[k](n, values);
      EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    }
    // Entry 1 is left out because it names location -1, where no element is read.
    if (k != 1) {
      calls[k](1, nullptr);  // one element to read, from nowhere
      EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    }
  }
  // Components 0 to 7 are the vec4[2] and 8 to 23 the mat4.
  EXPECT_EQ(words(0, 0, 0, 24), std::vector<uint32_t>(24, 0));
  EXPECT_EQ(p->samplerBindings[0], 0u);
  EXPECT_EQ(dirty(), 0u);
  // The largest count is clamped to the array without overflowing.
  __glexec_Uniform4fv(loc(v4, 1), std::numeric_limits<GLsizei>::max(), reinterpret_cast<const GLfloat*>(values));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(words(0, 0, 4, 4), std::vector<uint32_t>(4, 1));
}

TEST_F(UniformUpload, SamplerUnitsWithTheirSerialsAndPendingSlots) {
  // A sampler2D[3] on fragment slots 0-2, and a samplerCube read by the
  // vertex (slot 3, program slot 19) and fragment (slot 3) stages.
  const uint32_t s = addSampler(39, kFragment, {0, 1, 2});
  const uint32_t c = addSampler(41, kVertex | kFragment, {3});
  add(uniformRow(8, 1, false, kVertex, 0, 0));
  link();
  // The float takes location 0 and sampler locations follow the uniform ones.
  ASSERT_EQ(samplerLoc(s), 1);
  GLShadingState& sh = gc->state.shading;
  sh.pendingSamplerUnits = 0;
  // Known starting values, so that the steps of the context's counter can be checked next to the
  // program's own.
  sh.lastSamplerSerial = 10;
  // The slots of interest in one list: fragment slots 0 to 3 are program slots 0 to 3, and 19 is
  // the vertex stage's slot 3.
  const auto units = [&] {
    return std::vector<uint32_t>{p->samplerBindings[0], p->samplerBindings[1], p->samplerBindings[2],
                                 p->samplerBindings[3], p->samplerBindings[19]};
  };

  holdGeometry();
  // One slot changes. The unit appears in the binding table and in the row's own values, the
  // slot's bit is set as pending, and both serials advance by one.
  __glexec_Uniform1i(samplerLoc(s, 2), 5);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(flushed());
  EXPECT_EQ(units(), (std::vector<uint32_t>{0, 0, 5, 0, 0}));
  EXPECT_EQ(samplerValues[s], (std::vector<uint32_t>{0, 0, 5}));
  EXPECT_EQ(sh.pendingSamplerUnits, uint64_t{1} << 2);
  EXPECT_EQ(p->samplerSerial, 1u);
  EXPECT_EQ(sh.lastSamplerSerial, 11u);
  EXPECT_EQ(dirty(), kGLDirtySamplerBindings);
  EXPECT_TRUE(summary());
  EXPECT_EQ(handle(0, 0)->changed, 0);  // no uniform storage is written

  // Three values from element 1 of three: the third is ignored; element 2
  // keeps its unit, so only one slot changes.
  clearMarks();
  const GLint three[3] = {4, 5, 6};
  // Elements 1 and 2 receive 4 and 5. Element 2 already has unit 5, so the serial goes up by one,
  // not two.
  __glexec_Uniform1iv(samplerLoc(s, 1), 3, three);
  EXPECT_EQ(units(), (std::vector<uint32_t>{0, 4, 5, 0, 0}));
  EXPECT_EQ(samplerValues[s], (std::vector<uint32_t>{0, 4, 5}));
  // The pending bits add up: bit 2 from the first call and bit 1 from this one.
  EXPECT_EQ(sh.pendingSamplerUnits, uint64_t{3} << 1);
  EXPECT_EQ(p->samplerSerial, 2u);

  // The same unit again changes nothing.
  clearMarks();
  holdGeometry();
  // An unchanged unit leaves the geometry, the dirty bits and the serials as they were.
  __glexec_Uniform1i(samplerLoc(s, 1), 4);
  EXPECT_FALSE(flushed());
  EXPECT_EQ(dirty(), 0u);
  EXPECT_EQ(p->samplerSerial, 2u);
  gc->beginEndState = kGLOutsideBeginEnd;

  // 47 is the last unit; 48 and negative values are refused; a refused value
  // keeps the ones before it.
  __glexec_Uniform1i(samplerLoc(c), 47);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(units(), (std::vector<uint32_t>{0, 4, 5, 47, 47}));
  EXPECT_EQ(sh.pendingSamplerUnits, (uint64_t{3} << 1) | (uint64_t{1} << 3) | (uint64_t{1} << 19));
  EXPECT_EQ(p->samplerSerial, 4u);
  EXPECT_EQ(sh.lastSamplerSerial, 14u);
  for (GLint unit : {48, -1, std::numeric_limits<GLint>::min()}) {
    __glexec_Uniform1i(samplerLoc(c), unit);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE)) << unit;
  }
  // 7 is stored, 99 stops the call with an error, and the 8 is not reached, so element 2 keeps
  // unit 5.
  const GLint partly[3] = {7, 99, 8};
  __glexec_Uniform1iv(samplerLoc(s), 3, partly);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(units(), (std::vector<uint32_t>{7, 4, 5, 47, 47}));
  __glexec_Uniform1iv(samplerLoc(s), 0, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Past the sampler locations, and the other members on a sampler.
  __glexec_Uniform1i(GLint(p->locationCount), 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Sampler locations lie past the uniform ones, so a member that does not take samplers answers
  // with its own past-the-end error: INVALID_OPERATION for Uniform1f, INVALID_VALUE for
  // Uniform1ui.
  __glexec_Uniform1f(samplerLoc(s), 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_Uniform1ui(samplerLoc(s), 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(units(), (std::vector<uint32_t>{7, 4, 5, 47, 47}));
}

// Uniforms whose storage is a buffer object attached with UniformBufferEXT. Such rows get no
// default storage from link(), so a test has to attach a buffer before it can write.
class BindableUniforms : public UniformUpload {
 protected:
  // A buffer object of the context of `size` bytes.
  GLBufferObject* buffer(GLuint name, uint64_t size) {
    GLBufferObject* b = __glBindBufferObject(gc, 0, name);
    EXPECT_NE(b, nullptr);
    // Setting the size by hand is enough for the range checks; the shadow is made by the first
    // write.
    if (b) b->size = size;
    __glBindBufferObject(gc, 0, 0);
    return b;
  }
  void deleteBuffer(GLuint name) { __glexec_DeleteBuffers(1, &name); }
  uint32_t bindable(ProgramUniformRow r) {
    // add() makes the row its own owner, so each of these counts as a separate variable when
    // buffers are shared.
    r.bindable = 1;
    return add(r);
  }
  static const uint32_t* shadow(const GLBufferObject* b) {
    return reinterpret_cast<const uint32_t*>(b->shadow);
  }
};

TEST_F(BindableUniforms, AttachedUniformIsWrittenOnceThroughItsFirstStage) {
  // A vec4[2] in vertex slot 2 at component 0 and in fragment slot 4 at
  // component 8 of the same buffer.
  ProgramUniformRow r = uniformRow(11, 2, true, kVertex | kFragment, 2, 0);
  r.constantBufferInStage[1] = 4;
  r.startInStage[1] = 8;
  const uint32_t b = bindable(r);
  link();
  EXPECT_EQ(handle(0, 2), nullptr);  // no default storage
  GLBufferObject* buf = buffer(3, 64);
  // Separates the dirty bit checked below from what came before the attachment.
  clearMarks();
  __glim_UniformBufferEXT(name, loc(b), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(uniforms[b].attachedBuffer, 3u);
  // Both stages get an alias handle on the one buffer, from a single command.
  for (int i : {0 * kGLUniformBlockSlots + 2, 1 * kGLUniformBlockSlots + 4}) {
    ASSERT_NE(p->constantBufferHandles[i], nullptr);
    EXPECT_EQ(p->constantBufferHandles[i]->alias, 1);
    EXPECT_EQ(p->constantBufferHandles[i]->storage, buf);
    EXPECT_EQ(p->constantBufferOffsets[i], 0u);
    EXPECT_EQ(p->constantBufferSizes[i], ~uint64_t{0});
  }
  EXPECT_EQ(dirty(), kGLDirtyUniformValues);
  EXPECT_TRUE(summary());

  // 64 bytes are 4 rows. The marks and flags are cleared so that the upload's effect shows by
  // itself.
  std::memset(buf->uniformUsers->rowMarks, 0, 4);
  handle(0, 2)->changed = handle(1, 4)->changed = 0;
  const float v[4] = {5, 6, 7, 8};
  // Element 1 goes to word 0 + 4 by the vertex stage's start. The fragment stage's start would
  // give word 8 + 4 = 12, and words 12 to 15 staying zero shows that it was not written
  // separately.
  __glexec_Uniform4fv(loc(b, 1), 1, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_NE(buf->shadow, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(shadow(buf) + 4, shadow(buf) + 8), bitsOf({5, 6, 7, 8}));
  EXPECT_EQ(std::vector<uint32_t>(shadow(buf) + 12, shadow(buf) + 16), std::vector<uint32_t>(4, 0));
  EXPECT_EQ(std::vector<uint8_t>(buf->uniformUsers->rowMarks, buf->uniformUsers->rowMarks + 4),
            (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(handle(0, 2)->changed, 1);
  // The fragment handle is marked although the write went through the vertex stage, because both
  // read the same buffer.
  EXPECT_EQ(handle(1, 4)->changed, 1);
}

TEST_F(BindableUniforms, TheBufferMustHoldEveryRegisterWritten) {
  const uint32_t b = bindable(uniformRow(11, 2, true, kVertex, 0, 0));  // vec4[2]
  const uint32_t m = bindable(uniformRow(14, 1, false, kVertex, 1, 0));  // mat4
  link();
  buffer(3, 24);  // one register and a half
  buffer(4, 48);  // three of the mat4's four columns
  // A buffer that is too small for the uniform can still be attached; its size is checked when
  // values are written.
  __glim_UniformBufferEXT(name, loc(b), 3);
  __glim_UniformBufferEXT(name, loc(m), 4);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const std::vector<float> v = iota(16);
  // Two elements need 32 bytes and the buffer has 24.
  __glexec_Uniform4fv(loc(b), 2, v.data());
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Four columns need 64 bytes and the buffer has 48.
  __glexec_UniformMatrix4fv(loc(m), 1, GL_FALSE, v.data());
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(dirty() & kGLDirtyUniformValues, kGLDirtyUniformValues);  // from the attachments only
  clearMarks();
  // The first element alone needs 16 bytes and fits in the 24, so the same uniform can be written
  // in part.
  __glexec_Uniform4fv(loc(b), 1, v.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(dirty(), kGLDirtyUniformValues);
}

TEST_F(BindableUniforms, UploadsNeedOneBufferOfTheirOwn) {
  const uint32_t u = bindable(uniformRow(21, 1, false, kVertex, 0, 0));   // uint
  const uint32_t w = bindable(uniformRow(11, 1, false, kFragment, 1, 0));  // vec4
  link();
  __glexec_Uniform1ui(loc(u), 1);  // nothing attached
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  buffer(3, 64);
  __glim_UniformBufferEXT(name, loc(u), 3);
  __glexec_Uniform1ui(loc(u), 1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Another variable on the same buffer: neither may be written.
  __glim_UniformBufferEXT(name, loc(w), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_Uniform1ui(loc(u), 2);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_Uniform4f(loc(w), 1, 2, 3, 4);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  buffer(4, 16);
  // Moving one variable to a buffer of its own ends the conflict for both.
  __glim_UniformBufferEXT(name, loc(w), 4);
  __glexec_Uniform1ui(loc(u), 2);
  __glexec_Uniform4f(loc(w), 1, 2, 3, 4);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // A deleted buffer leaves its uniform's slots empty; the row still names it.
  deleteBuffer(3);
  EXPECT_EQ(handle(0, 0)->storage, nullptr);
  // The row keeps the number 3 after the deletion, so the number alone does not prove that a
  // buffer is attached.
  EXPECT_EQ(uniforms[u].attachedBuffer, 3u);
  __glexec_Uniform1ui(loc(u), 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_UniformBufferEXT(name, loc(u), 3);  // no such buffer now
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The name made again attaches anew.
  GLBufferObject* again = buffer(3, 16);
  // The row already names buffer 3, yet the handle is empty. The command must not take this for a
  // repeated attachment, or the uniform would stay without storage.
  __glim_UniformBufferEXT(name, loc(u), 3);
  EXPECT_EQ(handle(0, 0)->storage, again);
  __glexec_Uniform1ui(loc(u), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(shadow(again)[0], 3u);
}

TEST_F(BindableUniforms, AttachmentChecks) {
  const uint32_t a = bindable(uniformRow(10, 4, true, kVertex, 0, 0));  // vec3[4]
  const uint32_t plain = add(uniformRow(8, 1, false, kVertex, 1, 0));
  link();
  buffer(3, 64);
  GLuint shader = __glexec_CreateShader(GL_VERTEX_SHADER);
  ASSERT_NE(shader, 0u);
  struct Case {
    const char* name;
    GLuint program;
    GLint location;
    GLuint buffer;
    GLenum error;
  };
  // Each case spoils one argument of an otherwise valid call. An array is attached as a whole by
  // its first element, which is why element 1 is refused.
  const Case cases[] = {
      {"element 1", name, loc(a, 1), 3, GL_INVALID_OPERATION},
      {"not bindable", name, loc(plain), 3, GL_INVALID_OPERATION},
      {"location -1", name, -1, 3, GL_INVALID_OPERATION},
      {"past the uniforms", name, GLint(p->uniformLocationCount), 3, GL_INVALID_VALUE},
      {"program 0", 0, loc(a), 3, GL_INVALID_VALUE},
      {"no such program", name + 7, loc(a), 3, GL_INVALID_VALUE},
      {"a shader", shader, loc(a), 3, GL_INVALID_OPERATION},
      {"buffer 0", name, loc(a), 0, GL_INVALID_OPERATION},
      {"no such buffer", name, loc(a), 9, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    __glim_UniformBufferEXT(c.program, c.location, c.buffer);
    EXPECT_EQ(error(), c.error);
    // A refused call must leave no trace: no buffer number in the row and no handle in the slot.
    EXPECT_EQ(uniforms[a].attachedBuffer, 0u);
    EXPECT_EQ(handle(0, 0), nullptr);
  }
  // The other arguments are valid here, so the error comes from the program not being linked.
  p->linked = 0;
  __glim_UniformBufferEXT(name, loc(a), 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  p->linked = 1;
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_UniformBufferEXT(name, loc(a), 3);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  // Element 0 attaches the whole array; the same buffer again changes nothing.
  __glim_UniformBufferEXT(name, loc(a), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Remembered to show that the repeated call keeps the same handle and does not build a new one.
  GLUniformHandle* h = handle(0, 0);
  ASSERT_NE(h, nullptr);
  clearMarks();
  h->changed = 0;
  holdGeometry();
  __glim_UniformBufferEXT(name, loc(a), 3);
  EXPECT_FALSE(flushed());
  EXPECT_EQ(dirty(), 0u);
  EXPECT_EQ(handle(0, 0), h);
  EXPECT_EQ(h->changed, 0);
  gc->beginEndState = kGLOutsideBeginEnd;
  const float v[3] = {1, 2, 3};
  // Element 3 is in the last of the four registers and needs the buffer up to byte 64, which is
  // exactly its size.
  __glexec_Uniform3fv(loc(a, 3), 1, v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The shader belongs to the context, so it is deleted before TearDown checks for live blocks.
  __glexec_DeleteShader(shader);
}

TEST_F(BindableUniforms, AStructureAttachesItsMembers) {
  // Members x (vec4) and y (float[2]) of structure row 2, a synthesized row
  // of 12 components after the user rows.
  ProgramUniformRow x = uniformRow(11, 1, false, kFragment, 3, 0);
  // Starts at component 4, after the vec4; its two floats take a register each, components 4 to
  // 11.
  ProgramUniformRow y = uniformRow(8, 2, true, kFragment, 3, 4);
  ProgramUniformRow s = uniformRow(kGLDataTypeBindableStructure, 1, false, kFragment, 3, 0);
  s.size = 12;
  // Set directly since these rows go through add() and not through bindable().
  for (ProgramUniformRow* r : {&x, &y, &s}) r->bindable = 1;
  add(x);
  add(y);
  add(s);
  // After add(), which made each row its own owner. The shared owner is what lets both members use
  // one buffer.
  uniforms[0].ownerRow = uniforms[1].ownerRow = 2;
  // Rows 0 and 1 are the user rows; row 2 is the synthesized one.
  link(2);
  buffer(3, 48);
  // Before an attachment a member has no storage to write to.
  __glexec_Uniform1f(loc(1), 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_UniformBufferEXT(name, loc(0), 3);  // a member alone
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // 12 components of 4 bytes.
  EXPECT_EQ(__glim_GetUniformBufferSizeEXT(name, loc(2)), 48);
  __glim_UniformBufferEXT(name, loc(2), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Attaching the structure also records the buffer in its member rows, so a member can be written
  // without an attachment of its own.
  EXPECT_EQ(uniforms[0].attachedBuffer, 3u);
  EXPECT_EQ(uniforms[1].attachedBuffer, 3u);
  __glexec_Uniform4f(loc(0), 1, 2, 3, 4);
  // y[1] is one register after y[0]: component 4 + 4 = 8 of the buffer.
  __glexec_Uniform1f(loc(1, 1), 9);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  const auto* w = reinterpret_cast<const uint32_t*>(handle(1, 3)->storage->shadow);
  EXPECT_EQ(std::vector<uint32_t>(w, w + 12),
            (std::vector<uint32_t>{bits(1), bits(2), bits(3), bits(4), 0, 0, 0, 0, bits(9), 0, 0, 0}));
  // The synthesized row itself takes no values.
  __glexec_Uniform1f(loc(2), 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(BindableUniforms, SizesAndOffsets) {
  const uint32_t v3 = bindable(uniformRow(10, 4, true, kVertex, 0, 0));    // vec3[4]
  const uint32_t m42 = bindable(uniformRow(19, 1, false, kVertex, 1, 0));  // mat4x2
  const uint32_t m24 = bindable(uniformRow(16, 1, false, kVertex, 2, 0));  // mat2x4
  const uint32_t m3 = bindable(uniformRow(13, 1, false, kVertex, 3, 0));   // mat3
  const uint32_t bv = bindable(uniformRow(5, 1, false, kVertex, 4, 0));    // bvec2
  // mat2x3 at component 8 of the fragment stage and 12 of the geometry stage.
  ProgramUniformRow r = uniformRow(15, 1, false, kFragment | kGeometry, 5, 8);
  r.startInStage[2] = 12;
  const uint32_t m23 = bindable(r);
  const uint32_t frag = bindable(uniformRow(11, 1, false, kFragment, 6, 20));
  const uint32_t plain = add(uniformRow(11, 1, false, kFragment, 7, 0));
  link();
  // Sizes count whole registers of 16 bytes per column or element: vec3[4] and mat4x2 take four,
  // 64 bytes, and mat2x4 takes two, 32 bytes.
  EXPECT_EQ(__glim_GetUniformBufferSizeEXT(name, loc(v3)), 64);
  EXPECT_EQ(__glim_GetUniformBufferSizeEXT(name, loc(m42)), 64);
  EXPECT_EQ(__glim_GetUniformBufferSizeEXT(name, loc(m24)), 32);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  struct SizeCase {
    GLuint program;
    GLint location;
    GLenum error;
  };
  for (const SizeCase& c : {SizeCase{name, loc(v3, 1), GL_INVALID_OPERATION},
                            SizeCase{name, loc(plain), GL_INVALID_OPERATION},
                            SizeCase{name, -1, GL_INVALID_OPERATION},
                            SizeCase{name, GLint(p->uniformLocationCount), GL_INVALID_VALUE},
                            SizeCase{0, loc(v3), GL_INVALID_VALUE}}) {
    // Every refused query returns -1 along with its error, so the value cannot be taken for a
    // size.
    EXPECT_EQ(__glim_GetUniformBufferSizeEXT(c.program, c.location), -1);
    EXPECT_EQ(error(), c.error) << c.location;
  }

  // Geometry starts at component 12, 48 bytes; the fragment start of 8 would have given 32.
  EXPECT_EQ(__glim_GetUniformOffsetEXT(name, loc(m23)), 48);  // geometry before fragment
  // Component 20 × 4 bytes = 80.
  EXPECT_EQ(__glim_GetUniformOffsetEXT(name, loc(frag)), 80);
  EXPECT_EQ(__glim_GetUniformOffsetEXT(name, loc(v3, 2)), 0);  // the element is not added
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Location -1 returns -1 without an error, unlike the size query above, which raises
  // INVALID_OPERATION for it.
  EXPECT_EQ(__glim_GetUniformOffsetEXT(name, -1), -1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The mat3 and the bvec2 are bindable and still refused, so for the offset query the type
  // matters too.
  for (GLint l : {loc(m3), loc(bv), loc(plain), GLint(-2)}) {
    EXPECT_EQ(__glim_GetUniformOffsetEXT(name, l), -1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << l;
  }
  // The two queries report an unlinked program differently: the offset with INVALID_OPERATION, the
  // size with INVALID_VALUE.
  p->linked = 0;
  EXPECT_EQ(__glim_GetUniformOffsetEXT(name, loc(m23)), -1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(__glim_GetUniformBufferSizeEXT(name, loc(v3)), -1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(BindableUniforms, AttachmentWithoutItsHandlesAttachesNothing) {
  ProgramUniformRow r = uniformRow(11, 1, false, kVertex | kFragment, 2, 0);
  const uint32_t b = bindable(r);
  link();
  GLBufferObject* buf = buffer(3, 16);
  // Taken after link() and the buffer, so it covers just what a failed attachment might leave
  // behind.
  const int live = qmctx::gLiveBlocks;
  // The first handle, then the second.
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    gFailAt = n;
    gAllocations = 0;
    clearMarks();
    __glim_UniformBufferEXT(name, loc(b), 3);
    gFailAt = 0;
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    // In the second round the first handle was already made; it has to be released again, not left
    // in its slot, so that no stage is attached without the other.
    EXPECT_EQ(qmctx::gLiveBlocks, live);
    EXPECT_EQ(handle(0, 2), nullptr);
    EXPECT_EQ(handle(1, 2), nullptr);
    EXPECT_EQ(uniforms[b].attachedBuffer, 0u);
    EXPECT_EQ(buf->uniformUsers, nullptr);
    EXPECT_EQ(dirty(), 0u);
  }
  // After the failures the same call succeeds, which shows that no half-made state stood in its
  // way.
  __glim_UniformBufferEXT(name, loc(b), 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(handle(1, 2)->storage, buf);
}

}  // namespace
