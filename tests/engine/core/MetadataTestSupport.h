// Hex fixtures of the metadata stream, streams that misbehave on purpose, and comparisons of
// table definitions, for the core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace metadata_test {

// One item of a fixture: its bytes and the codes of writing and reading it.
struct FixtureItem {
  std::vector<uint8_t> Bytes;
  // Parsed from the number before the slash; when that part of the line is missing or not a
  // number, stream extraction leaves it 0.
  int32_t WriteCode = 0;
  int32_t ReadCode = 0;
  std::string Description;
};

// A named list of items whose bytes, joined in order, make one stream; a test finds an item by the
// start of its description and swaps its bytes to build a variant of that stream.
struct Fixture {
  std::string Name;
  std::vector<FixtureItem> Items;

  // Joins the items in order, e.g. items {01 02} and {03} give 01 02 03; with no items the result
  // is empty.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all;
    for (const FixtureItem& item : Items)
      all.insert(all.end(), item.Bytes.begin(), item.Bytes.end());
    return all;
  }
  // The bytes with item Index replaced by Replacement.
  std::vector<uint8_t> BytesWith(size_t Index, const std::vector<uint8_t>& Replacement) const {
    // An Index past the last item replaces nothing, so the result equals Bytes(); an empty
    // Replacement drops that item from the stream.
    std::vector<uint8_t> all;
    for (size_t i = 0; i < Items.size(); ++i) {
      const std::vector<uint8_t>& bytes = i == Index ? Replacement : Items[i].Bytes;
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }
  // The position of the first item whose description starts with Prefix (fails the test when
  // there is none).
  size_t Find(const std::string& Prefix) const {
    for (size_t i = 0; i < Items.size(); ++i) {
      // rfind from position 0 only matches at the start, so this is a prefix test; an empty Prefix
      // matches item 0.
      if (Items[i].Description.rfind(Prefix, 0) == 0) return i;
    }
    // A non-fatal failure, so the test keeps running; the 0 returned here is the same value a real
    // match on the first item gives.
    ADD_FAILURE() << Name << ": no item '" << Prefix << "'";
    return 0;
  }
};

// Reads tests/engine/core/fixtures/metadata/<Name>. Line format: "<hex> = <write>/<read> text".
inline Fixture LoadFixture(const std::string& Name) {
  Fixture fixture;
  fixture.Name = Name;
  // SOWBROOK_TEST_DATA_DIR must be defined by the build for this to compile.
  std::ifstream in(std::string(SOWBROOK_TEST_DATA_DIR) + "/fixtures/metadata/" + Name);
  // EXPECT rather than ASSERT: an unreadable file gives a failure and an empty fixture, not an
  // early return.
  EXPECT_TRUE(in.good()) << "cannot read fixture " << Name;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are comments of the fixture file.
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    FixtureItem item;
    std::istringstream hex(line.substr(0, equals));
    std::string pair;
    while (hex >> pair) item.Bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    std::istringstream rest(line.substr(equals + 1));
    char slash = 0;
    // Reads the write code, the separator character and the read code, e.g. "= 0/-3 short header"
    // gives 0, -3 and the description "short header".
    rest >> item.WriteCode >> slash >> item.ReadCode;
    // std::ws drops the spaces after the read code, so the description starts at its first word.
    std::getline(rest >> std::ws, item.Description);
    fixture.Items.push_back(std::move(item));
  }
  return fixture;
}

inline std::vector<uint8_t> Contents(TVLMMemoryStream& Stream) {
  const auto* p = static_cast<const uint8_t*>(Stream.Memory());
  // A stream without memory gives an empty vector instead of a copy from a null pointer.
  return p ? std::vector<uint8_t>(p, p + Stream.Size()) : std::vector<uint8_t>();
}

// A stream positioned at 0 holding Bytes.
class InputStream : public TVLMMemoryStream {
 public:
  explicit InputStream(const std::vector<uint8_t>& Bytes) {
    // Nothing is written for empty input, so the stream stays empty.
    if (!Bytes.empty()) WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    // Writing leaves the position at the end; reads must start at 0.
    SetPosition(0);
  }
};

