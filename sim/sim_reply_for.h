// --reply-for: the device at time 0 answers request frames given in hex, one line of hex
// per reply on stdout, without a line. Returns the exit status.
#pragma once

#include "sim/sim_options.h"

int sim_run_reply_for(const SimOptions *options);
