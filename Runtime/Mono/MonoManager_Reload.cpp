// MonoManager: loading the assemblies and rebuilding the class tables.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/AssemblyImageCheck.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/SanitizerFeatures.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#if defined(TAVIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
// The runtime's copy of an assembly's bytes comes from an unnamed allocation inside the runtime and outlives an
// unloaded domain; the leak checker is told to leave what the runtime allocates in this scope alone (no engine code
// runs inside it).
struct RuntimeOwnedAllocations
{
#if defined(TAVIX_ADDRESS_SANITIZER)
    RuntimeOwnedAllocations()
    {
        __lsan_disable();
    }
    ~RuntimeOwnedAllocations()
    {
        __lsan_enable();
    }
#endif
};

// Logs an exception thrown by a managed call the reload makes; the reload goes on.
void ReportReloadException(MonoObject* exception, const char* call)
{
    MonoClass* klass = gMono.mono_object_get_class(exception);
    EngineString message(gMono.mono_class_get_namespace(klass));
    message += '.';
    message += gMono.mono_class_get_name(klass);
    message += " thrown by ";
    message += call;
    ErrorString(message.c_str());
}

// Every image the runtime has loaded, in its own order.
EngineVector<MonoImage*> LoadedImages()
{
    EngineVector<MonoImage*> images;
    gMono.mono_assembly_foreach(
        [](void* assembly, void* list)
        {
            MonoImage* image = gMono.mono_assembly_get_image(static_cast<MonoAssembly*>(assembly));
            if (image != nullptr)
                static_cast<EngineVector<MonoImage*>*>(list)->push_back(image);
        },
        &images);
    return images;
}

// The class in the namespace of any loaded image; the last image that defines it wins.
MonoClass* FindClassInLoadedImages(const EngineVector<MonoImage*>& images, const char* nameSpace, const char* name)
{
    MonoClass* found = nullptr;
    for (MonoImage* image : images)
    {
        if (MonoClass* klass = gMono.mono_class_from_name(image, nameSpace, name))
            found = klass;
    }
    return found;
}

bool IsExistingFile(const EngineString& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path.c_str()), error);
}
} // namespace

AssemblyMask MonoManager::BuildAssemblyMask() const
{
    AssemblyMask mask(m_AssemblyNames.size(), false);
    for (std::size_t i = 0; i < mask.size(); ++i)
    {
        // Index 1 is the editor's assembly, which the player never loads.
        if (i == 1)
            continue;
        // The names come from the game's data: one that leaves "Managed" would load and run code from anywhere.
        const EngineString& name = m_AssemblyNames[i];
        if (!name.empty() && !IsConfinedRelativePath(name))
        {
            const PersistentManager* persistence = PersistentManager::Instance();
            const EngineString holder =
                persistence != nullptr ? persistence->PathOfInstanceID(GetInstanceID()) : EngineString();
            ErrorStringObject(FormatString("The assembly name '%s' in '%s' leaves the folder 'Managed': the assembly "
                                           "is not loaded",
                                           name.c_str(), holder.empty() ? "the script manager" : holder.c_str())
                                  .c_str(),
                              this);
            continue;
        }
        // The engine's assembly is always asked for, so its absence is reported.
        mask[i] = i == 0 || IsExistingFile(MakeAbsolutePath(GetAssemblyPath(int(i))));
    }
    return mask;
}

void MonoManager::AwakeObject(AwakeMode awakeMode)
{
    (void)awakeMode;
    // Without a managed runtime (tools, the fuzz target) there is nothing to load into: scripts stay unbound, as
    // their assets and behaviours handle.
    if (gMono.module == nullptr)
        return;
    ReloadAssembly(BuildAssemblyMask());
}

