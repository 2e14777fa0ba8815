/*
 * Simulates an ad SDK on a clock that moves only in Update. Public calls validate, write a call
 * record, change state and put closures on one pending queue. Update runs those closures when due,
 * and they change state again and raise the subscriber events. Initialize must have completed
 * successfully before views or loads are accepted. A full-screen ad then goes through Load,
 * CompleteLoad, Show and CloseShowing, with its flags kept per format and unit id and a single
 * showing slot shared by both formats.
 */
#include "platform/sdk/AdMediation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/log/Log.h"
#include "core/log/LogText.h"

namespace sdk {

namespace {

// Seconds for a delay setting: finite and >= 0, else std::invalid_argument naming `what`.
float CheckedDelay(float seconds, const char* what) {
  // The isfinite test is needed besides the sign test, because NaN < 0 is false and NaN would
  // otherwise pass. Throwing here happens before the setter assigns, so a rejected delay leaves
  // the old setting in place.
  if (!std::isfinite(seconds) || seconds < 0.0f)
    throw std::invalid_argument(std::string(what) + " must be a finite number of seconds >= 0");
  return seconds;
}

// Float frame times summed in a double land a hair short of a round delay
// (0.1 s after six 1/60 s frames); this much counts as on time.
constexpr double kDueSlack = 1e-6;

constexpr std::string_view kRefusedBeforeInit = "refused, SDK not initialised";

// Gives the prefix of event names and log text, so a rewarded load is recorded as
// "RewardedAdLoaded" and not "RewardedLoaded".
std::string_view FormatName(AdFormat format) {
  return format == AdFormat::Interstitial ? "Interstitial" : "RewardedAd";
}

// Slot in formatPlans_, which holds two entries; a further format needs a larger array and its own
// index here.
std::size_t FormatIndex(AdFormat format) { return format == AdFormat::Interstitial ? 0 : 1; }

// Callers run this before recording or changing anything, so a call with an empty id throws and
// leaves no trace in Calls().
void CheckUnitId(std::string_view adUnitId) {
  if (adUnitId.empty()) throw std::invalid_argument("ad unit id is empty");
}

}  // namespace

std::string_view AdViewPositionName(AdViewPosition position) {
  switch (position) {
    case AdViewPosition::TopLeft:
      return "TopLeft";
    case AdViewPosition::TopCenter:
      return "TopCenter";
    case AdViewPosition::TopRight:
      return "TopRight";
    case AdViewPosition::CenterLeft:
      return "CenterLeft";
    case AdViewPosition::Centered:
      return "Centered";
    case AdViewPosition::CenterRight:
      return "CenterRight";
    case AdViewPosition::BottomLeft:
      return "BottomLeft";
    case AdViewPosition::BottomCenter:
      return "BottomCenter";
    case AdViewPosition::BottomRight:
      return "BottomRight";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new position lacks a case.
  return "?";
}

std::string_view AdErrorName(AdError error) {
  switch (error) {
    case AdError::NoFill:
      return "NoFill";
    case AdError::NotInitialized:
      return "NotInitialized";
    case AdError::NotReady:
      return "NotReady";
    case AdError::AlreadyShowing:
      return "AlreadyShowing";
    case AdError::DisplayFailed:
      return "DisplayFailed";
  }
  return "?";
}

AdMediation& AdMediation::Instance() {
  static AdMediation instance;
  return instance;
}

AdMediation::AdMediation() = default;

// --- Records and the pump

void AdMediation::RecordCall(std::string_view name, std::string_view argument, bool warning, std::string_view detail) {
  // The record keeps the raw argument and the current clock. The escaped argument and the detail
  // go to the log line only, so a test reading Calls() cannot see why a call was refused.
  calls_.push_back({std::string(name), std::string(argument), now_});
  std::string line = fmt::format("[sdk.ads] {}", name);
  if (!argument.empty()) line += fmt::format(" {}", core::EscapeForLog(argument, 64));
  if (!detail.empty()) line += fmt::format(": {}", detail);
  if (warning)
    core::Log::Warning(line);
  else
    core::Log::Info(line);
}

void AdMediation::RecordEvent(std::string_view name, std::string_view adUnitId, std::string_view detail) {
  events_.push_back({std::string(name), std::string(adUnitId), now_});
  std::string line = fmt::format("[sdk.ads] event {}", name);
  if (!adUnitId.empty()) line += fmt::format(" {}", core::EscapeForLog(adUnitId, 64));
  if (!detail.empty()) line += fmt::format(": {}", detail);
  core::Log::Info(line);
}

// The due time is fixed here from the current clock and delay, so later changes to a delay setting
// do not move work already queued. The sequence number breaks ties between equal due times and
// tells Update which entries are new.
void AdMediation::Schedule(double delay, std::function<void()> action) {
  pending_.push_back({now_ + delay, nextSeq_++, std::move(action)});
}

void AdMediation::Update(float deltaSeconds) {
  if (!std::isfinite(deltaSeconds) || deltaSeconds < 0.0f)
    throw std::invalid_argument("AdMediation::Update: deltaSeconds must be finite and >= 0");
  // The clock jumps to the end of the frame before any handler runs. With initialisation due at
  // 0.25, Update(1.0f) from 0 records SdkInitialized at 1.0, and a load started in its handler
  // falls due about 1.1, not 0.35.
  now_ += deltaSeconds;
  // Only work queued before this Update runs now; what handlers start waits.
  const std::uint64_t cutoff = nextSeq_;
  // Each pass searches the queue afresh, since the action just run may have appended entries or
  // cleared them all, and either invalidates iterators into the vector.
  while (true) {
    auto next = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->seq >= cutoff || it->due > now_ + kDueSlack) continue;
      // Picks the earliest due time, then the lowest sequence number. A rewarded ad shown at 5.0
      // for 2 s queues its reward and its closing both for 7.0; the reward was queued first, so it
      // is raised before hidden.
      if (next == pending_.end() || it->due < next->due || (it->due == next->due && it->seq < next->seq)) next = it;
    }
    if (next == pending_.end()) return;
    // Taken off the queue before it runs, so a throwing handler loses nothing else.
    std::function<void()> action = std::move(next->action);
    pending_.erase(next);
    action();
  }
}

