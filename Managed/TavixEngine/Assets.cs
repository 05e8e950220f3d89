// Records the engine fills for scripts: animation events and the download cache's index.
using System;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationEvent
    {
        internal IntPtr m_Ptr;
        public float time;
        public string functionName;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct CacheIndex
    {
        public string name;
        public int bytesUsed;
        public int expires;
    }
}
