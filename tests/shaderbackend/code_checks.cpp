#include "code_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/hw_word.h"
#include "shaderbackend/isa/listers.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/wait_moves.h"

namespace qmtest {

namespace {

namespace F = schw::field;

constexpr uint32_t kItms = 0x84820e01, kItml = 0x84830e00;
constexpr uint32_t kHwKind = 16, kHwPredicateKind = 17;
constexpr uint32_t kInputIds = 0xC6000, kOutputIds = 0xC7000, kOutputSet1Ids = 0xC8000;
constexpr uint32_t kFixedPredicate7 = 6144;
constexpr uint32_t kConditionNone = 0, kConditionAlways = 7;

uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }
uint32_t key(uint32_t opcode) { return opcode & 0xFFFF; }

std::string hex(uint64_t v) {
  char t[32];
  snprintf(t, sizeof t, "%llx", static_cast<unsigned long long>(v));
  return t;
}

std::string where(ScCompileState* s, const ScInstruction* n) {
  char line[512];
  scListHwInstruction(s, n, line, sizeof line, 0, 0);
  return "node " + std::to_string(n->index) + " @" + std::to_string(n->address) + " (" + line +
         "): ";
}

// The program's nodes in list order (the phases are chained).
std::vector<ScInstruction*> programNodes(ScCompileState* s) {
  std::vector<ScInstruction*> out;
  ScInstruction* first = nullptr;
  for (uint32_t p = 0; p < s->phaseCount && !first; ++p) first = s->program->phases[p].first;
  for (ScInstruction* n = first; n && out.size() < 200000; n = n->next) out.push_back(n);
  return out;
}

// The general hardware component of an operand's component j, or false.
bool generalComponent(ScCompileState* s, const ScInstruction* n, uint32_t kind, uint32_t id,
                      uint32_t isUse, uint32_t* hw) {
  if (kind == kHwKind) {
    // A hardware component past the register file is no allocation's result.
    *hw = id;
    return id < 256;
  }
  if (kind != kScKindGeneral) return false;
  const ScHwOperand q{kind, id};
  ScHwRegister r{~0u, ~0u, 0};
  if (!scOperandHwRegister(s, &q, n, isUse, &r) || r.cls != kScHwClassGeneral) return false;
  *hw = r.number;
  return r.number < 256;
}

// ---- what each node reads and writes, in hardware components ------------------------

struct Access {
  uint32_t hw;     // general hardware component 0-255
  uint32_t value;  // the program's register id held there (4 x register + component)
};
struct NodeAccess {
  std::vector<Access> reads, writes;
  bool guarded = false;
  bool selfMove = false;  // a move of each component onto itself
};

bool writesComponent(const ScInstruction* n, uint32_t j) {
  const uint32_t low = key(n->opcode);
  if (low == 0x0802 || low == 0x0882 || low == 0x0883 || low == 0x11A0 || low == 0x11B0)
    return j == 0;
  if (low == 0x0400 || low == 0x0500) return j < 2;
  if ((low >= 0x1810 && low <= 0x1819 && !(low & 2)) || (low >= 0x1880 && low <= 0x18B0))
    return (n->accessField & 0xF) >> j & 1;
  // A sample writes the components of its component mask.
  if (low >= 0x0F00 && low <= 0x0FFF) return n->componentMask >> j & 1;
  return true;
}

// Whether the row's layout reads source i as a register.
bool readsSource(const ScHwOpcodeInfo* row, uint32_t opcode, uint32_t i) {
  const uint32_t f = row->formatFlags;
  if (i == 0) return (f & schw::format::kSrc0) && !(f & schw::format::kImmediate32);
  if (i == 1) return (f & schw::format::kSrc1) && !(f & schw::format::kExtended);
  return (f & schw::format::kSrc2) || key(opcode) < 0x400;
}

bool readsMaskedPayload(uint32_t k) {
  return (k >= 0x0F00 && k <= 0x0FEF) || (k >= 0x0FF1 && k <= 0x0FFF) || k == 0x1800 ||
         k == 0x1801 || k == 0x1808 || (k >= 0x1810 && k <= 0x18E0);
}

uint32_t sourceWidth(const ScInstruction* n, const ScOperand& o) {
  const uint32_t k = key(n->opcode);
  if (o.latencyFlags & kScOperandScalar) return 1;
  if (n->opcode == 0x80821808) return 4;
  if ((k & 0xFFFD) == 0x0E00 || (k >= 0x1001 && k <= 0x1440 && k != 0x112A && k != 0x112B) ||
      k == 0x400)
    return 1;
  return (n->extraComponents & 3) + 1;
}

// ---- moves the final fix-ups drop --------------------------------------------------------

// A move whose source and destination share a component when the final
// fix-ups begin (a copy the colouring coalesced) is dropped by them, yet the
// names of the program change there: the destination's name takes over the
// content the source's name left. The check puts each dropped move back, as
// a self-move, where it stood.
struct DroppedMove {
  std::unique_ptr<ScInstruction> copy;  // the move as it was (listed in faults)
  const ScInstruction* original;
  uint32_t phase, block;
  std::vector<const ScInstruction*> following;  // the block's next nodes that stay
  bool blockEnds;  // `following` runs to the block's end
};
std::vector<DroppedMove> gMoves;
std::map<const ScInstruction*, NodeAccess> gMoveAccess;  // copy -> its accesses

// `slotValue` names what a spill store copies (the name its source
// component holds) or what a reload loads (the name its slot holds); ~0 or
// ~1 when that is not known, and the access is unnamed.
// A dropped move put back has the accesses it had when it was noted.
NodeAccess accessOf(ScCompileState* s, ScInstruction* n, const ScHwOpcodeInfo* row,
                    uint32_t slotValue) {
  if (const auto restored = gMoveAccess.find(n); restored != gMoveAccess.end())
    return restored->second;
  NodeAccess a;
  // The lane predicate holds every lane whose results are still used: a
  // write under it replaces the component's content for each such lane.
  const ScGuard& guard = n->predicates[3];
  a.guarded = guard.predUsed && (guard.predReg != kFixedPredicate7 || guard.predNegate);
  const uint32_t named = slotValue == ~0u ? ~1u : slotValue;
  if (n->opcode == kItml) {
    // A reload (into a hardware component) brings back the value its slot
    // holds; an array element load writes a value of the program's own,
    // reading its index register.
    if (n->dst.kind == kHwKind) {
      a.writes.push_back({n->dst.reg, named});
      return a;
    }
    uint32_t hw;
    if (n->src[0].kind == kScKindGeneral && generalComponent(s, n, kScKindGeneral, n->src[0].reg, 1, &hw))
      a.reads.push_back({hw, n->src[0].reg});
    if (n->dst.kind == kScKindGeneral)
      for (uint32_t j = 0; j <= (n->extraComponents & 3); ++j)
        if (generalComponent(s, n, kScKindGeneral, componentId(n->dst.reg, j), 0, &hw))
          a.writes.push_back({hw, componentId(n->dst.reg, j)});
    return a;
  }
  // A kept wait move holds its issue group back until a load has written
  // the register: it reads the content there and leaves it as it was, so it
  // writes nothing. A hardware register it names carries no value of its
  // own; the read then names whatever the component holds.
  const bool wait = (n->opcode == schw::kMov || n->opcode == schw::kFmov) &&
                    (n->src[0].latencyFlags & kScWaitMoveKeep) &&
                    n->src[0].kind == n->dst.kind && n->src[0].reg == n->dst.reg;
  // An always-taken or never-taken branch ignores its placeholder sources.
  const bool ignoresSources = row && (row->formatFlags & schw::format::kBranch) &&
                              (n->condition == kConditionNone || n->condition == kConditionAlways);
  const uint32_t k = key(n->opcode);
  if (row && !ignoresSources) {
    for (uint32_t i = 0; i < 3; ++i) {
      const ScOperand& o = n->src[i];
      if (o.kind != kScKindGeneral && o.kind != kHwKind) continue;
      if (!readsSource(row, n->opcode, i) && !(n->opcode == kItms && i == 0)) continue;
      // A one-component store (a spill) copies whatever its component
      // holds; a longer one (an array element) reads its components as any
      // source does.
      const bool copies = n->opcode == kItms && (n->extraComponents & 3) == 0;
      const uint32_t value = copies              ? named
                             : o.kind != kHwKind ? o.reg
                             : wait              ? ~1u
                                                 : scSpilledOperandOldId(o);
      const uint32_t width =
          n->opcode == kItms ? (n->extraComponents & 3) + 1 : sourceWidth(n, o);
      // Samples (but SAMP_EX), EMIT, EMITCUT, EMITCLR and the memory words
      // read the components of their source-0 read mask.
      const bool masked = i == 0 && readsMaskedPayload(k);
      for (uint32_t j = 0; j < (masked ? 4 : width); ++j) {
        if (masked && !(n->addressMask() >> j & 1)) continue;
        uint32_t hw;
        const uint32_t base = o.kind == kHwKind ? o.reg : o.reg;
        if (!generalComponent(s, n, o.kind, componentId(base, j), 1, &hw)) continue;
        a.reads.push_back({hw, value == ~1u || copies ? value : componentId(value, j)});
      }
    }
  }
  // An operand addressed through a register reads that register's one
  // component, the index, whether it is a source or the destination.
  // A move through an index is no move of a register onto itself.
  bool indexed = false;
  auto readsIndex = [&](uint32_t kind, uint32_t id, uint32_t indexKind) {
    indexed = indexed || kind == kScKindSpecial1 || kind == kScKindRelative;
    uint32_t hw;
    if ((kind == kScKindSpecial1 || kind == kScKindRelative) &&
        indexKind != kScIndexThroughCounter && generalComponent(s, n, kScKindGeneral, id, 1, &hw))
      a.reads.push_back({hw, id});
  };
  if (row && !ignoresSources)
    for (uint32_t i = 0; i < 3; ++i)
      if (readsSource(row, n->opcode, i))
        readsIndex(n->src[i].kind, n->src[i].reg, n->src[i].indexKind);
  if (n->writesDest()) readsIndex(n->dst.kind, n->dst.reg, n->dst.indexKind);
  if (n->writesDest() && n->opcode != kItms && !wait &&
      (n->dst.kind == kScKindGeneral || n->dst.kind == kHwKind)) {
    const uint32_t value = n->dst.kind == kHwKind ? scSpilledOperandOldId(n->dst) : n->dst.reg;
    for (uint32_t j = 0; j <= (n->extraComponents & 3); ++j) {
      if (!writesComponent(n, j)) continue;
      uint32_t hw;
      if (!generalComponent(s, n, n->dst.kind, componentId(n->dst.reg, j), 0, &hw)) continue;
      a.writes.push_back({hw, componentId(value, j)});
    }
  }
  if ((k == 0x0CA6 || k == 0x0C04) && !indexed && a.reads.size() == a.writes.size() &&
      !a.reads.empty()) {
    a.selfMove = true;
    for (size_t i = 0; i < a.reads.size(); ++i) a.selfMove &= a.reads[i].hw == a.writes[i].hw;
  }
  return a;
}

// ---- blocks -----------------------------------------------------------------------------

struct Block {
  std::vector<ScInstruction*> nodes;
  std::vector<uint32_t> succ, pred;
};

// The phase's blocks and edges; a phase without built blocks is one block.
// `exits` gets the blocks that lead to the phase's exit (its returns).
std::vector<Block> phaseBlocks(const ScPhase& ph, std::vector<std::string>* faults,
                               std::vector<uint32_t>* exits) {
  std::vector<Block> out;
  std::map<uint32_t, uint32_t> index;  // phase block number -> out index
  const bool built = ph.blocks && ph.blockCount > kScFirstBlock && ph.blocks[kScFirstBlock].valid;
  if (!built) {
    Block b;
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      b.nodes.push_back(n);
      if (n->isBranch() && n->target) faults->push_back("a phase with branches has no blocks");
    }
    out.push_back(b);
    exits->push_back(0);
    return out;
  }
  for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) {
    index[b] = uint32_t(out.size());
    Block blk;
    const ScBlock& src = ph.blocks[b];
    for (ScInstruction* n = src.first; n; n = n == src.last ? nullptr : n->next)
      blk.nodes.push_back(n);
    out.push_back(blk);
  }
  for (const auto& [b, i] : index)
    for (int32_t s : ph.blocks[b].succ) {
      if (s < 0) continue;
      if (uint32_t(s) == kScExitBlock) exits->push_back(i);
      const auto t = index.find(uint32_t(s));
      if (t == index.end()) continue;
      out[i].succ.push_back(t->second);
      out[t->second].pred.push_back(i);
    }
  return out;
}

