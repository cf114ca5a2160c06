// A header that uses what it does not include (int32_t without <cstdint>): the check that
// every header compiles on its own must reject it.
#pragma once

int32_t header_probe_value(void);
