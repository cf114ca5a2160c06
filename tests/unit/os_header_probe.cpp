// Not compiled: the file that the no-operating-system-header check must reject.
#include <cstdint>
#include <unistd.h>

#include "poll/poll.h"
