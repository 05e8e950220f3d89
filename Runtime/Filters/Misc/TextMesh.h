#pragma once
// TextMesh: the component that turns its text into a mesh of glyph quads in the game object's local space, for the
// game object's mesh renderer to draw with the font's material. It owns the generated mesh (made on first use, hidden,
// destroyed with the component), rebuilds it whenever a property changes to a new value, and hands it to the
// renderer when it wakes and when a component joins its game object.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Utilities/EngineString.h"

class Font;
class Mesh;

class TextMesh : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(TextMesh, Component, kClassIDTextMesh)
    TAVIX_DECLARE_TRANSFER(TextMesh)
public:
    TextMesh(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;

    // "m_Font" when it resolves, else the built-in "Arial.ttf".
    Font* GetFont() const;
    // Rebuilds the mesh from the properties.
    void ApplyToMesh();
    // Gives the game object's mesh renderer this mesh, when the game object is active.
    void AssignMeshToRenderer();
    // The generated mesh; null until the first build.
    Mesh* GetMesh() const;

    // Script properties: each setter rebuilds only when the value changes.
    const EngineString& GetText() const { return m_Text; }
    void SetText(const EngineString& text);
    PPtr<Font> GetFontReference() const { return m_Font; }
    void SetFont(PPtr<Font> font);
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size);
    int GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int style);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float offset);
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment);
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float size);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size);

    static void InitializeClass();

protected:
    ~TextMesh() override;

private:
    Mesh* GetOrCreateMesh();

    EngineString m_Text;
    float m_OffsetZ = 0.0f;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    SInt16 m_Anchor = 0;
    SInt16 m_Alignment = 0;
    float m_TabSize = 4.0f;
    SInt32 m_FontSize = 0;
    SInt32 m_FontStyle = 0;
    PPtr<Font> m_Font;
    SInt32 m_MeshID = 0;
};

// Rebuilds the mesh of every text mesh (after a font's glyph texture changed).
void RefreshAllTextMeshes();

void RegisterClass_TextMesh();
