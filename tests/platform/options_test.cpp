// The option file reader and the driver options filled from it.
#include "platform/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "os_test_support.h"
#include "platform/appprofile.h"

namespace {

using ostest::kChildPassed;
using ostest::readFile;
using ostest::runSelf;
using ostest::TempDir;

// Points the reader at a private option file; without write() there is none.
class OptionFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against an unusable
  // directory. TearDown still runs and is harmless then, because it only clears the override.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.file("reg_option.conf");
    // The pointer comes from a member, so the text outlives the whole test and stays valid until
    // TearDown clears the override.
    osSetRegOptionPathOverride(path_.c_str());
  }
  // The override is process-wide state. Left in place, it would lead later tests to a path that
  // belongs to this fixture.
  void TearDown() override { osSetRegOptionPathOverride(nullptr); }
  // Each call replaces the whole file, and the stream closes on return, so the text is on disk
  // before the next lookup opens it. Binary mode keeps sequences such as "\r\n" byte for byte.
  void write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // A lookup of a 32-bit option; the value stays 0xDEADBEEF when not found.
  bool read(const char* key, uint32_t* value) {
    *value = 0xDEADBEEF;
    // The reader reports success as 0; this turns it into true for found. Malformed and absent
    // entries both come out as false, so tests that must tell them apart use osFindRegOption.
    return osReadRegOption(nullptr, 0, key, value) == 0;
  }

  TempDir dir_;
  std::string path_;
};

// ---- the reader -------------------------------------------------------------

struct DwordCase {
  const char* file;
  bool found;
  // Compared only when found is true; otherwise the test expects the 0xDEADBEEF marker.
  uint32_t value;
};

TEST_F(OptionFileTest, EntriesAndValuesOfOneKey) {
  const std::string k = "Q7GDW_QueuedFrames";
  // These two sit on either side of the length limit. A value of 127 characters is accepted and
  // converts to 1, as conversion stops at the first 'a'; one more character and the entry is
  // refused.
  const std::string v127 = "1" + std::string(126, 'a');
  const std::string v128 = "1" + std::string(127, 'a');
  // Numbers are decimal and end at the first character that does not fit, so "0x10" gives 0 and
  // "12abc" gives 12. They are converted in 64 bits and cut to the low 32: 4294967297 is 2^32 + 1
  // and gives 1. Beyond 64 bits they saturate first, so the huge positive value ends in 0xFFFFFFFF
  // and the huge negative one in 0. The text "ab" writes the bytes 61 62 00 and leaves the
  // marker's top byte DE, hence 0xDE006261; "abcd" needs five bytes with its terminator and does
  // not fit.
  const std::vector<std::pair<std::string, DwordCase>> cases = {
      {k + ",REG_DWORD,2", {nullptr, true, 2}},
      {"\r\n\t  " + k + ",REG_DWORD,2\r\n", {nullptr, true, 2}},
      {"#" + k + ",REG_DWORD,2", {nullptr, false, 0}},
      {k + ",REG_DWORD,2#", {nullptr, false, 0}},
      // Only the word that holds "#" is skipped.
      {"# " + k + ",REG_DWORD,2", {nullptr, true, 2}},
      // The first entry of the key decides, even when malformed.
      {k + ",DWORD,2 " + k + ",REG_DWORD,2", {nullptr, false, 0}},
      {k + ",REG_DWORD,1 " + k + ",REG_DWORD,2", {nullptr, true, 1}},
      {k + ", REG_DWORD, 2", {nullptr, false, 0}},
      {k + ",reg_dword,2", {nullptr, false, 0}},
      {k + ",REG_DWORD,2,3", {nullptr, false, 0}},
      {k, {nullptr, false, 0}},
      {k + ",", {nullptr, false, 0}},
      {k + ",REG_DWORD", {nullptr, true, 0}},
      {k + ",REG_DWORD,", {nullptr, true, 0}},
      {k + ",REG_DWORD,0x10", {nullptr, true, 0}},
      {k + ",REG_DWORD,-1", {nullptr, true, 0xFFFFFFFF}},
      {k + ",REG_DWORD,+7", {nullptr, true, 7}},
      {k + ",REG_DWORD,4294967297", {nullptr, true, 1}},
      {k + ",REG_DWORD,12abc", {nullptr, true, 12}},
      {k + ",REG_DWORD,99999999999999999999", {nullptr, true, 0xFFFFFFFF}},
      {k + ",REG_DWORD,-99999999999999999999", {nullptr, true, 0}},
      {k + ",REG_DWORD," + v127, {nullptr, true, 1}},
      {k + ",REG_DWORD," + v128, {nullptr, false, 0}},
      // A string of a 32-bit option is kept when it fits the word.
      {k + ",REG_SZ,ab", {nullptr, true, 0xDE006261u}},
      {k + ",REG_SZ,abcd", {nullptr, false, 0}},
  };
  for (const auto& [text, c] : cases) {
    SCOPED_TRACE(text);
    write(text);
    uint32_t value;
    bool found = read(k.c_str(), &value);
    EXPECT_EQ(found, c.found);
    // A refused entry must leave the destination untouched, so the marker is checked too, not just
    // the result.
    EXPECT_EQ(value, c.found ? c.value : 0xDEADBEEFu);
  }
}

