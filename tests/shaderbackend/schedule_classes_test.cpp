// Execution classes and unit types of opcode words: every operation field
// against the class ranges, the fields between the ranges, the attribute
// bits ignored, and the seven opcodes whose unit type and class differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/schedule/schedule.h"
#include "shaderbackend/schedule/schedule_tables.h"

namespace {

// Checks the opcode lookups against a second, hand-written table of inclusive field ranges. The
// low 16 bits of a word are the operation field, so all 65536 values can be tried, with random
// upper halves to show that those bits are ignored. A field in no range has class 0. Unit types
// are then compared with the classes, and the sizes of the data tables are pinned.
struct Range {
  uint32_t first, last, cls;
};
// The execution classes written out by range, independently of the data file.
constexpr Range kClassRanges[] = {
    {0x0ca6, 0x0ca6, 1}, {0x1000, 0x1007, 1}, {0x0ca8, 0x0cab, 2}, {0x0ca0, 0x0ca0, 3},
    {0x0ca4, 0x0ca4, 3}, {0x1f00, 0x1f00, 3}, {0x0000, 0x0000, 4}, {0x0100, 0x0100, 4},
    {0x0400, 0x0400, 4}, {0x0500, 0x0500, 4}, {0x0800, 0x0802, 4}, {0x0880, 0x0887, 4},
    {0x0c80, 0x0c87, 4}, {0x088c, 0x088d, 4}, {0x0c8c, 0x0c8d, 4}, {0x0892, 0x0892, 4},
    {0x0c00, 0x0c04, 4}, {0x0c10, 0x0c13, 4}, {0x1f20, 0x1f20, 4}, {0x0c05, 0x0c0b, 5},
    {0x0803, 0x0806, 6}, {0x0888, 0x088b, 6}, {0x0c88, 0x0c8b, 6}, {0x088e, 0x0891, 6},
    {0x0c8e, 0x0c94, 6}, {0x0894, 0x0894, 6}, {0x08a1, 0x08a2, 6}, {0x0ca1, 0x0ca2, 6},
    {0x08a4, 0x08a4, 6}, {0x1803, 0x1804, 6}, {0x1809, 0x1809, 6}, {0x180e, 0x180e, 6},
    {0x0200, 0x0200, 7}, {0x0ca5, 0x0ca5, 7}, {0x1900, 0x1914, 7}, {0x1920, 0x1923, 7},
};

// The first match decides, which is enough because the ranges do not overlap.
uint32_t expectedClass(uint32_t field) {
  for (const Range& r : kClassRanges)
    if (field >= r.first && field <= r.last) return r.cls;
  return 0;
}

TEST(ScheduleClasses, EveryOperationFieldHasTheClassOfItsRange) {
  // The fixed seed gives the same upper halves on every run, so a failure can be repeated.
  std::mt19937 rng(113);
  uint32_t perClass[8] = {};
  for (uint32_t field = 0; field < 0x10000; ++field) {
    const uint32_t want = expectedClass(field);
    ++perClass[want];
    ASSERT_EQ(scOpcodeExecutionClass(field), want) << std::hex << field;
    // The attribute bits take no part.
    const uint32_t word = (rng() & 0xFFFF0000u) | field;
    ASSERT_EQ(scOpcodeExecutionClass(word), want) << std::hex << word;
  }
  // Operation fields per class, those that name no operation included.
  const uint32_t counts[8] = {65536 - 9 - 4 - 3 - 38 - 7 - 33 - 27, 9, 4, 3, 38, 7, 33, 27};
  // These totals come from the table in this test, so they catch a mistyped range here rather than
  // in the data. Class 1, for example, is one field plus the eight from 0x1000 to 0x1007, making
  // 9.
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(perClass[c], counts[c]) << c;
  EXPECT_EQ(kScExecutionClassRangesCount, 36u);
}

TEST(ScheduleClasses, TheFieldsBetweenTheRangesAndTheSamplingWordsAreClassZero) {
  struct Case {
    uint32_t word, cls;
  };
  // Many words sit just past the end of a range: 0x1007 is class 1 and 0x1008 class 0, and 0x1915
  // lies one beyond 0x1914. In 0x12340c04 only 0x0c04 counts, giving class 4.
  const Case cases[] = {
      {0x80820ca3, 0}, {0x80830ca7, 0}, {0x84830cac, 0}, {0x84830cad, 0}, {0x84830cae, 0},
      {0x840708a3, 0}, {0x840708a5, 0}, {0x848708a6, 0}, {0x808208a0, 0}, {0x00000893, 0},
      {0x800f0892, 4}, {0x80070894, 6}, {0x84030ca1, 6}, {0x84030ca2, 6}, {0x84830ca0, 3},
      {0x80830ca4, 3}, {0x80260ff0, 0}, {0x80230f2c, 0}, {0x80070200, 7}, {0x12340c04, 4},
      {0x80821800, 0}, {0x80821802, 0}, {0x80031803, 6}, {0x80061804, 6}, {0x80821805, 0},
      {0x80821808, 0}, {0x80021809, 6}, {0x8082180a, 0}, {0x8082180d, 0}, {0x8087180e, 6},
      {0x80030d00, 0}, {0x84830e00, 0}, {0x84131100, 0}, {0x84031401, 0}, {0x80401f08, 0},
      {0x84411000, 1}, {0x00001007, 1}, {0x00001008, 0}, {0x00001906, 7}, {0x00001915, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scOpcodeExecutionClass(c.word), c.cls) << std::hex << c.word;
  for (uint32_t field = 0x0f00; field <= 0x0fff; ++field)
    EXPECT_EQ(scOpcodeExecutionClass(0x80230000u | field), 0u) << std::hex << field;
}

TEST(ScheduleClasses, UnitTypesDifferFromTheClassesInSevenOpcodesOnly) {
  struct Case {
    uint32_t word, unit;
  };
  const Case differing[] = {{0x80830ca7, 1}, {0x840708a3, 5}, {0x84830cac, 5}, {0x84830cad, 5},
                            {0x84830cae, 5}, {0x840708a5, 6}, {0x848708a6, 6}};
  for (const Case& c : differing) {
    EXPECT_EQ(scOpcodeUnitType(c.word), c.unit) << std::hex << c.word;
    EXPECT_EQ(scOpcodeExecutionClass(c.word), 0u) << std::hex << c.word;
  }
  // The seven words above are known to differ, so a total of exactly seven over all fields proves
  // that no other field does.
  uint32_t differ = 0;
  for (uint32_t field = 0; field < 0x10000; ++field) {
    const uint32_t u = scOpcodeUnitType(field);
    ASSERT_LE(u, 7u);
    if (u != scOpcodeExecutionClass(field)) ++differ;
    ASSERT_EQ(scOpcodeUnitType(0xABCD0000u | field), u);
  }
  EXPECT_EQ(differ, 7u);
  // Two more than the 36 class ranges: 0x08a3 and 0x0cac to 0x0cae stand as new ranges, while
  // 0x0ca7 and 0x08a5 to 0x08a6 continue neighbours of the same unit type.
  EXPECT_EQ(kScUnitTypeRangesCount, 38u);
  EXPECT_EQ(kScPairingRowsCount, 33u);
}

}  // namespace
