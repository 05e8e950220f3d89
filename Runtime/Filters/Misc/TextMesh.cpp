/*
 * Keeps a generated mesh in step with a text component's properties. A setter that sees a new
 * value stores it and calls ApplyToMesh, which copies the properties into layout settings, caches
 * the glyphs, has GenerateTextMesh fill temporary buffers and copies the result into the mesh. The
 * mesh is referred to by instance ID and looked up on use, so one destroyed elsewhere is simply
 * made again. Waking and the arrival of a component on the game object also pass the mesh to the
 * renderer.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <vector>

namespace
{
// Used both to allocate the vertices and to mark them dirty, so the two agree on the channels that
// are filled.
constexpr UInt32 kTextChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
// Hide flags of the objects the component makes for itself.
constexpr SInt32 kGeneratedObjectHideFlags = 13;

// Runs for whichever component was added, without looking at which one. This is how a mesh
// renderer that joins after the text still gets the mesh.
void OnDidAddComponent(Object* receiver, int, MessageArgument*)
{
    static_cast<TextMesh*>(receiver)->AssignMeshToRenderer();
}

// The field is a reference into the mesh component and must be written before ApplyToMesh, which
// reads the properties from there.
template <class T> void SetIfChanged(TextMesh& mesh, T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    mesh.ApplyToMesh();
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TextMesh, kConcreteClass, &TextMesh::InitializeClass, nullptr)

TextMesh::TextMesh(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

TextMesh::~TextMesh()
{
    // The lookup by ID gives null when no mesh was made or it is already gone, so nothing is
    // destroyed twice.
    if (Object* mesh = Object::FindByInstanceID(m_MeshID))
        DestroyObjectInstance(mesh);
}

void TextMesh::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kClassIDComponent);
}

void TextMesh::Reset()
{
    // No rebuild happens here; the mesh takes up these values at the next ApplyToMesh.
    Super::Reset();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_TabSize = 4.0f;
}

// The order of these calls is the order of the fields in serialized data, so moving one changes
// the format.
template <class TransferFunction> void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    TRANSFER(m_Text);
    // The string before this has a variable length; aligning puts the following floats back on a
    // boundary.
    transfer.Align();
    TRANSFER(m_OffsetZ);
    TRANSFER(m_CharacterSize);
    TRANSFER(m_LineSpacing);
    TRANSFER(m_Anchor);
    TRANSFER(m_Alignment);
    TRANSFER(m_TabSize);
    transfer.TransferAsInt(m_FontSize, "m_FontSize");
    transfer.TransferAsInt(m_FontStyle, "m_FontStyle");
    TRANSFER(m_Font);
}

TAVIX_IMPLEMENT_TRANSFER(TextMesh)

void TextMesh::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    GameObject* gameObject = ResolveGameObject();
    // An inactive object gets no mesh from waking, though a setter will still build one.
    if (gameObject != nullptr && gameObject->IsActive())
    {
        AssignMeshToRenderer();
        ApplyToMesh();
    }
}

Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font)
        return font;
    return GetBuiltinFont();
}

Mesh* TextMesh::GetMesh() const
{
    // An ID whose object no longer exists gives null, which GetOrCreateMesh takes as the sign to
    // make a new mesh.
    return dynamic_cast<Mesh*>(Object::FindByInstanceID(m_MeshID));
}

Mesh* TextMesh::GetOrCreateMesh()
{
    if (Mesh* mesh = GetMesh())
        return mesh;
    Mesh* mesh = NewObject<Mesh>();
    mesh->Reset();
    mesh->AwakeObject(kAwakeFromCode);
    mesh->SetHideFlags(kGeneratedObjectHideFlags);
    m_MeshID = mesh->GetInstanceID();
    return mesh;
}

void TextMesh::AssignMeshToRenderer()
{
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    // The exact class lookup is what makes the static cast valid. Before the first build this
    // hands over an empty mesh, which ApplyToMesh later fills in place.
    if (MeshRenderer* renderer = static_cast<MeshRenderer*>(gameObject->FindComponentExact(kClassIDMeshRenderer)))
        renderer->SetSharedMesh(PPtr<Mesh>(GetOrCreateMesh()));
}

void TextMesh::ApplyToMesh()
{
    Font* font = GetFont();
    TextMeshSettings settings;
    settings.SetFont(font);
    settings.SetText(m_Text);
    settings.offsetZ = m_OffsetZ;
    settings.alignment = m_Alignment;
    settings.anchor = m_Anchor;
    settings.lineSpacing = m_LineSpacing;
    settings.fontSize = m_FontSize;
    settings.fontStyle = m_FontStyle;
    // Glyph-list and dynamic fonts measure in pixels, grid fonts in cells: a tenth keeps them comparable.
    settings.characterSize = font != nullptr && !font->IsGridFont() ? m_CharacterSize * 0.1f : m_CharacterSize;
    // Needs the scaled character size from the line above. A unit width of 10, tab size 4 and
    // character size 1 give 10 x 4 x 0.1 = 4.
    settings.tabWidth = font != nullptr ? font->GetTabUnitWidth() * m_TabSize * settings.characterSize : 0.0f;
    // Must come before the layout, which reads widths and glyph rectangles from the font but does
    // not request glyphs itself.
    settings.CacheCharacters();

    Mesh* mesh = GetOrCreateMesh();
    if (GameObject* gameObject = ResolveGameObject())
    {
        if (auto* renderer = static_cast<MeshRenderer*>(gameObject->FindComponentExact(kClassIDMeshRenderer)))
            renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    }

    const std::size_t units = settings.text.size();
    // Sized for the worst case, where each unit is a visible glyph. Spaces, tabs and newlines use
    // vertices but no indices, so the counts in the output, not these sizes, say what to copy.
    std::vector<TextMeshVertex> vertices(units * 4);
    std::vector<UInt16> indices(units * 6);
    const TextMeshOutput output = GenerateTextMesh(settings, vertices.data(), indices.data());

    mesh->Clear();
    // When the resize is refused, the mesh stays cleared rather than keeping the old text.
    if (!mesh->ResizeVertices(output.vertexCount, kTextChannels))
        return;
    // The iterators are fetched after the resize because they point into the storage it sets up.
    StrideIterator<Vector3f> positions = mesh->GetVertexBegin();
    StrideIterator<Vector2f> uvs = mesh->GetUvBegin(0);
    for (int i = 0; i < output.vertexCount; ++i)
    {
        positions[i] = Vector3f(vertices[i].x, vertices[i].y, vertices[i].z);
        uvs[i] = Vector2f(vertices[i].u, vertices[i].v);
    }
    mesh->SetSubMeshCount(1);
    mesh->SetIndicesForText(indices.data(), output.indexCount, 0, false);
    // The layout's box is built from advances, not glyph corners: one glyph of advance 10 and box
    // width 8 at scale 0.1 has bounds 1.0 wide around a 0.8 quad.
    mesh->SetBounds(output.bounds);
    mesh->SetChannelsDirty(kTextChannels, true);
}

void TextMesh::SetText(const EngineString& text)
{
    SetIfChanged(*this, m_Text, text);
}
void TextMesh::SetFont(PPtr<Font> font)
{
    // Compares references, not resolved fonts, so going from null to the built-in font itself does
    // rebuild.
    if (m_Font.GetInstanceID() == font.GetInstanceID())
        return;
    m_Font = font;
    ApplyToMesh();
}
void TextMesh::SetFontSize(int size)
{
    SetIfChanged(*this, m_FontSize, SInt32(size));
}
void TextMesh::SetFontStyle(int style)
{
    SetIfChanged(*this, m_FontStyle, SInt32(style));
}
void TextMesh::SetOffsetZ(float offset)
{
    SetIfChanged(*this, m_OffsetZ, offset);
}
void TextMesh::SetAlignment(int alignment)
{
    // The value is narrowed before the comparison. Values other than 1 and 2 are stored as they
    // are and laid out as left aligned.
    SetIfChanged(*this, m_Alignment, SInt16(alignment));
}
void TextMesh::SetAnchor(int anchor)
{
    SetIfChanged(*this, m_Anchor, SInt16(anchor));
}
void TextMesh::SetCharacterSize(float size)
{
    SetIfChanged(*this, m_CharacterSize, size);
}
void TextMesh::SetLineSpacing(float spacing)
{
    SetIfChanged(*this, m_LineSpacing, spacing);
}
void TextMesh::SetTabSize(float size)
{
    SetIfChanged(*this, m_TabSize, size);
}

void RefreshAllTextMeshes()
{
    dynamic_array<Object*> meshes;
    Object::FindObjectsOfClass(TextMesh::kClassID, &meshes, false);
    // Calls ApplyToMesh directly, since the properties are unchanged and only the font's side has
    // moved on.
    for (Object* object : meshes)
        static_cast<TextMesh*>(object)->ApplyToMesh();
}
