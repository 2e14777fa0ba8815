/*
 * Writes custom events to the SQLite database shared with the preference store and reads them
 * back. An event becomes one row in analytics_events plus one row per parameter in
 * analytics_parameters, tied by event id and numbered by position so that reading restores the
 * insertion order. Both directions pass a callback to PrefsDatabase::Run, which may call it a
 * second time on an in-memory database, so a callback must not depend on what a failed first call
 * left behind.
 */
#include "core/services/Analytics.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/PrefsDatabase.h"
#include "core/services/Sqlite.h"

namespace core {

namespace {

// Names and texts come from game code; escaped so they cannot forge a line.
std::string DescribeEvent(const std::string& name, const AnalyticsParameters& parameters) {
  std::string line = "analytics event " + EscapeForLog(name);
  bool first = true;
  for (const AnalyticsParameter& p : parameters.Items()) {
    line += first ? ": " : ", ";
    first = false;
    line += EscapeForLog(p.name);
    line += '=';
    if (const auto* text = std::get_if<std::string>(&p.value)) {
      line += '"' + EscapeForLog(*text) + '"';
    } else {
      line += std::to_string(std::get<int32_t>(p.value));
    }
  }
  return line;
}

}  // namespace

AnalyticsParameters::AnalyticsParameters(std::initializer_list<AnalyticsParameter> parameters) {
  for (const AnalyticsParameter& p : parameters) Add(p.name, p.value);
}

AnalyticsParameters::AnalyticsParameters(const std::map<std::string, AnalyticsValue>& parameters) {
  // Map keys are already unique, so this skips Add and its linear search; items end up in key
  // order.
  for (const auto& [name, value] : parameters) items_.push_back({name, value});
}

bool AnalyticsParameters::Contains(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [name](const AnalyticsParameter& p) { return p.name == name; });
}

void AnalyticsParameters::Add(std::string name, AnalyticsValue value) {
  // Checked before the push, so a throw leaves items_ unchanged.
  if (Contains(name)) throw std::invalid_argument("an analytics parameter named \"" + name + "\" was already added");
  items_.push_back({std::move(name), std::move(value)});
}

void Analytics::CustomEvent(std::string name, const AnalyticsParameters& parameters) {
  detail::PrefsDatabase::Instance().Run(
      [&](sqlite3* db) {
        sqlite::InTransaction(db, [&] {
          sqlite::Statement event(db, "INSERT INTO analytics_events (name) VALUES (?1)");
          event.Bind(1, name).Run();
          // Read before the parameter inserts, since each of those changes the connection's last
          // rowid.
          const int64_t eventId = sqlite3_last_insert_rowid(db);
          // Declared inside the callback so that a repeated run numbers from 0 again.
          int64_t position = 0;
          for (const AnalyticsParameter& p : parameters.Items()) {
            sqlite::Statement insert(
                db,
                "INSERT INTO analytics_parameters (event_id, position, name, int_value, text_value) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
            insert.Bind(1, eventId).Bind(2, position++).Bind(3, p.name);
            // Exactly one of int_value and text_value is set; the table's CHECK rejects both or
            // neither.
            if (const auto* text = std::get_if<std::string>(&p.value))
              insert.BindNull(4).Bind(5, std::string_view(*text));
            else
              insert.Bind(4, static_cast<int64_t>(std::get<int32_t>(p.value))).BindNull(5);
            insert.Run();
          }
        });
      },
      fmt::format("analytics event \"{}\"", EscapeForLog(name, 60)));
  // Reached only when Run returns normally, so an event that could not be stored is not logged as
  // sent.
  Log::Info(DescribeEvent(name, parameters));
}

std::vector<AnalyticsEvent> Analytics::StoredEvents() {
  std::vector<AnalyticsEvent> events;
  detail::PrefsDatabase::Instance().Run([&](sqlite3* db) {
    // Drops rows gathered by a first call that failed partway.
    events.clear();
    sqlite::Statement select(db,
                             "SELECT e.id, e.name, p.name, p.int_value, p.text_value "
                             "FROM analytics_events e LEFT JOIN analytics_parameters p ON p.event_id = e.id "
                             "ORDER BY e.id, p.position");
    while (select.Step()) {
      const int64_t id = select.ColumnInt64(0);
      // Rows of one event are adjacent thanks to ORDER BY: event 7 with two parameters gives two
      // rows, the first adds the event and the second only a parameter.
      if (events.empty() || events.back().id != id) events.push_back({id, select.ColumnText(1), {}});
      if (select.ColumnType(2) == SQLITE_NULL) continue;  // an event without parameters
      AnalyticsValue value;
      if (select.ColumnType(3) == SQLITE_INTEGER)
        value = static_cast<int32_t>(select.ColumnInt64(3));
      else
        value = select.ColumnText(4);
      events.back().parameters.push_back({select.ColumnText(2), std::move(value)});
    }
  });
  return events;
}

}  // namespace core
