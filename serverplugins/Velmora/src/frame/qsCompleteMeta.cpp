// Schema completion: adjusts what the class declarations and relations registered, before any
// rule is installed.
#include "frame/qsMTPlugin.h"
#include "types/qsTypes.h"

void qsMTPlugin::CompleteMeta()
{
  // Steps 1 and 2, the maximum lengths of the string types and the two members freed from them,
  // come with the completion of the schema.
  // Step 3: the enumeration ranges and names, and the type of the object-class member.
  qs_FillMetaEnumerations(metaP);
  // Steps 4 to 11 (many-to-many classes, flags, computed and override members) come with the
  // completion of the schema.
}
