// Transform feedback on the hardware: the layout and stride word from the
// program's captured varyings, the buffer slots from the binding points,
// begin and end with the statistics queries, and pause and resume.
#include "device/stream_out.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/hw_program.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "hwlayer/stage_registers.h"

namespace {

// One chain of records for a bindable buffer: bind() links object to buffer to record to resource
// to fences by raw pointers. The fixture therefore holds these in a plain array whose elements
// keep their addresses.
struct TestBuffer {
  GLBufferObject object = {};
  HwBuffer buffer = {};
  HwResourceRecord record = {};
  CilResource resource = {};
  CilResourceFences fences = {};
};

class StreamOut : public ::testing::Test {
 protected:
  // The contexts come zeroed from calloc, and the tests count on that: no dirty bits, no queries
  // and no bound slots at the start. The lines below link the path from the current program down
  // to the vertex shader's output signature, which writes() fills in.
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    shader.compileState = &state;
    state.currentVariant = &compiled;
    hwProgram.vertex = &shader;
    program.hwProgram = &hwProgram;
    gc->state.shading.currentProgram = &program;
  }
  void TearDown() override {
    // This runs for all four buffers, also those a test never bound, whose bindingBlock is still
    // null. It gives back masks left over by tests that finish with feedback still running.
    for (TestBuffer& b : buffers) cilReleaseBindingMasks(&b.resource);
    free(hwc);
    free(gc);
  }

  // Output register r writes the components of `written`.
  void writes(uint32_t r, uint32_t written) {
    // The shift binds tighter than the mask, so each j tests one component: 0x3 marks j = 0 and 1
    // as used and clears the flags of 2 and 3.
    for (uint32_t j = 0; j < 4; ++j)
      compiled.outputSignature[r][j].flags = (written >> j & 1) ? kScSignatureUsed : 0;
  }
  void capture(uint32_t mode, std::vector<GLFeedbackVarying> v) {
    // The vector must outlive this call, because feedbackTables points into its storage. A later
    // capture replaces the storage and so sets the pointer again.
    varyings = std::move(v);
    program.feedbackBufferMode = mode;
    program.feedbackLinkedCount = uint32_t(varyings.size());
    program.feedbackTables = varyings.data();
  }
  // A range of -1 stands for the rest of the buffer. The reference returned is to the slot itself,
  // so a caller may change the binding in place.
  GLIndexedBufferBinding& bind(uint32_t i, uint32_t size, int32_t offset, int32_t range) {
    TestBuffer& b = buffers[i];
    b.record.resource = &b.resource;
    b.resource.bindingBlock = &b.fences;
    b.buffer.holder = &b.record;
    b.buffer.size = size;
    b.object.hw = &b.buffer;
    // Four slots are announced whichever one is bound; those without a bind() stay zeroed, with a
    // null buffer object.
    gc->objects.bufferIndexedCount[6] = 4;
    gc->objects.bufferIndexed[6] = feedbackSlots;
    GLIndexedBufferBinding& binding = feedbackSlots[i];
    binding = {0, &b.object, offset, range};
    return binding;
  }
  uint32_t begin() { return __glQ7ExcBeginTransformFeedback(gc); }
  uint32_t end() { return __glQ7ExcEndTransformFeedback(gc); }
  uint32_t pause(uint32_t b, uint32_t c) { return __glQ7ExcPauseStreamOut(gc, b, c); }
  uint32_t resume(uint32_t b, uint32_t c) { return __glQ7ExcResumeStreamOut(gc, b, c); }
  HwStreamOutState& so() { return hwc->streamOut; }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  GLIndexedBufferBinding feedbackSlots[4] = {};
  ScCompiledShader compiled = {};
  ScCompileState state = {};
  HwShader shader = {};
  GLProgramObject program = {};
  HwProgram hwProgram = {};
  std::vector<GLFeedbackVarying> varyings;
  TestBuffer buffers[4];
};

