// The ARB assembler's arenas, symbol table and bindings: the single-block,
// contiguous and variable-size classes, the hash table's probing and
// growth, anonymous binding names, the binding key and range expansion,
// and the colour-output bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "arbasm/arb_assembler.h"
#include "arbasm/arb_records.h"

namespace {

class ArbSymbols : public ::testing::Test {
 protected:
  void SetUp() override { a = make(kArbKindVertex); }
  void TearDown() override { arb_destroy_assembler(a); }
  static ArbAssembler* make(uint32_t kind) {
    ArbAssemblyRequest r = {};
    r.text = "";
    return arb_create_assembler(kind, &r);
  }
  int32_t error() const { return a->parse->errorCode; }
  ArbAssembler* a = nullptr;
};

// Each single-block class holds its one block and fails past it with error 16.
TEST_F(ArbSymbols, SingleBlockClassesFailWithError16WhenFull) {
  // The sampler table of a fragment program and the masks of a vertex
  // program are taken at creation: each is tested in the other kind.
  const struct {
    uint32_t cls;
    uint32_t capacity;
    uint32_t kind;
  } cases[] = {{kArbArenaConstants, 1024, kArbKindVertex}, {kArbArenaLiterals, 1024, kArbKindVertex},
               {kArbArenaAttributes, 16, kArbKindFragment}, {kArbArenaSamplers, 16, kArbKindVertex},
               {kArbArenaTexCoordMasks, 16, kArbKindFragment}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    ArbAssembler* b = make(c.kind);
    for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_NE(arb_arena_alloc(b, c.cls), nullptr) << i;
    EXPECT_EQ(b->parse->errorCode, -1);
    EXPECT_EQ(arb_arena_alloc(b, c.cls), nullptr);
    EXPECT_EQ(b->parse->errorCode, kArbErrPoolFull);
    arb_destroy_assembler(b);
  }
  // The attribute words through their own allocator: the 17th fails.
  for (int i = 0; i < 16; ++i) ASSERT_NE(arb_attribute_word_new(a), nullptr);
  EXPECT_EQ(arb_attribute_word_new(a), nullptr);
  EXPECT_EQ(error(), kArbErrPoolFull);
  EXPECT_EQ(a->program->attributeCount, 16u);
}

TEST_F(ArbSymbols, GrowingClassesHandOutZeroedElementsAndKeepTheTokenArrayInOrder) {
  // Instructions: blocks of 128, then larger ones; every element zeroed and distinct.
  std::set<void*> seen;
  for (int i = 0; i < 1000; ++i) {
    auto* p = static_cast<uint8_t*>(arb_arena_alloc(a, kArbArenaInstructions));
    ASSERT_NE(p, nullptr);
    for (int b = 0; b < 112; ++b) ASSERT_EQ(p[b], 0);
    std::memset(p, 0xFF, 112);
    EXPECT_TRUE(seen.insert(p).second);
  }
  // The token array grows in place of itself: its newest block holds all.
  for (uint32_t i = 0; i < 5000; ++i) {
    auto* t = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaTokens));
    ASSERT_NE(t, nullptr);
    *t = i;
  }
  uint32_t count = 0;
  auto* tokens = static_cast<uint32_t*>(arb_arena_contents(a, kArbArenaTokens, &count));
  ASSERT_EQ(count, 5000u);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(tokens[i], i);
  EXPECT_EQ(error(), -1);
}

// Variable-size requests take n + 1 elements and are never cut short,
// however large.
TEST_F(ArbSymbols, VariableSizeRequestsGetTheirWholeSize) {
  for (uint32_t n : {1u, 100u, 65532u, 65536u, 70000u, 1u << 20}) {
    SCOPED_TRACE(n);
    auto* p = static_cast<uint8_t*>(arb_arena_alloc(a, kArbArenaBytes, n));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', n + 1);  // the sanitizers see an overrun here
  }
  auto* w = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaWords, 100000));
  ASSERT_NE(w, nullptr);
  w[100000] = 1;
  EXPECT_EQ(arb_arena_alloc(a, kArbArenaBytes, 0), nullptr);
  EXPECT_EQ(arb_arena_alloc(a, kArbArenaClassCount), nullptr);
}

