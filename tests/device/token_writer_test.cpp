// The token program writer: buffer sizing by version and kind, the
// placement of the instruction area, a failed allocation, and the
// EXT_vertex_shader swizzle encoding.
#include "device/token_writer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl/context.h"

namespace {

bool gRefuse = false;
void* testMalloc(void*, size_t size) { return gRefuse ? nullptr : malloc(size); }

class TokenWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    gc_ = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    ASSERT_NE(gc_, nullptr);
    gc_->imports.malloc = testMalloc;
    gRefuse = false;
  }
  void TearDown() override { free(gc_); }
  GLContext* gc_ = nullptr;
};

TEST_F(TokenWriter, SizesTheBufferByVersionAndPlacesTheInstructionArea) {
  struct Case {
    const char* what;
    uint32_t kind, major, minor;
    uint32_t before[4];  // instruction capacity, declaration capacity, slot size, register count 0
    uint32_t version, size, instructions, declarations, slot, registers0, registers1;
  };
  const Case cases[] = {
      // The fixed versions take their capacities whatever the writer held.
      {"vs 2.0", 2, 2, 0, {1, 99, 3, 0}, 0xFFFE0200, 10560, 256, 256, 20, 16, 256},
      {"vs 2.0 of kind 4", 4, 2, 0, {0, 0, 0, 0}, 0xFFFE0200, 10560, 256, 256, 20, 16, 256},
      {"ps 1.4", 3, 1, 4, {500, 7, 40, 1}, 0xFFFF0104, 760, 14, 8, 20, 6, 8},
      // Other versions keep the writer's capacities; the declaration area
      // is rounded down to whole dwords (3 x 5 = 15 bytes gives 12).
      {"vs 1.1", 4, 1, 1, {20, 3, 5, 2}, 0xFFFE0101, (3 + 20) * 5 + 320, 20, 3, 5, 2, 0},
      {"ps 2.0 of kind 5", 5, 2, 0, {10, 10, 8, 4}, 0xFFFF0200, 20 * 8 + 320, 10, 10, 8, 4, 0},
      {"kind 7", 7, 2, 0, {1, 1, 4, 0}, 0, 8 + 320, 1, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TokenProgramWriter w{};
    w.instructionCapacity = c.before[0];
    w.declarationCapacity = c.before[1];
    w.slotSize = c.before[2];
    w.registerCounts[0] = c.before[3];
    w.counters[0] = w.counters[1] = 9;
    uint32_t* area = __glQ7ExcBeginTokenProgram(gc_, nullptr, &w, c.major, c.minor, c.kind, 0x55);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(w.versionToken, c.version);
    EXPECT_EQ(w.bufferSize, c.size);
    EXPECT_EQ(w.instructionCapacity, c.instructions);
    EXPECT_EQ(w.declarationCapacity, c.declarations);
    EXPECT_EQ(w.slotSize, c.slot);
    EXPECT_EQ(w.registerCounts[0], c.registers0);
    EXPECT_EQ(w.registerCounts[1], c.registers1);
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.callerWord, 0x55u);
    EXPECT_EQ(w.counters[0] | w.counters[1], 0u);
    const size_t offset = (size_t(c.declarations) * c.slot) & ~size_t(3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(area), w.buffer + offset);
    EXPECT_EQ(w.tokenStart, area);
    for (uint32_t* cursor : w.cursors) EXPECT_EQ(cursor, area);
    // The whole instruction area lies inside the buffer.
    EXPECT_LE(offset + size_t(c.instructions) * c.slot, size_t(w.bufferSize));
    free(w.buffer);
  }
}

TEST_F(TokenWriter, AFailedAllocationGivesNoArea) {
  gRefuse = true;
  TokenProgramWriter w{};
  EXPECT_EQ(__glQ7ExcBeginTokenProgram(gc_, nullptr, &w, 2, 0, 2, 0), nullptr);
  EXPECT_EQ(w.buffer, nullptr);
  EXPECT_EQ(w.bufferSize, 0u);
  EXPECT_EQ(w.tokenStart, nullptr);
}

TEST(SwizzleEXT, EncodesSelectsAndMasks) {
  struct Case {
    uint32_t v[4];
    uint32_t result;
    uint32_t selects[3], masks[3];  // positive, negative, constant
  };
  const Case cases[] = {
      {{GL_ONE_EXT, GL_ONE_EXT, GL_ONE_EXT, GL_ONE_EXT}, 1, {0, 0, 0xAA}, {0, 0, 0xF}},
      {{GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_W_EXT}, 1, {0xE4, 0, 0}, {0xF, 0, 0}},
      {{GL_NEGATIVE_W_EXT, GL_NEGATIVE_X_EXT, GL_NEGATIVE_Z_EXT, GL_NEGATIVE_Y_EXT}, 1,
       {0, 0x63, 0}, {0, 0xF, 0}},
      {{GL_NEGATIVE_Y_EXT, GL_ZERO_EXT, GL_W_EXT, GL_NEGATIVE_ONE_EXT}, 1, {0x30, 0x1, 0xC0},
       {0x4, 0x1, 0xA}},
      // The first invalid value stops the encoding; the components before
      // it are written, those after it are not.
      {{GL_X_EXT, GL_NEGATIVE_Y_EXT, GL_NEGATIVE_ONE_EXT + 1, GL_W_EXT}, 0, {0, 0x4, 0},
       {0x1, 0x2, 0}},
      {{GL_X_EXT - 1, GL_Y_EXT, GL_Z_EXT, GL_W_EXT}, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint32_t selects[3] = {~0u, ~0u, ~0u}, masks[3] = {~0u, ~0u, ~0u};
    EXPECT_EQ(__glQ7ExcEncodeSwizzleEXT(c.v[0], c.v[1], c.v[2], c.v[3], selects, masks), c.result)
        << std::hex << c.v[0] << " " << c.v[2];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(selects[i], c.selects[i]) << std::hex << c.v[0] << " select " << i;
      EXPECT_EQ(masks[i], c.masks[i]) << std::hex << c.v[0] << " mask " << i;
    }
  }
}

}  // namespace