// The node a branch lands on: its target block's first node, its target
// node, or the first node of the phase a call enters.
const ScInstruction* branchTarget(ScCompileState* s, const ScInstruction* n) {
  const ScPhase& ph = s->program->phases[n->phaseIndex < s->phaseCount ? n->phaseIndex : 0];
  if (n->targetBlock >= 0 && uint32_t(n->targetBlock) < ph.blockCount &&
      ph.blocks[n->targetBlock].first)
    return ph.blocks[n->targetBlock].first;
  if (n->target) return n->target;
  if (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect) {
    int32_t cursor = -1;
    uint32_t callee = kScNone;
    if (scNextInterfaceCallTarget(s, n->interfaceIndex, &cursor, n->interfaceSlot, &callee) &&
        callee < s->phaseCount)
      return s->program->phases[callee].first;
  }
  return nullptr;
}

bool movesOntoItself(ScCompileState* s, ScInstruction* n) {
  if (key(n->opcode) != 0x0CA6 && key(n->opcode) != 0x0C04) return false;
  return accessOf(s, n, scFindHwOpcode(n->opcode), ~0u).selfMove;
}

// A move of an operand onto the same operand (a wait move) renames nothing.
bool renames(const ScInstruction* n) {
  return n->dst.kind != n->src[0].kind || n->dst.reg != n->src[0].reg;
}

