// Registration of the entry tables with the shared dispatch library and the
// screen tables built from its offsets: against the machine's real
// libglapi.so.0 and against a scripted library. Registration happens once per
// process, so every case runs in a child process of its own.
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api_gen/slot_numbers.h"
#include "api_support.h"
#include "platform/os.h"

namespace {

using apitest::findRow;
using apitest::inChild;

struct TestScreen {
  GLEntryPoint* glapiDispatch = nullptr;
};

GLEntryPoint plainOf(uint32_t slot) { return __glSlotInfo[slot].plain; }
GLEntryPoint nopEntry() { return reinterpret_cast<GLEntryPoint>(&__driEntryNop); }

// Whether row i is the first row of its slot (its first name names the slot).
bool headsSlot(int i) {
  const char* names = __glSlotInfo[harness::kRowSlot[i]].names;
  const char* first = __driEntryTable.rows[i].names[0];
  const size_t n = strlen(first);
  return strncmp(names, first, n) == 0 && (names[n] == 0 || names[n] == ',' || names[n] == ' ');
}

bool traceFileExists() { return access("/etc/Enable_PerfEvent", F_OK) == 0; }

TEST(PerfEventChoice, Variable) {
  if (traceFileExists()) GTEST_SKIP() << "/etc/Enable_PerfEvent exists on this machine";
  inChild([] {
    unsetenv("OGL_PERF_EVENT");
    EXPECT_FALSE(__driPerfEventRequested());
    setenv("OGL_PERF_EVENT", "", 1);
    EXPECT_TRUE(__driPerfEventRequested());
    setenv("OGL_PERF_EVENT", "0", 1);
    EXPECT_TRUE(__driPerfEventRequested());
  });
}

TEST(PerfEventChoice, FileInPrivateMountNamespace) {
  // The file is made only inside a mount namespace of the child, over a
  // private /etc, so the machine's own files stay untouched.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char verdict = 's';
    if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", "/etc", "tmpfs", 0, nullptr) == 0) {
      unsetenv("OGL_PERF_EVENT");
      const bool before = __driPerfEventRequested();
      // Existence alone counts: a file nobody may read, write or run.
      const int fd = open("/etc/Enable_PerfEvent", O_CREAT | O_WRONLY, 0);
      const bool after = fd >= 0 && __driPerfEventRequested();
      verdict = !before && after ? 'y' : 'n';
    }
    if (write(fds[1], &verdict, 1) != 1) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  char verdict = 0;
  ASSERT_EQ(read(fds[0], &verdict, 1), 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (verdict == 's') GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(verdict, 'y');
}

// ---- the real library --------------------------------------------------------

struct RealGlapi {
  using GetProcOffsetFn = int (*)(const char*);
  using GetProcAddressFn = GLEntryPoint (*)(const char*);
  GetProcOffsetFn getProcOffset = nullptr;
  GetProcAddressFn getProcAddress = nullptr;

