/*
 * Compiles rules into a list in matching order and runs completed lines against it. compile sorts
 * the records, borrows expressions from the previous list through Lender and hands the result to
 * CompiledList, which builds a prefilter at once or passes it to PrefilterBuilder's thread. apply
 * then searches the rules the prefilter offers, or the whole list until it is ready, and appends
 * the effects. Copies of a list share rules and prefilter through Shared, while the enabled flags
 * sit in an immutable Switches.
 */
#include "trigger/engine.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "logs/log.hpp"
#include "trigger/prefilter.hpp"

namespace trigger {

namespace {

// Below this many rules the prefilter is built at once: it takes microseconds.
constexpr std::size_t background_prefilter_rules = 256;

using Filters = std::array<std::optional<Prefilter>, max_window_lines + 1>;

// Nothing when `stop` was raised meanwhile: a superseded list is no longer installed.
std::optional<Filters> build_filters(const std::vector<Compiled>& rules, const std::atomic<bool>& stop) {
  std::array<std::vector<Requirement>, max_window_lines + 1> reqs;
  std::array<std::vector<std::uint32_t>, max_window_lines + 1> ids;
  for (std::uint32_t i = 0; i < rules.size(); ++i) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    const Compiled& rule = rules[i];
    // Rules disabled at this point are left out of the filter, so a list sharing it may switch
    // rules off but not on.
    if (!rule.trigger.enabled) continue;
    const bool plain = rule.trigger.match_type == MatchType::plain;
    reqs[rule.window_lines].push_back(required_literals(rule.trigger.pattern, plain));
    ids[rule.window_lines].push_back(i);
  }
  Filters filters;
  for (std::size_t w = 1; w <= max_window_lines; ++w) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    // A slot is filled only when an enabled rule has that window; apply relies on this when it
    // dereferences the slots of its own windows.
    if (!ids[w].empty()) filters[w].emplace(reqs[w], ids[w]);
  }
  return filters;
}

}  // namespace

// State common to the copies of a list. The rules must be in place before a build starts and stay
// unchanged after, because the builder thread and matching code read them without a lock.
struct CompiledList::Shared {
  std::vector<Compiled> rules;

  // Written once, before `ready` is set.
  Filters filters;
  std::atomic<bool> ready{false};
  // Raised when a newer list supersedes this one or its builder ends.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  bool settled = false;  // ready, or never to be
  std::condition_variable built;

  // Ends the wait for this list, with filters or without. The filters are written first and ready
  // is stored with release, so a thread that loads ready with acquire and sees true also sees them
  // complete.
  void settle(std::optional<Filters> made) {
    if (made) filters = std::move(*made);
    {
      // settled changes under the mutex so that a waiter between its test and its sleep cannot
      // miss the notification.
      std::lock_guard lock(mutex);
      if (made) ready.store(true, std::memory_order_release);
      settled = true;
    }
    built.notify_all();
  }
  void build() {
    try {
      settle(build_filters(rules, stop));
    } catch (const std::exception& e) {
      // The list stays unfiltered: slower, never wrong.
      logs::report_panic("trigger prefilter", e.what());
      settle(std::nullopt);
    }
  }
};

PrefilterBuilder::PrefilterBuilder(std::function<void()> on_build) : on_build_(std::move(on_build)) {}

PrefilterBuilder::~PrefilterBuilder() {
  base::Worker thread;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    if (waiting_) waiting_->settle(std::nullopt);
    waiting_.reset();
    if (running_) running_->stop = true;
    thread = std::move(thread_);
  }
  // Joined after the lock is released: work takes the same mutex before it can end, so joining
  // under it would deadlock.
  thread.join();
}

// Keeps at most one list waiting. The one it replaces is settled without a filter, which releases
// threads in wait_for_prefilter, and the running build is told to stop.
void PrefilterBuilder::submit(std::shared_ptr<CompiledList::Shared> list) {
  base::Worker finished;
  {
    std::lock_guard lock(mutex_);
    if (waiting_) waiting_->settle(std::nullopt);
    if (running_) running_->stop = true;
    waiting_ = std::move(list);
    // The live thread takes the new list on its next round. work clears working_ under this same
    // mutex in the step where it finds nothing waiting, so no list is left behind.
    if (working_) return;
    // The thread that last drained the queue has ended or is ending; it is joined below.
    finished = std::move(thread_);
    try {
      thread_ = base::Worker([this](std::stop_token) { work(); });
      // The new thread blocks on mutex_ until this scope ends, so it cannot clear working_ before
      // it is set here.
      working_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: this caller builds it.
      list = std::move(waiting_);
    }
  }
  finished.join();
  if (list) list->build();
}

