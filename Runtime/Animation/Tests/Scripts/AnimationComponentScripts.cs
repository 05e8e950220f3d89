// Script behaviours whose methods animation events call while the animation manager walks its list: they trace what
// they receive and disable, enable or destroy animation components, their game objects and their states through
// calls the test registers. Each event's string parameter names the game object acted on.
using System.Runtime.CompilerServices;
using AnimationScripts;
using TavixEngine;

namespace AnimationComponentScripts
{
    public static class Control
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAnimationEnabled(string owner, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyAnimation(string owner);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyGameObject(string owner);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RemoveClips(string owner);
    }

    public class Actor : MonoBehaviour
    {
        void Mark(string owner) { Trace.Add(owner); }
        void Disable(string owner) { Trace.Add("disable:" + owner); Control.SetAnimationEnabled(owner, false); }
        void Enable(string owner) { Trace.Add("enable:" + owner); Control.SetAnimationEnabled(owner, true); }
        void DestroyAnimation(string owner) { Trace.Add("destroy:" + owner); Control.DestroyAnimation(owner); }
        void DestroyObject(string owner) { Trace.Add("destroyObject:" + owner); Control.DestroyGameObject(owner); }
        void RemoveClips(string owner) { Trace.Add("removeClips:" + owner); Control.RemoveClips(owner); }
    }
}