TEST_F(OptionFileTest, OnlyTheWholeNameMatches) {
  // A longer name that contains the key does not answer for it.
  write(
      "Q7GDW_AntiLockTimeOut,REG_DWORD,0 Q7GDW_AntiLockForceKickoff,REG_DWORD,5\n"
      "Q7GDW_AntiLock,REG_DWORD,1\n"
      "XQ7GDW_DumpTimeStamp,REG_DWORD,9 Q7GDW_DumpTimeStampForPresentClear,REG_DWORD,8\n"
      "Q7GDW_D3D_PACK4SAMPLE_DX9,REG_DWORD,4\n"
      "Q7GDW_VIDEO_DXVADumpOnPlay,REG_DWORD,6 Q7GDW_VIDEO_DXVADump,REG_DWORD,7\n");
  uint32_t value;
  // The name also starts the earlier entry Q7GDW_AntiLockTimeOut, which holds 0. A plain substring
  // search would stop there and return 0 instead of 1.
  EXPECT_TRUE(read("Q7GDW_AntiLock", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(read("Q7GDW_AntiLockTimeOut", &value));
  EXPECT_EQ(value, 0u);
  // The file holds this name only inside others, once behind a leading X and once with a longer
  // ending, so both ends of the match are tested.
  EXPECT_FALSE(read("Q7GDW_DumpTimeStamp", &value));
  EXPECT_FALSE(read("Q7GDW_D3D_PACK4SAMPLE", &value));
  EXPECT_TRUE(read("Q7GDW_VIDEO_DXVADump", &value));
  EXPECT_EQ(value, 7u);
  // Nor does a shorter one.
  EXPECT_FALSE(read("Q7GDW_AntiLockTimeOutX", &value));
}

// Entries are words separated by white space. One that is too long must be dropped up to the next
// white space, not merely up to the point where a buffer is full.
TEST_F(OptionFileTest, OverLongEntriesNeverSpillIntoTheNext) {
  const std::string filler(300, 'x');
  // The tail of an over-long entry is not read as an entry of its own.
  write("Q7GDW_A,REG_SZ," + filler + "Q7GDW_QueuedFrames,REG_DWORD,5 Q7GDW_B,REG_DWORD,4");
  uint32_t value;
  // This text is glued to the filler with no space between, so it belongs to the Q7GDW_A word. A
  // reader that resumed in mid-word could find it and return 5.
  EXPECT_FALSE(read("Q7GDW_QueuedFrames", &value));
  EXPECT_TRUE(read("Q7GDW_B", &value));
  EXPECT_EQ(value, 4u);
  // An over-long entry of the key decides: malformed.
  write("Q7GDW_B,REG_DWORD,1" + filler + " Q7GDW_B,REG_DWORD,4");
  // Cutting the entry short would give 1, and skipping it would give 4 from the second entry.
  // Neither may happen.
  EXPECT_FALSE(read("Q7GDW_B", &value));
  // A name longer than an entry can hold matches nothing.
  write(std::string(400, 'Q') + " Q7GDW_B,REG_DWORD,4");
  EXPECT_TRUE(read("Q7GDW_B", &value));
  // The key equals the first 255 characters of the 400-character word, so it would match if the
  // reader compared a shortened copy of the word.
  EXPECT_FALSE(read(std::string(255, 'Q').c_str(), &value));
}

TEST_F(OptionFileTest, StringOptions) {
  write("Q7GSZ_Name,REG_SZ,hello Q7GSZ_Empty,REG_SZ, Q7GSZ_Long,REG_SZ," + std::string(127, 's'));
  char text[kRegOptionStringCapacity];
  // The non-zero fill makes a missing terminator visible in the comparisons that follow.
  memset(text, 'z', sizeof text);
  ASSERT_EQ(osReadRegOption(nullptr, 0, "Q7GSZ_Name", text), 0u);
  EXPECT_STREQ(text, "hello");
  ASSERT_EQ(osReadRegOption(nullptr, 0, "Q7GSZ_Empty", text), 0u);
  // The buffer still held "hello" from the lookup before, so this also shows that an empty value
  // is written as a terminator and not passed over.
  EXPECT_STREQ(text, "");
  ASSERT_EQ(osReadRegOption(nullptr, 0, "Q7GSZ_Long", text), 0u);
  EXPECT_EQ(std::string(text), std::string(127, 's'));

  // The parser reports type and size; an empty text counts with size 1.
  FILE* stream = nullptr;
  ASSERT_EQ(osOpenRegOptionFile(nullptr, path_.c_str(), &stream), 0u);
  // The size goes in as the room in the buffer and comes back as the bytes used, terminator
  // included: "hello" takes 6.
  uint32_t type = 0, size = kRegOptionStringCapacity;
  EXPECT_EQ(osReadRegOptionFile(stream, "Q7GSZ_Name", &type, text, &size), 0u);
  EXPECT_EQ(type, kRegTypeString);
  EXPECT_EQ(size, 6u);
  // The call before left 6 here, so the capacity has to be set again before each lookup.
  size = kRegOptionStringCapacity;
  EXPECT_EQ(osReadRegOptionFile(stream, "Q7GSZ_Empty", &type, text, &size), 0u);
  EXPECT_EQ(size, 1u);
  osCloseRegOptionFile(stream);
}

TEST_F(OptionFileTest, StatusCodes) {
  write("Q7GDW_A,REG_DWORD,3 Q7GDW_Bad,REG_QWORD,3");
  char path[kRegOptionPathSize];
  // This function returns 1 here where the lookups return 0 for success. It gives the standard
  // path although SetUp has set an override, so it does not tell which file the lookups really
  // use.
  EXPECT_EQ(osGetRegOptionPath(path), 1u);
  EXPECT_STREQ(path, "/etc/X11/reg_option.conf");

  // Starting from a non-null pointer that is never used proves that a failed open sets the stream
  // to null itself.
  FILE* stream = reinterpret_cast<FILE*>(1);
  EXPECT_EQ(osOpenRegOptionFile(nullptr, dir_.file("missing").c_str(), &stream),
            kRegOptionCannotOpen);
  EXPECT_EQ(stream, nullptr);
  uint32_t type = 0, size = 4, value = 0xDEADBEEF;
  // A null stream counts as a file without entries: the result is not found, not a separate error.
  EXPECT_EQ(osFindRegOption(nullptr, "Q7GDW_A", nullptr, &type, &value, &size), kRegOptionNotFound);

  ASSERT_EQ(osOpenRegOptionFile(nullptr, path_.c_str(), &stream), 0u);
  EXPECT_EQ(osFindRegOption(stream, "Q7GDW_Bad", nullptr, &type, &value, &size),
            kRegOptionMalformed);
  EXPECT_EQ(osFindRegOption(stream, "Q7GDW_None", nullptr, &type, &value, &size),
            kRegOptionNotFound);
  // Neither the malformed nor the absent entry may have changed the value or the size. The loop
  // below relies on the size still being 4.
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(size, 4u);
  // Every lookup starts again from the first byte.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(osFindRegOption(stream, "Q7GDW_A", nullptr, &type, &value, &size), 0u);
    EXPECT_EQ(type, kRegTypeDword);
    EXPECT_EQ(value, 3u);
  }
  EXPECT_EQ(osWriteRegOptionFile(stream, "Q7GDW_A", &value, 4), kRegOptionWriteUnsupported);
  EXPECT_EQ(osCloseRegOptionFile(stream), 0u);
  EXPECT_EQ(osCloseRegOptionFile(nullptr), 0u);

  // A null key or a null destination is refused with status 1.
  EXPECT_EQ(osReadRegOption(nullptr, 0, nullptr, &value), 1u);
  EXPECT_EQ(osReadRegOption(nullptr, 0, "Q7GDW_A", nullptr), 1u);
  // The sense is reversed from osReadRegOption: here 1 means the option was read and 0 that it was
  // not, as with the malformed entry on the next line.
  EXPECT_EQ(osQueryRegOption("Q7GDW_A", &value), 1u);
  EXPECT_EQ(osQueryRegOption("Q7GDW_Bad", &value), 0u);
}

// The test never calls write(), so the override names a file that does not exist.
TEST_F(OptionFileTest, NoFileKeepsTheDestination) {
  uint32_t value;
  EXPECT_FALSE(read("Q7GDW_QueuedFrames", &value));
  EXPECT_EQ(value, 0xDEADBEEFu);
}

// The write functions check their request and report success, yet nothing reaches the file. A
// caller cannot take status 0 as proof that a value was stored.
TEST_F(OptionFileTest, WritesLeaveTheFileUnchanged) {
  const std::string text = "Q7GDW_A,REG_DWORD,3\n";
  write(text);
  uint32_t value = 9;
  EXPECT_EQ(osWriteRegOption(nullptr, nullptr), 1u);
  // A request without data is refused with 1, and so is the next one, which has data but a size of
  // 0.
  RegOptionRequest request = {1, "Q7GDW_A", nullptr, 4};
  EXPECT_EQ(osWriteRegOption(nullptr, &request), 1u);
  request = {1, "Q7GDW_A", &value, 0};
  EXPECT_EQ(osWriteRegOption(nullptr, &request), 1u);
  request = {1, "Q7GDW_New", &value, 4};
  EXPECT_EQ(osWriteRegOption(nullptr, &request), 0u);
  EXPECT_EQ(osWriteRegOptionValue(nullptr, 1, "Q7GDW_A", 4, &value), 0u);
  EXPECT_EQ(osWriteRegOptionValue(nullptr, 0, "Q7GDW_A", 4, &value), 0u);
  // No status is looked at here, so the kept value is the sign of a missing key: 9 stays for the
  // absent one, and the existing entry then replaces it with 3.
  osReadRegOptionEx(nullptr, 1, 1, "Q7GDW_Absent", &value);
  EXPECT_EQ(value, 9u);
  osReadRegOptionEx(nullptr, 0, 1, "Q7GDW_A", &value);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(readFile(path_), text);
}

TEST_F(OptionFileTest, SampleFile) {
  std::ifstream sample(std::string(QM_SOURCE_DIR) + "/tests/platform/data/reg_option.conf");
  ASSERT_TRUE(sample.good());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  write(text);
  uint32_t value;
  EXPECT_TRUE(read("Q7GDW_QueuedFrames", &value));
  EXPECT_EQ(value, 2u);
  EXPECT_FALSE(read("Q7GDW_HWReset", &value));  // switched off with "#"
  EXPECT_TRUE(read("Q7GDW_GbcRangeRatio", &value));
  EXPECT_EQ(value, 0x3F000000u);  // 0.5
  char dir[kRegOptionStringCapacity];
  ASSERT_EQ(osReadRegOption(nullptr, 0, "Q7GSZ_DumpPath", dir), 0u);
  EXPECT_STREQ(dir, "/var/tmp/qm/");
}

// ---- the key table ------------------------------------------------------------

TEST(OptionKeyTable, KeysAndWords) {
  // The total must agree with the checks below: 241 rows with a word in the block and 6 without
  // make 247. Adding a key means changing these numbers too.
  EXPECT_EQ(kOptionKeyCount, 247u);
  std::set<std::string> keys;
  std::vector<std::string> withoutWord;
  uint32_t words = 0;
  uint32_t lastOffset = 0;
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    const OptionKeyRow& row = kOptionKeyTable[i];
    std::string key = row.key;
    // insert() reports false for a name already in the set, so a duplicate key fails here and is
    // named in the message.
    EXPECT_TRUE(keys.insert(key).second) << key;
    EXPECT_TRUE(key.rfind("Q7GDW_", 0) == 0 || key == "Q7DDM_ForceVsSIMD16") << key;
    // Such a row has a marker in place of an offset, so it must leave the loop before the range
    // and order checks.
    if (row.offset == kOptionNoWord) {
      withoutWord.push_back(key);
      continue;
    }
    ++words;
    EXPECT_LE(row.offset + 4, sizeof(HwOptionBlock)) << key;
    // Equal offsets pass, so two keys may share a word; only a step backwards fails.
    EXPECT_GE(row.offset, lastOffset) << key;  // block order
    lastOffset = row.offset;
  }
  EXPECT_EQ(words, 241u);
  EXPECT_EQ(withoutWord,
            (std::vector<std::string>{"Q7GDW_WriteRegOptions", "Q7GDW_Reload_Registry_Options",
                                      "Q7GDW_DebugPrintFilter", "Q7GDW_D3DPrintFilter",
                                      "Q7GDW_D3D9VidmmPrintFilter", "Q7GDW_D3D10PrintFilter"}));
  EXPECT_EQ(kOptionKeyTable[0].rule, OptionRule::kPrelude);
}

