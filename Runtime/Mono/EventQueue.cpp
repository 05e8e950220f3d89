/*
 * Carries input events to the behaviours' GUI code and turns the answers into shared GUI state.
 * QueueEvent stores an event; DispatchQueued and SendRepaint both end in Dispatch, which runs a
 * layout pass to learn script depths, sorts by them, then calls scripts and windows. Each call
 * gets a new managed Event, and the event counts as used when the script or the window code says
 * so. Scripts report back through members such as m_GUIDepth and m_MouseUsed while they run, so
 * the moment at which those are reset or read matters. Create must come first, and managed calls
 * need the MonoManager's common classes.
 */
#include "Runtime/Mono/EventQueue.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/STLAllocator.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/ScriptCallBatch.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <iterator>

namespace
{
// The depth list's pool: small blocks (the node size rounded up to a pointer) in 32 KB bubbles.
constexpr int kDepthListBlockSize = 20;
constexpr int kDepthListBubbleSize = 32768;

// Where a locked cursor reports the mouse, far outside any control.
constexpr float kLockedCursorPosition = -10000.0f;

EventQueue* s_Instance = nullptr;
const GUIWindowListHooks* s_WindowListHooks = nullptr;

// Null when no hooks are registered or the table's entry is null. The slot is asked for on each
// use, so removing the hooks takes effect at once.
UInt32* WindowListHandleSlot()
{
    return s_WindowListHooks != nullptr && s_WindowListHooks->WindowListHandleSlot != nullptr
               ? s_WindowListHooks->WindowListHandleSlot()
               : nullptr;
}

// A dialog behaviour that takes every event while a user-authorization request is pending; this player has no such
// requests, so every dispatch goes to the GUI scripts.
MonoBehaviour* PendingAuthorizationDialog()
{
    return nullptr;
}

// Null while no MonoManager is registered; the result must be tested before use.
const CommonScriptingClasses* Classes()
{
    GameManager* manager = GetManagerSlot(kMonoManagerSlot);
    return manager != nullptr ? &static_cast<MonoManager*>(manager)->GetCommonClasses() : nullptr;
}

// The fields of the managed Event, looked up once per class (a domain reload brings a new class).
struct ManagedEventFields
{
    // The key of the cache: the field handles below belong to this class and must be looked up
    // again when it changes.
    MonoClass* klass = nullptr;
    MonoClassField* type = nullptr;
    MonoClassField* mousePosition = nullptr;
    MonoClassField* delta = nullptr;
    MonoClassField* button = nullptr;
    MonoClassField* modifiers = nullptr;
    MonoClassField* pressure = nullptr;
    MonoClassField* clickCount = nullptr;
    MonoClassField* character = nullptr;
    MonoClassField* keyCode = nullptr;
    MonoClassField* commandName = nullptr;
};

const ManagedEventFields* EventFields()
{
    const CommonScriptingClasses* classes = Classes();
    if (classes == nullptr || classes->event == nullptr)
        return nullptr;
    static ManagedEventFields fields;
    // One static record serves all callers and is refilled in place, so the returned pointer stays
    // the same across a reload while the handles behind it change.
    if (fields.klass != classes->event)
    {
        MonoClass* klass = classes->event;
        auto field = [klass](const char* name) { return gMono.mono_class_get_field_from_name(klass, name); };
        fields.klass = klass;
        fields.type = field("m_Type");
        fields.mousePosition = field("m_MousePosition");
        fields.delta = field("m_Delta");
        fields.button = field("m_Button");
        fields.modifiers = field("m_Modifiers");
        fields.pressure = field("m_Pressure");
        fields.clickCount = field("m_ClickCount");
        fields.character = field("m_Character");
        fields.keyCode = field("m_KeyCode");
        fields.commandName = field("m_CommandName");
    }
    return &fields;
}

// The value is passed by address, which Mono expects for value-type fields; reference fields need
// the object pointer itself and so bypass this helper. A field the class lacks is skipped, and the
// rest of the event is still written.
void SetField(MonoObject* object, MonoClassField* field, const void* value)
{
    if (field != nullptr)
        gMono.mono_field_set_value(object, field, const_cast<void*>(value));
}

// When the class lacks the field, the output keeps what it held before, so callers must initialize
// it.
void GetField(MonoObject* object, MonoClassField* field, void* value)
{
    if (field != nullptr)
        gMono.mono_field_get_value(object, field, value);
}

void CallIfPresent(MonoMethod* method, void** arguments)
{
    if (method != nullptr)
        CallStaticManagedMethod(method, arguments);
}

// Whether no script after the index still exists.
bool IsLastResolvable(const SInt32* scripts, int index, int count)
{
    // Tests existence now, not at collection time. With three scripts of which the third has been
    // destroyed, index 1 finds nothing alive after it and counts as last.
    for (int later = index + 1; later < count; ++later)
        if (PPtrToMonoBehaviour(scripts[later]) != nullptr)
            return false;
    return true;
}
} // namespace

