// Unloading unused assets on the real runtime: an asset that only a script holds survives the managed collection
// that the unloading runs, and goes once the script lets it go.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/ManagedThreadAttach.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/ScriptCallTestFixture.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptcalltest;

namespace
{
class UnloadUnusedAssetsTest : public ScriptCallTest
{
protected:
    // The wrapper is made and handed to the script on a thread of its own, so no stale copy of it stays on the
    // main thread's stack, where the runtime's conservative stack scan would keep it alive.
    void HoldInScript(Object* object)
    {
        MonoMethod* hold = Method("Holder", "Hold");
        MonoDomain* domain = gMono.mono_domain_get();
        std::thread holder(
            [object, hold, domain]
            {
                AttachThreadToManagedRuntime(domain);
                void* arguments[] = {GetScriptWrapper(object)};
                MonoObject* exception = nullptr;
                gMono.mono_runtime_invoke(hold, nullptr, arguments, &exception);
                DetachThreadFromManagedRuntime();
            });
        holder.join();
    }
};
} // namespace

TEST_F(UnloadUnusedAssetsTest, AssetHeldOnlyByAScriptSurvivesUntilTheScriptDropsIt)
{
    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    const SInt32 instanceID = texture->GetInstanceID();
    HoldInScript(texture);

    LogCapture log;
    GarbageCollectSharedAssets(true);
    // Survived, with its wrapper held strongly again (the wrapper itself is not read here: a copy on this stack would
    // keep it alive).
    ASSERT_EQ(Object::FindByInstanceID(instanceID), texture);
    EXPECT_NE(texture->GetScriptHandle(), 0u);

    CallStatic("Holder", "Drop", nullptr);
    GarbageCollectSharedAssets(true);
    EXPECT_EQ(Object::FindByInstanceID(instanceID), nullptr);
    EXPECT_NE(log.Text().find("\nUnloading 1 unused Assets"), std::string::npos) << log.Text();
}
