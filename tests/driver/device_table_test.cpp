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

// Whether slot S of a table holds f.
template <GLDeviceSlot S>
bool holds(const GLDeviceTable& t, GLDeviceSlotFn<S>* f) {
  // The slot is a template argument, so the function passed in must have that slot's own type. A
  // function with a different signature does not compile.
  return __glDeviceGet<S>(t) == f;
}

// A mark stored without a function: filling must not touch it.
void putMark(GLDeviceFn* slot) { memset(slot, 0xA5, sizeof *slot); }
// Compares bytes with a freshly made mark, so it recognises a slot whose contents are no real
// function without calling it.
bool hasMark(const GLDeviceFn* slot) {
  GLDeviceFn m;
  putMark(&m);
  return memcmp(slot, &m, sizeof m) == 0;
}

// Keeps the order of the rows, which the first test below shows to be slot order. The expected
// vectors there can therefore be written in ascending order.
std::vector<uint32_t> slotsOfKind(DeviceSlotKind kind) {
  std::vector<uint32_t> out;
  for (const DeviceSlotInfo& r : __glDeviceSlotInfo)
    if (r.kind == kind) out.push_back(r.slot);
  return out;
}

TEST(DeviceTableRows, EverySlotIsListedOnceInOrderWithItsKind) {
  // The number is checked at compile time, so adding or dropping a row stops the build until the
  // expectations here are brought into line.
  static_assert(sizeof(__glDeviceSlotInfo) / sizeof(__glDeviceSlotInfo[0]) == 229);
  std::set<std::string> names;
  for (uint32_t i = 0; i < kGLDeviceSlotCount; ++i) {
    const DeviceSlotInfo& r = __glDeviceSlotInfo[i];
    EXPECT_EQ(r.slot, i);
    // insert() reports false for a name already present, which makes this the check for duplicate
    // names.
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    // A row names a function only if filling stores one or leaves the default one in place. The
    // other kinds carry "-" in that column.
    const bool holdsFunction = r.kind == kDeviceSlotStored || r.kind == kDeviceSlotDefault;
    EXPECT_EQ(std::string(r.function) != "-", holdsFunction) << "slot " << i;
    if (r.kind == kDeviceSlotDefault) {
      EXPECT_STREQ(r.function, "__glDeviceNop") << "slot " << i;
      EXPECT_EQ(r.defaultKind, GLDeviceDefault::kNop) << "slot " << i;
    }
  }
  // The five kinds together account for the whole table: 193 stored, 23 default, 11 untouched, 1
  // cleared and 1 for the hardware context make 229. Moving a slot to another kind changes two of
  // these expectations.
  EXPECT_EQ(slotsOfKind(kDeviceSlotStored).size(), 193u);
  EXPECT_EQ(slotsOfKind(kDeviceSlotDefault).size(), 23u);
  EXPECT_EQ(slotsOfKind(kDeviceSlotNone),
            (std::vector<uint32_t>{20, 21, 23, 24, 25, 120, 121, 122, 123, 194, 196}));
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
  // Ties the numeric constants to the named rows, so a shifted number is caught here before it
  // makes the context layer call the wrong function.
  for (const auto& n : named) EXPECT_STREQ(__glDeviceSlotInfo[n.slot].name, n.name);
}

