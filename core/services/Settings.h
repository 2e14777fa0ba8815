#pragma once

#include <filesystem>
#include <string>

namespace core {

/// Values supplied by whoever ships the game rather than written in code: the
/// ad-mediation SDK key and ad unit ids, the install-attribution API key and
/// the privacy-policy page address. Read from a JSON object (every key
/// optional, all values strings):
///
///   { "ad_sdk_key": "...", "banner_ad_unit_id": "...",
///     "interstitial_ad_unit_id": "...", "rewarded_ad_unit_id": "...",
///     "mrec_ad_unit_id": "...", "attribution_api_key": "...",
///     "privacy_policy_url": "https://..." }
///
/// Unknown keys are ignored; // and /* */ comments are allowed. The keys are
/// secrets: nothing here ever writes a value to the log.
struct Settings {
  static constexpr const char* kPlaceholderAdUnitId = "xxxxxxxxxxxxxxxx";
  // Development placeholders in the shape the SDKs expect (86 and 32
  // characters); a release build's settings file supplies the real keys.
  static constexpr const char* kPlaceholderAdSdkKey =
      "development-key-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  static constexpr const char* kPlaceholderAttributionApiKey = "DEVELOPMENTPLACEHOLDER0000000000";
  static constexpr const char* kPlaceholderPrivacyPolicyUrl = "https://privacy.invalid/ragslice";

  std::string adSdkKey = kPlaceholderAdSdkKey;
  std::string bannerAdUnitId = kPlaceholderAdUnitId;
  std::string interstitialAdUnitId = kPlaceholderAdUnitId;
  std::string rewardedAdUnitId = kPlaceholderAdUnitId;
  std::string mrecAdUnitId = kPlaceholderAdUnitId;
  std::string attributionApiKey = kPlaceholderAttributionApiKey;
  std::string privacyPolicyUrl = kPlaceholderPrivacyPolicyUrl;

  bool operator==(const Settings&) const = default;

  /// Reads `path`. A missing file gives the defaults, silently unless
  /// `warnIfMissing` (set it for a file the user named). A file that cannot be
  /// read, is not JSON or is not an object gives one warning line and all
  /// defaults. Values of the wrong type give one warning line naming those
  /// keys; they keep their defaults and the other values are used.
  static Settings Load(const std::filesystem::path& path, bool warnIfMissing = false);

  /// <user config directory>/ragslice/settings.json (see UserConfigDirectory);
  /// empty when no home directory is known.
  static std::filesystem::path DefaultPath();

  /// The run's settings, as last given to SetCurrent; the defaults before.
  /// Main thread only: the executable sets them once at start-up.
  static const Settings& Current();
  static void SetCurrent(Settings settings);
};

}  // namespace core
