// The value tables of a register class: fresh ids, the hashed lookups and
// iterators, the operand census, the constructors under failing growth, and
// the link and unlink operations.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kArray1 = kScArrayIdBase + 256, kArray2 = kScArrayIdBase + 512;

struct Tables : ::testing::Test {
  irtest::ListCompile c{16};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  Tables() { c.withValueTables(); }

  ScValuePart& values() { return *program->curValueTable; }
  ScValuePart& uses() { return *program->curUseTable; }
  ScValuePart& webs() { return *program->curWebTable; }
  ScValue& value(uint32_t i) { return scValueRecords(&values())[i]; }
  ScUse& use(uint32_t i) { return scUseRecords(&uses())[i]; }
  ScWeb& web(uint32_t i) { return scWebRecords(&webs())[i]; }

  // Writes a value at the free slot and commits it.
  uint32_t addValue(uint32_t id, const ScInstruction* def, uint32_t flags = 0, uint16_t group = 0) {
    const uint32_t i = values().count;
    ScValue& v = value(i);
    v = ScValue{};
    v.id = id;
    v.def = const_cast<ScInstruction*>(def);
    v.flags = flags;
    v.group = group;
    v.web = v.hashNext = v.webNext = v.firstUse = kScNone;
    EXPECT_EQ(scNewValueRecord(state), kScOk);
    return i;
  }
  uint32_t addArrayValue(uint32_t base, const ScInstruction* def) {
    return addValue(base, def, kScValueGrouped, uint16_t((base - kScArrayIdBase) >> 8));
  }
  uint32_t addUse(uint32_t v, ScInstruction* reader) {
    const uint32_t u = scFillUseRecord(&uses(), reader, 1, 0);
    EXPECT_EQ(scNewUseRecord(state), kScOk);
    scAppendValueUse(state, 0, v, u);
    return u;
  }
  std::vector<uint32_t> valuesOf(uint32_t id) {
    std::vector<uint32_t> out;
    int32_t cursor = -1;
    for (uint32_t v = scNextValueById(state, id, &cursor); v != kScNone;
         v = scNextValueById(state, id, &cursor)) {
      EXPECT_EQ(cursor, int32_t(v));
      out.push_back(v);
    }
    EXPECT_EQ(cursor, -1);
    return out;
  }
  std::vector<ScInstruction*> readersOf(uint32_t v) {
    std::vector<ScInstruction*> out;
    for (uint32_t u = value(v).firstUse; u != kScNone; u = use(u).nextUse) out.push_back(use(u).instr);
    return out;
  }
  std::vector<ScInstruction*> webReaders(uint32_t w) {
    std::vector<ScInstruction*> out;
    for (uint32_t u = web(w).firstWebUse; u != kScNone; u = use(u).nextWebUse)
      out.push_back(use(u).instr);
    return out;
  }
};

TEST(RegisterIds, TemporariesAndPredicatesStartOverAfterTheirRange) {
  struct Case {
    uint32_t version, first, callsToWrap;
  } cases[] = {{0xFFFE0200, 4096, 1024}, {0xFFFF0300, 4099, 1021}, {0xFFFD0400, 4096, 1024}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    irtest::ListCompile c;
    c.state->versionWord = k.version;
    c.program->tempCounter = 5119;
    c.program->tempReserve = 0;
    EXPECT_EQ(scNewTempRegisterId(c.state), k.first);
    c.program->tempReserve = 7;  // raised by a pass after the first id
    for (uint32_t i = 2; i < k.callsToWrap; ++i) scNewTempRegisterId(c.state);
    EXPECT_EQ(scNewTempRegisterId(c.state), 5119u);
    EXPECT_EQ(scNewTempRegisterId(c.state), k.first + 7);
    EXPECT_EQ(scNewTempRegisterId(c.state), k.first + 8);
  }
  irtest::ListCompile c;
  c.program->predicateCounter = 2111;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 65; ++i) ids.push_back(scNewPredicateRegisterId(c.state));
  EXPECT_EQ(ids[0], 2048u);
  EXPECT_EQ(ids[63], 2111u);
  EXPECT_EQ(ids[64], 2048u);
}

