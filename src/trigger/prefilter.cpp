#include "trigger/prefilter.hpp"

#include <algorithm>
#include <deque>
#include <optional>

namespace trigger {

namespace {

// One clause of a sequence: at least one of these literals occurs in every match.
using Clause = std::vector<std::string>;

struct Parser {
  std::string_view p;
  std::size_t i = 0;
  bool bail = false;  // syntax this parser does not follow: the rule is always run

  bool at_end() const { return i >= p.size(); }

  // Consumes a quantifier after an atom. Returns its minimum repeat count (0 makes the atom
  // optional); 1 with no quantifier. Sets `repeated` when more than one copy may follow.
  std::size_t quantifier(bool& repeated) {
    repeated = false;
    if (at_end()) return 1;
    std::size_t min = 1;
    const char c = p[i];
    if (c == '?') {
      min = 0;
      ++i;
    } else if (c == '*') {
      min = 0;
      repeated = true;
      ++i;
    } else if (c == '+') {
      repeated = true;
      ++i;
    } else if (c == '{') {
      std::size_t j = i + 1;
      std::size_t n = 0;
      bool digits = false;
      while (j < p.size() && p[j] >= '0' && p[j] <= '9') {
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(p[j] - '0'), 1000000);
        ++j;
        digits = true;
      }
      if (!digits) {
        bail = true;
        return 0;
      }
      if (j < p.size() && p[j] == ',') {
        ++j;
        repeated = true;
        while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
      } else if (n != 1) {
        repeated = true;
      }
      if (j >= p.size() || p[j] != '}') {
        bail = true;
        return 0;
      }
      i = j + 1;
      min = n;
    } else {
      return 1;
    }
    if (!at_end() && (p[i] == '?' || p[i] == '+')) ++i;  // lazy or possessive
    return min;
  }

  // Whether the "[:" at `at` opens a POSIX class name, by the engine's own test: the first ":]"
  // counts unless a ']' or another "[:" comes before it. Otherwise the '[' is an ordinary member.
  bool posix_name_at(std::size_t at, std::size_t& end) const {
    for (std::size_t j = at + 2; j + 1 < p.size(); ++j) {
      if (p[j] == '\\' && (p[j + 1] == ']' || p[j + 1] == '\\')) {
        ++j;
      } else if ((p[j] == '[' && p[j + 1] == ':') || p[j] == ']') {
        return false;
      } else if (p[j] == ':' && p[j + 1] == ']') {
        end = j + 2;
        return true;
      }
    }
    return false;
  }

  // Skips a character class starting at '['.
  void skip_class() {
    ++i;
    if (!at_end() && p[i] == '^') ++i;
    if (!at_end() && p[i] == ']') ++i;
    while (!at_end()) {
      const char c = p[i];
      std::size_t posix_end = 0;
      if (c == '\\') {
        // Quoting inside a class can hide its closing bracket: not worth following.
        if (i + 1 < p.size() && (p[i + 1] == 'Q' || p[i + 1] == 'E')) {
          bail = true;
          return;
        }
        i += 2;
      } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':' && posix_name_at(i, posix_end)) {
        i = posix_end;
      } else if (c == ']') {
        ++i;
        return;
      } else {
        ++i;
      }
    }
    bail = true;
  }

