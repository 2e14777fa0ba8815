/*
 * Wraps SQLite's C calls so that a bad result code becomes an Error carrying the connection's
 * message. A Statement is prepared in its constructor, then bound, stepped, and read column by
 * column after Step has returned true. It keeps the connection pointer without owning it, so the
 * connection must outlive the statement.
 */
#include "core/services/Sqlite.h"

#include <cstring>

namespace core::sqlite {

// Must run before another call on the same connection, which could replace the stored error. A
// null connection is what a failed open leaves when SQLite has no memory for one.
std::string Describe(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  std::string text = sqlite3_errmsg(db);
  const int err = sqlite3_system_errno(db);
  // The OS reason only matters for file errors ("unable to open database file").
  const int code = sqlite3_errcode(db);
  if (err != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_PERM)) {
    text += " (";
    text += std::strerror(err);
    text += ")";
  }
  return text;
}

void Exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw Error(rc, Describe(db));
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // On failure SQLite leaves stmt_ null, so nothing leaks although the destructor does not run for
  // a constructor that throws.
  Check(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc) const {
  if (rc != SQLITE_OK) throw Error(rc, Describe(db_));
}

Statement& Statement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the text, so temporaries are safe to bind.
  // A null pointer would bind SQL NULL; an empty view is still an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  Check(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw Error(rc, Describe(db_));
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, which may convert the value to UTF-8; the byte count then
  // matches that text. SQL NULL gives an empty string.
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

}  // namespace core::sqlite
