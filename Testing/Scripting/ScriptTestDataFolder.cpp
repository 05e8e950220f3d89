// Compiled into each executable that links the script test library, with that executable's TAVIX_MONO_TEST_DATA:
// the library itself is built once, while each executable assembles a test data folder of its own.

#ifndef TAVIX_MONO_TEST_DATA
#error "An executable that links tavix_testing_scripting names its test data folder in TAVIX_MONO_TEST_DATA"
#endif

const char* ScriptTestDataFolder()
{
    return TAVIX_MONO_TEST_DATA;
}
