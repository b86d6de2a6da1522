// Array-pointer commands: argument checks, what the shared setter stores and
// reports, glInterleavedArrays, glVertexAttribDivisor and the array lock.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../driver/context_test_support.h"
#include "api_gen/slot_numbers.h"
#include "driver/extensions.h"
#include "gl_gen/entries.h"
#include "gl/vertex_array.h"

namespace {

// Switches extension rows on for one test and restores them after.
class ExtensionScope {
 public:
  void enable(uint32_t table, const char* name, uint8_t on = 1) {
    const int32_t row = __glFindExtensionRow(table, name);
    ASSERT_GE(row, 0) << name;
    saved_.push_back({table, uint32_t(row), __glExtensionEnabled(table, uint32_t(row))});
    __glSetExtensionEnabled(table, uint32_t(row), on);
  }
  ~ExtensionScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      __glSetExtensionEnabled(it->table, it->row, it->value);
  }

 private:
  struct Saved {
    uint32_t table, row;
    uint8_t value;
  };
  std::vector<Saved> saved_;
};

class VertexArrayTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
  }
  void TearDown() override {
    __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  GLVertexArrayState& arrays() { return *gc->vertexArrays.currentArrayState; }
  GLVertexArrayRecord& rec(int slot) { return arrays().arrays[slot]; }
  uint32_t takeFlags() {
    const uint32_t f = gc->vertexArrays.arrayPathFlags;
    gc->vertexArrays.arrayPathFlags = 0;
    return f;
  }
  GLContext* gc = nullptr;
};

const void* P(uintptr_t v) { return reinterpret_cast<const void*>(v); }

TEST_F(VertexArrayTest, RejectedCallsRecordOneErrorAndChangeNothing) {
  ExtensionScope ext;
  ext.enable(kExtTableDesktop, "GL_ARB_vertex_array_bgra");
  ext.enable(kExtTableDesktop, "GL_ARB_vertex_type_2_10_10_10_rev");
  ext.enable(kExtTableDesktop, "GL_ARB_half_float_vertex", 0);
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t error;
  };
  const Case cases[] = {
      {"vertex size 5 before a bad type", [] { __glim_VertexPointer(5, 0x9999, 0, P(4)); }, GL_INVALID_VALUE},
      {"vertex stride < 0", [] { __glim_VertexPointer(3, GL_FLOAT, -1, P(4)); }, GL_INVALID_VALUE},
      {"vertex byte type", [] { __glim_VertexPointer(3, GL_BYTE, 0, P(4)); }, GL_INVALID_ENUM},
      {"vertex half float without the extension", [] { __glim_VertexPointer(3, GL_HALF_FLOAT, 0, P(4)); }, GL_INVALID_ENUM},
      {"colour stride before size", [] { __glim_ColorPointer(2, GL_FLOAT, -1, P(4)); }, GL_INVALID_VALUE},
      {"colour size 2", [] { __glim_ColorPointer(2, GL_FLOAT, 0, P(4)); }, GL_INVALID_VALUE},
      {"colour BGRA of floats", [] { __glim_ColorPointer(GL_BGRA, GL_FLOAT, 0, P(4)); }, GL_INVALID_OPERATION},
      {"secondary colour BGRA of shorts", [] { __glim_SecondaryColorPointer(GL_BGRA, GL_SHORT, 0, P(4)); },
       GL_INVALID_OPERATION},
      {"colour bad type", [] { __glim_ColorPointer(4, GL_FIXED, 0, P(4)); }, GL_INVALID_ENUM},
      {"secondary colour size 4", [] { __glim_SecondaryColorPointer(4, GL_FLOAT, 0, P(4)); }, GL_INVALID_VALUE},
      {"normal unsigned byte", [] { __glim_NormalPointer(GL_UNSIGNED_BYTE, 0, P(4)); }, GL_INVALID_ENUM},
      {"fog int", [] { __glim_FogCoordPointer(GL_INT, 0, P(4)); }, GL_INVALID_ENUM},
      {"edge flag stride", [] { __glim_EdgeFlagPointer(-4, P(4)); }, GL_INVALID_VALUE},
      {"index unsigned short", [] { __glim_IndexPointer(GL_UNSIGNED_SHORT, 0, P(4)); }, GL_INVALID_ENUM},
      {"texcoord size 0", [] { __glim_TexCoordPointer(0, GL_FLOAT, 0, P(4)); }, GL_INVALID_VALUE},
      {"attrib index 16", [] { __glim_VertexAttribPointer(16, 4, GL_FLOAT, 0, 0, P(4)); }, GL_INVALID_VALUE},
      {"attrib packed size 3", [] { __glim_VertexAttribPointer(1, 3, GL_INT_2_10_10_10_REV, 1, 0, P(4)); }, GL_INVALID_OPERATION},
      {"attrib BGRA not normalised", [] { __glim_VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, 0, 0, P(4)); }, GL_INVALID_OPERATION},
      {"attrib BGRA of shorts", [] { __glim_VertexAttribPointer(1, GL_BGRA, GL_SHORT, 1, 0, P(4)); }, GL_INVALID_OPERATION},
      {"attrib unknown type", [] { __glim_VertexAttribPointer(1, 4, 0x1234, 0, 0, P(4)); }, GL_INVALID_ENUM},
      {"integer attrib float", [] { __glim_VertexAttribIPointer(1, 4, GL_FLOAT, 0, P(4)); }, GL_INVALID_ENUM},
      {"integer attrib size 5", [] { __glim_VertexAttribIPointer(1, 5, GL_INT, 0, P(4)); }, GL_INVALID_VALUE},
      {"point size stride", [] { __glimES1_PointSizePointerOES(GL_FLOAT, -1, P(4)); }, GL_INVALID_VALUE},
      {"point size int", [] { __glimES1_PointSizePointerOES(GL_INT, 0, P(4)); }, GL_INVALID_ENUM},
      {"interleaved stride", [] { __glim_InterleavedArrays(GL_V3F, -1, P(4)); }, GL_INVALID_VALUE},
      {"interleaved format", [] { __glim_InterleavedArrays(GL_T4F_C4F_N3F_V4F + 1, 0, P(4)); }, GL_INVALID_ENUM},
      {"divisor index", [] { __glim_VertexAttribDivisor(16, 1); }, GL_INVALID_VALUE},
      {"variant id kind", [] { __glim_VariantPointerEXT(0x40000000u, GL_FLOAT, 0, P(4)); }, GL_INVALID_VALUE},
      {"variant past the counter", [] { __glim_VariantPointerEXT(0x20000001u, GL_FLOAT, 0, P(4)); }, GL_INVALID_VALUE},
      {"variant type", [] { __glim_VariantPointerEXT(0x20000000u, GL_HALF_FLOAT, 0, P(4)); }, GL_INVALID_ENUM},
      // An unsigned stride that is negative as a GLsizei, as the other
      // pointer commands take it.
      {"variant stride above INT32_MAX", [] { __glim_VariantPointerEXT(0x20000000u, GL_FLOAT, 0xFFFFFFFBu, P(4)); }, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gc->errorCode = 0;
    const GLVertexArrayState before = arrays();
    const uint32_t flags = gc->vertexArrays.arrayPathFlags;
    c.call();
    EXPECT_EQ(gc->errorCode, c.error);
    EXPECT_EQ(memcmp(&before, &arrays(), sizeof before), 0);
    EXPECT_EQ(gc->vertexArrays.arrayPathFlags, flags);
  }
}

