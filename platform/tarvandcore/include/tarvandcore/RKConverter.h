#pragma once
// Conversions between narrow text and UTF-16.
#include <cstdint>
#include <string>
#include <string_view>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

// UTF-8 <-> UTF-16. Invalid input bytes and unpaired surrogates become U+FFFD.
RK_API std::u16string RKUTF8ToUTF16(std::string_view utf8);
RK_API std::string RKUTF16ToUTF8(std::u16string_view utf16);

// A counted converter between narrow text and RKString; this one uses UTF-8.
class RK_API RKStringConverter : public RKRefCounted<RKRefCountI> {
 public:
  RKStringConverter();
  ~RKStringConverter() override;

  virtual RKString ToRKString(std::string_view narrow) const;
  virtual std::string FromRKString(const RKString& text) const;
  RKString Convert(const char* narrow) const { return ToRKString(narrow ? narrow : ""); }
};

// Latin-1: each byte is one code unit; code units above 0xFF become '?' on the way back.
class RK_API RKLatinStringConverter : public RKStringConverter {
 public:
  RKString ToRKString(std::string_view narrow) const override;
  std::string FromRKString(const RKString& text) const override;
};
