// ARB program objects on the hardware side: the state bindings built from
// hand-made parameter records, the input map and attribute mask, the
// summaries a load leaves in the GL object, out-of-range records and counts,
// and, in a real context, the default programs and the device-table slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "current_context.h"
#include "device/ffx_arb.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/ffx_state_items.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/program_arb.h"

namespace {

// One parameter record of the assembler, laid out as 24 bytes.
struct Record {
  // Tells where the binding lands: the walk gives the first bound item this constant slot and the
  // following items of a range the slots after it.
  uint16_t slot;
  // These four are not stored separately: write() packs them into one 32-bit word, so cls must fit
  // 4 bits, and kind and q1 8 bits each, or they spill into the next field.
  uint32_t cls, kind, q1, q2;
  // The defaults matter, because the helpers below set only the fields their kind of binding uses.
  // An indexForm of 2 goes with the range first..last, while state records keep 0 and put their
  // number in index.
  uint8_t indexForm = 0, index = 0, first = 0, last = 0, matrix = 0;
  uint8_t rowForm = 0, row = 0, firstRow = 0, lastRow = 0;
};

void write(const Record& r, uint8_t* out) {
  // Bytes 2, 3, 12 and 14 to 19 carry no field here, so clearing the record first keeps them zero
  // whatever the buffer held before.
  std::memset(out, 0, kArbParameterRecordBytes);
  // For example, an untransformed modelview row has cls 2, kind 14, q1 17 and q2 10, which gives
  // 0x2 | 0xE0 | 0x11000 | 0xA00000 = 0xA110E2.
  const uint32_t code = r.cls | r.kind << 4 | r.q1 << 12 | r.q2 << 20;
  std::memcpy(out, &r.slot, 2);
  std::memcpy(out + 4, &code, 4);
  out[8] = r.indexForm;
  out[9] = r.index;
  out[10] = r.first;
  out[11] = r.last;
  out[13] = r.matrix;
  out[20] = r.rowForm;
  out[21] = r.row;
  out[22] = r.firstRow;
  out[23] = r.lastRow;
}

// A single element is written as a range too: env(0, 1, 1) binds only program.env[1], to slot 0.
Record env(uint16_t slot, uint8_t a, uint8_t b) { return {slot, 1, 5, 0, 0, 2, 0, a, b}; }
// state.matrix.<which>[m].<modifier>.row[first..last]; q1 17 modelview ...
// 22 program, modifier 10 none ... 13 inverse transpose.
Record matrix(uint16_t slot, uint32_t which, uint8_t m, uint32_t modifier, uint8_t first,
              uint8_t last) {
  // One row uses row form 1 and several use form 2. The row and the range are both filled in
  // either case, so the record is consistent whichever of them the walk reads.
  Record r{slot, 2, 14, which, modifier};
  r.matrix = m;
  r.rowForm = first == last ? 1 : 2;
  r.row = first;
  r.firstRow = first;
  r.lastRow = last;
  return r;
}
// The number is a light, texture unit or clip plane. Kinds that have none, such as fog or point
// size, pass 0.
Record stateRecord(uint16_t slot, uint32_t kind, uint32_t q1, uint32_t q2, uint8_t number) {
  Record r{slot, 2, kind, q1, q2};
  r.index = number;
  return r;
}

// The import signatures carry a leading context argument, ignored here. All three go to the C
// heap, so buffers that request() gets from calloc can be released through the free import.
void* testMalloc(void*, size_t n) { return std::malloc(n); }
void* testCalloc(void*, size_t c, size_t n) { return std::calloc(c, n); }
void testFree(void*, void* p) { std::free(p); }

// A GL context with allocation imports only, and one program object with
// its hardware record.
class ArbRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context is zeroed, so apart from the three imports set below every callback is null.
    // Code under test that reached for another one would crash here instead of passing unnoticed.
    gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
    ASSERT_NE(gc, nullptr);
    gc->imports.malloc = testMalloc;
    gc->imports.calloc = testCalloc;
    gc->imports.free = testFree;
  }
  void TearDown() override {
    for (GLProgramARB* o : objects) {
      // The call receives the address of a field inside the object, so the object is freed after
      // it. The context goes last because the free import is reached through it.
      __glQ7ExcDeleteProgramARB(gc, &o->hwProgram);
      std::free(o);
    }
    std::free(gc);
  }
  FfArbProgram* program(uint32_t target) {
    auto* o = static_cast<GLProgramARB*>(std::calloc(1, sizeof(GLProgramARB)));
    o->target = target;
    // The object is listed before its hardware record is created, so TearDown releases it even if
    // a test stops early. It also makes object() return this one.
    objects.push_back(o);
    __glQ7ExcCreateProgramARB(gc, o);
    return o->hwProgram;
  }
  // Returns the object of the latest program() call, so a test that creates a second program can
  // no longer reach the first through it.
  GLProgramARB* object() { return objects.back(); }

  // An assembler request with the load's buffers, filled as the assembler
  // would: the records and declarations given, no token program.
  ArbAssemblyRequest request(FfArbProgram* p, const std::vector<Record>& records,
                            const std::vector<uint32_t>& inputs, int32_t errorCode) {
    ArbAssemblyRequest r = {};
    // The request points at the program record's own text buffer, so text written to p->errorText
    // after this call is also what the request carries.
    r.errorText = p->errorText;
    r.errorTextBytes = kFfArbErrorTextBytes;
    r.errorCode = errorCode;
    r.errorPosition = errorCode < 0 ? -1 : 0;
    // The tables are allocated at full size whatever the number of records, and from the C heap,
    // because the program record takes them over and later frees them through the import. Tests
    // therefore never free them.
    r.parameterRecords = static_cast<uint8_t*>(std::calloc(kArbMaxParameterRecords, 24));
    r.inputDeclarations = static_cast<uint32_t*>(std::calloc(kArbMaxInputDeclarations, 4));
    for (size_t i = 0; i < records.size(); ++i) write(records[i], r.parameterRecords + 24 * i);
    r.parameterCount = uint32_t(records.size());
    for (size_t i = 0; i < inputs.size(); ++i) r.inputDeclarations[i] = inputs[i];
    r.inputCount = uint32_t(inputs.size());
    // Target 1 is a fragment program and gets the sampler table; a vertex program gets the texture
    // coordinate masks. The other pointer stays null, as does the token pointer.
    if (p->target == 1)
      r.samplerTargets = static_cast<uint8_t*>(std::calloc(kArbSamplerEntries, 4));
    else
      r.texCoordOutputs = static_cast<uint32_t*>(std::calloc(kArbTexCoordOutputs, 4));
    return r;
  }
  // Takes a failed assembly (code 3) of these records: the bindings are built
  // all the same.
  FfStateBindings& walk(const std::vector<Record>& records) {
    // Each walk uses a new program, so flags and slots from an earlier case cannot show up in a
    // later one. The returned reference stays valid until TearDown deletes the record.
    FfArbProgram* p = program(0);
    ArbAssemblyRequest r = request(p, records, {}, 3);
    // The slot table has to start at -1, since 0 is a real constant slot and boundItems() counts
    // everything other than -1 as bound.
    __glQ7ExcResetStateBindings(&p->bindings);
    __glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 3);
    return p->bindings;
  }
  // Items come out in ascending order, not in the order of the records, so expected lists have to
  // be written in ascending order.
  static std::vector<uint32_t> boundItems(const FfStateBindings& b) {
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < kFfStateItems; ++i)
      if (b.slot[i] != -1) items.push_back(i);
    return items;
  }

  GLContext* gc = nullptr;
  std::vector<GLProgramARB*> objects;
};