// Records the moves the final fix-ups may drop, with the nodes after them
// (the notes of an earlier compile are forgotten first).
void noteSelfMoves(ScCompileState* s) {
  gMoves.clear();
  gMoveAccess.clear();
  for (ScInstruction* n : programNodes(s)) {
    if (!movesOntoItself(s, n) || !renames(n) || n->phaseIndex >= s->phaseCount) continue;
    const ScPhase& ph = s->program->phases[n->phaseIndex];
    if (!ph.blocks || n->blockIndex >= ph.blockCount) continue;
    const ScBlock& b = ph.blocks[n->blockIndex];
    DroppedMove m{std::make_unique<ScInstruction>(*n), n, n->phaseIndex, n->blockIndex, {}, false};
    for (ScInstruction* f = n; f != b.last && m.following.size() < 16;) {
      f = f->next;
      if (!f) break;
      if (!movesOntoItself(s, f)) m.following.push_back(f);
    }
    m.blockEnds = m.following.size() < 16;
    gMoveAccess[m.copy.get()] = accessOf(s, n, scFindHwOpcode(n->opcode), ~0u);
    gMoves.push_back(std::move(m));
  }
}

// Puts the dropped moves of phase p back into its blocks (block b of the
// phase is blocks[b - kScFirstBlock]).
void restoreDroppedMoves(const std::set<const ScInstruction*>& present, uint32_t p,
                         std::vector<Block>* blocks, std::vector<std::string>* faults) {
  for (const DroppedMove& m : gMoves) {
    if (m.phase != p || present.count(m.original)) continue;
    if (m.block < kScFirstBlock || m.block - kScFirstBlock >= blocks->size()) continue;
    std::vector<ScInstruction*>& nodes = (*blocks)[m.block - kScFirstBlock].nodes;
    auto at = nodes.end();
    for (const ScInstruction* f : m.following) {
      at = std::find(nodes.begin(), nodes.end(), f);
      if (at != nodes.end()) break;
    }
    if (at == nodes.end() && !m.blockEnds) {
      faults->push_back("a dropped move of block " + std::to_string(m.block) +
                        " has lost its place");
      continue;
    }
    nodes.insert(at, m.copy.get());
  }
}

// ---- the program's blocks with its calls followed ------------------------------------------

// A call's callee phases are copied in at each call site (calls of calls
// too), so a value live across a call is followed through the callee's
// writes and a callee's read sees what each caller wrote before the call.
struct Graph {
  std::vector<Block> blocks;
  std::vector<bool> entered;  // phases copied in somewhere
  bool complete = true;       // every call was followed into its callees
};

constexpr uint32_t kMaxCheckedCallDepth = 8;
constexpr size_t kMaxCheckedBlocks = 4096;

bool isCall(const ScInstruction* n) {
  return n && (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect);
}

// Whether the code after a call also runs without it.
bool callMayBeSkipped(const ScInstruction* call) {
  const ScGuard& g = call->predicates[3];
  return call->flowKind == kScFlowCallIndirect ||
         (g.predUsed && (g.predReg != kFixedPredicate7 || g.predNegate)) ||
         (call->condition != kConditionNone && call->condition != kConditionAlways);
}

// Appends phase p's blocks to g with its calls followed; returns the index
// of its first block and adds its returning blocks to `exits`.
size_t appendPhase(ScCompileState* s, uint32_t p, uint32_t depth,
                   const std::set<const ScInstruction*>& present, Graph* g,
                   std::vector<size_t>* exits, std::vector<std::string>* faults) {
  std::vector<uint32_t> localExits;
  std::vector<Block> local = phaseBlocks(s->program->phases[p], faults, &localExits);
  restoreDroppedMoves(present, p, &local, faults);
  g->entered[p] = true;
  const size_t base = g->blocks.size();
  for (Block& b : local) {
    for (uint32_t& t : b.succ) t += uint32_t(base);
    b.pred.clear();
    g->blocks.push_back(std::move(b));
  }
  for (uint32_t e : localExits) exits->push_back(base + e);
  for (size_t i = base; i < base + local.size(); ++i) {
    if (g->blocks[i].nodes.empty() || !isCall(g->blocks[i].nodes.back())) continue;
    const ScInstruction* call = g->blocks[i].nodes.back();
    std::vector<uint32_t> callees;
    int32_t cursor = -1;
    uint32_t callee = kScNone;
    while (callees.size() < 64 &&
           scNextInterfaceCallTarget(s, call->interfaceIndex, &cursor, call->interfaceSlot, &callee))
      if (callee < s->phaseCount) callees.push_back(callee);
    if (callees.empty() || depth >= kMaxCheckedCallDepth ||
        g->blocks.size() >= kMaxCheckedBlocks) {
      g->complete = false;  // the call stays a plain node
      continue;
    }
    const std::vector<uint32_t> after = g->blocks[i].succ;
    if (!callMayBeSkipped(call)) g->blocks[i].succ.clear();
    for (uint32_t c : callees) {
      std::vector<size_t> returns;
      const size_t entry = appendPhase(s, c, depth + 1, present, g, &returns, faults);
      g->blocks[i].succ.push_back(uint32_t(entry));
      for (size_t r : returns)
        for (uint32_t a : after) g->blocks[r].succ.push_back(a);
    }
  }
  return base;
}

void linkPredecessors(Graph* g) {
  for (Block& b : g->blocks) b.pred.clear();
  for (size_t i = 0; i < g->blocks.size(); ++i)
    for (uint32_t t : g->blocks[i].succ) g->blocks[t].pred.push_back(uint32_t(i));
}

}  // namespace

// ---- decode -------------------------------------------------------------------------------

