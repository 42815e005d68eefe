#pragma once
// Moved to driver/testing; kept only until the tone tests' card fixture includes it from there.
#include "driver/testing/driver_streams.h"
