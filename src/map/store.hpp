#pragma once
// Opening a world's map: the file and its schema, the cache of open maps, and the one-time
// import of the older JSON map that starts on the first open in a process and runs in the
// background.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/locked.hpp"
#include "base/result.hpp"
#include "db/sqlite.hpp"
#include "map/databases.hpp"
#include "map/imports.hpp"
#include "map/legacy.hpp"

namespace map {

// Where a map key's files lie: its database file and its older JSON folder. Each fails with
// the data folder's error text.
struct Place {
  std::function<base::Result<std::filesystem::path>(std::string_view key)> db_path;
  std::function<base::Result<std::filesystem::path>(std::string_view key)> legacy_dir;
  // Told on an import's thread of each step it takes, with the import's stop flag: the program has
  // none; tests hold an import at a step with it.
  StepHook import_step = {};
};


// Marks a map file whose legacy folder was imported but could be neither removed nor renamed,
// so it is never imported into again.
constexpr std::int64_t legacy_imported_mark = 1;

// How long one statement on a command's connection may run at a time: the commands run on the
// main thread, whose window must never wait longer for the map.
constexpr std::chrono::milliseconds statement_bound{1000};

// Opens or creates the map database at a path, schema brought up to date, every statement bounded
// as `limits` says. A file whose schema holds code of its own (a trigger or a view; ours has
// neither) is refused before anything is written to it: a map handed over by someone else must
// run nothing inside Brask.
base::Result<Connection> open(const std::filesystem::path& path,
                              db::sql::Watchdog::Limits limits = {statement_bound, nullptr});

// The work of a background import: opens the file (which the command that started it made, and
// which it never makes itself), writes the folder into it and puts the folder out of the way of
// later opens. A folder that changed meanwhile (an area file it listed is gone) fails the import
// and stays for the next one.
base::Status import_legacy(const std::filesystem::path& db_path, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, std::atomic<std::size_t>& rooms,
                           const StepHook& step = {});

// The open map handed to a command body.
struct Map {
  sqlite3* db;
  Databases& all;
  Databases::Entry& entry;
};

// A key's map on first use: the cached entry, or else (with `Legacy::import`) the map file whose
// older folder must be imported before it is opened.
struct Opening {
  Databases::Entry* entry = nullptr;
  // When there is no entry: the file and the folder to import.
  std::optional<MapFile> file;
  std::filesystem::path folder;
};
enum class Legacy { import, leave };
base::Result<Opening> open_cached(Databases& maps, const Place& place, std::string_view world, Legacy legacy);

// The map file of a key as the cache and the imports name it; every caller names it so.
base::Result<MapFile> map_file(const Place& place, std::string_view world);

// A command's answer: its compact JSON result, or the error text the page receives.
using Answer = std::function<void(base::Result<std::string>)>;

// Runs a command body with the key's open map, holding the maps lock throughout, and answers with
// its result. While the key's older folder is imported the body waits: it runs later, on the
// import's thread, once the import succeeded, and the answer comes from there. An import that
// failed or was stopped answers with its failure and the body never runs.
template <class Body>
void with_map(base::Locked<Databases>& maps, Place place, std::string world, Answer answer, Body body,
              Legacy legacy = Legacy::import) {
  using Out = base::Result<std::string>;
  auto waiter = [&]() -> Imports::Waiter {
    return [&maps, place, world, answer, body](const base::Status& imported) mutable {
      if (!imported) return answer(base::err(imported.error()));
      with_map(maps, std::move(place), std::move(world), std::move(answer), std::move(body), Legacy::leave);
    };
  };
  std::optional<Out> out;  // none: the body waits behind an import
  {
    auto guard = maps.lock();
    out = [&]() -> std::optional<Out> {
      Databases::Entry* entry = guard->find(world);
      if (!entry && legacy == Legacy::import) {
        auto file = map_file(place, world);
        if (!file) return Out(base::err(file.take_error()));
        Imports::Waiter queued = waiter();
        if (guard->imports().wait_for(*file, queued)) return std::nullopt;
      }
      if (!entry) {
        auto opening = open_cached(*guard, place, world, legacy);
        if (!opening) return Out(base::err(opening.take_error()));
        if (!opening->entry) {
          guard->imports().start(
              *opening->file,
              [db_path = opening->file->path(), folder = opening->folder, step = place.import_step](
                  const std::atomic<bool>& stop, std::atomic<std::size_t>& rooms) {
                return import_legacy(db_path, folder, stop, rooms, step);
              },
              waiter());
          return std::nullopt;
        }
        entry = opening->entry;
      }
      Map map{entry->connection.get(), *guard, *entry};
      return body(map);
    }();
  }
  if (out) answer(std::move(*out));
}

}  // namespace map
