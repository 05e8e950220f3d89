/*
 * Holds the name tables of the built-in shader parameters and the lookups over them. A name's
 * position in its main table is its parameter index, so index-to-name calls read the constant
 * tables directly. Name-to-index calls go through Tables(), which builds the process-wide lookup
 * arrays on first use and appends the old names as aliases. Destroy releases these arrays, and a
 * later lookup builds them again.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstring>
#include <iterator>

namespace
{
// The order is part of the contract: kBuiltinVecLightPosition0 (4) and kBuiltinVecScale (40) must
// match the places of tavix_LightPosition0 and tavix_Scale. Inserting a name shifts every index
// after it, including those written in kVectorAliases. A table with fewer names than its count
// would end in null pointers, which Find would pass to strcmp.
const char* const kVectorNames[kBuiltinVectorCount] = {
    "tavix_LightColor0",
    "tavix_LightColor1",
    "tavix_LightColor2",
    "tavix_LightColor3",
    "tavix_LightPosition0",
    "tavix_LightPosition1",
    "tavix_LightPosition2",
    "tavix_LightPosition3",
    "glstate_light0_spotDirection",
    "glstate_light1_spotDirection",
    "glstate_light2_spotDirection",
    "glstate_light3_spotDirection",
    "tavix_LightAtten0",
    "tavix_LightAtten1",
    "tavix_LightAtten2",
    "tavix_LightAtten3",
    "glstate_lightmodel_ambient",
    "_WorldSpaceLightPos0",
    "_LightColor0",
    "_WorldSpaceCameraPos",
    "_ProjectionParams",
    "_ScreenParams",
    "_ZBufferParams",
    "_LightPositionRange",
    "tavix_Ambient",
    "tavix_LightmapFade",
    "_ShadowOffsets0",
    "_ShadowOffsets1",
    "_ShadowOffsets2",
    "_ShadowOffsets3",
    "_LightShadowData",
    "tavix_LightShadowBias",
    "_LightSplitsNear",
    "_LightSplitsFar",
    "tavix_ShadowSplitSpheres0",
    "tavix_ShadowSplitSpheres1",
    "tavix_ShadowSplitSpheres2",
    "tavix_ShadowSplitSpheres3",
    "tavix_ShadowSplitSqRadii",
    "tavix_ShadowFadeCenterAndType",
    "tavix_Scale",
    "tavix_SHAr",
    "tavix_SHAg",
    "tavix_SHAb",
    "tavix_SHBr",
    "tavix_SHBg",
    "tavix_SHBb",
    "tavix_SHC",
    "_Time",
    "_SinTime",
    "_CosTime",
    "_PiTime",
    "tavix_4LightPosX0",
    "tavix_4LightPosY0",
    "tavix_4LightPosZ0",
    "tavix_4LightAtten0",
    "tavix_LightmapST",
    "tavix_FogStart",
    "tavix_FogEnd",
    "tavix_FogDensity",
    "tavix_FogColor",
    "tavix_ColorSpaceGrey",
    "tavix_NPOTScale",
    "white_TexelSize",
    "black_TexelSize",
    "red_TexelSize",
    "gray_TexelSize",
    "grey_TexelSize",
    "grayscaleRamp_TexelSize",
    "greyscaleRamp_TexelSize",
    "bump_TexelSize",
    "lightmap_TexelSize",
    "tavix_Lightmap_TexelSize",
    "tavix_LightmapInd_TexelSize",
    "tavix_LightmapThird_TexelSize",
    "_LightTextureB0_TexelSize",
    "_GUIClipTexture_TexelSize",
    "_DitherMaskLOD_TexelSize",
    "tavix_RandomRotation16_TexelSize",
    "_glesFFColor",
    "_glesTextureEnvColor0",
    "_glesTextureEnvColor1",
    "_glesTextureEnvColor2",
    "_glesTextureEnvColor3",
    "_glesTextureEnvColor4",
    "_glesTextureEnvColor5",
    "_glesTextureEnvColor6",
    "_glesTextureEnvColor7",
    "_glesFrontMaterial.emission",
    "_glesFrontMaterial.ambient",
    "_glesFrontMaterial.diffuse",
    "_glesFrontMaterial.specular",
    "_glesFrontMaterial.shininess",
    "_glesAlphaTestReference",
    "_glesFogColor",
    "_glesFogParams",
};

// kMatrixAliases refers to entries 2 to 5 by number, so the four shadow matrices must keep their
// places.
const char* const kMatrixNames[kBuiltinMatrixCount] = {
    "_WorldToCamera",     "_CameraToWorld", "_World2Shadow",         "_World2Shadow1",
    "_World2Shadow2",     "_World2Shadow3", "tavix_LightmapMatrix",  "_Projector",
    "_ProjectorDistance", "_ProjectorClip", "_GUIClipTextureMatrix", "_LightMatrix0",
};

// Texture indices do not run parallel to the _TexelSize vectors throughout: white is texture 0 and
// its vector is 63, but _DitherMaskLOD is texture 12 and its vector is 77, because two vectors
// before it have no texture here.
const char* const kTextureNames[kBuiltinTexEnvCount] = {
    "white",
    "black",
    "red",
    "gray",
    "grey",
    "grayscaleRamp",
    "greyscaleRamp",
    "bump",
    "lightmap",
    "tavix_Lightmap",
    "tavix_LightmapInd",
    "tavix_LightmapThird",
    "_DitherMaskLOD",
    "tavix_RandomRotation16",
};

// These names are searched separately from kMatrixNames, and an index from one table means nothing
// in the other. The indices also select the slots of BuiltinMatrixParamIndices::entries.
const char* const kProgramMatrixNames[kBuiltinProgramMatrixCount] = {
    "glstate_matrix_mvp",
    "glstate_matrix_modelview0",
    "_Object2World",
    "glstate_matrix_projection",
    "_World2Object",
    "glstate_matrix_transpose_modelview0",
    "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0",
    "glstate_matrix_texture1",
    "glstate_matrix_texture2",
    "glstate_matrix_texture3",
    "glstate_matrix_texture4",
    "glstate_matrix_texture5",
    "glstate_matrix_texture6",
    "glstate_matrix_texture7",
    "_glesNormalMatrix",
};

// A name with the parameter index it stands for. The index is stored because an alias's place in
// the lookup array differs from the index it must give.
struct NameIndex
{
    const char* name;
    int index;
};

// Old names still accepted by the lookups; the index-to-name functions never give them.
const NameIndex kVectorAliases[] = {
    {"glstate_light0_diffuse", 0},      {"glstate_light1_diffuse", 1},      {"glstate_light2_diffuse", 2},
    {"glstate_light3_diffuse", 3},      {"glstate_light0_position", 4},     {"glstate_light1_position", 5},
    {"glstate_light2_position", 6},     {"glstate_light3_position", 7},     {"glstate_light0_attenuation", 12},
    {"glstate_light1_attenuation", 13}, {"glstate_light2_attenuation", 14}, {"glstate_light3_attenuation", 15},
};
// Two aliases share index 2, as the first shadow matrix is accepted both with and without a
// trailing 0.
const NameIndex kMatrixAliases[] = {
    {"tavix_World2Shadow", 2},  {"tavix_World2Shadow0", 2}, {"tavix_World2Shadow1", 3},
    {"tavix_World2Shadow2", 4}, {"tavix_World2Shadow3", 5},
};

// One lookup array: the main table's entries in order, then its aliases.
struct LookupArray
{
    NameIndex* entries = nullptr;
    int count = 0;

    // Allocates a new array without freeing an earlier one, so it is meant for an empty
    // LookupArray. The name pointers are stored as they are and must outlive the array. With an
    // aliasCount of 0, aliases is not read and may be null.
    void Fill(const char* const* names, int nameCount, const NameIndex* aliases, int aliasCount)
    {
        count = nameCount + aliasCount;
        entries = static_cast<NameIndex*>(TAVIX_MALLOC(kMemRenderer, sizeof(NameIndex) * count));
        for (int i = 0; i < nameCount; ++i)
            entries[i] = {names[i], i};
        for (int i = 0; i < aliasCount; ++i)
            entries[nameCount + i] = aliases[i];
    }
    void Free()
    {
        TAVIX_FREE(kMemRenderer, entries);
        entries = nullptr;
        count = 0;
    }
    // A linear scan in which the first match wins, so a main name would take precedence over an
    // equal alias. "glstate_light0_position" sits at place 100 of the vector array (96 names, then
    // the fifth alias) and gives index 4, whose VectorName is "tavix_LightPosition0". On a miss
    // outIndex is left untouched; name must not be null.
    bool Find(const char* name, int* outIndex) const
    {
        for (int i = 0; i < count; ++i)
        {
            if (std::strcmp(entries[i].name, name) == 0)
            {
                if (outIndex != nullptr)
                    *outIndex = entries[i].index;
                return true;
            }
        }
        return false;
    }
};

struct LookupTables
{
    LookupArray programMatrices;
    LookupArray vectors;
    LookupArray matrices;
    LookupArray textures;
};
// Null means not built; Build and Destroy are the only functions that change it.
LookupTables* s_Tables = nullptr;

// The lookups build the arrays themselves when asked before any interning, so a caller never meets a null table.
const LookupTables& Tables()
{
    if (s_Tables == nullptr)
        BuiltinParams::Build();
    return *s_Tables;
}
} // namespace

BuiltinParams::BuiltinParams()
{
    // Relies on the four light positions having consecutive indices, 4 to 7.
    for (int i = 0; i < 4; ++i)
        m_Vectors[kBuiltinVecLightPosition0 + i].x = 1.0f;
}

void BuiltinParams::Build()
{
    // Without this check a second call would replace the pointer and leak the first set of arrays.
    if (s_Tables != nullptr)
        return;
    s_Tables = TAVIX_NEW(LookupTables, kMemRenderer)();
    s_Tables->programMatrices.Fill(kProgramMatrixNames, kBuiltinProgramMatrixCount, nullptr, 0);
    s_Tables->vectors.Fill(kVectorNames, kBuiltinVectorCount, kVectorAliases, int(std::size(kVectorAliases)));
    s_Tables->matrices.Fill(kMatrixNames, kBuiltinMatrixCount, kMatrixAliases, int(std::size(kMatrixAliases)));
    s_Tables->textures.Fill(kTextureNames, kBuiltinTexEnvCount, nullptr, 0);
}

void BuiltinParams::Destroy()
{
    if (s_Tables == nullptr)
        return;
    // LookupArray has no destructor that frees its entries, so each array is freed before the
    // struct that holds the pointers to them.
    s_Tables->programMatrices.Free();
    s_Tables->vectors.Free();
    s_Tables->matrices.Free();
    s_Tables->textures.Free();
    TAVIX_DELETE(s_Tables, kMemRenderer);
    // Resetting the pointer lets the next lookup build afresh instead of using freed memory.
    s_Tables = nullptr;
}

bool BuiltinParams::FindProgramMatrix(const char* name, int* outIndex)
{
    return Tables().programMatrices.Find(name, outIndex);
}

bool BuiltinParams::FindVector(const char* name, int* outIndex)
{
    return Tables().vectors.Find(name, outIndex);
}

bool BuiltinParams::FindMatrix(const char* name, int* outIndex)
{
    return Tables().matrices.Find(name, outIndex);
}

bool BuiltinParams::FindTexture(const char* name, int* outIndex)
{
    return Tables().textures.Find(name, outIndex);
}

const char* BuiltinParams::ProgramMatrixName(int index)
{
    // Needs no lookup arrays, so it works before Build and after Destroy.
    return kProgramMatrixNames[index];
}

const char* BuiltinParams::VectorName(int index)
{
    return kVectorNames[index];
}

const char* BuiltinParams::MatrixName(int index)
{
    return kMatrixNames[index];
}

const char* BuiltinParams::TextureName(int index)
{
    return kTextureNames[index];
}

bool BuiltinMatrixParamIndices::SetParam(const char* name, int gpuIndex, int rows, int columns)
{
    int index;
    if (!BuiltinParams::FindProgramMatrix(name, &index))
        return false;
    // Program matrices have no aliases, so a found index is always below 16 and fits entries.
    // Setting the same name again overwrites its entry. Rows and columns are narrowed to 16 bits.
    entries[index] = {gpuIndex, SInt16(rows), SInt16(columns)};
    return true;
}