// A bare context record: only its device table is used.
class DeviceTableFill : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory in place of a created context: no device takes part, and plain free() is
    // enough to release it.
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
  GLDeviceFn* s = slots();
  // Marks go in after the defaults were set and before the table is filled. A slot that filling
  // writes by mistake, even with null, then loses its mark.
  for (uint32_t slot : slotsOfKind(kDeviceSlotNone)) putMark(&s[slot]);
  // The fixture's address serves only as a recognisable pointer value. The test compares it and
  // does not read through it.
  auto* hw = reinterpret_cast<HwContext*>(this);
  __glDeviceSetHwContext(gc_->deviceTable, hw);
  // This slot is the one that filling must clear. The mark makes it non-empty first, so finding it
  // empty afterwards shows that it was written.
  putMark(&s[kDevEmitPrimitive]);
  // Taken by value, marks included, so it still shows the state before filling once the live table
  // has been overwritten.
  GLDeviceTable defaults = gc_->deviceTable;

  EXPECT_EQ(__glQ7ExcInitDeviceTable(gc_), 1u);

  EXPECT_FALSE(__glDeviceHas<kDevEmitPrimitive>(gc_));
  EXPECT_EQ(__glDeviceHwContext(gc_->deviceTable), hw);
  for (uint32_t slot : slotsOfKind(kDeviceSlotNone)) EXPECT_TRUE(hasMark(&s[slot])) << "slot " << slot;
  for (uint32_t slot : slotsOfKind(kDeviceSlotDefault)) {
    EXPECT_NE(s[slot], nullptr) << "slot " << slot;
    // Comparing with the snapshot shows that filling kept the default already there; the non-null
    // check alone would also accept a replacement.
    EXPECT_EQ(s[slot], defaults.slots[slot]) << "slot " << slot;
  }

  // Every stored slot holds a function of its own, none of them a default;
  // only the two draw-buffer notifications share one.
  std::set<GLDeviceFn> distinct;
  for (uint32_t slot : slotsOfKind(kDeviceSlotStored)) {
    EXPECT_NE(s[slot], nullptr) << "slot " << slot;
    // A stored slot must differ from what it held before, so a driver function missing from the
    // filling shows up as a leftover default.
    EXPECT_NE(s[slot], defaults.slots[slot]) << "slot " << slot;
    distinct.insert(s[slot]);
  }
  // 193 slots are stored and two of them share a function, which leaves 192 distinct ones. A
  // second accidental sharing would give 191.
  EXPECT_EQ(distinct.size(), 192u);
  EXPECT_EQ(s[kDevDrawBuffersChanged], s[kDevDrawBufferChanged]);

  // Spot checks across the table, one per owner and at its ends.
  const GLDeviceTable& t = gc_->deviceTable;
  // A slot number in a loop cannot be a template argument, so each comparison is made while the
  // array is built. The loop below only reports the results, and the number beside each one serves
  // the message.
  const struct {
    uint32_t slot;
    bool holds;
  } expected[] = {
      {0, holds<kDevMakeCurrent>(t, &__glQ7ExcMakeCurrent)},
      {1, holds<kDevLoseCurrent>(t, &__glQ7ExcLoseCurrent)},
      {2, holds<kDevDestroyContext>(t, &__glQ7ExcDestroyContext)},
      {4, holds<kDevGetVersionStrings>(t, &__glQ7ExcGetVersionStrings)},
      {11, holds<kDevRasterPos>(t, &__glQ7ExcEmptyHook11)},
      {12, holds<kDevDrawableResized>(t, &__glQ7ExcDrawableResized)},
      {17, holds<kDevCheckPresentStatus>(t, &__glQ7ExcCheckPresentStatus)},
      {19, holds<kDevPrepareDraw>(t, &__glQ7ExcPrepareDraw)},
      {33, holds<kDevDrawBuffersChanged>(t, &__glQ7ExcBindDrawFramebuffer)},
      {35, holds<kDevReadBufferChanged>(t, &__glQ7ExcBindReadFramebuffer)},
      {66, holds<kDevCreateTexture>(t, &__glQ7ExcCreateTexture)},
      {75, holds<kDevTexImage1D>(t, &__glQ7ExcTexImage1D)},
      {84, holds<kDevTexSubImage2D>(t, &__glQ7ExcTexSubImage2D)},
      {94, holds<kDevReadBackTexLevel>(t, &__glQ7ExcReadBackTexLevel)},
      {107, holds<kDevImagingHook107>(t, &__glQ7ExcEmptyHook107)},
      {116, holds<kDevMapIndexBuffer>(t, &__glQ7ExcMapIndexBuffer)},
      {131, holds<kDevGlFlush>(t, &__glQ7ExcGlFlush)},
      {132, holds<kDevGlFinish>(t, &__glQ7ExcGlFinish)},
      {137, holds<kDevProgramStringARB>(t, &__glQ7ExcProgramStringARB)},
      {173, holds<kDevSetLocalConstantEXT>(t, &__glQ7ExcSetLocalConstantEXT)},
      {187, holds<kDevGetSwapInterval>(t, &__glQ7ExcGetSwapInterval)},
      {195, holds<kDevGetDeviceFlags>(t, &__glQ7ExcGetDeviceFlags)},
      {213, holds<kDevInteropGetDeviceInfo>(t, &__glQ7ExcInteropGetDeviceInfo)},
      {220, holds<kDevInteropReleaseTexture>(t, &__glQ7ExcInteropReleaseTexture)},
      {225, holds<kDevGetHwGeneration>(t, &__glQ7ExcGetHwGeneration)},
      {228, holds<kDevBlitImage>(t, &__glQ7ExcBlitImage)},
  };
  for (const auto& e : expected) EXPECT_TRUE(e.holds) << "slot " << e.slot;
}

