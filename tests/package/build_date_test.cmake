# cmake -P: the build date made from SOURCE_DATE_EPOCH has the form of __DATE__ exactly
# ("Mmm dd yyyy", the day padded with a space), in UTC, and the time that of __TIME__.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/build_date.cmake)
set(cases
  "1498694400|Jun 29 2017|00:00:00"    # 2017-06-29 00:00:00 UTC
  "1499644799|Jul  9 2017|23:59:59"    # a one-digit day, the last second of it
  "0|Jan  1 1970|00:00:00"
  "1709210096|Feb 29 2024|12:34:56"
  "1767225599|Dec 31 2025|23:59:59")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 epoch)
  list(GET parts 1 expected_date)
  list(GET parts 2 expected_time)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  ventra_build_stamp(date time)
  if(NOT date STREQUAL expected_date OR NOT time STREQUAL expected_time)
    message(SEND_ERROR "SOURCE_DATE_EPOCH=${epoch}: \"${date}\" \"${time}\", expected \"${expected_date}\" \"${expected_time}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "build dates: all passed")
endif()
