// Temporary least forms of the double-word and software-real routines that
// the tree nodes and the tree dump call, until those routines are built: the
// fitting of a double word to a type, and the decimal text of a real through
// the host's long double (exact for the values the dumps print here).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/double_word.h"
#include "fe/real.h"
#include "fe/tree.h"

// Two separate number services: one cuts a 128-bit value, held as a low and a high word, to a
// type's precision and then sign- or zero-extends it; the other prints a real as decimal text. The
// fit returns 1 when the stored pair differs from the input, and 0 otherwise.
int fit_double_word_to_type(uint64_t l1, int64_t h1, uint64_t* low, int64_t* high, tree type) {
  const tree_code code = tree_code_of(type);
  const tree_type* t = tree_as<tree_type>(type);
  const bool pointerLike = code == tree_code::pointer_type || code == tree_code::offset_type;
  const uint32_t precision = pointerLike ? 32 : t->precision;
  const bool isUnsigned = t->common.unsigned_flag;
  const bool sizetype =
      code == tree_code::integer_type && (t->type_flags & kTypeFlagSizetype) != 0;
  // A sizetype integer is sign-extended even when it is unsigned.
  const bool extend = pointerLike ? !isUnsigned : (!isUnsigned || sizetype);
  uint64_t l = l1;
  int64_t h = h1;
  if (precision >= 128) {
  } else if (precision > 64) {
    const uint32_t bits = precision - 64;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    uint64_t hu = static_cast<uint64_t>(h) & mask;
    if (extend && (hu >> (bits - 1)) & 1) hu |= ~mask;
    h = static_cast<int64_t>(hu);
  } else if (precision == 64) {
    h = extend && (l >> 63) ? -1 : 0;
  } else {
    // With precision 8 and extension on, low 0xFF has bit 7 set, so low becomes all ones and high
    // -1. Precision 0 gives zero.
    const uint64_t mask = precision ? (uint64_t{1} << precision) - 1 : 0;
    const bool negative = extend && precision && ((l >> (precision - 1)) & 1);
    l = negative ? (l | ~mask) : (l & mask);
    h = negative ? -1 : 0;
  }
  *low = l;
  *high = h;
  return l != l1 || h != h1;
}

void real_value_to_decimal(char* buffer, const real_number* value, size_t bufferSize,
                           size_t digits, int crop) {
  if (!buffer || bufferSize == 0) return;
  const char* special = nullptr;
  if (value->cl == rvc_zero) special = value->sign ? "-0.0" : "0.0";
  if (value->cl == rvc_inf) special = value->sign ? "-Inf" : "+Inf";
  if (value->cl == rvc_nan)
    special = value->sign ? (value->signalling ? "-SNaN" : "-QNaN")
                          : (value->signalling ? "+SNaN" : "+QNaN");
  if (special) {
    snprintf(buffer, bufferSize, "%s", special);
    return;
  }
  // The top significand word is read as a fraction of 2^64: 2^63 with exponent 1 gives 1.0.
  long double v = ldexpl(static_cast<long double>(value->sig[2]), value->exponent - 64);
  if (value->sign) v = -v;
  // One digit stands before the point, hence count - 1 below; 0 digits asks for the maximum of 57.
  const int count = digits == 0 || digits > 57 ? 57 : static_cast<int>(digits);
  char text[128];
  snprintf(text, sizeof text, "%.*Le", count - 1, v);
  char* e = strchr(text, 'e');
  // A value that overflowed to infinity prints without an exponent.
  if (!e) {
    snprintf(buffer, bufferSize, "%s", text);
    return;
  }
  const int exponent = atoi(e + 1);
  *e = '\0';
  // A single digit prints without a point, and the cropping loop needs one to stop at.
  if (!strchr(text, '.')) strcat(text, ".0");
  if (crop) {
    // One zero stays after the point: 1.500 becomes 1.5, but 2.000 becomes 2.0.
    char* end = text + strlen(text) - 1;
    while (*end == '0' && end[-1] != '.') *end-- = '\0';
  }
  snprintf(buffer, bufferSize, "%se%+d", text, exponent);
}
