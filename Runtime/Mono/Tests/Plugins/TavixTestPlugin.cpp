// A native plug-in that a test script imports under a name the system loader cannot find on its own.

extern "C" __attribute__((visibility("default"))) int TavixTestPluginTwice(int value)
{
    return 2 * value;
}
