/*
 * Exercises the SQLite-backed store against real files in a temporary folder, mostly by comparing
 * error texts word for word, so rewording a message breaks these tests. A database opens on its
 * first exec or query and stays open under its trimmed name and its world-or-shared flag, so later
 * calls in a test see the same tables, transactions and limits. The flag is false for a file in
 * the world folder and true for one in the data folder. Several tests finish by asking SQLite
 * whether a statement was left behind on the connection, since failing calls must clean up too.
 */
#include "db/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "logs/temp_folder.hpp"

namespace {

using db::Param;
using db::Store;
using testing_support::TempFolder;

// Member order matters: each path is built from the one above it, and the store, declared last, is
// destroyed before the temporary folder. Neither the data folder nor the world folder is created
// here, which lets a test check that refused calls leave no trace.
struct DbStore : ::testing::Test {
  TempFolder home;
  std::filesystem::path data = home.path() / "Data";
  std::filesystem::path world = data / "My World";
  Store store{world, data};

  // Folds both outcomes into one string, empty for success, so a test can compare with a single
  // EXPECT_EQ.
  std::string exec_error(std::string_view sql, std::vector<Param> params = {}) {
    auto r = store.exec("t", false, sql, params);
    return r ? "" : r.error();
  }
  std::string query_error(std::string_view sql, std::vector<Param> params = {}) {
    auto r = store.query("t", false, sql, params);
    return r ? "" : r.error();
  }
  // Gives the first column of the first row. It suits integer results only, because std::get
  // throws when the value holds another type. A failed or empty query gives -1, so no count being
  // checked can match by accident.
  std::int64_t scalar(std::string_view sql) {
    auto rows = store.query("t", false, sql, {});
    EXPECT_TRUE(rows) << rows.error();
    if (!rows || rows->empty()) return -1;
    return std::get<std::int64_t>(rows->front().front().second);
  }
  void expect_no_open_statement(std::string_view name = "t", bool shared = false) {
    // The connection must already be open under this name. With a null second argument
    // sqlite3_next_stmt returns the first prepared statement, so null back means that every
    // statement was finalized.
    sqlite3* c = store.connection(name, shared);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(sqlite3_next_stmt(c, nullptr), nullptr);
  }
};

// Trimming comes first, then the length, then the characters. The last case is 50 bytes and also
// holds bytes outside the permitted set, so getting the length message proves that order.
TEST(DbCheckName, TrimsAndRefusesInOrder) {
  struct Case {
    std::string name;
    // Holds either the cleaned name or the error text, whichever check_name should give.
    std::string result;
  } cases[] = {
      {"  notes ", "notes"},
      {"Notes", "Notes"},
      {"a-b_c 9", "a-b_c 9"},
      {"", "a database name must be 1 to 48 characters"},
      {"   ", "a database name must be 1 to 48 characters"},
      {std::string(48, 'x'), std::string(48, 'x')},
      {std::string(49, 'x'), "a database name must be 1 to 48 characters"},
      {"a/b", "a database name may use letters, digits, spaces, dashes and underscores only"},
      {"a.b", "a database name may use letters, digits, spaces, dashes and underscores only"},
      {"\xc3\xa9t\xc3\xa9", "a database name may use letters, digits, spaces, dashes and underscores only"},
      // Bytes are counted before characters are checked.
      {std::string(25 * 2, 'a').replace(0, 50, std::string(25, '\xc3') + std::string(25, '\xa9')),
       "a database name must be 1 to 48 characters"},
  };
  for (const auto& c : cases) {
    auto r = db::check_name(c.name);
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.name;
  }
}

TEST_F(DbStore, WritesReadsAndConvertsValues) {
  ASSERT_EQ(exec_error("CREATE TABLE v(a, b, c, d)"), "");
  // One value of each kind a parameter can carry here: integer, floating point, text and null.
  std::vector<Param> params = {std::int64_t{7}, 2.5, std::string_view("text"), db::Null{}};
  auto n = store.exec("t", false, "INSERT INTO v VALUES(?1, ?2, ?3, ?4)", params);
  ASSERT_TRUE(n) << n.error();
  // On success exec gives the number of rows changed.
  EXPECT_EQ(*n, 1u);
  auto rows = store.query("t", false, "SELECT a, b, c, d, x'ff41' AS blob FROM v", {});
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // The blob comes back as text. Byte ff is not valid UTF-8 and turns into U+FFFD, the three bytes
  // ef bf bd, while 41 stays as A. The expected literal is split in two because A would otherwise
  // be read as part of the hex escape.
  db::Row expected = {{"a", std::int64_t{7}},
                      {"b", 2.5},
                      {"c", std::string("text")},
                      {"d", db::Null{}},
                      {"blob", std::string("\xef\xbf\xbd" "A")}};
  EXPECT_EQ(rows->front(), expected);
  EXPECT_TRUE(std::filesystem::exists(world / "t.db"));
  expect_no_open_statement();
}

TEST_F(DbStore, StatementRulesAndTheirTexts) {
  ASSERT_EQ(exec_error("CREATE TABLE v(a)"), "");
  EXPECT_EQ(exec_error("SELECT 1"), "Execute returned results - did you mean to call query?");
  // One value for two placeholders is refused before the insert runs, as is a surplus below. The
  // surplus text says 2, one more than needed, although three values were passed.
  EXPECT_EQ(exec_error("INSERT INTO v VALUES(?1 + ?2)", {std::int64_t{1}}),
            "Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(exec_error("INSERT INTO v VALUES(?1)", {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}),
            "Wrong number of parameters passed to query. Got 2, needed 1");
  EXPECT_EQ(exec_error("SELEC 1"), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  // Only the first statement of a text runs.
  EXPECT_EQ(exec_error("INSERT INTO v VALUES(1); INSERT INTO v VALUES(2)"), "");
  // Only the first half of the two-statement text added a row; the calls refused earlier added
  // none.
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 1);
  // A query of a write performs it and returns no rows.
  auto inserted = store.query("t", false, "INSERT INTO v VALUES(3)", {});
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(inserted->empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 2);
  // Blank and comment-only texts run nothing.
  auto blank = store.exec("t", false, "  -- nothing\n", {});
  ASSERT_TRUE(blank);
  auto none = store.query("t", false, "", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // RETURNING inserts and then reports the row.
  EXPECT_EQ(exec_error("INSERT INTO v VALUES(4) RETURNING a"), "Execute returned results - did you mean to call query?");
  // The insert counted even though exec reported an error, so an error from exec does not prove
  // that nothing was written.
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 3);
  EXPECT_EQ(exec_error("CREATE TABLE u(a UNIQUE)"), "");
  EXPECT_EQ(exec_error("INSERT INTO u VALUES(1)"), "");
  EXPECT_EQ(exec_error("INSERT INTO u VALUES(1)"), "UNIQUE constraint failed: u.a");
  expect_no_open_statement();
}

TEST_F(DbStore, LimitsAreCheckedBeforeAnyFileIsTouched) {
  // "SELECT 1" is 8 bytes, so the padding brings the text to exactly the limit, and one more space
  // makes 16385 bytes.
  std::string longest = "SELECT 1" + std::string(db::max_statement_bytes - 8, ' ');
  std::string too_long = longest + " ";
  std::vector<Param> many(65, std::int64_t{1});
  auto a = store.query("s", true, too_long, {});
  EXPECT_EQ(a.error(), "that statement is too long (limit 16384 bytes)");
  auto b = store.query("s", true, "SELECT 1", many);
  EXPECT_EQ(b.error(), "too many parameters (limit 64)");
  auto c = store.exec("bad/name", true, "SELECT 1", {});
  EXPECT_EQ(c.error(), "a database name may use letters, digits, spaces, dashes and underscores only");
  // All three refused calls named a shared database, which would live in this folder. Its absence
  // shows that the checks run before anything is created, and the next check shows that no notice
  // was raised either.
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_FALSE(store.take_notice());
  // The limit is inclusive: a text of exactly 16384 bytes still runs.
  auto d = store.query("s", true, longest, {});
  EXPECT_TRUE(d) << d.error();
}

// With empty folder paths a relative file name would land in the current directory. The test moves
// into an empty folder first, so a stray file would be noticed.
TEST(DbStoreWithoutFolders, RefusesToOpenInsteadOfWritingWhereTheProgramStarted) {
  TempFolder cwd;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  Store store{{}, {}};
  for (bool shared : {false, true}) {
    auto r = store.exec("notes", shared, "CREATE TABLE t(a)", {});
    EXPECT_EQ(r ? "" : r.error(), "could not create the data folder: No such file or directory");
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_EQ(store.open_count(), 0u);
  // The current directory belongs to the whole process, so it must be put back for later tests.
  // The checks above are EXPECT rather than ASSERT, so a failure still reaches this.
  std::filesystem::current_path(before);
}

TEST_F(DbStore, EightOpenAtOnceCountingBothKinds) {
  for (int i = 0; i < 4; ++i) {
    // exec fails only when a row comes back, so a SELECT that yields none opens the database
    // without changing it. Four rounds of one world and one shared database give the eight.
    ASSERT_TRUE(store.exec("w" + std::to_string(i), false, "SELECT 1 WHERE 0", {}));
    ASSERT_TRUE(store.exec("s" + std::to_string(i), true, "SELECT 1 WHERE 0", {}));
  }
  auto ninth = store.exec("w9", false, "SELECT 1 WHERE 0", {});
  EXPECT_EQ(ninth.error(), "too many databases open at once (limit 8)");
  // The name trims to w0, which is already open, so the call needs no new slot and works at the
  // limit.
  EXPECT_TRUE(store.exec(" w0 ", false, "SELECT 1 WHERE 0", {}));
  EXPECT_TRUE(store.close("W0", false));  // another name: nothing to close, no error
  EXPECT_EQ(store.open_count(), 8u);
  // Closing one frees its slot, and the w9 refused earlier now opens.
  EXPECT_TRUE(store.close("w0", false));
  EXPECT_TRUE(store.exec("w9", false, "SELECT 1 WHERE 0", {}));
  EXPECT_EQ(store.close("a.b", false).error(),
            "a database name may use letters, digits, spaces, dashes and underscores only");
}

TEST_F(DbStore, SharedNoticeOncePerStore) {
  ASSERT_TRUE(store.exec(" common ", true, "SELECT 1 WHERE 0", {}));
  // The notice quotes the trimmed name, and taking it clears it.
  EXPECT_EQ(store.take_notice(),
            "Script opened the shared database \"common\". Every world in Brask can read and write it, and a "
            "world export does not carry it.");
  // A second shared database raises no further notice: the rule is one for each Store object, not
  // one for each database. A new Store on the same folders starts afresh.
  ASSERT_TRUE(store.exec("other", true, "SELECT 1 WHERE 0", {}));
  EXPECT_FALSE(store.take_notice());
  EXPECT_TRUE(std::filesystem::exists(data / "common.db"));
  Store again(world, data);
  ASSERT_TRUE(again.exec("common", true, "SELECT 1 WHERE 0", {}));
  EXPECT_TRUE(again.take_notice());
}

TEST_F(DbStore, HardeningRefusesWhatEscapesTheFileOrRaisesALimit) {
  ASSERT_EQ(exec_error("CREATE TABLE v(a)"), "");
  auto outside = (home.path() / "outside.db").string();
  const char* refused[] = {
      "ATTACH DATABASE 'x.db' AS x",
      "DETACH DATABASE main",
      "VACUUM",
      "PRAGMA max_page_count = 1000000",
      "PRAGMA max_page_count(1000000)",
      "PRAGMA main.max_page_count = 1000000",
      "PRAGMA MAX_PAGE_COUNT = 1000000",
      "PRAGMA page_size = 65536",
      "PRAGMA busy_timeout = 100000",
      "PRAGMA cache_size = -1000000",
      "PRAGMA mmap_size = 1000000000",
      "PRAGMA soft_heap_limit = 0",
      "PRAGMA hard_heap_limit = 0",
      "PRAGMA threads = 8",
      "PRAGMA temp_store_directory = '/tmp'",
      "PRAGMA writable_schema = ON",
      "PRAGMA trusted_schema = ON",
      "PRAGMA locking_mode = EXCLUSIVE",
      "SELECT load_extension('libm.so')",
      "SELECT fts3_tokenizer('simple')",
      "SELECT fts3_tokenizer(?1, ?2)",
  };
  for (const char* sql : refused) {
    std::vector<Param> params;
    // Only the two-placeholder text gets values. Without them it would fail on the parameter
    // count, and the test would pass without reaching the refusal it is meant to show.
    if (std::string_view(sql).find("?2") != std::string_view::npos) {
      params = {std::string_view("mine"), std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08")};
    }
    EXPECT_NE(query_error(sql, params), "") << sql;
  }
  // VACUUM INTO writes a copy to a path chosen in the SQL, so the test checks for the file as well
  // as for the error.
  EXPECT_NE(query_error("VACUUM INTO '" + outside + "'"), "");
  EXPECT_FALSE(std::filesystem::exists(outside));
  // Read on the same connection after every attempt above, so a change that took effect despite an
  // error would show.
  EXPECT_EQ(scalar("PRAGMA max_page_count"), db::max_pages);
  // Reading the refused ones, and harmless settings, still work.
  for (const char* sql : {"PRAGMA page_size", "PRAGMA busy_timeout", "PRAGMA cache_size", "PRAGMA journal_mode = WAL",
                          "PRAGMA foreign_keys = ON", "PRAGMA user_version = 3", "PRAGMA table_info(v)",
                          "PRAGMA integrity_check"}) {
    EXPECT_EQ(query_error(sql), "") << sql;
  }
  EXPECT_EQ(scalar("PRAGMA user_version"), 3);
  expect_no_open_statement();
}

TEST_F(DbStore, SizeAndTimeBoundsHold) {
  ASSERT_EQ(exec_error("CREATE TABLE big(b)"), "");
  // SQLite's usual ceiling for one value is a thousand million bytes, so this refusal comes from a
  // lower limit set on the connection. The ten-million-byte blobs further down still fit.
  EXPECT_EQ(query_error("SELECT zeroblob(100000000)"), "string or blob too big");
  // 16384 pages of 4 KiB is the ceiling, for temporary tables too: theirs live in a file that
  // lasts as long as the connection.
  ASSERT_EQ(exec_error("CREATE TEMP TABLE big(b)"), "");
  for (const char* schema : {"main", "temp"}) {
    SCOPED_TRACE(schema);
    EXPECT_EQ(scalar(std::string("PRAGMA ") + schema + ".max_page_count"), db::max_pages);
    // Eighty blobs of 1,000,000 bytes make 80 MB, more than the 16384 * 4096 = 67,108,864 bytes
    // allowed. The schema prefix is needed because a temporary table hides a main one of the same
    // name.
    std::string grow = std::string("INSERT INTO ") + schema +
                       ".big SELECT zeroblob(1000000) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                       "SELECT i + 1 FROM n WHERE i < 80) SELECT i FROM n)";
    EXPECT_EQ(exec_error(grow), "database or disk is full");
    EXPECT_NE(query_error(std::string("PRAGMA ") + schema + ".max_page_count = 1000000"), "");
  }
  // Rows over the budget a script still has.
  db::Guard small;
  small.max_bytes = 1000;
  auto rows = store.query("t", false, "SELECT zeroblob(2000)", {}, small);
  EXPECT_EQ(rows.error(), "not enough memory");
  // An endless recursive query stops at the deadline.
  db::Guard soon;
  base::WorkBudget fifty(std::chrono::milliseconds(50));
  // The guard holds only a pointer, so the budget must outlive the query.
  soon.budget = &fifty;
  // count(*) gives its single row only once the recursion ends, so the row limit can never stop
  // this query and only the time budget can.
  auto endless = store.query("t", false, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT "
                             "count(*) FROM n", {}, soon);
  EXPECT_EQ(endless.error(), "script exceeded its time limit");
  // Rows that each cost milliseconds: the budget is met within a row or two, not a thousand steps
  // (about a hundred of these rows). What a row costs is read on this thread's processor clock, before
  // and after, as the budget is.
  const std::string blob_rows = "WITH RECURSIVE n(i, b) AS (SELECT 1, randomblob(10000000) UNION ALL SELECT "
                                "i + 1, randomblob(10000000) FROM n WHERE i < ?1) SELECT count(*) FROM n";
  const std::vector<Param> few = {std::int64_t{3}}, endless_rows = {std::int64_t{INT64_MAX}};
  auto three_rows = [&] {
    auto from = base::thread_time();
    EXPECT_TRUE(store.query("t", false, blob_rows, few));
    return base::thread_time() - from;
  };
  auto three_before = three_rows();
  db::Guard costly;
  // The clock starts before the budget is made, so the measured time covers the whole 50 ms
  // allowance.
  auto started = base::thread_time();
  base::WorkBudget costly_budget(std::chrono::milliseconds(50));
  costly.budget = &costly_budget;
  auto blobs = store.query("t", false, blob_rows, endless_rows, costly);
  auto took = base::thread_time() - started;
  EXPECT_EQ(blobs.error(), "script exceeded its time limit");
  // The slower of two measurements, divided by its three rows, keeps a machine that changes speed
  // midway from failing the test.
  auto row = std::max(three_before, three_rows()) / 3;
  // Twenty rows of slack: at 10 ms a row the bound is 50 + 200 = 250 ms, while a check that came
  // only every hundred rows would take about 1000 ms.
  EXPECT_LT(took, std::chrono::milliseconds(50) + 20 * row)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, a row "
      << std::chrono::duration_cast<std::chrono::milliseconds>(row).count() << " ms";
  // The row limit is exact.
  std::string rows_of = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) SELECT i FROM n";
  std::vector<Param> exact = {std::int64_t{10000}}, over = {std::int64_t{10001}};
  auto ten_thousand = store.query("t", false, rows_of, exact);
  ASSERT_TRUE(ten_thousand) << ten_thousand.error();
  EXPECT_EQ(ten_thousand->size(), 10000u);
  EXPECT_EQ(store.query("t", false, rows_of, over).error(), "that query returned more than 10000 rows; narrow it in SQL");
  expect_no_open_statement();
}