  bool load() {
    if (!__driLoadGlapi()) return false;
    void* lib = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return false;
    getProcOffset = reinterpret_cast<GetProcOffsetFn>(dlsym(lib, "_glapi_get_proc_offset"));
    getProcAddress = reinterpret_cast<GetProcAddressFn>(dlsym(lib, "_glapi_get_proc_address"));
    return getProcOffset && getProcAddress;
  }
};

// Rows the library refuses (their names already stand at different offsets
// of its own), by first name, as this machine's libglapi answers.
const std::set<std::string> kRefusedRows = {"glGetObjectLabel"};

void checkRealLibrary(bool traced) {
  RealGlapi glapi;
  ASSERT_TRUE(glapi.load());
  if (traced)
    setenv("OGL_PERF_EVENT", "1", 1);
  else
    unsetenv("OGL_PERF_EVENT");
  TestScreen screen;
  __driBuildScreenDispatch(&screen);
  ASSERT_NE(screen.glapiDispatch, nullptr);
  ASSERT_NE(__driEntryOffsets, nullptr);
  const int32_t n = _glapi_get_dispatch_table_size();
  const GLEntryTable& table = traced ? __driPerfEventEntryTable : __driEntryTable;

  // The first 408 slots are the library's own fixed offsets.
  for (int i = 0; i < __driEntryTable.count; ++i) {
    const uint32_t s = harness::kRowSlot[i];
    // The slot's own row; the rows of older extension forms (glColorPointerEXT)
    // have offsets of their own.
    if (s >= 408 || !headsSlot(i)) continue;
    EXPECT_EQ(glapi.getProcOffset(__driEntryTable.rows[i].names[0]), int(s));
    EXPECT_EQ(__driEntryOffsets[i], int32_t(s));
  }

  std::set<std::string> refused;
  for (int i = 0; i < table.count; ++i) {
    const int32_t off = __driEntryOffsets[i];
    if (off < 0) {
      refused.insert(table.rows[i].names[0]);
      continue;
    }
    ASSERT_LT(off, n);
    // Every name of the row is the library's at that offset.
    for (const char* const* name = table.rows[i].names; *name; ++name)
      EXPECT_EQ(glapi.getProcOffset(*name), off) << *name;
  }
  EXPECT_EQ(refused, kRefusedRows);

  // Where two rows share an offset the later row's entry point stays.
  const int32_t booleanOff = glapi.getProcOffset("glGetBooleani_v");
  EXPECT_EQ(booleanOff, glapi.getProcOffset("glGetBooleanIndexedvEXT"));
  const int32_t queryOff = glapi.getProcOffset("glGetQueryObjecti64v");
  EXPECT_EQ(queryOff, glapi.getProcOffset("glGetQueryObjecti64vEXT"));
  auto expected = [&](uint32_t slot) {
    return traced ? __glSlotInfo[slot].traced : __glSlotInfo[slot].plain;
  };
  EXPECT_EQ(screen.glapiDispatch[booleanOff], expected(585));
  EXPECT_EQ(screen.glapiDispatch[queryOff], expected(1501));

  // Every entry the table holds is one of the chosen kind or the empty one.
  std::set<GLEntryPoint> kind;
  for (const auto& row : table.rows) kind.insert(row.entry);
  int placed = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (screen.glapiDispatch[i] == nopEntry()) continue;
    EXPECT_TRUE(kind.count(screen.glapiDispatch[i])) << i;
    ++placed;
  }
  EXPECT_GT(placed, 1000);
  osFreeMem(screen.glapiDispatch);
}

// The current context comes from the library's thread-local variable, each
// thread its own, and a test's own getter takes over until the library's is
// back.
TEST(RealGlapi, TheCurrentContextIsTheLibrarysPerThreadVariable) {
  inChild([] {
    RealGlapi glapi;
    ASSERT_TRUE(glapi.load());
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_NE(__glapiContextAt, 0);
#endif
    int mine = 0, theirs = 0;
    _glapi_set_context(&mine);
    EXPECT_EQ(__glapiCurrentContext(), &mine);
    std::thread other([&] {
      EXPECT_EQ(__glapiCurrentContext(), nullptr);
      _glapi_set_context(&theirs);
      EXPECT_EQ(__glapiCurrentContext(), &theirs);
      _glapi_set_context(nullptr);
    });
    other.join();
    EXPECT_EQ(__glapiCurrentContext(), &mine);

    static int fake;
    const GlapiGetContextFn library = _glapi_get_context;
    __glapiSetContextGetter([]() -> void* { return &fake; });
    EXPECT_EQ(__glapiContextAt, 0);
    EXPECT_EQ(__glapiCurrentContext(), &fake);
    __glapiSetContextGetter(library);
    EXPECT_EQ(__glapiCurrentContext(), &mine);
    _glapi_set_context(nullptr);
    EXPECT_EQ(__glapiCurrentContext(), nullptr);
  });
}

TEST(RealGlapi, PlainTable) {
  if (traceFileExists()) GTEST_SKIP() << "/etc/Enable_PerfEvent exists on this machine";
  inChild([] { checkRealLibrary(false); });
}

