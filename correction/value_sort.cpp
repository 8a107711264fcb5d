#include "correction/value_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace raincorr {
namespace {

// Below this many values std::sort is as quick as anything else.
constexpr std::size_t kSmall = 64;

// The largest tenth counted; rainfall of one decimal stays far below it.
constexpr std::int64_t kMostTenths = std::int64_t{1} << 20;

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The tenth k with k / 10 == v, bit for bit, or nothing. -0 has none: k = 0
// gives +0.
std::optional<std::int64_t> tenth_of(double v) {
  if (!(v >= 0.0 && v < static_cast<double>(kMostTenths) / 10.0)) return std::nullopt;
  // Near enough to find k when there is one (v is not negative here); the
  // test below decides.
  const auto k = static_cast<std::int64_t>(v * 10.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
  if (!same_bits(static_cast<double>(k) / 10.0, v)) return std::nullopt;
  return k;
}

// Sorts values that are all whole tenths by counting them; false, with the
// values untouched, when one is not.
bool sort_tenths(std::span<double> values) {
  // Room for rainfall up to 102.3 mm; more grows it.
  std::vector<std::uint32_t> count(1024, 0);
  for (const double v : values) {
    const auto k = tenth_of(v);
    if (!k) return false;
    const auto at = static_cast<std::size_t>(*k);
    if (at >= count.size()) count.resize(std::max(at + 1, 2 * count.size()), 0);
    ++count[at];
  }
  auto out = values.begin();
  for (std::size_t k = 0; k < count.size(); ++k)
    out = std::fill_n(out, count[k], static_cast<double>(k) / 10.0);
  return true;
}

}  // namespace

void sort_values(std::span<double> values) {
  const bool ordered = std::none_of(values.begin(), values.end(), [](double v) {
    return std::isnan(v) || (v == 0.0 && std::signbit(v));
  });
  if (!ordered || values.size() < kSmall) {
    std::sort(values.begin(), values.end());
    return;
  }
  if (sort_tenths(values)) return;
  const auto zeros = std::partition(values.begin(), values.end(), [](double v) { return v < 0.0; });
  const auto positive = std::partition(zeros, values.end(), [](double v) { return v == 0.0; });
  std::sort(values.begin(), zeros);
  std::sort(positive, values.end());
}

}  // namespace raincorr
