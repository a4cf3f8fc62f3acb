# Builds one manual page: scdoc's output, gzipped the way Debian wants it
# (best compression, no name or time stamp inside).
#   cmake -DSCDOC=... -DSOURCE=page.scd -DOUTPUT=page.N.gz -P build_manual.cmake
get_filename_component(folder ${OUTPUT} DIRECTORY)
get_filename_component(page ${OUTPUT} NAME_WLE)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${folder}/${page} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
file(REMOVE ${OUTPUT})
execute_process(COMMAND gzip -9 -n ${folder}/${page} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${folder}/${page}")
endif()
