/*
 * Checks the description of the machine, first as detected and then with overrides set and reset.
 * The overrides are process-wide, so the test clears them before reading the real values and again
 * at the end. The text for the operating system is also tested as a plain function of its three
 * inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/services/SystemInfo.h"

using namespace core;

TEST(SystemInfoTest, ReportsTheMachineAndCanBeOverridden) {
  SystemInfo::ResetOverrides();
  const std::string os = SystemInfo::OperatingSystem();
  EXPECT_TRUE(os.starts_with("Linux ")) << os;
  EXPECT_FALSE(SystemInfo::DeviceModel().empty());
  // The standard library may report 0 when the count is unknown, so the expected value is at least
  // 1.
  EXPECT_EQ(SystemInfo::ProcessorCount(), std::max(1, static_cast<int>(std::thread::hardware_concurrency())));

  SystemInfo::SetOperatingSystem("iOS 14.4.1");
  SystemInfo::SetDeviceModel("iPhone12,1");
  SystemInfo::SetProcessorCount(6);
  EXPECT_EQ(SystemInfo::OperatingSystem(), "iOS 14.4.1");
  EXPECT_EQ(SystemInfo::DeviceModel(), "iPhone12,1");
  EXPECT_EQ(SystemInfo::ProcessorCount(), 6);
  EXPECT_THROW(SystemInfo::SetProcessorCount(0), std::invalid_argument);
  // The rejected 0 must leave the earlier override in place.
  EXPECT_EQ(SystemInfo::ProcessorCount(), 6);

  SystemInfo::ResetOverrides();
  EXPECT_EQ(SystemInfo::OperatingSystem(), os);
}

TEST(SystemInfoTest, DescribesTheOperatingSystemFromOsRelease) {
  // PRETTY_NAME is preferred, then NAME with VERSION_ID; with neither, only the kernel part
  // remains. Quotes, escapes and a trailing carriage return are removed.
  const struct {
    const char* osRelease;
    const char* expected;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Linux 6.1.0-18-amd64 Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME=Fedora\nVERSION_ID=39\n", "Linux 6.1.0-18-amd64 Fedora 39"},
      {"PRETTY_NAME='Single Quoted'\n", "Linux 6.1.0-18-amd64 Single Quoted"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\r\n", "Linux 6.1.0-18-amd64 Say \"hi\""},
      {"", "Linux 6.1.0-18-amd64"},
      {"garbage without equals\n", "Linux 6.1.0-18-amd64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemInfo::DescribeOperatingSystem("Linux", "6.1.0-18-amd64\n", c.osRelease), c.expected) << c.osRelease;
  // Empty kernel parts must not leave a leading space.
  EXPECT_EQ(SystemInfo::DescribeOperatingSystem("", "", "NAME=X\n"), "X");
}
