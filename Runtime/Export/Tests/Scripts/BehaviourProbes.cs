// Script behaviours that use the MonoBehaviour, Component and GameObject script API on themselves as game scripts
// do, and write what happens to them into one trace of space-separated entries that the tests read back.
using System;
using System.Collections;
using System.Collections.Generic;
using TavixEngine;
using Object = TavixEngine.Object;

namespace Probes
{
    public static class Trace
    {
        static List<string> s_Entries = new List<string>();

        public static void Add(string entry) { s_Entries.Add(entry); }

        public static string Take()
        {
            string joined = string.Join(" ", s_Entries.ToArray());
            s_Entries.Clear();
            return joined;
        }

        // Finalizes the Coroutine objects nobody holds, so their records are released.
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
        }
    }

    public class InvokeBase : MonoBehaviour
    {
        // Private in the base class: Invoke still finds it.
        void Inherited() { Trace.Add(name + ".Inherited"); }
    }

    public class Invoker : InvokeBase
    {
        void Ping() { Trace.Add(name + ".Ping"); }
        void Pong() { Trace.Add(name + ".Pong"); }
        // Not callable by Invoke: it takes an argument.
        void Take(int value) { Trace.Add(name + ".Take"); }

        public void Once(string method, float time) { Invoke(method, time); }
        public void Repeat(string method, float time, float rate) { InvokeRepeating(method, time, rate); }
        public void Cancel(string method) { CancelInvoke(method); }
        public void CancelAll() { CancelInvoke(); }
        public bool Pending(string method) { return IsInvoking(method); }
        public bool AnyPending() { return IsInvoking(); }
    }

    public class Runner : MonoBehaviour
    {
        IEnumerator Walk(int steps)
        {
            for (int i = 0; i < steps; ++i)
            {
                Trace.Add("walk" + i);
                yield return null;
            }
        }

        IEnumerator Run()
        {
            for (int i = 0; ; ++i)
            {
                Trace.Add("run" + i);
                yield return null;
            }
        }

        public Coroutine ByName(string method, object value) { return StartCoroutine(method, value); }
        public Coroutine ByNameOnly(string method) { return StartCoroutine(method); }
        public Coroutine Walking(int steps) { return StartCoroutine(Walk(steps)); }
        public Coroutine FromNull() { return StartCoroutine((IEnumerator)null); }
        public void Stop(string method) { StopCoroutine(method); }
        public void StopAll() { StopAllCoroutines(); }

        public int GUILayoutFlip()
        {
            bool before = useGUILayout;
            useGUILayout = !before;
            return (before ? 10 : 0) + (useGUILayout ? 1 : 0);
        }
    }

    // Receives the messages scripts send by name.
    public class Receiver : MonoBehaviour
    {
        void Hello(int value) { Trace.Add("hello:" + name + ":" + value); }
        void Greet() { Trace.Add("greet:" + name); }

        void Vanish()
        {
            Trace.Add("vanish:" + name);
            DestroyImmediate(gameObject);
        }

        IEnumerator Later()
        {
            Trace.Add("later1:" + name);
            yield return null;
            Trace.Add("later2:" + name);
        }
    }

    public static partial class Probe
    {
        // SendMessage (0), BroadcastMessage (1) or SendMessageUpwards (2) through a game object or a component.
        public static bool Message(Object target, int kind, string method, object value)
        {
            const SendMessageOptions options = SendMessageOptions.DontRequireReceiver;
            GameObject gameObject = target as GameObject;
            if (gameObject != null)
            {
                if (kind == 0)
                    return gameObject.SendMessage(method, value, options);
                if (kind == 1)
                    return gameObject.BroadcastMessage(method, value, options);
                return gameObject.SendMessageUpwards(method, value, options);
            }
            Component component = (Component)target;
            if (kind == 0)
                return component.SendMessage(method, value, options);
            if (kind == 1)
                return component.BroadcastMessage(method, value, options);
            return component.SendMessageUpwards(method, value, options);
        }

        // The shorter forms: no value, and a value with the options left out.
        public static void MessageShort(GameObject target, string method)
        {
            target.SendMessage(method);
            target.BroadcastMessage(method, 7);
        }
    }
}
