# zs_add_module(NAME <name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   Makes the static library zs_<name> with the alias zs::<name>. DEPS are public: the link list
#   is the dependency graph. The module's directory is its include root, so headers are included
#   by their path below it ("Dispatch.h", "Logger.h").
#
# zs_add_tests(NAME <name> SOURCES ... [DEPS ...] [X11])
#   Makes one GoogleTest binary zs_<name>_tests for the module. Suites whose name starts with
#   "X11" need a display: they run as the separate ctest entry <name>_x11, labelled x11, which
#   scripts/test.sh runs under a private Xvfb. Everything else runs with Qt's offscreen platform.
#   A test binary that needs a Qt application links zs::testing_qt_main (a QApplication) or, for
#   a module without widgets, zs::testing_gui_main (a QGuiApplication); others get a plain main.

set(ZS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # GCC 12's optimiser reports std::string copies as overlapping (-Wrestrict) and copies of
    # std::optional members as uninitialised where they are not; its own bug reports say so.
    list(APPEND ZS_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()
if(ZS_SANITIZE)
    # The sanitizer build is the one scripts/test.sh runs: a new warning stops it.
    list(APPEND ZS_WARNINGS -Werror)
endif()

function(zs_add_module)
    cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    set(target zs_${M_NAME})
    add_library(${target} STATIC ${M_SOURCES})
    add_library(zs::${M_NAME} ALIAS ${target})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${ZS_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
endfunction()

function(zs_add_tests)
    cmake_parse_arguments(T "X11" "NAME" "SOURCES;DEPS" ${ARGN})
    if(NOT ZS_BUILD_TESTS)
        return()
    endif()
    set(target zs_${T_NAME}_tests)
    add_executable(${target} ${T_SOURCES})
    target_compile_options(${target} PRIVATE ${ZS_WARNINGS})
    target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gmock)
    if(NOT "zs::testing_qt_main" IN_LIST T_DEPS AND NOT "zs::testing_gui_main" IN_LIST T_DEPS)
        target_link_libraries(${target} PRIVATE zs::testing_main)
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_compile_definitions(${target} PRIVATE
        ZS_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZS_BINARY_DIR="${CMAKE_BINARY_DIR}")

    # A safety net under the per-test temporary home: nothing may reach the real one.
    set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
    file(MAKE_DIRECTORY ${home})
    set(env
        "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_DATA_HOME=${home}/.local/share"
        "XDG_STATE_HOME=${home}/.local/state" "XDG_CACHE_HOME=${home}/.cache"
        "XDG_RUNTIME_DIR=" "DBUS_SESSION_BUS_ADDRESS=disabled:" "QT_QPA_FONTDIR=/usr/share/fonts"
        # Without the dynamic-TLS tracking: on this glibc it can record a bogus block and
        # crash the leak checker's own tracer at exit, whatever the program did.
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    add_test(NAME ${T_NAME} COMMAND ${target} --gtest_filter=-X11*)
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen" LABELS "unit" TIMEOUT 600)
    if(T_X11)
        add_test(NAME ${T_NAME}_x11 COMMAND ${target} --gtest_filter=X11*)
        set_tests_properties(${T_NAME}_x11 PROPERTIES
            ENVIRONMENT "${env};QT_QPA_PLATFORM=xcb" LABELS "x11" TIMEOUT 600 RUN_SERIAL ON)
    endif()
endfunction()

# zs_add_benchmark(NAME <name> SOURCES ... [DEPS ...]): a Google Benchmark binary zs_bench_<name>.
function(zs_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
    if(NOT ZS_BUILD_BENCH)
        return()
    endif()
    set(target zs_bench_${B_NAME})
    add_executable(${target} ${B_SOURCES})
    target_compile_options(${target} PRIVATE ${ZS_WARNINGS})
    target_link_libraries(${target} PRIVATE ${B_DEPS} benchmark::benchmark)
    set_target_properties(${target} PROPERTIES AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
