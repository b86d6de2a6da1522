# Runs the layering check on the fixture tree, which has one crossing of each
# kind, and fails unless each is reported where it is and the check fails.
execute_process(COMMAND ${PYTHON} ${CHECKER} --root ${FIXTURE}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the check answered ${rc} for a tree with crossings")
endif()
foreach(expected
    "low/a.cpp:2: error: includes \"high/b.h\": low/ \\(floor 0\\)"
    "low/a.cpp:3: error: includes \"missing.h\""
    "solo/s.cpp:1: allowed for now"
    "high/b.cpp: note: the exception for \"low/a.h\""
    "low/CMakeLists.txt:1: error: DEPS names qm_high"
    "check_layering: 3 crossing\\(s\\), 1 allowed for now")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "not reported: ${expected}")
  endif()
endforeach()
if(out MATCHES "high/b.cpp:[0-9]+: error|high/CMakeLists.txt")
  message(FATAL_ERROR "an allowed include was reported")
endif()
