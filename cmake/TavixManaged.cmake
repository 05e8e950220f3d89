# Managed assemblies compiled with mcs at build time.
#
# tavix_add_managed_assembly(<target> OUTPUT <path.dll> SOURCES <file.cs>... [REFERENCES <path.dll>...]
#                            [DEPENDS <target>...])
#   A class library built from the C# sources against the runtime's core library and the referenced assemblies;
#   the target is built by default.

find_program(MCS_PROGRAM mcs REQUIRED)

function(tavix_add_managed_assembly target)
    cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;REFERENCES;DEPENDS" ${ARGN})
    set(references "")
    foreach(reference IN LISTS ARG_REFERENCES)
        list(APPEND references -r:${reference})
    endforeach()
    get_filename_component(outputDir ${ARG_OUTPUT} DIRECTORY)
    add_custom_command(OUTPUT ${ARG_OUTPUT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outputDir}
        # Only the core library is referenced unless more are named, so the assembly loads from a bare data folder.
        COMMAND ${MCS_PROGRAM} -noconfig -target:library -optimize+ -debug- -nowarn:169,414,649
                -out:${ARG_OUTPUT} ${references} ${ARG_SOURCES}
        DEPENDS ${ARG_SOURCES} ${ARG_REFERENCES} ${ARG_DEPENDS}
        COMMENT "Compiling managed assembly ${ARG_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
endfunction()
