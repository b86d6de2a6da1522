// The co-issue merging steps, until they are built: no groups merge and no
// FMAD is split.
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/schedule/schedule.h"

uint32_t scTryMergeIssueGroups(ScCompileState*, ScMergeCandidate*) { return 0; }
void scMergeGroups(ScSchedState*, uint32_t, uint32_t) {}
uint32_t scMergeCoissueGroups(ScSchedState*, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t scSplitFmadToPair(ScCompileState*, uint32_t, uint32_t, ScInstruction*) { return kScOk; }
uint32_t scSplitFmadFeedingSelect(ScCompileState*, uint32_t, uint32_t) { return kScOk; }
