// A direct index from a GL name (a parameter name, a capability) to the row
// of a table sorted by name. GL names cluster in a few ranges, so the names
// are cut into pages of 2^shift values: the page map gives each page its
// block in the slot array (block 0 is all empty and serves every page that
// holds no name), and a slot holds the row number plus one, 0 for no row. A
// lookup is one bound test and two loads, whatever the name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

template <typename Slot>
struct GLNameIndex {
  uint32_t shift;
  uint32_t pageCount;  // names from pageCount << shift on have no row
  const uint8_t* pages;
  const Slot* slots;

  // The row number of name, -1 when it has none.
  constexpr int32_t find(uint32_t name) const {
    const uint32_t page = name >> shift;
    if (page >= pageCount) return -1;
    const uint32_t slot = (uint32_t(pages[page]) << shift) | (name & ((1u << shift) - 1));
    return int32_t(slots[slot]) - 1;
  }
};

// ---- building an index at compile time from ascending names ----

// Pages from 0 to the page of the last name.
template <size_t N>
constexpr uint32_t __glNameIndexPageCount(const std::array<uint32_t, N>& names, uint32_t shift) {
  return N ? (names[N - 1] >> shift) + 1 : 0;
}

// Blocks of the slot array: one per page holding a name, and the empty one.
template <size_t N>
constexpr uint32_t __glNameIndexBlockCount(const std::array<uint32_t, N>& names, uint32_t shift) {
  uint32_t blocks = 1;
  for (size_t i = 0; i < N; ++i)
    if (i == 0 || (names[i] >> shift) != (names[i - 1] >> shift)) ++blocks;
  return blocks;
}

// The page size that keeps the page map and slot array smallest.
template <typename Slot, size_t N>
constexpr uint32_t __glNameIndexBestShift(const std::array<uint32_t, N>& names) {
  uint32_t best = 4;
  size_t bestBytes = SIZE_MAX;
  for (uint32_t shift = 2; shift <= 8; ++shift) {
    const size_t bytes = __glNameIndexPageCount(names, shift) +
                         (size_t(__glNameIndexBlockCount(names, shift)) << shift) * sizeof(Slot);
    if (bytes < bestBytes) best = shift, bestBytes = bytes;
  }
  return best;
}

template <typename Slot, uint32_t Shift, uint32_t Pages, uint32_t Blocks>
struct GLNameIndexTables {
  static_assert(Blocks <= 256, "the page map holds block numbers of one byte");
  std::array<uint8_t, Pages> pages{};
  std::array<Slot, size_t(Blocks) << Shift> slots{};

  constexpr GLNameIndex<Slot> index() const { return {Shift, Pages, pages.data(), slots.data()}; }
};

// Fills the page map and slots of names, which must be ascending and unique
// and number fewer than the largest Slot value.
template <typename Slot, uint32_t Shift, uint32_t Pages, uint32_t Blocks, size_t N>
constexpr GLNameIndexTables<Slot, Shift, Pages, Blocks> __glBuildNameIndex(
    const std::array<uint32_t, N>& names) {
  static_assert(N < (size_t(1) << (8 * sizeof(Slot))), "the slot type holds every row number");
  GLNameIndexTables<Slot, Shift, Pages, Blocks> t{};
  uint32_t block = 0;
  for (size_t i = 0; i < N; ++i) {
    const uint32_t page = names[i] >> Shift;
    if (i == 0 || page != (names[i - 1] >> Shift)) t.pages[page] = static_cast<uint8_t>(++block);
    t.slots[(size_t(block) << Shift) | (names[i] & ((1u << Shift) - 1))] = static_cast<Slot>(i + 1);
  }
  return t;
}

// The index of Names, a constexpr std::array of ascending, unique names,
// with the page size that keeps it smallest.
template <typename Slot, const auto& Names>
struct GLNameIndexOf {
  static constexpr uint32_t kShift = __glNameIndexBestShift<Slot>(Names);
  static constexpr auto kTables =
      __glBuildNameIndex<Slot, kShift, __glNameIndexPageCount(Names, kShift),
                         __glNameIndexBlockCount(Names, kShift)>(Names);
  static constexpr GLNameIndex<Slot> kIndex = kTables.index();
};
