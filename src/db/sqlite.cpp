/*
 * Turns SQLite's return codes into message text and result values. A Statement is prepared in its
 * constructor, bound, then stepped; a failed prepare or bind leaves its message in error_ and
 * keeps step() from running anything. The column readers need a current row, so they belong after
 * a step() that returned true. A Watchdog works alongside: SQLite calls it back on the thread that
 * is stepping, and its answer decides whether the statement goes on.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

namespace db::sql {

std::string error_text(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "out of memory";
}

Statement::Statement(sqlite3* db, std::string_view text) : db_(db) {
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK) {
    error_ = error_text(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step().
// After one failed bind the later ones are skipped, which keeps the first message.
Statement& Statement::bind(int index, std::string_view text) {
  if (stmt_ && !bind_failed_ &&
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    bind_failed_ = true;
    error_ = error_text(db_);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (stmt_ && !bind_failed_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
    bind_failed_ = true;
    error_ = error_text(db_);
  }
  return *this;
}

bool Statement::step() {
  if (!stmt_ || bind_failed_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error_ = error_text(db_);
  return false;
}

base::Status Statement::run() {
  while (step()) {
  }
  if (failed()) return base::err(error_);
  return {};
}

// Values bound earlier survive sqlite3_reset, so a parameter not bound again keeps its old value.
// Its return code only repeats the last step's failure.
void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
  error_.clear();
  bind_failed_ = false;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Columns count from 0, unlike parameters: a NULL in the second column, "size", gives "Invalid
// column type Null at index: 1, name: size".
std::string column_type_error(sqlite3_stmt* stmt, int column) {
  const char* name = sqlite3_column_name(stmt, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

}  // namespace

base::Result<std::string> Statement::text(int column) const {
  // Checked before the read because sqlite3_column_text would convert a number to text instead of
  // failing.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return base::err(column_type_error(stmt_, column));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

base::Result<std::string_view> Statement::view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return base::err(column_type_error(stmt_, column));
  // The bytes belong to the statement, so reset() or its destruction ends the view too.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

base::Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return base::err(column_type_error(stmt_, column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

base::Result<std::int64_t> changes_of(sqlite3* db, Statement& statement) {
  // The statement has to finish first: sqlite3_changes64 reports the last completed INSERT, UPDATE
  // or DELETE on the connection.
  if (auto done = statement.run(); !done) return base::err(done.error());
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

void harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
}


Watchdog::Watchdog(sqlite3* db, Limits limits) : limits_(limits) {
  sqlite3_progress_handler(db, steps_between_clock_checks, &Watchdog::on_progress, this);
  // Tracing only restarts the time budget, so a Watchdog with just a stop flag does without it.
  if (limits_.each_statement.count() > 0)
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &Watchdog::on_trace, this);
}

void Watchdog::arm() { budget_ = base::WorkBudget(limits_.each_statement); }

int Watchdog::on_trace(unsigned kind, void* self, void*, void* text) {
  auto* watch = static_cast<Watchdog*>(self);
  // A trigger's program announces itself with a comment: it belongs to the statement that fired it
  // and gets no time of its own.
  if (kind == SQLITE_TRACE_STMT && text && static_cast<const char*>(text)[0] == '-') return 0;
  watch->arm();
  return 0;
}

int Watchdog::on_progress(void* self) {
  auto* watch = static_cast<Watchdog*>(self);
  // Looked at before the time limit, so stop works even when that is 0. A non-zero return makes
  // SQLite interrupt the statement.
  if (watch->limits_.stop && watch->limits_.stop->load(std::memory_order_relaxed)) return 1;
  if (watch->limits_.each_statement.count() == 0) return 0;
  if (watch->budget_.spent()) {
    // Set only here, so take_timed_out() tells a time cut from a stop.
    watch->timed_out_ = true;
    return 1;
  }
  return 0;
}

}  // namespace db::sql
