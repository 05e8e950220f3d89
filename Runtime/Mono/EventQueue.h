#pragma once
// EventQueue: the player's one queue of GUI input events and the home of the per-event GUI state. Window input is
// queued as it arrives between frames; the player loop dispatches the queued events once per frame and sends one
// repaint after the cameras have drawn. Each dispatch runs the GUI code of the behaviours with "OnGUI" and the
// in-game GUI windows in depth order: a layout pass collects every script's GUI depth, then the event goes to the
// scripts front to back (input) or back to front (repaint) until one uses it.
//
// The queue keeps scripts by instance ID and resolves each one again before calling it, because any GUI call may
// destroy other behaviours. Main thread only.

#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <deque>
#include <list>

class MemoryPool;
class MonoBehaviour;

// Blocks of the depth list's pool, or of the general heap for anything bigger than a block.
void* AllocateDepthListNode(std::size_t size);
void DeallocateDepthListNode(void* block, std::size_t size);

// Serves the depth list's nodes from the queue's pool ("mempoolalloc"), since the list is rebuilt for every
// dispatched event and every repaint.
template <typename T> class DepthListAllocator
{
public:
    using value_type = T;
    DepthListAllocator() = default;
    template <typename U> DepthListAllocator(const DepthListAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateDepthListNode(sizeof(T) * count)); }
    void deallocate(T* pointer, std::size_t count) { DeallocateDepthListNode(pointer, sizeof(T) * count); }
    template <typename U> bool operator==(const DepthListAllocator<U>&) const { return true; }
};
// The pool behind DepthListAllocator ("mempoolalloc"): made on first use, kept until exit.
MemoryPool& GetDepthListPool();

class EventQueue
{
public:
    struct DepthEntry
    {
        SInt32 depth;
        SInt32 script; // instance ID of the behaviour
    };
    using DepthList = std::list<DepthEntry, DepthListAllocator<DepthEntry>>;

    static void Create();
    static void Destroy();
    // Null before Create and after Destroy.
    static EventQueue* Instance();

    // Records one event from the window input: mouse moves only update the last event, Ignore events are dropped.
    void QueueEvent(const Event& event);
    // Delivers every queued event, oldest first.
    void DispatchQueued();
    // Delivers one repaint event made from the last event.
    void SendRepaint();
    // Runs the in-game GUI windows for one event; true when they used it. The event itself is not changed.
    bool SendToWindows(const Event& event);

    // --- GUI state for the script bindings ---
    bool AnyTouchesOnScreen() const { return m_MouseButtonBits != 0; }
    // A control of the running script holds keyboard control. Nothing clears the flag but the queue itself, before
    // every script call.
    void SetHasKeyboardControl() { m_HasKeyboardControl = true; }
    bool HasKeyboardControl() const { return m_HasKeyboardControl; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetGUIDepth(int depth) { m_GUIDepth = depth; }
    int GetGUIDepth() const { return m_GUIDepth; }
    void SetWindowsAteLastEvent(bool value) { m_WindowsAteLastEvent = value; }
    bool GetWindowsAteLastEvent() const { return m_WindowsAteLastEvent; }
    // The real time at which the last press, release or key press was queued.
    float GetCursorFlashOffset() const { return m_CursorFlashTime; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    // Ignored outside the repaint pass.
    void SetMouseUsed(bool used);
    bool CurrentScriptHasKeyboardFocus() const;
    void SetKeyboardFocusScript(SInt32 instanceID) { m_KeyboardFocusScript = instanceID; }
    SInt32 GetKeyboardFocusScript() const { return m_KeyboardFocusScript; }

    // --- Inspection ---
    const std::deque<Event>& GetQueuedEvents() const { return m_Queue; }
    const Event& GetLastEvent() const { return m_LastEvent; }
    UInt32 GetMouseButtonBits() const { return m_MouseButtonBits; }
    const DepthList& GetDepthList() const { return m_DepthList; }

private:
    EventQueue() = default;
    // Runs the scripts' GUI code and the windows for one event; the repaint pass when repaint is true.
    void Dispatch(Event& event, bool repaint);
    // The layout pass: every collected script's GUI code with the layout event, recording its GUI depth.
    void LayoutPass(Event& event, const SInt32* scripts, int count);
    // Calls a script's GUI code after resetting the per-call state; false when it did not use the event.
    bool CallScriptGUI(MonoBehaviour& script, const Event& event, int layoutArgument, bool endArgument2);

    std::deque<Event> m_Queue;
    int m_GUIDepth = 1;
    bool m_MouseUsed = false;
    bool m_WindowsAteLastEvent = false;
    bool m_MouseUsedWritable = false;
    DepthList m_DepthList;
    bool m_HasKeyboardControl = false;
    int m_KeyboardDirection = 0;
    UInt32 m_MouseButtonBits = 0;
    float m_CursorFlashTime = 0.0f;
    Event m_LastEvent;
    SInt32 m_KeyboardFocusScript = 0;
    // By instance ID: a script's GUI code may destroy the script itself.
    SInt32 m_CurrentScript = 0;
};

// Where the handle of the managed in-game window list lives: the GUI's control-ID state, in a library above this one,
// which registers the hooks. Without them (or with a null entry) the windows run without a list.
struct GUIWindowListHooks
{
    // The slot that holds the list's handle, 0 while there is no list.
    UInt32* (*WindowListHandleSlot)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetGUIWindowListHooks(const GUIWindowListHooks* hooks);
// Makes a new managed window list of the class, owned by the owner, in place of the one before; called by the
// assembly reload, since the list must be an object of the loaded engine assembly.
void CreateInGameWindowList(void* owner, MonoClass* idListClass);
// Frees the list and clears its slot.
void FreeInGameWindowList();
// The list; null without one.
MonoObject* GetInGameWindowList();

// A new managed Event holding a copy of the record; null without the managed Event class.
MonoObject* CreateManagedEvent(const Event& event);
// Copies the record into an existing managed Event's fields.
void WriteManagedEvent(MonoObject* managed, const Event& event);
// Copies a managed Event's fields back into the record.
void ReadManagedEvent(MonoObject* managed, Event& event);
