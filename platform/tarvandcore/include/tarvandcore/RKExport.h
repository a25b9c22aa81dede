#pragma once
// Marks what the support library shows to the server and its modules; everything else stays hidden.
#define RK_API __attribute__((visibility("default")))
