# What `make install` and the Debian package put where, under PREFIX:
#   bin/bcpolar                          the command line
#   lib/libbcpolar.so, lib/libdialex4.so the module and its gauge, side by side
#   lib/libbcpolar_hdf5.so               the BIOM 2.1 (HDF5) reader, loaded on demand
#   lib/libbcpolar_figure.so             text layout and rendering of figures, loaded on demand
#   lib/libbcpolar_engine.a              the engine library, with
#   include/bcpolar/*.h                  its public headers,
#   lib/cmake/bcpolar/                   its CMake package and
#   lib/pkgconfig/bcpolar_engine.pc      its pkg-config file
#   share/man/man1/                      a man page per command
#   share/bash-completion/completions/   the bash completion
#   share/bcpolar/examples/              the example data sets
include(GNUInstallDirs)
set(BCPOLAR_INSTALL_LIBDIR lib)

# The program finds the module in ../lib beside its own directory; the
# module finds its gauge in its own directory. Both RPATHs are relative, so
# the installed tree works wherever it is put.
set_target_properties(bcpolar PROPERTIES INSTALL_RPATH "$ORIGIN/../${BCPOLAR_INSTALL_LIBDIR}")
set_target_properties(velta_module dialex4 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS bcpolar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velta_module dialex4 LIBRARY DESTINATION ${BCPOLAR_INSTALL_LIBDIR}
  NAMELINK_SKIP)
# The BIOM 2.1 (HDF5) reader, which the program loads from ../lib when it
# reads such a file.
if(TARGET bcpolar_hdf5_reader)
  install(TARGETS bcpolar_hdf5_reader LIBRARY DESTINATION ${BCPOLAR_INSTALL_LIBDIR})
endif()
# The figure library, which the program loads from ../lib to draw figures.
install(TARGETS bcpolar_figure_library LIBRARY DESTINATION ${BCPOLAR_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/bcpolar DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every example: the data sets, their description and the engine example.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bcpolar/examples
  FILES_MATCHING PATTERN "*.csv" PATTERN "*.md" PATTERN "*.cc")

# The engine library for other programs: one static archive holding the
# engine, the interpretation functions (interpret.h) and every library they
# depend on, so that a user links one file.
if(TARGET bcpolar_engine)
  set(engine_archives "")
  set(pending bcpolar_engine)
  if(TARGET bcpolar_interpret)
    list(APPEND pending bcpolar_interpret)
  endif()
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR "${current}" IN_LIST engine_archives)
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    list(APPEND engine_archives ${current})
    get_target_property(dependencies ${current} LINK_LIBRARIES)
    if(dependencies)
      list(APPEND pending ${dependencies})
    endif()
  endwhile()
  set(engine_archive_files "")
  foreach(archive ${engine_archives})
    list(APPEND engine_archive_files $<TARGET_FILE:${archive}>)
  endforeach()
  set(engine_archive ${CMAKE_BINARY_DIR}/lib/libbcpolar_engine.a)
  add_custom_command(OUTPUT ${engine_archive}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${engine_archive} -DAR=${CMAKE_AR}
      "-DINPUTS=${engine_archive_files}" -P ${CMAKE_SOURCE_DIR}/cmake/merge_archives.cmake
    DEPENDS ${engine_archives} ${CMAKE_SOURCE_DIR}/cmake/merge_archives.cmake
    COMMENT "Merging the engine's archives into libbcpolar_engine.a" VERBATIM)
  add_custom_target(engine_archive ALL DEPENDS ${engine_archive})
  install(FILES ${engine_archive} DESTINATION ${BCPOLAR_INSTALL_LIBDIR})

  include(CMakePackageConfigHelpers)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/bcpolarConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/bcpolarConfig.cmake
    INSTALL_DESTINATION ${BCPOLAR_INSTALL_LIBDIR}/cmake/bcpolar
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR BCPOLAR_INSTALL_LIBDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/bcpolarConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/bcpolar_engine.pc.in
    ${CMAKE_BINARY_DIR}/package/bcpolar_engine.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/bcpolarConfig.cmake
    ${CMAKE_BINARY_DIR}/package/bcpolarConfigVersion.cmake
    DESTINATION ${BCPOLAR_INSTALL_LIBDIR}/cmake/bcpolar)
  install(FILES ${CMAKE_BINARY_DIR}/package/bcpolar_engine.pc
    DESTINATION ${BCPOLAR_INSTALL_LIBDIR}/pkgconfig)
endif()

# Man pages from the help texts, and the bash completion from the option
# table, both made by the built program so that they never disagree with it.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  add_custom_target(man_pages ALL
    COMMAND ${CMAKE_SOURCE_DIR}/tools/make-man-pages $<TARGET_FILE:bcpolar>
      ${CMAKE_BINARY_DIR}/man ${PROJECT_VERSION}
    DEPENDS bcpolar ${CMAKE_SOURCE_DIR}/tools/make-man-pages
    COMMENT "Writing the man pages from the help texts" VERBATIM)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    FILES_MATCHING PATTERN "*.1")
else()
  message(STATUS "help2man not found: no man pages (install the Debian package help2man)")
endif()
add_custom_target(bash_completion ALL
  COMMAND $<TARGET_FILE:bcpolar> --bash-completion > ${CMAKE_BINARY_DIR}/completion/bcpolar
  DEPENDS bcpolar
  COMMENT "Writing the bash completion from the option table")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/completion)
install(FILES ${CMAKE_BINARY_DIR}/completion/bcpolar
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package (`make deb`): the same tree under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bcpolar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bcpolar maintainers <maintainers@bcpolar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bray-Curtis (polar) ordination of ecological community data")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Bray-Curtis (polar) ordination of ecological community data\n A command line program and a C++ library: a table of sample units by\n species gives a distance matrix (eight measures), ordination axes from\n chosen endpoints, scores, a plain-text report, environmental fits and\n figures in SVG, PNG and PDF.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies come from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The figures name this face, which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The package carries no debugging information.
set(CPACK_STRIP_FILES ON)
# CPack strips the programs and shared libraries; the engine's archive loses
# its debugging sections too (12 MB of the 13 otherwise).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/strip_archive.cmake)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
