// Assignments and stores: a modify expression expanded into its
// destination, an expression computed into a given rtx, stores into parts
// of objects, and the constructors of the shading language (vectors,
// matrices in 16-byte column slots, arrays in 16-byte element slots,
// structures); the constructor categorisation the gimplifier reads and the
// clearing of objects.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

void expand_assignment(tree to, tree from, bool nontemporal);
// Computes exp into target; call_param_p 1 when target is an outgoing
// argument.
rtx store_expr(tree exp, rtx target, int32_t callParamP, bool nontemporal);
// Stores exp into bitsize bits at bitpos of target. partial: the byte
// offset in exp's value of the piece stored (the later pieces of an
// element split across matrix columns); column: the column of a matrix exp
// that is stored (vector constructors).
rtx store_field(rtx target, int64_t bitsize, int64_t bitpos, machine_mode mode, tree exp, tree type,
                int32_t aliasSet, bool nontemporal, int32_t partial, int32_t column);
// Stores a constructor; cleared 1 when the target is already zero.
void store_constructor(tree exp, rtx target, int32_t cleared, int64_t size);
void store_constructor_element(rtx target, int64_t bitsize, int64_t bitpos, machine_mode mode, tree value,
                               tree type, int32_t cleared, int32_t aliasSet, int32_t partial, int32_t column);
// The mode of a constructor piece of a size: V2, V3 or V4 of SF (DF) for
// 64, 96 and 128 bits, the scalar otherwise.
machine_mode constructor_piece_mode(int64_t bits, bool isDouble);

// The constructor categorisation: the scalar elements of a type (-1 when
// not known), and of a constructor the non-zero and the given elements and
// whether the object must be cleared first; true when every element is a
// valid static initializer.
int64_t count_type_elements(tree type, bool allowFlexibleArray);
bool count_ctor_elements(tree ctor, int64_t* nonzero, int64_t* total, bool* mustClear);

// Zeroes size bytes of object; method 0 or 3.
void clear_storage_hints(rtx object, rtx size, int32_t method);
void clear_storage_plain(rtx object, rtx size, int32_t method);

inline constexpr const char kExprStoreSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expr";