// --- Depth list pool ---

MemoryPool& GetDepthListPool()
{
    static MemoryPool pool(kDepthListBlockSize, kDepthListBubbleSize, kMemPoolAlloc);
    return pool;
}

void* AllocateDepthListNode(std::size_t size)
{
    MemoryPool& pool = GetDepthListPool();
    // On a 64-bit target a list node is two links plus an 8-byte entry, 24 bytes, which is what 20
    // becomes when rounded up to a multiple of 8. Shrinking the block size would silently send the
    // nodes to the heap.
    if (size <= std::size_t(pool.GetBlockSize()))
        return pool.Allocate(size);
    return STLAllocator<char>(kMemPoolAlloc).allocate(size);
}

// The size must equal the one given at allocation, because it alone decides whether the block goes
// back to the pool or to the heap.
void DeallocateDepthListNode(void* block, std::size_t size)
{
    MemoryPool& pool = GetDepthListPool();
    if (size <= std::size_t(pool.GetBlockSize()))
        pool.Deallocate(block);
    else
        STLAllocator<char>(kMemPoolAlloc).deallocate(static_cast<char*>(block), size);
}

// --- Managed events ---

MonoObject* CreateManagedEvent(const Event& event)
{
    const ManagedEventFields* fields = EventFields();
    if (fields == nullptr)
        return nullptr;
    MonoObject* managed = gMono.mono_object_new(gMono.mono_domain_get(), fields->klass);
    if (managed == nullptr)
        return nullptr;
    WriteManagedEvent(managed, event);
    return managed;
}

void WriteManagedEvent(MonoObject* managed, const Event& event)
{
    const ManagedEventFields* fields = EventFields();
    if (fields == nullptr || managed == nullptr)
        return;
    const SInt32 character = event.character;
    const SInt32 keyCode = event.keyCode;
    // Mono copies as many bytes as the managed field's type has, starting at the given address, so
    // the character and the key code go through locals of a known width: 16 bits for the
    // character, 32 for the key code.
    const UInt16 unit = UInt16(character);
    SetField(managed, fields->type, &event.type);
    SetField(managed, fields->mousePosition, &event.mousePosition);
    SetField(managed, fields->delta, &event.delta);
    SetField(managed, fields->button, &event.button);
    SetField(managed, fields->modifiers, &event.modifiers);
    SetField(managed, fields->pressure, &event.pressure);
    SetField(managed, fields->clickCount, &event.clickCount);
    SetField(managed, fields->character, &unit);
    SetField(managed, fields->keyCode, &keyCode);
    // Reference fields take the object itself.
    if (fields->commandName != nullptr)
        gMono.mono_field_set_value(managed, fields->commandName,
                                   event.commandName != nullptr ? CreateManagedString(event.commandName) : nullptr);
}

void ReadManagedEvent(MonoObject* managed, Event& event)
{
    const ManagedEventFields* fields = EventFields();
    if (fields == nullptr || managed == nullptr)
        return;
    // Zeroed first because GetField leaves its output alone when the field is missing; the record
    // then gets 0 rather than garbage.
    UInt16 unit = 0;
    SInt32 keyCode = 0;
    GetField(managed, fields->type, &event.type);
    GetField(managed, fields->mousePosition, &event.mousePosition);
    GetField(managed, fields->delta, &event.delta);
    GetField(managed, fields->button, &event.button);
    GetField(managed, fields->modifiers, &event.modifiers);
    GetField(managed, fields->pressure, &event.pressure);
    GetField(managed, fields->clickCount, &event.clickCount);
    GetField(managed, fields->character, &unit);
    GetField(managed, fields->keyCode, &keyCode);
    event.character = unit;
    // Keeps the low 16 bits: a managed key code of 65537 comes back as 1.
    event.keyCode = UInt16(keyCode);
    // For a reference field Mono writes the object pointer itself, hence the address of a
    // MonoString pointer.
    MonoString* name = nullptr;
    GetField(managed, fields->commandName, &name);
    event.SetCommandName(name != nullptr ? ManagedStringToUtf8(name).c_str() : nullptr);
}

