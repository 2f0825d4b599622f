#include "map/imports.hpp"

#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "logs/log.hpp"

namespace map {

namespace fs = std::filesystem;

namespace {

constexpr const char* stopped_text = "The import of the old map was stopped.";
constexpr const char* panicked_text = "The import of the old map failed unexpectedly.";

}  // namespace

struct Imports::Job {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> rooms{0};
  // Under the table's lock, as is `done`: set once no waiter is left, just before the thread ends.
  std::deque<Waiter> waiters;
  bool done = false;
  // Under the table's lock: the rows are written; only waiting commands are left to run.
  bool imported = false;
};

Imports::~Imports() {
  std::vector<std::shared_ptr<Job>> all;
  try {
    auto table = table_.lock();
    table->closing = true;
    for (auto& [file, job] : table->jobs) {
      job->stop = true;
      all.push_back(job);
    }
  } catch (const base::Panic&) {
    // A poisoned table still holds its jobs; their threads must still be joined.
  }
  for (auto& job : all)
    if (job->thread.joinable()) job->thread.join();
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
  // A done job's thread has nothing left but to return.
  for (auto& job : ended)
    if (job->thread.joinable()) job->thread.join();
}

bool Imports::wait_for(const fs::path& file, Waiter& waiter) {
  reap();
  auto table = table_.lock();
  auto it = table->jobs.find(file);
  if (it == table->jobs.end() || it->second->done) return false;
  it->second->waiters.push_back(std::move(waiter));
  return true;
}

void Imports::start(const fs::path& file, Work work, Waiter waiter) {
  reap();
  auto job = std::make_shared<Job>();
  job->waiters.push_back(std::move(waiter));
  auto table = table_.lock();
  if (table->closing) {
    job->waiters.front()(base::err(stopped_text));
    return;
  }
  table->jobs[file] = job;
  job->thread = std::thread([this, job, work = std::move(work)] { run(job, work); });
}

std::optional<std::size_t> Imports::progress(const fs::path& file) {
  auto table = table_.lock();
  auto it = table->jobs.find(file);
  if (it == table->jobs.end() || it->second->done || it->second->imported) return std::nullopt;
  return it->second->rooms.load(std::memory_order_relaxed);
}

void Imports::stop(const fs::path& file) {
  auto table = table_.lock();
  if (auto it = table->jobs.find(file); it != table->jobs.end()) it->second->stop = true;
}

void Imports::run(const std::shared_ptr<Job>& job, const Work& work) {
  base::Status imported;
  try {
    imported = work(job->stop, job->rooms);
  } catch (const std::exception& e) {
    logs::report_panic("map import", e.what());
    imported = base::err(panicked_text);
  } catch (...) {
    logs::report_panic("map import", "unknown exception");
    imported = base::err(panicked_text);
  }
  // Waiters that came while the earlier ones ran go next, so commands keep their order.
  for (;;) {
    std::deque<Waiter> due;
    bool stopped = false;
    try {
      auto table = table_.lock();
      job->imported = true;
      if (job->waiters.empty()) {
        job->done = true;
        return;
      }
      due.swap(job->waiters);
      stopped = table->closing || job->stop;
    } catch (const base::Panic& panic) {
      logs::report_panic("map import", panic.what());
      return;
    }
    for (auto& waiter : due) {
      try {
        waiter(stopped ? base::Status(base::err(stopped_text)) : imported);
      } catch (const std::exception& e) {
        logs::report_panic("map command after an import", e.what());
      } catch (...) {
        logs::report_panic("map command after an import", "unknown exception");
      }
    }
  }
}

}  // namespace map