TEST_F(ArbRecords, TheWalkBindsEachKindToItsItemsAndFlagWords) {
  struct Case {
    const char* what;
    Record record;
    std::vector<uint32_t> items;  // bound items, slots from the record's slot on
    std::function<void(const FfStateBindings&)> flags;
  };
  // Matrix items are a base plus 16 per matrix, 4 per modifier and 1 per row. Texture matrix 1,
  // inverse transpose, row 2 is 1040 + 16 + 12 + 2 = 1070; program matrix 9, transposed, row 0 is
  // 1184 + 144 + 8 = 1336.
  const Case cases[] = {
      {"program.env[2..5]", env(10, 2, 5), {2, 3, 4, 5},
       [](const FfStateBindings& b) {
         // One bit per env parameter: 2 to 5 give 0x4 + 0x8 + 0x10 + 0x20 = 0x3C. Env parameters
         // are not GL state, so usesState stays 0.
         EXPECT_EQ(b.envUsed[0], 0x3Cu);
         EXPECT_EQ(b.usesState, 0);
       }},
      {"state.matrix.texture[1].invtrans.row[2]", matrix(7, 20, 1, 13, 2, 2), {1070},
       [](const FfStateBindings& b) {
         // Each matrix has a nibble with one bit per modifier: 1 none, 2 inverse, 4 transpose, 8
         // inverse transpose. Matrix 1 takes the second nibble, hence the shift by 4.
         EXPECT_EQ(b.textureMatrixWord, 0x8u << 4);
         EXPECT_EQ(b.usesState, 1);
       }},
      {"state.matrix.program[9].transpose.row[0..1]", matrix(20, 22, 9, 12, 0, 1), {1336, 1337},
       [](const FfStateBindings& b) { EXPECT_EQ(b.programMatrixWords[1], 0x4u << 4); }},
      {"state.matrix.projection.inverse.row[3]", matrix(3, 18, 0, 11, 3, 3), {1008 + 4 + 3},
       [](const FfStateBindings& b) { EXPECT_EQ(b.matrixWord, 0x2u << 16); }},
      {"state.light[3].half", stateRecord(4, 8, 13, 0, 3), {522 + 21 + 6},
       [](const FfStateBindings& b) {
         // A light has 7 items and the half vector is the one at offset 6. Its bit, 1 << 6, goes
         // to the product word while the light word stays clear.
         EXPECT_EQ(b.productWords[3], 0x40u);
         EXPECT_EQ(b.lightWords[3], 0u);
         // The count is the highest light number plus one, not the number of lights used: light 3
         // alone gives 4.
         EXPECT_EQ(b.lightCount, 4u);
         EXPECT_EQ(b.lightMask, 0x8u);
       }},
      {"state.light[1].attenuation", stateRecord(4, 8, 11, 0, 1), {522 + 7 + 4},
       [](const FfStateBindings& b) { EXPECT_EQ(b.lightWords[1], 0x2e0u); }},
      {"state.lightprod[2].back.specular", stateRecord(1, 10, 9, 5, 2), {749 + 12 + 5},
       [](const FfStateBindings& b) {
         EXPECT_EQ(b.productWords[2], 0x20u);
         EXPECT_EQ(b.lightCount, 3u);
         // A light product raises the count but does not set the light's bit in the mask, unlike a
         // direct light binding.
         EXPECT_EQ(b.lightMask, 0u);
       }},
      {"state.material.back.shininess", stateRecord(2, 7, 9, 7, 0), {521},
       [](const FfStateBindings& b) { EXPECT_EQ(b.materialWord, 0x8000u); }},
      {"state.lightmodel.front.scenecolor", stateRecord(2, 9, 8, 9, 0), {747},
       [](const FfStateBindings& b) { EXPECT_EQ(b.lightModelWord, 0x1u); }},
      {"state.texgen[2].object.r", stateRecord(9, 15, 24, 16, 2), {1440 + 16 + 4 + 2},
       [](const FfStateBindings& b) {
         // There are 8 texgen items per unit, so unit 2 starts at 1440 + 16. Object planes begin
         // at offset 4 and r is the third of them.
         EXPECT_EQ(b.unitWords[2], 0x800u);
         EXPECT_EQ(b.unitCount, 3u);
         EXPECT_EQ(b.unitMask, 0x4u);
       }},
      {"state.texenv[5].color", stateRecord(0, 11, 14, 0, 5), {946},
       [](const FfStateBindings& b) { EXPECT_EQ(b.unitWords[5], 0x4000u); }},
      {"state.fog.params", stateRecord(5, 12, 15, 0, 0), {990},
       [](const FfStateBindings& b) {
         EXPECT_EQ(b.lightModelWord, 0x4u);
         EXPECT_EQ(b.usesFogPointDepth, 1);
         // Fog has a flag of its own, so a state record of class 2 does not by itself set
         // usesState.
         EXPECT_EQ(b.usesState, 0);
       }},
      {"state.point.size", stateRecord(5, 17, 26, 0, 0), {1510},
       [](const FfStateBindings& b) { EXPECT_EQ(b.miscWord, 0xe800000u); }},
      {"state.clip[4].plane", stateRecord(6, 16, 25, 0, 4), {1508},
       [](const FfStateBindings& b) { EXPECT_EQ(b.clipWord, 0x10u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FfStateBindings& b = walk({c.record});
    // Comparing the whole list, not just the expected items, also shows that the record bound
    // nothing else.
    EXPECT_EQ(boundItems(b), c.items);
    // A range fills consecutive slots: env[2..5] from slot 10 puts items 2, 3, 4 and 5 in slots
    // 10, 11, 12 and 13.
    for (size_t i = 0; i < c.items.size(); ++i)
      EXPECT_EQ(b.slot[c.items[i]], int32_t(c.record.slot + i));
    c.flags(b);
  }
}

TEST_F(ArbRecords, TheWalkEndsAtTheFirstUnrecognisedBinding) {
  // The second record pairs the fog kind with the qualifier used for point size, which matches no
  // binding. The third is a valid clip plane and is there only to show that it is not reached.
  const FfStateBindings& b = walk({env(0, 1, 1), stateRecord(1, 12, 26, 0, 0),  // fog.size
                                   stateRecord(2, 16, 25, 0, 0)});
  EXPECT_EQ(boundItems(b), std::vector<uint32_t>{1});
  // Clip plane 0 would have set bit 0 here had the walk gone on.
  EXPECT_EQ(b.clipWord, 0u);
  EXPECT_EQ(b.miscWord, 0u);
}

// Records whose item, flag nibble, number or slot lies outside the tables are
// left unbound; nothing is written outside the slot table or the flag words,
// and the walk goes on with the next record.
TEST_F(ArbRecords, OutOfRangeBindingsStayUnbound) {
  const FfStateBindings& b = walk({
      matrix(0, 17, 8, 10, 0, 0),    // modelview[8]: nibble 8 leaves the word
      matrix(1, 17, 255, 13, 0, 3),  // modelview[255]
      matrix(2, 21, 22, 10, 0, 0),   // palette[22]: item 1520
      matrix(3, 21, 255, 12, 0, 3),  // palette[255]
      matrix(4, 20, 8, 10, 0, 0),    // texture[8]
      matrix(5, 22, 16, 10, 0, 0),   // program[16]
      matrix(6, 18, 0, 10, 2, 9),    // projection rows past 3
      stateRecord(7, 8, 3, 0, 40),   // light[40].ambient
      stateRecord(8, 16, 25, 0, 6),  // clip[6]
      env(300, 0, 0),                // slot outside the constant file
      env(254, 10, 12),              // a range running out of the file
      matrix(9, 17, 7, 13, 3, 3),    // modelview[7].invtrans.row[3]: fits
      matrix(10, 21, 21, 10, 1, 1),  // palette[21].row[1]: fits
  });
  // Of the projection rows 2..9 only 2 and 3 exist, so a range is cut at the matrix's end instead
  // of being dropped whole.
  EXPECT_EQ(boundItems(b), (std::vector<uint32_t>{10, 11, 1008 + 2, 1008 + 3, 992 + 112 + 15,
                                                  1168 + 336 + 1}));
  // env[10..12] starts at slot 254, so elements 10 and 11 take the last two slots. Element 12
  // would need slot 256 and stays unbound.
  EXPECT_EQ(b.slot[10], 254);
  EXPECT_EQ(b.slot[11], 255);
  // The three nibbles come from modelview[7] inverse transpose (8 << 28), palette[21] and the
  // projection matrix. The transposed palette[255] has left no 0x4 in the palette's nibble.
  EXPECT_EQ(b.matrixWord, 0x80000000u | 0x1u << 24 | 0x1u << 16);
  EXPECT_EQ(b.textureMatrixWord, 0u);
  EXPECT_EQ(b.programMatrixWords[0] | b.programMatrixWords[1], 0u);
  // light[40] must not raise the count either, or it would become 41 with no such light in the
  // tables.
  EXPECT_EQ(b.lightCount, 0u);
  EXPECT_EQ(b.clipWord, 0u);
  // Bits 10 and 11 only: an element that gets no slot is not marked as used, which covers env[12]
  // as well as the env[0] aimed at slot 300.
  EXPECT_EQ(b.envUsed[0], 0xC00u);
}

TEST_F(ArbRecords, TheInputMapAndMaskFollowTheDeclarations) {
  // Usage sits in the low half of the word and index in the high half: texcoord 7 is 5 | 7 << 16 =
  // 0x70005.
  auto decl = [](uint32_t usage, uint32_t index) { return usage | index << 16; };
  FfArbProgram* p = program(0);
  ArbAssemblyRequest r = request(p,
                                {},
                                {
                                    decl(0, 0),    // 0: position -> slot 0
                                    decl(5, 7),    // 1: texcoord 7 -> slot 15
                                    decl(5, 30),   // 2: slot 38: outside the map
                                    decl(10, 200), // 3: its bit leaves the mask
                                    decl(18, 9),   // 4: private: bit 31, no slot
                                    decl(18, 10),  // 5: bit leaves the mask
                                    decl(2, 0),    // 6: blend indices -> slot 16
                                    decl(6, 0),    // 7: tangent, same slot: wins
                                    decl(30, 0),   // 8: no such usage
                                    decl(4, 0),    // 9: no slot, no bit
                                },
                                3);
  __glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 3);
  // The map runs from input slot to declaration number, with -1 for a slot nobody declares. It is
  // not indexed by declaration.
  int32_t expected[kFfInputMapEntries];
  for (int32_t& e : expected) e = -1;
  expected[0] = 0;
  expected[15] = 1;
  // Declarations 6 and 7 both lead to slot 16, and the later one replaces the earlier.
  expected[16] = 7;
  EXPECT_EQ(std::memcmp(p->inputMap, expected, sizeof expected), 0);
  // Together 0x80018001. Texcoord 7 is bit 8 + 7 = 15. For usage 18 index 9 lands on bit 31, so
  // index 10 would be bit 32 and adds nothing.
  EXPECT_EQ(object()->attributeMask, 0x1u | 0x100u << 7 | 0x80000000u | 0x10000u);
}

TEST_F(ArbRecords, VertexLoadsGiveTheTexCoordCodeWord) {
  struct Case {
    const char* what;
    // One component mask per texture coordinate, with x as bit 0 and w as bit 3.
    uint32_t masks[8];
    // Three bits per texture coordinate, with coordinate 0 lowest. The value is the number of
    // components written, and 2 when none are: all eight unwritten is octal 22222222 = 0x492492.
    // Writing xyz of coordinate 1 turns its field into 3, giving 0x49249a, and yw gives 2, the
    // same as unwritten.
    uint32_t word;
  };
  const Case cases[] = {
      {"nothing written", {}, 0x492492},
      {"result.texcoord[1].xyz", {0, 0x7}, 0x49249a},
      {"result.texcoord[0] whole", {0xF}, 0x492494},
      {"texcoord[7].x and texcoord[2].yw", {0, 0, 0xA, 0, 0, 0, 0, 0x1}, 0x292492},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FfArbProgram* p = program(0);
    ArbAssemblyRequest r = request(p, {}, {}, 3);
    std::memcpy(r.texCoordOutputs, c.masks, sizeof c.masks);
    r.texCoordOutputCount = 8;
    __glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 3);
    EXPECT_EQ(object()->texCoordCodeWord, c.word);
  }
}

TEST_F(ArbRecords, FragmentLoadsGiveTheSamplerTargetCodes) {
  FfArbProgram* p = program(1);
  // Prefilled with 7, the result expected for the unknown codes 9 and 200. No other expected value
  // is 7, so those entries pass only if the load really writes them.
  for (uint32_t& t : object()->samplerTargets) t = 7;
  ArbAssemblyRequest r = request(p, {}, {}, 3);
  const uint8_t codes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 0, 0, 0, 0, 3};
  // Each sampler entry is four bytes with the code in the first; the other three stay zero from
  // the allocation.
  for (uint32_t i = 0; i < 16; ++i) r.samplerTargets[4 * i] = codes[i];
  r.samplerCount = 16;
  __glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 3);
  // Codes 0 to 5 pass through unchanged, while 6, 7 and 8 fold onto 1, 2 and 5.
  const uint32_t expected[16] = {0, 1, 2, 3, 4, 5, 1, 2, 5, 7, 7, 0, 0, 0, 0, 3};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(object()->samplerTargets[i], expected[i]) << i;
}

