#pragma once
// A glyph-list font with round metrics for layout tests: every printable ASCII character advances 10 and draws an
// 8 x 12 box from the pen, the space advances 5, lines are 16 apart; the texture rectangle of character c is
// (c / 128, 0.5, 1 / 128, 0.25), so a vertex's UV names its character.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Misc/Font.h"

inline constexpr float kFixedAdvance = 10.0f;
inline constexpr float kFixedSpace = 5.0f;
inline constexpr float kFixedLine = 16.0f;

inline Font* NewFixedMetricFont()
{
    Font* font = NewResetObject<Font>();
    font->m_GridFont = false;
    font->m_LineSpacing = kFixedLine;
    for (UInt32 c = 32; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = c;
        info.width = c == ' ' ? kFixedSpace : kFixedAdvance;
        info.vert = Rectf(0.0f, 0.0f, 8.0f, -12.0f);
        info.uv = Rectf(c / 128.0f, 0.5f, 1.0f / 128.0f, 0.25f);
        font->m_CharacterRects.push_back(info);
    }
    font->AwakeObject(kAwakeFromCode);
    return font;
}
