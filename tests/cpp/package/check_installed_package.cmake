# Builds and installs the library on its own (no Python, no tests) into a scratch prefix,
# then configures, builds and runs a small outside project that uses find_package(korvanta).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run_step(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/library" -G "${GENERATOR}"
  -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BUILD_PYTHON=OFF -DKORVANTA_BUILD_TESTS=OFF
  -DCMAKE_INSTALL_PREFIX=${prefix})
run_step(${CMAKE_COMMAND} --build "${WORK_DIR}/library")
run_step(${CMAKE_COMMAND} --install "${WORK_DIR}/library")

run_step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/cpp/package/consumer" -B "${WORK_DIR}/consumer"
  -G "${GENERATOR}" -DCMAKE_PREFIX_PATH=${prefix})
run_step(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")

execute_process(COMMAND "${WORK_DIR}/consumer/consumer" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "hello world\n")
  message(FATAL_ERROR "consumer printed '${out}' with exit code ${rc}")
endif()
