/*
 * Supplies the default behaviour of a reference-counted plug-in, for derived classes to refine.
 * Init and Unload merely record the new status and report success, and the descriptive queries
 * return empty or false values. The object deletes itself when its last reference is released.
 */
#include "tarvandcore/RKPlugIn.h"

RKApplicationWithPlugIns::RKApplicationWithPlugIns() = default;
RKApplicationWithPlugIns::RKApplicationWithPlugIns(const RKString& name) : name_(name) {}
RKApplicationWithPlugIns::~RKApplicationWithPlugIns() = default;

RKPlugIn::RKPlugIn() = default;
RKPlugIn::~RKPlugIn() = default;

std::uint32_t RKPlugIn::AddRef() { return _itsCounter.fetch_add(1) + 1; }

std::uint32_t RKPlugIn::Release() {
  // The new count comes from the atomic operation itself; reading the counter afterwards could let
  // two threads both see zero. The local copy is also what can still be returned once the object
  // is deleted.
  const std::uint32_t n = _itsCounter.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

int RKPlugIn::GetIUID() const { return IUID; }

bool RKPlugIn::IsKindOf(int iuid) const { return iuid == IUID || iuid == RKObjectI::IUID; }

RKSmartPtr<RKObjectI> RKPlugIn::QueryInterface(int iuid) {
  // An identifier that IsKindOf does not accept gives an empty pointer, which callers must test
  // for.
  if (IsKindOf(iuid)) return RKSmartPtr<RKObjectI>(this);
  return RKSmartPtr<RKObjectI>();
}

RKPlugIn::Status RKPlugIn::GetStatus() const { return currentStatus_; }
RKString RKPlugIn::GetName() const { return RKString(); }
RKGuid RKPlugIn::GetID() const { return RKGuid(); }
bool RKPlugIn::IsRunningPlugIn() const { return false; }
bool RKPlugIn::IsContainerPlugIn() const { return false; }
RKString RKPlugIn::GetUsageInfo() const { return RKString(); }
RKPlugIn::PlugInIdExVector RKPlugIn::GetDependentV() const { return {}; }

RKErrorID RKPlugIn::Init(const RKApplicationWithPlugIns&) {
  currentStatus_ = INITIALIZED;
  return RKErrorID::SUCCESS;
}

RKErrorID RKPlugIn::Unload() {
  currentStatus_ = STOPPED;
  return RKErrorID::SUCCESS;
}

void RKPlugIn::RequestExit() {}
