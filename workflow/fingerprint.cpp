/*
 * Turns inputs into digests: sha256_hex hashes text to lower-case hex, file_stamp sums up a file
 * from its metadata, and stamps_text joins names and stamps so that hashing it tracks file
 * changes.
 */
#include "workflow/fingerprint.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include "workflow/batch_error.h"

namespace raincorr::batch {

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw BatchError("cannot compute a SHA-256 digest");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high nibble first (0x3f gives "3f"), so SHA-256's 32 bytes give 64
  // characters.
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::string file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  // Any stat failure gives "missing", not only a missing file.
  if (::stat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string stamps_text(const std::vector<std::filesystem::path>& files) {
  std::string text;
  for (const auto& f : files) text += f.string() + '\n' + file_stamp(f) + '\n';
  return text;
}

}  // namespace raincorr::batch