TEST_F(StreamOut, LayoutAndStrideWord) {
  for (uint32_t r = 0; r < 8; ++r) writes(r, 0xF);
  // Register 6 is the one register that writes fewer components than a varying asks for, so it
  // shows whether the stride counts written or merely requested ones.
  writes(6, 0x3);  // x and y only
  struct Case {
    const char* what;
    uint32_t mode;
    std::vector<GLFeedbackVarying> varyings;
    uint32_t stride, entries, buffers;
  };
  // Separate mode packs one byte count per varying into five-bit fields, interleaved mode holds a
  // single total. Case three: register 6 has 0xF & 0x3 = two components, 8 bytes, and register 5
  // has 0x9 = two components, 8 bytes, giving 8 | 8 << 5. Case four: registers 0 and 1 give 32
  // bytes and register 6 adds 0x7 & 0x3 = 8, in all 40.
  const Case cases[] = {
      {"four full registers, separate", GL_SEPARATE_ATTRIBS,
       {{1, 1, 0xF}, {2, 1, 0xF}, {3, 1, 0xF}, {4, 1, 0xF}},
       16u | 16u << 5 | 16u << 10 | 16u << 15, 4, 4},
      {"the same interleaved", GL_INTERLEAVED_ATTRIBS,
       {{1, 1, 0xF}, {2, 1, 0xF}, {3, 1, 0xF}, {4, 1, 0xF}}, 64, 4, 1},
      {"written and selected components only", GL_SEPARATE_ATTRIBS,
       {{6, 1, 0xF}, {5, 1, 0x9}}, 8u | 8u << 5, 2, 2},
      {"two registers interleaved", GL_INTERLEAVED_ATTRIBS, {{0, 2, 0xF}, {6, 1, 0x7}}, 40, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture(c.mode, c.varyings);
    // No buffer is bound in this test, and begin still succeeds: the layout depends on the
    // captured varyings alone.
    ASSERT_EQ(begin(), 1u);
    const HwStreamOutLayout& l = so().feedback;
    EXPECT_EQ(so().layout, &so().feedback);
    EXPECT_EQ(l.stride, c.stride);
    EXPECT_EQ(l.entryCount, c.entries);
    EXPECT_EQ(l.interleaved, c.mode == GL_INTERLEAVED_ATTRIBS ? 1u : 0u);
    EXPECT_EQ(so().bufferCount, c.buffers);
    // The counter e runs on across varyings, since a varying of several registers takes one entry
    // per register.
    for (uint32_t k = 0, e = 0; k < c.varyings.size(); ++k)
      for (uint32_t r = 0; r < c.varyings[k].registerCount; ++r, ++e) {
        EXPECT_EQ(l.entries[e].reg, int32_t(c.varyings[k].firstRegister + r));
        EXPECT_EQ(l.entries[e].buffer, c.mode == GL_SEPARATE_ATTRIBS ? k : 0);
        // The entry keeps the requested mask: register 6 stays at 0xF here although the stride
        // counts only two of its components.
        EXPECT_EQ(l.entries[e].mask, c.varyings[k].componentMask);
      }
    EXPECT_EQ(so().enable, 1);
    EXPECT_EQ(so().control[kHwStreamOutBuffersOn], 1);
    EXPECT_EQ(so().control[kHwStreamOutCountingOn], 1);
    EXPECT_EQ(so().control[kHwStreamOutRunning], 1);
    EXPECT_EQ(hwc->emit.dirty.streamOutBits, 0x7u);
    EXPECT_NE(hwc->emit.dirty.keyBits & (1u << 10), 0u);
    end();
    // Cleared so that the dirty bits checked in the next case can only come from its own begin.
    hwc->emit.dirty = {};
  }
}

// A separate-mode varying of more than 31 bytes does not fit its five-bit
// field, and a fifth separate buffer has no slot: begin refuses both and
// leaves the unit as it was. Interleaved, the wide varying is fine.
TEST_F(StreamOut, BeginRefusesWhatTheStrideWordCannotHold) {
  for (uint32_t r = 0; r < 8; ++r) writes(r, 0xF);
  // With a buffer ready in slot 0, a zero boundMask after a refusal shows that begin gave up
  // before binding anything.
  bind(0, 256, 0, -1);
  struct Case {
    uint32_t mode;
    std::vector<GLFeedbackVarying> varyings;
    uint32_t result;
  };
  // In the first case the second varying takes 2 * 16 = 32 bytes, one more than five bits hold.
  // The second case has small varyings but five of them. The accepted case must stay last: the
  // loop never calls end(), so its enable, boundMask and dirty bits would carry over into a case
  // after it.
  const Case cases[] = {
      {GL_SEPARATE_ATTRIBS, {{1, 1, 0xF}, {2, 2, 0xF}}, 0},
      {GL_SEPARATE_ATTRIBS, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}, 0},
      {GL_SEPARATE_ATTRIBS, {{30, 3, 0xF}}, 0},  // past the 32 output registers
      {GL_INTERLEAVED_ATTRIBS, {{1, 1, 0xF}, {2, 2, 0xF}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    capture(c.mode, c.varyings);
    ASSERT_EQ(begin(), c.result);
    EXPECT_EQ(so().enable, c.result);
    EXPECT_EQ(so().boundMask, c.result);
    EXPECT_EQ(hwc->emit.dirty.streamOutBits, c.result ? 0x7u : 0u);
    EXPECT_EQ(so().control[kHwStreamOutRunning], c.result);
  }
}

// Binding ranges against a 101-byte buffer.
TEST_F(StreamOut, BindingRangesAreClampedToTheBuffer) {
  writes(1, 0xF);
  struct Case {
    int32_t offset, size;
    bool empty;
    uint32_t wantOffset, wantSize;
  };
  // What remains of the buffer is rounded down to an even size: at offset 90 it is 101 - 90 = 11,
  // so 10, and at offset 100 it is 1, so 0, which counts as empty.
  const Case cases[] = {
      {0, -1, false, 0, 100},     // whole odd-sized buffer: one byte less
      {10, 50, false, 10, 50},    {90, 50, false, 90, 10},  // overlong: what is left, even
      {102, 4, true, 0, 0},       // offset beyond the buffer
      {-4, 8, true, 0, 0},        // negative offset
      {100, -1, true, 0, 0},      // nothing left to write
  };
  capture(GL_INTERLEAVED_ATTRIBS, {{1, 1, 0xF}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << ", " << c.size);
    bind(0, 101, c.offset, c.size);
    // An unusable range is not a failure: begin still returns 1 and merely leaves the slot empty.
    ASSERT_EQ(begin(), 1u);
    const HwStreamOutSlot& s = so().slots[0];
    EXPECT_EQ(s.buffer, c.empty ? nullptr : &buffers[0].buffer);
    EXPECT_EQ(s.offset, c.wantOffset);
    EXPECT_EQ(s.size, c.wantSize);
    EXPECT_EQ(so().boundMask, c.empty ? 0u : 1u);
    // Hazard tracking refers to the buffer through its fences block, not through the HwBuffer held
    // in the slot.
    EXPECT_EQ(hwc->hazards.bound.streamOut[0], c.empty ? nullptr : &buffers[0].fences);
    EXPECT_EQ(hwc->hazards.bound.streamOutCount, c.empty ? 0u : 1u);
    end();
    EXPECT_EQ(so().slots[0].buffer, nullptr);
    EXPECT_EQ(hwc->hazards.bound.streamOut[0], nullptr);
    EXPECT_EQ(so().boundMask, 0u);
  }
}

// A statistics query keeps the unit on after the feedback ends; the last
// query's end turns it off.
TEST_F(StreamOut, EndWhileAStatisticsQueryRunsKeepsTheUnitOn) {
  writes(1, 0xF);
  capture(GL_INTERLEAVED_ATTRIBS, {{1, 1, 0xF}});
  // A query alone switches the unit on, before any feedback has begun.
  __glQ7ExcBeginStreamOutQuery(gc, hwc);
  EXPECT_EQ(so().enable, 1);
  EXPECT_EQ(so().activeQueries, 1u);
  ASSERT_EQ(begin(), 1u);
  // The test sets and clears this flag itself, and end() runs while it is still 1.
  gc->draw.transformFeedbackActive = 1;
  end();
  gc->draw.transformFeedbackActive = 0;
  EXPECT_EQ(so().enable, 1);
  EXPECT_EQ(so().control[kHwStreamOutCountingOn], 0);
  EXPECT_EQ(so().control[kHwStreamOutRunning], 0);
  EXPECT_NE(so().layout, &so().feedback);
  __glQ7ExcEndStreamOutQuery(gc, hwc);
  EXPECT_EQ(so().enable, 0);
  EXPECT_EQ(so().activeQueries, 0u);
  __glQ7ExcEndStreamOutQuery(gc, hwc);  // an unmatched end changes nothing
  EXPECT_EQ(so().activeQueries, 0u);

  // With the query count back at zero, a plain begin and end must switch the unit off again; a
  // count left over from the unmatched end would keep it on.
  ASSERT_EQ(begin(), 1u);
  end();
  EXPECT_EQ(so().enable, 0);
}

TEST_F(StreamOut, PauseAndResumeRoundTrip) {
  writes(1, 0xF);
  writes(2, 0xF);
  capture(GL_SEPARATE_ATTRIBS, {{1, 1, 0xF}, {2, 1, 0xF}});
  bind(0, 64, 0, -1);
  // An offset and range other than the defaults show, after the resume, that the slot is rebuilt
  // from the binding and not just from the buffer.
  bind(1, 64, 16, 32);

  // Nothing to pause without active feedback; nothing to resume without a pause.
  EXPECT_EQ(pause(1, 1), 0u);
  EXPECT_EQ(resume(1, 1), 0u);
  EXPECT_EQ(so().dirty, 0);

  ASSERT_EQ(begin(), 1u);
  // Pause depends on this flag, and the test raises it by hand. Pause clears it and resume sets it
  // again, as checked below.
  gc->draw.transformFeedbackActive = 1;
  EXPECT_EQ(so().boundMask, 3u);
  EXPECT_EQ(resume(1, 1), 0u);  // not paused

  // Cleared so that the 0x7 expected after the pause is the pause's own doing and not left from
  // begin.
  so().dirty = 0;
  ASSERT_EQ(pause(1, 1), 1u);
  EXPECT_EQ(so().paused, 1);
  EXPECT_EQ(gc->draw.transformFeedbackActive, 0);
  EXPECT_EQ(so().control[kHwStreamOutBuffersOn], 0);
  EXPECT_EQ(so().control[kHwStreamOutCountingOn], 0);
  EXPECT_EQ(so().control[kHwStreamOutRunning], 0);
  EXPECT_EQ(so().slots[0].buffer, nullptr);
  EXPECT_EQ(so().slots[1].buffer, nullptr);
  EXPECT_EQ(so().boundMask, 0u);
  EXPECT_EQ(hwc->hazards.bound.streamOutCount, 0u);
  EXPECT_EQ(so().layout, &so().internal);
  EXPECT_EQ(so().dirty, 0x7);
  EXPECT_EQ(pause(1, 1), 0u);  // already paused

  ASSERT_EQ(resume(1, 1), 1u);
  EXPECT_EQ(so().paused, 0);
  EXPECT_EQ(gc->draw.transformFeedbackActive, 1);
  EXPECT_EQ(so().control[kHwStreamOutBuffersOn], 1);
  EXPECT_EQ(so().control[kHwStreamOutCountingOn], 1);
  EXPECT_EQ(so().control[kHwStreamOutRunning], 1);
  EXPECT_EQ(so().layout, &so().feedback);
  EXPECT_EQ(so().slots[1].buffer, &buffers[1].buffer);
  EXPECT_EQ(so().slots[1].offset, 16u);
  EXPECT_EQ(so().slots[1].size, 32u);
  EXPECT_EQ(so().boundMask, 3u);
  EXPECT_EQ(hwc->hazards.bound.streamOut[1], &buffers[1].fences);

  // Counting only: the buffers flag stays as it was.
  ASSERT_EQ(pause(0, 1), 1u);
  EXPECT_EQ(so().control[kHwStreamOutBuffersOn], 1);
  EXPECT_EQ(so().control[kHwStreamOutCountingOn], 0);
  ASSERT_EQ(resume(0, 1), 1u);
  EXPECT_EQ(so().control[kHwStreamOutCountingOn], 1);
}

}  // namespace


// Each bound slot i sets bit i of its buffer's stream-output mask while the
// feedback runs; the end takes them back.
TEST_F(StreamOut, BoundSlotsCarryTheirStreamOutputBits) {
  writes(1, 0xF);
  writes(2, 0xF);
  capture(GL_SEPARATE_ATTRIBS, {{1, 1, 0xF}, {2, 1, 0xF}});
  bind(0, 64, 0, -1);
  bind(1, 64, 0, -1);
  ASSERT_EQ(begin(), 1u);
  // The mask block does not exist until a slot is bound, so the pointer is asserted before it is
  // read.
  ASSERT_NE(buffers[0].fences.masks, nullptr);
  ASSERT_NE(buffers[1].fences.masks, nullptr);
  EXPECT_EQ(buffers[0].fences.masks->streamOut, 0x1u);
  EXPECT_EQ(buffers[1].fences.masks->streamOut, 0x2u);
  end();
  // The block goes away with its last bit, so the check is for a null pointer and not for a zero
  // mask.
  EXPECT_EQ(buffers[0].fences.masks, nullptr);
  EXPECT_EQ(buffers[1].fences.masks, nullptr);
}
