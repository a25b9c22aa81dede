// The database core's plug-in object.
#include "lodestore/LodestorePlugIn.h"

#include "tarvandcore/RKRefCount.h"

LodestorePlugIn::LodestorePlugIn() = default;
LodestorePlugIn::~LodestorePlugIn() = default;
RKString LodestorePlugIn::GetName() const { return u"Lodestore PlugIn"; }
RKGuid LodestorePlugIn::GetID() const { return Lodestore_PUID; }

LodestorePlugIn* GetLodestorePlugIn() {
  // The local static is built on the first call, under the language's one-time initialization, and
  // each later call returns the same pointer.
  static OnTheStack<LodestorePlugIn> plugin;
  return &plugin;
}
