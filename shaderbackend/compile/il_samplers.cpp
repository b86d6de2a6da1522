// Sampling opcodes, and the expansion of samples from a relatively indexed
// resource into a chain of guarded samples from fixed resources.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile/rewrites.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

constexpr uint32_t kOpElse = 0x92, kOpEndIf = 0x95, kOpIf = 0x9f, kOpIeq = 0xa0,
                   kOpSample = 0xc5, kOpSampleB = 0xca, kOpDclSampler = 0xda;
constexpr uint32_t kTypeTemp = 0, kTypeImmediate = 37;
constexpr uint32_t kTestNonZero = 1u << 7;
constexpr uint8_t kRelativeFlags =
    kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;

// Records of one guarded sample: ieq, if, the sample, and else or endif.
constexpr uint32_t kPerCase = 5;

void setTempX(ScIlOperand& s, uint32_t reg) {
  memset(&s, 0, sizeof s);
  s.type = kTypeTemp;
  s.index = reg;
}

// The operand that holds the resource's relative index.
const ScIlOperand& relativeIndex(const ScIlInstruction* sample) {
  const ScIlOperand& res = sample->slot[1];
  if (!(res.flags & kScIlOperandIndexRelative) && res.flags & kScIlOperandIndex0Relative)
    return sample->slot[scIlIndex0AddressSlot(1)];
  return sample->slot[scIlIndexAddressSlot(1)];
}

// Replaces one sample by its chain; 0 or kScOutOfMemory (nothing changed).
uint32_t expandSample(ScCompileState* state, ScIlInstruction* sample, uint32_t samplerEnd) {
  const uint8_t dimension = scIlResourceDimension(sample);
  uint32_t cases[kScResourceSlots];
  uint32_t count = 0;
  for (uint32_t k = 0; k < samplerEnd && k < kScResourceSlots; ++k)
    if (state->resources[k].dimension != 0 && state->resources[k].dimension == dimension)
      cases[count++] = k;

  // Every record is had before the list changes.
  ScIlInstruction* records[kScResourceSlots * kPerCase];
  const uint32_t needed = count * kPerCase;
  for (uint32_t i = 0; i < needed; ++i) {
    records[i] = scNewILInstruction(state);
    if (!records[i]) return kScOutOfMemory;
  }

  const bool wasHead = state->firstIl == sample;
  auto put = [&](ScIlInstruction* r) {  // each piece goes in before the sample
    ScIlInstruction* at = sample;
    scLinkILInstruction(&at, state, r, 1);
  };
  const ScIlOperand index = relativeIndex(sample);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t k = cases[i];
    ScIlInstruction** r = &records[i * kPerCase];
    const uint32_t t = scNewTempRegisterId(state);

    ScIlInstruction* ieq = r[0];
    ieq->opcode = kOpIeq;
    ieq->presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
    ieq->dst[0].type = kTypeTemp;
    ieq->dst[0].index = t;
    ieq->dst[0].writeMask = 1;
    ieq->slot[0] = index;
    ieq->slot[0].flags = uint8_t(ieq->slot[0].flags & ~kRelativeFlags);
    ScIlOperand& imm = ieq->slot[1];
    memset(&imm, 0, sizeof imm);
    imm.type = kTypeImmediate;
    for (uint32_t c = 0; c < 4; ++c) {
      imm.imm[c] = k;
      imm.swizzle[c] = c;
    }

    ScIlInstruction* test = r[1];
    test->opcode = kOpIf;
    test->control = kTestNonZero;
    test->presence = scPresenceSource(0);
    setTempX(test->slot[0], t);

    ScIlInstruction* copy = r[2];
    scCopyIlInstruction(sample, copy);
    copy->callSite = sample->callSite;
    copy->sourceTag = sample->sourceTag;
    copy->modeBits = sample->modeBits;
    for (uint32_t slot : {1u, 2u}) {
      copy->slot[slot].index = k;
      copy->slot[slot].flags = uint8_t(copy->slot[slot].flags & ~kRelativeFlags);
      memset(&copy->slot[scIlIndexAddressSlot(slot)], 0, sizeof(ScIlOperand));
      memset(&copy->slot[scIlIndex0AddressSlot(slot)], 0, sizeof(ScIlOperand));
    }

    put(ieq);
    put(test);
    put(copy);
    if (i + 1 < count) {
      r[3]->opcode = kOpElse;
      put(r[3]);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    ScIlInstruction* end = records[i * kPerCase + 4];
    end->opcode = kOpEndIf;
    put(end);
  }
  if (wasHead) state->firstIl = count ? records[0] : sample->next;
  scUnlinkIlNode(sample);
  return kScOk;
}

}  // namespace

uint32_t scIsSamplingInstruction(uint32_t op) {
  switch (op) {
    // SM1-3 texture loads and the private sampling opcodes.
    case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x48: case 0x4a: case 0x4c:
    case 0x4d: case 0x52: case 0x53: case 0x54: case 0x56: case 0x5d: case 0x5f: case 0x6c:
    case 0x71: case 0x72: case 0x73:
    // SM4/5 loads, samples and gathers, and the encoder's samples and load.
    case 0xad: case 0xae: case 0xc5: case 0xc6: case 0xc7: case 0xc8: case 0xc9: case 0xca:
    case 0xec: case 0xed: case 0xf0: case 0xfe: case 0xff: case 0x100: case 0x123: case 0x125:
    case 0x127: case 0x291: case 0x292: case 0x293: case 0x29e:
      return 1;
    default:
      return 0;
  }
}

uint32_t scExpandIndexedSamplers(ScHost* host, ScCompileState* state) {
  if (!host || !state || host->deviceKind != kScDeviceKind) return kScOk;
  // One past the highest declared sampler; resources above the table's end
  // do not exist.
  uint32_t samplerEnd = 0;
  for (const ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (il->opcode != kOpDclSampler) continue;
    const uint32_t n = il->dst[0].index;
    const uint32_t end = n >= kScResourceSlots ? kScResourceSlots : n + 1;
    if (end > samplerEnd) samplerEnd = end;
  }
  for (ScIlInstruction* il = state->firstIl; il;) {
    ScIlInstruction* const next = il->next;
    if (il->opcode >= kOpSample && il->opcode <= kOpSampleB && il->hasSource(1) &&
        il->slot[1].flags & kScIlOperandRelative) {
      const uint32_t status = expandSample(state, il, samplerEnd);
      if (status != kScOk) return status;
    }
    il = next;
  }
  return kScOk;
}