  // A branch: a sequence of atoms up to '|' or ')' or the end. Returns its clauses.
  std::vector<Clause> sequence() {
    std::vector<Clause> clauses;
    std::string run;
    auto flush = [&] {
      if (!run.empty()) clauses.push_back({run});
      run.clear();
    };
    while (!at_end() && !bail) {
      const char c = p[i];
      if (c == '|' || c == ')') break;
      std::optional<char> literal;
      if (c == '\\') {
        if (i + 1 >= p.size()) {
          bail = true;
          break;
        }
        const char e = p[i + 1];
        i += 2;
        const auto u = static_cast<unsigned char>(e);
        const bool alnum = (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
        if (u >= 0x80) {
          bail = true;
          break;
        } else if (!alnum) {
          literal = e;
        } else if (e == 'n') {
          literal = '\n';
        } else if (e == 't') {
          literal = '\t';
        } else if (e == 'r') {
          literal = '\r';
        } else if (e == 'f') {
          literal = '\f';
        } else if (e == 'e') {
          literal = '\x1b';
        } else if (e == 'a') {
          literal = '\a';
        } else if (std::string_view("dDwWsShHvVRX").find(e) != std::string_view::npos) {
          bool repeated;
          quantifier(repeated);
          flush();
          continue;
        } else if (std::string_view("bBAzZGK").find(e) != std::string_view::npos) {
          flush();
          continue;
        } else {
          bail = true;
          break;
        }
      } else if (c == '.') {
        ++i;
        bool repeated;
        quantifier(repeated);
        flush();
        continue;
      } else if (c == '[') {
        skip_class();
        bool repeated;
        quantifier(repeated);
        flush();
        continue;
      } else if (c == '^' || c == '$') {
        ++i;
        flush();
        continue;
      } else if (c == '(') {
        flush();
        const bool capture_like = group_open();
        if (bail) break;
        std::optional<Clause> inner = alternation();
        if (bail || at_end() || p[i] != ')') {
          bail = true;
          break;
        }
        ++i;
        bool repeated;
        const std::size_t min = quantifier(repeated);
        if (capture_like && min > 0 && inner) clauses.push_back(*inner);
        continue;
      } else if (c == '*' || c == '+' || c == '?' || c == '{') {
        bail = true;
        break;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        // A multi-byte character is one atom; its quantifier applies to all of it.
        std::size_t j = i + 1;
        while (j < p.size() && (static_cast<unsigned char>(p[j]) & 0xC0) == 0x80) ++j;
        i = j;
        bool repeated;
        quantifier(repeated);
        flush();
        continue;
      } else {
        literal = c;
        ++i;
      }
      bool repeated;
      const std::size_t min = quantifier(repeated);
      if (bail) break;
      if (min == 0) {
        flush();
      } else {
        char folded = *literal;
        if (folded >= 'A' && folded <= 'Z') folded = static_cast<char>(folded - 'A' + 'a');
        run += folded;
        if (repeated || min > 1) flush();
      }
    }
    flush();
    return clauses;
  }

  // After '(' : consumes the group's opening. True for groups whose content must match
  // (capturing, non-capturing, named); false for look-arounds, whose content is skipped.
  bool group_open() {
    ++i;
    if (at_end()) {
      bail = true;
      return false;
    }
    if (p[i] == '*') {
      bail = true;
      return false;
    }
    if (p[i] != '?') return true;
    const std::string_view rest = p.substr(i);
    for (const std::string_view form : {"?:", "?>", "?|"}) {
      if (rest.substr(0, form.size()) == form) {
        if (form == "?|") {
          bail = true;  // branch reset renumbers groups; not worth following
          return false;
        }
        i += form.size();
        return true;
      }
    }
    for (const std::string_view form : {"?=", "?!", "?<=", "?<!"}) {
      if (rest.substr(0, form.size()) == form) {
        i += form.size();
        return false;
      }
    }
    std::size_t name_start = 0;
    char close = 0;
    if (rest.substr(0, 3) == "?P<") {
      name_start = 3;
      close = '>';
    } else if (rest.substr(0, 2) == "?<") {
      name_start = 2;
      close = '>';
    } else if (rest.substr(0, 2) == "?'") {
      name_start = 2;
      close = '\'';
    }
    if (close) {
      const std::size_t end = rest.find(close, name_start);
      if (end == std::string_view::npos) {
        bail = true;
        return false;
      }
      i += end + 1;
      return true;
    }
    bail = true;  // inline options, conditionals, comments, recursion
    return false;
  }

  // Alternatives up to ')' or the end: one clause (any of the branches' best literals), or
  // nullopt when some branch requires nothing.
  std::optional<Clause> alternation() {
    Clause any;
    bool unknown = false;
    while (true) {
      std::vector<Clause> clauses = sequence();
      if (bail) return std::nullopt;
      const Clause* best = nullptr;
      std::size_t best_score = 0;
      for (const auto& clause : clauses) {
        std::size_t score = SIZE_MAX;
        for (const auto& s : clause) score = std::min(score, s.size());
        if (!best || score > best_score || (score == best_score && clause.size() < best->size())) {
          best = &clause;
          best_score = score;
        }
      }
      if (!best) {
        unknown = true;
      } else {
        any.insert(any.end(), best->begin(), best->end());
      }
      if (!at_end() && p[i] == '|') {
        ++i;
        continue;
      }
      break;
    }
    if (unknown || any.empty()) return std::nullopt;
    return any;
  }
};

}  // namespace