TEST_F(VertexArrayTest, InsideBeginEndOnlyPointSizeIsAccepted) {
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_VertexPointer(3, GL_FLOAT, 0, P(16));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(rec(0).pointer, nullptr);
  gc->errorCode = 0;
  __glim_LockArraysEXT(0, 4);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  gc->errorCode = 0;
  __glimES1_PointSizePointerOES(GL_FIXED, 0, P(32));
  EXPECT_EQ(gc->errorCode, 0u);
  EXPECT_EQ(rec(kGLArrayIndex).pointer, P(32));  // the colour-index slot
  EXPECT_EQ(rec(kGLArrayIndex).type, uint32_t(GL_FIXED));
  gc->beginEndState = kGLOutsideBeginEnd;
}

TEST_F(VertexArrayTest, SetterReportsFormatAndPointerChangesSeparately) {
  __glim_VertexPointer(3, GL_FLOAT, 0, P(64));
  EXPECT_EQ(rec(0).size, 3);
  EXPECT_EQ(rec(0).elementBytes, 12u);
  EXPECT_EQ(rec(0).effectiveStride, 12u);
  takeFlags();
  gc->vertexArrays.arrayStateChanged = 0;

  __glim_VertexPointer(3, GL_FLOAT, 0, P(64));
  EXPECT_EQ(takeFlags(), 0u) << "same arguments";

  // Only the pointer: bit 0x8 alone and no lazy entries.
  gc->outsideBlock.slots[kSlotDrawArrays] = reinterpret_cast<GLEntryPoint>(&__glexec_DrawArrays);
  __glim_VertexPointer(3, GL_FLOAT, 0, P(128));
  EXPECT_EQ(takeFlags(), kGLArrayPointerChanged);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotDrawArrays], reinterpret_cast<GLEntryPoint>(&__glexec_DrawArrays));
  EXPECT_EQ(gc->vertexArrays.arrayStateChanged, 0);

  // A stride equal to the element size is a change of layout.
  __glim_VertexPointer(3, GL_FLOAT, 12, P(128));
  EXPECT_EQ(takeFlags(), kGLArrayFormatChanged);
  EXPECT_EQ(rec(0).effectiveStride, 12u);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotDrawArrays], reinterpret_cast<GLEntryPoint>(&__glLazyDrawArrays));
  EXPECT_EQ(gc->vertexArrays.arrayStateChanged, 1);
}

