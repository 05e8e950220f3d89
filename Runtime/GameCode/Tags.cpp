#include "Runtime/GameCode/Tags.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

TAVIX_IMPLEMENT_OBJECT_CLASS(TagManager, kConcreteClass)

namespace
{
// The process-wide tables, empty until the built-in entries are installed.
struct TagTables
{
    EngineMap<int, EngineString> tagNames;
    EngineMap<EngineString, int> tagNumbers;
    EngineMap<EngineString, int> layerNumbers;
    EngineString layerNames[kLayerCount];
};

TagTables& Tables()
{
    static TagTables tables;
    return tables;
}

const EngineString& EmptyString()
{
    static const EngineString empty;
    return empty;
}

// Duplicate registrations are plain log entries about the tag manager, when there is one.
EngineString AlreadyRegistered(const char* prefix, const EngineString& name)
{
    return prefix + name + " already registered";
}

int TagManagerInstanceID()
{
    GameManager* tagManager = GetManagerSlot(kTagManagerSlot);
    return tagManager ? tagManager->GetInstanceID() : 0;
}
} // namespace

const EngineString& GetTagName(int tag)
{
    const auto& names = Tables().tagNames;
    auto found = names.find(tag);
    return found == names.end() ? EmptyString() : found->second;
}

int FindTagByName(const EngineString& name)
{
    const auto& numbers = Tables().tagNumbers;
    auto found = numbers.find(name);
    return found == numbers.end() ? -1 : found->second;
}

const EngineString& GetLayerName(unsigned int layer)
{
    TAVIX_CHECK_OR_RETURN(layer < unsigned(kLayerCount), "Layer index out of bounds", EmptyString());
    return Tables().layerNames[layer];
}

int FindLayerByName(const EngineString& name)
{
    const auto& numbers = Tables().layerNumbers;
    auto found = numbers.find(name);
    return found == numbers.end() ? -1 : found->second;
}

void TagManager::AddBuiltinTag(const EngineString& name, int tag)
{
    TagTables& tables = Tables();
    if (!tables.tagNumbers.emplace(name, tag).second && !name.empty())
        TAVIX_LOG_AT(AlreadyRegistered("Default GameObject Tag: ", name), kLog, TagManagerInstanceID());
    if (!tables.tagNames.emplace(tag, name).second)
        TAVIX_LOG_AT(AlreadyRegistered("Default GameObject Tag for name: ", name), kLog, TagManagerInstanceID());
}

void TagManager::AddBuiltinLayer(int layer, const EngineString& name)
{
    if (layer < 0 || layer >= kLayerCount)
    {
        AssertString("TagManager::AddBuiltinLayer: layer out of range");
        return;
    }
    TagTables& tables = Tables();
    // The empty name is entered like any other: the first unnamed layer is the one found for it.
    if (!tables.layerNumbers.emplace(name, layer).second && !name.empty())
        TAVIX_LOG_AT(AlreadyRegistered("Default GameObject BitMask: ", name), kLog, TagManagerInstanceID());
    EngineString& current = tables.layerNames[layer];
    if (current.empty())
        current = name;
    else
        TAVIX_LOG_AT(AlreadyRegistered("Default GameObject BitMask for name: ", name), kLog, TagManagerInstanceID());
}

void TagManager::AddBuiltinTagsAndLayers()
{
    TagTables& tables = Tables();
    tables.tagNames.clear();
    tables.tagNumbers.clear();
    tables.layerNumbers.clear();
    for (EngineString& name : tables.layerNames)
        name.clear();

    AddBuiltinTag("Untagged", 0);
    AddBuiltinTag("Respawn", 1);
    AddBuiltinTag("Finish", 2);
    AddBuiltinTag("EditorOnly", 3);
    AddBuiltinTag("MainCamera", 5);
    AddBuiltinTag("GameController", 7);
    AddBuiltinTag("Player", 6);

    AddBuiltinLayer(0, "Default");
    AddBuiltinLayer(1, "TransparentFX");
    AddBuiltinLayer(2, "Ignore Raycast");
    AddBuiltinLayer(4, "Water");
}

EngineVector<EngineString> TagManager::CollectUserTagsForWriting()
{
    EngineVector<EngineString> tags;
    for (const auto& [tag, name] : Tables().tagNames)
    {
        // Compared unsigned, so negative numbers are never user tags.
        unsigned int number = unsigned(tag);
        if (number >= unsigned(kFirstUserTag) && number <= unsigned(kLastUserTag))
            tags.push_back(name);
    }
    // A stored list always ends with one empty name.
    if (tags.empty() || !tags.back().empty())
        tags.emplace_back();
    return tags;
}

void TagManager::ApplyReadTagsAndLayers(const EngineVector<EngineString>& tags,
                                        const EngineString (&layers)[kLayerCount])
{
    AddBuiltinTagsAndLayers();
    // Numbers past 30000 would never be written back, and game objects keep their tag in 16 bits.
    const std::size_t count = std::min(tags.size(), std::size_t(kMaxUserTagCount));
    if (count < tags.size())
        ErrorString(
            FormatString("Too many tags: %zu are stored, only the first %d are kept", tags.size(), kMaxUserTagCount)
                .c_str());
    for (std::size_t i = 0; i < count; ++i)
        AddBuiltinTag(tags[i], kFirstUserTag + int(i));
    for (int layer = kFirstUserLayer; layer < kLayerCount; ++layer)
        AddBuiltinLayer(layer, layers[layer]);
}

namespace
{
// Stored on the tag list.
constexpr TransferMetaFlags kTagListMetaFlags = TransferMetaFlags(0x800);
// Stored on the built-in layers' names, which the game cannot change.
constexpr TransferMetaFlags kBuiltinLayerMetaFlags = TransferMetaFlags(0x10);
} // namespace

template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The manager holds no references.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;

    // The writer stores the current tables; the name-matching reader starts from them too, so fields a file lacks
    // keep what the game has now. The other readers start from nothing.
    constexpr bool kStartsFromTables =
        TransferFunction::IsWriting() || std::is_same_v<TransferFunction, SafeBinaryRead>;
    EngineVector<EngineString> tags;
    if constexpr (kStartsFromTables)
        tags = CollectUserTagsForWriting();
    EngineString layers[kLayerCount];
    for (int layer = 0; layer < kLayerCount; ++layer)
        layers[layer] = Tables().layerNames[layer];

    transfer.Transfer(tags, "tags", kTagListMetaFlags);
    for (int layer = 0; layer < kLayerCount; ++layer)
    {
        const bool builtin = layer < kFirstUserLayer;
        char name[32];
        std::snprintf(name, sizeof(name), builtin ? "Builtin Layer %d" : "User Layer %d", layer);
        transfer.Transfer(layers[layer], name, builtin ? kBuiltinLayerMetaFlags : kNoTransferFlags);
        transfer.Align();
    }

    if constexpr (TransferFunction::IsReading())
        ApplyReadTagsAndLayers(tags, layers);
}

TAVIX_IMPLEMENT_TRANSFER(TagManager)
