/*
 * Tests for the engine's file-backed streams: TVLMFileStream on real paths or injected file
 * objects, memory streams saved to and loaded from files, GetTempFileName, and
 * TVLMTemporaryStream, which keeps its bytes in memory until a write passes its limit and then
 * moves them to a temporary file. Tests on the real disk work inside a scratch folder or
 * VLMDefaultTempDir. The rest pass a TMemoryFileSystem, or a TFaultFileSystem wrapped around one,
 * so a failure can be triggered at a chosen operation. Errors are checked by native code, and
 * sometimes by full message, through ExpectVLMError and RaisedCode.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/FaultFile.h"
#include "platform/MemoryFile.h"
#include "tests/support/ScratchFolder.h"

using containers_test::ExpectVLMError;
using containers_test::RaisedCode;
using namespace streams_test;
namespace fs = std::filesystem;

namespace {

// A scratch folder per test, removed afterwards.
class StreamFiles : public test_support::ScratchFolderTest {};

// Accepts a name only if its folder is VLMDefaultTempDir and its file part has exactly 11
// characters: "VLM", four uppercase hex digits, then ".tmp". For example "VLM00A3.tmp" has size
// 11, begins with "VLM" and has ".tmp" from index 7, and its first non-hex character from index 3
// is the '.' at index 7, so it passes.
bool IsEngineTempName(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  // VLMDefaultTempDir is compared with its trailing separator, so one is appended to the parent
  // path before comparing.
  if (fs::path(name).parent_path().string() + "/" != VLMDefaultTempDir) return false;
  if (base.size() != 11 || base.substr(0, 3) != "VLM" || base.substr(7) != ".tmp") return false;
  // The first non-hex character must be at index 7, so all four characters at indexes 3 to 6 are
  // hex; a lowercase letter would stop the scan early and fail.
  return base.find_first_not_of("0123456789ABCDEF", 3) == 7;
}

}  // namespace

TEST_F(StreamFiles, FileStreamCreatesOpensAndHonoursItsMode) {
  const std::string name = Path("data.bin");
  {
    TVLMFileStream created(name, VLMFileModeCreate);
    // A stream created with VLMFileModeCreate reports 65535 as its mode, not the constant it was
    // given.
    EXPECT_EQ(created.Mode(), 65535);
    EXPECT_EQ(created.FileName(), name);
    Fill(created, Pattern(5000));
    EXPECT_EQ(created.GetSize(), 5000);
  }
  {
    // Opened for reading only: its Write returns 0 and leaves the position alone, so the Read that
    // follows still gets byte 10.
    TVLMFileStream reader(name, VLMFileModeReadDenyWrite);  // read access only
    EXPECT_EQ(ReadAll(reader), Pattern(5000));
    reader.SetPosition(10);
    EXPECT_EQ(reader.Write("x", 1), 0);  // a refused write moves nothing
    uint8_t b = 0;
    EXPECT_EQ(reader.Read(&b, 1), 1);
    EXPECT_EQ(b, Pattern(5000)[10]);
    // Seeking to a negative offset is refused with -1.
    EXPECT_EQ(reader.Seek(int64_t{-1}, soBeginning), -1);
  }
  {
    // Writing 4 bytes at 4998 overwrites the last 2 bytes and appends 2 more, so the size becomes
    // 5002.
    TVLMFileStream writer(name, fmOpenReadWrite | fmShareDenyNone);
    writer.SetPosition(4998);
    EXPECT_EQ(writer.Write("abcd", 4), 4);
    EXPECT_EQ(writer.GetSize(), 5002);
  }
  {
    TVLMFileStream replaced(name, VLMFileModeCreate);  // create replaces the file
    EXPECT_EQ(replaced.GetSize(), 0);
  }
  // Open failures raise 10105 with the file name and mode in the message; creating in a folder
  // that does not exist raises 10104.
  ExpectVLMError([&] { TVLMFileStream s(Path("missing.bin"), 32); }, 10105,
                 "Cannot open file. FileName = " + Path("missing.bin") + ", Mode = 32");
  ExpectVLMError([&] { TVLMFileStream s(Path("no/such/folder.bin"), VLMFileModeCreate); }, 10104,
                 "Cannot create file. FileName = " + Path("no/such/folder.bin"));
}

// Growing the size keeps the position at 30; shrinking below it clamps the position to the new
// end; a negative size throws ERangeError and changes nothing.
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

// SaveToFile writes the whole stream whatever its position and leaves the position at 12; a
// LoadFromFile that cannot open its file reports mode 32, as the direct open does.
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

// Each call creates a new, empty file readable and writable by its owner only. These files are
// outside the scratch folder, so the test removes them itself.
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
  // The default limit is 100 × 1024 × 1024 bytes.
  EXPECT_EQ(TVLMTemporaryStream().MemoryLimit(), 104857600);

  std::string fileName;
  {
    // With a limit of 1000, ten writes of 100 bytes reach exactly the limit and the stream stays
    // in memory, so the limit itself is allowed.
    TVLMTemporaryStream s(1000);
    const std::vector<uint8_t> data = Pattern(1000, 9);
    for (int i = 0; i < 10; ++i) s.WriteBuffer(data.data() + i * 100, 100);
    EXPECT_TRUE(s.InMemory());
    EXPECT_EQ(s.FileName(), "");
    s.SetPosition(500);
    s.WriteBuffer("in place", 8);  // overwriting inside the limit stays in memory
    EXPECT_TRUE(s.InMemory());

    s.SetPosition(1000);
    // Only the write that ends past the limit moves the stream: the file holds all 1001 bytes, and
    // the position (1001) carries over.
    s.WriteBuffer("!", 1);  // byte 1001
    EXPECT_FALSE(s.InMemory());
    fileName = s.FileName();
    EXPECT_TRUE(IsEngineTempName(fileName)) << fileName;
    EXPECT_EQ(fs::file_size(fileName), 1001u);
    EXPECT_EQ(s.GetPosition(), 1001);
    std::vector<uint8_t> expected = data;
    std::copy_n("in place", 8, expected.begin() + 500);
    expected.push_back('!');
    // ReadAll must return the in-place overwrite at offset 500 followed by the '!' at offset 1000,
    // so the copy to the file took the memory contents as they stood after the overwrite.
    EXPECT_EQ(ReadAll(s), expected);

    // Now on file: reads, seeks and resizes go there, and it never moves back.
    s.SetSize(10);
    // On the file, SetSize(10) shrinks the file and clamps the position to 10, just as the file
    // stream's SetSize does.
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_FALSE(s.InMemory());
  }
  // Destroying the stream deletes its temporary file.
  EXPECT_FALSE(fs::exists(fileName));
}

// In memory, ClearInMemory empties the stream as the memory stream's Clear does; once on its
// file it refuses and changes nothing.
TEST(VLMTemporaryStream, ClearInMemoryKeepsASmallBufferAndRefusesOnTheFile) {
  // The 4-byte write gets the smallest buffer, 256 bytes. ClearInMemory(256) keeps it because the
  // capacity does not exceed 256, and ClearInMemory(255) frees it.
  TVLMTemporaryStream s(1000);
  s.WriteBuffer("seed", 4);
  ASSERT_EQ(s.MemoryCapacity(), 256);
  s.ClearInMemory(256);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.MemoryCapacity(), 256);
  s.WriteBuffer("root", 4);
  s.ClearInMemory(255);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.MemoryCapacity(), 0);

  const std::vector<uint8_t> data = Pattern(1001, 3);
  s.WriteBuffer(data.data(), 1001);
  ASSERT_FALSE(s.InMemory());
  EXPECT_EQ(s.MemoryCapacity(), 0);
  // Once the stream is on its file, ClearInMemory throws ERangeError, and size, position and
  // contents stay as they were.
  EXPECT_THROW(s.ClearInMemory(1 << 20), ERangeError);
  EXPECT_EQ(s.GetSize(), 1001);
  EXPECT_EQ(s.GetPosition(), 1001);
  EXPECT_EQ(ReadAll(s), data);
}

// With 50 bytes and a limit of 100, a 1-byte write at 150 would end at 151. That is past the
// limit, so the stream moves to a file, and bytes 50 to 149 read as zeros.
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

// Pointing VLMDefaultTempDir at a folder that does not exist makes the move throw EOSError. The
// global is restored before the checks, so a failed expectation cannot leak the bad folder into
// other tests.
TEST(VLMTemporaryStream, AFailedMoveLeavesTheStreamInMemoryAsItWas) {
  TVLMTemporaryStream s(10);
  Fill(s, Pattern(10));
  const std::string saved = VLMDefaultTempDir;
  VLMDefaultTempDir = saved + "sowbrook-no-such-folder/";
  EXPECT_THROW(s.WriteBuffer("x", 1), EOSError);
  VLMDefaultTempDir = saved;
  // The failed move discards the write: no file name is recorded and the 10 original bytes are
  // unchanged.
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(ReadAll(s), Pattern(10));
  s.WriteBuffer("x", 1);  // a later move succeeds
  EXPECT_FALSE(s.InMemory());
}

// ---- Over the file seam's in-memory and fault-injecting files -----------------------------

TEST(VLMTemporaryStream, SpillsToATemporaryFileOfTheFileSystemItIsGiven) {
  // The stream creates its temporary file in the file system it is given; OpenTemporaryCount
  // counts the temporary files currently open there.
  TMemoryFileSystem files;
  std::string fileName;
  {
    TVLMTemporaryStream s(100, files);
    Fill(s, Pattern(100, 4));
    EXPECT_EQ(files.OpenTemporaryCount(), 0);
    s.SetPosition(40);
    s.WriteBuffer("spill", 5);  // inside: stays
    s.SetPosition(100);
    s.WriteBuffer("!", 1);
    EXPECT_FALSE(s.InMemory());
    fileName = s.FileName();
    // The name still follows the engine's temporary pattern, even though the file lives only in
    // memory.
    EXPECT_TRUE(IsEngineTempName(fileName)) << fileName;
    EXPECT_FALSE(fs::exists(fileName));  // nothing on disk
    EXPECT_EQ(files.OpenTemporaryCount(), 1);
    std::vector<uint8_t> expected = Pattern(100, 4);
    std::copy_n("spill", 5, expected.begin() + 40);
    expected.push_back('!');
    EXPECT_EQ(ReadAll(s), expected);
    EXPECT_EQ(s.GetPosition(), 101);
    s.SetSize(3);
    EXPECT_EQ(s.GetSize(), 3);
  }
  // Destroying the stream removes its temporary file from the in-memory file system.
  EXPECT_EQ(files.OpenTemporaryCount(), 0);  // deleted with the stream
}

// The fault layer sits over the in-memory file system, and OnFile arms a write failure on each
// file it opens, so the copy into the new temporary file fails.
TEST(VLMTemporaryStream, AFailedSpillRaisesTheCopyCodeAndStaysInMemory) {
  TMemoryFileSystem memory;
  TFaultFileSystem files(memory);
  files.OnFile = [](TFaultFile& f) { f.FailOn(TFaultOp::Write, 1); };
  TVLMTemporaryStream s(10, files);
  Fill(s, Pattern(10));
  // A failed copy during the move raises 10149, the stream stays in memory with its 10 bytes, and
  // the partly written temporary file is deleted.
  EXPECT_EQ(RaisedCode([&] { s.WriteBuffer("x", 1); }), 10149);
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(ReadAll(s), Pattern(10));
  EXPECT_EQ(memory.OpenTemporaryCount(), 0);  // the half-made file is gone
  // With the hook cleared, the same write moves the stream to a file.
  files.OnFile = nullptr;
  s.WriteBuffer("x", 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(memory.OpenTemporaryCount(), 1);
}

// The stream takes ownership of the fault file, so a reference is kept beforehand to arm faults
// afterwards.
TEST(VLMFileStream, AFaultInjectedWriteFailsWithTheCallersCode) {
  auto fault = std::make_unique<TFaultFile>(std::make_unique<TMemoryFile>("faulty.bin"));
  TFaultFile& f = *fault;
  TVLMFileStream s(std::move(fault));
  Fill(s, Pattern(20));
  f.FailOn(TFaultOp::Write, 1);
  // SaveDataToStream raises the code the caller passes, and its message reports the position, the
  // stream size, the block size and the bytes actually written.
  ExpectVLMError([&] { SaveDataToStream("abcd", 4, s, 11151); }, 11151,
                 "Cannot write to stream. Position = 20, Stream size = 20, Block size = 4, "
                 "Bytes Write = 0");
  EXPECT_EQ(s.GetPosition(), 20);  // a failed write does not move
  f.FailOn(TFaultOp::Read, 1);
  s.SetPosition(0);
  uint8_t buf[4];
  EXPECT_EQ(RaisedCode([&] { LoadDataFromStream(buf, 4, s, 11158); }), 11158);
  // CutNextWrite(2) lets the next write store only 2 of its 4 bytes; that short write is raised
  // with the caller's code, 10149.
  f.CutNextWrite(2);
  EXPECT_EQ(RaisedCode([&] { SaveDataToStream("abcd", 4, s, 10149); }), 10149);
  // The 4 bytes read back are 'a', 'b' and then pattern bytes 2 and 3, so the cut write stored its
  // 2 bytes at offset 0 and this read also starts there.
  LoadDataFromStream(buf, 4, s, 11158);  // the faults were one-shot; the cut write left "ab"
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4),
            (std::vector<uint8_t>{'a', 'b', Pattern(20)[2], Pattern(20)[3]}));
}

// SaveToFile and LoadFromFile take an optional file system; Find exposes the stored bytes so they
// can be compared directly.
TEST(VLMFileStream, SavesAndLoadsThroughAnInMemoryFileSystem) {
  TMemoryFileSystem files;
  TVLMMemoryStream source;
  Fill(source, Pattern(300000, 8));
  source.SaveToFile("/data/copy.bin", files);
  ASSERT_TRUE(files.Exists("/data/copy.bin"));
  EXPECT_EQ(files.Find("/data/copy.bin")->Bytes, Pattern(300000, 8));
  TVLMMemoryStream loaded;
  loaded.LoadFromFile("/data/copy.bin", files);
  EXPECT_EQ(Contents(loaded), Pattern(300000, 8));
  ExpectVLMError([&] { loaded.LoadFromFile("/data/absent.bin", files); }, 10105,
                 "Cannot open file. FileName = /data/absent.bin, Mode = 32");

  TVLMFileStream reader("/data/copy.bin", VLMFileModeReadDenyWrite, files);
  EXPECT_EQ(reader.Write("x", 1), 0);  // opened for reading only
  // -1 from the end of 300000 bytes gives 299999.
  EXPECT_EQ(reader.Seek(int64_t{-1}, soEnd), 299999);
  // -300001 from 299999 would give -2, so the seek is refused with -1 and the position stays at
  // 299999.
  EXPECT_EQ(reader.Seek(int64_t{-300001}, soCurrent), -1);
  EXPECT_EQ(reader.GetPosition(), 299999);
  uint8_t b[4];
  // Only one byte is left at 299999; the next read returns 0.
  EXPECT_EQ(reader.Read(b, 4), 1);  // fewer at the end
  EXPECT_EQ(reader.Read(b, 4), 0);
}
