// The program tables built from hand-made binding tables on an in-process
// context whose allocations are counted: locations and name lookups, the
// built-in state table and its code map, the sampler map with the per-unit
// targets and their conflicts, the attribute and fragment-output maps, the
// default uniform storage across a relink, and the feedback matches.
#include "gl/program_tables.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/uniform_storage.h"
#include "gl_gen/device_slots.h"

namespace {

// Value the device's generation hook reports. The subscript parser tests set it to 0, 1 or 2 to
// switch between strict and lenient parsing; SetUp puts it back to 0 because globals outlive a
// single test.
uint32_t gGeneration = 0;
uint32_t hwGeneration(GLContext*) { return gGeneration; }

// Device buffers of the storages: the n-th creation is refused when
// gRefuseAt is n (counting from 1).
int gCreated = 0, gLiveHw = 0, gRefuseAt = 0;
// Backing bytes for the fake device buffers. Only their addresses matter, as distinct non-null
// tokens: the stubs never read or write the bytes.
uint8_t gHwRecords[64];
// The counter rises before the comparison, so a refused call still uses up a number, and a
// gRefuseAt of 0 refuses nothing because the first call is already number 1. The modulo keeps the
// pointer inside gHwRecords; after 64 creations addresses repeat, which the stubs tolerate since
// they only count.
HwBuffer* createHw(GLContext*, uint32_t) {
  if (++gCreated == gRefuseAt) return nullptr;
  ++gLiveHw;
  return reinterpret_cast<HwBuffer*>(&gHwRecords[gCreated % 64]);
}
// Ignores which buffer it is given and only balances the count that TearDown expects to be 0, so a
// storage dropped without a delete shows up there.
void deleteHw(GLContext*, HwBuffer*) { --gLiveHw; }

// The table rows hold plain char pointers, while the tests use string literals. The cast is only
// valid as long as nothing writes through the pointer.
char* text(const char* s) { return const_cast<char*>(s); }

// A uniform row used by the given stages (bit s: stage s) in one slot.
ProgramUniformRow uniformRow(const char* name, uint32_t elements, uint32_t stages, uint32_t slot,
                             uint32_t start, uint32_t end) {
  // Value-initialisation zeroes the whole row, so a stage absent from the bit set keeps
  // usedInStage at 0. A blockIndex of -1 means the default block; a test that wants a block member
  // overwrites it afterwards.
  ProgramUniformRow r{};
  r.name = text(name);
  r.elementCount = elements;
  r.elementEnd = elements;
  r.blockIndex = -1;
  r.blockOffset = -1;
  for (int s = 0; s < 3; ++s) {
    // The shift binds tighter than the mask, so this reads bit s: stages 1 selects the vertex
    // stage alone and stages 2 the fragment stage alone.
    if (!(stages >> s & 1)) continue;
    r.usedInStage[s] = 1;
    r.constantBufferInStage[s] = slot;
    // Offsets count 4-byte components, not bytes, and the end is exclusive. A vec4 at the start of
    // a slot is 0 to 4 and needs 16 bytes; an end of 12 needs 48.
    r.startInStage[s] = start;
    r.endInStage[s] = end;
  }
  return r;
}

// Fixture that owns a context, a bare program object and the rows its binding tables point at. A
// test adds rows, calls install, runs one or more builders and inspects the program. The rows live
// in the fixture so that they outlast every build, and TearDown frees the tables and checks that
// no device buffer or counted allocation is left.
class ProgramTables : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    // The hooks go in after the context exists and before a builder runs, so each default storage
    // the tests build is created and deleted through the counting stubs.
    __glDeviceStore<kDevGetHwGeneration>(gc->deviceTable, &hwGeneration);
    __glDeviceStore<kDevCreateBindableUniform>(gc->deviceTable, &createHw);
    __glDeviceStore<kDevDeleteBindableUniform>(gc->deviceTable, &deleteHw);
    gGeneration = 0;
    gCreated = gLiveHw = gRefuseAt = 0;
    program = std::make_unique<GLProgramObject>();
    // A fresh program object is zeroed, but 0 is a real texture unit and a real register. Both
    // arrays must be filled with their "none" values first, or unused slots would look bound.
    for (uint32_t& unit : program->samplerBindings) unit = kGLNoSamplerUnit;
    for (int32_t& entry : program->attributeMap) entry = -1;
  }
  // The order matters: the context lets go of the program before the tables are freed, the tables
  // are freed while the context is still there to do it, and the block count is read only after
  // the context has returned its own memory. The program object itself goes later, with the
  // fixture.
  void TearDown() override {
    gc->state.shading.currentProgram = nullptr;
    __glFreeProgramTables(gc, program.get());
    EXPECT_EQ(gLiveHw, 0);
    __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads the recorded error and clears it, as glGetError does, so that a later check in the same
  // test sees only newer errors.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Points the program's binding tables at the fixture's rows.
  void install(uint32_t userRows, uint32_t locatableRows) {
    // The tables borrow the vectors' storage, so all rows must be added before this call; a later
    // push_back may reallocate and leave the pointers stale. Rows are classed by position: the
    // first userRows are user rows, the first locatableRows have locations, and what follows is
    // left for built-in state.
    ProgramBindingTables& t = program->bindingTables;
    t.uniforms = uniforms.empty() ? nullptr : uniforms.data();
    t.userRowCount = userRows;
    t.locatableRowCount = locatableRows;
    t.uniformRowCount = uint32_t(uniforms.size());
    t.samplers = samplers.empty() ? nullptr : samplers.data();
    t.samplerRowCount = uint32_t(samplers.size());
  }
  // Treats every uniform row as a user row with a location, which suits tests without synthesized
  // or built-in rows.
  void install() { install(uint32_t(uniforms.size()), uint32_t(uniforms.size())); }
  // A sampler row of one element per entry of slots, used by stage.
  void addSampler(const char* name, uint32_t type, int stage, std::vector<uint32_t> slots) {
    // Each sampler row points into its own inner vector. When the outer vector grows, the inner
    // ones are moved and keep their heap buffers, so the element pointers of earlier rows stay
    // valid.
    auto& elements = samplerElements.emplace_back(slots.size());
    for (size_t e = 0; e < slots.size(); ++e) {
      elements[e].usedInStage[stage] = 1;
      elements[e].registerInStage[stage] = slots[e];
    }
    ProgramSamplerRow r{};
    r.name = text(name);
    r.dataType = type;
    r.elementCount = uint32_t(slots.size());
    r.elements = elements.data();
    samplers.push_back(r);
  }
  // Looks a name up in the order parse, uniforms, samplers, and gives -1 when the name cannot be
  // parsed. The sampler lookup's own result is not needed, because loc already starts at -1 for a
  // name that neither lookup finds.
  int32_t location(const char* name) {
    size_t base = 0;
    uint32_t element = 0, subscript = 0;
    int32_t loc = -1;
    if (!__glParseUniformSubscript(gc, name, &base, &element, &subscript)) return -1;
    if (__glFindUniformLocation(gc, program.get(), name, base, element, subscript, &loc))
      return loc;
    __glFindSamplerLocation(gc, program.get(), name, base, element, subscript, &loc);
    return loc;
  }
  // The handles form one flat array, a run of kGLUniformBlockSlots per stage. The result is null
  // when the slot has no handle or no storage, and it must be fetched again after a relink.
  const uint8_t* shadowOf(int stage, int slot) {
    const GLUniformHandle* h = program->constantBufferHandles[stage * kGLUniformBlockSlots + slot];
    return h && h->storage ? static_cast<const uint8_t*>(h->storage->shadow) : nullptr;
  }

  GLContext* gc = nullptr;
  std::unique_ptr<GLProgramObject> program;
  // Declared by the tests in the order the tables will see them; locations are handed out in that
  // same order.
  std::vector<ProgramUniformRow> uniforms;
  std::vector<ProgramSamplerRow> samplers;
  std::vector<std::vector<ProgramSamplerElement>> samplerElements;
};

