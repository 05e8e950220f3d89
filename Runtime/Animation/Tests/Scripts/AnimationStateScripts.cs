// Script behaviours whose methods animation events call: they trace what they receive and act on the state that
// delivers the event, or destroy what plays it, through calls the test registers.
using System.Runtime.CompilerServices;
using AnimationScripts;
using TavixEngine;

namespace AnimationStateScripts
{
    // The delivering state and its owner, as the test exposes them.
    public static class Control
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSpeed(float speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTime(float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyAnimatedObject();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyAnimation();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyState();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyScript(MonoBehaviour script);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisableScript(MonoBehaviour script);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadLevel();
    }

    public class Dancer : MonoBehaviour
    {
        void Step(string where) { Trace.Add("Step:" + where); }
        void Halt() { Trace.Add("Halt"); Control.SetSpeed(0f); }
        void Reverse(float speed) { Trace.Add("Reverse"); Control.SetSpeed(speed); }
        void Rewind() { Trace.Add("Rewind"); Control.Stop(); }
        void Jump(float time) { Trace.Add("Jump"); Control.SetTime(time); }
        void LeaveObject() { Trace.Add("LeaveObject"); Control.DestroyAnimatedObject(); }
        void LeaveAnimation() { Trace.Add("LeaveAnimation"); Control.DestroyAnimation(); }
        void LeaveState() { Trace.Add("LeaveState"); Control.DestroyState(); }
        // The script itself goes, steps aside or takes the whole scene with it; it traces after the act.
        void DestroyItself() { Control.DestroyScript(this); Trace.Add("DestroyItself"); }
        void DisableItself() { Control.DisableScript(this); Trace.Add("DisableItself"); }
        void LoadLevel() { Control.LoadLevel(); Trace.Add("LoadLevel"); }
    }

    // A second script on the same game object: every event reaches it after the first.
    public class Watcher : MonoBehaviour
    {
        void Step(string where) { Trace.Add("Watcher:" + where); }
        void LeaveState() { Trace.Add("Watcher:LeaveState"); }
        void DestroyItself() { Trace.Add("Watcher:DestroyItself"); }
        void DisableItself() { Trace.Add("Watcher:DisableItself"); }
        void LoadLevel() { Trace.Add("Watcher:LoadLevel"); }
    }
}
