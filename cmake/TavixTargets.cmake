# Helpers that keep every area's build description to one line.
#
# tavix_add_library(<name> DIRS <dir>... [DEPS <target>...])
#   A static library of the *.cpp files directly in the given folders (tests excluded: they live in Tests/).
# tavix_add_area_tests(<area folder> LABEL <subsystem label> DEPS <target>...)
#   One GoogleTest executable from <area folder>/Tests/*.cpp, registered with CTest and labelled with the
#   subsystem and the area.

function(tavix_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(tavix_add_area_tests area)
    cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
    if(NOT TAVIX_BUILD_TESTS)
        return()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${area}/Tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    get_filename_component(areaName ${area} NAME)
    set(target ${areaName}Tests)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} tavix_testing)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        # A deadlock fails its test after five minutes instead of holding the whole run.
        PROPERTIES LABELS "${ARG_LABEL};${areaName}" TIMEOUT 300)
endfunction()
