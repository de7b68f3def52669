// The peers' form, "condense -z|-d [OPTION...] [FILE...]": standard input to
// standard output with the bytes each mode writes, many files with their
// suffixes, existing outputs, --rm and -r, -t and -l over several files, and
// expansion of condensed streams laid one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tool through run_filter and compares its exit status, standard output, standard error
// and the files it leaves with what the library gives for the same data. The expected streams are
// computed by compress and expand_bytes rather than stored, so a test fails when tool and library
// disagree. Most tests walk a table of cases and name the current row with SCOPED_TRACE. A, B and
// A_CONDENSED are constants shared by the tests; files are written in temporary folders, so no
// test depends on another or on their order.
const Bytes A = sample_text(3000, 1);
const Bytes B = sample_text(5000, 2);
// Has to stand after A: namespace-scope variables of one file are initialized in the order they
// are defined, and an earlier place would compress a vector not yet filled. The tests cut prefixes
// from it to get damaged streams.
const Bytes A_CONDENSED = compress(A);

// Sets the mode alone and leaves the other options at their defaults. Expected bytes therefore
// don't vary with a row's --threads value, which is how those rows show that the thread count
// doesn't change the output.
Bytes condensed(const Bytes& data, Mode mode = Mode::exact) {
  Options options;
  options.mode = mode;
  return compress(data, options);
}