TEST_F(ArbSymbols, AnonymousBindingNamesNameTheSameSymbolForTheSameBinding) {
  const struct {
    uint32_t index, kind;
    const char* name;
  } cases[] = {{0, kArbSymAttribute, "00000000v"}, {0x1F, kArbSymParameter, "0000001Fp"},
               {3, kArbSymTemporary, "00000003t"}, {0xABCDEF01, kArbSymOutput, "ABCDEF01r"},
               {1, kArbSymAddress, "00000001a"},   {2, kArbSymAlias, "00000002n"}};
  for (const auto& c : cases) EXPECT_STREQ(arb_binding_name(a, c.index, c.kind), c.name);
  // Two uses of vertex.position: one symbol.
  ArbSymbol* first = arb_symbol_get_or_create(a, arb_binding_name(a, 0, kArbSymAttribute));
  ArbSymbol* second = arb_symbol_get_or_create(a, arb_binding_name(a, 0, kArbSymAttribute));
  EXPECT_EQ(first, second);
  // Two uses of one state binding: two records, two names, two symbols.
  ArbStateBinding* s0 = arb_state_binding_new(a);
  ArbStateBinding* s1 = arb_state_binding_new(a);
  ASSERT_TRUE(s0 && s1);
  EXPECT_EQ(arb_state_binding_position(a, s0), 0);
  EXPECT_EQ(arb_state_binding_position(a, s1), 1);
  EXPECT_EQ(arb_state_binding_at(a, 1), s1);
  EXPECT_EQ(arb_state_binding_at(a, 2), nullptr);
  EXPECT_NE(arb_symbol_get_or_create(a, arb_binding_name(a, 0, kArbSymParameter)),
            arb_symbol_get_or_create(a, arb_binding_name(a, 1, kArbSymParameter)));
}

// The slot of a name follows the hash exactly; the sanitizer run checks that
// long names hash without overflow.
TEST_F(ArbSymbols, TheHashGivesEachNameItsSlotWithoutOverflow) {
  EXPECT_EQ(arb_name_hash("", 11), 0u);
  // h = ((h + c) >> 8) + 8 (h + c) + c: "a" is 97 >> 8 + 776 + 97 = 873.
  EXPECT_EQ(arb_name_hash("a", 11), 873u);
  EXPECT_EQ(arb_name_hash("ab", 11), ((873 + 98) / 256 + 8 * (873 + 98) + 98) % 2048u);
  // High bytes are signed: -1 makes h negative, and the shift is arithmetic.
  EXPECT_EQ(arb_name_hash("\xff", 11), uint32_t((-1 >> 8) + 8 * -1 + -1) & 2047u);
  const std::string longName(300, 'z');
  EXPECT_LT(arb_name_hash(longName.c_str(), 11), 2048u);
  EXPECT_LT(arb_name_hash(longName.c_str(), 12), 4096u);
  ArbSymbol* s = arb_symbol_create(a, longName.c_str());
  EXPECT_EQ(arb_symbol_lookup(a, longName.c_str()), s);
}

TEST_F(ArbSymbols, ProbingWrapsFromTheLastSlotToTheFirst) {
  std::vector<std::string> last;
  for (int i = 0; last.size() < 2 && i < 1000000; ++i) {
    const std::string name = "n" + std::to_string(i);
    if (arb_name_hash(name.c_str(), 11) == 2047) last.push_back(name);
  }
  ASSERT_EQ(last.size(), 2u);
  ArbSymbol* s0 = arb_symbol_create(a, last[0].c_str());
  ArbSymbol* s1 = arb_symbol_create(a, last[1].c_str());
  const ArbSymbolTable* t = a->symbols;
  EXPECT_EQ(t->slots[2047].symbol, s0);
  EXPECT_EQ(t->slots[0].symbol, s1);
  EXPECT_EQ(t->slots[2048].name, nullptr);  // the sentinel stays empty
  EXPECT_EQ(arb_symbol_lookup(a, last[1].c_str()), s1);
  // Creating a name again replaces its entry.
  ArbSymbol* again = arb_symbol_create(a, last[0].c_str());
  EXPECT_EQ(arb_symbol_lookup(a, last[0].c_str()), again);
  EXPECT_EQ(t->entries, 2u);
}

