/*
 * Builds shaders from text and lists the live ones by name for the engine's shader lookup. The
 * constructor sets the lookup hook before parsing, so a text can refer to earlier shaders, and
 * adds itself last. The destructor takes its entry out before deleting the shader.
 */
#include "Testing/Shaders/ShaderFromText.h"

#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/ShaderRunTimeBuilder.h"

#include <map>

namespace
{
std::map<std::string, ShaderFromText*>& Library()
{
    static std::map<std::string, ShaderFromText*> library;
    return library;
}

SInt32 gNextInstanceID = 1000;

IntShader* FindInLibrary(const EngineString& name, SInt32* outInstanceID)
{
    const auto found = Library().find(name.c_str());
    if (found == Library().end() || found->second->shader == nullptr)
        return nullptr;
    *outInstanceID = found->second->instanceID;
    return found->second->shader;
}
} // namespace

ShaderFromText::ShaderFromText(const std::string& text, int rendererCode)
{
    static const ShaderLookupHooks kHooks = {&FindInLibrary};
    SetShaderLookupHooks(&kHooks);
    shader = ParseShaderText(text.data(), text.size(), parsed, errors, rendererCode);
    if (parsed)
        name = parsed->name;
    if (shader == nullptr)
        return;
    shader->ChooseSubShaders();
    // The counter is raised first, so IDs run 1002, 1004 and so on.
    instanceID = gNextInstanceID += 2;
    Library()[name.c_str()] = this;
}

ShaderFromText::~ShaderFromText()
{
    const auto found = Library().find(name.c_str());
    // A later shader of the same name replaces the entry, which must survive the earlier one's
    // destruction.
    if (found != Library().end() && found->second == this)
        Library().erase(found);
    TAVIX_DELETE(shader, kMemDefault);
}
