# A Windows build made on Linux runs its programs and tests under Wine: CMake's cross-compiling
# emulator is a launcher script in the build tree (wine/launcher), which benchkit also reads from
# this build's settings.

# What the programs are, for benchkit's record of the build.
if(WIN32)
  set(KIT_TARGET_SYSTEM ${CMAKE_SYSTEM_NAME} CACHE INTERNAL "The system the programs are built for")
  set(KIT_TARGET_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR} CACHE INTERNAL
      "The processor the programs are built for")
endif()
set(KIT_WINE_LINGER 30 CACHE STRING
    "Seconds the Wine server of a Windows build stays up after its last program ends")
# A launcher given by the configure is kept; this build's own is made again at every configure.
set(kit_wine_launcher ${CMAKE_BINARY_DIR}/wine/launcher)
if(CMAKE_CROSSCOMPILING AND WIN32 AND
   (NOT CMAKE_CROSSCOMPILING_EMULATOR OR CMAKE_CROSSCOMPILING_EMULATOR STREQUAL kit_wine_launcher))
  find_program(KIT_WINE wine)
  find_program(KIT_WINESERVER NAMES wineserver
               PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/lib/i386-linux-gnu/wine)
  if(KIT_WINE AND KIT_WINESERVER)
    # Some 1.3 GB and ten to twenty seconds to make: the presets share one (build/wine-prefix).
    set(KIT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix CACHE PATH
        "The Wine prefix this build's programs run in")
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/wine)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_launcher.sh.in ${kit_wine_launcher}
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${kit_wine_launcher} CACHE FILEPATH
        "What starts this build's programs on this machine" FORCE)
    # The prefix is made with the build (ten to twenty seconds, once), not by the first test
    # while ctest lists the cases.
    add_custom_command(OUTPUT ${KIT_WINE_PREFIX}/.made
                       COMMAND ${kit_wine_launcher} cmd.exe /c exit 0
                       COMMENT "Making the Wine prefix of this build")
    add_custom_target(kit_wine_prefix ALL DEPENDS ${KIT_WINE_PREFIX}/.made)
  elseif(BUILD_TESTING)
    message(FATAL_ERROR "A Windows build's tests run under Wine, which is not installed "
                        "(Debian: wine, wine64 and wine32; ./kit deps installs them)")
  endif()
endif()
