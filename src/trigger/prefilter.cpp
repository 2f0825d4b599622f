#include "trigger/prefilter.hpp"

#include <algorithm>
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

namespace {

// Set in a row's entry when the state it leads to has rules to report; state numbers stay below it.
constexpr std::uint32_t reports_flag = 0x80000000u;

// The full rows of the table may take this much, plus this much per literal byte indexed.
constexpr std::size_t dense_fixed_bytes = 64 * 1024;
constexpr std::size_t dense_bytes_per_literal_byte = 16;

}  // namespace

Prefilter::Prefilter(const std::vector<Requirement>& requirements, const std::vector<std::uint32_t>& ids,
                     std::optional<std::size_t> dense_states) {
  // Byte classes: every byte that appears in a literal has a class of its own, in byte order;
  // the rest share 0.
  bool used[256] = {};
  for (const auto& req : requirements)
    for (const auto& literal : req.any_of)
      for (const char c : literal) used[static_cast<unsigned char>(c)] = true;
  std::uint32_t next = 1;
  for (int b = 0; b < 256; ++b) classes_[b] = used[b] ? static_cast<std::uint8_t>(next++) : 0;
  class_count_ = next;

  struct Literal {
    std::string_view text;
    std::uint32_t id;
  };
  std::vector<Literal> literals;
  std::size_t literal_bytes = 0;
  for (std::size_t r = 0; r < requirements.size(); ++r) {
    const auto& req = requirements[r];
    const bool usable = !req.always && !req.any_of.empty() &&
                        std::none_of(req.any_of.begin(), req.any_of.end(), [](const auto& l) { return l.empty(); });
    if (!usable) {
      always_.push_back(ids[r]);
      continue;
    }
    for (const auto& literal : req.any_of) {
      literals.push_back({literal, ids[r]});
      literal_bytes += literal.size();
    }
  }
  // In sorted order each literal shares its prefix in the trie with the one before it, and every
  // state's children are made in ascending byte, and so class, order.
  std::sort(literals.begin(), literals.end(), [](const Literal& a, const Literal& b) { return a.text < b.text; });

  // The trie in the order its states are made: each state's parent and the class of its edge.
  std::vector<std::uint32_t> parent(1, 0);
  std::vector<std::uint8_t> edge(1, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (state, rule id)
  ends.reserve(literals.size());
  {
    std::vector<std::uint32_t> path(1, 0);  // the states along the previous literal
    std::string_view previous;
    for (const Literal& literal : literals) {
      const std::size_t common =
          static_cast<std::size_t>(std::mismatch(previous.begin(), previous.end(), literal.text.begin(),
                                                 literal.text.end()).first - previous.begin());
      path.resize(common + 1);
      for (std::size_t k = common; k < literal.text.size(); ++k) {
        parent.push_back(path.back());
        edge.push_back(static_cast<std::uint8_t>(classes_[static_cast<unsigned char>(literal.text[k])]));
        path.push_back(static_cast<std::uint32_t>(parent.size() - 1));
      }
      ends.emplace_back(path.back(), literal.id);
      previous = literal.text;
    }
  }
  literals = {};
  const std::size_t n = parent.size();

  // Renumber breadth first.
  std::vector<std::uint32_t> rank(n, 0);
  {
    std::vector<std::uint32_t> kids_begin(n + 1, 0);
    for (std::size_t s = 1; s < n; ++s) ++kids_begin[parent[s] + 1];
    for (std::size_t s = 0; s < n; ++s) kids_begin[s + 1] += kids_begin[s];
    std::vector<std::uint32_t> kids(n > 0 ? n - 1 : 0);
    std::vector<std::uint32_t> fill(kids_begin.begin(), kids_begin.end() - 1);
    for (std::size_t s = 1; s < n; ++s) kids[fill[parent[s]]++] = static_cast<std::uint32_t>(s);
    fill = {};
    std::vector<std::uint32_t> order;
    order.reserve(n);
    order.push_back(0);
    child_begin_.assign(n + 1, 0);
    child_class_.resize(n - 1);
    for (std::size_t head = 0; head < order.size(); ++head) {
      const std::uint32_t s = order[head];
      rank[s] = static_cast<std::uint32_t>(head);
      child_begin_[head] = static_cast<std::uint32_t>(order.size() - 1);
      for (std::uint32_t k = kids_begin[s]; k < kids_begin[s + 1]; ++k) {
        child_class_[order.size() - 1] = edge[kids[k]];
        order.push_back(kids[k]);
      }
    }
    child_begin_[n] = static_cast<std::uint32_t>(n - 1);
  }
  parent = {};
  edge = {};

  const std::size_t row_bytes = class_count_ * sizeof(std::uint32_t);
  dense_states_ = dense_states ? *dense_states
                               : (dense_fixed_bytes + dense_bytes_per_literal_byte * literal_bytes) / row_bytes;
  dense_states_ = std::clamp<std::size_t>(dense_states_, 1, n);

  // Failure links and full rows, breadth first: a state's failure lies nearer the root, so its
  // row or links are ready when the state needs them.
  fail_.assign(n, 0);
  delta_.assign(dense_states_ * class_count_, 0);
  for (std::uint32_t s = 0; s < n; ++s) {
    for (std::uint32_t e = child_begin_[s]; e < child_begin_[s + 1]; ++e)
      fail_[e + 1] = s == 0 ? 0 : step(fail_[s], child_class_[e]);
    if (s < dense_states_) {
      std::uint32_t* row = &delta_[s * class_count_];
      if (s != 0) std::copy_n(&delta_[fail_[s] * class_count_], class_count_, row);
      for (std::uint32_t e = child_begin_[s]; e < child_begin_[s + 1]; ++e) row[child_class_[e]] = e + 1;
    }
  }

  for (auto& end : ends) end.first = rank[end.first];
  rank = {};
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  out_begin_.assign(n + 1, 0);
  out_ids_.reserve(ends.size());
  for (const auto& [state, id] : ends) {
    ++out_begin_[state + 1];
    out_ids_.push_back(id);
  }
  for (std::size_t s = 0; s < n; ++s) out_begin_[s + 1] += out_begin_[s];

  report_.assign(n, 0);
  for (std::uint32_t s = 1; s < n; ++s)
    report_[s] = out_begin_[s] != out_begin_[s + 1] ? s : report_[fail_[s]];
  // A scan then learns from the row itself whether the state it reaches has rules to report.
  for (auto& target : delta_)
    if (report_[target]) target |= reports_flag;
}

std::uint32_t Prefilter::step(std::uint32_t state, std::uint32_t cls) const {
  for (;;) {
    if (state < dense_states_) return delta_[state * class_count_ + cls] & ~reports_flag;
    for (std::uint32_t e = child_begin_[state]; e < child_begin_[state + 1]; ++e)
      if (child_class_[e] == cls) return e + 1;
    state = fail_[state];
  }
}

void Prefilter::candidates(std::string_view folded, std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  if (out_ids_.empty()) return;
  const std::size_t base = out.size();
  std::uint32_t state = 0;
  for (const char c : folded) {
    const std::uint32_t cls = classes_[static_cast<unsigned char>(c)];
    // No literal holds a byte of class 0, so it always leads back to the root.
    if (cls == 0) {
      state = 0;
      continue;
    }
    if (state < dense_states_) {
      const std::uint32_t target = delta_[state * class_count_ + cls];
      state = target & ~reports_flag;
      if (!(target & reports_flag)) continue;
    } else {
      state = step(state, cls);
    }
    for (std::uint32_t t = report_[state]; t != 0; t = report_[fail_[t]])
      out.insert(out.end(), out_ids_.begin() + out_begin_[t], out_ids_.begin() + out_begin_[t + 1]);
  }
  if (out.size() > base) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

}  // namespace trigger
