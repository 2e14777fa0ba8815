/*
 * Checks which addresses the launcher accepts, what it records and how it starts the external
 * opener. Launching is switched off by default, so most addresses are only judged and recorded.
 * Two tests switch it on with a PATH of their own, so that a script written by the test, or
 * nothing at all, is found in place of the real opener.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "TempDir.h"
#include "core/log/Log.h"
#include "core/services/UrlLauncher.h"

using namespace core;
using core::test::ReadFile;
using core::test::ScopedEnv;
using core::test::TempDir;
using core::test::WriteFile;

namespace {

class UrlLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetStderrEnabled(false);
    // The list of opened addresses and the launch switch are process-wide, so both are reset
    // before and after a test.
    UrlLauncher::ClearOpenedUrls();
    UrlLauncher::SetLaunchEnabled(false);
  }
  void TearDown() override {
    UrlLauncher::SetLaunchEnabled(false);
    UrlLauncher::ClearOpenedUrls();
    Log::SetStderrEnabled(true);
  }
};

}  // namespace

TEST_F(UrlLauncherTest, OnlyHttpAndHttpsAddressesAreAcceptedAndRecorded) {
  // The case with the zero byte gives its length explicitly: 17 visible characters plus that byte
  // make 18. Without it the string would end before the byte and look like a plain address.
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"http://localhost/privacy", true},
      {"HTTPS://LOCALHOST/Privacy?x=1#top", true},
      {"HtTp://localhost", true},
      {"https://user@localhost:8443/p", true},
      {"http://[::1]:8080/", true},
      {"https://localhost/?q=$(touch${IFS}x);y|z", true},  // harmless without a shell
      {"ftp://localhost/file", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"http://x y", false},
      {" http://localhost", false},
      {"http://localhost/\n", false},
      {std::string("http://localhost/\0x", 18), false},
      {"http://localhost/\x7f", false},
      {"http://", false},
      {"https:///path", false},
      {"http://user@/p", false},
      {"http://:80/", false},
      {"http:localhost", false},
      {"httpx://localhost", false},
      {"", false},
  };
  std::vector<std::string> accepted;
  LogCapture log;
  for (const auto& c : cases) {
    EXPECT_EQ(UrlLauncher::IsAllowed(c.url), c.allowed) << c.url;
    // With launching off, Open still returns true for an accepted address and records it.
    EXPECT_EQ(UrlLauncher::Open(c.url), c.allowed) << c.url;
    if (c.allowed) accepted.push_back(c.url);
  }
  EXPECT_EQ(UrlLauncher::OpenedUrls(), accepted);
  int warnings = 0;
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.level, LogLevel::Warning);
    // A raw line break would let an address forge log lines, so it has to appear escaped, as in
    // the last check.
    EXPECT_EQ(line.text.find('\n'), std::string::npos);
    warnings += line.text.starts_with("refused to open ");
  }
  // 21 cases less 6 accepted leave 15 warnings. IsAllowed is called for the same addresses and
  // adds none.
  EXPECT_EQ(warnings, static_cast<int>(std::size(cases) - accepted.size()));
  EXPECT_TRUE(log.Contains("refused to open \"http://localhost/\\x0a\": only http and https addresses are opened"));
}

TEST_F(UrlLauncherTest, LaunchPassesTheAddressAsOneArgumentWithoutAShell) {
  TempDir dir;
  const auto opener = dir / "xdg-open";
  const auto received = dir / "received";
  // Writes its arguments, one per line, then renames so the test never reads a partial file.
  WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + received.string() + ".tmp\"\nmv \"" +
                        received.string() + ".tmp\" \"" + received.string() + "\"\n");
  ::chmod(opener.c_str(), 0700);
  // The script's directory comes first, so it is found before an installed opener; the system
  // directories are still needed for mv.
  ScopedEnv path("PATH", dir.Path().string() + ":/usr/bin:/bin");
  UrlLauncher::SetLaunchEnabled(true);

  // A shell would run the touch and id commands in this address and split it at the semicolon.
  const std::string url = "https://localhost/?q=$(touch${IFS}pwned);a|b&c=`id`";
  ASSERT_TRUE(UrlLauncher::Open(url));
  // The opener runs on its own; wait for its file (generous bound, not a speed check).
  for (int i = 0; i < 1000 && !std::filesystem::exists(received); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The script prints its argument count first, so the leading 1 proves that the address arrived
  // whole.
  EXPECT_EQ(ReadFile(received), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // A command started by a shell would have created the file in the working directory, so that is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_EQ(UrlLauncher::OpenedUrls(), std::vector<std::string>{url});
}

TEST_F(UrlLauncherTest, MissingOpenerIsAWarningNotACrash) {
  TempDir dir;
  // PATH names only an empty directory, so no opener can be found.
  ScopedEnv path("PATH", dir.Path().string());
  UrlLauncher::SetLaunchEnabled(true);
  LogCapture log;
  EXPECT_FALSE(UrlLauncher::Open("https://localhost/"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Texts()[0].starts_with("could not start xdg-open: ")) << log.Texts()[0];
  // The address is recorded even though starting the opener failed.
  EXPECT_EQ(UrlLauncher::OpenedUrls(), std::vector<std::string>{"https://localhost/"});
}
