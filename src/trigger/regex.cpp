/*
 * Compiles patterns with PCRE2 and searches text under fixed resource limits. Compiling yields a
 * shared block with the compiled code, the group count and the group names, which later calls only
 * read. A search borrows the calling thread's match data, then copies the offsets out, because the
 * next search on that thread overwrites them. The search and group accessors dereference the
 * block, so they need a Regex that came from a successful compile.
 */
#include "trigger/regex.hpp"

// Must precede pcre2.h: it selects the 8-bit functions, so lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace trigger {

namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // Negative for a code PCRE2 does not know or a message too long for the buffer; otherwise n is
  // the length without the final zero.
  if (n < 0) return "unknown regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchContext {
  pcre2_match_context* context = nullptr;
  MatchContext() {
    context = pcre2_match_context_create(nullptr);
    // A pattern that backtracks too much ends with a negative code, which search reports as
    // aborted. JIT code heeds the match limit but ignores the depth and heap limits.
    pcre2_set_match_limit(context, match_limit);
    pcre2_set_depth_limit(context, match_limit);
    pcre2_set_heap_limit(context, heap_limit_kib);
  }
  ~MatchContext() { pcre2_match_context_free(context); }
};

// Match data and context are per thread: a compiled rule is shared by every session thread.
struct ThreadScratch {
  MatchContext limits;
  pcre2_match_data* data = nullptr;
  std::uint32_t pairs = 0;
  pcre2_jit_stack* jit_stack = nullptr;

  ThreadScratch() {
    jit_stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    // With a null callback the last argument is the stack itself. If none could be created, JIT
    // code falls back to its default use of the machine stack.
    if (jit_stack) pcre2_jit_stack_assign(limits.context, nullptr, jit_stack);
  }
  ~ThreadScratch() {
    if (data) pcre2_match_data_free(data);
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
  }
  // Grows but never shrinks: a need of 3 allocates 16 pairs, a later 20 replaces them, and 3 after
  // that keeps the 20.
  pcre2_match_data* data_for(std::uint32_t needed) {
    if (!data || pairs < needed) {
      if (data) pcre2_match_data_free(data);
      pairs = std::max<std::uint32_t>(needed, 16);
      data = pcre2_match_data_create(pairs, nullptr);
    }
    return data;
  }
};

ThreadScratch& scratch() {
  thread_local ThreadScratch s;
  return s;
}

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  // Counts the whole match as group 0, so it is one more than the number of captures.
  std::size_t groups = 1;
  bool jit = false;
  std::vector<std::pair<std::size_t, std::string>> names;
  ~Code() { pcre2_code_free(code); }
};

base::Result<Regex> Regex::compile(std::string_view pattern, Options options) {
  // DOLLAR_ENDONLY: "$" must not match before a final newline of a window text.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;
  if (!options.case_sensitive) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                   &error, &offset, nullptr);
  if (!code) return base::err(error_text(error) + " at offset " + std::to_string(offset));

  auto compiled = std::make_shared<Code>();
  // From here the shared block owns the code and frees it with its last holder.
  compiled->code = code;
  std::uint32_t capture_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  compiled->groups = capture_count + 1;

  std::uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    // An entry is the group number in two bytes, high byte first, then the zero-terminated name:
    // bytes 1 and 2 give group 258.
    const PCRE2_SPTR entry = table + i * entry_size;
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    compiled->names.emplace_back(number, std::string(reinterpret_cast<const char*>(entry + 2)));
  }
  // The name table is alphabetical; rules see their named groups in group order.
  std::stable_sort(compiled->names.begin(), compiled->names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // Failure is no error: pcre2_match then interprets the pattern.
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;

  Regex regex;
  regex.code_ = std::move(compiled);
  return regex;
}

// Finds the first match only. Captures are left untouched unless the result is matched, and the
// error text is set only on aborted.
Search Regex::search(std::string_view text, std::vector<Capture>& captures, std::string* error) const {
  auto& s = scratch();
  pcre2_match_data* data = s.data_for(static_cast<std::uint32_t>(code_->groups));
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                             s.limits.context);
  if (rc == PCRE2_ERROR_NOMATCH) return Search::no_match;
  if (rc < 0) {
    if (error) *error = error_text(rc);
    return Search::aborted;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  captures.assign(code_->groups, Capture{});
  // rc is one above the highest group that was set. For (a)|(b)|(c) on "b" it is 3: group 1 is
  // unset and skipped, group 2 is filled, and group 3 keeps its default.
  for (std::size_t g = 0; g < code_->groups && g < static_cast<std::size_t>(rc); ++g) {
    if (ovector[2 * g] == PCRE2_UNSET) continue;
    captures[g] = Capture{ovector[2 * g], ovector[2 * g + 1], true};
  }
  return Search::matched;
}

std::size_t Regex::group_count() const { return code_->groups; }

const std::vector<std::pair<std::size_t, std::string>>& Regex::named_groups() const { return code_->names; }

std::string Regex::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    // Bytes from 0x80 up are copied as they are, which keeps multi-byte characters whole.
    if (u >= 0x80 || alnum || c == '_' || c == ' ') {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      // A tab, 0x09, becomes \x{09}: the high four bits pick the first digit, the low four the
      // second.
      out += "\\x{";
      out += hex[u >> 4];
      out += hex[u & 15];
      out += '}';
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace trigger
