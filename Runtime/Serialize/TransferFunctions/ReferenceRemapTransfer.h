#pragma once
// ReferenceRemapTransfer: the back end that visits every persistent pointer of an object. Each pointer's instance
// ID goes to a ReferenceRemapFunctor together with the OR of the meta flags of every field that encloses it (so a
// dependency walk can tell strong references, kStrongReference, from weak ones); with write-back on, the functor's
// answer replaces the pointer. Data that cannot hold a pointer is skipped without being walked.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"

// The callback of a remapping walk: cloning, copies, dependency collection and unused-asset collection.
class ReferenceRemapFunctor
{
public:
    virtual ~ReferenceRemapFunctor() = default;
    // Receives one pointer's instance ID (0 for null) and the enclosing fields' meta flags; returns the ID the
    // pointer should hold (used only with write-back).
    virtual SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) = 0;
};

class ReferenceRemapTransfer : public TransferBase
{
public:
    ReferenceRemapTransfer(UInt32 flags, bool writeBack);

    static constexpr bool IsRemapPPtrTransfer() { return true; }
    void SetFunctor(ReferenceRemapFunctor* functor) { m_Functor = functor; }
    bool IsWritingBack() const { return m_WriteBack; }

    // --- What transfer routines call ---
    template <typename T> void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        if constexpr (SerializeTraits<T>::kMightContainPPtr)
        {
            PushFieldFlags(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            PopFieldFlags();
        }
    }
    // An integer holds no pointer.
    template <typename Integer> void TransferAsInt(Integer&, const char*, TransferMetaFlags = kNoTransferFlags) {}
    void TransferTypeless(const char*, dynamic_array<UInt8>&, TransferMetaFlags = kNoTransferFlags) {}

    // --- What SerializeTraits call ---
    template <typename T> void TransferBasicData(T&) {}
    template <typename Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        if constexpr (SerializeTraits<typename Container::value_type>::kMightContainPPtr)
        {
            for (auto& element : data)
                Transfer(element, "data", metaFlags);
        }
    }
    template <typename Container>
    void TransferSTLStyleMap(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        // Keys may hold pointers too; a changed key needs a new place in the order, so with write-back every
        // element is taken out, visited and inserted again.
        using Element = typename NonConstContainerValueType<typename Container::value_type>::Type;
        if (!m_WriteBack)
        {
            for (const auto& stored : data)
            {
                Element element(stored);
                Transfer(element, "data", metaFlags);
            }
            return;
        }
        EngineVector<Element> elements(data.begin(), data.end(), STLAllocator<Element>(TempLabelOf(kMemSerialization)));
        data.clear();
        for (Element& element : elements)
        {
            Transfer(element, "data", metaFlags);
            data.insert(element);
        }
    }
    template <typename T> void TransferPPtr(PPtr<T>& data)
    {
        SInt32 remapped = m_Functor->Remap(data.GetInstanceID(), m_CurrentFlags);
        if (m_WriteBack)
            data.SetInstanceID(remapped);
    }

    // --- Field flags ---
    // Pushes (flags | current flags) and makes it current.
    void PushFieldFlags(UInt32 flags);
    // Drops the top entry; the bottom entry 0 always stays.
    void PopFieldFlags();
    UInt32 GetCurrentFlags() const { return m_CurrentFlags; }

private:
    ReferenceRemapFunctor* m_Functor;
    dynamic_array<UInt32> m_FlagStack;
    UInt32 m_CurrentFlags;
    bool m_WriteBack;
};
