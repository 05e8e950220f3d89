#pragma once
// PlayerPrefs: the small persistent key-value store that games use for settings and save data, and that the player
// uses for its screen, quality and input choices. It lives in the per-user registry under
// "Software\<companyName>\<productName>" of the player settings, each preference key k as the value named
// k + "_h" + PrefsKeyHash(k) in decimal. Every call opens the key, does its one operation and closes it again; the
// registry is the only state. Changes are seen at once in this process and reach other processes when the registry
// is flushed: at Save, at the end of every frame of the player and at its shutdown.
//
// Without player settings, or when a name is not usable as a folder name (empty, "." or "..", separators or
// control characters), or when the key cannot be opened, every call fails quietly: setters answer false, getters
// the caller's default, HasKey false. Main thread.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class PlayerPrefs
{
public:
    // Stores the int (a 32-bit number); true when it was written.
    static bool SetInt(const EngineString& key, int value);
    // Stores the float widened to a double (8 bytes under the number type); true when it was written.
    static bool SetFloat(const EngineString& key, float value);
    // Stores the text with a terminating zero byte (the string type); true when it was written.
    static bool SetString(const EngineString& key, const EngineString& value);

    // The int stored for the key (number or binary type, exactly 4 bytes), else the default.
    static int GetInt(const EngineString& key, int defaultValue);
    // The float stored for the key (number or binary type, exactly 8 bytes, a double), else the default.
    static float GetFloat(const EngineString& key, float defaultValue);
    // The text stored for the key (string type, not empty) up to its first zero byte, else the default.
    static EngineString GetString(const EngineString& key, const EngineString& defaultValue);

    // Whether a value of any type is stored for the key, under its hashed or its plain name.
    static bool HasKey(const EngineString& key);
    // Deletes the values of the key's hashed and plain names.
    static void DeleteKey(const EngineString& key);
    // Deletes the product's whole registry key, values the player did not write included.
    static void DeleteAll();
    // Writes every unwritten change of the registry to disk now.
    static void Save();
};

// 5381, then for each byte up to the terminating zero: hash * 33 XOR the byte as a signed 8-bit value, modulo 2^32.
UInt32 PrefsKeyHash(const char* key);
// The registry value name of a preference key: key + "_h" + the hash in unsigned decimal.
EngineString PrefsValueName(const EngineString& key);