// Every array element lives in bucket 0 with the temporaries whose id is a
// multiple of 256; the iterator tells them apart by the group.
TEST_F(Tables, ArrayElementsShareBucketZeroAndAreFoundByTheirArray) {
  ScInstruction a{}, b{};
  const uint32_t v0 = addArrayValue(kArray1, &a);
  const uint32_t v1 = addValue(256, &a);
  const uint32_t v2 = addArrayValue(kArray2, &b);
  const uint32_t v3 = addArrayValue(kArray1, &b);
  const uint32_t v4 = addValue(0, &b);
  EXPECT_EQ(c.program->classTables[0].heads[0], int32_t(v0));
  std::vector<uint32_t> chain;
  for (uint32_t i = v0; i != kScNone; i = value(i).hashNext) chain.push_back(i);
  EXPECT_EQ(chain, (std::vector<uint32_t>{v0, v1, v2, v3, v4}));  // creation order

  EXPECT_EQ(valuesOf(kArray1 + 4 * 3 + 1), (std::vector<uint32_t>{v0, v3}));
  EXPECT_EQ(valuesOf(kArray1), (std::vector<uint32_t>{v0, v3}));
  EXPECT_EQ(valuesOf(kArray2 + 0xFF), (std::vector<uint32_t>{v2}));
  EXPECT_EQ(valuesOf(256), (std::vector<uint32_t>{v1}));
  EXPECT_EQ(valuesOf(0), (std::vector<uint32_t>{v4}));
  EXPECT_TRUE(valuesOf(kScArrayIdBase + 3 * 256).empty());
}

TEST_F(Tables, FindRegisterValueByIdAndByDefinition) {
  ScInstruction a{}, b{}, other{};
  const uint32_t first = addValue(20, &a);
  addValue(276, &other);  // same bucket, another id
  const uint32_t second = addValue(20, &b);
  const uint32_t element = addArrayValue(kArray1, &b);
  struct Case {
    uint32_t id;
    const ScInstruction* def;
    uint32_t byDefinition, expected;
  } cases[] = {
      {20, &b, 0, first},  // the oldest value, whatever defines it
      {20, &b, 1, second},
      {20, &other, 1, kScNone},
      {21, &a, 0, kScNone},
      {kArray1 + 9, &b, 1, element},  // by the array, only with its definition
      {kArray1 + 9, &b, 0, element},
      {kArray1 + 9, &a, 1, kScNone},
      {kArray2 + 9, &b, 0, kScNone},
  };
  for (const Case& k : cases)
    EXPECT_EQ(scFindRegisterValue(state, k.id, k.def, k.byDefinition), k.expected)
        << k.id << " " << k.byDefinition;
}

TEST_F(Tables, LookupsByDefinitionAndByUse) {
  ScInstruction a{}, b{}, r1{}, r2{};
  const uint32_t v20 = addValue(20, &a);
  const uint32_t v276 = addValue(276, &b);
  const uint32_t vArr = addArrayValue(kArray1, &b);
  addUse(v276, &r1);
  addUse(vArr, &r2);
  value(v20).web = 5;
  value(v276).web = 6;
  struct Case {
    uint32_t id;
    const ScInstruction* instr;
    uint32_t byUse, expected;
  } cases[] = {
      {276, &a, 0, v20},  // by definition the bucket is searched, not the id
      {276, &r1, 1, v276},
      {20, &r1, 1, kScNone},
      {kArray1 + 6, &r2, 1, vArr},
      {kArray2 + 6, &r2, 1, kScNone},
      {21, &a, 0, kScNone},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(scLookupRegisterValue(state, k.id, k.instr, k.byUse), k.expected) << k.id;
    const uint32_t web = k.expected == kScNone ? kScNone : value(k.expected).web;
    EXPECT_EQ(scFindValueWeb(state, k.id, k.instr, k.byUse), web) << k.id;
  }
  // The class lookups select their class and leave it selected.
  EXPECT_EQ(scLookupClass0Value(state, 276, &r1, 1), v276);
  EXPECT_EQ(scLookupClass1Value(state, 276, &r1, 1), kScNone);  // class 1 has no tables here
  EXPECT_EQ(program->currentClass, 1u);
  EXPECT_EQ(program->curValueTable, &program->classTables[1].values);
}