TEST_F(ProgramTables, FloatArrayAndSamplerTakeConsecutiveLocations) {
  // Three vec4 elements cover components 0 to 12. They take locations 0 to 2, so the sampler that
  // follows starts at 3 and the total is 4.
  uniforms.push_back(uniformRow("a", 3, 1, 0, 0, 12));
  uniforms[0].arrayed = 1;
  addSampler("s", 39, kGLUniformFragment, {0});
  install();
  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));
  EXPECT_EQ(program->uniformLocationCount, 3u);
  EXPECT_EQ(program->locationCount, 4u);
  // The builder writes the base location back into the fixture's own sampler row, so the rows are
  // output as well as input.
  EXPECT_EQ(samplers[0].baseLocation, 3u);
  const std::vector<uint32_t> table(program->locationTable, program->locationTable + 4);
  EXPECT_EQ(table, (std::vector<uint32_t>{0, 0, 0, 0}));
  // A bare array name means element 0. Subscripts one past the end, "a[3]" and "s[1]", give -1
  // rather than running into the next variable's location, and "a[1].x" is looked up as a plain
  // name that no row carries.
  const std::map<std::string, int32_t> expected = {
      {"a", 0},    {"a[0]", 0},  {"a[2]", 2}, {"a[3]", -1},   {"s", 3},
      {"s[0]", 3}, {"s[1]", -1}, {"b", -1},   {"a[1].x", -1}, {"a[x]", -1}};
  for (const auto& [name, loc] : expected) EXPECT_EQ(location(name.c_str()), loc) << name;
  // Storage for the vertex slot the array uses: three registers.
  EXPECT_NE(program->constantBufferHandles[0], nullptr);
  EXPECT_EQ(program->constantBufferSizes[0], 48u);
  for (int i = 1; i < kGLConstantBufferHandles; ++i)
    EXPECT_EQ(program->constantBufferHandles[i], nullptr);
  // Fragment register 0 is sampler slot 0. A slot that a sampler uses starts on unit 0, while the
  // others keep the "no unit" value.
  EXPECT_EQ(program->samplerBindings[0], 0u);
  EXPECT_EQ(program->samplerBindings[1], kGLNoSamplerUnit);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Block members and bindable rows have locations, but only default-block
