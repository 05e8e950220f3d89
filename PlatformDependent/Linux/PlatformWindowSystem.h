#pragma once
// Inside the window layer: the records behind window and queue handles and the calls the window, queue, event and
// signal files make of each other. Nothing outside PlatformDependent/Linux includes this.

#include "PlatformDependent/PlatformWindow.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

// One thread's queue. Windows hold their owner's queue, so it outlives a thread that ends before its windows.
struct PlatformMessageQueue
{
    std::mutex lock;
    std::deque<PlatformMessage> posted;
    bool quitPosted = false;
    int quitCode = 0;
    int wakeFd = -1; // readable while a message posted from another thread may be waiting
    ~PlatformMessageQueue();
};

struct PlatformWindowClass
{
    std::string name;
    PlatformWindowProc procedure = nullptr;
    std::uint32_t style = 0;
    std::uint16_t atom = 0;
    int windowCount = 0;
};

struct PlatformWindow
{
    std::shared_ptr<PlatformWindowClass> windowClass;
    std::shared_ptr<PlatformMessageQueue> owner;
    PlatformWindow* parent = nullptr;
    std::string title;
    std::uint32_t style = 0;
    PlatformRect rect;
    bool defaultPosition = false;
    bool visible = false;
    bool needsPaint = false;
    bool destroying = false;
    bool openGL = false; // the system window is opened for OpenGL contexts
    void* userData = nullptr;
    SDL_Window* systemWindow = nullptr;
    // The input method's state (PlatformInput.h): whether the window has an input context, the composition in
    // progress and the committed text not yet read (UTF-16).
    bool inputContext = true;
    std::u16string composition;
    std::u16string compositionResult;
};

// Guards the class table, the window list and the focus. Never held while a window procedure runs.
std::mutex& WindowSystemLock();
// The live window behind a handle, or null; the caller holds WindowSystemLock().
PlatformWindow* FindLiveWindowLocked(PlatformWindow* window);
// Every live window in creation order; the caller holds WindowSystemLock().
const std::vector<PlatformWindow*>& LiveWindowsLocked();

// The calling thread's queue, made on first use.
const std::shared_ptr<PlatformMessageQueue>& CurrentMessageQueue();
// Appends a message and wakes the queue's thread.
void PostToQueue(PlatformMessageQueue& queue, const PlatformMessage& message);
// Drops the queued messages of a window being destroyed.
void DropWindowMessages(PlatformMessageQueue& queue, PlatformWindow* window);
// Sets the message error text of the calling thread.
void SetWindowErrorText(std::string text);

// Whether the calling thread runs the video system and so turns its events into messages.
bool IsVideoThread();
// Turns every waiting system event into messages.
void PumpSystemEvents();

// Gives a video system that has just started the cursor's current visibility.
void ApplyCursorState();

// The descriptor that becomes readable when a close signal arrives, or -1; and whether the calling thread takes
// the signals.
int CloseSignalWakeFd();
bool IsCloseSignalThread();