TEST_F(ArbRecords, LimitErrorsClearTheUnderNativeLimitsFlag) {
  const struct {
    // Codes 14, 15 and 19 report too many constants, temporaries and address registers, which are
    // native limits. Code 16, an assembler pool that cannot grow, and code 3, an undefined
    // identifier, say nothing about limits and leave the flag at 1.
    int32_t code;
    uint32_t underLimits;
  } cases[] = {{15, 0}, {14, 0}, {19, 0}, {3, 1}, {16, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    FfArbProgram* p = program(0);
    ArbAssemblyRequest r = request(p, {env(0, 1, 1)}, {}, c.code);
    // Stands in for the message the assembler would write. The load has to make it visible through
    // the GL object's errorString, checked below.
    std::strcpy(p->errorText, "too many instructions");
    EXPECT_EQ(__glQ7ExcTakeAssemblyARB(gc, p, object(), &r, c.code), 0u);
    EXPECT_EQ(p->errorCode, c.code);
    EXPECT_EQ(object()->underNativeLimits, c.underLimits);
    EXPECT_STREQ(object()->errorString, "too many instructions");
    EXPECT_EQ(object()->errorPosition, 0);
    EXPECT_EQ(p->bindings.slot[1], 0);  // the walk ran as far as the records go
  }
}

// Counts beyond their buffers fail the load and nothing of that buffer is read.
TEST_F(ArbRecords, CountsBeyondTheirBuffersFailTheLoad) {
  FfArbProgram* p = program(0);
  // The request itself reports success, with error code -1, and 0 is passed as the assembler's
  // result. The failure below can therefore come only from the counts.
  ArbAssemblyRequest r = request(p, {env(0, 1, 1)}, {0}, -1);
  r.parameterCount = kArbMaxParameterRecords + 1;  // the table holds 320
  r.inputCount = 33;
  // There are eight texture coordinate masks, so 9 is the smallest count that runs past them.
  r.texCoordOutputCount = 9;
  EXPECT_EQ(__glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 0), 0u);
  EXPECT_EQ(p->parameterCount, 0u);
  EXPECT_EQ(p->inputCount, 0u);
  EXPECT_EQ(p->texCoordOutputCount, 0u);
  // The first record is a valid env binding, so an empty list shows that the table was skipped
  // entirely and not read up to its limit.
  EXPECT_TRUE(boundItems(p->bindings).empty());
  EXPECT_EQ(p->inputMap[0], -1);
}

