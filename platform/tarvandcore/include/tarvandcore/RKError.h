#pragma once
// Error identifiers, severities and message sources.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

// An error identifier crossing a component boundary: 0 is success, any other number names the error.
// Converts to and from int, so `return 20001;` and `if (id != RKErrorID::SUCCESS)` both read naturally.
struct RKErrorID {
  std::int32_t value = 0;

  constexpr RKErrorID() = default;
  constexpr RKErrorID(std::int32_t v) : value(v) {}  // NOLINT: implicit by design
  constexpr operator std::int32_t() const { return value; }
  constexpr bool IsSuccess() const { return value == 0; }

  static const RKErrorID SUCCESS;
};
inline constexpr RKErrorID RKErrorID::SUCCESS{0};

// Turns an error number and its parameters into text. The server keeps one catalogue; each meta model
// hands out a source that reads it.
class RK_API RKMessageSourceI {
 public:
  virtual ~RKMessageSourceI();
  // Text of message `number` with `params` put in place of its positional markers %1, %2, ...
  virtual RKString GetMessage(std::int32_t number, const std::vector<RKString>& params) const = 0;
};

// Puts `params` in place of %1..%9 in `pattern` ("%%" gives a percent sign; a marker without a
// parameter is left out).
RK_API RKString RKFormatMessage(const RKString& pattern, const std::vector<RKString>& params);

// Text of a number nobody has a pattern for: "Message <n>" followed by its parameters, each after a
// blank ("Message 20001 abc 12").
RK_API RKString RKUnknownMessage(std::int32_t number, const std::vector<RKString>& params);

// A message source over a table of patterns (number -> pattern). Unknown numbers render through
// RKUnknownMessage. Thread-safe.
class RK_API RKMessageCatalog : public RKMessageSourceI {
 public:
  RKMessageCatalog();
  ~RKMessageCatalog() override;
  void Add(std::int32_t number, const RKString& pattern);
  bool Has(std::int32_t number) const;
  RKString GetMessage(std::int32_t number, const std::vector<RKString>& params) const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::int32_t, RKString> patterns_;  // guarded by mutex_
};

// A counted error: message source, number, severity and parameters.
class RK_API RKErrorI : public RKRefCountI {
 public:
  enum Severity { E_WARNING = 0, E_NORMAL = 1, E_FATAL = 2 };
  virtual std::int32_t GetNumber() const = 0;
  virtual Severity GetSeverity() const = 0;
  virtual const std::vector<RKString>& GetParams() const = 0;
  // The text through the message source (RKUnknownMessage when there is none).
  virtual RKString AsString() const = 0;
};

class RK_API RKError : public RKRefCounted<RKErrorI> {
 public:
  // `source` is borrowed: it must outlive the error (the meta model's source lives as long as the model).
  RKError(const RKMessageSourceI* source, std::int32_t number, Severity severity);
  ~RKError() override;

  RKError& AddParam(const RKString& param);
  std::int32_t GetNumber() const override { return number_; }
  Severity GetSeverity() const override { return severity_; }
  const std::vector<RKString>& GetParams() const override { return params_; }
  RKString AsString() const override;

 private:
  const RKMessageSourceI* source_;  // borrowed, may be null
  std::int32_t number_;
  Severity severity_;
  std::vector<RKString> params_;
};
