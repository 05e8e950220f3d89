#pragma once
// Rectf: a rectangle of float32 x, y, width, height (in that order); default-constructed to all zeros.

class Rectf
{
public:
    float x, y, width, height;

    constexpr Rectf() : x(0.0f), y(0.0f), width(0.0f), height(0.0f) {}
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }

    constexpr float GetXMax() const { return x + width; }
    constexpr float GetYMax() const { return y + height; }
    constexpr bool operator==(const Rectf& r) const
    {
        return x == r.x && y == r.y && width == r.width && height == r.height;
    }
    constexpr bool operator!=(const Rectf& r) const { return !(*this == r); }

    // Intersects this rectangle with other in place; disjoint rectangles leave width and height 0 at the larger
    // x and y.
    void Clip(const Rectf& other)
    {
        float xMax = other.GetXMax() < GetXMax() ? other.GetXMax() : GetXMax();
        float yMax = other.GetYMax() < GetYMax() ? other.GetYMax() : GetYMax();
        x = x > other.x ? x : other.x;
        y = y > other.y ? y : other.y;
        width = xMax - x > 0.0f ? xMax - x : 0.0f;
        height = yMax - y > 0.0f ? yMax - y : 0.0f;
    }
};
