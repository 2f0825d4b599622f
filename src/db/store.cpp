#include "db/store.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <system_error>

#include "base/space.hpp"
#include "base/utf8.hpp"

namespace db {

namespace {

constexpr std::string_view time_limit_text = "script exceeded its time limit";

// Debian's SQLite has no lookaside memory, so parsing a statement makes dozens of small allocations,
// each taking a global mutex for statistics nothing here reads (the heap limits they serve are not
// used, and scripts may not set them). The switch only works before the library's first use, which
// is why it runs at start-up.
[[maybe_unused]] const int memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// PRAGMAs a script may run with any argument: they read, or set something that raises no limit
// and reaches no other file.
constexpr std::array free_pragmas = {
    "application_id",    "auto_vacuum",      "automatic_index",   "case_sensitive_like",
    "cell_size_check",   "defer_foreign_keys", "foreign_key_check", "foreign_key_list",
    "foreign_keys",      "ignore_check_constraints", "incremental_vacuum", "index_info",
    "index_list",        "index_xinfo",      "integrity_check",   "journal_mode",
    "legacy_alter_table", "optimize",        "query_only",        "quick_check",
    "recursive_triggers", "reverse_unordered_selects", "secure_delete", "synchronous",
    "table_info",        "table_xinfo",      "user_version",      "wal_checkpoint",
};

// PRAGMAs a script may only read: setting them would raise a limit, take a lock from other
// sessions or loosen the schema's safety.
constexpr std::array read_only_pragmas = {
    "busy_timeout",   "cache_size",     "cache_spill",   "collation_list", "compile_options",
    "data_version",   "database_list",  "encoding",      "freelist_count", "function_list",
    "hard_heap_limit", "journal_size_limit", "locking_mode", "max_page_count", "mmap_size",
    "module_list",    "page_count",     "page_size",     "pragma_list",    "schema_version",
    "soft_heap_limit", "table_list",    "temp_store",    "threads",        "trusted_schema",
    "wal_autocheckpoint",
};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, const char* name) {
  for (const char* n : names) {
    if (sqlite3_stricmp(n, name) == 0) return true;
  }
  return false;
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // fts3_tokenizer hands out and accepts raw function pointers; load_extension runs a library.
      if (second && (sqlite3_stricmp(second, "fts3_tokenizer") == 0 ||
                     sqlite3_stricmp(second, "load_extension") == 0)) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (!first) return SQLITE_DENY;
      if (listed(free_pragmas, first)) return SQLITE_OK;
      if (!second && listed(read_only_pragmas, first)) return SQLITE_OK;
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Prepared = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::string error_text(sqlite3* db, int rc, std::string_view sql) {
  const char* message = sqlite3_errmsg(db);
  if (!message || !*message) return fmt::format("Error code {}: {}", rc, sqlite3_errstr(rc));
  int offset = sqlite3_error_offset(db);
  if (offset >= 0) return fmt::format("{} in {} at offset {}", message, sql, offset);
  return message;
}

// Steps of SQLite's machine between looks at the clock. A single step can cost milliseconds (a
// 10 MB blob per row of a recursive query), so a thousand of them would hold the session for
// seconds; the kernel's tick clock makes a look cheap enough to take this often.
constexpr int steps_between_clock_checks = 10;

// Stops a statement once the script's time is spent; remembers that it did, so the script hears why.
class Watch {
 public:
  Watch(sqlite3* db, const Guard& guard) : db_(db), guard_(guard) {
    if (guard_.budget) sqlite3_progress_handler(db_, steps_between_clock_checks, &Watch::tick, this);
  }
  ~Watch() {
    if (guard_.budget) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  bool fired() const { return fired_; }

 private:
  static int tick(void* self) {
    auto* w = static_cast<Watch*>(self);
    if (w->guard_.budget->spent()) w->fired_ = true;
    return w->fired_ ? 1 : 0;
  }
  sqlite3* db_;
  const Guard& guard_;
  bool fired_ = false;
};

base::Status check_call(std::string_view sql, std::span<const Param> params) {
  if (sql.size() > max_statement_bytes) {
    return base::err(fmt::format("that statement is too long (limit {} bytes)", max_statement_bytes));
  }
  if (params.size() > max_params) return base::err(fmt::format("too many parameters (limit {})", max_params));
  return {};
}

// Prepares the first statement of the text and binds the values; a blank text gives no statement.
base::Result<Prepared> prepare(sqlite3* db, std::string_view sql, std::span<const Param> params) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Prepared stmt(raw);
  if (rc != SQLITE_OK) return base::err(error_text(db, rc, sql));
  std::size_t needed = stmt ? static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get())) : 0;
  if (params.size() != needed) {
    std::size_t given = params.size() < needed ? params.size() : needed + 1;
    return base::err(
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    int at = static_cast<int>(i + 1);
    const Param& p = params[i];
    if (std::holds_alternative<Null>(p)) {
      rc = sqlite3_bind_null(stmt.get(), at);
    } else if (auto* n = std::get_if<std::int64_t>(&p)) {
      rc = sqlite3_bind_int64(stmt.get(), at, *n);
    } else if (auto* r = std::get_if<double>(&p)) {
      rc = sqlite3_bind_double(stmt.get(), at, *r);
    } else {
      auto text = std::get<std::string_view>(p);
      rc = sqlite3_bind_text64(stmt.get(), at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return base::err(error_text(db, rc, sql));
  }
  return stmt;
}

Val column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_NULL: return Null{};
    default: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      return base::utf8::lossy(std::string_view(bytes ? bytes : "", bytes ? size : 0));
    }
  }
}

}  // namespace

