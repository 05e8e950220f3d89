# Precompiled headers, in clang builds (the sanitizer build). Most of a translation unit's parsing is the standard
# library (and GoogleTest in a test), so each is parsed once per build instead of once per file. Only system headers
# go in: they never change, so editing engine code never rebuilds a precompiled header, and every engine include stays
# written out in its file.
#
# tavix_use_precompiled_headers()
#   Called once every target is known. Each flavour of flags (the libraries and programs, the libraries the fuzz
#   programs link with their coverage instrumentation, the unoptimized test executables) gets one header, and every
#   C++ target with exactly those flags reuses it; clang refuses a header built with other optimization, sanitizer or
#   position-independence settings, so a target with compile options of its own keeps parsing the headers itself.
#   Configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check that every file includes what it uses.
#
# The compiler cache must find the same header in every clone, so the header holds no path of the clone: it is
# compiled from the working directory "/" with the system's own predefined-macro header as its main file (a regular
# file at the same place everywhere, which ccache's direct mode requires) and the headers given with -include, and it
# is written through standard output, so clang never learns where it lands. CMake's own precompiled headers record
# the build folder and miss the cache in every other clone.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/TavixLayers.cmake)

set(TAVIX_PRECOMPILED_STD_HEADERS
    algorithm array atomic bit chrono climits cmath compare condition_variable cstddef cstdint cstdio cstdlib cstring
    deque filesystem fstream functional initializer_list iterator limits list map memory mutex new numbers optional
    random set sstream stdexcept string string_view system_error thread tuple type_traits unordered_map unordered_set
    utility vector)
set(TAVIX_PRECOMPILED_TEST_HEADERS gtest/gtest.h gmock/gmock.h)
set(TAVIX_PRECOMPILED_MAIN_FILE /usr/include/stdc-predef.h)
# Target options that leave a precompiled header usable: floating-point code generation and silenced warnings.
set(TAVIX_PRECOMPILED_NEUTRAL_OPTIONS -ffp-contract=off -fno-fast-math -w)

# Compiles one header into <build>/PrecompiledHeaders/<name>.pch with the build's own flags plus OPTIONS, and sets
# <out> to its path.
function(tavix_add_precompiled_header name out)
    cmake_parse_arguments(ARG "" "" "HEADERS;OPTIONS" ${ARGN})
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    # The options and definitions every target of the build gets, less the source-path maps, which name the clone
    # and play no part in system headers.
    get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    list(FILTER options EXCLUDE REGEX "^-fmacro-prefix-map=")
    get_directory_property(definitions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
    list(TRANSFORM definitions PREPEND -D)
    set(includes "")
    foreach(header IN LISTS ARG_HEADERS)
        list(APPEND includes -include ${header})
    endforeach()
    set(output ${CMAKE_BINARY_DIR}/PrecompiledHeaders/${name}.pch)
    set(command ${CMAKE_CXX_COMPILER} ${flags} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION} ${options} ${definitions}
                ${ARG_OPTIONS} -x c++-header -Xclang -fno-pch-timestamp ${TAVIX_PRECOMPILED_MAIN_FILE} ${includes}
                -o - -MD -MF ${output}.d -MT ${output})
    list(JOIN command " " command)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/PrecompiledHeaders
        COMMAND sh -c "${command} > ${output}.part && mv ${output}.part ${output}"
        WORKING_DIRECTORY /
        DEPFILE ${output}.d
        COMMENT "Precompiling the system headers (${name})"
        VERBATIM)
    add_custom_target(tavix_pch_${name} DEPENDS ${output})
    set(${out} ${output} PARENT_SCOPE)
endfunction()

# Every static library the given programs link, directly or through others.
function(tavix_collect_linked_libraries out)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending target)
        if(NOT TARGET ${target} OR target IN_LIST seen)
            continue()
        endif()
        get_target_property(imported ${target} IMPORTED)
        if(imported)
            continue()
        endif()
        list(APPEND seen ${target})
        get_target_property(links ${target} LINK_LIBRARIES)
        if(links)
            list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
            list(APPEND pending ${links})
        endif()
    endwhile()
    set(libraries "")
    foreach(target IN LISTS seen)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            list(APPEND libraries ${target})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

function(tavix_use_precompiled_headers)
    tavix_collect_targets(${PROJECT_SOURCE_DIR} targets)

    # The libraries the fuzz programs link carry libFuzzer's coverage instrumentation, so the programs link from the
    # very objects the tests use; the instrumentation costs a few percent of their compile time.
    set(fuzzed "")
    if(TAVIX_FUZZ)
        set(fuzzers "")
        foreach(target IN LISTS targets)
            get_target_property(isFuzzer ${target} TAVIX_FUZZ_PROGRAM)
            if(isFuzzer)
                list(APPEND fuzzers ${target})
            endif()
        endforeach()
        tavix_collect_linked_libraries(fuzzed ${fuzzers})
        foreach(library IN LISTS fuzzed)
            target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
        endforeach()
    endif()

    if(CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    tavix_add_precompiled_header(engine engineHeader HEADERS ${TAVIX_PRECOMPILED_STD_HEADERS})
    if(fuzzed)
        tavix_add_precompiled_header(fuzzed fuzzedHeader HEADERS ${TAVIX_PRECOMPILED_STD_HEADERS}
            OPTIONS -fsanitize=fuzzer-no-link)
    endif()
    if(TAVIX_BUILD_TESTS)
        # GoogleTest's package passes its one definition as a compile option.
        set(testOptions "")
        foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
            get_target_property(values GTest::gtest ${property})
            if(values AND property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
                list(TRANSFORM values PREPEND -D)
            endif()
            if(values)
                list(APPEND testOptions ${values})
            endif()
        endforeach()
        if(TAVIX_SANITIZE)
            list(APPEND testOptions -O0)
        endif()
        tavix_add_precompiled_header(tests testsHeader
            HEADERS ${TAVIX_PRECOMPILED_STD_HEADERS} ${TAVIX_PRECOMPILED_TEST_HEADERS} OPTIONS ${testOptions})
    endif()

    get_directory_property(buildOptions DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
        # Shared libraries compile position-independent code, which a header precompiled without it does not fit.
        if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR pic)
            continue()
        endif()
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options "")
        endif()
        get_target_property(isTest ${target} TAVIX_TEST_PROGRAM)
        if(isTest)
            set(flavour tests)
            list(REMOVE_ITEM options -O0)
        elseif(target IN_LIST fuzzed)
            set(flavour fuzzed)
            list(REMOVE_ITEM options -fsanitize=fuzzer-no-link)
        else()
            set(flavour engine)
        endif()
        # Options of its own (beyond the build's) would make the shared header unusable.
        list(REMOVE_ITEM options ${buildOptions} ${TAVIX_PRECOMPILED_NEUTRAL_OPTIONS})
        if(options)
            continue()
        endif()
        target_compile_options(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -include-pch -Xclang ${${flavour}Header}>")
        add_dependencies(${target} tavix_pch_${flavour})
    endforeach()
endfunction()
