// The managed side of engine objects: the wrapper classes that scripts derive from. A wrapper holds the engine
// object's instance ID and its cached native pointer, which the engine reads and clears.
using System;
using System.Runtime.InteropServices;

namespace TavixEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public partial class Object
    {
        private int m_InstanceID;
        private IntPtr m_CachedPtr;

        public int GetInstanceID() { return m_InstanceID; }

        public override int GetHashCode() { return m_InstanceID; }

        public override bool Equals(object other)
        {
            Object rhs = other as Object;
            return rhs != null && rhs.m_InstanceID == m_InstanceID;
        }
    }

    public partial class Component : Object {}

    public partial class Behaviour : Component {}

    public partial class GameObject : Object {}

    public partial class Transform : Component {}
}
