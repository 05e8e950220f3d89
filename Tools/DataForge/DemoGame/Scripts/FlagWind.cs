// The demo's wind on the flag: each fixed step it blows the flag's cloth along the wind, in gusts that rise and fall
// over a few seconds, so the flag streams out from its pole and flutters.
using TavixEngine;

namespace Demo
{
    public class FlagWind : MonoBehaviour
    {
        static readonly Vector3 kWind = new Vector3(12, 0, 3);
        const float kGustPeriod = 2.5f;
        InteractiveCloth m_Cloth;

        void Start()
        {
            m_Cloth = (InteractiveCloth)GetComponent(typeof(InteractiveCloth));
        }

        void FixedUpdate()
        {
            if (m_Cloth == null)
                return;
            float gust = 1.0f + 0.4f * Mathf.Sin(Time.fixedTime * 2.0f * Mathf.PI / kGustPeriod);
            m_Cloth.externalAcceleration = kWind * gust;
        }
    }
}
