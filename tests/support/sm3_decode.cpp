/*
 * Splits an SM1-3 token program into units (instructions, comments and phase markers), each
 * carrying the index of its first word. The version word is checked first, because it decides
 * where an instruction's length comes from and which relative operands have an address token. For
 * an instruction, the length is settled and checked against the word count before a reader
 * confined to those words unpacks the operands. A compile-time opcode table tells which opcodes
 * exist and how many operands they take. The first failure stops the walk, with a message that
 * names the offending word.
 */
#include "sm3_decode.h"

#include <array>
#include <cstdio>

namespace qmtest {
namespace {

struct OpRow {
  uint32_t opcode;
  // Null for an opcode that is accepted and decoded but has no mnemonic here.
  const char* name;
  // Operand counts for the general decoding path. dcl, def, defi, defb and swz have zeros because
  // they are laid out by separate code. texkill counts its single register as a destination.
  uint8_t dests, sources;
};

constexpr OpRow kOpRows[] = {
    {0x00, "nop", 0, 0},        {0x01, "mov", 1, 1},          {0x02, "add", 1, 2},
    {0x03, "sub", 1, 2},        {0x04, "mad", 1, 3},          {0x05, "mul", 1, 2},
    {0x06, "rcp", 1, 1},        {0x07, "rsq", 1, 1},          {0x08, "dp3", 1, 2},
    {0x09, "dp4", 1, 2},        {0x0a, "min", 1, 2},          {0x0b, "max", 1, 2},
    {0x0c, "slt", 1, 2},        {0x0d, "sge", 1, 2},          {0x0e, "exp", 1, 1},
    {0x0f, "log", 1, 1},        {0x10, "lit", 1, 1},          {0x11, "dst", 1, 2},
    {0x12, "lrp", 1, 3},        {0x13, "frc", 1, 1},          {0x14, "m4x4", 1, 2},
    {0x15, "m4x3", 1, 2},       {0x16, "m3x4", 1, 2},         {0x17, "m3x3", 1, 2},
    {0x18, "m3x2", 1, 2},       {0x19, "call", 0, 1},         {0x1a, "callnz", 0, 1},
    {0x1b, "loop", 0, 2},       {0x1c, "ret", 0, 0},          {0x1d, "endloop", 0, 0},
    {0x1e, "label", 0, 1},      {0x1f, "dcl", 0, 0},          {0x20, "pow", 1, 2},
    {0x21, "crs", 1, 2},        {0x22, "sgn", 1, 2},          {0x23, "abs", 1, 1},
    {0x24, "nrm", 1, 1},        {0x25, "sincos", 1, 3},       {0x26, "rep", 0, 1},
    {0x27, "endrep", 0, 0},     {0x28, "if", 0, 1},           {0x29, "if", 0, 2},
    {0x2a, "else", 0, 0},       {0x2b, "endif", 0, 0},        {0x2c, "break", 0, 0},
    {0x2d, "break", 0, 2},      {0x2e, "mova", 1, 1},         {0x2f, "defb", 0, 0},
    {0x30, "defi", 0, 0},       {0x40, "texcoord", 1, 1},     {0x41, "texkill", 1, 0},
    {0x42, "tex", 1, 1},        {0x43, "texbem", 1, 1},       {0x44, "texbeml", 1, 1},
    {0x45, "texreg2ar", 1, 1},  {0x46, "texreg2gb", 1, 1},    {0x47, "texm3x2pad", 1, 1},
    {0x48, "texm3x2tex", 1, 1}, {0x49, "texm3x3pad", 1, 1},   {0x4a, "texm3x3tex", 1, 1},
    {0x4b, nullptr, 0, 0},      {0x4c, "texm3x3spec", 1, 2},  {0x4d, "texm3x3vspec", 1, 1},
    {0x4e, "expp", 1, 1},       {0x4f, "logp", 1, 1},         {0x50, "cnd", 1, 3},
    {0x51, "def", 0, 0},        {0x52, "texreg2rgb", 1, 1},   {0x53, "texdp3tex", 1, 1},
    {0x54, "texm3x2depth", 1, 1}, {0x55, "texdp3", 1, 1},     {0x56, "texm3x3", 1, 1},
    {0x57, "texdepth", 1, 0},   {0x58, "cmp", 1, 3},          {0x59, "bem", 1, 2},
    {0x5a, "dp2add", 1, 3},     {0x5b, "dsx", 1, 1},          {0x5c, "dsy", 1, 1},
    {0x5d, "texldd", 1, 4},     {0x5e, "setp", 1, 2},         {0x5f, "texldl", 1, 2},
    {0x60, "breakp", 0, 1},     {0x61, nullptr, 0, 0},        {0x62, nullptr, 1, 3},
    {0x63, nullptr, 1, 3},      {0x64, nullptr, 1, 3},        {0x65, "arl", 1, 1},
    {0x66, "dph", 1, 2},        {0x67, "flr", 1, 1},          {0x68, "swz", 0, 0},
    {0x69, "sin", 1, 1},        {0x6a, "cos", 1, 1},          {0x6b, nullptr, 1, 1},
    {0x6c, "sample_c", 1, 4},   {0x6d, "lit2", 1, 1},         {0x6e, nullptr, 0, 0},
    {0x6f, "and", 1, 2},        {0x70, "continue", 0, 0},     {0x71, "tex_c", 1, 1},
    {0x72, "texldl_c", 1, 2},   {0x73, "tex_flt4_po_w", 1, 3}, {0x74, "sne", 1, 2},
    {0x75, "sgt", 1, 2},
};

constexpr uint32_t kOpCount = 0x76;

// Rows are spread out so that the opcode is the index; opcodes without a row keep valid == false.
// A row at or above kOpCount makes this constant expression fail to compile, so a higher opcode
// needs a larger kOpCount too.
constexpr std::array<Sm3OpInfo, kOpCount> kOps = [] {
  std::array<Sm3OpInfo, kOpCount> t{};
  for (const OpRow& r : kOpRows) t[r.opcode] = {r.name, r.dests, r.sources, true};
  return t;
}();

// 0x76 is 118 codes, less the 15 from 0x31 to 0x3f, so 103 rows.
static_assert(sizeof(kOpRows) / sizeof(kOpRows[0]) == kOpCount - 15, "every row but 0x31-0x3f");

// The register type is split: its low three bits are at 28-30 and its high two at 11-12. Type 8
// has zeros at 28-30 and bit 11 set, and 0x800 >> 8 gives 8.
uint32_t regType(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }

// `what` is used as a printf format, so it must be a literal with at most one conversion, for a
// uint32_t; texts without one ignore `value`.
void fail(std::string* error, size_t word, const char* what, uint32_t value = 0) {
  if (!error) return;
  char buf[160];
  std::snprintf(buf, sizeof buf, "word %zu: ", word);
  char msg[128];
  std::snprintf(msg, sizeof msg, what, value);
  *error = std::string(buf) + msg;
}

// The parameter words of one instruction, [pos, end).
class ParamReader {
 public:
  // Positions are indices into the whole program, so errors name program words. Reads are checked
  // against `end` alone, so the caller must keep `end` within the program.
  ParamReader(const uint32_t* tokens, size_t pos, size_t end, std::string* error)
      : tokens_(tokens), pos_(pos), end_(end), error_(error) {}

