/*
 * Exercises the preferences store against real SQLite files: what persists, which files are
 * refused, and how a run goes on in memory when its file cannot be used. Prefs is global state, so
 * a test opens it, works and closes it, and the fixture's TearDown closes whatever is left open.
 * RawDb plays the other program: it prepares files, holds locks and reads back what really reached
 * the disk. LogCapture shows how often a failure is reported, and byte comparisons before and
 * after show that a refused file was left alone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "core/log/Log.h"
#include "core/services/Analytics.h"
#include "core/services/Prefs.h"
#include "core/services/PrefsDatabase.h"

using namespace core;
using core::test::ReadFile;
using core::test::ScopedEnv;
using core::test::TempDir;
using core::test::WriteFile;

namespace {

// A second, independent connection: what another process would see.
class RawDb {
 public:
  // sqlite3_open creates a missing file, which the tests use to build stores of their own. A
  // temporary RawDb closes at the end of its statement, so no connection of its own is left when
  // Prefs opens the file.
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
  }
  ~RawDb() { sqlite3_close(db_); }
  // Runs several statements separated by semicolons. A BEGIN without COMMIT leaves the
  // transaction, and so its lock, open on this connection until a later Exec ends it.
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied first, because the message belongs to SQLite and is gone after sqlite3_free.
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }
  // First column of the first row as text ("<none>" without a row).
  std::string Query(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    std::string out = "<none>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      // The text pointer is valid only until the statement is finalized, so it is copied here. A
      // NULL value gives "<null>", which keeps it apart from a missing row.
      out = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetStderrEnabled(false); }
  // Runs before the member dir is destroyed, so the store is closed while its directory still
  // exists. The database object is shared by all tests in the process, so a timeout shortened by
  // ShortBusyWait has to be put back here.
  void TearDown() override {
    Prefs::Close();
    detail::PrefsDatabase::Instance().SetBusyTimeoutMs(detail::PrefsDatabase::kBusyTimeoutMs);
    Log::SetStderrEnabled(true);
  }
  // For the tests that hold a lock past the wait: fail fast.
  static void ShortBusyWait() { detail::PrefsDatabase::Instance().SetBusyTimeoutMs(100); }
  TempDir dir;
};

// Lines starting "could not open preferences <path>".
int OpenErrors(const LogCapture& log, const std::filesystem::path& path) {
  int count = 0;
  // The reason stands between the fixed start and end of the line and is left open here; tests
  // that care about it search for it themselves.
  for (const auto& line : log.Lines())
    if (line.level == LogLevel::Error && line.text.starts_with("could not open preferences " + path.string() + ": ") &&
        line.text.ends_with("; using defaults in memory"))
      ++count;
  return count;
}

}  // namespace

TEST_F(PrefsTest, ValuesPersistAcrossOpensAndAreOnDiskAtOnce) {
  const auto path = dir / "prefs.db";
  LogCapture log;
  ASSERT_TRUE(Prefs::Open(path.string()));
  EXPECT_FALSE(Prefs::InMemory());
  EXPECT_EQ(Prefs::Path(), path.string());
  EXPECT_EQ(Prefs::GetInt("check"), 0);
  Prefs::SetInt("check", 1);
  Prefs::SetInt("data_stage", 7);
  Prefs::SetInt("data_stage", -3);  // overwrite
  Prefs::SetFloat("volume", 0.25f);
  // The explicit length 3 keeps the zero byte and the "b" after it; a plain literal would end at
  // "a".
  Prefs::SetString("name", std::string("a\0b", 3));
  Prefs::SetString("empty", "");

  // Without Close or Save: another connection already sees every set.
  RawDb other(path);
  EXPECT_EQ(other.Query("SELECT value FROM prefs WHERE key = 'data_stage'"), "-3");

  Prefs::Close();
  ASSERT_TRUE(Prefs::Open(path.string()));
  EXPECT_EQ(Prefs::GetInt("check"), 1);
  EXPECT_EQ(Prefs::GetInt("data_stage"), -3);
  EXPECT_EQ(Prefs::GetFloat("volume"), 0.25f);
  EXPECT_EQ(Prefs::GetString("name"), std::string("a\0b", 3));
  EXPECT_TRUE(Prefs::HasKey("empty"));
  // A stored empty string is a value, so the default given here must not replace it.
  EXPECT_EQ(Prefs::GetString("empty", "default"), "");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PrefsTest, AbsentKeysWrongTypesAndDeletion) {
  ASSERT_TRUE(Prefs::Open(":memory:"));
  EXPECT_TRUE(Prefs::InMemory());
  EXPECT_EQ(Prefs::GetInt("data_zoom"), 0);
  EXPECT_EQ(Prefs::GetInt("data_zoom", 5), 5);
  EXPECT_EQ(Prefs::GetFloat("f", 1.5f), 1.5f);
  EXPECT_EQ(Prefs::GetString("s", "d"), "d");
  EXPECT_FALSE(Prefs::HasKey("data_zoom"));

  // One value per key, kept with its type: "12" stays a text.
  Prefs::SetString("n", "12");
  // The text "12" is not converted to a number: a read with the wrong type gives the caller's
  // default, just as for an absent key.
  EXPECT_EQ(Prefs::GetInt("n", -1), -1);
  EXPECT_EQ(Prefs::GetFloat("n", -1.0f), -1.0f);
  Prefs::SetInt("n", 12);
  EXPECT_EQ(Prefs::GetInt("n"), 12);
  // The integer replaced the text under the same key, so now the string read is the one that gets
  // its default.
  EXPECT_EQ(Prefs::GetString("n", "none"), "none");
  Prefs::SetInt("max", std::numeric_limits<int32_t>::max());
  Prefs::SetInt("min", std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Prefs::GetInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Prefs::GetInt("min"), std::numeric_limits<int32_t>::min());
  // The refusal comes before anything is stored, so the key stays absent.
  EXPECT_THROW(Prefs::SetFloat("f", std::nanf("")), std::invalid_argument);
  EXPECT_FALSE(Prefs::HasKey("f"));

  // Keys are data, whatever they contain.
  const std::string hostile = "x'); DROP TABLE prefs; --";
  Prefs::SetInt(hostile, 9);
  EXPECT_EQ(Prefs::GetInt(hostile), 9);
  EXPECT_EQ(Prefs::GetInt("n"), 12);

  Prefs::DeleteKey("n");
  EXPECT_FALSE(Prefs::HasKey("n"));
  EXPECT_EQ(Prefs::GetInt("n"), 0);
  EXPECT_TRUE(Prefs::HasKey(hostile));
  Prefs::DeleteAll();
  EXPECT_FALSE(Prefs::HasKey(hostile));
  EXPECT_FALSE(Prefs::HasKey("max"));

  // Each in-memory open starts empty.
  Prefs::SetInt("k", 1);
  ASSERT_TRUE(Prefs::Open(":memory:"));
  EXPECT_FALSE(Prefs::HasKey("k"));
}

TEST_F(PrefsTest, ValueWrittenBeyond32BitsByOtherMeansReadsAsDefault) {
  const auto path = dir / "prefs.db";
  ASSERT_TRUE(Prefs::Open(path.string()));
  Prefs::Close();
  // 4294967296 is 2^32, whose low 32 bits are all 0. A read that cut the value down would give 0,
  // so the default -1 below tells a rejected value from a cut one.
  RawDb(path).Exec("INSERT INTO prefs (key, value) VALUES ('big', 4294967296), ('odd', 99)");
  ASSERT_TRUE(Prefs::Open(path.string()));
  EXPECT_EQ(Prefs::GetInt("big", -1), -1);
  EXPECT_EQ(Prefs::GetInt("odd"), 99);  // out of the game's range, but taken as it is
}

TEST_F(PrefsTest, CorruptFileIsLeftIntactAndTheRunGoesOnInMemory) {
  std::string random(8192, '\0');
  // A fixed formula instead of a random source, so the bytes are the same on each run.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  // A valid header followed by garbage: looks like a database at first sight.
  std::string header("SQLite format 3\0", 16);
  // 16 header bytes plus 4080 make 4096, the size of one full page.
  header += std::string(4080, '\x5a');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"text", "these are not the bytes of a database\n"}, {"random", random}, {"header", header}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".db");
    WriteFile(path, c.bytes);
    for (int run = 0; run < 2; ++run) {  // the next run finds the same file
      LogCapture log;
      EXPECT_FALSE(Prefs::Open(path.string()));
      EXPECT_EQ(OpenErrors(log, path), 1);
      EXPECT_EQ(log.Lines().size(), 1u);
      EXPECT_TRUE(Prefs::InMemory());
      EXPECT_EQ(Prefs::GetInt("check"), 0);
      // These changes, and the DeleteAll below, must reach only the memory store; the byte
      // comparison after Close proves it.
      Prefs::SetInt("check", 1);
      Prefs::SetString("s", "v");
      EXPECT_EQ(Prefs::GetInt("check"), 1);
      Prefs::DeleteAll();
      Prefs::Close();
      EXPECT_EQ(ReadFile(path), c.bytes);
    }
    // A leftover journal would mean that a write to the refused file had been started.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
}

// Stores that are not ours or not sound: one report, a fresh in-memory store
// (nothing read from the file), and the file never written.
TEST_F(PrefsTest, ForeignOrDamagedStoresAreReportedAndNeverWritten) {
  const auto damagedPath = dir / "damaged-source.db";
  ASSERT_TRUE(Prefs::Open(damagedPath.string()));
  // 400 values of 200 bytes are at least 80000 bytes, well over the 32768 asserted below, so the
  // page to be damaged surely exists.
  for (int i = 0; i < 400; ++i) Prefs::SetString("key" + std::to_string(i), std::string(200, 'v'));
  Prefs::SetInt("check", 1);
  // Closed before reading, because the store uses a write-ahead log and recent changes may not be
  // in the main file until the last connection closes.
  Prefs::Close();
  std::string damaged = ReadFile(damagedPath);
  ASSERT_GT(damaged.size(), 8u * 4096u);
  // Overwrites bytes 12288 to 16383, the fourth page. The first page with the header stays as it
  // was, so the file still looks like a database and the damage lies deeper.
  for (size_t i = 3 * 4096; i < 4 * 4096; ++i) damaged[i] = static_cast<char>(i * 7);  // one whole page

  const struct {
    const char* name;
    // Exactly one of sql and bytes is used per case. 4660 in the application id case is 0x1234,
    // the form in which the error line gives it.
    const char* sql;  // run on a new file; null: write `bytes`
    std::string bytes;
    const char* reason;  // part of the error line
  } cases[] = {
      {"another program's tables",
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); "
       "INSERT INTO notes (body) VALUES ('x'); PRAGMA user_version = 3",
       {},
       "table \"notes\""},
      {"ours and one of theirs",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value); "
       "CREATE TABLE theirs (a); PRAGMA user_version = 1",
       {},
       "table \"theirs\""},
      {"another application id",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value); "
       "PRAGMA application_id = 4660; PRAGMA user_version = 1",
       {},
       "application id 0x1234"},
      {"prefs of another shape",
       "CREATE TABLE prefs (name TEXT, data BLOB, extra INTEGER); "
       "INSERT INTO prefs VALUES ('check', x'00', 1); PRAGMA user_version = 1",
       {},
       "prefs table has another shape"},
      {"our names, no version stamp",
       "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value)",
       {},
       "no version stamp"},
      {"damaged page", nullptr, damaged, "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".db");
    if (c.sql)
      RawDb(path).Exec(c.sql);
    else
      WriteFile(path, c.bytes);
    // Read back after preparation, so that files made by SQL and files written as bytes are
    // compared the same way.
    const std::string before = ReadFile(path);
    LogCapture log;
    EXPECT_FALSE(Prefs::Open(path.string()));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(OpenErrors(log, path), 1) << log.Texts()[0];
    EXPECT_NE(log.Texts()[0].find(c.reason), std::string::npos) << log.Texts()[0];
    EXPECT_TRUE(Prefs::InMemory());
    EXPECT_EQ(Prefs::GetInt("check"), 0) << "a fresh store, not a copy";
    Prefs::SetInt("check", 5);
    // Events go to the same store as the values, so this also checks that recording one does not
    // touch the refused file.
    Analytics::CustomEvent("e", {{"n", 1}});
    EXPECT_EQ(Prefs::GetInt("check"), 5);
    EXPECT_EQ(log.Lines().size(), 2u) << "the event's own line, no second report";
    Prefs::Close();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
}

// A store written before stores were marked (our tables, user_version 1, no
// application id) keeps its values and gets marked.
TEST_F(PrefsTest, StoreOfTheEarlierReleaseIsAdoptedAndMarked) {
  const auto path = dir / "prefs.db";
  RawDb(path).Exec(R"sql(
    CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value);
    CREATE TABLE analytics_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
    CREATE TABLE analytics_parameters (
      event_id INTEGER NOT NULL REFERENCES analytics_events(id) ON DELETE CASCADE,
      position INTEGER NOT NULL, name TEXT NOT NULL, int_value INTEGER, text_value TEXT,
      PRIMARY KEY (event_id, name), CHECK ((int_value IS NULL) <> (text_value IS NULL)));
    INSERT INTO prefs VALUES ('check', 1), ('data_stage', 6);
    PRAGMA user_version = 1;)sql");
  LogCapture log;
  ASSERT_TRUE(Prefs::Open(path.string()));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Prefs::GetInt("data_stage"), 6);
  Prefs::Close();
  RawDb check(path);
  // Adoption adds the application id but leaves user_version at 1, so marking a store does not
  // count as a new version of it.
  EXPECT_EQ(check.Query("PRAGMA application_id"), "1381190723");
  EXPECT_EQ(check.Query("PRAGMA user_version"), "1");
  EXPECT_EQ(check.Query("SELECT value FROM prefs WHERE key = 'check'"), "1");
}

// A chosen path in a missing directory is reported, not created; only the
// default location's folders are made without asking.
TEST_F(PrefsTest, MissingDirectoryOfAChosenPathIsReportedNotCreated) {
  const auto path = dir / "missing" / "dir" / "p.db";
  LogCapture log;
  EXPECT_FALSE(Prefs::Open(path.string()));
  ASSERT_EQ(OpenErrors(log, path), 1);
  EXPECT_NE(log.Texts()[0].find("does not exist"), std::string::npos) << log.Texts()[0];
  // Not even the first missing folder of the path may appear.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  Prefs::SetInt("check", 1);
  EXPECT_EQ(Prefs::GetInt("check"), 1);
}

TEST_F(PrefsTest, FileLockedByAnotherProgramIsNotUsed) {
  const auto path = dir / "prefs.db";
  ASSERT_TRUE(Prefs::Open(path.string()));
  Prefs::SetInt("check", 1);
  Prefs::Close();

  RawDb other(path);
  ShortBusyWait();
  // The open transaction keeps the lock until the COMMIT below, far longer than the 100 ms that
  // Open now waits.
  other.Exec("BEGIN EXCLUSIVE; INSERT INTO prefs (key, value) VALUES ('theirs', 5)");
  {
    LogCapture log;
    EXPECT_FALSE(Prefs::Open(path.string()));
    EXPECT_EQ(OpenErrors(log, path), 1);
    EXPECT_NE(log.Texts().at(0).find("locked"), std::string::npos) << log.Texts().at(0);
    EXPECT_EQ(Prefs::GetInt("check"), 0);  // defaults, not the file's values
    Prefs::SetInt("check", 2);
    Prefs::Close();
  }
  other.Exec("COMMIT");
  // The file still has 1, not the 2 set meanwhile in memory, and the other program's row was
  // committed undisturbed.
  EXPECT_EQ(other.Query("SELECT value FROM prefs WHERE key = 'check'"), "1");
  EXPECT_EQ(other.Query("SELECT value FROM prefs WHERE key = 'theirs'"), "5");
}

TEST_F(PrefsTest, UnwritableLocationsFallBackToMemory) {
  WriteFile(dir / "plain-file", "x");
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool needsNonRoot;  // root writes through permission bits
  };
  std::vector<Case> cases = {
      {"directory is a file", dir / "plain-file" / "ragslice" / "prefs.db", false},
      {"path is a directory", dir.Path(), false},
      {"read-only directory", dir / "ro-dir" / "prefs.db", true},
      {"read-only file", dir / "ro-file.db", true},
  };
  std::filesystem::create_directory(dir / "ro-dir");
  ::chmod((dir / "ro-dir").c_str(), 0500);
  // Creates and fills the store while it is still writable. Only then is the mode set to 0400, so
  // the permission is the one thing left that can make Open fail.
  ASSERT_TRUE(Prefs::Open((dir / "ro-file.db").string()));
  Prefs::SetInt("check", 1);
  Prefs::Close();
  const std::string roFileBytes = ReadFile(dir / "ro-file.db");
  ::chmod((dir / "ro-file.db").c_str(), 0400);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits do not stop root, so Open would succeed there. Skipping the case also leaves
    // both files untouched for the checks after the loop.
    if (c.needsNonRoot && ::geteuid() == 0) continue;
    LogCapture log;
    EXPECT_FALSE(Prefs::Open(c.path.string()));
    // The message is built only when the check fails, which includes the case of no log line at
    // all, hence the test for an empty list before taking the first.
    EXPECT_EQ(OpenErrors(log, c.path), 1) << (log.Texts().empty() ? "" : log.Texts()[0]);
    Prefs::SetInt("check", 3);
    EXPECT_EQ(Prefs::GetInt("check"), 3);
    Prefs::Close();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ro-dir" / "prefs.db"));
  EXPECT_EQ(ReadFile(dir / "ro-file.db"), roFileBytes);
}

TEST_F(PrefsTest, FileFromANewerVersionIsNotTouched) {
  const auto path = dir / "prefs.db";
  // Version 7 is above the 1 that this store writes, so the file is refused although its prefs
  // table has the familiar names.
  RawDb(path).Exec("CREATE TABLE prefs (key TEXT PRIMARY KEY, value); PRAGMA user_version = 7");
  const std::string bytes = ReadFile(path);
  LogCapture log;
  EXPECT_FALSE(Prefs::Open(path.string()));
  EXPECT_EQ(OpenErrors(log, path), 1);
  EXPECT_NE(log.Texts().at(0).find("newer version"), std::string::npos);
  Prefs::SetInt("check", 1);
  Prefs::Close();
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(PrefsTest, FileThatFailsMidRunMovesToMemoryKeepingItsValues) {
  const auto path = dir / "prefs.db";
  ASSERT_TRUE(Prefs::Open(path.string()));
  // Reaches the file before the lock is taken, so it must survive both there and in the memory
  // store.
  Prefs::SetInt("data_stage", 4);
  {
    RawDb other(path);
    ShortBusyWait();
    other.Exec("BEGIN IMMEDIATE");  // holds the write lock past our busy wait
    LogCapture log;
    // Waits out the 100 ms, then moves the run to memory. The set itself still takes effect, and
    // the error names its key as the first one not saved.
    Prefs::SetInt("data_zoom", 2);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
    EXPECT_TRUE(log.Texts()[0].starts_with("could not use preferences " + path.string() + ": "));
    EXPECT_TRUE(log.Texts()[0].ends_with("\"data_zoom\" and later changes are not saved")) << log.Texts()[0];
    EXPECT_TRUE(Prefs::InMemory());
    // Unlike a failed Open, which starts empty, a failure during the run carries the values
    // already read or written over to memory.
    EXPECT_EQ(Prefs::GetInt("data_stage"), 4);
    EXPECT_EQ(Prefs::GetInt("data_zoom"), 2);
    other.Exec("ROLLBACK");
    // The lock is free again by now, but the run does not go back to the file.
    Prefs::SetInt("data_wall", 1);  // stays in memory: no second error
    Prefs::SetInt("data_zoom", 3);
    EXPECT_EQ(log.Lines().size(), 1u);
    // Closing says what the file never got.
    Prefs::Close();
    // data_zoom was set twice since the failure but is listed once, and the keys come in the order
    // in which they were first missed.
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Texts()[1], "preferences " + path.string() +
                                  ": not saved, this run kept them in memory only: \"data_zoom\", \"data_wall\"");
  }
  RawDb check(path);
  EXPECT_EQ(check.Query("SELECT value FROM prefs WHERE key = 'data_stage'"), "4");
  // The failed change was not written later either, even though the lock was released before
  // Close.
  EXPECT_EQ(check.Query("SELECT value FROM prefs WHERE key = 'data_zoom'"), "<none>");
}

TEST_F(PrefsTest, DefaultFileLivesUnderTheUserDataDirectory) {
  const auto data = dir / "data";
  {
    ScopedEnv xdg("XDG_DATA_HOME", data.string());
    EXPECT_EQ(Prefs::DefaultPath(), data / "ragslice" / "prefs.db");
    ASSERT_TRUE(Prefs::OpenDefault());  // creates data/ragslice
    Prefs::SetInt("check", 1);
    Prefs::Close();
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "ragslice" / "prefs.db"));
  }
  {
    // With no usable XDG_DATA_HOME the path falls back to .local/share under HOME.
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv relative("XDG_DATA_HOME", std::string("relative/dir"));  // relative: ignored
    EXPECT_EQ(Prefs::DefaultPath(), dir / "home" / ".local/share/ragslice/prefs.db");
  }
}

// Runs started together on one store take turns at its lock: one waits for
// another's write instead of leaving the file for memory.
TEST_F(PrefsTest, AnotherRunsWriteIsWaitedForNotFledFrom) {
  const auto path = dir / "prefs.db";
  ASSERT_TRUE(Prefs::Open(path.string()));
  Prefs::SetInt("data_stage", 1);
  RawDb other(path);
  EXPECT_EQ(other.Query("PRAGMA journal_mode"), "wal");
  LogCapture log;
  // The first pass meets the lock in a set on an open store, the second while opening the store
  // again.
  for (const bool reopen : {false, true}) {
    if (reopen) Prefs::Close();
    other.Exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO prefs (key, value) VALUES ('theirs', 5)");
    // The main thread leaves this connection alone until join, so the two threads never use it at
    // the same time.
    std::thread release([&] {
      // Must stay shorter than the normal busy wait. ShortBusyWait is not called here, since its
      // 100 ms would run out first and send the store to memory.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well past the old quarter second
      other.Exec("COMMIT");
    });
    if (reopen) {
      EXPECT_TRUE(Prefs::Open(path.string()));
    }
    Prefs::SetInt("data_stage", reopen ? 3 : 2);
    release.join();
    EXPECT_FALSE(Prefs::InMemory()) << "reopen " << reopen;
  }
  EXPECT_TRUE(log.Lines().empty()) << log.Texts().front();
  EXPECT_EQ(other.Query("SELECT value FROM prefs WHERE key = 'data_stage'"), "3");
}

// Separate processes on one store, all at once: every one keeps its values.
TEST_F(PrefsTest, ConcurrentProcessesAllKeepTheirValues) {
  const auto path = dir / "prefs.db";
  ASSERT_TRUE(Prefs::Open(path.string()));  // created, as the first run would
  // Closed before the fork, because an SQLite connection must not be carried into a child process.
  // Each child opens its own.
  Prefs::Close();
  constexpr int kProcesses = 12, kSets = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports through its exit code and leaves by _exit. Returning from the test
      // instead would run the fixture's cleanup in the child and go on with the test program
      // there.
      bool ok = Prefs::Open(path.string());
      for (int i = 0; i < kSets && ok; ++i) {
        Prefs::SetInt("run" + std::to_string(p), i);
        Analytics::CustomEvent("turn", {});
        // Sets return nothing, so a fall back to memory is the sign that a write did not reach the
        // file. It ends the loop and makes the child exit with 1.
        ok = !Prefs::InMemory();
      }
      Prefs::Close();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed too, not only one with a nonzero exit code.
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0);
  RawDb check(path);
  // Each child's last value is 24, from i running 0 to 24, so 12 rows must match. With one event
  // per set the second count is 12 * 25 = 300.
  EXPECT_EQ(check.Query("SELECT COUNT(*) FROM prefs WHERE key LIKE 'run%' AND value = 24"), std::to_string(kProcesses));
  EXPECT_EQ(check.Query("SELECT COUNT(*) FROM analytics_events"), std::to_string(kProcesses * kSets));
}

TEST_F(PrefsTest, WriteListenerHearsEachChangeToAFileStoreOnlyAndMayReadIt) {
  std::vector<int32_t> heard;  // the stage as the listener reads it
  // Reads the store from inside the callback, so the listener has to be called after the change is
  // in place and at a point where a read is allowed.
  Prefs::SetWriteListener([&] { heard.push_back(Prefs::GetInt("data_stage", -1)); });
  Prefs::Open(":memory:");
  Prefs::SetInt("data_stage", 1);
  EXPECT_TRUE(heard.empty()) << "an in-memory store has nothing to copy";

  ASSERT_TRUE(Prefs::Open((dir / "prefs.db").string()));
  EXPECT_EQ(Prefs::GetInt("data_stage"), 0);  // reads are not changes
  Prefs::SetInt("data_stage", 2);
  Prefs::SetString("name", "x");
  Prefs::DeleteKey("data_stage");
  Prefs::SetFloat("volume", 0.5f);
  Prefs::DeleteAll();
  // Setting the stage gives 2, and the change to "name" reads 2 again. From DeleteKey on the stage
  // is absent, so that call, the volume and DeleteAll each read the default -1.
  EXPECT_EQ(heard, (std::vector<int32_t>{2, 2, -1, -1, -1}));

  // The listener refers to the local vector heard, so it must be gone before the test returns.
  Prefs::SetWriteListener(nullptr);
  Prefs::SetInt("data_stage", 3);
  EXPECT_EQ(heard.size(), 5u);
}
