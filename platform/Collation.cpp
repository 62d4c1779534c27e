#include "platform/Collation.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/CollationTable.h"
#include "platform/SysUtils.h"

namespace {

constexpr uint8_t kMiddleDot = 0xB7;
constexpr uint32_t kKnownFlags = NORM_IGNORECASE | SORT_STRINGSORT;
constexpr CollationEntry kNoElements = {0, {}};

inline bool IsLetterL(uint8_t b) { return b == 'L' || b == 'l'; }

// The non-zero weights of one level of an 8-bit text, in order; 0 once the text is exhausted.
class WeightCursor {
 public:
  WeightCursor(const uint8_t* text, size_t length, uint8_t CollationElement::*level)
      : FText(text), FLength(length), FLevel(level) {}

  uint8_t Next() {
    for (;;) {
      while (FElement < FEntry->Count) {
        const uint8_t w = FEntry->Elements[FElement++].*FLevel;
        if (w != 0) return w;
      }
      if (FPos >= FLength) return 0;
      const uint8_t b = FText[FPos];
      if (IsLetterL(b) && FPos + 1 < FLength && FText[FPos + 1] == kMiddleDot) {
        FEntry = &kCollationLMiddleDot[b == 'l' ? 1 : 0];
        FPos += 2;
      } else {
        FEntry = &kCollation1252[b];
        ++FPos;
      }
      FElement = 0;
    }
  }

