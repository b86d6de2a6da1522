// The OS layer: memory, files, text conversion, process identity and the
// optional platform library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dri_fixture.h"
#include "os_test_support.h"
#include "platform/os.h"

namespace {

using ostest::kChildPassed;
using ostest::OsDirTest;
using ostest::readFile;
using ostest::runSelf;
using ostest::TempDir;

// With n of 0 nothing is read and the answer is true, so the caller must pass the real size for
// the check to mean anything.
bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// Reads up to the first zero element and leaves it out, so the array must be terminated.
std::u32string wideString(const int32_t* w) {
  std::u32string s;
  while (*w) s.push_back(char32_t(*w++));
  return s;
}

// The added zero is the only end mark a callee given just data() can find. The pointer is valid
// only while the returned vector lives.
std::vector<int32_t> toWide(const std::u32string& s) {
  std::vector<int32_t> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

// ---- memory ----------------------------------------------------------------

using Allocator = uint32_t (*)(uint32_t, uint32_t, void**);
// Ties each allocator to its own release function and to the exact text it logs for a zero size,
// so the loops below can put both pairs through the same checks.
struct AllocatorCase {
  Allocator alloc;
  uint32_t (*release)(void*);
  const char* message;
};
// The order counts: the zero-size test expects the log file to hold the first message followed
// directly by the second.
const AllocatorCase kAllocators[] = {
    {osAllocMem, osFreeMem, "CIL_OS: Invalid SizeInBytes passed to osAllocMem\r\n"},
    {osAllocUserMem, osFreeUserMem, "CIL_OS: Invalid SizeInBytes passed to osAllocUserMem\r\n"},
};

class OsMemory : public OsDirTest {};

TEST_F(OsMemory, ZeroSizeIsRefusedLoggedAndLeavesTheResult) {
  logOn();
  for (const auto& a : kAllocators) {
    // An address that is neither null nor ever dereferenced. It tells a result left alone from one
    // that was set to null.
    void* sentinel = reinterpret_cast<void*>(uintptr_t(0x1234));
    void* result = sentinel;
    uint32_t status = 99;
    std::string err = qmtest::captureStderr([&] { status = a.alloc(0, kTagDQ7, &result); });
    EXPECT_EQ(status, kOsMemInvalidSize);
    EXPECT_EQ(result, sentinel);
    EXPECT_EQ(err, a.message);
  }
  // The file copy of the log holds both messages.
  EXPECT_EQ(readFile(logFile()), std::string(kAllocators[0].message) + kAllocators[1].message);
}

TEST_F(OsMemory, AllocationsReadAsZero) {
  for (const auto& a : kAllocators) {
    for (uint32_t size : {1u, 40u, 4096u, 1u << 20}) {
      void* p = nullptr;
      ASSERT_EQ(a.alloc(size, kTagDQ7I, &p), kOsMemOk);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(allZero(p, size)) << size;
      // Dirties the block before releasing it, so a later allocation that gets the same memory
      // back reads as zero only if the allocator clears it.
      memset(p, 0xA5, size);
      EXPECT_EQ(a.release(p), 0u);
    }
    // Releasing null is accepted and reports success.
    EXPECT_EQ(a.release(nullptr), 0u);
  }
  void* p = nullptr;
  EXPECT_EQ(osAllocMemFwd(nullptr, 16, kTagDQ71, &p), kOsMemOk);
  EXPECT_TRUE(allZero(p, 16));
  EXPECT_EQ(osFreeMemFwd(nullptr, p), 0u);
}

TEST(OsGrowArray, GrowsFromEmptyAndKeepsOldElements) {
  void* array = nullptr;
  uint32_t count = 0;
  // The third argument is the number of elements to add, not the new total: 3 here and 2 below
  // make 5.
  ASSERT_EQ(osGrowArray(&array, &count, 3, sizeof(uint64_t)), kOsMemOk);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(allZero(array, 3 * sizeof(uint64_t)));
  auto* v = static_cast<uint64_t*>(array);
  v[0] = 7, v[1] = 8, v[2] = 9;

  ASSERT_EQ(osGrowArray(&array, &count, 2, sizeof(uint64_t)), kOsMemOk);
  EXPECT_EQ(count, 5u);
  // Growing may move the array, so the typed pointer is fetched again before the old elements are
  // checked.
  v = static_cast<uint64_t*>(array);
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(v[1], 8u);
  EXPECT_EQ(v[2], 9u);
  EXPECT_EQ(v[3], 0u);
  EXPECT_EQ(v[4], 0u);
  osFreeMem(array);
}

TEST(OsGrowArray, FailureLeavesArrayAndCount) {
  // The array lives on the stack, so a refused growth must neither release nor replace it.
  uint64_t storage[2] = {5, 6};
  void* array = storage;
  // A zero byte count is refused by the allocator.
  uint32_t count = 0;
  EXPECT_EQ(osGrowArray(&array, &count, 4, 0), kOsMemInvalidSize);
  EXPECT_EQ(array, storage);
  EXPECT_EQ(count, 0u);
  // A byte count beyond 32 bits cannot be met (and never wraps to a small
  // allocation that the copy would overrun).
  count = 2;
  // 2 + 0x40000000 elements of 8 bytes make 0x200000010 bytes. Cut to 32 bits that would be 0x10,
  // or 16 bytes, just enough for the two old elements.
  EXPECT_EQ(osGrowArray(&array, &count, 0x40000000, 8), kOsMemExhausted);
  // Here the element count itself passes 32 bits: 2 + UINT32_MAX is 0x100000001, which would wrap
  // to 1.
  EXPECT_EQ(osGrowArray(&array, &count, UINT32_MAX, 1), kOsMemExhausted);
  EXPECT_EQ(array, storage);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(storage[0], 5u);
}

TEST(OsUserObject, EnsureAllocatesOnceAndKeepsTheFirst) {
  OsUserObject* lock = nullptr;
  ASSERT_EQ(osEnsureUserObject(&lock), 0u);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(allZero(lock, sizeof *lock));
  OsUserObject* first = lock;
  // 0 means the object was created by this call, 1 that one was already there. The pointer must
  // stay the same, or users of the first object would hold a different lock.
  EXPECT_EQ(osEnsureUserObject(&lock), 1u);
  EXPECT_EQ(lock, first);
  // The lock is usable as soon as it is created; no further set-up call comes in between.
  mmEnterLock(lock);
  mmLeaveLock(lock);
  osFreeUserMem(lock);
}

// ---- locks, ids, time ------------------------------------------------------

TEST(OsProcess, MutexIdsAndClock) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(osMutexLock(&m), 0);
  // A successful trylock would return 0, so a nonzero result proves that osMutexLock really took
  // the mutex. Unlike a second lock, trylock cannot hang the test.
  EXPECT_NE(pthread_mutex_trylock(&m), 0);
  EXPECT_EQ(osMutexUnlock(&m), 0);
#ifndef __SANITIZE_THREAD__
  // ThreadSanitizer reports the deliberate unlock of an unlocked mutex, so
  // its build leaves this part out.
  pthread_mutex_t errorCheck;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Only the error-checking type promises an error when a mutex is unlocked by a thread that does
  // not hold it; for a default mutex that is undefined.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&errorCheck, &attr);
  EXPECT_NE(osMutexUnlock(&errorCheck), 0);  // the POSIX result comes back unchanged
  pthread_mutex_destroy(&errorCheck);
  pthread_mutexattr_destroy(&attr);
#endif

  EXPECT_EQ(osGetProcessId(), uint32_t(getpid()));
  // On Linux the first thread's id equals the process id, so this holds only while the test body
  // runs on the main thread.
  EXPECT_EQ(osGetThreadId(), uint32_t(getpid()));  // the main thread
  uint32_t other = 0;
  // The join comes before `other` is read, so the write in the thread is complete and there is no
  // race.
  std::thread([&] { other = osGetThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, osGetThreadId());

  uint64_t t0 = osGetTimeNs();
  EXPECT_EQ(osSleep(1000), 0u);
  uint64_t t1 = osGetTimeNs();
  // The sleep argument is in microseconds and the clock in nanoseconds: 1000 must take at least
  // 1,000,000. There is no upper limit, since a busy machine may sleep longer.
  EXPECT_GE(t1 - t0, 1000000u);
}

// ---- files -----------------------------------------------------------------

class OsFiles : public OsDirTest {};

TEST_F(OsFiles, WriteTextFileCreatesTruncatesAndAppends) {
  const std::string path = dir_.file("out.txt");
  // An append never creates the file.
  EXPECT_EQ(osWriteTextFile(path.c_str(), "abc", 0, 1), 0u);
  EXPECT_FALSE(ostest::fileExists(path));

  // A length of 0 means the text runs to its terminator. The last argument chooses between
  // replacing the content (0) and appending (1).
  EXPECT_EQ(osWriteTextFile(path.c_str(), "hello", 0, 0), 1u);
  EXPECT_EQ(readFile(path), "hello");
  EXPECT_EQ(osWriteTextFile(path.c_str(), "a\0b", 3, 1), 1u);  // an explicit length
  // 5 bytes plus 3 make 8. The expected string needs its length spelled out, or it would end at
  // the embedded zero.
  EXPECT_EQ(readFile(path), std::string("helloa\0b", 8));
  EXPECT_EQ(osWriteTextFile(path.c_str(), "new", 0, 0), 1u);
  EXPECT_EQ(readFile(path), "new");

  EXPECT_EQ(osWriteTextFile(dir_.path().c_str(), "x", 0, 0), 0u);  // a directory
}

TEST_F(OsFiles, WriteTextFileWritesOnlyRegularFilesItDoesNotReachThroughALink) {
  const std::string target = dir_.file("target.txt");
  ASSERT_EQ(osWriteTextFile(target.c_str(), "keep", 0, 0), 1u);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file is its owner's only

  const std::string link = dir_.file("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = dir_.file("fifo");
  // Nothing reads from this FIFO, so a plain blocking open for writing would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (uint32_t append : {0u, 1u}) {
    EXPECT_EQ(osWriteTextFile(link.c_str(), "clobbered", 0, append), 0u);
    EXPECT_EQ(osWriteTextFile(fifo.c_str(), "x", 0, append), 0u);  // and does not block
  }
  // Had either mode followed the link, the target would now hold "clobbered" or end with it.
  EXPECT_EQ(readFile(target), "keep");
}

TEST_F(OsFiles, FileSizeOfOpenDescriptor) {
  const std::string path = dir_.file("sized");
  ASSERT_EQ(osWriteTextFile(path.c_str(), "0123456789", 0, 0), 1u);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(osGetFileSize(fd), 10u);
  close(fd);
  // A bad descriptor gives the largest value, which keeps an error apart from an empty file's 0.
  EXPECT_EQ(osGetFileSize(-1), UINT64_MAX);
}

TEST_F(OsFiles, FileExistsWithWidePaths) {
  ASSERT_EQ(osWriteTextFile(dir_.file("t\xC3\xABst\xE2\x82\xAC").c_str(), "x", 0, 0), 1u);
  std::string base = dir_.path();
  // Widening byte by byte is right only for ASCII, which the temporary directory's path is.
  std::u32string wideBase(base.begin(), base.end());
  struct Case {
    std::u32string path;
    uint32_t exists;
  } cases[] = {
      {wideBase + U"/t\u00EBst\u20AC", 1},
      {wideBase + U"/t\u00EBst", 0},
      {wideBase, 1},
  };
  for (const auto& c : cases) {
    // 7 is neither answer, so a call that left the output unset would be noticed.
    uint32_t exists = 7;
    auto w = toWide(c.path);
    // A missing file is not an error: the status stays 0 and the answer comes through `exists`.
    EXPECT_EQ(osFileExistsW(w.data(), &exists), 0u);
    EXPECT_EQ(exists, c.exists);
  }
}

// The limit counts encoded bytes, not characters: a slash, 508 letters and a euro sign are only
// 510 characters but 1 + 508 + 3 = 512 bytes, and are refused.
TEST(OsFileExistsW, ConversionIsBoundedTo511Bytes) {
  struct Case {
    std::u32string path;
    uint32_t status;
  } cases[] = {
      {U"/" + std::u32string(510, U'a'), 0},                 // 511 bytes
      {U"/" + std::u32string(511, U'a'), kStatusFailure},    // 512 bytes
      {U"/" + std::u32string(507, U'a') + U"\u20AC", 0},     // 511 with a 3-byte character
      {U"/" + std::u32string(508, U'a') + U"\u20AC", kStatusFailure},
      {std::u32string(5000, U'b'), kStatusFailure},
  };
  for (const auto& c : cases) {
    uint32_t exists = 7;
    auto w = toWide(c.path);
    EXPECT_EQ(osFileExistsW(w.data(), &exists), c.status) << c.path.size();
    // Holds for both outcomes: a refused path sets the output to 0, and the accepted ones name
    // files that do not exist.
    EXPECT_EQ(exists, 0u);
  }
}

TEST_F(OsFiles, ReadersOfWholeFileAndRange) {
  const std::string path = dir_.file("blob");
  ASSERT_EQ(osWriteTextFile(path.c_str(), "0123456789", 0, 0), 1u);
  void* buffer = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(osReadWholeFile(path.c_str(), &buffer, &size), 0u);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size), "0123456789");
  // The reader allocates the buffer and the caller owns it, to be released with osFreeMem.
  osFreeMem(buffer);

