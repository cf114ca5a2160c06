// SETF: where the terminal program keeps its settings, and when it reads and writes them
// (what the file holds, and how it is read and written, is field/settings.h's).
//
// Principles of operation: the file is $XDG_CONFIG_HOME/ventra-tester/ventra-tester.conf,
// or ~/.config/ventra-tester/ventra-tester.conf where XDG_CONFIG_HOME is not set (or not an
// absolute path). It is read before the screen is taken, and its values go into the core as
// the menu's commands would set them; the command line's options come after and win: a
// --com for the remembered COM number replaces its remembered path, and the first --com
// chooses its COM port. What went wrong with the file is told in a box once the screen is
// up. The file is written after every operator command that changed a setting, and at the
// end of the run; the folders are made when first written. With --no-settings nothing is
// read or written. A remembered port is looked at before --start starts it, without opening
// it (an open would move the modem lines of a real adapter before the operator started
// anything): one whose path is not there, is not a character device or may not be read and
// written is not started, and a box names it, its path and why. Two programs with one file
// (two testers on two lines) each read it at start and save all they remember as their
// settings change: every key is shared, and the last save wins.
//
//   setf_start        read the file and put its settings into the core (before the screen)
//   setf_tell         the file's problems in a box (once the loop runs)
//   setf_port_ready   1 when --start may start the port chosen; 0 after saying why not
//   setf_changed      after an operator command: the file written when a setting changed
//   setf_finish       at the end of the run: the file written
//   setf_box          what the last call has to tell the operator (caption, text, the lines
//                     under it), once; the loop shows it: this file calls nothing above it
#pragma once

#include <cstdint>

void setf_start(void);
void setf_tell(void);
int setf_port_ready(void);
void setf_changed(void);
void setf_finish(void);
int setf_box(const char **caption, const char **text, const char **detail);
