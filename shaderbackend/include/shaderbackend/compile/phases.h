// Phases: hull phases made subroutines, the split of the IL list into
// phases, subroutine inlining and the call graph.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

uint32_t scPrepareHullPhases(ScHost* host, ScCompileState* state, uint32_t* phaseCount);
uint32_t scSplitIntoPhases(ScHost* host, ScCompileState* state, uint32_t phaseCount);
void scBuildPhaseRecords(ScHost* host, ScCompileState* state);
uint32_t scBuildCallGraph(ScCompileState* state);  // 0 or kScOutOfMemory
void scResetCallGraph(ScCompileState* state);
void scResetIlBlockFlags(ScHost* host, ScCompileState* state);
