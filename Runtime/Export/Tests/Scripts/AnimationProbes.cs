// Curves, clips, states and animation components driven by scripts, each probe answering with what it saw.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static class CurveProbes
    {
        static string F(float value) { return value.ToString(CultureInfo.InvariantCulture); }

        static string Times(AnimationCurve curve)
        {
            var times = new List<string>();
            foreach (Keyframe key in curve.keys)
                times.Add(F(key.time));
            return string.Join(",", times.ToArray());
        }

        static string Raises(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception x)
            {
                return x.GetType().Name + ":" + x.Message;
            }
        }

        // Keys in and out of a curve: sorted on the way in, copied both ways, indices checked.
        public static string EditKeys()
        {
            var parts = new List<string>();
            var curve = new AnimationCurve(new Keyframe(2, 20), new Keyframe(0, 0), new Keyframe(1, 10));
            parts.Add(Times(curve) + ";" + curve.length + ";" + F(curve[1].value));
            parts.Add(curve.AddKey(1.5f, 15) + "," + curve.AddKey(new Keyframe(1.5f, 99)) + "," + curve.length);
            curve.RemoveKey(2);
            parts.Add(Times(curve));
            // The last index may move; one past it may not.
            parts.Add(curve.MoveKey(curve.length - 1, new Keyframe(3, 30)) + ";" + Times(curve));
            parts.Add(Raises(() => curve.MoveKey(curve.length, new Keyframe(4, 40))));
            parts.Add(Raises(() => { Keyframe k = curve[-1]; }));
            parts.Add(Raises(() => curve.RemoveKey(3)));
            parts.Add(Raises(() => curve.SmoothTangents(3, 0)));
            // What the keys getter hands out is a copy.
            Keyframe[] keys = curve.keys;
            keys[0].value = 5;
            parts.Add(F(curve[0].value));
            curve.keys = new Keyframe[0];
            parts.Add(curve.length + "," + F(curve.Evaluate(1)));
            // A key time that is no number sorts last.
            var odd = new AnimationCurve(new Keyframe(float.NaN, 1), new Keyframe(1, 2), new Keyframe(0, 3));
            parts.Add(Times(odd));
            return string.Join("|", parts.ToArray());
        }

        // Evaluation between the keys, tangents smoothed, and past the keys by the wrap modes.
        public static string Evaluate()
        {
            var parts = new List<string>();
            var line = new AnimationCurve(new Keyframe(0, 0, 1, 1), new Keyframe(2, 2, 1, 1));
            parts.Add(F(line.Evaluate(0.5f)) + "," + F(line.Evaluate(5)));
            line.postWrapMode = WrapMode.Loop;
            line.preWrapMode = WrapMode.PingPong;
            parts.Add(line.preWrapMode + "," + line.postWrapMode + "," + F(line.Evaluate(2.5f)) + "," +
                      F(line.Evaluate(-0.5f)));
            var hill = new AnimationCurve(new Keyframe(0, 0, 0, 5), new Keyframe(1, 1, 5, 5), new Keyframe(2, 0, 5, 0));
            hill.SmoothTangents(1, 0);
            parts.Add(F(hill[1].inTangent) + "," + F(hill[1].outTangent));
            return string.Join("|", parts.ToArray());
        }

        // A curve whose native half is gone (as after its finalizer) raises instead of reaching freed memory.
        public static string CleanedUp()
        {
            var curve = new AnimationCurve(new Keyframe(0, 1));
            MethodInfo cleanup = typeof(AnimationCurve).GetMethod("Cleanup", BindingFlags.NonPublic | BindingFlags.Static);
            cleanup.Invoke(null, new object[] { curve });
            cleanup.Invoke(null, new object[] { curve });
            return Raises(() => curve.Evaluate(0)) + "|" + Raises(() => { int n = curve.length; });
        }
    }
}

namespace Probes
{
    // Receives the events of the probes' clips.
    public class StepListener : MonoBehaviour
    {
        void OnStep(AnimationEvent e)
        {
            AnimationState state = e.animationState;
            Trace.Add("step:" + (state == null ? "null" : state.name + "@" + state.time.ToString("0.0", CultureInfo.InvariantCulture)));
        }

        // Takes the component away in the middle of its own update.
        void OnStepDestroy(AnimationEvent e)
        {
            Trace.Add("destroy:" + e.animationState.name);
            DestroyImmediate(GetComponent(typeof(Animation)));
        }
    }

    // Script fields that clips animate; Unplaced is never put on a game object, so no script stands for it.
    public class Speedy : MonoBehaviour
    {
        public float speed;
        public bool lit;
    }

    public class Unplaced : MonoBehaviour
    {
        public float speed;
    }

    // An animated hero, made and driven by script, frames run by the test between the calls.
    public static class AnimationProbes
    {
        static GameObject s_Hero;
        static Transform s_Arm;
        static Animation s_Animation;
        static AnimationClip s_Walk;
        static AnimationState s_Queued;

        static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }

