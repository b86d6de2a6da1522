// Structure and interface-block types: the reference to a tagged type, the
// start and the finish of a member list (duplicate and flexible members,
// layout, the completion of variables declared while the type was
// incomplete).
#pragma once

#include <cstdint>

#include "fe/tree.h"

// The front end's marks of a structure or block type (its language flags).
inline constexpr uint8_t kGlslTypeBeingDefined = 1u << 0;
inline constexpr uint8_t kGlslTypeReadonlyFields = 1u << 1;
inline constexpr uint8_t kGlslTypeVolatileFields = 1u << 2;
inline constexpr uint8_t kGlslTypeVariableSize = 1u << 3;

// What a tag reference found: kind 1 an existing tag (or one of another
// kind, whose error is pending), kind 2 a first mention.
struct glsl_tag_reference {
  int32_t kind;
  tree type;
};
glsl_tag_reference glsl_reference_tag(tree_code code, tree identifier);
// The type whose members follow, marked being defined; name may be null.
tree glsl_start_struct(tree_code code, tree identifier, uint32_t storageClass);
// Stores the fields (chained in declaration order), lays the type out and
// completes the variables that waited for it.
tree glsl_finish_struct(tree type, tree fields);
