#pragma once
// The database core as a plug-in of the server.
#include "lodestore/LSExport.h"
#include "tarvandcore/RKGuid.h"
#include "tarvandcore/RKPlugIn.h"

// The identity of the database core plug-in; schema modules name it in their dependency lists.
inline constexpr RKGuid Lodestore_PUID{0x4c6f6465, 0x7374, 0x6f72, {0x65, 0x20, 0x63, 0x6f, 0x72, 0x65, 0x00, 0x01}};

// The core's plug-in object, registered by the server (a static object held by OnTheStack).
class LS_API LodestorePlugIn : public RKPlugIn {
 public:
  LodestorePlugIn();
  ~LodestorePlugIn() override;
  RKString GetName() const override;  // "Lodestore PlugIn"
  RKGuid GetID() const override;      // Lodestore_PUID
};

// The process's core plug-in object (no reference taken).
LS_API LodestorePlugIn* GetLodestorePlugIn();