        static string Raises(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (TargetInvocationException x)
            {
                return x.InnerException.GetType().Name + ":" + x.InnerException.Message;
            }
            catch (Exception x)
            {
                return x.GetType().Name + ":" + x.Message;
            }
        }

        // The arm rises at a steady rate from 0 to the height over the length (seconds); the clip is named as its state
        // will be, so the component plays the clip itself rather than a renamed copy.
        static AnimationClip Rise(string name, float length, float height)
        {
            var clip = new AnimationClip();
            clip.name = name;
            float slope = height / length;
            clip.SetCurve("Arm", typeof(Transform), "localPosition.y",
                          new AnimationCurve(new Keyframe(0, 0, slope, slope), new Keyframe(length, height, slope, slope)));
            return clip;
        }

        static GameObject NewHero(string name, out Transform arm)
        {
            var hero = new GameObject(name);
            arm = new GameObject("Arm").transform;
            arm.parent = hero.transform;
            return hero;
        }

        // A curve set from script drives the arm once played; GameObject.SampleAnimation writes one pose alone.
        public static string SetCurveThenPlay()
        {
            var parts = new List<string>();
            Transform arm;
            GameObject hero = NewHero("Hero", out arm);
            var animation = (Animation)hero.AddComponent(typeof(Animation));
            AnimationClip rise = Rise("rise", 2, 4);
            animation.AddClip(rise, "rise");
            parts.Add(animation.Play("rise") + "," + animation.isPlaying + "," + animation.IsPlaying("rise") + "," +
                      animation.IsPlaying("fall") + "," + animation.GetClipCount() + "," + (animation.GetClip("rise") == rise));
            animation["rise"].time = 1;
            animation.Sample();
            parts.Add(F(arm.localPosition.y));

            Transform otherArm;
            GameObject other = NewHero("Other", out otherArm);
            other.SampleAnimation(rise, 0.5f);
            parts.Add(F(otherArm.localPosition.y) + "," + (other.GetComponent(typeof(Animation)) == null));
            parts.Add(Raises(() => other.SampleAnimation(null, 0)));
            // Setting the position curve to null removes it: the pose no longer moves the arm.
            rise.SetCurve("Arm", typeof(Transform), "m_LocalPosition", null);
            other.SampleAnimation(rise, 1.5f);
            parts.Add(F(otherArm.localPosition.y));
            parts.Add(Raises(() => rise.SetCurve("", null, "x", new AnimationCurve())));
            return string.Join("|", parts.ToArray());
        }