void MonoManager::LoadAssemblies(AssemblyMask mask)
{
    for (std::size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        bool load = i < mask.size() && mask[i];
        if (load)
        {
            if (m_AssemblyImages.size() < i + 1)
                m_AssemblyImages.resize(i + 1, nullptr);
            m_AssemblyImages[i] = nullptr;
            MonoAssembly* assembly = LoadAssemblyFromFile(GetAssemblyPath(int(i)).c_str());
            if (assembly != nullptr)
                m_AssemblyImages[i] = gMono.mono_assembly_get_image(assembly);
        }
        else if (i < m_AssemblyImages.size())
        {
            m_AssemblyImages[i] = nullptr;
        }
    }

    MonoImage* engine = m_AssemblyImages.empty() ? nullptr : m_AssemblyImages[0];
    MonoClass* initializer =
        engine != nullptr ? gMono.mono_class_from_name(engine, "TavixEngine", "ClassLibraryInitializer") : nullptr;
    MonoMethod* init =
        initializer != nullptr ? gMono.mono_class_get_method_from_name(initializer, "Init", -1) : nullptr;
    if (init != nullptr)
    {
        MonoObject* exception = nullptr;
        InvokeManagedMethod(init, nullptr, nullptr, &exception);
        if (exception != nullptr)
            ReportReloadException(exception, "ClassLibraryInitializer.Init");
    }
}

AssemblyLoadResult MonoManager::ReloadAssembly(const AssemblyMask& mask)
{
    ConsolePrintf("Begin MonoManager ReloadAssembly\n");
    auto start = std::chrono::steady_clock::now();

    if (!m_AssemblyImages.empty())
        ErrorString("Reload Assembly may not be called multiple times in the player");

    // No object may keep a managed object of the old assemblies.
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(Object::kClassID, &objects, false);
    for (Object* object : objects)
    {
        if (object->GetScriptWrapper() != nullptr)
            object->SetScriptWrapper(nullptr);
    }
    ClearCommonScriptingClasses(m_CommonClasses);
    FreeInGameWindowList();

    gMono.mono_security_set_core_clr_platform_callback(&IsPlatformAssembly);
    gMono.mono_security_set_mode(0);
    gMono.mono_verifier_set_mode(0);
    gMono.mono_tavix_socket_security_enabled_set(false);

    LoadAssemblies(mask);

    bool gameAssemblyFailed = false;
    for (std::size_t i = 0; i < mask.size() && i < m_AssemblyNames.size(); ++i)
    {
        if (!mask[i] || (i < m_AssemblyImages.size() && m_AssemblyImages[i] != nullptr))
            continue;
        EngineString message("Loading script assembly \"");
        message += GetAssemblyPath(int(i));
        message += "\" failed!";
        ErrorStringObject(message.c_str(), this);
        gameAssemblyFailed = true;
    }

    gMono.mono_gc_collect(gMono.mono_gc_max_generation());

    if (m_AssemblyImages.empty() || m_AssemblyImages[0] == nullptr)
    {
        ClearTables();
        return kEngineAssemblyFailed;
    }

    RebuildClassTables();
    InitializeAfterAssemblyLoad();
    // The in-game windows keep their control IDs in a list of the new engine assembly, owned by this manager.
    CreateInGameWindowList(this, m_CommonClasses.idList);

    if (Object::FindInstanceIDsOfClass(kClassIDMonoBehaviour, nullptr, false) != 0)
        ErrorString("Object::FindAllDerivedObjects (ClassID(MonoBehaviour), NULL) != 0");
    if (Object::FindInstanceIDsOfClass(kClassIDMonoScript, nullptr, false) != 0)
        ErrorString("Object::FindAllDerivedObjects (ClassID(MonoScript), NULL) != 0");

    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ConsolePrintf("- Completed reload, in %6.3f seconds\n", double(float(double(elapsed.count()) * 1e-9)));
    return gameAssemblyFailed ? kGameAssemblyFailed : kAllAssembliesLoaded;
}

void MonoManager::RebuildClassTables()
{
    dynamic_array<SInt32> classIDs;
    Object::CollectDerivedClassIDs(Object::kClassID, classIDs, false);
    SInt32 largest = 0;
    for (SInt32 classID : classIDs)
        largest = classID > largest ? classID : largest;
    m_ClassIDToClass.assign(std::size_t(largest) + 1, nullptr);

    EngineVector<MonoImage*> images = LoadedImages();
    MonoClass* baseObject = FindClassInLoadedImages(images, "TavixEngine", "Object");
    for (SInt32 classID : classIDs)
    {
        // An engine class without a managed twin takes the class of its nearest engine base class that has one.
        for (SInt32 engineClass = classID;; engineClass = Object::BaseClassIDOf(engineClass))
        {
            const char* name = Object::ClassNameOf(engineClass);
            MonoClass* klass = FindClassInLoadedImages(images, "TavixEngine", name);
            if (klass == nullptr)
                klass = FindClassInLoadedImages(images, "TavixEditor", name);
            if (klass != nullptr && baseObject != nullptr && gMono.mono_class_is_subclass_of(klass, baseObject, true))
            {
                m_ClassIDToClass[classID] = klass;
                break;
            }
            if (engineClass == Object::kClassID)
                break;
        }
    }

    MonoDomain* domain = gMono.mono_domain_get();
    m_ClassIDToVTable.assign(m_ClassIDToClass.size(), nullptr);
    for (std::size_t i = 0; i < m_ClassIDToClass.size(); ++i)
    {
        if (m_ClassIDToClass[i] != nullptr)
            m_ClassIDToVTable[i] = gMono.mono_class_vtable(domain, m_ClassIDToClass[i]);
    }
    PublishClassIDToVTable(m_ClassIDToVTable.data());
}

