// The device function table: its slot list, what filling it stores and
// leaves alone, and a created context's table reaching the hardware (the
// flush and finish slots submit the context's command buffer to the stand-in).
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/device_table.h"
#include "driver/hooks.h"
#include "driver/hwcontext.h"
#include "screen_test_support.h"

namespace {

GLDeviceFn fn(auto* f) { return reinterpret_cast<GLDeviceFn>(f); }

std::vector<uint32_t> slotsOfKind(DeviceSlotKind kind) {
  std::vector<uint32_t> out;
  for (const DeviceSlotInfo& r : __glDeviceSlotInfo)
    if (r.kind == kind) out.push_back(r.slot);
  return out;
}

TEST(DeviceTableRows, EverySlotIsListedOnceInOrderWithItsKind) {
  static_assert(sizeof(__glDeviceSlotInfo) / sizeof(__glDeviceSlotInfo[0]) == 229);
  std::set<std::string> names;
  for (uint32_t i = 0; i < kGLDeviceSlotCount; ++i) {
    const DeviceSlotInfo& r = __glDeviceSlotInfo[i];
    EXPECT_EQ(r.slot, i);
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    const bool holdsFunction = r.kind == kDeviceSlotStored || r.kind == kDeviceSlotDefault;
    EXPECT_EQ(std::string(r.function) != "-", holdsFunction) << "slot " << i;
    if (r.kind == kDeviceSlotDefault) {
      EXPECT_STREQ(r.function, "__glDeviceNop") << "slot " << i;
    }
  }
  EXPECT_EQ(slotsOfKind(kDeviceSlotStored).size(), 195u);
  EXPECT_EQ(slotsOfKind(kDeviceSlotDefault).size(), 23u);
  EXPECT_EQ(slotsOfKind(kDeviceSlotNone),
            (std::vector<uint32_t>{21, 24, 25, 120, 121, 122, 123, 194, 196}));
  EXPECT_EQ(slotsOfKind(kDeviceSlotCleared), std::vector<uint32_t>{kDevEmitPrimitive});
  EXPECT_EQ(slotsOfKind(kDeviceSlotHwContext), std::vector<uint32_t>{kDevHwContext});

  // Names the context layer reaches by number.
  const struct {
    uint32_t slot;
    const char* name;
  } named[] = {{kDevMakeCurrent, "makeCurrent"},     {kDevGetVersionStrings, "getVersionStrings"},
               {kDevValidate, "validate"},           {kDevReadBufferChanged, "readBufferChanged"},
               {kDevGlFlush, "glFlush"},             {kDevGlFinish, "glFinish"},
               {kDevGetSwapInterval, "getSwapInterval"}, {kDevFlushFrontBuffer, "flushFrontBuffer"},
               {kDevGetDeviceFlags, "getDeviceFlags"}, {kDevUnbindDrawablesHook, "unbindDrawablesHook"},
               {228, "blitImage"}};
  for (const auto& n : named) EXPECT_STREQ(__glDeviceSlotInfo[n.slot].name, n.name);
}

// A bare context record: only its device table is used.
class DeviceTableFill : public ::testing::Test {
 protected:
  void SetUp() override {
    gc_ = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    ASSERT_NE(gc_, nullptr);
    __glInitDeviceTableDefaults(&gc_->deviceTable);
  }
  void TearDown() override { free(gc_); }
  GLDeviceFn* slots() { return gc_->deviceTable.slots; }
  GLContext* gc_ = nullptr;
};

TEST_F(DeviceTableFill, StoresTheDriversFunctionsAndLeavesTheRestAlone) {
  // Marks in the slots that filling must not touch, and in emitPrimitive.
  GLDeviceFn mark = fn(&abort);
  GLDeviceFn* s = slots();
  for (uint32_t slot : slotsOfKind(kDeviceSlotNone)) s[slot] = mark;
  s[kDevHwContext] = reinterpret_cast<GLDeviceFn>(this);
  s[kDevEmitPrimitive] = mark;
  GLDeviceTable defaults = gc_->deviceTable;

  EXPECT_EQ(__glQ7ExcInitDeviceTable(gc_), 1u);

  EXPECT_EQ(s[kDevEmitPrimitive], nullptr);
  EXPECT_EQ(s[kDevHwContext], reinterpret_cast<GLDeviceFn>(this));
  for (uint32_t slot : slotsOfKind(kDeviceSlotNone)) EXPECT_EQ(s[slot], mark) << "slot " << slot;
  for (uint32_t slot : slotsOfKind(kDeviceSlotDefault)) {
    EXPECT_EQ(s[slot], defaults.slots[slot]) << "slot " << slot;
    EXPECT_EQ(s[slot], fn(&__glDeviceNop)) << "slot " << slot;
  }

  // Every stored slot holds a function of its own, none of them a default;
  // only the two draw-buffer notifications share one.
  std::set<GLDeviceFn> distinct;
  const std::set<GLDeviceFn> defaultFns = {fn(&__glDeviceNop), fn(&__glDeviceReturn0),
                                           fn(&__glDeviceReturn1), mark};
  for (uint32_t slot : slotsOfKind(kDeviceSlotStored)) {
    EXPECT_NE(s[slot], nullptr) << "slot " << slot;
    EXPECT_EQ(defaultFns.count(s[slot]), 0u) << "slot " << slot;
    distinct.insert(s[slot]);
  }
  EXPECT_EQ(distinct.size(), 194u);
  EXPECT_EQ(s[kDevDrawBuffersChanged], s[kDevDrawBufferChanged]);

  // Spot checks across the table, one per owner and at its ends.
  const struct {
    uint32_t slot;
    GLDeviceFn f;
  } expected[] = {
      {0, fn(&__glQ7ExcMakeCurrent)},
      {1, fn(&__glQ7ExcLoseCurrent)},
      {2, fn(&__glQ7ExcDestroyContext)},
      {4, fn(&__glQ7ExcGetVersionStrings)},
      {11, fn(&__glQ7ExcEmptyHook11)},
      {12, fn(&__glQ7ExcDrawableResized)},
      {17, fn(&__glQ7ExcCheckPresentStatus)},
      {19, fn(&__glQ7ExcPrepareDraw)},
      {kDevDrawBuffersChanged, fn(&__glQ7ExcBindDrawFramebuffer)},
      {kDevReadBufferChanged, fn(&__glQ7ExcBindReadFramebuffer)},
      {66, fn(&__glQ7ExcCreateTexture)},
      {107, fn(&__glQ7ExcEmptyHook107)},
      {kDevGlFlush, fn(&__glQ7ExcGlFlush)},
      {kDevGlFinish, fn(&__glQ7ExcGlFinish)},
      {137, fn(&__glQ7ExcProgramStringARB)},
      {173, fn(&__glQ7ExcSetLocalConstantEXT)},
      {187, fn(&__glQ7ExcGetSwapInterval)},
      {195, fn(&__glQ7ExcGetDeviceFlags)},
      {213, fn(&__glQ7ExcInteropGetDeviceInfo)},
      {220, fn(&__glQ7ExcInteropReleaseTexture)},
      {225, fn(&__glQ7ExcGetHwGeneration)},
      {228, fn(&__glQ7ExcBlitImage)},
  };
  for (const auto& e : expected) EXPECT_EQ(s[e.slot], e.f) << "slot " << e.slot;
}

TEST_F(DeviceTableFill, FillingAgainChangesNothing) {
  __glQ7ExcInitDeviceTable(gc_);
  const GLDeviceTable once = gc_->deviceTable;
  __glQ7ExcInitDeviceTable(gc_);
  EXPECT_EQ(memcmp(&once, &gc_->deviceTable, sizeof once), 0);
}

// A context created on a device of the stand-in, through the device's hook.
class DeviceTableContext : public qmscreen::ScreenEnv {
 protected:
  void SetUp() override {
    ScreenEnv::SetUp();
    __driFillImports(&__driImports);
    memset(&table_, 0, sizeof table_);
    table_.creatorPid = getpid();
    table_.fd = fd_;
    qmStandinSetQueryAnswer(QM_QUERY_ENGINE_COUNT, 1);
    ASSERT_EQ(__glQ7CreateDevice(&table_), 1u);
    ASSERT_NE(table_.device, nullptr);
    imports_ = __driImports;
    imports_.device = table_.device;
    imports_.driContext = &driContext_;
    imports_.apiKind = kGLApiDesktop;
    gc_ = __glCreateContext(&imports_, nullptr);
    ASSERT_NE(gc_, nullptr);
  }
  void TearDown() override {
    if (gc_) __glDestroyContext(gc_);
    __glQ7DestroyDevice(&table_.device);
    __driFillImports(&__driImports);
    ScreenEnv::TearDown();
  }

