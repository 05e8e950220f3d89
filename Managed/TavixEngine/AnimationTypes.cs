// The choices scripts pass to the animation component and its states.
namespace TavixEngine
{
    // Which states a play command stops or fades out besides the one it starts.
    public enum PlayMode
    {
        StopSameLayer = 0,
        StopAll = 4,
    }

    // When a queued animation starts: after the others completed, or at once.
    public enum QueueMode
    {
        CompleteOthers = 0,
        PlayNow = 2,
    }

    // How a state's values combine with those of the states below it.
    public enum AnimationBlendMode
    {
        Blend = 0,
        Additive = 1,
    }

    // When an animation component that no camera sees still animates.
    public enum AnimationCullingType
    {
        AlwaysAnimate = 0,
        BasedOnRenderers = 1,
        BasedOnClipBounds = 2,
        BasedOnUserBounds = 3,
    }
}
