#pragma once
// The colour space in force for rendering: 0 gamma, 1 linear. The device set-up stores it once from the player
// settings; texture uploads and the renderers read it, on the main or the render thread.

enum ColorSpace
{
    kGammaColorSpace = 0,
    kLinearColorSpace = 1,
};

void SetCurrentColorSpace(int colorSpace);
int CurrentColorSpace();