// Every (value, use) pair of an id read by one instruction, value by value.
TEST_F(Tables, ValueUsePairsOfAReader) {
  ScInstruction a{}, b{}, r1{}, r2{};
  const uint32_t va = addValue(8, &a);
  const uint32_t other = addValue(8 + 256, &a);
  const uint32_t vb = addValue(8, &b);
  const uint32_t u0 = addUse(va, &r1);
  addUse(va, &r2);
  const uint32_t u2 = addUse(va, &r1);
  addUse(other, &r1);
  const uint32_t u4 = addUse(vb, &r1);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint32_t v = 77, u = 77;
  ASSERT_EQ(scFindValueUse(state, 8, &r1, &v, &u), 1u);
  do pairs.emplace_back(v, u);
  while (scNextRegisterValue(state, 8, &r1, &v, &u));
  EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{va, u0}, {va, u2}, {vb, u4}}));
  v = u = 77;
  EXPECT_EQ(scFindValueUse(state, 12, &r1, &v, &u), 0u);
  EXPECT_EQ(v, 77u);  // untouched on failure
  v = kScNone;
  EXPECT_EQ(scNextRegisterValue(state, 8, &r1, &v, &u), 0u);

  // Array elements match by their array, whatever element was read.
  const uint32_t e = addArrayValue(kArray2, &b);
  const uint32_t ue = addUse(e, &r2);
  ASSERT_EQ(scFindValueUse(state, kArray2 + 17, &r2, &v, &u), 1u);
  EXPECT_EQ(v, e);
  EXPECT_EQ(u, ue);
}

// Every lookup that the read index answers (by reader, by definer, by id)
// gives, inside a scope, what the chain walks give outside it, also after a
// use and a value were added and a use unlinked inside the scope, and for
// another class than the indexed one.
TEST_F(Tables, TheReadIndexAnswersAsTheChainWalks) {
  ScInstruction a{}, b{}, r1{}, r2{}, r3{};
  const uint32_t va = addValue(8, &a);
  const uint32_t other = addValue(8 + 256, &a);  // same bucket, another id
  const uint32_t vb = addValue(8, &b);
  const uint32_t e = addArrayValue(kArray2, &b);
  addUse(va, &r1);
  addUse(va, &r2);
  addUse(va, &r1);  // the same value read twice
  addUse(other, &r1);
  addUse(vb, &r1);
  addUse(e, &r2);
  addUse(vb, nullptr);  // a use without a reader
  const uint32_t ids[] = {8, 8 + 256, 12, kArray2 + 17, kArray2};
  ScInstruction* instrs[] = {&a, &b, &r1, &r2, &r3, nullptr};
  auto answers = [&] {
    std::vector<uint32_t> out;
    for (uint32_t id : ids)
      for (ScInstruction* in : instrs) {
        out.push_back(scLookupRegisterValue(state, id, in, 0));
        out.push_back(scLookupRegisterValue(state, id, in, 1));
        uint32_t v = kScNone, u = kScNone;
        if (scFindValueUse(state, id, in, &v, &u)) do {
            out.push_back(v);
            out.push_back(u);
          } while (scNextRegisterValue(state, id, in, &v, &u));
        out.push_back(kScNone);
        out.push_back(scFindRegisterValue(state, id, in, 0));
        out.push_back(scFindRegisterValue(state, id, in, 1));
      }
    // The values of each id, and the next one after every value as the
    // cursor (values of other ids too).
    for (uint32_t id : ids) {
      for (uint32_t v : valuesOf(id)) out.push_back(v);
      // The list, where a scope gives one, holds the same values.
      const uint32_t* list = nullptr;
      const uint32_t n = scIdValueList(state, id, &list);
      if (n != kScNone) {
        for (uint32_t i = 0; i < n; ++i) out.push_back(list[i]);
      } else {
        for (uint32_t v : valuesOf(id)) out.push_back(v);
      }
      for (int32_t c = -1; c <= int32_t(values().count); ++c) {
        int32_t cursor = c;
        out.push_back(scNextValueById(state, id, &cursor));
        out.push_back(uint32_t(cursor));
      }
    }
    return out;
  };
  const std::vector<uint32_t> walked = answers();
  std::vector<uint32_t> walkedAfter;
  {
    const ScValueReadIndex index(state);
    EXPECT_EQ(answers(), walked);
    // Changes inside the scope are seen by the next lookup.
    const uint32_t vc = addValue(8, &r1);
    addUse(vc, &r3);
    const uint32_t u = addUse(va, &r3);
    scUnlinkValueUse(state, kScNone, other, scValueRecords(&values())[other].firstUse);
    const std::vector<uint32_t> indexed = answers();
    {
      const ScValueReadIndex inner(state);  // nested: the outer index stays
      EXPECT_EQ(answers(), indexed);
    }
    EXPECT_NE(indexed, walked);
    EXPECT_EQ(use(u).instr, &r3);
    walkedAfter = indexed;
  }
  EXPECT_EQ(answers(), walkedAfter);
  const uint32_t* list = nullptr;
  EXPECT_EQ(scIdValueList(state, 8, &list), kScNone);  // no scope: walk
  // An index of class 1 leaves the lookups of class 0 to the walks.
  const ScValueReadIndex predicates(state, kScClassPredicate);
  EXPECT_EQ(answers(), walkedAfter);
}

