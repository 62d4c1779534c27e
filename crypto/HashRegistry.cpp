// The hash registry: display names and groups of the hash and checksum classes.
#include <algorithm>

#include "crypto/Checksum.h"
#include "crypto/Hash.h"
#include "crypto/HashMD4.h"
#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD128.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/HashRipeMD256.h"
#include "crypto/HashRipeMD320.h"
#include "crypto/HashSHA.h"
#include "crypto/HashSHA1.h"
#include "crypto/HashSquare.h"
#include "crypto/TextBlocks.h"
#include "platform/Collation.h"

namespace {

// Holds the registered classes in list order, plus the default class. A nullptr Default makes
// DefaultHashClass fall back to THash_RipeMD256.
struct HashRegistry {
  std::vector<THashEntry> Entries;
  THashClass Default = nullptr;

  HashRegistry() {
    Entries = {
        {"Message Digest 4", "Hash", THash_MD4::Class()},
        {"Message Digest 5", "Hash", THash_MD5::Class()},
        {"Secure Hash Algorithm", "Hash", THash_SHA::Class()},
        {"Secure Hash Algorithm 1", "Hash", THash_SHA1::Class()},
        {"Ripe Message Digest 128", "Hash", THash_RipeMD128::Class()},
        {"Ripe Message Digest 160", "Hash", THash_RipeMD160::Class()},
        {"Ripe Message Digest 256", "Hash", THash_RipeMD256::Class()},
        {"Ripe Message Digest 320", "Hash", THash_RipeMD320::Class()},
        {"Square", "Hash", THash_Square::Class()},
        {"XOR-16", "Checksum", THash_XOR16::Class()},
        {"XOR-32", "Checksum", THash_XOR32::Class()},
        {"CRC-16 CCITT", "Checksum", THash_CRC16_CCITT::Class()},
        {"CRC-16 Standard", "Checksum", Thash_CRC16_Standard::Class()},
        {"CRC-32", "Checksum", THash_CRC32::Class()},
    };
  }
};

// As a function-local static, the registry is built on first use, including when first used from
// another static initializer.
HashRegistry& Registry() {
  static HashRegistry registry;
  return registry;
}

}  // namespace

// A null class is refused. If the name is empty after TrimControls, the plain class name is used
// instead. A class that is already listed has its entry replaced in place and keeps its position;
// otherwise the entry is appended.
bool RegisterHash(THashClass hashClass, const std::string& name, const std::string& group) {
  if (hashClass == nullptr) return false;
  std::string displayName = TrimControls(name);
  if (displayName.empty()) displayName = GetPlainClassName(hashClass->ClassName());
  std::vector<THashEntry>& entries = Registry().Entries;
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const THashEntry& e) { return e.Class == hashClass; });
  if (it != entries.end())
    *it = {displayName, group, hashClass};
  else
    entries.push_back({displayName, group, hashClass});
  return true;
}

// Removes every entry for the class and reports whether any existed.
bool UnregisterHash(THashClass hashClass) {
  std::vector<THashEntry>& entries = Registry().Entries;
  const auto removed = std::erase_if(entries, [&](const THashEntry& e) { return e.Class == hashClass; });
  return removed > 0;
}

const std::vector<THashEntry>& HashList() { return Registry().Entries; }

// Copies the name and class pairs in registry order.
std::vector<std::pair<std::string, THashClass>> HashNames() {
  std::vector<std::pair<std::string, THashClass>> result;
  for (const THashEntry& e : HashList()) result.emplace_back(e.Name, e.Class);
  return result;
}

// A short class name match wins over a display name match, because the first pass walks the whole
// list comparing class names with SameText before the second pass tries display names. Returns
// nullptr when neither pass matches.
THashClass GetHashClass(const std::string& name) {
  const std::string shortName = GetShortClassName(name);
  for (const THashEntry& e : HashList())
    if (SameText(GetShortClassName(e.Class->ClassName()), shortName)) return e.Class;
  for (const THashEntry& e : HashList())
    if (SameText(e.Name, name)) return e.Class;
  return nullptr;
}

// An unregistered class still gets a name, its short class name; null gets an empty string.
std::string GetHashName(THashClass hashClass) {
  if (hashClass == nullptr) return {};
  for (const THashEntry& e : HashList())
    if (e.Class == hashClass) return e.Name;
  return GetShortClassName(hashClass->ClassName());
}

THashClass DefaultHashClass() {
  HashRegistry& r = Registry();
  return r.Default != nullptr ? r.Default : THash_RipeMD256::Class();
}

// Passing nullptr restores the THash_RipeMD256 fallback.
void SetDefaultHashClass(THashClass hashClass) { Registry().Default = hashClass; }