  char part[4] = {};
  EXPECT_EQ(osReadFileAt(path.c_str(), 6, 4, part), 0u);
  EXPECT_EQ(std::string(part, 4), "6789");
  // From offset 8 only 2 of the 4 bytes exist. A short read counts as a failure and is reported on
  // stderr.
  std::string err = qmtest::captureStderr(
      [&] { EXPECT_EQ(osReadFileAt(path.c_str(), 8, 4, part), kStatusFailure); });
  EXPECT_EQ(err, "read error!\n");

  // `buffer` and `size` still hold the released address and 10 from the read above, so the next
  // two checks prove that a failing call clears them.
  EXPECT_EQ(osReadWholeFile(dir_.file("missing").c_str(), &buffer, &size), kStatusFailure);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  const std::string empty = dir_.file("empty");
  ASSERT_EQ(osWriteTextFile(empty.c_str(), "", 0, 0), 1u);
  // An empty file is treated as a failure, not as a success with size 0.
  EXPECT_EQ(osReadWholeFile(empty.c_str(), &buffer, &size), kStatusFailure);
  EXPECT_EQ(osReadFileAt(dir_.file("missing").c_str(), 0, 1, part), kStatusFailure);
}

// ---- UTF-8 -----------------------------------------------------------------

TEST(OsUtf8, DecodesEveryLeadByteForm) {
  // Two kinds of bad input differ: a sequence cut short keeps the characters before it, while a
  // stray continuation byte makes the whole result 0, even after "abc". For "\xC3\x41" the lead
  // gives 3 << 6 = 0xC0 and the low six bits of 0x41 give 1, hence 0xC1.
  struct Case {
    std::string in;
    std::vector<int32_t> out;
  } cases[] = {
      {"A", {0x41}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xF8\x88\x80\x80\x80", {0x200000}},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
      {"\xFE\xFF", {-2, -1}},
      {std::string("a\0b", 3), {'a', 0, 'b'}},
      // Following bytes are taken as they are.
      {"\xC3\x41", {0xC1}},
      // A sequence cut by the length ends the conversion with what was decoded.
      {"ab\xE2\x82", {'a', 'b'}},
      {"\xF0", {}},
      // A continuation byte where a character must begin gives 0.
      {"\xA9", {}},
      {"abc\x80", {}},
      {"\xC3\xA9\xA9", {}},
  };
  for (const auto& c : cases) {
    // A character takes at least one byte, so the output never needs more elements than the input
    // has bytes. The extra element keeps out[n] inside the vector for the terminator check.
    std::vector<int32_t> out(c.in.size() + 1, 0x5A5A5A5A);
    int32_t n = osUtf8ToWide(out.data(), c.in.data(), int32_t(c.in.size()));
    ASSERT_EQ(n, int32_t(c.out.size())) << c.in;
    if (!c.out.empty()) {
      EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + n), c.out) << c.in;
      EXPECT_EQ(out[size_t(n)], 0x5A5A5A5A);  // no terminator
    }
  }
  int32_t out[4];
  EXPECT_EQ(osUtf8ToWide(out, "abc", 0), 0);
  EXPECT_EQ(osUtf8ToWide(out, "abc", -1), 0);
}

