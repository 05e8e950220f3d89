#pragma once
// DefaultResources: the table of the engine's built-in resources (standard shaders, default materials, meshes,
// font, GUI-skin textures, a few scripts), each stored in the built-in resources file under a fixed local ID. The
// table is built once at engine graphics start-up, which only assigns instance IDs; an object is loaded the first
// time it is asked for. Entries are sorted by (name byte-wise, class ID); a lookup needs the exact name and the
// exact class. Main thread only.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class Object;

// One built-in resource as the engine knows it: its class name, its name and its local ID in the file.
struct BuiltinResourceDescription
{
    const char* className;
    const char* name;
    SInt32 localID;
};

// The 121 built-in resources, in no particular order.
const BuiltinResourceDescription* GetBuiltinResourceDescriptions(std::size_t& count);

class DefaultResources
{
public:
    struct Entry
    {
        const char* name;
        SInt32 classID;
        SInt32 localID;
        SInt32 instanceID;
    };

    static DefaultResources& Instance();

    // Builds the table: every listed resource whose class this player registers gets its instance ID.
    void Initialize();
    // Forgets the table (engine shutdown and tests).
    void Clear();
    bool IsBuilt() const { return m_Built; }
    const EngineString& GetFileName() const { return m_FileName; }

    // The entry with exactly this name and class ID, or null.
    const Entry* Find(const char* name, SInt32 classID) const;
    // The built-in object, loaded when needed; null (silently) for what the table does not list, null with an
    // error for a listed resource that the file lacks or holds as another class.
    Object* GetResource(SInt32 classID, const char* name) const;

private:
    EngineVector<Entry> m_Entries;
    EngineString m_FileName;
    bool m_Built = false;
};

// Builds the process-wide table (engine graphics start-up).
void InitializeDefaultResources();
// The built-in mesh of that name ("Cube.fbx", "New-Sphere.fbx", ...), or null.
Object* GetDefaultResourceMesh(const char* name);
