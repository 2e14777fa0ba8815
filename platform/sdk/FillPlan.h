#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

/// What one full-screen ad load turns into.
enum class FillOutcome {
  Fill,         ///< the load succeeds and a later show displays the ad
  NoFill,       ///< the load fails (load-failed event, error NoFill)
  DisplayFail,  ///< the load succeeds, but showing it fails (display-failed event)
};

/// The answers an ad unit gives to its successive loads: step i answers the
/// i-th load since the plan was set; the last step repeats for ever after.
/// "fail,fail,fill" fails twice and then always fills.
///
/// Text form (Parse / ToString), case-insensitive, spaces around tokens ignored:
///   plan    := "always" | "never" | step { "," step }
///   step    := outcome [ "*" count ]        count 1..1000
///   outcome := "fill" | "fail" | "displayfail"
/// "always" is "fill", "never" is "fail"; "fail*2,fill" equals "fail,fail,fill".
/// A plan holds at most kMaxSteps steps.
class FillPlan {
 public:
  static constexpr std::size_t kMaxSteps = 1000;

  /// Always fill.
  FillPlan();
  /// `steps` must be non-empty and at most kMaxSteps long (std::invalid_argument).
  explicit FillPlan(std::vector<FillOutcome> steps);

  static FillPlan AlwaysFill();
  static FillPlan NeverFill();
  /// Parses the text form above; throws std::invalid_argument with a message
  /// naming the bad token (shown as log-safe text).
  static FillPlan Parse(std::string_view text);

  /// Canonical text: "always", "never", or the steps joined by "," with runs
  /// written as "fail*2". Parse(ToString()) gives an equal plan.
  std::string ToString() const;

  /// Answer to the load with zero-based index `loadIndex`.
  FillOutcome At(std::size_t loadIndex) const;
  const std::vector<FillOutcome>& Steps() const { return steps_; }

  bool operator==(const FillPlan&) const = default;

 private:
  std::vector<FillOutcome> steps_;
};

/// "fill", "fail" or "displayfail".
std::string_view FillOutcomeName(FillOutcome outcome);

}  // namespace sdk
