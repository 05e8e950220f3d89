# Helpers that keep every build description short. Every list of files is explicit: a file's library follows from
# its folder, and each folder's CMakeLists.txt names the files it adds.
#
# tavix_add_library(<name> SOURCES <file>... [DEPS <target>...])
#   A static library of the listed files, linking the given targets.
# tavix_add_tests(<target> LABEL <subsystem label> SOURCES <file>... DEPS <target>...)
#   One GoogleTest executable of the listed files, registered with CTest and labelled with the subsystem (one label:
#   a list of labels does not survive test discovery).

# What every test runs with, so that plain `ctest` behaves as `make test`: a deadlock fails its test after five
# minutes instead of holding the whole run, and LeakSanitizer skips the third-party libraries named in lsan.supp.
set(TAVIX_TEST_PROPERTIES TIMEOUT 300
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Testing/lsan.supp:print_suppressions=0")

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
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${ARG_LABEL} ${TAVIX_TEST_PROPERTIES})
endfunction()
