// TFileVersionInfo: the version information of a program file, by default the running program.
//
// A non-visual component: it needs no window and no application object. It reads the version
// block that the build embeds in a program (platform/VersionInfo.h) and keeps the block's
// strings of its first translation in ten plain fields, with the translation's code in
// CountryCode.
//
// States: the fields hold either the values read from ExecutableFile at the last read, or what a
// caller wrote into them since (they are plain fields: writing one has no other effect). Only
// writing ExecutableFile (setExecutableFile) has an effect: it reads at once.
//
// A read (FindFileVersionInfo):
//   1. clearInfo: the ten values and CountryCode become empty.
//   2. The file's version block is read. A missing file, a folder, a file that is not a program,
//      a program without a block, or a damaged block leave every value empty.
//   3. The translation ("\VarFileInfo\Translation") must be found and hold at least four bytes;
//      otherwise every value, CountryCode included, stays empty. CountryCode = the code of its
//      first four bytes (VersionTranslationCode: "040904E4" for US English in the Western code
//      page).
//   4. Each of the ten values is the text under "\StringFileInfo\" + CountryCode + "\" + its
//      name, up to its terminating zero; a value that the block lacks stays empty.
// Texts are Windows-1252 bytes, as the block holds them.
//
// Failures: none raise (beyond running out of memory); every failure leaves values empty.
// Ownership: the component owns nothing but its strings; copies are independent.
#pragma once

#include <string>

class TFileVersionInfo {
 public:
  // Reads the running program's file (ProgramFileName, platform/ProgramFile.h).
  TFileVersionInfo();

  const std::string& ExecutableFile() const { return FExecutableFile; }
  // Stores `path`, then reads it (FindFileVersionInfo).
  void setExecutableFile(const std::string& path);
  // Reads ExecutableFile again (steps 1 to 4 above).
  void FindFileVersionInfo();
  // Empties the ten values and CountryCode.
  void clearInfo();

  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTradeMarks;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;
  // The translation key: language and code page as eight upper-case hexadecimal digits.
  std::string CountryCode;

 private:
  std::string FExecutableFile;
};
