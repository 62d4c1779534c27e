// vlmcheck: the summary and code 0 for a sound file, each violation with its pages and code 1 for
// a damaged one, a clean one-line error and code 2 for what cannot be opened; the file is never
// written. Also run as a real child process on real files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/VLMDBHeader.h"
#include "platform/ByteOrder.h"
#include "platform/ChildProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/tools/VLMCheckTestSupport.h"

namespace {

using namespace vlmcheck_test;

// True when a violation line of the output ("  - message [pages: 5, 7]") names the page.
bool ViolationNamesPage(const std::string& out, int64_t pageNo) {
  // Reads the output line by line. Only violation lines are searched, and within each only the
  // text after the last "[pages: ".
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests for a prefix: it returns 0 only when the line starts with "  -
    // ", so summary lines such as "  Plants  3 records" are skipped.
    if (line.rfind("  - ", 0) != 0) continue;
    const size_t at = line.rfind("[pages: ");
    if (at == std::string::npos) continue;
    // Drops the 8 characters of "[pages: ", leaving for example "5, 7]".
    std::string list = line.substr(at + 8);
    // Commas and the closing bracket become spaces, so "5, 7]" reads as 5 then 7; the first token
    // that is not a number ends the loop.
    for (char& c : list)
      if (c == ',' || c == ']') c = ' ';
    std::istringstream numbers(list);
    for (int64_t n = 0; numbers >> n;)
      if (n == pageNo) return true;
  }
  // No violation line named the page. This includes output with no violation lines at all.
  return false;
}

TEST(VLMCheckTool, ASoundFileGivesItsSummaryAndCodeZero) {
  TSampleDatabase sample;
  // The page count is read from the open database, before Bytes() closes it. The expected summary
  // must show this same number.
  const int64_t pageCount = sample.Db.Manager->Header().PageCount;
  const std::vector<uint8_t> bytes = sample.Bytes();
  const TToolRun run = RunToolOnBytes(bytes);
  EXPECT_EQ(run.Code, kVLMCheckClean) << run.Out << run.Err;
  // The whole standard output is compared, so any change to wording, column spacing or table order
  // fails the test. The tables appear in the order the sample creates them.
  EXPECT_EQ(run.Out, "File        check.vdb\n"
                     "Page size   4096 bytes\n"
                     "Page count  " + std::to_string(pageCount) + "\n"
                     "Encrypted   no\n"
                     "Tables      3\n"
                     "  Plants  3 records\n"
                     "  Seeds   120 records\n"
                     "  Empty   0 records\n"
                     "Result      consistent\n");
  EXPECT_EQ(run.Err, "");
  // run.After holds the file's bytes read back after the run; equal bytes show the tool never
  // wrote to the file.
  EXPECT_EQ(run.After, bytes) << "the check wrote to the file";
}

