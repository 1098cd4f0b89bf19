# Drives zento-codesign end to end: keygen, sign, verify, and a refused verification after a
# change. Run by ctest with -DTOOL=<tool> -DWORK=<folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/Test.app/Contents/MacOS")
file(WRITE "${WORK}/Test.app/Contents/MacOS/Test" "program")
file(WRITE "${WORK}/Test.app/Contents/Info.plist" "<plist version=\"1.0\"><dict/></plist>")

function(run expected)
    execute_process(COMMAND "${TOOL}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT result EQUAL expected)
        message(FATAL_ERROR
                "zento-codesign ${ARGN}: exit ${result}, expected ${expected}\n${out}${err}")
    endif()
    if(err MATCHES "PRIVATE KEY")
        message(FATAL_ERROR "the private key appeared in the output")
    endif()
endfunction()

set(app "${WORK}/Test.app")
set(anchors --anchors "${WORK}/anchors.pem")
run(0 keygen --out "${WORK}/key.pem" --public "${WORK}/anchors.pem")
run(0 sign --key "${WORK}/key.pem" --identifier com.zento.test --team T1 "${app}")
run(0 verify ${anchors} --identifier com.zento.test --team T1 "${app}")
run(1 verify ${anchors} --identifier com.zento.other --team T1 "${app}")
file(APPEND "${app}/Contents/MacOS/Test" "patched")
run(1 verify ${anchors} --identifier com.zento.test --team T1 "${app}")
run(1 sign --key "${WORK}/anchors.pem" --identifier com.zento.test --team T1 "${app}")
run(2 sign --identifier com.zento.test "${app}")
file(REMOVE_RECURSE "${WORK}")
