/*
 * Runs a vs_1_1 or vs_2_0 token program on the CPU for one set of inputs and leaves its outputs in
 * the caller's Vs2Io. runVs2 decodes the tokens into units, and a Machine then works on them in
 * two passes: prepare() applies the constant definitions and pairs up the flow control, and run()
 * steps through the units using the jumps and labels found there, so prepare() has to succeed
 * first. Flow control is handled in run() itself; the other instructions go through arithmetic(),
 * which fetches operands with read() and stores results with write() or writeAddress(). A failure
 * at any stage returns false and ends the run.
 */
#include "vs2_interpreter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "sm3_decode.h"

namespace qmtest {
namespace {

// Loop counts come from integer constants and may be huge, so nested loops could otherwise run
// practically without end.
constexpr uint64_t kStepLimit = 1000000;
constexpr size_t kLoopDepth = 4;  // loop/rep nesting of vs_2_x
constexpr size_t kCallDepth = 4;  // call nesting of vs_2_x
constexpr uint32_t kTemps = 32;
// Marks a label that is not defined or a unit that has no jump target.
constexpr size_t kNone = ~size_t(0);
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Vec {
  float v[4] = {};
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};

Vec splat(float f) { return {{f, f, f, f}}; }

float dot3(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const Vec& a, const Vec& b) { return dot3(a, b) + a[3] * b[3]; }

// The scalar operations read the w lane of their swizzled source: with the
// replicate swizzle they require that is the chosen component, and without
// one it is w, as Direct3D's vertex programs have it.
float scalar(const Vec& a) { return a[3]; }

// The bits of a float with its lowest mantissa byte cleared: the reduced
// precision of expp's and logp's z result.
float reduced(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // For example 0x40490FDB, the float nearest pi, becomes 0x40490F00, about 3.14154.
  bits &= 0xFFFFFF00u;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// One running loop or rep. The counter is 64 bits wide so that stepping by a large 32-bit step
// cannot overflow it.
struct LoopFrame {
  size_t begin, end;  // the loop/rep unit and its endloop/endrep
  int32_t remaining;
  int64_t counter, step;
  bool isLoop;  // loop (sets aL) or rep
};

// Where ret continues, and how many loops were running at the call. Loops above that depth belong
// to the subroutine, those below it to its callers.
struct CallFrame {
  size_t returnTo;
  size_t loopDepth;
};

// The state of one run: private copies of the constants, the temporaries, a0, and the stacks of
// loops and calls. The version, the units and the Vs2Io are only referred to, so they must outlive
// the machine.
class Machine {
 public:
  Machine(const Sm3Version& version, const std::vector<Sm3Unit>& units, Vs2Io* io,
          std::string* error)
      : version_(version), units_(units), io_(io), error_(error), jump_(units.size(), kNone) {
    // Copied because def, defi and defb overwrite single registers, which must not change the
    // caller's constants.
    std::memcpy(c_, io->constants, sizeof c_);
    std::memcpy(i_, io->integers, sizeof i_);
    b_ = io->booleans;
  }

  bool prepare();
  bool run();

 private:
  // The implicit this counts as argument 1, so the format string is number 3.
  bool fail(const Sm3Unit* u, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool sources(const Sm3Unit& u, size_t lo, size_t hi = 0);
  bool read(const Sm3Unit& u, size_t index, Vec* out, uint32_t offset = 0);
  bool readBool(const Sm3Unit& u, const Sm3Source& s, bool* out);
  bool readInt(const Sm3Unit& u, const Sm3Source& s, const int32_t** out);
  bool compare(const Sm3Unit& u, bool* out);
  bool write(const Sm3Unit& u, const Vec& value, uint32_t produced = 0xF);
  bool writeAddress(const Sm3Unit& u, const Vec& value, bool nearest);
  bool loopCounter(const Sm3Unit& u, int64_t* out);
  bool arithmetic(const Sm3Unit& u);
  bool matrix(const Sm3Unit& u, int rows, bool four);

  const Sm3Version& version_;
  const std::vector<Sm3Unit>& units_;
  Vs2Io* io_;
  std::string* error_;
  std::vector<size_t> jump_;  // loop/rep -> end, end -> loop/rep, if -> else or endif, else -> endif
  std::vector<size_t> labels_ = std::vector<size_t>(2048, kNone);
  std::vector<LoopFrame> loops_;
  std::vector<CallFrame> calls_;
  float c_[256][4];
  int32_t i_[16][4];
  uint32_t b_;
  float r_[kTemps][4] = {};
  int32_t a0_[4] = {};
  uint32_t declared_ = 0;
};

// Always returns false, so a caller can report and leave in one statement. A null u gives a
// message without a position, a null error_ drops the message, and text beyond 255 characters is
// cut off.
bool Machine::fail(const Sm3Unit* u, const char* fmt, ...) {
  if (!error_) return false;
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  *error_ = u ? "word " + std::to_string(u->offset) + ": " + buf : std::string(buf);
  return false;
}

const char* opName(uint32_t opcode) {
  const Sm3OpInfo* info = sm3OpInfo(opcode);
  return info && info->name ? info->name : "unnamed opcode";
}

// Applies the definitions, records the declared inputs and labels, and pairs
// every flow-control opening with its closing.
bool Machine::prepare() {
  struct Open {
    size_t index;
    uint32_t opcode;
  };
  std::vector<Open> open;
  // Counted apart from the stack because a break usually sits inside an if, whose entry then hides
  // the enclosing loop at the top.
  int loopsOpen = 0;
  for (size_t k = 0; k < units_.size(); ++k) {
    const Sm3Unit& u = units_[k];
    if (u.kind != Sm3UnitKind::Instruction) continue;
    const Sm3Dest& d = u.dest;
    switch (u.opcode) {
      case kSm3OpDef:
        if (d.type != kSm3RegConst || d.number >= 256) return fail(&u, "def of a register that is not c0-c255");
        // Definitions take effect here, before anything runs, so they win over the values passed
        // in wherever they stand in the program. run() then skips them.
        std::memcpy(c_[d.number], u.literals, sizeof c_[0]);
        break;
      case kSm3OpDefi:
        if (d.type != kSm3RegConstInt || d.number >= 16) return fail(&u, "defi of a register that is not i0-i15");
        std::memcpy(i_[d.number], u.literals, sizeof i_[0]);
        break;
      case kSm3OpDefb:
        if (d.type != kSm3RegConstBool || d.number >= 16) return fail(&u, "defb of a register that is not b0-b15");
        // Clears the register's bit before setting it, so that defb b3, false also overrides a
        // true passed in.
        b_ = (b_ & ~(1u << d.number)) | (u.literals[0] ? 1u << d.number : 0);
        break;
      case kSm3OpDcl:
        if (d.type != kSm3RegInput || d.number >= 16) return fail(&u, "dcl of a register that is not v0-v15");
        declared_ |= 1u << d.number;
        break;
      case 0x1e:  // label
        if (u.sources.size() != 1 || u.sources[0].type != kSm3RegLabel)
          return fail(&u, "label without a label register");
        // Keeps a subroutine from starting in the middle of a block, where its closing instruction
        // would pair with an opening that the call never ran.
        if (!open.empty()) return fail(&u, "label inside an open loop, rep or if");
        if (labels_[u.sources[0].number] != kNone) return fail(&u, "label l%u defined twice", u.sources[0].number);
        labels_[u.sources[0].number] = k;
        break;
      case kSm3OpLoop:
      case 0x26:  // rep
        open.push_back({k, u.opcode});
        ++loopsOpen;
        break;
      case 0x28:  // if
      case kSm3OpIfc:
        open.push_back({k, u.opcode});
        break;
      case 0x1d:  // endloop
      case 0x27:  // endrep
        if (open.empty() || open.back().opcode != (u.opcode == 0x1d ? kSm3OpLoop : 0x26u))
          return fail(&u, "%s without its opening", opName(u.opcode));
        jump_[open.back().index] = k;
        jump_[k] = open.back().index;
        open.pop_back();
        --loopsOpen;
        break;
      case 0x2a:  // else
        if (open.empty() || (open.back().opcode != 0x28 && open.back().opcode != kSm3OpIfc))
          return fail(&u, "else without if");
        jump_[open.back().index] = k;
        // The else takes the place of its if on the stack, so the endif pairs with the else and a
        // second else is refused. With if, else and endif at units 5, 8 and 11, jump_[5] is 8 and
        // jump_[8] is 11: a false condition continues at 9, and a finished true branch at 12.
        open.back() = {k, u.opcode};
        break;
      case 0x2b:  // endif
        if (open.empty() || (open.back().opcode != 0x28 && open.back().opcode != kSm3OpIfc &&
                             open.back().opcode != 0x2a))
          return fail(&u, "endif without if");
        jump_[open.back().index] = k;
        open.pop_back();
        break;
      case 0x2c:  // break
      case kSm3OpBreakc:
        if (loopsOpen == 0) return fail(&u, "break outside a loop or rep");
        break;
      default: break;
    }
  }
  if (!open.empty()) return fail(&units_[open.back().index], "%s is never closed", opName(open.back().opcode));
  return true;
}

bool Machine::sources(const Sm3Unit& u, size_t lo, size_t hi) {
  // Without hi the count must be exactly lo.
  if (hi == 0) hi = lo;
  const size_t n = u.sources.size();
  if (n >= lo && n <= hi) return true;
  return fail(&u, "%s with %zu sources", opName(u.opcode), n);
}

// Searches from the innermost loop outward and passes over reps, which have no aL. The search does
// not stop at a call, so a subroutine sees the aL of the loop it was called from.
bool Machine::loopCounter(const Sm3Unit& u, int64_t* out) {
  for (size_t k = loops_.size(); k-- > 0;)
    if (loops_[k].isLoop) {
      *out = loops_[k].counter;
      return true;
    }
  return fail(&u, "aL used outside a loop");
}

// Source `index` of u as a float vector; `offset` selects a following
// register (the rows of the matrix instructions).
bool Machine::read(const Sm3Unit& u, size_t index, Vec* out, uint32_t offset) {
  const Sm3Source& s = u.sources[index];
  const uint32_t n = s.number + offset;
  const float* base = nullptr;
  static const float kZero[4] = {};
  if (s.relative && s.type != kSm3RegConst) return fail(&u, "relative addressing of register type %u", s.type);
  switch (s.type) {
    case kSm3RegTemp:
      if (n >= kTemps) return fail(&u, "r%u is not a temporary", n);
      base = r_[n];
      break;
    case kSm3RegInput:
      // The range test comes first, since shifting by 32 or more is undefined.
      if (n >= 16 || !(declared_ & (1u << n))) return fail(&u, "v%u is read but no dcl declares it", n);
      base = io_->inputs[n];
      break;
    case kSm3RegConst: {
      // Signed and 64 bits wide, so a negative or very large address ends up outside 0-255 instead
      // of wrapping around. With a0.x = 3, c[a0.x + 2] reads c5.
      int64_t at = n;
      if (s.relative) {
        int64_t addr = 0;
        if (s.rel.type == kSm3RegLoop) {
          if (!loopCounter(u, &addr)) return false;
        } else if (s.rel.type == kSm3RegAddr && s.rel.number == 0) {
          addr = a0_[s.rel.component];
        } else {
          return fail(&u, "relative addressing by register type %u", s.rel.type);
        }
        at += addr;
      } else if (n >= 256) {
        return fail(&u, "c%u is not a constant", n);
      }
      base = at >= 0 && at < 256 ? c_[at] : kZero;  // out-of-range relative reads give 0
      break;
    }
    default: return fail(&u, "register type %u read as a float source", s.type);
  }
  // The swizzle comes before the modifier, which therefore acts on the selected components.
  for (int k = 0; k < 4; ++k) (*out)[k] = base[s.selector(k)];
  switch (s.modifier) {
    case 0: break;
    case 1:
      for (float& f : out->v) f = -f;
      break;
    case 11:
      for (float& f : out->v) f = std::fabs(f);
      break;
    case 12:
      for (float& f : out->v) f = -std::fabs(f);
      break;
    default: return fail(&u, "source modifier %u in a vertex program", s.modifier);
  }
  return true;
}

bool Machine::readBool(const Sm3Unit& u, const Sm3Source& s, bool* out) {
  if (s.type != kSm3RegConstBool || s.number >= 16 || s.relative)
    return fail(&u, "%s needs a boolean constant b0-b15", opName(u.opcode));
  // Modifier 13 inverts the value: with only bit 2 of b_ set, b2 reads true plainly and false with
  // the modifier.
  if (s.modifier != 0 && s.modifier != 13) return fail(&u, "source modifier %u on a boolean", s.modifier);
  *out = ((b_ >> s.number) & 1) != (s.modifier == 13);
  return true;
}

bool Machine::readInt(const Sm3Unit& u, const Sm3Source& s, const int32_t** out) {
  if (s.type != kSm3RegConstInt || s.number >= 16 || s.relative)
    return fail(&u, "%s needs an integer constant i0-i15", opName(u.opcode));
  *out = i_[s.number];
  return true;
}

// The comparison of if_comp and break_comp on the sources' scalar lanes.
bool Machine::compare(const Sm3Unit& u, bool* out) {
  Vec a, b;
  if (!sources(u, 2) || !read(u, 0, &a) || !read(u, 1, &b)) return false;
  const float x = scalar(a), y = scalar(b);
  // A NaN on either side makes each of these false except !=, which is true.
  switch (u.control) {
    case 1: *out = x > y; return true;
    case 2: *out = x == y; return true;
    case 3: *out = x >= y; return true;
    case 4: *out = x < y; return true;
    case 5: *out = x != y; return true;
    case 6: *out = x <= y; return true;
    default: return fail(&u, "comparison %u", u.control);
  }
}

// Stores the lanes that are both in the destination mask and in `produced`, the lanes the
// instruction defines; the rest keep their old contents. So m3x2 into a full xyzw mask changes x
// and y only.
bool Machine::write(const Sm3Unit& u, const Vec& value, uint32_t produced) {
  const Sm3Dest& d = u.dest;
  if (d.relative) return fail(&u, "relative destination in a vs_2_0 program");
  if (d.shift) return fail(&u, "result shift in a vertex program");
  float(*file)[4] = nullptr;
  uint32_t* written = nullptr;
  uint32_t limit = 0;
  switch (d.type) {
    case kSm3RegTemp: file = r_, limit = kTemps; break;
    case kSm3RegRast: file = io_->rast, limit = 16, written = &io_->rastWritten; break;
    case kSm3RegAttr: file = io_->attr, limit = 4, written = &io_->attrWritten; break;
    case kSm3RegTexOut: file = io_->tex, limit = 8, written = &io_->texWritten; break;
    case kSm3RegGenericOut: file = io_->generic, limit = 16, written = &io_->genericWritten; break;
    case kSm3RegAddr: return fail(&u, "a0 written by %s; only mova writes it", opName(u.opcode));
    default: return fail(&u, "register type %u written", d.type);
  }
  if (d.number >= limit) return fail(&u, "register %u of type %u written", d.number, d.type);
  float* target = file[d.number];
  const uint32_t mask = d.mask & produced;
  for (int k = 0; k < 4; ++k) {
    if (!(mask & (1u << k))) continue;
    float f = value[k];
    if (d.modifier & 1) f = f > 0 ? (f < 1 ? f : 1) : 0;  // NaN saturates to 0
    target[k] = f;
  }
  // Output registers are marked per register, not per component: one stored lane sets the bit.
  // Temporaries have no such mask, so `written` is null for them.
  if (written && mask) *written |= 1u << d.number;
  return true;
}

// mova rounds to the nearest integer (halves upward), arl and the vs_1_1
// mov to a0 round down.
bool Machine::writeAddress(const Sm3Unit& u, const Vec& value, bool nearest) {
  if (u.dest.type != kSm3RegAddr || u.dest.number != 0 || u.dest.relative)
    return fail(&u, "%s writes a register other than a0", opName(u.opcode));
  for (int k = 0; k < 4; ++k) {
    if (!(u.dest.mask & (1u << k))) continue;
    // Clamped so that any float converts; NaN gives 0. Such addresses read 0.
    const float x = std::floor(nearest ? value[k] + 0.5f : value[k]);
    a0_[k] = x >= 0x1p30f ? 1 << 30 : x <= -0x1p30f ? -(1 << 30) : x == x ? int32_t(x) : 0;
  }
  return true;
}

// Multiplies the first source by `rows` consecutive registers starting at the second: m4x4 with c4
// reads c4 to c7. The results are collected in res and written at the end, so the destination may
// also be a source.
bool Machine::matrix(const Sm3Unit& u, int rows, bool four) {
  Vec s, row, res;
  if (!sources(u, 2) || !read(u, 0, &s)) return false;
  for (int k = 0; k < rows; ++k) {
    if (!read(u, 1, &row, uint32_t(k))) return false;
    res[k] = four ? dot4(s, row) : dot3(s, row);
  }
  return write(u, res, (1u << rows) - 1);
}

// Runs one instruction that does not change the flow. Operands are copied into s before anything
// is stored, so a destination that is also a source is harmless. Cases that leave the switch with
// break share the full write at the end; those that define fewer lanes, or write a0, return on
// their own.
bool Machine::arithmetic(const Sm3Unit& u) {
  const Sm3OpInfo* info = sm3OpInfo(u.opcode);
  Vec s[3], res;
  auto operands = [&](size_t n) {
    if (!sources(u, n)) return false;
    for (size_t k = 0; k < n; ++k)
      if (!read(u, k, &s[k])) return false;
    return true;
  };
  auto each = [&](auto f) {
    for (int k = 0; k < 4; ++k) res[k] = f(k);
  };
  switch (u.opcode) {
    case 0x01:  // mov
      if (!operands(1)) return false;
      // From version 2 on, a mov to a0 falls through to write(), which rejects it.
      if (u.dest.type == kSm3RegAddr && version_.major < 2) return writeAddress(u, s[0], false);
      res = s[0];
      break;
    case 0x02: if (!operands(2)) return false; each([&](int k) { return s[0][k] + s[1][k]; }); break;
    case 0x03: if (!operands(2)) return false; each([&](int k) { return s[0][k] - s[1][k]; }); break;
    case 0x04: if (!operands(3)) return false; each([&](int k) { return s[0][k] * s[1][k] + s[2][k]; }); break;
    case 0x05: if (!operands(2)) return false; each([&](int k) { return s[0][k] * s[1][k]; }); break;
    case 0x06: {  // rcp
      if (!operands(1)) return false;
      const float x = scalar(s[0]);
      // Both zeros give +infinity, whereas a plain 1 / -0.0 would give -infinity.
      res = splat(x == 0 ? kInf : 1 / x);
      break;
    }
    case 0x07: {  // rsq
      if (!operands(1)) return false;
      // The sign is dropped first, so -4 gives 0.5 rather than NaN.
      const float x = std::fabs(scalar(s[0]));
      res = splat(x == 0 ? kInf : 1 / std::sqrt(x));
      break;
    }
    case 0x08: if (!operands(2)) return false; res = splat(dot3(s[0], s[1])); break;
    case 0x09: if (!operands(2)) return false; res = splat(dot4(s[0], s[1])); break;
    // min and max return the second source's lane when the comparison fails, which is also what
    // happens when either lane is NaN.
    case 0x0a: if (!operands(2)) return false; each([&](int k) { return s[0][k] < s[1][k] ? s[0][k] : s[1][k]; }); break;
    case 0x0b: if (!operands(2)) return false; each([&](int k) { return s[0][k] >= s[1][k] ? s[0][k] : s[1][k]; }); break;
    case 0x0c: if (!operands(2)) return false; each([&](int k) { return s[0][k] < s[1][k] ? 1.0f : 0.0f; }); break;
    case 0x0d: if (!operands(2)) return false; each([&](int k) { return s[0][k] >= s[1][k] ? 1.0f : 0.0f; }); break;
    case 0x0e: if (!operands(1)) return false; res = splat(std::exp2(scalar(s[0]))); break;
    case 0x0f: {  // log
      if (!operands(1)) return false;
      const float x = std::fabs(scalar(s[0]));
      res = splat(x == 0 ? -kInf : std::log2(x));
      break;
    }
    case 0x10: {  // lit: (1, N.L, N.H^power, 1) with the power clamped to +-127.9961
      if (!operands(1)) return false;
      res = {{1, 0, 0, 1}};
      if (s[0][0] > 0) {
        res[1] = s[0][0];
        if (s[0][1] > 0) {
          const float power = std::fmax(-127.9961f, std::fmin(127.9961f, s[0][3]));
          res[2] = std::pow(s[0][1], power);
        }
      }
      break;
    }
    case 0x11:  // dst
      if (!operands(2)) return false;
      // With the usual sources (-, d*d, d*d, -) and (-, 1/d, -, 1/d) this gives (1, d, d*d, 1/d);
      // for d = 2 that is (1, 2, 4, 0.5).
      res = {{1, s[0][1] * s[1][1], s[0][2], s[1][3]}};
      break;
    // Blends from the third source to the second: 0.25, 8 and 4 give 0.25 * (8 - 4) + 4 = 5.
    case 0x12: if (!operands(3)) return false; each([&](int k) { return s[0][k] * (s[1][k] - s[2][k]) + s[2][k]; }); break;
    // The floor makes the fraction positive for negative input too: -1.25 gives 0.75.
    case 0x13: if (!operands(1)) return false; each([&](int k) { return s[0][k] - std::floor(s[0][k]); }); break;
    // In order m4x4, m4x3, m3x4, m3x3 and m3x2: the first digit picks dot4 or dot3, the second the
    // number of rows.
    case 0x14: return matrix(u, 4, true);
    case 0x15: return matrix(u, 3, true);
    case 0x16: return matrix(u, 4, false);
    case 0x17: return matrix(u, 3, false);
    case 0x18: return matrix(u, 2, false);
    case 0x20:  // pow of |src0|
      if (!operands(2)) return false;
      res = splat(std::pow(std::fabs(scalar(s[0])), scalar(s[1])));
      break;
    case 0x21:  // crs writes x, y and z only
      if (!operands(2)) return false;
      res = {{s[0][1] * s[1][2] - s[0][2] * s[1][1], s[0][2] * s[1][0] - s[0][0] * s[1][2],
              s[0][0] * s[1][1] - s[0][1] * s[1][0], 0}};
      return write(u, res, 0x7);
    case 0x22:  // sgn: vs_2_0 names two scratch registers after the source
      if (!sources(u, 1, 3) || !read(u, 0, &s[0])) return false;
      // NaN fails both comparisons and gives 0.
      each([&](int k) { return s[0][k] > 0 ? 1.0f : s[0][k] < 0 ? -1.0f : 0.0f; });
      break;
    case 0x23: if (!operands(1)) return false; each([&](int k) { return std::fabs(s[0][k]); }); break;
    case 0x24: {  // nrm scales all four components by 1 / |xyz|
      if (!operands(1)) return false;
      const float len2 = dot3(s[0], s[0]);
      const float f = len2 == 0 ? kInf : 1 / std::sqrt(len2);
      // The length leaves out w, but w is scaled as well: (3, 0, 4, 10) has length 5 and becomes
      // (0.6, 0, 0.8, 2).
      each([&](int k) { return s[0][k] * f; });
      break;
    }
    case 0x25: {  // sincos writes x (cos) and y (sin); vs_2_0 adds two constant sources
      if (!sources(u, 1, 3) || !read(u, 0, &s[0])) return false;
      const float x = scalar(s[0]);
      res = {{std::cos(x), std::sin(x), 0, 0}};
      return write(u, res, 0x3);
    }
    case 0x2e:  // mova
      if (!operands(1)) return false;
      return writeAddress(u, s[0], true);
    case 0x4e: {  // expp: (2^floor(x), fraction, reduced 2^x, 1)
      if (!operands(1)) return false;
      const float x = scalar(s[0]), fl = std::floor(x);
      // For x = 2.5 this is (4, 0.5, about 5.657, 1).
      res = {{std::exp2(fl), x - fl, reduced(std::exp2(x)), 1}};
      break;
    }
    case 0x4f: {  // logp: (exponent, mantissa in [1, 2), reduced log2, 1) of |x|
      if (!operands(1)) return false;
      const float x = std::fabs(scalar(s[0]));
      if (x == 0) {
        res = {{-kInf, 1, -kInf, 1}};
      } else {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // Keeps the mantissa bits and puts in the exponent field of 1.0, which brings the value
        // into [1, 2). For x = 10 the exponent is 130 - 127 = 3 and the mantissa 10 / 8 = 1.25.
        const uint32_t mantissaBits = (bits & 0x7FFFFFu) | 0x3F800000u;
        float mantissa;
        std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
        res = {{float(int32_t(bits >> 23) - 127), mantissa, reduced(std::log2(x)), 1}};
      }
      break;
    }
    case 0x65:  // arl
      if (!operands(1)) return false;
      return writeAddress(u, s[0], false);
    // A dot4 in which the first source's w counts as 1.
    case 0x66: if (!operands(2)) return false; res = splat(dot3(s[0], s[1]) + s[1][3]); break;
    case 0x67: if (!operands(1)) return false; each([&](int k) { return std::floor(s[0][k]); }); break;
    case 0x69: if (!operands(1)) return false; res = splat(std::sin(scalar(s[0]))); break;
    case 0x6a: if (!operands(1)) return false; res = splat(std::cos(scalar(s[0]))); break;
    case 0x6d: {
      // The private lit of the spot factor: for (a, b, -, e), z is 0 when a
      // is negative and b^e otherwise. Only z is defined for it; x, y and w
      // are taken as lit's: 1, max(a, 0), 1.
      if (!operands(1)) return false;
      const float a = s[0][0], b = s[0][1], e = s[0][3];
      res = {{1, a > 0 ? a : 0, a < 0 ? 0 : std::pow(b, e), 1}};
      break;
    }
    case 0x74: if (!operands(2)) return false; each([&](int k) { return s[0][k] != s[1][k] ? 1.0f : 0.0f; }); break;
    case 0x75: if (!operands(2)) return false; each([&](int k) { return s[0][k] > s[1][k] ? 1.0f : 0.0f; }); break;
    default:
      if (info && info->name) return fail(&u, "%s is not an instruction of vs_2_0", info->name);
      return fail(&u, "opcode 0x%x is not an instruction of vs_2_0", u.opcode);
  }
  return write(u, res);
}

// Steps pc through the units until a ret outside any call or the end of the program, both of which
// count as success. Each case sets pc itself.
bool Machine::run() {
  uint64_t steps = 0;
  size_t pc = 0;
  for (;;) {
    if (pc >= units_.size()) {
      if (!calls_.empty()) return fail(nullptr, "a subroutine runs to the end of the program without ret");
      return true;
    }
    const Sm3Unit& u = units_[pc];
    if (u.kind != Sm3UnitKind::Instruction) {
      ++pc;
      continue;
    }
    if (++steps > kStepLimit) return fail(&u, "more than %llu instructions run", (unsigned long long)kStepLimit);
    if (u.predicated) return fail(&u, "predicated instruction in a vs_2_0 program");
    switch (u.opcode) {
      case 0x00:  // nop
      case kSm3OpDcl:
      case kSm3OpDef:
      case kSm3OpDefi:
      case kSm3OpDefb:
      case 0x2b:  // endif
        ++pc;
        break;
      case 0x1e:  // label
        return fail(&u, "the code runs into label l%u without ret", u.sources[0].number);
      case 0x1c:  // ret
        if (calls_.empty()) return true;
        // Drops the loops the subroutine left running, so a ret from inside a loop gives the
        // caller back its own loop stack.
        loops_.resize(calls_.back().loopDepth);
        pc = calls_.back().returnTo;
        calls_.pop_back();
        break;
      case 0x19:    // call
      case 0x1a: {  // callnz
        const bool nz = u.opcode == 0x1a;
        if (!sources(u, nz ? 2 : 1)) return false;
        const Sm3Source& l = u.sources[0];
        if (l.type != kSm3RegLabel || labels_[l.number] == kNone)
          return fail(&u, "call of a label the program does not define");
        bool taken = true;
        if (nz && !readBool(u, u.sources[1], &taken)) return false;
        if (!taken) {
          ++pc;
          break;
        }
        if (calls_.size() >= kCallDepth) return fail(&u, "calls nested deeper than %zu", kCallDepth);
        calls_.push_back({pc + 1, loops_.size()});
        // Starts after the label, because executing a label is an error: it means code ran into a
        // subroutine without being called.
        pc = labels_[l.number] + 1;
        break;
      }
      case kSm3OpLoop:
      case 0x26: {  // rep
        const bool isLoop = u.opcode == kSm3OpLoop;
        if (!sources(u, isLoop ? 2 : 1)) return false;
        if (isLoop && u.sources[0].type != kSm3RegLoop) return fail(&u, "loop without aL");
        const int32_t* n = nullptr;
        if (!readInt(u, u.sources[isLoop ? 1 : 0], &n)) return false;
        // A count of zero or less skips the body, and this comes before the depth test because no
        // frame is pushed.
        if (n[0] <= 0) {
          pc = jump_[pc] + 1;
          break;
        }
        if (loops_.size() >= kLoopDepth) return fail(&u, "loops nested deeper than %zu", kLoopDepth);
        // The integer constant holds the count, the first aL and the step: (3, 4, 2) runs the body
        // three times with aL = 4, 6 and 8. For a rep the counter is filled in too, but
        // loopCounter never returns it.
        loops_.push_back({pc, jump_[pc], n[0], n[1], n[2], isLoop});
        ++pc;
        break;
      }
      case 0x1d:    // endloop
      case 0x27: {  // endrep
        if (loops_.empty() || loops_.back().end != pc) return fail(&u, "%s reached outside its loop", opName(u.opcode));
        LoopFrame& f = loops_.back();
        // The frame was pushed with the full count, and the pass just finished is taken off here.
        // f must not be used after the pop.
        if (--f.remaining > 0) {
          f.counter += f.step;
          pc = f.begin + 1;
        } else {
          loops_.pop_back();
          ++pc;
        }
        break;
      }
      case 0x2c:  // break
      case kSm3OpBreakc: {
        bool taken = true;
        if (u.opcode == kSm3OpBreakc && !compare(u, &taken)) return false;
        if (!taken) {
          ++pc;
          break;
        }
        // Loops up to the call's depth belong to the caller, and a break in a subroutine may not
        // end them.
        if (loops_.empty() || (!calls_.empty() && loops_.size() <= calls_.back().loopDepth))
          return fail(&u, "break outside a running loop");
        // An if keeps no state while running, so jumping out of several at once needs no cleanup.
        pc = loops_.back().end + 1;
        loops_.pop_back();
        break;
      }
      case 0x28:  // if
      case kSm3OpIfc: {
        bool taken;
        if (u.opcode == 0x28) {
          if (!sources(u, 1) || !readBool(u, u.sources[0], &taken)) return false;
        } else if (!compare(u, &taken)) {
          return false;
        }
        // A false condition lands just past the else, in its branch, or past the endif if there is
        // no else.
        pc = taken ? pc + 1 : jump_[pc] + 1;
        break;
      }
      case 0x2a:  // else, reached from the end of the if branch
        pc = jump_[pc] + 1;
        break;
      default:
        if (!arithmetic(u)) return false;
        ++pc;
        break;
    }
  }
}

}  // namespace

// The outputs are cleared only once the program has been decoded and its version accepted, so an
// earlier failure leaves them untouched. After a failure while running they hold whatever was
// written up to that point.
bool runVs2(const uint32_t* tokens, size_t count, Vs2Io* io, std::string* error) {
  Sm3Version version;
  std::vector<Sm3Unit> units;
  if (!decodeSm3(tokens, count, &version, &units, error)) return false;
  if (version.pixel || version.major > 2) {
    if (error) *error = "not a vs_1_1 or vs_2_0 program";
    return false;
  }
  // Components the program never writes therefore read 0, and the written masks tell an untouched
  // register from one set to 0.
  std::memset(io->rast, 0, sizeof io->rast);
  std::memset(io->attr, 0, sizeof io->attr);
  std::memset(io->tex, 0, sizeof io->tex);
  std::memset(io->generic, 0, sizeof io->generic);
  io->rastWritten = io->attrWritten = io->texWritten = io->genericWritten = 0;
  Machine m(version, units, io, error);
  return m.prepare() && m.run();
}

}  // namespace qmtest
