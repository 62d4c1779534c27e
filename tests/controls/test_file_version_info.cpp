// TFileVersionInfo over the running test program (stamped by the build as the application is)
// and over fixture programs made at build time, each named after what is wrong with it
// (version_info/CMakeLists.txt).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "controls/FileVersionInfo.h"
#include "platform/FileIO.h"
#include "platform/VersionInfo.h"
#include "tests/controls/version_info/FixtureBlocks.h"

namespace {

const std::string kFixtures = SOWBROOK_VERSION_FIXTURES;
// The project's version as major.minor.patch, and the build number, as CMake set them.
const std::string kVersion = SOWBROOK_EXPECTED_VERSION;
const std::string kBuildNumber = SOWBROOK_EXPECTED_BUILD_NUMBER;

// The ten values and CountryCode, in the order of the component's fields.
using TValues = std::array<std::string, 11>;

TValues ValuesOf(const TFileVersionInfo& info) {
  return {info.CompanyName,    info.FileDescription, info.FileVersion,      info.InternalName,
          info.LegalCopyright, info.LegalTradeMarks, info.OriginalFilename, info.ProductName,
          info.ProductVersion, info.Comments,        info.CountryCode};
}

const TValues kEmpty{};

// The fixture strings under `countryCode`, less the one named `missing`.
TValues FixtureValues(const std::string& countryCode, const std::string& missing = "") {
  TValues values;
  for (size_t i = 0; i < 10; ++i)
    if (missing != kFixtureStrings[i].Key) values[i] = kFixtureStrings[i].Text;
  values[10] = countryCode;
  return values;
}

TEST(FileVersionInfo, RunningProgramReportsTheVersionTheBuildStamped) {
  const TFileVersionInfo info;
  EXPECT_TRUE(SameFile(info.ExecutableFile(), SOWBROOK_TEST_PROGRAM)) << info.ExecutableFile();
  EXPECT_EQ(info.FileVersion, kVersion + "." + kBuildNumber);
  EXPECT_EQ(info.CountryCode, "040904E4");
  EXPECT_EQ(info.ProductVersion, SOWBROOK_EXPECTED_PRODUCT_VERSION);
  EXPECT_EQ(info.ProductName, "Sowbrook");
  EXPECT_EQ(info.CompanyName, "Brackwell");
  EXPECT_EQ(info.FileDescription, "Sowbrook");
  EXPECT_EQ(info.InternalName, "version_info_tests");
  EXPECT_EQ(info.OriginalFilename, "version_info_tests");
  // Texts the program was not stamped with.
  EXPECT_EQ(info.LegalCopyright, "");
  EXPECT_EQ(info.LegalTradeMarks, "");
  EXPECT_EQ(info.Comments, "");
}

TEST(FileVersionInfo, EachFileGivesTheValuesItsBlockHolds) {
  struct Row {
    const char* File;  // in the fixture folder
    bool HasSection;   // the program holds a version section (damaged or not)
    TValues Expected;
  };
  const Row rows[] = {
      // Stamped by the build, with another build number and every text (© in Windows-1252).
      {"AnotherBuild",
       true,
       {"Brackwell", "Fixture of another build", kVersion + ".4321", "version_fixture_stamped",
        "Copyright \xA9 Brackwell", "Sowbrook is a name of Brackwell", "AnotherBuild", "Sowbrook",
        SOWBROOK_EXPECTED_PRODUCT_VERSION, "Stamped with every text", "040904E4"}},
      {"NoComments", true, FixtureValues("040904E4", "Comments")},
      {"OtherTranslation", true, FixtureValues("040704B0")},
      // The translation is found, the strings are under another one's code.
      {"StringsUnderAnotherCode", true, {"", "", "", "", "", "", "", "", "", "", "040904E4"}},
      // No block, or none that can be used: every value empty.
      {"NoBlock", false, kEmpty},
      {"NoTranslation", true, kEmpty},
      {"ShortTranslation", true, kEmpty},
      {"CutShort", true, kEmpty},
      {"LengthPastEnd", true, kEmpty},
      {"StringWithoutZero", true, kEmpty},
      {"NotAProgram", false, kEmpty},
      {"Missing", false, kEmpty},
      {"", false, kEmpty},  // the fixture folder itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    const std::string file = kFixtures + "/" + row.File;
    EXPECT_EQ(GetFileVersionInfoSize(file) != 0, row.HasSection);
    TFileVersionInfo info;
    info.setExecutableFile(file);
    EXPECT_EQ(info.ExecutableFile(), file);
    EXPECT_EQ(ValuesOf(info), row.Expected);
  }
}

TEST(FileVersionInfo, EachWriteOfExecutableFileReadsAfresh) {
  TFileVersionInfo info;
  info.setExecutableFile(kFixtures + "/OtherTranslation");
  EXPECT_EQ(ValuesOf(info), FixtureValues("040704B0"));

  // The earlier values go first: what the next file lacks is empty, not left over.
  info.setExecutableFile(kFixtures + "/NoComments");
  EXPECT_EQ(ValuesOf(info), FixtureValues("040904E4", "Comments"));
  info.setExecutableFile(kFixtures + "/CutShort");
  EXPECT_EQ(ValuesOf(info), kEmpty);

  // Writing the same name again reads again.
  info.setExecutableFile(kFixtures + "/NoComments");
  info.CompanyName = "changed";
  info.setExecutableFile(kFixtures + "/NoComments");
  EXPECT_EQ(ValuesOf(info), FixtureValues("040904E4", "Comments"));
}

TEST(FileVersionInfo, ValuesArePlainFields) {
  TFileVersionInfo info;
  info.setExecutableFile(kFixtures + "/NoBlock");
  info.Comments = "written";
  info.CountryCode = "040704B0";
  EXPECT_EQ(info.Comments, "written");
  EXPECT_EQ(info.CountryCode, "040704B0");
  EXPECT_EQ(info.ExecutableFile(), kFixtures + "/NoBlock");

  // A stored CountryCode does not choose the strings: a read takes the block's translation.
  info.CountryCode = "040704B0";
  info.setExecutableFile(kFixtures + "/NoComments");
  EXPECT_EQ(info.CountryCode, "040904E4");

  info.clearInfo();
  EXPECT_EQ(ValuesOf(info), kEmpty);
  EXPECT_EQ(info.ExecutableFile(), kFixtures + "/NoComments");
  info.FindFileVersionInfo();
  EXPECT_EQ(ValuesOf(info), FixtureValues("040904E4", "Comments"));
}

}  // namespace
