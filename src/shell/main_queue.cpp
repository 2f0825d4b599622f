#include "shell/main_queue.hpp"

#include <cstdio>

#include <glib.h>

#include "base/panic.hpp"

namespace shell {

void MainQueue::post(std::function<void()> job) {
  bool schedule = false;
  {
    auto jobs = jobs_.lock();
    if (jobs->closed) return;
    jobs->jobs.push_back(std::move(job));
    schedule = !jobs->scheduled;
    jobs->scheduled = true;
  }
  if (schedule) {
    // The idle source keeps the queue alive until it has run.
    auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
        [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    auto jobs = jobs_.lock();
    jobs->closed = true;
    dropped.swap(jobs->jobs);
  }
  // Destroyed outside the lock: a job's captures may post again.
}

int MainQueue::drain(void* p) {
  auto& self = **static_cast<std::shared_ptr<MainQueue>*>(p);
  for (;;) {
    std::function<void()> job;
    {
      auto jobs = self.jobs_.lock();
      if (jobs->jobs.empty() || jobs->closed) {
        jobs->scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(jobs->jobs.front());
      jobs->jobs.pop_front();
    }
    try {
      job();
    } catch (const base::Panic& e) {
      // A panic ends only this job; the window keeps running.
      std::fprintf(stderr, "brask: panic on the main thread: %s\n", e.what());
    }
  }
}

}  // namespace shell
