// The local BLOB stream (delegation, the read-only mode, sizes) and a cursor's list of them
// (conflicting write streams, the owner paths).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

}  // namespace
