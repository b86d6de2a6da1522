// Stand-in per-component emitters: one node per enabled component, the
// sources copied plainly (immediates as their bits), a fresh node linked
// behind. The destinations and per-component emission replace it.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/lists.h"

namespace {

// Fills out with the one component of source i that the swizzle selects for destination component
// c.
void plainSource(const ScIlInstruction* r, uint32_t i, uint32_t c, ScOperand& out) {
  const ScIlOperand& s = r->slot[i];
  const uint32_t sel = s.swizzle[c] & 3;
  out.relBase = -1;
  if (s.type == 37) {
    out.kind = kScKindImmediate;
    out.reg = s.imm[sel];
  } else {
    out.kind = s.type == 43 ? kScKindConstant : s.type == 46 ? kScKindNull : kScKindGeneral;
    // Registers are numbered per component: index 5 with sel 1 gives 21. A constant also packs
    // index0 from bit 14 up, so index0 1, index 2, sel 3 gives 16395; index must stay below 4096
    // or it runs into index0.
    out.reg = s.type == 43 ? (s.index0 << 14 | s.index << 2 | sel) : (4 * s.index + sel);
  }
  out.setComponent(sel);
  out.modifier = s.modifier == 1 ? kScHwModNegate : s.modifier == 11 ? kScHwModAbs
               : s.modifier == 12 ? kScHwModNegAbs : kScHwModNone;
}

// The cursor rests on an unfilled node at the tail of the list. Each enabled component fills that
// node, links a fresh one behind it and moves the cursor there, so the next emitter can start at
// once. An empty write mask emits nothing and still succeeds.
int emit(const ScIlInstruction* r, uint32_t op, uint32_t sources, ScInstruction** cursor) {
  if (!r->state || !cursor || !*cursor) return 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(r->dst[0].writeMask >> c & 1)) continue;
    ScInstruction* n = *cursor;
    scBeginComponentInstruction(r, op, cursor);
    // With index 3 and write mask 0101, the two nodes write registers 12 and 14.
    n->dst.reg = 4 * r->dst[0].index + c;
    n->dst.kind = r->dst[0].type == 19 ? kScKindPredicate : kScKindGeneral;
    n->dst.setComponent(c);
    for (uint32_t i = 0; i < sources; ++i) plainSource(r, i, c, n->src[i]);
    n->extraComponents = r->componentsCopy;
    ScInstruction* fresh = scNewInstructionNode(r->state);
    // Components emitted before a failed allocation stay in the list, and the cursor still points
    // at the node just filled.
    if (!fresh) return 0;
    scInitInstructionNode(fresh);
    n->next = fresh;
    fresh->prev = n;
    *cursor = fresh;
  }
  return 1;
}

}  // namespace

void scBeginComponentInstruction(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  (*cursor)->opcode = opcode;
  (void)record;
}
int scEmitUnary(ScHost*, const ScIlInstruction* r, uint32_t op, ScInstruction** c) { return emit(r, op, 1, c); }
int scEmitBinary(ScHost*, const ScIlInstruction* r, uint32_t op, ScInstruction** c) { return emit(r, op, 2, c); }
int scEmitTernary(ScHost*, const ScIlInstruction* r, uint32_t op, ScInstruction** c) { return emit(r, op, 3, c); }