  // Takes a raw word with no check of bit 31, as literals need: 1.0f is 0x3F800000, with that bit
  // clear.
  bool word(uint32_t* w) {
    if (pos_ >= end_) {
      fail(error_, pos_, "the instruction needs more parameter tokens than its length gives");
      return false;
    }
    *w = tokens_[pos_++];
    return true;
  }
  bool param(uint32_t* w) {
    if (!word(w)) return false;
    if (!(*w & 0x80000000u)) {
      fail(error_, pos_ - 1, "bit 31 clear in parameter token 0x%08x", *w);
      return false;
    }
    return true;
  }
  // The component is the first selector of the address token's swizzle: 0x55 (.yyyy) gives 1.
  bool rel(Sm3RelAddr* r) {
    uint32_t t;
    if (!param(&t)) return false;
    r->type = regType(t);
    r->number = t & 0x7FF;
    r->component = (t >> 16) & 3;
    return true;
  }
  // relToken tells whether this version puts an address token after a relative operand. Without
  // one, the relative flag is still set but rel is not filled in.
  bool dest(Sm3Dest* d, bool relToken) {
    uint32_t t;
    if (!param(&t)) return false;
    d->type = regType(t);
    d->number = t & 0x7FF;
    d->relative = (t >> 13) & 1;
    d->mask = (t >> 16) & 0xF;
    d->modifier = (t >> 20) & 0xF;
    d->shift = (t >> 24) & 0xF;
    return !(d->relative && relToken) || rel(&d->rel);
  }
  bool source(Sm3Source* s, bool relToken) {
    uint32_t t;
    if (!param(&t)) return false;
    s->type = regType(t);
    s->number = t & 0x7FF;
    s->relative = (t >> 13) & 1;
    s->swizzle = (t >> 16) & 0xFF;
    s->modifier = (t >> 24) & 0xF;
    return !(s->relative && relToken) || rel(&s->rel);
  }
  bool done() const { return pos_ == end_; }
  size_t pos() const { return pos_; }

