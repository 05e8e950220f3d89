// The player executable: the process's arguments go to the player's entry, whose answer is the exit code.

#include "PlatformDependent/WinPlayer/WinMain.h"

int main(int argc, char** argv)
{
    // The window starts shown, as a program started from a desktop is asked to.
    constexpr int kShowNormal = 1;
    return WinMain(nullptr, argc, argv, kShowNormal);
}
