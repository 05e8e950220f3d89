#include "Runtime/Misc/PlayerPrefs.h"

#include "PlatformDependent/PlatformRegistry.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <charconv>
#include <cstring>
#include <string>

namespace
{
// The store's own messages (a damaged preferences file, a refused value) reach the log.
void LogRegistryMessage(const char* message)
{
    ErrorString(message);
}

const PlatformRegistryHooks kRegistryHooks = {&LogRegistryMessage};

std::string ToStd(const EngineString& text)
{
    return std::string(text.data(), text.size());
}

// The player settings, when its company and product names both stay inside the folder they name: a name with a
// separator would reach another game's key, and an empty one would make DeleteAll delete a whole company.
const PlayerSettings* ConfinedSettings()
{
    static bool s_HooksSet = false;
    if (!s_HooksSet)
    {
        SetPlatformRegistryHooks(&kRegistryHooks);
        s_HooksSet = true;
    }
    const PlayerSettings* settings = PlayerSettings::Instance();
    if (settings == nullptr)
        return nullptr;
    if (!IsConfinedFolderName(settings->companyName) || !IsConfinedFolderName(settings->productName))
    {
        static bool s_Warned = false;
        if (!s_Warned)
            WarningString("PlayerPrefs are not stored: the company and product names must be usable as folder names");
        s_Warned = true;
        return nullptr;
    }
    return settings;
}

// The product's registry key, opened (create: created when missing); null when it cannot be. Games may call this
// for every preference every frame, so the path is built in a buffer the calling thread keeps.
PlatformRegistryKey* OpenProductKey(bool create)
{
    const PlayerSettings* settings = ConfinedSettings();
    if (settings == nullptr)
        return nullptr;
    thread_local std::string path;
    path.assign("Software\\");
    path.append(settings->companyName.data(), settings->companyName.size());
    path += '\\';
    path.append(settings->productName.data(), settings->productName.size());
    return create ? PlatformCreateRegistryKey(path) : PlatformOpenRegistryKey(path);
}

// The registry value name of a preference key, PrefsValueName's text, in a buffer the calling thread keeps.
const std::string& HashedName(const EngineString& key)
{
    thread_local std::string name;
    name.assign(key.data(), key.size());
    name += "_h";
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), PrefsKeyHash(key.c_str()));
    name.append(digits, end.ptr);
    return name;
}

// Closes the key when the scope ends.
class ProductKey
{
public:
    explicit ProductKey(bool create) : m_Key(OpenProductKey(create)) {}
    ~ProductKey() { PlatformCloseRegistryKey(m_Key); }
    ProductKey(const ProductKey&) = delete;
    ProductKey& operator=(const ProductKey&) = delete;
    PlatformRegistryKey* Get() const { return m_Key; }

private:
    PlatformRegistryKey* m_Key;
};

bool SetValue(const EngineString& key, std::uint32_t type, const void* data, std::size_t size)
{
    ProductKey product(true);
    return product.Get() != nullptr &&
           PlatformSetRegistryValue(product.Get(), HashedName(key), type, data, size) == kPlatformRegistryOK;
}

// Reads a number-sized value: the hashed name first, the plain name when that read does not succeed (missing, or
// larger than the buffer). False when neither could be read; size is the stored size.
bool QueryNumber(const EngineString& key, std::uint32_t& type, UInt8 (&buffer)[8], std::size_t& size)
{
    ProductKey product(false);
    if (product.Get() == nullptr)
        return false;
    size = sizeof(buffer);
    if (PlatformQueryRegistryValue(product.Get(), HashedName(key), &type, buffer, &size) == kPlatformRegistryOK)
        return true;
    size = sizeof(buffer);
    return PlatformQueryRegistryValue(product.Get(), ToStd(key), &type, buffer, &size) == kPlatformRegistryOK;
}

void PutLittleEndian(UInt8* bytes, UInt64 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[i] = UInt8(value >> (8 * i));
}

UInt64 GetLittleEndian(const UInt8* bytes, int count)
{
    UInt64 value = 0;
    for (int i = 0; i < count; ++i)
        value |= UInt64(bytes[i]) << (8 * i);
    return value;
}
} // namespace

UInt32 PrefsKeyHash(const char* key)
{
    UInt32 hash = 5381;
    for (const char* c = key; *c != '\0'; ++c)
        hash = (hash * 33) ^ UInt32(SInt32(SInt8(*c)));
    return hash;
}

