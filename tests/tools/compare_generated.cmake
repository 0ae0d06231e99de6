# The one check that a generated file equals the committed one (see qn_add_generated_check in
# tests/CMakeLists.txt):
#   cmake -DOUTPUT=<file the generator writes> -DCOMMITTED=<file in the tree> -P compare_generated.cmake <generator> [args...]
# Runs the generator, then compares byte for byte. On a difference it names the first differing byte
# (and line), both sizes, the bytes from there on, and the command that renews the committed file.
set(command)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")   # what follows the script's name is the generator's command
  endif()
endforeach()
if(DEFINED first AND NOT first GREATER last)
  foreach(i RANGE ${first} ${last})
    list(APPEND command "${CMAKE_ARGV${i}}")
  endforeach()
endif()
if(command STREQUAL "" OR NOT DEFINED OUTPUT OR NOT DEFINED COMMITTED)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=file -DCOMMITTED=file -P compare_generated.cmake generator [args...]")
endif()
string(REPLACE ";" " " shown "${command}")

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed (${status}): ${shown}")
endif()
if(NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "the generator wrote no ${OUTPUT}: ${shown}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs)
  return()
endif()

# Where they part: a binary search over the two files' bytes (as hex, two digits a byte).
file(READ ${OUTPUT} made HEX)
file(READ ${COMMITTED} kept HEX)
string(LENGTH "${made}" made_digits)
string(LENGTH "${kept}" kept_digits)
math(EXPR made_size "${made_digits} / 2")
math(EXPR kept_size "${kept_digits} / 2")
set(lo 0)   # bytes [0, lo) agree
if(made_size LESS kept_size)
  set(hi ${made_size})
else()
  set(hi ${kept_size})
endif()
while(lo LESS hi)
  math(EXPR mid "(${lo} + ${hi} + 1) / 2")
  math(EXPR digits "${mid} * 2")
  string(SUBSTRING "${made}" 0 ${digits} a)
  string(SUBSTRING "${kept}" 0 ${digits} b)
  if(a STREQUAL b)
    set(lo ${mid})
  else()
    math(EXPR hi "${mid} - 1")
  endif()
endwhile()
set(where "byte ${lo}")
if(lo GREATER 0)
  math(EXPR digits "${lo} * 2")
  string(SUBSTRING "${made}" 0 ${digits} before)
  string(REGEX REPLACE "(..)" " \\1" before "${before}")
  string(FIND "${before}" " 00" nul)
  if(nul EQUAL -1)   # text up to there: the line number helps
    string(REGEX MATCHALL " 0a" newlines "${before}")
    list(LENGTH newlines line)
    math(EXPR line "${line} + 1")
    set(where "${where} (line ${line})")
  endif()
endif()
math(EXPR from "${lo} * 2")
string(SUBSTRING "${made}" ${from} 32 made_there)
string(SUBSTRING "${kept}" ${from} 32 kept_there)
message(FATAL_ERROR "${COMMITTED} is not what the generator writes.\n"
                    "  first difference at ${where}; generated ${made_size} bytes, committed ${kept_size}\n"
                    "  generated from there (hex): ${made_there}\n"
                    "  committed from there (hex): ${kept_there}\n"
                    "  generator: ${shown}\n"
                    "  written to: ${OUTPUT}\n"
                    "If the generator's change is meant, copy that file over ${COMMITTED}.")