        // Curves a script sets on fields of its own script class move them; a class no script stands for is refused.
        public static string ScriptFieldCurves()
        {
            var hero = new GameObject("Fielder");
            var speedy = (Speedy)hero.AddComponent(typeof(Speedy));
            var clip = new AnimationClip();
            clip.SetCurve("", typeof(Speedy), "speed", new AnimationCurve(new Keyframe(0, 0, 2, 2), new Keyframe(1, 2, 2, 2)));
            clip.SetCurve("", typeof(Speedy), "lit", new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 1)));
            clip.SetCurve("", typeof(Unplaced), "speed", new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 1)));
            hero.SampleAnimation(clip, 0.5f);
            return F(speedy.speed) + "," + speedy.lit;
        }

        // A hero with two clips, "walk" (2 s, looping, an event at 0.5 s) and "run" (2 s, once), walking.
        public static string Setup()
        {
            s_Hero = NewHero("Walker", out s_Arm);
            s_Hero.AddComponent(typeof(StepListener));
            s_Animation = (Animation)s_Hero.AddComponent(typeof(Animation));
            s_Walk = Rise("walk", 2, 2);
            s_Walk.wrapMode = WrapMode.Loop;
            var step = new AnimationEvent();
            step.time = 0.5f;
            step.functionName = "OnStep";
            s_Walk.AddEvent(step);
            s_Animation.AddClip(s_Walk, "walk");
            s_Animation.AddClip(Rise("run", 2, 3), "run");
            s_Animation.Play("walk");
            AnimationState walk = s_Animation["walk"];
            return walk.enabled + "," + F(walk.weight) + "," + F(walk.length) + "," + walk.wrapMode + "," +
                   (walk.clip == s_Walk) + "," + walk.name + "," + (s_Animation["walk"] == walk) + "," +
                   (s_Animation["limp"] == null);
        }

        public static string CrossFadeToRun()
        {
            s_Animation.CrossFade("run", 0.5f);
            return Weights();
        }

        public static string Weights()
        {
            AnimationState walk = s_Animation["walk"];
            AnimationState run = s_Animation["run"];
            return walk.enabled + ":" + F(walk.weight) + "," + run.enabled + ":" + F(run.weight) + "," + F(s_Arm.localPosition.y);
        }

        // Walking again after running, queued; the queue holds a state of its own playing the same clip.
        public static string QueueWalk()
        {
            int before = 0;
            foreach (AnimationState state in s_Animation)
                before++;
            s_Queued = s_Animation.PlayQueued("walk");
            int after = 0;
            var names = new List<string>();
            foreach (AnimationState state in s_Animation)
            {
                after++;
                names.Add(state.name);
            }
            return before + "," + after + "," + (s_Queued != s_Animation["walk"]) + "," + (s_Queued.clip == s_Walk) + "," +
                   s_Queued.enabled;
        }

        public static string Queued()
        {
            return s_Queued.enabled + "," + s_Animation["run"].enabled;
        }

        // The state properties scripts set, and what the component reports of its states and bounds.
        public static string StateProperties()
        {
            var parts = new List<string>();
            AnimationState walk = s_Animation["walk"];
            walk.normalizedTime = 0.5f;
            parts.Add(F(walk.time) + "," + F(walk.normalizedTime));
            walk.speed = 2;
            parts.Add(F(walk.speed) + "," + F(walk.normalizedSpeed));
            walk.normalizedSpeed = 0.25f;
            parts.Add(F(walk.speed));
            walk.layer = 3;
            walk.blendMode = AnimationBlendMode.Additive;
            walk.wrapMode = WrapMode.PingPong;
            walk.weight = 0.7f;
            walk.name = "stroll";
            parts.Add(walk.layer + "," + walk.blendMode + "," + walk.wrapMode + "," + F(walk.weight) + "," + walk.name + "," +
                      (s_Animation["stroll"] == walk));
            walk.enabled = false;
            parts.Add(walk.enabled + "," + s_Animation.IsPlaying("stroll"));
            walk.AddMixingTransform(s_Arm);
            walk.RemoveMixingTransform(s_Arm);
            parts.Add(Raises(() => walk.AddMixingTransform(null)));
            MethodInfo atIndex = typeof(Animation).GetMethod("GetStateAtIndex", BindingFlags.NonPublic | BindingFlags.Instance);
            parts.Add(Raises(() => atIndex.Invoke(s_Animation, new object[] { -1 })));

            var bounds = new Bounds();
            bounds.center = new Vector3(0, 1, 0);
            bounds.extents = new Vector3(2, 2, 2);
            s_Animation.localBounds = bounds;
            parts.Add(s_Animation.cullingType + "," + s_Animation.animateOnlyIfVisible + "," + F(s_Animation.localBounds.center.y));
            s_Animation.animateOnlyIfVisible = true;
            parts.Add(s_Animation.cullingType + "," + s_Animation.animateOnlyIfVisible + "," + F(s_Animation.localBounds.center.y));
            s_Animation.cullingType = AnimationCullingType.AlwaysAnimate;
            s_Animation.playAutomatically = false;
            s_Animation.animatePhysics = true;
            s_Animation.wrapMode = WrapMode.ClampForever;
            s_Animation.clip = s_Walk;
            parts.Add(s_Animation.cullingType + "," + s_Animation.playAutomatically + "," + s_Animation.animatePhysics + "," +
                      s_Animation.wrapMode + "," + s_Animation["run"].wrapMode + "," + (s_Animation.clip == s_Walk));
            s_Animation.animatePhysics = false;
            s_Animation.SyncLayer(3);
            return string.Join("|", parts.ToArray());
        }

        // Numbers that are no numbers, given to a playing state and the component.
        public static string NonFinite()
        {
            AnimationState walk = s_Animation["walk"];
            walk.time = float.NaN;
            walk.speed = float.PositiveInfinity;
            walk.normalizedTime = float.NegativeInfinity;
            walk.weight = float.NaN;
            walk.normalizedSpeed = float.NaN;
            s_Animation.CrossFade("run", float.NaN);
            s_Animation.Blend("walk", float.PositiveInfinity, float.NaN);
            s_Animation.Sample();
            return s_Animation.isPlaying.ToString();
        }

        // Removing a clip takes its state away: a script that kept the state reaches nothing.
        public static string RemoveRun()
        {
            AnimationState run = s_Animation["run"];
            int clips = s_Animation.GetClipCount();
            s_Animation.RemoveClip("run");
            return clips + "," + s_Animation.GetClipCount() + "," + (s_Animation["run"] == null) + "," +
                   Raises(() => { float w = run.weight; }) + "," + Raises(() => s_Animation.RemoveClip((AnimationClip)null));
        }

        public static string StopAll()
        {
            s_Animation.Stop();
            return s_Animation.isPlaying.ToString();
        }

        // The walk's event now takes the component away from inside its update.
        public static string DestroyOnStep()
        {
            var destroy = new AnimationEvent();
            destroy.time = 0.5f;
            destroy.functionName = "OnStepDestroy";
            AnimationClip clip = Rise("doomed", 2, 1);
            clip.AddEvent(destroy);
            s_Animation.AddClip(clip, "doomed");
            return s_Animation.Play("doomed", PlayMode.StopAll) + "," + s_Animation.isPlaying;
        }

        public static string Destroyed()
        {
            return (s_Hero.GetComponent(typeof(Animation)) == null).ToString();
        }
    }
}