// The index's slots are sized for the program's nodes; the fixture has none
// in its node array, so 40 readers and definers make it take more slots as
// they come, and every lookup still answers as the chain walks.
TEST_F(Tables, TheReadIndexTakesMoreSlotsThanTheNodeArrayHolds) {
  std::vector<ScInstruction> defs(40), readers(40);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 40; ++i) {
    ids.push_back(8 + 4 * i);
    const uint32_t v = addValue(ids.back(), &defs[i]);
    addUse(v, &readers[i]);
    addUse(v, &readers[(i + 1) % 40]);
  }
  auto answers = [&] {
    std::vector<uint32_t> out;
    for (uint32_t id : ids)
      for (uint32_t k = 0; k < 40; ++k) {
        out.push_back(scLookupRegisterValue(state, id, &readers[k], 0));
        out.push_back(scLookupRegisterValue(state, id, &defs[k], 1));
        uint32_t v = kScNone, u = kScNone;
        out.push_back(scFindValueUse(state, id, &readers[k], &v, &u));
        out.push_back(v);
        out.push_back(u);
      }
    return out;
  };
  const std::vector<uint32_t> walked = answers();
  const ScValueReadIndex index(state);
  EXPECT_EQ(answers(), walked);
}

// Uses unlinked while the read index is valid leave it valid, and its
// answers stay those of the chain walks after each one: the reader's first
// use of a value goes (not the one named), a use without a reader, a reader
// the value does not have, an array element's use, the last use of a value.
TEST(TablesUnlink, TheReadIndexFollowsUnlinkedUses) {
  struct Run : Tables {
    void TestBody() override {}
  };
  auto run = [](bool scoped) {
    Run t;
    ScCompileState* state = t.state;
    ScInstruction a{}, b{}, r1{}, r2{}, r3{};
    const uint32_t va = t.addValue(8, &a), other = t.addValue(8 + 256, &a), vb = t.addValue(8, &b);
    const uint32_t e = t.addArrayValue(kArray2, &b);
    t.addUse(va, &r1);
    const uint32_t u1 = t.addUse(va, &r2);
    const uint32_t u2 = t.addUse(va, &r1);
    t.addUse(other, &r1);
    t.addUse(vb, &r1);
    const uint32_t u5 = t.addUse(e, &r2);
    const uint32_t u6 = t.addUse(vb, nullptr);
    const uint32_t u7 = t.addUse(vb, &r3);
    const uint32_t ids[] = {8, 8 + 256, kArray2 + 3};
    ScInstruction* instrs[] = {&a, &b, &r1, &r2, &r3};
    auto answers = [&] {
      std::vector<uint32_t> out;
      for (uint32_t id : ids)
        for (ScInstruction* in : instrs) {
          out.push_back(scLookupRegisterValue(state, id, in, 0));
          out.push_back(scLookupRegisterValue(state, id, in, 1));
          uint32_t v = kScNone, u = kScNone;
          if (scFindValueUse(state, id, in, &v, &u)) do {
              out.push_back(v);
              out.push_back(u);
            } while (scNextRegisterValue(state, id, in, &v, &u));
          out.push_back(kScNone);
        }
      return out;
    };
    std::vector<std::vector<uint32_t>> seen;
    std::optional<ScValueReadIndex> index;
    if (scoped) index.emplace(state);
    seen.push_back(answers());
    for (const auto& [value, use] : std::vector<std::pair<uint32_t, uint32_t>>{
             {va, u2}, {vb, u6}, {vb, u1}, {e, u5}, {vb, u7}, {va, u1}}) {
      scUnlinkValueUse(state, kScNone, value, use);
      seen.push_back(answers());
    }
    return seen;
  };
  const auto walked = run(false);
  EXPECT_EQ(run(true), walked);
  EXPECT_NE(walked.front(), walked.back());
}

