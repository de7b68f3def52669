// The Source over the input file.
#include "cli/file_io.hpp"

namespace condense::cli {

Source::Read FileSource::read(std::span<uint8_t> buffer) {
  if (told_size_ && !rewound_) {
    rewound_ = true;
    if (!platform::rewind(file_)) return {0, true};
  }
  const platform::BlockRead got = platform::read_block(file_, buffer.data(), buffer.size());
  return {got.count, got.failed};
}

}  // namespace condense::cli
