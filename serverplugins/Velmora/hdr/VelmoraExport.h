#pragma once
// Marks what the module shows to the server and to other modules (the entry, the exported classes
// and constants); everything else stays hidden.
#define VELMORA_API __attribute__((visibility("default")))