Requirement required_literals(std::string_view pattern, bool plain) {
  Requirement req;
  if (plain) {
    // A literal pattern must appear whole; only its ASCII runs are sought.
    std::string best, run;
    auto take = [&] {
      if (run.size() > best.size()) best = run;
      run.clear();
    };
    for (const char c : pattern) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        take();
      } else {
        run += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
    }
    take();
    if (!best.empty()) {
      req.always = false;
      req.any_of.push_back(best);
    }
    return req;
  }
  Parser parser{pattern};
  std::optional<Clause> clause = parser.alternation();
  if (parser.bail || !parser.at_end() || !clause) return req;
  std::sort(clause->begin(), clause->end());
  clause->erase(std::unique(clause->begin(), clause->end()), clause->end());
  req.always = false;
  req.any_of = std::move(*clause);
  return req;
}

void fold_for_scan(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
               static_cast<unsigned char>(text[i + 2]) == 0xAA) {
      out += 'k';  // U+212A KELVIN SIGN
      i += 2;
    } else if (c == 0xC5 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      out += 's';  // U+017F LATIN SMALL LETTER LONG S
      i += 1;
    } else {
      out += static_cast<char>(c);
    }
  }
}

Prefilter::Prefilter(const std::vector<Requirement>& requirements, const std::vector<std::uint32_t>& ids) {
  // Byte classes: every byte that appears in a literal has a class of its own; the rest share 0.
  bool used[256] = {};
  for (const auto& req : requirements)
    for (const auto& literal : req.any_of)
      for (const char c : literal) used[static_cast<unsigned char>(c)] = true;
  std::uint32_t next = 1;
  for (int b = 0; b < 256; ++b) classes_[b] = used[b] ? static_cast<std::uint8_t>(next++) : 0;
  class_count_ = next;

  // The trie, then breadth-first failure links folded into a full transition table.
  std::vector<std::vector<std::uint32_t>> trie(1, std::vector<std::uint32_t>(class_count_, 0));
  outputs_.assign(1, {});
  for (std::size_t r = 0; r < requirements.size(); ++r) {
    const auto& req = requirements[r];
    if (req.always || req.any_of.empty()) {
      always_.push_back(ids[r]);
      continue;
    }
    for (const auto& literal : req.any_of) {
      std::uint32_t state = 0;
      for (const char c : literal) {
        const std::uint32_t cls = classes_[static_cast<unsigned char>(c)];
        if (trie[state][cls] == 0) {
          trie[state][cls] = static_cast<std::uint32_t>(trie.size());
          trie.emplace_back(class_count_, 0);
          outputs_.emplace_back();
        }
        state = trie[state][cls];
      }
      outputs_[state].push_back(ids[r]);
    }
  }
  const std::size_t n = trie.size();
  std::vector<std::uint32_t> fail(n, 0);
  delta_.assign(n * class_count_, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t cls = 0; cls < class_count_; ++cls) {
    const std::uint32_t child = trie[0][cls];
    delta_[cls] = child;
    if (child) queue.push_back(child);
  }
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    auto& out = outputs_[state];
    const auto& inherited = outputs_[fail[state]];
    out.insert(out.end(), inherited.begin(), inherited.end());
    for (std::uint32_t cls = 0; cls < class_count_; ++cls) {
      const std::uint32_t child = trie[state][cls];
      if (child) {
        fail[child] = delta_[fail[state] * class_count_ + cls];
        delta_[state * class_count_ + cls] = child;
        queue.push_back(child);
      } else {
        delta_[state * class_count_ + cls] = delta_[fail[state] * class_count_ + cls];
      }
    }
  }
  for (auto& out : outputs_) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

void Prefilter::candidates(std::string_view folded, std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  if (delta_.empty()) return;
  const std::size_t base = out.size();
  std::uint32_t state = 0;
  for (const char c : folded) {
    state = delta_[state * class_count_ + classes_[static_cast<unsigned char>(c)]];
    const auto& hits = outputs_[state];
    if (!hits.empty()) out.insert(out.end(), hits.begin(), hits.end());
  }
  if (out.size() > base) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

}  // namespace trigger
