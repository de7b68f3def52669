// Helpers shared by the tests.
#include "support/test_support.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"
#include "format/header.hpp"

namespace condense::testing {

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string test_name_of(std::string text) {
  for (char& ch : text) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return text;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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
  return std::filesystem::canonical(dir);
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename());
  }
  return names;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "condense-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string tool_path() {
  return CONDENSE_TOOL_PATH;
}

}  // namespace condense::testing
