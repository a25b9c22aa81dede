#pragma once
// The schema dump: one line per meta object of a meta model, in a stable form that other modules,
// clients and tests read.
#include <ostream>

#include "lumaris/LMSchemaSlots.h"

class MTMeta;
class DBDatabase;

namespace lumaris {

// Writes, in this order: the type lines of the schema's domain types in slot order and the enum
// lines of their ranges; the class lines (slot classes, then the many-to-many classes with slot
// 0) and, class by class, the member, collection and index lines of what each class declares
// itself; the relation lines; the parameter lines of `parameters` (none when null); the operation
// lines, each followed by its arg lines; the trap lines. `slots` gives the schema module's slot
// order; without it (null) the types and classes that are not the core's own are listed in
// registration order.
void DumpSchema(const MTMeta& meta, const LMSchemaSlots* slots, std::ostream& out,
                const DBDatabase* parameters = nullptr);

// The parameter lines: one per committed object of the schema's class "BOParameter" in `db`, by
// number (nothing when the schema has no such class).
void DumpParameters(const DBDatabase& db, std::ostream& out);

}  // namespace lumaris
