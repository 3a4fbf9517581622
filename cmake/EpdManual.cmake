# Writes a manual page, gzipped, from the text a program's --help prints or from a text file
# of the same form: "Usage:" and the usage lines up to the first empty line become the
# synopsis, the rest the description, each line as it is.
#   cmake -DNAME=<program> -DSUMMARY=<line> -DVERSION=<version> -DOUTPUT=<page.N.gz>
#         [-DSECTION=<N>, default 1]
#         (-DPROGRAM=<path> [-DEMULATOR=<runner>] | -DTEXT=<file>) -P EpdManual.cmake
if(NOT DEFINED SECTION)
    set(SECTION 1)
endif()
if(DEFINED PROGRAM)
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help OUTPUT_VARIABLE help
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
    endif()
else()
    file(READ ${TEXT} help)
endif()

# Roff: a backslash is written \e, a minus \-, and a line that would start with a control
# character starts with \& instead. (The text gets a newline in front while it is worked on:
# a regular expression's ^ would match again after every replacement.)
function(roff_lines text variable)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
    string(SUBSTRING "${text}" 1 -1 text)
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "\n+$" "" help "${help}")
if(NOT help MATCHES "^Usage:\n")
    message(FATAL_ERROR "${NAME}: the text does not start with a Usage: line")
endif()
string(FIND "${help}" "\n\n" end)
math(EXPR length "${end} - 6")
math(EXPR rest "${end} + 2")
string(SUBSTRING "${help}" 6 ${length} synopsis)
string(SUBSTRING "${help}" ${rest} -1 description)
string(REPLACE "\n  " "\n" synopsis "${synopsis}")
string(SUBSTRING "${synopsis}" 1 -1 synopsis)
roff_lines("${synopsis}" synopsis)
roff_lines("${description}" description)
roff_lines("${NAME}" name)
roff_lines("${SUMMARY}" summary)
string(TOUPPER "${name}" title)

set(page ".TH ${title} ${SECTION} \"\" \"epdkit ${VERSION}\" \"e-paper kit\"
.SH NAME
${name} \\- ${summary}
.SH SYNOPSIS
.nf
${synopsis}
.fi
.SH DESCRIPTION
.nf
${description}
.fi
")
string(REGEX REPLACE "\\.gz$" "" roff ${OUTPUT})
file(WRITE ${roff} "${page}")
# -n: no name or time stamp in the file, so that a page is the same whichever build made it.
execute_process(COMMAND gzip -9nf ${roff} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${roff}")
endif()
