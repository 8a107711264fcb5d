// What the batch knows of its inputs without reading them, as digests:
// a changed file or row gives another digest, so that what was made from
// the old one is never taken for the new.
#ifndef RAINCORR_WORKFLOW_FINGERPRINT_H_
#define RAINCORR_WORKFLOW_FINGERPRINT_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace raincorr::batch {

// The SHA-256 of `text`, in lower-case hexadecimal. Throws BatchError when
// the digest cannot be computed.
std::string sha256_hex(std::string_view text);

// "<size> <seconds>.<nanoseconds>" of the file `path` (its size and time
// of last change, following links), or "missing" when it cannot be
// looked at. Reads the file's metadata only.
std::string file_stamp(const std::filesystem::path& path);

// For each of `files` in order, its name and its file_stamp, each on a
// line of its own: the part of a digest's text that changes with the files.
std::string stamps_text(const std::vector<std::filesystem::path>& files);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_FINGERPRINT_H_
