#include "util/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rpt {

void AppendFormatV(std::string& out, const char* format, std::va_list args) {
  char small[256];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + start, static_cast<std::size_t>(n) + 1, format, again);
    out.resize(start + static_cast<std::size_t>(n));
  }
  va_end(again);
}

void AppendFormat(std::string& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  AppendFormatV(out, format, args);
  va_end(args);
}

std::string Format(const char* format, ...) {
  std::string out;
  std::va_list args;
  va_start(args, format);
  AppendFormatV(out, format, args);
  va_end(args);
  return out;
}

namespace {

void AppendRightAligned(std::string& out, const char* text, std::size_t size, int width) {
  if (width > 0 && size < static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width) - size, ' ');
  }
  out.append(text, size);
}

// The common case without the general algorithm: a finite v = m * 2^e whose
// value times 10^precision, rounded, fits 64 bits. m * 10^precision is exact
// in 128 bits; shifting it right by -e with the remainder compared with half
// rounds the exact binary value, ties to even, as printf does. Writes the
// digits (no sign) ending at `end`; nullptr when the case is not covered.
char* FixedDigits(double v, int precision, char* end) {
  static constexpr std::uint64_t kPow10[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000};
  if (precision < 0 || precision > 17) return nullptr;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) return nullptr;  // not finite
  int e;
  if (biased == 0) {
    e = -1074;  // zero and subnormals
  } else {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  using U128 = unsigned __int128;
  std::uint64_t q;
  if (e >= 0) {
    if (e > 10) return nullptr;  // 2^63 and above: the general way
    const U128 n = (U128{m} << e) * kPow10[precision];
    if ((n >> 64) != 0) return nullptr;
    q = static_cast<std::uint64_t>(n);
  } else if (-e < 64) {
    // The usual values: the quotient and the remainder in 64-bit halves.
    const U128 n = U128{m} * kPow10[precision];  // below 2^110
    const int shift = -e;                        // 1..63
    const std::uint64_t hi = static_cast<std::uint64_t>(n >> 64);
    const std::uint64_t lo = static_cast<std::uint64_t>(n);
    if ((hi >> shift) != 0) return nullptr;  // 2^64 and above: the general way
    q = (lo >> shift) | (hi << (64 - shift));
    const std::uint64_t remainder = lo & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (q & 1) != 0)) {
      if (++q == 0) return nullptr;
    }
  } else {
    const U128 n = U128{m} * kPow10[precision];  // below 2^110
    const int shift = -e;
    if (shift >= 112) {
      q = 0;  // below half a unit of the last decimal
    } else {
      const U128 rounded_down = n >> shift;
      const U128 remainder = n - (rounded_down << shift);
      const U128 half = U128{1} << (shift - 1);
      U128 r = rounded_down;
      if (remainder > half || (remainder == half && (r & 1) != 0)) ++r;
      if ((r >> 64) != 0) return nullptr;
      q = static_cast<std::uint64_t>(r);
    }
  }
  // Two digits at a time from a table of "00".."99".
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = end;
  int k = precision;
  for (; k >= 2; k -= 2) {
    const unsigned pair = static_cast<unsigned>(q % 100);
    q /= 100;
    p -= 2;
    std::memcpy(p, kPairs + 2 * pair, 2);
  }
  if (k == 1) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (precision > 0) *--p = '.';
  while (q >= 100) {
    const unsigned pair = static_cast<unsigned>(q % 100);
    q /= 100;
    p -= 2;
    std::memcpy(p, kPairs + 2 * pair, 2);
  }
  if (q >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * q, 2);
  } else {
    *--p = static_cast<char>('0' + q);
  }
  return p;
}

}  // namespace

void AppendFixed(std::string& out, double v, int width, int precision, bool plus) {
  char small[64];
  if (char* digits = FixedDigits(v, precision, std::end(small))) {
    if (std::signbit(v)) {
      *--digits = '-';
    } else if (plus) {
      *--digits = '+';
    }
    // The padding goes into the same buffer: one append per field.
    const long pad = std::min<long>(width - (std::end(small) - digits), digits - small);
    if (pad > 0) {
      digits -= pad;
      std::memset(digits, ' ', static_cast<std::size_t>(pad));
    }
    AppendRightAligned(out, digits, static_cast<std::size_t>(std::end(small) - digits), width);
    return;
  }
  // Sign, 309 integer digits of the largest double, the point, the decimals.
  char buffer[1 + 309 + 1 + 32];
  char* const digits = buffer + 1;
  char* end;
  if (std::isfinite(v)) {
    end = std::to_chars(digits, std::end(buffer), v, std::chars_format::fixed, precision).ptr;
  } else {
    // glibc writes the sign bit of an infinity and of a NaN alike.
    char* p = digits;
    if (std::signbit(v)) *p++ = '-';
    const char* word = std::isnan(v) ? "nan" : "inf";
    for (int k = 0; k < 3; ++k) *p++ = word[k];
    end = p;
  }
  char* begin = digits;
  if (plus && *digits != '-') *--begin = '+';
  AppendRightAligned(out, begin, static_cast<std::size_t>(end - begin), width);
}

char* PutFixed(char* p, double v, int width, int precision, bool plus) {
  if (width > 32) return nullptr;
  // Digits end at tmp + 64 and are copied 32 bytes at a time (fixed sizes
  // the compiler does inline); at most 22 of them are a field's.
  char tmp[96];
  char* const end = tmp + 64;
  char* d = FixedDigits(v, precision, end);
  if (d == nullptr) return nullptr;
  if (std::signbit(v)) {
    *--d = '-';
  } else if (plus) {
    *--d = '+';
  }
  const long len = end - d;
  const long pad = width > len ? width - len : 0;
  std::memset(p, ' ', 32);
  std::memcpy(p + pad, d, 32);
  return p + pad + len;
}

char* PutInt(char* p, std::int64_t v, int width) {
  char tmp[64];
  const char* end = std::to_chars(tmp, tmp + 32, v).ptr;
  const long len = end - tmp;
  const long pad = width > len ? std::min<long>(width - len, 32) : 0;
  std::memset(p, ' ', 32);
  std::memcpy(p + pad, tmp, 32);
  return p + pad + len;
}

void AppendInt(std::string& out, std::int64_t v, int width) {
  char buffer[24];
  const char* end = std::to_chars(buffer, std::end(buffer), v).ptr;
  AppendRightAligned(out, buffer, static_cast<std::size_t>(end - buffer), width);
}

void AppendPadded(std::string& out, std::string_view text, int width) {
  AppendRightAligned(out, text.data(), text.size(), width);
}

}  // namespace rpt
