// The local BLOB stream (delegation, the read-only mode, sizes) and a cursor's list of them
// (conflicting write streams, the owner paths).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMStreams.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/BlobValuesTestSupport.h"

namespace {

using namespace blob_test;

// A memory stream that notes the sizes asked for and its own destruction.
class TNotingStream : public TVLMMemoryStream {
 public:
  explicit TNotingStream(int* destroyed = nullptr) : FDestroyed(destroyed) {}
  ~TNotingStream() override {
    if (FDestroyed != nullptr) ++*FDestroyed;
  }
  void SetSize(int64_t NewSize) override {
    Sizes.push_back(NewSize);
    TVLMMemoryStream::SetSize(NewSize);
  }
  std::vector<int64_t> Sizes;

 private:
  int* FDestroyed;
};

// A temporary stream that notes its own destruction.
class TNotingTemporaryStream : public TVLMTemporaryStream {
 public:
  TNotingTemporaryStream(int* destroyed, int32_t limit = VLMTemporaryStreamMemoryLimit,
                         TFileSystem& files = PosixFileSystem())
      : TVLMTemporaryStream(limit, files), FDestroyed(destroyed) {}
  ~TNotingTemporaryStream() override { ++*FDestroyed; }

 private:
  int* FDestroyed;
};

std::string Contents(TVLMLocalBLOBStream& stream) {
  auto& inner = static_cast<TVLMMemoryStream&>(stream.Inner());
  return std::string(static_cast<const char*>(inner.Memory()), static_cast<size_t>(inner.Size()));
}

TEST(LocalBLOBStream, ReadOnlyRefusesWritesAndResizesAndKeepsItsContent) {
  auto inner = std::make_unique<TNotingStream>();
  inner->Write("petal", 5);
  TVLMLocalBLOBStream stream(std::move(inner), nullptr, bomRead, 3);
  EXPECT_EQ(stream.FieldNo(), 3);
  EXPECT_EQ(stream.Owner(), nullptr);
  EXPECT_FALSE(stream.KeepUnderlying());
  EXPECT_EQ(CodeOf([&] { stream.Write("x", 1); }), 10115);
  EXPECT_EQ(CodeOf([&] { stream.SetSize(int64_t{1}); }), 10116);
  EXPECT_EQ(CodeOf([&] { stream.SetSize(2); }), 10116);
  EXPECT_TRUE(static_cast<TNotingStream&>(stream.Inner()).Sizes.empty());
  EXPECT_FALSE(stream.Modified());
  EXPECT_EQ(Contents(stream), "petal");
  // Reading and both seeks work.
  EXPECT_EQ(stream.Seek(int32_t{1}, uint16_t{0}), 1);
  char two[2];
  EXPECT_EQ(stream.Read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "et");
  EXPECT_EQ(stream.Seek(int64_t{-1}, soEnd), 4);
  EXPECT_EQ(stream.GetSize(), 5);
}

TEST(LocalBLOBStream, WritableModesDelegateAndSetSizeWidensWithItsSign) {
  for (TVLMBLOBOpenMode mode : {bomWrite, bomReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TVLMLocalBLOBStream stream(std::make_unique<TNotingStream>(), nullptr, mode, 0);
    EXPECT_EQ(stream.Write("sepal", 5), 5);
    EXPECT_TRUE(stream.Modified());
    stream.SetSize(3);
    stream.SetSize(-1);
    stream.SetSize(int64_t{70000});
    EXPECT_EQ(static_cast<TNotingStream&>(stream.Inner()).Sizes,
              (std::vector<int64_t>{3, -1, 70000}));
  }
}

TEST(LocalBLOBStream, TheUnderlyingObjectGoesWithTheStreamUnlessReleased) {
  int destroyed = 0;
  {
    TVLMLocalBLOBStream stream(std::make_unique<TNotingStream>(), nullptr, bomRead, 0,
                               std::make_unique<TNotingStream>(&destroyed));
  }
  EXPECT_EQ(destroyed, 1);
  std::unique_ptr<TStream> kept;
  {
    TVLMLocalBLOBStream stream(std::make_unique<TNotingStream>(), nullptr, bomRead, 0,
                               std::make_unique<TNotingStream>(&destroyed));
    kept = stream.ReleaseUnderlying();
    EXPECT_TRUE(stream.KeepUnderlying());
    EXPECT_EQ(stream.Underlying(), nullptr);
  }
  EXPECT_EQ(destroyed, 1);
  kept.reset();
  EXPECT_EQ(destroyed, 2);
}

// ---- The cursor's list ----------------------------------------------------------------------

TEST(LocalBLOBStreamList, ASecondWriteStreamOnAFieldIsRefusedReadStreamsDoNotConflict) {
  BlobTable t;
  TBlobCursor cursor(*t.Table);
  cursor.InternalCreateBlobStream(false, kDoc, bomWrite);
  for (TVLMBLOBOpenMode mode : {bomWrite, bomReadWrite}) {
    EXPECT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(false, kDoc, mode); }), 10115);
  }
  try {
    cursor.InternalCreateBlobStream(false, kDoc, bomWrite);
  } catch (const EVLMException& e) {
    EXPECT_NE(std::string(e.what()).find("FieldNo = 1, FieldName = DOC"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(cursor.Streams.Count(), 1);
  cursor.InternalCreateBlobStream(true, kDoc, bomRead);
  cursor.InternalCreateBlobStream(true, kDoc, bomRead);
  cursor.InternalCreateBlobStream(false, kNote, bomReadWrite);  // another field
  EXPECT_EQ(cursor.Streams.Count(), 4);
  cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(cursor.Streams.Count(), 1);
  cursor.InternalCreateBlobStream(false, kDoc, bomWrite);  // free again after the close
  cursor.ClearBLOBStreams(false);
  EXPECT_EQ(cursor.Streams.Count(), 0);
}

struct Opened {
  TVLMLocalBLOBStream* Stream;
  TOwnerStream* Owner;
};

Opened OpenWithOwner(TBlobCursor& cursor, int32_t fieldNo, TVLMBLOBOpenMode mode,
                     const std::string& content, int* destroyed) {
  auto* stream =
      static_cast<TVLMLocalBLOBStream*>(cursor.InternalCreateBlobStream(false, fieldNo, mode));
  if (!content.empty()) stream->Write(content.data(), static_cast<int32_t>(content.size()));
  return {stream, new TOwnerStream(cursor, stream, destroyed)};
}

TEST(LocalBLOBStreamList, EachStreamIsReleasedOnceOnBothOwnerPaths) {
  BlobTable t(acaZLIB, 5);
  TBlobCursor cursor(*t.Table);
  const size_t blocksBefore = BLOBValues().BlockCount();

  // 1. Freed by its owner (the normal path): the owner clears the link, closes the field, the
  //    content is stored and the stream freed.
  int destroyed = 0;
  Opened a = OpenWithOwner(cursor, kDoc, bomWrite, "first", &destroyed);
  delete a.Owner;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(cursor.Streams.Count(), 0);
  EXPECT_EQ(cursor.CloseCalls, 1);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "first");

  // 2. Closed by the cursor while the owner is still linked: the owner is freed there, its own
  //    close finds nothing more, the content is stored once.
  destroyed = 0;
  cursor.CloseCalls = 0;
  Opened b = OpenWithOwner(cursor, kDoc, bomWrite, "second", &destroyed);
  cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(cursor.CloseCalls, 2);  // the cursor's and the owner's
  EXPECT_EQ(cursor.Streams.Count(), 0);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "second");
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 1);

  // 3. ClearBLOBStreams(true): a writable stream with an owner is closed through the owner (and
  //    stored); one without is freed without being stored; read streams stay.
  destroyed = 0;
  Opened c = OpenWithOwner(cursor, kDoc, bomReadWrite, "", &destroyed);
  c.Stream->SetSize(int64_t{0});
  c.Stream->Write("third", 5);
  auto* bare = cursor.InternalCreateBlobStream(false, kNote, bomWrite);
  bare->Write("dropped", 7);
  cursor.InternalCreateBlobStream(true, kNote, bomRead);
  cursor.ClearBLOBStreams(true);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(cursor.Streams.Count(), 1);
  EXPECT_EQ(cursor.Streams.Get(0)->OpenMode(), bomRead);
  EXPECT_TRUE(cursor.IsNull(kNote));
  cursor.ClearBLOBStreams(false);
  EXPECT_EQ(cursor.Streams.Count(), 0);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "third");

  // 4. ClearBLOBStreams(false) reaches owners of read streams too.
  destroyed = 0;
  OpenWithOwner(cursor, kDoc, bomRead, "", &destroyed);
  cursor.ClearBLOBStreams(false);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(cursor.Streams.Count(), 0);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "third");

  t.Table->CancelRecord(&cursor, false);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  (void)b;
}

