# The layering check (make check-layers) reads the build's own description rather than a copy of it: once every
# folder has added its targets, tavix_write_layer_table() writes LayerTable.txt into the build folder, one line per
# fact, tab-separated:
#   target   <name>  <type>  <file built, for libraries>
#   deps     <name>  <targets it links, direct>
#   sources  <name>  <source files, absolute>
#   folder   <name>  <a folder whose headers belong to it without sources there (TAVIX_HEADER_FOLDER)>
# and adds the target check_layers, which builds every library and runs Tools/CheckLayers/check_layers.py on it.
include_guard(GLOBAL)

# Every target defined in a directory and below it.
function(tavix_collect_targets directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        tavix_collect_targets(${child} childTargets)
        list(APPEND targets ${childTargets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tavix_write_layer_table)
    tavix_collect_targets(${PROJECT_SOURCE_DIR} targets)
    set(table "")
    set(libraries "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        set(file "")
        if(type STREQUAL "STATIC_LIBRARY")
            set(file "$<TARGET_FILE:${target}>")
            list(APPEND libraries ${target})
        endif()
        string(APPEND table "target\t${target}\t${type}\t${file}\n")

        # A static library's private dependencies come back as $<LINK_ONLY:...>; only this project's targets count.
        get_target_property(links ${target} LINK_LIBRARIES)
        set(deps "")
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET "${link}")
                get_target_property(imported ${link} IMPORTED)
                if(NOT imported)
                    list(APPEND deps ${link})
                endif()
            endif()
        endforeach()
        list(JOIN deps ";" deps)
        string(APPEND table "deps\t${target}\t${deps}\n")

        get_target_property(sourceDir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        get_target_property(interfaceSources ${target} INTERFACE_SOURCES)
        if(interfaceSources)
            list(APPEND sources ${interfaceSources})
        endif()
        set(absolute "")
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir} NORMALIZE)
            list(APPEND absolute ${source})
        endforeach()
        list(JOIN absolute ";" absolute)
        string(APPEND table "sources\t${target}\t${absolute}\n")

        get_target_property(headerFolder ${target} TAVIX_HEADER_FOLDER)
        if(headerFolder)
            string(APPEND table "folder\t${target}\t${headerFolder}\n")
        endif()
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/LayerTable.txt CONTENT "${table}")

    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_target(check_layers
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/Tools/CheckLayers/check_layers.py
                --source ${PROJECT_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --nm ${CMAKE_NM}
                ${CMAKE_BINARY_DIR}/LayerTable.txt
        COMMENT "Checking that includes and links point down the library table"
        VERBATIM)
    add_dependencies(check_layers ${libraries})
endfunction()
