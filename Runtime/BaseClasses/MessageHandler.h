#pragma once
// The message registry. Messages are numbered by name at start-up; classes then register one native handler per
// message in their initialization hooks (script components register one general handler). FinishRegistration lets
// every class inherit its bases' handlers and builds a message x class support bit matrix, so that a send costs one
// bit test before the handler call and never walks base classes. Read-only once finished.
//
// Start-up order:
//     InitializeMessageHandler();                          // number the messages
//     AddClassMessageHandler(classID, kOnTransformChanged, &Handler, MessageIdentifier::kIntParameter);
//     GetGlobalMessageHandler().FinishRegistration();      // inherit, build the matrix
//     HandleMessageIfSupported(object, kOnTransformChanged, argument);

#include "Runtime/BaseClasses/MessageIdentifier.h"

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <cstdint>

class Object;

// A native handler: (receiver, message ID, argument).
using MessageHandlerFunction = void (*)(Object* receiver, int messageID, MessageArgument* argument);
// Asked whether a general handler will really use a message (a script class: whether its script has the method).
using CanHandleMessageFunction = bool (*)(Object* receiver, int messageID, MessageArgument* argument);

// The handlers of one class, indexed by message ID; both arrays have the same length.
struct ClassMessageTable
{
    EngineVector<MessageHandlerFunction> m_Handlers; // null = none
    EngineVector<SInt32> m_ParameterClassIDs;        // the parameter type each handler expects, 0 = any
    MessageHandlerFunction m_GeneralHandler = nullptr;
    CanHandleMessageFunction m_CanHandle = nullptr;

    // Calls the handler of the message, or the general handler when the class has none for it.
    void Dispatch(Object* receiver, int messageID, MessageArgument* argument) const;
    // Whether the receiver will act on the message: an own handler, or a general handler whose test accepts it.
    bool CanHandle(Object* receiver, const MessageIdentifier& message) const;
    // Registers the general handler and its test for a component class (script components).
    static void SetGeneralHandler(int classID, MessageHandlerFunction handler, CanHandleMessageFunction canHandle);
};

// The registry's result: numbered messages, each class's inherited handler table and the support matrix.
class MessageHandler
{
public:
    // Numbers the non-notification messages by the byte order of their names and writes the IDs back into the
    // identifiers; notifications keep -1.
    void NumberMessages();
    // Inherits handlers along the class hierarchy, builds the support matrix from the registrations and empties the
    // registration tables.
    void FinishRegistration();

    // Whether objects of the class handle the message; false for IDs outside the tables.
    bool HasMessageCallback(int classID, int messageID) const
    {
        if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
            return false;
        UInt32 bit = UInt32(classID) + UInt32(messageID) * UInt32(m_ClassCount);
        return (m_SupportedMessages[bit >> 5] >> (bit & 31)) & 1;
    }
    // Switches the support bit of a class for a message (physics silences collider notifications while it moves
    // transforms itself); nothing for IDs outside the tables.
    void SetMessageSupported(int classID, int messageID, bool supported)
    {
        if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
            return;
        UInt32 bit = UInt32(classID) + UInt32(messageID) * UInt32(m_ClassCount);
        if (supported)
            m_SupportedMessages[bit >> 5] |= 1u << (bit & 31);
        else
            m_SupportedMessages[bit >> 5] &= ~(1u << (bit & 31));
    }
    // The table of a class, or null for a class ID outside the tables.
    const ClassMessageTable* GetClassTable(int classID) const;

    int GetMessageCount() const { return m_MessageCount; }
    int GetClassCount() const { return m_ClassCount; }
    // Lookups by message ID; an ID outside 0..message count - 1 gives null, an empty name or 0.
    const char* GetMessageName(int messageID) const;
    int GetMessageParameterClassID(int messageID) const;
    const MessageIdentifier* GetMessageIdentifier(int messageID) const;
    // The message ID of a name, -1 when no numbered message has it.
    int GetMessageIDFromName(const EngineString& name) const;

private:
    void BuildClassTables();
    void BuildSupportMatrix();

    EngineVector<UInt32> m_SupportedMessages; // bit (class ID + message ID x class count)
    EngineVector<ClassMessageTable> m_ClassTables;
    SInt32 m_ClassCount = 0;
    SInt32 m_MessageCount = 0;
    EngineVector<MessageIdentifier> m_Identifiers; // by message ID
    EngineMap<EngineString, int> m_MessageNameToID;
};

// The process-wide registry.
MessageHandler& GetGlobalMessageHandler();
// Numbers the messages of the process-wide registry; runs once at start-up, before any registration.
void InitializeMessageHandler();

// Registers a handler of a component class for a numbered message, expecting the given parameter type (0 = any).
// A later registration for the same class and message replaces the earlier. Refused with an error: an unnumbered
// message (a notification, or before numbering) and a class ID that is not a component class.
void AddClassMessageHandler(int classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int parameterClassID);

// Calls the receiver class's handler when the support matrix says the class handles the message; otherwise nothing.
// An unnumbered message is refused with an error.
void HandleMessageIfSupported(Object& receiver, const MessageIdentifier& message, MessageArgument& argument);
