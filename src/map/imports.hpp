#pragma once
// The imports of older map folders, each on a thread of its own, by the map file they write. A
// hundred thousand rooms take seconds: the commands of that map wait behind its import while the
// window and every other map go on.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "map/map_file.hpp"

namespace map {

// The answer of the commands that waited for an import that was stopped (the program quits, or
// the world's files are about to move or go).
inline constexpr const char* import_stopped_text = "The import of the old map was stopped.";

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
  bool wait_for(const MapFile& file, Waiter& waiter);
  // Starts the file's import with its first waiter (none may run yet).
  void start(const MapFile& file, Work work, Waiter waiter);
  // Rooms the file's running import has written so far; none when none runs.
  std::optional<std::size_t> progress(const MapFile& file);
  // Stops the file's import, whose queued commands are answered `import_stopped_text`, and waits
  // up to `bound` for its thread to end. True once no import of the file runs; false when it still
  // runs after the bound, and the file must then stay where it is. Never call it holding "maps":
  // the commands an import runs at its end take that lock.
  bool stop_and_wait(const MapFile& file, std::chrono::milliseconds bound);

 private:
  struct Job;
  struct Table {
    std::map<MapFile, std::shared_ptr<Job>> jobs;
    bool closing = false;
  };
  void run(Job& job, const Work& work);
  // Joins the threads of finished imports; takes the table's lock itself.
  void reap();

  base::Locked<Table> table_{"map imports"};
};

}  // namespace map
