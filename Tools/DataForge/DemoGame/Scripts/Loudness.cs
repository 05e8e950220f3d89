// The demo's ears: the Main Camera carries this script beside its listener. As a filter on the listener it sees every
// block the scene plays and keeps the loudest sample on the left since the last log; once a second it logs that
// level. At its start it names the microphones the machine has.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class Loudness : MonoBehaviour
    {
        float m_NextLog = 1.0f;
        // Written on the mixer's thread, read and cleared here: a float is written whole.
        float m_Level;

        void Start()
        {
            string[] microphones = Microphone.devices;
            Debug.Log("Microphones: " + (microphones.Length == 0 ? "none" : string.Join(", ", microphones)));
        }

        void Update()
        {
            if (Time.time < m_NextLog)
                return;
            m_NextLog += 1.0f;
            Debug.Log("Listener level: " + m_Level.ToString("0.000", CultureInfo.InvariantCulture));
            m_Level = 0.0f;
        }

        void OnAudioFilterRead(float[] data, int channels)
        {
            float level = m_Level;
            for (int i = 0; i < data.Length; i += channels)
                level = Mathf.Max(level, Mathf.Abs(data[i]));
            m_Level = level;
        }
    }
}