// rows get storage, and block members are never found by name.
TEST_F(ProgramTables, BlockAndBindableRowsHaveLocationsButNoDefaultStorage) {
  uniforms.push_back(uniformRow("u", 1, 2, 1, 4, 8));  // fragment slot 1, one vec4
  uniforms.push_back(uniformRow("m", 1, 2, 2, 0, 4));  // in a block
  uniforms.back().blockIndex = 0;
  uniforms.push_back(uniformRow("b", 2, 1, 3, 0, 8));  // bindable member
  uniforms.back().bindable = 1;
  uniforms.push_back(uniformRow("bs", 1, 1, 3, 0, 8));  // the synthesized structure row
  uniforms.back().bindable = 1;
  uniforms.push_back(uniformRow("w", 1, 2, 1, 12, 20));  // same slot, reaching further
  // Because install classes rows by position, the synthesized row has to come after all user rows.
  // The swap is what makes the counts 4 and 5 describe the right rows.
  std::swap(uniforms[3], uniforms[4]);                   // user rows u m b w, then bs
  install(4, 5);
  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));
  // The rows u, m, b, w and bs take 1, 1, 2, 1 and 1 locations. The block member m uses up
  // location 1 although its name is not found, which is why b starts at 2 and b[1] is 3.
  EXPECT_EQ(program->uniformLocationCount, 6u);
  EXPECT_EQ(location("u"), 0);
  EXPECT_EQ(location("m"), -1);
  EXPECT_EQ(location("b[1]"), 3);
  EXPECT_EQ(location("w"), 4);
  EXPECT_EQ(location("bs"), 5);
  const int fragmentSlot1 = kGLUniformFragment * kGLUniformBlockSlots + 1;
  // Fragment slot 2 is used only by the block member and vertex slot 3 only by bindable rows, so
  // fragment slot 1 is the single one with storage.
  for (int i = 0; i < kGLConstantBufferHandles; ++i)
    EXPECT_EQ(program->constantBufferHandles[i] != nullptr, i == fragmentSlot1) << i;
  // The size comes from the furthest end in the slot, not from a sum of the rows: u ends at
  // component 8 and w at 20, and 20 times 4 bytes is 80.
  EXPECT_EQ(program->constantBufferSizes[fragmentSlot1], 80u);
}

TEST_F(ProgramTables, RelinkResetsSamplersAndDefaultUniforms) {
  uniforms.push_back(uniformRow("v", 1, 1, 0, 0, 4));
  // Vertex samplers begin at slot 16, so vertex register 2 is slot 18 in the program's sampler
  // arrays.
  addSampler("t", 39, kGLUniformVertex, {2});
  addSampler("buf", 53, kGLUniformFragment, {5, 6});
  install();
  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));
  // Type 53 is a buffer sampler, and its registers 5 and 6 lose their bits in the mask: 3 shifted
  // by 5 clears exactly bits 5 and 6. The sampler in slot 18 keeps its bit.
  EXPECT_EQ(program->samplerMask, kGLAllSamplerSlots & ~(uint64_t{3} << 5));
  for (uint32_t slot : {18u, 5u, 6u}) program->samplerBindings[slot] = 7;
  program->samplerBindings[40] = 9;  // no sampler uses it
  auto* values = const_cast<uint8_t*>(shadowOf(kGLUniformVertex, 0));
  ASSERT_NE(values, nullptr);
  // Fills the vec4 with a non-zero pattern, so that the zeros expected after the relink can only
  // come from the rebuild.
  std::memset(values, 0x5A, 16);

  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));
  // Used slots fall back from unit 7 to unit 0, and the leftover unit in slot 40 becomes "no unit"
  // again.
  for (int slot = 0; slot < kGLSamplerSlots; ++slot) {
    const bool used = slot == 18 || slot == 5 || slot == 6;
    EXPECT_EQ(program->samplerBindings[slot], used ? 0u : kGLNoSamplerUnit) << slot;
  }
  // The pointer taken before the relink belongs to the old storage, so the shadow has to be looked
  // up anew.
  const uint8_t* fresh = shadowOf(kGLUniformVertex, 0);
  ASSERT_NE(fresh, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fresh[i], 0) << i;
}

// The device's uniform-buffer table follows the default storages: each slot
// with storage points at it, marked changed, through relinks and until the
// program's tables go; a write reaches it at the next hand-over.
TEST_F(ProgramTables, DeviceUniformBufferTableFollowsTheDefaultStorage) {
  uniforms.push_back(uniformRow("v", 1, 1, 2, 0, 4));  // vertex slot 2
  install();
  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));
  // Reads the handles through the program on each call rather than capturing them, so the same
  // check works before and after a relink. Slots without a handle must hold a null storage
  // pointer.
  auto check = [&] {
    for (int s = 0; s < 3; ++s)
      for (int slot = 0; slot < kGLUniformBlockSlots; ++slot) {
        const GLUniformHandle* h = program->constantBufferHandles[s * kGLUniformBlockSlots + slot];
        const GLProgramUniformBuffer& e = program->uniformBufferTable[s][slot];
        EXPECT_EQ(e.storage, h ? &h->device : nullptr) << s << " " << slot;
      }
  };
  check();
  // The entry is part of the program object, so this reference stays usable through the relink and
  // the final free. The handle below is replaced by the relink and is not used after it.
  GLProgramUniformBuffer& entry = program->uniformBufferTable[kGLUniformVertex][2];
  GLUniformHandle* handle = program->constantBufferHandles[kGLUniformVertex * kGLUniformBlockSlots + 2];
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(entry.changed, 1);
  // The device record points at the shadow memory itself, so values written to the shadow need no
  // second copy to be visible there.
  EXPECT_EQ(entry.storage->data, handle->storage->shadow);

  entry.changed = 0;  // what an upload leaves
  // With no write since the upload, the hand-over must leave the entry unmarked; otherwise each
  // draw would upload unchanged data again.
  __glSyncProgramUniformBuffers(program.get());
  EXPECT_EQ(entry.changed, 0);
  // One handle and offset per stage: the uniform lives only in the vertex stage, so the other two
  // get a null handle and an offset of -1.
  GLUniformHandle* handles[3] = {handle, nullptr, nullptr};
  const int32_t offsets[3] = {0, -1, -1};
  __glUniformStore(handles, offsets, 1);
  __glSyncProgramUniformBuffers(program.get());
  // The write marks the handle, and the hand-over moves that mark to the table entry and clears it
  // on the handle, so one write causes one upload.
  EXPECT_EQ(entry.changed, 1);
  EXPECT_EQ(handle->changed, 0);

  ASSERT_TRUE(__glBuildProgramTables(gc, program.get()));  // a relink makes new storages
  check();
  __glFreeProgramTables(gc, program.get());
  EXPECT_EQ(entry.storage, nullptr);
}

