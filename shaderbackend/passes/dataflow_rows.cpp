// The bit-vector problem rows of the passes and the row table the solvers
// read. Set A of an entry is its gen set, set B its kill set, R its result
// (the meet field); n is the neighbour folded in, `self` the block itself.
#include "shaderbackend/passes/dataflow_rows.h"

#include "shaderbackend/passes/copies.h"

void scDfTransfer1(uint32_t* w, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= (n->meet[i] & n->gen[i]) | n->kill[i];
}
void scDfMeetIntersect1(uint32_t* w, const uint32_t* other, const ScWorkEntry* self,
                        uint32_t words) {
  scBitSetAnd(w, other, self, words);
}
void scDfTransfer2(uint32_t* w, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] |= ~n->gen[i] | (~n->kill[i] & n->meet[i]);
}
void scDfMeetUnion2(uint32_t* w, const uint32_t* other, const ScWorkEntry*, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] |= other[i];
}
void scDfTransfer3(uint32_t* w, const ScWorkEntry* self, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= (~n->gen[i] & n->meet[i]) | self->kill[i];
}
void scDfMeet3(uint32_t* w, const uint32_t* other, const ScWorkEntry* self, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= self->kill[i] | other[i];
}
void scDfTransfer4(uint32_t* w, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= (~n->gen[i] & n->meet[i]) | n->kill[i];
}
void scDfMeetIntersect4(uint32_t* w, const uint32_t* other, const ScWorkEntry* self,
                        uint32_t words) {
  scBitSetAnd(w, other, self, words);
}
void scDfTransfer7(uint32_t* w, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= (~n->kill[i] & n->meet[i]) | n->gen[i];
}
void scBitSetAnd(uint32_t* w, const uint32_t* other, const ScWorkEntry*, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) w[i] &= other[i];
}

// The kind word is the row number, 4 in row 7.
const ScDataFlowProblem scDataFlowProblemTable[kScDataFlowProblems] = {
    {0, scDfTransfer0, scDfMeetUnion0, scDfInitEmpty},
    {1, scDfTransfer1, scDfMeetIntersect1, scDfInitFull},
    {2, scDfTransfer2, scDfMeetUnion2, scDfInitEmpty},
    {3, scDfTransfer3, scDfMeet3, scDfInitFull},
    {4, scDfTransfer4, scDfMeetIntersect4, scDfInitFull},
    {5, scDfTransfer5, scDfMeetIntersect5, scDfInitFull},
    {6, scDfTransfer6, scDfMeetIntersect6, scDfInitFull},
    {4, scDfTransfer7, scBitSetAnd, scDfInitFull},
};
