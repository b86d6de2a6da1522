// Single-precision operations the constant folding computes with: how NaN,
// infinities and denormals behave and how float-to-integer conversions
// saturate, so that a folded result matches what the shader computes.
#pragma once

#include <cstdint>

float scRoundNearestF(float x);
float scTruncF(float x);
float scCeilF(float x);
float scFloorF(float x);
uint32_t scExp2F(uint32_t bits);
uint32_t scSqrtF(uint32_t bits);
uint32_t scLog2F(uint32_t bits);
uint32_t scFlushDenormF(uint32_t bits);
uint32_t scIsNanF(float x);
uint32_t scFloatToIntSat(float x);
uint32_t scFloatToUintSat(float x);