// What a slot answers from its default function, and what a call through
// the slot answers while it is empty: the same value, the one the table
// gives the slot.
TEST_F(DeviceTableFill, DefaultsAndEmptySlotsAnswerTheTablesDefault) {
  // All slots are null here. Calls through it must answer without a function to jump to, while the
  // filled table answers through its default functions.
  const GLDeviceTable empty = {};
  const GLDeviceTable& filled = gc_->deviceTable;
  int32_t list[9] = {};
  const struct {
    const char* what;
    // The slots differ in signature, so each case wraps its call in a lambda without captures.
    // That converts to this one pointer type and widens the answer, pointers included, to 64 bits.
    uint64_t (*call)(const GLDeviceTable& t, GLContext* gc, int32_t* list);
    uint64_t want;
  } cases[] = {
      {"makeCurrent (return1)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t*) -> uint64_t {
         return __glDeviceCallIn<kDevMakeCurrent>(t, gc);
       },
       1},
      {"loseCurrent (return1)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t*) -> uint64_t {
         return __glDeviceCallIn<kDevLoseCurrent>(t, gc, 1u);
       },
       1},
      {"destroyContext (nop)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t*) -> uint64_t {
         return __glDeviceCallIn<kDevDestroyContext>(t, gc);
       },
       0},
      {"isTextureResident (return0)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t*) -> uint64_t {
         return __glDeviceCallIn<kDevIsTextureResident>(t, gc, nullptr);
       },
       0},
      {"getCompressedTexFormats (no default)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t* l) -> uint64_t {
         return uint64_t(__glDeviceCallIn<kDevGetCompressedTexFormats>(t, gc, l));
       },
       0},
      {"mapIndexBuffer (no default)",
       [](const GLDeviceTable& t, GLContext* gc, int32_t*) -> uint64_t {
         return reinterpret_cast<uintptr_t>(__glDeviceCallIn<kDevMapIndexBuffer>(t, gc, nullptr));
       },
       0},
  };
  // Each call is made on both tables with the same expected answer. For makeCurrent that is 1 even
  // when the slot is empty, so a missing function does not read as a refusal.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(filled, gc_, list), c.want) << c.what;
    EXPECT_EQ(c.call(empty, gc_, list), c.want) << c.what << ", empty";
  }
  // Slots with a default hold that slot's own default function.
  EXPECT_TRUE(holds<kDevMakeCurrent>(filled, kGLDeviceDefaultFn<kDevMakeCurrent>));
  EXPECT_TRUE(holds<kDevEnableHook43>(filled, kGLDeviceDefaultFn<kDevEnableHook43>));
  // This slot has no default and stays empty after the defaults are set, yet the call above still
  // answers null.
  EXPECT_FALSE(__glDeviceHas<kDevMapIndexBuffer>(gc_));
}

TEST_F(DeviceTableFill, FillingAgainChangesNothing) {
  __glQ7ExcInitDeviceTable(gc_);
  // A copy of the table after the first filling. The byte comparison covers all slots, including
  // those that filling leaves alone.
  const GLDeviceTable once = gc_->deviceTable;
  __glQ7ExcInitDeviceTable(gc_);
  EXPECT_EQ(memcmp(&once, &gc_->deviceTable, sizeof once), 0);
}

