// The encoder's register lookup (symbol and offset back to a descriptor, the
// compacted offset) and the link's bookkeeping at its start and end.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl/binding_tables.h"
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"
#include "interface/unwind.h"
#include "interface/varyings.h"
#include "link_fixture.h"

namespace {

using qmtest::BlobSymbol;
using qmtest::BlobType;
using qmtest::leaf;

// Tests of find_reg_from_id, GetCompactedOffset and the reset and release calls, run on hand-made
// link state. A test puts descriptors into the link vectors with `push`, describes a symbol in a
// blob, and compares the pointer `find` returns with the one it pushed. Descriptors come from the
// collected heap that the base fixture opens in SetUp and releases in TearDown, so no test frees
// one.
class LinkLookupTest : public qmtest::LinkStateTest {
 protected:
  // The layout keeps the `name` pointer itself, so the string must outlive the descriptor. The
  // path is copied up to kRegDescPathBytes and no terminator is added; a shorter path ends in the
  // zeros of the cleared object.
  sl_RegDesc* descriptor(const char* name, int16_t element = 0, const std::string& path = {}) {
    auto* d = static_cast<sl_RegDesc*>(gc_alloc_cleared_object(sizeof(sl_RegDesc)));
    d->layout.name = name;
    d->elementIndex = element;
    memcpy(d->pathName, path.data(), std::min(path.size(), kRegDescPathBytes));
    return d;
  }
  // Returns its argument so that a test can keep the pointer and check identity later. A failed
  // push is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
  sl_RegDesc* push(int vector, sl_RegDesc* d) {
    EXPECT_TRUE(link_vector_push(vec(vector), d, "VEC(sl_RegDesc_p,base)", "test"));
    return d;
  }
  // Stderr is captured around the lookup, so a fault's text lands in `report`, where a test can
  // search it, and not in the test output.
  sl_RegDesc* find(rtl_unit_dump* unit, int32_t index, int32_t offset, std::string* report) {
    testing::internal::CaptureStderr();
    sl_RegDesc* d = find_reg_from_id(unit, index, offset);
    *report = testing::internal::GetCapturedStderr();
    return d;
  }
};

// Storage code and stage together choose the vector, and the data type then separates samplers
// from uniforms: at stage 3, storage 7 with type 39 goes to kGsSamplers, while at stage 0 the same
// storage with type 11 goes to kVsUniforms. Storage 3 leads to kVsInputs even from stage 4.
TEST_F(LinkLookupTest, TheStorageCodeChoosesTheStageVector) {
  struct {
    uint32_t stage, storage, dataType;
    int vector;  // -1: nothing is found
  } const cases[] = {
      {0, 0, 11, kVsOthers},   {3, 42, 11, kGsOthers},  {4, 43, 11, kPsOthers},
      {4, 44, 11, kPsOthers},  {0, 3, 11, kVsInputs},   {4, 3, 11, kVsInputs},
      {0, 5, 11, -1},          {3, 5, 11, kGsInputs},   {4, 5, 11, kPsInputs},
      {0, 6, 11, kVsOutputs},  {3, 17, 11, kGsOutputs}, {4, 6, 11, kPsOutputs},
      {0, 7, 11, kVsUniforms}, {4, 8, 11, kPsUniforms}, {3, 7, 39, kGsSamplers},
      {4, 8, 53, kPsSamplers},
  };
  for (auto& c : cases) {
    clearLinkBand();
    // Every vector but the never-filled one holds a descriptor of the name.
    sl_RegDesc* in[kRegDescVectors] = {};
    // The descriptors all share the symbol's name, so a match by name alone cannot tell them
    // apart. Only the pointer shows which vector was searched.
    for (int v = 0; v < kRegDescVectors; ++v)
      if (v != kVsFurther) in[v] = push(v, descriptor("v"));
    BlobType t = leaf("v", c.dataType, 16, kUseFully);
    rtl_unit_dump* u = blob(c.stage, {BlobSymbol{c.storage, 0, "", false, t}});
    std::string report;
    sl_RegDesc* d = find(u, 0, 0, &report);
    EXPECT_EQ(d, c.vector < 0 ? nullptr : in[c.vector]) << c.stage << "/" << c.storage;
    // Finding nothing is a quiet result here: storage 5 at stage 0 gives null without a fault,
    // unlike the codes in the next test.
    EXPECT_FALSE(link_faulted()) << report;
  }
}

// The first six rows pair a valid index with a storage code that the lookup rejects. The last two
// use storage 0, which is accepted, with indices 1 and -1, both outside a unit of one symbol.
TEST_F(LinkLookupTest, StorageCodesNoVectorHoldsAndBadIndicesAreFaults) {
  struct {
    uint32_t storage;
    int32_t index;
  } const cases[] = {{2, 0}, {1, 0}, {4, 0}, {9, 0}, {41, 0}, {45, 0}, {0, 1}, {0, -1}};
  for (auto& c : cases) {
    clearLinkBand();
    // With this descriptor present, storage 0 at index 0 would be found, so the null in the last
    // two rows comes from the index and not from an empty vector.
    push(kVsOthers, descriptor("v"));
    rtl_unit_dump* u = blob(0, {BlobSymbol{c.storage, 0, "", false, leaf("v", 11, 16, 2)}});
    std::string report;
    EXPECT_EQ(find(u, c.index, 0, &report), nullptr) << c.storage;
    EXPECT_TRUE(link_faulted()) << c.storage;
    EXPECT_NE(report.find("find_reg_from_id"), std::string::npos) << report;
  }
}

// The block takes 96 bytes for 3 instances, so each spans 32. Offset 31 is still in element 0, 48
// is member `n` of element 1 (32 + 16), and 68 / 32 gives element 2.
TEST_F(LinkLookupTest, TheOffsetChoosesTheInstanceElementOfABlockArray) {
  BlobType t;
  t.name = "b";
  t.basicType = kBasicBlock;
  t.dataType = kDataTypeOther;
  t.size = 96;
  t.arrayCount = 3;
  t.useState = kUseFully;
  t.members = {leaf("m", 11, 16, kUseFully), leaf("n", 11, 16, kUseFully, 16, 16)};
  rtl_unit_dump* u = blob(4, {BlobSymbol{kStorageUniform, 0, "B", true, t}});
  ASSERT_TRUE(ResolveID(vec(kPsUniforms), u, symbolOf(u, 0), 4));
  // ResolveID has split the array into one descriptor per instance, in element order, which is why
  // `desc` can be indexed by element below.
  ASSERT_EQ(count(kPsUniforms), 3u);
  struct {
    int32_t offset;
    uint32_t element;
  } const cases[] = {{0, 0}, {31, 0}, {32, 1}, {48, 1}, {68, 2}};
  for (auto& c : cases)
    EXPECT_EQ(find_reg_from_id(u, 0, c.offset), desc(kPsUniforms, c.element)) << c.offset;
  // Without an instance name every offset finds the first of the name.
  rtl_unit_dump* plain = blob(4, {BlobSymbol{kStorageUniform, 0, "B", false, t}});
  // Offset 40 would fall in element 1 if the offset were used. The vector still holds what the
  // first unit resolved, since `plain` itself is never resolved.
  EXPECT_EQ(find_reg_from_id(plain, 0, 40), desc(kPsUniforms, 0));
  EXPECT_FALSE(link_faulted());
}

TEST_F(LinkLookupTest, ASamplerInsideAStructureIsFoundByItsPath) {
  // uniform struct { vec4 a; sampler2D <long name>; } s; the member at 16.
  std::string member(200, 'm');
  BlobType t;
  t.name = "s";
  t.basicType = kBasicStructure;
  t.dataType = kDataTypeOther;
  t.size = 32;
  t.useState = kUseFully;
  t.members = {leaf("a", 11, 16, kUseFully), leaf(member.c_str(), 39, 16, kUseFully, 16, 16)};
  rtl_unit_dump* u = blob(0, {BlobSymbol{kStorageUniform, 0, "", false, t}});
  std::string path = "s." + member;
  std::string near = path.substr(0, 127) + "X";  // differs in its 128th character
  // The push order matters. The near miss stands first, so a comparison that stopped after 127
  // characters would return it; the two equal paths follow, so the earlier of them must win. Their
  // names differ from the symbol's, which leaves the path as the only way to match.
  push(kVsSamplers, descriptor("n", 0, near));
  sl_RegDesc* first = push(kVsSamplers, descriptor("x", 0, path));
  push(kVsSamplers, descriptor("y", 0, path));
  sl_RegDesc* byName = push(kVsSamplers, descriptor("s"));
  sl_RegDesc* uniform = push(kVsUniforms, descriptor("s"));

  rtl_symbol_record* sym = symbolOf(u, 0);
  // The kPrefixLinked bit in the symbol record switches the sampler lookup from name to path. The
  // test sets and clears it in the blob itself, so the same symbol and offset give two different
  // answers.
  sym->prefix = rtl_put(sym->prefix, kPrefixLinked, 1);
  EXPECT_EQ(find_reg_from_id(u, 0, 16), first) << "the first whose 128 characters agree";
  EXPECT_EQ(find_reg_from_id(u, 0, 0), uniform) << "no sampler at offset 0";
  sym->prefix = rtl_put(sym->prefix, kPrefixLinked, 0);
  EXPECT_EQ(find_reg_from_id(u, 0, 16), byName) << "unmarked: the samplers vector by name";
  EXPECT_FALSE(link_faulted());
}

// A compacted offset counts only the used elements in front of the addressed one, then adds the
// layout offset and any remainder within the element. For f[7] + 2, offset 30 is element 7 with 2
// bytes over; elements 1, 4 and 6 are used before it, so the result is 3 * 4 + 32 + 2 = 46.
TEST_F(LinkLookupTest, CompactedOffsetsSkipUnusedElements) {
  // Bit i of the map, counted from the lowest, stands for element i: 0x52 is binary 01010010,
  // which sets bits 1, 4 and 6.
  uint8_t used8[] = {0x52};   // elements 1, 4 and 6 of float[8]
  uint8_t usedB[] = {0x0A};   // b[1] and b[3]
  uint8_t short1[] = {0xFF};  // one byte for float[32]
  // float f[8] at layout offset 32.
  sl_RegDesc f{};
  // The size covers the whole array, so an element takes 32 / 8 = 4 bytes.
  f.layout.size = 32;
  f.layout.elementCount = 8;
  f.layout.usedElements = used8;
  f.layout.bitmapLength = 1;
  f.layout.layoutOffset = 32;
  // struct { vec4 a; float b[4]; } s; a at 64, b at 80.
  sl_RegDesc s{};
  sl_LayoutNode a{}, b{};
  // This local `s` hides the fixture's thread state for the rest of the test.
  s.layout.size = 32;
  s.layout.firstMember = &a;
  a.size = 16;
  a.layoutOffset = 64;
  a.nextSibling = &b;
  b.size = 16;
  // Here memberOffset places `b` inside the structure, while layoutOffset is where it ends up.
  // Offset 28 is thus 12 bytes into `b`, element 3; only b[1] is used before it, giving 4 + 80 =
  // 84.
  b.memberOffset = 16;
  b.offsetInSymbol = 16;
  b.elementCount = 4;
  b.usedElements = usedB;
  b.bitmapLength = 1;
  b.layoutOffset = 80;
  // One element of a split block instance array (32 bytes each).
  sl_RegDesc block{};
  block.layout.size = 32;
  block.layout.basicType = kBasicBlock;
  // For a split element the whole offset is kept, even where it passes the descriptor's own 32
  // bytes: 40 + 16 = 56.
  block.layout.flags2 = kLayoutSplitElement;
  block.layout.layoutOffset = 16;
  // Arrays whose element size or count is 0, and a bitmap shorter than i bits.
  sl_RegDesc empty{};
  empty.layout.elementCount = 4;
  empty.layout.layoutOffset = 8;
  sl_RegDesc shortMap{};
  shortMap.layout.size = 128;
  shortMap.layout.elementCount = 32;
  shortMap.layout.usedElements = short1;
  // The bitmap length bounds the count, not the element number. Offset 80 is element 20, but only
  // 8 bits exist, so 8 used elements of 4 bytes are counted.
  shortMap.layout.bitmapLength = 1;

  struct {
    const char* what;
    const sl_RegDesc* d;
    uint32_t offset, expected;
  } const cases[] = {
      {"f[6]: two used in front", &f, 24, 2 * 4 + 32},
      {"f[1]: none used in front", &f, 4, 32},
      {"f[0]: bitmap not consulted", &f, 0, 32},
      {"f[7] + 2", &f, 30, 3 * 4 + 32 + 2},
      {"s.b[3]", &s, 16 + 12, 4 + 80},
      {"s.b[1]", &s, 16 + 4, 80},
      {"s.a.y", &s, 4, 4 + 64},
      {"past the last member", &s, 32, 0},
      {"second instance + 8", &block, 40, 32 + 8 + 16},
      {"element size 0", &empty, 12, 12 + 8},
      {"bitmap of 8 bits, element 20", &shortMap, 80, 8 * 4},
      {"no descriptor", nullptr, 4, 0},
  };
  for (auto& c : cases) EXPECT_EQ(GetCompactedOffset(c.d, c.offset), c.expected) << c.what;
}

// A reset detaches the results of a link but leaves the token blocks allocated;
// ReleaseShaderExecutable is the call that frees them and zeroes the length.
TEST_F(LinkLookupTest, ResetProgramLinkClearsTheResultAndKeepsTheTokenBlocks) {
  ProgramObject* p = CreateProgramObject();
  ASSERT_NE(p, nullptr);
  p->linked = 1;
  p->statusWord = 5;
  ShaderExecutable* executables[] = {&p->vertexExecutable, &p->geometryExecutable,
                                     &p->fragmentExecutable};
  uint32_t stage = kExecutableStageVertex;
  for (ShaderExecutable* e : executables) {
    e->stage = stage++;
    e->length = 2;
    // Eight bytes hold the two 32-bit tokens that `length` announces.
    e->tokens = static_cast<uint32_t*>(compiler_xalloc(8));
  }
  p->bindingTables = static_cast<ProgramBindingTables*>(calloc(1, sizeof(ProgramBindingTables)));
  // The reset value of this flag is 1, so it starts at 0 here to make the change visible.
  s->codegen.primitiveIdPassed = 0;

  ResetProgramLink(p);
  EXPECT_EQ(p->linked, 0);
  EXPECT_EQ(p->statusWord, 0);
  EXPECT_EQ(p->bindingTables, nullptr);
  EXPECT_EQ(s->codegen.primitiveIdPassed, 1u);
  for (ShaderExecutable* e : executables) {
    EXPECT_EQ(e->stage, kExecutableStageNone);
    EXPECT_NE(e->tokens, nullptr);
  }
  ReleaseShaderExecutable(&p->vertexExecutable);
  EXPECT_EQ(p->vertexExecutable.tokens, nullptr);
  EXPECT_EQ(p->vertexExecutable.length, 0u);
  // A null vector of fragment inputs passes the check, as there is nothing to verify.
  EXPECT_TRUE(VerifyFragmentInputs(p, nullptr));
  FreeProgramObject(p);  // frees the two blocks left
}

// The test first puts a non-initial value into each piece of state it later checks, then releases
// once. A field that already had its initial value would pass even if the release skipped it.
TEST_F(LinkLookupTest, ReleaseLinkStateLeavesNothingOfALinkBehind) {
  uint32_t firstLink = FirstVaryingRegister(2, kShaderKindVertex);
  // A fragment shader that reads gl_PointCoord moves the user varyings.
  BlobType pc = leaf("gl_PointCoord", 9, 8, kUseFully);
  rtl_unit_dump* u = blob(4, {BlobSymbol{kStorageInput, 0, "", false, pc}});
  ASSERT_TRUE(ResolveID(vec(kPsInputs), u, symbolOf(u, 0), 4));
  // Resolving the gl_PointCoord input alone moves the first user varying up by one register. The
  // last check of this test expects that shift to be undone.
  ASSERT_EQ(FirstVaryingRegister(2, kShaderKindVertex), firstLink + 1);

  for (int v = 0; v < kMappedVectors; ++v)
    ASSERT_TRUE(link_vector_push(&s->link.mappedVectors[v], descriptor("m"), "VEC", "test"));
  s->link.usage.usageIndex[2] = 3;
  s->link.usage.colourSlotMask = 0x5;
  s->link.nextFunctionId = 7;
  ASSERT_TRUE(link_vector_push(&s->codegen.functions, descriptor("f"), "VEC", "test"));
  s->codegen.pool.words = static_cast<uint32_t*>(gc_alloc_cleared_object(16));
  s->codegen.pool.count = 2;
  s->codegen.pool.capacity = 4;
  ASSERT_TRUE(AddConstantHole(3, 20, 12));
  s->link.alloc.tempCursor = 48;
  // Gives the body a token buffer, so that the null check after the release means something.
  ms_reserve(&s->codegen.body, 16);
  testing::internal::CaptureStderr();
  link_fault("test", "a fault of this link");
  // Ends the capture and drops the text; the fault flag that link_fault raised stays set for the
  // release to clear.
  testing::internal::GetCapturedStderr();

  ReleaseLinkState();
  for (vec_heap_ptr* v : s->link.regDescVectors) EXPECT_EQ(v, nullptr);
  for (vec_heap_ptr* v : s->link.mappedVectors) EXPECT_EQ(v, nullptr);
  EXPECT_EQ(s->link.usage.usageIndex[2], 0u);
  EXPECT_EQ(s->link.usage.colourSlotMask, 0u);
  // Function ids restart at 1, not 0.
  EXPECT_EQ(s->link.nextFunctionId, 1u);
  EXPECT_FALSE(link_faulted());
  EXPECT_EQ(s->codegen.functions, nullptr);
  EXPECT_EQ(s->codegen.pool.words, nullptr);
  EXPECT_EQ(s->codegen.pool.count, 0u);
  EXPECT_EQ(s->codegen.body.tokens, nullptr);
  for (sl_ConstantHole* h : s->link.layouts.constantHoles) EXPECT_EQ(h, nullptr);
  EXPECT_EQ(s->link.alloc.tempCursor, 0u);
  EXPECT_EQ(s->fe.gc.groups, nullptr) << "the collected heap is released";
  EXPECT_EQ(FirstVaryingRegister(2, kShaderKindVertex), firstLink);
  gc_init();  // for the fixture's teardown
}

// Whole links on one thread: what one link leaves must not reach the next.
class LinkReleaseTest : public qmtest::LinkStateTest {
 protected:
  void TearDown() override {
    for (ProgramObject* p : programs_) {
      // The fixture owns the blob bytes, so the shaders must let go of them before
      // FreeProgramObject, or the program would release memory that is not its own. A stage
      // without shaders may have a null list.
      for (ShaderObject** list : {p->vertexShaders, p->fragmentShaders})
        for (int32_t i = 0; list && i < 4; ++i)
          if (list[i]) list[i]->unitDump = nullptr;  // the fixture's blobs
      FreeProgramObject(p);
    }
    LinkStateTest::TearDown();
  }
  ProgramObject* program(const std::vector<BlobSymbol>& vertex,
                         const std::vector<BlobSymbol>& fragment) {
    ProgramObject* p = CreateProgramObject();
    EXPECT_NE(p, nullptr);
    // Recorded before any shader is attached, so TearDown frees the program even if a later
    // expectation fails.
    programs_.push_back(p);
    p->configuration[kOglConfigMaxAttribs] = 16;
    p->configuration[kOglConfigFragOutputs] = 8;
    for (int k = 0; k < 3; ++k) p->configuration[kOglConfigUniformBlocks + k] = 12;
    struct {
      int32_t kind;
      uint32_t shaderKind;
      const std::vector<BlobSymbol>& symbols;
    } const stages[] = {{kStageKindVertex, kShaderKindVertex, vertex},
                        {kStageKindFragment, kShaderKindFragment, fragment}};
    for (auto& st : stages) {
      ShaderObject* sh = CreateShaderObject(st.kind, 1);
      sh->compiled = 1;
      sh->unitDump = blob(st.shaderKind, st.symbols, true);
      EXPECT_TRUE(AttachShaderObject(p, sh));
      // Drops the creator's reference; the shader lives on because the program holds it after
      // attaching.
      ReleaseShaderObject(sh);
    }
    return p;
  }
  // Returns a copy of the vertex tokens, because a later link of the same program may replace the
  // executable's block. Without tokens the result is empty.
  std::vector<uint32_t> link(ProgramObject* p) {
    testing::internal::CaptureStderr();
    uint8_t linked = LinkProgramObject(p, &tables_);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linked, 1) << report;
    const ShaderExecutable& e = p->vertexExecutable;
    return e.tokens ? std::vector<uint32_t>(e.tokens, e.tokens + e.length)
                    : std::vector<uint32_t>{};
  }