TEST_F(Tables, FirstUseInstructionIsTheOldestUseOfItsComponents) {
  ScInstruction def{}, r1{}, r2{}, r3{};
  def.dst.reg = 4 * 10 + 1;
  const uint32_t c1 = addValue(41, &def), c2 = addValue(42, &def);
  addValue(43, &r3);  // another instruction's value
  addUse(c2, &r2);
  addUse(c1, &r1);
  EXPECT_EQ(scFirstUseInstruction(state, &def), &r2);
}

TEST(ClassOperands, CountTheOperandsOfTheCurrentClass) {
  struct Case {
    uint32_t cls, opcode, kinds[3], dstKind, mask, dstFlag;
  } cases[] = {
      {0, 0x80070801, {0, 20, 0}, 0, 0b011, 1},   // source 2 only for low opcodes
      {0, 0x80070201, {1, 2, 1}, 0, 0b101, 1},    // the bank counts for class 0
      {0, 0x80001809, {3, 3, 3}, 0, 0b000, 0},    // 6153: outside the range
      {0, 0x8000180A, {3, 3, 3}, 0, 0b100, 0},    // 6154: source 2 always
      {0, 0x80000E01, {0, 0, 0}, 0, 0b000, 1},    // ITMS: the destination counts
      {0, 0x80000E01, {0, 0, 0}, 9, 0b000, 0},
      {1, 0x80070201, {2, 1, 2}, 2, 0b101, 1},    // predicates only
      {1, 0x80070201, {0, 20, 0}, 0, 0b000, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.opcode);
    irtest::ListCompile c;
    c.program->currentClass = k.cls;
    ScInstruction n{};
    n.opcode = k.opcode;
    for (uint32_t i = 0; i < 3; ++i) {
      n.src[i].kind = k.kinds[i];
      n.src[i].reg = 100 + i;
    }
    n.dst.kind = k.dstKind;
    n.dst.reg = 7;
    n.extraComponents = 2;
    uint32_t mask = 99, ids[3] = {0, 0, 0}, flag = 99, dst = 0, count = 0;
    scGetClassOperands(c.state, &n, &mask, ids, &flag, &dst, &count);
    EXPECT_EQ(mask, k.mask);
    EXPECT_EQ(flag, k.dstFlag);
    EXPECT_EQ(dst, k.dstFlag ? 7u : 0u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ids[i], (k.mask >> i & 1) ? 100 + i : 0u);
    EXPECT_EQ(count, 2u);
  }
}

