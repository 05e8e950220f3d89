#pragma once
// Engine messages: how the engine tells components about events (a trigger entered, a transform changed, a level
// loaded) without knowing their classes. Each message is one static MessageIdentifier; every identifier joins the
// process-wide identifier list when it is constructed, and the message handler numbers them by name at start-up.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <cstdint>
#include <vector>

class Object;

// One engine message. The message ID stays -1 until the message handler numbers it; notification messages keep -1
// (the notification manager numbers and delivers them).
struct MessageIdentifier
{
    enum Options
    {
        kNoOptions = 0,
        kSendToScripts = 1 << 0,          // script components receive it through their general handler
        kUseNotificationManager = 1 << 1, // left out of numbering and of the support matrix
        kDontSendToDisabled = 1 << 2,     // script components receive it only while enabled
    };

    // Parameter class IDs that are not class IDs of objects.
    enum ParameterType
    {
        kNoParameter = 0,
        kIntParameter = 100000,
        kBoolParameter = 100001,
        kFloatParameter = 100002,
        kControllerColliderHitParameter = 100003, // a character-controller hit record ("ControllerColliderHit")
        kCollisionParameter = 100004,             // a collision record of the physics subsystem ("Collision")
    };

    // Appends the identifier to the identifier list, unnumbered.
    MessageIdentifier(const char* name, int options = kNoOptions, int parameterClassID = kNoParameter,
                      const char* scriptParameterClass = nullptr);

    const char* m_MessageName;
    const char* m_ScriptParameterClass; // script type an int parameter stands for, or null
    SInt32 m_MessageID;
    SInt32 m_ParameterClassID;
    SInt32 m_Options;
};

// The argument sent with a message: its type is the message's parameter class ID (0 = no argument). The value holds
// an int, a bool (low byte, other bytes 0), a float's bits, or a reference to an object or record.
struct MessageArgument
{
    SInt32 m_Type = MessageIdentifier::kNoParameter;
    union
    {
        SInt32 m_Int;
        float m_Float;
        void* m_Pointer;
        std::uintptr_t m_Bits = 0;
    };

    static MessageArgument None() { return MessageArgument(); }
    static MessageArgument Int(SInt32 value);
    static MessageArgument Bool(bool value);
    static MessageArgument Float(float value);
    // An object or record reference with its parameter class ID.
    static MessageArgument Reference(SInt32 type, void* reference);

    SInt32 GetInt() const { return m_Int; }
    bool GetBool() const { return (m_Bits & 0xFF) != 0; }
    float GetFloat() const { return m_Float; }
    void* GetReference() const { return m_Pointer; }
};

using MessageIdentifierList = std::vector<MessageIdentifier*>;
// Name to a copy of the first identifier of that name; names compare byte-wise.
using MessageNameMap = EngineMap<EngineString, MessageIdentifier>;

// Every constructed identifier, in construction order; created on first use.
MessageIdentifierList& GetMessageIdentifierList();
// Fills the map from the identifier list, taking the identifiers whose notification option equals the group. A name
// defined twice keeps its first definition; conflicting parameters or options are logged.
void BuildMessageNameMap(MessageNameMap& map, bool notificationGroup);

// The engine's messages, in construction order.
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnDidModifyMeshValidity;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnLayersChanged;
extern MessageIdentifier kOnDestroyedComponent;
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kShiftLightmapIndex;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnTerrainChanged;
extern MessageIdentifier kSetLightmapIndex;
