// Coroutines and the objects a coroutine yields to wait.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public class YieldInstruction {}

    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;
        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }

    public sealed class WaitForFixedUpdate : YieldInstruction {}

    public sealed class WaitForEndOfFrame : YieldInstruction {}

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Coroutine : YieldInstruction
    {
        internal IntPtr m_Ptr;

        // Only the engine makes these, around a running coroutine's record.
        private Coroutine() {}

        // A Coroutine object the engine never attached to a record has nothing to hand back.
        ~Coroutine()
        {
            if (m_Ptr != IntPtr.Zero)
                ReleaseCoroutine(m_Ptr.ToInt64());
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;
    }

    // A load from an asset bundle: the request, then the bundle, the name and the type asked for.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetBundleRequest : AsyncOperation
    {
        internal AssetBundle m_AssetBundle;
        internal string m_Path;
        internal Type m_Type;

        public Object asset { get { return m_AssetBundle.Load(m_Path, m_Type); } }
    }

    // Calls by name that the engine makes when a script method's signature needs reflection.
    internal class SetupCoroutine
    {
        public static object InvokeMember(object behaviour, string name, object variable)
        {
            object[] args = variable != null ? new object[] { variable } : null;
            return behaviour.GetType().InvokeMember(name, BindingFlags.InvokeMethod | BindingFlags.NonPublic |
                                                              BindingFlags.Instance | BindingFlags.Public,
                                                    null, behaviour, args, null, null, null);
        }

        public static object InvokeStatic(Type klass, string name, object variable)
        {
            object[] args = variable != null ? new object[] { variable } : null;
            return klass.InvokeMember(name, BindingFlags.InvokeMethod | BindingFlags.NonPublic |
                                                BindingFlags.Static | BindingFlags.Public,
                                      null, null, args, null, null, null);
        }
    }
}
