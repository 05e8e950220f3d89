// The enumerations of the system-information script API whose values the engine defines.
namespace TavixEngine
{
    // The kind of machine the player runs on.
    public enum DeviceType { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 }
}
