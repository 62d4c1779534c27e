// Version blocks (writer and reader) and the search for a program's version section, over
// blocks and ELF images built here and damaged one field at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/MemoryFile.h"
#include "platform/ProgramFile.h"
#include "platform/SysUtils.h"
#include "platform/VersionInfo.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The writer hands back its block as a std::string, while the reader and the ELF images work on
// byte vectors, so each char is copied into one byte.
Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Turns a found value back into a std::string, so EXPECT_EQ can compare it with a row that holds
// embedded zeros.
std::string Text(std::span<const uint8_t> value) {
  return std::string(value.begin(), value.end());
}

// Translation, two strings and a binary value; the last entry is the text "Last" (its zero is
// the block's last byte).
Bytes GoodBlock() {
  TVersionBlockWriter writer;
  // The translation value is stored as two little-endian words, so the block holds the bytes 09 04
  // E4 04 that the first row of the path test expects.
  writer.AddTranslation(0x0409, 0x04E4);
  writer.AddString(0x0409, 0x04E4, "FileVersion", "1.2.3.45");
  // The length 3 is given explicitly so the embedded zero byte stays part of the binary value.
  writer.AddBinary("\\Raw", std::string("\x01\x00\x02", 3));
  // The damage rows that change b.back() or measure the last entry from the end all depend on this
  // entry being added last.
  writer.AddString(0x0409, 0x04E4, "Comments", "Last");
  return ToBytes(writer.Bytes());
}

// Offsets in GoodBlock: header 12; the translation entry 8 + 24 + 4 bytes.
constexpr size_t kFirstEntry = 12;

