# The binding generator, run at build time: Runtime/Export/*.bindings become the C# declarations compiled into
# TavixEngine.dll (TAVIX_BINDINGS_CS), the native bindings files with their tables and the registration table
# (TAVIX_BINDINGS_CPP, built into tavix_bindings), and the list of registered names (TAVIX_BINDINGS_NAMES) that the
# build checks against the compiled assembly (Managed/CMakeLists.txt).

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(bindingsSourceDir ${PROJECT_SOURCE_DIR}/Runtime/Export)
set(bindingsGeneratedDir ${CMAKE_BINARY_DIR}/Runtime/ExportGenerated)
set(bindingsGenerator ${PROJECT_SOURCE_DIR}/Tools/BindingGenerator/GenerateBindings.py)
set(bindingsOrder ${bindingsSourceDir}/InternalCallFiles.txt)
file(GLOB bindingDescriptions CONFIGURE_DEPENDS ${bindingsSourceDir}/*.bindings)

set(TAVIX_BINDINGS_CS "")
set(TAVIX_BINDINGS_CPP ${bindingsGeneratedDir}/StandalonePlayer/RegistrationTable.cpp
    ${bindingsGeneratedDir}/StandalonePlayer/ValueRecordLayouts.cpp)
foreach(description IN LISTS bindingDescriptions)
    get_filename_component(name ${description} NAME_WE)
    list(APPEND TAVIX_BINDINGS_CS ${bindingsGeneratedDir}/Managed/${name}.cs)
    list(APPEND TAVIX_BINDINGS_CPP ${bindingsGeneratedDir}/StandalonePlayer/${name}.cpp)
endforeach()
set(TAVIX_BINDINGS_NAMES ${bindingsGeneratedDir}/InternalCallNames.txt)

add_custom_command(OUTPUT ${TAVIX_BINDINGS_CS} ${TAVIX_BINDINGS_CPP} ${TAVIX_BINDINGS_NAMES}
    COMMAND ${Python3_EXECUTABLE} ${bindingsGenerator} --root ${PROJECT_SOURCE_DIR} --order ${bindingsOrder}
            --native-out ${bindingsGeneratedDir}/StandalonePlayer --managed-out ${bindingsGeneratedDir}/Managed
            --names-out ${TAVIX_BINDINGS_NAMES} ${bindingDescriptions}
    DEPENDS ${bindingsGenerator} ${bindingsOrder} ${bindingDescriptions}
    COMMENT "Generating the script bindings"
    VERBATIM)
add_custom_target(TavixBindingsGenerated DEPENDS ${TAVIX_BINDINGS_CS} ${TAVIX_BINDINGS_CPP} ${TAVIX_BINDINGS_NAMES})

# The generator's own tests (record layouts, the C# and layout checks it writes).
if(TAVIX_BUILD_TESTS)
    add_test(NAME BindingGeneratorTests
             COMMAND ${Python3_EXECUTABLE} -m unittest discover -s ${PROJECT_SOURCE_DIR}/Tools/BindingGenerator/Tests
                     -p "*Tests.py")
    set_tests_properties(BindingGeneratorTests PROPERTIES LABELS bindings)
endif()
