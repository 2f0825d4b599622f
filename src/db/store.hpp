#pragma once
// A session's script databases: SQLite files that scripts name themselves, one folder per world
// and one shared by every world. Connections are opened on first use, hardened before their first
// statement and kept until closed or until the Store is dropped (which rolls back what is open).
// Every failure is a text for the script; values only ever go in as bound parameters.

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/work_budget.hpp"
#include <vector>

#include "base/result.hpp"

namespace db {

inline constexpr std::size_t max_statement_bytes = 16384;
inline constexpr std::size_t max_params = 64;
inline constexpr std::size_t max_name_bytes = 48;
inline constexpr std::size_t max_open = 8;
inline constexpr std::size_t max_rows = 10000;
// 64 MiB at the default page size: a script cannot fill the disk.
inline constexpr int max_pages = 16384;
// No single value larger than a Lua state may hold.
inline constexpr int max_value_bytes = 16 * 1024 * 1024;
inline constexpr int busy_timeout_ms = 250;

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

// A value read back from a row: TEXT and BLOB both come back as UTF-8 text.
using Val = std::variant<Null, std::int64_t, double, std::string>;

// A value to bind. Texts are borrowed for the length of the call, never copied.
using Param = std::variant<Null, std::int64_t, double, std::string_view>;

using Row = std::vector<std::pair<std::string, Val>>;

// What bounds one call beyond the fixed limits: the running script's time (its budget, asked on the
// calling thread), and how many bytes of rows its memory budget still allows.
struct Guard {
  base::WorkBudget* budget = nullptr;
  std::size_t max_bytes = SIZE_MAX;
};

// The trimmed name, or the message for the script.
base::Result<std::string> check_name(std::string_view name);

class Store {
 public:
  Store(std::filesystem::path world_dir, std::filesystem::path shared_dir);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Changed-row count of the most recent write.
  base::Result<std::uint64_t> exec(std::string_view name, bool shared, std::string_view sql,
                                   std::span<const Param> params, const Guard& guard = {});
  base::Result<std::vector<Row>> query(std::string_view name, bool shared, std::string_view sql,
                                       std::span<const Param> params, const Guard& guard = {});
  base::Status close(std::string_view name, bool shared);

  // The shared-database notice, once per Store, taken out by the first successful call after it.
  std::optional<std::string> take_notice() {
    notice_due_ = false;
    return std::exchange(pending_notice_, std::nullopt);
  }
  // Gives a taken notice back when the run that took it showed nothing (it failed): the next run
  // whose output is shown carries it, database call or not.
  void restore_notice(std::string notice) {
    pending_notice_ = std::move(notice);
    notice_due_ = true;
  }
  bool notice_due() const { return notice_due_ && pending_notice_.has_value(); }

  std::size_t open_count() const { return conns_.size(); }
  // The open connection under that name, for tests that look at its state; null when closed.
  sqlite3* connection(std::string_view name, bool shared) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  using Connection = std::unique_ptr<sqlite3, Closer>;

  base::Result<sqlite3*> conn(std::string_view name, bool shared);
  base::Result<sqlite3*> checked_conn(std::string_view name, bool shared, std::string_view sql,
                                      std::span<const Param> params);

  std::filesystem::path world_dir_;
  std::filesystem::path shared_dir_;
  std::optional<std::string> pending_notice_;
  std::map<std::string, Connection, std::less<>> conns_;
  bool warned_shared_ = false;
  bool notice_due_ = false;
};

}  // namespace db
