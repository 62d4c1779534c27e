// version_fixture_writer <folder>: writes the version blocks of the fixtures into <folder>, each
// as "<name>.block", named after what is wrong with it, and NotAProgram, a valid block that is no
// program. Exits 0 when all are written, 2 otherwise.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "platform/VersionInfo.h"
#include "tests/controls/version_info/FixtureBlocks.h"

namespace {

// A block with one translation (none when `withTranslation` is false) and the strings of
// kFixtureStrings that `keep` accepts, under the code of `stringLanguage` and `stringCodePage`.
std::string Block(bool withTranslation, uint16_t language, uint16_t codePage,
                  uint16_t stringLanguage, uint16_t stringCodePage,
                  const std::function<bool(const TFixtureString&)>& keep) {
  TVersionBlockWriter writer;
  if (withTranslation) writer.AddTranslation(language, codePage);
  for (const TFixtureString& s : kFixtureStrings)
    if (keep(s)) writer.AddString(stringLanguage, stringCodePage, s.Key, s.Text);
  return writer.Bytes();
}

std::string FullBlock() {
  return Block(true, kEnglish, kWestern, kEnglish, kWestern, [](const auto&) { return true; });
}

void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::unique_ptr<TFile> file = PosixFileSystem().Create(folder + "/" + name);
  file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  file->Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_fixture_writer <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    Write(folder, "NoComments.block",
          Block(true, kEnglish, kWestern, kEnglish, kWestern,
                [](const TFixtureString& s) { return std::string(s.Key) != "Comments"; }));
    Write(folder, "NoTranslation.block",
          Block(false, kEnglish, kWestern, kEnglish, kWestern, [](const auto&) { return true; }));
    {
      // A translation of two bytes: the language word without its code page.
      TVersionBlockWriter writer;
      writer.AddBinary(kVersionTranslationPath, std::string("\x09\x04", 2));
      for (const TFixtureString& s : kFixtureStrings)
        writer.AddString(kEnglish, kWestern, s.Key, s.Text);
      Write(folder, "ShortTranslation.block", writer.Bytes());
    }
    Write(folder, "OtherTranslation.block",
          Block(true, kGerman, kUnicode, kGerman, kUnicode, [](const auto&) { return true; }));
    Write(folder, "StringsUnderAnotherCode.block",
          Block(true, kEnglish, kWestern, kGerman, kUnicode, [](const auto&) { return true; }));

    // The last five bytes cut off: the header's BlockSize says more than the section holds.
    std::string cut = FullBlock();
    cut.resize(cut.size() - 5);
    Write(folder, "CutShort.block", cut);

    // The first entry (the translation, 8 + 24 bytes from offset 12) says its value runs 100
    // bytes further than the block does.
    std::string past = FullBlock();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(past.data());
    StoreLE32(bytes + 12 + 4, static_cast<uint32_t>(past.size()) + 100);
    Write(folder, "LengthPastEnd.block", past);

    // The last text (Comments) loses its terminating zero, the block's last byte.
    std::string unterminated = FullBlock();
    unterminated.back() = 'x';
    Write(folder, "StringWithoutZero.block", unterminated);

    Write(folder, "NotAProgram", FullBlock());
  } catch (const Exception& e) {
    std::fprintf(stderr, "version_fixture_writer: %s\n", e.Message().c_str());
    return 2;
  }
  return 0;
}
