// Extensions offered per context: the rows each API kind switches on, the
// ES 1 table left alone, GL_NV_vdpau_interop decided by the OS check, and
// the rewrite never seen half done by another thread.
#include <atomic>
#include <thread>
#include <vector>

#include "context_test_support.h"
#include "driver/extensions.h"
#include "driver/interop.h"

namespace {

using qmctx::ContextEnv;

// Checks the extension tables that __glQ7ExcEnableExtensions rewrites. They are addressed by table
// number and not by context, so rows may still be on from an earlier test; changes are therefore
// judged against a snapshot taken in the same test or by looking up single names. The fixture puts
// a recorder in place of the OS check, which notes its arguments and, when gKylin is set, switches
// the vdpau row on. The last test repeats the rewrite from two threads while a third reads under
// the table lock.
std::vector<uint8_t> snapshot(uint32_t table) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < __glExtensionRowCount(table); ++i)
    bytes.push_back(__glExtensionEnabled(table, i));
  return bytes;
}

// Gives false both for a row that is off and for a name the table lacks, where the lookup returns
// a negative row.
bool enabled(uint32_t table, const char* name) {
  const int32_t row = __glFindExtensionRow(table, name);
  return row >= 0 && __glExtensionEnabled(table, uint32_t(row)) != 0;
}

struct OsCheckCall {
  void* gc;
  void* hw;
  void* flags;
  int calls;
};
OsCheckCall gOsCheck;
bool gKylin = false;

// Runs under the tables' lock, so the record is written by one thread at a
// time. The imports word holds it as a function of any arguments.
void recordingOsCheck(void* gc, void* hw, void* flags) {
  // The new record is built before it is assigned, so the old call count carries on while the
  // three pointers are replaced.
  gOsCheck = {gc, hw, flags, gOsCheck.calls + 1};
  if (gKylin) __glEnableDesktopExtension(kExtRowNvVdpauInterop);
}

class Extensions : public ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gOsCheck = {};
    gKylin = false;
    // Set before a test creates its context, so the context starts out with the recorder.
    imports_.osCheck = reinterpret_cast<void (*)(...)>(recordingOsCheck);
    memset(&hw_, 0, sizeof hw_);
    hw_.appFlags = &flags_;
  }
  // Passes the zeroed head off as a whole hardware context. This holds as long as the code under
  // test stays within the head's fields.
  HwContext* hw() { return reinterpret_cast<HwContext*>(&hw_); }
  HwContextHead hw_;
  HwAppFlags flags_ = {};
};

TEST(ExtensionLists, EveryOfferedNameIsARowOfItsTable) {
  const struct {
    uint32_t list, table, count;
  } lists[] = {{kOfferedES2, kExtTableES2, 80},
               {kOfferedDesktop, kExtTableDesktop, 90},
               {kOfferedDesktopMore, kExtTableDesktop, 60}};
  for (const auto& l : lists) {
    const GLExtensionList names = __glQ7ExcOfferedList(l.list);
    // The sizes are exact, so adding or removing an offered name means changing the count in the
    // table above.
    EXPECT_EQ(names.count, l.count);
    for (uint32_t i = 0; i < names.count; ++i)
      EXPECT_GE(__glFindExtensionRow(l.table, names.names[i]), 0) << names.names[i];
  }
  // The table spells this name with a trailing space and the lookup compares exactly, so the same
  // name without the space is not found.
  EXPECT_EQ(__glFindExtensionRow(kExtTableDesktop, "GL_EXT_color_subtable "), 94);
  EXPECT_EQ(__glFindExtensionRow(kExtTableDesktop, "GL_EXT_color_subtable"), -1);
  EXPECT_EQ(__glFindExtensionRow(kExtTableDesktop, "GL_NV_vdpau_interop"),
            int32_t(kExtRowNvVdpauInterop));
  EXPECT_EQ(__glFindExtensionRow(kExtTableDesktop, "GL_ARB_compatibility"), 293);
}

