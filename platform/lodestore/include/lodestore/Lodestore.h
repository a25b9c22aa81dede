#pragma once
// Everything the database core shows: meta model, run time and the plug-in object.
#include "lodestore/DBCore.h"
#include "lodestore/LodestorePlugIn.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Runs.h"
#include "lodestore/Services.h"
#include "lodestore/Signals.h"
