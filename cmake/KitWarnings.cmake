# Warnings for every target of the kit; KIT_WERROR turns them into errors (on in the CI presets).
option(KIT_WERROR "Treat compiler warnings as errors" OFF)

add_library(kit_warnings INTERFACE)
target_compile_options(kit_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${KIT_WERROR}>:-Werror>)

# Sanitizers for the checked debug build.
option(KIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The tools around the programs (benchkit) need libraries that 32-bit variant builds lack.
option(KIT_BUILD_TOOLS "Build the tools around the benchmark programs" ON)