// A storage that cannot be made ends the build with GL_OUT_OF_MEMORY; the
// storages made before it stay on their slots.
TEST_F(ProgramTables, RefusedStorageStopsTheBuild) {
  uniforms.push_back(uniformRow("v", 1, 1, 0, 0, 4));
  uniforms.push_back(uniformRow("f", 1, 2, 0, 0, 4));
  install();
  // Two slots need storage, vertex slot 0 and then fragment slot 0. Refusing the second creation
  // leaves exactly the vertex storage in place, and TearDown checks that this one is still
  // released.
  gRefuseAt = 2;
  EXPECT_FALSE(__glBuildProgramTables(gc, program.get()));
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_NE(program->constantBufferHandles[0], nullptr);
  EXPECT_EQ(program->constantBufferHandles[kGLUniformFragment * kGLUniformBlockSlots], nullptr);
  EXPECT_EQ(program->locationTable, nullptr);  // later tables are not built
}

// Every (code, element) pair reaches its own entry, and together they reach
// all 304 entries once.
TEST_F(ProgramTables, StateCodeMapCoversEveryEntryOnce) {
  // Counts the codes of each kind. For kinds with several elements per code, units and clip
  // planes, the loop visits each element, while the other kinds have one entry per code and code 0
  // has none.
  std::map<uint32_t, int> kinds;
  std::multiset<uint32_t> entries;
  for (uint32_t code = 0; code < kGLBuiltinStateCodes; ++code) {
    const GLBuiltinStateCode c = kGLBuiltinStateCodeMap.codes[code];
    ++kinds[c.kind];
    const uint32_t elements = c.kind == kGLBuiltinUnit        ? kGLBuiltinUnits
                              : c.kind == kGLBuiltinClipPlane ? kGLBuiltinClipPlanes
                              : c.kind == kGLBuiltinNone      ? 0
                                                              : 1;
    for (uint32_t j = 0; j < elements; ++j) entries.insert(__glBuiltinEntryIndex(c, j));
  }
  EXPECT_EQ(kinds[kGLBuiltinNone], 1);  // code 0
  EXPECT_EQ(kinds[kGLBuiltinMatrix], 14);
  EXPECT_EQ(kinds[kGLBuiltinLight], 144);
  EXPECT_EQ(kinds[kGLBuiltinUnit], 14);
  EXPECT_EQ(kinds[kGLBuiltinState], 15);
  EXPECT_EQ(kinds[kGLBuiltinClipPlane], 1);
  EXPECT_EQ(kinds[kGLBuiltinMaterial], 13);
  // The multiset keeps duplicates and the set drops them, so equal sizes mean no entry is reached
  // twice. By kind: 14 matrices, 144 light fields, 14 fields for 8 units (112), 15 state values, 6
  // clip planes and 13 material fields make 304. With 303 as the highest index, there is no gap
  // either.
  EXPECT_EQ(entries.size(), size_t(kGLBuiltinEntries));
  EXPECT_EQ(std::set<uint32_t>(entries.begin(), entries.end()).size(), size_t(kGLBuiltinEntries));
  EXPECT_EQ(*entries.rbegin(), kGLBuiltinEntries - 1);
  // The flat entry number spans these five arrays. If one grew without the entry count, the
  // numbering would no longer cover the bindings exactly, so this is checked at compile time.
  static_assert(sizeof(GLBuiltinUniforms::matrix) + sizeof(GLBuiltinUniforms::lights) +
                    sizeof(GLBuiltinUniforms::units) + sizeof(GLBuiltinUniforms::state) +
                    sizeof(GLBuiltinUniforms::material) ==
                kGLBuiltinEntries * sizeof(BuiltinUniformBinding));
}

// One built-in row and all it should leave behind. The row covers elements first up to but not
// including end, and start is the offset of element first, not of element 0. Entries not listed
// must stay unmarked.
struct BuiltinCase {
  const char* what;
  uint32_t code, first, end, start;
  std::map<uint32_t, uint32_t> entries;  // entry -> vertex start offset
  uint32_t presence, matrixFlags, lightMask, unitMask, stateFlags, materialFlags;
  int light;  // whose field flags are checked, -1 none
  uint32_t lightFlags;
  std::map<uint32_t, uint32_t> unitFlags;
};

