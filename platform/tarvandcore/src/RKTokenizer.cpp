/*
 * Splits a text at a separator on construction, then hands out the pieces in order.
 */
#include "tarvandcore/RKTokenizer.h"

RKTokenizer::RKTokenizer(const RKString& text, char16_t separator) {
  const RKString::Units units = text.view();
  const std::u16string_view s = units;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(separator, start);
    if (end == std::u16string_view::npos) end = s.size();
    // Empty pieces are dropped: "a,,b" split at ',' gives "a" and "b".
    if (end > start) tokens_.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
}

bool RKTokenizer::NextToken(RKString& token) {
  if (next_ >= tokens_.size()) return false;
  token = tokens_[next_++];
  return true;
}
