// Probes of the audio classes: a source played, paused and stopped by a script, its settings, and a clip's samples.
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // Plays the source after a delay given in samples at 44.1 kHz.
        public static void PlaySourceDelayed(AudioSource source, int delay)
        {
            source.Play((ulong)delay);
        }

        // Reads 1001 floats of the clip from its first frame; the array comes back as filled.
        public static float[] ClipData(AudioClip clip)
        {
            float[] data = new float[1001];
            for (int i = 0; i < data.Length; ++i)
                data[i] = 7.0f;
            clip.GetData(data, 0);
            return data;
        }

        // Writes the values into the clip from frame 2.
        public static void SetClipData(AudioClip clip, float[] values)
        {
            clip.SetData(values, 2);
        }

        // Sets every source property and reads them back: volume, pitch, loop, mute, priority, doppler level,
        // distances, pan, pan level, spread, roll-off mode, play on awake, velocity mode, bypass, ignore volume.
        public static float[] SourceSettings(AudioSource source)
        {
            source.volume = 2.0f;
            source.pitch = 0.5f;
            source.loop = true;
            source.mute = true;
            source.priority = 300;
            source.dopplerLevel = 2.0f;
            source.minDistance = 3.0f;
            source.maxDistance = 30.0f;
            source.pan = -0.25f;
            source.panLevel = 0.5f;
            source.spread = 90.0f;
            source.rolloffMode = AudioRolloffMode.Linear;
            source.playOnAwake = false;
            source.velocityUpdateMode = AudioVelocityUpdateMode.Fixed;
            source.bypassEffects = true;
            source.ignoreListenerVolume = true;
            return new float[] { source.volume, source.pitch, source.loop ? 1 : 0, source.mute ? 1 : 0,
                                 source.priority, source.dopplerLevel, source.minDistance, source.maxDistance,
                                 source.pan, source.panLevel, source.spread, (float)source.rolloffMode,
                                 source.playOnAwake ? 1 : 0, (float)source.velocityUpdateMode,
                                 source.bypassEffects ? 1 : 0, source.ignoreListenerVolume ? 1 : 0 };
        }

        // Playing, pausing and stopping as isPlaying sees it, and a one-shot of a missing clip.
        public static int[] SourceStates(AudioSource source)
        {
            int[] states = new int[4];
            source.Play();
            states[0] = source.isPlaying ? 1 : 0;
            source.Pause();
            states[1] = source.isPlaying ? 1 : 0;
            source.Stop();
            states[2] = source.isPlaying ? 1 : 0;
            source.PlayOneShot(null);
            states[3] = source.clip != null ? 1 : 0;
            return states;
        }

        // The audio settings and the listener's volume as a script changes them.
        public static int[] AudioSettingsAnswers()
        {
            AudioListener.volume = 0.25f;
            int length, count;
            AudioSettings.GetDSPBufferSize(out length, out count);
            return new int[] { AudioSettings.outputSampleRate, (int)AudioSettings.speakerMode, length, count,
                               (int)(AudioListener.volume * 100), AudioListener.pause ? 1 : 0 };
        }

        // A clip whose samples the script makes: a constant 0.25, streamed or made whole; the set-position callback
        // counts its calls into the second half of the last value.
        public static AudioClip MadeClip(int streamed)
        {
            return AudioClip.Create("Made", 48000, 1, 48000, false, streamed != 0,
                                    delegate(float[] data) {
                                        for (int i = 0; i < data.Length; ++i)
                                            data[i] = 0.25f;
                                    },
                                    delegate(int position) { Trace.Add("position " + position); });
        }

        // The level the listener hears on the left: the largest of the last 256 output samples.
        public static float ListenerLevel()
        {
            float[] samples = AudioListener.GetOutputData(256, 0);
            float level = 0;
            foreach (float sample in samples)
                level = Mathf.Max(level, Mathf.Abs(sample));
            return level;
        }
    }

    // A script filter that halves every block and keeps the shape of the last one: its length, its channel count
    // and the number of blocks so far.
    public class HalvingFilter : MonoBehaviour
    {
        public static int[] seen = new int[3];

        void OnAudioFilterRead(float[] data, int channels)
        {
            seen[0] = data.Length;
            seen[1] = channels;
            ++seen[2];
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 0.5f;
        }
    }

    // A script filter that doubles its block and then throws: what it wrote must not be heard.
    public class ThrowingFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 2.0f;
            throw new System.InvalidOperationException("filter block failed");
        }
    }

    // A script filter that makes a level of 0.25 whatever it is given: a source without a clip plays it.
    public class ToneFilter : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] = 0.25f;
        }
    }

    public static partial class Probe
    {
        // Writes a zone's properties and reads them back: the preset, then room (beyond its range), the two delays
        // (both read back whole), the distances.
        public static float[] ZoneRoundTrip(AudioReverbZone zone)
        {
            zone.reverbPreset = AudioReverbPreset.Arena;
            float arenaDecay = zone.decayTime;
            zone.room = 500;
            zone.reflectionsDelay = 0.07f;
            zone.reverbDelay = 0.07f;
            zone.minDistance = 2.0f;
            zone.maxDistance = 1.0f;
            return new float[] { (float)zone.reverbPreset, arenaDecay, zone.room, zone.reflectionsDelay,
                                 zone.reverbDelay, zone.minDistance, zone.maxDistance };
        }

        // Writes one property of each filter and reads them all back.
        public static float[] FilterRoundTrip(AudioEchoFilter echo, AudioLowPassFilter lowPass,
                                              AudioHighPassFilter highPass, AudioDistortionFilter distortion,
                                              AudioChorusFilter chorus, AudioReverbFilter reverb)
        {
            echo.delay = 499.9f;
            echo.wetMix = 0.25f;
            lowPass.cutoffFrequency = 1234.0f;
            lowPass.lowpassResonaceQ = 2.0f;
            highPass.highpassResonaceQ = 3.0f;
            distortion.distortionLevel = 0.75f;
            chorus.feedback = 0.5f;
            reverb.reverbPreset = AudioReverbPreset.User;
            reverb.reverbDelay = 0.05f;
            return new float[] { echo.delay, echo.wetMix, lowPass.cutoffFrequency, lowPass.lowpassResonaceQ,
                                 highPass.highpassResonaceQ, distortion.distortionLevel, chorus.feedback,
                                 (float)reverb.reverbPreset, reverb.reverbDelay };
        }

        // Records a second at 8 kHz from the named device; the clip's name, its frequency and whether it records,
        // then, after the test pushed samples, the position.
        public static AudioClip StartMicrophone(string device)
        {
            return Microphone.Start(device, true, 1, 8000);
        }

        public static string MicrophoneState(string device)
        {
            int minFreq, maxFreq;
            Microphone.GetDeviceCaps(device, out minFreq, out maxFreq);
            return string.Join(",", Microphone.devices) + " " + Microphone.IsRecording(device) + " " +
                   Microphone.GetPosition(device) + " " + minFreq + "-" + maxFreq;
        }

        public static void EndMicrophone(string device)
        {
            Microphone.End(device);
        }

        // The halving filter's last block: length, channels, blocks so far; the count starts again.
        public static int[] TakeHalvingFilterSeen()
        {
            int[] seen = (int[])HalvingFilter.seen.Clone();
            HalvingFilter.seen[2] = 0;
            return seen;
        }
    }
}
