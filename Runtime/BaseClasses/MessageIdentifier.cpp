/*
 * Keeps the list of message identifiers, defines the engine's messages and builds the typed
 * arguments sent with them. An identifier's constructor appends its address to the list with ID -1
 * during static initialization. MessageHandler::NumberMessages later has BuildMessageNameMap
 * collect the non-notification identifiers by name and writes the resulting IDs back through the
 * list. IDs follow the sorted names, so moving a definition changes no number, while adding a name
 * can shift the IDs of names sorted after it.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int kScript = MessageIdentifier::kSendToScripts;
// Still contains kSendToScripts, so the matrix treats these messages like kScript ones; the second
// option is an extra bit.
constexpr int kScriptWhileEnabled = MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled;
constexpr int kInt = MessageIdentifier::kIntParameter;
constexpr int kBool = MessageIdentifier::kBoolParameter;
} // namespace

// The function-local static exists as soon as the first constructor asks for it, so identifiers
// defined in other source files can register regardless of initialization order.
MessageIdentifierList& GetMessageIdentifierList()
{
    // The identifiers are statics that add themselves once, at program start, so the list lives as long as they do:
    // an engine started again after a shutdown numbers the same messages.
    static MessageIdentifierList list;
    return list;
}

// The list keeps the address of this object and the name is kept as a pointer, so both must live
// as long as messages are numbered or looked up; string literals and static identifiers do.
MessageIdentifier::MessageIdentifier(const char* name, int options, int parameterClassID,
                                     const char* scriptParameterClass)
    : m_MessageName(name), m_ScriptParameterClass(scriptParameterClass), m_MessageID(-1),
      m_ParameterClassID(parameterClassID), m_Options(options)
{
    GetMessageIdentifierList().push_back(this);
}

// Like the other factories, sets the type tag together with the field that belongs to it; a reader
// has to check the tag before choosing a field.
MessageArgument MessageArgument::Int(SInt32 value)
{
    MessageArgument argument;
    argument.m_Type = MessageIdentifier::kIntParameter;
    argument.m_Int = value;
    return argument;
}

MessageArgument MessageArgument::Bool(bool value)
{
    MessageArgument argument;
    argument.m_Type = MessageIdentifier::kBoolParameter;
    // Written through m_Bits as exactly 1 or 0.
    argument.m_Bits = value ? 1 : 0;
    return argument;
}

MessageArgument MessageArgument::Float(float value)
{
    MessageArgument argument;
    argument.m_Type = MessageIdentifier::kFloatParameter;
    argument.m_Float = value;
    return argument;
}

// The caller supplies the type tag, and nothing here checks it against the pointer. Just the
// address is stored, so the referenced data must outlive the handling of the message.
MessageArgument MessageArgument::Reference(SInt32 type, void* reference)
{
    MessageArgument argument;
    argument.m_Type = type;
    argument.m_Pointer = reference;
    return argument;
}

void BuildMessageNameMap(MessageNameMap& map, bool notificationGroup)
{
    // Results do not add up over calls: one map holds one group, either notifications or numbered
    // messages.
    map.clear();
    for (const MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        bool isNotification = (identifier->m_Options & MessageIdentifier::kUseNotificationManager) != 0;
        if (isNotification != notificationGroup)
            continue;
        // Stores a copy, so an ID written into the map does not reach the original identifier.
        // When the name is taken, emplace leaves the earlier entry alone.
        auto [found, inserted] = map.emplace(identifier->m_MessageName, *identifier);
        if (inserted)
            continue;
        // Several identifiers share the name: the first one stays, disagreements are reported.
        const MessageIdentifier& first = found->second;
        EngineString name = identifier->m_MessageName;
        EngineString conflict = "There are conflicting definitions of the message: " + name +
                                ". The parameter of one message has to be the same across all definitions of that "
                                "message.";
        // The checks are independent, so one duplicate can report several errors. None of them
        // stops the build: the first definition's parameter and options go on to decide how the
        // message is treated.
        if (first.m_ParameterClassID != identifier->m_ParameterClassID)
            ErrorString(conflict);
        if (first.m_ScriptParameterClass != identifier->m_ScriptParameterClass)
            ErrorString(conflict);
        if (first.m_Options != identifier->m_Options)
            ErrorString("There are conflicting options of the message: " + name);
    }
}

// Defined here, in the same file as the list, so that they are constructed in this order and are linked into every
// program that numbers messages.
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", kScript, kClassIDCollider);
MessageIdentifier kOnTriggerExit("OnTriggerExit", kScript, kClassIDCollider);
MessageIdentifier kOnTriggerStay("OnTriggerStay", kScript, kClassIDCollider);
// The third argument is either a class ID, as for the triggers above, or one of the parameter
// constants. A native handler must register with the same value or with 0, otherwise its support
// bit stays clear.
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", kScript, MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnCollisionExit("OnCollisionExit", kScript, MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnCollisionStay("OnCollisionStay", kScript, MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnJointBreak("OnJointBreak", kScript, MessageIdentifier::kFloatParameter);
// Without kSendToScripts a general handler does not count in the support matrix, so this message
// needs a native handler in the class or one of its bases.
MessageIdentifier kOnTransformChanged("OnTransformChanged", MessageIdentifier::kNoOptions, kInt);
MessageIdentifier kOnParticleCollision("OnParticleCollision", kScript, kClassIDGameObject);
// Names alone leave options, parameter type and script class at the constructor's defaults.
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity");
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete");
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds");
// Numbered ahead of the three longer names defined above it, since a name sorts before the names
// that extend it.
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh");
MessageIdentifier kOnLayersChanged("OnLayersChanged");
// The notification option keeps this one out of the numbering, so its ID stays -1;
// AddClassMessageHandler and HandleMessageIfSupported refuse it with an error.
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kUseNotificationManager);
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, kClassIDComponent);
MessageIdentifier kOnBecameVisible("OnBecameVisible", kScript);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", kScript);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", kScriptWhileEnabled);
MessageIdentifier kOnPreCull("OnPreCull", kScriptWhileEnabled);
MessageIdentifier kOnPostRender("OnPostRender", kScriptWhileEnabled);
MessageIdentifier kOnPreRender("OnPreRender", kScriptWhileEnabled);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", kScript,
                                           MessageIdentifier::kControllerColliderHitParameter);
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider");
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", kScript, kInt);
// The fourth argument names a script-side class for the value. The support matrix compares just
// the int parameter type, so a native handler registers with kIntParameter here as well.
MessageIdentifier kOnServerInitialized("OnServerInitialized", kScript, kInt, "NetworkPlayer");
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", kScript, kInt, "NetworkPlayer");
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", kScript);
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", kScript, kInt, "NetworkPlayer");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", kScript, kInt, "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", kScript, kInt, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", kScript, kInt,
                                                   "NetworkConnectionError");
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", kScript, kInt,
                                                  "NetworkDisconnection");
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", kScript, kInt, "MasterServerEvent");
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", kScript, kInt);
// Sent with a Bool argument; a handler registered for kIntParameter would be reported as a
// mismatch and left unsupported.
MessageIdentifier kOnApplicationPause("OnApplicationPause", kScript, kBool);
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", kScript, kBool);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", kScript);
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", kScript, kInt, "TerrainChangedFlags");
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", kScript, kInt);