// ---- the driver options ---------------------------------------------------------

// An application record with an executable name.
struct FakeApp {
  HwAppRecord record{};
  int32_t name[64] = {};
  // The name is stored one character per 32-bit element. At most 63 are copied, so the last
  // element of the zeroed array always ends the string.
  FakeApp(uint32_t id, const char* exe = "glxgears") {
    record.applicationId = id;
    for (size_t i = 0; exe[i] && i < 63; ++i) name[i] = exe[i];
    // This points into the object itself. A copied or moved FakeApp would still refer to the old
    // one's array, so keep it in one place, as the fixture does with its unique_ptr.
    record.executableName = name;
  }
};

// Reads a word through the key table's offset, not the member name, so a test using it also checks
// the row. Pass only keys that have a word; the offset is used as it stands.
uint32_t wordOf(const HwOptionBlock& block, const char* key) {
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    if (strcmp(kOptionKeyTable[i].key, key) == 0) {
      uint32_t v;
      memcpy(&v, reinterpret_cast<const uint8_t*>(&block) + kOptionKeyTable[i].offset, 4);
      return v;
    }
  }
  // An unknown key fails the test but does not stop it; the 0 merely lets the caller go on.
  ADD_FAILURE() << "no key " << key;
  return 0;
}

class DriverOptionsTest : public OptionFileTest {
 protected:
  // Each call builds a new record and a new block, so nothing carries over from an earlier read.
  // It also frees the previous block: a pointer returned before is dead after the next call.
  HwOptionBlock* readOptions(uint32_t appId = 0, const char* exe = "glxgears",
                             uint32_t chipWord3 = 0) {
    app_ = std::make_unique<FakeApp>(appId, exe);
    // Set on every call, so a chip bit from one read does not linger into the next that leaves the
    // argument out.
    chip_[3] = chipWord3;
    block_ = std::make_unique<HwOptionBlock>();
    __glQ7ReadRegistryOptions(block_.get(), {nullptr, &app_->record, chip_}, 0);
    return block_.get();
  }
  uint32_t word(const char* key) { return wordOf(*block_, key); }

