// The enumerations of the input and application script API whose values the engine defines.
namespace TavixEngine
{
    // When the input method composes text: following the focus of a text field, always, or never.
    public enum IMECompositionMode { Auto = 0, On = 1, Off = 2 }

    public enum LocationServiceStatus { Stopped = 0, Initializing = 1, Running = 2, Failed = 3 }

    // The loading thread's priority; it also sets how long each frame may spend integrating loaded objects.
    public enum ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 }

    // The devices a game asks the user's permission for.
    [System.Flags]
    public enum UserAuthorization { WebCam = 1, Microphone = 2 }

    // The user's language; the members run alphabetically by the languages' English names.
    public enum SystemLanguage
    {
        Afrikaans = 0, Arabic = 1, Basque = 2, Belarusian = 3, Bulgarian = 4, Catalan = 5, Chinese = 6, Czech = 7,
        Danish = 8, Dutch = 9, English = 10, Estonian = 11, Faroese = 12, Finnish = 13, French = 14, German = 15,
        Greek = 16, Hebrew = 17, Hungarian = 18, Icelandic = 19, Indonesian = 20, Italian = 21, Japanese = 22,
        Korean = 23, Latvian = 24, Lithuanian = 25, Norwegian = 26, Polish = 27, Portuguese = 28, Romanian = 29,
        Russian = 30, SerboCroatian = 31, Slovak = 32, Slovenian = 33, Spanish = 34, Swedish = 35, Thai = 36,
        Turkish = 37, Ukrainian = 38, Vietnamese = 39, Unknown = 40
    }
}
