/*
 * Checks the two halves of the prefilter: drawing from a pattern the literals that a match must
 * contain, and scanning a folded line for them to offer the rules worth running. Fixed tables pin
 * down the extraction, then random patterns compare the offer with the real regex search, and
 * random literals compare it with a plain substring search. Offering too much only costs time,
 * while leaving out a rule that matches would lose the match, so the random pattern test checks
 * that direction alone.
 */
#include <gtest/gtest.h>

#include <random>

#include "trigger/prefilter.hpp"
#include "trigger/regex.hpp"

using namespace trigger;

TEST(RequiredLiterals, TakesWhatEveryMatchContains) {
  struct Case {
    const char* pattern;
    bool plain;
    std::vector<std::string> any_of;  // empty: always run
  };
  // The expected literals are lower case and come from one unbroken run: "colou?r" gives "colo"
  // because the optional "u" ends the run and "r" is shorter. In "ab+c" one "b" is certain but the
  // number is not, so the run stops at "ab". An alternation needs a literal from each branch, so
  // "a|\d+" has to run on every line.
  const Case cases[] = {
      {"(\\w+) tells you '(.*)'", false, {" tells you '"}},
      {"^HP: (\\d+)/(\\d+)", false, {"hp: "}},
      {"You are hungry|You are thirsty", false, {"you are hungry", "you are thirsty"}},
      {"colou?r", false, {"colo"}},
      {"ab+c", false, {"ab"}},
      {"(?:north|south)gate", false, {"north", "south"}},
      {"(?<who>\\w+) arrives", false, {" arrives"}},
      {"foo(?=bar)", false, {"foo"}},
      {"(?i)abc", false, {}},
      {"\\x41bc", false, {}},
      {"a|\\d+", false, {}},
      {".*", false, {}},
      {"a.b", true, {"a.b"}},
      {"Caf\xC3\xA9 au lait", true, {" au lait"}},
      {"line one\\nline two", false, {"line one\nline two"}},
      {"[abc]+xyz{2}", false, {"xyz"}},
      // A "[:" inside a class names a POSIX class only when its ":]" comes before any ']'.
      {"a[[:alpha:]]bc", false, {"bc"}},
      {"[[:<:]]ab", false, {"ab"}},
      {"[[:[:]a|o|b]c", false, {"a", "b]c", "o"}},
      {"[\\Q]x[\\E]", false, {}},
      {"[\\E]x]", false, {}},
  };
  for (const auto& c : cases) {
    const Requirement r = required_literals(c.pattern, c.plain);
    if (c.any_of.empty()) {
      EXPECT_TRUE(r.always) << c.pattern;
    } else {
      EXPECT_FALSE(r.always) << c.pattern;
      auto want = c.any_of;
      // The result is compared in order, so required_literals has to return its literals sorted.
      std::sort(want.begin(), want.end());
      EXPECT_EQ(r.any_of, want) << c.pattern;
    }
  }
}

TEST(Prefilter, FindsRulesWhoseLiteralsOccur) {
  const std::vector<Requirement> reqs = {
      required_literals("tells you", false), required_literals("hungry|thirsty", false),
      required_literals(".*", false), required_literals("KILL", true)};
  // The second list gives the id reported for the requirement at the same position.
  const Prefilter filter(reqs, {0, 1, 2, 3});
  std::string folded;
  std::vector<std::uint32_t> out;
  fold_for_scan("Bob Tells You: I am THIRSTY", folded);
  filter.candidates(folded, out);
  // Rule 2 is ".*", which has no literal and so is offered for both lines.
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2}));
  fold_for_scan("\xE2\x84\xAAill him", folded);  // KELVIN SIGN matches k without regard to case
  filter.candidates(folded, out);
  // The same two buffers are used again, so this also shows that each call replaces their old
  // content: rules 0 and 1 are gone.
  EXPECT_EQ(out, (std::vector<std::uint32_t>{2, 3}));
}

