// The vertex cache's client-page registry on a current context, with a page
// table and bucket array that the test provides: lookups through the two
// levels, the dummy page, a miss that empties the set and asks for one
// refresh, registration with its buckets and last pages, and the failures
// that end tracking instead of trusting a page.
#include <gtest/gtest.h>

#include <vector>

#include "../support/current_context.h"
#include "gl/context.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_state.h"

namespace {

int gRefreshes = 0;
uint64_t* gRefill = nullptr;  // a page word the refresh sets present
void countingRefresh(GLContext*) {
  ++gRefreshes;
  if (gRefill) *gRefill = 0x5;
}
void* failingMalloc(void*, size_t) { return nullptr; }

class VertexCachePages : public qmtest::CurrentContextTest {
 protected:
  // First level: 2,048 entries by bits 21 to 31; second level: 512 page words
  // by bits 12 to 20, two 64-bit words apart.
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    VertexCachePageTable& t = __glVertexCachePageTable;
    savedFirst_ = t.firstLevel.load();
    savedParams_[0] = t.firstMask, savedParams_[1] = t.firstShift, savedParams_[2] = t.secondMask;
    savedParams_[3] = t.secondShift, savedParams_[4] = t.stride;
    savedDummy_ = vertexCacheDummyPage;
    first_.assign(2048, nullptr);
    second_.assign(2 * 512, 0);
    first_[0x12345678u >> 21] = second_.data();
    t.firstMask = 0xFFE00000u, t.firstShift = 21, t.secondMask = 0x001FF000u, t.secondShift = 12, t.stride = 2;
    t.firstLevel.store(first_.data());
    buckets_.assign(kVertexCachePageBuckets, nullptr);
    gc_->vertexCachePages.buckets = buckets_.data();
    gc_->contextFlags &= ~kGLFlagNoClientArrayCache;
    gRefreshes = 0;
    gRefill = nullptr;
  }
  void TearDown() override {
    if (gc_) {
      __glVertexCacheDestroy(gc_);
      EXPECT_EQ(gc_->vertexCachePages.buckets, nullptr);
    }
    __glVertexCachePageRefresh.store(nullptr);
    VertexCachePageTable& t = __glVertexCachePageTable;
    t.firstLevel.store(savedFirst_);
    t.firstMask = savedParams_[0], t.firstShift = savedParams_[1], t.secondMask = savedParams_[2];
    t.secondShift = savedParams_[3], t.stride = savedParams_[4];
    vertexCacheDummyPage = savedDummy_;
    CurrentContextTest::TearDown();
  }
  // The page word of an address of the test's second level.
  uint64_t* word(uint32_t address) { return &second_[((address & 0x001FF000u) >> 12) * 2]; }
  size_t nodes() const {
    size_t n = 0;
    for (const VertexCachePageNode* p = gc_->vertexCachePages.list; p; p = p->listNext) ++n;
    return n;
  }
  static const void* at(uintptr_t a) { return reinterpret_cast<const void*>(a); }

  std::vector<uint64_t*> first_;
  std::vector<uint64_t> second_;
  std::vector<VertexCachePageNode*> buckets_;
  uint64_t** savedFirst_ = nullptr;
  uint32_t savedParams_[5] = {};
  uint64_t savedDummy_ = 0;
};

TEST_F(VertexCachePages, LookupsWalkBothLevelsAndOtherwiseGiveTheDummyPage) {
  const uint32_t a = 0x12345678u;
  *word(a) = 0x45;  // present, changed
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(a)), word(a));
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(a + 0x10)), word(a));  // the same page
  EXPECT_FALSE(__glVertexCachePageUnchanged(word(a)));
  EXPECT_FALSE(__glVertexCachePageUnchanged(&vertexCacheDummyPage));
  EXPECT_EQ(vertexCacheDummyPage & 0xF, 0u);

  // Above 4 GiB the 32-bit masks would alias another page: never trusted,
  // and not a miss.
  if constexpr (sizeof(uintptr_t) == 8) {
    EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(uintptr_t(a) + (uintptr_t(1) << 32))), &vertexCacheDummyPage);
    EXPECT_EQ(gRefreshes, 0);
    EXPECT_FALSE(gc_->contextFlags & kGLFlagNoClientArrayCache);
  }

  // While pages are untracked every lookup gives the dummy page.
  gc_->contextFlags |= kGLFlagNoClientArrayCache;
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(a)), &vertexCacheDummyPage);
  gc_->contextFlags &= ~kGLFlagNoClientArrayCache;
}

