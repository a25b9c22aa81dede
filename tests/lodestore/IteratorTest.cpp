#include "LodestoreFixture.h"
