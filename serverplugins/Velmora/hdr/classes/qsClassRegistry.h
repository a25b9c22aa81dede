#pragma once

class MTMeta;

// Registers the module's 141 business-object classes with the meta model, in slot order.
// Called once per load phase:
//   'c'  create the meta classes (name, parent, class number, class id, status, record length)
//   'm'  add the members
//   'l'  add the links, collections and indexes
//   'i'  finish initialisation (computed members, callbacks)
void qsInitClasses(MTMeta* meta, char phase);
