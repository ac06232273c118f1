# SPDX-License-Identifier: MIT
# cmake -DEXPECT=REGEX -P expect_fault.cmake COMMAND [ARG...]
# Runs COMMAND and passes only when it exits with 1 and prints a line matching REGEX: shows
# that a check does find the fault it is given.
set(command)
set(first -1)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(first EQUAL -1 AND CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")   # after -P and the script
  elseif(first GREATER 0 AND i GREATER_EQUAL first)
    list(APPEND command "${CMAKE_ARGV${i}}")
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXPECT)
  message(FATAL_ERROR "usage: cmake -DEXPECT=REGEX -P expect_fault.cmake COMMAND [ARG...]")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "The check exited with ${result}, not 1")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "The check printed no line matching: ${EXPECT}")
endif()
