// Compressed varchar values against an independent peer: Python's zlib and bz2 modules (the
// foundation tests' helper script compression_interop.py, run with python3 through temporary
// files). What the engine stores decodes there to the value's text and terminator, and a value
// that Python compressed, stored in a row, reads back as the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

// Runs the foundation tests' compression_interop.py on the folder in the given mode and reports
// whether the peer succeeded; the tests read and write their files in that same folder.
bool RunPeer(const std::string& mode, const fs::path& folder) {
  const fs::path script = fs::path(SOWBROOK_TEST_DATA_DIR) / ".." / "foundation" / "compression_interop.py";
  return test_support::RunPythonPeer(script, {mode, folder.string()});
}

// Forty near-identical clauses, so the text repeats heavily and a compressed copy comes out
// smaller than the raw bytes.
std::string Text() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Sow broad beans in late autumn, row " + std::to_string(i) + "; ";
  return text;
}

struct TCase {
  TVLMCompressionAlgorithm Algorithm;
  const char* Suffix;
};
// Each suffix names the files for its algorithm: engine.<suffix> for the engine's bytes and
// engine.<suffix>.out for the peer's decoding.
const TCase kCases[] = {{acaZLIB, "zlib"}, {acaBZIP, "bz2"}};

// The record ID in the row image at the field's disk offset.
TVLMRecordID ValueID(const TRowTable& t, int32_t field) {
  // Reads six bytes at the field's offset in the row buffer, a 32-bit then a 16-bit little-endian
  // number, as the ID of the value's record.
  const uint8_t* at = t.Rows->DiskRecordBuffer() + t.Field(field).DiskOffset;
  return TVLMRecordID{LoadLE32(at), LoadLE16(at + 4)};
}

TEST(VarcharCompressionInterop, PythonDecodesWhatTheEngineStores) {
  ScratchFolder folder("sowbrook-varchar");
  const std::string text = Text();
  std::vector<uint8_t> expected(text.begin(), text.end());
  // The stored value carries the text's zero terminator, so the expected size and bytes include
  // it.
  expected.push_back(0);
  for (const TCase& c : kCases) {
    TTestDatabase db;
    TRowTable t(db, "t", {{"id", aftInteger}, {"notes", aftString, 4000, c.Algorithm, 6}});
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, 1);
    t.SetText(row, 1, text);
    t.Add(row);
    std::vector<uint8_t> stored;
    // The limit of 1 << 20 bytes is far above the stored size, so stored gets the whole compressed
    // record while the descriptor reports the uncompressed size.
    const TVLMPartialTemporaryBLOBDescriptor descriptor =
        t.Rows->ValueStore().ReadBytes(kWorkSession, ValueID(t, 1), 1 << 20, stored);
    EXPECT_EQ(descriptor.BlobTag, kVarcharBlobTag);
    EXPECT_EQ(descriptor.DataSize, static_cast<int64_t>(expected.size()));
    // Being smaller proves the algorithm really compressed rather than storing the text raw.
    EXPECT_LT(stored.size(), expected.size());
    WriteWholeFile(folder.Path() / (std::string("engine.") + c.Suffix), stored);
    // Discards this iteration's row so each case starts from an unchanged database.
    db.Manager->CancelChanges(kWorkSession);
  }
  // The peer decompresses every engine.<suffix> file into its .out file, which must equal the text
  // plus terminator.
  ASSERT_TRUE(RunPeer("decode", folder.Path())) << "python3 could not decode the stored values";
  for (const TCase& c : kCases)
    EXPECT_EQ(ReadWholeFile(folder.Path() / (std::string("engine.") + c.Suffix + ".out")), expected) << c.Suffix;
}

TEST(VarcharCompressionInterop, TheEngineReadsValuesPythonCompressed) {
  ScratchFolder folder("sowbrook-varchar");
  const std::string text = Text();
  std::vector<uint8_t> input(text.begin(), text.end());
  input.push_back(0);
  WriteWholeFile(folder.Path() / "input", input);
  ASSERT_TRUE(RunPeer("encode", folder.Path())) << "python3 could not compress";
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Suffix);
    const std::vector<uint8_t> compressed =
        ReadWholeFile(folder.Path() / (std::string(c.Algorithm == acaZLIB ? "py-zlib-" : "py-bz2-") + "9"));
    TTestDatabase db;
    TRowTable t(db, "t", {{"id", aftInteger}, {"notes", aftString, 4000, c.Algorithm, 6}});
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, 1);
    // A placeholder value gives the row a value record whose reference can be swapped.
    t.SetText(row, 1, "placeholder");
    const TVLMRecordID id = t.Add(row);
    // Python's value replaces the engine's in the row.
    const TVLMRecordID engineValue = ValueID(t, 1);
    TVLMPartialTemporaryBLOBDescriptor descriptor;
    // DataSize counts the terminator, CompressedSize only the bytes Python produced.
    descriptor.DataSize = static_cast<int64_t>(input.size());
    descriptor.CompressedSize = static_cast<int64_t>(compressed.size());
    const TVLMRecordID pythonValue = t.Rows->ValueStore().Write(kWorkSession, descriptor, compressed.data(), true);
    // Drops the placeholder's record so nothing is left unreferenced once the row points at
    // Python's value.
    t.Rows->ValueStore().Delete(kWorkSession, engineValue, true, "notes");
    t.Commit();
    t.PatchReference(id, 1, pythonValue);
    // The value read back equals text, without the zero byte that input carried.
    EXPECT_EQ(t.GetText(t.Load(id), 1), text);
    ExpectConsistentDatabase(*db.Manager);
  }
}

}  // namespace
