#include "PlatformDependent/WinPlayer/BatchModeWindow.h"

#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

#include <new>

namespace
{
constexpr const char* kBatchModeWindowClassName = "Tavix.BatchModeWindow";

// Batch-mode windows using the class; it is registered with the first and removed with the last.
int s_ClassUsers = 0;

bool RegisterBatchModeWindowClass()
{
    if (s_ClassUsers == 0 && PlatformRegisterWindowClass(kBatchModeWindowClassName, BatchModeWindowProc, 0) == 0)
    {
        ReportError("Failed to register batch mode window class: %s", PlatformWindowErrorText().c_str());
        return false;
    }
    ++s_ClassUsers;
    return true;
}

void ReleaseBatchModeWindowClass()
{
    if (s_ClassUsers == 0 || --s_ClassUsers != 0)
        return;
    if (!PlatformUnregisterWindowClass(kBatchModeWindowClassName))
        ConsolePrintf("Failed to unregister batch mode window class: %s\n", PlatformWindowErrorText().c_str());
}

// The record of a window of this class. A handle that is no window here means the message loop is handing out
// garbage: the player cannot go on safely, so it quits at once.
BatchModeWindow* LookUpRecord(PlatformWindow* window)
{
    void* record = nullptr;
    if (!PlatformGetWindowUserData(window, &record))
    {
        RequestPlayerQuit(true, true);
        FatalError("Invalid batch mode window handle.");
    }
    return static_cast<BatchModeWindow*>(record);
}
} // namespace

BatchModeWindow* CreateBatchModeWindow(const char* name)
{
    if (!RegisterBatchModeWindowClass())
    {
        ReportError("Failed to create batch mode window.");
        return nullptr;
    }
    BatchModeWindow* record = TAVIX_NEW(BatchModeWindow, kMemDefault)();
    if (record == nullptr)
    {
        ReportError("Failed to create batch mode window: Out of memory.");
        ReleaseBatchModeWindowClass();
        return nullptr;
    }
    // Style 0: never shown, so the window needs no display.
    PlatformWindow* window = PlatformCreateWindow(kBatchModeWindowClassName, name, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, record);
    if (window == nullptr)
    {
        ReportError("Failed to create batch mode window: %s", PlatformWindowErrorText().c_str());
        TAVIX_DELETE(record, kMemDefault);
        ReleaseBatchModeWindowClass();
        return nullptr;
    }
    return record;
}

void DestroyBatchModeWindow(BatchModeWindow* record)
{
    if (record == nullptr)
        return;
    if (record->window != nullptr && !PlatformDestroyWindow(record->window))
        ConsolePrintf("Failed to destroy batch mode window: %s\n", PlatformWindowErrorText().c_str());
    TAVIX_DELETE(record, kMemDefault);
    ReleaseBatchModeWindowClass();
}

PlatformResult BatchModeWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam)
{
    switch (message)
    {
    case WM_CREATE:
    {
        BatchModeWindow* record =
            static_cast<BatchModeWindow*>(reinterpret_cast<const PlatformCreateStruct*>(lParam)->createParam);
        record->window = window;
        if (!PlatformSetWindowUserData(window, record))
        {
            ReportError("Failed to initialize batch mode window: %s", PlatformWindowErrorText().c_str());
            return -1;
        }
        return 0;
    }
    case WM_CLOSE:
        LookUpRecord(window);
        // Through the window's quit path, so an accepted quit also marks the player as quitting and a second close
        // (another stop signal) does not run the quit sequence again on a shut-down engine.
        if (RequestQuitFromWindow(false) && !PlatformDestroyWindow(window))
        {
            ConsolePrintf("Failed to destroy batch mode window: %s\n", PlatformWindowErrorText().c_str());
            // The quit was accepted and the engine is gone: the loop must end even though the window stays.
            PlatformPostQuitMessage(0);
        }
        return 0;
    case WM_DESTROY:
    {
        BatchModeWindow* record = LookUpRecord(window);
        PlatformPostQuitMessage(0);
        if (record != nullptr)
            record->window = nullptr;
        PlatformSetWindowUserData(window, nullptr);
        return 0;
    }
    default:
        return PlatformDefWindowProc(window, message, wParam, lParam);
    }
}