TEST(OsUtf8, EncodesAtEveryBoundaryAndRoundTrips) {
  // The values sit in pairs on both sides of each change in length, such as 0x7FF with two bytes
  // and 0x800 with three. Six bytes begin at 0x400000. The values -1 and -2 become the single
  // bytes 0xFF and 0xFE, matching the decoder.
  struct Case {
    int32_t v;
    std::string bytes;
  } cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFF, "\xF8\x8F\xBF\xBF\xBF"},
      {0x400000, "\xFC\x80\x90\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {-1, "\xFF"},
      {-2, "\xFE"},
  };
  for (const auto& c : cases) {
    // The longest form is six bytes, so out[n] is still inside the array and still holds the fill
    // value.
    char out[8];
    memset(out, 0x5A, sizeof out);
    int32_t n = osWideToUtf8(out, &c.v, 1);
    EXPECT_EQ(std::string(out, size_t(n)), c.bytes) << std::hex << c.v;
    EXPECT_EQ(out[n], 0x5A);  // no terminator
    int32_t back = 0;
    EXPECT_EQ(osUtf8ToWide(&back, out, n), 1);
    EXPECT_EQ(back, c.v) << std::hex << c.v;
  }
  const int32_t text[] = {'h', 0xE9, 0x20AC, '!'};
  char out[32];
  // The count is in characters, not bytes: these 4 become 1 + 2 + 3 + 1 = 7 bytes.
  int32_t n = osWideToUtf8(out, text, 4);
  EXPECT_EQ(std::string(out, size_t(n)), "h\xC3\xA9\xE2\x82\xAC!");
}

