#pragma once
// The module's plug-in object, which the server obtains through GetPlugInObject.
#include "VelmoraExport.h"
#include "tarvandcore/RKPlugIn.h"

class VELMORA_API VelmoraPlugIn : public RKPlugIn {
 public:
  // Interface id of the plug-in (GetIUID, QueryInterface).
  static constexpr int IUID = 0x4368a4ba;
  // The plug-in's own identity (GetID).
  static const RKGuid PUID;

  VelmoraPlugIn();
  ~VelmoraPlugIn() override;

  int GetIUID() const override;
  // IUID: this object with one reference added; other ids as RKPlugIn answers them.
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override;
  RKString GetName() const override;  // "Velmora PlugIn"
  RKGuid GetID() const override;
  // One entry: the database core {Lodestore_PUID, "Lodestore_PUID"}; a new list per call.
  PlugInIdExVector GetDependentV() const override;
  // Creates the meta plug-in on the database core's meta model and makes it the meta model's
  // signal-archive hook. Fails (status FAILED_INITIALIZATION) when there is no meta model or the
  // meta plug-in cannot be allocated.
  RKErrorID Init(const RKApplicationWithPlugIns& application) override;
};

// The module's entry: its static plug-in object; creates nothing, takes no reference.
extern "C" VELMORA_API RKPlugIn* GetPlugInObject();