TEST_F(ProgramTables, BuiltinRowsMarkTheirEntriesAndMasks) {
  const uint32_t M = kGLBuiltinGroupMatrix, L = kGLBuiltinGroupLight, U = kGLBuiltinGroupUnit,
                 S = kGLBuiltinGroupState, X = kGLBuiltinGroupMaterial;
  // Entry numbers follow the layout matrices 0 to 13, lights from 14 with 18 fields each, units
  // from 158 with 14 fields each, state from 270 and material from 291. Field 9 of unit 2 is 158 +
  // 2 * 14 + 9 = 195, and field 7 of light 3 is 14 + 3 * 18 + 7 = 75. Within a group, the flag bit
  // is the field number.
  const BuiltinCase cases[] = {
      {"gl_TextureMatrix[2]", 4, 2, 3, 40, {{195, 40}}, U, 0, 0, 0x4, 0, 0, -1, 0, {{2, 1u << 9}}},
      {"gl_ClipPlane[0..3]",
       22,
       0,
       4,
       8,
       {{273, 8}, {274, 12}, {275, 16}, {276, 20}},
       S,
       0,
       0,
       0,
       0x78,
       0,
       -1,
       0,
       {}},
      // Planes 6 and 7 have no entries and leave the point state alone.
      {"gl_ClipPlane[5..7]", 22, 5, 8, 0, {{278, 0}}, S, 0, 0, 0, 1u << 8, 0, -1, 0, {}},
      {"gl_RectTextureConstant[0..1]",
       201,
       0,
       2,
       100,
       {{171, 100}, {185, 116}},
       U,
       0,
       0,
       0x3,
       0,
       0,
       -1,
       0,
       {{0, 1u << 13}, {1, 1u << 13}}},
      // Units past the eighth have no entries.
      {"gl_TextureMatrixInverse[7..9]",
       9,
       7,
       10,
       0,
       {{158 + 98 + 11, 0}},
       U,
       0,
       0,
       0x80,
       0,
       0,
       -1,
       0,
       {{7, 1u << 11}}},
      {"gl_EyePlaneR[1]",
       190,
       1,
       2,
       4,
       {{158 + 14 + 3, 4}},
       U,
       0,
       0,
       0x2,
       0,
       0,
       -1,
       0,
       {{1, 1u << 3}}},
      {"gl_LightSource[3].spotCutoff",
       40 + 36 + 7,
       0,
       1,
       12,
       {{14 + 54 + 7, 12}},
       L,
       0,
       0x8,
       0,
       0,
       0,
       3,
       1u << 7,
       {}},
      {"gl_BackLightProduct[7].specular",
       163 + 21 + 2,
       0,
       1,
       0,
       {{157, 0}},
       L,
       0,
       0x80,
       0,
       0,
       0,
       7,
       1u << 17,
       {}},
      {"gl_ModelViewProjectionMatrixInverse",
       8,
       0,
       1,
       16,
       {{10, 16}},
       M,
       1u << 10,
       0,
       0,
       0,
       0,
       -1,
       0,
       {}},
      {"gl_NormalScale", 18, 0, 1, 3, {{13, 3}}, M, 1u << 13, 0, 0, 0, 0, -1, 0, {}},
      {"gl_Fog.scale", 200, 0, 1, 7, {{290, 7}}, S, 0, 0, 0, 1u << 20, 0, -1, 0, {}},
      {"gl_Point.sizeMin", 24, 0, 1, 2, {{280, 2}}, S, 0, 0, 0, 1u << 10, 0, -1, 0, {}},
      {"gl_BackMaterial.shininess", 39, 0, 1, 5, {{300, 5}}, X, 0, 0, 0, 0, 1u << 9, -1, 0, {}},
      {"gl_BackLightModelProduct.sceneColor",
       138,
       0,
       1,
       9,
       {{303, 9}},
       X,
       0,
       0,
       0,
       0,
       1u << 12,
       -1,
       0,
       {}},
      {"state code 0", 0, 0, 1, 0, {}, 0, 0, 0, 0, 0, 0, -1, 0, {}},
      {"unknown state code", 202, 0, 1, 0, {}, 0, 0, 0, 0, 0, 0, -1, 0, {}},
  };
  for (const BuiltinCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The program is reused without freeing its tables between cases, so each case also proves
    // that the build clears the marks of the one before.
    uniforms.clear();
    uniforms.push_back(uniformRow("user", 1, 1, 0, 0, 4));
    ProgramUniformRow b = uniformRow("builtin", c.end, 1, 2, c.start, c.start + 4);
    b.stateCode = c.code;
    b.lowestElement = c.first;
    uniforms.push_back(b);
    // Counts of 1 leave the second row outside the user and locatable rows, which makes the
    // builder treat it as built-in state.
    install(1, 1);
    __glBuildProgramUniformTables(gc, program.get());
    const GLBuiltinUniforms& t = program->builtins;
    EXPECT_EQ(program->builtinPresence, c.presence);
    EXPECT_EQ(t.matrixFlags, c.matrixFlags);
    EXPECT_EQ(t.lightMask, c.lightMask);
    EXPECT_EQ(t.unitMask, c.unitMask);
    EXPECT_EQ(t.stateFlags, c.stateFlags);
    EXPECT_EQ(t.materialFlags, c.materialFlags);
    for (int l = 0; l < kGLBuiltinLights; ++l)
      EXPECT_EQ(t.lightFlags[l], l == c.light ? c.lightFlags : 0u) << l;
    for (uint32_t u = 0; u < uint32_t(kGLBuiltinUnits); ++u)
      EXPECT_EQ(t.unitFlags[u], c.unitFlags.count(u) ? c.unitFlags.at(u) : 0u) << u;
    for (uint32_t n = 0; n < kGLBuiltinEntries; ++n) {
      // Walks all entries by flat number, so a mark placed on a neighbouring field or unit fails
      // here even when the masks happen to agree.
      const BuiltinUniformBinding& e = __glBuiltinEntry(program->builtins, n);
      const auto it = c.entries.find(n);
      if (it == c.entries.end()) {
        EXPECT_EQ(e.used[0] | e.used[1] | e.used[2], 0u) << n;
        continue;
      }
      EXPECT_EQ(e.used[0], 1u) << n;
      EXPECT_EQ(e.used[1] | e.used[2], 0u) << n;
      EXPECT_EQ(e.buffer[0], 2u) << n;
      EXPECT_EQ(e.offset[0], it->second) << n;
    }
  }
}