  // Writes one three-word packet into the context's command buffer.
  void writePacket(uint32_t marker) {
    CommandManager* cm = __glQ7ExcHwContext(gc_)->head.commandManager;
    ASSERT_NE(cm, nullptr);
    uint32_t* p = nullptr;
    CmCommandRequest begin{0, 3, 1, 1, &p, 0};
    ASSERT_EQ(cmBeginCommand(cm, &begin), 0u);
    ASSERT_NE(p, nullptr);
    p[0] = 0x6C020001u;
    p[1] = 0;
    p[2] = marker;
    CmCommandRequest end{0, 3, 0, 0, nullptr, 0};
    cmEndCommand(cm, &end);
  }

  bool lastSubmissionHas(uint32_t marker) {
    QmStandinSubmission s{};
    if (!qmStandinGetSubmission(qmStandinSubmissionCount() - 1, &s)) return false;
    for (uint32_t i = 0; i < s.dwordCount; ++i)
      if (s.dwords[i] == marker) return s.reason == uint32_t(QM_STANDIN_ACCEPTED);
    return false;
  }

  ScreenThreadTable table_;
  GLImports imports_;
  DriContext driContext_ = {};
  GLContext* gc_ = nullptr;
};

TEST_F(DeviceTableContext, ACreatedContextHoldsTheTableWithItsHwContext) {
  const GLDeviceFn* s = gc_->deviceTable.slots;
  EXPECT_NE(__glQ7ExcHwContext(gc_), nullptr);
  EXPECT_EQ(s[kDevEmitPrimitive], nullptr);
  EXPECT_EQ(s[kDevMakeCurrent], fn(&__glQ7ExcMakeCurrent));
  EXPECT_EQ(s[kDevGlFlush], fn(&__glQ7ExcGlFlush));
  EXPECT_EQ(s[36], fn(&__glDeviceNop));
  EXPECT_EQ(s[kDevUnbindDrawablesHook], nullptr);
}

TEST_F(DeviceTableContext, FlushAndFinishSlotsSubmitTheCommandBuffer) {
  const struct {
    uint32_t slot;
    uint32_t marker;
  } cases[] = {{kDevGlFlush, 0x3F800000u}, {kDevGlFinish, 0x40000000u}};
  int submitted = qmStandinSubmissionCount();
  for (const auto& c : cases) {
    writePacket(c.marker);
    EXPECT_EQ(qmStandinSubmissionCount(), submitted) << "slot " << c.slot;
    __glDeviceSlot<GLDeviceContextFn>(gc_->deviceTable.slots, c.slot)(gc_);
    EXPECT_EQ(qmStandinSubmissionCount(), submitted + 1) << "slot " << c.slot;
    EXPECT_TRUE(lastSubmissionHas(c.marker)) << "slot " << c.slot;
    submitted = qmStandinSubmissionCount();
  }
}

}  // namespace
