#include "convert/classic_size.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "convert/message.h"

namespace raincorr::convert {
namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// Products and sums that stop at kHuge: a header may declare more data than
// 64 bits count, and then no file is long enough.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kHuge / a) return kHuge;
  return a * b;
}
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return b > kHuge - a ? kHuge : a + b; }

// Bytes of one value of each external type, by type code (0: no such type).
std::uint64_t type_size(std::uint32_t type, int version) {
  constexpr std::array<std::uint64_t, 12> kSizes = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  if (type >= kSizes.size() || (version != 5 && type > 6)) return 0;
  return kSizes[type];
}

// Big-endian fields of the header, in the widths of its version: CDF-5
// counts in 64 bits, the others in 32; CDF-1 offsets in 32, the others 64.
class Header {
 public:
  Header(std::string_view bytes, int version) : bytes_(bytes), version_(version) {}

  std::uint64_t u32() { return take(4); }
  std::uint64_t u64() { return take(8); }
  std::uint64_t count() { return version_ == 5 ? u64() : u32(); }
  std::uint64_t offset() { return version_ == 1 ? u32() : u64(); }
  // `n` bytes and the padding to a multiple of 4 after them.
  void skip(std::uint64_t n) {
    const std::uint64_t padded = add(n, (4 - n % 4) % 4);
    if (padded > bytes_.size() - pos_) throw ClassicHeaderCut();
    pos_ += padded;
  }
  void name() { skip(count()); }
  // A list's tag and length; ABSENT (both zero) is an empty list.
  std::uint64_t list(std::uint64_t tag, const char* what) {
    const std::uint64_t t = u32();
    const std::uint64_t n = count();
    if (t != tag && !(t == 0 && n == 0))
      throw ConvertFailure(std::string("the header's list of ") + what + " is damaged");
    return n;
  }
  int version() const { return version_; }

 private:
  std::uint64_t take(std::size_t n) {
    if (n > bytes_.size() - pos_) throw ClassicHeaderCut();
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(bytes_[pos_ + k]);
    pos_ += n;
    return v;
  }

  std::string_view bytes_;
  int version_;
  std::size_t pos_ = 4;  // past the magic
};

void skip_attributes(Header& h) {
  const std::uint64_t n = h.list(0x0C, "attributes");
  for (std::uint64_t a = 0; a < n; ++a) {
    h.name();
    const std::uint64_t type = h.u32();
    const std::uint64_t size = type_size(static_cast<std::uint32_t>(type), h.version());
    if (size == 0) throw ConvertFailure("an attribute in the header has an unknown type");
    h.skip(mul(h.count(), size));
  }
}

struct Variable {
  std::uint64_t begin = 0;
  std::uint64_t bytes = 0;  // of one record, or of all its data
  bool record = false;
};

}  // namespace

std::optional<std::uint64_t> classic_data_end(std::string_view bytes, std::uint64_t file_size) {
  if (bytes.size() < 4 || bytes.substr(0, 3) != "CDF") return std::nullopt;
  const int version = static_cast<unsigned char>(bytes[3]);
  if (version != 1 && version != 2 && version != 5) return std::nullopt;
  Header h(bytes, version);

  const std::uint64_t streaming = version == 5 ? kHuge : 0xFFFFFFFFu;
  std::uint64_t numrecs = h.count();

  const std::uint64_t ndims = h.list(0x0A, "dimensions");
  std::vector<std::uint64_t> dims;
  for (std::uint64_t d = 0; d < ndims; ++d) {
    h.name();
    dims.push_back(h.count());
  }
  skip_attributes(h);

  std::vector<Variable> vars;
  const std::uint64_t nvars = h.list(0x0B, "variables");
  for (std::uint64_t v = 0; v < nvars; ++v) {
    h.name();
    const std::uint64_t rank = h.count();
    Variable var;
    std::uint64_t values = 1;
    for (std::uint64_t k = 0; k < rank; ++k) {
      const std::uint64_t id = h.count();
      if (id >= dims.size())
        throw ConvertFailure("a variable in the header has an unknown dimension");
      // The record dimension (length 0 in the header) comes first, if at all.
      if (dims[id] == 0 && k == 0)
        var.record = true;
      else
        values = mul(values, dims[id]);
    }
    skip_attributes(h);
    const std::uint64_t size = type_size(static_cast<std::uint32_t>(h.u32()), version);
    if (size == 0) throw ConvertFailure("a variable in the header has an unknown type");
    h.count();  // vsize: recomputed below, as it is capped for large variables
    var.begin = h.offset();
    var.bytes = mul(values, size);
    vars.push_back(var);
  }

  // A record holds every record variable, each padded to 4 bytes, except
  // that a lone record variable is packed without padding.
  std::uint64_t recsize = 0;
  std::uint64_t first_record = kHuge;
  int record_vars = 0;
  for (const Variable& v : vars) {
    if (!v.record) continue;
    ++record_vars;
    recsize = add(recsize, add(v.bytes, (4 - v.bytes % 4) % 4));
    first_record = std::min(first_record, v.begin);
  }
  if (record_vars == 1)
    for (const Variable& v : vars)
      if (v.record) recsize = v.bytes;
  if (numrecs == streaming)
    numrecs = recsize == 0 || file_size < first_record ? 0 : (file_size - first_record) / recsize;

  std::uint64_t end = 0;
  for (const Variable& v : vars) {
    if (v.record && numrecs == 0) continue;
    const std::uint64_t last = v.record ? add(mul(numrecs - 1, recsize), v.bytes) : v.bytes;
    end = std::max(end, add(v.begin, last));
  }
  return end;
}

}  // namespace raincorr::convert