TEST_F(ArbRecords, FreeingTheCodeTwiceIsSafe) {
  FfArbProgram* p = program(1);
  ArbAssemblyRequest r = request(p, {env(0, 1, 1)}, {0}, 3);
  __glQ7ExcTakeAssemblyARB(gc, p, object(), &r, 3);
  // Even a failed assembly hands its buffers to the program record. Without this check the null
  // tests below could pass with nothing ever having been attached.
  ASSERT_NE(p->parameterRecords, nullptr);
  __glQ7ExcFreeProgramCodeARB(gc, p);
  EXPECT_EQ(p->parameterRecords, nullptr);
  EXPECT_EQ(p->inputDeclarations, nullptr);
  EXPECT_EQ(p->samplerTargets, nullptr);
  EXPECT_EQ(p->tokens, nullptr);
  __glQ7ExcFreeProgramCodeARB(gc, p);  // under ASan a second free would be reported
  EXPECT_EQ(p->parameterCount, 0u);
}

// ---- in a real context ----------------------------------------------------------------

class ArbContext : public qmtest::CurrentContextTest {
 protected:
  void TearDown() override {
    for (GLProgramARB* o : objects) {
      // Deletion goes through the device table and needs the context, so it comes before the base
      // class tears that down. Programs a test has already deleted arrive here with a null record,
      // which the call has to accept.
      __glDeviceCall<kDevDeleteProgramARB>(gc_, &o->hwProgram);
      EXPECT_EQ(o->hwProgram, nullptr);
      std::free(o->string);
      std::free(o);
    }
    CurrentContextTest::TearDown();
  }
  GLProgramARB* make(uint32_t target) {
    auto* o = static_cast<GLProgramARB*>(std::calloc(1, sizeof(GLProgramARB)));
    o->target = target;
    // Names start at 1 because 0 belongs to the default programs.
    o->name = uint32_t(objects.size() + 1);
    objects.push_back(o);
    __glDeviceCall<kDevCreateProgramARB>(gc_, o);
    return o;
  }
  uint32_t load(GLProgramARB* o, const std::string& text) {
    std::free(o->string);
    // The copy has no terminating zero, so the loader must go by stringLength. For the shortest
    // vertex program that is 15 bytes.
    o->string = static_cast<char*>(std::malloc(text.size()));
    std::memcpy(o->string, text.data(), text.size());
    o->stringLength = uint32_t(text.size());
    const uint32_t ok = __glDeviceCall<kDevProgramStringARB>(gc_, o);
    // The flag is set after the call and whatever its result, so during a first load the driver
    // still sees an object without a string.
    o->status |= kGLProgramARBHasString;
    return ok;
  }
  std::vector<GLProgramARB*> objects;
};

