// Scripts for the tests of engine-to-script calls, exceptions raised both ways, conversions and wrappers.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using TavixEngine;

namespace Calls
{
    public class Animal {}
    public class Dog : Animal {}
    public class Stone {}

    public struct Point { public int x, y; }

    public class Target
    {
        public static string s_Last = "";

        public string Describe() { return "none"; }
        int TakeInt(int value) { s_Last = "int " + value; return value; }
        void TakeFloat(float value) { s_Last = "float tenths " + (int)(value * 10); }
        void TakeAnimal(Animal animal) { s_Last = "animal " + animal.GetType().Name; }
        void TakeString(string text) { s_Last = "string " + text; }
        void TakeObject(object any) { s_Last = "object " + any.GetType().Name; }
        void TakePoint(Point point) { s_Last = "point " + point.x; }
        void TakeTwo(int a, int b) {}
        static int Twice(int value) { s_Last = "static " + value; return value * 2; }
        void Fail() { Thrower.Throw("target failed"); }
    }

    public static class Thrower
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Throw(string message) { throw new InvalidOperationException(message); }
    }

    // The engine raises into these calls; the scripts catch what it raises.
    public static class Raising
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RaiseArgument(int length);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void RaiseAfterScope();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int TagToIndex(string name);

        static string CatchArgument(int length)
        {
            try { RaiseArgument(length); }
            catch (ArgumentException e) { return e.Message; }
            return "not raised";
        }

        static string CatchAfterScope()
        {
            try { RaiseAfterScope(); }
            catch (NullReferenceException e) { return "NullReferenceException:" + e.Message; }
            return "not raised";
        }

        static string CatchTag(string name)
        {
            try { return "tag " + TagToIndex(name); }
            catch (TavixException e) { return "TavixException:" + e.Message; }
        }
    }

    public static class Values
    {
        static string Echo(string text) { return text; }
        static int Length(string text) { return text == null ? -1 : text.Length; }
        static List<int> ListOf(int count)
        {
            List<int> list = new List<int>(count);
            for (int i = 0; i < count; ++i)
                list.Add(i * 10);
            return list;
        }
        static Dictionary<int, int> NotAList() { return new Dictionary<int, int>(); }
        static object BoxedTrue() { return true; }
        static object BoxedFalse() { return false; }
        static object BoxedInt() { return 1; }
        static string Concat(string[] parts) { return string.Join("|", parts); }
        static int Rank(Array array) { return array.Rank; }
        static int Total(Array array) { return array.Length; }
        static bool SameObject(object a, object b) { return ReferenceEquals(a, b); }
        static Type TypeOfDog() { return typeof(Dog); }
        static string FormatFloat(float value) { return value.ToString() + "|" + value.ToString("F2"); }

        // Drops a record-holding object and waits until its finalizer ran.
        static void CollectRecordHolder(IntPtr record)
        {
            MakeHolder(record);
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        [MethodImpl(MethodImplOptions.NoInlining)]
        static void MakeHolder(IntPtr record) { new RecordHolder(record); }
    }

    // A managed object that owns a native record and gives it back from its finalizer.
    public class RecordHolder
    {
        IntPtr m_Ptr;
        public RecordHolder(IntPtr record) { m_Ptr = record; }
        ~RecordHolder() { ReleaseRecord(m_Ptr); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ReleaseRecord(IntPtr record);
    }

    public class Counted
    {
        public static int s_Constructed;
        public Counted() { ++s_Constructed; }
    }

    public class OnlyWithArguments
    {
        public static int s_Constructed;
        public OnlyWithArguments(int value) { s_Constructed += value; }
    }

    public class ThrowingConstructor
    {
        public ThrowingConstructor() { throw new FormatException("constructor failed"); }
    }

    public class Twin { public static string Origin() { return "calls"; } }

    // Holds one engine object the way a script's static field does.
    public static class Holder
    {
        static object s_Held;
        static void Hold(object held) { s_Held = held; }
        static void Drop() { s_Held = null; }
    }
}

namespace Calls
{
    // Its message cannot be read, so the engine's extraction of it fails.
    public class UnreadableException : Exception
    {
        public override string Message { get { throw new FormatException("unreadable"); } }
    }

    public static class Unreadable
    {
        static Exception Make() { return new UnreadableException(); }
    }
}
