/*
 * Registers native message handlers per component class and turns them into the tables and the bit
 * matrix that a send consults. NumberMessages must come first, because registration stores
 * handlers by message ID and refuses an unnumbered message. Registrations gather in file-level
 * tables; FinishRegistration fills them along the class hierarchy, copies them into the
 * MessageHandler and empties them. HandleMessageIfSupported then tests one matrix bit and lets the
 * receiver's class table make the call. A handler registered after FinishRegistration lands in
 * fresh registration tables and has no effect on sends.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Registrations collected by the classes' initialization hooks, one table per class ID, until FinishRegistration.
EngineVector<ClassMessageTable> gRegistrationTables;
// Largest component class ID + 1, computed once per registration phase; 0 = not computed yet.
int gComponentTableCount = 0;

// Gives -1 when no class derives from the base, so that callers adding 1 get a table count of 0.
int LargestDerivedClassID(int baseClassID, bool onlyConcrete)
{
    dynamic_array<SInt32> derived;
    Object::CollectDerivedClassIDs(baseClassID, derived, onlyConcrete);
    return derived.empty() ? -1 : *std::max_element(derived.begin(), derived.end());
}

// Grows the registration tables to cover every component class. Answers whether the class ID has a table: only
// component classes register handlers, and an ID from outside must never index past the tables.
bool PrepareRegistrationTable(int classID, const char* caller)
{
    // The count is taken at the first registration of a phase and kept until FinishRegistration
    // resets it, so the component classes have to be known to Object before the first handler is
    // registered.
    if (gComponentTableCount == 0)
        gComponentTableCount = LargestDerivedClassID(kClassIDComponent, false) + 1;
    if (int(gRegistrationTables.size()) < gComponentTableCount)
        gRegistrationTables.resize(gComponentTableCount);
    if (classID >= 0 && classID < int(gRegistrationTables.size()))
        return true;
    char message[160];
    std::snprintf(message, sizeof(message), "%s: class ID %d is not a registered component class", caller, classID);
    ErrorString(message);
    return false;
}

// Grows both arrays of a table to the given length (new entries null and 0).
void GrowTable(ClassMessageTable& table, std::size_t length)
{
    // Testing one array is enough because both are resized together here. A longer table is left
    // as it is, so handlers already entered keep their places.
    if (table.m_Handlers.size() >= length)
        return;
    table.m_Handlers.resize(length, nullptr);
    table.m_ParameterClassIDs.resize(length, 0);
}
} // namespace

// Looks at neither the support matrix nor the message options: an ID without an own handler, even
// a negative one, goes to the general handler if there is one. Filtering is the caller's part, as
// HandleMessageIfSupported does with the matrix.
void ClassMessageTable::Dispatch(Object* receiver, int messageID, MessageArgument* argument) const
{
    if (messageID >= 0 && std::size_t(messageID) < m_Handlers.size() && m_Handlers[messageID] != nullptr)
        m_Handlers[messageID](receiver, messageID, argument);
    else if (m_GeneralHandler != nullptr)
        m_GeneralHandler(receiver, messageID, argument);
}

// Finer than the matrix bit, which is per class: this can ask about the individual receiver. It
// does not read the matrix, so a bit switched off by SetMessageSupported does not change the
// answer.
bool ClassMessageTable::CanHandle(Object* receiver, const MessageIdentifier& message) const
{
    int messageID = message.m_MessageID;
    if (messageID >= 0 && std::size_t(messageID) < m_Handlers.size() && m_Handlers[messageID] != nullptr)
        return true;
    if (m_GeneralHandler == nullptr || (message.m_Options & MessageIdentifier::kSendToScripts) == 0)
        return false;
    // A general handler registered without a test counts as accepting whatever is sent to scripts.
    if (m_CanHandle == nullptr)
        return true;
    // The test runs before any real send, so it gets a default argument and has to decide from the
    // receiver and the message ID.
    MessageArgument empty;
    return m_CanHandle(receiver, messageID, &empty);
}

void ClassMessageTable::SetGeneralHandler(int classID, MessageHandlerFunction handler,
                                          CanHandleMessageFunction canHandle)
{
    if (!PrepareRegistrationTable(classID, "SetGeneralHandler"))
        return;
    // Handler and test are overwritten as a pair, so a null test also removes an earlier one.
    ClassMessageTable& table = gRegistrationTables[classID];
    table.m_GeneralHandler = handler;
    table.m_CanHandle = canHandle;
}

void AddClassMessageHandler(int classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int parameterClassID)
{
    // Must precede the table access: -1 would become length 0 in GrowTable and then index before
    // the start of the arrays.
    if (message.m_MessageID < 0)
    {
        EngineString text = EngineString("AddClassMessageHandler: the message ") + message.m_MessageName +
                            " is not numbered (a notification, or registered before the messages were numbered)";
        ErrorString(text.c_str());
        return;
    }
    if (!PrepareRegistrationTable(classID, "AddClassMessageHandler"))
        return;
    ClassMessageTable& table = gRegistrationTables[classID];
    // The arrays reach just as far as the highest message registered: message 5 on an empty table
    // gives 6 entries, with 0 to 4 null. Readers therefore compare an ID with the array size
    // first.
    GrowTable(table, std::size_t(message.m_MessageID) + 1);
    table.m_Handlers[message.m_MessageID] = handler;
    table.m_ParameterClassIDs[message.m_MessageID] = parameterClassID;
}

void MessageHandler::NumberMessages()
{
    MessageNameMap names;
    // False selects the messages that do not use the notification manager.
    BuildMessageNameMap(names, false);
    m_Identifiers.clear();
    m_MessageNameToID.clear();
    // The map iterates in byte order of the names, so the IDs are the same in every run with the same names.
    int count = 0;
    for (auto& [name, identifier] : names)
    {
        m_MessageNameToID.emplace(name, count);
        identifier.m_MessageID = count;
        // The map holds copies, so this stores a numbered copy whose index equals its ID;
        // GetMessageIdentifier relies on that.
        m_Identifiers.push_back(identifier);
        ++count;
    }
    m_MessageCount = count;
    // The loop above numbered copies, while senders use the original identifiers. Matching by name
    // also gives identifiers that share a name the same ID, though just the first of them is in
    // the map.
    for (MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        auto found = m_MessageNameToID.find(identifier->m_MessageName);
        if (found != m_MessageNameToID.end())
            identifier->m_MessageID = found->second;
    }
}

void MessageHandler::FinishRegistration()
{
    // Inheritance has to come first: the matrix looks at a class's own table and would miss
    // handlers that still sit in a base.
    BuildClassTables();
    BuildSupportMatrix();
    // Registration is over: give the tables' memory back.
    EngineVector<ClassMessageTable>().swap(gRegistrationTables);
    gComponentTableCount = 0;
}

void MessageHandler::BuildClassTables()
{
    // Registration sized the tables for components; this extends them to all concrete classes. The
    // resize must stay ahead of the loop, which holds references into the array.
    int largest = LargestDerivedClassID(0, true);
    if (int(gRegistrationTables.size()) < largest + 1)
        gRegistrationTables.resize(largest + 1);
    int tableCount = int(gRegistrationTables.size());
    // Walk from each class to its bases, nearest first: a class keeps its own handlers, then fills the gaps from
    // the nearer base before the farther one.
    for (int classID = 1; classID < tableCount; ++classID)
    {
        if (Object::FindClassRecord(classID) == nullptr)
            continue;
        ClassMessageTable& table = gRegistrationTables[classID];
        // The walk ends before class ID 0. A base with a lower ID may already be filled from its
        // own bases, which does not change the result, since those handlers come from farther up
        // anyway.
        for (int base = Object::BaseClassIDOf(classID); base > 0 && base < tableCount;
             base = Object::BaseClassIDOf(base))
        {
            const ClassMessageTable& baseTable = gRegistrationTables[base];
            GrowTable(table, baseTable.m_Handlers.size());
            for (std::size_t i = 0; i < baseTable.m_Handlers.size(); ++i)
            {
                // With own handlers for messages 0 and 2 and a base handling 1 and 2, the class
                // keeps its 0 and 2 and takes 1 from the base.
                if (table.m_Handlers[i] != nullptr)
                    continue;
                table.m_Handlers[i] = baseTable.m_Handlers[i];
                // The expected parameter type travels with its handler, or the check in
                // BuildSupportMatrix would take the inherited handler for one that accepts any
                // type.
                table.m_ParameterClassIDs[i] = baseTable.m_ParameterClassIDs[i];
            }
            // Both are inherited together, so a class with its own general handler but no test
            // does not pick up a base's test.
            if (table.m_GeneralHandler == nullptr)
            {
                table.m_GeneralHandler = baseTable.m_GeneralHandler;
                table.m_CanHandle = baseTable.m_CanHandle;
            }
        }
    }
}

void MessageHandler::BuildSupportMatrix()
{
    m_ClassTables = gRegistrationTables;
    m_ClassCount = int(m_ClassTables.size());
    m_MessageCount = int(m_Identifiers.size());
    std::size_t bitCount = std::size_t(m_ClassCount) * std::size_t(m_MessageCount);
    // Rounds up to whole words and clears old bits: 10 classes and 7 messages make 70 bits, and
    // (70 + 31) / 32 gives 3 words.
    m_SupportedMessages.assign((bitCount + 31) / 32, 0);
    for (int classID = 0; classID < m_ClassCount; ++classID)
    {
        const ClassMessageTable& table = m_ClassTables[classID];
        for (int messageID = 0; messageID < m_MessageCount; ++messageID)
        {
            const MessageIdentifier& message = m_Identifiers[messageID];
            bool ownHandler = std::size_t(messageID) < table.m_Handlers.size() && table.m_Handlers[messageID];
            // The general handler's own test is not asked, as it needs a receiver and the matrix
            // knows just classes.
            bool handles = ownHandler || (table.m_GeneralHandler != nullptr &&
                                          (message.m_Options & MessageIdentifier::kSendToScripts) != 0);
            int parameter = ownHandler ? table.m_ParameterClassIDs[messageID] : 0;
            if (handles && parameter != 0 && parameter != message.m_ParameterClassID)
            {
                char text[512];
                std::snprintf(text, sizeof(text),
                              "The message: %s in the class with classID: %d uses a parameter type that is different "
                              "from the message's parameter type: %d != %d.",
                              message.m_MessageName, classID, parameter, message.m_ParameterClassID);
                ErrorString(text);
                // The bit stays clear, so HandleMessageIfSupported never passes the handler an
                // argument of the wrong type. The handler itself remains in the class table.
                handles = false;
            }
            if (handles)
            {
                // HasMessageCallback and SetMessageSupported use the same formula, and the three
                // must change together. With 10 classes, class 3 and message 4 give bit 43, which
                // is word 1, bit 11.
                std::size_t bit = std::size_t(classID) + std::size_t(messageID) * std::size_t(m_ClassCount);
                m_SupportedMessages[bit >> 5] |= 1u << (bit & 31);
            }
        }
    }
}

// Null for any ID until FinishRegistration has run, as the class count is 0 before. The pointer
// leads into the registry's own array and should not be kept across another FinishRegistration.
const ClassMessageTable* MessageHandler::GetClassTable(int classID) const
{
    if (classID < 0 || classID >= m_ClassCount)
        return nullptr;
    return &m_ClassTables[classID];
}

const MessageIdentifier* MessageHandler::GetMessageIdentifier(int messageID) const
{
    if (messageID < 0 || messageID >= int(m_Identifiers.size()))
        return nullptr;
    return &m_Identifiers[messageID];
}

const char* MessageHandler::GetMessageName(int messageID) const
{
    const MessageIdentifier* identifier = GetMessageIdentifier(messageID);
    return identifier ? identifier->m_MessageName : "";
}

int MessageHandler::GetMessageParameterClassID(int messageID) const
{
    const MessageIdentifier* identifier = GetMessageIdentifier(messageID);
    return identifier ? identifier->m_ParameterClassID : 0;
}

int MessageHandler::GetMessageIDFromName(const EngineString& name) const
{
    auto found = m_MessageNameToID.find(name);
    return found == m_MessageNameToID.end() ? -1 : found->second;
}

// Built on the first call, so it does not depend on the order in which static objects are
// constructed.
MessageHandler& GetGlobalMessageHandler()
{
    static MessageHandler handler;
    return handler;
}

void InitializeMessageHandler()
{
    GetGlobalMessageHandler().NumberMessages();
}

void HandleMessageIfSupported(Object& receiver, const MessageIdentifier& message, MessageArgument& argument)
{
    // The matrix test would drop -1 silently; checking here reports the mistake instead.
    if (message.m_MessageID < 0)
    {
        EngineString text = EngineString("HandleMessageIfSupported: the message ") + message.m_MessageName +
                            " is not numbered and cannot be sent to a component";
        ErrorString(text.c_str());
        return;
    }
    const MessageHandler& handler = GetGlobalMessageHandler();
    int classID = receiver.GetClassID();
    if (!handler.HasMessageCallback(classID, message.m_MessageID))
        return;
    // The table cannot be null here, because a set bit implies a class ID within the tables.
    handler.GetClassTable(classID)->Dispatch(&receiver, message.m_MessageID, &argument);
}