TEST_F(ProgramTables, SamplerTargetCodes) {
  // Types 0 and UINT32_MAX give code 0, the same as type 37, so a 0 alone does not show that the
  // type is a known sampler.
  const std::map<uint32_t, uint32_t> expected = {
      {37, 0}, {38, 1},  {39, 2},  {40, 3},  {41, 4},  {42, 5},  {43, 5},  {44, 1},
      {45, 2}, {46, 6},  {47, 7},  {48, 11}, {49, 6},  {50, 7},  {51, 11}, {52, 4},
      {53, 8}, {54, 1},  {58, 5},  {60, 7},  {61, 11}, {62, 11}, {63, 8},  {64, 1},
      {70, 7}, {71, 11}, {72, 11}, {73, 8},  {74, 0},  {80, 0},  {0, 0},   {UINT32_MAX, 0}};
  for (const auto& [type, code] : expected) EXPECT_EQ(__glSamplerTargetCode(type), code) << type;
  // Sweeps every type below 100 instead of probing a few, to show that just these three count as
  // buffer samplers. They are the types with target code 8 in the map above.
  std::vector<uint32_t> buffers;
  for (uint32_t type = 0; type < 100; ++type)
    if (__glIsBufferSampler(type)) buffers.push_back(type);
  EXPECT_EQ(buffers, (std::vector<uint32_t>{53, 63, 73}));
}

// base is the length of the name in front of the subscript, and flag tells whether one was found,
// which separates "a" from "a[0]" when element is 0 in both. The last three fields are checked
// only when ok is true.
struct SubscriptCase {
  const char* name;
  uint32_t generation;
  bool ok;
  size_t base;
  uint32_t element, flag;
};

