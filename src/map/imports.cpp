#include "map/imports.hpp"

#include <deque>
#include <exception>
#include <stop_token>
#include <utility>
#include <vector>

#include "base/worker.hpp"
#include "logs/log.hpp"

namespace map {

namespace {

constexpr const char* panicked_text = "The import of the old map failed unexpectedly.";

}  // namespace

struct Imports::Job {
  base::Worker worker;
  // Follows the worker's stop token: SQLite's busy handler and the statement watchdog read a flag.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> rooms{0};
  // Under the table's lock, as are the flags below: set once no waiter is left, just before the
  // thread ends.
  std::deque<Waiter> waiters;
  bool done = false;
  // The work has returned; only waiting commands are left to run.
  bool finished = false;
  // The work succeeded: the rows are in the file.
  bool imported = false;
};

Imports::~Imports() {
  std::vector<std::shared_ptr<Job>> all;
  try {
    auto table = table_.lock();
    table->closing = true;
    for (auto& [file, job] : table->jobs) {
      job->worker.request_stop();
      all.push_back(job);
    }
  } catch (const base::Panic&) {
    // A poisoned table still holds its jobs; their threads must still be joined.
  }
  for (auto& job : all) job->worker.join();
}

void Imports::reap() {
  std::vector<std::shared_ptr<Job>> ended;
  {
    auto table = table_.lock();
    std::erase_if(table->jobs, [&](const auto& item) {
      if (!item.second->done) return false;
      ended.push_back(item.second);
      return true;
    });
  }
  // A done job's thread has nothing left but to return. Whoever takes a job out of the table
  // joins it.
  for (auto& job : ended) job->worker.join();
}

bool Imports::wait_for(const MapFile& file, Waiter& waiter) {
  reap();
  auto table = table_.lock();
  auto it = table->jobs.find(file);
  if (it == table->jobs.end() || it->second->done) return false;
  it->second->waiters.push_back(std::move(waiter));
  return true;
}

void Imports::start(const MapFile& file, Work work, Waiter waiter) {
  reap();
  auto job = std::make_shared<Job>();
  job->waiters.push_back(std::move(waiter));
  auto table = table_.lock();
  if (table->closing) {
    job->waiters.front()(base::err(import_stopped_text));
    return;
  }
  table->jobs[file] = job;
  // The table owns the job and joins its thread before letting it go.
  Job* running = job.get();
  job->worker = base::Worker([this, running, work = std::move(work)](std::stop_token stop) {
    std::stop_callback follow(stop, [running] { running->stop = true; });
    run(*running, work);
  });
}

std::optional<std::size_t> Imports::progress(const MapFile& file) {
  auto table = table_.lock();
  auto it = table->jobs.find(file);
  if (it == table->jobs.end() || it->second->done || it->second->finished) return std::nullopt;
  return it->second->rooms.load(std::memory_order_relaxed);
}

bool Imports::stop_and_wait(const MapFile& file, std::chrono::milliseconds bound) {
  std::shared_ptr<Job> job;
  {
    auto table = table_.lock();
    auto it = table->jobs.find(file);
    if (it == table->jobs.end()) return true;
    job = it->second;
  }
  job->worker.request_stop();
  if (!job->worker.wait_for_end(bound)) return false;
  bool mine = false;
  {
    auto table = table_.lock();
    auto it = table->jobs.find(file);
    if (it != table->jobs.end() && it->second == job) {
      table->jobs.erase(it);
      mine = true;
    }
  }
  if (mine) job->worker.join();
  return true;
}

void Imports::run(Job& job, const Work& work) {
  base::Status imported;
  try {
    imported = work(job.stop, job.rooms);
  } catch (const std::exception& e) {
    logs::report_panic("map import", e.what());
    imported = base::err(panicked_text);
  } catch (...) {
    logs::report_panic("map import", "unknown exception");
    imported = base::err(panicked_text);
  }
  // Waiters that came while the earlier ones ran go next, so commands keep their order. Once the
  // import is stopped no waiter runs its command: the world's files may be about to move.
  for (;;) {
    std::deque<Waiter> due;
    bool stopped = false;
    try {
      auto table = table_.lock();
      job.finished = true;
      job.imported = imported.ok();
      if (job.waiters.empty()) {
        job.done = true;
        return;
      }
      due.swap(job.waiters);
      stopped = table->closing || job.stop;
    } catch (const base::Panic& panic) {
      logs::report_panic("map import", panic.what());
      return;
    }
    for (auto& waiter : due) {
      try {
        waiter(stopped || job.stop ? base::Status(base::err(import_stopped_text)) : imported);
      } catch (const std::exception& e) {
        logs::report_panic("map command after an import", e.what());
      } catch (...) {
        logs::report_panic("map command after an import", "unknown exception");
      }
    }
  }
}

}  // namespace map