// Records written at the free slot survive growth; a growth that cannot be
// had is reported and leaves the table as it was.
TEST(ValueConstructors, GrowthFailureIsReportedAndLeavesTheTableUnchanged) {
  irtest::ListCompile c;
  c.withValueTables(4);
  ScProgram* p = c.program.get();
  ScValuePart* parts[3] = {p->curValueTable, p->curUseTable, p->curWebTable};
  uint32_t (*commit[3])(ScCompileState*) = {scNewValueRecord, scNewUseRecord, scNewWebRecord};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ScValuePart& part = *parts[k];
    auto stamp = [&](uint32_t i) -> uint32_t& {  // the first word of record i
      return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(part.storage) +
                                          size_t(i) * part.array.elementSize);
    };
    // Fill up to the commit that needs twice the storage, keeping the free slot.
    while (part.array.used + 2 < part.array.capacity) {
      stamp(part.count) = 1000 + part.count;
      ASSERT_EQ(commit[k](c.state), kScOk);
      ASSERT_LT(part.count, part.array.capacity);
    }
    const uint32_t count = part.count;
    const uint32_t bucket = (1000 + count) & 0xFF;
    const int32_t head = p->classTables[0].heads[bucket];
    void* storage = part.storage;
    stamp(count) = 1000 + count;
    // No further chunk can be had, and the heap's chunks are used up.
    qmtest::ScTestCompile::failFrom(1);
    void* block = nullptr;
    for (uint32_t size : {4096u, 256u, 16u})
      for (int i = 0; i < (1 << 20) && scScratchAlloc(&c.compile.host, size, &block) == 0; ++i) {
      }
    EXPECT_EQ(commit[k](c.state), kScOutOfMemory);
    EXPECT_EQ(part.count, count);
    EXPECT_EQ(part.storage, storage);
    EXPECT_EQ(p->classTables[0].heads[bucket], head);
    // An inserted instruction's value, web and use go in together or not at all.
    {
      ScInstruction i{}, reader{};
      i.dst.reg = 5000 + k;
      const uint32_t counts[3] = {parts[0]->count, parts[1]->count, parts[2]->count};
      const int32_t heads = p->classTables[0].heads[i.dst.reg & 0xFF];
      EXPECT_EQ(scAddInstructionValue(c.state, &i, &reader), kScNone);
      for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(parts[j]->count, counts[j]) << j;
      EXPECT_EQ(p->classTables[0].heads[i.dst.reg & 0xFF], heads);
      EXPECT_EQ(scFindRegisterValue(c.state, i.dst.reg, &i, 1), kScNone);
      stamp(count) = 1000 + count;
    }
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(commit[k](c.state), kScOk);
    EXPECT_EQ(part.count, count + 1);
    EXPECT_LT(part.count, part.array.capacity);
    for (uint32_t i = 0; i <= count; ++i) EXPECT_EQ(stamp(i), 1000 + i);
  }
}

TEST_F(Tables, InsertedInstructionGetsAValueAWebAndAUse) {
  ScInstruction def{}, reader{}, later{};
  def.dst.reg = 4 * 4100 + 2;
  const uint32_t w = scAddInstructionValue(state, &def, &reader);
  ASSERT_NE(w, kScNone);
  const uint32_t v = web(w).firstValue;
  EXPECT_EQ(value(v).id, 4 * 4100 + 2u);
  EXPECT_EQ(value(v).def, &def);
  EXPECT_EQ(value(v).web, w);
  EXPECT_EQ(value(v).webNext, kScNone);
  EXPECT_EQ(web(w).seedValue, v);
  EXPECT_EQ(web(w).seedCount, 1u);
  EXPECT_EQ(readersOf(v), std::vector<ScInstruction*>{&reader});
  EXPECT_EQ(webReaders(w), std::vector<ScInstruction*>{&reader});
  EXPECT_EQ(scFindRegisterValue(state, 4 * 4100 + 2, &def, 1), v);

  // A second value joins the web at its end.
  const uint32_t v2 = addValue(4 * 4100 + 2, &later);
  scLinkValueToWeb(state, w, v2);
  EXPECT_EQ(value(v).webNext, v2);
  EXPECT_EQ(value(v2).web, w);
  EXPECT_EQ(value(v2).webNext, kScNone);

  // Unlinking the only use empties both lists.
  EXPECT_EQ(scUnlinkValueUse(state, w, v, value(v).firstUse), 1u);
  EXPECT_EQ(value(v).firstUse, kScNone);
  EXPECT_EQ(web(w).firstWebUse, kScNone);
  EXPECT_EQ(scAddInstructionValue(state, &def, nullptr), w + 1);  // no reader: no use
  EXPECT_EQ(value(web(w + 1).firstValue).firstUse, kScNone);
}