TEST(VLMCheckTool, AnEncryptedFileOpensWithItsPassword) {
  // The password is typed in UTF-8; the engine keeps it as Windows-1252 text.
  const TToolRun run = RunToolOnBytes(EncryptedDatabaseBytes("gr\xFCn"), {"gr\xC3\xBCn"});
  EXPECT_EQ(run.Code, kVLMCheckClean) << run.Out << run.Err;
  // Only two lines are looked for here, not the whole summary as in the sound-file test.
  EXPECT_NE(run.Out.find("Encrypted   yes\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("  Secrets  0 records\n"), std::string::npos) << run.Out;
}

// One damage scenario. Pages can be changed through the cache before the close, bytes can be
// changed after it, or both; either hook may be null.
struct DamageCase {
  const char* Name;
  std::function<void(TSampleDatabase&)> DamagePages;  // through the cache, before closing
  std::function<void(std::vector<uint8_t>&)> DamageBytes;  // on the closed file's bytes
  std::function<int64_t(TSampleDatabase&)> Page;            // a page a violation names (-1: none)
  const char* Text;                                         // a line of the output
};

TEST(VLMCheckTool, EachViolationIsListedWithItsPagesAndCodeOne) {
  // Each case damages a fresh sample. It expects code 1, its table's summary line, a " violation"
  // line and, when Page gives one, that page in a violation's page list.
  const std::vector<DamageCase> cases = {
      {"a row page of another page type",
       [](TSampleDatabase& s) {
         // The page of the first Plants row gets a table-list page type, yet the expected summary
         // line still reads 3 records.
         s.Patch(static_cast<int32_t>(s.PlantIDs[0].PageNo),
                 [](uint8_t* page) { VLMSetPageType(page, PageTypeIDTableList); });
       },
       nullptr, [](TSampleDatabase& s) { return int64_t{s.PlantIDs[0].PageNo}; },
       "  Plants  3 records\n"},
      {"a PFS-map file whose first page is not one",
       [](TSampleDatabase& s) {
         // With the first page of Seeds' page map damaged, the expected line gives no record
         // count, only that it is unknown.
         s.Patch(s.Seeds.Item.PFSMapFirstPageNo,
                 [](uint8_t* page) { VLMSetPageType(page, PageTypeIDTableList); });
       },
       nullptr, [](TSampleDatabase& s) { return int64_t{s.Seeds.Item.PFSMapFirstPageNo}; },
       "  Seeds   record count unknown (damaged page map)\n"},
      {"a chain that leads to a page beyond the file",
       [](TSampleDatabase& s) {
         // The next-page link of Empty's metadata chain is set past the end of the file. The
         // expected line still reads 0 records.
         s.Patch(s.Empty.MetadataFirstPageNo, [](uint8_t* page) { VLMSetNextPageNo(page, 99999); });
       },
       nullptr, [](TSampleDatabase& s) { return int64_t{s.Empty.MetadataFirstPageNo}; },
       "  Empty   0 records\n"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSampleDatabase sample;
    if (c.DamagePages) c.DamagePages(sample);
    // The page is taken while the sample is still open, before Bytes() closes it.
    const int64_t page = c.Page(sample);
    std::vector<uint8_t> bytes = sample.Bytes();
    // Byte damage changes the same copy that run.After is later compared with. The comparison
    // therefore still shows that the tool itself wrote nothing.
    if (c.DamageBytes) c.DamageBytes(bytes);
    const TToolRun run = RunToolOnBytes(bytes);
    EXPECT_EQ(run.Code, kVLMCheckViolations) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(c.Text), std::string::npos) << run.Out;
    // The leading space keeps the match to a separate word and fits both "violation" and
    // "violations".
    EXPECT_NE(run.Out.find(" violation"), std::string::npos) << run.Out;
    // A negative page means the case names no page, so the page check is skipped.
    if (page >= 0) {
      EXPECT_TRUE(ViolationNamesPage(run.Out, page)) << "page " << page << "\n" << run.Out;
    }
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.After, bytes) << "the check wrote to the file";
  }
}

// The 294 header bytes of a sound file with one field changed.
std::vector<uint8_t> SoundFileWithHeader(const std::function<void(uint8_t* header)>& change) {
  // change receives a pointer to byte 0 of the whole file, so the header offsets count from the
  // file's start. The rest of the file is left as written.
  TSampleDatabase sample;
  std::vector<uint8_t> bytes = sample.Bytes();
  change(bytes.data());
  return bytes;
}

// The same seed always gives the same bytes; each draw keeps only its low 8 bits.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Copies the characters only, with no terminator. An embedded zero byte is kept.
std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// One input that must fail to open: how to make its bytes, the password arguments (empty means
// none) and the reason expected in the error line.
struct OpenCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Bytes;  // nullptr: no file at all
  std::vector<std::string> Password;
  const char* Reason;
};

