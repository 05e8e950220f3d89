// Scripts for the tests of the component rules with script components and of the game-object helpers (besides
// AbstractScript and NotAScript of Behaviours.cs).
using TavixEngine;

namespace Behaviours
{
    [RequireComponent(typeof(Camera))]
    public class NeedsCamera : MonoBehaviour {}

    // Requires a script that itself requires an engine component.
    [RequireComponent(typeof(NeedsCamera))]
    public class NeedsScript : MonoBehaviour {}

    public class PlainScript : MonoBehaviour {}

    public class DestroysItselfInOnDestroy : MonoBehaviour
    {
        void OnDestroy() { Trace.Hook("destroy", this); }
    }
}
