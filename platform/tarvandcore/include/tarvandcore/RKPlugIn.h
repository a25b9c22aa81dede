#pragma once
// Base of the server's plug-ins.
#include <atomic>
#include <cstdint>
#include <vector>

#include "tarvandcore/RKError.h"
#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKGuid.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

// The application that loads plug-ins; handed to RKPlugIn::Init.
class RK_API RKApplicationWithPlugIns {
 public:
  RKApplicationWithPlugIns();
  explicit RKApplicationWithPlugIns(const RKString& name);
  virtual ~RKApplicationWithPlugIns();
  const RKString& GetName() const { return name_; }

 private:
  RKString name_;
};

// The library's debug set-up, constructed at module load and destroyed at unload; nothing to set up here.
class RK_API RKDebugInit {
 public:
  RKDebugInit() = default;
};

// A plug-in object. Counted; Release deletes it at zero (a static plug-in is held by OnTheStack,
// whose permanent reference keeps it from zero).
class RK_API RKPlugIn : public RKObjectI {
 public:
  static constexpr int IUID = 0x0b1e9100;

  enum Status { NOT_INITIALISED = 0, FAILED_INITIALIZATION = 1, INITIALIZED = 2, RUNNING = 3, STOPPED = 4 };

  // One entry of a dependency list: the identity and name of a plug-in that must be loaded first.
  struct PlugInIdEx {
    RKGuid guid_;
    RKString name_;
  };
  // A dependency list, built anew by each GetDependentV call and owned by the caller.
  using PlugInIdExVector = std::vector<PlugInIdEx>;

  RKPlugIn();
  // Virtual operations in slot order.
  ~RKPlugIn() override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  int GetIUID() const override;
  bool IsKindOf(int iuid) const override;
  // This object for RKPlugIn::IUID and RKObjectI::IUID (one reference added), else null.
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override;
  virtual Status GetStatus() const;
  virtual RKString GetName() const;
  virtual RKGuid GetID() const;
  virtual bool IsRunningPlugIn() const;    // false
  virtual bool IsContainerPlugIn() const;  // false
  virtual RKString GetUsageInfo() const;   // empty
  virtual PlugInIdExVector GetDependentV() const;  // empty
  virtual RKErrorID Init(const RKApplicationWithPlugIns& application);  // SUCCESS, status INITIALIZED
  virtual RKErrorID Unload();     // SUCCESS, status STOPPED
  virtual void RequestExit();     // nothing

  std::uint32_t GetRefCount() const { return _itsCounter.load(); }

 protected:
  std::atomic<std::uint32_t> _itsCounter{0};
  Status currentStatus_ = NOT_INITIALISED;
};
