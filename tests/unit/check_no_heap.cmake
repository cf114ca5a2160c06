# Fails when the library given references the allocator: malloc and its kin, operator
# new and delete in every form, strdup. The core allocates nothing; this keeps it so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<archive> -P check_no_heap.cmake
execute_process(COMMAND ${NM} -u ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  if(symbol MATCHES "^_?(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|__cxa_allocate_exception)$"
     OR symbol MATCHES "^_?_Z(nw|na|dl|da)")
    list(APPEND found ${symbol})
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "${LIBRARY} references the heap: ${found}")
endif()
message(STATUS "no heap use in ${LIBRARY}")