TEST(VLMCheckTool, WhatCannotBeOpenedGivesOneClearLineAndCodeTwo) {
  // Giving the length 16 keeps the trailing zero byte, which building from the C string alone
  // would drop.
  const std::string sqliteHeader("SQLite format 3\0", 16);
  // Built once and captured by reference by the three cases that use the encrypted file.
  const std::vector<uint8_t> encrypted = EncryptedDatabaseBytes("secret");
  const std::vector<OpenCase> cases = {
      {"no file", nullptr, {}, "no such file"},
      {"an empty file", [] { return std::vector<uint8_t>(); }, {}, "not a database file"},
      {"a text file", [] { return Text("sowing,harvest\r\ncarrots,3\r\n"); }, {},
       "not a database file"},
      {"random bytes", [] { return RandomBytes(65536, 7); }, {}, "not a database file"},
      {"a file of another database program",
       [&] {
         std::vector<uint8_t> bytes = Text(sqliteHeader);
         // Padded with zeros to 8192 bytes, twice the sample's 4096-byte page size.
         bytes.resize(8192, 0);
         return bytes;
       },
       {}, "not a database file"},
      {"only the first 100 bytes of a database",
       [] {
         std::vector<uint8_t> bytes = SoundFileWithHeader([](uint8_t*) {});
         // Keeps 100 bytes, fewer than the 294 header bytes of a sound file.
         bytes.resize(100);
         return bytes;
       },
       {}, "not a database file"},
      {"a format version from the future",
       [] {
         // The version field holds the little-endian bit pattern of a double, so 200.0 is stored
         // through bit_cast rather than as an integer.
         return SoundFileWithHeader(
             [](uint8_t* h) { StoreLE64(h + kDBHeaderVersionOffset, std::bit_cast<uint64_t>(200.0)); });
       },
       {}, "not a database file"},
      {"an algorithm byte that names no cipher",
       [&] {
         std::vector<uint8_t> bytes = encrypted;
         bytes[kDBHeaderCryptoAlgorithmOffset] = 0xEE;
         return bytes;
       },
       {"secret"}, "the database header is damaged"},
      {"a header with page size 0",
       [] { return SoundFileWithHeader([](uint8_t* h) { StoreLE16(h + kDBHeaderPageSizeOffset, 0); }); },
       {}, "the database header is damaged"},
      // The header counts pages that the file does not hold.
      {"a header whose page count is far beyond the file",
       [] {
         return SoundFileWithHeader(
             [](uint8_t* h) { StoreLE32(h + kDBHeaderPageCountOffset, 0x7FFFFFFF); });
       },
       {}, "the database header is damaged"},
      {"the file cut in the middle of its pages",
       [] {
         TSampleDatabase sample;
         std::vector<uint8_t> bytes = sample.Bytes();
         // Halving the file keeps the header but drops pages. The expected reason is a damaged
         // header, not "not a database file".
         bytes.resize(bytes.size() / 2);
         return bytes;
       },
       {}, "the database header is damaged"},
      {"an encrypted file without its password", [&] { return encrypted; }, {},
       "the file is encrypted: give its password"},
      {"an encrypted file with a wrong password", [&] { return encrypted; },
       {"Secret"}, "wrong password"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TToolRun run;
    if (c.Bytes) {
      // The password strings follow the file name as further arguments.
      run = RunToolOnBytes(c.Bytes(), c.Password);
    } else {
      // An empty memory file system, so "check.vdb" does not exist.
      TMemoryFileSystem files;
      run = RunTool({"check.vdb"}, files);
    }
    EXPECT_EQ(run.Code, kVLMCheckCannotOpen) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "");
    // Only the start is fixed: the prefix, the reason, then " (". Whatever follows the parenthesis
    // is not checked.
    const std::string lead = std::string("vlmcheck: cannot open 'check.vdb': ") + c.Reason + " (";
    EXPECT_EQ(run.Err.rfind(lead, 0), 0u) << run.Err;
    // The first newline must be the last character, so the message is exactly one line.
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << "one line: " << run.Err;
    if (c.Bytes) {
      // Calls the generator again for the expected bytes, so each case must make the same bytes
      // every time it is called.
      EXPECT_EQ(run.After, c.Bytes()) << "the file was changed";
    }
  }
}

