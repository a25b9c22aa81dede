#include "frame/qsMTPlugin.h"

#include <new>

#include "admin/BOParameterOverride.h"
#include "classes/qsClassRegistry.h"
#include "frame/qsMetaInfo.h"
#include "types/qsTypes.h"

qsMTPlugin::qsMTPlugin(MTMeta* meta)
    : MTPlugin(meta, RKString(u"Quessa"), RKString(u"2_009"), RKString(u"qs"), false)
{
  qsResetMetaInfo(this);
}

qsMTPlugin::~qsMTPlugin() = default;

void qsMTPlugin::Load()
{
  loadErrorV.clear();
  FillMeta();
  CompleteMeta();
  InitTraps();
  if (!loadErrorV.empty()) {
    Unload();  // the module is refused: none of its traps may stay
    return;
  }
  InstallSignalTraps();
  InitOpers();
  InitSignals();
  metaP->pluginSignalsP = this;
}

void qsMTPlugin::Unload()
{
  if (metaP->pluginSignalsP == this) metaP->pluginSignalsP = nullptr;
  for (MTTrap* trap : trapPV) trap->Delete();
  trapPV.clear();
  // No load runs the module's checks once it is gone.
  for (MTClass* cls : metaP->GetClasses())
    if (cls->GetLoadCheck() == &qsParameterOverrideLoadCheck) cls->SetLoadCheck(nullptr);
}

void qsMTPlugin::FillMeta()
{
  qs_FillMetaTypes(metaP);
  // Each pass over all classes before the next: members may name any class, indexes any
  // collection.
  for (char phase : {'c', 'm', 'l', 'i'}) qsInitClasses(metaP, phase);
  qs_FillMetaRelations(metaP);
}

void qsMTPlugin::KeepTrap(MTTrap* trap)
{
  if (trap) trapPV.push_back(trap);
}

MTOperI* qsMTPlugin::AddService(const char16_t* name, RKSmartPtr<MTCallbackI> factory, int initFlags)
{
  RKSmartPtr<RKObjectI> arguments(new (std::nothrow) ARGServiceImpl(initFlags));
  return metaP->AddNormalOperImpl(RKString(name), factory, arguments);
}

MTSignalI* qsMTPlugin::AddMTSignal(const char16_t* name, MTCreateSignalImplCallback::Fn create, MTSignalI::Kind kind)
{
  RKSmartPtr<MTCallbackI> callback(new (std::nothrow) MTCreateSignalImplCallback(create));
  RKSmartPtr<RKObjectI> arguments(new (std::nothrow) ARGSignalImpl(kind));
  return metaP->AddSignalImpl(RKString(name), callback, arguments);
}
