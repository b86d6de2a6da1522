/*
 * Decodes a ps_1_4 or ps_2_0 token stream and executes it for a single pixel on the CPU, with
 * inputs, constants, the sampling callback and results all held in the caller's PsIo. A first pass
 * over the decoded units checks the program's structure and applies definitions and declarations;
 * a second executes the units in order. Operands pass through fetch and read, arithmetic results
 * wait as Pending values, and commit alone stores to registers and outputs, apart from the final
 * ps_1_4 colour. Any refusal returns false up the whole chain, with a message naming the word
 * offset when a unit is at fault.
 */
#include "ps_interpreter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "sm3_decode.h"

namespace qmtest {
namespace {

// Register numbers come straight from the token stream, so each is compared with its limit before
// it indexes an array or shifts a mask bit.
constexpr uint32_t kTemps = 32, kConstants = 32, kSamplers = 16, kGenerics = 16;
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr uint32_t kOpNop = 0x00, kOpMov = 0x01, kOpAdd = 0x02, kOpSub = 0x03, kOpMad = 0x04,
                   kOpMul = 0x05, kOpRcp = 0x06, kOpRsq = 0x07, kOpDp3 = 0x08, kOpDp4 = 0x09,
                   kOpMin = 0x0a, kOpMax = 0x0b, kOpExp = 0x0e, kOpLog = 0x0f, kOpLrp = 0x12,
                   kOpFrc = 0x13, kOpM4x4 = 0x14, kOpM4x3 = 0x15, kOpM3x4 = 0x16, kOpM3x3 = 0x17,
                   kOpM3x2 = 0x18, kOpPow = 0x20, kOpCrs = 0x21, kOpAbs = 0x23, kOpNrm = 0x24,
                   kOpSincos = 0x25, kOpTexcoord = 0x40, kOpTexkill = 0x41, kOpCnd = 0x50,
                   kOpCmp = 0x58, kOpDp2add = 0x5a;

// The instructions of each version; everything else is refused.
constexpr uint32_t kPs14Ops[] = {kOpNop, kOpMov, kOpAdd, kOpSub, kOpMad, kOpMul, kOpDp3,
                                 kOpDp4, kOpLrp, kOpCnd, kOpCmp, kSm3OpDef, kOpTexcoord,
                                 kOpTexkill, kSm3OpTex};
// kOpTexcoord is absent here, which is why run() can send that opcode to texture14 without looking
// at the version again.
constexpr uint32_t kPs20Ops[] = {kOpNop,  kOpMov,  kOpAdd,    kOpSub,     kOpMad,     kOpMul,
                                 kOpRcp,  kOpRsq,  kOpDp3,    kOpDp4,     kOpMin,     kOpMax,
                                 kOpExp,  kOpLog,  kOpLrp,    kOpFrc,     kOpM4x4,    kOpM4x3,
                                 kOpM3x4, kOpM3x3, kOpM3x2,   kSm3OpDcl,  kOpPow,     kOpCrs,
                                 kOpAbs,  kOpNrm,  kOpSincos, kOpTexkill, kSm3OpTex,  kOpCnd,
                                 kSm3OpDef, kOpCmp, kOpDp2add};

template <size_t N>
constexpr bool listed(const uint32_t (&ops)[N], uint32_t op) {
  for (uint32_t o : ops)
    if (o == op) return true;
  return false;
}

// Instructions that compute a value from float sources; only these pair.
bool arithmetic(uint32_t op) {
  // The excluded opcodes are the ones run() handles without evaluate(), so a co-issue pair
  // consists of two Pending results.
  return op != kOpNop && op != kSm3OpDcl && op != kSm3OpDef && op != kOpTexcoord &&
         op != kOpTexkill && op != kSm3OpTex;
}

struct Vec {
  float v[4] = {};
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};

Vec splat(float f) { return {{f, f, f, f}}; }

float dot3(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const Vec& a, const Vec& b) { return dot3(a, b) + a[3] * b[3]; }

float saturate(float f) { return f > 0 ? (f < 1 ? f : 1) : 0; }  // NaN gives 0

// A swizzle byte holds four two-bit selectors. The four accepted values repeat one selector: 0x55
// is 01 01 01 01, which picks y for all components.
bool replicate(uint32_t swizzle) {
  return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

const char* opName(uint32_t opcode) {
  const Sm3OpInfo* info = sm3OpInfo(opcode);
  return info && info->name ? info->name : "unnamed opcode";
}

// A computed result waiting to be written: an instruction's write is held
// until the instruction co-issued with it has read its sources.
struct Pending {
  const Sm3Unit* unit;
  Vec value;
  uint32_t produced;  // the components the instruction computes
};

// State of one program run. It refers to the caller's units and PsIo without owning them, so both
// must outlive it, and prepare() must succeed before run() is called, because run() relies on its
// checks and on the constants and declarations it records.
class Machine {
 public:
  Machine(const Sm3Version& version, const std::vector<Sm3Unit>& units, PsIo* io,
          std::string* error)
      : ps14_(version.major == 1), units_(units), io_(io), error_(error) {
    // Working on a copy lets def replace constants without changing the caller's array.
    std::memcpy(c_, io->constants, sizeof c_);
  }

  bool prepare();
  bool run();

 private:
  // The result is false in every case, so callers can report and leave in one return statement.
  // The format attribute counts the implicit this as argument 1, which makes fmt argument 3.
  bool fail(const Sm3Unit* u, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool sources(const Sm3Unit& u, size_t lo, size_t hi = 0);
  bool fetch(const Sm3Unit& u, const Sm3Source& s, bool coordinate, Vec* out);
  bool read(const Sm3Unit& u, size_t index, Vec* out);
  bool scalar(const Sm3Unit& u, size_t index, float* out);
  bool evaluate(const Sm3Unit& u, Pending* p);
  bool matrix(const Sm3Unit& u, int rows, bool four, Pending* p);
  bool commit(const Sm3Unit& u, const Vec& value, uint32_t produced);
  bool sample(const Sm3Unit& u, uint32_t sampler, const Vec& coord, uint32_t flags);
  bool texture14(const Sm3Unit& u);
  bool texld20(const Sm3Unit& u);
  bool texkill(const Sm3Unit& u);
  const char* versionName() const { return ps14_ ? "ps_1_4" : "ps_2_0"; }

  const bool ps14_;
  const std::vector<Sm3Unit>& units_;
  PsIo* io_;
  std::string* error_;
  float c_[kConstants][4];
  float r_[kTemps][4] = {};
  // Set by commit() when at least one component of r0 is stored; without it a ps_1_4 program
  // yields no colour.
  bool r0Written_ = false;
  uint32_t declared_ = 0;         // bit 0-1 v0-v1, bit 2 + n tn
  uint32_t genericDeclared_ = 0;  // bit n vGn
  // Zero means undeclared, which works because prepare() accepts only types 2 to 5.
  uint32_t samplerType_[kSamplers] = {};
};

bool Machine::fail(const Sm3Unit* u, const char* fmt, ...) {
  if (!error_) return false;
  // vsnprintf cuts a message at 255 characters and still terminates it.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  *error_ = u ? "word " + std::to_string(u->offset) + ": " + buf : std::string(buf);
  return false;
}

// Applies the definitions and declarations and checks what the program's
// structure must satisfy before it runs: the version's instruction set, the
// phase token and the co-issue pairs.
bool Machine::prepare() {
  bool phaseSeen = false;
  const Sm3Unit* prev = nullptr;  // the previous instruction of the same phase
  for (const Sm3Unit& u : units_) {
    if (u.kind == Sm3UnitKind::Comment) continue;
    if (u.kind == Sm3UnitKind::Phase) {
      if (!ps14_) return fail(&u, "phase in a ps_2_0 program");
      if (phaseSeen) return fail(&u, "a second phase");
      phaseSeen = true;
      // Forgetting the previous instruction stops a co-issue from pairing across the phase token.
      prev = nullptr;
      continue;
    }
    if (!(ps14_ ? listed(kPs14Ops, u.opcode) : listed(kPs20Ops, u.opcode)))
      return fail(&u, "%s is not an instruction of %s", opName(u.opcode), versionName());
    if (u.predicated) return fail(&u, "predicated instruction in a pixel program");
    if (u.coissue) {
      if (ps14_ == false) return fail(&u, "co-issue in a ps_2_0 program");
      if (!arithmetic(u.opcode)) return fail(&u, "co-issued %s", opName(u.opcode));
      if (!prev || !arithmetic(prev->opcode))
        return fail(&u, "a co-issued instruction must follow an arithmetic instruction");
      if (prev->coissue) return fail(&u, "more than two instructions co-issued");
      // Two writes to one register are fine while their masks are disjoint: 0x7 and 0x8 share no
      // bit and pass, 0x7 and 0x4 share z and are refused. This makes the order of the two held
      // writes irrelevant.
      if (prev->dest.type == u.dest.type && prev->dest.number == u.dest.number &&
          (prev->dest.mask & u.dest.mask))
        return fail(&u, "co-issued instructions write the same component of register %u",
                    u.dest.number);
    }
    // def, dcl and nop become the previous instruction too, so a co-issue directly after one of
    // them is refused by the arithmetic test.
    prev = &u;
    const Sm3Dest& d = u.dest;
    // Definitions take effect before anything executes, so a def holds for the whole program
    // wherever it stands, and it overrides the caller's constant. If a register is defined twice,
    // the later def wins.
    if (u.opcode == kSm3OpDef) {
      if (d.type != kSm3RegConst || d.number >= kConstants)
        return fail(&u, "def of a register that is not c0-c31");
      std::memcpy(c_[d.number], u.literals, sizeof c_[0]);
      // ps_1_x constants hold [-1, 1].
      if (ps14_)
        for (float& f : c_[d.number]) f = f < -1 ? -1 : f > 1 ? 1 : f;
    } else if (u.opcode == kSm3OpDcl) {
      // Colours and texture coordinates share one mask: v1 sets bit 1 and t3 sets bit 2 + 3 = 5.
      // fetch() tests the same positions, so both places must change together.
      if (d.type == kSm3RegInput && d.number < 2) {
        declared_ |= 1u << d.number;
      } else if (d.type == kSm3RegAddr && d.number < 8) {
        declared_ |= 1u << (2 + d.number);
      } else if (d.type == kSm3RegGenericIn && d.number < kGenerics) {
        genericDeclared_ |= 1u << d.number;
      } else if (d.type == kSm3RegSampler && d.number < kSamplers) {
        // The texture type sits in bits 27 to 30 of the declaration's usage word.
        const uint32_t type = (u.usage >> 27) & 0xF;
        if (type < 2 || type > 5) return fail(&u, "sampler declaration of texture type %u", type);
        samplerType_[d.number] = type;
      } else {
        return fail(&u, "dcl of register %u of type %u", d.number, d.type);
      }
    }
  }
  return true;
}

// Accepts lo to hi sources; leaving hi at 0 asks for exactly lo. It has to come before any access
// to u.sources[index], since read() and scalar() index the vector unchecked.
bool Machine::sources(const Sm3Unit& u, size_t lo, size_t hi) {
  if (hi == 0) hi = lo;
  const size_t n = u.sources.size();
  if (n >= lo && n <= hi) return true;
  return fail(&u, "%s with %zu sources", opName(u.opcode), n);
}

// The register a source names, swizzled, without its modifier. `coordinate`
// marks the coordinate operands of the texture instructions, the only ones
// that read t# in ps_1_4.
bool Machine::fetch(const Sm3Unit& u, const Sm3Source& s, bool coordinate, Vec* out) {
  const uint32_t n = s.number;
  const float* base = nullptr;
  if (s.relative) return fail(&u, "relative addressing in a pixel program");
  switch (s.type) {
    case kSm3RegTemp:
      if (n >= kTemps) return fail(&u, "r%u is not a temporary", n);
      base = r_[n];
      break;
    case kSm3RegInput:
      if (n >= 2) return fail(&u, "v%u is not a colour input", n);
      // ps_1_4 has no dcl in its instruction list, so the declaration test applies to ps_2_0
      // alone.
      if (!ps14_ && !(declared_ & (1u << n))) return fail(&u, "v%u is read but no dcl declares it", n);
      base = io_->inputs[n];
      break;
    case kSm3RegConst:
      if (n >= kConstants) return fail(&u, "c%u is not a constant", n);
      base = c_[n];
      break;
    case kSm3RegAddr:
      if (n >= 8) return fail(&u, "t%u is not a texture coordinate", n);
      // In ps_1_4 a mov from t0 is refused here, while texld or texcrd from t0 passes because
      // texture14 sets coordinate.
      if (ps14_ && !coordinate) return fail(&u, "t%u read by %s; ps_1_4 reads t# only in texture instructions", n, opName(u.opcode));
      if (!ps14_ && !(declared_ & (1u << (2 + n)))) return fail(&u, "t%u is read but no dcl declares it", n);
      // The inputs array holds the two colours first, so t3 is inputs[5].
      base = io_->inputs[2 + n];
      break;
    case kSm3RegGenericIn:
      if (ps14_ || n >= kGenerics || !(genericDeclared_ & (1u << n)))
        return fail(&u, "vG%u is read but no dcl declares it", n);
      base = io_->generic[n];
      break;
    default: return fail(&u, "register type %u read as a float source", s.type);
  }
  // selector(k) tells which register component lands in position k. All four are filled, whatever
  // the instruction later writes.
  for (int k = 0; k < 4; ++k) (*out)[k] = base[s.selector(k)];
  return true;
}

// Source `index` of u with its modifier applied.
bool Machine::read(const Sm3Unit& u, size_t index, Vec* out) {
  const Sm3Source& s = u.sources[index];
  if (!fetch(u, s, false, out)) return false;
  // Each accepted modifier becomes a function applied to the four components after swizzling.
  // Codes 9 and 10 divide by another component and are handled in texture14, so they are refused
  // here.
  float(*f)(float) = nullptr;
  switch (s.modifier) {
    case 0: return true;
    case 1: f = [](float x) { return -x; }; break;
    case 2: f = [](float x) { return x - 0.5f; }; break;
    case 3: f = [](float x) { return 0.5f - x; }; break;
    case 4: f = [](float x) { return 2 * (x - 0.5f); }; break;
    // Maps [0, 1] onto [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5.
    case 5: f = [](float x) { return -2 * (x - 0.5f); }; break;
    case 6: f = [](float x) { return 1 - x; }; break;
    case 7: f = [](float x) { return 2 * x; }; break;
    case 8: f = [](float x) { return -2 * x; }; break;
    case 11: f = [](float x) { return std::fabs(x); }; break;
    case 12: f = [](float x) { return -std::fabs(x); }; break;
    case 9:
    case 10: return fail(&u, "_dz or _dw on a source of %s", opName(u.opcode));
    default: return fail(&u, "source modifier %u in a pixel program", s.modifier);
  }
  for (float& x : out->v) x = f(x);
  return true;
}

// The scalar operand of rcp, rsq, exp, log, pow, sincos and dp2add: pixel
// programs name its component with a replicate swizzle.
bool Machine::scalar(const Sm3Unit& u, size_t index, float* out) {
  // The test looks at the raw swizzle, so the four components read below are equal and the first
  // stands for them all.
  if (!replicate(u.sources[index].swizzle))
    return fail(&u, "source %zu of %s needs a replicate swizzle", index, opName(u.opcode));
  Vec v;
  if (!read(u, index, &v)) return false;
  *out = v[0];
  return true;
}

// Multiplies a vector by a matrix whose rows lie in consecutive registers: m3x2 with its matrix at
// c4 takes dot products with c4 and c5. The vector goes through read() and may carry any modifier
// read() accepts; the matrix may only be negated.
bool Machine::matrix(const Sm3Unit& u, int rows, bool four, Pending* p) {
  Vec s, row;
  if (!sources(u, 2) || !read(u, 0, &s)) return false;
  const Sm3Source& m = u.sources[1];
  if (m.type != kSm3RegConst && m.type != kSm3RegTemp)
    return fail(&u, "%s reads its matrix from register type %u", opName(u.opcode), m.type);
  for (int k = 0; k < rows; ++k) {
    // Each row is a copy of the matrix operand with a raised number, so swizzle and register type
    // carry over. fetch() checks the range again per row: an m4x4 starting at c30 fails when it
    // reaches c32.
    Sm3Source rowSource = m;
    rowSource.number += uint32_t(k);
    if (!fetch(u, rowSource, false, &row)) return false;
    // fetch() ignores modifiers, so negation has to be applied here.
    if (m.modifier == 1)
      for (float& x : row.v) x = -x;
    else if (m.modifier != 0)
      return fail(&u, "source modifier %u on the matrix of %s", m.modifier, opName(u.opcode));
    p->value[k] = four ? dot4(s, row) : dot3(s, row);
  }
  // One bit per row: three rows give 0x7, so w keeps its old value even if the destination mask
  // names it.
  p->produced = (1u << rows) - 1;
  return true;
}

// Computes an arithmetic result into *p and stores nothing in the machine, which is what lets a
// co-issued partner still read the old registers. Components outside the destination mask are
// computed as well and dropped in commit().
bool Machine::evaluate(const Sm3Unit& u, Pending* p) {
  Vec s[3];
  Vec& res = p->value;
  p->unit = &u;
  p->produced = 0xF;
  // Checks the count first, so the loop never indexes past the decoded sources.
  auto operands = [&](size_t n) {
    if (!sources(u, n)) return false;
    for (size_t k = 0; k < n; ++k)
      if (!read(u, k, &s[k])) return false;
    return true;
  };
  auto each = [&](auto f) {
    for (int k = 0; k < 4; ++k) res[k] = f(k);
  };
  float x, y;
  switch (u.opcode) {
    case kOpMov: if (!operands(1)) return false; res = s[0]; return true;
    case kOpAdd: if (!operands(2)) return false; each([&](int k) { return s[0][k] + s[1][k]; }); return true;
    case kOpSub: if (!operands(2)) return false; each([&](int k) { return s[0][k] - s[1][k]; }); return true;
    case kOpMad: if (!operands(3)) return false; each([&](int k) { return s[0][k] * s[1][k] + s[2][k]; }); return true;
    case kOpMul: if (!operands(2)) return false; each([&](int k) { return s[0][k] * s[1][k]; }); return true;
    case kOpRcp:
      if (!sources(u, 1) || !scalar(u, 0, &x)) return false;
      // The comparison also matches -0, so both zeros give positive infinity, where a plain
      // division would give negative infinity for -0.
      res = splat(x == 0 ? kInf : 1 / x);
      return true;
    case kOpRsq:
      if (!sources(u, 1) || !scalar(u, 0, &x)) return false;
      // The sign is dropped first: -4 gives 0.5 instead of NaN.
      x = std::fabs(x);
      res = splat(x == 0 ? kInf : 1 / std::sqrt(x));
      return true;
    case kOpDp3: if (!operands(2)) return false; res = splat(dot3(s[0], s[1])); return true;
    case kOpDp4: if (!operands(2)) return false; res = splat(dot4(s[0], s[1])); return true;
    // A NaN in either operand makes the comparison false, so min and max both return the second
    // source then.
    case kOpMin: if (!operands(2)) return false; each([&](int k) { return s[0][k] < s[1][k] ? s[0][k] : s[1][k]; }); return true;
    case kOpMax: if (!operands(2)) return false; each([&](int k) { return s[0][k] >= s[1][k] ? s[0][k] : s[1][k]; }); return true;
    case kOpExp:
      if (!sources(u, 1) || !scalar(u, 0, &x)) return false;
      res = splat(std::exp2(x));
      return true;
    case kOpLog:
      if (!sources(u, 1) || !scalar(u, 0, &x)) return false;
      x = std::fabs(x);
      res = splat(x == 0 ? -kInf : std::log2(x));
      return true;
    // With sources 0.25, 8 and 4 this gives 0.25 * (8 - 4) + 4 = 5.
    case kOpLrp: if (!operands(3)) return false; each([&](int k) { return s[0][k] * (s[1][k] - s[2][k]) + s[2][k]; }); return true;
    // floor rounds down for negatives too, so -1.25 gives -1.25 + 2 = 0.75.
    case kOpFrc: if (!operands(1)) return false; each([&](int k) { return s[0][k] - std::floor(s[0][k]); }); return true;
    case kOpM4x4: return matrix(u, 4, true, p);
    case kOpM4x3: return matrix(u, 3, true, p);
    case kOpM3x4: return matrix(u, 4, false, p);
    case kOpM3x3: return matrix(u, 3, false, p);
    case kOpM3x2: return matrix(u, 2, false, p);
    case kOpPow:  // |x|^y
      if (!sources(u, 2) || !scalar(u, 0, &x) || !scalar(u, 1, &y)) return false;
      res = splat(std::pow(std::fabs(x), y));
      return true;
    case kOpCrs:
      if (!operands(2)) return false;
      res = {{s[0][1] * s[1][2] - s[0][2] * s[1][1], s[0][2] * s[1][0] - s[0][0] * s[1][2],
              s[0][0] * s[1][1] - s[0][1] * s[1][0], 0}};
      // The zero placed in w is never stored, because produced leaves that component out.
      p->produced = 0x7;
      return true;
    case kOpAbs: if (!operands(1)) return false; each([&](int k) { return std::fabs(s[0][k]); }); return true;
    case kOpNrm: {  // all four components scaled by 1 / |xyz|
      if (!operands(1)) return false;
      const float len2 = dot3(s[0], s[0]);
      // For a zero xyz the factor is infinite, and zero times infinity makes those components NaN.
      const float f = len2 == 0 ? kInf : 1 / std::sqrt(len2);
      each([&](int k) { return s[0][k] * f; });
      return true;
    }
    case kOpSincos:  // x = cos, y = sin; ps_2_0 names two constants after the angle
      // One to three sources are accepted, but only the angle is read; the others do not affect
      // the result.
      if (!sources(u, 1, 3) || !scalar(u, 0, &x)) return false;
      // The zeros in z and w are fillers that produced masks off.
      res = {{std::cos(x), std::sin(x), 0, 0}};
      p->produced = 0x3;
      return true;
    // cnd needs strictly more than 0.5, so exactly 0.5 selects the third source. cmp below
    // includes zero, so 0 and -0 select the second. NaN selects the third in both.
    case kOpCnd: if (!operands(3)) return false; each([&](int k) { return s[0][k] > 0.5f ? s[1][k] : s[2][k]; }); return true;
    case kOpCmp: if (!operands(3)) return false; each([&](int k) { return s[0][k] >= 0 ? s[1][k] : s[2][k]; }); return true;
    case kOpDp2add:
      if (!sources(u, 3) || !read(u, 0, &s[0]) || !read(u, 1, &s[1]) || !scalar(u, 2, &x)) return false;
      res = splat(s[0][0] * s[1][0] + s[0][1] * s[1][1] + x);
      return true;
    default: return fail(&u, "%s is not an arithmetic instruction", opName(u.opcode));
  }
}

// Writes through the destination's mask, shift and saturation.
bool Machine::commit(const Sm3Unit& u, const Vec& value, uint32_t produced) {
  const Sm3Dest& d = u.dest;
  if (d.relative) return fail(&u, "relative destination in a pixel program");
  float scale;
  // The shift is a signed four-bit power of two: 13 stands for 13 - 16 = -3, a factor of 1/8.
  switch (d.shift) {
    case 0: scale = 1; break;
    case 1: scale = 2; break;
    case 2: scale = 4; break;
    case 3: scale = 8; break;
    case 13: scale = 0.125f; break;
    case 14: scale = 0.25f; break;
    case 15: scale = 0.5f; break;
    default: return fail(&u, "result shift %u", d.shift);
  }
  auto finish = [&](float f) {
    // Scaling comes before clamping: 0.75 with shift 1 becomes 1.5 and saturates to 1, whereas the
    // other order would leave 1.5.
    f *= scale;
    return d.modifier & 1 ? saturate(f) : f;
  };
  // A component is stored only if the destination asks for it and the instruction computed it. An
  // m3x2 with mask 0xF writes 0xF & 0x3, so just x and y.
  const uint32_t mask = d.mask & produced;
  float* target = nullptr;
  switch (d.type) {
    case kSm3RegTemp:
      if (d.number >= kTemps) return fail(&u, "r%u written", d.number);
      target = r_[d.number];
      if (d.number == 0 && mask) r0Written_ = true;
      break;
    case kSm3RegColorOut:
      if (ps14_ || d.number >= 4) return fail(&u, "oC%u written in a %s program", d.number, versionName());
      target = io_->colors[d.number];
      if (mask) io_->colorWritten |= 1u << d.number;
      break;
    case kSm3RegDepthOut:
      if (ps14_ || d.number != 0) return fail(&u, "oDepth%u written in a %s program", d.number, versionName());
      if (!(mask & 1)) return fail(&u, "oDepth written without its x component");
      // Depth is a single value, so it bypasses the component loop but still gets shift and
      // saturation.
      io_->depth = finish(value[0]);
      io_->depthWritten = true;
      return true;
    default: return fail(&u, "register type %u written", d.type);
  }
  for (int k = 0; k < 4; ++k)
    if (mask & (1u << k)) target[k] = finish(value[k]);
  return true;
}

// Looks up a texel through the caller's callback and commits it at once, not through Pending. That
// is sound because texture instructions are never co-issued and run() has flushed earlier results
// before they start.
bool Machine::sample(const Sm3Unit& u, uint32_t sampler, const Vec& coord, uint32_t flags) {
  if (!io_->sample) return fail(&u, "%s without a sampling callback", opName(u.opcode));
  Vec texel;
  // texel starts at zero, so components the callback leaves alone read as 0.
  io_->sample(sampler, coord.v, flags, texel.v);
  return commit(u, texel, 0xF);
}

// ps_1_4 texld (sampler = destination number) and texcrd: the coordinate is
// t# or, for texld, an r# written earlier (a dependent read); _dz and _dw
// divide x and y by z or w, leaving 1 in z and w. texcrd writes 1 to w.
bool Machine::texture14(const Sm3Unit& u) {
  const bool texld = u.opcode == kSm3OpTex;
  if (!sources(u, 1)) return false;
  const Sm3Source& s = u.sources[0];
  if (u.dest.type != kSm3RegTemp) return fail(&u, "%s writes register type %u", opName(u.opcode), u.dest.type);
  if (s.type != kSm3RegAddr && !(texld && s.type == kSm3RegTemp))
    return fail(&u, "%s reads its coordinate from register type %u", opName(u.opcode), s.type);
  if (s.modifier != 0 && s.modifier != 9 && s.modifier != 10)
    return fail(&u, "source modifier %u on the coordinate of %s", s.modifier, opName(u.opcode));
  Vec c;
  // fetch() is used instead of read() because read() refuses modifiers 9 and 10.
  if (!fetch(u, s, true, &c)) return false;
  uint32_t flags = 0;
  if (s.modifier) {
    // The divisor is taken after swizzling and saved before c changes. With _dz, (2, 4, 8, 5)
    // becomes (0.25, 0.5, 1, 1). A zero divisor is not refused and gives infinities or NaN.
    const float divisor = c[s.modifier == 9 ? 2 : 3];
    c[0] /= divisor;
    c[1] /= divisor;
    c[2] = c[3] = 1;
    flags = kPsSampleProjected;
  }
  if (!texld) {
    c[3] = 1;
    return commit(u, c, 0xF);
  }
  // Temporaries run to r31 but samplers only to s15, so a destination valid for texcrd can be
  // refused for texld.
  if (u.dest.number >= kSamplers) return fail(&u, "texld r%u: no sampler %u", u.dest.number, u.dest.number);
  return sample(u, u.dest.number, c, flags);
}

// ps_2_0 texld, texldp (x, y and z divided by w, w 1) and texldb (w the bias).
bool Machine::texld20(const Sm3Unit& u) {
  if (!sources(u, 2)) return false;
  if (u.dest.type != kSm3RegTemp) return fail(&u, "texld writes register type %u", u.dest.type);
  const Sm3Source& s = u.sources[1];
  if (s.type != kSm3RegSampler || s.number >= kSamplers || s.relative)
    return fail(&u, "texld without a sampler s0-s15");
  if (!samplerType_[s.number]) return fail(&u, "s%u is sampled but no dcl declares it", s.number);
  if (u.control > 2) return fail(&u, "texld control %u", u.control);
  Vec c;
  if (!read(u, 0, &c)) return false;
  if (u.control == kPsSampleProjected) {
    // The loop leaves c[3] alone until all three divisions are done: (2, 4, 6, 2) becomes (1, 2,
    // 3, 1).
    for (int k = 0; k < 3; ++k) c[k] /= c[3];
    c[3] = 1;
  }
  // The control value fills the low flag bits and the declared texture type goes above them, so
  // the callback learns both from one word.
  return sample(u, s.number, c, u.control | samplerType_[s.number] << kPsSampleTypeShift);
}

// Discards the pixel when a tested component is negative: x, y and z in
// ps_1_4, the written components of the operand in ps_2_0.
bool Machine::texkill(const Sm3Unit& u) {
  // texkill names the register it tests in its destination, so a source is built from that for
  // fetch(). Passing coordinate as true lets ps_1_4 test t# as well.
  Sm3Source s;
  s.type = u.dest.type;
  s.number = u.dest.number;
  s.relative = u.dest.relative;
  if (s.type != kSm3RegTemp && s.type != kSm3RegAddr)
    return fail(&u, "texkill of register type %u", s.type);
  Vec v;
  if (!fetch(u, s, true, &v)) return false;
  const uint32_t mask = ps14_ ? 0x7 : u.dest.mask;
  // Zero, -0 and NaN are not below 0 and do not kill. The flag is only recorded: execution goes on
  // and later writes still reach the outputs.
  for (int k = 0; k < 4; ++k)
    if ((mask & (1u << k)) && v[k] < 0) io_->killed = true;
  return true;
}

// Executes the units in order. At most two results are pending at a time, since prepare() limits
// co-issue to pairs, and each Pending points into units_, which stays unchanged meanwhile.
bool Machine::run() {
  std::vector<Pending> pending;
  // Stores held results in program order; a failed commit ends the run.
  auto flush = [&] {
    for (const Pending& p : pending)
      if (!commit(*p.unit, p.value, p.produced)) return false;
    pending.clear();
    return true;
  };
  for (const Sm3Unit& u : units_) {
    if (u.kind == Sm3UnitKind::Comment) continue;
    // A co-issued instruction reads the registers as they were before the
    // instruction it pairs with, so that one's write waits for it.
    if (!(u.kind == Sm3UnitKind::Instruction && u.coissue) && !flush()) return false;
    // The phase token does no more than flush, so registers keep their values across it.
    if (u.kind == Sm3UnitKind::Phase) continue;
    switch (u.opcode) {
      case kOpNop:
      case kSm3OpDcl:
      case kSm3OpDef: break;
      case kOpTexcoord:
        if (!texture14(u)) return false;
        break;
      case kSm3OpTex:
        if (!(ps14_ ? texture14(u) : texld20(u))) return false;
        break;
      case kOpTexkill:
        if (!texkill(u)) return false;
        break;
      default: {
        Pending p;
        if (!evaluate(u, &p)) return false;
        pending.push_back(p);
        break;
      }
    }
  }
  // The last arithmetic result has no following instruction to flush it, and r0 must be final
  // before it is copied below.
  if (!flush()) return false;
  // commit() refuses colour outputs in ps_1_4, so r0 is the result, clamped to [0, 1]. Components
  // never written are 0 from the register file's initial state.
  if (ps14_ && r0Written_) {
    for (int k = 0; k < 4; ++k) io_->colors[0][k] = saturate(r_[0][k]);
    io_->colorWritten = 1;
  }
  return true;
}

}  // namespace

// Returns false with a message in *error, if error is given, when decoding, the version test,
// prepare() or run() refuses the program.
bool runPs(const uint32_t* tokens, size_t count, PsIo* io, std::string* error) {
  Sm3Version version;
  std::vector<Sm3Unit> units;
  if (!decodeSm3(tokens, count, &version, &units, error)) return false;
  if (!version.pixel || !((version.major == 1 && version.minor == 4) ||
                          (version.major == 2 && version.minor == 0))) {
    if (error) *error = "not a ps_1_4 or ps_2_0 program";
    return false;
  }
  // Results are cleared only after decoding and the version test, so a program refused earlier
  // leaves the caller's old results in place. Inputs, constants and the callback are not touched.
  std::memset(io->colors, 0, sizeof io->colors);
  io->depth = 0;
  io->colorWritten = 0;
  io->depthWritten = false;
  io->killed = false;
  Machine m(version, units, io, error);
  // run() is skipped when prepare() fails. A failure inside run() can leave outputs partly
  // written, so they count only when the call returns true.
  return m.prepare() && m.run();
}

}  // namespace qmtest
