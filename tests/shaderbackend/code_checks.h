// Checks of compiled code, run inside a compile right after its words are
// written (the nodes still hold their final operands and addresses):
// - CheckDecode: every word decodes to a known row and agrees with the node
//   it came from (operation, general registers and banks, predicate, repeat
//   count, branch offsets landing on the target's word);
// - CheckAllocation: from the hardware registers' side, a backward liveness
//   of (hardware component, program value) pairs over the program's blocks
//   finds writes into components that hold another live value; a forward
//   pass finds reads of components not written on every path, ITML of slots
//   not stored on every path, and names each slot's content (an ITMS stores
//   the name its component holds, an ITML loads it, so a reload of the wrong
//   slot clobbers its reader's value); writes under the lane predicate 6144
//   count as unconditional; fixed inputs and outputs must sit at their
//   signature locations and predicates avoid registers 0 and 7 (7 is 6144's).
//   Calls are followed: each call site gets its own copy of its callees'
//   blocks, entered from the call and returning to the block after it, so a
//   callee's write into a caller's live value and a callee's read of a
//   component its callers did not write are found. A write clobbers only a
//   live value that some path may have left there, and a value the program
//   itself reads before some path writes it is not held to a component.
// - CheckWaits: samples write their results some time after they issue; an
//   issue group is held back for one pending sample only, so a group that
//   reads or overwrites the pending results of two samples reads one of them
//   before its wait (the wait moves are missing), and a sample still pending
//   on some path to the end of the main program was never waited for.
//   Samples complete in issue order.
// The final fix-ups drop moves whose source and destination share a
// component (coalesced copies); CompileChecked notes them before the fix-ups
// and CheckAllocation, run inside it, checks each as a self-move where it
// stood, so the copy's destination names the content its source left.
// CompileChecked compiles tokens with the checks run inside the compile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shaderbackend/ir/records.h"

namespace qmtest {

std::vector<std::string> CheckDecode(ScCompileState* state);
std::vector<std::string> CheckAllocation(ScCompileState* state);
std::vector<std::string> CheckWaits(ScCompileState* state);

inline constexpr uint64_t kScheduledOptions = 1ull << 40 | 1ull << 49;

struct CheckOptions {
  // While the compile builds no blocks: a one-phase program without
  // branches gets one block between entry and exit before the allocation;
  // any other is marked noBlocks (its allocation ran without blocks).
  bool stopGapBlocks = true;
  // Runs inside the compile after the checks, with the dropped moves known
  // to CheckAllocation.
  std::function<void(ScCompileState*)> inspect;
  // The host's pass option word: by default the compile is scheduled
  // (option bits 40 and 49); bit 33 makes a whole dot product one FMAC.
  uint64_t optionWord = kScheduledOptions;
  // Bits set in the compile's option word once the preparation has masked
  // the host's word: passes the preparation leaves off run too.
  uint64_t forcedOptions = 0;
};

struct CheckedCompile {
  int32_t status = -1;
  bool checked = false;  // the checks ran (the code was written)
  bool noBlocks = false;  // the program was allocated without blocks
  std::vector<std::string> faults;
  std::vector<uint64_t> words;
  uint32_t itms = 0, itml = 0;  // spill stores and loads in the code
  uint32_t versionWord = 0;
  std::string listing;  // IL, node and word listings, taken inside the compile
};

CheckedCompile CompileChecked(const std::vector<uint32_t>& tokens, const CheckOptions& options = {});

// For a compile that runs the checks through steps of its own: the final
// fix-ups step with the moves they drop noted first, so that CheckAllocation
// and CheckWaits later in the same compile put them back (without the notes
// a copy coalesced back into the component of the value it replaces reads as
// a clobber of that value). ForgetDroppedMoves ends the notes after the
// compile. CompileChecked does both itself.
void FinalFixupsNotingDroppedMoves(ScCompileState* state);
void ForgetDroppedMoves();

// One line per word, as the word lister prints it.
std::string ListWords(const std::vector<uint64_t>& words, uint32_t versionWord);

}  // namespace qmtest