// --- The in-game window list ---

void SetGUIWindowListHooks(const GUIWindowListHooks* hooks)
{
    s_WindowListHooks = hooks;
}

void CreateInGameWindowList(void* owner, MonoClass* idListClass)
{
    UInt32* slot = WindowListHandleSlot();
    if (slot == nullptr)
        return;
    // Done before the class is tested, so a null class still removes the old list and leaves none
    // in its place.
    FreeScriptObjectHandleSlot(slot);
    if (idListClass != nullptr)
        *slot = CreatePinnedManagedObject(owner, idListClass);
}

void FreeInGameWindowList()
{
    FreeScriptObjectHandleSlot(WindowListHandleSlot());
}

MonoObject* GetInGameWindowList()
{
    const UInt32* slot = WindowListHandleSlot();
    return slot != nullptr && *slot != 0 ? gMono.mono_gchandle_get_target(*slot) : nullptr;
}

// --- The queue ---

void EventQueue::Create()
{
    // A second call keeps the existing queue with its events and state.
    if (s_Instance == nullptr)
        s_Instance = TAVIX_NEW(EventQueue, kMemDefault)();
}

void EventQueue::Destroy()
{
    // Discards events still queued. Must not be reached from GUI code, since Dispatch goes on
    // using its members after a script returns.
    TAVIX_DELETE(s_Instance, kMemDefault);
    s_Instance = nullptr;
}

EventQueue* EventQueue::Instance()
{
    return s_Instance;
}

void EventQueue::QueueEvent(const Event& event)
{
    // One bit per held button: pressing button 1 sets the value 2 and releasing it clears that
    // bit. The modulo keeps the shift below 32, so button 33 shares the bit of button 1.
    if (event.type == kEventMouseDown)
        m_MouseButtonBits |= 1u << (UInt32(event.button) % 32u);
    else if (event.type == kEventMouseUp)
        m_MouseButtonBits &= ~(1u << (UInt32(event.button) % 32u));

    // Moves are never queued: the repaint that follows carries the latest position.
    if (event.type == kEventMouseMove)
    {
        m_LastEvent = event;
        return;
    }
    // Returns before m_LastEvent is written, so an ignored event does not alter what the next
    // repaint carries. Button bits are unaffected too, as only presses and releases change them.
    if (event.type == kEventIgnore)
        return;
    if (event.type == kEventMouseDown || event.type == kEventMouseUp || event.type == kEventKeyDown)
    {
        // Without a time manager the earlier flash time stays.
        if (TimeManager* time = TimeManager::Instance())
            m_CursorFlashTime = float(time->RealtimeSinceStartup());
    }
    m_LastEvent = event;
    m_Queue.push_back(event);
}

void EventQueue::DispatchQueued()
{
    while (!m_Queue.empty())
    {
        // A copy: GUI code may queue events (or drain the queue) while this one is delivered.
        Event event = m_Queue.front();
        // Dispatch overwrites the type, and the position under a locked cursor, which the copy
        // also keeps out of the queue. The entry stays at the front meanwhile; an event that GUI
        // code adds lands behind it and is delivered by this same loop.
        Dispatch(event, false);
        // GUI code may have emptied the queue, and popping an empty deque is undefined.
        if (m_Queue.empty())
            break;
        m_Queue.pop_front();
    }
}

void EventQueue::SendRepaint()
{
    // The script GUI sets the flag again during the repaint when a text field holds keyboard focus.
    if (GameManager* input = GetManagerSlot(kInputManagerSlot))
        static_cast<InputManager*>(input)->SetTextFieldHasFocus(false);
    // Position, modifiers and the other fields carry over; only the type changes, and m_LastEvent
    // itself stays as queued.
    Event repaint = m_LastEvent;
    repaint.type = kEventRepaint;
    Dispatch(repaint, true);
}

bool EventQueue::SendToWindows(const Event& event)
{
    const CommonScriptingClasses* classes = Classes();
    MonoObject* managed = CreateManagedEvent(event);
    // Cleared before the managed calls so that a value set by the window code during this event
    // survives them.
    m_WindowsAteLastEvent = false;
    if (classes == nullptr || managed == nullptr)
        return false;
    MonoObject* windowList = GetInGameWindowList();
    int zero = 0;
    int useLayout = 1;
    // Managed invocation takes the address of each integer but the object pointer itself for
    // references. The window list may be null here.
    void* beginArguments[] = {managed, &zero, &zero, &useLayout, windowList};
    CallIfPresent(classes->setBeginGUIArguments, beginArguments);
    CallIfPresent(classes->beginGUI, nullptr);
    void* windowArguments[] = {&zero, windowList, &zero};
    CallIfPresent(classes->beginWindows, windowArguments);
    // The window code marks the event used by changing the type of the managed object, so the
    // answer is read back from there and the caller's record stays untouched.
    Event result;
    ReadManagedEvent(managed, result);
    return result.type == kEventUsed;
}

