#include "map/databases.hpp"

#include <sqlite3.h>

#include "map/route.hpp"

namespace map {

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
    watch_ = std::move(other.watch_);
  }
  return *this;
}

void Connection::watch(db::sql::Watchdog::Limits limits) { watch_ = std::make_unique<db::sql::Watchdog>(db_, limits); }

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Databases::Databases() : imports_(std::make_unique<Imports>()) {}
Databases::Databases(Databases&&) noexcept = default;
Databases& Databases::operator=(Databases&&) noexcept = default;
Databases::~Databases() = default;

Databases::Entry* Databases::find(std::string_view key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

Databases::Entry& Databases::insert(std::string key, Connection connection, MapFile file) {
  Entry entry{std::move(connection), std::move(file), next_serial_++};
  auto [it, fresh] = entries_.insert_or_assign(std::move(key), std::move(entry));
  (void)fresh;
  return it->second;
}

bool Databases::erase(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // The file may be removed next: a route graph must not outlive the connections that checked it.
  graphs_.erase(it->second.file);
  entries_.erase(it);
  return true;
}

std::unique_ptr<RouteGraph>& Databases::route_graph(const MapFile& file) {
  return graphs_[file];
}

std::size_t Databases::erase_file(const MapFile& file) {
  graphs_.erase(file);
  return std::erase_if(entries_, [&](const auto& item) { return item.second.file == file; });
}

bool close_map(base::Locked<Databases>& maps, std::string_view key) {
  auto guard = maps.lock();
  return guard->erase(key);
}

bool release_file(base::Locked<Databases>& maps, const MapFile& file, std::chrono::milliseconds bound) {
  // The table lives as long as the cache, which outlives every command: it may be reached
  // without the cache's lock, and must be while its import ends.
  Imports* imports = &maps.lock()->imports();
  if (!imports->stop_and_wait(file, bound)) return false;
  maps.lock()->erase_file(file);
  return true;
}

}  // namespace map