// --- Start-up

void AdMediation::SetSdkKey(std::string key) {
  // Refusing a key change while initialising keeps the stored key in step with the outcome that
  // Initialize has already decided.
  if (initializing_ || initialized_) {
    RecordCall("SetSdkKey", "", true, "ignored, initialisation already started");
    return;
  }
  const bool empty = key.empty();
  sdkKey_ = std::move(key);
  RecordCall("SetSdkKey", "", empty, empty ? "empty key" : "key set");
}

// The outcome is decided now from the key but becomes visible only when the queued closure runs.
// After a failure both flags are false again, so a new key can be set and Initialize called once
// more.
void AdMediation::Initialize() {
  if (initializing_ || initialized_) {
    RecordCall("Initialize", "", true, "ignored, already started");
    return;
  }
  const bool success = !sdkKey_.empty();
  initializing_ = true;
  RecordCall("Initialize", "", !success, success ? "" : "no SDK key, initialisation will fail");
  Schedule(initDelay_, [this, success] {
    // Both flags are settled before the event is raised, so a handler can load ads straight away
    // on success or retry on failure.
    initializing_ = false;
    initialized_ = success;
    RecordEvent("SdkInitialized", "", success ? "success" : "failed");
    sdkInitializedEvent.Raise(SdkConfiguration{success});
  });
}

// --- Ad views

void AdMediation::CreateView(std::map<std::string, AdViewState>& views, std::string_view call,
                             std::string_view adUnitId, AdViewPosition position) {
  CheckUnitId(adUnitId);
  if (!initialized_) {
    RecordCall(call, adUnitId, true, kRefusedBeforeInit);
    return;
  }
  // try_emplace leaves an existing view untouched, so creating it again changes the position only;
  // a visible banner stays visible and keeps its colour.
  auto [it, created] = views.try_emplace(std::string(adUnitId));
  it->second.position = position;
  RecordCall(call, adUnitId, !created,
             created ? std::string(AdViewPositionName(position))
                     : fmt::format("{}, already created, moved", AdViewPositionName(position)));
}