void PrefilterBuilder::work() {
  for (;;) {
    std::shared_ptr<CompiledList::Shared> list;
    {
      std::lock_guard lock(mutex_);
      running_.reset();
      if (!waiting_ || ending_) {
        working_ = false;
        return;
      }
      running_ = std::move(waiting_);
      list = running_;
    }
    if (on_build_) on_build_();
    list->build();
  }
}

// The enabled flags of one list and the windows they imply. Enabled rules with windows 1, 3 and 3
// give windows {1, 3} and max_window 3; with the last two switched off that becomes {1} and 1, so
// apply no longer builds the longer text.
struct CompiledList::Switches {
  std::vector<std::uint8_t> enabled;  // one per rule
  std::vector<std::uint8_t> windows;  // distinct window sizes among enabled rules, ascending
  std::uint8_t max_window = 1;

  Switches(const std::vector<Compiled>& rules, std::vector<std::uint8_t> flags) : enabled(std::move(flags)) {
    bool seen[max_window_lines + 1] = {};
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (!enabled[i]) continue;
      seen[rules[i].window_lines] = true;
      max_window = std::max(max_window, rules[i].window_lines);
    }
    for (std::uint8_t w = 1; w <= max_window_lines; ++w)
      if (seen[w]) windows.push_back(w);
  }
};

CompiledList::CompiledList()
    : shared_(std::make_shared<Shared>()), switches_(std::make_shared<const Switches>(shared_->rules, std::vector<std::uint8_t>{})) {
  shared_->ready = true;
  shared_->settled = true;
}

CompiledList::CompiledList(std::vector<Compiled> rules, Prefiltered prefiltered, PrefilterBuilder* builder)
    : shared_(std::make_shared<Shared>()) {
  shared_->rules = std::move(rules);
  std::vector<std::uint8_t> flags;
  flags.reserve(shared_->rules.size());
  for (const auto& rule : shared_->rules) flags.push_back(rule.trigger.enabled);
  switches_ = std::make_shared<const Switches>(shared_->rules, std::move(flags));
  // Without a prefilter the list is never ready and matching tries every rule.
  if (prefiltered == Prefiltered::no) {
    // Settled but not ready: wait_for_prefilter returns at once and ready stays false for good.
    shared_->settled = true;
    return;
  }
  if (builder && shared_->rules.size() >= background_prefilter_rules)
    builder->submit(shared_);
  else
    shared_->build();
}

const std::vector<Compiled>& CompiledList::rules() const { return shared_->rules; }
bool CompiledList::enabled(std::size_t i) const { return switches_->enabled[i] != 0; }
std::uint8_t CompiledList::max_window() const { return switches_->max_window; }
bool CompiledList::prefilter_ready() const { return shared_->ready.load(std::memory_order_acquire); }

void CompiledList::wait_for_prefilter() const {
  std::unique_lock lock(shared_->mutex);
  shared_->built.wait(lock, [&] { return shared_->settled; });
}

CompiledList CompiledList::switched_off(std::string_view id) const {
  std::vector<std::uint8_t> flags = switches_->enabled;
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (shared_->rules[i].trigger.id == id) flags[i] = 0;
  CompiledList out = *this;
  out.switches_ = std::make_shared<const Switches>(shared_->rules, std::move(flags));
  return out;
}

CompiledList CompiledList::unfiltered() const {
  CompiledList out(shared_->rules, Prefiltered::no);
  // The records hold only the initial flags, so the current ones are carried over to keep
  // switched-off rules out.
  out.switches_ = switches_;
  return out;
}

std::uint8_t window_lines_of(const Trigger& rule, std::string_view pattern_text) {
  if (!rule.multiline || pattern_text.empty()) return 1;
  std::size_t breaks = 0;
  const bool plain = rule.match_type == MatchType::plain;
  for (std::size_t i = 0; i < pattern_text.size(); ++i) {
    const char c = pattern_text[i];
    if (c == '\n') {
      ++breaks;
    } else if (!plain && c == '\\' && i + 1 < pattern_text.size()) {
      if (pattern_text[i + 1] == 'n') ++breaks;
      ++i;  // a backslash consumes the next character, so "\\n" is no break
    }
  }
  // Limited before narrowing, as 255 breaks would make 256 and wrap to 0. The result stays within
  // 1 to 10 and serves as an index into the window arrays.
  return static_cast<std::uint8_t>(std::min<std::size_t>(1 + breaks, max_window_lines));
}

