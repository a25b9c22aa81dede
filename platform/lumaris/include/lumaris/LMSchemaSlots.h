#pragma once
// How a schema module tells the server the order of its meta objects. The schema dump lists a
// module's domain types and classes in the order of the module's meta-info record (its "slots"),
// which is not the order in which the meta model received them (a type is registered after its
// ancestor). A module that has such a record exports this C entry; the dump of a module without it
// follows registration order.
class MTTypeI;
class MTClassI;

extern "C" {

struct LMSchemaSlots {
  MTTypeI* const* types;     // types[i] is the type in slot i + 1 (null when not registered)
  int typeCount;
  MTClassI* const* classes;  // classes[i] is the class in slot typeCount + 1 + i
  int classCount;
};

// Valid until the module's next schema load; null before the first one.
using LMGetSchemaSlotsFn = const LMSchemaSlots* (*)();
}

namespace lumaris {
inline constexpr const char* kSchemaSlotsEntry = "GetSchemaSlots";
}