void EventQueue::SetMouseUsed(bool used)
{
    // Dispatch opens this gate only after the layout pass of a repaint, so a value set during
    // layout or input is dropped.
    if (m_MouseUsedWritable)
        m_MouseUsed = used;
}

bool EventQueue::CurrentScriptHasKeyboardFocus() const
{
    // Zero means no script on both sides; without the first test two unset IDs would compare as
    // focused.
    return m_CurrentScript != 0 && m_CurrentScript == m_KeyboardFocusScript;
}

bool EventQueue::CallScriptGUI(MonoBehaviour& script, const Event& event, int layoutArgument, bool endArgument2)
{
    // The default depth, in force unless the script sets its own. LayoutPass reads the member
    // right after the call, before the next script resets it.
    m_GUIDepth = 1;
    m_HasKeyboardControl = false;
    // A new object per call: what one script changes in its event does not reach the next.
    MonoObject* managed = CreateManagedEvent(event);
    if (managed == nullptr)
        return false;
    // The first end argument follows the layout argument: scripts without layout end without it.
    return script.DoGUI(managed, layoutArgument, layoutArgument, endArgument2 ? 1 : 0, 0);
}

void EventQueue::LayoutPass(Event& event, const SInt32* scripts, int count)
{
    // Overwrites the caller's type; Dispatch saves it beforehand and restores it afterwards.
    event.type = kEventLayout;
    SendToWindows(event);
    m_DepthList.clear();
    // The last-script flag goes to the last script that still exists, so the windows keep their place when a
    // script at the end has gone.
    for (int i = 0; i < count; ++i)
    {
        MonoBehaviour* script = PPtrToMonoBehaviour(scripts[i]);
        if (script == nullptr)
            continue;
        CallScriptGUI(*script, event, 1, IsLastResolvable(scripts, i, count));
        // Uses the stored ID, not the script reference, since the call may have destroyed the
        // behaviour.
        m_DepthList.push_back(DepthEntry{m_GUIDepth, scripts[i]});
    }
}