 private:
  const uint32_t* tokens_;
  size_t pos_, end_;
  std::string* error_;
};

// Parameter tokens of an instruction before version 2.0, where the token
// carries no length.
uint32_t legacyLength(const Sm3Version& v, uint32_t opcode, const Sm3OpInfo& info,
                      bool predicated) {
  switch (opcode) {
    case kSm3OpDcl: return 2;
    case kSm3OpDef:
    case kSm3OpDefi: return 5;
    case kSm3OpDefb: return 2;
    case kSm3OpSwz: return 3;
    // Before ps_1_4 these name only a destination, so tex has 1 parameter in ps_1_1 and 2 in
    // ps_1_4.
    case 0x40:
    case kSm3OpTex:
    case 0x71:
      if (!(v.pixel && v.major == 1 && v.minor == 4)) return info.dests + (predicated ? 1 : 0);
      break;
    default: break;
  }
  return info.dests + info.sources + (predicated ? 1 : 0);
}

}  // namespace

const Sm3OpInfo* sm3OpInfo(uint32_t opcode) {
  return opcode < kOpCount && kOps[opcode].valid ? &kOps[opcode] : nullptr;
}

bool decodeSm3(const uint32_t* tokens, size_t count, Sm3Version* version,
               std::vector<Sm3Unit>* units, std::string* error) {
  // Cleared before any check. After a later failure the list holds the units decoded up to that
  // point.
  units->clear();
  if (!tokens || count == 0) {
    fail(error, 0, "no version token");
    return false;
  }
  const uint32_t kind = tokens[0] >> 16;
  Sm3Version v;
  v.pixel = kind == 0xFFFF;
  v.major = (tokens[0] >> 8) & 0xFF;
  v.minor = tokens[0] & 0xFF;
  // 0xFFFF0104 reads as pixel 1.4. The minor number is restricted only for model 3, so 0xFFFE0301
  // is refused.
  if ((kind != 0xFFFE && kind != 0xFFFF) || v.major < 1 || v.major > 3 ||
      (v.major == 3 && v.minor != 0)) {
    fail(error, 0, "not an SM1-3 version token: 0x%08x", tokens[0]);
    return false;
  }
  *version = v;
  // Relative sources carry an address token from vertex 2.0 and pixel 3.0,
  // relative destinations from vertex 3.0; before that a0.x addresses them.
  const bool srcRelToken = v.pixel ? v.major >= 3 : v.major >= 2;
  const bool dstRelToken = !v.pixel && v.major >= 3;

  size_t pos = 1;
  while (pos < count) {
    const uint32_t tok = tokens[pos];
    const uint32_t opcode = tok & 0xFFFF;
    // Success is returned only here; words after the end token are not looked at.
    if (opcode == 0xFFFF) return true;
    Sm3Unit u;
    u.offset = pos;
    if (opcode == 0xFFFE) {
      u.kind = Sm3UnitKind::Comment;
      u.commentWords = (tok >> 16) & 0x7FFF;
      // pos < count holds, so the subtraction cannot wrap. With count 5 and pos 1, a comment of 3
      // words just fits and one of 4 is refused.
      if (u.commentWords >= count - pos) {
        fail(error, pos, "a comment of %u words runs past the end", u.commentWords);
        return false;
      }
      pos += 1 + u.commentWords;
      units->push_back(u);
      continue;
    }
    if (opcode == 0xFFFD) {
      u.kind = Sm3UnitKind::Phase;
      pos += 1;
      units->push_back(u);
      continue;
    }
    const Sm3OpInfo* info = sm3OpInfo(opcode);
    if (!info) {
      fail(error, pos, "unknown opcode 0x%x", opcode);
      return false;
    }
    if (tok & 0x80000000u) {
      fail(error, pos, "bit 31 set in instruction token 0x%08x", tok);
      return false;
    }
    u.opcode = opcode;
    u.control = (tok >> 16) & 0xFF;
    u.predicated = (tok >> 28) & 1;
    u.coissue = (tok >> 30) & 1;
    // Counts the words after the instruction token. Model 1 has no address tokens, so its length
    // follows from the opcode, the version and predication.
    const size_t length =
        v.major >= 2 ? (tok >> 24) & 0xF : legacyLength(v, opcode, *info, u.predicated);
    if (length >= count - pos) {
      fail(error, pos, "an instruction of %u parameter tokens runs past the end",
           uint32_t(length));
      return false;
    }
    ParamReader r(tokens, pos + 1, pos + 1 + length, error);
    bool ok = true;
    if (opcode == kSm3OpDcl || opcode == kSm3OpDef || opcode == kSm3OpDefi ||
        opcode == kSm3OpDefb) {
      u.hasDest = true;
      if (opcode == kSm3OpDcl) ok = r.param(&u.usage);
      ok = ok && r.dest(&u.dest, false);
      if (ok && u.dest.relative) {
        fail(error, r.pos() - 1, "a declaration or definition with a relative destination");
        return false;
      }
      const int literals = opcode == kSm3OpDcl ? 0 : opcode == kSm3OpDefb ? 1 : 4;
      for (int i = 0; ok && i < literals; ++i) ok = r.word(&u.literals[i]);
    } else if (opcode == kSm3OpSwz) {
      u.hasDest = true;
      u.sources.resize(1);
      ok = r.dest(&u.dest, dstRelToken) && r.source(&u.sources[0], srcRelToken) &&
           r.word(&u.literals[0]);
    } else {
      // The predicate sits between the destination and the sources, so this order of reads must
      // stay.
      if (info->dests) {
        u.hasDest = true;
        ok = r.dest(&u.dest, dstRelToken);
      }
      if (ok && u.predicated) ok = r.source(&u.predicate, false);
      // Sources are read until the length is used up, not counted from the table. This leaves room
      // for address tokens and for forms with fewer sources, such as sincos in model 3.
      while (ok && !r.done()) {
        u.sources.emplace_back();
        ok = r.source(&u.sources.back(), srcRelToken);
      }
    }
    if (!ok) return false;
    // Reached with words left over only by the fixed layouts, such as a dcl whose length field
    // says 3; the general path reads to the end.
    if (!r.done()) {
      fail(error, pos, "the length field gives %u parameter tokens, more than the instruction reads",
           uint32_t(length));
      return false;
    }
    units->push_back(std::move(u));
    pos += 1 + length;
  }
  fail(error, count, "no end token within the program's words");
  return false;
}

}  // namespace qmtest
