#pragma once
// The fixture of the script field tests: the classes a behaviour needs, one test assembly loaded, and behaviours of
// its script classes made on demand (without a game object, their instances built and constructed).

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

class ScriptFieldFixture : public ScriptTest
{
protected:
    // The assembly's file name and its scripts' namespace; the internal calls its classes' constructors need.
    ScriptFieldFixture(const char* assembly, const char* nameSpace, void (*installer)() = nullptr)
        : m_Assembly(assembly), m_Namespace(nameSpace), m_Installer(installer)
    {
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.installer = m_Installer,
                             .classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                                         &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour}}));
        ASSERT_NO_FATAL_FAILURE(LoadScripts({m_Assembly}));
    }
    void TearDown() override { StopScriptTest(); }

    MonoScript* Script(const char* className)
    {
        MonoScript*& script = m_Scripts[className];
        if (script == nullptr)
            script = NewTestScript(m_Assembly, m_Namespace, className);
        return script;
    }
    MonoBehaviour* NewBehaviour(const char* className)
    {
        MonoBehaviour* behaviour = EmptyBehaviour();
        behaviour->SetScript(PPtr<MonoScript>(Script(className)));
        EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
        return behaviour;
    }
    // A behaviour without script: a reader gives it the script its data names.
    MonoBehaviour* EmptyBehaviour()
    {
        return static_cast<MonoBehaviour*>(
            Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

private:
    const char* m_Assembly;
    const char* m_Namespace;
    void (*m_Installer)();
    std::map<std::string, MonoScript*> m_Scripts;
};
