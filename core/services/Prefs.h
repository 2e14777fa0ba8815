#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace core {

/// The engine's persistent key-value store: integer, float and string values
/// in one SQLite database. Every set is one committed statement, so it is on
/// disk when the call returns. A key holds one value of one type; reading it
/// as another type gives the default. Keys are any text (always bound as data).
///
/// The store is an engine singleton. Until Open is called it is a private
/// in-memory database, so tests and tools never touch the user's file by
/// accident; the executable opens DefaultPath() or the --prefs file.
/// Thread-safe (one lock around the connection). Each call is one SQLite
/// statement: cheap enough for settings, not for per-frame use.
class Prefs {
 public:
  /// Opens the store at `path` (":memory:" for a fresh in-memory store),
  /// closing the previous one. A store is ours when it carries our application
  /// id, or has exactly our tables with user_version 1 (written before the id
  /// existed: adopted and marked), or is empty. A file that is not a database,
  /// is damaged (PRAGMA quick_check), belongs to another program (another
  /// application id, tables of its own, our table names in another shape),
  /// is locked for longer than the busy wait (5 s: other runs on the same
  /// file take turns), unwritable, written by a newer version, or lies in a
  /// missing directory (never created here) gives one error line ("could not open
  /// preferences PATH: REASON; using defaults in memory"), is left exactly as
  /// it was, and the store goes on with a fresh in-memory one; returns false
  /// then, true when the file is in use.
  static bool Open(const std::string& path);
  /// Opens DefaultPath(), creating its directories when missing.
  static bool OpenDefault();
  /// Closes the store; the next use starts a fresh in-memory one.
  static void Close();

  /// <user data directory>/ragslice/prefs.db (see UserDataDirectory); empty
  /// when no home directory is known.
  static std::filesystem::path DefaultPath();
  /// The file in use, or ":memory:".
  static std::string Path();
  static bool InMemory();

  /// The integer at `key`; `defaultValue` when absent or not an integer.
  static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  static void SetInt(std::string_view key, int32_t value);
  /// The float at `key`; `defaultValue` when absent or not a float.
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  /// Throws std::invalid_argument for NaN (SQLite cannot keep it).
  static void SetFloat(std::string_view key, float value);
  /// The string at `key`; `defaultValue` when absent or not a string.
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetString(std::string_view key, std::string_view value);

  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  /// Deletes every key (analytics events are kept).
  static void DeleteAll();
  /// Nothing to do: every set is already durable.
  static void Save() {}

  /// Called on the writing thread after each set or delete that went to a
  /// file store: a store whose file is only durable once copied elsewhere
  /// (the browser's) copies it then. Empty: none.
  static void SetWriteListener(std::function<void()> listener);
};

}  // namespace core