  std::unique_ptr<FakeApp> app_;
  std::unique_ptr<HwOptionBlock> block_;
  uint32_t chip_[8] = {};
};

TEST_F(DriverOptionsTest, DefaultsWithoutFile) {
  HwOptionBlock* b = readOptions();
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    const OptionKeyRow& row = kOptionKeyTable[i];
    // Rows without a word have nothing to compare. The video signature row follows its own rule,
    // and its word is checked by name below.
    if (row.offset == kOptionNoWord || row.rule == OptionRule::kVideoSigMode) continue;
    EXPECT_EQ(word(row.key), row.defaultValue) << row.key;
  }
  // Defaults written out again, so that a wrong table row shows.
  const std::pair<const char*, uint32_t> spot[] = {
      {"Q7GDW_MaxRenameBufNum", 10},
      {"Q7GDW_QueuedFrames", 3},
      {"Q7GDW_DMASize", 0x800000},
      {"Q7GDW_DMAType", 4},
      {"Q7GDW_GPULOAD_IdleColor", 0xFFFF0000},
      {"Q7GDW_GPULOAD_HighColor", 0xFF00FF00},
      {"Q7GDW_D3D_MipmapLOD", 0x40000000},
      {"Q7GDW_OGL_VSYNC", 0x80000000},
      {"Q7GDW_MultiG_SmartCPUSync", 1},
      {"Q7GDW_MultiG_AFRRenderTexBoth", 0},
      {"Q7GDW_ChromoColor", 0x80808080},
      {"Q7GDW_TonalAdjustment", 0x1EE11E},
      {"Q7GDW_NonlinearScaleControl", 0x4B0},
      {"Q7GDW_ZL1Enable", 0x40000000},
      {"Q7GDW_ZAutoClear", 1},
      {"Q7GDW_TexCompression", 0},
      {"Q7GDW_SliceEnableMask", 0xFFFFFFFF},
      {"Q7GDW_PsMaxThreads", 64},
      {"Q7GDW_MaxTSFactor", 64},
      {"Q7GDW_GbcRangeRatio", 0x3F800000},
      {"Q7GDW_CEHOSTBLT", 1},
      {"Q7GDW_ZL2ZL3BothEnable", 1},
      {"Q7GDW_OCL_ENABLE_BUFFER_SAMPLE_OPT", 1},
      {"Q7GDW_Enable_VideoKey", 0},
  };
  for (const auto& [key, value] : spot) EXPECT_EQ(word(key), value) << key;
  EXPECT_EQ(b->compilerOptions, ~uint64_t(0));
  // The OR is 0 only if all four words are 0.
  EXPECT_EQ(b->gamePatchFlags0 | b->gamePatchFlags1 | b->gamePatchFlags2 | b->gamePatchData, 0u);
  EXPECT_EQ(b->Q7GDW_VIDEO_SIG_MODE, 0x8000u);
  EXPECT_STREQ(b->dumpDirectory, "/tmp/");
  EXPECT_EQ(b->largeSurfaceSwitch, 1u);
  EXPECT_EQ(b->oglMultiCoreExtra, 1u);
  EXPECT_EQ(b->forceZClampExtra, 1u);
  // The halves of a 64-bit word are read into their own places.
  const OptionKeyRow* lo = nullptr;
  const OptionKeyRow* hi = nullptr;
  for (uint32_t i = 0; i < kOptionKeyCount; ++i) {
    if (!strcmp(kOptionKeyTable[i].key, "Q7GDW_Compiler_Opt_L")) lo = &kOptionKeyTable[i];
    if (!strcmp(kOptionKeyTable[i].key, "Q7GDW_Compiler_Opt_H")) hi = &kOptionKeyTable[i];
  }
  // Stops the test here if either row is missing, as both pointers are used next.
  ASSERT_TRUE(lo && hi);
  EXPECT_EQ(lo->offset, offsetof(HwOptionBlock, compilerOptions));
  // The high half lies four bytes after the low one, which is the layout of a 64-bit word on a
  // little-endian machine.
  EXPECT_EQ(hi->offset, offsetof(HwOptionBlock, compilerOptions) + 4);
}

