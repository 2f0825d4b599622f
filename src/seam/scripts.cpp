/*
 * Runs one script job through a host and turns the outcome into output. A result passes through, a
 * job that was not run gives nothing, and a failure gives an error line. The failure counts live
 * with the caller and must be the same object from call to call for a run of failures to add up.
 */
#include "seam/scripts.hpp"

#include <utility>

#include "base/space.hpp"

namespace net {

ScriptRun NoScripts::run(const trigger::ScriptJob& job) {
  if (job.owner && log_)
    log_(LogNote{LogLevel::Warn, "brask::script", "a rule outlived its plugin; not run", {{"plugin", *job.owner}}});
  return {ScriptRun::NotRun{}};
}

ResolvedOut run_job(ScriptHost& host, const trigger::ScriptJob& job, ScriptFailures& failures, const LogSink& log) {
  ScriptRun run = host.run(job);
  if (auto* out = std::get_if<ResolvedOut>(&run.value)) {
    // A success ends the run of failures: the next one counts as the first.
    if (job.rule)
      if (auto it = failures.in_a_row.find(job.rule->id); it != failures.in_a_row.end()) failures.in_a_row.erase(it);
    return std::move(*out);
  }
  const auto* failed = std::get_if<ScriptRun::Failed>(&run.value);
  if (!failed) return {};

  if (log) log(LogNote{LogLevel::Warn, "brask::script", "script failed", {{"error", failed->error}}});
  ResolvedOut out;
  out.injected.push_back(model::Line::note("Script error: " + failed->error));
  // Code without a rule has no id to count under.
  if (!job.rule) return out;
  // An existing count is kept, so failures one to four return below and the fifth goes on.
  auto it = failures.in_a_row.try_emplace(job.rule->id, 0).first;
  if (++it->second < script_failure_limit) return out;
  // A rule switched on again then starts from zero.
  failures.in_a_row.erase(it);
  const std::string& name = job.rule->name;
  out.injected.push_back(model::Line::note((base::is_blank(name) ? std::string("An unnamed rule") : name) +
                                           " was disabled after " + std::to_string(script_failure_limit) +
                                           " errors. Its code is still there to fix."));
  failures.to_disable.push_back(job.rule->id);
  return out;
}

}  // namespace net