TEST_F(DbStore, OpenTransactionSurvivesFailuresAndDroppingRollsBack) {
  ASSERT_EQ(exec_error("CREATE TABLE v(a)"), "");
  ASSERT_EQ(exec_error("BEGIN"), "");
  ASSERT_EQ(exec_error("INSERT INTO v VALUES(1)"), "");
  // None of the three failures that follow, a syntax error, a timeout and a memory refusal, may
  // end the open transaction.
  EXPECT_NE(exec_error("SELEC"), "");
  db::Guard soon;
  base::WorkBudget twenty(std::chrono::milliseconds(20));
  soon.budget = &twenty;
  EXPECT_EQ(store.query("t", false, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
                        {}, soon).error(),
            "script exceeded its time limit");
  db::Guard small;
  small.max_bytes = 10;
  EXPECT_EQ(store.query("t", false, "SELECT 'long enough text'", {}, small).error(), "not enough memory");
  // SQLite reports autocommit as off while a transaction is open, so zero here means that BEGIN is
  // still in force.
  EXPECT_FALSE(sqlite3_get_autocommit(store.connection("t", false)));
  ASSERT_EQ(exec_error("COMMIT"), "");
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 1);

  ASSERT_EQ(exec_error("BEGIN"), "");
  ASSERT_EQ(exec_error("INSERT INTO v VALUES(2)"), "");
  {
    Store dropped(world, data);
    // A plain BEGIN takes no lock in SQLite, so it succeeds even while the other connection is
    // writing; the insert is what meets the lock.
    ASSERT_TRUE(dropped.exec("t", false, "BEGIN", {}));
    // The first Store holds the write lock: the second waits its busy timeout, then gives up.
    auto locked = dropped.exec("t", false, "INSERT INTO v VALUES(9)", {});
    EXPECT_EQ(locked.error(), "database is locked");
  }
  // Closing with a transaction open discards it. The next query reopens the file and finds only
  // the committed row.
  ASSERT_TRUE(store.close("t", false));
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 1);
}

}  // namespace
