// A row read on a disk table takes its pages (the row's page-map entry and page, its varchar
// values' pages) under one entry of the page cache's lock, and a BLOB read its value's pages. Two
// sessions of one process share that cache: while one of them commits version after version of
// every row on another thread, every row the other reads (a scan in file order, a scan through
// the unique index) is one committed version of that row, its quantity (in the row) and its name
// (a varchar value on a value page) from the same commit. Once the writer is done, the reads give
// its last version, each BLOB read whole (a BLOB is read by its reference after the row, so while
// the writer commits it may already hold a later version's bytes); the checker is clean. Plain
// and Blowfish files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using stress_test::TRowState;
using stress_test::TStressSession;

constexpr int32_t kRows = 80;
constexpr int32_t kVersions = 10;
// Waits long enough for the other session's commit or scan, even on a loaded machine.
const TVLMLockParams kPatient{2000, 5};
// A BLOB's size follows from its version: a torn read of a BLOB shows as a wrong size or bytes.
int32_t DocSizeOf(int32_t version) { return 150 + 37 * version; }

const std::string& Table() { return stress_test::TableNames()[0]; }

struct TReader : stress_test::TStressReader {
  explicit TReader(TVLMLocalSession& session) : TStressReader(session, Table()) {}

  // Every row in file order or by the unique index; a problem for each row whose name (and, with
  // `blobs`, BLOB) is not of its quantity's version, and for a scan that finds another count of
  // rows. The smallest version read.
  int32_t Scan(bool byIndex, bool blobs, std::vector<std::string>& problems) {
    int32_t oldest = kVersions;
    int32_t rows = 0;
    C.SetIndexName(byIndex ? "BYID" : "");
    C.InternalFirst();
    while (C.GetRecordBuffer(grmNext) == grrOK) {
      int32_t id = -1, qty = -1;
      char name[stress_test::kNameSize + 1] = {};
      C.GetFieldData(stress_test::kId, Buffer, &id);
      C.GetFieldData(stress_test::kQty, Buffer, &qty);
      C.GetFieldData(stress_test::kName, Buffer, name);
      std::string doc;
      if (blobs) {
        doc.assign(4096, '\0');
        const int64_t size = C.InternalReadBLOB(stress_test::kDoc, doc.data(),
                                                static_cast<int64_t>(doc.size()));
        doc.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
      }
      if (std::string(name) != stress_test::NameOf(id, qty) ||
          (blobs && doc != stress_test::DocOf(id, qty, DocSizeOf(qty))))
        problems.push_back("row " + std::to_string(id) + " read with quantity " +
                           std::to_string(qty) + ", name " + name + " and a BLOB of " +
                           std::to_string(doc.size()) + " bytes");
      oldest = std::min(oldest, qty);
      ++rows;
    }
    if (rows != kRows) problems.push_back(std::to_string(rows) + " rows scanned");
    return oldest;
  }
};

class DiskRowReadsThreads : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  DiskRowReadsThreads() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskRowReadsThreads, RowsReadWhileAnotherSessionCommitsAreEachOneCommittedVersion) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam(), acmCTS);
  test_support::ScratchFolder dir("sowbrook-row-reads-threads");
  const std::string name = dir.File("reads.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  TStressSession writer(PosixFileSystem(), name, crypto, kPatient);
  TStressSession reading(PosixFileSystem(), name, crypto, kPatient);
  auto versionRow = [](int32_t version) { return TRowState{version, version, DocSizeOf(version)}; };
  writer.PutRows(Table(), 0, kRows, versionRow(0), false);

  TReader reader(reading.Session());
  std::vector<std::string> problems;
  ASSERT_EQ(reader.Scan(false, true, problems), 0);
  ASSERT_TRUE(problems.empty()) << problems.front();

  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread writing([&] {
    try {
      for (int32_t version = 1; version <= kVersions; ++version)
        writer.PutRows(Table(), 0, kRows, versionRow(version), true);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  int32_t passes = 0;
  try {
    while (!done && problems.empty()) reader.Scan(passes++ % 2 == 1, false, problems);
  } catch (const std::exception& e) {
    problems.push_back(std::string("a read failed: ") + e.what());
  }
  writing.join();
  if (failure) std::rethrow_exception(failure);
  EXPECT_TRUE(problems.empty()) << problems.front() << " (of " << problems.size() << ", "
                                << passes << " scans)";

  problems.clear();
  EXPECT_EQ(reader.Scan(false, true, problems), kVersions);
  EXPECT_EQ(reader.Scan(true, true, problems), kVersions);
  EXPECT_TRUE(problems.empty()) << problems.front();
  const TVLMCheckReport report = writer.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskRowReadsThreads, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
