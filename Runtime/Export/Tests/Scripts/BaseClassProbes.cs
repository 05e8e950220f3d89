// Probes of layers, scriptable objects, resources, bundles no engine object stands behind, and the audio and
// profiling calls this player answers without those systems.
using System;
using TavixEngine;

namespace Probes
{
    public class Notes : ScriptableObject
    {
        void Awake() { Trace.Add("Notes.Awake"); }
        void OnEnable() { Trace.Add("Notes.OnEnable"); }
    }

    public static partial class Probe
    {
        // The layer of each name and the name of each layer.
        public static string[] Layers(string[] names, int[] layers)
        {
            string[] answers = new string[names.Length + layers.Length];
            for (int i = 0; i < names.Length; ++i)
                answers[i] = LayerMask.NameToLayer(names[i]).ToString();
            for (int i = 0; i < layers.Length; ++i)
                answers[names.Length + i] = LayerMask.LayerToName(layers[i]);
            return answers;
        }

        // A mask converts to and from its bits.
        public static int LayerMaskBits(int bits)
        {
            LayerMask mask = bits;
            mask.value |= 1;
            return mask;
        }

        // Each audio call by number.
        public static object AudioCall(int which)
        {
            int length = 0, count = 0;
            switch (which)
            {
                case 0: return AudioSettings.outputSampleRate;
                case 1: AudioSettings.outputSampleRate = 48000; break;
                case 2: AudioSettings.speakerMode = AudioSpeakerMode.Stereo; break;
                case 3: AudioSettings.GetDSPBufferSize(out length, out count); break;
                case 4: AudioListener.volume = 0.5f; break;
                case 5: return AudioListener.pause;
                case 6: return AudioSettings.driverCaps;
            }
            return length + count;
        }

        // A machine without recording devices: devices, a start, recording state, position and capabilities.
        public static int[] MicrophoneAnswers()
        {
            int min = -1, max = -1;
            Microphone.GetDeviceCaps("", out min, out max);
            AudioClip clip = Microphone.Start("", true, 10, 44100);
            Microphone.End("");
            return new int[] { Microphone.devices.Length, clip == null ? 1 : 0, Microphone.IsRecording("") ? 1 : 0,
                               Microphone.GetPosition(""), min, max };
        }

        // The retired volume limits of a source the script made itself: every reading is 0.
        public static float[] RetiredSourceVolumes()
        {
            AudioSource source = new AudioSource();
            source.minVolume = 1.0f;
            source.maxVolume = 1.0f;
            source.rolloffFactor = 1.0f;
            return new float[] { source.minVolume, source.maxVolume, source.rolloffFactor };
        }

        // Profiler readings after the switches were set: supported, log file null, binary log, enabled, heap size.
        public static int[] ProfilerAnswers()
        {
            Profiler.enabled = true;
            Profiler.enableBinaryLog = true;
            Profiler.logFile = "profile.log";
            Profiler.BeginSample("probe");
            Profiler.BeginSampleOnly("probe");
            Profiler.EndSample();
            Profiler.AddFramesFromFile("profile.log");
            return new int[] { Profiler.supported ? 1 : 0, Profiler.logFile == null ? 1 : 0,
                               Profiler.enableBinaryLog ? 1 : 0, Profiler.enabled ? 1 : 0, (int)Profiler.usedHeapSize };
        }

        public static void ReproductionScreenshot() { TavixEngineInternal.Reproduction.CaptureScreenshot(); }

        // "new" on a scriptable object class: its instance ID afterwards (0 when no behaviour stands behind it).
        public static int NewNotes() { return new Notes().GetInstanceID(); }

        // CreateInstance by name, by type and generically; the class names of the results (or "null").
        public static string[] CreateByName(string className)
        {
            ScriptableObject made = ScriptableObject.CreateInstance(className);
            return new string[] { made == null ? "null" : made.GetType().Name,
                                  made == null ? "0" : (made.GetInstanceID() != 0 ? "1" : "0") };
        }

        public static string CreateByType(Type type)
        {
            ScriptableObject made = ScriptableObject.CreateInstance(type);
            return made == null ? "null" : made.GetType().Name;
        }

        public static string CreateGeneric() { return ScriptableObject.CreateInstance<Notes>().GetType().Name; }

        // SetDirty of a live object, then of the same object destroyed.
        public static void DirtyThenDestroyed(bool destroy)
        {
            Notes notes = ScriptableObject.CreateInstance<Notes>();
            if (destroy)
                TavixEngine.Object.DestroyImmediate(notes);
            notes.SetDirty();
        }

        // Every object of the type, hidden ones too, and the count the asset search finds.
        public static int[] CountAllOfType(Type type)
        {
            return new int[] { Resources.FindObjectsOfTypeAll(type).Length,
                               TavixEngine.Object.FindObjectsOfTypeIncludingAssets(type).Length };
        }

        public static TavixEngine.Object BuiltinResource(Type type, string path) { return Resources.GetBuiltinResource(type, path); }

        public static TavixEngine.Object AssetAtPath(string path) { return Resources.LoadAssetAtPath(path, typeof(Texture)); }

        public static AsyncOperation UnloadUnused() { return Resources.UnloadUnusedAssets(); }

        public static int IsDone(AsyncOperation operation) { return operation.isDone ? 1 : 0; }

        // Bundles from bytes and files: null bytes, some bytes (the request's done flag and bundle), a file.
        public static int[] BundleCreation()
        {
            AssetBundleCreateRequest none = AssetBundle.CreateFromMemory(null);
            AssetBundleCreateRequest request = AssetBundle.CreateFromMemory(new byte[] { 1, 2, 3, 4 });
            return new int[] { none == null ? 1 : 0, request != null && request.isDone ? 1 : 0,
                               request != null && request.assetBundle == null ? 1 : 0,
                               AssetBundle.CreateFromFile("bundle.assetbundle") == null ? 1 : 0 };
        }

        // A bundle call on a bundle the script made itself, by number.
        public static void BundleCall(int which)
        {
            AssetBundle bundle = new AssetBundle();
            switch (which)
            {
                case 0: bundle.Load("a", null); break;
                case 1: bundle.Load("a"); break;
                case 2: bundle.LoadAll(null); break;
                case 3: bundle.LoadAll(); break;
                case 4: bundle.Contains("a"); break;
                case 5: Discard(bundle.mainAsset); break;
                case 6: bundle.LoadAsync("a", typeof(TavixEngine.Object)); break;
                case 7: bundle.Unload(true); break;
                case 8: Discard(new AssetBundleCreateRequest().assetBundle); break;
            }
        }

        static void Discard(object value) {}

        public static int LightPixelCount(int count)
        {
            Light.pixelLightCount = count;
            return QualitySettings.pixelLightCount;
        }
    }
}
