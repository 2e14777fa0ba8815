/*
 * Checks how settings are loaded from a JSON file over built-in defaults, and where that file is
 * looked for. A test writes a file, loads it and compares the whole Settings value, while a log
 * capture shows whether a warning was given. Problems never reach the caller as exceptions: Load
 * returns usable settings and reports one warning, which must not contain the keys from the file.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/log/Log.h"
#include "core/services/Settings.h"

using namespace core;
using core::test::ScopedEnv;
using core::test::TempDir;
using core::test::WriteFile;

namespace {

// The two keys begin differently and unlike ordinary message text, so finding either in a log line
// means that the file's content was echoed.
constexpr const char* kSdkKey = "Zq3-sdkKEY-secret-0123456789";
constexpr const char* kAttributionKey = "ATTRSECRET0123456789ABCDEFGHIJKL";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetStderrEnabled(false); }
  void TearDown() override { Log::SetStderrEnabled(true); }
  TempDir dir;
};

}  // namespace

TEST_F(SettingsTest, DefaultsWhenTheFileIsMissing) {
  const Settings defaults;
  EXPECT_EQ(defaults.bannerAdUnitId, "xxxxxxxxxxxxxxxx");
  EXPECT_EQ(defaults.interstitialAdUnitId, "xxxxxxxxxxxxxxxx");
  EXPECT_EQ(defaults.rewardedAdUnitId, "xxxxxxxxxxxxxxxx");
  EXPECT_EQ(defaults.mrecAdUnitId, "xxxxxxxxxxxxxxxx");
  // Placeholders in the shape the SDKs take, so an unconfigured run still starts them.
  EXPECT_EQ(defaults.adSdkKey.size(), 86u);
  EXPECT_EQ(defaults.attributionApiKey.size(), 32u);
  EXPECT_TRUE(defaults.privacyPolicyUrl.starts_with("https://"));

  LogCapture log;
  // Comparing whole objects catches a change in any compared field. A missing file at the default
  // place is normal and stays silent.
  EXPECT_EQ(Settings::Load(dir / "absent.json"), defaults);
  EXPECT_TRUE(log.Lines().empty());
  // A file the user named on the command line should exist.
  EXPECT_EQ(Settings::Load(dir / "absent.json", /*warnIfMissing=*/true), defaults);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);
}

TEST_F(SettingsTest, FileOverridesTheGivenValues) {
  const auto path = dir / "settings.json";
  // The raw string is split so that the key constants can be joined in. The comment and the
  // unknown key are there on purpose: both must be accepted without a warning.
  WriteFile(path, std::string(R"({
    // comments are allowed
    "ad_sdk_key": ")") +
                      kSdkKey + R"(",
    "banner_ad_unit_id": "banner1", "interstitial_ad_unit_id": "inter1",
    "rewarded_ad_unit_id": "reward1", "mrec_ad_unit_id": "mrec1",
    "attribution_api_key": ")" +
                      kAttributionKey + R"(",
    "privacy_policy_url": "https://localhost/privacy",
    "unknown_key": 12
  })");
  LogCapture log;
  const Settings s = Settings::Load(path);
  EXPECT_EQ(s.adSdkKey, kSdkKey);
  EXPECT_EQ(s.bannerAdUnitId, "banner1");
  EXPECT_EQ(s.interstitialAdUnitId, "inter1");
  EXPECT_EQ(s.rewardedAdUnitId, "reward1");
  EXPECT_EQ(s.mrecAdUnitId, "mrec1");
  EXPECT_EQ(s.attributionApiKey, kAttributionKey);
  EXPECT_EQ(s.privacyPolicyUrl, "https://localhost/privacy");
  EXPECT_TRUE(log.Lines().empty());

  WriteFile(path, R"({"mrec_ad_unit_id": "only-this"})");
  // Fields missing from the second file must equal the defaults, not the values loaded from the
  // first one.
  Settings expected;
  expected.mrecAdUnitId = "only-this";
  EXPECT_EQ(Settings::Load(path), expected);

  Settings::SetCurrent(s);
  EXPECT_EQ(Settings::Current(), s);
  // The current settings are process-wide, so the defaults are put back for later tests.
  Settings::SetCurrent(Settings{});
}

TEST_F(SettingsTest, BadFilesGiveOneWarningWithoutEchoingKeys) {
  const std::string sdk = kSdkKey;
  const std::string attribution = kAttributionKey;
  Settings goodBanner;
  goodBanner.bannerAdUnitId = "banner1";
  // A file that does not parse loses everything, even good entries: the oversized number also
  // discards banner1. A file that parses but has wrong types loses only those entries, so banner1
  // survives in the last case.
  const struct {
    const char* name;
    std::string text;
    Settings expected;
  } cases[] = {
      {"cut after a key", R"({"ad_sdk_key": ")" + sdk, Settings{}},
      {"bad token after a key", R"({"attribution_api_key": ")" + attribution + R"(" oops})", Settings{}},
      {"key as a bare word", "{\"ad_sdk_key\": " + attribution + "}", Settings{}},
      {"not an object", R"(["a", "b"])", Settings{}},
      {"empty file", "", Settings{}},
      // Found by fuzzing: the parser's out_of_range escaped Load and ended the run.
      {"number beyond a double", R"({"ad_sdk_key": 7e777777, "banner_ad_unit_id": "banner1"})", Settings{}},
      {"wrong types",
       R"({"ad_sdk_key": 5, "banner_ad_unit_id": "banner1", "attribution_api_key": [")" + attribution + R"("]})",
       goodBanner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "settings.json";
    WriteFile(path, c.text);
    LogCapture log;
    EXPECT_EQ(Settings::Load(path), c.expected);
    const auto lines = log.Lines();
    // The last case has two wrong types and still gives a single warning.
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0].text;
    EXPECT_EQ(lines[0].level, LogLevel::Warning);
    EXPECT_TRUE(line.starts_with("settings " + path.string() + ": ")) << line;
    // Searching for the first 8 characters also catches a message that quotes only the beginning
    // of a key.
    EXPECT_EQ(line.find(sdk.substr(0, 8)), std::string::npos) << line;
    EXPECT_EQ(line.find(attribution.substr(0, 8)), std::string::npos) << line;
  }
}

TEST_F(SettingsTest, DefaultFileLivesUnderTheUserConfigDirectory) {
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "config").string());
  EXPECT_EQ(Settings::DefaultPath(), dir / "config" / "ragslice" / "settings.json");
  // A second override of the same variable. The guards are destroyed in reverse order, so this one
  // first restores the config path, and then the outer one restores the original value.
  ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_EQ(Settings::DefaultPath(), dir / "home" / ".config" / "ragslice" / "settings.json");
}
