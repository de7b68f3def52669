// The stream functions over real pipes: a writer process feeds one end.
// POSIX only (pipe, fork, fdopen).
#include <condense/condense.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condense/condense.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

// Input that cannot seek, as a pipe's.
class Unseekable : public std::streambuf {
 public:
  explicit Unseekable(const Bytes& bytes) : bytes_(bytes.begin(), bytes.end()) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 private:
  std::string bytes_;
};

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

  Unseekable unseekable(data);
  std::istream stream_in(&unseekable);
  std::stringstream stream_out;
  EXPECT_EQ(compress_stream(stream_in, stream_out), file.size());
  const std::string got = stream_out.str();
  EXPECT_EQ(Bytes(got.begin(), got.end()), file);
}

// A FILE reading `data` from a pipe that a writer process feeds; its length
// cannot be known in advance.
class PipedInput {
 public:
  explicit PipedInput(const Bytes& data) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    writer_ = ::fork();
    if (writer_ == 0) {
      ::close(fds[0]);
      const bool written =
          ::write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    file_ = ::fdopen(fds[0], "rb");
  }
  ~PipedInput() {
    if (file_ != nullptr) std::fclose(file_);
    if (writer_ > 0) ::waitpid(writer_, nullptr, 0);
  }
  std::FILE* get() const { return file_; }

 private:
  pid_t writer_ = -1;
  std::FILE* file_ = nullptr;
};

// An output opened to append writes at its end wherever it is put, so the
// count of an input of unknown length cannot be put over its start: the
// call fails, never reporting success over a stream whose header is the
// placeholder; a FILE is refused before anything is written. An output
// left at an offset gets its count at the stream's start, and an input of
// known length needs no count put in place, appending or not.
TEST(ApiTransfer, AppendingAndOffsetOutputsGetTheCountAtTheStreamsStart) {
  const Bytes data = sample_text(20000, 6);
  const Bytes expected = compress(data);
  const std::string prefix = "PREFIX";
  struct Case {
    const char* what;
    bool cpp;     // compress_stream over standard streams, else the C FILE call
    bool append;  // opened to append, else left after the prefix
    bool piped;   // the input's length unknown
    bool ok;
  };
  const std::vector<Case> cases = {
      {"FILE \"ab\", a pipe", false, true, true, false},
      {"FILE \"ab\", a file", false, true, false, true},
      {"FILE at an offset, a pipe", false, false, true, true},
      {"std::ios::app, an unseekable stream", true, true, true, false},
      {"std::ios::app, a file", true, true, false, true},
      {"ofstream at an offset, an unseekable stream", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "in", data);
    write_file(dir / "out", bytes_of(prefix));
    bool succeeded = false;
    if (c.cpp) {
      std::ofstream out;
      if (c.append) {
        out.open(dir / "out", std::ios::binary | std::ios::app);
      } else {
        out.open(dir / "out", std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(0, std::ios::end);
      }
      Unseekable unseekable(data);
      std::istream piped(&unseekable);
      std::ifstream file(dir / "in", std::ios::binary);
      ASSERT_TRUE(out && file);
      try {
        compress_stream(c.piped ? static_cast<std::istream&>(piped) : file, out);
        succeeded = true;
      } catch (const Exception& e) {
        EXPECT_EQ(e.error(), Error::io_error);
      }
    } else {
      std::FILE* out = std::fopen((dir / "out").c_str(), c.append ? "ab" : "r+b");
      ASSERT_NE(out, nullptr);
      if (!c.append) std::fseek(out, 0, SEEK_END);
      PipedInput piped(data);
      std::FILE* file = std::fopen((dir / "in").c_str(), "rb");
      ASSERT_TRUE(piped.get() && file);
      const condense_status status = condense_compress_file(c.piped ? piped.get() : file, out);
      succeeded = status == CONDENSE_OK;
      if (!succeeded) {
        EXPECT_EQ(status, CONDENSE_IO_ERROR);
      }
      std::fclose(file);
      std::fclose(out);
    }
    EXPECT_EQ(succeeded, c.ok);
    const Bytes written = read_file(dir / "out");
    ASSERT_GE(written.size(), prefix.size());
    EXPECT_EQ(text_of(Bytes(written.begin(), written.begin() + prefix.size())), prefix);
    const Bytes after(written.begin() + prefix.size(), written.end());
    if (c.ok) {
      EXPECT_EQ(after, expected);
    } else if (!c.cpp) {
      EXPECT_TRUE(after.empty()) << after.size() << " bytes written";
    }
  }
}

}  // namespace
}  // namespace condense::testing
