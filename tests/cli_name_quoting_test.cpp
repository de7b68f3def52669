// How error lines quote names, both ways, on every system: POSIX's single
// quotes with backslash escapes, and Windows's double quotes, where the
// backslash that separates names is shown as it is. Both keep every name on
// one line, free of controls, and tell every name from every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/name_quoting.hpp"

namespace condense::cli {
namespace {

std::string shown(const std::string& name, NameQuoting quoting) {
  std::string text;
  quote_name(name.c_str(), quoting, [&](char byte) { text += byte; });
  return text;
}

TEST(NameQuoting, EachWayShowsNamesAsItsSystemTypesThem) {
  struct Case {
    std::string name;
    std::string posix;
    std::string windows;
  };
  const std::vector<Case> cases = {
      {"report.txt", "'report.txt'", "\"report.txt\""},
      {"", "''", "\"\""},
      {"C:\\Users\\me\\new\\tab.txt", "'C:\\\\Users\\\\me\\\\new\\\\tab.txt'",
       "\"C:\\Users\\me\\new\\tab.txt\""},
      {"folder\\", "'folder\\\\'", "\"folder\\\""},
      {"\\\\server\\share\\a b", "'\\\\\\\\server\\\\share\\\\a b'", "\"\\\\server\\share\\a b\""},
      {"O'Brien's notes", "'O\\'Brien\\'s notes'", "\"O'Brien's notes\""},
      {"say \"hi\"", "'say \"hi\"'", "\"say <22>hi<22>\""},
      {"a<b>c", "'a<b>c'", "\"a<3c>b>c\""},
      {"x<0a>", "'x<0a>'", "\"x<3c>0a>\""},
      {"new\nline", "'new\\nline'", "\"new<0a>line\""},
      {"carriage\rreturn", "'carriage\\rreturn'", "\"carriage<0d>return\""},
      {"tab\there", "'tab\\there'", "\"tab<09>here\""},
      {"esc\x1b[31mred", "'esc\\x1b[31mred'", "\"esc<1b>[31mred\""},
      {"bell\a", "'bell\\x07'", "\"bell<07>\""},
      {"delete\x7f", "'delete\\x7f'", "\"delete<7f>\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80'",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"c1 csi \xc2\x9b", "'c1 csi \\xc2\\x9b'", "\"c1 csi <c2><9b>\""},
      {"invalid \xff", "'invalid \\xff'", "\"invalid <ff>\""},
      {"surrogate \xed\xa0\x80", "'surrogate \\xed\\xa0\\x80'", "\"surrogate <ed><a0><80>\""},
      {"override \xe2\x80\xae", "'override \\xe2\\x80\\xae'", "\"override <e2><80><ae>\""},
      {"cut short \xe2\x82", "'cut short \\xe2\\x82'", "\"cut short <e2><82>\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posix);
    EXPECT_EQ(shown(c.name, NameQuoting::posix), c.posix);
    EXPECT_EQ(shown(c.name, NameQuoting::windows), c.windows);
  }
}

// Every name of one or two bytes, and every name of up to four characters
// from those that quoting treats specially (quotes, backslashes, escape
// letters and digits, controls, pieces of UTF-8), shows as a line of its own
// kind: no controls, its quote character only at both ends, and no other name
// shown the same.
TEST(NameQuoting, NoTwoNamesShowTheSameAndNoneBreaksTheLine) {
  std::vector<std::string> names;
  for (int first = 1; first < 256; ++first) {
    names.push_back(std::string(1, static_cast<char>(first)));
    for (int second = 1; second < 256; ++second) {
      names.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  const std::string special = "\\'\"<>nx0a\n\x1b\x7f\xc3\xa9\xe2\x80";
  std::vector<std::string> longer = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& start : longer) {
      for (const char byte : special) next.push_back(start + byte);
    }
    if (length >= 3) names.insert(names.end(), next.begin(), next.end());
    longer = std::move(next);
  }

  for (const NameQuoting quoting : {NameQuoting::posix, NameQuoting::windows}) {
    SCOPED_TRACE(quoting == NameQuoting::posix ? "posix" : "windows");
    const char quote = quoting == NameQuoting::posix ? '\'' : '"';
    std::map<std::string, std::string> name_shown_as;
    for (const std::string& name : names) {
      const std::string text = shown(name, quoting);
      ASSERT_GE(text.size(), 2u);
      EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char byte) {
        return (byte >= 0 && byte < 0x20) || byte == 0x7f;
      })) << text;
      EXPECT_EQ(text.front(), quote);
      EXPECT_EQ(text.back(), quote);
      if (quoting == NameQuoting::windows) {
        // A reader finds the end of the name at the next double quote.
        EXPECT_EQ(std::count(text.begin(), text.end(), quote), 2) << text;
      }
      const auto [earlier, is_new] = name_shown_as.emplace(text, name);
      EXPECT_TRUE(is_new) << text << " shows two names";
    }
  }
}

}  // namespace
}  // namespace condense::cli