namespace {

bool same_form(const Trigger& a, const Trigger& b) {
  return a.match_type == b.match_type && a.case_sensitive == b.case_sensitive && a.multiline == b.multiline &&
         a.pattern == b.pattern;
}

// The map form of same_form: both must compare the same fields. The three flags come first at
// fixed width, so a case-insensitive single-line regex foo gives risfoo.
std::string reuse_key(const Trigger& rule) {
  std::string key;
  key.reserve(rule.pattern.size() + 3);
  key += rule.match_type == MatchType::plain ? 'p' : 'r';
  key += rule.case_sensitive ? 'c' : 'i';
  key += rule.multiline ? 'm' : 's';
  key += rule.pattern;
  return key;
}

// The compiled expressions a list may lend. An install mostly changes a rule or two of a list in the
// same order, so the previous list is tried in step first; only a rule found out of step builds the
// map over all of its patterns, after which the walk goes on from where that rule was found.
class Lender {
 public:
  explicit Lender(const CompiledList* previous) : previous_(previous) {}

  // Returns a pointer into the previous list, or null when the pattern has to be compiled. A miss
  // leaves next_ alone: going from A B C to A X B C, X is not found and B is again met in step.
  const Regex* find(const Trigger& rule) {
    if (!previous_) return nullptr;
    const auto& rules = previous_->rules();
    if (next_ < rules.size() && same_form(rules[next_].trigger, rule)) return &rules[next_++].regex;
    if (!indexed_) {
      indexed_ = true;
      by_form_.reserve(rules.size());
      for (std::size_t i = 0; i < rules.size(); ++i) by_form_.emplace(reuse_key(rules[i].trigger), i);
    }
    const auto found = by_form_.find(reuse_key(rule));
    if (found == by_form_.end()) return nullptr;
    next_ = found->second + 1;
    return &rules[found->second].regex;
  }

 private:
  const CompiledList* previous_;
  std::size_t next_ = 0;
  bool indexed_ = false;
  std::unordered_map<std::string, std::size_t> by_form_;
};

}  // namespace

CompiledList compile(std::vector<Trigger> rules, Prefiltered prefiltered, CompileContext context) {
  Lender lender(context.previous);
  // Indices are sorted instead of records, so a record moves only once, into its compiled rule.
  // Priorities 5, 1, 5 give the order 1, 0, 2.
  std::vector<std::size_t> order(rules.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rules[a].priority < rules[b].priority; });
  std::vector<Compiled> compiled;
  compiled.reserve(order.size());
  for (const std::size_t index : order) {
    Trigger& rule = rules[index];
    std::optional<Regex> regex;
    if (const Regex* lent = lender.find(rule)) {
      regex = *lent;
    } else {
      const bool plain = rule.match_type == MatchType::plain;
      auto made = Regex::compile(plain ? Regex::escape(rule.pattern) : rule.pattern, {rule.case_sensitive});
      if (!made.ok()) {
        logs::warn("brask::trigger", "a trigger pattern did not compile", {logs::display("error", made.error())});
        if (context.problems && !rule.owner) context.problems->push_back({rule.id, made.error()});
        continue;
      }
      regex = std::move(*made);
    }
    // A plain pattern counts only its real newlines, so count on the original text.
    const std::uint8_t window = window_lines_of(rule, rule.pattern);
    // The record is moved from here, so its window had to be counted first.
    Compiled c{std::move(rule), {}, std::move(*regex), window};
    // A name given to several groups is one capture.
    for (const auto& [number, name] : c.regex.named_groups())
      if (std::find(c.names.begin(), c.names.end(), name) == c.names.end()) c.names.push_back(name);
    compiled.push_back(std::move(c));
  }
  return CompiledList(std::move(compiled), prefiltered, context.builder);
}

CompiledList compile_with(std::vector<Trigger> user, const std::vector<Trigger>& plugin, Prefiltered prefiltered,
                          CompileContext context) {
  user.insert(user.end(), plugin.begin(), plugin.end());
  return compile(std::move(user), prefiltered, context);
}

