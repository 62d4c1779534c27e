// The coder base: chains and their circular check, the coding of buffers, streams, files and
// strings, and hashes standing in a chain.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/CRC.h"
#include "crypto/HMAC.h"
#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/Progress.h"
#include "crypto/Protection.h"
#include "platform/Classes.h"
#include "platform/FileIO.h"
#include "tests/support/ScratchFolder.h"

namespace {

// XORs every byte with its key for paEncode/paDecode and records the calls it sees.
class XorCoder : public TProtection {
 public:
  // The optional next coder is handed to the base class, which makes it the next link in the
  // chain.
  explicit XorCoder(uint8_t key, std::shared_ptr<TProtection> next = nullptr)
      : TProtection(std::move(next)), FKey(key) {}
  // Each hook logs the action's numeric value (the tests show paEncode as 0 and paCalc as 3), then
  // calls the base so the chain carries on.
  void CodeInit(TPAction action) override {
    Log += "init" + std::to_string(action) + ";";
    TProtection::CodeInit(action);
  }
  void CodeDone(TPAction action) override {
    Log += "done" + std::to_string(action) + ";";
    TProtection::CodeDone(action);
  }
  void CodeBuf(void* buffer, int32_t size, TPAction action) override {
    Log += "buf" + std::to_string(size) + ";";
    // Only encode, decode and scramble change the bytes; paCalc passes them through untouched. The
    // base call comes after the XOR, so the next coder sees the already coded buffer.
    if (action == paEncode || action == paDecode || action == paScramble) {
      auto* p = static_cast<uint8_t*>(buffer);
      for (int32_t i = 0; i < size; ++i) p[i] ^= FKey;
    }
    TProtection::CodeBuf(buffer, size, action);
  }
  std::string Log;

 private:
  uint8_t FKey;
};

// Exception messages are read through this helper so that the exact text can be compared.
std::string Message(const Exception& e) { return e.Message(); }

// Files in a scratch folder of the test's own.
class CodeFile : public test_support::ScratchFolderTest {
 protected:
  static void Write(const std::string& path, const std::string& content) {
    test_support::WriteWholeFile(path, content);
  }
  static std::string Read(const std::string& path) {
    return test_support::ReadWholeFile<std::string>(path);
  }
};

}  // namespace

TEST(Protection, CircularChainsAreRefusedAndLeaveTheChainUnchanged) {
  auto a = std::make_shared<XorCoder>(1);
  auto b = std::make_shared<XorCoder>(2, a);
  auto c = std::make_shared<XorCoder>(3, b);
  // A link to itself must raise EProtection with exactly this message.
  try {
    a->SetProtection(a);
    FAIL() << "self link accepted";
  } catch (const EProtection& e) {
    EXPECT_EQ(Message(e), "Circular Protection detected, Protection Object is invalid.");
  }
  // Linking a to c would close the loop c → b → a → c, so it is refused. The next check shows a
  // stays unlinked after the failure.
  EXPECT_THROW(a->SetProtection(c), EProtection);  // c -> b -> a
  EXPECT_EQ(a->Protection(), nullptr);
  EXPECT_EQ(c->Protection(), b);
  // Setting an existing link again is not mistaken for a cycle.
  EXPECT_NO_THROW(c->SetProtection(b));  // the same link again
  auto d = std::make_shared<XorCoder>(4);
  EXPECT_NO_THROW(a->SetProtection(d));
  EXPECT_EQ(a->Protection(), d);
}

TEST(Protection, ChainKeepsItsNextCoderAlive) {
  auto head = std::make_shared<XorCoder>(0x0F);
  {
    auto next = std::make_shared<XorCoder>(0xF0);
    // The chain holds its own shared reference to the next coder, so it outlives the scope in
    // which it was created.
    head->SetProtection(next);
  }  // the caller's reference is gone; the chain holds the coder
  uint8_t data[2] = {0x00, 0xFF};
  // Both keys apply in turn: 0x00 ^ 0x0F ^ 0xF0 = 0xFF, and 0xFF gives back 0x00.
  head->CodeBuffer(data, 2, paEncode);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x00);
  head->SetProtection(nullptr);
  EXPECT_EQ(head->Protection(), nullptr);
}