TEST_F(ArbContext, ContextCreationGivesTheDefaultsTheirRecords) {
  const GLProgramARBState& s = gc_->programsARB;
  EXPECT_EQ(s.errorPosition, -1);
  for (uint32_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    // The defaults are embedded in the context state, and the binding points at them directly when
    // no program has been bound.
    EXPECT_EQ(s.bound[t], &s.defaults[t]);
    EXPECT_EQ(s.defaults[t].target, t);
    EXPECT_EQ(s.defaults[t].name, 0u);
    ASSERT_NE(s.defaults[t].hwProgram, nullptr);
    EXPECT_EQ(s.defaults[t].hwProgram->target, t);
    EXPECT_EQ(s.defaults[t].hwProgram->shader, nullptr);
    EXPECT_EQ(s.defaults[t].hwProgram->bindings.slot[0], -1);
    EXPECT_EQ(s.defaults[t].hwProgram->inputMap[0], -1);
  }
}

// Loaded defaults keep outputs and shaders until the context goes; a leak
// there shows under the sanitizers.
TEST_F(ArbContext, LoadedDefaultsGoWithTheContext) {
  const char* texts[2] = {"!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n"};
  for (uint32_t t = 0; t < 2; ++t) {
    GLProgramARB& d = gc_->programsARB.defaults[t];
    ASSERT_EQ(load(&d, texts[t]), 1u);
    EXPECT_NE(d.hwProgram->shader, nullptr);
    // The default objects are not in the fixture's list, so their text is freed here. The pointer
    // is cleared so that context teardown finds no stale one, while the hardware record and shader
    // are left for teardown to release.
    std::free(d.string);
    d.string = nullptr;
  }
}

