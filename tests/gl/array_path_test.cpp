// The array-path choice and the specialised glArrayElement routines: which
// routine each layout gets, how the lazy entries settle their slots, and the
// addresses the routines hand to the per-vertex commands.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "../driver/context_test_support.h"
#include "api_gen/slot_numbers.h"
#include "gl_gen/entries.h"
#include "gl/immediate.h"
#include "gl/vertex_array.h"

namespace {

// One call that reached a per-vertex command: the slot that was invoked and the address it was
// handed. The address is only compared, never read through.
struct Call {
  uint32_t slot;
  const void* data;
};
// Global because the recorders are plain functions in a dispatch table and receive nothing but the
// data pointer. SetUp empties it for each test.
std::vector<Call> gCalls;
// The slot number is a template argument, so each slot gets its own function and can say which
// command was called although the call itself carries no such information.
template <uint32_t Slot>
void record(const void* p) {
  gCalls.push_back({Slot, p});
}

class ArrayPathTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    gCalls.clear();
    gc->currentExecBlock = &gc->outsideBlock;  // as make-current leaves it
    GLEntryPoint* s = gc->outsideBlock.slots;
    // Only the vector forms listed here are replaced. A routine that dispatched through another
    // slot would not show up in gCalls.
    s[kSlotColor3fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotColor3fv>);
    s[kSlotColor4fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotColor4fv>);
    s[kSlotColor4ubv] = reinterpret_cast<GLEntryPoint>(&record<kSlotColor4ubv>);
    s[kSlotNormal3fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotNormal3fv>);
    s[kSlotTexCoord2fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotTexCoord2fv>);
    s[kSlotTexCoord4fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotTexCoord4fv>);
    s[kSlotVertex2fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotVertex2fv>);
    s[kSlotVertex3fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotVertex3fv>);
    s[kSlotVertex4fv] = reinterpret_cast<GLEntryPoint>(&record<kSlotVertex4fv>);
    // Every attribute consumed, known now.
    gc->imm.immNeededMask = 0xFFFFFFFFu;
    // Zero means the mask set above is current. The attribute form of __glInvalidateArrayPaths
    // raises it again when it arms the lazy entries.
    gc->imm.immNeededStale = 0;
    gc->imm.immPrimMode = GL_TRIANGLE_STRIP;
  }
  void TearDown() override {
    __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  GLVertexArrayState& arrays() { return *gc->vertexArrays.currentArrayState; }
  // Writes the array record directly instead of going through the pointer commands, so the derived
  // fields must be filled in here too. A stride of 0 means tightly packed: three floats get an
  // effective stride of 12, while an explicit stride of 16 is kept as 16.
  void layout(int slot, int32_t size, uint32_t type, int32_t stride = 0, const void* p = nullptr) {
    GLVertexArrayRecord& r = arrays().arrays[slot];
    r.size = size;
    r.type = type;
    r.stride = uint32_t(stride);
    r.elementBytes = __glArrayElementBytes(size, type);
    r.effectiveStride = stride ? uint32_t(stride) : r.elementBytes;
    r.pointer = p;
    // Bits are only added. A test that wants an array gone has to reset enabledMask itself.
    arrays().enabledMask |= 1u << slot;
  }
  // Runs the choice and returns the routine without calling it. The format flag is raised by hand
  // because layout() changes the records without telling the driver.
  void (*choose())(int32_t) {
    gc->vertexArrays.arrayPathFlags |= kGLArrayFormatChanged;
    __glPrepareArrayPaths(gc, gc->imm.immPrimMode);
    return gc->vertexArrays.arrayPaths.arrayElement;
  }
  GLContext* gc = nullptr;
};

