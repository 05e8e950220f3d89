// Records the engine fills for scripts: the download cache's index.
using System;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct CacheIndex
    {
        public string name;
        public int bytesUsed;
        public int expires;
    }
}
