#include "tarvandcore/RKCallback.h"

RKCallbackArgs::RKCallbackArgs() = default;
RKCallbackArgs::~RKCallbackArgs() = default;

std::uint32_t RKCallbackArgs::AddRef() { return itsCounter.Increment(); }

std::uint32_t RKCallbackArgs::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  if (n == 0) delete this;
  return n;
}

RKCallback::RKCallback(RKCallbackArgs* args) : itsArgs(args) {}
RKCallback::~RKCallback() = default;

std::uint32_t RKCallback::AddRef() { return itsCounter.Increment(); }

std::uint32_t RKCallback::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  if (n == 0) delete this;
  return n;
}