// Common gate for changes to an existing view, recording the call exactly once whether it succeeds
// or is refused. The returned pointer aims into the map and stays valid until Reset clears it, as
// map insertions do not move entries.
AdViewState* AdMediation::FindView(std::map<std::string, AdViewState>& views, std::string_view call,
                                   std::string_view adUnitId, std::string_view detail) {
  CheckUnitId(adUnitId);
  if (!initialized_) {
    RecordCall(call, adUnitId, true, kRefusedBeforeInit);
    return nullptr;
  }
  const auto it = views.find(std::string(adUnitId));
  if (it == views.end()) {
    RecordCall(call, adUnitId, true, "not created");
    return nullptr;
  }
  RecordCall(call, adUnitId, false, detail);
  return &it->second;
}

void AdMediation::SetViewVisible(std::map<std::string, AdViewState>& views, std::string_view call,
                                 std::string_view adUnitId, bool visible) {
  if (AdViewState* view = FindView(views, call, adUnitId)) view->visible = visible;
}

void AdMediation::CreateBanner(std::string_view adUnitId, AdViewPosition position) {
  CreateView(banners_, "CreateBanner", adUnitId, position);
}

void AdMediation::SetBannerBackgroundColor(std::string_view adUnitId, Color color) {
  CheckUnitId(adUnitId);
  // Checked ahead of FindView, so a bad colour throws without a call record, even when the banner
  // does not exist.
  for (const float c : {color.r, color.g, color.b, color.a})
    if (!std::isfinite(c) || c < 0.0f || c > 1.0f)
      throw std::invalid_argument("banner background colour components must be in [0, 1]");
  if (AdViewState* view = FindView(banners_, "SetBannerBackgroundColor", adUnitId,
                                   fmt::format("{},{},{},{}", color.r, color.g, color.b, color.a)))
    view->backgroundColor = color;
}

void AdMediation::ShowBanner(std::string_view adUnitId) { SetViewVisible(banners_, "ShowBanner", adUnitId, true); }
void AdMediation::HideBanner(std::string_view adUnitId) { SetViewVisible(banners_, "HideBanner", adUnitId, false); }

void AdMediation::CreateMRec(std::string_view adUnitId, AdViewPosition position) {
  CreateView(mrecs_, "CreateMRec", adUnitId, position);
}

void AdMediation::UpdateMRecPosition(std::string_view adUnitId, AdViewPosition position) {
  if (AdViewState* view = FindView(mrecs_, "UpdateMRecPosition", adUnitId, AdViewPositionName(position)))
    view->position = position;
}

void AdMediation::ShowMRec(std::string_view adUnitId) { SetViewVisible(mrecs_, "ShowMRec", adUnitId, true); }
void AdMediation::HideMRec(std::string_view adUnitId) { SetViewVisible(mrecs_, "HideMRec", adUnitId, false); }

// --- Full-screen ads

const FillPlan& AdMediation::PlanFor(AdFormat format, const std::string& adUnitId) const {
  if (const auto it = unitPlans_.find(adUnitId); it != unitPlans_.end()) return it->second;
  if (const auto& plan = formatPlans_[FormatIndex(format)]) return *plan;
  return defaultPlan_;
}

// Decides the answer at once and delivers it after the load delay. Only an accepted load consumes
// a step of the fill plan; refused and ignored ones leave the count alone.
void AdMediation::Load(AdFormat format, std::string_view call, std::string_view adUnitId) {
  CheckUnitId(adUnitId);
  std::string id(adUnitId);
  if (!initialized_) {
    RecordCall(call, adUnitId, true, "SDK not initialised, will fail");
    // No unit entry is made here, so nothing is marked as loading: two loads before initialisation
    // give two failure events, and FullScreen() still reports no unit.
    Schedule(loadDelay_, [this, format, id] { RaiseLoadFailed(format, id, AdError::NotInitialized); });
    return;
  }
  Unit& unit = units_[{format, id}];
  // Showing is not tested, so the next ad of a unit can be loaded while its current one is on
  // screen.
  if (unit.state.loading || unit.state.ready) {
    RecordCall(call, adUnitId, false, unit.state.loading ? "ignored, already loading" : "ignored, already loaded");
    return;
  }
  // The count is read before it is incremented, making plan steps zero-based: the first load asks
  // for At(0), the second for At(1). The closure carries the outcome, so a plan set meanwhile does
  // not alter this load.
  const FillOutcome outcome = PlanFor(format, id).At(static_cast<std::size_t>(unit.state.loads));
  ++unit.state.loads;
  unit.state.loading = true;
  RecordCall(call, adUnitId);
  Schedule(loadDelay_, [this, format, id, outcome] { CompleteLoad(format, id, outcome); });
}