// ---- process identity ------------------------------------------------------

std::string selfPath() {
  // readlink adds no terminator. The zeroed buffer and the size reduced by one guarantee it; a
  // failure gives an empty string.
  char buf[4096] = {};
  return readlink("/proc/self/exe", buf, sizeof buf - 1) > 0 ? buf : "";
}

// The layout behind the caller's header: directory, zero, name, zero.
struct IdentityRecord {
  uint32_t size;
  uint32_t headerWord;
  uint32_t settingsSize;
  uint32_t pad;
  int32_t* name;
  int32_t* directory;
  uint8_t rest[16];
};
// Four 32-bit words, two 8-byte pointers and 16 bytes make 48, the header size the tests pass in.
// The strings start right behind it.
static_assert(sizeof(IdentityRecord) == 48);

TEST(OsProcessName, SizeQueryAndRecordOfThisProgram) {
  std::string path = selfPath();
  ASSERT_FALSE(path.empty());
  // The directory keeps its trailing slash, so directory and name together are exactly as long as
  // the path.
  std::string dir = path.substr(0, path.rfind('/') + 1);
  std::string name = path.substr(path.rfind('/') + 1);
  // Header, four bytes per character and two 4-byte terminators: "/a/bc" would need 48 + 20 + 8 =
  // 76. Using path.size() assumes an ASCII path, where bytes and characters agree.
  const uint32_t expected = 48 + 4 * uint32_t(path.size()) + 8;

  // `size` works both ways: it goes in as the header size and comes back as the total, so it must
  // be set to 48 again before each call.
  uint32_t size = 48;
  EXPECT_EQ(osGetProcessName(nullptr, 0, &size, nullptr, nullptr), 0u);
  EXPECT_EQ(size, expected);

  std::vector<uint8_t> storage(expected + 64, 0xEE);
  auto* rec = reinterpret_cast<IdentityRecord*>(storage.data());
  size = 48;
  // The two output pointers lie inside the header being filled, so they survive only if they are
  // stored after the header is cleared.
  ASSERT_EQ(osGetProcessName(rec, expected, &size, &rec->name, &rec->directory), 0u);
  EXPECT_EQ(size, expected);
  EXPECT_EQ(rec->size, 0u);  // the header is zero-filled
  EXPECT_TRUE(allZero(rec->rest, sizeof rec->rest));
  ASSERT_EQ(reinterpret_cast<uint8_t*>(rec->directory), storage.data() + 48);
  EXPECT_EQ(wideString(rec->directory), std::u32string(dir.begin(), dir.end()));
  EXPECT_EQ(wideString(rec->name), std::u32string(name.begin(), name.end()));
  EXPECT_EQ(rec->name, rec->directory + dir.size() + 1);
  EXPECT_EQ(rec->name[name.size()], 0);
  EXPECT_EQ(storage[expected], 0xEE);  // nothing written past the reported size
}

