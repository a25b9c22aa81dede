// A module whose plug-in the server must refuse: either it needs a plug-in nobody provides
// (TEST_PLUGIN_UNKNOWN_DEPENDENCY) or its Init fails (TEST_PLUGIN_INIT_FAILS).
#include "tarvandcore/RKPlugIn.h"

namespace {

class TestPlugIn : public RKPlugIn {
 public:
  RKString GetName() const override { return RKString(u"Test PlugIn"); }

  PlugInIdExVector GetDependentV() const override
  {
    PlugInIdExVector dependencies;
#ifdef TEST_PLUGIN_UNKNOWN_DEPENDENCY
    RKGuid unknown;
    unknown.part1 = 0x0badd00d;
    dependencies.push_back({unknown, RKString(u"Unknown_PUID")});
#endif
    return dependencies;
  }

  RKErrorID Init(const RKApplicationWithPlugIns& application) override
  {
#ifdef TEST_PLUGIN_INIT_FAILS
    (void)application;
    currentStatus_ = FAILED_INITIALIZATION;
    return RKErrorID(1022);
#else
    return RKPlugIn::Init(application);
#endif
  }
};

OnTheStack<TestPlugIn> thePlugIn;

}  // namespace

extern "C" __attribute__((visibility("default"))) RKPlugIn* GetPlugInObject()
{
  return &thePlugIn;
}