// A context created on a device of the stand-in, through the device's hook.
class DeviceTableContext : public qmscreen::ScreenEnv {
 protected:
  void SetUp() override {
    // The order matters: the base fixture comes first, then the imports and the query answer, then
    // the device, and last the context, whose imports need the device pointer.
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
    // Creation needs this pointer to go beyond the bare record; with a null one the device hook is
    // not called and the table would stay empty.
    imports_.driContext = &driContext_;
    imports_.apiKind = kGLApiDesktop;
    gc_ = __glCreateContext(&imports_, nullptr);
    ASSERT_NE(gc_, nullptr);
  }
  void TearDown() override {
    // The test framework runs TearDown even after a fatal failure in SetUp, so the context may be
    // null. It goes before the device, which its imports still point to.
    if (gc_) __glDestroyContext(gc_);
    __glQ7DestroyDevice(&table_.device);
    __driFillImports(&__driImports);
    ScreenEnv::TearDown();
  }

  // Writes one three-word packet into the context's command buffer.
  void writePacket(uint32_t marker) {
    // A failed assertion in this helper leaves only the helper, not the test that called it. The
    // caller then notices through the submission checks.
    CommandManager* cm = __glQ7ExcHwContext(gc_)->head.commandManager;
    ASSERT_NE(cm, nullptr);
    uint32_t* p = nullptr;
    // Reserves three words and receives the write position in p. The closing request below names
    // the same three words, so the two sizes must change together with the packet.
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
  const GLDeviceTable& t = gc_->deviceTable;
  // This pointer is put in during creation by the device's hook, and writePacket reaches the
  // command buffer through it.
  EXPECT_NE(__glQ7ExcHwContext(gc_), nullptr);
  EXPECT_FALSE(__glDeviceHas<kDevEmitPrimitive>(gc_));
  EXPECT_TRUE(holds<kDevMakeCurrent>(t, &__glQ7ExcMakeCurrent));
  EXPECT_TRUE(holds<kDevGlFlush>(t, &__glQ7ExcGlFlush));
  // Creation leaves this slot with its default function, whereas the slot checked next has no
  // function at all.
  EXPECT_TRUE(holds<kDevReserved36>(t, kGLDeviceDefaultFn<kDevReserved36>));
  EXPECT_FALSE(__glDeviceHas<kDevUnbindDrawablesHook>(gc_));
}

TEST_F(DeviceTableContext, FlushAndFinishSlotsSubmitTheCommandBuffer) {
  // Each case has its own marker, so the finish slot cannot pass because of the packet that the
  // flush slot submitted.
  const struct {
    uint32_t slot;
    uint32_t marker;
    uint32_t (*call)(GLContext*);
  } cases[] = {{kDevGlFlush, 0x3F800000u, [](GLContext* gc) { return __glDeviceCall<kDevGlFlush>(gc); }},
               {kDevGlFinish, 0x40000000u, [](GLContext* gc) { return __glDeviceCall<kDevGlFinish>(gc); }}};
  // Creating the device and context may already have submitted work, so counting starts from the
  // present number and not from zero.
  int submitted = qmStandinSubmissionCount();
  for (const auto& c : cases) {
    writePacket(c.marker);
    // Writing the packet must not submit anything by itself. Without this check, the increase seen
    // after the call could not be credited to the slot.
    EXPECT_EQ(qmStandinSubmissionCount(), submitted) << "slot " << c.slot;
    c.call(gc_);
    EXPECT_EQ(qmStandinSubmissionCount(), submitted + 1) << "slot " << c.slot;
    EXPECT_TRUE(lastSubmissionHas(c.marker)) << "slot " << c.slot;
    // Read again instead of adding one, so a wrong count in the first case does not make the
    // second fail too.
    submitted = qmStandinSubmissionCount();
  }
}

}  // namespace
