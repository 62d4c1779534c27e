/*
 * Maps reserved-word text to its TReservedWord value and back. A table of all members sorted by
 * their text is built once, at compile time, so that lookup by text runs as a binary search over
 * VLMSQLReservedWords.
 */
#include "engine/foundation/VLMReservedWords.h"

#include <algorithm>

namespace {

// The members ordered by their text, for binary search.
constexpr std::array<TReservedWord, ReservedWordCount> kByText = [] {
  std::array<TReservedWord, ReservedWordCount> order{};
  for (int i = 0; i < ReservedWordCount; ++i) order[i] = static_cast<TReservedWord>(i);
  std::sort(order.begin(), order.end(),
            [](TReservedWord a, TReservedWord b) { return VLMSQLReservedWords[a] < VLMSQLReservedWords[b]; });
  return order;
}();

}  // namespace

// Matching is exact and byte-wise, so only text spelled exactly as it is stored is found; any
// other text gives rwNone.
TReservedWord FindReservedWord(std::string_view upperText) {
  const auto it = std::lower_bound(kByText.begin(), kByText.end(), upperText,
                                   [](TReservedWord w, std::string_view text) { return VLMSQLReservedWords[w] < text; });
  return it != kByText.end() && VLMSQLReservedWords[*it] == upperText ? *it : rwNone;
}

std::string_view ReservedWordToStr(TReservedWord word) {
  return word < ReservedWordCount ? VLMSQLReservedWords[word] : std::string_view();
}
