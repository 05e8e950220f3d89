// The OpenGL device's transforms and fixed-function lighting, material and fog. The modelview stack always holds
// view x world and stays the current matrix mode; every other matrix mode is entered and left within one call.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include <algorithm>

namespace
{
// Indexed by fog mode, so the entry order is the numbering: a mode inserted in the middle would
// shift the later ones. With four entries, SetFogParams treats a mode of 4 or more as no fog.
const GLenum kFogModes[] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
// Indexed by colour material mode. SetFixedMaterial tests the same numbers, 1 for emission and 2
// for ambient and diffuse, so the two must change together.
const GLenum kColorMaterialModes[] = {0, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};

enum
{
    // Each constant is the first index of a run with one vector per light: the colours of lights
    // 0-3 take vectors 0-3, their attenuations 12-15.
    kBuiltinVecLightColor0 = 0,
    kBuiltinVecLightAtten0 = 12,
    kBuiltinLightVectorCount = 4, // only lights 0-3 have built-in vectors
};

// Stands for "unknown" in the material cache. Material colours are expected to be non-negative, so
// none equals it and the next SendMaterial goes through to the API.
const Vector4f kStaleColor(-1.0f, -1.0f, -1.0f, -1.0f);

// Sends one material colour when it differs from the cached one.
void SendMaterial(GLenum which, const float value[4], Vector4f& cached)
{
    const Vector4f v(value[0], value[1], value[2], value[3]);
    if (v == cached)
        return;
    GetGLFunctions().glMaterialfv(GL_FRONT, which, value);
    cached = v;
}
} // namespace

// Multiplies by the stored m_ViewMatrix, so a new view has to be in place before the world matrix
// that goes with it. It selects no matrix mode and relies on modelview being current.
void GfxDeviceGL::SendWorldMatrix(const float world[16])
{
    // One load of the product rather than a load and a multiply: each call makes the driver update its transforms.
    Matrix4x4f worldView;
    MatrixProduct4x4(m_ViewMatrix, Matrix4x4f(world), worldView);
    GetGLFunctions().glLoadMatrixf(worldView.GetPtr());
}

// Loads the view alone; the product with a world matrix is back only after the next
// SendWorldMatrix.
void GfxDeviceGL::SendViewMatrix(const float view[16])
{
    const GLFunctions& gl = GetGLFunctions();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(view);
}