TEST_F(DriverOptionsTest, FileValuesAndAdjustments) {
  write(
      "Q7GDW_QueuedFrames,REG_DWORD,0 Q7GDW_MaxRenameBufNum,REG_DWORD,0\n"
      "Q7GDW_DefaultPoolSettings,REG_DWORD,5 Q7GDW_AgpZL1,REG_DWORD,1\n"
      "Q7GDW_MultiG_SFRBltMergeTex,REG_DWORD,0 Q7GDW_MultiG_DefaultMode,REG_DWORD,3\n"
      "Q7GDW_GbcRangeRatio,REG_DWORD,1056964608 Q7GDW_D3DPrintFilter,REG_DWORD,5\n"
      "Q7GDW_DMAType,REG_DWORD,-2\n");
  HwOptionBlock* b = readOptions();
  // A 0 in the file does not stand for this option or for the next: they return to their defaults,
  // 3 and 10.
  EXPECT_EQ(b->Q7GDW_QueuedFrames, 3u);
  EXPECT_EQ(b->Q7GDW_MaxRenameBufNum, 10u);
  // The file's 5 is not accepted and becomes 0, while the 2 in the second half of this test is
  // kept.
  EXPECT_EQ(b->Q7GDW_DefaultPoolSettings, 0u);
  EXPECT_EQ(b->Q7GDW_AgpZL1, 1u);
  EXPECT_EQ(b->Q7GDW_AgpZL2, 0u);
  // Without Q7GDW_MultiG_Enable the multi-GPU keys keep their defaults.
  EXPECT_EQ(b->Q7GDW_MultiG_SFRBltMergeTex, 1u);
  EXPECT_EQ(b->Q7GDW_MultiG_DefaultMode, 0u);
  EXPECT_EQ(b->Q7GDW_GbcRangeRatio, 0x3F000000u);
  // Negative text wraps to its 32-bit pattern, so -2 becomes 0xFFFFFFFE.
  EXPECT_EQ(b->Q7GDW_DMAType, 0xFFFFFFFEu);
  // The print filters live in global variables outside the option block, which is why their keys
  // have no word in it.
  EXPECT_EQ(__glQ7PrintFilters[0].load(), 0u);
  EXPECT_EQ(__glQ7PrintFilters[1].load(), 5u);

  write(
      "Q7GDW_MultiG_Enable,REG_DWORD,1 Q7GDW_MultiG_SFRBltMergeTex,REG_DWORD,0\n"
      "Q7GDW_MultiG_DefaultMode,REG_DWORD,3 Q7GDW_DefaultPoolSettings,REG_DWORD,2\n");
  b = readOptions();
  EXPECT_EQ(b->Q7GDW_MultiG_SFRBltMergeTex, 0u);
  EXPECT_EQ(b->Q7GDW_MultiG_AFRBltMergeTex, 1u);
  EXPECT_EQ(b->Q7GDW_MultiG_DefaultMode, 3u);
  EXPECT_EQ(b->Q7GDW_DefaultPoolSettings, 2u);
  // The second file does not name the filter, and the 5 from the first read is gone: each read
  // sets the filters anew.
  EXPECT_EQ(__glQ7PrintFilters[1].load(), 0u);
}

