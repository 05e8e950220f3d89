// Script behaviours whose methods animation events call, one per kind of parameter, tracing what they receive.
using System;
using System.Collections;
using System.Globalization;
using TavixEngine;

namespace Probes
{
    public enum Side { Left, Right, Up }

    public class EventReceiver : MonoBehaviour
    {
        static AnimationEvent s_Kept;

        void NoArgs() { Trace.Add(name + ".NoArgs"); }
        void TakeFloat(float value) { Trace.Add("float:" + value.ToString(CultureInfo.InvariantCulture)); }
        void TakeInt(int value) { Trace.Add("int:" + value); }
        void TakeString(string value) { Trace.Add("string:" + value); }
        void TakeEnum(Side value) { Trace.Add("enum:" + value); }
        void TakeObject(GameObject value) { Trace.Add("object:" + (value == null ? "null" : value.name)); }
        void TakeEvent(AnimationEvent e)
        {
            Trace.Add("event:" + e.functionName + "," + e.stringParameter + "," + e.intParameter + "," +
                      e.floatParameter.ToString(CultureInfo.InvariantCulture) + "," + e.time.ToString(CultureInfo.InvariantCulture));
            try
            {
                e.intParameter = 3;
            }
            catch (TavixException x)
            {
                Trace.Add("readonly:" + x.Message);
            }
            s_Kept = e;
        }
        void TwoArgs(int a, int b) { Trace.Add("two"); }
        void TakeVector(Vector3 value) { Trace.Add("vector"); }
        void Throws() { throw new InvalidOperationException("boom"); }
        IEnumerator Routine()
        {
            Trace.Add("routine.start");
            yield return null;
            Trace.Add("routine.next");
        }
        void DestroyOwner()
        {
            Trace.Add(name + ".DestroyOwner");
            DestroyImmediate(gameObject);
        }

        public static string ReadKept()
        {
            try
            {
                return s_Kept.functionName;
            }
            catch (NullReferenceException x)
            {
                return "scope:" + x.Message;
            }
        }

        // An event a script makes is its own: every field can be written.
        public static string MakeOwn()
        {
            var e = new AnimationEvent();
            e.functionName = "Own";
            e.intParameter = 5;
            e.data = "mine";
            e.floatParameter = 0.25f;
            e.messageOptions = 1;
            return e.functionName + "," + e.stringParameter + "," + e.intParameter + "," +
                   e.floatParameter.ToString(CultureInfo.InvariantCulture) + "," + e.messageOptions;
        }
    }

    public class SecondReceiver : MonoBehaviour
    {
        void NoArgs() { Trace.Add(name + ".Second"); }
        void Throws() { Trace.Add(name + ".Second"); }
        void DestroyOwner() { Trace.Add(name + ".SecondAfterDestroy"); }
    }
}

namespace Probes
{
    // Clips made and edited by scripts.
    public static class ClipProbes
    {
        public static string MakeClip()
        {
            var clip = new AnimationClip();
            string before = clip.length.ToString(CultureInfo.InvariantCulture) + "," +
                            clip.frameRate.ToString(CultureInfo.InvariantCulture);
            var late = new AnimationEvent();
            late.time = 2.5f;
            late.functionName = "Late";
            clip.AddEvent(late);
            clip.wrapMode = WrapMode.PingPong;
            var bounds = new Bounds();
            bounds.center = new Vector3(1, 2, 3);
            bounds.extents = new Vector3(2, 2, 2);
            clip.localBounds = bounds;
            clip.ClearCurves();
            clip.EnsureQuaternionContinuity();
            return before + "|" + clip.length.ToString(CultureInfo.InvariantCulture) + "," + clip.wrapMode + "," +
                   clip.localBounds.center.y.ToString(CultureInfo.InvariantCulture) + "," + clip.name.Length;
        }
    }
}