void GfxDeviceGL::SendProjectionMatrix(const float proj[16])
{
    const GLFunctions& gl = GetGLFunctions();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(proj);
    // SendWorldMatrix loads into whichever stack is current: without this line the next world
    // matrix would overwrite the projection.
    gl.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGL::SetNormalizationAndFlip(int normalization, bool flipBackfacing)
{
    const GLFunctions& gl = GetGLFunctions();
    const bool rescale = GetDeviceCaps().supportsRescaleNormal;
    if (normalization != m_State.normalization)
    {
        // Mode 0 turns both off and mode 2 asks for the cheaper rescaling. Where rescaling is
        // missing, mode 2 falls through to the last branch and gets full normalization, like any
        // other non-zero mode.
        if (normalization == 0)
        {
            gl.glDisable(GL_NORMALIZE);
            if (rescale)
                gl.glDisable(GL_RESCALE_NORMAL);
        }
        else if (normalization == 2 && rescale)
        {
            gl.glEnable(GL_RESCALE_NORMAL);
            gl.glDisable(GL_NORMALIZE);
        }
        else
        {
            gl.glEnable(GL_NORMALIZE);
            if (rescale && normalization != 2)
                gl.glDisable(GL_RESCALE_NORMAL);
        }
        // Caches the mode asked for, not the one the API ended up with, so repeating mode 2 on a
        // device without rescaling still sends nothing.
        m_State.normalization = normalization;
    }
    if (flipBackfacing != m_State.flipBackfacing)
    {
        // Stored first, so that UpdateGLFrontFace already finds the new value.
        m_State.flipBackfacing = flipBackfacing;
        UpdateGLFrontFace();
    }
}

void GfxDeviceGL::SetFixedLighting(bool lighting, bool separateSpecular, int colorMaterial)
{
    const GLFunctions& gl = GetGLFunctions();
    const int on = lighting ? 1 : 0;
    if (on != m_State.lighting)
    {
        if (lighting)
            gl.glEnable(GL_LIGHTING);
        else
            gl.glDisable(GL_LIGHTING);
        m_State.lighting = on;
    }
    const int separate = separateSpecular ? 1 : 0;
    if (GetDeviceCaps().supportsSeparateSpecular && separate != m_State.separateSpecular)
    {
        if (separateSpecular)
        {
            gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
            gl.glEnable(GL_COLOR_SUM_EXT);
        }
        else
        {
            gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
            gl.glDisable(GL_COLOR_SUM_EXT);
        }
        m_State.separateSpecular = separate;
    }
    if (colorMaterial != m_State.colorMaterial)
    {
        if (colorMaterial > 0 && colorMaterial < int(std::size(kColorMaterialModes)))
        {
            // The mode is set before the enable, because enabling copies the current colour into
            // the tracked material colours at once. In the other order the colours of the previous
            // mode would be overwritten.
            gl.glColorMaterial(GL_FRONT_AND_BACK, kColorMaterialModes[colorMaterial]);
            gl.glEnable(GL_COLOR_MATERIAL);
        }
        else
        {
            gl.glDisable(GL_COLOR_MATERIAL);
            // While it was on, the API took material colours from the vertices: what it holds now is unknown.
            m_State.matAmbient = m_State.matDiffuse = m_State.matSpecular = m_State.matEmission = kStaleColor;
            // A mode outside the table counts as off: 3 is cached as 0, so a later 0 sends
            // nothing.
            colorMaterial = 0;
        }
        m_State.colorMaterial = colorMaterial;
    }
}

void GfxDeviceGL::SetFixedMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                   const float emission[4], float shininess)
{
    SendMaterial(GL_AMBIENT, ambient, m_State.matAmbient);
    SendMaterial(GL_DIFFUSE, diffuse, m_State.matDiffuse);
    SendMaterial(GL_SPECULAR, specular, m_State.matSpecular);
    SendMaterial(GL_EMISSION, emission, m_State.matEmission);
    if (shininess != m_State.matShininess)
    {
        // Maps 0-1 to the API's exponent range of 0-128: 0.5 gives 64, and 2 is clamped to give
        // 128, since the API rejects anything larger. The cache keeps the unclamped input, which
        // is what the next call compares.
        GetGLFunctions().glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(shininess, 0.0f, 1.0f) * 128.0f);
        m_State.matShininess = shininess;
    }
    // The colours that colour material feeds from the vertices change per vertex.
    if (m_State.colorMaterial == 1)
        m_State.matEmission = kStaleColor;
    else if (m_State.colorMaterial == 2)
        m_State.matAmbient = m_State.matDiffuse = kStaleColor;
}

void GfxDeviceGL::SetVertexColor(const float color[4])
{
    // Sent without a cache check. While colour material is on, the API also copies this colour
    // into the tracked material colours.
    GetGLFunctions().glColor4fv(color);
}

void GfxDeviceGL::SetAmbientColor(const float color[4])
{
    const Vector4f v(color[0], color[1], color[2], color[3]);
    if (v == m_State.ambient)
        return;
    GetGLFunctions().glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
    m_State.ambient = v;
}