 private:
  std::vector<ProgramObject*> programs_;
  ProgramBindingTables tables_{};  // shares the program's rows
};

// The plain program is linked before and after one that reads gl_PointCoord. Equal token streams
// show that the link in between left nothing that changes register placement.
TEST_F(LinkReleaseTest, ALinkReadingThePointCoordinateDoesNotMoveTheNextLinksVaryings) {
  BlobSymbol out{kStorageOutput, 5, "", false, leaf("v", 11, 16, kUseFully)};
  BlobSymbol in{kStorageInput, 5, "", false, leaf("v", 11, 16, kUseFully)};
  BlobSymbol position{kStorageOutput, 0, "", false, leaf("gl_Position", 11, 16, kUseFully)};
  BlobSymbol pointCoord{kStorageInput, 0, "", false, leaf("gl_PointCoord", 9, 8, kUseFully)};
  ProgramObject* plain = program({position, out}, {in});
  ProgramObject* sprite = program({position, out}, {in, pointCoord});
  std::vector<uint32_t> first = link(plain);
  // Two empty streams would compare equal, so the first link must have produced tokens for the
  // final check to prove anything.
  ASSERT_FALSE(first.empty());
  // This is the control: if the point coordinate changed nothing in the vertex tokens, the last
  // comparison could not detect a leftover shift.
  EXPECT_NE(link(sprite), first) << "the point coordinate moves the user varyings";
  EXPECT_EQ(link(plain), first);
}

