#pragma once
// What schema completion offers beside qsMTPlugin::CompleteMeta: the import and export flag
// helpers, the parameter-override members, and the record of what it could not complete.
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "classes/qsParameterOverrides.h"
#include "lodestore/MTMeta.h"

// Sets (on) or clears (off) IS_NOIMPORT and IS_NOIMPORT_OVERRIDE of the member; no other bit
// changes. Returns the member.
VELMORA_API MTMember* FlagNoImport(MTMemberI* member, bool on);
// FlagNoImport, then the same for IS_NOEXPORT and IS_NOEXPORT_OVERRIDE.
VELMORA_API void FlagNoImportNoExport(MTMemberI* member, bool on);

// Adds the value member and the class-type member of every row of the parameter-override table to
// its owner classes (the meta model is not consulted: the owners come from qs_MetaInfo), and sets the
// load check of the override classes (qsParameterOverrideLoadCheck).
VELMORA_API void InitParameterOverride(MTMeta* meta);
// The parameter-override table expanded per owner, in registration order.
VELMORA_API const std::vector<qsParameterOverrideRow>& qsParameterOverrideTable();

// What the last completion could not do because the schema does not declare its class, member,
// index or relation yet ("BOCustomerOrderLine.requestedQuantity", "pair class
// BOSourcingProcessWarehouseItem: relation SourcingProcess_WarehouseItem").
VELMORA_API const std::vector<std::string>& qsPendingCompletion();
