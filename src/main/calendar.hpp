// Calendar time in whole seconds since 1970-01-01 00:00:00, from the DOS clock (local time,
// which is what DOS keeps; no time zone is applied).
#pragma once

#include <stdint.h>

uint32_t calendar_seconds();