TEST_F(Extensions, DesktopContextEnablesListsBAndCOnly) {
  GLContext* gc = create(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  const std::vector<uint8_t> es2 = snapshot(kExtTableES2), es1 = snapshot(kExtTableES1);
  __glQ7ExcEnableExtensions(gc, hw());
  for (uint32_t list : {uint32_t(kOfferedDesktop), uint32_t(kOfferedDesktopMore)}) {
    const GLExtensionList names = __glQ7ExcOfferedList(list);
    for (uint32_t i = 0; i < names.count; ++i)
      EXPECT_TRUE(enabled(kExtTableDesktop, names.names[i])) << names.names[i];
  }
  EXPECT_TRUE(enabled(kExtTableDesktop, "GL_ARB_texture_swizzle"));
  EXPECT_FALSE(enabled(kExtTableDesktop, "WGL_ARB_extensions_string"));
  EXPECT_EQ(snapshot(kExtTableES2), es2);
  EXPECT_EQ(snapshot(kExtTableES1), es1);
  __glDestroyContext(gc);
}

TEST_F(Extensions, Es2ContextAlsoEnablesItsOwnRowsAndLeavesEs1Alone) {
  GLContext* gc = create(kGLApiES2);
  ASSERT_NE(gc, nullptr);
  const std::vector<uint8_t> es1 = snapshot(kExtTableES1);
  __glQ7ExcEnableExtensions(gc, hw());
  const GLExtensionList a = __glQ7ExcOfferedList(kOfferedES2);
  for (uint32_t i = 0; i < a.count; ++i) EXPECT_TRUE(enabled(kExtTableES2, a.names[i])) << a.names[i];
  EXPECT_FALSE(enabled(kExtTableES2, "GL_OES_stencil1"));
  // An ES 2 context rewrites the desktop table as well as its own.
  EXPECT_TRUE(enabled(kExtTableDesktop, "GL_ARB_sync"));
  EXPECT_EQ(snapshot(kExtTableES1), es1);
  __glDestroyContext(gc);
}

TEST_F(Extensions, VdpauInteropIsDecidedByTheOsCheck) {
  GLContext* gc = create(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  // Going on, off and on again shows that each rewrite clears the row first; otherwise the second
  // round would still find it on.
  for (bool kylin : {true, false, true}) {
    gKylin = kylin;
    __glQ7ExcEnableExtensions(gc, hw());
    EXPECT_EQ(enabled(kExtTableDesktop, "GL_NV_vdpau_interop"), kylin);
  }
  EXPECT_EQ(gOsCheck.calls, 3);
  EXPECT_EQ(gOsCheck.gc, gc);
  EXPECT_EQ(gOsCheck.hw, &hw_);
  EXPECT_EQ(gOsCheck.flags, &flags_);

  // The last round left the row on, so finding it off below shows that the clear happens without a
  // check too.
  gc->imports.osCheck = nullptr;  // no check: the row stays off
  __glQ7ExcEnableExtensions(gc, hw());
  EXPECT_FALSE(enabled(kExtTableDesktop, "GL_NV_vdpau_interop"));
  __glDestroyContext(gc);
}

// Creations on two threads rewrite the tables while a reader looks at them
// under the lock: it never catches GL_NV_vdpau_interop between its clear and
// the OS check that enables it again.
TEST_F(Extensions, ConcurrentRewritesAreNeverSeenHalfDone) {
  GLContext* gc = create(kGLApiES2);
  ASSERT_NE(gc, nullptr);
  // Set before the threads start and left alone afterwards, so they can read it without
  // synchronisation.
  gKylin = true;
  // Switches the row on before the reader starts; otherwise the reader could count the initial off
  // state as a half-done rewrite.
  __glQ7ExcEnableExtensions(gc, hw());
  std::atomic<bool> stop{false};
  std::atomic<int> halfDone{0};
  std::thread reader([&] {
    while (!stop) {
      __glLockExtensionTables();
      if (__glExtensionEnabled(kExtTableDesktop, kExtRowNvVdpauInterop) == 0) ++halfDone;
      __glUnlockExtensionTables();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) __glQ7ExcEnableExtensions(gc, hw());
    });
  // The reader is stopped after both writers are done, so it keeps looking until all 2 × 500
  // rewrites are finished.
  for (std::thread& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(halfDone, 0);
  EXPECT_TRUE(enabled(kExtTableDesktop, "GL_NV_vdpau_interop"));
  __glDestroyContext(gc);
}

}  // namespace