TEST_F(VertexCachePages, RegistrationKeepsOneNodePerPageAndClearsOnlyTheChangedBit) {
  const uint32_t a = 0x12345678u, b = a + 0x1000;
  *word(a) = (uint64_t(1) << 40) | 0x45;
  *word(b) = 0x45;
  uint64_t* pa = __glVertexCacheLookupPage(gc_, at(a));
  __glVertexCacheRegisterPage(gc_, 3, pa);
  EXPECT_EQ(*pa, (uint64_t(1) << 40) | 0x5);  // bit 6 only; the provider's high bits stay
  EXPECT_TRUE(__glVertexCachePageUnchanged(pa));
  EXPECT_EQ(gc_->vertexCachePages.lastPage[3], pa);
  const uint32_t bucket = uint32_t(reinterpret_cast<uintptr_t>(pa) % kVertexCachePageBuckets);
  ASSERT_NE(buckets_[bucket], nullptr);
  EXPECT_EQ(buckets_[bucket]->page, pa);
  EXPECT_EQ(buckets_[bucket]->bucket, bucket);

  // The page written again: a repeat for the same attribute stops at its last
  // page, another attribute finds the node; neither clears the bit again.
  *pa |= kVertexCachePageChanged;
  __glVertexCacheRegisterPage(gc_, 3, pa);
  __glVertexCacheRegisterPage(gc_, 5, pa);
  EXPECT_EQ(nodes(), 1u);
  EXPECT_FALSE(__glVertexCachePageUnchanged(pa));
  EXPECT_EQ(gc_->vertexCachePages.lastPage[5], pa);

  // Another page joins; the dummy page registers like any other word.
  __glVertexCacheRegisterPage(gc_, 3, word(b));
  __glVertexCacheRegisterPage(gc_, 4, &vertexCacheDummyPage);
  __glVertexCacheRegisterPage(gc_, 5, &vertexCacheDummyPage);
  EXPECT_EQ(nodes(), 3u);
  EXPECT_EQ(gc_->vertexCachePages.lastPage[3], word(b));
  EXPECT_FALSE(__glVertexCachePageUnchanged(&vertexCacheDummyPage));

  // Out-of-range attributes and null pages register nothing.
  __glVertexCacheRegisterPage(gc_, 32, pa);
  __glVertexCacheRegisterPage(gc_, 0, nullptr);
  EXPECT_EQ(nodes(), 3u);
}

TEST_F(VertexCachePages, PagesSharingABucketAreChained) {
  // Two page words 32,768 bytes apart fall into one bucket.
  std::vector<uint64_t> words(32768 / 8 + 1, 0x45);
  uint64_t* p = &words[0];
  uint64_t* q = &words[32768 / 8];
  __glVertexCacheRegisterPage(gc_, 0, p);
  __glVertexCacheRegisterPage(gc_, 0, q);
  __glVertexCacheRegisterPage(gc_, 2, p);  // found behind q in the chain
  EXPECT_EQ(nodes(), 2u);
  const uint32_t bucket = uint32_t(reinterpret_cast<uintptr_t>(p) % kVertexCachePageBuckets);
  ASSERT_NE(buckets_[bucket], nullptr);
  EXPECT_EQ(buckets_[bucket]->page, q);
  ASSERT_NE(buckets_[bucket]->bucketNext, nullptr);
  EXPECT_EQ(buckets_[bucket]->bucketNext->page, p);
  __glVertexCacheDestroy(gc_);
  EXPECT_EQ(buckets_[bucket], nullptr);
  EXPECT_EQ(gc_->vertexCachePages.list, nullptr);
}

TEST_F(VertexCachePages, AMissEmptiesTheSetAndOneRefreshDecides) {
  const uint32_t a = 0x12345678u, missing = a + 0x2000;
  *word(a) = 0x45;
  uint64_t* pa = __glVertexCacheLookupPage(gc_, at(a));
  __glVertexCacheRegisterPage(gc_, 3, pa);
  const uint32_t bucket = uint32_t(reinterpret_cast<uintptr_t>(pa) % kVertexCachePageBuckets);
  __glVertexCachePageRefresh.store(&countingRefresh);

  // The refresh fills the page: the lookup finds it, tracking goes on, but
  // the set was emptied first.
  gRefill = word(missing);
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(missing)), word(missing));
  EXPECT_EQ(gRefreshes, 1);
  EXPECT_EQ(nodes(), 0u);
  EXPECT_EQ(buckets_[bucket], nullptr);
  for (const uint64_t* p : gc_->vertexCachePages.lastPage) EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(gc_->contextFlags & kGLFlagNoClientArrayCache);

  // A page the refresh does not fill ends tracking for the context and the
  // process.
  __glVertexCacheRegisterPage(gc_, 3, pa);
  gRefill = nullptr;
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(missing + 0x1000)), &vertexCacheDummyPage);
  EXPECT_EQ(gRefreshes, 2);
  EXPECT_EQ(nodes(), 0u);
  EXPECT_TRUE(gc_->contextFlags & kGLFlagNoClientArrayCache);
  EXPECT_EQ(__glVertexCachePageTable.firstLevel.load(), nullptr);
  // From then on only the dummy page, and a lookup without a first level
  // reads nothing through it.
  gc_->contextFlags &= ~kGLFlagNoClientArrayCache;
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(a)), &vertexCacheDummyPage);
  EXPECT_EQ(gRefreshes, 3);
}

TEST_F(VertexCachePages, ANodeThatCannotBeAllocatedEndsTracking) {
  *word(0x12345678u) = 0x45;
  uint64_t* p = word(0x12345678u);
  const auto savedMalloc = gc_->imports.malloc;
  gc_->imports.malloc = &failingMalloc;
  __glVertexCacheRegisterPage(gc_, 3, p);
  gc_->imports.malloc = savedMalloc;
  EXPECT_EQ(nodes(), 0u);
  EXPECT_EQ(*p, 0x45u);  // not cleared: nothing vouches for the page
  EXPECT_TRUE(gc_->contextFlags & kGLFlagNoClientArrayCache);
  EXPECT_EQ(__glVertexCacheLookupPage(gc_, at(0x12345678u)), &vertexCacheDummyPage);

  // Without an attached bucket array nothing is registered either.
  gc_->contextFlags &= ~kGLFlagNoClientArrayCache;
  gc_->vertexCachePages.buckets = nullptr;
  __glVertexCacheRegisterPage(gc_, 3, p);
  EXPECT_EQ(nodes(), 0u);
  EXPECT_TRUE(gc_->contextFlags & kGLFlagNoClientArrayCache);
}

}  // namespace
