# Runs the image tool on one HEX file and checks its verdict.
#   -DTOOL=path -DEMULATOR=list-or-empty -DINPUT=file.hex -DOUTPUT=file.cpp
#   -DEXPECT=refused|accepted -DMESSAGE=text the tool must print
file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND ${EMULATOR} "${TOOL}" "${INPUT}" "${OUTPUT}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
)
string(FIND "${out}${err}" "${MESSAGE}" where)
if(where EQUAL -1)
    message(FATAL_ERROR "expected the message \"${MESSAGE}\", got:\n${out}${err}")
endif()
if(EXPECT STREQUAL "refused")
    if(status EQUAL 0)
        message(FATAL_ERROR "the tool accepted a file it must refuse:\n${out}${err}")
    endif()
    if(EXISTS "${OUTPUT}")
        message(FATAL_ERROR "a refused file left generated source behind")
    endif()
else()
    if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}")
        message(FATAL_ERROR "the tool refused a good file (${status}):\n${out}${err}")
    endif()
endif()
