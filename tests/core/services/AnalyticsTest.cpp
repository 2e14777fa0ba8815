/*
 * Sends custom events through Analytics and checks three results: the events read back, the log
 * lines, and the column types in the database. Events share the database that Prefs opens, so the
 * fixture opens one in memory for each test and closes it afterwards. One test switches to a file
 * on disk, to see what survives DeleteAll and reopening.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "TempDir.h"
#include "core/log/Log.h"
#include "core/services/Analytics.h"
#include "core/services/Prefs.h"

using namespace core;
using core::test::TempDir;

namespace {

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetStderrEnabled(false);
    // A fatal failure here skips the test body, which can't store events without an open database.
    ASSERT_TRUE(Prefs::Open(":memory:"));
  }
  void TearDown() override {
    Prefs::Close();
    Log::SetStderrEnabled(true);
  }
};

// typeof() of both value columns of one stored parameter, e.g. "integer/null".
std::string StoredTypes(const std::filesystem::path& path, const char* name) {
  // Reads through a connection of its own, past Analytics. SQLite's typeof() returns the text
  // "null" for a NULL, so the joined string doesn't itself turn into NULL.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT typeof(int_value) || '/' || typeof(text_value) FROM analytics_parameters WHERE name = ?1",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
  // The text belongs to the statement, so it is copied into out before finalize frees it. No
  // matching row gives an empty string.
  std::string out = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) : "";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST_F(AnalyticsTest, EventsAreStoredWithTypesKeptApartAndLogged) {
  LogCapture log;
  Analytics::CustomEvent("e", {{"a", 3}, {"b", "w"}});
  Analytics::CustomEvent("stage_clear", {{"stage", -5}});
  Analytics::CustomEvent("texts", {{"three", "3"}});
  Analytics::CustomEvent("bare", {});

  // Ids count up from 1 in the order of the calls. The integer 3 and the text "3" must come back
  // as different types, and the log shows the text in quotes.
  const std::vector<AnalyticsEvent> expected = {
      {1, "e", {{"a", 3}, {"b", "w"}}},
      {2, "stage_clear", {{"stage", -5}}},
      {3, "texts", {{"three", std::string("3")}}},
      {4, "bare", {}},
  };
  EXPECT_EQ(Analytics::StoredEvents(), expected);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"analytics event e: a=3, b=\"w\"", "analytics event stage_clear: stage=-5",
                                      "analytics event texts: three=\"3\"", "analytics event bare"}));
}

TEST_F(AnalyticsTest, EqualParameterNamesAreRejectedAndNothingIsStored) {
  AnalyticsParameters parameters;
  parameters.Add("a", 3);
  EXPECT_THROW(parameters.Add("a", "w"), std::invalid_argument);
  // The refused Add leaves the first "a" with its value 3.
  EXPECT_EQ(parameters.Items(), (std::vector<AnalyticsParameter>{{"a", 3}}));

  LogCapture log;
  EXPECT_THROW(Analytics::CustomEvent("e", {{"a", 3}, {"a", "w"}}), std::invalid_argument);
  EXPECT_TRUE(Analytics::StoredEvents().empty());
  // The throw has to come before both storing and logging.
  EXPECT_TRUE(log.Lines().empty());

  // A map cannot hold equal names; it converts as it is.
  Analytics::CustomEvent("m", std::map<std::string, AnalyticsValue>{{"b", "x"}, {"a", 1}});
  ASSERT_EQ(Analytics::StoredEvents().size(), 1u);
  // std::map iterates in key order, so "a" comes first although "b" was written first.
  EXPECT_EQ(Analytics::StoredEvents()[0].parameters, (std::vector<AnalyticsParameter>{{"a", 1}, {"b", "x"}}));
}

TEST_F(AnalyticsTest, EventsLiveInThePrefsFileBesideThePreferences) {
  TempDir dir;
  const auto path = dir / "prefs.db";
  // Takes the place of the in-memory database from SetUp.
  ASSERT_TRUE(Prefs::Open(path.string()));
  Prefs::SetInt("check", 1);
  Analytics::CustomEvent("e", {{"n", 7}, {"s", "7"}});
  Prefs::DeleteAll();  // preferences only
  // Closed first, so StoredTypes reads the file after Prefs has let go of it.
  Prefs::Close();

  EXPECT_EQ(StoredTypes(path, "n"), "integer/null");
  EXPECT_EQ(StoredTypes(path, "s"), "null/text");
  ASSERT_TRUE(Prefs::Open(path.string()));
  EXPECT_FALSE(Prefs::HasKey("check"));
  const std::vector<AnalyticsEvent> expected = {{1, "e", {{"n", 7}, {"s", std::string("7")}}}};
  EXPECT_EQ(Analytics::StoredEvents(), expected);
}

TEST_F(AnalyticsTest, LogLineCannotBeSplitByTheEventsText) {
  LogCapture log;
  Analytics::CustomEvent("e\nforged line", {{"k\"", "v\r\n\\"}});
  ASSERT_EQ(log.Texts().size(), 1u);
  // Line breaks become \x0d and \x0a, while quotes and backslashes gain a backslash, in names as
  // well as in values.
  EXPECT_EQ(log.Texts()[0], R"(analytics event e\x0aforged line: k\"="v\x0d\x0a\\")");
  EXPECT_EQ(Analytics::StoredEvents().at(0).name, "e\nforged line");  // stored as given
}
