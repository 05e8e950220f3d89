# Helpers that keep every area's build description to one line.
#
# tavix_add_library(<name> DIRS <dir>... [EXCLUDE <regex>] [FILES <pattern>...] [DEPS <target>...])
#   A static library of the *.cpp files directly in the given folders (tests excluded: they live in Tests/) except
#   those matching the regular expression, plus the files matching the patterns, for a concept whose files sit in
#   another subsystem's folder.
# tavix_add_area_tests(<area folder> LABEL <subsystem label> DEPS <target>... [NAME <target> FILES <pattern>...]
#                      [EXCLUDE <regex>])
#   One GoogleTest executable from <area folder>/Tests/*.cpp (or only the files matching the patterns, under the
#   given name; files matching the regular expression left out), registered with CTest and labelled with the
#   subsystem (one label: a list of labels does not survive test discovery).

# What every test runs with, so that plain `ctest` behaves as `make test`: a deadlock fails its test after five
# minutes instead of holding the whole run, and LeakSanitizer skips the third-party libraries named in lsan.supp.
set(TAVIX_TEST_PROPERTIES TIMEOUT 300
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Testing/lsan.supp:print_suppressions=0")

function(tavix_add_library name)
    cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;FILES;DEPS" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    foreach(pattern IN LISTS ARG_FILES)
        file(GLOB found CONFIGURE_DEPENDS ${pattern})
        list(APPEND sources ${found})
    endforeach()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(tavix_add_area_tests area)
    cmake_parse_arguments(ARG "" "LABEL;NAME;EXCLUDE" "DEPS;FILES" ${ARGN})
    if(NOT TAVIX_BUILD_TESTS)
        return()
    endif()
    if(ARG_FILES)
        set(sources "")
        foreach(pattern IN LISTS ARG_FILES)
            file(GLOB found CONFIGURE_DEPENDS ${area}/Tests/${pattern})
            list(APPEND sources ${found})
        endforeach()
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${area}/Tests/*.cpp)
    endif()
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    if(NOT sources)
        return()
    endif()
    get_filename_component(areaName ${area} NAME)
    set(target ${areaName}Tests)
    if(ARG_NAME)
        set(target ${ARG_NAME})
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} tavix_testing)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${ARG_LABEL} ${TAVIX_TEST_PROPERTIES})
endfunction()