TEST(VersionBlock, WrittenValuesAreFoundByPath) {
  const Bytes block = GoodBlock();
  // ASSERT stops the test here, so none of the lookups below run on a block that is not valid.
  ASSERT_TRUE(IsValidVersionBlock(block));
  struct Row {
    const char* Path;
    std::string Value;  // with a text's terminating zero
  };
  // The third row shows that a path matches regardless of case, in both the key names and the hex
  // code. Text values come back with their zero (9 and 5 bytes), while the binary value keeps
  // exactly its 3 bytes.
  const Row rows[] = {
      {"\\VarFileInfo\\Translation", std::string("\x09\x04\xE4\x04", 4)},
      {"\\StringFileInfo\\040904E4\\FileVersion", std::string("1.2.3.45\0", 9)},
      {"\\stringfileinfo\\040904e4\\fileversion", std::string("1.2.3.45\0", 9)},
      {"\\Raw", std::string("\x01\x00\x02", 3)},
      {"\\StringFileInfo\\040904E4\\Comments", std::string("Last\0", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Path);
    std::span<const uint8_t> value;
    ASSERT_TRUE(VerQueryValue(block, row.Path, value));
    EXPECT_EQ(Text(value), row.Value);
    // The value lies inside the block.
    EXPECT_GE(value.data(), block.data());
    // The end of the value must also stay inside the block; together with the check above, the
    // span is a view into the block.
    EXPECT_LE(value.data() + value.size(), block.data() + block.size());
  }
  // None of these count as a match: an empty path, the root alone, "\\Ra" (a prefix of "\\Raw"), a
  // trailing separator, a key that is absent, or a translation code the block does not hold.
  for (const char* missing : {"", "\\", "\\Ra", "\\Raw\\", "\\StringFileInfo\\040904E4\\Company",
                              "\\StringFileInfo\\040704B0\\FileVersion"}) {
    SCOPED_TRACE(missing);
    std::span<const uint8_t> value;
    EXPECT_FALSE(VerQueryValue(block, missing, value));
  }

  // A buffer larger than its block holds the same block.
  Bytes larger = block;
  // Seven 0xEE bytes follow the block's declared size and the lookup still succeeds. The size
  // field in the header bounds the block, not the length of the buffer.
  larger.resize(block.size() + 7, 0xEE);
  std::span<const uint8_t> value;
  EXPECT_TRUE(VerQueryValue(larger, "\\Raw", value));
}

TEST(VersionBlock, DamagedBlocksHoldNoPath) {
  struct Row {
    const char* What;
    std::function<void(Bytes&)> Damage;
  };
  // Layout used by these rows: bytes 0–3 are the signature, 4–7 the block size (LE32), 8 the entry
  // count, and 10 is reserved. Each entry opens with its kind, a reserved byte, the path length
  // (LE16) and the value size (LE32), 8 bytes in all, followed by the path and the value.
  const Row rows[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"header cut short", [](Bytes& b) { b.resize(11); }},
      {"wrong signature", [](Bytes& b) { b[3] = 'X'; }},
      {"block size below the header", [](Bytes& b) { StoreLE32(b.data() + 4, 11); }},
      {"block size past the bytes", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"block size past the largest block",
       [](Bytes& b) {
         // The buffer grows to match the size field, so only the upper limit is broken and not the
         // agreement between the size and the bytes.
         b.resize(kMaxVersionBlockSize + 1);
         StoreLE32(b.data() + 4, kMaxVersionBlockSize + 1);
       }},
      {"header reserved set", [](Bytes& b) { b[10] = 1; }},
      {"more entries than there are", [](Bytes& b) { b[8] += 1; }},
      {"bytes after the last entry", [](Bytes& b) { b[8] -= 1; }},
      {"unknown kind", [](Bytes& b) { b[kFirstEntry] = 2; }},
      {"entry reserved set", [](Bytes& b) { b[kFirstEntry + 1] = 1; }},
      {"empty path", [](Bytes& b) { StoreLE16(b.data() + kFirstEntry + 2, 0); }},
      {"path past the block", [](Bytes& b) { StoreLE16(b.data() + kFirstEntry + 2, 0xFFFF); }},
      {"value past the block",
       [](Bytes& b) { StoreLE32(b.data() + kFirstEntry + 4, static_cast<uint32_t>(b.size())); }},
      {"value size at the integer limit",
       [](Bytes& b) { StoreLE32(b.data() + kFirstEntry + 4, 0xFFFFFFFF); }},
      {"text without its zero", [](Bytes& b) { b.back() = 'x'; }},
      {"empty text",
       [](Bytes& b) {
         // The last entry's value shrinks to nothing; the block ends where it starts.
         const size_t valueSize = 5;
         // The last entry is 8 header bytes, a 33-byte path and 5 value bytes ("Last" and its
         // zero), so it starts 46 bytes before the end.
         const size_t entry =
             b.size() - valueSize - 8 - std::strlen("\\StringFileInfo\\040904E4\\Comments");
         StoreLE32(b.data() + entry + 4, 0);
         b.resize(b.size() - valueSize);
         // The header's size is rewritten to the shorter length, so the empty text is the only
         // thing wrong with the block.
         StoreLE32(b.data() + 4, static_cast<uint32_t>(b.size()));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    Bytes block = GoodBlock();
    row.Damage(block);
    // Each row starts from a fresh GoodBlock, so every row breaks exactly one field.
    EXPECT_FALSE(IsValidVersionBlock(block));
    // Neither the first entry nor one before the damage is found.
    for (const char* path : {"\\VarFileInfo\\Translation", "\\Raw"}) {
      std::span<const uint8_t> value;
      EXPECT_FALSE(VerQueryValue(block, path, value)) << path;
      // A failed lookup also leaves the output span empty.
      EXPECT_TRUE(value.empty());
    }
  }
}

TEST(VersionBlock, TranslationCodeIsTheWordsHighByteFirst) {
  struct Row {
    uint8_t Bytes[4];
    const char* Code;
  };
  const Row rows[] = {
      {{0x09, 0x04, 0xE4, 0x04}, "040904E4"},
      {{0x07, 0x04, 0xB0, 0x04}, "040704B0"},
      {{0xFF, 0x00, 0x0A, 0xBC}, "00FFBC0A"},
  };
  // Each little-endian word is printed as four upper-case hex digits, the first word first. For
  // example, FF 00 0A BC gives the words 0x00FF and 0xBC0A, which print as "00FFBC0A".
  for (const Row& row : rows) EXPECT_EQ(VersionTranslationCode(row.Bytes), row.Code);
  EXPECT_EQ(VersionStringPath("040904E4", "ProductName"),
            "\\StringFileInfo\\040904E4\\ProductName");
}

TEST(VersionBlock, WriterRefusesWhatTheFormatCannotHold) {
  TVersionBlockWriter emptyPath;
  emptyPath.AddBinary("", "x");
  // AddBinary takes the empty path without complaint; the ERangeError comes only when Bytes()
  // builds the block.
  EXPECT_THROW(emptyPath.Bytes(), ERangeError);

  TVersionBlockWriter tooLarge;
  // A value of kMaxVersionBlockSize bytes alone, plus the header, entry header and path, is larger
  // than any block can be.
  tooLarge.AddBinary("\\Big", std::string(kMaxVersionBlockSize, 'x'));
  EXPECT_THROW(tooLarge.Bytes(), ERangeError);

  TVersionBlockWriter largest;
  // Header 12 + entry header 8 + "\\Big" 4 + value gives exactly kMaxVersionBlockSize, which is
  // accepted, so the limit is inclusive.
  largest.AddBinary("\\Big", std::string(kMaxVersionBlockSize - 12 - 8 - 4, 'x'));
  const Bytes block = ToBytes(largest.Bytes());
  EXPECT_EQ(block.size(), kMaxVersionBlockSize);
  EXPECT_TRUE(IsValidVersionBlock(block));
}

// ---- The version section of a program ----

// A minimal ELF64 program: the file header, the version block, the section-name table, and
// three section headers (null, the version section, the name table).
struct ElfImage {
  static constexpr size_t kHeader = 64;
  Bytes File;
  size_t VersionHeader = 0;  // offset of the version section's header
  size_t NamesHeader = 0;    // offset of the name table's header
  size_t NamesOffset = 0;    // offset of the name table

  // By default the section carries kVersionSectionName; a test passes another name to check that
  // only the exact name is found.
  explicit ElfImage(const Bytes& block, const std::string& sectionName = kVersionSectionName) {
    // The leading zero makes offset 0 the empty name for the null header. The section's name
    // starts at 1, and ".shstrtab" starts at 2 + the name's length.
    const std::string names = std::string("\0", 1) + sectionName + '\0' + ".shstrtab" + '\0';
    NamesOffset = kHeader + block.size();
    const size_t table = NamesOffset + names.size();
    // The file is laid out as header, block, name table, then three 64-byte section headers. Zero
    // fill leaves header 0 as the null section.
    File.assign(table + 3 * 64, 0);
    uint8_t* f = File.data();
    // Magic, class 2 (64-bit), data 1 (little-endian), ident version 1.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(f, ident, sizeof ident);
    StoreLE16(f + 16, 2);   // e_type: executable
    StoreLE16(f + 18, 62);  // e_machine: x86-64
    StoreLE32(f + 20, 1);   // e_version
    // e_shoff: the section table is the last thing in the file, so cutting one byte off the file
    // damages it.
    StoreLE64(f + 40, table);
    StoreLE16(f + 52, 64);  // e_ehsize
    StoreLE16(f + 58, 64);  // e_shentsize
    StoreLE16(f + 60, 3);   // e_shnum
    StoreLE16(f + 62, 2);   // e_shstrndx
    std::memcpy(f + kHeader, block.data(), block.size());
    std::memcpy(f + NamesOffset, names.data(), names.size());
    VersionHeader = table + 64;
    StoreLE32(f + VersionHeader, 1);      // sh_name
    StoreLE32(f + VersionHeader + 4, 1);  // sh_type: PROGBITS
    // sh_offset (+24) and sh_size (+32) put the version section over the block's bytes exactly.
    StoreLE64(f + VersionHeader + 24, kHeader);
    StoreLE64(f + VersionHeader + 32, block.size());
    NamesHeader = table + 128;
    // Skips the leading zero, the section's name and its terminating zero to reach ".shstrtab".
    StoreLE32(f + NamesHeader, static_cast<uint32_t>(2 + sectionName.size()));
    StoreLE32(f + NamesHeader + 4, 3);  // sh_type: STRTAB
    StoreLE64(f + NamesHeader + 24, NamesOffset);
    StoreLE64(f + NamesHeader + 32, names.size());
  }
};

std::unique_ptr<TMemoryFile> FileOf(const Bytes& bytes) {
  // The memory file is named "program", and the image is written starting at offset 0.
  auto file = std::make_unique<TMemoryFile>("program");
  file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  return file;
}

TEST(VersionSection, FoundThroughTheSectionHeaders) {
  const Bytes block = GoodBlock();
  const ElfImage image(block);
  auto file = FileOf(image.File);
  // The size answered is the section's size, which here equals the block's size.
  ASSERT_EQ(GetFileVersionInfoSize(*file), block.size());
  // The buffer is four bytes larger and filled with 0xEE, so any write past the block would show
  // in the last byte.
  Bytes read(block.size() + 4, 0xEE);
  ASSERT_TRUE(GetFileVersionInfo(*file, static_cast<uint32_t>(read.size()), read.data()));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin()));
  EXPECT_EQ(read.back(), 0xEE);  // bytes after the block untouched

  // A buffer too small for the block is refused and left alone.
  Bytes small(block.size() - 1, 0xEE);
  EXPECT_FALSE(GetFileVersionInfo(*file, static_cast<uint32_t>(small.size()), small.data()));
  EXPECT_EQ(small, Bytes(block.size() - 1, 0xEE));
}

