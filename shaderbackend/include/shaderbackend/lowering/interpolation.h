// Pull-model interpolation of SM5 pixel programs: an input attribute
// evaluated at a snapped pixel offset, at a numbered sample or at the
// centroid. The lowering slots of eval_snapped, eval_sample_index and
// eval_centroid.
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

int scLowerEvalSnapped(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEvalSampleIndex(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEvalCentroid(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// Bits of ScCompileState::requirementFlags and requirementFlags2 that the
// interpolation sets.
inline constexpr uint8_t kScRequireAttributeEval = 1u << 0;   // requirementFlags
inline constexpr uint8_t kScRequireCentroidEval = 1u << 5;    // requirementFlags2
