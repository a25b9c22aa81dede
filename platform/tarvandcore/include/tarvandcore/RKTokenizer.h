#pragma once
// Splits a text at a separator character.
#include <cstddef>
#include <vector>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKString.h"

// The pieces of a text between separators; empty pieces are dropped ("a;;b;" gives "a", "b").
class RK_API RKTokenizer {
 public:
  RKTokenizer(const RKString& text, char16_t separator);

  // The next piece into `token`; false when there is none left.
  bool NextToken(RKString& token);
  std::size_t GetTokenCount() const { return tokens_.size(); }
  const RKString& operator[](std::size_t i) const { return tokens_[i]; }
  const std::vector<RKString>& GetTokens() const { return tokens_; }
  void Rewind() { next_ = 0; }

 private:
  std::vector<RKString> tokens_;
  std::size_t next_ = 0;  // index of the piece NextToken returns
};
