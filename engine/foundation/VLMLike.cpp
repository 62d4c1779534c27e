// SQL LIKE matching (declared in VLMConverts.h).
//
// The matcher follows these rules from text position s and pattern position q:
//   1. the rest of the pattern is "%": true;
//   2. the text is exhausted: true only when the pattern is too;
//   3. the pattern is exhausted while text remains: false;
//   4. "%": true when the rest of the pattern matches the text from some i, s <= i < end;
//   5. "_" or an equal character: advance both and repeat; another character: false.
// Rule 4 never tries the empty rest of the text, which is why "abc" does not match "abc%%".
// Trying every i recursively is exponential in the number of "%"; the loop below keeps only the
// latest "%" to return to. That loses nothing: every way of matching passes every pattern
// position, and the first arrival at a "%" comes at the smallest text position any earlier
// choice could give. If the rest fails from there it fails from every later position too, since
// rule 4 from a later position tries a subset of the same starts (and rule 1, the only other
// way to succeed there, does not depend on the text position).
#include <optional>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMConverts.h"
#include "platform/Collation.h"

namespace {

template <class Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

// `equal(textChar, patternChar)` compares two characters; `restIsPercent(q)` tells whether the
// pattern from q on counts as "%" (rule 1).
template <class Char, class Equal, class RestIsPercent>
bool MatchPattern(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern,
                  Equal equal, RestIsPercent restIsPercent) {
  const size_t n = text.size();
  const size_t m = pattern.size();
  size_t s = 0;
  size_t q = 0;
  std::optional<size_t> starQ;  // the latest "%" reached with text left, and the start tried
  size_t starS = 0;
  for (;;) {
    if (restIsPercent(q)) return true;
    if (s == n) {
      if (q == m) return true;
    } else if (q < m) {
      const Char c = pattern[q];
      if (c == Char('%')) {
        starQ = q;
        starS = s;
        ++q;
        continue;
      }
      if (c == Char('_') || equal(text[s], c)) {
        ++s;
        ++q;
        continue;
      }
    }
    // This start failed: try the next one of the latest "%".
    if (!starQ || ++starS >= n) return false;
    s = starS;
    q = *starQ + 1;
  }
}

uint32_t CompareFlags(bool caseInsensitive) {
  return SORT_STRINGSORT | (caseInsensitive ? NORM_IGNORECASE : 0);
}

}  // namespace

bool IsStrMatchPattern(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  text = UpToZero(text);
  pattern = UpToZero(pattern);
  const uint32_t flags = CompareFlags(caseInsensitive);
  auto equal = [flags](char a, char b) {
    return a == b || CompareStringA(flags, &a, 1, &b, 1) == CSTR_EQUAL;
  };
  auto restIsPercent = [&pattern](size_t q) { return pattern.substr(q) == "%"; };
  return MatchPattern(text, pattern, equal, restIsPercent);
}

bool IsWideStrMatchPattern(std::u16string_view text, std::u16string_view pattern,
                           bool caseInsensitive) {
  text = UpToZero(text);
  pattern = UpToZero(pattern);
  const uint32_t flags = CompareFlags(caseInsensitive);
  auto equal = [flags](char16_t a, char16_t b) {
    return a == b || CompareStringW(flags, &a, 1, &b, 1) == CSTR_EQUAL;
  };
  // Rule 1 compares through the collation ignoring case: computed once per pattern position.
  std::vector<int8_t> restIsPercentCache(pattern.size() + 1, -1);
  auto restIsPercent = [&](size_t q) {
    int8_t& known = restIsPercentCache[q];
    if (known < 0) {
      static constexpr char16_t kPercent = u'%';
      const std::u16string_view rest = pattern.substr(q);
      known = CompareStringW(SORT_STRINGSORT | NORM_IGNORECASE, rest.data(),
                             static_cast<int>(rest.size()), &kPercent, 1) == CSTR_EQUAL;
    }
    return known == 1;
  };
  return MatchPattern(text, pattern, equal, restIsPercent);
}
