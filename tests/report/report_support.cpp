/*
 * Gives the report tests two checks: one runs the external xmllint program on a piece of markup,
 * and one pulls the SVG documents out of base64 data: URIs in a page. xmllint writes the text to a
 * uniquely named temporary file and runs the tool on it through run_program. It deletes the file
 * before returning what the tool printed.
 */
#include "tests/report/report_support.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace raincorr::testing {
namespace {

// Uniqueness comes from the process id and a random number, so parallel test processes and
// repeated calls never share a file; the argument only adds the extension.
fs::path scratch_name(const std::string& what) {
  static std::random_device rd;
  return fs::temp_directory_path() /
         ("raincorr-report-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + what);
}

}  // namespace

std::string xmllint(const std::string& text, bool html) {
  const fs::path file = scratch_name(html ? ".html" : ".xml");
  write_file(file, text);
  const auto run = run_program("xmllint", {html ? "--html" : "--nonet", "--noout", file.string()},
                               fs::temp_directory_path());
  fs::remove(file);
  // A failing run that prints nothing would otherwise return an empty string, which callers take
  // as well formed, so the status is reported instead.
  if (run.status != 0 && run.err.empty()) return "xmllint status " + std::to_string(run.status);
  return run.out + run.err;
}

std::vector<std::string> embedded_svgs(const std::string& page) {
  static const std::string kStart = "src=\"data:image/svg+xml;base64,";
  std::vector<std::string> svgs;
  // Searching again from one past each match finds every embedded image in page order.
  for (auto at = page.find(kStart); at != std::string::npos; at = page.find(kStart, at + 1)) {
    const auto begin = at + kStart.size();
    // The URI ends at the next double quote; with none, the length is huge and substr simply takes
    // the rest of the page.
    const std::string encoded = page.substr(begin, page.find('"', begin) - begin);
    // EVP_DecodeBlock writes at most three bytes per four input characters, so the encoded length
    // is always room enough.
    std::string decoded(encoded.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(encoded.data()),
                                  static_cast<int>(encoded.size()));
    if (n < 0) throw std::runtime_error("bad base64 in the page");
    // The decoder counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    // For example, a last group ending in "==" is decoded as three bytes, and the two '=' cut the
    // size by two to the one real byte.
    for (auto it = encoded.rbegin(); it != encoded.rend() && *it == '='; ++it) --size;
    decoded.resize(size);
    svgs.push_back(decoded);
  }
  return svgs;
}

}  // namespace raincorr::testing
