#pragma once
// Rule sets of realistic shapes and the lines they meet, shared by the benchmarks of matching and
// of line processing so their figures compare: anchored prompts, "X tells you", numbers, plain
// words and a few look-arounds; case-insensitive by default, a tenth multi-line, on ~80-byte
// lines with few matches.

#include <random>
#include <string>
#include <vector>

#include "model/line.hpp"
#include "trigger/record.hpp"

namespace bench_shapes {

inline std::string word(std::mt19937& rng) {
  static const char* syllables[] = {"ka", "ren", "dor", "mi", "tha", "lo", "vek", "sul", "an", "or",
                                    "bri", "gon", "el", "ur", "zan", "pi", "qua", "rix", "tes", "hol"};
  std::string w;
  const int n = 2 + static_cast<int>(rng() % 2);
  for (int i = 0; i < n; ++i) w += syllables[rng() % 20];
  return w;
}

inline std::vector<trigger::Trigger> rules(std::size_t count) {
  std::mt19937 rng(7);
  std::vector<trigger::Trigger> out;
  for (std::size_t i = 0; i < count; ++i) {
    trigger::Trigger t;
    t.id = std::to_string(i);
    t.name = t.id;
    const std::string w = word(rng);
    switch (i % 6) {
      case 0: t.pattern = "^" + w + " tells you '(.*)'$"; break;
      case 1: t.pattern = "^<(\\d+)hp (\\d+)" + w + ">"; break;
      case 2: t.pattern = w + ": (\\d+)/(\\d+)"; break;
      case 3: t.pattern = "\\b" + w + "\\b"; break;
      case 4: t.pattern = "(?<!un)" + w + "(?= now)"; break;
      default: t.pattern = "(\\w+) " + w + " you"; break;
    }
    if (i % 10 == 9) {
      t.multiline = true;
      t.pattern = "^" + w + " begins\\n(.*)$";
    }
    t.action = trigger::Action::Send{"say %1"};
    out.push_back(std::move(t));
  }
  return out;
}

inline std::vector<model::Line> lines() {
  std::mt19937 rng(11);
  static const char* common[] = {"the", "a", "you", "see", "north", "sword", "gold", "is", "here", "of",
                                 "and", "to", "room", "dark", "light", "small", "old", "door", "wall", "guard"};
  std::vector<model::Line> out;
  for (int n = 0; n < 1000; ++n) {
    std::string text;
    while (text.size() < 80) text += std::string(common[rng() % 20]) + " ";
    out.push_back(model::Line::plain(text));
  }
  return out;
}

}  // namespace bench_shapes
