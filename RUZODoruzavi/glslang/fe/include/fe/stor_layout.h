// Storage layout: machine modes, sizes and alignments of types and
// declarations, the record layout steps and the pending size expressions.
#pragma once

#include <cstdint>

#include "fe/machine_mode.h"
#include "fe/tree.h"

// The mode of a vector or matrix type that layout gives no mode: BLK, so
// that every reader of the mode table stays inside it.
inline constexpr machine_mode kNoVectorMode = BLKmode;

machine_mode mode_for_bit_size(uint32_t bits, mode_class cls, bool limit);
machine_mode mode_for_size_tree_value(tree size, mode_class cls, bool limit);
machine_mode smallest_mode_for_size(uint32_t bits, mode_class cls);
machine_mode int_mode_for_mode(machine_mode mode);
machine_mode vector_type_mode(tree type);
// The mode of any type: vector types through vector_type_mode.
machine_mode type_mode(tree type);
machine_mode best_mode_for_bitfield(uint32_t bitSize, uint32_t bitPosition, uint32_t align,
                                    machine_mode largest, bool isVolatile);
void get_mode_bounds(machine_mode mode, bool isSigned, machine_mode target, struct rtx_def** min,
                     struct rtx_def** max);

void layout_type(tree type);
void layout_decl(tree decl, uint32_t knownAlign);

// The state of one record or block type being laid out.
struct record_layout_info {
  tree type;
  tree offset;
  uint32_t offsetAlign;
  tree bitpos;
  uint32_t recordAlign;
  uint32_t unpackedAlign;
  tree prevField;
  tree pendingStatics;
  uint32_t remainingInAlignment;
  uint32_t packedMaybeNecessary;
};
record_layout_info* start_record_layout(tree type);
void place_field(record_layout_info* rli, tree field);
void finish_record_layout(record_layout_info* rli, bool freeIt);

tree variable_size_expression(tree size);
tree take_pending_sizes();
void put_pending_sizes(tree list);
void put_pending_size(tree expression);
tree record_size_so_far_bits(tree offset, tree bitpos);
tree record_size_so_far_bytes(tree offset, tree bitpos);
