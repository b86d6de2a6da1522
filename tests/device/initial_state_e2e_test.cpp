// The first make-current of a context through Mesa's loader: the submission
// at the next glFlush starts with the initial register state, word for word
// (family 0x40000, the driver's default options, one slice), with the stage
// memory addresses relocated; every emission group is marked dirty; a
// second make-current of the same context emits nothing and marks nothing.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "default_register_block.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "platform/cm.h"

namespace {

using Words = std::vector<uint32_t>;

// The words the first make-current writes: the default block with one
// slice and the driver's default options, the stage memory addresses, the
// variant buffers' stand-ins and the fixed words.
Words expectedInitialState() {
  Words w = qmtest::defaultRegisterBlock();
  EXPECT_EQ(w.size(), 299u);
  qmtest::setRowValue(w, 0x30006640, 6);           // one slice: the complement of 1
  qmtest::setRowValue(w, 0x31002800, 0x10200001);  // slice 0 on
  qmtest::setRowValue(w, 0x31001020, 6);
  qmtest::setRowValue(w, 0x31003400, 0x8401F218);  // anti-lock kick-off and time-out, drain
  qmtest::setRowValue(w, 0x31004000, 0x0221C000);  // 16 threads
  qmtest::setRowValue(w, 0x31004400, 0x0021C000);  // 16 threads
  qmtest::setRowValue(w, 0x31004800, 0x88000000);  // 64 threads
  // The vertex, geometry and pixel stage memory: parameter and resource block.
  for (uint32_t header : {0x30003494u, 0x30003498u, 0x3000388Cu, 0x30003890u, 0x30004888u,
                          0x3000488Cu})
    w.insert(w.end(), {header, 0});
  // No vertex variant buffer yet, the vertex-side constant buffers (slot 2
  // with two addresses); no pixel variant buffer, the pixel-side constant
  // buffers; then the fixed words. Buffer objects have GPU address 0; each
  // buffer's packet follows the range packet over its 256 bytes.
  const Words range = {0xDAA00000, 0, 0x1FF};
  auto ranged = [&](std::initializer_list<uint32_t> packet) {
    w.insert(w.end(), range.begin(), range.end());
    w.insert(w.end(), packet);
  };
  w.insert(w.end(), {0x30004020, 0xFFFFFFFF});
  ranged({0x30004024, 0});
  ranged({0x30004028, 0, 0x30004438, 0});
  ranged({0x3000402C, 0});
  w.insert(w.end(), {0x30004430, 0xFFFFFFFF});
  ranged({0x30004434, 0});
  ranged({0x3000443C, 0});
  w.insert(w.end(), {0x30003384, 0x00000000, 0x31000d14, 0x0000006a, 0x000000ff, 0x31000c04,
                     0x00400000, 0x01ffe810, 0x31000c08, 0x00000080, 0x0000009c, 0x31003804,
                     0x00000004, 0x00000004});
  return w;
}

class InitialStateE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    cilInitRelocationTypes();
    flush_ = proc<void (*)()>("glFlush");
    ASSERT_NE(flush_, nullptr);
  }
  void (*flush_)() = nullptr;
};