TEST_F(ArbSymbols, TheTableGrowsWhenThe1026thNameEnters) {
  std::vector<ArbSymbol*> symbols;
  for (int i = 0; i < 1025; ++i)
    symbols.push_back(arb_symbol_create(a, ("name" + std::to_string(i)).c_str()));
  EXPECT_EQ(a->symbols->slotCount, 2048u);
  EXPECT_EQ(a->symbols->entries, 1025u);
  symbols.push_back(arb_symbol_create(a, "name1025"));
  EXPECT_EQ(a->symbols->slotCount, 4096u);
  EXPECT_EQ(a->symbols->log2, 12u);
  EXPECT_EQ(a->symbols->mask, 4095u);
  for (int i = 0; i < 1026; ++i)
    ASSERT_EQ(arb_symbol_lookup(a, ("name" + std::to_string(i)).c_str()), symbols[i]) << i;
  // The list keeps creation order.
  EXPECT_EQ(a->symbols->first, symbols.front());
  EXPECT_EQ(a->symbols->last, symbols.back());
  EXPECT_EQ(symbols[1]->prev, symbols[0]);
}

TEST_F(ArbSymbols, AFailedGrowthLeavesTheNameOutWithError16) {
  for (int i = 0; i < 1025; ++i) ASSERT_NE(arb_symbol_create(a, ("n" + std::to_string(i)).c_str()), nullptr);
  // The next allocation of a block of the hash's size fails.
  arb_set_alloc_hook([](void*, uint32_t size) { return size < 4096 * 16; }, nullptr);
  ArbSymbol* s = arb_symbol_create(a, "late");
  arb_set_alloc_hook(nullptr, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(error(), kArbErrPoolFull);
  EXPECT_EQ(arb_symbol_lookup(a, "late"), nullptr);
  EXPECT_EQ(a->symbols->slotCount, 2048u);
  EXPECT_STREQ(arb_hash_insert(a->symbols, "x", nullptr), "");  // growth works again
  EXPECT_EQ(a->symbols->slotCount, 4096u);
}

TEST_F(ArbSymbols, AliasesAndSymbolFieldsFollowTheirSelectors) {
  ArbSymbol* target = arb_symbol_create(a, "t");
  ArbSymbol* mid = arb_symbol_create(a, "m");
  ArbSymbol* alias = arb_symbol_create(a, "al");
  arb_symbol_set(a, target, kArbSymKind, kArbSymParameter);
  arb_symbol_set(a, mid, kArbSymKind, kArbSymAlias);
  arb_symbol_set(a, mid, kArbSymAliasTarget, reinterpret_cast<uintptr_t>(target));
  arb_symbol_set(a, alias, kArbSymKind, kArbSymAlias);
  arb_symbol_set(a, alias, kArbSymAliasTarget, reinterpret_cast<uintptr_t>(mid));
  EXPECT_EQ(arb_symbol_resolve(alias), target);
  EXPECT_EQ(arb_symbol_get(alias, kArbSymAliasTarget), reinterpret_cast<uintptr_t>(mid));
  arb_symbol_set(a, target, kArbSymRegType, uintptr_t(-3));
  EXPECT_EQ(int32_t(arb_symbol_get(target, kArbSymRegType)), -3);

  // Fragment temporaries and samplers get a one-element table; uses count.
  ArbAssembler* f = make(kArbKindFragment);
  ArbSymbol* t = arb_symbol_create(f, "r0");
  ASSERT_TRUE(arb_symbol_set(f, t, kArbSymKind, kArbSymTemporary));
  ASSERT_NE(t->elementTable, nullptr);
  EXPECT_TRUE(arb_symbol_set(f, t, kArbSymUseElement, 0));
  EXPECT_TRUE(arb_symbol_set(f, t, kArbSymUseElement, 0));
  EXPECT_EQ(t->elementTable[1], 2u);
  EXPECT_FALSE(arb_symbol_set(f, t, kArbSymUseElement, 1));
  arb_destroy_assembler(f);
}

TEST_F(ArbSymbols, VertexBindingsCountTheirElementsAndReads) {
  ArbBinding* p = arb_binding_new(a, kArbSymParameter, 0, 4 | kArbBindingBracketed);
  ASSERT_TRUE(arb_binding_alloc_elements(a, p));
  uint32_t* words = p->elements;
  EXPECT_TRUE(arb_binding_alloc_elements(a, p));
  EXPECT_EQ(p->elements, words);  // once
  EXPECT_EQ(arb_binding_element_count(p), 4u);
  arb_binding_mark_element(p, 2);
  arb_binding_mark_element(p, 9);  // past the end: nothing
  EXPECT_FALSE(arb_binding_element_used(p, 1));
  EXPECT_TRUE(arb_binding_element_used(p, 2));
  EXPECT_FALSE(arb_binding_element_used(p, 9));
  p->count |= kArbBindingRelative;
  EXPECT_TRUE(arb_binding_is_relative(p));
  EXPECT_TRUE(arb_binding_element_used(p, 1));
  EXPECT_EQ(arb_binding_element_count(p), 4u);
}

// The key packs L1 to L5; a range counts its further registers.
TEST_F(ArbSymbols, BindingKeysPackTheirLevelsAndRanges) {
  using namespace arbkey;
  auto single = [](uint32_t i) { return kSingle | i << 8; };
  auto range = [](uint32_t lo, uint32_t hi) { return kRangeForm | lo << 16 | hi << 24; };
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    uint32_t key;
    uint32_t values[4];
    uint16_t count;
    uint32_t extraRegisters;
  } cases[] = {
      {{{kProgram, 0}, {kEnv, single(3)}}, kProgram | kEnv << 4, {single(3), 0, 0, 0}, 1, 0},
      {{{kProgram, 0}, {kLocal, range(2, 5)}}, kProgram | kLocal << 4, {range(2, 5), 0, 0, 0}, 4, 3},
      {{{kState, 0}, {kMatrix, 0}, {kMvp, single(0)}, {kPlain, 0}, {kRow, range(0, 3)}},
       kState | kMatrix << 4 | kMvp << 12 | kPlain << 20 | kRow << 28,
       {0, single(0), 0, range(0, 3)}, 4, 3},
      {{{kState, 0}, {kLight, single(1)}, {kSpot, 0}, {kDirection, 0}},
       kState | kLight << 4 | kSpot << 12 | kDirection << 20, {single(1), 0, 0, 0}, 1, 0},
      {{{kResult, 0}, {kResultColor, single(2)}}, kResult | kResultColor << 4, {single(2), 0, 0, 0}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ArbBindingElement* chain = nullptr;
    for (auto it = c.chain.rbegin(); it != c.chain.rend(); ++it) {
      chain = arb_chain_element(a, it->first, chain);
      chain->value = it->second;
    }
    ArbConstantRecord* r = arb_constant_record_new(a);
    const uint32_t before = a->program->constantRegisters;
    const uint16_t reg = r->reg;
    ASSERT_TRUE(arb_pack_binding_key(a, chain, r));
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->count, c.count);
    EXPECT_EQ(r->reg, reg);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->values[i], c.values[i]) << i;
    EXPECT_EQ(a->program->constantRegisters - before, c.extraRegisters);
  }
  // Six levels cannot be packed.
  ArbBindingElement* six = nullptr;
  for (int i = 0; i < 6; ++i) six = arb_chain_element(a, 1, six);
  ArbConstantRecord r = {};
  EXPECT_FALSE(arb_pack_binding_key(a, six, &r));
  // The value writer: part 0 clears and sets the form.
  uint32_t v = 0xFFFFFFFF;
  arb_element_value_set(&v, 0, kRangeForm);
  arb_element_value_set(&v, 2, 1);
  arb_element_value_set(&v, 3, 7);
  EXPECT_EQ(v, range(1, 7));
}

