// The demo's ears: the Main Camera carries this script beside its listener and logs, once a second, how loud the
// scene is on the left: the largest of the last 1024 output samples.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class Loudness : MonoBehaviour
    {
        float m_NextLog = 1.0f;

        void Update()
        {
            if (Time.time < m_NextLog)
                return;
            m_NextLog += 1.0f;
            float[] samples = AudioListener.GetOutputData(1024, 0);
            float level = 0.0f;
            foreach (float sample in samples)
                level = Mathf.Max(level, Mathf.Abs(sample));
            Debug.Log("Listener level: " + level.ToString("0.000", CultureInfo.InvariantCulture));
        }
    }
}
