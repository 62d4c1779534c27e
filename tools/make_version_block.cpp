// make_version_block: writes a program's version block (platform/VersionInfo.h) at build time.
//
//   make_version_block <output> <language> <code page> [<key>=<text>]...
//
// <language> and <code page> are four hexadecimal digits each (0409 and 04E4: US English in the
// Western code page); the block gets that one translation and, in the order given, the strings
// of the key-text pairs. Texts come as UTF-8 (CMake's own encoding) and are stored as
// Windows-1252. Exits 0 when the block is written; 2, with a message and no output file, when an
// argument is wrong or the file cannot be written.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/VersionInfo.h"

namespace {

bool ParseWord(std::string_view text, uint16_t& out) {
  if (text.size() != 4) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return error == std::errc() && end == text.data() + text.size();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "make_version_block: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    return Fail("usage: make_version_block <output> <language> <code page> [<key>=<text>]...");
  const std::string output = argv[1];
  uint16_t language = 0;
  uint16_t codePage = 0;
  if (!ParseWord(argv[2], language)) return Fail("the language is not four hexadecimal digits");
  if (!ParseWord(argv[3], codePage)) return Fail("the code page is not four hexadecimal digits");

  TVersionBlockWriter writer;
  writer.AddTranslation(language, codePage);
  for (int i = 4; i < argc; ++i) {
    const std::string_view pair = argv[i];
    const size_t equals = pair.find('=');
    if (equals == 0 || equals == std::string_view::npos)
      return Fail("\"" + std::string(pair) + "\" is not <key>=<text>");
    const std::string key = Utf8ToAnsi(pair.substr(0, equals));
    const std::string text = Utf8ToAnsi(pair.substr(equals + 1));
    writer.AddString(language, codePage, key, text);
  }

  try {
    const std::string block = writer.Bytes();
    TFileSystem& files = PosixFileSystem();
    try {
      std::unique_ptr<TFile> file = files.Create(output);
      file->WriteAt(0, block.data(), static_cast<int64_t>(block.size()));
      file->Close();
    } catch (const Exception&) {
      files.Delete(output);
      throw;
    }
  } catch (const Exception& e) {
    return Fail(e.Message());
  }
  return 0;
}
