/*
 * Checks how a matched trigger becomes commands, capture lists and delays. A regex is searched in
 * a short text, its captures and group names are kept together, and a view of them goes to
 * expand_lines or extract, whose results are compared with written-out values. The delay tests
 * call draw_delay directly or read the delays expand_lines attached.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "trigger/effects.hpp"

using namespace trigger;

namespace {

// Keeps text, captures and names alive together: view() hands out the addresses of both vectors,
// so the object must outlive the view.
struct Matched {
  std::string text;
  std::vector<Capture> captures;
  std::vector<std::pair<std::size_t, std::string>> names;
  MatchView view() const { return MatchView{text, &captures, &names}; }
};

// "say hello to Bob" against "say (\w+) to (?<who>\w+)( now)?"
Matched sample() {
  auto re = Regex::compile("say (\\w+) to (?<who>\\w+)( now)?", {});
  Matched m;
  m.text = "say hello to Bob";
  EXPECT_EQ(re->search(m.text, m.captures), Search::matched);
  m.names = re->named_groups();
  return m;
}

std::vector<std::string> texts(const std::vector<Outbound>& out) {
  std::vector<std::string> t;
  for (const auto& o : out) t.push_back(o.text);
  return t;
}

}  // namespace

TEST(ExpandLines, SubstitutesPercentSequences) {
  const Matched m = sample();
  struct Case {
    const char* send;
    std::vector<std::string> commands;
  };
  // A number after % is one digit long: %10 is group 1, hello, followed by a literal 0. An unset
  // or unknown group becomes empty text, and %<who resolves even without its closing bracket.
  const Case cases[] = {
      {"say %1\n\n  look  ", {"say hello", "  look  "}},
      {"100%", {"100%"}},
      {"%%d", {"%d"}},
      {"%9", {""}},  // blank lines are dropped before substitution, not after
      {"x%9y", {"xy"}},
      {"tell %<who> hi", {"tell Bob hi"}},
      {"tell %<who", {"tell Bob"}},
      {"tell %<nobody> hi", {"tell  hi"}},
      {"%10", {"hello0"}},
      {"%3|%0", {"|say hello to Bob"}},
      {"%x%", {"%x%"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"   \n\t\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(expand_lines(c.send, m.view(), 0, 0)), c.commands) << c.send;
}

TEST(ExpandLines, CaptureWithLineBreakIsInsertedWhole) {
  auto re = Regex::compile("a\\nb", {});
  Matched m;
  m.text = "a\nb";
  ASSERT_EQ(re->search(m.text, m.captures), Search::matched);
  // The send text is split into lines before the capture goes in, so the break inside %0 stays
  // within one command.
  EXPECT_EQ(texts(expand_lines("x%0y", m.view(), 0, 0)), std::vector<std::string>{"xa\nby"});
}

TEST(Extract, GroupsAndNamedGroupsThatTookPart) {
  const Matched m = sample();
  const Matches got = extract(m.view(), {"who"});
  EXPECT_EQ(got.groups, (std::vector<std::string>{"say hello to Bob", "hello", "Bob", ""}));
  ASSERT_EQ(got.named.size(), 1u);
  EXPECT_EQ(got.named[0], (std::pair<std::string, std::string>{"who", "Bob"}));

  auto re = Regex::compile("(?<a>x)|(?<b>y)", {});
  Matched other;
  other.text = "y";
  ASSERT_EQ(re->search(other.text, other.captures), Search::matched);
  other.names = re->named_groups();
  // A named group that took no part has no entry, unlike the numbered ones above, which keep their
  // place as empty strings.
  const Matches only_b = extract(other.view(), {"a", "b"});
  ASSERT_EQ(only_b.named.size(), 1u);
  EXPECT_EQ(only_b.named[0].first, "b");
}

TEST(DrawDelay, ClampsAndDraws) {
  struct Case {
    double min, max;
    std::optional<double> exact;
  };
  // A maximum below the minimum yields the minimum (5 and 2 give 5), and 200 to 300 is cut to 120.
  // Zero, negative and NaN bounds give no delay at all.
  const Case cases[] = {
      {5, 2, 5.0}, {0, 0, std::nullopt}, {-3, 0, std::nullopt}, {200, 300, 120.0}, {2, 2, 2.0},
      {std::nan(""), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = draw_delay(c.min, c.max);
    ASSERT_EQ(d.has_value(), c.exact.has_value()) << c.min << " " << c.max;
    if (d) EXPECT_DOUBLE_EQ(d->count(), *c.exact);
  }
  for (int i = 0; i < 200; ++i) {
    const auto d = draw_delay(1, 3);
    ASSERT_TRUE(d);
    EXPECT_GE(d->count(), 1.0);
    EXPECT_LT(d->count(), 3.0);
  }
}

TEST(ExpandLines, EachLineDrawsItsOwnDelay) {
  const Matched m = sample();
  bool differ = false;
  // Two random draws may coincide, so one differing pair within 20 attempts is enough.
  for (int attempt = 0; attempt < 20 && !differ; ++attempt) {
    const auto out = expand_lines("a\nb", m.view(), 0, 10);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(out[0].delay && out[1].delay);
    differ = out[0].delay->count() != out[1].delay->count();
  }
  EXPECT_TRUE(differ);
}
