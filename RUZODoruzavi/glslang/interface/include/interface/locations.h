// Attribute and fragment-output locations of the link. After the vertex
// inputs are unwound, every vertex attribute gets a usage index and a
// location; after the fragment outputs are unwound, every fragment output
// gets a colour slot and a location. Explicit layout locations and the
// program's binding requests are honoured; the rest take the lowest free
// locations, largest first.
//
// Each answers false when the link must fail; the program's status word is
// then kCodeFailureLinkStatus. No window of locations ever reaches past the
// vertex-attribute maximum or the draw-buffer count.
#pragma once

#include <cstdint>

struct ProgramObject;

// Locations a used-location set can hold; limits above it are cut to it.
inline constexpr uint32_t kLocationSetBits = 32;

bool AssignAttributeUsageIndices(ProgramObject* program);
bool setVSAttribLocation(ProgramObject* program);
bool VerifyFSVaryingOutColorIdx(ProgramObject* program);
bool setVaryingOutLocation(ProgramObject* program);
