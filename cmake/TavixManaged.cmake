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

# tavix_add_managed_test_data(<target> DIR <data folder> [FILES <file>...] [DEPENDS <target>...])
#   A target that assembles a game data folder for tests that start the managed runtime: "Mono" with the runtime
#   library (our adapter), the runtime's core library and its configuration in "etc", "Managed" with TavixEngine.dll
#   and the extra files; the assemblies the tests compile into <dir>/Managed are named in DEPENDS.
function(tavix_add_managed_test_data target)
    cmake_parse_arguments(ARG "" "DIR" "FILES;DEPENDS" ${ARGN})
    set(monoDir /usr/lib/mono/4.5)
    set(copies "")
    foreach(file IN LISTS ARG_FILES)
        list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ARG_DIR}/Managed/)
    endforeach()
    add_custom_target(${target} ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}/Mono/etc/mono/4.5 ${ARG_DIR}/Managed
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:mono_tavix> ${ARG_DIR}/Mono/
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${monoDir}/mscorlib.dll ${ARG_DIR}/Mono/
        COMMAND ${CMAKE_COMMAND} -E copy_if_different /etc/mono/config ${ARG_DIR}/Mono/etc/mono/
        COMMAND ${CMAKE_COMMAND} -E copy_if_different /etc/mono/4.5/machine.config ${ARG_DIR}/Mono/etc/mono/4.5/
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TAVIX_ENGINE_ASSEMBLY} ${ARG_DIR}/Managed/
        ${copies}
        DEPENDS mono_tavix TavixEngineAssembly ${ARG_DEPENDS}
        VERBATIM)
endfunction()
