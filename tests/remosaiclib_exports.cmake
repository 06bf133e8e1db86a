# Checks the stand-in's soname and that its dynamic symbol table holds the seven entry points
# and nothing else. usage: cmake -DNM=... -DOBJDUMP=... -DLIBRARY=... -P remosaiclib_exports.cmake
set(expected DeInitialize_run4pixel Initialize_run4pixel Run4PixelDeInit Run4PixelInit
    Run4PixelProc Run_4pixelproc XTCgainMapGen)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE symbols ERROR_VARIABLE error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${error}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND found "${name}")
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
    OUTPUT_VARIABLE headers ERROR_VARIABLE error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${error}")
endif()
if(NOT headers MATCHES "SONAME +libremosaiclib\\.so\n")
    string(REGEX MATCH "SONAME[^\n]*" soname "${headers}")
    message(FATAL_ERROR "soname is not libremosaiclib.so: '${soname}'")
endif()
message(STATUS "${LIBRARY}: soname libremosaiclib.so, exports ${found}")