std::vector<std::string> CheckDecode(ScCompileState* s) {
  std::vector<std::string> faults;
  const ScCompiledShader* v = s ? s->compiledShader : nullptr;
  if (!v || !v->code) return {"no code was written"};
  const uint32_t count = v->codeLength / 8;
  auto word = [&](uint32_t i) {
    uint64_t w;
    memcpy(&w, v->code + 8 * size_t(i), 8);
    return w;
  };
  const std::vector<ScInstruction*> nodes = programNodes(s);
  std::map<uint32_t, const ScInstruction*> at;  // address -> the node written there
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ScInstruction* n = nodes[i];
    const bool written = i + 1 < nodes.size() ? nodes[i + 1]->address != n->address
                                              : n->address < count;
    if (written) at[n->address] = n;
  }
  if (at.size() != count)
    faults.push_back(std::to_string(count) + " words but " + std::to_string(at.size()) +
                     " nodes written");
  for (const auto& [address, n] : at) {
    if (address >= count) {
      faults.push_back(where(s, n) + "address past the code");
      continue;
    }
    const uint64_t w = word(address);
    const std::string here = where(s, n) + "word " + hex(w) + ": ";
    if (w != n->codeWord) faults.push_back(here + "differs from the node's word " + hex(n->codeWord));
    const uint32_t k = scHwWordKey(w);
    const int32_t row = scHwOpcodeRowIndex(k);
    if (row < 0 || uint32_t(row) >= schw::kEndRowIndex) {
      faults.push_back(here + "key " + hex(k) + " has no row");
      continue;
    }
    const ScHwOpcodeInfo* info = scHwOpcodeRow(uint32_t(row));
    const int32_t nodeRow = scHwOpcodeRowIndex(n->opcode);
    const bool rounding = key(n->opcode) >= 0xc10 && key(n->opcode) <= 0xc13;
    const bool blr = n->opcode == schw::kBlr;
    if (nodeRow != row && !rounding && !blr)
      faults.push_back(here + "decodes as " + info->mnemonic + ", the node is " +
                       (nodeRow >= 0 ? scHwOpcodeRow(uint32_t(nodeRow))->mnemonic : "unknown"));
    // The destination and the sources that name general registers.
    const uint32_t f = info->formatFlags;
    // An operand addressed through a register (an output, kind 1, or an
    // indexable temporary's element, kind 20) names the general register
    // of its index in file 1; the node reads it, destination or not.
    auto expectRegister = [&](const char* what, uint32_t kind, uint32_t id, uint32_t isUse,
                              uint32_t indexKind, uint32_t reg, uint32_t bank) {
      const bool relative = (kind == kScKindSpecial1 || kind == kScKindRelative) &&
                            indexKind != kScIndexThroughCounter;
      const uint32_t file = relative ? 1 : 0;
      uint32_t hw;
      if (!generalComponent(s, n, relative ? kScKindGeneral : kind, id, relative ? 1 : isUse, &hw))
        return;
      if (reg != (hw & 0xFF) || bank != file)
        faults.push_back(here + what + " is " + std::to_string(bank) + ":" + std::to_string(reg) +
                         ", the node's register is " + std::to_string(file) + ":" +
                         std::to_string(hw));
    };
    const bool special = (k >= 0xcac && k <= 0xcae) || (k >= 0x1800 && k <= 0x18ff) ||
                         (k >= 0xf00 && k <= 0xfff) || (k >= 0x1100 && k <= 0x1107) ||
                         k == 0x1001 || k == 0x1003 || (k >= 0x1120 && k <= 0x113f);
    if ((f & schw::format::kDest) && n->writesDest() && !special && n->opcode != kItms)
      expectRegister("the destination", n->dst.kind, n->dst.reg, 0, n->dst.indexKind,
                     scHwGet(w, F::kDestReg), scHwGet(w, F::kDestBank));
    if (!special && !(f & schw::format::kImmediate32) && (f & schw::format::kSrc0) &&
        !(n->groupFlags & kScGroupSourceAFile1))
      expectRegister("source 0", n->src[0].kind, n->src[0].reg, 1, n->src[0].indexKind,
                     scHwGet(w, F::kSrc0Reg), scHwGet(w, F::kSrc0Bank));
    // A branch word holds its offset in source 1's bits; it is checked below.
    if (!special && (f & schw::format::kSrc1) && !(f & schw::format::kExtended) &&
        !(f & schw::format::kBranch))
      expectRegister("source 1", n->src[1].kind, n->src[1].reg, 1, n->src[1].indexKind,
                     scHwGet(w, F::kSrc1Reg), scHwGet(w, F::kSrc1Bank));
    if (!special && k < 0x400)
      expectRegister("source 2", n->src[2].kind, n->src[2].reg, 1, n->src[2].indexKind,
                     scHwGet(w, F::kSrc2Reg), scHwGet(w, F::kSrc2Bank));
    // The guard.
    const ScGuard& g = n->predicates[3];
    const uint32_t pred = scHwGet(w, F::kPredReg);
    if (g.predUsed) {
      const ScHwOperand q{kScKindPredicate, g.predReg};
      ScHwRegister r{~0u, ~0u, 0};
      if (scOperandHwRegister(s, &q, n, 1, &r) && pred != (r.number & 15))
        faults.push_back(here + "predicate P" + std::to_string(pred) + ", the node's is P" +
                         std::to_string(r.number));
      if (scHwGet(w, F::kPredNegate) != (g.predNegate ? 1u : 0u))
        faults.push_back(here + "predicate polarity differs from the node's");
    } else if (pred != 0 && n->opcode != schw::kJump) {
      faults.push_back(here + "predicated, the node is not");
    }
    // The repeat count.
    const uint32_t nk = key(n->opcode);  // IMUL32 carries a register in its word's key
    const bool memory = nk >= 0x1810 && nk <= 0x18e0;
    // A sampling word holds its payload count there (SAMPLE_LZ two
    // coordinates, SAMP_LDS the resource's dimension code).
    const bool sampling = nk >= 0x0F00 && nk <= 0x0FFF && nk != 0x0FF0;
    if (sampling && nk != 0x0F2C && nk != 0x0F3C &&
        scHwGet(w, F::kRepeat) != (n->componentMask >> 24 & 3))
      faults.push_back(here + "repeat " + std::to_string(scHwGet(w, F::kRepeat)) +
                       ", the node's payload has " +
                       std::to_string((n->componentMask >> 24 & 3) + 1) + " components");
    if (nk != 0x400 && !memory && !sampling && scHwGet(w, F::kRepeat) != (n->extraComponents & 3))
      faults.push_back(here + "repeat " + std::to_string(scHwGet(w, F::kRepeat)) +
                       ", the node has " + std::to_string(n->extraComponents & 3));
    // A branch's offset fills bits 12-29, so a word that also needs source 1
    // and a condition there has lost them; a predicate branch tests its
    // source 0 predicate.
    if ((f & schw::format::kBranch) && (f & (schw::format::kCondition | schw::format::kSrc1)))
      faults.push_back(here + "compare branch " + info->mnemonic +
                       ": its condition and source 1 lie under the offset");
    if ((f & schw::format::kBranch) && (f & schw::format::kSrc0) &&
        n->src[0].kind == kScKindPredicate) {
      const ScHwOperand q{kScKindPredicate, n->src[0].reg};
      ScHwRegister r{~0u, ~0u, 0};
      const uint32_t tested = scHwGet(w, F::kSrc0Reg), bank = scHwGet(w, F::kSrc0Bank);
      if (scOperandHwRegister(s, &q, n, 1, &r) && (bank != 2 || tested != (r.number & 15)))
        faults.push_back(here + "tests " + std::to_string(bank) + ":" + std::to_string(tested) +
                         ", the node's predicate is P" + std::to_string(r.number));
      if (scHwGet(w, F::kSrc0Negate) != (n->src[0].modifier & 1))
        faults.push_back(here + "tested predicate's polarity differs from the node's");
    }
    // Branches land on their target's word.
    if ((f & schw::format::kBranch) && n->opcode != schw::kJump) {
      const ScInstruction* target = branchTarget(s, n);
      if (!target && n->isBranch() && (n->flowKind == kScFlowCall || n->target || n->targetBlock >= 0))
        faults.push_back(here + "a branch without a target");
      if (target) {
        const int64_t lands = int64_t(address) + scHwGetSigned(w, F::kBranchOffset);
        if (lands != int64_t(target->address))
          faults.push_back(here + "branch lands on " + std::to_string(lands) + ", its target is @" +
                           std::to_string(target->address));
        else if (lands < 0 || lands >= int64_t(count) || word(uint32_t(lands)) != target->codeWord)
          faults.push_back(here + "the branch target's word is not at its address");
      }
    }
  }
  return faults;
}

