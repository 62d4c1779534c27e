/*
 * Checks the stream form of TVLMCryptoInfo. The full form is a little-endian int32 password
 * length, the password bytes, 56 key bytes read with the 16-bit key size as one 58-byte block, a
 * 32-byte init vector, and one byte each for algorithm, mode and the init vector flag. The
 * settings-only form is just the last four parts, 35 bytes. Each part that fails to load raises
 * its own code from 11158 to 11164, and the target's settings stay as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMStreams.h"

using containers_test::ExpectVLMError;
using namespace streams_test;

namespace {

// Every field differs from its default, so a round trip that dropped or swapped any field would
// show.
TVLMCryptoInfo SampleInfo() {
  TVLMCryptoInfo info;
  for (size_t i = 0; i < info.Key.size(); ++i) info.Key[i] = static_cast<uint8_t>(0xA0 + i);
  info.KeySize = 32;
  for (size_t i = 0; i < info.InitVector.size(); ++i) info.InitVector[i] = static_cast<uint8_t>(i);
  info.Password = "s\xE9same";
  info.CryptoAlgorithm = craTwofish_256;
  info.CryptoMode = acmOFB;
  info.UseInitVector = true;
  return info;
}

// Compares every field the full form carries, since the round trips must bring back each one.
bool SameInfo(const TVLMCryptoInfo& a, const TVLMCryptoInfo& b) {
  return a.Key == b.Key && a.KeySize == b.KeySize && a.InitVector == b.InitVector &&
         a.Password == b.Password && a.CryptoAlgorithm == b.CryptoAlgorithm &&
         a.CryptoMode == b.CryptoMode && a.UseInitVector == b.UseInitVector;
}

// Error code 0 is passed because these saves are expected to succeed.
std::vector<uint8_t> Saved(const TVLMCryptoInfo& info, bool settingsOnly) {
  TVLMMemoryStream s;
  SaveCryptoParamsToStream(info, s, 0, settingsOnly);
  return Contents(s);
}

void LoadFrom(const std::vector<uint8_t>& bytes, TVLMCryptoInfo& info, bool settingsOnly) {
  TVLMMemoryStream s;
  Fill(s, bytes);
  // The loader reads from the current position, so the stream is put back at its first byte after
  // filling.
  s.SetPosition(0);
  LoadCryptoParamsFromStream(info, s, 0, settingsOnly);
}

}  // namespace

TEST(CryptoParamsStream, FullFormLayoutAndRoundTrip) {
  const TVLMCryptoInfo info = SampleInfo();
  const std::vector<uint8_t> bytes = Saved(info, false);
  // 103 bytes: 4 for the length, 6 for the password, 58 for the key and key size, 32 for the init
  // vector and 3 single bytes.
  ASSERT_EQ(bytes.size(), 4u + 6 + 58 + 32 + 3);
  // The length word counts the password's bytes: 6, little-endian.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            std::vector<uint8_t>({6, 0, 0, 0}));
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 10), "s\xE9same");
  EXPECT_EQ(bytes[10], 0xA0);
  EXPECT_EQ(bytes[10 + 55], 0xA0 + 55);
  EXPECT_EQ(bytes[66], 32);  // key size, little-endian
  EXPECT_EQ(bytes[67], 0);
  EXPECT_EQ(bytes[68], 0);  // the vector
  EXPECT_EQ(bytes[99], 31);
  EXPECT_EQ(bytes[100], craTwofish_256);
  EXPECT_EQ(bytes[101], acmOFB);
  // True is written as 0xFF; the settings-only test shows that any non-zero byte loads as true.
  EXPECT_EQ(bytes[102], 0xFF);

  TVLMCryptoInfo loaded;
  LoadFrom(bytes, loaded, false);
  EXPECT_TRUE(SameInfo(loaded, info));

  TVLMCryptoInfo noPassword = SampleInfo();
  noPassword.Password.clear();
  noPassword.UseInitVector = false;
  // An empty password leaves just the length word, 97 bytes in all, and a false flag is written as
  // 0x00.
  const std::vector<uint8_t> short_ = Saved(noPassword, false);
  EXPECT_EQ(short_.size(), 4u + 58 + 32 + 3);
  EXPECT_EQ(short_.back(), 0x00);
  LoadFrom(short_, loaded, false);
  EXPECT_TRUE(SameInfo(loaded, noPassword));
}

TEST(CryptoParamsStream, SettingsOnlyFormLeavesPasswordAndKeyAlone) {
  // The form opens with the init vector, whose first byte is 0, and the algorithm comes right
  // after its 32 bytes.
  const std::vector<uint8_t> bytes = Saved(SampleInfo(), true);
  ASSERT_EQ(bytes.size(), 32u + 3);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[32], craTwofish_256);

  TVLMCryptoInfo target;
  target.Password = "keep";
  target.Key[0] = 0x11;
  target.KeySize = 7;
  std::vector<uint8_t> anyFlag = bytes;
  anyFlag.back() = 0x01;  // any non-zero byte is true
  // Loading the settings-only form leaves the password, key and key size as the target had them.
  LoadFrom(anyFlag, target, true);
  EXPECT_EQ(target.Password, "keep");
  EXPECT_EQ(target.Key[0], 0x11);
  EXPECT_EQ(target.KeySize, 7);
  EXPECT_EQ(target.InitVector, SampleInfo().InitVector);
  EXPECT_EQ(target.CryptoAlgorithm, craTwofish_256);
  EXPECT_EQ(target.CryptoMode, acmOFB);
  EXPECT_TRUE(target.UseInitVector);
}

// Each damaged form raises its code, and the settings stay as they were.
TEST(CryptoParamsStream, DamagedFormsRaiseTheirCodesAndChangeNothing) {
  const std::vector<uint8_t> good = Saved(SampleInfo(), false);  // 103 bytes
  // cut keeps the first n bytes; with overwrites bytes of the good form at a given offset.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto with = [&](size_t at, std::vector<uint8_t> patch) {
    std::vector<uint8_t> bytes = good;
    std::copy(patch.begin(), patch.end(), bytes.begin() + at);
    return bytes;
  };
  struct Case {
    std::vector<uint8_t> Bytes;
    int32_t Code;
    std::string Text;
  };
  // Traced: cut(8) holds a length of 6 but only 4 password bytes; cut(60) reads the 58-byte key
  // block from offset 10 and gets 50; a key size of 57 is refused since the key holds 56 bytes;
  // cut(90) gives the init vector at 68 only 22 bytes.
  const Case cases[] = {
      {cut(3), 11158,
       "Cannot read from stream. Position = 0, Stream size = 3, Block size = 4, Bytes Read = 3"},
      {cut(8), 11159, "Cannot read from stream. ReadSize = 6"},
      {with(0, {0xFF, 0xFF, 0xFF, 0xFF}), 11159, "Cannot read from stream. ReadSize = -1"},
      {with(0, {0xFF, 0xFF, 0xFF, 0x7F}), 11159, "Cannot read from stream. ReadSize = 2147483647"},
      {cut(60), 11160,
       "Cannot read from stream. Position = 10, Stream size = 60, Block size = 58, Bytes Read = "
       "50"},
      {with(66, {57, 0}), 11160,
       "Error setting Key, invalid KeySize = 57. KeySize should be >= 0 and < 57"},
      {cut(90), 11161,
       "Cannot read from stream. Position = 68, Stream size = 90, Block size = 32, Bytes Read = "
       "22"},
      {cut(100), 11162,
       "Cannot read from stream. Position = 100, Stream size = 100, Block size = 1, Bytes Read = "
       "0"},
      {with(100, {13}), 11162, "Error - unknown crypto algorithm = 13"},
      {cut(101), 11163,
       "Cannot read from stream. Position = 101, Stream size = 101, Block size = 1, Bytes Read = "
       "0"},
      {with(101, {4}), 11163, "Error - unknown crypto mode = 4"},
      {cut(102), 11164,
       "Cannot read from stream. Position = 102, Stream size = 102, Block size = 1, Bytes Read = "
       "0"},
  };
  // The target must stay untouched even when the fault lies after the password and key, for
  // example a bad mode byte at 101.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLMCryptoInfo target;
    target.Password = "before";
    target.KeySize = 3;
    ExpectVLMError([&] { LoadFrom(c.Bytes, target, false); }, c.Code, c.Text);
    EXPECT_EQ(target.Password, "before");
    EXPECT_EQ(target.KeySize, 3);
    EXPECT_EQ(target.CryptoAlgorithm, craNone);
  }

  // The length word and the 6-byte password fill 10 of the 50 bytes, so the 58-byte key block gets
  // only 40.
  LimitedStream full(50);
  ExpectVLMError(
      [&] { SaveCryptoParamsToStream(SampleInfo(), full, 0, false); }, 11153,
      "Cannot write to stream. Position = 10, Stream size = 50, Block size = 58, Bytes Write = 40");
}
