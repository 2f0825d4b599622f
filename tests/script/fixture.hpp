#pragma once
// A session's script parts as the loop lends them: a real state, a Store over a temporary data
// folder, real variables and feeds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "db/store.hpp"
#include "logs/temp_folder.hpp"
#include "seam/feeds.hpp"
#include "script/run.hpp"
#include "script/state.hpp"
#include "vars/vars.hpp"

namespace script_testing {

// Ends the test binary when a run does not come back in time: a hang must fail, not stall.
class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hang: %s did not end within its guard\n", what_.c_str());
            std::abort();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Session {
  testing_support::TempFolder home;
  db::Store store{home.path() / "Data" / "World", home.path() / "Data"};
  base::Locked<vars::Vars> vars{"vars"};
  net::Feeds feeds;
  script::Context context{store, vars, feeds};

  script::State fresh_state() {
    auto made = script::new_lua();
    if (!made) {
      ADD_FAILURE() << made.error();
      std::abort();
    }
    return std::move(*made);
  }
};

}  // namespace script_testing