// ---- allocation ---------------------------------------------------------------------------

constexpr uint32_t kNoPredicate = ~0u, kAnyPredicate = ~1u;

// The hardware predicate a node writes; kAnyPredicate when its register is
// not known.
uint32_t predicateWritten(ScCompileState* s, const ScInstruction* n) {
  // A carry writer sets the fixed predicates besides its destination; a
  // callee the check does not follow may write any.
  if (n->groupFlags & kScGroupCarry) return kAnyPredicate;
  if (n->isBranch() && (n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect))
    return kAnyPredicate;
  if (!n->writesDest()) return kNoPredicate;
  if (n->dst.kind == kHwPredicateKind) return kAnyPredicate;
  if (n->dst.kind != kScKindPredicate) return kNoPredicate;
  const ScHwOperand q{kScKindPredicate, n->dst.reg};
  ScHwRegister r{~0u, ~0u, 0};
  if (!scOperandHwRegister(s, &q, n, 0, &r)) return kAnyPredicate;
  return r.number;
}

// The lanes of a guarded node's guard: its hardware predicate x 2 + its
// negation; ~0 (every lane) when the predicate is not known.
uint32_t guardLanes(ScCompileState* s, const ScInstruction* n) {
  const ScGuard& g = n->predicates[3];
  const ScHwOperand q{kScKindPredicate, g.predReg};
  ScHwRegister r{~0u, ~0u, 0};
  if (!scOperandHwRegister(s, &q, n, 1, &r) || r.number >= 0x7FFFFFFF) return ~0u;
  return r.number << 1 | (g.predNegate ? 1u : 0u);
}

