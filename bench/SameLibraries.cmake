# cmake -DPROGRAM=exe "-DFLOORS=exe;exe" -P SameLibraries.cmake
# Fails when PROGRAM loads a shared library (directly or through another) that one of FLOORS
# does not: the start-up floor would then leave the loading of that library to the program.
function(loaded_libraries file out)
  execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd cannot read ${file}")
  endif()
  string(REGEX MATCHALL "[^ \t\n]+ => " lines "${listing}")
  list(TRANSFORM lines REPLACE " => $" "")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

loaded_libraries(${PROGRAM} program)
foreach(floor IN LISTS FLOORS)
  loaded_libraries(${floor} floor_libraries)
  set(missing ${program})
  list(REMOVE_ITEM missing ${floor_libraries})
  if(missing)
    message(FATAL_ERROR "${floor} does not load what ${PROGRAM} loads: ${missing}")
  endif()
endforeach()