void EventQueue::Dispatch(Event& event, bool repaint)
{
    MonoBehaviour* dialog = PendingAuthorizationDialog();
    List<MonoBehaviour>& guiScripts = GetGUIBehaviourList();
    if (guiScripts.empty() && dialog == nullptr)
    {
        m_MouseUsed = false;
        return;
    }
    ScriptCallBatch batch;

    if (ScreenManager* screen = ScreenManager::Instance(); screen != nullptr && screen->IsCursorLocked())
        event.mousePosition = Vector2f(kLockedCursorPosition, kLockedCursorPosition);

    const SInt32 type = event.type;
    const CommonScriptingClasses* classes = Classes();
    int tabDirection = 0;
    if (type == kEventKeyDown && (event.character == 9 || event.character == 25))
    {
        // The direction follows the Shift modifier alone, not which of the two characters arrived:
        // -1 with Shift, 1 without.
        tabDirection = (event.modifiers & kEventModifierShift) != 0 ? -1 : 1;
        if (classes != nullptr)
            CallIfPresent(classes->beginTabControlSearch, nullptr);
    }

    // Collect the scripts that use GUI layout; the others see the event at once, unsorted and without a layout pass.
    dynamic_array<SInt32> scripts(kMemTempAlloc);
    if (dialog != nullptr)
        scripts.push_back(dialog->GetInstanceID());
    else
    {
        // Detached first: each node goes back to the end of the list before its script runs, and a script that
        // disables or destroys another one only unlinks it from whichever list holds it.
        List<MonoBehaviour> pending;
        // The swap leaves the GUI list empty and the loop refills it in the same order. A
        // behaviour added to that list meanwhile is not in pending, so this loop does not visit
        // it.
        pending.Swap(guiScripts);
        while (IntrusiveListNode* first = pending.First())
        {
            ListNode<MonoBehaviour>& node = *static_cast<ListNode<MonoBehaviour>*>(first);
            MonoBehaviour& script = *node;
            guiScripts.Append(node);
            // Scripts without layout are called right here and their answer is dropped, so an
            // event they use still goes on to the others.
            if (script.GetUseGUILayout())
                scripts.push_back(script.GetInstanceID());
            else
                CallScriptGUI(script, event, 0, false);
        }
    }
    // The windows are run from the passes below, so they do not see the event either when no
    // script uses layout.
    if (scripts.empty())
        return;

    LayoutPass(event, scripts.data(), int(scripts.size()));
    // Lower depth is nearer the front. List sort is stable, so equal depths keep list order: A, B,
    // C at 1, 0, 1 become B, A, C, and a repaint runs C, A, B, which leaves B on top.
    m_DepthList.sort([](const DepthEntry& a, const DepthEntry& b) { return a.depth < b.depth; });

    // The focused script keeps the keyboard while it exists and took part in this layout pass.
    // Otherwise the frontmost script still alive takes over, or 0 when there is none.
    bool focusStays = false;
    if (m_KeyboardFocusScript != 0 && PPtrToMonoBehaviour(m_KeyboardFocusScript) != nullptr)
        for (const DepthEntry& entry : m_DepthList)
            focusStays = focusStays || entry.script == m_KeyboardFocusScript;
    if (!focusStays)
    {
        m_KeyboardFocusScript = 0;
        for (const DepthEntry& entry : m_DepthList)
            if (PPtrToMonoBehaviour(entry.script) != nullptr)
            {
                m_KeyboardFocusScript = entry.script;
                break;
            }
    }
    event.type = type;

    bool used = false;
    if (!repaint)
    {
        bool windowsDone = false;
        for (auto it = m_DepthList.begin(); it != m_DepthList.end(); ++it)
        {
            const DepthEntry entry = *it;
            bool windowsTurn = false;
            // The windows get the event once, before the first script at depth 1 or more, or
            // before the last script if none is that deep. Depths -1, 0, 1 give script, script,
            // windows, script; depths -1, 0 give script, windows, script.
            if (!windowsDone && (std::next(it) == m_DepthList.end() || entry.depth >= 1))
            {
                used = SendToWindows(event);
                if (used)
                    break;
                windowsDone = true;
                windowsTurn = true;
            }
            // Resolved after the windows have run, since their code may have destroyed this
            // script.
            MonoBehaviour* script = PPtrToMonoBehaviour(entry.script);
            if (script == nullptr)
                continue;
            m_CurrentScript = entry.script;
            used = CallScriptGUI(*script, event, 1, windowsTurn);
            if (used)
                break;
        }
        if (type == kEventMouseDown && !used && classes != nullptr)
        {
            // A click outside every control takes keyboard control away.
            int none = 0;
            void* arguments[] = {&none};
            CallIfPresent(classes->setKeyboardControl, arguments);
        }
        // Accumulates over the events between two repaints: a used press followed by an unused
        // release still leaves true.
        if (type == kEventMouseDown || type == kEventMouseUp)
            m_MouseUsed = m_MouseUsed || used;
    }
    else
    {
        m_MouseUsed = false;
        m_MouseUsedWritable = true;
        // The windows run ahead of the scripts here, and neither their answer nor a script's ends
        // the pass.
        SendToWindows(event);
        bool windowsDone = false;
        for (auto it = m_DepthList.rbegin(); it != m_DepthList.rend(); ++it)
        {
            const DepthEntry entry = *it;
            bool windowsTurn = false;
            auto next = std::next(it);
            // Marks the last script in front-ward order that lies behind depth 0: for depths 2, 1,
            // 0, -1 that is the one at 1. If the rearmost script is already at 0 or less and
            // another follows, the mark falls on it. The end test comes first because the end
            // iterator must not be dereferenced.
            if (!windowsDone && (next == m_DepthList.rend() || next->depth <= 0))
            {
                windowsTurn = true;
                windowsDone = true;
            }
            MonoBehaviour* script = PPtrToMonoBehaviour(entry.script);
            if (script == nullptr)
                continue;
            m_CurrentScript = entry.script;
            CallScriptGUI(*script, event, 1, windowsTurn);
        }
        m_MouseUsedWritable = false;
    }

    // Runs after the scripts so that one which handles the Tab itself, by using the event,
    // prevents the move to another control.
    if (tabDirection != 0 && !used && classes != nullptr)
    {
        void* arguments[] = {&tabDirection};
        CallIfPresent(classes->endTabControlSearch, arguments);
    }
}