// Whatever PCRE2 matches, the prefilter must offer: random patterns from the shapes rules use,
// against random lines over a small alphabet so that matches are common.
TEST(Prefilter, NeverRulesOutAMatchingPattern) {
  // A fixed seed gives the same patterns and lines on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const std::vector<std::string> atoms = {"a", "b", "K", "s", " ", "ab", "\\d", "\\w+", ".", "[ab]", "x?",
                                          "(a|b)", "(?:ka)", "(?=b)", "s*", "b{2}", "\\.", "^", "$", "(?<n>s)",
                                          "[[:[:]", "[[:alpha:]]", "[\\Q]a[\\E]", "[\\E]b]", "]"};
  // The last two bytes encode U+017F, the long s, which matches "s" without regard to case. Bytes
  // are drawn one at a time, so lines with broken UTF-8 are tried too.
  const std::string alphabet = "abksABKS .1[:]\xC5\xBF";
  int matched = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> patterns;
    std::vector<Regex> regexes;
    std::vector<Requirement> reqs;
    std::vector<std::uint32_t> ids;
    std::vector<bool> sensitive;
    for (std::uint32_t r = 0; r < 12; ++r) {
      std::string p;
      const int n = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) p += atoms[rng() % atoms.size()];
      if (rng() % 5 == 0) p += "|" + atoms[rng() % atoms.size()];
      const bool plain = rng() % 6 == 0;
      const bool cs = rng() % 3 == 0;
      // Only the regex gets the escaped text. The extraction takes the pattern as written,
      // together with the plain flag.
      auto re = Regex::compile(plain ? Regex::escape(p) : p, {cs});
      // Skipping before anything is stored keeps the lists aligned, so index r means the same
      // pattern in each of them.
      if (!re.ok()) continue;
      patterns.push_back(p);
      regexes.push_back(*re);
      reqs.push_back(required_literals(p, plain));
      ids.push_back(static_cast<std::uint32_t>(ids.size()));
    }
    const Prefilter filter(reqs, ids);
    for (int line = 0; line < 30; ++line) {
      std::string text;
      const int len = static_cast<int>(rng() % 12);
      for (int k = 0; k < len; ++k) text += alphabet[rng() % alphabet.size()];
      std::string folded;
      fold_for_scan(text, folded);
      std::vector<std::uint32_t> offered;
      filter.candidates(folded, offered);
      for (std::size_t r = 0; r < regexes.size(); ++r) {
        std::vector<Capture> captures;
        // An aborted search is passed over like a failed one, since neither proves a match.
        if (regexes[r].search(text, captures) != Search::matched) continue;
        ++matched;
        // The binary search relies on the offered ids being in ascending order.
        EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), ids[r]))
            << "pattern " << patterns[r] << " matched '" << text << "' but was filtered out";
      }
    }
  }
  // Guards against an empty success: without enough real matches the check above would hardly ever
  // run.
  EXPECT_GT(matched, 1000);
}

// The scan offers exactly the rules one of whose literals occurs, however many states get a full
// row of the table: long, overlapping literals over a few letters, so that scans go deep and
// follow many failure links, against lines made of pieces of them.
TEST(Prefilter, OffersExactlyTheRulesWhoseLiteralsOccurWhateverTheTableHolds) {
  std::mt19937 rng(77);
  // The doubled "a" makes repeats and shared beginnings more common among the literals.
  const std::string alphabet = "aab c";
  for (int round = 0; round < 40; ++round) {
    std::vector<Requirement> reqs;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 0; r < 30; ++r) {
      Requirement req;
      req.always = rng() % 10 == 0;
      const int count = req.always ? 0 : 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < count; ++k) {
        std::string literal;
        // The first literal may reach 40 bytes and the others 6, so short ones often lie inside
        // long ones.
        const int len = 1 + static_cast<int>(rng() % (k == 0 ? 40 : 6));
        for (int b = 0; b < len; ++b) literal += alphabet[rng() % alphabet.size()];
        req.any_of.push_back(literal);
      }
      reqs.push_back(req);
      // Odd ids 1, 3, 5 and so on differ from the positions 0, 1, 2, so a scan that reported
      // positions would fail.
      ids.push_back(r * 2 + 1);
    }
    for (const std::optional<std::size_t> dense : {std::optional<std::size_t>(1), std::optional<std::size_t>(3),
                                                   std::optional<std::size_t>(40), std::optional<std::size_t>()}) {
      const Prefilter filter(reqs, ids, dense);
      for (int line = 0; line < 40; ++line) {
        std::string text;
        while (text.size() < 60) {
          if (rng() % 2) {
            const auto& req = reqs[rng() % reqs.size()];
            // A rule without literals has no piece to give, and taking a remainder by its zero
            // size would be undefined.
            if (req.any_of.empty()) continue;
            const std::string& from = req.any_of[rng() % req.any_of.size()];
            const std::size_t at = rng() % from.size();
            text += from.substr(at, 1 + rng() % (from.size() - at));
          } else {
            // The "d" occurs in no literal, so it cuts off whatever match was under way.
            text += "abcd"[rng() % 4];
          }
        }
        std::vector<std::uint32_t> expected;
        for (std::size_t r = 0; r < reqs.size(); ++r) {
          const bool occurs = std::any_of(reqs[r].any_of.begin(), reqs[r].any_of.end(),
                                          [&](const std::string& l) { return text.find(l) != std::string::npos; });
          if (reqs[r].always || occurs) expected.push_back(ids[r]);
        }
        std::vector<std::uint32_t> offered;
        // The text is already lower-case ASCII, so it is scanned without folding.
        filter.candidates(text, offered);
        EXPECT_EQ(offered, expected) << "'" << text << "' with " << (dense ? std::to_string(*dense) : "default")
                                     << " full rows";
      }
    }
  }
}
