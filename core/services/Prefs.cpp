#include "core/services/Prefs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/PrefsDatabase.h"
#include "core/services/Sqlite.h"
#include "core/services/UserDirs.h"

namespace core {

namespace detail {

namespace {

constexpr int kSchemaVersion = 1;
// Marks a store as ours (PRAGMA application_id): "RSLC".
constexpr int64_t kApplicationId = 0x52534c43;

// `value` has no declared type, so SQLite keeps each value's own type (a text
// "12" stays text). Parameters are keyed by (event, name): equal names cannot
// be stored, and each value is either an integer or a text, never both.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS prefs (
  key TEXT PRIMARY KEY NOT NULL,
  value
);
CREATE TABLE IF NOT EXISTS analytics_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS analytics_parameters (
  event_id INTEGER NOT NULL REFERENCES analytics_events(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  int_value INTEGER,
  text_value TEXT,
  PRIMARY KEY (event_id, name),
  CHECK ((int_value IS NULL) <> (text_value IS NULL))
);
)sql";

// Creates the tables; also proves the file is a database we may write: the
// version stamp is a real page write, so a read-only file or directory fails
// here rather than at the first set.
void PrepareSchema(sqlite3* db) {
  sqlite::Exec(db, "PRAGMA foreign_keys = ON");
  sqlite::Exec(db, "PRAGMA synchronous = FULL");
  sqlite::InTransaction(db, [db] {
    sqlite::Statement version(db, "PRAGMA user_version");
    const int64_t found = version.Step() ? version.ColumnInt64(0) : 0;
    if (found > kSchemaVersion)
      throw sqlite::Error(SQLITE_ERROR, fmt::format("written by a newer version (format {})", found));
    sqlite::Exec(db, kSchema);
    sqlite::Exec(db, "PRAGMA user_version = 1");
    sqlite::Exec(db, fmt::format("PRAGMA application_id = {}", kApplicationId).c_str());
  });
}

// Our tables and their columns, in order.
struct TableShape {
  const char* name;
  std::vector<std::string> columns;
};
const TableShape kTables[] = {
    {"prefs", {"key", "value"}},
    {"analytics_events", {"id", "name"}},
    {"analytics_parameters", {"event_id", "position", "name", "int_value", "text_value"}},
};

int64_t PragmaInt(sqlite3* db, const char* sql) {
  sqlite::Statement pragma(db, sql);
  return pragma.Step() ? pragma.ColumnInt64(0) : 0;
}

// Reads, never writes: why the database at `db` is not a sound store of ours,
// or empty when it is (an empty database is ours to fill). A store of today's
// release has our tables and user_version 1 but no application id yet: it is
// ours. Throws sqlite::Error when the file cannot be read at all.
std::string WhyNotOurs(sqlite3* db) {
  // Every page, so a damaged table is found before the first value is read or written.
  {
    sqlite::Statement check(db, "PRAGMA quick_check");
    const std::string verdict = check.Step() ? check.ColumnText(0) : "no answer";
    if (verdict != "ok") return "the file is damaged (" + EscapeForLog(verdict, 120) + ")";
  }
  const int64_t application = PragmaInt(db, "PRAGMA application_id");
  const int64_t version = PragmaInt(db, "PRAGMA user_version");
  std::vector<std::string> tables;
  {
    sqlite::Statement list(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (list.Step()) tables.push_back(list.ColumnText(0));
  }
  if (application != 0 && application != kApplicationId)
    return fmt::format("another program's database (application id {:#x})", application);
  const std::string newer = fmt::format("written by a newer version (format {})", version);
  if (application == kApplicationId && version > kSchemaVersion) return newer;
  if (tables.empty() && version == 0) return {};  // new or empty: ours to fill
  for (const std::string& table : tables) {
    const auto shape =
        std::find_if(std::begin(kTables), std::end(kTables), [&](const TableShape& t) { return table == t.name; });
    if (shape == std::end(kTables)) return "another program's database (table \"" + EscapeForLog(table, 60) + "\")";
    std::vector<std::string> columns;
    // The table name is one of ours (kTables), never the file's text.
    sqlite::Statement info(db, fmt::format("PRAGMA table_info({})", shape->name));
    while (info.Step()) columns.push_back(info.ColumnText(1));
    if (columns != shape->columns) return fmt::format("its {} table has another shape", shape->name);
  }
  if (version > kSchemaVersion) return newer;
  if (version != kSchemaVersion) return "tables like ours but no version stamp (another program's database?)";
  return {};
}

sqlite3* OpenMemory() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const std::string reason = sqlite::Describe(db);
    sqlite3_close_v2(db);
    throw sqlite::Error(SQLITE_NOMEM, "could not open an in-memory store: " + reason);
  }
  return db;
}

// Returns the open, prepared file connection, or null with `reason` set. Never
// writes to a file that is not already a sound database of ours (or empty).
// The file's directory is created only when `createDirectory` says so (the
// default path); a missing directory of a chosen path is reported instead.
sqlite3* OpenFile(const std::string& path, bool createDirectory, int busyTimeoutMs, std::string& reason) {
  if (path.empty()) {
    reason = "no path (no home directory?)";
    return nullptr;
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    if (createDirectory) {
      std::filesystem::create_directories(parent, ec);
      if (ec) {
        reason = fmt::format("could not create directory {}: {}", EscapeForLog(parent.string()), ec.message());
        return nullptr;
      }
    } else if (!std::filesystem::is_directory(parent, ec)) {
      reason = fmt::format("directory {} does not exist (only the default location is created)",
                           EscapeForLog(parent.string()));
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    reason = sqlite::Describe(db);
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Other runs on the same store hold its lock for a statement at a time: wait for them.
  sqlite3_busy_timeout(db, busyTimeoutMs);
  // SQLite silently falls back to read-only for a write-protected file.
  if (sqlite3_db_readonly(db, "main") == 1) {
    reason = "the file is read-only";
    sqlite3_close_v2(db);
    return nullptr;
  }
  try {
    reason = WhyNotOurs(db);
    if (reason.empty()) {
#ifndef __EMSCRIPTEN__
      // Readers and the writer of concurrent runs then do not block each other.
      // (The page has one run per store, and copies the file itself after each
      // change: its writes stay in the file.)
      sqlite::Exec(db, "PRAGMA journal_mode = WAL");
#endif
      PrepareSchema(db);
    }
  } catch (const sqlite::Error& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

// Errors that say the file's content cannot be trusted: nothing is copied from it.
bool Damaged(const sqlite::Error& e) {
  const int primary = e.Code() & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Copies every page of `from` into `to`; false when `from` cannot be read.
bool CopyDatabase(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) return false;
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  return rc == SQLITE_DONE;
}

}  // namespace

PrefsDatabase& PrefsDatabase::Instance() {
  static PrefsDatabase instance;
  return instance;
}

PrefsDatabase::~PrefsDatabase() {
  unsaved_.clear();  // at exit the log may be gone; runs close the store and report before
  CloseLocked();
}

void PrefsDatabase::CloseLocked() {
  if (!unsaved_.empty()) {
    std::string what;
    for (const std::string& change : unsaved_) {
      if (!what.empty()) what += ", ";
      what += change;
    }
    Log::Error(
        fmt::format("preferences {}: not saved, this run kept them in memory only: {}", EscapeForLog(leftFile_), what));
  }
  leftFile_.clear();
  unsaved_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  path_.clear();
  memory_ = true;
}

void PrefsDatabase::OpenMemoryLocked() {
  sqlite3* db = OpenMemory();
  try {
    PrepareSchema(db);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  db_ = db;
  path_ = ":memory:";
  memory_ = true;
}

bool PrefsDatabase::Open(const std::string& path, bool createDirectory) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  if (path == ":memory:") {
    OpenMemoryLocked();
    return true;
  }
  std::string reason;
  if (sqlite3* db = OpenFile(path, createDirectory, busyTimeoutMs_, reason)) {
    db_ = db;
    path_ = path;
    memory_ = false;
    return true;
  }
  Log::Error(fmt::format("could not open preferences {}: {}; using defaults in memory", EscapeForLog(path), reason));
  OpenMemoryLocked();
  return false;
}

void PrefsDatabase::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

std::string PrefsDatabase::Path() {
  std::lock_guard lock(mutex_);
  return db_ != nullptr ? path_ : ":memory:";
}

bool PrefsDatabase::InMemory() {
  std::lock_guard lock(mutex_);
  return memory_;
}

void PrefsDatabase::SetBusyTimeoutMs(int ms) {
  std::lock_guard lock(mutex_);
  busyTimeoutMs_ = ms;
  if (db_ != nullptr) sqlite3_busy_timeout(db_, ms);
}

int PrefsDatabase::BusyTimeoutMs() {
  std::lock_guard lock(mutex_);
  return busyTimeoutMs_;
}

void PrefsDatabase::NoteUnsavedLocked(std::string_view change) {
  if (leftFile_.empty() || change.empty()) return;
  const std::string text(change);
  if (std::find(unsaved_.begin(), unsaved_.end(), text) == unsaved_.end()) unsaved_.push_back(text);
}

void PrefsDatabase::Run(const std::function<void(sqlite3*)>& work, std::string_view change) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) OpenMemoryLocked();
  try {
    work(db_);
    NoteUnsavedLocked(change);
    return;
  } catch (const sqlite::Error& e) {
    if (memory_) throw;
    // The file went bad under us (locked for long, disk full, removed medium):
    // keep the run going in memory with what the file held, and stop touching it.
    // A damaged file is never copied: the run goes on with defaults.
    sqlite3* memory = OpenMemory();
    const bool copied = !Damaged(e) && CopyDatabase(db_, memory);
    if (!copied) {
      sqlite3_close_v2(memory);
      memory = OpenMemory();
    }
    try {
      PrepareSchema(memory);
    } catch (...) {
      sqlite3_close_v2(memory);
      throw;
    }
    Log::Error(fmt::format("could not use preferences {}: {}; continuing in memory{}{}", EscapeForLog(path_), e.what(),
                           copied ? "" : " with defaults",
                           change.empty() ? "" : fmt::format(": {} and later changes are not saved", change)));
    sqlite3_close_v2(db_);
    leftFile_ = path_;
    db_ = memory;
    path_ = ":memory:";
    memory_ = true;
  }
  work(db_);
  NoteUnsavedLocked(change);
}

}  // namespace detail

namespace {

using detail::PrefsDatabase;

std::mutex listenerMutex;
std::function<void()> writeListener;

// After the write's lock is released, so the listener may read the store.
void Written() {
  std::function<void()> listener;
  {
    std::lock_guard lock(listenerMutex);
    listener = writeListener;
  }
  if (listener && !PrefsDatabase::Instance().InMemory()) listener();
}

// One row's value, as SQLite typed it (SQLITE_NULL when the key is absent).
template <typename F>
void ReadValue(std::string_view key, F&& use) {
  PrefsDatabase::Instance().Run([&](sqlite3* db) {
    sqlite::Statement select(db, "SELECT value FROM prefs WHERE key = ?1");
    select.Bind(1, key);
    if (select.Step()) use(select);
  });
}

// How a change to `key` is named in the store's error lines.
std::string KeyChange(std::string_view key) { return fmt::format("\"{}\"", EscapeForLog(key, 60)); }

template <typename Value>
void WriteValue(std::string_view key, Value value) {
  PrefsDatabase::Instance().Run(
      [&](sqlite3* db) {
        sqlite::Statement upsert(
            db,
            "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        upsert.Bind(1, key).Bind(2, value);
        upsert.Run();
      },
      KeyChange(key));
  Written();
}

}  // namespace

bool Prefs::Open(const std::string& path) { return PrefsDatabase::Instance().Open(path, false); }

bool Prefs::OpenDefault() { return PrefsDatabase::Instance().Open(DefaultPath().string(), true); }

void Prefs::Close() { PrefsDatabase::Instance().Close(); }

std::filesystem::path Prefs::DefaultPath() {
  const std::filesystem::path base = UserDataDirectory();
  if (base.empty()) return {};
  return base / "ragslice" / "prefs.db";
}

std::string Prefs::Path() { return PrefsDatabase::Instance().Path(); }

bool Prefs::InMemory() { return PrefsDatabase::Instance().InMemory(); }

int32_t Prefs::GetInt(std::string_view key, int32_t defaultValue) {
  int32_t result = defaultValue;
  ReadValue(key, [&](const sqlite::Statement& row) {
    if (row.ColumnType(0) != SQLITE_INTEGER) return;
    const int64_t value = row.ColumnInt64(0);
    // Written by other means beyond 32 bits: not an int of ours.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
      result = static_cast<int32_t>(value);
  });
  return result;
}

void Prefs::SetInt(std::string_view key, int32_t value) { WriteValue(key, static_cast<int64_t>(value)); }

float Prefs::GetFloat(std::string_view key, float defaultValue) {
  float result = defaultValue;
  ReadValue(key, [&](const sqlite::Statement& row) {
    if (row.ColumnType(0) == SQLITE_FLOAT) result = static_cast<float>(row.ColumnDouble(0));
  });
  return result;
}

void Prefs::SetFloat(std::string_view key, float value) {
  if (std::isnan(value)) throw std::invalid_argument("Prefs::SetFloat: NaN cannot be stored");
  WriteValue(key, static_cast<double>(value));
}

std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) {
  std::string result(defaultValue);
  ReadValue(key, [&](const sqlite::Statement& row) {
    if (row.ColumnType(0) == SQLITE_TEXT) result = row.ColumnText(0);
  });
  return result;
}

void Prefs::SetString(std::string_view key, std::string_view value) { WriteValue(key, value); }

bool Prefs::HasKey(std::string_view key) {
  bool found = false;
  ReadValue(key, [&](const sqlite::Statement&) { found = true; });
  return found;
}

void Prefs::DeleteKey(std::string_view key) {
  PrefsDatabase::Instance().Run(
      [&](sqlite3* db) {
        sqlite::Statement remove(db, "DELETE FROM prefs WHERE key = ?1");
        remove.Bind(1, key);
        remove.Run();
      },
      KeyChange(key));
  Written();
}

void Prefs::DeleteAll() {
  PrefsDatabase::Instance().Run([](sqlite3* db) { sqlite::Exec(db, "DELETE FROM prefs"); }, "every key deleted");
  Written();
}

void Prefs::SetWriteListener(std::function<void()> listener) {
  std::lock_guard lock(listenerMutex);
  writeListener = std::move(listener);
}

}  // namespace core
