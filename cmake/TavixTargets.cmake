# Helpers that keep every build description short. Every list of files is explicit: a file's library follows from
# its folder, and each folder's CMakeLists.txt names the files it adds.
#
# tavix_add_library(<name> SOURCES <file>... [DEPS <target>...])
#   A static library of the listed files, linking the given targets.
# tavix_add_tests(<target> LABEL <subsystem label> SOURCES <file>... DEPS <target>...)
#   One GoogleTest executable of the listed files, registered with CTest (tavix_register_tests below) and labelled
#   with the subsystem.

# What every test runs with, so that plain `ctest` behaves as `make test`: a deadlock fails its test after five
# minutes instead of holding the whole run, LeakSanitizer skips the third-party libraries named in lsan.supp, and
# OpenGL renders in software even where the machine has a GPU, so pixel tests see the same rasteriser everywhere.
set(TAVIX_TEST_PROPERTIES TIMEOUT 300
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Testing/lsan.supp:print_suppressions=0"
    ENVIRONMENT_MODIFICATION LIBGL_ALWAYS_SOFTWARE=set:1)

function(tavix_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(tavix_add_tests target)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
    if(NOT TAVIX_BUILD_TESTS)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} tavix_testing)
    tavix_register_tests(${target} LABEL ${ARG_LABEL})
endfunction()

# tavix_register_tests(<target> LABEL <subsystem label> [ARGS <argument>...])
#   Registers a GoogleTest executable built on Testing/TestMain.cpp as one CTest test labelled with the subsystem, run
#   with the given arguments. Its main runs the cases in batches of child processes, TAVIX_TEST_JOBS at a time, runs a
#   case that does not pass beside others again alone, and fails a case that takes over five minutes, naming it; CTest
#   reserves that many processors for it, so `ctest -j <cores>` keeps about one process per core. The per-case results go to TestResults/<target>.xml in the build folder.
cmake_host_system_information(RESULT tavixCores QUERY NUMBER_OF_LOGICAL_CORES)
# Two at a time: with cases sharing processes no executable runs long, so more cores serve more executables at once.
set(TAVIX_TEST_JOBS 2)
if(tavixCores LESS TAVIX_TEST_JOBS)
    set(TAVIX_TEST_JOBS ${tavixCores})
endif()

function(tavix_register_tests target)
    cmake_parse_arguments(ARG "" "LABEL" "ARGS" ${ARGN})
    # In the sanitizer build the engine libraries a test drives are optimized as users get them; the tests' own many
    # small functions compile unoptimized, in half the time -O1 took, and they run too briefly for it to matter.
    if(TAVIX_SANITIZE)
        target_compile_options(${target} PRIVATE -O0)
    endif()
    set_property(TARGET ${target} PROPERTY TAVIX_TEST_PROGRAM ON)
    add_test(NAME ${target}
        COMMAND ${target} --tavix-jobs=${TAVIX_TEST_JOBS} --gtest_output=xml:${CMAKE_BINARY_DIR}/TestResults/
                ${ARG_ARGS})
    # The whole executable's limit only stops a runner that itself stalls: each case has its own five minutes.
    set_tests_properties(${target} PROPERTIES ${TAVIX_TEST_PROPERTIES} TIMEOUT 1800
        LABELS ${ARG_LABEL} PROCESSORS ${TAVIX_TEST_JOBS})
endfunction()