TEST_F(ArrayPathTest, DecisionTable) {
  // A size of 0 leaves that array disabled. Position is present in each row.
  struct Row {
    int32_t position, normal, color;
    uint32_t colorType;
    int32_t texture;
    void (*want)(int32_t);
  };
  const uint32_t F = GL_FLOAT, UB = GL_UNSIGNED_BYTE;
  // A specialised routine needs an exact match of the whole combination. Four float colours with a
  // normal have one, but without the normal they fall back to the generic routine; a
  // four-component position has one only together with a four-component texture coordinate.
  const Row rows[] = {
      {2, 0, 0, 0, 0, &__glArrayElement_V2F},
      {3, 0, 0, 0, 0, &__glArrayElement_V3F},
      {4, 0, 0, 0, 0, &__glArrayElement_Generic},
      {3, 3, 0, 0, 0, &__glArrayElement_N3F_V3F},
      {2, 0, 4, UB, 0, &__glArrayElement_C4UB_V2F},
      {3, 0, 4, UB, 0, &__glArrayElement_C4UB_V3F},
      {3, 0, 3, F, 0, &__glArrayElement_C3F_V3F},
      {3, 0, 4, F, 0, &__glArrayElement_Generic},
      {3, 3, 4, F, 0, &__glArrayElement_C4F_N3F_V3F},
      {3, 0, 0, 0, 2, &__glArrayElement_T2F_V3F},
      {4, 0, 0, 0, 4, &__glArrayElement_T4F_V4F},
      {3, 3, 0, 0, 2, &__glArrayElement_T2F_N3F_V3F},
      {3, 0, 4, UB, 2, &__glArrayElement_T2F_C4UB_V3F},
      {3, 0, 3, F, 2, &__glArrayElement_T2F_C3F_V3F},
      {3, 3, 4, F, 2, &__glArrayElement_T2F_C4F_N3F_V3F},
      {4, 3, 4, F, 4, &__glArrayElement_T4F_C4F_N3F_V4F},
      {3, 3, 4, UB, 2, &__glArrayElement_Generic},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.position << " " << r.normal << " " << r.color << " " << r.texture);
    // Drops the arrays of the previous row; their records stay filled in but no longer count.
    arrays().enabledMask = 0;
    layout(kGLArrayPosition, r.position, F);
    if (r.normal) layout(kGLArrayNormal, r.normal, F);
    if (r.color) layout(kGLArrayColor, r.color, r.colorType);
    if (r.texture) layout(kGLArrayTexCoord0, r.texture, F);
    EXPECT_EQ(choose(), r.want);
  }
  // Whatever the layout, the draw entries end as their exec dispatchers.
  const GLArrayPaths& p = gc->vertexArrays.arrayPaths;
  EXPECT_EQ(p.drawArrays, &__glexec_DrawArrays);
  EXPECT_EQ(p.drawElementsInstancedBaseVertex, &__glexec_DrawElementsInstancedBaseVertex);
}

TEST_F(ArrayPathTest, WhatKeepsTheGenericRoutine) {
  layout(kGLArrayPosition, 3, GL_FLOAT);
  EXPECT_EQ(choose(), &__glArrayElement_V3F);
  // Generic attribute 0 beside a consumed position.
  layout(kGLArrayGeneric0, 4, GL_FLOAT);
  EXPECT_EQ(choose(), &__glArrayElement_Generic);
  // Bit 0 is the position and bit 16 generic attribute 0, so both arrays are in use at once: 0x1 |
  // 0x10000.
  EXPECT_EQ(arrays().usedMask, 0x10001u);
  arrays().enabledMask = 0x1;
  // A used array in a buffer object.
  arrays().bufferMask = 0x1;
  EXPECT_EQ(choose(), &__glArrayElement_Generic);
  arrays().bufferMask = 0;
  // An edge-flag array counts for triangles but not for strips.
  layout(kGLArrayEdgeFlag, 1, GL_UNSIGNED_BYTE);
  gc->imm.immPrimMode = GL_TRIANGLES;
  EXPECT_EQ(choose(), &__glArrayElement_Generic);
  gc->imm.immPrimMode = GL_TRIANGLE_STRIP;
  EXPECT_EQ(choose(), &__glArrayElement_V3F);
  // A normal array the pipeline does not consume is not used.
  layout(kGLArrayNormal, 3, GL_FLOAT);
  // Only the position bit is left, so the normal array stays enabled but drops out of the choice.
  gc->imm.immNeededMask = 0x1;
  EXPECT_EQ(choose(), &__glArrayElement_V3F);
  // No array: the defaults.
  arrays().enabledMask = 0;
  EXPECT_EQ(choose(), &__glArrayElement_Generic);
  EXPECT_EQ(arrays().usedMask, 0u);
}

TEST_F(ArrayPathTest, LazyEntrySettlesItsSlotAndRoutinesPassElementAddresses) {
  alignas(16) static unsigned char block[64];
  layout(kGLArrayColor, 4, GL_UNSIGNED_BYTE, 16, block);
  layout(kGLArrayPosition, 3, GL_FLOAT, 16, block + 4);
  // Puts the lazy entry back into the outside and the inside block alike.
  __glInvalidateArrayPaths(gc, kGLInvalidateLayout);
  GLEntryPoint* slot = &gc->outsideBlock.slots[kSlotArrayElement];
  ASSERT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glLazyArrayElement));
  EXPECT_EQ(gc->insideBlock.slots[kSlotArrayElement], *slot);

  // The lazy entry chooses a routine, stores it in the slot of the current block and still carries
  // out this call. With a stride of 16, element 2 has its colour at 32 and its position at 4 + 32
  // = 36.
  reinterpret_cast<void (*)(GLint)>(*slot)(2);
  EXPECT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glArrayElement_C4UB_V3F));
  EXPECT_EQ(gc->insideBlock.slots[kSlotArrayElement],
            reinterpret_cast<GLEntryPoint>(&__glLazyArrayElement))
      << "the inside block settles on its own";
  // This call goes straight to the chosen routine. Each element makes two calls, colour first and
  // position last, since the vertex command is what emits the vertex; element 3 has its position
  // at 4 + 48 = 52.
  reinterpret_cast<void (*)(GLint)>(*slot)(3);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[0].slot, kSlotColor4ubv);
  EXPECT_EQ(gCalls[0].data, block + 32);
  EXPECT_EQ(gCalls[1].slot, kSlotVertex3fv);
  EXPECT_EQ(gCalls[1].data, block + 36);
  EXPECT_EQ(gCalls[3].data, block + 52);

  // A new pointer is read at the next call, without a new choice.
  alignas(16) static float packed[12];
  __glim_VertexPointer(3, GL_FLOAT, 16, packed);
  // Size, type and stride are as before and only the address differs, so the settled routine
  // remains right.
  EXPECT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glArrayElement_C4UB_V3F));
  gCalls.clear();
  __glArrayElement_C4UB_V3F(1);
  EXPECT_EQ(gCalls[1].data, reinterpret_cast<const char*>(packed) + 16);
}