TEST(VersionSection, DamagedProgramsHaveNoBlock) {
  struct Row {
    const char* What;
    std::function<void(ElfImage&)> Damage;
    bool SectionFound;  // GetFileVersionInfoSize still answers the section's size
  };
  // le16 and le64 build damage functions that copy the offset and value, for rows that patch fixed
  // ELF header fields: 16 e_type, 40 e_shoff, 58 e_shentsize, 60 e_shnum, 62 e_shstrndx.
  auto le16 = [](size_t at, uint16_t v) {
    return [=](ElfImage& e) { StoreLE16(e.File.data() + at, v); };
  };
  auto le64 = [](size_t at, uint64_t v) {
    return [=](ElfImage& e) { StoreLE64(e.File.data() + at, v); };
  };
  // In the name-table rows, an index of 3 equals e_shnum. In the section rows, sh_type 8 is
  // SHT_NOBITS, which has no bytes in the file. In the last three rows the section is found, but
  // its size disagrees with the block's own size field, or the block is damaged.
  const Row rows[] = {
      {"file shorter than its header", [](ElfImage& e) { e.File.resize(63); }, false},
      {"no ELF magic", [](ElfImage& e) { e.File[1] = 'e'; }, false},
      {"32-bit class", [](ElfImage& e) { e.File[4] = 1; }, false},
      {"big-endian", [](ElfImage& e) { e.File[5] = 2; }, false},
      {"relocatable object, not a program", le16(16, 1), false},
      {"section table past the end", le64(40, 1u << 20), false},
      {"section table offset at the integer limit", le64(40, ~uint64_t{0} - 8), false},
      {"no section table", le64(40, 0), false},
      {"section header size not 64", le16(58, 40), false},
      {"no sections", le16(60, 0), false},
      {"name table index past the sections", le16(62, 3), false},
      {"section table cut short", [](ElfImage& e) { e.File.resize(e.File.size() - 1); }, false},
      {"name table not a string table",
       [](ElfImage& e) { StoreLE32(e.File.data() + e.NamesHeader + 4, 1); }, false},
      {"name table past the end",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.NamesHeader + 24, e.File.size()); }, false},
      {"name table of absurd size",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.NamesHeader + 32, uint64_t{1} << 40); },
       false},
      {"name offset past the name table",
       [](ElfImage& e) { StoreLE32(e.File.data() + e.VersionHeader, 4000); }, false},
      {"name runs off the name table",
       [](ElfImage& e) {
         // The table ends right after the section's name, without its terminating zero.
         StoreLE64(e.File.data() + e.NamesHeader + 32, 1 + std::strlen(kVersionSectionName));
       },
       false},
      {"section holds no file bytes",
       [](ElfImage& e) { StoreLE32(e.File.data() + e.VersionHeader + 4, 8); }, false},
      {"section past the end",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.VersionHeader + 24, e.File.size()); }, false},
      {"section size at the integer limit",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.VersionHeader + 32, ~uint64_t{0}); }, false},
      {"empty section", [](ElfImage& e) { StoreLE64(e.File.data() + e.VersionHeader + 32, 0); },
       false},
      {"section larger than the largest block",
       [](ElfImage& e) {
         // The file ends exactly where the section ends (offset 64 + size), so only the block-size
         // limit is exceeded.
         e.File.resize(ElfImage::kHeader + kMaxVersionBlockSize + 1);
         StoreLE64(e.File.data() + e.VersionHeader + 32, kMaxVersionBlockSize + 1);
       },
       false},
      // The section is there, its block is not good.
      {"section longer than its block",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.VersionHeader + 32, GoodBlock().size() + 1); },
       true},
      {"section shorter than its block",
       [](ElfImage& e) { StoreLE64(e.File.data() + e.VersionHeader + 32, GoodBlock().size() - 1); },
       true},
      {"block damaged", [](ElfImage& e) { e.File[ElfImage::kHeader + kFirstEntry] = 2; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    ElfImage image(GoodBlock());
    row.Damage(image);
    auto file = FileOf(image.File);
    const uint32_t size = GetFileVersionInfoSize(*file);
    EXPECT_EQ(size != 0, row.SectionFound) << size;
    Bytes buffer(kMaxVersionBlockSize, 0xEE);
    EXPECT_FALSE(GetFileVersionInfo(*file, kMaxVersionBlockSize, buffer.data()));
    EXPECT_EQ(buffer, Bytes(kMaxVersionBlockSize, 0xEE));
  }
}

