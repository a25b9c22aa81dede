/*
 * Turns a message number and its parameters into readable text. An RKError carries the number, the
 * parameters and an optional source; only AsString looks the pattern up and fills it in. If there
 * is no source, or the catalog lacks the number, the text is the number followed by the
 * parameters, so nothing is lost.
 */
#include "tarvandcore/RKError.h"

RKMessageSourceI::~RKMessageSourceI() = default;

RKString RKFormatMessage(const RKString& pattern, const std::vector<RKString>& params) {
  RKString out;
  const RKString::Units units = pattern.view();
  const std::u16string_view p = units;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == u'%' && i + 1 < p.size()) {
      const char16_t next = p[i + 1];
      if (next == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      // A placeholder is a single digit, so "%12" is parameter 1 followed by the character 2. A
      // placeholder without a matching parameter is replaced by nothing.
      if (next >= u'1' && next <= u'9') {
        const std::size_t index = static_cast<std::size_t>(next - u'1');
        if (index < params.size()) out += params[index];
        ++i;
        continue;
      }
    }
    // A percent sign at the end, or before any other character, is copied as it stands.
    out += p[i];
  }
  return out;
}

RKString RKUnknownMessage(std::int32_t number, const std::vector<RKString>& params) {
  RKString out = RKString("Message ") + RKString::FromInt(number);
  for (const RKString& param : params) out += RKString(" ") + param;
  return out;
}

RKMessageCatalog::RKMessageCatalog() = default;
RKMessageCatalog::~RKMessageCatalog() = default;

void RKMessageCatalog::Add(std::int32_t number, const RKString& pattern) {
  std::lock_guard lock(mutex_);
  patterns_[number] = pattern;
}

bool RKMessageCatalog::Has(std::int32_t number) const {
  std::lock_guard lock(mutex_);
  return patterns_.count(number) != 0;
}

RKString RKMessageCatalog::GetMessage(std::int32_t number, const std::vector<RKString>& params) const {
  RKString pattern;
  {
    std::lock_guard lock(mutex_);
    auto it = patterns_.find(number);
    if (it == patterns_.end()) return RKUnknownMessage(number, params);
    // The pattern is copied so that formatting can run after the lock is released, while another
    // thread may replace the entry.
    pattern = it->second;
  }
  return RKFormatMessage(pattern, params);
}

RKError::RKError(const RKMessageSourceI* source, std::int32_t number, Severity severity)
    : source_(source), number_(number), severity_(severity) {}

RKError::~RKError() = default;

RKError& RKError::AddParam(const RKString& param) {
  params_.push_back(param);
  return *this;
}

RKString RKError::AsString() const {
  return source_ ? source_->GetMessage(number_, params_) : RKUnknownMessage(number_, params_);
}
