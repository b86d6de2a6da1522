// The generated slot data and entry tables against the counts and fixed
// points the driver's dispatch relies on.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api_gen/slot_numbers.h"
#include "api_support.h"

namespace {

using apitest::findRow;

// The cast to unsigned char matters because toupper is undefined for a negative char value other
// than EOF.
std::string upper(const char* s) {
  std::string u(s);
  for (char& c : u) c = char(toupper(static_cast<unsigned char>(c)));
  return u;
}

// Takes a plain function pointer, so the lambdas passed in must capture nothing. The bool each one
// returns adds 0 or 1 to the sum, and the whole slot table is walked, unnamed slots included.
int countIf(bool (*pred)(const GLSlotInfo&)) {
  int n = 0;
  for (const auto& s : __glSlotInfo) n += pred(s);
  return n;
}

TEST(SlotTable, SlotsNamesAndRows) {
  EXPECT_EQ(countIf([](const GLSlotInfo& s) { return s.names != nullptr; }), 1058);
  // A slot no name reaches has no entry point either.
  EXPECT_EQ(countIf([](const GLSlotInfo& s) { return !s.names && (s.plain || s.traced); }), 0);
  for (const auto* t : {&__driEntryTable, &__driPerfEventEntryTable}) {
    // Fatal on purpose of order: the checks further down index rows up to 1088 and depend on this
    // count.
    ASSERT_EQ(t->count, 1089);
    // Indexed by the number of names in a row. The scan below stops at 8 at the latest, so nine
    // elements cover every index it can produce.
    int byNames[9] = {};
    int names = 0;
    std::set<std::string> distinct;
    for (const auto& row : t->rows) {
      // A row that fills all eight places fails here, so a row that passes has a null entry behind
      // its last name. The walk in NamesInTwoRows runs to that null without a bound of its own.
      int n = 0;
      while (n < 8 && row.names[n]) distinct.insert(row.names[n++]);
      ASSERT_LT(n, 8);
      ASSERT_GE(n, 1);
      ++byNames[n];
      names += n;
    }
    // The four counts below add up to this: 650 * 1 + 397 * 2 + 38 * 3 + 4 * 4 = 1574, over 650 +
    // 397 + 38 + 4 = 1089 rows. The set holds 3 fewer, one for each name that NamesInTwoRows finds
    // twice.
    EXPECT_EQ(names, 1574);
    EXPECT_EQ(distinct.size(), 1571u);
    EXPECT_EQ(byNames[1], 650);
    EXPECT_EQ(byNames[2], 397);
    EXPECT_EQ(byNames[3], 38);
    EXPECT_EQ(byNames[4], 4);
  }
  // Both tables carry the same names in the same order.
  for (int i = 0; i < 1089; ++i)
    for (int n = 0; n < 8; ++n) {
      const char* a = __driEntryTable.rows[i].names[n];
      const char* b = __driPerfEventEntryTable.rows[i].names[n];
      // Equal pointers cover the case where both places are null. If just one is null the middle
      // test fails before strcmp could read it.
      ASSERT_TRUE(a == b || (a && b && strcmp(a, b) == 0)) << i;
    }
}

TEST(SlotTable, RowOrder) {
  // Ascending by first name with letters folded to upper case, except the
  // rows moved behind their partners and the video-interop rows at the end.
  const std::set<std::string> moved = {"glAttachObjectARB", "glBindRenderbuffer",
                                       "glDetachObjectARB", "glRenderbufferStorageMultisample",
                                       "glRenderbufferStorageMultisampleOES"};
  // The loop covers rows 0 to 1078, since the last ten of the 1089 have an order of their own.
  // With the moved rows left out, the rest must rise strictly, so two equal first names would fail
  // as well.
  std::vector<std::string> sorted;
  for (int i = 0; i < 1079; ++i) {
    const char* first = __driEntryTable.rows[i].names[0];
    if (!moved.count(first)) sorted.push_back(upper(first));
  }
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(sorted[i - 1], sorted[i]) << sorted[i];
  // True when the row right behind the one found for the first name starts with the second. A name
  // that isn't found gives a negative row and false. The first name must not stand in the last
  // row, because row b + 1 is read.
  auto follows = [](const char* before, const char* after) {
    const int b = findRow(__driEntryTable, before);
    return b >= 0 && strcmp(__driEntryTable.rows[b + 1].names[0], after) == 0;
  };
  EXPECT_TRUE(follows("glAttachShader", "glAttachObjectARB"));
  EXPECT_TRUE(follows("glBindRenderbufferEXT", "glBindRenderbuffer"));
  EXPECT_TRUE(follows("glDetachShader", "glDetachObjectARB"));
  // This check and the next chain three rows: the second row of this pair is the first of the
  // next.
  EXPECT_TRUE(follows("glRenderbufferStorageOES", "glRenderbufferStorageMultisample"));
  EXPECT_TRUE(follows("glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleOES"));
  const char* last[] = {"glVDPAUInitNV", "glVDPAUFiniNV", "glVDPAURegisterVideoSurfaceNV",
                        "glVDPAURegisterOutputSurfaceNV", "glVDPAUIsSurfaceNV",
                        "glVDPAUUnregisterSurfaceNV", "glVDPAUGetSurfaceivNV",
                        "glVDPAUSurfaceAccessNV", "glVDPAUMapSurfacesNV", "glVDPAUUnmapSurfacesNV"};
  // Rows 1079 + 0 to 1079 + 9, which is 1088, the last row of the table.
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(__driEntryTable.rows[1079 + i].names[0], last[i]);
}

TEST(SlotTable, NamesInTwoRows) {
  // Only these names stand in two rows; the row order decides which entry
  // point the library keeps when it gives both rows one offset.
  std::map<std::string, std::vector<int>> rowsOf;
  for (int i = 0; i < 1089; ++i)
    for (const char* const* n = __driEntryTable.rows[i].names; *n; ++n) rowsOf[*n].push_back(i);
  std::set<std::string> twice;
  for (const auto& [name, rows] : rowsOf)
    if (rows.size() > 1) twice.insert(name);
  EXPECT_EQ(twice, (std::set<std::string>{"glGetBooleanIndexedvEXT", "glGetBooleani_v",
                                          "glGetQueryObjecti64vEXT"}));
  // The lookup has to land on the row of slot 1511, with the row of slot 585 directly behind it.
  // Swapping the two rows would leave the set of repeated names above unchanged but fail here. The
  // query-object pair is pinned the same way, 731 before 1501.
  const int b1511 = findRow(__driEntryTable, "glGetBooleanIndexedvEXT");
  EXPECT_EQ(harness::kRowSlot[b1511], 1511);
  EXPECT_EQ(harness::kRowSlot[b1511 + 1], 585);
  const int q731 = findRow(__driEntryTable, "glGetQueryObjecti64vEXT");
  EXPECT_EQ(harness::kRowSlot[q731], 731);
  EXPECT_EQ(harness::kRowSlot[q731 + 1], 1501);
}

// The sets count distinct functions, not rows. In the plain table 1089 rows come down to 1058
// functions, so rows can share one.
TEST(SlotTable, EntryPointsAndStubs) {
  std::set<GLEntryPoint> plain, tracedRows, stubs;
  for (const auto& row : __driEntryTable.rows) plain.insert(row.entry);
  for (const auto& row : __driPerfEventEntryTable.rows) tracedRows.insert(row.entry);
  for (const auto& s : __glSlotInfo)
    if (s.names) stubs.insert(s.traced);
  EXPECT_EQ(plain.size(), 1058u);
  EXPECT_EQ(stubs.size(), 1058u);
  EXPECT_EQ(tracedRows.size(), 1073u);
  int forwarding = 0, stubsInTable = 0;
  // The conditional picks which counter to increment: a traced row's function is either the stub
  // of some slot or a separate forwarding function. The split is 1055 + 18 = 1073, and 1058 - 1055
  // = 3 stubs stand in no row, the slots checked below.
  for (GLEntryPoint e : tracedRows) (stubs.count(e) ? stubsInTable : forwarding)++;
  EXPECT_EQ(forwarding, 18);
  EXPECT_EQ(stubsInTable, 1055);
  EXPECT_EQ(stubs.size() + forwarding, 1076u);
  // The three bodies only forwarding entries reach.
  for (uint32_t slot : {661u, 663u, 664u})
    EXPECT_FALSE(tracedRows.count(__glSlotInfo[slot].traced)) << slot;
  // Each row's plain entry point is the one of the row's slot.
  for (int i = 0; i < 1089; ++i)
    EXPECT_EQ(__driEntryTable.rows[i].entry, __glSlotInfo[harness::kRowSlot[i]].plain) << i;
  EXPECT_EQ(__glSlotInfo[665].traced,
            reinterpret_cast<GLEntryPoint>(&__glPerfEvent_DeleteFramebuffersOES));
  EXPECT_EQ(__glSlotInfo[kSlotCopyImageSubData].plain,
            reinterpret_cast<GLEntryPoint>(&glCopyImageSubData));
}

TEST(SlotTable, ResultWidths) {
  // 9 commands pass a 64-bit result back, 53 a 32-bit one; all others are void.
  int wide = 0, narrow = 0;
  for (const auto& s : harness::kSlots) {
    if (!s.hasResult) continue;
    (s.resultBytes == 8 ? wide : narrow)++;
    EXPECT_LE(s.resultBytes, 8u);
  }
  EXPECT_EQ(wide, 9);
  EXPECT_EQ(narrow, 53);
  EXPECT_EQ(apitest::harnessSlot(kSlotCopyImageSubData)->argCount, 15u);
  EXPECT_EQ(apitest::harnessSlot(kSlotCopySubTex2DToSubTex2DQ7)->argCount, 12u);
}

TEST(SlotTable, EventCatalogue) {
  std::set<int> positions;
  for (const auto& s : __glSlotInfo) {
    if (!s.names) {
      // Unnamed slots must hold -1 and stay out of the set, otherwise -1 would count as a
      // position.
      EXPECT_EQ(s.eventPosition, -1);
      continue;
    }
    ASSERT_GE(s.eventPosition, 0);
    ASSERT_LE(s.eventPosition, 1455);
    positions.insert(s.eventPosition);
  }
  // As many distinct positions as named slots, so no two slots share an event. Of the 1456
  // positions from 0 to 1455, 398 stay unused; position 91 and the 141 from 316 to 456 are among
  // them.
  EXPECT_EQ(positions.size(), 1058u);
  EXPECT_EQ(1456 - int(positions.size()), 398);
  EXPECT_FALSE(positions.count(91));
  for (int p = 316; p <= 456; ++p) EXPECT_FALSE(positions.count(p)) << p;

  // Written-out ids, so a shifted position shows even if the table still agrees with itself. The
  // largest and smallest differ by 11102 - 8192 = 2910, which is 2 * 1455, leaving room for a
  // begin and an end id per position. Slots 585 and 1511 share a name but have separate events.
  struct Case {
    uint32_t slot;
    uint32_t begin;
  } cases[] = {
      {kSlotViewport, 8192},      {kSlotVDPAUUnmapSurfacesNV, 11102},
      {kSlotClearColorx, 10534},  {kSlotClearDepthx, 10536},
      {585, 10330},               {1511, 10492},
      {665, 8334},                {kSlotNewList, 8718},
      {kSlotGenLists, 8746},      {678, 8318},
      {kSlotCheckFramebufferStatus, 8338}, {kSlotBindBuffer, 8256},
      {680, 8366},                {661, 8332},
      {663, 8364},
  };
  for (const auto& c : cases)
    EXPECT_EQ(__glPerfEventBeginId(__glSlotInfo[c.slot].eventPosition), c.begin) << c.slot;
}

TEST(SlotTable, Images) {
  auto filled = [](uint8_t bit) {
    int n = 0;
    // The comparison turns the masked bit into 0 or 1; adding the mask itself would add the bit's
    // value instead.
    for (const auto& s : __glSlotInfo) n += (s.images & bit) != 0;
    return n;
  };
  EXPECT_EQ(filled(kImageDesktop), 870);
  EXPECT_EQ(filled(kImageListCompile), 870);
  EXPECT_EQ(filled(kImageEs1), 195);
  EXPECT_EQ(filled(kImageEs2), 403);
  EXPECT_EQ(filled(kImageNoop), 846);
  for (const auto& s : __glSlotInfo)
    EXPECT_EQ((s.images & kImageDesktop) != 0, (s.images & kImageListCompile) != 0);

  // Every slot's role is used as an index, so a role outside 0 to 3 would write past the array.
  // The three roles checked below sum to 257 + 74 + 539 = 870, the size of the desktop image.
  int roles[4] = {};
  for (const auto& s : __glSlotInfo) ++roles[s.listRole];
  // While a list is compiled 257 commands run at once and 74 have no effect;
  // the other 539 slots of the desktop image record their command.
  EXPECT_EQ(roles[kListExec], 257);
  EXPECT_EQ(roles[kListIgnore], 74);
  EXPECT_EQ(roles[kListSave], 539);
  EXPECT_EQ(__glSlotInfo[kSlotCurrentPaletteMatrixOES].listRole, kListNone);
  EXPECT_EQ(__glSlotInfo[kSlotGetIntegerv].listRole, kListExec);
  EXPECT_EQ(__glSlotInfo[kSlotColor4f].listRole, kListSave);
  EXPECT_EQ(__glSlotInfo[kSlotGetIntegeri_v].listRole, kListExec);
  // A slot can have a list role without having a name, so the role counts must not be limited to
  // named slots.
  EXPECT_EQ(__glSlotInfo[1274].listRole, kListIgnore);
  EXPECT_EQ(__glSlotInfo[1274].names, nullptr);
}

TEST(SlotTable, CoreProfileColumn) {
  int roles[4] = {};
  for (const auto& s : __glSlotInfo) ++roles[s.coreRole];
  // Together 357 + 4 + 17 = 378 slots are treated specially. glGenLists, which returns a value, is
  // checked apart from glNormal3sv, which returns none.
  EXPECT_EQ(roles[kCoreRefuse], 357);
  EXPECT_EQ(roles[kCoreRefuseZero], 4);
  EXPECT_EQ(roles[kCoreFilter], 17);
  EXPECT_EQ(__glSlotInfo[kSlotGenLists].coreRole, kCoreRefuseZero);
  EXPECT_EQ(__glSlotInfo[kSlotBindBuffer].coreRole, kCoreFilter);
  EXPECT_EQ(__glSlotInfo[kSlotNormal3sv].coreRole, kCoreRefuse);
  EXPECT_EQ(__glSlotInfo[kSlotTexEnvf].coreRole, kCoreNone);
}

TEST(SlotTable, EmptyEs2Entries) {
  std::set<uint32_t> slots;
  for (const auto& e : __glnopEs2Entries) {
    slots.insert(e.slot);
    EXPECT_EQ(__glSlotInfo[e.slot].es2Nop, e.entry);
    EXPECT_TRUE(__glSlotInfo[e.slot].images & kImageEs2) << e.slot;
  }
  // Distinct slots in the entry list, compared with the slots that carry an entry. Both being 55,
  // and each list entry matching its slot above, means neither side has one the other lacks.
  EXPECT_EQ(slots.size(), 55u);
  EXPECT_EQ(countIf([](const GLSlotInfo& s) { return s.es2Nop != nullptr; }), 55);
  // The program-uniform slots between them that no row names stay empty everywhere.
  for (uint32_t s : {1107u, 1108u, 1115u, 1116u, 1123u, 1124u, 1131u, 1132u, 1139u, 1141u, 1143u,
                     1145u, 1147u, 1149u, 1151u, 1153u, 1155u}) {
    EXPECT_EQ(__glSlotInfo[s].names, nullptr);
    EXPECT_EQ(__glSlotInfo[s].images, 0) << s;
  }
}

TEST(SlotTable, EmptyEs2EntryResults) {
  // They read nothing and write nothing through their pointers.
  GLuint names[2] = {7, 9};
  __glnop_GenProgramPipelines(2, names);
  EXPECT_EQ(names[0], 7u);
  EXPECT_EQ(names[1], 9u);
  GLsizei length = 5;
  GLenum format = 6;
  __glnop_GetProgramBinary(1, 8, &length, &format, nullptr);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(format, 6u);
  // Although the bodies are empty, each result is the one GL uses for failure: an invalid index of
  // all ones, location -1, program name 0 and false.
  EXPECT_EQ(__glnop_GetProgramResourceIndex(1, 0x92E1, "x"), 0xFFFFFFFFu);
  EXPECT_EQ(__glnop_GetProgramResourceLocation(1, 0x92E1, "x"), -1);
  const char* src = "void main() {}";
  EXPECT_EQ(__glnop_CreateShaderProgramv(0x8B31, 1, &src), 0u);
  EXPECT_EQ(__glnop_IsProgramPipeline(3), 0);
}

}  // namespace
