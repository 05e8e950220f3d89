# Lays out a data folder's "Mono" folder: our runtime library, the system runtime's core library and its native
# helper, the system libraries scripts may use beside it (System.dll, System.Core.dll: collections, diagnostics,
# LINQ), and the runtime's configuration. The helper is mapped by its bare name, so the runtime loads the copy
# beside the core library instead of looking for it in a system folder relative to the assemblies.
#
#     cmake -DRUNTIME=<libmono-tavix.so> -DNATIVE=<libmono-native.so> -DFOLDER=<data folder>/Mono
#           [-DONLY_IF_DIFFERENT=ON] -P LayOutMonoFolder.cmake
#
# Every file is written afresh, so build rules that list them as outputs see them newer than their inputs; with
# ONLY_IF_DIFFERENT (for targets that run on every build) unchanged files are left alone.
set(systemAssemblies /usr/lib/mono/4.5)
set(systemConfig /etc/mono)
set(copyOption "")
if(ONLY_IF_DIFFERENT)
    set(copyOption ONLY_IF_DIFFERENT)
endif()

file(MAKE_DIRECTORY ${FOLDER}/etc/mono/4.5)
file(COPY_FILE ${RUNTIME} ${FOLDER}/libmono-tavix.so ${copyOption})
foreach(assembly mscorlib.dll System.dll System.Core.dll)
    file(COPY_FILE ${systemAssemblies}/${assembly} ${FOLDER}/${assembly} ${copyOption})
endforeach()
file(COPY_FILE ${NATIVE} ${FOLDER}/libmono-native.so ${copyOption})
file(COPY_FILE ${systemConfig}/4.5/machine.config ${FOLDER}/etc/mono/4.5/machine.config ${copyOption})
file(READ ${systemConfig}/config text)
string(REPLACE [[$mono_libdir/libmono-native.so]] [[libmono-native.so]] text "${text}")
set(written "")
if(ONLY_IF_DIFFERENT AND EXISTS ${FOLDER}/etc/mono/config)
    file(READ ${FOLDER}/etc/mono/config written)
endif()
if(NOT written STREQUAL text)
    file(WRITE ${FOLDER}/etc/mono/config "${text}")
endif()
