// Patterns and lines from the fuzzer: compiling, matching and the prefilter never crash, and the
// prefilter never rules out a pattern that matches.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trigger/prefilter.hpp"
#include "trigger/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view line = input.substr(cut + 1);
  const bool plain = !pattern.empty() && pattern[0] == 'P';
  const std::string source = plain ? trigger::Regex::escape(pattern) : std::string(pattern);
  auto re = trigger::Regex::compile(source, {});
  const trigger::Requirement req = trigger::required_literals(pattern, plain);
  if (!re.ok()) return 0;
  const trigger::Prefilter filter({req}, {0});
  std::string folded;
  trigger::fold_for_scan(line, folded);
  std::vector<std::uint32_t> offered;
  filter.candidates(folded, offered);
  std::vector<trigger::Capture> captures;
  if (re->search(line, captures) == trigger::Search::matched && offered.empty()) std::abort();
  return 0;
}