std::vector<std::string> CheckAllocation(ScCompileState* s) {
  std::vector<std::string> faults;
  if (!s || !s->program || !s->program->phases) return {"no program"};
  // Values some node writes. A read of a value that nothing writes (an
  // output read after its copy was coalesced away) reads whatever its
  // component holds: it is checked as written, not by its name.
  std::set<uint32_t> writtenValues;
  for (ScInstruction* n : programNodes(s))
    for (const Access& w : accessOf(s, n, scFindHwOpcode(n->opcode), ~0u).writes)
      writtenValues.insert(w.value);
  // The program from phase 0 with its calls followed, then each phase that
  // no followed call enters on its own. Reads of components not written are
  // found only where every call on the way was followed: elsewhere a read
  // may see what an unknown caller wrote.
  std::set<const ScInstruction*> present;
  if (!gMoves.empty())
    for (ScInstruction* n : programNodes(s))
      if (movesOntoItself(s, n)) present.insert(n);
  std::vector<Graph> graphs;
  std::vector<bool> entered(s->phaseCount, false);
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    if (entered[p]) continue;
    Graph g;
    g.entered.assign(s->phaseCount, false);
    std::vector<size_t> exits;
    appendPhase(s, p, p == 0 ? 0 : kMaxCheckedCallDepth, present, &g, &exits, &faults);
    if (p != 0) g.complete = false;
    linkPredecessors(&g);
    for (uint32_t q = 0; q < s->phaseCount; ++q)
      if (g.entered[q]) entered[q] = true;
    graphs.push_back(std::move(g));
  }
  for (const Graph& graph : graphs) {
    const std::vector<Block>& blocks = graph.blocks;
    const size_t nb = blocks.size();

    // Forward: components written and slots stored on every path, and what
    // each slot holds (its program value, ~0 when the paths disagree).
    using Bits = std::vector<bool>;
    constexpr uint32_t kNoValue = ~0u, kUnknown = ~1u;
    struct Fwd {
      Bits written = Bits(256, false);
      // The value names some path's last write left in each component.
      std::vector<std::set<uint32_t>> names = std::vector<std::set<uint32_t>>(256);
      // Every name some path ever wrote into each component.
      std::vector<std::set<uint32_t>> ever = std::vector<std::set<uint32_t>>(256);
      std::map<uint32_t, uint32_t> slots;  // slot -> value, stored on every path
      // Components some path's last write was a reload into.
      Bits reloaded = Bits(256, false);
      // Names written (into any component) on every path.
      std::set<uint32_t> defined;
      bool reached = false;
    };
    std::vector<Fwd> in(nb), out(nb);
    // The name each spill store copies and each reload loads, by block and
    // position (a callee's node stands once per call site).
    using Site = std::pair<size_t, size_t>;
    std::map<Site, uint32_t> slotValue;
    std::map<std::pair<Site, size_t>, uint32_t> readName;
    // The names some path may have left in each component a node writes,
    // just before it: a write clobbers only a live value that may be there
    // (a value read before any path wrote it, such as a loop's first read
    // of a temporary never set, holds nothing to clobber).
    std::map<std::pair<Site, uint32_t>, std::set<uint32_t>> heldBefore;
    std::set<std::pair<Site, size_t>> undefinedRead;
    auto transfer = [&](size_t bi, Fwd f, bool report) {
      for (size_t pos = 0; pos < blocks[bi].nodes.size(); ++pos) {
        ScInstruction* n = blocks[bi].nodes[pos];
        const Site site{bi, pos};
        const ScHwOpcodeInfo* row = scFindHwOpcode(n->opcode);
        uint32_t loaded = kNoValue;
        if (n->opcode == kItms) {
          // The name the stored component holds on every path, if one.
          uint32_t hw;
          const ScOperand& o = n->src[0];
          loaded = kUnknown;
          if (generalComponent(s, n, o.kind, o.reg, 1, &hw) && f.names[hw].size() == 1)
            loaded = *f.names[hw].begin();
          if (report) slotValue[site] = loaded;
        }
        // An array element load reads the program's own data: an element
        // no path stored is read undefined by the program, not lost by the
        // allocation. A reload's slot must hold a value on every path.
        if (n->opcode == kItml && n->dst.kind == kHwKind) {
          const auto slot = f.slots.find(n->src[1].reg);
          if (slot == f.slots.end()) {
            if (report)
              faults.push_back(where(s, n) + "ITML of slot " + std::to_string(n->src[1].reg) +
                               ", not stored on every path");
          } else {
            loaded = slot->second;
          }
          if (report) slotValue[site] = loaded;
        }
        const NodeAccess a = accessOf(s, n, row, loaded);
        // A name that some path reaches this read without ever writing is
        // read undefined by the program itself (a loop's first read of a
        // temporary set only in the loop): its content is not the
        // allocation's to keep.
        if (report)
          for (size_t i = 0; i < a.reads.size(); ++i)
            if (a.reads[i].value < kInputIds && writtenValues.count(a.reads[i].value) &&
                !f.defined.count(a.reads[i].value))
              undefinedRead.insert({site, i});
        // A read of a name that some path reaches without defining it reads
        // undefined content of the program's own: only a defined name's
        // component must have been written on every path.
        if (report && graph.complete)
          for (const Access& r : a.reads)
            if (!f.written[r.hw] && r.value < kInputIds && f.defined.count(r.value))
              faults.push_back(where(s, n) + "reads component " + std::to_string(r.hw) +
                               " (value " + hex(r.value) + "), not written on every path");
        if (report)
          for (size_t i = 0; i < a.reads.size(); ++i) {
            // A read of a name that no path ever wrote into its component
            // reads a coalesced copy (its move was dropped): the component's
            // content is what it reads. A name written there and then
            // overwritten stays, so the backward pass finds the clobber. A
            // reload's content is never renamed: what it loads is checked.
            const std::set<uint32_t>& held = f.names[a.reads[i].hw];
            if (!f.ever[a.reads[i].hw].count(a.reads[i].value) && held.size() == 1 &&
                !f.reloaded[a.reads[i].hw])
              readName[{site, i}] = *held.begin();
          }
        for (const Access& w : a.writes) {
          if (report) heldBefore[{site, w.hw}] = f.names[w.hw];
          f.written[w.hw] = true;
          if (!a.guarded) f.names[w.hw].clear();
          f.names[w.hw].insert(w.value);
          f.ever[w.hw].insert(w.value);
          f.reloaded[w.hw] = n->opcode == kItml && n->dst.kind == kHwKind;
          f.defined.insert(w.value);
        }
        if (n->opcode == kItms && !a.reads.empty()) {
          // The store's values: one slot per component it stores.
          for (size_t j = 0; j < a.reads.size(); ++j) f.slots[n->src[1].reg + uint32_t(j)] = a.reads[j].value;
        }
      }
      return f;
    };
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t b = 0; b < nb; ++b) {
        Fwd f;
        if (b == 0) {
          f.reached = true;
        } else {
          bool first = true;
          for (uint32_t pr : blocks[b].pred) {
            if (!out[pr].reached) continue;
            if (first) {
              f = out[pr];
              first = false;
              continue;
            }
            for (uint32_t c = 0; c < 256; ++c) {
              f.written[c] = f.written[c] && out[pr].written[c];
              f.names[c].insert(out[pr].names[c].begin(), out[pr].names[c].end());
              f.ever[c].insert(out[pr].ever[c].begin(), out[pr].ever[c].end());
              f.reloaded[c] = f.reloaded[c] || out[pr].reloaded[c];
            }
            for (auto it = f.defined.begin(); it != f.defined.end();)
              it = out[pr].defined.count(*it) ? std::next(it) : f.defined.erase(it);
            for (auto it = f.slots.begin(); it != f.slots.end();) {
              const auto o = out[pr].slots.find(it->first);
              if (o == out[pr].slots.end()) {
                it = f.slots.erase(it);
              } else {
                if (o->second != it->second) it->second = kUnknown;
                ++it;
              }
            }
          }
          if (first) continue;  // not reached yet
          f.reached = true;
        }
        Fwd o = transfer(b, f, false);
        o.reached = true;
        if (!out[b].reached || o.written != out[b].written || o.slots != out[b].slots ||
            o.names != out[b].names || o.ever != out[b].ever || o.reloaded != out[b].reloaded || o.defined != out[b].defined) {
          out[b] = o;
          in[b] = f;
          changed = true;
        }
      }
    }
    for (size_t b = 0; b < nb; ++b)
      if (in[b].reached || b == 0) transfer(b, b == 0 ? Fwd{} : in[b], true);

    // Backward: (component, value) pairs live after each node, each with the
    // lanes that still read it: every lane, or only the lanes of one guard
    // (when every read after it is under that guard). A write under the same
    // guard ends such a pair, as long as the guard's predicate is not
    // written between the two.
    using Live = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;
    constexpr uint32_t kEveryLane = ~0u;
    auto need = [&](Live* live, std::pair<uint32_t, uint32_t> pair, uint32_t lanes) {
      const auto [at, added] = live->emplace(pair, lanes);
      if (!added && at->second != lanes) at->second = kEveryLane;
    };
    auto joinLive = [&](Live* into, const Live& from) {
      for (const auto& [pair, lanes] : from) need(into, pair, lanes);
    };
    std::vector<Live> liveIn(nb);
    auto backward = [&](size_t bi, Live live, bool report) {
      for (size_t pos = blocks[bi].nodes.size(); pos-- > 0;) {
        ScInstruction* n = blocks[bi].nodes[pos];
        const Site site{bi, pos};
        const auto iv = slotValue.find(site);
        const NodeAccess a =
            accessOf(s, n, scFindHwOpcode(n->opcode), iv == slotValue.end() ? kNoValue : iv->second);
        // Before a write of a guard's predicate, the lanes that read a pair
        // under that guard are no longer known.
        if (const uint32_t p = predicateWritten(s, n); p != kNoPredicate)
          for (auto& entry : live)
            if (entry.second != kEveryLane && (p == kAnyPredicate || entry.second >> 1 == p))
              entry.second = kEveryLane;
        const uint32_t lanes = a.guarded ? guardLanes(s, n) : kEveryLane;
        for (const Access& w : a.writes) {
          const auto held = heldBefore.find({site, w.hw});
          if (report && !a.selfMove)
            for (auto l = live.lower_bound({w.hw, 0}); l != live.end() && l->first.first == w.hw;
                 ++l)
              if (l->first.second != w.value && l->first.second != kUnknown &&
                  w.value != kUnknown && held != heldBefore.end() &&
                  held->second.count(l->first.second) && w.value != kNoValue)
                faults.push_back(where(s, n) + "writes component " + std::to_string(w.hw) +
                                 " (value " + hex(w.value) + ") while it holds live value " +
                                 hex(l->first.second));
        }
        // A write of a value without a name (a reload) ends whatever the
        // component held.
        for (const Access& w : a.writes) {
          if (w.value != kUnknown) {
            const auto l = live.find({w.hw, w.value});
            if (l != live.end() && (lanes == kEveryLane || l->second == lanes)) live.erase(l);
            continue;
          }
          if (a.guarded) continue;
          for (auto l = live.lower_bound({w.hw, 0}); l != live.end() && l->first.first == w.hw;)
            l = live.erase(l);
        }
        for (size_t i = 0; i < a.reads.size(); ++i) {
          const Access& r = a.reads[i];
          if (undefinedRead.count({site, i})) continue;
          const auto renamed = readName.find({site, i});
          const uint32_t v = renamed != readName.end() ? renamed->second : r.value;
          need(&live, {r.hw, writtenValues.count(v) ? v : kUnknown}, lanes);
        }
      }
      return live;
    };
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = nb; i-- > 0;) {
        Live liveOut;
        for (uint32_t sc : blocks[i].succ) joinLive(&liveOut, liveIn[sc]);
        Live l = backward(i, liveOut, false);
        if (l != liveIn[i]) {
          liveIn[i] = l;
          changed = true;
        }
      }
    }
    for (size_t i = 0; i < nb; ++i) {
      Live liveOut;
      for (uint32_t sc : blocks[i].succ) joinLive(&liveOut, liveIn[sc]);
      backward(i, liveOut, true);
    }
  }

  // Fixed registers at their signature locations; predicates off 0 and 7.
  for (ScInstruction* n : programNodes(s)) {
    const NodeAccess a = accessOf(s, n, scFindHwOpcode(n->opcode), ~0u);
    auto fixed = [&](const Access& x, const char* what) {
      const ScSignatureTable* t = nullptr;
      uint32_t base = 0;
      if (x.value >= kInputIds && x.value < kInputIds + 4 * kScInputRegisters) {
        t = &s->inputTable;
        base = kInputIds;
      } else if (x.value >= kOutputIds && x.value < kOutputIds + 4 * kScOutputRegisters) {
        t = &s->outputTable;
        base = kOutputIds;
      }
      if (!t) return;
      const uint32_t e = (x.value - base) / 4, c = (x.value - base) % 4;
      const uint32_t loc = t->entries[e][c].location;
      if (loc != ~0u && loc != x.hw)
        faults.push_back(where(s, n) + what + " fixed " + hex(x.value) + " in component " +
                         std::to_string(x.hw) + ", its signature location is " +
                         std::to_string(loc));
    };
    // An output no node writes (emitted without a write) has no register of
    // its own: the read takes undefined content, wherever it is.
    for (const Access& r : a.reads)
      if (r.value < kOutputIds || writtenValues.count(r.value)) fixed(r, "reads");
    for (const Access& w : a.writes) fixed(w, "writes");
    auto predicate = [&](uint32_t id, uint32_t isUse) {
      const ScHwOperand q{kScKindPredicate, id};
      ScHwRegister r{~0u, ~0u, 0};
      if (!scOperandHwRegister(s, &q, n, isUse, &r)) return;
      if ((r.number == 0 || r.number == 7) && id != kFixedPredicate7)
        faults.push_back(where(s, n) + "predicate " + std::to_string(id) + " in P" +
                         std::to_string(r.number));
      if (id == kFixedPredicate7 && r.number != 7)
        faults.push_back(where(s, n) + "predicate 6144 in P" + std::to_string(r.number));
    };
    if (n->predicates[3].predUsed) predicate(n->predicates[3].predReg, 1);
    if (n->writesDest() && n->dst.kind == kScKindPredicate) predicate(n->dst.reg, 0);
    for (const ScOperand& o : n->src)
      if (o.kind == kScKindPredicate) predicate(o.reg, 1);
  }
  (void)kOutputSet1Ids;
  // A callee's fault shows once per call site: each is kept once.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (std::string& f : faults)
    if (seen.insert(f).second) unique.push_back(std::move(f));
  return unique;
}