// The API transforms the position and spot direction by the modelview matrix current at the call,
// while the built-in vectors further down use m_ViewMatrix. For the two to agree, modelview must
// hold the view alone here.
void GfxDeviceGL::SetFixedLight(int index, const FixedLightData& light)
{
    if (index < 0 || index >= kGLMaxLights)
        return;
    const GLFunctions& gl = GetGLFunctions();
    const GLenum id = GL_LIGHT0 + index;
    if (m_State.lightEnabled[index] != 1)
    {
        gl.glEnable(id);
        m_State.lightEnabled[index] = 1;
    }
    // With a w of 0 the position is the direction the light travels in, but the API wants the
    // vector towards the light: (0, -1, 0) shining down is sent as (0, 1, 0).
    if (light.position[3] == 0.0f)
    {
        const float direction[4] = {-light.position[0], -light.position[1], -light.position[2], 0.0f};
        gl.glLightfv(id, GL_POSITION, direction);
    }
    else
    {
        gl.glLightfv(id, GL_POSITION, light.position);
    }
    if (light.spotAngle != -1.0f)
        gl.glLightfv(id, GL_SPOT_DIRECTION, light.spotDirection);
    gl.glLightfv(id, GL_DIFFUSE, light.color);
    gl.glLightfv(id, GL_SPECULAR, light.color);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Lights add no ambient of their own; the ambient term comes from SetAmbientColor.
    gl.glLightfv(id, GL_AMBIENT, black);
    if (light.quadAtten != m_State.lightQuadAtten[index])
    {
        // Intensity falls off as 1 / (1 + quadAtten x distance squared): at 0.25, a light 2 units
        // away arrives at half strength.
        gl.glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
        gl.glLightf(id, GL_QUADRATIC_ATTENUATION, light.quadAtten);
        m_State.lightQuadAtten[index] = light.quadAtten;
    }
    if (light.spotAngle != m_State.lightSpotAngle[index])
    {
        if (light.spotAngle != -1.0f)
        {
            // The angle is the full cone, the API's cutoff is half of it: 60 gives a cutoff of 30
            // and an exponent of 12. At 180 the cutoff is 90, the limit for a cone, and the
            // exponent 0.
            gl.glLightf(id, GL_SPOT_CUTOFF, light.spotAngle * 0.5f);
            gl.glLightf(id, GL_SPOT_EXPONENT, 18.0f - light.spotAngle * 0.1f);
        }
        else
        {
            // A cutoff of 180 makes the light shine in all directions. The API then ignores
            // direction and exponent, so old values of those can stay.
            gl.glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        }
        m_State.lightSpotAngle[index] = light.spotAngle;
    }

    if (index >= kBuiltinLightVectorCount)
        return;
    BuiltinParams& params = m_BuiltinParamValues;
    params.GetVector(kBuiltinVecLightColor0 + index) =
        Vector4f(light.color[0], light.color[1], light.color[2], light.color[3]);
    const Matrix4x4f& view = m_ViewMatrix;
    const Vector3f position(light.position[0], light.position[1], light.position[2]);
    // Goes by lightType, whereas the API position above goes by w, so a light of type 1 has to
    // come with a w of 0. Directions are negated here too and carry w 0, positions w 1, both in
    // view space.
    if (light.lightType == 1)
        params.GetVector(kBuiltinVecLightPosition0 + index) = Vector4f(-view.TransformVector(position), 0.0f);
    else
        params.GetVector(kBuiltinVecLightPosition0 + index) = Vector4f(view.TransformPoint(position), 1.0f);
    params.GetVector(kBuiltinVecLightAtten0 + index) = Vector4f(1.0f, 0.0f, light.quadAtten, 0.0f);
}

void GfxDeviceGL::DisableLightsFrom(int firstLight)
{
    const GLFunctions& gl = GetGLFunctions();
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int maxLights = std::min(GetDeviceCaps().maxLights, int(kGLMaxLights));
    for (int i = std::max(firstLight, 0); i < maxLights; ++i)
    {
        // Skips only lights known to be off; one in an unknown state is still switched off. With
        // firstLight 2 and eight lights, the loop visits 2 to 7.
        if (m_State.lightEnabled[i] == 0)
            continue;
        gl.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, black);
        gl.glDisable(GL_LIGHT0 + i);
        m_State.lightEnabled[i] = 0;
    }
    // Programs do not see the API's light enables, so a black colour is what turns a light off for
    // them.
    for (int i = std::max(firstLight, 0); i < kBuiltinLightVectorCount; ++i)
        m_BuiltinParamValues.GetVector(kBuiltinVecLightColor0 + i) = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
}

void GfxDeviceGL::SetFogParams(const FogParams& fog)
{
    const GLFunctions& gl = GetGLFunctions();
    // A reference to the device's own fog state, whose mode also picks the program variant in
    // BindGpuPrograms. Fog therefore has to be set before the programs of a pass are bound.
    FogParams& cached = m_FogParams;
    if (fog.mode != cached.mode)
    {
        if (fog.mode > kFogDisabled && fog.mode < int(std::size(kFogModes)))
        {
            gl.glFogi(GL_FOG_MODE, GLint(kFogModes[fog.mode]));
            gl.glEnable(GL_FOG);
        }
        else
        {
            gl.glDisable(GL_FOG);
        }
        cached.mode = fog.mode;
    }
    if (fog.start != cached.start)
    {
        gl.glFogf(GL_FOG_START, fog.start);
        cached.start = fog.start;
    }
    if (fog.end != cached.end)
    {
        gl.glFogf(GL_FOG_END, fog.end);
        cached.end = fog.end;
    }
    if (fog.density != cached.density)
    {
        gl.glFogf(GL_FOG_DENSITY, fog.density);
        cached.density = fog.density;
    }
    if (!std::equal(std::begin(fog.color), std::end(fog.color), std::begin(cached.color)))
    {
        gl.glFogfv(GL_FOG_COLOR, fog.color);
        std::copy(std::begin(fog.color), std::end(fog.color), std::begin(cached.color));
    }
}

void GfxDeviceGL::DisableFog()
{
    // The mode alone tells whether there is fog to switch off; start, end, density and colour play
    // no part.
    if (m_FogParams.mode == kFogDisabled)
        return;
    const GLFunctions& gl = GetGLFunctions();
    gl.glFogf(GL_FOG_DENSITY, 0.0f);
    gl.glDisable(GL_FOG);
    DisableFogParams();
}
