/*
 * Turns a small JSON file into a struct of strings, starting from the built-in defaults and
 * replacing a field only when the file holds a string for it. Load checks file status, size,
 * reading and parsing in that order, and a failure at one of these steps returns the untouched
 * defaults. It does not change the shared settings: a caller passes the result to SetCurrent,
 * after which Current shows it. That shared object has no lock.
 */
#include "core/services/Settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "core/log/Log.h"
#include "core/services/UserDirs.h"

namespace core {

namespace {

// Far above any real settings file; keeps a wrong path (a disk image, a log)
// from being read into memory whole.
constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

// Ties a JSON key to the string it fills through a pointer to member, so Load needs just one loop.
// A new setting needs a row in kFields, or its key is ignored like an unknown one.
struct Field {
  const char* key;
  std::string Settings::*member;
};

constexpr Field kFields[] = {
    {"ad_sdk_key", &Settings::adSdkKey},
    {"banner_ad_unit_id", &Settings::bannerAdUnitId},
    {"interstitial_ad_unit_id", &Settings::interstitialAdUnitId},
    {"rewarded_ad_unit_id", &Settings::rewardedAdUnitId},
    {"mrec_ad_unit_id", &Settings::mrecAdUnitId},
    {"attribution_api_key", &Settings::attributionApiKey},
    {"privacy_policy_url", &Settings::privacyPolicyUrl},
};

Settings& CurrentSettings() {
  static Settings current;
  return current;
}

}  // namespace

std::filesystem::path Settings::DefaultPath() {
  const std::filesystem::path base = UserConfigDirectory();
  if (base.empty()) return {};
  return base / "ragslice" / "settings.json";
}

Settings Settings::Load(const std::filesystem::path& path, bool warnIfMissing) {
  Settings settings;
  const std::string shown = path.string();
  auto warn = [&](std::string_view why) {
    Log::Warning(fmt::format("settings {}: {}; using the defaults", shown, why));
  };

  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Comes before the test of ec because the library may set ec for a missing file too, and that
  // case must stay silent unless warnIfMissing is set.
  if (status.type() == std::filesystem::file_type::not_found) {
    if (warnIfMissing) warn("no such file");
    return settings;
  }
  if (ec) {
    warn(ec.message());
    return settings;
  }
  if (!std::filesystem::is_regular_file(status)) {
    warn("not a regular file");
    return settings;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Exactly 1048576 bytes still pass; one more is refused before anything is read.
  if (ec || size > kMaxSettingsBytes) {
    warn(ec ? ec.message() : std::string("larger than 1 MiB"));
    return settings;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    warn("could not be read");
    return settings;
  }

  nlohmann::json json;
  try {
    // An empty file also ends in parse_error, so it gives a warning and the defaults.
    json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the text the parser stopped at, which may be a key:
    // report only where it stopped.
    warn(fmt::format("not valid JSON (error near byte {})", e.byte));
    return settings;
  } catch (const nlohmann::json::exception&) {
    // A number too large for a double (out_of_range 406), and the like: the
    // message quotes the file's text too.
    warn("not valid JSON (a value out of range)");
    return settings;
  }
  if (!json.is_object()) {
    warn("not a JSON object");
    return settings;
  }

  std::vector<std::string> wrongType;
  for (const Field& field : kFields) {
    const auto it = json.find(field.key);
    if (it == json.end()) continue;
    if (it->is_string())
      settings.*field.member = it->get<std::string>();
    else
      wrongType.emplace_back(field.key);
  }
  if (!wrongType.empty())
    Log::Warning(fmt::format("settings {}: not a string: {}; using the default for {}", shown,
                             fmt::join(wrongType, ", "), wrongType.size() == 1 ? "it" : "those keys"));
  return settings;
}

const Settings& Settings::Current() { return CurrentSettings(); }

// Assigns into the same object, so a reference obtained from Current stays valid but shows the new
// values.
void Settings::SetCurrent(Settings settings) { CurrentSettings() = std::move(settings); }

}  // namespace core