EngineString PrefsValueName(const EngineString& key)
{
    const std::string& name = HashedName(key);
    return EngineString(name.data(), name.size());
}

bool PlayerPrefs::SetInt(const EngineString& key, int value)
{
    UInt8 bytes[4];
    PutLittleEndian(bytes, UInt32(value), 4);
    return SetValue(key, kPlatformRegistryNumber, bytes, sizeof(bytes));
}

bool PlayerPrefs::SetFloat(const EngineString& key, float value)
{
    // A double under the number type: stores written this way are what readers expect.
    const double widened = value;
    UInt64 bits;
    std::memcpy(&bits, &widened, sizeof(bits));
    UInt8 bytes[8];
    PutLittleEndian(bytes, bits, 8);
    return SetValue(key, kPlatformRegistryNumber, bytes, sizeof(bytes));
}

bool PlayerPrefs::SetString(const EngineString& key, const EngineString& value)
{
    return SetValue(key, kPlatformRegistryString, value.c_str(), value.size() + 1);
}

int PlayerPrefs::GetInt(const EngineString& key, int defaultValue)
{
    std::uint32_t type = 0;
    UInt8 buffer[8];
    std::size_t size = 0;
    if (!QueryNumber(key, type, buffer, size) || (type != kPlatformRegistryBinary && type != kPlatformRegistryNumber) ||
        size != 4)
        return defaultValue;
    return int(SInt32(UInt32(GetLittleEndian(buffer, 4))));
}

float PlayerPrefs::GetFloat(const EngineString& key, float defaultValue)
{
    std::uint32_t type = 0;
    UInt8 buffer[8];
    std::size_t size = 0;
    if (!QueryNumber(key, type, buffer, size) || (type != kPlatformRegistryBinary && type != kPlatformRegistryNumber) ||
        size != 8)
        return defaultValue;
    const UInt64 bits = GetLittleEndian(buffer, 8);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return float(value);
}

EngineString PlayerPrefs::GetString(const EngineString& key, const EngineString& defaultValue)
{
    ProductKey product(false);
    if (product.Get() == nullptr)
        return defaultValue;
    std::string name = HashedName(key);
    std::uint32_t type = 0;
    std::size_t size = 0;
    if (PlatformQueryRegistryValue(product.Get(), name, &type, nullptr, &size) != kPlatformRegistryOK)
    {
        name = ToStd(key);
        if (PlatformQueryRegistryValue(product.Get(), name, &type, nullptr, &size) != kPlatformRegistryOK)
            return defaultValue;
    }
    // Another process may replace the value between asking its size and reading it; read again at the new size.
    std::string buffer;
    PlatformRegistryResult result = kPlatformRegistryMoreData;
    for (int attempt = 0; attempt < 4 && result == kPlatformRegistryMoreData; ++attempt)
    {
        buffer.resize(size);
        result = PlatformQueryRegistryValue(product.Get(), name, &type, buffer.data(), &size);
    }
    if (result != kPlatformRegistryOK || type != kPlatformRegistryString || size == 0)
        return defaultValue;
    // The text ends at its first zero byte, and never beyond the stored size.
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0')
        ++length;
    return EngineString(buffer.data(), length);
}

bool PlayerPrefs::HasKey(const EngineString& key)
{
    ProductKey product(false);
    if (product.Get() == nullptr)
        return false;
    std::size_t size = 0;
    return PlatformQueryRegistryValue(product.Get(), HashedName(key), nullptr, nullptr, &size) == kPlatformRegistryOK ||
           PlatformQueryRegistryValue(product.Get(), ToStd(key), nullptr, nullptr, &size) == kPlatformRegistryOK;
}

void PlayerPrefs::DeleteKey(const EngineString& key)
{
    ProductKey product(true);
    if (product.Get() == nullptr)
        return;
    PlatformDeleteRegistryValue(product.Get(), HashedName(key));
    PlatformDeleteRegistryValue(product.Get(), ToStd(key));
}

void PlayerPrefs::DeleteAll()
{
    const PlayerSettings* settings = ConfinedSettings();
    if (settings == nullptr)
        return;
    PlatformRegistryKey* companyKey = PlatformOpenRegistryKey("Software\\" + ToStd(settings->companyName));
    if (companyKey == nullptr)
        return;
    PlatformDeleteRegistryKey(companyKey, ToStd(settings->productName));
    PlatformCloseRegistryKey(companyKey);
}

void PlayerPrefs::Save()
{
    PlatformFlushRegistry();
}
