// Script classes with curve fields for the tests of their stored form: a curve set by its initializer, a null one,
// curves inside a nested serializable object and a struct, and a chain of nested objects down to the depth limit.
using System;
using TavixEngine;

namespace ScriptCurveFields
{
    [Serializable]
    public class Holder
    {
        public AnimationCurve curve;
        public int value = 4;
    }

    // User structs are never stored, so neither is the curve inside one.
    public struct CurveStruct
    {
        public AnimationCurve curve;
    }

    public class Curves : MonoBehaviour
    {
        public int before = 1;
        public AnimationCurve curve = new AnimationCurve(new Keyframe(0, 1), new Keyframe(2, 3));
        public AnimationCurve unset;
        public Holder holder;
        public CurveStruct inStruct;
        public int after = 2;
    }

    // Two serializable classes that hold each other, each with a curve before the nested field.
    [Serializable]
    public class Ping
    {
        public AnimationCurve curve;
        public Pong pong;
        public int after = 5;
    }

    [Serializable]
    public class Pong
    {
        public AnimationCurve curve;
        public Ping ping;
        public int after = 6;
    }

    public class Chain : MonoBehaviour
    {
        public Ping ping;
    }
}
