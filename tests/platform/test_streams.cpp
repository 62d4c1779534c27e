/*
 * Exercises the stream classes: TMemoryStream's reads, seeks past the end, zero-filled gaps,
 * truncation and growth; ReadBuffer and WriteBuffer raising where Read and Write return short
 * counts; TFileStream creating, truncating, reopening read-only and naming the file in its open
 * and create errors; and temporary files with private, unique names that vanish on close. File
 * tests run in a per-test scratch folder through StreamFiles, while GetTempPath is checked against
 * TMPDIR, which is restored afterwards.
 */
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder of its own per test, removed afterwards.
class StreamFiles : public test_support::ScratchFolderTest {};

TEST(MemoryStream, ReadsWritesSeeksAndGrows) {
  TMemoryStream s;
  const std::string text = "hello, stream";
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(13, s.GetSize());
  EXPECT_EQ(13, s.GetPosition());

  char buf[32] = {};
  EXPECT_EQ(0, s.Read(buf, 5));  // at the end
  s.SetPosition(7);
  // Position 7 leaves 13 - 7 = 6 bytes, so asking for 32 returns 6.
  EXPECT_EQ(6, s.Read(buf, 32));  // short read at the end
  EXPECT_EQ("stream", std::string(buf, 6));

  EXPECT_EQ(20, s.Seek(int64_t{20}, soBeginning));  // past the end is allowed
  EXPECT_EQ(0, s.Read(buf, 1));
  // Writing at 20 on a 13-byte stream makes it 21 bytes long, with bytes 13 to 19 zero; 15 is one
  // of them.
  s.WriteBuffer("!", 1);  // writing there fills the gap with zeros
  EXPECT_EQ(21, s.GetSize());
  EXPECT_EQ(0, static_cast<const char*>(s.Memory())[15]);
  // From the end at 21, -1 gives 20; from the current 20, +2 gives 22, past the end again.
  EXPECT_EQ(-1 + 21, s.Seek(int64_t{-1}, soEnd));
  EXPECT_EQ(22, s.Seek(int32_t{2}, soFromCurrent));

  s.SetSize(5);
  EXPECT_EQ(5, s.GetSize());
  // Shrinking to 5 below the position of 22 pulls the position back to 5.
  EXPECT_EQ(5, s.GetPosition());
  EXPECT_EQ("hello", std::string(static_cast<const char*>(s.Memory()), 5));

  std::vector<char> big(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) s.WriteBuffer(big.data(), static_cast<int32_t>(big.size()));
  // Eight 1 MiB writes append after the 5 kept bytes, giving 5 + 8388608.
  EXPECT_EQ(5 + 8 * (1 << 20), s.GetSize());
}

TEST(MemoryStream, ShortReadRaisesStreamReadError) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  char buf[4];
  try {
    s.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ("Stream read error", e.Message());
  }
  s.SetPosition(0);
  s.ReadBuffer(buf, 3);
  EXPECT_EQ("abc", std::string(buf, 3));
}

TEST_F(StreamFiles, FileStreamCreatesOpensAndResizes) {
  const std::string name = Path("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetSize(4);
    EXPECT_EQ(4, f.GetSize());
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[10];
    EXPECT_EQ(4, f.Read(buf, 10));
    EXPECT_EQ("0123", std::string(buf, 4));
    f.SetPosition(0);
    EXPECT_THROW(f.ReadBuffer(buf, 5), EReadError);
    // On a read-only handle Write reports 0 bytes, while WriteBuffer raises EWriteError.
    EXPECT_EQ(0, f.Write("x", 1));  // read-only handle
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(4, m.GetSize());
}

TEST_F(StreamFiles, FileStreamOpenAndCreateFailuresNameTheFile) {
  try {
    TFileStream f(Path("missing.bin"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string::npos, e.Message().find("missing.bin")) << e.Message();
  }
  try {
    TFileStream f(Path("no/such/dir/x.bin"), fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string::npos, e.Message().find("x.bin")) << e.Message();
  }
}

TEST_F(StreamFiles, TwoHandlesOfOneFileKeepTheirOwnPositions) {
  const std::string name = Path("two.bin");
  TFileStream a(name, fmCreate);
  a.WriteBuffer("abcdef", 6);
  TFileStream b(name, fmOpenRead);
  char c = 0;
  b.ReadBuffer(&c, 1);
  EXPECT_EQ('a', c);
  // Each stream keeps its own offset: reading through b leaves a at 6.
  EXPECT_EQ(6, a.GetPosition());
  EXPECT_EQ(1, b.GetPosition());
}

TEST_F(StreamFiles, TemporaryFileIsPrivateAndGoneAfterClose) {
  std::string name;
  {
    TTempFileStream t("VLM", FDir.Path().string());
    name = t.FileName();
    const std::string base = fs::path(name).filename().string();
    // The name is the 3-letter prefix, four characters starting with a hexadecimal digit, and
    // .tmp: 3 + 4 + 4 = 11.
    ASSERT_EQ(11u, base.size()) << base;
    EXPECT_EQ("VLM", base.substr(0, 3));
    EXPECT_EQ(".tmp", base.substr(7));
    EXPECT_NE(std::string::npos, std::string("0123456789ABCDEF").find(base[3]));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(name).permissions());
    t.WriteBuffer("secret", 6);
    EXPECT_EQ(6, t.GetSize());
  }
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(StreamFiles, TemporaryNamesAreUnique) {
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back(GetTempFileName(FDir.Path().string(), "VLM"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
}

TEST(TempPath, FollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ("/var/tmp/", GetTempPath());
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR falls back to /tmp/, and both answers end in a slash.
  EXPECT_EQ("/tmp/", GetTempPath());
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
