#pragma once
// The viewport record that old files stored in place of a camera's or a projector's own fields ("m_Viewport" of type
// "Viewport"); fields absent from a file keep these defaults.

struct LegacyViewport
{
    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(orthographic, "is ortho graphic");
        transfer.Align();
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }

    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float fov = 47.0f;
    float aspect = 1.0f;
    bool orthographic = false;
    float orthographicSize = 100.0f;
};