TEST(OsProcessName, TooSmallRecordOrHugeHeaderIsRefused) {
  const uint32_t expected = 48 + 4 * uint32_t(selfPath().size()) + 8;
  std::vector<uint8_t> storage(expected, 0xEE);
  uint32_t size = 48;
  int32_t* name = nullptr;
  // One byte short is enough for a refusal. The needed size is still reported, while the record
  // and the name pointer stay untouched.
  EXPECT_EQ(osGetProcessName(storage.data(), expected - 1, &size, &name, nullptr),
            kStatusFailure);
  EXPECT_EQ(size, expected);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(storage[0], 0xEE);

  // The two terminators alone add 8, which already takes this header size past 32 bits.
  size = UINT32_MAX - 4;
  EXPECT_EQ(osGetProcessName(nullptr, 0, &size, nullptr, nullptr), kStatusFailure);
}

// Run as a copy of this program under a multi-byte path, started as
// "/opt/bin/glxgears --flag".
TEST(ChildHalf, OsProcessNameMultiByteDirectory) {
  // In a normal run this test skips itself; runSelf sets the variable in the child it starts.
  if (!getenv("QM_OS_NAME_CHILD")) GTEST_SKIP() << "runs in a child process";
  uint32_t size = 48;
  ASSERT_EQ(osGetProcessName(nullptr, 0, &size, nullptr, nullptr), 0u);
  std::vector<uint8_t> storage(size);
  int32_t* name = nullptr;
  int32_t* dir = nullptr;
  uint32_t capacity = size;
  size = 48;
  ASSERT_EQ(osGetProcessName(storage.data(), capacity, &size, &name, &dir), 0u);
  // The name and directory follow the executable's real path, not argv[0], which says
  // /opt/bin/glxgears.
  ASSERT_EQ(wideString(name), U"n\u00E4m\u00E9");
  std::u32string d = wideString(dir);
  ASSERT_GE(d.size(), 8u);
  ASSERT_EQ(d.substr(d.size() - 6), U"/d\u00EFr\u20AC/");
  // The size counts characters, not bytes: the four non-ASCII characters
  // take five bytes more than four.
  std::string path = selfPath();
  ASSERT_EQ(size, 48 + 4 * (path.size() - 5) + 8);

  char base[kOsBaseNameBufferSize];
  memset(base, 'x', sizeof base);
  // The base name, in contrast, comes from argv[0], without its directory and without everything
  // from the space on. The buffer was filled with 'x', so a missing terminator would show.
  osGetProcessBaseName(base);
  ASSERT_STREQ(base, "glxgears");
  // A failed ASSERT returns before this line, and a skipped or unmatched test exits with 0, so
  // only a full pass can produce this status.
  _exit(kChildPassed);
}

