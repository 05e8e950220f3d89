// The demo's physics moment: the Crate carries this script and logs each collision it starts, naming what it hit
// and how fast they met, thuds with its source's clip and raises a puff of its Dust. The demo's test reads the count.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class Landing : MonoBehaviour
    {
        const int kDustPuff = 40;
        static int s_Landings;

        void OnCollisionEnter(Collision collision)
        {
            ++s_Landings;
            if (audio != null && audio.clip != null)
                audio.PlayOneShot(audio.clip);
            GameObject dust = GameObject.Find("Dust");
            ParticleSystem puff = dust != null ? dust.transform.particleSystem : null;
            if (puff != null)
                puff.Emit(kDustPuff);
            string other = collision.collider != null ? collision.collider.gameObject.name : "nothing";
            float speed = collision.relativeVelocity.magnitude;
            Debug.Log("Landing: " + gameObject.name + " hit " + other + " at " +
                      speed.ToString("0.0", CultureInfo.InvariantCulture) + " units per second");
        }
    }
}
