// The hash registry: display names, groups, lookups, the default key hash and the self-tests.
#include <gtest/gtest.h>

#include "crypto/Buffers.h"
#include "crypto/Checksum.h"
#include "crypto/HashMD4.h"
#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD128.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/HashRipeMD256.h"
#include "crypto/HashRipeMD320.h"
#include "crypto/HashSHA.h"
#include "crypto/HashSHA1.h"

namespace {

// A hash class outside the library, for registering and unregistering.
class THash_Probe : public THash_MD5 {
 public:
  using THash_MD5::THash_MD5;
  // Class returns kProbeInfo, defined below. Overriding ClassType lets instances report the probe
  // class rather than MD5.
  static THashClass Class();
  THashClass ClassType() const override { return Class(); }
};

std::unique_ptr<THash> CreateProbe(std::shared_ptr<TProtection> p) { return std::make_unique<THash_Probe>(std::move(p)); }
// The info names the class "THash_Probe", gives MD5 as its parent and CreateProbe as its factory.
// The name is what the registry shortens to "Probe".
constexpr THashClassInfo kProbeInfo("THash_Probe", &THash_MD5::Class, &CreateProbe);
THashClass THash_Probe::Class() { return &kProbeInfo; }

}  // namespace

TEST(HashRegistry, EntriesInOrderWithNamesAndGroups) {
  struct Expected {
    const char* name;
    const char* group;
    THashClass cls;
  };
  // The order of this table is the registry's order. Entries are compared by index, so inserting a
  // class anywhere but at the end breaks this test.
  const Expected expected[] = {
      {"Message Digest 4", "Hash", THash_MD4::Class()},
      {"Message Digest 5", "Hash", THash_MD5::Class()},
      {"Secure Hash Algorithm", "Hash", THash_SHA::Class()},
      {"Secure Hash Algorithm 1", "Hash", THash_SHA1::Class()},
      {"Ripe Message Digest 128", "Hash", THash_RipeMD128::Class()},
      {"Ripe Message Digest 160", "Hash", THash_RipeMD160::Class()},
      {"Ripe Message Digest 256", "Hash", THash_RipeMD256::Class()},
      {"Ripe Message Digest 320", "Hash", THash_RipeMD320::Class()},
      {"XOR-16", "Checksum", THash_XOR16::Class()},
      {"XOR-32", "Checksum", THash_XOR32::Class()},
      {"CRC-16 CCITT", "Checksum", THash_CRC16_CCITT::Class()},
      {"CRC-16 Standard", "Checksum", Thash_CRC16_Standard::Class()},
      {"CRC-32", "Checksum", THash_CRC32::Class()},
  };
  std::vector<THashEntry> entries = HashList();
  // The Square-based hash, when present, stands between the RIPEMD family and the checksums.
  const auto square = std::find_if(entries.begin(), entries.end(), [](const THashEntry& e) { return e.Name == "Square"; });
  if (square != entries.end()) {
    EXPECT_EQ(square - entries.begin(), 8);
    EXPECT_EQ(square->Group, "Hash");
    entries.erase(square);
  }
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Name, expected[i].name);
    EXPECT_EQ(entries[i].Group, expected[i].group);
    EXPECT_EQ(entries[i].Class, expected[i].cls) << expected[i].name;
  }
  // HashNames must give one name per registered entry.
  EXPECT_EQ(HashNames().size(), HashList().size());
}

