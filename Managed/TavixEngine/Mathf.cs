// Mathf: the float helpers scripts use every frame, computed in C#. The integer and colour-space helpers that call
// the engine are in Runtime/Export/Math.bindings. Trigonometry and roots go through double precision and back, as
// the engine's own do, so both give the same float for the same argument; where the engine has a helper for the
// same quantity (lerp, move-towards, repeat, ping-pong) the expression below is the engine's, term for term.
using System;

namespace TavixEngine
{
    public partial struct Mathf
    {
        public const float PI = 3.14159274f;
        public const float Infinity = float.PositiveInfinity;
        public const float NegativeInfinity = float.NegativeInfinity;
        // The engine's own conversion factors, so that angles converted here and there agree.
        public const float Deg2Rad = 0.0174532924f;
        public const float Rad2Deg = 57.29578f;
        // The smallest positive float.
        public const float Epsilon = float.Epsilon;

        public static float Sin(float f) { return (float)Math.Sin(f); }
        public static float Cos(float f) { return (float)Math.Cos(f); }
        public static float Tan(float f) { return (float)Math.Tan(f); }
        public static float Asin(float f) { return (float)Math.Asin(f); }
        public static float Acos(float f) { return (float)Math.Acos(f); }
        public static float Atan(float f) { return (float)Math.Atan(f); }
        public static float Atan2(float y, float x) { return (float)Math.Atan2(y, x); }
        public static float Sqrt(float f) { return (float)Math.Sqrt(f); }
        public static float Abs(float f) { return Math.Abs(f); }
        public static int Abs(int value) { return Math.Abs(value); }
        public static float Pow(float f, float p) { return (float)Math.Pow(f, p); }
        public static float Exp(float power) { return (float)Math.Exp(power); }
        public static float Log(float f) { return (float)Math.Log(f); }
        public static float Log(float f, float p) { return (float)Math.Log(f, p); }
        public static float Log10(float f) { return (float)Math.Log10(f); }
        public static float Ceil(float f) { return (float)Math.Ceiling(f); }
        public static float Floor(float f) { return (float)Math.Floor(f); }
        // Halves go to the even neighbour.
        public static float Round(float f) { return (float)Math.Round(f); }
        public static int CeilToInt(float f) { return (int)Math.Ceiling(f); }
        public static int FloorToInt(float f) { return (int)Math.Floor(f); }
        public static int RoundToInt(float f) { return (int)Math.Round(f); }
        // 1 for zero and positive values, -1 for negative ones.
        public static float Sign(float f) { return f >= 0f ? 1f : -1f; }

        public static float Min(float a, float b) { return a < b ? a : b; }
        public static int Min(int a, int b) { return a < b ? a : b; }
        public static float Max(float a, float b) { return a > b ? a : b; }
        public static int Max(int a, int b) { return a > b ? a : b; }
        // The smallest of the values; 0 for none.
        public static float Min(params float[] values)
        {
            if (values.Length == 0)
                return 0f;
            float min = values[0];
            for (int i = 1; i < values.Length; ++i)
                if (values[i] < min)
                    min = values[i];
            return min;
        }
        public static int Min(params int[] values)
        {
            if (values.Length == 0)
                return 0;
            int min = values[0];
            for (int i = 1; i < values.Length; ++i)
                if (values[i] < min)
                    min = values[i];
            return min;
        }
        // The largest of the values; 0 for none.
        public static float Max(params float[] values)
        {
            if (values.Length == 0)
                return 0f;
            float max = values[0];
            for (int i = 1; i < values.Length; ++i)
                if (values[i] > max)
                    max = values[i];
            return max;
        }
        public static int Max(params int[] values)
        {
            if (values.Length == 0)
                return 0;
            int max = values[0];
            for (int i = 1; i < values.Length; ++i)
                if (values[i] > max)
                    max = values[i];
            return max;
        }

        public static float Clamp(float value, float min, float max)
        {
            return value < min ? min : (value > max ? max : value);
        }
        public static int Clamp(int value, int min, int max)
        {
            return value < min ? min : (value > max ? max : value);
        }
        public static float Clamp01(float value) { return Clamp(value, 0f, 1f); }