void AdMediation::CompleteLoad(AdFormat format, const std::string& adUnitId, FillOutcome outcome) {
  Unit& unit = units_[{format, adUnitId}];
  // Cleared before either event is raised; otherwise a handler that reloads on failure would be
  // ignored as already loading.
  unit.state.loading = false;
  if (outcome == FillOutcome::NoFill) {
    RaiseLoadFailed(format, adUnitId, AdError::NoFill);
    return;
  }
  unit.state.ready = true;
  // The load still counts as successful and is announced as loaded; the flag makes the later Show
  // fail. It is rewritten by each filled load, so a failing step does not affect the ad after it.
  unit.failDisplay = outcome == FillOutcome::DisplayFail;
  RecordEvent(fmt::format("{}Loaded", FormatName(format)), adUnitId);
  if (format == AdFormat::Interstitial)
    interstitialLoadedEvent.Raise(adUnitId);
  else
    rewardedAdLoadedEvent.Raise(adUnitId);
}

void AdMediation::RaiseLoadFailed(AdFormat format, const std::string& adUnitId, AdError error) {
  RecordEvent(fmt::format("{}LoadFailed", FormatName(format)), adUnitId, AdErrorName(error));
  if (format == AdFormat::Interstitial)
    interstitialLoadFailedEvent.Raise(adUnitId, error);
  else
    rewardedAdLoadFailedEvent.Raise(adUnitId, error);
}

void AdMediation::RaiseDisplayFailed(AdFormat format, const std::string& adUnitId, AdError error) {
  RecordEvent(fmt::format("{}DisplayFailed", FormatName(format)), adUnitId, AdErrorName(error));
  if (format == AdFormat::Interstitial)
    interstitialDisplayFailedEvent.Raise(adUnitId, error);
  else
    rewardedAdDisplayFailedEvent.Raise(adUnitId, error);
}

// Interstitials have no displayed event for subscribers, so for them this leaves just an entry in
// Events().
void AdMediation::RaiseDisplayed(AdFormat format, const std::string& adUnitId) {
  RecordEvent(fmt::format("{}Displayed", FormatName(format)), adUnitId);
  if (format == AdFormat::Rewarded) rewardedAdDisplayedEvent.Raise(adUnitId);
}

bool AdMediation::IsReady(AdFormat format, std::string_view call, std::string_view adUnitId) {
  CheckUnitId(adUnitId);
  // Uses find, not operator[], so a query for an unknown unit does not create an entry that would
  // then appear in the debugger summary.
  const auto it = units_.find({format, std::string(adUnitId)});
  const bool ready = initialized_ && it != units_.end() && it->second.state.ready;
  RecordCall(call, adUnitId, false, ready ? "true" : "false");
  return ready;
}

