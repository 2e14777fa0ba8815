#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core {

/// A custom event parameter's value: a text or a 32-bit integer, kept apart
/// (the text "3" and the integer 3 are different values).
using AnalyticsValue = std::variant<std::string, int32_t>;

struct AnalyticsParameter {
  std::string name;
  AnalyticsValue value;

  bool operator==(const AnalyticsParameter&) const = default;
};

/// A custom event's parameter dictionary, in insertion order. Names are
/// unique: adding a name that is already there throws std::invalid_argument
/// and leaves the dictionary as it was.
class AnalyticsParameters {
 public:
  AnalyticsParameters() = default;
  /// Adds each pair in order; throws std::invalid_argument on an equal name.
  AnalyticsParameters(std::initializer_list<AnalyticsParameter> parameters);
  /// Implicit, so a std::map can be passed where parameters are taken.
  AnalyticsParameters(const std::map<std::string, AnalyticsValue>& parameters);

  /// Throws std::invalid_argument when `name` is already present.
  void Add(std::string name, AnalyticsValue value);
  bool Contains(std::string_view name) const;
  const std::vector<AnalyticsParameter>& Items() const { return items_; }
  size_t Size() const { return items_.size(); }

 private:
  std::vector<AnalyticsParameter> items_;
};

/// A stored custom event.
struct AnalyticsEvent {
  int64_t id = 0;  // increasing in the order events were sent
  std::string name;
  std::vector<AnalyticsParameter> parameters;  // in the order they were added

  bool operator==(const AnalyticsEvent&) const = default;
};

/// The engine's analytics service: custom events are stored in the
/// preference store's database (tables analytics_events and
/// analytics_parameters) and logged. Follows the store: an in-memory Prefs
/// keeps its events in memory too.
class Analytics {
 public:
  /// Stores the event and its parameters in one transaction, then logs
  /// `analytics event NAME: a=3, b="w"` (texts quoted, control characters
  /// escaped). The call site builds the dictionary, so a duplicate name fails
  /// there (AnalyticsParameters::Add) and nothing is sent.
  static void CustomEvent(std::string name, const AnalyticsParameters& parameters);

  /// Every stored event, oldest first. One query per call; for tests and tools.
  static std::vector<AnalyticsEvent> StoredEvents();
};

}  // namespace core