// A memory stream that holds at most Limit bytes: a write moves only what fits.
class LimitedStream : public TVLMMemoryStream {
 public:
  explicit LimitedStream(int64_t Limit) : FLimit(Limit) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    // room is what is left before Limit from the current position, e.g. Limit 10 at position 8
    // with Count 5 moves 2 bytes and returns 2.
    const int64_t room = FLimit - GetPosition();
    const int32_t moved = room <= 0 ? 0 : (room < Count ? static_cast<int32_t>(room) : Count);
    // At or past the limit nothing reaches the base stream and 0 is returned, a short write for
    // the code under test to notice.
    return moved == 0 ? 0 : TVLMMemoryStream::Write(Buffer, moved);
  }

 private:
  int64_t FLimit;
};

using test_support::ModelSeed;

using test_support::CodeOf;

// ---- Comparisons of definitions ----

inline void ExpectSameValue(const TVLMVariant& A, const TVLMVariant& B, const std::string& What) {
  EXPECT_EQ(A.GetIsNull(), B.GetIsNull()) << What;
  // Two nulls count as equal; one null already failed above.
  if (A.GetIsNull() || B.GetIsNull()) return;
  EXPECT_EQ(A.DataType, B.DataType) << What;
  // ASSERT so memcmp never reads past the shorter buffer; it returns only from this helper, not
  // from the test.
  ASSERT_EQ(A.DataSize, B.DataSize) << What;
  EXPECT_EQ(std::memcmp(A.Data, B.Data, static_cast<size_t>(A.DataSize)), 0) << What;
}

inline void ExpectSameBase(const TVLMMetaObjectDef& A, const TVLMMetaObjectDef& B) {
  EXPECT_EQ(A.Name.str(), B.Name.str());
  EXPECT_EQ(A.ObjectId, B.ObjectId) << A.Name.str();
}

// Every streamed field of a field definition, and the sizes recalculated from them.
inline void ExpectSameField(const TVLMFieldDef& A, const TVLMFieldDef& B) {
  ExpectSameBase(A, B);
  const std::string& n = A.Name.str();
  EXPECT_EQ(A.BaseFieldType, B.BaseFieldType) << n;
  EXPECT_EQ(A.AdvancedFieldType, B.AdvancedFieldType) << n;
  EXPECT_EQ(A.Size, B.Size) << n;
  EXPECT_EQ(A.MemoryDataSize, B.MemoryDataSize) << n;
  EXPECT_EQ(A.DiskDataSize, B.DiskDataSize) << n;
  EXPECT_EQ(A.BLOBCompressionAlgorithm, B.BLOBCompressionAlgorithm) << n;
  EXPECT_EQ(A.BLOBCompressionLevel, B.BLOBCompressionLevel) << n;
  EXPECT_EQ(A.BLOBBlockSize, B.BLOBBlockSize) << n;
  EXPECT_EQ(A.SequenceObjectId, B.SequenceObjectId) << n;
  EXPECT_EQ(A.AutoincIncrement, B.AutoincIncrement) << n;
  EXPECT_EQ(A.AutoincInitialValue, B.AutoincInitialValue) << n;
  EXPECT_EQ(A.AutoincMinValue, B.AutoincMinValue) << n;
  EXPECT_EQ(A.AutoincMaxValue, B.AutoincMaxValue) << n;
  EXPECT_EQ(A.AutoincCycled, B.AutoincCycled) << n;
  // The default value is compared byte for byte, labelled with the field name.
  ExpectSameValue(A.DefaultValue, B.DefaultValue, n + " default");
}

inline void ExpectSameIndex(const TVLMIndexDef& A, const TVLMIndexDef& B) {
  ExpectSameBase(A, B);
  EXPECT_EQ(A.IndexType, B.IndexType);
  EXPECT_EQ(A.Unique, B.Unique);
  EXPECT_EQ(A.Primary, B.Primary);
  EXPECT_EQ(A.RootPageNo, B.RootPageNo);
  EXPECT_EQ(A.Temporary, B.Temporary);
  // ASSERT first, so the loop's GetIndexColumn(i) stays in range for B as well as A.
  ASSERT_EQ(A.GetColumnCount(), B.GetColumnCount());
  for (int32_t i = 0; i < A.GetColumnCount(); ++i) {
    EXPECT_EQ(A.GetIndexColumn(i).FieldName, B.GetIndexColumn(i).FieldName);
    EXPECT_EQ(A.GetIndexColumn(i).Descending, B.GetIndexColumn(i).Descending);
    EXPECT_EQ(A.GetIndexColumn(i).CaseInsensitive, B.GetIndexColumn(i).CaseInsensitive);
  }
}

