/*
 * Checks the regex wrapper on the behaviour that rules depend on: case handling, lookaround, line
 * ends, bad UTF-8, named groups, escaping, and errors from compiling or searching. Each test
 * compiles a pattern first and searches only if that succeeded.
 */
#include <gtest/gtest.h>

#include "trigger/regex.hpp"

using trigger::Capture;
using trigger::Regex;
using trigger::Search;

namespace {

std::string first_match(const Regex& re, std::string_view text) {
  std::vector<Capture> captures;
  if (re.search(text, captures) != Search::matched) return "<none>";
  return std::string(text.substr(captures[0].begin, captures[0].end - captures[0].begin));
}

}  // namespace

TEST(Regex, EngineFeaturesRulesRelyOn) {
  struct Case {
    const char* pattern;
    bool case_sensitive;
    const char* text;
    const char* match;
  };
  const Case cases[] = {
      {"tells you", false, "Bob TELLS YOU hi", "TELLS YOU"},
      {"tells you", true, "Bob TELLS YOU hi", "<none>"},
      {"foo(?=bar)", false, "foobar", "foo"},
      {"(?<!x)bar", false, "xbar bar", "bar"},
      {"(\\w)\\1", false, "abccd", "cc"},
      {"^HP: \\d+$", false, "HP: 10\n", "<none>"},  // "$" never matches before a final newline
      {"^HP: \\d+$", false, "HP: 10", "HP: 10"},
      {"a.b", false, "a\nb", "<none>"},  // the wildcard does not cross a line break
      {"caf\xC3\xA9", false, "CAF\xC3\x89!", "CAF\xC3\x89"},
      {"ok", false, "bad \xFF\xFE bytes ok", "ok"},  // invalid UTF-8 in a line never stops matching
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern, {c.case_sensitive});
    ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
    EXPECT_EQ(first_match(*re, c.text), c.match) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, NamedGroupsComeInGroupOrder) {
  auto re = Regex::compile("(?<zeta>a)(b)(?<alpha>c)", {});
  ASSERT_TRUE(re.ok());
  ASSERT_EQ(re->named_groups().size(), 2u);
  // Group 2 has no name and is left out, yet "alpha" keeps its number 3. The order is by number,
  // not by name, and the count of 4 includes the whole match as group 0.
  EXPECT_EQ(re->named_groups()[0], (std::pair<std::size_t, std::string>{1, "zeta"}));
  EXPECT_EQ(re->named_groups()[1], (std::pair<std::size_t, std::string>{3, "alpha"}));
  EXPECT_EQ(re->group_count(), 4u);
}

TEST(Regex, CatastrophicPatternAbortsInsteadOfHanging) {
  auto re = Regex::compile("(a+)+$", {});
  ASSERT_TRUE(re.ok());
  std::vector<Capture> captures;
  std::string error;
  // The final "!" makes "$" fail, so the nested repeats would try a huge number of ways to divide
  // the 5000 letters.
  EXPECT_EQ(re->search(std::string(5000, 'a') + "!", captures, &error), Search::aborted);
  EXPECT_FALSE(error.empty());
}

TEST(Regex, BadPatternGivesEngineError) {
  auto re = Regex::compile("(unclosed", {});
  ASSERT_FALSE(re.ok());
  EXPECT_NE(re.error().find("offset"), std::string::npos);
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
  const std::string text = "a.b*c(d)[e]{f}|g^h$i\\j?k+l\nm";
  auto re = Regex::compile(Regex::escape(text), {true});
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_EQ(first_match(*re, "xx" + text + "yy"), text);
  // An unescaped "." would accept the "x" here.
  EXPECT_EQ(first_match(*re, "axb*c(d)[e]{f}|g^h$i\\j?k+l\nm"), "<none>");
}
