// The transfer and meet functions of the passes' bit-vector problem rows 1
// to 5 and 7 (rows 0 and 6 are register allocation's). Rows 1, 4 and 7 run
// backward, rows 2, 3 and 5 forward.
#pragma once

#include <cstdint>

#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/dataflow.h"

// Row 1, anticipated-out: W &= (R(n) & A(n)) | B(n).
void scDfTransfer1(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words);
void scDfMeetIntersect1(uint32_t* w, const uint32_t* other, const ScWorkEntry* self,
                        uint32_t words);
// Row 2, the earliest-path set: W |= ~A(n) | (~B(n) & R(n)); union meet.
void scDfTransfer2(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words);
void scDfMeetUnion2(uint32_t* w, const uint32_t* other, const ScWorkEntry* self, uint32_t words);
// Row 3, delay: W &= (~A(n) & R(n)) | B(self); meet W &= B(self) | other.
void scDfTransfer3(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words);
void scDfMeet3(uint32_t* w, const uint32_t* other, const ScWorkEntry* self, uint32_t words);
// Row 4, isolated: W &= (~A(n) & R(n)) | B(n).
void scDfTransfer4(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words);
void scDfMeetIntersect4(uint32_t* w, const uint32_t* other, const ScWorkEntry* self,
                        uint32_t words);
// Row 7, input-load classes anticipated at the block's end:
// W &= (~B(n) & R(n)) | A(n); meet scBitSetAnd.
void scDfTransfer7(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words);
void scBitSetAnd(uint32_t* w, const uint32_t* other, const ScWorkEntry* self, uint32_t words);