TEST(OsProcessName, MultiByteDirectoryAndBaseName) {
  TempDir tmp;
  std::string dir = tmp.file("d\xC3\xAFr\xE2\x82\xAC");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string copy = dir + "/n\xC3\xA4m\xC3\xA9";
  std::error_code ec;
  // A real copy is needed, because /proc/self/exe resolves a symbolic link to the original path.
  std::filesystem::copy_file(selfPath(), copy, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  EXPECT_EQ(runSelf("ChildHalf.OsProcessNameMultiByteDirectory", {"QM_OS_NAME_CHILD=1"}, copy,
                    "/opt/bin/glxgears --flag"),
            kChildPassed);
}

// ---- platform library and fixed answers ------------------------------------

bool vmiLoaded() {
  // RTLD_NOLOAD finds the library only if it is already loaded, but a hit still adds a reference.
  // Without the dlclose the probe itself would keep the library loaded and spoil later checks.
  void* h = dlopen("q7g_vmi.so", RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(OsVmi, NotOnLoaderPath) {
  // With the option off the call reports success without looking for the library; only with it on
  // does the failed search give 0.
  EXPECT_EQ(osLoadVmi(0), 1u);
  EXPECT_EQ(osLoadVmi(1), 0u);
  EXPECT_FALSE(vmiLoaded());
  EXPECT_EQ(osUnloadVmi(1), 1u);
}

// Run with the stand-in's folder on LD_LIBRARY_PATH.
TEST(ChildHalf, OsVmiFindsTheStandIn) {
  if (!getenv("QM_OS_VMI_CHILD")) GTEST_SKIP() << "runs in a child process";
  ASSERT_FALSE(vmiLoaded());
  ASSERT_EQ(osLoadVmi(0), 1u);  // option off: nothing opened
  ASSERT_FALSE(vmiLoaded());
  ASSERT_EQ(osLoadVmi(1), 1u);
  ASSERT_TRUE(vmiLoaded());
  ASSERT_EQ(osUnloadVmi(1), 1u);
  ASSERT_FALSE(vmiLoaded());
  ASSERT_EQ(osUnloadVmi(1), 1u);  // nothing held
  // With the option off the handle is forgotten, not closed.
  ASSERT_EQ(osLoadVmi(1), 1u);
  // This must be the last step: the library stays loaded with no handle left to close it, until
  // the process ends.
  ASSERT_EQ(osUnloadVmi(0), 1u);
  ASSERT_TRUE(vmiLoaded());
  _exit(kChildPassed);
}

TEST(OsVmi, FoundOnLoaderPath) {
  // The dynamic loader reads LD_LIBRARY_PATH when a program starts, so the folder takes effect
  // only in a new process.
  EXPECT_EQ(runSelf("ChildHalf.OsVmiFindsTheStandIn",
                    {"QM_OS_VMI_CHILD=1", std::string("LD_LIBRARY_PATH=") + QM_VMI_DIR}),
            kChildPassed);
}

TEST(OsPlatform, FixedAnswers) {
  EXPECT_EQ(osInitialize(nullptr), 0u);
  uint64_t word = 0;
  uint64_t* record = &word;
  EXPECT_EQ(osInitialize(&record), 0u);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(osTerminate(), 0u);
  EXPECT_EQ(osQueryPlatformCode(), 0u);

  // Both outputs start out non-null and nonzero, so the checks show that the call clears them
  // although it reports "not implemented".
  void* buffer = &word;
  uint32_t size = 5;
  EXPECT_EQ(osReadPlatformAppProfile(nullptr, &buffer, &size), kStatusNotImplemented);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);

  for (uint32_t id = 0; id <= 15; ++id) {
    // Only ids 2, 10, 11 and 12 have an answer of their own; the others, including the
    // out-of-range id below, give 0.
    uint32_t expected = id == 2 || id == 10 ? 1 : id == 11 ? 4 : id == 12 ? 2048 : 0;
    EXPECT_EQ(osQueryDriverParameter(id), expected) << id;
  }
  EXPECT_EQ(osQueryDriverParameter(UINT32_MAX), 0u);
}

}  // namespace