TEST(VLMCheckTool, WrongArgumentsGiveTheUsageAndCodeTwo) {
  TMemoryFileSystem files;
  // No arguments, three arguments, and one empty name each give the usage on the error stream with
  // code 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.vdb", "password", "more"}, {""}}) {
    const TToolRun run = RunTool(args, files);
    EXPECT_EQ(run.Code, kVLMCheckCannotOpen);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("usage: vlmcheck FILE [PASSWORD]\n", 0), 0u) << run.Err;
  }
  // --help prints the usage on standard output and ends with code 0.
  const TToolRun help = RunTool({"--help"}, files);
  EXPECT_EQ(help.Code, kVLMCheckClean);
  EXPECT_EQ(help.Out.rfind("usage: vlmcheck FILE [PASSWORD]\n", 0), 0u) << help.Out;
}

// ---- As a process of its own, on real files ----

// Runs the tool in a child process on the real file system; its output comes back through the
// channel, its code is the child's exit code.
TToolRun RunToolInChild(const std::vector<std::string>& args) {
  // The lambda runs in the child, with args captured by copy. Standard output is sent first, then
  // the error text.
  TChildProcess child([args](TChildChannel& channel) {
    std::string out;
    std::string err;
    const int code = VLMCheckToolMain(args, out, err);
    channel.SendMessage(out);
    channel.SendMessage(err);
    return code;
  });
  TToolRun run;
  // The parent receives the two messages in the order the child sent them.
  run.Out = child.Channel().ReceiveMessage(60000);
  run.Err = child.Channel().ReceiveMessage(60000);
  // The child's exit code is the value the lambda returned.
  run.Code = child.Wait(60000);
  return run;
}

TEST(VLMCheckToolProcess, GivesItsCodesAsAProcessOnRealFiles) {
  // Three files are written: a sound one, one with a damaged row page, and random bytes.
  // missing.vdb is never created.
  test_support::ScratchFolder folder("sowbrook-vlmcheck");
  TSampleDatabase sound;
  test_support::WriteWholeFile(folder.File("sound.vdb"), sound.Bytes());
  TSampleDatabase damaged;
  // The page of the last Seeds row gets a different owner object ID.
  damaged.Patch(static_cast<int32_t>(damaged.SeedIDs.back().PageNo),
                [](uint8_t* page) { VLMSetPageOwnerObjectID(page, 77); });
  test_support::WriteWholeFile(folder.File("damaged.vdb"), damaged.Bytes());
  test_support::WriteWholeFile(folder.File("foreign.vdb"), RandomBytes(10000, 3));

  const struct {
    const char* File;
    int Code;
    const char* Text;
  } cases[] = {
      {"sound.vdb", kVLMCheckClean, "Result      consistent\n"},
      {"damaged.vdb", kVLMCheckViolations, " violation"},
      {"foreign.vdb", kVLMCheckCannotOpen, "not a database file"},
      {"missing.vdb", kVLMCheckCannotOpen, "no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TToolRun run = RunToolInChild({folder.File(c.File)});
    EXPECT_EQ(run.Code, c.Code) << run.Out << run.Err;
    // Output and error text are joined because the expected text is on standard output for checked
    // files and on the error stream for open failures.
    EXPECT_NE((run.Out + run.Err).find(c.Text), std::string::npos) << run.Out << run.Err;
  }
}

// While another process (here the test's own) has the file open, the check is refused at once
// instead of reading a file that changes under it.
TEST(VLMCheckToolProcess, RefusesAFileThatIsOpenElsewhere) {
  test_support::ScratchFolder folder("sowbrook-vlmcheck");
  const std::string name = folder.File("busy.vdb");
  TSampleDatabase sample;
  test_support::WriteWholeFile(name, sample.Bytes());
  // The test's own process holds the database open through the real file system while the child
  // runs.
  auto holder = disk_test::OpenDatabase(PosixFileSystem(), name);
  const TToolRun run = RunToolInChild({name});
  EXPECT_EQ(run.Code, kVLMCheckCannotOpen) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("it is in use by another program"), std::string::npos) << run.Err;
  holder->CloseDatabase();
  // Once the holder has closed it, the same file checks clean, so the refusal came from the open
  // handle and not from the file's content.
  EXPECT_EQ(RunToolInChild({name}).Code, kVLMCheckClean);
}

}  // namespace
