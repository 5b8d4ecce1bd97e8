# Run by CPack before it packs the staged tree: removes the debugging
# sections from the engine's static archive, as dh_strip would.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*libbcpolar_engine.a")
find_program(STRIP_PROGRAM strip)
foreach(archive ${archives})
  execute_process(COMMAND ${STRIP_PROGRAM} --strip-debug ${archive} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip --strip-debug ${archive} failed")
  endif()
endforeach()