TEST_F(DriverOptionsTest, ApplicationRulesOverrideTheFile) {
  write(
      "Q7GDW_DefaultPoolSettings,REG_DWORD,1 Q7GDW_ZCompression,REG_DWORD,1\n"
      "Q7GDW_D3D_HWVBDisable,REG_DWORD,0\n");
  // The file says 1, yet application 29 gets 2. Its neighbour 28 keeps the file's 1, which shows
  // that the rule is tied to the one id.
  EXPECT_EQ(readOptions(29)->Q7GDW_DefaultPoolSettings, 2u);
  EXPECT_EQ(readOptions(28)->Q7GDW_DefaultPoolSettings, 1u);
  EXPECT_EQ(readOptions(46)->Q7GDW_D3D_HWVBDisable, 1u);
  EXPECT_EQ(readOptions(45)->Q7GDW_D3D_HWVBDisable, 0u);

  // Application 50: the eight clear and compression words end 0, the file's
  // value notwithstanding.
  HwOptionBlock* b = readOptions(50);
  for (uint32_t v : {b->Q7GDW_ZAutoClear, b->Q7GDW_DAutoClear, b->Q7GDW_SAutoClear,
                     b->Q7GDW_TexAutoClear, b->Q7GDW_ZCompression, b->Q7GDW_DCompression,
                     b->Q7GDW_SCompression, b->Q7GDW_TexCompression})
    EXPECT_EQ(v, 0u);
  EXPECT_EQ(readOptions(49)->Q7GDW_ZCompression, 1u);
}