TEST_F(ArrayPathTest, AttributeFormArmsOnlyOnceUntilTheMaskIsWorkedOut) {
  GLEntryPoint* slot = &gc->outsideBlock.slots[kSlotDrawElements];
  *slot = reinterpret_cast<GLEntryPoint>(&__glexec_DrawElements);
  // The stale flag doubles as the mark that the entries are armed: while it is 1 the attribute
  // form leaves the slots alone, and at 0 it arms them and sets it to 1.
  gc->imm.immNeededStale = 1;
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  EXPECT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glexec_DrawElements)) << "already armed";
  gc->imm.immNeededStale = 0;
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  EXPECT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glLazyDrawElements));
  EXPECT_EQ(gc->imm.immNeededStale, 1u);

  // A bad mode is refused by the lazy entry, which stays.
  __glLazyDrawElements(99, 3, GL_UNSIGNED_SHORT, nullptr);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  EXPECT_EQ(*slot, reinterpret_cast<GLEntryPoint>(&__glLazyDrawElements));
}

TEST_F(ArrayPathTest, ANegativeIndexIsRefusedByEveryRoutineInsideAndOutsideBeginEnd) {
  // Arrays of exactly one element: anything read before them is outside.
  std::vector<float> position(4), normal(3), color(4), texture(4);
  layout(kGLArrayPosition, 3, GL_FLOAT, 0, position.data());
  layout(kGLArrayNormal, 3, GL_FLOAT, 0, normal.data());
  layout(kGLArrayColor, 4, GL_FLOAT, 0, color.data());
  layout(kGLArrayTexCoord0, 2, GL_FLOAT, 0, texture.data());
  // Most of these do not match the layout above. That plays no part, because a negative index is
  // refused before anything is handed on.
  void (*const routines[])(int32_t) = {
      &__glArrayElement_V2F,          &__glArrayElement_V3F,
      &__glArrayElement_C4UB_V2F,     &__glArrayElement_C4UB_V3F,
      &__glArrayElement_C3F_V3F,      &__glArrayElement_N3F_V3F,
      &__glArrayElement_C4F_N3F_V3F,  &__glArrayElement_T2F_V3F,
      &__glArrayElement_T4F_V4F,      &__glArrayElement_T2F_C4UB_V3F,
      &__glArrayElement_T2F_C3F_V3F,  &__glArrayElement_T2F_N3F_V3F,
      &__glArrayElement_T2F_C4F_N3F_V3F, &__glArrayElement_T4F_C4F_N3F_V4F,
      &__glArrayElement_Generic,
  };
  for (const uint32_t state : {kGLOutsideBeginEnd, kGLInsideBeginEnd}) {
    gc->beginEndState = state;
    for (size_t k = 0; k < std::size(routines); ++k) {
      SCOPED_TRACE(testing::Message() << "routine " << k << " state " << state);
      // The nearest negative index and the smallest 32-bit one, written as a subtraction because
      // its magnitude does not fit an int literal.
      for (const int32_t index : {-1, -2147483647 - 1}) {
        gc->errorCode = 0;
        gCalls.clear();
        routines[k](index);
        EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE));
        EXPECT_TRUE(gCalls.empty()) << "nothing is handed on";
      }
    }
  }
  // Index 0 still reaches the per-vertex commands.
  gc->beginEndState = kGLOutsideBeginEnd;
  gc->errorCode = 0;
  __glArrayElement_T2F_C4F_N3F_V3F(0);
  EXPECT_EQ(gc->errorCode, 0u);
  ASSERT_EQ(gCalls.size(), 4u);
  // The position is the fourth call, after texture coordinate, colour and normal, and index 0
  // leaves its base address unchanged.
  EXPECT_EQ(gCalls[3].data, position.data());
}

}  // namespace
