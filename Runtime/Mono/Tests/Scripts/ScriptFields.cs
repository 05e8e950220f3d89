// Script classes whose fields the tests of the stored form of behaviours walk: every access and flag combination,
// every single-value kind, kinds that are never stored, nesting and references. The field initializers run when
// a behaviour builds its script instance.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace ScriptFields
{
    public class AccessBase : MonoBehaviour
    {
        public int baseShown;
        private int baseHidden;
        [SerializeField] private int baseMarked;
    }

    public class Access : AccessBase
    {
        public int shown;
        private int hidden;
        [SerializeField] private int privateMarked;
        protected int guarded;
        [SerializeField] protected int guardedMarked;
        internal int inAssembly;
        [SerializeField] internal int inAssemblyMarked;
        protected internal int guardedOrInAssembly;
        public static int shared;
        [SerializeField] public static int sharedMarked;
        public readonly int fixedValue;
        public const int constant = 3;
        [NonSerialized] public int transientValue;
        [NonSerialized] [SerializeField] private int transientMarked;
        public int last;

        // Keeps the compiler from warning about fields only the engine reads.
        public int Sum() { return baseShownSum() + hidden + privateMarked + transientMarked; }
        int baseShownSum() { return baseShown; }
    }

    [SerializePrivateVariables]
    public class PrivateByClass : MonoBehaviour
    {
        private int hidden;
        protected float guarded;
        public int shown;
        public static int shared;
        public int Peek() { return hidden; }
    }

    // A base class with the attribute does not lend it to its subclass, nor the subclass to its base.
    public class PrivateBelow : PrivateByClass
    {
        private int ownHidden;
        public int ownShown;
        public int Peek2() { return ownHidden; }
    }

    public enum ByteEnum : byte { A, B = 200 }
    public enum IntEnum { A, B, C = 70000 }
    public enum ShortEnum : short { A, B }
    public struct UserStruct { public int a; }
    public class NotSerializable { public int a; }

    public class Unsupported : MonoBehaviour
    {
        public int before = 1;
        public long wide;
        public short narrow;
        public uint unsigned;
        public char letter;
        public sbyte signedByte;
        public UserStruct user;
        public object anything;
        public IComparable contract;
        public int[,] grid;
        public System.Random random;
        public NotSerializable plain;
        public Dictionary<int, int> table;
        public ShortEnum shortEnum;
        public ByteEnum byteEnum = ByteEnum.B;
        public IntEnum intEnum = IntEnum.C;
        public int after = 2;
    }

    [Serializable]
    public class Inner
    {
        public int value = 3;
        public string label = "inner";
        public bool constructed = true;
    }

    // Every single-value kind, in the order of the tests' expectations.
    public class Kinds : MonoBehaviour
    {
        public bool flag = true;
        public byte small = 7;
        public int count = -5;
        public float ratio = 1.5f;
        public double precise = 2.25;
        public string text = "h\u00e9";
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Rect rect;
        public Quaternion rotation;
        public Matrix4x4 matrix;
        public Bounds box;
        public Color tint;
        public Color32 tint32;
        public LayerMask mask;
        public ByteEnum byteEnum = ByteEnum.B;
        public IntEnum intEnum = IntEnum.C;
        public GameObject target;
        public Inner inner;

        public Kinds()
        {
            v2.x = 1; v2.y = 2;
            v3.x = 3; v3.y = 4; v3.z = 5;
            v4.x = 6; v4.y = 7; v4.z = 8; v4.w = 9;
            rect.x = 10; rect.y = 11; rect.width = 12; rect.height = 13;
            rotation.x = 14; rotation.y = 15; rotation.z = 16; rotation.w = 17;
            box.center.x = 18; box.center.y = 19; box.center.z = 20;
            box.extents.x = 21; box.extents.y = 22; box.extents.z = 23;
            tint.r = 24; tint.g = 25; tint.b = 26; tint.a = 27;
            tint32.r = 1; tint32.g = 2; tint32.b = 3; tint32.a = 4;
            mask.value = 0x12345678;
            // Memory order 0..15: column after column.
            matrix.m00 = 0; matrix.m10 = 1; matrix.m20 = 2; matrix.m30 = 3;
            matrix.m01 = 4; matrix.m11 = 5; matrix.m21 = 6; matrix.m31 = 7;
            matrix.m02 = 8; matrix.m12 = 9; matrix.m22 = 10; matrix.m32 = 11;
            matrix.m03 = 12; matrix.m13 = 13; matrix.m23 = 14; matrix.m33 = 15;
        }
    }

    // The record of the stored-bytes example: int 7, "ab", true, two floats.
    public class Golden : MonoBehaviour
    {
        public int number = 7;
        public string text = "ab";
        public bool flag = true;
        public float[] values = { 1.5f, 2.5f };
    }

    // A bool before an int: the int starts after three bytes of padding.
    public class Padded : MonoBehaviour
    {
        public bool flag = true;
        public int number = 0x01020304;
    }

    // Two layouts of one record, for reads by name: V2 drops "dropped", adds "added", stores "changed" as a float
    // instead of a string, and has fields V1 never stored.
    public class StoredV1 : MonoBehaviour
    {
        public int kept = 11;
        public int dropped = 12;
        public string changed = "was text";
        public string renamedText = "stored";
        public GameObject target;
    }

    public class StoredV2 : MonoBehaviour
    {
        public int kept = 1;
        public float changed = 9.5f;
        public int added = 5;
        public string missingText;
        public GameObject missingTarget;
        public Inner missingInner;
        public GameObject target;
    }

    [Serializable]
    public class SelfNode
    {
        public int value = 1;
        public SelfNode next;
        public int after = 2;
    }

    public class SelfHolder : MonoBehaviour
    {
        public SelfNode node;
    }

    // Two serializable classes that hold each other: the walk goes down to its depth limit through them.
    [Serializable]
    public class Ping
    {
        public int before = 1;
        public Pong pong;
        public int after = 2;
    }

    [Serializable]
    public class Pong
    {
        public int before = 3;
        public Ping ping;
        public int after = 4;
    }

    public class PingHolder : MonoBehaviour
    {
        public Ping ping;
        public int tail = 5;

        // The number of nested objects reachable from ping.
        public int Depth()
        {
            int depth = 0;
            object at = ping;
            while (at != null)
            {
                ++depth;
                at = at is Ping ? (object)((Ping)at).pong : ((Pong)at).ping;
            }
            return depth;
        }
    }

    public class Refs : MonoBehaviour
    {
        public GameObject target;
        public Refs peer;
        public TavixEngine.Object anything;
        public int tail = 9;
    }

    public class OtherScript : MonoBehaviour {}

    public class AbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnop : MonoBehaviour {}

    public class LongNameHolder : MonoBehaviour
    {
        public AbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnop exact;
        public VeryLongNameAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyz longer;
    }

    public class VeryLongNameAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyz : MonoBehaviour {}
}