base::Result<std::string> check_name(std::string_view name) {
  std::string_view trimmed = base::trim_space(name);
  if (trimmed.empty() || trimmed.size() > max_name_bytes) {
    return base::err(fmt::format("a database name must be 1 to {} characters", max_name_bytes));
  }
  for (unsigned char c : trimmed) {
    bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                c == '-' || c == '_';
    if (!fine) return base::err("a database name may use letters, digits, spaces, dashes and underscores only");
  }
  return std::string(trimmed);
}

Store::Store(std::filesystem::path world_dir, std::filesystem::path shared_dir)
    : world_dir_(std::move(world_dir)), shared_dir_(std::move(shared_dir)) {}

sqlite3* Store::connection(std::string_view name, bool shared) const {
  auto checked = check_name(name);
  if (!checked) return nullptr;
  auto it = conns_.find((shared ? "s" : "w") + *checked);
  return it == conns_.end() ? nullptr : it->second.get();
}

base::Result<sqlite3*> Store::conn(std::string_view name, bool shared) {
  auto checked = check_name(name);
  if (!checked) return base::err(checked.take_error());
  std::string key = (shared ? "s" : "w") + *checked;
  if (auto it = conns_.find(key); it != conns_.end()) return it->second.get();
  if (conns_.size() >= max_open) return base::err(fmt::format("too many databases open at once (limit {})", max_open));

  const std::filesystem::path& folder = shared ? shared_dir_ : world_dir_;
  // No folder (the data folder could not be had): a bare name would land wherever the program
  // was started from.
  if (folder.empty())
    return base::err("could not create the data folder: " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message());
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return base::err("could not create the data folder: " + ec.message());
  }
  std::filesystem::path file = folder / (*checked + ".db");
  if (shared && !warned_shared_) {
    warned_shared_ = true;
    pending_notice_ = "Script opened the shared database \"" + *checked +
                      "\". Every world in Brask can read and write it, and a world export does not carry it.";
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    return base::err("could not open the database: " +
                     std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  // Hardened before any statement of the script's can run.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, max_value_bytes);
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  std::string pages = fmt::format("PRAGMA max_page_count = {}", max_pages);
  rc = sqlite3_exec(raw, pages.c_str(), nullptr, nullptr, nullptr);
  // Temporary tables live in a file of their own that lasts as long as the connection.
  if (rc == SQLITE_OK) {
    std::string temp_pages = fmt::format("PRAGMA temp.max_page_count = {}", max_pages);
    rc = sqlite3_exec(raw, temp_pages.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) return base::err("could not open the database: " + std::string(sqlite3_errmsg(raw)));
  sqlite3_set_authorizer(raw, &authorize, nullptr);

  sqlite3* handle = connection.get();
  conns_.emplace(std::move(key), std::move(connection));
  return handle;
}

// The call's own limits first, so that a refused call touches no file.
base::Result<sqlite3*> Store::checked_conn(std::string_view name, bool shared, std::string_view sql,
                                           std::span<const Param> params) {
  if (auto fine = check_call(sql, params); !fine) return base::err(fine.take_error());
  return conn(name, shared);
}

base::Result<std::uint64_t> Store::exec(std::string_view name, bool shared, std::string_view sql,
                                        std::span<const Param> params, const Guard& guard) {
  auto db = checked_conn(name, shared, sql, params);
  if (!db) return base::err(db.take_error());
  Watch watch(*db, guard);
  auto stmt = prepare(*db, sql, params);
  if (!stmt) return base::err(watch.fired() ? std::string(time_limit_text) : stmt.take_error());
  if (!*stmt) return static_cast<std::uint64_t>(sqlite3_changes64(*db));
  int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_ROW) return base::err("Execute returned results - did you mean to call query?");
  if (rc != SQLITE_DONE) return base::err(watch.fired() ? std::string(time_limit_text) : error_text(*db, rc, sql));
  return static_cast<std::uint64_t>(sqlite3_changes64(*db));
}

base::Result<std::vector<Row>> Store::query(std::string_view name, bool shared, std::string_view sql,
                                            std::span<const Param> params, const Guard& guard) {
  auto db = checked_conn(name, shared, sql, params);
  if (!db) return base::err(db.take_error());
  Watch watch(*db, guard);
  auto stmt = prepare(*db, sql, params);
  if (!stmt) return base::err(watch.fired() ? std::string(time_limit_text) : stmt.take_error());
  std::vector<Row> rows;
  if (!*stmt) return rows;
  sqlite3_stmt* s = stmt->get();
  int columns = sqlite3_column_count(s);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columns));
  std::size_t bytes = 0;
  for (int c = 0; c < columns; ++c) {
    const char* n = sqlite3_column_name(s, c);
    names.emplace_back(n ? n : "");
  }
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return base::err(watch.fired() ? std::string(time_limit_text) : error_text(*db, rc, sql));
    if (rows.size() >= max_rows) {
      return base::err(fmt::format("that query returned more than {} rows; narrow it in SQL", max_rows));
    }
    Row row;
    row.reserve(names.size());
    for (int c = 0; c < columns; ++c) {
      Val value = column_value(s, c);
      bytes += names[static_cast<std::size_t>(c)].size() + sizeof(Val);
      if (auto* text = std::get_if<std::string>(&value)) bytes += text->size();
      if (bytes > guard.max_bytes) return base::err("not enough memory");
      row.emplace_back(names[static_cast<std::size_t>(c)], std::move(value));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

base::Status Store::close(std::string_view name, bool shared) {
  auto checked = check_name(name);
  if (!checked) return base::err(checked.take_error());
  if (auto it = conns_.find((shared ? "s" : "w") + *checked); it != conns_.end()) conns_.erase(it);
  return {};
}

}  // namespace db