TEST_F(LinkReleaseTest, ALinkFailingAtItsFirstCheckStillReleasesTheLinkState) {
  // Only the address is used, as a non-null entry for the vectors; nothing in the test reads
  // through it.
  static int marker;
  ASSERT_TRUE(link_vector_push(vec(kVsOthers), &marker, "VEC", "test"));
  ASSERT_TRUE(link_vector_push(&s->link.mappedVectors[kMapPsUniforms], &marker, "VEC", "test"));
  s->link.nextFunctionId = 9;
  s->link.usage.usageIndex[0] = 2;
  s->link.usage.pointCoordRead[kShaderKindFragment] = 1;
  // Makes the collected heap non-empty, so the later check that it has no groups depends on the
  // release.
  ASSERT_NE(gc_alloc_cleared_object(32), nullptr);
  ProgramObject* empty = CreateProgramObject();
  ASSERT_NE(empty, nullptr);
  ProgramBindingTables tables{};
  // A program without shaders stops the link with result 0 and status 6. The state dirtied above
  // must still be reset, so the release cannot depend on the link succeeding.
  EXPECT_EQ(LinkProgramObject(empty, &tables), 0);
  EXPECT_EQ(empty->statusWord, 6) << "no shader at all";
  for (vec_heap_ptr* v : s->link.regDescVectors) EXPECT_EQ(v, nullptr);
  for (vec_heap_ptr* v : s->link.mappedVectors) EXPECT_EQ(v, nullptr);
  EXPECT_EQ(s->link.nextFunctionId, 1u);
  EXPECT_EQ(s->link.usage.usageIndex[0], 0u);
  EXPECT_EQ(s->link.usage.pointCoordRead[kShaderKindFragment], 0);
  EXPECT_EQ(s->fe.gc.groups, nullptr);
  FreeProgramObject(empty);
}

}  // namespace
