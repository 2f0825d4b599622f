#pragma once
// The trigger engine: a session's rules compiled once per installation, then every completed
// line matched against them in priority order. The engine decides and keeps no state; the
// session loop keeps the line history and carries out the effects it returns.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/worker.hpp"
#include "model/line.hpp"
#include "trigger/effects.hpp"
#include "trigger/record.hpp"
#include "trigger/regex.hpp"

namespace trigger {

// A multi-line rule sees at most this many lines: the line itself and nine before it.
constexpr std::uint8_t max_window_lines = 10;

struct Compiled {
  Trigger trigger;
  std::vector<std::string> names;  // named groups in group order
  Regex regex;
  std::uint8_t window_lines = 1;
};

class PrefilterBuilder;

// Whether a list gets a prefilter. Triggers meet every incoming line and want one; aliases are tried
// in order against a typed line and never read it.
enum class Prefiltered : bool { no, yes };

// One compiled list in matching order, with the prefilter built for exactly this list: a list is
// never edited, so its prefilter can never be stale. Copies share the list. Each list carries its
// own enabled flags, so a rule is switched off by making a new list that shares the compiled rules
// and the prefilter.
class CompiledList {
 public:
  CompiledList();
  // A large list's prefilter is built by `builder` when given, else at once.
  explicit CompiledList(std::vector<Compiled> rules, Prefiltered prefiltered = Prefiltered::yes,
                        PrefilterBuilder* builder = nullptr);

  const std::vector<Compiled>& rules() const;
  std::size_t size() const { return rules().size(); }
  bool empty() const { return rules().empty(); }
  // Whether rule i is tried. Starts as the record's `enabled`; only switched_off changes it.
  bool enabled(std::size_t i) const;
  // The largest window among enabled rules (1 when none spans lines); the loop keeps that
  // many lines minus one of history.
  std::uint8_t max_window() const;

  // This list with every rule of that id switched off; nothing is compiled again. Switching off
  // only narrows the rules the prefilter was built for, so the shared prefilter stays sound.
  CompiledList switched_off(std::string_view id) const;

  // Until its prefilter is ready, a list matches unfiltered with the same results; one whose build
  // was superseded or abandoned stays so.
  bool prefilter_ready() const;
  // Returns once the prefilter is ready or will never be.
  void wait_for_prefilter() const;

  // The same rules and flags matched without a prefilter: the reference the prefilter must agree
  // with.
  CompiledList unfiltered() const;

  struct Shared;
  struct Switches;
  const Shared& shared() const { return *shared_; }
  const Switches& switches() const { return *switches_; }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const Switches> switches_;
};

// Builds the prefilters of one owner's large lists (a session's triggers), one at a time on a thread
// of its own that lives while there is work. A newer list supersedes the one waiting and stops the
// one being built, whose list is then no longer installed; the builder's end stops the running
// build and waits for its thread, so no build outlives its owner.
class PrefilterBuilder {
 public:
  // `on_build` runs on the builder's thread before each build: tests hold a build there.
  explicit PrefilterBuilder(std::function<void()> on_build = {});
  ~PrefilterBuilder();
  PrefilterBuilder(const PrefilterBuilder&) = delete;
  PrefilterBuilder& operator=(const PrefilterBuilder&) = delete;

  void submit(std::shared_ptr<CompiledList::Shared> list);

 private:
  void work();

  std::function<void()> on_build_;
  std::mutex mutex_;
  std::shared_ptr<CompiledList::Shared> waiting_;
  std::shared_ptr<CompiledList::Shared> running_;
  bool working_ = false;
  bool ending_ = false;
  base::Worker thread_;
};

// A rule left out because its pattern did not compile, with the engine's text.
struct CompileProblem {
  std::string id;
  std::string error;
  friend bool operator==(const CompileProblem&, const CompileProblem&) = default;
};

// What a compile may reuse and report. A rule whose pattern, match type, case and multiline flags
// equal one of `previous` takes its compiled expression instead of compiling again, so editing one
// rule of thousands costs one compile. Problems of plugin rules (those with an owner) are not listed.
struct CompileContext {
  const CompiledList* previous = nullptr;
  std::vector<CompileProblem>* problems = nullptr;
  PrefilterBuilder* builder = nullptr;
};

// Sorts by priority (stable) and compiles; a pattern that does not compile is left out with a
// warning. The records move into the list: a caller that is done with its own passes them by move.
CompiledList compile(std::vector<Trigger> rules, Prefiltered prefiltered = Prefiltered::yes,
                     CompileContext context = {});
// The world's own rules first, then the plugins', so on equal priority the world's rule wins.
CompiledList compile_with(std::vector<Trigger> user, const std::vector<Trigger>& plugin,
                          Prefiltered prefiltered = Prefiltered::yes, CompileContext context = {});

// Matches one completed line. history: the lines before it, oldest first, as they arrived.
// Returns the line (possibly recoloured) or nothing when a rule gagged it; effects are appended
// in rule order; retract_lines comes back as the number of earlier display lines to take back.
std::optional<model::Line> apply(const CompiledList& compiled, model::Line line, std::span<const model::Line> history,
                                 std::vector<Outbound>& sends, std::vector<ScriptJob>& jobs,
                                 std::vector<Routed>& routed, std::uint32_t& retract_lines);

// The window of a pattern: 1 plus its line breaks (a newline or backslash-n) when the rule spans
// lines, at most 10.
std::uint8_t window_lines_of(const Trigger& rule, std::string_view pattern_text);

}  // namespace trigger
