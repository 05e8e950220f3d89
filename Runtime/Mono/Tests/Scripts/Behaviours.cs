// Scripts for the tests of script assets, behaviours, messages, GUI calls and coroutines. Every script writes what
// happens to it into Trace, which the tests read back as one line of space-separated entries.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using TavixEngine;

namespace Behaviours
{
    public static class Trace
    {
        // Engine objects compare through the script bindings, which these tests do not install.
        public static bool IsNull(object value) { return ReferenceEquals(value, null); }

        static List<string> s_Entries = new List<string>();

        public static void Add(string entry) { s_Entries.Add(entry); }

        static string Take()
        {
            string joined = string.Join(" ", s_Entries.ToArray());
            s_Entries.Clear();
            return joined;
        }

        static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
        }

        // What the tests let scripts do to the engine, through calls the test registers.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Hook(string what, MonoBehaviour self);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Coroutine StartNamed(MonoBehaviour self, string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Coroutine StartEnumerator(MonoBehaviour self, IEnumerator routine);
    }

    // --- Method cache ---

    public class GoodShapes : MonoBehaviour
    {
        void Start() {}
        void OnRenderImage(Texture source, Texture destination) {}
        void OnDrawGizmos() {}
        void OnTriggerEnter(Component other) {}
        void OnTriggerExit(object other) {}
        void OnApplicationPause(bool paused) {}
        void OnLevelWasLoaded(int level) {}
        void OnJointBreak(float force) {}
        void OnCollisionEnter(Collision collision) {}
        static void Update() {}
    }

    public class BadShapes : MonoBehaviour
    {
        IEnumerator Update() { yield return null; }
        void LateUpdate(int frame) {}
        IEnumerator Start() { yield return null; }
        void OnRenderImage(RenderTexture source) {}
        void OnTriggerEnter(Rigidbody other) {}
        void OnCollisionEnter(int collision) {}
        void OnApplicationPause(float paused) {}
        void OnApplicationQuit(int code) {}
        void OnApplicationFocus(bool a, bool b) {}
        void OnGUI(int pass) {}
    }

    public class BaseScript : MonoBehaviour
    {
        public void Update() {}
        public void FixedUpdate() {}
    }

    public class DerivedScript : BaseScript
    {
        new void Update() {}
        private void LateUpdate() {}
    }

    public abstract class AbstractScript : MonoBehaviour {}

    public class NotAScript {}

    public class Settings : ScriptableObject
    {
        void OnEnable() { Trace.Add("Settings.OnEnable"); }
        void Awake() { Trace.Add("Settings.Awake"); }
        void OnDisable() { Trace.Add("Settings.OnDisable"); }
        void OnDestroy() { Trace.Add("Settings.OnDestroy"); }
    }

    // --- Life cycle ---

    public class Lifecycle : MonoBehaviour
    {
        public Lifecycle() { Trace.Add("Lifecycle.ctor"); }
        void Awake() { Trace.Add("Lifecycle.Awake"); }
        void OnEnable() { Trace.Add("Lifecycle.OnEnable"); }
        void Start() { Trace.Add("Lifecycle.Start"); }
        void Update() { Trace.Add("Lifecycle.Update"); }
        void FixedUpdate() { Trace.Add("Lifecycle.FixedUpdate"); }
        void LateUpdate() { Trace.Add("Lifecycle.LateUpdate"); }
        void OnDisable() { Trace.Add("Lifecycle.OnDisable"); }
        void OnDisableINTERNAL() { Trace.Add("Lifecycle.OnDisableINTERNAL"); }
        void OnDestroy() { Trace.Add("Lifecycle.OnDestroy"); }
    }

    public class StartOnly : MonoBehaviour
    {
        void Awake() { Trace.Add("StartOnly.Awake"); }
        void Main() { Trace.Add("StartOnly.Main"); }
        void Start() { Trace.Add("StartOnly.Start"); }
        void Update() { Trace.Add("StartOnly.Update"); }
    }

    public class DisablesInAwake : MonoBehaviour
    {
        void Awake() { Trace.Add("DisablesInAwake.Awake"); Trace.Hook("disable", this); }
        void OnEnable() { Trace.Add("DisablesInAwake.OnEnable"); }
        void OnDisable() { Trace.Add("DisablesInAwake.OnDisable"); }
        void Update() { Trace.Add("DisablesInAwake.Update"); }
    }

    // Its Awake hands itself to the test's hook, which destroys it or its game object; with OnEnable it awakes as
    // soon as it is loaded.
    public class DestroyedInAwake : MonoBehaviour
    {
        void Awake() { Trace.Add("DestroyedInAwake.Awake"); Trace.Hook("destroy", this); }
        void OnEnable() { Trace.Add("DestroyedInAwake.OnEnable"); }
    }

    // Hands itself to the test's hook from its calls, under the call's name: the hook may destroy it, another behaviour
    // or its game object there. It has no per-frame calls of its own (FrameDestroyer has those).
    public class Destroyer : MonoBehaviour
    {
        void Call(string name) { Trace.Add("Destroyer." + name); Trace.Hook(name, this); }
        void OnDisable() { Call("OnDisable"); }
        void OnDestroy() { Call("OnDestroy"); }
        void OnApplicationQuit() { Call("OnApplicationQuit"); }
        void OnTriggerEnter(Component other) { Call("OnTriggerEnter"); }
        // Not an iterator: the hook runs inside the call, before the engine starts the enumerator it returns.
        IEnumerator OnCollisionEnter() { Call("OnCollisionEnter"); return Steps("collision"); }
        void OnJointBreak(float force) { Call("OnJointBreak"); throw new InvalidOperationException("after the hook"); }
        IEnumerator Routine() { return Steps("routine"); }
        void Invoked() { Call("Invoked"); }
        void Received(int value) { Call("Received"); }

        IEnumerator Steps(string name)
        {
            Call(name + ":0");
            yield return null;
            Call(name + ":1");
            yield return null;
            Trace.Add("Destroyer." + name + ":2");
        }
    }

    public class FrameDestroyer : MonoBehaviour
    {
        void Call(string name) { Trace.Add("FrameDestroyer." + name); Trace.Hook(name, this); }
        void FixedUpdate() { Call("FixedUpdate"); }
        void Update() { Call("Update"); }
        void LateUpdate() { Call("LateUpdate"); }
        void OnDestroy() { Trace.Add("FrameDestroyer.OnDestroy"); }
    }

    // Hands itself to the test's hook from inside every kind of engine call, under the kind's name, then traces that
    // the call went on: the hook may destroy it, disable it or load a level there.
    public class Reentrant : MonoBehaviour
    {
        void Call(string kind) { Trace.Hook(kind, this); Trace.Add("Reentrant." + kind); }
        void Start() { Call("Start"); }
        void FixedUpdate() { Call("FixedUpdate"); }
        void Update() { Call("Update"); }
        void LateUpdate() { Call("LateUpdate"); }
        void OnTriggerEnter(Component other) { Call("OnTriggerEnter"); }
        void Received(int value) { Call("Received"); }
        void Invoked() { Call("Invoked"); }
        void OnGUI() { Call("OnGUI"); }
        void OnRenderImage(Texture source, Texture destination) { Call("OnRenderImage"); }
        IEnumerator Routine()
        {
            yield return null;
            Call("Routine");
        }
    }

    public class Replacement : MonoBehaviour
    {
        void Awake() { Trace.Add("Replacement.Awake"); }
        void OnEnable() { Trace.Add("Replacement.OnEnable"); }
        void Start() { Trace.Add("Replacement.Start"); }
        void Update() { Trace.Add("Replacement.Update"); }
    }

    public class Throws : MonoBehaviour
    {
        public Throws() { throw new InvalidOperationException("constructor failed"); }
        void Update() { Trace.Add("Throws.Update"); throw new InvalidOperationException("update failed"); }
        void LateUpdate() { Trace.Add("Throws.LateUpdate"); }
    }

    // Per-frame methods with results of every shape: a reference, a small value and a large value. The second
    // FixedUpdate throws.
    public class Results : MonoBehaviour
    {
        int m_FixedUpdates;

        string FixedUpdate()
        {
            Trace.Add("Results.FixedUpdate");
            if (++m_FixedUpdates == 2)
                throw new InvalidOperationException("fixed update failed");
            return "fixed";
        }
        int Update() { Trace.Add("Results.Update"); return 7; }
        decimal LateUpdate() { Trace.Add("Results.LateUpdate"); return 1.5m; }
    }

    public class OrderA : MonoBehaviour
    {
        void Update() { Trace.Add("A.Update"); }
        void LateUpdate() { Trace.Add("A.LateUpdate"); }
    }

    public class OrderB : MonoBehaviour
    {
        void Update() { Trace.Add("B.Update"); }
        void LateUpdate() { Trace.Add("B.LateUpdate"); }
    }

    public class OrderC : MonoBehaviour
    {
        void Update() { Trace.Add("C.Update"); }
        void LateUpdate() { Trace.Add("C.LateUpdate"); }
    }

    // --- Messages and calls with an argument ---

    public class Messages : MonoBehaviour
    {
        void OnTriggerEnter(Component other) { Trace.Add(Trace.IsNull(other) ? "trigger null" : "trigger " + other.GetInstanceID()); }
        void OnWillRenderObject() { Trace.Add("willRender"); }
        void OnApplicationPause(bool paused) { Trace.Add("pause " + paused); }
        void OnJointBreak(float force) { Trace.Add("joint tenths " + (int)(force * 10)); }
        void OnLevelWasLoaded(object level) { Trace.Add("level " + level); }
        void OnApplicationQuit() { Trace.Add("quit"); }
        void Received(int value) { Trace.Add("received " + value); }
        IEnumerator OnCollisionEnter()
        {
            Trace.Add("collision:0");
            yield return null;
            Trace.Add("collision:1");
        }
    }

    public class Arguments : MonoBehaviour
    {
        void TakeValue(float value) { Trace.Add("float tenths " + (int)(value * 10)); }
        void TakeValue(string text) { Trace.Add("string " + text); }
        void TakeInt(int value) { Trace.Add("int " + value); }
        void TakeDouble(double value) { Trace.Add("double tenths " + (int)(value * 10)); }
        void TakeComponent(Component component) { Trace.Add("component " + (Trace.IsNull(component) ? "null" : "set")); }
        void TakeTwo(int a, int b) { Trace.Add("two"); }
        void TakeNothing() { Trace.Add("nothing"); }
    }

    // --- GUI ---

    public class Gui : MonoBehaviour
    {
        static int s_Mode;

        static void SetMode(int mode) { s_Mode = mode; }

        void OnGUI()
        {
            Trace.Add("OnGUI " + Event.current.type);
            if (s_Mode == 1)
                Event.current.Use();
            else if (s_Mode == 2)
            {
                Event.current.Use();
                throw new ExitGUIException();
            }
            else if (s_Mode == 3)
                throw new InvalidOperationException("gui failed");
            else if (s_Mode == 4)
            {
                Trace.Hook("destroy", this);
                throw new InvalidOperationException("gui failed");
            }
        }
    }

    // --- Coroutines ---

    public class Coroutines : MonoBehaviour
    {
        public static Coroutine s_Kept;

        IEnumerator YieldNull()
        {
            Trace.Add("null:0");
            yield return null;
            Trace.Add("null:1");
            yield return null;
            Trace.Add("null:2");
        }

        IEnumerator WaitSeconds(float seconds)
        {
            Trace.Add("seconds:0");
            yield return new WaitForSeconds(seconds);
            Trace.Add("seconds:1");
        }

        IEnumerator WaitFixed()
        {
            Trace.Add("fixed:0");
            yield return new WaitForFixedUpdate();
            Trace.Add("fixed:1");
        }

        IEnumerator WaitEnd()
        {
            Trace.Add("end:0");
            yield return new WaitForEndOfFrame();
            Trace.Add("end:1");
        }

        IEnumerator Immediate()
        {
            Trace.Add("immediate");
            yield break;
        }

        IEnumerator Failing()
        {
            Trace.Add("failing:0");
            yield return null;
            throw new InvalidOperationException("coroutine failed");
        }

        IEnumerator Awaited()
        {
            Trace.Add("awaited:0");
            yield return null;
            Trace.Add("awaited:1");
        }

        // Starts "Awaited" and waits for it.
        IEnumerator Parent()
        {
            Trace.Add("parent:0");
            s_Kept = Trace.StartNamed(this, "Awaited");
            yield return s_Kept;
            Trace.Add("parent:1");
        }

        IEnumerator Second()
        {
            Trace.Add("second:0");
            yield return s_Kept;
            Trace.Add("second:1");
        }

        void KeepAwaited() { s_Kept = Trace.StartNamed(this, "Awaited"); }

        void Forget() { ForgetKept(); }

        static void ForgetKept() { s_Kept = null; }

        IEnumerator WaitForKept()
        {
            Trace.Add("waiter:0");
            yield return s_Kept;
            Trace.Add("waiter:1");
        }

        IEnumerator WaitForFailing()
        {
            s_Kept = Trace.StartNamed(this, "Failing");
            yield return s_Kept;
            Trace.Add("never");
        }

        IEnumerator WaitForNested()
        {
            Trace.Add("nested:0");
            yield return Trace.StartEnumerator(this, Awaited());
            Trace.Add("nested:1");
        }

        IEnumerator Counting()
        {
            for (int i = 0; ; ++i)
            {
                Trace.Add("count:" + i);
                yield return null;
            }
        }

        IEnumerator WaitOperation()
        {
            Trace.Add("operation:0");
            yield return new AsyncOperation();
            Trace.Add("operation:1");
        }

        IEnumerator WaitFor(object waited)
        {
            Trace.Add("wait:0");
            yield return waited;
            Trace.Add("wait:1");
        }

        IEnumerator Repeat(int times)
        {
            for (int i = 0; i < times; ++i)
                yield return null;
            Trace.Add("repeat done");
        }

        void Plain() { Trace.Add("plain"); }
    }

    public class CoroutineStart : MonoBehaviour
    {
        IEnumerator Start()
        {
            Trace.Add("start:0");
            yield return null;
            Trace.Add("start:1");
        }

        void Update() { Trace.Add("update"); }
    }
}
