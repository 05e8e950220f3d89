// The demo's breakable plank: logs the force that broke its joint when the heavy crate lands on it.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class PlankSnap : MonoBehaviour
    {
        void OnJointBreak(float breakForce)
        {
            Debug.Log("PlankSnap: " + gameObject.name + " broke under " +
                      breakForce.ToString("0.0", CultureInfo.InvariantCulture));
        }
    }
}
