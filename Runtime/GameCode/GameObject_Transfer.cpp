// The stored forms of game objects and components.

#include "Runtime/GameCode/GameObject.h"

#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

// A component entry is stored as "pair" {"first": the class ID, "second": "PPtr<Component>"}; a read reference stays
// unresolved until first use.
template <> struct SerializeTraits<ComponentEntry>
{
    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(ComponentEntry& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.classID, "first");
        transfer.Transfer(data.component, "second");
    }
};

namespace
{
// The links between a game object and its components: strong references, hidden in editors.
constexpr TransferMetaFlags kComponentLinkMetaFlags = TransferMetaFlags(0x10000) | kStrongReference | kHideInEditorMask;
} // namespace

template <class TransferFunction> void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A clone gets its owner from the cloning code, not from the original.
    if (transfer.HasFlag(kSkipGameObjectComponentLink))
        return;
    transfer.Transfer(m_GameObject, "m_GameObject", kComponentLinkMetaFlags);
}

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    if (!transfer.HasFlag(kSkipGameObjectComponentLink))
        transfer.Transfer(m_Component, "m_Component", kComponentLinkMetaFlags);
    TRANSFER(m_Layer);
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(m_Tag);
    TRANSFER(m_IsActive);
}

TAVIX_IMPLEMENT_TRANSFER(Component)
TAVIX_IMPLEMENT_TRANSFER(GameObject)

// Every component class's routine starts with Component's, from other files.
TAVIX_INSTANTIATE_TRANSFER(Component)