TEST(RealGlapi, TracedTable) {
  inChild([] { checkRealLibrary(true); });
}

TEST(RealGlapi, CallsThroughTheLibraryReachTheSlot) {
  if (traceFileExists()) GTEST_SKIP() << "/etc/Enable_PerfEvent exists on this machine";
  inChild([] {
    RealGlapi glapi;
    ASSERT_TRUE(glapi.load());
    unsetenv("OGL_PERF_EVENT");
    TestScreen screen;
    __driBuildScreenDispatch(&screen);
    ASSERT_NE(screen.glapiDispatch, nullptr);

    apitest::TestContext ctx;
    for (const auto& s : harness::kSlots) ctx->outsideBlock.slots[s.slot] = s.recorder;
    ctx.use(ctx->outsideBlock);
    _glapi_set_dispatch(screen.glapiDispatch);
    _glapi_set_context(ctx.get());

    std::map<int32_t, int> lastRowAt;
    for (int i = 0; i < __driEntryTable.count; ++i) lastRowAt[__driEntryOffsets[i]] = i;

    // Every name the library placed, called through the library's own entry.
    int calls = 0;
    for (int i = 0; i < __driEntryTable.count; ++i) {
      if (__driEntryOffsets[i] < 0) continue;
      for (const char* const* name = __driEntryTable.rows[i].names; *name; ++name) {
        GLEntryPoint libraryEntry = glapi.getProcAddress(*name);
        ASSERT_NE(libraryEntry, nullptr) << *name;
        // Rows the library gives one offset end with the last row's slot
        // (glGetQueryObjectui64v reaches the slot of glGetQueryObjectui64vEXT).
        const uint32_t slot = harness::kRowSlot[lastRowAt[__driEntryOffsets[i]]];
        EXPECT_TRUE(apitest::harnessSlot(slot)->call(libraryEntry)) << *name;
        ++calls;
      }
    }
    EXPECT_GT(calls, 1500);
    _glapi_set_dispatch(nullptr);
    _glapi_set_context(nullptr);
  });
}

// ---- a scripted library ------------------------------------------------------

struct Script {
  int32_t size = 2000;
  int32_t calls = 0;
  int32_t callsAtStart = 0;
  const char* refuse = nullptr;     // first name of a row given no offset
  const char* outOfRange = nullptr;  // first name of a row given an offset past the table
  const int32_t* offsetsAtStart = nullptr;
  bool sawPartialOffsets = false;
};
Script gScript;

int32_t scriptedSize() { return gScript.size; }

int32_t scriptedAdd(const char* const* names, const char* signature) {
  EXPECT_EQ(signature, nullptr);
  const int32_t row = gScript.calls++ - gScript.callsAtStart;
  // The offsets of an earlier registration stay visible, complete, until the
  // new array is ready.
  if (__driEntryOffsets != gScript.offsetsAtStart) gScript.sawPartialOffsets = true;
  if (gScript.refuse && strcmp(names[0], gScript.refuse) == 0) return -1;
  if (gScript.outOfRange && strcmp(names[0], gScript.outOfRange) == 0) return gScript.size;
  // Aliases in the manner of the real library: the two indexed boolean
  // queries share one offset, as do the two 64-bit query-object queries.
  if (strcmp(names[0], "glGetBooleani_v") == 0) return 10;
  if (strcmp(names[0], "glGetBooleanIndexedvEXT") == 0) return 10;
  if (strcmp(names[0], "glGetQueryObjecti64v") == 0) return 11;
  if (strcmp(names[0], "glGetQueryObjecti64vEXT") == 0) return 11;
  return 100 + row;
}

void useScriptedLibrary() {
  _glapi_get_dispatch_table_size = &scriptedSize;
  _glapi_add_dispatch = &scriptedAdd;
}

