// Curves, clips, states and animation components driven by scripts, each probe answering with what it saw.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static class CurveProbes
    {
        static string F(float value) { return value.ToString(CultureInfo.InvariantCulture); }

        static string Times(AnimationCurve curve)
        {
            var times = new List<string>();
            foreach (Keyframe key in curve.keys)
                times.Add(F(key.time));
            return string.Join(",", times.ToArray());
        }

        static string Raises(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception x)
            {
                return x.GetType().Name + ":" + x.Message;
            }
        }

        // Keys in and out of a curve: sorted on the way in, copied both ways, indices checked.
        public static string EditKeys()
        {
            var parts = new List<string>();
            var curve = new AnimationCurve(new Keyframe(2, 20), new Keyframe(0, 0), new Keyframe(1, 10));
            parts.Add(Times(curve) + ";" + curve.length + ";" + F(curve[1].value));
            parts.Add(curve.AddKey(1.5f, 15) + "," + curve.AddKey(new Keyframe(1.5f, 99)) + "," + curve.length);
            curve.RemoveKey(2);
            parts.Add(Times(curve));
            // The last index may move; one past it may not.
            parts.Add(curve.MoveKey(curve.length - 1, new Keyframe(3, 30)) + ";" + Times(curve));
            parts.Add(Raises(() => curve.MoveKey(curve.length, new Keyframe(4, 40))));
            parts.Add(Raises(() => { Keyframe k = curve[-1]; }));
            parts.Add(Raises(() => curve.RemoveKey(3)));
            parts.Add(Raises(() => curve.SmoothTangents(3, 0)));
            // What the keys getter hands out is a copy.
            Keyframe[] keys = curve.keys;
            keys[0].value = 5;
            parts.Add(F(curve[0].value));
            curve.keys = new Keyframe[0];
            parts.Add(curve.length + "," + F(curve.Evaluate(1)));
            // A key time that is no number sorts last.
            var odd = new AnimationCurve(new Keyframe(float.NaN, 1), new Keyframe(1, 2), new Keyframe(0, 3));
            parts.Add(Times(odd));
            return string.Join("|", parts.ToArray());
        }

        // Evaluation between the keys, tangents smoothed, and past the keys by the wrap modes.
        public static string Evaluate()
        {
            var parts = new List<string>();
            var line = new AnimationCurve(new Keyframe(0, 0, 1, 1), new Keyframe(2, 2, 1, 1));
            parts.Add(F(line.Evaluate(0.5f)) + "," + F(line.Evaluate(5)));
            line.postWrapMode = WrapMode.Loop;
            line.preWrapMode = WrapMode.PingPong;
            parts.Add(line.preWrapMode + "," + line.postWrapMode + "," + F(line.Evaluate(2.5f)) + "," +
                      F(line.Evaluate(-0.5f)));
            var hill = new AnimationCurve(new Keyframe(0, 0, 0, 5), new Keyframe(1, 1, 5, 5), new Keyframe(2, 0, 5, 0));
            hill.SmoothTangents(1, 0);
            parts.Add(F(hill[1].inTangent) + "," + F(hill[1].outTangent));
            return string.Join("|", parts.ToArray());
        }

        // A curve whose native half is gone (as after its finalizer) raises instead of reaching freed memory.
        public static string CleanedUp()
        {
            var curve = new AnimationCurve(new Keyframe(0, 1));
            MethodInfo cleanup = typeof(AnimationCurve).GetMethod("Cleanup", BindingFlags.NonPublic | BindingFlags.Static);
            cleanup.Invoke(null, new object[] { curve });
            cleanup.Invoke(null, new object[] { curve });
            return Raises(() => curve.Evaluate(0)) + "|" + Raises(() => { int n = curve.length; });
        }
    }
}
