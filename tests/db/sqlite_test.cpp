#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct Memory {
  Memory() { EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  ~Memory() { sqlite3_close(db); }
  // The statement's error text, or "done".
  std::string run(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    std::string out = rc == SQLITE_OK ? "done" : (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return out;
  }
  sqlite3* db = nullptr;
};

constexpr const char* endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";

TEST(SqliteWatchdog, StatementsThatWouldNeverEndAreCutAtTheirBound) {
  struct Case {
    const char* what;
    const char* setup;
    const char* statement;
  };
  const Case cases[] = {
      {"a query without end", "", endless},
      // Each row fires the trigger, whose program starts as a statement of its own: the clock still
      // runs from the start of the statement that fired it.
      {"a trigger fired without end",
       "CREATE TABLE seen (n); CREATE TABLE echoed (n);"
       "CREATE TRIGGER echo AFTER INSERT ON seen BEGIN INSERT INTO echoed VALUES (NEW.n); END;",
       "INSERT INTO seen WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r"},
  };
  for (const Case& c : cases) {
    Memory memory;
    db::sql::Watchdog watch(memory.db, {std::chrono::milliseconds(100), nullptr});
    ASSERT_EQ(memory.run(c.setup), "done") << c.what;
    EXPECT_FALSE(watch.take_timed_out());
    EXPECT_EQ(memory.run(c.statement), "interrupted") << c.what;
    EXPECT_TRUE(watch.take_timed_out()) << c.what;
    // The next statement has a bound of its own.
    EXPECT_EQ(memory.run("SELECT 1"), "done") << c.what;
    EXPECT_FALSE(watch.take_timed_out()) << c.what;
  }
}

TEST(SqliteWatchdog, AStatementThatWaitsPastItsBoundIsNotCut) {
  Memory memory;
  db::sql::Watchdog watch(memory.db, {std::chrono::milliseconds(100), nullptr});
  // Stands for the disk, a lock or a loaded machine: time passes on the clock, not in the thread.
  sqlite3_create_function(
      memory.db, "waited", 1, SQLITE_UTF8, nullptr,
      [](sqlite3_context* context, int, sqlite3_value** args) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(args[0])));
        sqlite3_result_int(context, 1);
      },
      nullptr, nullptr);
  // Ten times the bound on the clock, with the statement's machine stepping throughout. Few long waits
  // rather than many short ones: each wake-up costs the sleeping thread a little processor time, which
  // two hundred of them on a loaded machine once added up to the bound.
  EXPECT_EQ(memory.run("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 50) "
                       "SELECT count(waited(20)) FROM r"),
            "done");
  EXPECT_FALSE(watch.take_timed_out());
  EXPECT_EQ(memory.run(endless), "interrupted") << "work is still bounded";
  EXPECT_TRUE(watch.take_timed_out());
}

TEST(SqliteWatchdog, StopFromAnotherThreadCutsTheRunningStatement) {
  Memory memory;
  std::atomic<bool> stop{false};
  db::sql::Watchdog watch(memory.db, {std::chrono::milliseconds(0), &stop});
  std::atomic<bool> started{false};
  // The progress handler only runs while a statement does: once it has seen one, stop it.
  sqlite3_create_function(
      memory.db, "started", 0, SQLITE_UTF8, &started,
      [](sqlite3_context* context, int, sqlite3_value**) {
        static_cast<std::atomic<bool>*>(sqlite3_user_data(context))->store(true);
        sqlite3_result_int(context, 1);
      },
      nullptr, nullptr);
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    stop.store(true);
  });
  EXPECT_EQ(memory.run("WITH RECURSIVE r(n) AS (SELECT started() UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"),
            "interrupted");
  stopper.join();
  EXPECT_FALSE(watch.take_timed_out());
  EXPECT_EQ(memory.run(endless), "interrupted") << "stopped for good";
}

TEST(SqliteHarden, FileSchemaMayNotCallFunctionsWithSideEffectsNorWriteItsOwnSchema) {
  Memory memory;
  db::sql::harden(memory.db);
  EXPECT_EQ(memory.run("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = ''"),
            "table sqlite_master may not be modified");
  int trusted = -1;
  sqlite3_db_config(memory.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(trusted, 0);
  int defensive = -1;
  sqlite3_db_config(memory.db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(sqlite3_limit(memory.db, SQLITE_LIMIT_ATTACHED, -1), 0);
}

}  // namespace
