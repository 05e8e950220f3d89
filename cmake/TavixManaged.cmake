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

# The managed runtime of a data folder: every game's "Mono" folder, the demo's and the tests', is laid out by the one
# script, so tests run on the runtime a game gets.
find_library(MONO_NATIVE_LIBRARY NAMES mono-native REQUIRED)
set(TAVIX_MONO_FOLDER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LayOutMonoFolder.cmake)
# The files it writes, relative to the "Mono" folder.
set(TAVIX_MONO_FOLDER_FILES libmono-tavix.so mscorlib.dll System.dll System.Core.dll libmono-native.so etc/mono/config
    etc/mono/4.5/machine.config)
# The system libraries it lays beside the core library, for scripts to reference when they are compiled.
set(TAVIX_SYSTEM_ASSEMBLIES /usr/lib/mono/4.5/System.dll /usr/lib/mono/4.5/System.Core.dll)

# tavix_mono_folder_command(<variable> <data folder> [ONLY_IF_DIFFERENT])
#   Sets <variable> to the COMMAND that lays out <data folder>/Mono, for add_custom_command or add_custom_target; the
#   rule must depend on mono_tavix and ${TAVIX_MONO_FOLDER_SCRIPT}. ONLY_IF_DIFFERENT leaves unchanged files alone,
#   for targets that run on every build.
function(tavix_mono_folder_command variable dataDir)
    cmake_parse_arguments(ARG "ONLY_IF_DIFFERENT" "" "" ${ARGN})
    set(option "")
    if(ARG_ONLY_IF_DIFFERENT)
        set(option -DONLY_IF_DIFFERENT=ON)
    endif()
    set(${variable} COMMAND ${CMAKE_COMMAND} -DRUNTIME=$<TARGET_FILE:mono_tavix> -DNATIVE=${MONO_NATIVE_LIBRARY}
        -DFOLDER=${dataDir}/Mono ${option} -P ${TAVIX_MONO_FOLDER_SCRIPT} PARENT_SCOPE)
endfunction()

# tavix_add_managed_test_data(<target> DIR <data folder> [FILES <file>...] [DEPENDS <target>...])
#   A target that assembles a game data folder for tests that start the managed runtime: "Mono" as a game has it,
#   "Managed" with TavixEngine.dll and the extra files; the assemblies the tests compile into <dir>/Managed are named
#   in DEPENDS.
function(tavix_add_managed_test_data target)
    cmake_parse_arguments(ARG "" "DIR" "FILES;DEPENDS" ${ARGN})
    tavix_mono_folder_command(layOutMono ${ARG_DIR} ONLY_IF_DIFFERENT)
    set(copies "")
    foreach(file IN LISTS ARG_FILES)
        list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${ARG_DIR}/Managed/)
    endforeach()
    add_custom_target(${target} ALL
        ${layOutMono}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}/Managed
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TAVIX_ENGINE_ASSEMBLY} ${ARG_DIR}/Managed/
        ${copies}
        DEPENDS mono_tavix TavixEngineAssembly ${ARG_DEPENDS}
        VERBATIM)
endfunction()