// Lays the parts end to end in the order given. An empty part adds nothing, and a braced list such
// as {1, 2} counts as a part of two raw bytes.
Bytes joined(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Without an input, stdin_data keeps ToolProcess's default; an empty Bytes is still an input and
// is assigned. The "-z" row with {} relies on this to condense empty data.
ToolOutcome run_filter(const std::vector<std::string>& args,
                       const std::optional<Bytes>& input = std::nullopt) {
  ToolProcess process;
  process.args = args;
  // The tests compare run.errors with exact text, so standard error has to be collected apart from
  // the console output.
  process.collect_stderr = true;
  if (input) process.stdin_data = text_of(*input);
  return run_tool_process(process);
}

// Standard input to standard output: no level and no mode is S's bytes,
// the levels and modes are the modes' bytes, the last of -z and -d counts
// (as "tar -I 'condense -z --best'" adds -d), and nothing but data is written.
TEST(FilterForm, StandardInputToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    Bytes input;
    Bytes output;
  };
  // Serves both directions: the expected output of the plain condensing rows and the input of the
  // plain expanding ones.
  const Bytes exact = condensed(B);
  // The digits probe the edges of the level groups: 1 and 3 must give fast, 4 and 6 balanced, 7
  // and 9 best. {"-d", "-z"} condenses while {"-z", "-d"} expands, so swapping the words in a row
  // changes what it needs as input and output. A mode named along with -d has no effect on the
  // expanded data.
  const std::vector<Case> cases = {
      {{"-z"}, B, exact},
      {{"--condense"}, B, exact},
      {{"-z", "-"}, B, exact},
      {{"-d", "-z"}, B, exact},
      {{"-zc", "--threads=2"}, B, exact},
      {{"-z1"}, B, condensed(B, Mode::fast)},
      {{"-3", "-z"}, B, condensed(B, Mode::fast)},
      {{"-z", "-4"}, B, condensed(B, Mode::balanced)},
      {{"-z6"}, B, condensed(B, Mode::balanced)},
      {{"-zf7"}, B, condensed(B, Mode::best)},
      {{"-z", "-9"}, B, condensed(B, Mode::best)},
      {{"-z", "--best"}, B, condensed(B, Mode::best)},
      {{"-z", "--fast"}, B, condensed(B, Mode::fast)},
      {{"-z", "--balanced", "--threads=3"}, B, condensed(B, Mode::balanced)},
      {{"-z", "--quiet", "-v", "-q"}, B, exact},
      {{"-z"}, {}, condensed({})},
      {{"-d"}, exact, B},
      {{"--expand"}, exact, B},
      {{"--decompress", "-"}, exact, B},
      {{"-z", "-d"}, exact, B},
      {{"-z", "--best", "-d"}, condensed(B, Mode::best), B},
      {{"-dc"}, condensed(B, Mode::fast), B},
      {{"-d"}, condensed({}), {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolOutcome run = run_filter(c.args, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(bytes_of(run.console), c.output);
  }
}

// -v names each file on standard error; the data alone go to standard output.
TEST(FilterForm, VerboseLinesGoToStandardError) {
  const ToolOutcome run = run_filter({"-zv"}, B);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bytes_of(run.console), condensed(B));
  // Compares the whole text, so a second line or a stray word fails too. Standard input appears
  // under the name "-", followed by the size read and the size written.
  EXPECT_EQ(run.errors, "condense: " + in_name_quotes("-") + ": " + std::to_string(B.size()) +
                            " -> " + std::to_string(condensed(B).size()) + " bytes\n");
}

// Lines of this form that are refused: the reason, then the pointer to the
// help, on standard error; status 1 and nothing written.
TEST(FilterForm, RefusedLines) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  // In "-zx" the complaint names -x, the letter at fault, not the whole cluster. "--b" fits both
  // --best and --balanced, so it is ambiguous, while "--fastest" runs past --fast and matches
  // nothing. -r without a path has no tree to walk, even though standard input holds data.
  const std::vector<Case> cases = {
      {{"-zx"}, "unknown option " + in_name_quotes("-x")},
      {{"-z", "--fastest"}, "unknown option " + in_name_quotes("--fastest")},
      {{"-z", "--b"}, "ambiguous option " + in_name_quotes("--b")},
      {{"-z", "--threads"}, "option " + in_name_quotes("--threads") + " needs a value after '='"},
      {{"-z", "--best=2"}, "option " + in_name_quotes("--best") + " takes no value"},
      {{"-z", "-r"}, "-r needs a folder or file to walk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    const ToolOutcome run = run_filter(c.args, B);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, "condense: " + c.complaint + "\nTry 'condense --help' for more.\n");
  }
  // Stands outside the table because its message carries the allowed range and no pointer to
  // --help. 65 is the first value above the range.
  const ToolOutcome threads = run_filter({"-z", "--threads=65"}, B);
  EXPECT_EQ(threads.status, 1);
  EXPECT_EQ(threads.errors, "condense: invalid thread count in " + in_name_quotes("--threads=65") +
                                " (use 0 to 64)\n");
}

// Many files in one line, each case in a folder of its own: "{d}" in an
// argument stands for the folder. What each leaves behind, its status, its
// standard output and what it names on standard error.
TEST(FilterForm, ManyFiles) {
  // The first half of the stream, with the size rounded down. Rows that expect salvaged data take
  // it from expand_bytes(cut), not from A.
  const Bytes cut(A_CONDENSED.begin(), A_CONDENSED.begin() + A_CONDENSED.size() / 2);
  // before and after map paths relative to the case's folder to contents. after lists everything
  // that must be there at the end, inputs included, so a new row has to name the files that stay
  // untouched as well.
  struct Case {
    const char* what;
    std::map<std::string, Bytes> before;
    std::vector<std::string> args;
    int status;
    std::map<std::string, Bytes> after;
    std::vector<std::string> named;  // each on standard error; none: nothing there
    // Rows that leave this out expect an empty standard output. A row that sets std::nullopt would
    // skip the check instead.
    std::optional<Bytes> console = Bytes{};
  };
  // Being named on standard error doesn't by itself mean failure: condensing a.cnd is a skip with
  // status 0, while expanding a name without .cnd gives status 1. Under -r, files left out because
  // of their suffix aren't named at all. When an output already exists, the line names that
  // output, not the input. After a failed expansion the partial output stays beside its input,
  // even with --rm, while b.cnd, which expanded fully, is removed.
  const std::vector<Case> cases = {
      {"each file into FILE.cnd, inputs kept",
       {{"a", A}, {"b", B}},
       {"-z", "{d}/a", "{d}/b"},
       0,
       {{"a", A}, {"a.cnd", condensed(A)}, {"b", B}, {"b.cnd", condensed(B)}},
       {}},
      {"a level for every file",
       {{"a", A}, {"b", B}},
       {"-z9", "{d}/a", "{d}/b"},
       0,
       {{"a", A},
        {"a.cnd", condensed(A, Mode::best)},
        {"b", B},
        {"b.cnd", condensed(B, Mode::best)}},
       {}},
      {"back from FILE.cnd into FILE",
       {{"a.cnd", condensed(A)}, {"b.cnd", condensed(B, Mode::fast)}},
       {"-d", "{d}/a.cnd", "{d}/b.cnd"},
       0,
       {{"a", A}, {"a.cnd", condensed(A)}, {"b", B}, {"b.cnd", condensed(B, Mode::fast)}},
       {}},
      {"a name with .cnd is skipped with a note when condensing",
       {{"a.cnd", A}, {"b", B}},
       {"-z", "{d}/a.cnd", "{d}/b"},
       0,
       {{"a.cnd", A}, {"b", B}, {"b.cnd", condensed(B)}},
       {"{d}/a.cnd"}},
      {"and condensed again with -f",
       {{"a.cnd", A}},
       {"-zf", "{d}/a.cnd"},
       0,
       {{"a.cnd", A}, {"a.cnd.cnd", condensed(A)}},
       {}},
      {"a name without .cnd is refused when expanding, the others done",
       {{"a", condensed(A)}, {"b.cnd", condensed(B)}},
       {"-d", "{d}/a", "{d}/b.cnd"},
       1,
       {{"a", condensed(A)}, {"b", B}, {"b.cnd", condensed(B)}},
       {"{d}/a"}},
      {"an existing output is not overwritten, the other files still done",
       {{"a", A}, {"a.cnd", KEEP}, {"b", B}},
       {"-z", "{d}/a", "{d}/b"},
       1,
       {{"a", A}, {"a.cnd", KEEP}, {"b", B}, {"b.cnd", condensed(B)}},
       {"{d}/a.cnd"}},
      {"nor when expanding",
       {{"a.cnd", condensed(A)}, {"a", KEEP}},
       {"-d", "--rm", "{d}/a.cnd"},
       1,
       {{"a.cnd", condensed(A)}, {"a", KEEP}},
       {"{d}/a"}},
      {"but with -f",
       {{"a", A}, {"a.cnd", KEEP}},
       {"-z", "-f", "{d}/a"},
       0,
       {{"a", A}, {"a.cnd", condensed(A)}},
       {}},
      {"--rm removes each input once its output is done",
       {{"a", A}, {"b.cnd", condensed(B)}},
       {"-z", "--rm", "{d}/a"},
       0,
       {{"a.cnd", condensed(A)}, {"b.cnd", condensed(B)}},
       {}},
      {"--rm then -k keeps the inputs",
       {{"a", A}},
       {"-z", "--rm", "-k", "{d}/a"},
       0,
       {{"a", A}, {"a.cnd", condensed(A)}},
       {}},
      {"a failure leaves the input that --rm would remove",
       {{"a.cnd", cut}, {"b.cnd", condensed(B)}},
       {"-d", "--rm", "{d}/a.cnd", "{d}/b.cnd"},
       1,
       {{"a.cnd", cut}, {"a", expand_bytes(cut).data}, {"b", B}},
       {"{d}/a.cnd"}},
      {"a missing file is named, the others done",
       {{"b", B}},
       {"-z", "{d}/a", "{d}/b"},
       1,
       {{"b", B}, {"b.cnd", condensed(B)}},
       {"{d}/a"}},
      {"-c writes every file to standard output, one stream after another",
       {{"a", A}, {"b", B}},
       {"-zc", "{d}/a", "{d}/b"},
       0,
       {{"a", A}, {"b", B}},
       {},
       joined({condensed(A), condensed(B)})},
      {"-dc expands any name to standard output",
       {{"a.cnd", condensed(A)}, {"b", condensed(B)}},
       {"-dc", "{d}/a.cnd", "{d}/b"},
       0,
       {{"a.cnd", condensed(A)}, {"b", condensed(B)}},
       {},
       joined({A, B})},
      {"-t names the damaged files alone",
       {{"a.cnd", condensed(A)}, {"b.cnd", cut}, {"c", condensed(B)}},
       {"-t", "{d}/a.cnd", "{d}/b.cnd", "{d}/c"},
       1,
       {{"a.cnd", condensed(A)}, {"b.cnd", cut}, {"c", condensed(B)}},
       {"{d}/b.cnd"}},
      {"a folder without -r is left out",
       {{"sub/a", A}},
       {"-z", "{d}/sub"},
       1,
       {{"sub/a", A}},
       {"{d}/sub"}},
      {"-r walks a tree, leaving what has .cnd already",
       {{"a", A}, {"sub/b", B}, {"sub/deeper/c.cnd", KEEP}},
       {"-zr", "{d}"},
       0,
       {{"a", A},
        {"a.cnd", condensed(A)},
        {"sub/b", B},
        {"sub/b.cnd", condensed(B)},
        {"sub/deeper/c.cnd", KEEP}},
       {}},
      {"-dr --rm takes a tree back, leaving what has no .cnd",
       {{"a.cnd", condensed(A)}, {"sub/b.cnd", condensed(B)}, {"sub/c", KEEP}},
       {"-dr", "--rm", "{d}"},
       0,
       {{"a", A}, {"sub/b", B}, {"sub/c", KEEP}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string d = dir.path().string();
    const auto placed = [&](std::string text) {
      // Replaces the first "{d}" only, 3 being its length, so an argument can hold one. With the
      // folder /tmp/x, "{d}/a" becomes "/tmp/x/a"; "-z" comes back unchanged.
      if (const size_t at = text.find("{d}"); at != std::string::npos) text.replace(at, 3, d);
      return text;
    };
    for (const auto& [name, data] : c.before) {
      // Names such as "sub/deeper/c.cnd" need their folders first. For a plain "a" the parent is
      // the case's folder, which create_directories accepts as already there.
      fs::create_directories((dir / name).parent_path());
      write_file(dir / name, data);
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(placed(arg));
    const ToolOutcome run = run_filter(args);
    EXPECT_EQ(run.status, c.status);
    // Compares the whole tree, so a leftover temporary file or an unexpected output fails the case
    // as surely as a missing one.
    EXPECT_EQ(files_under(dir.path()), c.after);
    if (c.console) {
      EXPECT_EQ(bytes_of(run.console), *c.console);
    }
    // With no names the loop below checks nothing, and the line count would miss text without a
    // newline, so emptiness is checked by itself.
    if (c.named.empty()) {
      EXPECT_EQ(run.errors, "");
    }
    for (const std::string& name : c.named) {
      // Searches for the name with its quotes. The closing quote keeps "{d}/a" from being found
      // inside a line about "{d}/a.cnd".
      EXPECT_NE(run.errors.find(in_name_quotes(placed(name))), std::string::npos) << run.errors;
    }
    // One line per file named, and no other.
    size_t lines = 0;
    for (const char byte : run.errors) lines += byte == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.named.size()) << run.errors;
  }
}

// -l over several files: each file's stored and expanded size, streams laid
// one after another counted together.
TEST(FilterForm, ListShowsEveryFile) {
  TempDir dir;
  write_file(dir / "a.cnd", condensed(A));
  write_file(dir / "ab.cnd", joined({condensed(A), condensed(B, Mode::best)}));
  const ToolOutcome run = run_filter({"-l", (dir / "a.cnd").string(), (dir / "ab.cnd").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // The ratio is the share saved: 250 bytes stored for 1000 expanded gives 75.0%. Both sizes
  // become double before the subtraction, since unsigned values would wrap when the stored size is
  // the larger. expanded must not be 0. The casts to unsigned long long match %llu whatever type
  // uint64_t is.
  const auto row = [](uint64_t stored, uint64_t expanded) {
    char line[64];
    std::snprintf(line, sizeof(line), "%12llu  %12llu  %5.1f%%  ",
                  static_cast<unsigned long long>(stored),
                  static_cast<unsigned long long>(expanded),
                  100.0 * (static_cast<double>(expanded) - static_cast<double>(stored)) /
                      static_cast<double>(expanded));
    return std::string(line);
  };
  // The row for ab.cnd counts both streams in full, as the file holds them, against the sum of
  // both expanded sizes.
  const uint64_t both = condensed(A).size() + condensed(B, Mode::best).size();
  EXPECT_EQ(run.console, "  compressed  uncompressed  ratio  name\n" +
                             row(condensed(A).size(), A.size()) + (dir / "a.cnd").string() + "\n" +
                             row(both, A.size() + B.size()) + (dir / "ab.cnd").string() + "\n");
}

// Streams laid one after another (of three modes, one of them empty) expand
// each in turn; anything after a complete stream that is not one is named
// with its offset, and what the complete streams gave is kept.
TEST(FilterForm, ConcatenatedStreams) {
  const Bytes big = sample_text(200000, 3);  // more than one transfer block
  // Holds four streams, not three. The empty one adds bytes here and counts as a complete stream,
  // but gives nothing to three_out.
  const Bytes three =
      joined({condensed(A), condensed(big, Mode::fast), condensed({}), condensed(B, Mode::best)});
  const Bytes three_out = joined({A, big, B});
  // Lacks just its last byte, so the tool gets well into the stream before it finds the end
  // missing. The data expanded up to there must still come out.
  const Bytes cut(A_CONDENSED.begin(), A_CONDENSED.end() - 1);
  // Four bytes are enough for a header, so this must be reported as truncated data, unlike the
  // two-byte row, which is too short to be a header.
  const Bytes huge_header = {0xff, 0xff, 0xff, 0x7f};
  struct Case {
    const char* what;
    Bytes input;
    Bytes output;
    std::string fault;  // empty for none
  };
  // The offset is where the incomplete stream begins, which is the length of all complete ones
  // before it, not the point where the bytes run out.
  const std::string at = "the bytes at offset " + std::to_string(three.size()) +
                         ", after 4 complete streams, are not a complete condensed stream: ";
  const std::vector<Case> cases = {
      {"four streams", three, three_out, ""},
      {"a cut stream after them", joined({three, cut}), joined({three_out, expand_bytes(cut).data}),
       at + "Compressed data is truncated"},
      {"two bytes after them", joined({three, {1, 2}}), three_out,
       at + "shorter than a 4-byte header"},
      {"a header with nothing after it", joined({three, huge_header}), three_out,
       at + "Compressed data is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* way : {"-dc", "-d", "-t"}) {
      SCOPED_TRACE(way);
      // A new folder for each way and case. In a shared one, the second case's -d would find "all"
      // from the first and refuse to overwrite it.
      TempDir dir;
      write_file(dir / "all.cnd", c.input);
      const std::string path = (dir / "all.cnd").string();
      const ToolOutcome run = run_filter({way, path});
      EXPECT_EQ(run.status, c.fault.empty() ? 0 : 1);
      const std::string named = "condense: " + in_name_quotes(path) + ": " + c.fault + "\n";
      EXPECT_EQ(run.errors, c.fault.empty() ? "" : named);
      // A std::string, so that the comparisons below look at the text and not at pointers.
      const std::string how = way;
      if (how == "-dc") {
        EXPECT_EQ(bytes_of(run.console), c.output);
      }
      // Applies to the faulty rows too: the output file stays, with the data expanded before the
      // fault, although the status is 1.
      if (how == "-d") {
        EXPECT_EQ(read_file(dir / "all"), c.output);
      }
      if (how == "-t") {
        EXPECT_EQ(run.console, "");
      }
    }
    // Through a pipe as well.
    const ToolOutcome piped = run_filter({"-d"}, c.input);
    // The partial data must reach standard output even when the status is 1, so a reader of the
    // pipe has to look at the status to learn of the fault.
    EXPECT_EQ(bytes_of(piped.console), c.output);
    EXPECT_EQ(piped.status, c.fault.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace condense::testing
