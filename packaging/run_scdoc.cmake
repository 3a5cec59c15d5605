# cmake -DSCDOC=... -DINPUT=page.scd -DOUTPUT=page.1 -P run_scdoc.cmake: scdoc reads standard input.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