struct AppDefaultCase {
  const char* key;
  uint32_t appId;
  uint32_t value;
};

TEST_F(DriverOptionsTest, DefaultsByApplication) {
  // No file is written, so the values come from the defaults alone. Many keys are paired with an
  // id that has no rule, to catch a rule that reaches too far.
  const AppDefaultCase cases[] = {
      {"Q7GDW_ZAutoClear", 24, 0},
      {"Q7GDW_ZAutoClear", 25, 1},
      {"Q7GDW_DAutoClear", 133, 0},
      {"Q7GDW_DAutoClear", 24, 1},
      {"Q7GDW_SAutoClear", 80, 0},
      {"Q7GDW_TexAutoClear", 41, 0},
      {"Q7GDW_DCompression", 62, 0},
      {"Q7GDW_ZCompression", 82, 0},
      {"Q7GDW_ZCompression", 62, 1},
      {"Q7GDW_SCompression", 41, 0},
      {"Q7GDW_FlushPipePerDraw", 49, 1},
      {"Q7GDW_FlushPipePerDraw", 48, 0},
      {"Q7GDW_KickOffPerDraw", 72, 1},
      {"Q7GDW_KickOffPerDraw", 73, 0},
      {"Q7GDW_Allocation_Manager", 48, 1},
      {"Q7GDW_Allocation_Manager", 57, 1},
      {"Q7GDW_Allocation_Manager", 54, 0},
      {"Q7GDW_CEHOSTBLT", 42, 0},
      {"Q7GDW_CEHOSTBLT", 43, 1},
      {"Q7GDW_ClearRangeAtDiscardMaskWithRT", 55, 1},
      {"Q7GDW_ClearRangeAtDiscardMaskWithRT", 56, 0},
      {"Q7GDW_ClearRangeAtDiscardMaskWithRT", 61, 1},
      {"Q7GDW_SsEnableZEQWFastPath", 96, 1},
      {"Q7GDW_SsEnableZEQWFastPath", 57, 0},
      {"Q7GDW_UavOutOfBound", 18, 1},
      {"Q7GDW_UavOutOfBound", 56, 0},
      {"Q7DDM_ForceVsSIMD16", 91, 1},
      {"Q7DDM_ForceVsSIMD16", 90, 0},
  };
  for (const auto& c : cases) {
    readOptions(c.appId);
    EXPECT_EQ(word(c.key), c.value) << c.key << " for application " << c.appId;
  }
}

TEST_F(DriverOptionsTest, CompilerOptionWord) {
  // Application 136 clears bit 44 of the all-ones default, and application 7 on the next line
  // clears bit 54.
  EXPECT_EQ(readOptions(136)->compilerOptions, 0xFFFFEFFFFFFFFFFFull);
  EXPECT_EQ(readOptions(7)->compilerOptions, 0xFFBFFFFFFFFFFFFFull);
  write("Q7GDW_Compiler_Opt_L,REG_DWORD,5");
  // The file replaces only the half it names. The low half becomes 5 and the high half keeps the
  // bit that application 136 cleared.
  EXPECT_EQ(readOptions(136)->compilerOptions, 0xFFFFEFFF00000005ull);
  write("Q7GDW_Compiler_Opt_H,REG_DWORD,1 Q7GDW_GamePatchFlags_1H,REG_DWORD,2");
  HwOptionBlock* b = readOptions(0);
  EXPECT_EQ(b->compilerOptions, 0x00000001FFFFFFFFull);
  // The key fills the high half, so 2 becomes 2 shifted left by 32, and the low half stays at its
  // default of 0.
  EXPECT_EQ(b->gamePatchFlags1, 0x0000000200000000ull);
}

