// The stream functions over real pipes: a writer process feeds one end.
// POSIX only (pipe, fork, fdopen).
#include <condense/condense.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condense/condense.hpp>
#include <cstdio>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

// The C and C++ stream functions run on the same transfer: an input that
// cannot seek (a pipe) condenses into a file that can, and is refused for an
// output that cannot.
TEST(ApiTransfer, PipesCondenseIntoFilesThroughTheStreamFunctions) {
  const Bytes data = sample_text(100000);
  const Bytes file = compress(data);
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(fds[0]);
    const bool written =
        ::write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::FILE* in = ::fdopen(fds[0], "rb");
  std::FILE* out = std::fopen((dir / "out.cnd").c_str(), "w+b");
  ASSERT_TRUE(in && out);
  EXPECT_EQ(condense_compress_file(in, out), CONDENSE_OK);
  std::fclose(in);
  std::fclose(out);
  int status = -1;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(dir / "out.cnd"), file);

  int into[2];
  ASSERT_EQ(::pipe(into), 0);
  std::FILE* pipe_in = ::fdopen(into[0], "rb");
  std::FILE* pipe_out = ::fdopen(into[1], "wb");
  ASSERT_TRUE(pipe_in && pipe_out);
  EXPECT_EQ(condense_compress_file(pipe_in, pipe_out), CONDENSE_IO_ERROR);
  std::fclose(pipe_in);
  std::fclose(pipe_out);

  class Unseekable : public std::streambuf {
   public:
    explicit Unseekable(const Bytes& bytes) : bytes_(bytes.begin(), bytes.end()) {
      setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

   private:
    std::string bytes_;
  } unseekable(data);
  std::istream stream_in(&unseekable);
  std::stringstream stream_out;
  EXPECT_EQ(compress_stream(stream_in, stream_out), file.size());
  const std::string got = stream_out.str();
  EXPECT_EQ(Bytes(got.begin(), got.end()), file);
}

}  // namespace
}  // namespace condense::testing