// Ends in one of two ways: a display failure for the next Update, or claiming the screen and
// queuing displayed, an optional reward and hidden. The flags change inside the call, while the
// events follow from Update.
void AdMediation::Show(AdFormat format, std::string_view call, std::string_view adUnitId) {
  CheckUnitId(adUnitId);
  std::string id(adUnitId);
  const auto it = units_.find({format, id});
  // Zero delay makes the failure due at once, yet it still waits for Update, and for the following
  // one when Show is called from a handler.
  auto fail = [&](AdError error) {
    RecordCall(call, adUnitId, true, fmt::format("will fail, {}", AdErrorName(error)));
    Schedule(0.0, [this, format, id, error] { RaiseDisplayFailed(format, id, error); });
  };
  if (!initialized_) return fail(AdError::NotInitialized);
  // The order of these checks picks the error. Showing the same unit twice without a reload gives
  // NotReady, because the first show used up its ad; AlreadyShowing needs a second ad that is
  // ready, and that ad stays ready for a later attempt.
  if (it == units_.end() || !it->second.state.ready) return fail(AdError::NotReady);
  if (showing_) return fail(AdError::AlreadyShowing);

  Unit& unit = it->second;
  unit.state.ready = false;  // a shown ad is used up, whatever happens next
  if (unit.failDisplay) return fail(AdError::DisplayFailed);

  RecordCall(call, adUnitId);
  unit.state.showing = true;
  // Claimed at once rather than when displayed is raised, so a second Show in the same frame
  // already sees the screen as taken.
  showing_ = UnitKey{format, id};
  Schedule(0.0, [this, format, id] { RaiseDisplayed(format, id); });
  if (format == AdFormat::Rewarded) {
    // The reward is copied at show time, so SetReward during the ad affects later shows only. This
    // must be queued before the closing below, since both have the same due time and run in
    // queuing order.
    Schedule(showDuration_, [this, id, reward = reward_] {
      RecordEvent("RewardedAdReceivedReward", id,
                  fmt::format("{} x{}", core::EscapeForLog(reward.label, 64), reward.amount));
      rewardedAdReceivedRewardEvent.Raise(id, reward);
    });
  }
  Schedule(showDuration_, [this, format, id] { CloseShowing(format, id); });
}

void AdMediation::CloseShowing(AdFormat format, const std::string& adUnitId) {
  units_[{format, adUnitId}].state.showing = false;
  // The screen is freed before hidden is raised, which lets a handler show another ready ad from
  // within it.
  showing_.reset();
  RecordEvent(fmt::format("{}Hidden", FormatName(format)), adUnitId);
  if (format == AdFormat::Interstitial)
    interstitialHiddenEvent.Raise(adUnitId);
  else
    rewardedAdHiddenEvent.Raise(adUnitId);
}

void AdMediation::LoadInterstitial(std::string_view adUnitId) {
  Load(AdFormat::Interstitial, "LoadInterstitial", adUnitId);
}
bool AdMediation::IsInterstitialReady(std::string_view adUnitId) {
  return IsReady(AdFormat::Interstitial, "IsInterstitialReady", adUnitId);
}
void AdMediation::ShowInterstitial(std::string_view adUnitId) {
  Show(AdFormat::Interstitial, "ShowInterstitial", adUnitId);
}
void AdMediation::LoadRewardedAd(std::string_view adUnitId) { Load(AdFormat::Rewarded, "LoadRewardedAd", adUnitId); }
bool AdMediation::IsRewardedAdReady(std::string_view adUnitId) {
  return IsReady(AdFormat::Rewarded, "IsRewardedAdReady", adUnitId);
}
void AdMediation::ShowRewardedAd(std::string_view adUnitId) { Show(AdFormat::Rewarded, "ShowRewardedAd", adUnitId); }

// Works from the moment Show succeeds, even before displayed has been raised. Format and id are
// copied into the closure, as showing_ may be empty or name another ad by the time it runs.
bool AdMediation::ClickShowingAd() {
  if (!showing_) {
    RecordCall("ClickShowingAd", "", true, "no full-screen ad on screen");
    return false;
  }
  const AdFormat format = showing_->first;
  const std::string id = showing_->second;
  RecordCall("ClickShowingAd", id);
  Schedule(0.0, [this, format, id] {
    RecordEvent(fmt::format("{}Clicked", FormatName(format)), id);
    if (format == AdFormat::Rewarded) rewardedAdClickedEvent.Raise(id);
  });
  return true;
}

// --- Debugger

void AdMediation::ShowMediationDebugger() {
  if (!initialized_) {
    RecordCall("ShowMediationDebugger", "", true, kRefusedBeforeInit);
    return;
  }
  ++debuggerShows_;
  std::string summary = fmt::format("{} banner(s), {} medium rectangle(s)", banners_.size(), mrecs_.size());
  // Lists units that have had a load accepted, ordered by format and then id. The plan is looked
  // up now, so it is the one the next load will use, not necessarily the one behind the current
  // state.
  for (const auto& [key, unit] : units_)
    summary +=
        fmt::format("; {} {} plan {} loads {}{}", FormatName(key.first), core::EscapeForLog(key.second, 64),
                    PlanFor(key.first, key.second).ToString(), unit.state.loads, unit.state.ready ? " ready" : "");
  RecordCall("ShowMediationDebugger", "", false, summary);
}

