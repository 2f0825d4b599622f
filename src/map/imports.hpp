#pragma once
// The imports of older map folders, each on a thread of its own, by the map file they write. A
// hundred thousand rooms take seconds: the commands of that map wait behind its import while the
// window and every other map go on.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.hpp"
#include "base/result.hpp"

namespace map {

class Imports {
 public:
  // Called once, on the import's thread: with success once the folder is in the file, else with
  // the failure (the folder is then still there, for a later import).
  using Waiter = std::function<void(const base::Status& imported)>;
  // The work of one import: writes the folder into the file, adding each room written to `rooms`;
  // stops early once `stop` is set.
  using Work = std::function<base::Status(const std::atomic<bool>& stop, std::atomic<std::size_t>& rooms)>;

  Imports() = default;
  Imports(const Imports&) = delete;
  Imports& operator=(const Imports&) = delete;
  // Stops every import, answers the waiters still queued with a failure and joins the threads.
  ~Imports();

  // Queues the waiter behind the file's running import; false when none runs.
  bool wait_for(const std::filesystem::path& file, Waiter& waiter);
  // Starts the file's import with its first waiter (none may run yet).
  void start(const std::filesystem::path& file, Work work, Waiter waiter);
  // Rooms the file's running import has written so far; none when none runs.
  std::optional<std::size_t> progress(const std::filesystem::path& file);
  // Asks the file's running import to stop: its file may be about to go.
  void stop(const std::filesystem::path& file);

 private:
  struct Job;
  struct Table {
    std::map<std::filesystem::path, std::shared_ptr<Job>> jobs;
    bool closing = false;
  };
  void run(const std::shared_ptr<Job>& job, const Work& work);
  // Joins the threads of finished imports; takes the table's lock itself.
  void reap();

  base::Locked<Table> table_{"map imports"};
};

}  // namespace map