TEST_F(ProgramTables, SubscriptParserForms) {
  // Blanks around the number are accepted on generation 1 alone. There the digits are not checked
  // either: "a[x]" yields 'x' - '0', which is 72. The value 4294967298 is 2 to the 32nd plus 2 and
  // would wrap to element 2, so it becomes UINT32_MAX, which no array reaches.
  const SubscriptCase cases[] = {
      {"a", 0, true, 1, 0, 0},
      {"ab]", 0, true, 3, 0, 0},  // three characters: taken whole
      {"abc]", 0, false, 0, 0, 0},
      {"a[2]", 0, true, 1, 2, 1},
      {"arr[17]", 0, true, 3, 17, 1},
      {"a[1][2]", 0, true, 4, 2, 1},
      {"a[2].b", 0, true, 6, 0, 0},  // characters after the bracket: a plain name
      {"ab[]", 0, true, 2, 0, 1},
      {"arr[ 2]", 0, false, 0, 0, 0},
      {"arr[ 2]", 1, true, 3, 2, 1},
      {"arr[2 ]", 1, true, 3, 2, 1},
      {"arr[ 2]", 2, false, 0, 0, 0},
      {"a[-1]", 0, false, 0, 0, 0},
      {"a[x]", 1, true, 1, uint32_t('x' - '0'), 1},
      // Past 32 bits: never an element, rather than a wrapped small one.
      {"a[4294967298]", 0, true, 1, UINT32_MAX, 1},
      {"a[4294967298]", 1, true, 1, UINT32_MAX, 1},
  };
  for (const SubscriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " generation " + std::to_string(c.generation));
    gGeneration = c.generation;
    // Starts the outputs at 99, a value no case expects, so an output the parser forgot to set
    // cannot pass as a correct 0.
    size_t base = 99;
    uint32_t element = 99, flag = 99;
    ASSERT_EQ(__glParseUniformSubscript(gc, c.name, &base, &element, &flag), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(element, c.element);
    EXPECT_EQ(flag, c.flag);
  }
  // A name that cannot be parsed is only a failed lookup and records no GL error. A call between
  // glBegin and glEnd, tried next, does record one.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  gc->beginEndState = kGLInsideBeginEnd;
  size_t base = 0;
  uint32_t element = 0, flag = 0;
  EXPECT_FALSE(__glParseUniformSubscript(gc, "a", &base, &element, &flag));
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(ProgramTables, BlankSubscriptFindsTheElementOnlyOnGenerationOne) {
  uniforms.push_back(uniformRow("arr", 4, 1, 0, 0, 16));
  install();
  // Name lookup needs only the locations this step assigns, so no storage or other table is built.
  ASSERT_TRUE(__glSumProgramUniformSizes(gc, program.get()));
  gGeneration = 1;
  EXPECT_EQ(location("arr[ 2]"), 2);
  gGeneration = 2;
  EXPECT_EQ(location("arr[ 2]"), -1);
}

TEST_F(ProgramTables, TwoTargetsOnOneUnitSetTheConflictFlag) {
  addSampler("flat", 39, kGLUniformFragment, {0});
  addSampler("cube", 41, kGLUniformFragment, {1});
  addSampler("vtx", 40, kGLUniformVertex, {0});
  install();
  __glBuildProgramSamplerMap(program.get());
  // The update takes just the context and works on its current program, so the program has to be
  // made current first.
  gc->state.shading.currentProgram = program.get();
  // Puts both fragment samplers on unit 3. Their types 39 and 41 have target codes 2 and 4, which
  // is the conflict; the vertex sampler sits alone on unit 5.
  program->samplerBindings[0] = program->samplerBindings[1] = 3;
  program->samplerBindings[16] = 5;
  __glUpdateSamplerUnitTargets(gc);
  EXPECT_EQ(program->twoTargets, 1);
  const GLUnitSamplerSlots& unit3 = program->unitSamplerSlots[3];
  EXPECT_EQ(unit3.counts[kGLUniformFragment], 2u);
  EXPECT_EQ(unit3.slots[kGLUniformFragment][0], 0u);
  EXPECT_EQ(unit3.slots[kGLUniformFragment][1], 1u);
  EXPECT_EQ(program->unitSamplerSlots[5].counts[kGLUniformVertex], 1u);
  // The slot lists hold program-wide slot numbers, here 16, while the masks below count bits from
  // the stage's own first slot, so the same vertex sampler is bit 0 there.
  EXPECT_EQ(program->unitSamplerSlots[5].slots[kGLUniformVertex][0], 16u);
  EXPECT_EQ(program->samplerSlotMasks[kGLStageFragment][3], 0x3);
  EXPECT_EQ(program->samplerSlotMasks[kGLStageVertex][5], 0x1);
  EXPECT_EQ(program->samplerTargets[kGLStageFragment][3], 4u);  // the last found
  EXPECT_EQ(program->samplerTargets[kGLStageVertex][5], 3u);

  // Moving the cube sampler away ends the conflict. The flag and the slot lists are worked out
  // afresh on each update, so nothing of the earlier sharing may remain.
  program->samplerBindings[1] = 4;
  __glUpdateSamplerUnitTargets(gc);
  EXPECT_EQ(program->twoTargets, 0);
  EXPECT_EQ(program->samplerTargets[kGLStageFragment][3], 2u);
  EXPECT_EQ(program->samplerTargets[kGLStageFragment][4], 4u);
  EXPECT_EQ(program->unitSamplerSlots[3].counts[kGLUniformFragment], 1u);

  // A unit left by every sampler keeps its last target but lists no slot.
  program->samplerBindings[0] = 4;
  program->samplerBindings[1] = 6;
  __glUpdateSamplerUnitTargets(gc);
  // The target is stale on purpose here: code reading it must look at the slot mask first, since
  // only the mask says whether a sampler still uses the unit.
  EXPECT_EQ(program->samplerTargets[kGLStageFragment][3], 2u);
  EXPECT_EQ(program->samplerSlotMasks[kGLStageFragment][3], 0);
  EXPECT_EQ(program->unitSamplerSlots[3].counts[kGLUniformFragment], 0u);
}

TEST_F(ProgramTables, FixedFunctionTargetConflictsWithoutAFragmentShader) {
  addSampler("s", 39, kGLUniformVertex, {0});
  install();
  __glBuildProgramSamplerMap(program.get());
  // The stage flags are set by hand because only the sampler map is built here. The vertex sampler
  // starts on unit 0, where fixed-function texturing also reads when there is no fragment shader.
  program->hasStage[kGLStageVertex] = 1;
  gc->state.textureUnits[0].enabledTarget = kGLTarget3D;
  EXPECT_TRUE(__glCheckSamplerTargetConflict(gc, program.get()));
  gc->state.textureUnits[0].enabledTarget = kGLTarget2D;
  EXPECT_FALSE(__glCheckSamplerTargetConflict(gc, program.get()));
  gc->state.textureUnits[0].enabledTarget = kGLTarget3D;
  // The same 3D mismatch no longer counts: with a fragment shader present, the unit's enabled
  // target is not used for texturing.
  program->hasStage[kGLStageFragment] = 1;
  EXPECT_FALSE(__glCheckSamplerTargetConflict(gc, program.get()));
}

// Slots outside 0-31 (a kind without a base, a matrix running past the
// end) leave the row out of the map instead of writing past it.
TEST_F(ProgramTables, AttributeAndOutputMapsKeepToTheirSlots) {
  // Generic attributes start at slot 16 and texture coordinates at 8. A matrix takes one slot per
  // column with rising registers, so m fills 19 to 22 with 5 to 8. The row "late" would need slots
  // 30 to 33 and is dropped whole, leaving even 30 and 31 empty.
  std::vector<ProgramAttributeRow> attributes = {
      {text("pos"), 0, 0, 4, 0, 0, -1, 0xF},      // position: slot 0
      {text("m"), 1, 3, 14, 0, 5, -1, 0xF},       // generic 3, mat4: slots 19-22
      {text("tc"), 4, 2, 3, 0, 9, -1, 0xF},       // texture coordinate 2: slot 10
      {text("ps"), 3, 0, 1, 0, 11, -1, 0xF},      // no base: slot -1
      {text("late"), 1, 14, 14, 0, 12, -1, 0xF},  // mat4 at slot 30: past slot 31
      {text("far"), 1, 40, 4, 0, 13, -1, 0xF},    // slot 56
  };
  std::vector<ProgramVaryingRow> inputs(4);
  inputs[0].kind = 4, inputs[0].index = 1;   // texture coordinate 1: bit 9
  inputs[1].kind = 6, inputs[1].index = 1;   // secondary colour: bit 4
  inputs[2].kind = 3, inputs[2].index = 0;   // no base
  inputs[3].kind = 1, inputs[3].index = 20;  // bit 36: past the mask
  std::vector<ProgramFragmentOutputRow> outputs = {{text("c0"), 0, 0, 2}, {text("c9"), 9, 1, 3}};
  ProgramBindingTables& t = program->bindingTables;
  t.attributes = attributes.data();
  t.attributeRowCount = uint32_t(attributes.size());
  t.fragmentInputs = inputs.data();
  t.fragmentInputCount = uint32_t(inputs.size());
  t.fragmentOutputs = outputs.data();
  t.fragmentOutputCount = uint32_t(outputs.size());
  // Fragment outputs share the array with the attributes, behind the first kGLAttribSlots entries.
  // The leftover 77 must return to -1, so the output builder has to clear its part before filling
  // it.
  program->attributeMap[kGLAttribSlots + 5] = 77;  // a fragment output of an earlier link
  __glBuildProgramAttribMap(program.get());
  __glBuildProgramFragOutMap(program.get());

  std::vector<int32_t> expected(kGLAttributeMapEntries, -1);
  expected[0] = 0;
  for (int k = 0; k < 4; ++k) expected[19 + k] = 5 + k;
  expected[10] = 9;
  expected[kGLAttribSlots + 0] = 2;
  EXPECT_EQ(
      std::vector<int32_t>(program->attributeMap, program->attributeMap + kGLAttributeMapEntries),
      expected);
  // The mask has one bit per slot that was mapped: slot 0, the four matrix slots from 19, and slot
  // 10. Rows left out of the map add no bit.
  EXPECT_EQ(program->vertexInputMask, 1u | 0xFu << 19 | 1u << 10);
  EXPECT_EQ(program->texCoordInputMask, 1u << 9 | 1u << 4);
}

TEST_F(ProgramTables, FeedbackNamesMatchTheLastStagesOutputs) {
  std::vector<ProgramVaryingRow> vertex(2), geometry(2);
  vertex[0].name = text("v0");
  vertex[1].name = text("shared");
  geometry[0].name = text("g0");
  geometry[1].name = text("shared");
  // Where each output lives: register, register count, components.
  vertex[1].registerIndex = 3, vertex[1].registerCount = 1, vertex[1].componentMask = 0x7;
  geometry[0].registerIndex = 5, geometry[0].registerCount = 2, geometry[0].componentMask = 0xF;
  geometry[1].registerIndex = 1, geometry[1].registerCount = 1, geometry[1].componentMask = 0x3;
  ProgramBindingTables& t = program->bindingTables;
  t.vertexOutputs = vertex.data();
  t.vertexOutputCount = 2;
  t.geometryOutputs = geometry.data();
  t.geometryOutputCount = 2;
  // One name is in both stages, one in the geometry outputs only, one in the vertex outputs only
  // and one in neither, so each outcome of the match occurs.
  char* names[] = {text("shared"), text("g0"), text("v0"), text("none")};
  program->feedbackVaryings = names;
  program->feedbackVaryingCount = 4;

  struct Case {
    bool geometry;
    std::vector<uint32_t> rows, found;
  };
  // With a geometry stage, "g0" matches and "v0" does not; without one it is the other way round.
  // Row 0 is stored both for a match on the first row and for no match, so the found flag must be
  // read before the row.
  const Case cases[] = {{true, {1, 0, 0, 0}, {1, 1, 0, 0}}, {false, {1, 0, 0, 0}, {1, 0, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry ? "geometry" : "vertex");
    program->hasStage[kGLStageVertex] = 1;
    program->hasStage[kGLStageGeometry] = c.geometry;
    // The second case rebuilds over the first one's arrays. The allocation count in TearDown shows
    // whether the earlier ones were released.
    ASSERT_TRUE(__glBuildProgramFeedbackVaryings(gc, program.get()));
    EXPECT_EQ(program->feedbackVaryingListCount, 4u);
    EXPECT_EQ(std::vector<uint32_t>(program->feedbackVaryingRows, program->feedbackVaryingRows + 4),
              c.rows);
    EXPECT_EQ(
        std::vector<uint32_t>(program->feedbackVaryingFound, program->feedbackVaryingFound + 4),
        c.found);
    for (int i = 0; i < 4; ++i) {
      if (!c.found[i]) {
        EXPECT_EQ(program->feedbackVaryingLists[i], nullptr) << i;
        continue;
      }
      ASSERT_NE(program->feedbackVaryingLists[i], nullptr) << i;
      EXPECT_EQ(*program->feedbackVaryingLists[i], c.rows[i]) << i;
    }
    // The stream-out layout's view: each name's registers and components,
    // nothing for a name without a match.
    ASSERT_NE(program->feedbackTables, nullptr);
    for (int i = 0; i < 4; ++i) {
      // Rebuilds the expected answer from the stage that should have been searched. "shared" has
      // different registers in the two stages, 3 and 1, so a match taken from the wrong stage is
      // noticed.
      const ProgramVaryingRow* row = !c.found[i]  ? nullptr
                                     : c.geometry ? &geometry[c.rows[i]]
                                                  : &vertex[c.rows[i]];
      const GLFeedbackVarying& v = program->feedbackTables[i];
      EXPECT_EQ(v.firstRegister, row ? row->registerIndex : 0u) << i;
      EXPECT_EQ(v.registerCount, row ? row->registerCount : 0u) << i;
      EXPECT_EQ(v.componentMask, row ? row->componentMask : 0u) << i;
    }
  }
  // The name list is a local array, so the program must drop its pointer before the test returns
  // and TearDown frees the tables.
  program->feedbackVaryings = nullptr;
  program->feedbackVaryingCount = 0;
}

}  // namespace