// --- Settings

void AdMediation::SetInitializationDelay(float seconds) { initDelay_ = CheckedDelay(seconds, "initialisation delay"); }
void AdMediation::SetLoadDelay(float seconds) { loadDelay_ = CheckedDelay(seconds, "load delay"); }
void AdMediation::SetShowDuration(float seconds) { showDuration_ = CheckedDelay(seconds, "show duration"); }
void AdMediation::SetReward(Reward reward) { reward_ = std::move(reward); }

// Restarts every unit's count, including units governed by a format or unit plan, which therefore
// begin their own plan again from step 0. Format and unit plans stay in force.
void AdMediation::SetFillPlan(const FillPlan& plan) {
  defaultPlan_ = plan;
  for (auto& [key, unit] : units_) unit.state.loads = 0;
}

void AdMediation::SetFillPlan(AdFormat format, const FillPlan& plan) {
  formatPlans_[FormatIndex(format)] = plan;
  for (auto& [key, unit] : units_)
    if (key.first == format) unit.state.loads = 0;
}

// Replaces any earlier plan for this id and restarts the count under both formats, matching how
// PlanFor looks plans up.
void AdMediation::SetFillPlan(std::string_view adUnitId, const FillPlan& plan) {
  CheckUnitId(adUnitId);
  unitPlans_.insert_or_assign(std::string(adUnitId), plan);
  for (auto& [key, unit] : units_)
    if (key.second == adUnitId) unit.state.loads = 0;
}

// --- Inspection

std::optional<AdViewState> AdMediation::Banner(std::string_view adUnitId) const {
  const auto it = banners_.find(std::string(adUnitId));
  return it == banners_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<AdViewState> AdMediation::MRec(std::string_view adUnitId) const {
  const auto it = mrecs_.find(std::string(adUnitId));
  return it == mrecs_.end() ? std::nullopt : std::optional(it->second);
}

// Empty until a load has been accepted for this format and id, so a Show of a unit never loaded
// does not make it appear.
std::optional<FullScreenState> AdMediation::FullScreen(AdFormat format, std::string_view adUnitId) const {
  const auto it = units_.find({format, std::string(adUnitId)});
  return it == units_.end() ? std::nullopt : std::optional(it->second.state);
}

// --- Reset

void AdMediation::Reset() {
  ResetState();
  // Inside Update this also ends the walk: the queue is empty, and what the
  // handler queues after the Reset is past the walk's cutoff.
  ClearSubscribers();
}

// The defaults repeat the member initialisers in the class and have to change together with them.
// nextSeq_ is deliberately left running: restarted at 0, work queued by a handler after Reset
// would fall below the running Update's cutoff and could run in that same Update.
void AdMediation::ResetState() {
  sdkKey_.clear();
  initDelay_ = 0.25f;
  loadDelay_ = 0.1f;
  showDuration_ = 2.0f;
  reward_ = Reward{"reward", 1};
  defaultPlan_ = FillPlan();
  formatPlans_ = {};
  unitPlans_.clear();
  initializing_ = false;
  initialized_ = false;
  debuggerShows_ = 0;
  banners_.clear();
  mrecs_.clear();
  units_.clear();
  showing_.reset();
  now_ = 0.0;
  pending_.clear();
  calls_.clear();
  events_.clear();
}

// Has to name each event of the class; one added there but not here would keep its handlers across
// Reset.
void AdMediation::ClearSubscribers() {
  sdkInitializedEvent.Clear();
  interstitialLoadedEvent.Clear();
  interstitialLoadFailedEvent.Clear();
  interstitialDisplayFailedEvent.Clear();
  interstitialHiddenEvent.Clear();
  rewardedAdLoadedEvent.Clear();
  rewardedAdLoadFailedEvent.Clear();
  rewardedAdDisplayFailedEvent.Clear();
  rewardedAdDisplayedEvent.Clear();
  rewardedAdClickedEvent.Clear();
  rewardedAdHiddenEvent.Clear();
  rewardedAdReceivedRewardEvent.Clear();
}

}  // namespace sdk
