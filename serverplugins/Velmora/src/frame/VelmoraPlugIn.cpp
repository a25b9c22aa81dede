#include "frame/VelmoraPlugIn.h"

#include <cstdio>
#include <new>
#include <string>

#include "frame/qsMTPlugin.h"
#include "lodestore/DBCore.h"
#include "lodestore/LodestorePlugIn.h"
#include "lodestore/MTMeta.h"

namespace {

// The one plug-in object: built during module load, destroyed at unload; its permanent reference
// keeps the loader's Release calls from deleting it.
OnTheStack<VelmoraPlugIn> myPlugIn;

}  // namespace

const RKGuid VelmoraPlugIn::PUID{0x56e1a0a2, 0x2009, 0x4f71, {0x9a, 0x51, 0x0c, 0x2d, 0x6e, 0x48, 0x17, 0xb3}};

VelmoraPlugIn::VelmoraPlugIn() = default;
VelmoraPlugIn::~VelmoraPlugIn() = default;

int VelmoraPlugIn::GetIUID() const
{
  return IUID;
}

RKSmartPtr<RKObjectI> VelmoraPlugIn::QueryInterface(int iuid)
{
  if (iuid == IUID) return RKSmartPtr<RKObjectI>(this);
  return RKPlugIn::QueryInterface(iuid);
}

RKString VelmoraPlugIn::GetName() const
{
  return RKString(u"Velmora PlugIn");
}

RKGuid VelmoraPlugIn::GetID() const
{
  return PUID;
}

RKPlugIn::PlugInIdExVector VelmoraPlugIn::GetDependentV() const
{
  return PlugInIdExVector{PlugInIdEx{Lodestore_PUID, RKString(u"Lodestore_PUID")}};
}

RKErrorID VelmoraPlugIn::Init(const RKApplicationWithPlugIns& /*application*/)
{
  MTMeta* meta = db_MetaInfoP ? db_MetaInfoP->metaP : nullptr;
  if (!meta) {
    currentStatus_ = FAILED_INITIALIZATION;
    return RKErrorID(LS_ERR_API);
  }
  // The meta model keeps the plug-in from here on; the module never deletes it.
  qsMTPlugin* plugin = new (std::nothrow) qsMTPlugin(meta);
  // The core archives and restores signals through the plug-in's MTPluginSignals part.
  meta->pluginSignalsP = plugin ? static_cast<MTPluginSignals*>(plugin) : nullptr;
  if (!plugin) {
    currentStatus_ = FAILED_INITIALIZATION;
    return RKErrorID(LS_ERR_API);
  }
  // The schema is loaded here rather than left to the host, so that a schema that cannot be built
  // (a rule whose class or member is missing) refuses the module instead of running without it.
  meta->LoadPlugins();
  if (!plugin->GetLoadErrors().empty()) {
    for (const std::string& line : plugin->GetLoadErrors())
      std::fprintf(stderr, "Velmora: the schema cannot be loaded: %s\n", line.c_str());
    currentStatus_ = FAILED_INITIALIZATION;
    return RKErrorID(LS_ERR_API);
  }
  currentStatus_ = INITIALIZED;
  return RKErrorID::SUCCESS;
}

extern "C" RKPlugIn* GetPlugInObject()
{
  return &myPlugIn;
}