// ---- waits for samples ----------------------------------------------------------------------

namespace {

bool isSampling(const ScInstruction* n) {
  const uint32_t k = key(n->opcode);
  return k >= 0x0F00 && k <= 0x0FFF && k != 0x0FF0;
}

// Samples still pending in each hardware component, with the order they
// were issued in on the path (an earlier block's sample precedes every
// sample of the current block).
struct Pending {
  std::vector<std::set<const ScInstruction*>> at = std::vector<std::set<const ScInstruction*>>(256);
  bool reached = false;
  bool operator==(const Pending& o) const { return at == o.at && reached == o.reached; }
};

void complete(Pending* p, const ScInstruction* sample) {
  for (auto& c : p->at) c.erase(sample);
}

}  // namespace

std::vector<std::string> CheckWaits(ScCompileState* s) {
  std::vector<std::string> faults;
  if (!s || !s->program || !s->program->phases) return {"no program"};
  std::set<const ScInstruction*> present;
  for (ScInstruction* n : programNodes(s)) present.insert(n);
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    std::vector<uint32_t> exits;
    std::vector<std::string> ignored;
    std::vector<Block> blocks = phaseBlocks(s->program->phases[p], &ignored, &exits);
    restoreDroppedMoves(present, p, &blocks, &ignored);
    const size_t nb = blocks.size();
    std::vector<Pending> out(nb);
    // One issue group: the samples its members read or overwrite while
    // pending. The hardware holds a group back for one of them only, so a
    // second one is a read of a sample result before its wait. Samples
    // complete in issue order: the one waited for completes those issued
    // before it.
    auto transfer = [&](size_t b, Pending f, bool report) {
      const std::vector<ScInstruction*>& nodes = blocks[b].nodes;
      std::vector<const ScInstruction*> issued;  // this block's samples, in order
      for (size_t i = 0; i < nodes.size();) {
        size_t end = i + 1;
        while (end < nodes.size() && nodes[end - 1]->groupNext == nodes[end]) ++end;
        std::set<const ScInstruction*> waited;
        for (size_t m = i; m < end; ++m) {
          const NodeAccess a = accessOf(s, nodes[m], scFindHwOpcode(nodes[m]->opcode), ~0u);
          for (const Access& r : a.reads) waited.insert(f.at[r.hw].begin(), f.at[r.hw].end());
          for (const Access& w : a.writes) waited.insert(f.at[w.hw].begin(), f.at[w.hw].end());
        }
        if (report && waited.size() > 1) {
          std::string which;
          for (const ScInstruction* w : waited) which += " " + std::to_string(w->index);
          faults.push_back(where(s, nodes[i]) + "the issue group waits for " +
                           std::to_string(waited.size()) + " samples (nodes" + which + ")");
        }
        for (const ScInstruction* w : waited) {
          complete(&f, w);
          const auto at = std::find(issued.begin(), issued.end(), w);
          if (at == issued.end()) continue;
          // Those issued before it in this block, and every one from an
          // earlier block, have completed too.
          std::set<const ScInstruction*> later(std::next(at), issued.end());
          for (auto& c : f.at)
            for (auto it = c.begin(); it != c.end();) it = later.count(*it) ? std::next(it) : c.erase(it);
        }
        for (size_t m = i; m < end; ++m) {
          ScInstruction* n = nodes[m];
          const NodeAccess a = accessOf(s, n, scFindHwOpcode(n->opcode), ~0u);
          for (const Access& w : a.writes) {
            if (!a.guarded) f.at[w.hw].clear();
            if (isSampling(n)) f.at[w.hw].insert(n);
          }
          if (isSampling(n) && !a.writes.empty()) issued.push_back(n);
        }
        i = end;
      }
      return f;
    };
    std::vector<Pending> in(nb);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t b = 0; b < nb; ++b) {
        Pending f;
        f.reached = b == 0;
        for (uint32_t pr : blocks[b].pred) {
          if (!out[pr].reached) continue;
          f.reached = true;
          for (uint32_t c = 0; c < 256; ++c) f.at[c].insert(out[pr].at[c].begin(), out[pr].at[c].end());
        }
        if (!f.reached) continue;
        Pending o = transfer(b, f, false);
        o.reached = true;
        if (!(o == out[b])) {
          out[b] = o;
          changed = true;
        }
        in[b] = f;
      }
    }
    for (size_t b = 0; b < nb; ++b)
      if (in[b].reached) transfer(b, in[b], true);
    // A sample nothing waited for may still write its registers after the
    // program has ended.
    if (p != 0) continue;
    std::set<const ScInstruction*> unwaited;
    for (uint32_t e : exits)
      if (e < nb)
        for (const auto& c : out[e].at) unwaited.insert(c.begin(), c.end());
    for (const ScInstruction* n : unwaited)
      faults.push_back(where(s, n) + "the sample is still pending at the program's end");
  }
  return faults;
}

