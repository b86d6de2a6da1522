// The register layout of inputs and outputs: every used signature entry gets
// four consecutive component locations, so the fixed input and output values
// have known registers before temporaries are coloured.
#include "shaderbackend/regalloc/io_layout.h"

#include <initializer_list>

#include "shaderbackend/host.h"
#include "shaderbackend/regalloc/hw_registers.h"

namespace {

constexpr uint32_t kChipOwnInputs = 17;
constexpr uint32_t kAnySemantic = 255;

// Entries laid out so far, one flag per entry of the table.
struct Assigned {
  bool entry[kScInputRegisters] = {};
};

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }

// Gives the entry's components the locations c .. c + 3 and advances c.
void assign(ScSignatureTable& t, uint32_t entry, uint32_t& c, Assigned* done) {
  for (uint32_t k = 0; k < kScComponents; ++k) t.entries[entry][k].location = c + k;
  c += 4;
  if (done) done->entry[entry] = true;
}

void assignUsed(ScSignatureTable& t, uint32_t& c) {
  for (uint32_t r = 0; scNextUsedIoRegister(&t, &r); ++r) assign(t, r, c, nullptr);
}

// The first and last declared entries: 0 when the table declares none.
uint32_t declaredRange(const ScSignatureTable& t, uint32_t* first, uint32_t* last) {
  uint32_t r = 0;
  if (!scNextMarkedIoRegister(&t, &r)) return 0;
  *first = *last = r;
  for (++r; scNextMarkedIoRegister(&t, &r); ++r) *last = r;
  return 1;
}

struct SemanticPair {
  uint32_t code;
  uint32_t qualifier;
};
// Entries of pixel and compute inputs that are not laid out in entry order.
constexpr SemanticPair kHeldBack[] = {{29, 0}, {32, 1}, {36, 1}, {0, 1},
                                      {0, 0},  {35, 0}, {26, 0}, {26, 1}};
// Of those, the ones that pass 2 leaves out as well.
constexpr SemanticPair kLeftOut[] = {{32, 1}, {36, 1}, {0, 1}, {0, 0}};

template <uint32_t N>
bool hasAny(const ScSignatureTable& t, uint32_t entry, const SemanticPair (&pairs)[N]) {
  for (const SemanticPair& p : pairs)
    if (scIoEntryHasSemantic(&t, entry, p.code, p.qualifier)) return true;
  return false;
}

bool anyUsed(const ScSignatureTable& t, uint32_t entry, uint32_t components) {
  for (uint32_t k = 0; k < components; ++k)
    if (t.entries[entry][k].flags & kScSignatureUsed) return true;
  return false;
}

void layoutPixelInputs(ScSignatureTable& t, uint32_t& c) {
  Assigned done;
  for (uint32_t r = 0; scNextUsedIoRegister(&t, &r); ++r)
    if (!done.entry[r] && !hasAny(t, r, kHeldBack)) assign(t, r, c, &done);

  int32_t last29 = -1;
  for (uint32_t r = 0; scNextUsedIoRegister(&t, &r); ++r) {
    if (scIoEntryHasSemantic(&t, r, 29, 0)) {
      last29 = int32_t(r);
      continue;
    }
    if (hasAny(t, r, kLeftOut) || done.entry[r]) continue;
    assign(t, r, c, &done);
  }

  for (uint32_t r : {32u, 33u})
    if (anyUsed(t, r, 3) && !done.entry[r]) assign(t, r, c, &done);

  if (last29 >= 0) {
    // Component 0 takes the last component of a fresh register.
    t.entries[last29][0].location = c + 3;
    c += 4;
  }
}

// Declared inputs are laid out as used: every component of the declared
// range in vertex programs, the declared components elsewhere.
void markDeclaredInputs(ScCompileState* state) {
  if ((state->versionWord & 0xFFFF) < 0x300 || !state->hasFlag(kScFlagInputsMarked)) return;
  ScSignatureTable& t = state->inputTable;
  uint32_t first = 0, last = 0;
  if (!declaredRange(t, &first, &last)) return;
  const bool vertex = programType(state) == kScProgramVertex;
  for (uint32_t r = first; r <= last; ++r)
    for (ScSignatureEntry& e : t.entries[r])
      if (vertex || (e.flags & kScSignatureDeclared)) e.flags |= kScSignatureUsed;
}

}  // namespace

uint32_t scIoEntryHasSemantic(const ScSignatureTable* table, uint32_t entry, uint32_t code,
                              uint32_t qualifier) {
  if (!table || entry >= kScInputRegisters) return 0;
  for (const ScSignatureEntry& e : table->entries[entry]) {
    if (!(e.flags & kScSignatureUsed)) continue;
    if (code != kAnySemantic && e.usage != code) continue;
    if (((e.flags & kScSignatureInterpolated) ? 1u : 0u) != qualifier) continue;
    return 1;
  }
  return 0;
}

void scPrecolourInputs(ScCompileState* state) {
  if (!state) return;
  markDeclaredInputs(state);
  ScSignatureTable& t = state->inputTable;
  const uint32_t type = programType(state);
  uint32_t c = 0;
  uint32_t count = 0;
  bool countSet = false;
  switch (type) {
    case kScProgramVertex:
      assignUsed(t, c);
      if (state->host && state->host->chipFamily == kChipOwnInputs) {
        // The count covers every entry up to the last used one.
        count = 0;
        for (uint32_t r = 0; scNextUsedIoRegister(&t, &r); ++r) count = 4 * (r + 1);
        countSet = true;
      }
      break;
    case kScProgramGeometry:
    case kScProgramHull:
      assignUsed(t, c);
      break;
    case kScProgramDomain:
      assignUsed(t, c);
      assignUsed(state->patchTable, c);
      break;
    default:
      layoutPixelInputs(t, c);
      break;
  }
  if (!countSet) count = c;
  t.registerCount = count;
  t.roundedCount = (c + 3) & ~3u;
  if (c == 0 && type == kScProgramGeometry)
    state->setFlag(kScFlagGeometryNoInputs);
  else
    state->clearFlag(kScFlagGeometryNoInputs);
}

void scPrecolourOutputs(ScCompileState* state, uint32_t set) {
  if (!state || set > 1) return;
  ScSignatureTable& t = set == 0 ? state->outputTable : state->patchTable;
  uint32_t first = 0, last = 0;
  if (declaredRange(t, &first, &last))
    for (uint32_t r = first; r <= last; ++r)
      for (ScSignatureEntry& e : t.entries[r]) e.flags |= kScSignatureUsed;

  uint32_t b = 0;
  if (programType(state) == kScProgramVertex && declaredRange(state->inputTable, &first, &last))
    b = 4 * (last - first + 1);
  assignUsed(t, b);
  // Outputs written through an index address the registers from that of
  // output 0 on; the declared range is laid out without gaps.
  if (set == 0 && declaredRange(t, &first, &last))
    state->outputBase = uint32_t(t.entries[first][0].location) - 4 * first;
}
