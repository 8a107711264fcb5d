#include "textio/fields.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace raincorr {
namespace {

// `text` right-aligned in `width` columns at `out`, or `width` asterisks
// when it does not fit; returns the end of the field.
char* put_right_aligned(char* out, std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (text.size() > w) {
    std::memset(out, '*', w);
  } else {
    std::memset(out, ' ', w - text.size());
    std::memcpy(out + (w - text.size()), text.data(), text.size());
  }
  return out + w;
}

// The most decimals exact_fixed writes: a value below 2^53 times 10^15
// stays below 2^103, well inside 128 bits.
constexpr int kMaxExactDecimals = 15;

// Unsigned 128-bit integers, an extension of GCC and Clang.
__extension__ using Wide = unsigned __int128;

// The text of to_chars(v, fixed, decimals) for a finite v below 2^53 in
// magnitude, written at `out` (at most 1 + 16 + 1 + decimals characters),
// or nullptr for a larger value. The exact binary value, an integer M
// times 2^E, is scaled by 10^decimals and rounded to the nearest integer,
// ties to even, in integer arithmetic: the rounding to_chars and printf
// make, for a fraction of their cost.
const char* exact_fixed(char* out, double v, int decimals) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = (biased == 0 ? 1 : biased) - 1075;
  if (e > 0) return nullptr;
  Wide scaled = m;
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  const int shift = -e;
  Wide n = 0;
  if (shift == 0) {
    n = scaled;
  } else if (shift < 128) {
    n = scaled >> shift;
    const Wide rest = scaled - (n << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  }
  // The digits of n from the right, the point `decimals` from the end; in
  // 64 bits once n fits, where a division by 10 is a multiplication.
  char digits[48];
  char* p = digits + sizeof digits;
  int placed = 0;
  const auto put_digit = [&](int digit) {
    if (placed++ == decimals && decimals > 0) *--p = '.';
    *--p = static_cast<char>('0' + digit);
  };
  for (; n > std::numeric_limits<std::uint64_t>::max(); n /= 10)
    put_digit(static_cast<int>(n % 10));
  auto low = static_cast<std::uint64_t>(n);
  do {
    put_digit(static_cast<int>(low % 10));
    low /= 10;
  } while (low != 0 || placed <= decimals);
  if (std::signbit(v)) *--p = '-';
  const auto length = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, length);
  return out + length;
}

std::string right_align(std::string_view text, int width) {
  std::string out(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
  put_right_aligned(out.data(), text, width);
  return out;
}

}  // namespace

std::string text_field(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string_view trim_right(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string name_stem(std::string_view name) { return std::string(trim_right(name.substr(0, 5))); }

std::string int_field(std::int64_t v, int width) {
  std::string out(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
  if (width <= kMaxFieldWidth) {
    put_int(out.data(), v, width);
    return out;
  }
  return right_align(std::to_string(v), width);
}

std::string fixed_field(double v, int width, int decimals) {
  if (width <= kMaxFieldWidth) {
    std::string out(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
    put_fixed(out.data(), v, width, decimals);
    return out;
  }
  if (std::isnan(v)) return right_align("NaN", width);
  if (std::isinf(v)) return right_align(v > 0 ? "Inf" : "-Inf", width);
  // Wide enough for any finite double in fixed notation.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return right_align(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), width);
}

char* put_int(char* out, std::int64_t v, int width) {
  assert(width <= kMaxFieldWidth);
  // The digits are written from the right end of a scratch field; the sign
  // and the blanks go before them.
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  auto u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  return put_right_aligned(out, std::string_view(p, static_cast<std::size_t>(end - p)), width);
}

char* put_fixed(char* out, double v, int width, int decimals) {
  assert(width <= kMaxFieldWidth);
  if (std::isnan(v)) return put_right_aligned(out, "NaN", width);
  if (std::isinf(v)) return put_right_aligned(out, v > 0 ? "Inf" : "-Inf", width);
  if (decimals >= 0 && decimals <= kMaxExactDecimals) {
    char buf[kMaxFieldWidth + 1];
    if (const char* end = exact_fixed(buf, v, decimals))
      return put_right_aligned(out, std::string_view(buf, static_cast<std::size_t>(end - buf)),
                               width);
  }
  // to_chars rounds the exact binary value to nearest, ties to even, as
  // printf does, but faster. A value whose text cannot fit the field stops
  // to_chars at the end of the scratch buffer, which is then too small for
  // the field all the same: asterisks either way.
  char buf[kMaxFieldWidth + 1];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return put_right_aligned(out, std::string_view(buf, sizeof buf), width);
  return put_right_aligned(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
                           width);
}

}  // namespace raincorr
