#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/panic.hpp"
#include "lib/bridge.hpp"
#include "lib/lifecycle.hpp"
#include "lib/state.hpp"
#include "logs/log.hpp"
#include "datadir/paths.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"

namespace lib {
namespace {

// Building the context walks the embedded page and the window-state file; the main thread's
// stack size is the system's choice, so it gets a thread of a known size.
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr int failure_status = 101;

struct ContextBuild {
  shell::Options options;
  std::shared_ptr<shell::Context> context;
  std::string failure;
  bool failed = false;
};

void* build_context_entry(void* p) {
  auto* job = static_cast<ContextBuild*>(p);
  try {
    job->context = shell::build_context(job->options);
  } catch (const std::exception& e) {
    job->failed = true;
    job->failure = e.what();
  } catch (...) {
    job->failed = true;
    job->failure = "unknown exception";
  }
  return nullptr;
}

std::shared_ptr<shell::Context> build_context_on_big_stack(const shell::Options& options) {
  ContextBuild job{options, nullptr, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, context_stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_context_entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) base::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "brask: the generated context panicked during creation: %s\n", job.failure.c_str());
    std::fflush(stderr);
    std::exit(failure_status);
  }
  return job.context;
}

void set_up() {
  // Only the level is kept; a missing or bad settings file gives the defaults.
  std::string level = settings::get().log_level;
  // Without a data folder the log goes to the console only; the reason cannot be logged yet.
  std::optional<std::filesystem::path> log_dir;
  if (auto data = datadir::ensure_dirs(); data) log_dir = *data / "Logs";
  logs::init(log_dir, level);
}

}  // namespace

int run(int argc, char** argv) {
  shell::Options options;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  // Before anything in the data folder is read or written: two windows on one folder would split
  // the worlds between them and lose each other's saves.
  datadir::InstanceClaim instance = datadir::claim_instance();
  if (instance.outcome == datadir::InstanceClaim::Outcome::running) {
    if (shell::ask_to_raise(instance.address)) return 0;
    shell::tell_already_running();
    return 1;
  }
  if (instance.outcome == datadir::InstanceClaim::Outcome::first) options.instance_address = instance.address;
  else std::fprintf(stderr, "brask: running without the one-window lock: %s\n", instance.error.c_str());

  std::shared_ptr<shell::Context> context;
  try {
    context = build_context_on_big_stack(options);
  } catch (const std::exception& e) {
    // No thread for the context: logging is not running yet.
    std::fprintf(stderr, "brask: %s\n", e.what());
    return failure_status;
  }

  bool set_up_done = false;
  try {
    auto state = std::make_shared<ConnState>();
    shell::Hooks hooks{
        [&set_up_done] {
          set_up();
          set_up_done = true;
        },
        [state](shell::Call call) { handle_command(state, std::move(call)); },
        [] { return logs::enabled(logs::Level::debug, "brask::shell"); },
        [](std::string_view mark, double ms) {
          logs::debug("brask::shell", "start-up mark", {logs::text("mark", mark), {"ms", static_cast<std::int64_t>(ms)}});
        },
        [state] { end_sessions(*state); },
    };
    return shell::run(std::move(context), std::move(hooks));
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (message.rfind("running the application failed", 0) != 0) message = "running the application failed: " + message;
    if (set_up_done) logs::report_panic("main", message);
    else std::fprintf(stderr, "brask: %s\n", message.c_str());
    return failure_status;
  }
}

}  // namespace lib