TEST(ScriptedGlapi, RefusedAndOutOfRangeRowsAreNotPlaced) {
  if (traceFileExists()) GTEST_SKIP() << "/etc/Enable_PerfEvent exists on this machine";
  inChild([] {
    useScriptedLibrary();
    unsetenv("OGL_PERF_EVENT");
    gScript.refuse = "glAccum";
    gScript.outOfRange = "glBegin";
    TestScreen screen;
    __driBuildScreenDispatch(&screen);
    ASSERT_NE(screen.glapiDispatch, nullptr);
    const int accum = findRow(__driEntryTable, "glAccum");
    const int begin = findRow(__driEntryTable, "glBegin");
    EXPECT_EQ(__driEntryOffsets[accum], -1);
    EXPECT_EQ(__driEntryOffsets[begin], gScript.size);
    int placed = 0;
    for (int32_t i = 0; i < gScript.size; ++i) placed += screen.glapiDispatch[i] != nopEntry();
    // 1089 rows, two pairs sharing an offset, two rows not placed.
    EXPECT_EQ(placed, 1089 - 2 - 2);
    EXPECT_EQ(screen.glapiDispatch[100 + accum], nopEntry());
    EXPECT_EQ(screen.glapiDispatch[100 + 1], __driEntryTable.rows[1].entry);
    EXPECT_EQ(screen.glapiDispatch[10], plainOf(585));
    EXPECT_EQ(screen.glapiDispatch[11], plainOf(1501));
  });
}

TEST(ScriptedGlapi, EachTableIsRegisteredOnce) {
  if (traceFileExists()) GTEST_SKIP() << "/etc/Enable_PerfEvent exists on this machine";
  inChild([] {
    useScriptedLibrary();
    unsetenv("OGL_PERF_EVENT");
    TestScreen first, second, third, fourth;
    __driBuildScreenDispatch(&first);
    EXPECT_EQ(gScript.calls, 1089);
    const int32_t* plainOffsets = __driEntryOffsets;

    setenv("OGL_PERF_EVENT", "", 1);
    gScript.callsAtStart = gScript.calls;
    gScript.offsetsAtStart = plainOffsets;
    __driBuildScreenDispatch(&second);
    EXPECT_EQ(gScript.calls, 2 * 1089);
    EXPECT_FALSE(gScript.sawPartialOffsets);
    EXPECT_NE(__driEntryOffsets, plainOffsets);
    for (int i = 0; i < 1089; ++i) EXPECT_EQ(__driEntryOffsets[i], plainOffsets[i]) << i;

    __driBuildScreenDispatch(&third);
    unsetenv("OGL_PERF_EVENT");
    __driBuildScreenDispatch(&fourth);
    EXPECT_EQ(gScript.calls, 2 * 1089);

    const int newList = findRow(__driEntryTable, "glNewList");
    const int32_t off = __driEntryOffsets[newList];
    EXPECT_EQ(first.glapiDispatch[off], plainOf(kSlotNewList));
    EXPECT_EQ(second.glapiDispatch[off], __glSlotInfo[kSlotNewList].traced);
    EXPECT_EQ(third.glapiDispatch[off], __glSlotInfo[kSlotNewList].traced);
    EXPECT_EQ(fourth.glapiDispatch[off], plainOf(kSlotNewList));
    EXPECT_NE(first.glapiDispatch, fourth.glapiDispatch);
    for (int i = 0; i < 1089; ++i) {
      if (__driEntryOffsets[i] != 100 + i) continue;
      EXPECT_EQ(first.glapiDispatch[100 + i], __driEntryTable.rows[i].entry);
      EXPECT_EQ(second.glapiDispatch[100 + i], __driPerfEventEntryTable.rows[i].entry);
      if (HasFailure()) break;
    }
  });
}

TEST(ScriptedGlapi, NoLibraryGivesNoTable) {
  inChild([] {
    _glapi_get_dispatch_table_size = nullptr;
    _glapi_add_dispatch = nullptr;
    TestScreen screen;
    __driBuildScreenDispatch(&screen);
    EXPECT_EQ(screen.glapiDispatch, nullptr);
    gScript.size = -5;
    useScriptedLibrary();
    __driBuildScreenDispatch(&screen);
    EXPECT_EQ(screen.glapiDispatch, nullptr);
    EXPECT_EQ(gScript.calls, 0);
  });
}

}  // namespace
