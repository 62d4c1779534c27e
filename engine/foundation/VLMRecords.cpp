/*
 * Compares record IDs in each engine's order, wipes encryption settings, sets record-buffer null
 * bits and draws names for temporary objects.
 */
#include "engine/foundation/VLMRecords.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <random>

namespace {

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b, TVLMRecordIDOrder order) {
  switch (order) {
    case rioMemory:
      return Sign(static_cast<int32_t>(a.PageNo), static_cast<int32_t>(b.PageNo));
    case rioTemporary: {
      // PageItemNo is the major key here: {PageNo 5, item 1} gives 2^32 + 5, which orders after
      // {PageNo 9, item 0}, which gives 9.
      const uint64_t x = (uint64_t{a.PageItemNo} << 32) | a.PageNo;
      const uint64_t y = (uint64_t{b.PageItemNo} << 32) | b.PageNo;
      return Sign(x, y);
    }
    case rioDisk:
    default: {
      const int c = Sign(static_cast<int32_t>(a.PageNo), static_cast<int32_t>(b.PageNo));
      return c != 0 ? c : Sign(a.PageItemNo, b.PageItemNo);
    }
  }
}

void TVLMCryptoInfo::Clear() noexcept {
  // Volatile writes keep the compiler from dropping the zeroing stores.
  volatile uint8_t* key = Key.data();
  for (size_t i = 0; i < Key.size(); ++i) key[i] = 0;
  volatile uint8_t* iv = InitVector.data();
  for (size_t i = 0; i < InitVector.size(); ++i) iv[i] = 0;
  volatile char* password = Password.data();
  for (size_t i = 0; i < Password.size(); ++i) password[i] = 0;
  Password.clear();
  KeySize = 0;
  CryptoAlgorithm = craNone;
  CryptoMode = acmCTS;
  UseInitVector = false;
}

void SetNullFlag(bool value, int32_t n, void* buffer) {
  uint8_t& byte = static_cast<uint8_t*>(buffer)[n / 8];
  // Example: n = 10 sets or clears mask 0x04 in byte 1.
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

std::string GetTemporaryName(const std::string& prefix) {
  static std::mutex lock;
  // Seeded once for the process; the lock serialises draws because the generator's state is
  // shared.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int32_t> distribution(0, 2147483646);
  int32_t number;
  {
    std::lock_guard<std::mutex> guard(lock);
    number = distribution(generator);
  }
  // 16 bytes hold the 10 digits of the largest number drawn.
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return prefix + std::string(digits, result.ptr);
}