// ---- the checked compile ------------------------------------------------------------------

namespace {

CheckedCompile* gChecked = nullptr;
std::function<void(ScCompileState*)> gInspect;

uint32_t writeAndCheck(ScCompileState* s) {
  const uint32_t status = scWriteProgramCode(s);
  if (!gChecked || int32_t(status) < 0) return status;
  CheckedCompile& c = *gChecked;
  c.checked = true;
  c.versionWord = s->versionWord;
  for (std::string& f : CheckDecode(s)) c.faults.push_back("decode: " + f);
  for (std::string& f : CheckAllocation(s)) c.faults.push_back("allocation: " + f);
  for (std::string& f : CheckWaits(s)) c.faults.push_back("wait: " + f);
  const ScCompiledShader* v = s->compiledShader;
  if (v && v->code)
    for (uint32_t i = 0; i < v->codeLength / 8; ++i) {
      uint64_t w;
      memcpy(&w, v->code + 8 * size_t(i), 8);
      c.words.push_back(w);
      if (key(uint32_t(scHwWordKey(w))) == key(kItms)) ++c.itms;
      if (key(uint32_t(scHwWordKey(w))) == key(kItml)) ++c.itml;
    }
  if (!c.faults.empty() || getenv("QM_CORPUS_SHOW")) c.listing = listing::compileListing(s);
  if (gInspect) gInspect(s);
  return status;
}

void noteMovesThenFixups(ScCompileState* s) {
  if (gChecked) noteSelfMoves(s);
  kScDefaultCompileSteps.finalFixups(s);
}

}  // namespace

void FinalFixupsNotingDroppedMoves(ScCompileState* s) {
  noteSelfMoves(s);
  kScDefaultCompileSteps.finalFixups(s);
}

void ForgetDroppedMoves() {
  gMoves.clear();
  gMoveAccess.clear();
}

namespace {

// While the compile builds no blocks of its own, a phase 0 without branches
// becomes one block between the entry and the exit; with branches the
// compile is marked as not checkable.
uint32_t blocksThenPredicates(ScCompileState* s) {
  ScPhase& ph = s->program->phases[0];
  const bool built = ph.blocks && ph.blockCount > kScFirstBlock && ph.blocks[kScFirstBlock].valid;
  if (!built && ph.blocks && ph.blockCount >= 4 && ph.first && s->phaseCount == 1) {
    bool branches = false;
    for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
      branches |= n->isBranch() && n != ph.last;
    if (branches) {
      if (gChecked) gChecked->noBlocks = true;
    } else {
      for (uint32_t b = 2; b < ph.blockCount; ++b) ph.blocks[b].valid = 0;
      scInitBlock(&ph.blocks[2]);
      ph.blocks[2].valid = 1;
      ph.blocks[2].first = ph.first;
      ph.blocks[2].last = ph.last;
      for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
        n->phaseIndex = 0;
        n->blockIndex = 2;
      }
      for (uint32_t b = 0; b < 3; ++b) ph.blocks[b].succ[0] = ph.blocks[b].succ[1] = -1;
      uint32_t st = scAddBlockEdge(s, 0, 2, 0, 0);
      if (st == kScOk) st = scAddBlockEdge(s, 2, 1, 0, 0);
      if (st != kScOk) return st;
    }
  } else if (!built && gChecked) {
    gChecked->noBlocks = true;
  }
  return scAllocatePredicateRegisters(s);
}

uint64_t gForcedCheckOptions = 0;
uint32_t prepareWithForcedOptions(ScHost* host, ScCompileState* s) {
  const uint32_t status = kScDefaultCompileSteps.prepareCompile(host, s);
  s->options |= gForcedCheckOptions;
  return status;
}

}  // namespace

CheckedCompile CompileChecked(const std::vector<uint32_t>& tokens, const CheckOptions& options) {
  CheckedCompile r;
  r.noBlocks = false;
  gChecked = &r;
  ForgetDroppedMoves();
  gInspect = options.inspect;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.writeProgramCode = writeAndCheck;
  steps.finalFixups = noteMovesThenFixups;
  if (options.stopGapBlocks) steps.allocatePredicateRegisters = blocksThenPredicates;
  gForcedCheckOptions = options.forcedOptions;
  if (options.forcedOptions) steps.prepareCompile = prepareWithForcedOptions;
  scSetCompileStepsForTest(&steps);
  {
    ScTestCompile c(tokens.empty() ? 0 : tokens[0]);
    *c.state = ScCompileState{};
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.host.optionWord = options.optionWord;
    auto shader = std::make_unique<ScCompiledShader>();
    r.status = c.compileTokens(tokens, shader.get());
    if (r.status < 0 && r.listing.empty()) r.listing = listing::ilListing(c.state.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gChecked = nullptr;
  gInspect = nullptr;
  ForgetDroppedMoves();
  return r;
}

std::string ListWords(const std::vector<uint64_t>& words, uint32_t versionWord) {
  std::string out;
  char line[listing::kLineSize];
  for (uint32_t i = 0; i < words.size(); ++i) {
    scListHwWord(nullptr, &words[i], line, sizeof line, i, versionWord);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace qmtest