TEST_F(ArbSymbols, RangeBindingsExpandToOneElementPerIndex) {
  using namespace arbkey;
  const struct {
    uint32_t lower, upper;
    size_t elements;
  } cases[] = {{0, 3, 4}, {5, 5, 1}, {2, 7, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower);
    ArbBindingElement* env = arb_chain_element(a, kEnv, nullptr);
    env->value = kRangeForm | c.lower << 16 | c.upper << 24;
    ArbBindingElement* chain = arb_chain_element(a, kProgram, env);
    auto* first = static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements));
    ASSERT_TRUE(arb_expand_range_binding(a, first, chain));
    std::vector<uint32_t> indexes;
    for (ArbParamElement* e = first; e; e = e->next) {
      EXPECT_EQ(e->form, 1u);
      ASSERT_NE(e->chain, nullptr);
      EXPECT_EQ(e->chain->code, kProgram);
      ASSERT_NE(e->chain->next, nullptr);
      EXPECT_EQ(e->chain->next->value & 0xFF, kSingle);
      indexes.push_back(e->chain->next->value >> 8 & 0xFF);
    }
    ASSERT_EQ(indexes.size(), c.elements);
    for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], c.lower + i);
    ArbSymbol* s = arb_symbol_create(a, ("array" + std::to_string(c.lower)).c_str());
    ASSERT_TRUE(arb_symbol_set_elements(a, s, first));
    EXPECT_EQ(s->elementCount, c.elements);
    EXPECT_EQ(first->owner, s);
  }
}

