#pragma once
// The OpenGL fixture of the camera-facing sprites' pixel tests (halos, flares): the lit scene's classes plus the
// test's own, a render manager over the 32-pixel surface, and an orthographic camera whose projection the device
// holds, so texture coordinates run linearly across a sprite. Headless on the software driver.

#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ScopedManager.h"

#include <initializer_list>

class SpriteGLTest : public ShaderGLTest
{
protected:
    // Starts the device, then the registry with the lit scene's classes and the given ones.
    void StartSprites(std::initializer_list<RegisterClassFunction> classes)
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses},
                               [&]
                               {
                                   for (RegisterClassFunction registerClass : classes)
                                       registerClass();
                               });
        StartTestMessageHandling();
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
    }
    void TearDown() override
    {
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupAllClassRecords();
        ShaderGLTest::TearDown();
    }

    // The current camera at the origin looking along z, orthographic over 8 units of the surface.
    Camera* NewOrthographicCamera()
    {
        Camera* camera = litscene::NewCameraAtOrigin();
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(4.0f);
        m_Manager->SetCurrentCamera(camera);
        m_Device->LoadProjectionMatrix(camera->GetProjectionMatrix().GetPtr(), true);
        return camera;
    }

    ScopedManager<RenderManager> m_Manager;
};
