# The build's date and time as the programs show them, in the form of __DATE__ and
# __TIME__ ("Jun 29 2017", "09:05:00"): VENTRA_BUILD_DATE and VENTRA_BUILD_TIME, given to
# every source as definitions of those names.
#
# When SOURCE_DATE_EPOCH is set (scripts/package sets it to the last commit's date), they
# are that moment in UTC, so that two builds of one commit are identical byte for byte and
# no source needs __DATE__, which -Wdate-time (in Debian's build flags) warns about. Read
# when CMake configures: a build tree configured with it keeps that date until configured
# again. Unset, they stand for __DATE__ and __TIME__, the compiler's own, as before.

# The date and time of the moment SOURCE_DATE_EPOCH holds (string(TIMESTAMP) reads it).
function(ventra_build_stamp date_out time_out)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a whole number of seconds: \"$ENV{SOURCE_DATE_EPOCH}\"")
  endif()
  string(TIMESTAMP month "%m" UTC)
  string(TIMESTAMP day "%d" UTC)
  string(TIMESTAMP year "%Y" UTC)
  string(TIMESTAMP time "%H:%M:%S" UTC)
  # Month names in English whatever the locale, and the day padded with a space, as __DATE__.
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET names ${index} name)
  string(REGEX REPLACE "^0" " " day "${day}")
  set(${date_out} "${name} ${day} ${year}" PARENT_SCOPE)
  set(${time_out} "${time}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE AND NOT DEFINED VENTRA_BUILD_DATE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    ventra_build_stamp(VENTRA_BUILD_DATE VENTRA_BUILD_TIME)
    add_compile_definitions("VENTRA_BUILD_DATE=\"${VENTRA_BUILD_DATE}\"" "VENTRA_BUILD_TIME=\"${VENTRA_BUILD_TIME}\"")
    message(STATUS "Build date from SOURCE_DATE_EPOCH: ${VENTRA_BUILD_DATE} ${VENTRA_BUILD_TIME} UTC")
  else()
    set(VENTRA_BUILD_DATE __DATE__)
    add_compile_definitions(VENTRA_BUILD_DATE=__DATE__ VENTRA_BUILD_TIME=__TIME__)
  endif()
endif()