TEST_F(ArbSymbols, ColourOutputsRecordTheirWritesAndMasks) {
  ArbAssembler* f = make(kArbKindFragment);
  ArbBindingElement* color = arb_chain_element(f, arbkey::kResultColor, nullptr);
  color->value = arbkey::kSingle | 2 << 8;
  ArbBindingElement* chain = arb_chain_element(f, arbkey::kResult, color);
  ArbSymbol* out = arb_output_symbol_for_color(f, chain);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->name, "OUTPUT");
  EXPECT_EQ(out->kind, kArbSymOutput);
  EXPECT_EQ(out->elementCount, 1u);
  EXPECT_EQ(arb_registered_color_output(f, 2), out);
  EXPECT_EQ(arb_registered_color_output(f, 0), nullptr);
  EXPECT_EQ(arb_registered_color_output(f, 8), nullptr);

  ArbSymbol* other = arb_symbol_create(f, "x");
  arb_note_partial_color_write(f, other, 3);  // not the registered symbol
  EXPECT_EQ(f->program->maskedWrite, 0u);
  arb_note_partial_color_write(f, out, 15);   // a full mask is no masked write
  EXPECT_EQ(f->program->maskedWrite, 0u);
  arb_note_partial_color_write(f, out, 1);
  arb_note_partial_color_write(f, out, 4);
  EXPECT_EQ(f->program->colorMask[2], 5u);
  EXPECT_EQ(f->program->maskedColorWrite[2], out);
  EXPECT_EQ(f->program->maskedWrite, 1u);
  EXPECT_EQ(f->program->colorWritten, 0u);
  arb_note_full_color_write(f, out);
  EXPECT_EQ(f->program->colorMask[2], 15u);
  EXPECT_EQ(f->program->colorWritten, 1u);
  arb_destroy_assembler(f);
}

}  // namespace
