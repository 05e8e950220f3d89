#pragma once
// Reading the OpenGL capabilities into DeviceCaps: the version number, limits and extension flags of the current
// context, a framebuffer probe of the 16-bit render-texture formats, the driver workarounds, and last the shader
// level that the rest of the engine picks shader variants by. Needs a current context and a loaded function table.

struct DeviceCaps;
struct GLDriverFacts;

// Render-texture formats the capabilities name.
enum
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7,
};

// The version as one number, 10 x major + (minor mod 10), from a GL_VERSION text: digits up to the first "." are
// the major number, the one digit after it the minor; any other character ends the parse. Writes both parts.
int ParseGLVersion(const char* text, int* major, int* minor);

// Fills the capability record from the current context (and logs what it found).
void InitGLCaps(DeviceCaps& caps);
// The shader level of filled capabilities: 5, 6, 7, 10, 20 or 30.
int ComputeGLShaderLevel(const DeviceCaps& caps);

// A framebuffer with an 8 x 8 depth renderbuffer, for finding out which colour formats can be rendered to. Made
// and deleted with the current context; leaves the framebuffer and renderbuffer bindings at 0.
class FBOFormatProbe
{
public:
    FBOFormatProbe();
    ~FBOFormatProbe();
    FBOFormatProbe(const FBOFormatProbe&) = delete;
    FBOFormatProbe& operator=(const FBOFormatProbe&) = delete;

    // Whether an 8 x 8 texture of the format attached as colour makes the framebuffer complete.
    bool IsSupported(unsigned internalFormat, unsigned format, unsigned type);

private:
    unsigned m_Framebuffer = 0;
    unsigned m_DepthBuffer = 0;
    unsigned m_Texture = 0;
};