TEST_F(DriverOptionsTest, ExecutableNameAndChipBit) {
  EXPECT_EQ(readOptions(0, "te.exe")->Q7GDW_KickOffPerDraw, 1u);
  EXPECT_EQ(readOptions(0, "Te.ProcessHost.exe")->Q7GDW_KickOffPerDraw, 1u);
  // The whole name has to match; "te" as the beginning of a longer name is not enough.
  EXPECT_EQ(readOptions(0, "tee.exe")->Q7GDW_KickOffPerDraw, 0u);
  write("Q7GDW_KickOffPerDraw,REG_DWORD,0");
  // The executable name only changes the default, so an entry in the file wins. The application
  // rules tested above work the other way round.
  EXPECT_EQ(readOptions(0, "te.exe")->Q7GDW_KickOffPerDraw, 0u);

  HwOptionBlock* b = readOptions(0, "glxgears", 1);
  EXPECT_EQ(b->Q7GDW_ZL2ZL3BothEnable, 0u);
  EXPECT_EQ(b->Q7GDW_ForceHittestSizeZero, 1u);
  EXPECT_EQ(b->Q7DDM_ForceVsSIMD16, 1u);
  b = readOptions(0, "glxgears", 2);  // only bit 0 counts
  EXPECT_EQ(b->Q7GDW_ZL2ZL3BothEnable, 1u);

  // No application record and no chip record: the plain defaults.
  HwOptionBlock plain{};
  // Both records may be null; the rules that depend on them then do not apply.
  __glQ7ReadRegistryOptions(&plain, {nullptr, nullptr, nullptr}, 0);
  EXPECT_EQ(plain.Q7GDW_ZL2ZL3BothEnable, 1u);
  EXPECT_EQ(plain.Q7GDW_KickOffPerDraw, 0u);
}

TEST_F(DriverOptionsTest, VideoSignatureWord) {
  write("Q7GDW_VideoSigMode,REG_DWORD,1");
  // Q7GDW_VideoSigMode alone does not move the word from 0x8000. Once the file also gives
  // Q7GDW_VIDEO_SIG_MODE as 7, the word is 7.
  EXPECT_EQ(readOptions()->Q7GDW_VIDEO_SIG_MODE, 0x8000u);
  write("Q7GDW_VideoSigMode,REG_DWORD,1 Q7GDW_VIDEO_SIG_MODE,REG_DWORD,7");
  EXPECT_EQ(readOptions()->Q7GDW_VIDEO_SIG_MODE, 7u);
}

TEST_F(DriverOptionsTest, WriteBackSwitchChangesNothing) {
  const std::string text = "Q7GDW_WriteRegOptions,REG_DWORD,1 Q7GDW_QueuedFrames,REG_DWORD,2\n";
  write(text);
  EXPECT_EQ(readOptions()->Q7GDW_QueuedFrames, 2u);
  // The comparison is byte for byte, so even rewriting the same options in another layout would
  // fail.
  EXPECT_EQ(readFile(path_), text);
}

// An empty command name (argv[0] "") clears the eight clear and compression
// words; it runs in a child started with that name.
TEST(ChildHalf, DriverOptionsEmptyCommandName) {
  // The variable both passes the file's path and marks the run as a child. In an ordinary run of
  // all tests it is unset and the test is skipped.
  const char* path = getenv("QM_OPTIONS_CHILD_FILE");
  if (!path) GTEST_SKIP() << "runs in a child process";
  osSetRegOptionPathOverride(path);
  HwOptionBlock block{};
  // With no application record, the clearing can only come from the process's own command name.
  __glQ7ReadRegistryOptions(&block, {nullptr, nullptr, nullptr}, 0);
  bool cleared = block.Q7GDW_ZAutoClear == 0 && block.Q7GDW_DAutoClear == 0 &&
                 block.Q7GDW_SAutoClear == 0 && block.Q7GDW_TexAutoClear == 0 &&
                 block.Q7GDW_ZCompression == 0 && block.Q7GDW_DCompression == 0 &&
                 block.Q7GDW_SCompression == 0 && block.Q7GDW_TexCompression == 0;
  // Leaves at once with a status of its own, so the parent sees this result and not the one gtest
  // would return. The check for 3 shows that the other options were still filled in and the block
  // is not simply all zero.
  _exit(cleared && block.Q7GDW_QueuedFrames == 3 ? kChildPassed : 1);
}

TEST_F(DriverOptionsTest, EmptyCommandNameClearsTheCompressionWords) {
  // The file asks for 1, so the child passes only if the empty command name outranks the file.
  write("Q7GDW_ZCompression,REG_DWORD,1");
  // The path travels through the environment because the override set in SetUp belongs to this
  // process; the child sets its own.
  EXPECT_EQ(
      runSelf("ChildHalf.DriverOptionsEmptyCommandName", {"QM_OPTIONS_CHILD_FILE=" + path_}, "", " "),
      kChildPassed);
}

}  // namespace
