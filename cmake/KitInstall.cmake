# cmake --install and the Debian package. The layout follows GNUInstallDirs:
#   bin/benchkit                                  (when the build has the tools)
#   libexec/benchkit/<build>/<program>/<program>  the build's programs, laid out as in the build
#                                                 folder, with build-settings.txt beside them
#   share/doc/benchkit/                           the READMEs
#   share/man/man1/, share/bash-completion/completions/benchkit
# <build> is KIT_INSTALL_BUILD_NAME, by default the build folder's name (release, clang, ...), so
# that several builds of the programs install side by side into one prefix.
include(GNUInstallDirs)
get_filename_component(kit_default_build_name ${CMAKE_BINARY_DIR} NAME)
set(KIT_INSTALL_BUILD_NAME ${kit_default_build_name} CACHE STRING
    "Folder below libexec/benchkit that the build's programs install into")
set(KIT_INSTALL_PROGRAMS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/benchkit/${KIT_INSTALL_BUILD_NAME})
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/benchkit)
# Where an installed benchkit finds the programs of its own build, from its own folder.
file(RELATIVE_PATH KIT_INSTALL_PROGRAMS_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${KIT_INSTALL_PROGRAMS_DIR})

# The programs and the package, once every target is defined.
macro(kit_install)
  # Each program's executables as its folder names them; the list of them, for the
  # installation's test.
  set(kit_installed_programs "")
  set(kit_program_files "")
  foreach(kit_program IN LISTS KIT_PROGRAMS)
    get_property(kit_program_targets GLOBAL PROPERTY KIT_PROGRAM_INSTALLS_${kit_program})
    if(NOT kit_program_targets)
      message(FATAL_ERROR "${kit_program}/CMakeLists.txt names nothing to install: "
                          "kit_program_installs(${kit_program} ${kit_program} ...)")
    endif()
    install(TARGETS ${kit_program_targets} DESTINATION ${KIT_INSTALL_PROGRAMS_DIR}/${kit_program})
    list(APPEND kit_installed_programs ${kit_program_targets})
    foreach(kit_target IN LISTS kit_program_targets)
      string(APPEND kit_program_files "${kit_program}/$<TARGET_FILE_NAME:${kit_target}>\n")
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/program_files.txt
       CONTENT "${kit_program_files}")

  # An installed build has no CMakeCache.txt: what benchkit records of the build (compiler, flags,
  # the whetbench settings) travels in a file of the same NAME:TYPE=VALUE lines.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" kit_build_type_upper)
  set(kit_build_settings "# How the programs beside this file were built, for benchkit.\n")
  foreach(setting CMAKE_CXX_COMPILER CMAKE_CXX_COMPILER_ID CMAKE_CXX_COMPILER_VERSION
                  CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${kit_build_type_upper}
                  KIT_SANITIZE WHETBENCH_COMPILER_LABEL WHETBENCH_OPTIONS_LABEL
                  WHETBENCH_TARGET_SECONDS)
    string(APPEND kit_build_settings "${setting}:STRING=${${setting}}\n")
  endforeach()
  set(kit_build_settings_file ${CMAKE_BINARY_DIR}/install/build-settings.txt)
  file(GENERATE OUTPUT ${kit_build_settings_file} CONTENT "${kit_build_settings}")
  install(FILES ${kit_build_settings_file} DESTINATION ${KIT_INSTALL_PROGRAMS_DIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What Debian's tools look for beside the READMEs: the copyright file and, compressed as
  # Debian compresses it, the changelog of this native package.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/install/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/install/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/install/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/install/changelog
    COMMENT "Compressing the package's changelog")
  add_custom_target(kit_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/install/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/install/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # What the installation holds, built alone by ./kit package.
  add_custom_target(kit_installed)
  add_dependencies(kit_installed ${kit_installed_programs} kit_changelog)
  if(TARGET benchkit_manuals)
    add_dependencies(kit_installed benchkit_manuals)
  endif()

  # The Debian package of the build: ./kit package (cpack -G DEB in build/release). Its
  # dependencies come from the binaries themselves (dpkg-shlibdeps).
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME benchkit)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "benchkit maintainers <${WHETBENCH_CONTACT}>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "benchmark programs and the tool that runs, validates and compares them")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
      "Four console benchmark programs of one build (one compiler, one set of\n"
      "flags): a floating-point benchmark (whetbench), an integer and string one\n"
      "(dhrybench), a sorting one (sortbench) and an image-resizing one\n"
      "(resizebench). Each prepares a fixed synthetic workload, times it and\n"
      "prints its figures.\n"
      ".\n"
      "benchkit runs them, checks their output and timing against their own\n"
      "evidence, records the results (JSON, CSV, Markdown, a history store) and\n"
      "compares runs of several builds or machines with intervals and verdicts.")
  # The man pages and the completion are written for bash-completion to pick up.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endmacro()