TEST(VersionSection, OnlyTheExactNameCounts) {
  // Near misses: one character short, one extra, upper case, and an unrelated section. Unlike
  // version paths, section names match only exactly.
  for (const char* name :
       {".sowbrook.versio", ".sowbrook.version2", ".SOWBROOK.VERSION", ".data"}) {
    SCOPED_TRACE(name);
    auto file = FileOf(ElfImage(GoodBlock(), name).File);
    EXPECT_EQ(GetFileVersionInfoSize(*file), 0u);
  }
}

TEST(VersionSection, FilesByName) {
  test_support::ScratchFolder folder("sowbrook-version");
  const Bytes block = GoodBlock();
  // The same block is written once inside an ELF image and once on its own, as a raw file that is
  // not a program.
  test_support::WriteWholeFile(folder.File("program"), ElfImage(block).File);
  test_support::WriteWholeFile(folder.File("block"), block);

  EXPECT_EQ(GetFileVersionInfoSize(folder.File("program")), block.size());
  Bytes read(block.size());
  EXPECT_TRUE(
      GetFileVersionInfo(folder.File("program"), static_cast<uint32_t>(read.size()), read.data()));
  EXPECT_EQ(read, block);

  // A raw block file, a missing file, a directory and an empty name all give size 0 and are
  // refused.
  for (const std::string& name :
       {folder.File("block"), folder.File("missing"), folder.Path().string(), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetFileVersionInfoSize(name), 0u);
    Bytes buffer(block.size(), 0xEE);
    EXPECT_FALSE(GetFileVersionInfo(name, static_cast<uint32_t>(buffer.size()), buffer.data()));
  }
}

TEST(ProgramFile, NamesTheRunningTestProgram) {
  const std::string self = ProgramFileName();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  EXPECT_TRUE(FileExists(self));
  // The running program is this test binary, so the last part of its absolute path is the test
  // target's name.
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "platform_tests");
}

}  // namespace