void MonoManager::InitializeAfterAssemblyLoad()
{
    FillCommonScriptingClasses(m_CommonClasses, *this);

    MonoMethod* setProjectFolder = FindEngineMethod("StackTraceUtility", "SetProjectFolder");
    if (setProjectFolder == nullptr)
        return;
    // Stack traces name files relative to the project folder. Paths keep the system's own separator.
    EngineString folder = GetDataPath();
    if (!folder.empty())
        folder += '/';
    void* arguments[] = {gMono.mono_string_new_wrapper(folder.c_str())};
    MonoObject* exception = nullptr;
    InvokeManagedMethod(setProjectFolder, nullptr, arguments, &exception);
    if (exception != nullptr)
        ReportReloadException(exception, "StackTraceUtility.SetProjectFolder");
}

MonoAssembly* LoadAssemblyFromFile(const char* path)
{
    EngineString absolute = MakeAbsolutePath(path);
    std::uint32_t size = FileSizeOf(absolute);
    EngineVector<char> bytes(size);
    if (size == 0 || !ReadFileRange(absolute, bytes.data(), 0, size))
        return nullptr;
    return LoadAssemblyFromFile(path, bytes.data(), bytes.size());
}

MonoAssembly* LoadAssemblyFromFile(const char* path, const void* bytes, std::size_t size)
{
    EngineString absolute = MakeAbsolutePath(path);
    if (bytes == nullptr || size == 0 || size > 0xFFFFFFFFu)
    {
        ConsolePrintf("Failed loading assembly %s\n", path);
        return nullptr;
    }
    // The runtime ends the process on structure it cannot read, so a damaged assembly never reaches it.
    AssemblyImageCheck check(bytes, size);
    if (!check.IsSound())
    {
        ConsolePrintf("The assembly %s is damaged: %s\n", path, check.GetProblem());
        ConsolePrintf("Failed loading assembly %s\n", path);
        return nullptr;
    }
    int status = 0;
    // The runtime copies the bytes.
    MonoImage* image = nullptr;
    {
        [[maybe_unused]] RuntimeOwnedAllocations runtimeOwned;
        image = gMono.mono_image_open_from_data_with_name(static_cast<char*>(const_cast<void*>(bytes)),
                                                          std::uint32_t(size), true, &status, false, absolute.c_str());
    }
    if (image == nullptr)
    {
        ConsolePrintf("Failed loading assembly %s\n", path);
        return nullptr;
    }
    ConsolePrintf("Loading %s into Tavix Child Domain\n", absolute.c_str());
    MonoAssembly* assembly = gMono.mono_assembly_load_from_full(image, absolute.c_str(), &status, false);
    if (assembly == nullptr)
    {
        ConsolePrintf("Failed loading assembly '%s'\n", path);
        return nullptr;
    }
    return assembly;
}

mono_bool IsPlatformAssembly(const char* path)
{
    EngineString folder(path != nullptr ? path : "");
    for (char& character : folder)
        if (character == '\\')
            character = '/';
    std::size_t lastSlash = folder.rfind('/');
    folder = AbsolutePathForRuntime(lastSlash != EngineString::npos ? folder.substr(0, lastSlash) : EngineString());
    bool platform = false;
    for (const EngineString& platformFolder : PlatformAssemblyFolders())
        platform = platform || platformFolder == folder;
    ConsolePrintf(platform ? "Platform assembly: %s (this message is harmless)\n"
                           : "Non platform assembly: %s (this message is harmless)\n",
                  path);
    return platform;
}