 private:
  const uint8_t* FText;
  size_t FLength;
  uint8_t CollationElement::*FLevel;
  size_t FPos = 0;
  const CollationEntry* FEntry = &kNoElements;
  int FElement = 0;
};

int CompareLevel(const uint8_t* a, size_t na, const uint8_t* b, size_t nb,
                 uint8_t CollationElement::*level) {
  WeightCursor ca(a, na, level);
  WeightCursor cb(b, nb, level);
  for (;;) {
    const uint8_t wa = ca.Next();
    const uint8_t wb = cb.Next();
    if (wa != wb) return wa < wb ? -1 : 1;
    if (wa == 0) return 0;
  }
}

// One pass over texts whose characters each have exactly one collation element (no
// expansion, contraction or ignorable character): then the weights of every level line up
// character by character. False when a character needs the general comparison.
bool CompareSimple(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, bool ignoreCase, int& result) {
  int secondary = 0;
  int tertiary = 0;
  const size_t n = std::min(na, nb);
  for (size_t k = 0; k < n; ++k) {
    const CollationEntry& x = kCollation1252[a[k]];
    const CollationEntry& y = kCollation1252[b[k]];
    if (x.Count != 1 || y.Count != 1) return false;
    if ((IsLetterL(a[k]) && k + 1 < na && a[k + 1] == kMiddleDot) ||
        (IsLetterL(b[k]) && k + 1 < nb && b[k + 1] == kMiddleDot)) {
      return false;
    }
    const CollationElement& ex = x.Elements[0];
    const CollationElement& ey = y.Elements[0];
    if (ex.Primary != ey.Primary) {
      result = ex.Primary < ey.Primary ? -1 : 1;
      return true;
    }
    if (secondary == 0 && ex.Secondary != ey.Secondary) secondary = ex.Secondary < ey.Secondary ? -1 : 1;
    if (tertiary == 0 && ex.Tertiary != ey.Tertiary) tertiary = ex.Tertiary < ey.Tertiary ? -1 : 1;
  }
  if (na != nb) {
    // The longer text wins at the primary level if what remains of it weighs anything.
    const uint8_t* rest = na > nb ? a + n : b + n;
    if (kCollation1252[rest[0]].Count != 1) return false;
    result = na > nb ? 1 : -1;
    return true;
  }
  result = secondary != 0 ? secondary : (ignoreCase ? 0 : tertiary);
  return true;
}

// Compares from the first difference `i` on. Equal leading bytes give both texts the same
// leading weights at every level, so they need no look - unless they end inside an "l·"
// contraction.
int CompareAnsiFrom(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, size_t i, bool ignoreCase) {
  if (i == na && i == nb) return 0;
  if (i > 0 && IsLetterL(a[i - 1]) && ((i < na && a[i] == kMiddleDot) || (i < nb && b[i] == kMiddleDot))) --i;
  if (i < na && i < nb) {
    // The first primary weights of the rests usually decide at once.
    const uint8_t pa = kCollation1252[a[i]].Elements[0].Primary;
    const uint8_t pb = kCollation1252[b[i]].Elements[0].Primary;
    if (pa != 0 && pb != 0 && pa != pb) return pa < pb ? -1 : 1;
  }
  a += i;
  b += i;
  na -= i;
  nb -= i;
  int r;
  if (CompareSimple(a, na, b, nb, ignoreCase, r)) return r;
  r = CompareLevel(a, na, b, nb, &CollationElement::Primary);
  if (r == 0) r = CompareLevel(a, na, b, nb, &CollationElement::Secondary);
  if (r == 0 && !ignoreCase) r = CompareLevel(a, na, b, nb, &CollationElement::Tertiary);
  return r;
}

int CompareAnsi(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, bool ignoreCase) {
  const size_t n = std::min(na, nb);
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return CompareAnsiFrom(a, na, b, nb, i, ignoreCase);
}

// Both texts zero-terminated, equal before `i`, and the first difference did not decide: the
// lengths, and the comparison from there. Kept apart so that the common case, decided at the
// first difference, costs no more than the prefix.
[[gnu::noinline]] int CompareAnsiTerminatedFrom(const uint8_t* a, const uint8_t* b, size_t i, bool ignoreCase) {
  const size_t na = i + std::strlen(reinterpret_cast<const char*>(a + i));
  const size_t nb = i + std::strlen(reinterpret_cast<const char*>(b + i));
  return CompareAnsiFrom(a, na, b, nb, i, ignoreCase);
}

int CompareAnsi(std::string_view s1, std::string_view s2, bool ignoreCase) {
  return CompareAnsi(reinterpret_cast<const uint8_t*>(s1.data()), s1.size(),
                     reinterpret_cast<const uint8_t*>(s2.data()), s2.size(), ignoreCase);
}

// The two pinned root collators. ucol_strcoll only reads a collator, so one instance of each
// serves every thread.
class Collators {
 public:
  Collators() {
    FTertiary = Open(UCOL_TERTIARY);
    FSecondary = Open(UCOL_SECONDARY);
  }
  ~Collators() {
    if (FTertiary) ucol_close(FTertiary);
    if (FSecondary) ucol_close(FSecondary);
  }
  Collators(const Collators&) = delete;
  Collators& operator=(const Collators&) = delete;

  const UCollator* Get(bool ignoreCase) const { return ignoreCase ? FSecondary : FTertiary; }

 private:
  static UCollator* Open(UColAttributeValue strength) {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &err);  // the root locale
    if (U_FAILURE(err) || c == nullptr) {
      if (c) ucol_close(c);
      return nullptr;
    }
    const std::pair<UColAttribute, UColAttributeValue> attributes[] = {
        {UCOL_STRENGTH, strength},
        {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
        {UCOL_FRENCH_COLLATION, UCOL_OFF},
        {UCOL_CASE_FIRST, UCOL_OFF},
        {UCOL_CASE_LEVEL, UCOL_OFF},
        {UCOL_NORMALIZATION_MODE, UCOL_OFF},
        {UCOL_NUMERIC_COLLATION, UCOL_OFF},
        {UCOL_HIRAGANA_QUATERNARY_MODE, UCOL_OFF},
    };
    for (const auto& [attribute, value] : attributes) ucol_setAttribute(c, attribute, value, &err);
    if (U_FAILURE(err)) {
      ucol_close(c);
      return nullptr;
    }
    return c;
  }

