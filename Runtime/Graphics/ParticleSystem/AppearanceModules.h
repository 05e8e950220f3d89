#pragma once
// The modules that shape how particles look over their life or by their speed. RotationModule and
// RotationBySpeedModule add to the rotational speed during a step (the initial module reset it to 0). SizeModule,
// SizeBySpeedModule, ColorModule, ColorBySpeedModule and UVModule never change the particles: when a frame is drawn
// they scale the renderer's copies of size and colour and give each particle its texture-sheet position, so a
// particle keeps its own values whatever the curves say. Size, size-by-speed and the sheet also report the bounds the
// renderer needs before drawing (UpdateMaxValues).
//
// Throughout, t is the particle's normalised age, r its random value, and a by-speed module maps the particle's total
// speed over its range to s in [0, 1].

#include "Runtime/Graphics/ParticleSystem/ParticleCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

class ParticleArrays;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

class SizeModule : public ParticleSystemModule
{
public:
    SizeModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "SizeModule"; }

    // sizes[i] × max(curve(t, r), 0) for every particle.
    void UpdateForRender(const ParticleArrays& particles, dynamic_array<float>& sizes) const;
    // Folds the curve's scalar into the state's largest size factor.
    void UpdateMaxValues(ParticleSystemState& state) const;

    static const char* GetTypeString() { return "SizeModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxCurve& GetCurve() { return m_Curve; }

private:
    MinMaxCurve m_Curve;
};

class RotationModule : public ParticleSystemModule
{
public:
    RotationModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "RotationModule"; }

    // rotationalSpeed += curve(t, r) over [first, end).
    void Update(ParticleArrays& particles, std::uint32_t first, std::uint32_t end) const;

    static const char* GetTypeString() { return "RotationModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxCurve& GetCurve() { return m_Curve; }

private:
    MinMaxCurve m_Curve;
};

class ColorModule : public ParticleSystemModule
{
public:
    ColorModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "ColorModule"; }

    // colors[i] × gradient(t, r), channel by channel, for every particle.
    void UpdateForRender(const ParticleArrays& particles, dynamic_array<ColorRGBA32>& colors) const;

    static const char* GetTypeString() { return "ColorModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxGradient& GetGradient() { return m_Gradient; }

private:
    MinMaxGradient m_Gradient;
};

// A speed range mapped onto [0, 1]: s = clamp(speed · a + b, 0, 1) with a = 1 / (y - x), b = -x · a. Validate keeps
// the two ends apart, so a never divides by zero.
struct ParticleSpeedRange
{
    float scale;
    float offset;
    explicit ParticleSpeedRange(const Vector2f& range);
    float Map(const ParticleArrays& particles, std::uint32_t i) const;
};

class SizeBySpeedModule : public ParticleSystemModule
{
public:
    SizeBySpeedModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "SizeBySpeedModule"; }
    // range.x at most range.y - 0.001.
    void Validate() override;

    // sizes[i] × max(curve(s, r), 0) for every particle.
    void UpdateForRender(const ParticleArrays& particles, dynamic_array<float>& sizes) const;
    void UpdateMaxValues(ParticleSystemState& state) const;

    static const char* GetTypeString() { return "SizeBySpeedModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxCurve& GetCurve() { return m_Curve; }
    Vector2f GetRange() const { return m_Range; }
    void SetRange(const Vector2f& range) { m_Range = range; }

private:
    MinMaxCurve m_Curve;
    Vector2f m_Range{0.0f, 1.0f};
};

class RotationBySpeedModule : public ParticleSystemModule
{
public:
    RotationBySpeedModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "RotationBySpeedModule"; }
    // range.y at least range.x + 0.001.
    void Validate() override;

    // rotationalSpeed += curve(s, r) over [first, end).
    void Update(ParticleArrays& particles, std::uint32_t first, std::uint32_t end) const;

    static const char* GetTypeString() { return "RotationBySpeedModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxCurve& GetCurve() { return m_Curve; }
    Vector2f GetRange() const { return m_Range; }
    void SetRange(const Vector2f& range) { m_Range = range; }

private:
    MinMaxCurve m_Curve;
    Vector2f m_Range{0.0f, 1.0f};
};

class ColorBySpeedModule : public ParticleSystemModule
{
public:
    ColorBySpeedModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "ColorBySpeedModule"; }
    // range.x at most range.y - 0.001.
    void Validate() override;

    // colors[i] × gradient(s, r), channel by channel, for every particle.
    void UpdateForRender(const ParticleArrays& particles, dynamic_array<ColorRGBA32>& colors) const;

    static const char* GetTypeString() { return "ColorBySpeedModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxGradient& GetGradient() { return m_Gradient; }
    Vector2f GetRange() const { return m_Range; }
    void SetRange(const Vector2f& range) { m_Range = range; }

private:
    MinMaxGradient m_Gradient;
    Vector2f m_Range{0.0f, 1.0f};
};

enum ParticleSheetAnimation
{
    kParticleSheetWholeSheet = 0,
    kParticleSheetSingleRow = 1
};

// The texture-sheet module: each particle's position on a sheet of tilesX × tilesY frames, in [0, 1), from its
// frame-over-time curve repeated cycles times over its life; the whole sheet frame by frame, or one row (a fixed
// one, or one per particle from its random value).
class UVModule : public ParticleSystemModule
{
public:
    UVModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "UVModule"; }
    // Animation into [0, 1], tiles at least 1, cycles a whole number of at least 1, row on the sheet, the frame
    // curve's scalar into [0, 1] and its closed form rebuilt.
    void Validate() override;

    // Every particle's sheet position into frames (sized by the caller).
    void UpdateForRender(const ParticleArrays& particles, dynamic_array<float>& frames) const;
    // The tile counts the renderer cuts the sheet with.
    void UpdateMaxValues(ParticleSystemState& state) const;

    static const char* GetTypeString() { return "UVModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    MinMaxCurve& GetFrameOverTime() { return m_FrameOverTime; }
    int GetTilesX() const { return m_TilesX; }
    int GetTilesY() const { return m_TilesY; }
    void SetTiles(int x, int y)
    {
        m_TilesX = x;
        m_TilesY = y;
    }
    int GetAnimationType() const { return m_AnimationType; }
    void SetAnimationType(int type) { m_AnimationType = type; }
    int GetRowIndex() const { return m_RowIndex; }
    void SetRowIndex(int row) { m_RowIndex = row; }
    float GetCycles() const { return m_Cycles; }
    void SetCycles(float cycles) { m_Cycles = cycles; }
    bool GetRandomRow() const { return m_RandomRow; }
    void SetRandomRow(bool value) { m_RandomRow = value; }

private:
    MinMaxCurve m_FrameOverTime;
    SInt32 m_TilesX = 1;
    SInt32 m_TilesY = 1;
    SInt32 m_AnimationType = kParticleSheetWholeSheet;
    SInt32 m_RowIndex = 0;
    float m_Cycles = 1.0f;
    bool m_RandomRow = true;
};