        // from + (to - from) t with t clamped to [0, 1].
        public static float Lerp(float from, float to, float t) { return from + (to - from) * Clamp01(t); }
        // Lerp along the shorter way round, in degrees.
        public static float LerpAngle(float a, float b, float t)
        {
            return a + DeltaAngle(a, b) * Clamp01(t);
        }
        // Where value lies between from and to, clamped to [0, 1]; 0 when from equals to.
        public static float InverseLerp(float from, float to, float value)
        {
            if (from == to)
                return 0f;
            return Clamp01((value - from) / (to - from));
        }
        // current moved towards target by at most maxDelta (a negative maxDelta moves away).
        public static float MoveTowards(float current, float target, float maxDelta)
        {
            float difference = target - current;
            if (difference > 0f)
                return current + (maxDelta < difference ? maxDelta : difference);
            return current - (-difference < maxDelta ? -difference : maxDelta);
        }
        // MoveTowards for angles in degrees, along the shorter way round.
        public static float MoveTowardsAngle(float current, float target, float maxDelta)
        {
            return MoveTowards(current, current + DeltaAngle(current, target), maxDelta);
        }
        // Hermite interpolation from from to to, t clamped to [0, 1].
        public static float SmoothStep(float from, float to, float t)
        {
            t = Clamp01(t);
            t = t * t * (3f - 2f * t);
            return to * t + from * (1f - t);
        }
        // True when a and b differ by less than a millionth of the larger of them, or by less than a few smallest
        // floats near zero.
        public static bool Approximately(float a, float b)
        {
            return Abs(b - a) < Max(0.000001f * Max(Abs(a), Abs(b)), Epsilon * 8f);
        }

        // Moves current towards target as a critically damped spring that settles in about smoothTime seconds,
        // never faster than maxSpeed; currentVelocity carries the spring's speed from call to call.
        public static float SmoothDamp(float current, float target, ref float currentVelocity, float smoothTime,
                                       float maxSpeed, float deltaTime)
        {
            smoothTime = Max(0.0001f, smoothTime);
            float omega = 2f / smoothTime;
            float x = omega * deltaTime;
            float decay = 1f / (1f + x + 0.48f * x * x + 0.235f * x * x * x);
            float change = current - target;
            float originalTarget = target;
            float maxChange = maxSpeed * smoothTime;
            change = Clamp(change, -maxChange, maxChange);
            target = current - change;
            float temp = (currentVelocity + omega * change) * deltaTime;
            currentVelocity = (currentVelocity - omega * temp) * decay;
            float result = target + (change + temp) * decay;
            // Never overshoot the target.
            if (originalTarget - current > 0f == result > originalTarget)
            {
                result = originalTarget;
                currentVelocity = (result - originalTarget) / deltaTime;
            }
            return result;
        }
        public static float SmoothDamp(float current, float target, ref float currentVelocity, float smoothTime,
                                       float maxSpeed)
        {
            return SmoothDamp(current, target, ref currentVelocity, smoothTime, maxSpeed, Time.deltaTime);
        }
        public static float SmoothDamp(float current, float target, ref float currentVelocity, float smoothTime)
        {
            return SmoothDamp(current, target, ref currentVelocity, smoothTime, Infinity, Time.deltaTime);
        }
        // SmoothDamp for angles in degrees, along the shorter way round.
        public static float SmoothDampAngle(float current, float target, ref float currentVelocity, float smoothTime,
                                            float maxSpeed, float deltaTime)
        {
            target = current + DeltaAngle(current, target);
            return SmoothDamp(current, target, ref currentVelocity, smoothTime, maxSpeed, deltaTime);
        }
        public static float SmoothDampAngle(float current, float target, ref float currentVelocity, float smoothTime,
                                            float maxSpeed)
        {
            return SmoothDampAngle(current, target, ref currentVelocity, smoothTime, maxSpeed, Time.deltaTime);
        }
        public static float SmoothDampAngle(float current, float target, ref float currentVelocity, float smoothTime)
        {
            return SmoothDampAngle(current, target, ref currentVelocity, smoothTime, Infinity, Time.deltaTime);
        }

        // t wrapped into [0, length); 0 for a length that is not positive and finite.
        public static float Repeat(float t, float length)
        {
            if (!(length > 0f) || float.IsInfinity(length))
                return 0f;
            return t - (float)Math.Floor(t / length) * length;
        }
        // t bounced between 0 and length; 0 for a length that is not positive and finite.
        public static float PingPong(float t, float length)
        {
            if (!(length > 0f) || float.IsInfinity(length))
                return 0f;
            float y = t - (float)Math.Floor(t / (length * 2f)) * length * 2f;
            return length - Math.Abs(y - length);
        }
        // The shortest signed turn from current to target, in degrees within [-180, 180].
        public static float DeltaAngle(float current, float target)
        {
            float delta = Repeat(target - current, 360f);
            if (delta > 180f)
                delta -= 360f;
            return delta;
        }
    }
}
