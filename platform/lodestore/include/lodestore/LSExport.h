#pragma once
// Marks what the database core shows to the server and its modules; everything else stays hidden.
#define LS_API __attribute__((visibility("default")))
