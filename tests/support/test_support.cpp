// Helpers shared by the tests.
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"
#include "format/header.hpp"

namespace condense::testing {

// Runs whole byte strings through the library's condense and expand passes in memory, and gives
// tests their files, folders and facts about the machine. Both memory helpers drive a pass over a
// 1024-byte block and append what each turn produced until the status says to stop. The file
// helpers throw std::runtime_error when a file cannot be opened, while an absent corpus is an
// empty optional, which lets a test choose between skipping and failing.
Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string test_name_of(std::string text) {
  for (char& ch : text) {
    // The cast matters: isalnum is undefined for a negative char, which a byte from 0x80 up can
    // be. Different texts can end up equal, as "a-b" and "a.b" both give "a_b", so cases named
    // this way must differ in more than punctuation.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return text;
}

std::map<std::string, Bytes> files_under(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Folders leave no entry of their own, so an empty one does not show in the result. A link to
    // a regular file counts as a file, because this check follows links.
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), dir).generic_string()] =
          read_file(entry.path());
    }
  }
  return files;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A stream that failed to open ignores the write and stays failed, so this one check covers the
  // opening too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes condense_bytes(const Bytes& data) {
  auto pass = std::make_unique<encoder::CompressPass>(static_cast<uint32_t>(data.size()));
  Bytes file;
  const uint8_t* in = data.data();
  const uint8_t* const in_end = data.data() + data.size();
  uint8_t block[1024];
  for (;;) {
    uint8_t* out = block;
    const auto status = pass->run(in, in_end, out, block + sizeof(block), true);
    // The pass moves `out` past what it wrote, so [block, out) is this turn's output. It is
    // appended before the status is looked at, or the last block would be lost.
    file.insert(file.end(), block, out);
    if (status == encoder::CompressPass::Status::done) break;
  }
  return file;
}

Expanded expand_bytes(const Bytes& file) {
  auto pass = std::make_unique<decoder::ExpandPass>();
  Expanded result;
  const uint8_t* in = file.data();
  const uint8_t* const in_end = file.data() + file.size();
  uint8_t block[1024];
  using Status = decoder::ExpandPass::Status;
  for (;;) {
    uint8_t* out = block;
    const Status status = pass->run(in, in_end, out, block + sizeof(block), true);
    result.data.insert(result.data.end(), block, out);
    // This is the one status that goes round again. Any other ends the loop, and what was expanded
    // up to then stays in the result beside the flags.
    if (status == Status::need_output) continue;
    result.truncated = status == Status::truncated;
    result.short_header = status == Status::short_header;
    break;
  }
  result.dots = pass->dots();
  return result;
}

bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::optional<std::filesystem::path> shared_dir() {
  // Fixed when the build was configured (CONDENSE_SHARED_DIR in CMake).
  const std::filesystem::path dir = CONDENSE_SHARED_DIR;
  if (!std::filesystem::is_directory(dir / "corpus") ||
      !std::filesystem::is_directory(dir / "golden")) {
    return std::nullopt;
  }
  // canonical fails on a path that does not exist, so it comes after the check. Its absolute
  // result stays good if the working folder changes.
  return std::filesystem::canonical(dir);
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TempDir::TempDir() {
  // A name nobody has taken: creating the folder is what claims it.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("condense-test-" + std::to_string(random()));
    // False means the folder is already there, so another name is tried; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      // Private, as mkdtemp makes it.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the test program.
  std::filesystem::remove_all(path_, ignored);
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  const bool folder = std::filesystem::is_directory(target);
#ifdef _WIN32
  // The C++ library of mingw-w64 makes no symbolic links.
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  if (folder) {
    std::filesystem::create_directory_symlink(target, link);
  } else {
    std::filesystem::create_symlink(target, link);
  }
  return true;
#endif
}

bool permission_bits_are_enforced() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() != 0;
#endif
}

std::string in_name_quotes(const std::string& shown) {
#ifdef _WIN32
  return '"' + shown + '"';
#else
  return '\'' + shown + '\'';
#endif
}

std::string tool_path() {
  return CONDENSE_TOOL_PATH;
}

}  // namespace condense::testing
