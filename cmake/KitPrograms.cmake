# The kit's programs, in the order a run takes them. Each builds in a folder of its own, which
# names what of it an installation holds (kit_program_installs), and is described to benchkit in
# benchkit/programs/. The build, the installation and the whole-program tests take the programs
# from this list.
set(KIT_PROGRAMS whetbench dhrybench sortbench resizebench)

# kit_program_installs(PROGRAM TARGET...): the executables of PROGRAM's folder that install into
# libexec/benchkit/<build>/PROGRAM/, the program itself first.
function(kit_program_installs program)
  set_property(GLOBAL PROPERTY KIT_PROGRAM_INSTALLS_${program} ${ARGN})
endfunction()
