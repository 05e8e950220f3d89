#pragma once
// SystemInfo: the machine as scripts see it. The facts come from the platform layer; this adds the player's
// formatting and fallbacks, and keeps the texts that are costly or must not change (device name, model and unique
// identifier) from their first request until exit. Main thread.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

namespace SystemInfo
{
// The operating system's name and version; "unknown operating system" when the system does not say.
EngineString OperatingSystem();
// The processor's name with its white space tidied; "Unknown" when the system does not say.
EngineString ProcessorType();
// Physical memory in MB, rounded up.
int SystemMemorySize();
// The computer's name; "." when it cannot be read.
const EngineString& DeviceName();
// "<processor> (<memory> MB)".
const EngineString& DeviceModel();
// 40 lower-case hexadecimal digits, the same on every run for this user: the SHA-1 of an installation identifier
// kept in the registry value "DeviceId" under "Software\Tavix Technologies" (created on first use). When the key
// cannot be opened or written, the zero identifier's text is hashed instead.
const EngineString& DeviceUniqueIdentifier();

// Drops leading and trailing white space and keeps only the last character of every inner run of it.
EngineString TidyProcessorName(const EngineString& name);
// Bytes to MB, rounded up.
int MegabytesRoundedUp(UInt64 bytes);
// The installation identifier DeviceUniqueIdentifier hashes, read or created in the registry.
EngineString InstallationIdentifier();
} // namespace SystemInfo
