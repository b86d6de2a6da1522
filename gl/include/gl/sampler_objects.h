// Sampler objects: the per-context sampler name table, the sampler slot of
// each texture unit, and the operations the sampler commands share. The
// module's context hooks (__glInitSamplerDefaults, __glInitSamplerState,
// __glFreeSamplerState) are declared with the other object modules' in
// gl/objects.h; the record is GLSamplerObject in gl/texture_records.h.
#pragma once

#include <cstdint>

#include "gl/texture_records.h"

struct GLContext;

// The dirty bits of the parameters a sampler carries: wrap S/T/R, filters,
// border colour, LOD range, LOD bias, comparison and anisotropy.
inline constexpr uint64_t kGLUnitSamplerParameters =
    (uint64_t{0x3F} << 32) | (uint64_t{1} << 39) | (uint64_t{1} << 40) | (uint64_t{1} << 43) |
    (uint64_t{1} << 45) | (uint64_t{1} << 46) | (uint64_t{1} << 49);

// Copies the context's sampler template into a zeroed record and names it.
void __glInitSamplerObject(GLContext* gc, GLSamplerObject* sampler, uint32_t name);

// Binds a sampler name to a unit (0-47), creating the object on its first
// use; name 0 empties the slot. Binding what the slot holds does nothing.
void __glBindSamplerObject(GLContext* gc, uint32_t unit, uint32_t name);

// The sampler name table's delete callback: unbinds the sampler from every
// unit of the context holding it, then destroys it (true) unless a binding
// remains, when it is left delete pending (false).
bool __glDeleteSamplerObject(GLContext* gc, void* sampler);

// Validates and stores one parameter other than the border colour from its
// float form; false (with the error recorded) when the value is refused,
// and then nothing changes.
bool __glSetSamplerParameter(GLContext* gc, GLSamplerObject* sampler, uint32_t pname,
                             const float* params);

// Marks the parameter's bit in the unit's dirty word (with the unit's mask
// bit and the texture summary bit).
void __glSamplerParameterChanged(GLContext* gc, uint32_t unit, uint32_t pname);