  UCollator* FTertiary = nullptr;
  UCollator* FSecondary = nullptr;
};

const Collators& GetCollators() {
  static const Collators collators;
  return collators;
}

bool ValidArguments(uint32_t flags, const void* s1, int len1, const void* s2, int len2) {
  if ((flags & ~kKnownFlags) != 0) return false;
  if (len1 < -1 || len2 < -1) return false;
  if ((s1 == nullptr && len1 != 0) || (s2 == nullptr && len2 != 0)) return false;
  return true;
}

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareWide(std::u16string_view s1, std::u16string_view s2, bool ignoreCase) {
  constexpr size_t kMaxLength = 0x7FFFFFFF;
  if (s1.size() > kMaxLength || s2.size() > kMaxLength) throw EConvertError("Text too long to compare");
  const int r = CompareStringW(ignoreCase ? NORM_IGNORECASE : 0, s1.data(), static_cast<int>(s1.size()),
                               s2.data(), static_cast<int>(s2.size()));
  if (r == 0) throw EConvertError("The collation of wide text is unavailable");
  return r - CSTR_EQUAL;
}

}  // namespace

int CompareStringA(uint32_t flags, const char* s1, int len1, const char* s2, int len2) {
  if (!ValidArguments(flags, s1, len1, s2, len2)) return 0;
  const bool ignoreCase = (flags & NORM_IGNORECASE) != 0;
  const auto* a = reinterpret_cast<const uint8_t*>(s1 ? s1 : "");
  const auto* b = reinterpret_cast<const uint8_t*>(s2 ? s2 : "");
  if (len1 == -1 && len2 == -1)
    return CSTR_EQUAL + AnsiCompareTerminated(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                                              ignoreCase);
  const size_t n1 = len1 == -1 ? std::strlen(s1) : static_cast<size_t>(len1);
  const size_t n2 = len2 == -1 ? std::strlen(s2) : static_cast<size_t>(len2);
  return CSTR_EQUAL + CompareAnsi(a, n1, b, n2, ignoreCase);
}

int CompareStringW(uint32_t flags, const char16_t* s1, int len1, const char16_t* s2, int len2) {
  if (!ValidArguments(flags, s1, len1, s2, len2)) return 0;
  const UCollator* collator = GetCollators().Get((flags & NORM_IGNORECASE) != 0);
  if (collator == nullptr) return 0;
  const UCollationResult r = ucol_strcoll(collator, s1 ? s1 : u"", len1, s2 ? s2 : u"", len2);
  return CSTR_EQUAL + static_cast<int>(r);
}

// The common prefix, and the lengths only when the first difference does not decide.
int AnsiCompareTerminated(const char* s1, const char* s2, bool ignoreCase) {
  const auto* a = reinterpret_cast<const uint8_t*>(s1);
  const auto* b = reinterpret_cast<const uint8_t*>(s2);
  size_t i = 0;
  while (a[i] == b[i] && a[i] != 0) ++i;
  if (a[i] != 0 && b[i] != 0 && !(i > 0 && IsLetterL(a[i - 1]) && (a[i] == kMiddleDot || b[i] == kMiddleDot))) {
    const uint8_t pa = kCollation1252[a[i]].Elements[0].Primary;
    const uint8_t pb = kCollation1252[b[i]].Elements[0].Primary;
    if (pa != 0 && pb != 0 && pa != pb) return pa < pb ? -1 : 1;
  }
  return CompareAnsiTerminatedFrom(a, b, i, ignoreCase);
}

int AnsiCompareStr(std::string_view s1, std::string_view s2) { return CompareAnsi(s1, s2, false); }
int AnsiCompareText(std::string_view s1, std::string_view s2) { return CompareAnsi(s1, s2, true); }
bool AnsiSameStr(std::string_view s1, std::string_view s2) { return CompareAnsi(s1, s2, false) == 0; }
bool AnsiSameText(std::string_view s1, std::string_view s2) { return CompareAnsi(s1, s2, true) == 0; }