TEST_F(VertexArrayTest, StoredSizesAndTypes) {
  ExtensionScope ext;
  ext.enable(kExtTableDesktop, "GL_ARB_vertex_array_bgra");
  ext.enable(kExtTableDesktop, "GL_ARB_vertex_type_2_10_10_10_rev");
  __glim_ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, P(8));
  EXPECT_EQ(rec(kGLArrayColor).size, 4);
  EXPECT_EQ(rec(kGLArrayColor).type, kGLTypeBGRAUnsignedByte);
  EXPECT_EQ(rec(kGLArrayColor).elementBytes, 4u);
  EXPECT_EQ(rec(kGLArrayColor).normalized, 1);
  __glim_VertexAttribPointer(2, GL_BGRA, GL_INT_2_10_10_10_REV, 1, 0, P(8));
  EXPECT_EQ(rec(kGLArrayGeneric0 + 2).type, kGLTypeBGRAIntRev);
  EXPECT_EQ(rec(kGLArrayGeneric0 + 2).elementBytes, 4u);
  __glim_VertexAttribIPointer(3, 2, GL_SHORT, 0, P(8));
  EXPECT_EQ(rec(kGLArrayGeneric0 + 3).integer, 1);
  EXPECT_EQ(rec(kGLArrayGeneric0 + 3).elementBytes, 4u);
  __glim_NormalPointer(GL_DOUBLE, 0, P(8));
  EXPECT_EQ(rec(kGLArrayNormal).elementBytes, 24u);
  gc->vertexArrays.clientActiveTexture = 5;
  __glim_TexCoordPointer(2, GL_SHORT, 0, P(8));
  EXPECT_EQ(rec(kGLArrayTexCoord0 + 5).elementBytes, 4u);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(VertexArrayTest, HalfFloatForms) {
  ExtensionScope ext;
  ext.enable(kExtTableDesktop, "GL_ARB_half_float_vertex");
  ext.enable(kExtTableES2, "GL_OES_vertex_half_float");
  // The OES enumerant only in a GL ES 2 context; glVertexPointer keeps it as given.
  __glim_VertexAttribPointer(0, 4, 0x8D61, 0, 0, P(8));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  gc->errorCode = 0;
  gc->apiKind = kGLApiES2;
  __glim_VertexAttribPointer(0, 4, 0x8D61, 0, 0, P(8));
  EXPECT_EQ(rec(kGLArrayGeneric0).type, uint32_t(GL_HALF_FLOAT));
  __glim_VertexPointer(2, 0x8D61, 0, P(8));
  EXPECT_EQ(rec(0).type, 0x8D61u);
  EXPECT_EQ(rec(0).elementBytes, 4u);
  gc->apiKind = kGLApiDesktop;
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(VertexArrayTest, InterleavedArraysSetsEveryPart) {
  alignas(16) static float block[64];
  __glim_InterleavedArrays(GL_T2F_C4UB_V3F, 0, block);
  EXPECT_EQ(gc->errorCode, 0u);
  const char* base = reinterpret_cast<const char*>(block);
  EXPECT_EQ(rec(kGLArrayTexCoord0).pointer, base);
  EXPECT_EQ(rec(kGLArrayTexCoord0).size, 2);
  EXPECT_EQ(rec(kGLArrayColor).pointer, base + 8);
  EXPECT_EQ(rec(kGLArrayColor).type, uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(rec(0).pointer, base + 12);
  EXPECT_EQ(rec(0).stride, 24u);  // stride 0 is the packed size
  EXPECT_EQ(arrays().enabledMask & 0x1FF, 0x109u);

  __glim_InterleavedArrays(GL_N3F_V3F, 32, block);
  EXPECT_EQ(arrays().enabledMask & 0x1FF, 0x005u);
  EXPECT_EQ(rec(kGLArrayNormal).pointer, base);
  EXPECT_EQ(rec(0).pointer, base + 12);
  EXPECT_EQ(rec(0).stride, 32u);
}

TEST_F(VertexArrayTest, DivisorAndLock) {
  takeFlags();
  __glim_VertexAttribDivisor(4, 3);
  EXPECT_EQ(rec(kGLArrayGeneric0 + 4).divisor, 3u);
  EXPECT_EQ(takeFlags(), kGLArrayDivisorChanged);
  __glim_VertexAttribDivisor(4, 3);
  EXPECT_EQ(takeFlags(), 0u);

  // A range that cannot address an element is refused.
  for (auto [first, count] : {std::pair{-1, 4}, std::pair{0, 0}, std::pair{2, -3}}) {
    gc->errorCode = 0;
    __glim_LockArraysEXT(first, count);
    EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE)) << first << " " << count;
    EXPECT_EQ(gc->vertexArrays.arraysLocked, 0);
  }
  gc->errorCode = 0;
  __glim_LockArraysEXT(2, 5);
  EXPECT_EQ(gc->vertexArrays.arraysLocked, 1);
  EXPECT_EQ(gc->vertexArrays.lockedFirst, 2);
  EXPECT_EQ(gc->vertexArrays.lockedCount, 5);
  __glim_UnlockArraysEXT();
  EXPECT_EQ(gc->vertexArrays.arraysLocked, 0);
  EXPECT_EQ(gc->errorCode, 0u);
}

}  // namespace
