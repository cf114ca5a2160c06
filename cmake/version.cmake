# VENTRA_VERSION, read from shell/version.h: the programs print it, the packages carry it,
# and it is written nowhere else.
if(NOT DEFINED VENTRA_VERSION)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../shell/version.h version_line
       REGEX "^#define VENTRA_VERSION \"[0-9.]+\"$")
  if(NOT version_line MATCHES "\"([0-9.]+)\"")
    message(FATAL_ERROR "shell/version.h holds no #define VENTRA_VERSION \"N.NN\"")
  endif()
  set(VENTRA_VERSION ${CMAKE_MATCH_1})
  unset(version_line)
endif()