inline void ExpectSameSequence(const TVLMSequenceDef& A, const TVLMSequenceDef& B) {
  ExpectSameBase(A, B);
  EXPECT_EQ(A.ValueType, B.ValueType);
  EXPECT_EQ(A.MinValue, B.MinValue);
  EXPECT_EQ(A.MaxValue, B.MaxValue);
  EXPECT_EQ(A.Value, B.Value);
  EXPECT_EQ(A.Increment, B.Increment);
  EXPECT_EQ(A.Cycled, B.Cycled);
}

inline void ExpectSamePair(const TVLMConstraintNamePair& A, const TVLMConstraintNamePair& B) {
  EXPECT_EQ(A.Name.str(), B.Name.str());
  EXPECT_EQ(A.ObjectId, B.ObjectId);
}

inline void ExpectSameColumns(const std::vector<TVLMConstraintColumn>& A,
                              const std::vector<TVLMConstraintColumn>& B) {
  // ASSERT first, so B[i] stays in range in the loop.
  ASSERT_EQ(A.size(), B.size());
  for (size_t i = 0; i < A.size(); ++i) {
    EXPECT_EQ(A[i].FieldName.str(), B[i].FieldName.str());
    EXPECT_EQ(A[i].FieldObjectId, B[i].FieldObjectId);
  }
}

// Every streamed field of two constraint definitions of the same kind.
inline void ExpectSameConstraint(const TVLMConstraintDef& A, const TVLMConstraintDef& B) {
  ExpectSameBase(A, B);
  // With equal types each branch casts B to the class A was found to be; a reference dynamic_cast
  // throws std::bad_cast if B is not of that class.
  ASSERT_EQ(A.GetConstraintType(), B.GetConstraintType());
  // Separate ifs rather than else-if: an object of a class that passes more than one cast gets
  // every matching comparison.
  if (const auto* a = dynamic_cast<const TVLMConstraintDefNotNull*>(&A)) {
    const auto& b = dynamic_cast<const TVLMConstraintDefNotNull&>(B);
    ExpectSamePair(a->Pair1, b.Pair1);
    ExpectSamePair(a->Pair2, b.Pair2);
    ExpectSamePair(a->FieldPair, b.FieldPair);
  }
  if (const auto* a = dynamic_cast<const TVLMConstraintDefCheck*>(&A)) {
    const auto& b = dynamic_cast<const TVLMConstraintDefCheck&>(B);
    ExpectSameValue(a->MinValue, b.MinValue, "minimum");
    ExpectSameValue(a->MaxValue, b.MaxValue, "maximum");
  }
  if (const auto* a = dynamic_cast<const TVLMConstraintDefUnique*>(&A)) {
    const auto& b = dynamic_cast<const TVLMConstraintDefUnique&>(B);
    ExpectSamePair(a->Pair1, b.Pair1);
    ExpectSamePair(a->Pair2, b.Pair2);
    ExpectSamePair(a->IndexPair, b.IndexPair);
    // Column lists must match in length and in order, name and object ID for each position.
    ExpectSameColumns(a->Columns, b.Columns);
  }
  if (const auto* a = dynamic_cast<const TVLMConstraintDefForeignKeyAction*>(&A)) {
    const auto& b = dynamic_cast<const TVLMConstraintDefForeignKeyAction&>(B);
    ExpectSamePair(a->Pair1, b.Pair1);
    ExpectSamePair(a->Pair2, b.Pair2);
    // The two foreign-key actions and the match type are compared as stored values.
    EXPECT_EQ(a->OnDeleteAction, b.OnDeleteAction);
    EXPECT_EQ(a->OnUpdateAction, b.OnUpdateAction);
    EXPECT_EQ(a->MatchType, b.MatchType);
    ExpectSameColumns(a->Columns, b.Columns);
  }
}

}  // namespace metadata_test
