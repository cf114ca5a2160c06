# Fails when a header does not compile on its own: each header found is included alone in a
# one-line source file and compiled (syntax only, warnings as errors), so that every header
# includes what it uses and a file may include it first.
# Usage: cmake -DCXX=<compiler> -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder>
#              "-DPATHS=<folder or header>;..." ["-DINCLUDES=<folder>;..."] -P check_headers_alone.cmake
# Folders are searched for *.h; a header is included by its path under SOURCE_DIR.
set(headers "")
foreach(path IN LISTS PATHS)
  if(IS_DIRECTORY ${path})
    file(GLOB_RECURSE found ${path}/*.h)
    list(APPEND headers ${found})
  else()
    list(APPEND headers ${path})
  endif()
endforeach()
list(REMOVE_DUPLICATES headers)
list(SORT headers)
if(NOT headers)
  message(FATAL_ERROR "no headers under ${PATHS}")
endif()

set(flags -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I${SOURCE_DIR})
foreach(folder IN LISTS INCLUDES)
  if(folder)
    list(APPEND flags -I${folder})
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
set(bad "")
set(count 0)
foreach(header IN LISTS headers)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${header})
  if(name MATCHES "^\\.\\.")
    set(name ${header})  # outside the tree (a probe): included by its full path
  endif()
  string(MAKE_C_IDENTIFIER ${name} stem)
  set(source ${WORK_DIR}/${stem}.cpp)
  file(WRITE ${source} "#include \"${name}\"\n")
  execute_process(COMMAND ${CXX} ${flags} -c ${source} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(APPEND bad ${name})
    message("${name} does not compile alone:\n${out}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()

if(bad)
  list(JOIN bad "\n  " listed)
  message(FATAL_ERROR "headers that do not compile on their own:\n  ${listed}")
endif()
message("${count} headers compile on their own")