TEST(Protection, CodeBufferRunsInitBufDoneThroughTheChain) {
  auto tail = std::make_shared<XorCoder>(2);
  XorCoder head(1, tail);
  char data[3] = {0, 0, 0};
  // CodeBuffer returns the byte count, runs init, buf and done on the head, and the base calls
  // repeat each step on the tail.
  EXPECT_EQ(head.CodeBuffer(data, 3, paEncode), 3);
  EXPECT_EQ(head.Log, "init0;buf3;done0;");
  EXPECT_EQ(tail->Log, "init0;buf3;done0;");
  // Both XORs reach the byte: 0 ^ 1 ^ 2 = 3.
  EXPECT_EQ(data[0], 3);
  // A fresh coder allows every action.
  EXPECT_EQ(head.Actions(), TPActions::All());
}

TEST(Protection, CodeStreamCodesInPlaceAndReportsProgress) {
  XorCoder coder(0x55);
  TMemoryStream m;
  const std::string text(10000, 'a');
  m.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::pair<int64_t, int64_t>> progress;
  // Progress() is a single shared callback. It captures locals of this test, so it must be cleared
  // (as two lines below) before they go out of scope.
  Progress() = [&](const void* sender, int64_t current, int64_t maximal) {
    EXPECT_EQ(sender, &coder);
    progress.emplace_back(current, maximal);
  };
  // With no destination the stream is coded in place, and a size of -1 codes all of it, as the
  // 10000 checked bytes show.
  coder.CodeStream(&m, nullptr, -1, paEncode);
  Progress() = nullptr;
  ASSERT_EQ(m.GetSize(), 10000);
  const auto* p = static_cast<const char*>(m.Memory());
  EXPECT_EQ(std::string(p, 10000), std::string(10000, static_cast<char>('a' ^ 0x55)));
  // Progress is reported at the start, after each 4096-byte chunk, and at the end, followed by a
  // (0, 0) report. The chunks are 4096 + 4096 + 1808 = 10000 bytes.
  const std::vector<std::pair<int64_t, int64_t>> expected = {
      {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(coder.Log, "init0;buf4096;buf4096;buf1808;done0;");
}

TEST(Protection, CodeStreamCalcOnlyReads) {
  XorCoder coder(0x55);
  TMemoryStream source;
  source.WriteBuffer("abcdef", 6);
  TMemoryStream dest;
  // paCalc reads the source, writes nothing to the destination, and leaves the source as it was.
  coder.CodeStream(&source, &dest, -1, paCalc);
  EXPECT_EQ(dest.GetSize(), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(source.Memory()), 6), "abcdef");
  // A null source returns before any init, which is why the log holds only the first call.
  coder.CodeStream(nullptr, &dest, -1, paEncode);  // no source: nothing happens
  EXPECT_EQ(coder.Log, "init3;buf6;done3;");
}

TEST(Protection, CodeStringEncodesIntoAFormatAndDecodesFromIt) {
  XorCoder coder(0x01);
  // Encoding formats the coded bytes as hex: 'a' ^ 1 = 0x60, 'b' ^ 1 = 0x63, 'c' ^ 1 = 0x62.
  // Decoding parses the hex first, so invalid digits raise EStringFormat.
  EXPECT_EQ(coder.CodeString("abc", paEncode, fmtHEX), "606362");
  EXPECT_EQ(coder.CodeString("606362", paDecode, fmtHEX), "abc");
  EXPECT_EQ(coder.CodeString("", paEncode, fmtHEX), "");
  EXPECT_THROW(coder.CodeString("zz", paDecode, fmtHEX), EStringFormat);
}

TEST(Protection, IdentityIsTheComplementedCrc16OfTheClassName) {
  // Identity is the complement of CRC-16 seeded with IdentityBase over the class name's bytes; 9
  // is the length of "THash_MD5".
  EXPECT_EQ(TProtection::Identity("THash_MD5"), static_cast<uint16_t>(~CRC16(IdentityBase, "THash_MD5", 9)));
  THash_MD5 md5;
  EXPECT_EQ(md5.Identity(), TProtection::Identity("THash_MD5"));
  EXPECT_NE(md5.Identity(), TProtection::Identity("THash_MD4"));
}

TEST_F(CodeFile, WritesASeparateDestination) {
  Write(Path("in.bin"), "hello");
  XorCoder coder(0x20);
  // XOR with 0x20 flips the case of ASCII letters: 'h' (0x68) becomes 'H' (0x48).
  coder.CodeFile(Path("in.bin"), Path("out.bin"), paEncode);
  EXPECT_EQ(Read(Path("in.bin")), "hello");
  EXPECT_EQ(Read(Path("out.bin")), "HELLO");
  // A longer old destination is replaced, not overlaid.
  Write(Path("out2.bin"), "a much longer old content");
  // The destination is truncated to the coded length, so no tail of the older, longer content is
  // left behind.
  coder.CodeFile(Path("in.bin"), Path("out2.bin"), paEncode);
  EXPECT_EQ(Read(Path("out2.bin")), "HELLO");
}

// Names that differ but reach one file code it in place; they must never truncate the source.
TEST_F(CodeFile, CodesInPlaceWhenBothNamesReachOneFile) {
  Write(Path("data.bin"), "hello");
  // A symlink, a path through ".", and a blank destination each reach the source file, and each
  // must code it in place.
  std::filesystem::create_symlink(Path("data.bin"), Path("link.bin"));
  XorCoder coder(0x20);
  coder.CodeFile(Path("data.bin"), Path("link.bin"), paEncode);
  EXPECT_EQ(Read(Path("data.bin")), "HELLO");
  coder.CodeFile(Path("data.bin"), (FDir.Path() / "." / "data.bin").string(), paDecode);
  EXPECT_EQ(Read(Path("data.bin")), "hello");
  coder.CodeFile(Path("data.bin"), "   ", paEncode);  // blank destination: in place
  EXPECT_EQ(Read(Path("data.bin")), "HELLO");
}

TEST_F(CodeFile, CaseDifferentNamesAreDifferentFiles) {
  Write(Path("Data.bin"), "hello");
  Write(Path("data.bin"), "other");
  XorCoder coder(0x20);
  // The test requires a case-sensitive file system. There, "Data.bin" and "data.bin" are separate
  // files, so the source must stay unchanged.
  coder.CodeFile(Path("Data.bin"), Path("data.bin"), paEncode);
  EXPECT_EQ(Read(Path("Data.bin")), "hello");
  EXPECT_EQ(Read(Path("data.bin")), "HELLO");
}

TEST_F(CodeFile, CalcReadsOnlyAndMissingSourceRaises) {
  Write(Path("data.bin"), "abc");
  auto md5 = THash_MD5::Class()->Create();
  // With paCalc, CodeFile only feeds the hash; the destination is never created. The expected
  // digest is MD5 of "abc".
  md5->CodeFile(Path("data.bin"), Path("never.bin"), paCalc);
  EXPECT_EQ(md5->DigestStr(fmtHEXL), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(std::filesystem::exists(Path("never.bin")));
  EXPECT_EQ(THash_MD5::Class()->CalcFile(Path("data.bin"), nullptr, fmtHEXL), "900150983cd24fb0d6963f7d28e17f72");
  XorCoder coder(1);
  // A missing source raises EFOpenError, both for a coder and for CalcFile.
  EXPECT_THROW(coder.CodeFile(Path("missing.bin"), Path("out.bin"), paEncode), EFOpenError);
  EXPECT_THROW(THash_MD5::Class()->CalcFile(Path("missing.bin")), EFOpenError);
}

TEST(HashAsCoder, CalcThroughCodeBufferGivesTheDigest) {
  THash_RipeMD160 hash;
  char data[] = "abc";
  // paCalc feeds the hash without changing the buffer. The digest is RIPEMD-160 of "abc".
  hash.CodeBuffer(data, 3, paCalc);
  EXPECT_EQ(hash.DigestStr(fmtHEXL), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  EXPECT_EQ(std::string(data), "abc");
}

TEST(HashAsCoder, KeyStreamEncodingIsUndoneByDecoding) {
  std::string data(100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string coded = data;
  THash_MD5 encoder;
  encoder.CodeBuffer(coded.data(), static_cast<int32_t>(coded.size()), paEncode);
  EXPECT_NE(coded, data);
  THash_MD5 decoder;
  // A fresh instance decoding the coded bytes restores the original, so both sides must start from
  // the same state.
  decoder.CodeBuffer(coded.data(), static_cast<int32_t>(coded.size()), paDecode);
  EXPECT_EQ(coded, data);
}

TEST(HashAsCoder, ScrambleReplacesEachChunkByADigest) {
  std::string data(40, 'x');
  THash_MD5 hash;
  hash.CodeBuffer(data.data(), 40, paScramble);
  // The first 16 bytes, MD5's digest size, change, and the next 16 differ from them even though
  // the input chunks were equal.
  EXPECT_NE(data.substr(0, 16), std::string(16, 'x'));
  EXPECT_NE(data.substr(16, 16), data.substr(0, 16));
  // An action outside the action set leaves the bytes alone.
  THash_MD5 limited;
  // With only paCalc allowed, a scramble request leaves the bytes untouched.
  limited.SetActions({paCalc});
  std::string untouched(40, 'x');
  limited.CodeBuffer(untouched.data(), 40, paScramble);
  EXPECT_EQ(untouched, std::string(40, 'x'));
}

TEST(HashAsCoder, AProtectionScramblesTheFinishedDigest) {
  auto scrambler = std::make_shared<XorCoder>(0xFF);
  const std::string plain = THash_MD5::Class()->CalcString("abc", nullptr, fmtCOPY);
  const std::string scrambled = THash_MD5::Class()->CalcString("abc", scrambler, fmtCOPY);
  ASSERT_EQ(scrambled.size(), 16u);
  // The protection is applied to the finished 16-byte digest: each byte comes out XORed with 0xFF,
  // and the log shows a single 16-byte buffer with action 2.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<uint8_t>(scrambled[i]), static_cast<uint8_t>(plain[i] ^ 0xFF));
  EXPECT_EQ(scrambler->Log, "init2;buf16;done2;");
}

TEST(KeyedHash, EmptyKeysLeaveTheHashUnkeyed) {
  const std::string plain = THash_MD5::Class()->CalcString("abc", nullptr, fmtHEXL);
  // An empty key, for either MAC kind, gives the plain digest.
  EXPECT_EQ(THash_MD5::Class()->CalcString("abc", std::make_shared<TMAC_RFC2104>(""), fmtHEXL), plain);
  EXPECT_EQ(THash_MD5::Class()->CalcString("abc", std::make_shared<TMAC>(""), fmtHEXL), plain);
}

TEST(KeyedHash, SimpleMacDependsOnItsKey) {
  const std::string plain = THash_MD5::Class()->CalcString("abc", nullptr, fmtHEXL);
  const std::string a = THash_MD5::Class()->CalcString("abc", std::make_shared<TMAC>("key A"), fmtHEXL);
  const std::string b = THash_MD5::Class()->CalcString("abc", std::make_shared<TMAC>("key B"), fmtHEXL);
  EXPECT_NE(a, plain);
  EXPECT_NE(a, b);
  // The same key gives the same digest again, so the keyed result depends only on key and data.
  EXPECT_EQ(a, THash_MD5::Class()->CalcString("abc", std::make_shared<TMAC>("key A"), fmtHEXL));
}

// 64 bytes is one block: the key is used as it is; 65 bytes: its digest is used.
TEST(KeyedHash, HmacKeysLongerThanABlockAreHashed) {
  const std::string key65(65, 'k');
  const std::string digestKey = THash_MD5::Class()->CalcString(key65, nullptr, fmtCOPY);
  // A 65-byte key is longer than MD5's 64-byte block, so it is replaced by its digest: keying with
  // that digest directly gives the same MAC.
  EXPECT_EQ(THash_MD5::Class()->CalcString("data", std::make_shared<TMAC_RFC2104>(key65), fmtHEXL),
            THash_MD5::Class()->CalcString("data", std::make_shared<TMAC_RFC2104>(digestKey), fmtHEXL));
  const std::string key64(64, 'k');
  // A 64-byte key fits one block and is used as it is, so it must not equal the MAC keyed with its
  // digest.
  EXPECT_NE(THash_MD5::Class()->CalcString("data", std::make_shared<TMAC_RFC2104>(key64), fmtHEXL),
            THash_MD5::Class()->CalcString("data", std::make_shared<TMAC_RFC2104>(
                                                       THash_MD5::Class()->CalcString(key64, nullptr, fmtCOPY)),
                                           fmtHEXL));
}
