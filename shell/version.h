// The version of the Ventra tester: the one place it is written. The status line and the
// About window show it, every program's --version prints it, and the build reads it from
// here for the packages (cmake/version.cmake).
#pragma once

#define VENTRA_VERSION "4.00"