TEST_F(ArbContext, SlotsLoadCompileReloadAndDelete) {
  const struct {
    uint32_t target;
    const char* good;
    uint32_t version;
  } cases[] = {{0, "!!ARBvp1.0\nEND\n", 0xFFFE0200}, {1, "!!ARBfp1.0\nEND\n", 0xFFFF0200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    GLProgramARB* o = make(c.target);
    FfArbProgram* p = o->hwProgram;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->target, c.target);

    ASSERT_EQ(load(o, c.good), 1u);
    ASSERT_NE(p->shader, nullptr);
    ASSERT_NE(p->tokens, nullptr);
    // The first token tells the two kinds apart, so this also shows that the target chose the
    // right assembler.
    EXPECT_EQ(p->tokens[0], c.version);
    EXPECT_EQ(o->errorPosition, -1);
    EXPECT_EQ(o->underNativeLimits, 1u);

    // A second string replaces the first's outputs and shader.
    ASSERT_EQ(load(o, c.good), 1u);
    EXPECT_NE(p->shader, nullptr);

    // A failing string leaves no shader, and the error in the GL object.
    EXPECT_EQ(load(o, "!!nonsense"), 0u);
    // The shader of the previous good string must go as well; otherwise drawing could continue
    // with a program that the GL object reports as failed.
    EXPECT_EQ(p->shader, nullptr);
    EXPECT_NE(p->errorCode, -1);
    EXPECT_EQ(o->errorPosition, 0);
    EXPECT_GT(std::strlen(o->errorString), 0u);

    ASSERT_EQ(load(o, c.good), 1u);
    EXPECT_NE(p->shader, nullptr);
    // A successful load has to clear the message left by the failed one before it.
    EXPECT_EQ(o->errorString[0], 0);
  }
}

