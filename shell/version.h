// The version of the Ventra tester: the one place it is written. The status line and the
// About window show it, every program's --version prints it, and the build reads it from
// here for the packages (cmake/version.cmake). The build date beside it, VENTRA_BUILD_DATE
// and VENTRA_BUILD_TIME ("Jun 29 2017", "09:05:00", the form of __DATE__ and __TIME__),
// comes from the build (cmake/build_date.cmake): SOURCE_DATE_EPOCH's moment in UTC when
// that is set, so that a package can be rebuilt byte for byte, else the compiler's own.
#pragma once

#define VENTRA_VERSION "4.00"
