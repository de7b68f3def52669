// compress_stream and expand_stream over standard streams, and their C
// counterparts over FILE handles.
#include <cstdio>
#include <istream>
#include <ostream>

#include "api/stream_pump.hpp"
#include "condense/condense.hpp"

namespace condense {
namespace {

auto stream_reader(std::istream& input) {
  return [&input](uint8_t* buffer, size_t size) {
    input.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (input.bad()) throw Exception(Error::io_error);
    return static_cast<size_t>(input.gcount());
  };
}

auto stream_writer(std::ostream& output) {
  return [&output](const uint8_t* buffer, size_t size) {
    output.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(size));
    if (!output) throw Exception(Error::io_error);
  };
}

auto file_reader(std::FILE* input) {
  return [input](uint8_t* buffer, size_t size) {
    const size_t got = std::fread(buffer, 1, size, input);
    if (got < size && std::ferror(input)) throw Exception(Error::io_error);
    return got;
  };
}

auto file_writer(std::FILE* output) {
  return [output](const uint8_t* buffer, size_t size) {
    if (std::fwrite(buffer, 1, size, output) != size) throw Exception(Error::io_error);
  };
}

// Runs `pump` and flushes `output`, also when the pump throws, so that the
// bytes handed out before an error are in the file, not only in its buffer.
template <class Pump>
void pump_into_file(std::FILE* output, Pump pump) {
  try {
    pump();
  } catch (...) {
    std::fflush(output);
    throw;
  }
  if (std::fflush(output) != 0) throw Exception(Error::io_error);
}

}  // namespace

uint64_t compress_stream(std::istream& input, std::ostream& output) {
  const std::streampos start = input.tellg();
  if (start < 0 || !input.seekg(0, std::ios::end)) throw Exception(Error::io_error);
  const std::streampos end = input.tellg();
  if (end < 0 || !input.seekg(start)) throw Exception(Error::io_error);
  const uint64_t written = api::pump_compress(static_cast<uint64_t>(end - start),
                                              stream_reader(input), stream_writer(output));
  if (!output.flush()) throw Exception(Error::io_error);
  return written;
}

uint64_t expand_stream(std::istream& input, std::ostream& output,
                       std::optional<uint64_t> output_limit) {
  const uint64_t written =
      api::pump_expand(output_limit, stream_reader(input), stream_writer(output));
  if (!output.flush()) throw Exception(Error::io_error);
  return written;
}

namespace api {

void compress_file(std::FILE* input, std::FILE* output) {
  const long start = std::ftell(input);
  if (start < 0 || std::fseek(input, 0, SEEK_END) != 0) throw Exception(Error::io_error);
  const long end = std::ftell(input);
  if (end < 0 || std::fseek(input, start, SEEK_SET) != 0) throw Exception(Error::io_error);
  pump_into_file(output, [&] {
    pump_compress(static_cast<uint64_t>(end - start), file_reader(input), file_writer(output));
  });
}

void expand_file(std::FILE* input, std::FILE* output, std::optional<uint64_t> output_limit) {
  pump_into_file(output,
                 [&] { pump_expand(output_limit, file_reader(input), file_writer(output)); });
}

}  // namespace api
}  // namespace condense
