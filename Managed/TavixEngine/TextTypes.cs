// The codes of text layout as texts, text meshes and GUI styles store them.
namespace TavixEngine
{
    // Where the origin lies on a text block.
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8
    }

    // How the lines of a block line up.
    public enum TextAlignment
    {
        Left = 0,
        Center = 1,
        Right = 2
    }

    // Style bits of dynamic fonts.
    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3
    }
}
