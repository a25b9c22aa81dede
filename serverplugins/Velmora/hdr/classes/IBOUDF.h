#pragma once
// User-defined fields and their values. Interface and business classes (see qsClassDef.h).
#include "admin/BOUDF.h"