namespace {

// Per-thread buffers, so matching a line allocates only for what the rules produce.
struct Scratch {
  std::array<std::string, max_window_lines + 1> windows;
  std::string folded;
  std::vector<std::uint32_t> offered;
  std::vector<std::uint32_t> merged;
  std::vector<std::uint32_t> part;
  std::vector<Capture> captures;
  std::string error;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void append_text(std::string& out, const model::Line& line) {
  for (const auto& span : line.spans) out += span.text;
}

}  // namespace

// Builds the text of each window in use, picks the rules to try and collects their effects in list
// order. Matching uses the text gathered at the start; a highlight changes only the colours of
// line.
std::optional<model::Line> apply(const CompiledList& compiled, model::Line line, std::span<const model::Line> history,
                                 std::vector<Outbound>& sends, std::vector<ScriptJob>& jobs,
                                 std::vector<Routed>& routed, std::uint32_t& retract_lines) {
  const CompiledList::Shared& shared = compiled.shared();
  const CompiledList::Switches& switches = compiled.switches();
  if (switches.windows.empty()) return line;
  Scratch& s = scratch();

  for (const std::uint8_t w : switches.windows) {
    std::string& text = s.windows[w];
    text.clear();
    // A window of 3 takes the last two history lines and then the current one; with a shorter
    // history it takes what there is.
    const std::size_t earlier = std::min<std::size_t>(w - 1, history.size());
    for (std::size_t k = history.size() - earlier; k < history.size(); ++k) {
      append_text(text, history[k]);
      text += '\n';
    }
    append_text(text, line);
  }

  // The rules to try, in list order: all of them, or only those the prefilter offers.
  const bool filtered = shared.ready.load(std::memory_order_acquire);
  // Read once per call, because it decides whether n counts rules or candidates below; a build
  // that finishes midway helps the next line.
  if (filtered) {
    s.merged.clear();
    for (const std::uint8_t w : switches.windows) {
      fold_for_scan(s.windows[w], s.folded);
      shared.filters[w]->candidates(s.folded, s.offered);
      s.part.swap(s.merged);
      s.merged.clear();
      // Merging needs both inputs sorted and keeps rule indices in priority order: {0, 4} from one
      // window and {2} from another give {0, 2, 4}. A rule has one window, so no index comes from
      // two filters.
      std::merge(s.part.begin(), s.part.end(), s.offered.begin(), s.offered.end(), std::back_inserter(s.merged));
    }
  }
  const std::size_t count = filtered ? s.merged.size() : shared.rules.size();

  bool gagged = false;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t index = filtered ? s.merged[n] : n;
    const Compiled& rule = shared.rules[index];
    const Trigger& t = rule.trigger;
    // The prefilter may still offer a rule that switched_off has disabled, so the flag is tested
    // here too.
    if (!switches.enabled[index] || (t.prompt_only && !line.prompt)) continue;
    const std::string& text = s.windows[rule.window_lines];
    const Search result = rule.regex.search(text, s.captures, &s.error);
    if (result == Search::aborted) {
      logs::warn("brask::trigger", "a trigger match aborted", {logs::display("error", s.error)});
      continue;
    }
    if (result == Search::no_match) continue;

    const MatchView match{text, &s.captures, &rule.regex.named_groups()};
    bool gag_now = false;
    std::visit(
        [&](const auto& action) {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, action::Send>) {
            auto lines = expand_lines(action.command, match, t.delay_min, t.delay_max, t.owner);
            sends.insert(sends.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
          } else if constexpr (std::is_same_v<A, action::Code>) {
            jobs.push_back(ScriptJob{action.source, extract(match, rule.names), RuleRef{t.id, t.name}, t.owner,
                                     draw_delay(t.delay_min, t.delay_max)});
          } else if constexpr (std::is_same_v<A, action::Highlight>) {
            for (auto& span : line.spans) span.style.fg = model::IndexedColor{action.color};
          } else if constexpr (std::is_same_v<A, action::Route>) {
            // A multi-line rule routes its whole block, oldest line first.
            const std::size_t earlier = std::min<std::size_t>(rule.window_lines - 1, history.size());
            for (std::size_t k = history.size() - earlier; k < history.size(); ++k)
              routed.push_back(Routed{action.pane, history[k], action.keep});
            // This copy carries the highlights applied so far, while the history lines go out as
            // they were passed in.
            routed.push_back(Routed{action.pane, line, action.keep});
            gag_now = !action.keep;
          } else {
            gag_now = true;
          }
        },
        static_cast<const Action::variant&>(t.action));
    if (gag_now) {
      // A gagging rule with window 3 asks for 2 earlier lines, and the largest demand wins. The
      // value passed in takes part, so it has to start at 0 to count this line alone.
      retract_lines = std::max<std::uint32_t>(retract_lines, rule.window_lines - 1u);
      // A gag does not end the loop: later rules still match the line and add effects until one
      // with stop matches.
      gagged = true;
    }
    if (t.stop) break;
  }
  if (gagged) return std::nullopt;
  return line;
}

}  // namespace trigger