TEST_F(ArbContext, BindingFollowsTheEnableAndDeletionLeavesNoStaleShader) {
  GLProgramARB* vp = make(0);
  GLProgramARB* fp = make(1);
  ASSERT_EQ(load(vp, "!!ARBvp1.0\nEND\n"), 1u);
  ASSERT_EQ(load(fp, "!!ARBfp1.0\nEND\n"), 1u);
  HwShaderValidationState& v = hwc_->shaderValidation;
  // Whatever is bound now is remembered, because with the enables off a bind must leave it as it
  // is, not reset it to null.
  HwShader* before = v.boundVertex;
  const uint32_t* mapBefore = hwc_->program.vertexInputMap;

  gc_->state.enables.vertexProgramARB = 0;
  gc_->state.enables.fragmentProgramARB = 0;
  __glQ7ExcBindVertexProgramARB(gc_, hwc_, vp->hwProgram);
  __glQ7ExcBindFragmentProgramARB(gc_, hwc_, fp->hwProgram);
  EXPECT_EQ(v.boundVertex, before);
  EXPECT_EQ(hwc_->program.vertexInputMap, mapBefore);

  gc_->state.enables.vertexProgramARB = 1;
  gc_->state.enables.fragmentProgramARB = 1;
  __glQ7ExcBindVertexProgramARB(gc_, hwc_, vp->hwProgram);
  __glQ7ExcBindFragmentProgramARB(gc_, hwc_, fp->hwProgram);
  EXPECT_EQ(v.boundVertex, vp->hwProgram->shader);
  EXPECT_EQ(v.boundPixel, fp->hwProgram->shader);
  // The context points into the program record instead of holding a copy of the map. Deleting the
  // record must therefore clear this pointer too, as checked at the end.
  EXPECT_EQ(hwc_->program.vertexInputMap,
            reinterpret_cast<const uint32_t*>(vp->hwProgram->inputMap));
  // Binding ARB programs displaces GLSL ones: both GLSL pointers are null afterwards.
  EXPECT_EQ(hwc_->program.glslVertex, nullptr);
  EXPECT_EQ(hwc_->program.glslFragment, nullptr);

  // Both programs are deleted while still bound and enabled, the case in which shader and map
  // pointers would be left dangling.
  __glDeviceCall<kDevDeleteProgramARB>(gc_, &vp->hwProgram);
  __glDeviceCall<kDevDeleteProgramARB>(gc_, &fp->hwProgram);
  EXPECT_EQ(v.boundVertex, nullptr);
  EXPECT_EQ(v.boundPixel, nullptr);
  EXPECT_EQ(hwc_->program.vertexInputMap, nullptr);
  gc_->state.enables.vertexProgramARB = 0;
  gc_->state.enables.fragmentProgramARB = 0;
}

}  // namespace
