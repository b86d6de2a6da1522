// Integer source modifiers: integer instructions cannot apply negate,
// absolute value or negated absolute value in hardware, so a modified source
// is computed into a temporary with integer instructions first.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Legalises the record's sources, then replaces a negated, absolute or
// negated-absolute source `source` by a temporary holding the modified
// value; signedness selects the signed subtraction. 1 on success, 0 when an
// instruction could not be emitted.
int scResolveIntegerSourceModifier(ScHost* host, ScIlInstruction* record, ScInstruction** cursor,
                                   uint32_t source, int isSigned);
