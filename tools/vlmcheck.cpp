/*
 * Opens a database file through a disk page manager, read-only and exclusively, runs the engine's
 * default consistency checks plus one extra cross check that gathers each table's name and record
 * count, and writes a summary and the violations as text into caller-supplied buffers.
 * VLMCheckToolMain validates the arguments and hands over to Run. Run turns an open failure into a
 * one-line reason on err with code 2. PrintSummary and PrintViolations run only after
 * VLMCheckDatabase, because the summary check fills the shared TSummary during that call. Any
 * exception that escapes Run becomes an error line with code 2.
 */
#include "tools/vlmcheck.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMPfsMapFile.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/Format.h"
#include "platform/Text1252.h"

namespace {

constexpr char kUsage[] =
    "usage: vlmcheck FILE [PASSWORD]\n"
    "Checks the consistency of a database file (read only) and prints a summary and every\n"
    "violation found. Exit code: 0 consistent, 1 violations, 2 cannot open or check.\n";

// A table of the table list with its record count (-1: unknown, its PFS-map file is damaged).
struct TTableSummary {
  std::string Name;
  int64_t RecordCount = -1;
};

struct TSummary {
  bool TableListSound = false;
  std::vector<TTableSummary> Tables;
};

// A cross check that reports nothing: it reads what the built-in checks found and keeps each
// table's record count, the sum of its PFS-map file's record totals.
TVLMDatabaseCheck SummaryCheck(TSummary& summary) {
  // The lambda captures summary by reference, so the TSummary must outlive the VLMCheckDatabase
  // call; Run keeps it on its stack across that call and prints from it afterwards.
  return {"summary", TVLMCheckPhase::CrossCheck, [&summary](TVLMCheckContext& context) {
            const TVLMCheckedDatabase& found = context.Found();
            summary.TableListSound = found.TableList.Sound;
            // The number of entries per page map follows from the page data size; Decode needs it,
            // with the page count and the map's first page number, to parse the map file's bytes.
            const int32_t entries = VLMPageMapEntryCount(context.PageManager().PageDataSize());
            for (const TVLMCheckedTable& table : found.Tables) {
              TTableSummary item{table.Item.Name.str(), -1};
              // Only a map the built-in checks found sound is decoded; otherwise RecordCount keeps
              // its -1 and the summary prints "record count unknown".
              if (table.PFSMap.Sound) {
                try {
                  const TVLMPFSMapState state = TVLMTablePFSMapFile::Decode(
                      table.PFSMap.Data.data(), static_cast<int64_t>(table.PFSMap.Data.size()),
                      entries, context.PageCount(), table.Item.PFSMapFirstPageNo);
                  int64_t count = 0;
                  // The table's count is the sum over its map items, e.g. items with totals 40, 0
                  // and 20 give 60 records.
                  for (const TVLMPFSMapItem& mapItem : state.Items) count += mapItem.RecordTotal;
                  item.RecordCount = count;
                } catch (const std::exception&) {
                  // A damaged map: the page-map check reports it; the count stays unknown.
                }
              }
              summary.Tables.push_back(std::move(item));
            }
          }};
}

// Codes of the crypto glue's key check (engine/foundation/VLMCrypto.h) that an open passes on:
// an algorithm or mode byte of the header that names no cipher, and a key the cipher refuses
// (Blowfish without a password).
constexpr int32_t kUnknownCryptoAlgorithmCode = 10700;
constexpr int32_t kUnknownCryptoModeCode = 10702;
constexpr int32_t kKeyRefusedCode = 10705;

// Why an open failed, in a few words, from the engine's code.
std::string OpenFailureReason(int32_t code, bool withPassword) {
  switch (code) {
    case kDBFileDoesNotExistCode:
      return "no such file";
    case kDBFileOpenFailedCode:
      return "the file cannot be opened (it is in use by another program, or not permitted)";
    case kNoSignatureFoundCode:
    case kInvalidSignatureCode:
      return "not a database file";
    case kInvalidVersionCode:
      return "not a database file of a format version this program reads";
    case kDamagedHeaderCode:
    case kUnknownCryptoAlgorithmCode:
    case kUnknownCryptoModeCode:
      return "the database header is damaged";
    case kNoKeyCode:
    case kInvalidKeyCode:
    case kKeyRefusedCode:
      return withPassword ? "wrong password" : "the file is encrypted: give its password";
    default:
      return "cannot open the database";
  }
}

std::string PageList(const std::vector<int64_t>& pageNos) {
  std::string text;
  for (const int64_t pageNo : pageNos) text += (text.empty() ? "" : ", ") + Format("%d", pageNo);
  return text;
}

void PrintSummary(const std::string& fileName, TVLMDiskPageManager& manager,
                  const TSummary& summary, std::string& out) {
  out += Format("File        %s\n", fileName);
  out += Format("Page size   %d bytes\n", int64_t{manager.Header().PageSize});
  out += Format("Page count  %d\n", int64_t{manager.Header().PageCount});
  out += Format("Encrypted   %s\n", manager.IsEncrypted() ? "yes" : "no");
  // An unsound table list from which the checker still recovered tables prints those tables; only
  // an unsound list with no tables prints "unknown".
  if (!summary.TableListSound && summary.Tables.empty()) {
    out += "Tables      unknown (the table list cannot be read)\n";
    return;
  }
  out += Format("Tables      %d\n", static_cast<int64_t>(summary.Tables.size()));
  size_t width = 0;
  for (const TTableSummary& table : summary.Tables)
    width = std::max(width, AnsiToUtf8(table.Name).size());
  // The column is at most 40 bytes wide, and a longer name gets no padding because width -
  // min(width, size) is then 0 rather than an unsigned underflow. Example: width 12 and the name
  // "Orders" (6 bytes) give 6 spaces, then the two separating spaces.
  width = std::min<size_t>(width, 40);
  for (const TTableSummary& table : summary.Tables) {
    const std::string name = AnsiToUtf8(table.Name);
    out += "  " + name + std::string(width - std::min(width, name.size()), ' ') + "  ";
    out += table.RecordCount < 0 ? std::string("record count unknown (damaged page map)\n")
                                 : Format("%d record%s\n", table.RecordCount,
                                          table.RecordCount == 1 ? "" : "s");
  }
}

void PrintViolations(const TVLMCheckReport& report, std::string& out) {
  // The total includes violations the report only counted, e.g. 50 listed and 3 dropped print "53
  // violations" and end with "... and 3 more, not listed".
  const int64_t count =
      static_cast<int64_t>(report.Violations().size()) + report.DroppedCount();
  if (count == 0) {
    out += "Result      consistent\n";
    return;
  }
  out += Format("Result      %d violation%s\n", count, count == 1 ? "" : "s");
  for (const TVLMCheckViolation& violation : report.Violations()) {
    out += "  - " + AnsiToUtf8(violation.Message);
    if (!violation.PageNos.empty()) out += " [pages: " + PageList(violation.PageNos) + "]";
    out += "\n";
  }
  if (report.DroppedCount() > 0)
    out += Format("  ... and %d more, not listed\n", report.DroppedCount());
}

int Run(const std::string& fileName, const std::string* password, std::string& out,
        std::string& err, TFileSystem& files) {
  TVLMEngineScope engine;
  // Opened exclusively no lock byte is ever taken, so the lock parameters do not matter.
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  // The password must be set before OpenDatabase, since the open runs the key check (noKeyCheck is
  // false). It is converted from UTF-8 to Windows-1252 because the engine keeps passwords in that
  // encoding.
  if (password != nullptr) manager.CryptoInfo().Password = Utf8ToAnsi(*password);
  try {
    bool readOnly = true;
    manager.OpenDatabase(fileName, readOnly, /*exclusive=*/true, /*noKeyCheck=*/false);
  } catch (const EVLMException& e) {
    // The withPassword flag decides whether a key error reads as a wrong password or as a request
    // for one; the engine's own message follows in parentheses.
    err += "vlmcheck: cannot open '" + fileName + "': " +
           OpenFailureReason(e.NativeError, password != nullptr) + " (" + e.Message() + ")\n";
    return kVLMCheckCannotOpen;
  }

  TSummary summary;
  std::vector<TVLMDatabaseCheck> checks = VLMDefaultDatabaseChecks();
  checks.push_back(SummaryCheck(summary));
  const TVLMCheckReport report = VLMCheckDatabase(manager, checks);
  PrintSummary(fileName, manager, summary, out);
  PrintViolations(report, out);
  // The database is closed only after printing, because PrintSummary reads the page size and page
  // count from the open manager's header.
  manager.CloseDatabase();
  return report.IsClean() ? kVLMCheckClean : kVLMCheckViolations;
}

}  // namespace

int VLMCheckToolMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                     TFileSystem& files) {
  // Help is recognised only as the sole argument; "FILE -h" is taken as a file with the password
  // "-h".
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    out += kUsage;
    return kVLMCheckClean;
  }
  // A missing FILE, an empty FILE or more than two arguments prints the usage on err and exits
  // with code 2, the same code as a file that cannot be opened.
  if (args.empty() || args.size() > 2 || args[0].empty()) {
    err += kUsage;
    return kVLMCheckCannotOpen;
  }
  try {
    // A second argument, even an empty one, is passed as a password; a null pointer means no
    // password was given.
    return Run(args[0], args.size() == 2 ? &args[1] : nullptr, out, err, files);
  } catch (const std::exception& e) {
    err += "vlmcheck: cannot check '" + args[0] + "': " + e.what() + "\n";
  } catch (...) {
    err += "vlmcheck: cannot check '" + args[0] + "': an unknown error\n";
  }
  return kVLMCheckCannotOpen;
}