TEST_F(Tables, UnlinkTakesOutTheEntryOfTheReader) {
  ScInstruction def{}, r1{}, r2{}, r3{}, stranger{};
  def.dst.reg = 12;
  const uint32_t w = scAddInstructionValue(state, &def, &r1);
  const uint32_t v = web(w).firstValue;
  const uint32_t u2 = addUse(v, &r2), u3 = addUse(v, &r3);
  scPushWebUse(state, w, u2);
  scPushWebUse(state, w, u3);
  EXPECT_EQ(readersOf(v), (std::vector<ScInstruction*>{&r1, &r2, &r3}));
  EXPECT_EQ(webReaders(w), (std::vector<ScInstruction*>{&r3, &r2, &r1}));

  scUnlinkValueUse(state, w, v, u2);
  EXPECT_EQ(readersOf(v), (std::vector<ScInstruction*>{&r1, &r3}));
  EXPECT_EQ(webReaders(w), (std::vector<ScInstruction*>{&r3, &r1}));
  EXPECT_EQ(use(u2).instr, &r2);  // the record stays in the table

  // A use whose reader is in neither list takes nothing out.
  const uint32_t us = scFillUseRecord(&uses(), &stranger, 0, 0);
  ASSERT_EQ(scNewUseRecord(state), kScOk);
  scUnlinkValueUse(state, w, v, us);
  EXPECT_EQ(readersOf(v), (std::vector<ScInstruction*>{&r1, &r3}));
  EXPECT_EQ(webReaders(w), (std::vector<ScInstruction*>{&r3, &r1}));

  scUnlinkWebUse(state, w, &r1);
  scUnlinkWebUse(state, w, &stranger);
  EXPECT_EQ(webReaders(w), std::vector<ScInstruction*>{&r3});
  EXPECT_EQ(readersOf(v), (std::vector<ScInstruction*>{&r1, &r3}));
}

TEST_F(Tables, ResetEmptiesTheCountsAndKeepsTheStorage) {
  ScInstruction a{};
  addValue(5, &a);
  addUse(0, &a);
  c.program->classTables[0].fixedWebs = 3;
  const uint32_t filled = values().array.used;
  const int32_t head = c.program->classTables[0].heads[5];
  EXPECT_EQ(scResetRegisterValues(state), kScOk);
  EXPECT_EQ(values().count, 0u);
  EXPECT_EQ(uses().count, 0u);
  EXPECT_EQ(webs().count, 0u);
  EXPECT_EQ(c.program->classTables[0].fixedWebs, 0u);
  EXPECT_EQ(values().storage, values().array.data);
  EXPECT_EQ(values().array.used, filled);
  EXPECT_EQ(c.program->classTables[0].heads[5], head);
}

TEST(RegisterClasses, SelectionPointsThePhasesAtTheirWorkArrays) {
  irtest::ListCompile c;
  ScProgram* p = c.program.get();
  for (uint32_t cls : {2u, 0u, 3u}) {
    scSelectRegisterClass(c.state, cls);
    EXPECT_EQ(p->currentClass, cls);
    EXPECT_EQ(p->curUseTable, &p->classTables[cls].uses);
    EXPECT_EQ(p->curWebTable, &p->classTables[cls].webs);
    EXPECT_EQ(c.phase.workArrays, &c.phase.work[cls == 0 ? 0 : 1]);
  }
  scSetRegisterClassTables(c.state, 0);
  EXPECT_EQ(p->currentClass, 0u);
  EXPECT_EQ(p->curValueTable, &p->classTables[0].values);
  EXPECT_EQ(c.phase.workArrays, &c.phase.work[1]);  // the phases are left alone
}

}  // namespace
