#pragma once
// Tags and layers: the names behind the tag and layer numbers that every game object carries. The process-wide
// tables start with the built-in entries (installed at start-up) and take the game's own tags and layer names when
// the TagManager is read from the global settings. Tags 0..7 are built in, user tags are numbered from 20000; layers
// 0..7 are built in, 8..31 belong to the game. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

constexpr int kLayerCount = 32;
constexpr int kFirstUserLayer = 8;
constexpr int kFirstUserTag = 20000;
constexpr int kLastUserTag = 30000;
// The most user tags a game can have: one per number from 20000 to 30000.
constexpr int kMaxUserTagCount = kLastUserTag - kFirstUserTag + 1;

// The tag's name; the empty string for a number without a name.
const EngineString& GetTagName(int tag);
// The tag number of the exact name, -1 when no tag has it.
int FindTagByName(const EngineString& name);
// The layer's name, empty for an unnamed layer; a layer of 32 or more logs an error and gives the empty string.
const EngineString& GetLayerName(unsigned int layer);
// The layer number of the name, -1 when no layer has it.
int FindLayerByName(const EngineString& name);

// The global manager that owns the tag and layer tables (manager slot 2). It keeps no state of its own: its stored
// form is the user tag names ("tags") and the 32 layer names ("Builtin Layer 0".."Builtin Layer 7", "User Layer 8"..
// "User Layer 31"), written from and read into the process-wide tables. Every read replaces the tables.
class TagManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(TagManager, GlobalGameManager, kClassIDTagManager)
    TAVIX_DECLARE_TRANSFER(TagManager)
public:
    TagManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

    // Registers one tag; the first registration of a name and of a number wins, duplicates are logged.
    static void AddBuiltinTag(const EngineString& name, int tag);
    // Registers one layer name (layer 0..31); the first registration wins, duplicates are logged.
    static void AddBuiltinLayer(int layer, const EngineString& name);
    // Resets the tables to the built-in tags and layers.
    static void AddBuiltinTagsAndLayers();

    // The user tags as they are stored: the names of tags 20000..30000 in number order, closed by one empty name
    // unless the last name already is empty.
    static EngineVector<EngineString> CollectUserTagsForWriting();
    // Replaces the tables with the built-in entries plus the tags and layer names read from a stored TagManager;
    // the names read for the built-in layers 0..7 are ignored. Tags beyond the first kMaxUserTagCount have no number
    // left: they are dropped with an error.
    static void ApplyReadTagsAndLayers(const EngineVector<EngineString>& tags,
                                       const EngineString (&layers)[kLayerCount]);

protected:
    // The tables stay as they are: they outlive the manager.
    ~TagManager() override = default;
};

// Registers the class with the class registry (declare hook only).
void RegisterClass_TagManager();