TEST_F(InitialStateE2E, TheFirstMakeCurrentEmitsTheInitialStateAndMarksEverythingDirty) {
  const int first = qmStandinSubmissionCount();
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  // The words below assume the driver's defaults (no option file).
  const HwOptionBlock& o = hwc->head.device.options;
  ASSERT_EQ(o.Q7GDW_SliceEnableMask, ~0u);
  ASSERT_EQ(o.Q7GDW_AntiLockForceKickoff & o.Q7GDW_AntiLockTimeOut & o.Q7GDW_AutoDrain, 1u);
  ASSERT_EQ(std::vector<uint32_t>({o.Q7GDW_SsMaxThreads, o.Q7GDW_AsMaxThreads, o.Q7GDW_PsMaxThreads,
                                   o.Q7GDW_ILACounterMode, o.Q7GDW_ZL1EndPipe, o.Q7GDW_BLOCKPOOL}),
            std::vector<uint32_t>({16, 16, 64, 0, 0, 0}));

  // Every group is dirty; no index buffer or geometry shader is bound yet.
  const EmitDirtyState& d = hwc->emit.dirty;
  EXPECT_EQ(d.vertexElementMask & d.streamOutBits & d.rasterBits, ~0u);
  EXPECT_EQ(d.vertexVariantBits & d.pixelVariantBits, ~0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.outputMergerBits[i], 0xFF) << i;
    EXPECT_EQ(d.targetBits[i], 0xFF) << i;
  }
  EXPECT_EQ(d.unitResourceMask, kEmitAllUnits);
  EXPECT_EQ(d.unitSamplerMask, kEmitAllUnits);
  EXPECT_EQ(d.unitValidateMask, kEmitAllUnits);
  EXPECT_EQ(d.vertexInputBits, 0u);
  EXPECT_EQ(d.geometryStageBits & kEmitStageRegisters, 0);

  flush_();
  ASSERT_GT(qmStandinSubmissionCount(), first);
  QmStandinSubmission s{};
  ASSERT_EQ(qmStandinGetSubmission(first, &s), 1);
  ASSERT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  const std::vector<CsPacket> packets = csDecode(s, first);

  const Words want = expectedInitialState();
  ASSERT_EQ(want.size(), 311u + 4 + 12 + 14 + 5 * 3);
  // The default textures' uploads may follow in the same submission; the
  // initial state's own packets decode without a problem.
  std::vector<CsPacket> initial;
  Words got;
  for (const CsPacket& p : packets) {
    if (got.size() >= want.size()) break;
    initial.push_back(p);
    const Words& words = csHead(p).words;
    got.insert(got.end(), words.begin(), words.end());
  }
  ASSERT_EQ(csProblems(initial), "") << csDump(initial);
  got.resize(std::min(got.size(), want.size()));
  ASSERT_EQ(got.size(), want.size()) << csDump(packets);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "dword " << i << "\n" << csDump(packets);

  // Each stage memory address carries its relocation.
  struct Pair {
    uint32_t block, index, type;
  };
  const Pair pairs[6] = {{13, 37, 7}, {13, 38, 9}, {14, 35, 25}, {14, 36, 27}, {18, 34, 37}, {18, 35, 39}};
  const auto writes = csFind<CsRegWrite>(packets);
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(testing::Message() << pair.block << "." << pair.index);
    const CsRegWrite* w = nullptr;
    for (const CsRegWrite* r : writes)
      if (r->block == pair.block && r->index == pair.index && !r->masked) w = w ? w : r;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->patches.size(), 1u);
    ASSERT_TRUE(w->patches[0].has_value());
    EXPECT_EQ(w->patches[0]->type, pair.type);
    EXPECT_EQ(w->patches[0]->patchId, CilRelocationTypeTable[pair.type]);
  }

  // Each constant-buffer address is relocated to the buffer's own object,
  // which holds the data the context set up.
  struct BufferAddress {
    uint32_t block, index, type, slot, offset, bytes;
    std::vector<uint8_t> data;  // of the first `bytes` bytes
  };
  const std::vector<uint8_t> one = {0, 0, 0x80, 0x3F};  // 1.0f
  const BufferAddress buffers[] = {
      {16, 9, 32, 1, 28, 4, one},
      {16, 10, 32, 2, 28, 1, {1}},
      {17, 14, 34, 2, 28, 1, {1}},
      {16, 11, 32, 3, 0, 4, {0x28, 0x04, 0x00, 0x04}},
      {17, 13, 34, 1, 0, 4, {1, 0, 0, 0}},
      {17, 15, 34, 3, 0, 4, {0, 0, 0, 0}},
  };
  uint32_t twoAddressHandle = 0;
  for (const BufferAddress& b : buffers) {
    SCOPED_TRACE(testing::Message() << "buffer at " << b.block << "." << b.index);
    const CsRegWrite* w = nullptr;
    for (const CsRegWrite* r : writes)
      if (r->block == b.block && r->index == b.index && !r->masked) w = w ? w : r;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->patches.size(), 1u);
    ASSERT_TRUE(w->patches[0].has_value());
    const CsPatch& patch = *w->patches[0];
    EXPECT_EQ(patch.type, b.type);
    EXPECT_EQ(patch.patchId, CilRelocationTypeTable[b.type] + b.slot);
    EXPECT_EQ(patch.offset, 0u);
    ASSERT_FALSE(patch.null());
    std::vector<uint8_t> got(b.bytes);
    ASSERT_EQ(qmStandinReadObject(patch.handle, b.offset, got.data(), b.bytes), 1);
    if (b.block == 16 && b.index == 10) twoAddressHandle = patch.handle;
    if (b.block == 17 && b.index == 14) {
      EXPECT_EQ(patch.handle, twoAddressHandle);
    }
    if (b.bytes == 1) got[0] &= 1;
    EXPECT_EQ(got, b.data);
  }

  // Made current again: nothing is emitted and nothing newly marked.
  EGLContext ctx = made_.back();
  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  memset(&hwc->emit.dirty, 0, sizeof hwc->emit.dirty);
  const int again = qmStandinSubmissionCount();
  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));
  flush_();
  EmitDirtyState clear;
  memset(&clear, 0, sizeof clear);
  EXPECT_EQ(memcmp(&hwc->emit.dirty, &clear, sizeof clear), 0);
  for (int i = again; i < qmStandinSubmissionCount(); ++i) {
    QmStandinSubmission t{};
    ASSERT_EQ(qmStandinGetSubmission(i, &t), 1);
    const std::vector<CsPacket> later = csDecode(t, i);
    for (const CsRegWrite* w : csFind<CsRegWrite>(later))
      EXPECT_FALSE(w->block == 25 && w->index == 144) << "initial state again in submission " << i;
  }
}

// A context that loses current to another one on the same thread hands
// over its commands first: its initial state, never flushed by the
// application, is submitted, not dropped when the next context takes the
// thread's command manager. (The default textures' upload at a first bind
// may submit it earlier; it is never sent twice.)
TEST_F(InitialStateE2E, AnotherContextMadeCurrentDoesNotDropTheFirstOnesCommands) {
  const int first = qmStandinSubmissionCount();
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  int initialStates = 0;
  for (int i = first; i < qmStandinSubmissionCount(); ++i) {
    QmStandinSubmission t{};
    ASSERT_EQ(qmStandinGetSubmission(i, &t), 1);
    EXPECT_EQ(t.reason, uint32_t(QM_STANDIN_ACCEPTED));
    const std::vector<CsPacket> packets = csDecode(t, i);
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->block == 25 && w->index == 144) ++initialStates;
  }
  EXPECT_GE(initialStates, 1);  // the first context's at least
  EXPECT_LE(initialStates, 2);
  flush_();
}

}  // namespace
