# Derives the stand-in's linker script from the linker's own default script: the game image
# (section .game) is placed first, at RVA 0x1000, and the program's code follows it.
execute_process(COMMAND ${LD} --verbose OUTPUT_VARIABLE full RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LD} --verbose failed")
endif()
# The script stands between two lines of "=" characters.
set(rule "==================================================")
string(FIND "${full}" "${rule}\n" first)
string(FIND "${full}" "\n${rule}" last REVERSE)
if(first LESS 0 OR last LESS_EQUAL first)
  message(FATAL_ERROR "no default script in the output of ${LD} --verbose")
endif()
string(LENGTH "${rule}\n" skip)
math(EXPR begin "${first} + ${skip}")
math(EXPR count "${last} - ${begin} + 1")
string(SUBSTRING "${full}" ${begin} ${count} script)
string(REPLACE
  "  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :"
  "  .game  __image_base__ + 0x1000 :\n  {\n    KEEP (*(.game))\n  }\n  .text ALIGN(__section_alignment__) :"
  patched "${script}")
if(patched STREQUAL script)
  message(FATAL_ERROR "the linker's default script has no .text line to place the game image before")
endif()
file(WRITE ${OUT} "${patched}")
