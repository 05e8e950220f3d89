#pragma once
// The higher-level curve operations that clips and scripts use: automatic and loop tangents, the key that closes a
// loop, sign continuity of rotation keys, cutting a curve to a frame range, building a position, scale or rotation
// curve one component at a time from float curves, and splitting a segment without changing its shape. Each leaves
// the curve's caches invalidated.

#include "Runtime/Math/AnimationCurve.h"

// a / b, or 0 (the zero vector) when |b| is at most 0.00001.
float SafeDivide(float a, float b);
Vector3f SafeDivide(const Vector3f& a, float b);
Quaternionf SafeDivide(const Quaternionf& a, float b);

// The floor of x as an int. Subtracting the float just below 1 from a negative x before truncating would round
// whole negative numbers one too low (-1 gives -2), so the true floor is taken. Non-finite and out-of-range inputs
// saturate (NaN gives 0) instead of overflowing the integer.
int FloorToInt(float x);
// floor(time·rate + 0.5).
int TimeToFrame(float time, float rate);

// Smooth tangents of key index: the mean of the neighbouring chords, weighted by bias (-1..1), into both slopes.
// Float and rotation curves.
template <class T> void RecalculateSplineSlope(AnimationCurveTpl<T>& curve, int index, float bias);
// The same with the curve's ends joined, as in a loop (key 0 takes the key before the last as its previous key).
template <class T> void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int index, float bias);
// Adds a key at frameCount / sampleRate with key 0's value, then the loop tangents of the first and last key.
template <class T> void AddLoopingKey(AnimationCurveTpl<T>& curve, float frameCount, float sampleRate);

// Makes consecutive rotation keys lie in one hemisphere (starting from the last key's value), then smooth tangents.
void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveQuat& curve);
// Flips only the last key when it lies opposite the one before, then its loop tangent.
void EnsureQuaternionContinuityLoop(AnimationCurveQuat& curve);

// A key at time on the segment left..right with the segment's value and slope there (the end key's value with zero
// slopes when time lies outside the segment).
template <class T>
KeyframeTpl<T> InterpolateKeyframe(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time);
// InterpolateKeyframe on the segment strictly containing time; a time outside the open key range gives the nearer
// end key moved to that time with zero slopes.
template <class T> KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>& curve, float time);

// The key nearest the frame on the given side, or -1.
template <class T> int FindKeyAtOrAfterFrame(const AnimationCurveTpl<T>& curve, int frame, float sampleRate);
template <class T> int FindKeyAtOrBeforeFrame(const AnimationCurveTpl<T>& curve, int frame, float sampleRate);

// Cuts the curve to frames firstFrame..lastFrame and moves the result to start at time 0; false (and an empty curve)
// when nothing of it lies in the range.
template <class T>
bool ClipAnimationCurve(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float sampleRate);

// Writes the float curve into component (0..2, or 0..3 for rotations) of compound, adding keys to either side's
// times so that both shapes are kept. Component 0 also brings the float curve's pre and post rules.
template <class T>
void SetCompoundCurveComponent(const AnimationCurve& source, int component, AnimationCurveTpl<T>& compound);