TEST(HashRegistry, LookupByClassNameOrDisplayName) {
  struct Case {
    const char* name;
    THashClass cls;
  };
  // Lookup accepts the short class name, the full class name, or the display name, ignoring case
  // ("ripemd256"). The "Thash_" spelling with a lowercase h is itself a registered class name.
  // Unknown and empty names give nullptr.
  const Case cases[] = {
      {"RipeMD256", THash_RipeMD256::Class()},
      {"THash_RipeMD256", THash_RipeMD256::Class()},
      {"Ripe Message Digest 256", THash_RipeMD256::Class()},
      {"ripemd256", THash_RipeMD256::Class()},
      {"MD5", THash_MD5::Class()},
      {"SHA", THash_SHA::Class()},
      {"SHA1", THash_SHA1::Class()},
      {"CRC-32", THash_CRC32::Class()},
      {"Thash_CRC16_Standard", Thash_CRC16_Standard::Class()},
      {"XYZ", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(GetHashClass(c.name), c.cls) << c.name;
}

TEST(HashRegistry, DisplayNames) {
  EXPECT_EQ(GetHashName(THash_MD5::Class()), "Message Digest 5");
  EXPECT_EQ(GetHashName(THash_CRC16_CCITT::Class()), "CRC-16 CCITT");
  // An unregistered class falls back to its short class name. TChecksum has no underscore, so its
  // name stays whole.
  EXPECT_EQ(GetHashName(THash_Probe::Class()), "Probe");  // not registered: short class name
  EXPECT_EQ(GetHashName(TChecksum::Class()), "TChecksum");
}

// The registry is process-wide, so this test must end with the probe unregistered and the original
// count restored, or later tests see the extra entry.
TEST(HashRegistry, RegisterReplacesAndUnregisterRemoves) {
  const size_t count = HashList().size();
  EXPECT_FALSE(RegisterHash(nullptr, "x", "Hash"));
  // A blank display name is replaced by the short class name "Probe".
  EXPECT_TRUE(RegisterHash(THash_Probe::Class(), "  ", "Test"));
  ASSERT_EQ(HashList().size(), count + 1);
  EXPECT_EQ(HashList().back().Name, "Probe");
  // Registering a class again replaces its entry in place rather than adding one, and the
  // surrounding spaces of the new name are trimmed.
  EXPECT_TRUE(RegisterHash(THash_Probe::Class(), "  Probe Hash ", "Test"));
  ASSERT_EQ(HashList().size(), count + 1);
  EXPECT_EQ(HashList().back().Name, "Probe Hash");
  EXPECT_EQ(GetHashClass("Probe Hash"), THash_Probe::Class());
  EXPECT_EQ(GetHashClass("THash_Probe"), THash_Probe::Class());
  EXPECT_TRUE(UnregisterHash(THash_Probe::Class()));
  // A second unregister finds nothing and reports false.
  EXPECT_FALSE(UnregisterHash(THash_Probe::Class()));
  EXPECT_EQ(HashList().size(), count);
  EXPECT_EQ(GetHashClass("Probe Hash"), nullptr);
}

TEST(HashRegistry, DefaultKeyHashIsRipeMD256) {
  EXPECT_EQ(DefaultHashClass(), THash_RipeMD256::Class());
  // The default is shared state. Passing nullptr restores RIPEMD-256, which leaves the next test
  // unaffected.
  SetDefaultHashClass(THash_MD5::Class());
  EXPECT_EQ(DefaultHashClass(), THash_MD5::Class());
  SetDefaultHashClass(nullptr);
  EXPECT_EQ(DefaultHashClass(), THash_RipeMD256::Class());
}

TEST(HashRegistry, EveryRegisteredClassPassesItsSelfTest) {
  // If the shared test input fails its check, the test stops before running any class self-test.
  ASSERT_TRUE(InitTestIsOk());
  for (const THashEntry& e : HashList()) {
    EXPECT_TRUE(e.Class->SelfTest()) << e.Name;
    EXPECT_GT(e.Class->DigestKeySize(), 0) << e.Name;
  }
}

namespace {

// MD5 with a wrong stored vector.
class THash_WrongVector : public THash_MD5 {
 public:
  using THash_MD5::THash_MD5;
  static THashClass Class();
  THashClass ClassType() const override { return Class(); }
  // Returning the shared self-test input instead of MD5's stored digest makes SelfTest compare
  // against the wrong bytes.
  const void* TestVector() const override { return GetTestVector(); }
};

std::unique_ptr<THash> CreateWrong(std::shared_ptr<TProtection> p) { return std::make_unique<THash_WrongVector>(std::move(p)); }
constexpr THashClassInfo kWrongInfo("THash_WrongVector", &THash_MD5::Class, &CreateWrong);
THashClass THash_WrongVector::Class() { return &kWrongInfo; }

}  // namespace

TEST(HashRegistry, SelfTestFailsOnAWrongVector) {
  // The probe inherits MD5's stored vector unchanged, so it passes where the wrong-vector class
  // fails.
  EXPECT_TRUE(THash_Probe::Class()->SelfTest());
  EXPECT_FALSE(THash_WrongVector::Class()->SelfTest());
}

TEST(HashRegistry, DigestSizes) {
  const std::pair<THashClass, int> sizes[] = {
      {THash_MD4::Class(), 16},       {THash_MD5::Class(), 16},       {THash_SHA::Class(), 20},
      {THash_SHA1::Class(), 20},      {THash_RipeMD128::Class(), 16}, {THash_RipeMD160::Class(), 20},
      {THash_RipeMD256::Class(), 32}, {THash_RipeMD320::Class(), 40}, {THash::Class(), 0}};
  // The base THash class reports 0, so a digest size of 0 marks a class without its own digest.
  for (const auto& [cls, size] : sizes) EXPECT_EQ(cls->DigestKeySize(), size) << cls->ClassName();
}

TEST(HashRegistry, ShaAndSha1DifferOnlyByTheRotation) {
  // SHA and SHA1 must give different digests of "abc", even though SHA1 inherits from SHA, which
  // in turn inherits from RIPEMD-160.
  EXPECT_NE(THash_SHA::Class()->CalcString("abc", nullptr, fmtHEXL),
            THash_SHA1::Class()->CalcString("abc", nullptr, fmtHEXL));
  EXPECT_TRUE(THash_SHA1::Class()->InheritsFrom(THash_SHA::Class()));
  EXPECT_TRUE(THash_SHA::Class()->InheritsFrom(THash_RipeMD160::Class()));
}
