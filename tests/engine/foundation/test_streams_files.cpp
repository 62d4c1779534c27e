#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/ScratchFolder.h"

using containers_test::ExpectVLMError;
using namespace streams_test;
namespace fs = std::filesystem;

namespace {

// A scratch folder per test, removed afterwards.
class StreamFiles : public test_support::ScratchFolderTest {};

bool IsEngineTempName(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  if (fs::path(name).parent_path().string() + "/" != VLMDefaultTempDir) return false;
  if (base.size() != 11 || base.substr(0, 3) != "VLM" || base.substr(7) != ".tmp") return false;
  return base.find_first_not_of("0123456789ABCDEF", 3) == 7;
}

}  // namespace

TEST_F(StreamFiles, FileStreamCreatesOpensAndHonoursItsMode) {
  const std::string name = Path("data.bin");
  {
    TVLMFileStream created(name, VLMFileModeCreate);
    EXPECT_EQ(created.Mode(), 65535);
    EXPECT_EQ(created.FileName(), name);
    Fill(created, Pattern(5000));
    EXPECT_EQ(created.GetSize(), 5000);
  }
  {
    TVLMFileStream reader(name, VLMFileModeReadDenyWrite);  // read access only
    EXPECT_EQ(ReadAll(reader), Pattern(5000));
    reader.SetPosition(10);
    EXPECT_EQ(reader.Write("x", 1), 0);  // a refused write moves nothing
    uint8_t b = 0;
    EXPECT_EQ(reader.Read(&b, 1), 1);
    EXPECT_EQ(b, Pattern(5000)[10]);
    EXPECT_EQ(reader.Seek(int64_t{-1}, soBeginning), -1);
  }
  {
    TVLMFileStream writer(name, fmOpenReadWrite | fmShareDenyNone);
    writer.SetPosition(4998);
    EXPECT_EQ(writer.Write("abcd", 4), 4);
    EXPECT_EQ(writer.GetSize(), 5002);
  }
  {
    TVLMFileStream replaced(name, VLMFileModeCreate);  // create replaces the file
    EXPECT_EQ(replaced.GetSize(), 0);
  }
  ExpectVLMError([&] { TVLMFileStream s(Path("missing.bin"), 32); }, 10105,
                 "Cannot open file. FileName = " + Path("missing.bin") + ", Mode = 32");
  ExpectVLMError([&] { TVLMFileStream s(Path("no/such/folder.bin"), VLMFileModeCreate); }, 10104,
                 "Cannot create file. FileName = " + Path("no/such/folder.bin"));
}

TEST_F(StreamFiles, FileStreamSetSizeKeepsOrClampsThePosition) {
  TVLMFileStream s(Path("sized.bin"), VLMFileModeCreate);
  Fill(s, Pattern(100));
  s.SetPosition(30);
  s.SetSize(200);
  EXPECT_EQ(s.GetSize(), 200);
  EXPECT_EQ(s.GetPosition(), 30);
  s.SetSize(20);
  EXPECT_EQ(s.GetSize(), 20);
  EXPECT_EQ(s.GetPosition(), 20);
  EXPECT_THROW(s.SetSize(-1), ERangeError);
  EXPECT_EQ(s.GetSize(), 20);
}

TEST_F(StreamFiles, SaveToFileAndLoadFromFileRoundTrip) {
  TVLMMemoryStream source;
  Fill(source, Pattern(250000, 3));
  source.SetPosition(12);
  source.SaveToFile(Path("copy.bin"));
  EXPECT_EQ(fs::file_size(Path("copy.bin")), 250000u);
  EXPECT_EQ(source.GetPosition(), 12);

  TVLMMemoryStream loaded;
  loaded.LoadFromFile(Path("copy.bin"));
  EXPECT_EQ(Contents(loaded), Pattern(250000, 3));
  ExpectVLMError([&] { loaded.LoadFromFile(Path("absent.bin")); }, 10105,
                 "Cannot open file. FileName = " + Path("absent.bin") + ", Mode = 32");
}

TEST(EngineTempFile, GetTempFileNameCreatesAnEmptyPrivateFileInTheEngineFolder) {
  const std::string a = GetTempFileName();
  const std::string b = GetTempFileName();
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_TRUE(IsEngineTempName(name)) << name;
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(name);
  }
}

// The limit is injected small; the default is the 100 MB of the engine.
TEST(VLMTemporaryStream, MovesToAFileOneBytePastTheLimitWithContentsAndPosition) {
  EXPECT_EQ(TVLMTemporaryStream().MemoryLimit(), 104857600);

  std::string fileName;
  {
    TVLMTemporaryStream s(1000);
    const std::vector<uint8_t> data = Pattern(1000, 9);
    for (int i = 0; i < 10; ++i) s.WriteBuffer(data.data() + i * 100, 100);
    EXPECT_TRUE(s.InMemory());
    EXPECT_EQ(s.FileName(), "");
    s.SetPosition(500);
    s.WriteBuffer("in place", 8);  // overwriting inside the limit stays in memory
    EXPECT_TRUE(s.InMemory());

    s.SetPosition(1000);
    s.WriteBuffer("!", 1);  // byte 1001
    EXPECT_FALSE(s.InMemory());
    fileName = s.FileName();
    EXPECT_TRUE(IsEngineTempName(fileName)) << fileName;
    EXPECT_EQ(fs::file_size(fileName), 1001u);
    EXPECT_EQ(s.GetPosition(), 1001);
    std::vector<uint8_t> expected = data;
    std::copy_n("in place", 8, expected.begin() + 500);
    expected.push_back('!');
    EXPECT_EQ(ReadAll(s), expected);

    // Now on file: reads, seeks and resizes go there, and it never moves back.
    s.SetSize(10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_FALSE(s.InMemory());
  }
  EXPECT_FALSE(fs::exists(fileName));
}

TEST(VLMTemporaryStream, AWritePastTheEndCountsTheGapTowardsTheLimit) {
  TVLMTemporaryStream s(100);
  Fill(s, Pattern(50));
  s.SetPosition(150);
  s.WriteBuffer("z", 1);
  EXPECT_FALSE(s.InMemory());
  std::vector<uint8_t> expected = Pattern(50);
  expected.resize(150, 0);
  expected.push_back('z');
  EXPECT_EQ(ReadAll(s), expected);
}

TEST(VLMTemporaryStream, AFailedMoveLeavesTheStreamInMemoryAsItWas) {
  TVLMTemporaryStream s(10);
  Fill(s, Pattern(10));
  const std::string saved = VLMDefaultTempDir;
  VLMDefaultTempDir = saved + "sowbrook-no-such-folder/";
  EXPECT_THROW(s.WriteBuffer("x", 1), EOSError);
  VLMDefaultTempDir = saved;
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(ReadAll(s), Pattern(10));
  s.WriteBuffer("x", 1);  // a later move succeeds
  EXPECT_FALSE(s.InMemory());
}
