// A script filter for the script-filter benchmark: scales every sample of the block by its gain.
using TavixEngine;

namespace FilterBench
{
    public class GainFilter : MonoBehaviour
    {
        public float gain = 0.5f;

        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] *= gain;
        }
    }
}
