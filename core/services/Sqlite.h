#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core::sqlite {

/// A failed SQLite call: the result code and the connection's message.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

/// The connection's last error as one line: SQLite's message, plus the
/// operating system's reason when a file call failed.
std::string Describe(sqlite3* db);

/// Runs constant SQL (schema, pragmas, transaction control). Never pass text
/// that holds data: values go through Statement's bound parameters.
void Exec(sqlite3* db, const char* sql);

/// A prepared statement with bound parameters (indices from 1). Throws Error
/// on any failed call; finalised on destruction.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindNull(int index);

  /// Steps once: true when a row is available, false when done.
  bool Step();
  /// Steps to the end, for statements that return no rows.
  void Run();

  int ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }
  int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }
  double ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }
  /// Text with its exact length (embedded NULs kept).
  std::string ColumnText(int column) const;

 private:
  void Check(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// Runs `work` inside BEGIN IMMEDIATE ... COMMIT; rolls back and rethrows when
/// it throws.
template <typename F>
void InTransaction(sqlite3* db, F&& work) {
  Exec(db, "BEGIN IMMEDIATE");
  try {
    work();
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace core::sqlite
