#pragma once
// A thin layer over the SQLite C API for the map and the script databases: prepared statements
// closed on every path, bound parameters only, and failures as the library's own message text.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>

#include "base/result.hpp"
#include "base/work_budget.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sql {

// The library's message for the connection's last failed call.
std::string error_text(sqlite3* db);

class Statement {
 public:
  // Prepares one statement; on failure ok() is false and error() holds the message.
  Statement(sqlite3* db, std::string_view text);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool ok() const { return stmt_ != nullptr; }
  const std::string& error() const { return error_; }

  // Parameters are numbered from 1. Binding failures surface from the next step().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);

  // One step: true with a row, false when done; a failure sets error() and returns false.
  bool step();
  // Runs to completion (for statements without rows); the error text on failure.
  base::Status run();
  // Ready to bind and run again, without preparing the text anew.
  void reset();
  bool failed() const { return !error_.empty() || !stmt_; }

  // Column readers; a stored value of another type fails with a message naming the column.
  base::Result<std::string> text(int column) const;
  base::Result<std::int64_t> integer(int column) const;
  // A text column without a copy, valid until the next step; the type error otherwise.
  base::Result<std::string_view> view(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
  bool bind_failed_ = false;
};

// Runs a statement with no rows and returns the number of rows it changed.
base::Result<std::int64_t> changes_of(sqlite3* db, Statement& statement);

// Switches off what a file handed over by someone else could turn against the program: writes that
// corrupt the file on purpose (defensive mode), functions with side effects called from the file's
// own schema (trusted_schema off), attached files, extensions and fts3_tokenizer's raw pointers.
void harden(sqlite3* db);

// Steps of SQLite's machine between looks at the clock, as the script databases take them: one
// step can cost milliseconds.
inline constexpr int steps_between_clock_checks = 10;

// Interrupts a connection's statements: each one that works longer than `each_statement` at a time
// (counted from its start, then from each row it gives, so a long scan read row by row is not cut),
// and any at all once `stop` is set, from any thread. Work is the thread's processor time, looked at
// once the bound has passed on the clock: a statement that only waited (for the disk, a lock, a core
// on a loaded machine) is not cut, and one without end still is, however busy the machine. A cut
// statement fails "interrupted". It must outlive the connection's statements: the connection is
// closed before it goes.
class Watchdog {
 public:
  struct Limits {
    std::chrono::milliseconds each_statement{0};  // 0: no time limit
    const std::atomic<bool>* stop = nullptr;
  };
  Watchdog(sqlite3* db, Limits limits);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Whether a statement was cut for its time since the last call.
  bool take_timed_out() { return std::exchange(timed_out_, false); }

 private:
  static int on_progress(void* self);
  static int on_trace(unsigned kind, void* self, void* statement, void* text);
  void arm();

  Limits limits_;
  base::WorkBudget budget_;  // the statement's, from its start
  bool timed_out_ = false;
};

}  // namespace db::sql