// ---- Closed streams used again -------------------------------------------------------------

TEST(LocalBLOBStream, RenewableOnlyWhenEveryPartIsAsConstructed) {
  TVLMBLOBStreamOwner owner;
  struct Case {
    const char* name;
    std::function<void(TVLMLocalBLOBStream&)> change;
    bool renewable;
  };
  const std::vector<Case> cases = {
      {"as constructed", [](TVLMLocalBLOBStream&) {}, true},
      {"written and modified", [](TVLMLocalBLOBStream& s) { s.Write("bud", 3); }, true},
      {"underlying released", [](TVLMLocalBLOBStream& s) { (void)s.ReleaseUnderlying(); }, false},
      {"ended", [](TVLMLocalBLOBStream& s) { s.End(); }, false},
      {"owner linked", [&](TVLMLocalBLOBStream& s) { s.SetOwner(&owner); }, false},
      {"block size changed", [](TVLMLocalBLOBStream& s) { s.SetBlockSize(512); }, false},
      {"progress handler", [](TVLMLocalBLOBStream& s) {
         s.SetOnProgress([](TVLMStream*, double, bool&) {});
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLMLocalBLOBStream stream(std::make_unique<TNotingStream>(), nullptr, bomWrite, 1,
                               std::make_unique<TVLMTemporaryStream>());
    c.change(stream);
    EXPECT_EQ(stream.Renewable(), c.renewable);
    stream.SetOwner(nullptr);
  }
  // A held value has no inner stream to replace.
  const uint8_t bytes[] = {1, 2};
  EXPECT_FALSE(TVLMLocalBLOBStream(nullptr, 1, bytes, 2).Renewable());
}

TEST(LocalBLOBStreamList, AClosedStreamIsUsedAgainAsANewOne) {
  for (TVLMCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    BlobTable t(algorithm, algorithm == acaNone ? 0 : 5);
    TBlobCursor cursor(*t.Table);
    const size_t blocksBefore = BLOBValues().BlockCount();
    const std::string big(70000, 'q');  // past the first block
    auto* first =
        static_cast<TVLMLocalBLOBStream*>(cursor.InternalCreateBlobStream(false, kDoc, bomWrite));
    first->Write(big.data(), static_cast<int32_t>(big.size()));
    auto* raw = static_cast<TVLMTemporaryStream*>(first->Underlying());
    cursor.InternalCloseBLOB(kDoc);

    // The next new stream, on another field in another mode, is the closed one's objects,
    // as a new stream is: empty, at 0, unmodified, no owner, this field and mode.
    auto* second = static_cast<TVLMLocalBLOBStream*>(
        cursor.InternalCreateBlobStream(false, kNote, bomReadWrite));
    ASSERT_EQ(second->Underlying(), raw);
    EXPECT_EQ(second->FieldNo(), kNote);
    EXPECT_EQ(second->OpenMode(), bomReadWrite);
    EXPECT_EQ(second->Cursor(), &cursor);
    EXPECT_EQ(second->Owner(), nullptr);
    EXPECT_FALSE(second->Modified());
    EXPECT_FALSE(second->Inner().Modified());
    EXPECT_FALSE(raw->Modified());
    EXPECT_EQ(second->GetSize(), 0);
    EXPECT_EQ(raw->GetSize(), 0);
    EXPECT_EQ(raw->GetPosition(), 0);
    char byte = 0;
    EXPECT_EQ(second->Read(&byte, 1), 0);
    EXPECT_TRUE(second->Renewable());
    // Closed unwritten, it stores nothing: the field stays null.
    cursor.InternalCloseBLOB(kNote);
    EXPECT_TRUE(cursor.IsNull(kNote));

    // Written through the renewed objects, each field holds its own value.
    cursor.WriteBlob(kNote, "sprout");
    EXPECT_EQ(cursor.ReadBlob(kNote), "sprout");
    EXPECT_EQ(cursor.ReadBlob(kDoc), big);
    cursor.WriteBlob(kDoc, "");
    EXPECT_TRUE(cursor.IsNull(kDoc));
    EXPECT_EQ(cursor.ReadBlob(kNote), "sprout");
    t.Table->CancelRecord(&cursor, false);
    EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  }
}

// The kept stream keeps a small memory buffer for the next value, through the truncation a
// dataset's write stream starts with, and frees a large one; the bytes left in a kept buffer
// never show in the next value.
TEST(LocalBLOBStreamList, TheKeptStreamKeepsOnlyASmallBuffer) {
  constexpr int32_t kKept = TVLMTableData::kSpareBLOBStreamCapacity;
  struct Case {
    const char* Name;
    int32_t Size;
    bool BufferKept;
  };
  const Case cases[] = {
      {"a short value", 5, true},
      {"a value that fills the largest buffer kept", kKept, true},
      {"one byte more", kKept + 1, false},
      {"a value past the first block", 70000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BlobTable t;
    TBlobCursor cursor(*t.Table);
    const size_t blocksBefore = BLOBValues().BlockCount();
    const std::string value(static_cast<size_t>(c.Size), 'q');
    auto* first =
        static_cast<TVLMLocalBLOBStream*>(cursor.InternalCreateBlobStream(false, kDoc, bomWrite));
    first->Write(value.data(), c.Size);
    auto* raw = static_cast<TVLMTemporaryStream*>(first->Underlying());
    ASSERT_TRUE(raw->InMemory());
    const int32_t capacity = raw->MemoryCapacity();
    ASSERT_GE(capacity, c.Size);
    cursor.InternalCloseBLOB(kDoc);

    auto* second =
        static_cast<TVLMLocalBLOBStream*>(cursor.InternalCreateBlobStream(false, kNote, bomWrite));
    ASSERT_EQ(second->Underlying(), raw);
    second->SetSize(int64_t{0});
    EXPECT_EQ(raw->MemoryCapacity(), c.BufferKept ? capacity : 0);
    EXPECT_EQ(second->GetSize(), 0);
    char byte = 0;
    EXPECT_EQ(second->Read(&byte, 1), 0);
    second->Seek(int64_t{2}, soBeginning);
    second->Write("ab", 2);
    second->SetSize(int64_t{6});
    cursor.InternalCloseBLOB(kNote);
    EXPECT_EQ(cursor.ReadBlob(kNote), std::string("\0\0ab\0\0", 6));
    EXPECT_EQ(cursor.ReadBlob(kDoc), value);
    t.Table->CancelRecord(&cursor, false);
    EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  }
}

TEST(LocalBLOBStreamList, OnlyOneEmptyInMemoryStreamIsKept) {
  BlobTable t;
  TBlobCursor cursor(*t.Table);
  TMemoryFileSystem files;
  auto make = [&](int* destroyed, int32_t limit, TFileSystem& fs) {
    return std::make_unique<TVLMLocalBLOBStream>(
        std::make_unique<TNotingStream>(), &cursor, bomWrite, kDoc,
        std::make_unique<TNotingTemporaryStream>(destroyed, limit, fs));
  };
  // Moved to a file: freed at once.
  int onFile = 0;
  auto spilled = make(&onFile, 4, files);
  spilled->Underlying()->Write("seedling", 8);
  ASSERT_FALSE(static_cast<TVLMTemporaryStream*>(spilled->Underlying())->InMemory());
  t.Table->KeepSpareBLOBStream(std::move(spilled));
  EXPECT_EQ(onFile, 1);
  // Another limit than a new stream's: freed.
  int otherLimit = 0;
  t.Table->KeepSpareBLOBStream(make(&otherLimit, 4096, files));
  EXPECT_EQ(otherLimit, 1);
  // Not renewable: freed.
  int released = 0;
  auto owned = make(&released, VLMTemporaryStreamMemoryLimit, PosixFileSystem());
  owned->SetBlockSize(1024);
  t.Table->KeepSpareBLOBStream(std::move(owned));
  EXPECT_EQ(released, 1);
  // In memory: kept and emptied; a second one while it is kept is freed.
  int kept = 0, second = 0;
  auto keep = make(&kept, VLMTemporaryStreamMemoryLimit, PosixFileSystem());
  auto* raw = static_cast<TVLMTemporaryStream*>(keep->Underlying());
  raw->Write("leaf", 4);
  raw->SetModified(true);
  t.Table->KeepSpareBLOBStream(std::move(keep));
  t.Table->KeepSpareBLOBStream(make(&second, VLMTemporaryStreamMemoryLimit, PosixFileSystem()));
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(raw->GetSize(), 0);
  EXPECT_FALSE(raw->Modified());
  // A write stream takes it and gives it back when closed; a read of a stored value makes its
  // own stream and leaves it; the next new stream takes it.
  cursor.WriteBlob(kNote, "root");
  EXPECT_EQ(cursor.ReadBlob(kNote), "root");
  auto* reused = static_cast<TVLMLocalBLOBStream*>(
      cursor.InternalCreateBlobStream(false, kDoc, bomWrite));
  EXPECT_EQ(reused->Underlying(), raw);
  cursor.ClearBLOBStreams(false);
  EXPECT_EQ(kept, 1);  // ended with the list's streams
  t.Table->CancelRecord(&cursor, false);
}

}  // namespace
