// The Win32 serial layer's reconnecting, for the Windows front end's field kit.
//
// Principles of operation: the layer always follows each port's line (a failed ReadFile,
// WriteFile or ClearCommError marks it down, see platform/port_watch.h). Once the front end
// turns reconnecting on, a line that goes down has its HANDLE closed and takes no further
// call; win32_port_reconnect, called on the front end's timer, opens the same COM name
// again every 500 ms with the settings it had, behind the same core handle. Off (as at
// start), nothing changes in what reaches the port.
//
//   win32_port_reconnect_on   turn reconnecting on (1) or off (0)
//   win32_port_reconnect      try the lines that are due; how many are still down, and in
//                             *cameBack how many came back on this call
//   win32_port_open_error     "NAME: reason (error N)" of the last open that failed: 1; 0 (out
//                             "") when the last open succeeded
#pragma once

#include <cstdint>

void win32_port_reconnect_on(int on);
int32_t win32_port_reconnect(int32_t *cameBack);
int win32_port_open_error(char *out, int32_t size);