namespace {

// The byte each character gives a prefix (AnsiPrimaryPrefix): its primary weight when it has
// exactly one collation element with one, else kAnsiPrefixOpen (the prefix is open from it on).
// The l of an "l·" contraction is the one case the next character decides: Byte marks an l with
// kPrefixLetterL (no weight is that high) and Weight holds its weight.
constexpr uint8_t kPrefixLetterL = 0xFE;
struct TPrefixBytes {
  std::array<uint8_t, 256> Byte{};
  std::array<uint8_t, 256> Weight{};
};

const TPrefixBytes& PrefixBytes() {
  static const TPrefixBytes bytes = [] {
    TPrefixBytes made;
    for (size_t b = 0; b < made.Byte.size(); ++b) {
      const CollationEntry& entry = kCollation1252[b];
      made.Weight[b] = entry.Count != 1 || entry.Elements[0].Primary == 0 ? kAnsiPrefixOpen
                                                                           : entry.Elements[0].Primary;
      made.Byte[b] = made.Weight[b] != kAnsiPrefixOpen && IsLetterL(static_cast<uint8_t>(b))
                         ? kPrefixLetterL
                         : made.Weight[b];
    }
    return made;
  }();
  return bytes;
}

}  // namespace

uint64_t AnsiPrimaryPrefix(const char* text, size_t length) {
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const TPrefixBytes& bytes = PrefixBytes();
  if (length >= 8) {
    // The common case at once: eight characters and no middle dot among the first nine bytes
    // (so no l is followed by one). The prefix is then the eight weights as they stand, unless
    // one of them is open. (A zero byte of x is found exactly by (x - ones) & ~x & highs.)
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    uint64_t head = 0;
    std::memcpy(&head, t, sizeof(head));
    const uint64_t dots = head ^ (kOnes * kMiddleDot);  // a middle dot is a zero byte here
    if (((dots - kOnes) & ~dots & kHighs) == 0 && (length == 8 || t[8] != kMiddleDot)) {
      const uint8_t* w = bytes.Weight.data();
      const uint64_t prefix = uint64_t{w[t[0]]} << 56 | uint64_t{w[t[1]]} << 48 |
                              uint64_t{w[t[2]]} << 40 | uint64_t{w[t[3]]} << 32 |
                              uint64_t{w[t[4]]} << 24 | uint64_t{w[t[5]]} << 16 |
                              uint64_t{w[t[6]]} << 8 | uint64_t{w[t[7]]};
      const uint64_t open = ~prefix;  // an open weight is a zero byte here
      if (((open - kOnes) & prefix & kHighs) == 0) return prefix;
    }
  }
  uint64_t prefix = 0;  // past the end of the text the bytes are 0
  const size_t n = std::min<size_t>(length, 8);
  for (size_t k = 0; k < n; ++k) {
    uint8_t weight = bytes.Byte[t[k]];
    if (weight >= kPrefixLetterL) {
      // Open from here (an l before a middle dot too): the rest of the bytes say nothing.
      if (weight == kAnsiPrefixOpen || (k + 1 < length && t[k + 1] == kMiddleDot))
        return prefix | (~uint64_t{0} >> (8 * k));
      weight = bytes.Weight[t[k]];
    }
    prefix |= uint64_t{weight} << (56 - 8 * k);
  }
  return prefix;
}

int CompareText(std::string_view s1, std::string_view s2) {
  const size_t n = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < n; ++i) {
    auto a = static_cast<uint8_t>(s1[i]);
    auto b = static_cast<uint8_t>(s2[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<uint8_t>(a - 0x20);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 0x20);
    if (a != b) return a < b ? -1 : 1;
  }
  return Sign(static_cast<int>(s1.size() > s2.size()) - static_cast<int>(s1.size() < s2.size()));
}

bool SameText(std::string_view s1, std::string_view s2) { return CompareText(s1, s2) == 0; }

int WideCompareStr(std::u16string_view s1, std::u16string_view s2) { return CompareWide(s1, s2, false); }
int WideCompareText(std::u16string_view s1, std::u16string_view s2) { return CompareWide(s1, s2, true); }
