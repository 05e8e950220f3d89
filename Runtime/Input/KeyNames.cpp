/*
 * Builds two lookup tables, code to name and name to code, and answers queries from them. The
 * build fills the first from a fixed list of word names and from loops over regular code ranges,
 * then inverts it to get the second, so both hold the same pairs. Either lookup builds the tables
 * on first use, and the default axes find their button codes through the same name lookup, so no
 * caller has to build first.
 */
#include "Runtime/Input/KeyNames.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/StringUtility.h"

#include <functional>

namespace
{
struct KeyNameTables
{
    EngineMap<int, EngineString> names;
    // Transparent comparison, so a lookup by string view allocates nothing.
    EngineMap<EngineString, int, std::less<>> codes;
    bool built = false;
};

// Empty until the first build; kept until process exit.
KeyNameTables& Tables()
{
    // A function-local static is constructed on the first call, so the tables do not depend on the
    // initialisation order of other globals.
    static KeyNameTables tables;
    return tables;
}

struct NamedKey
{
    int code;
    const char* name;
};

// The keys with word names; single characters, world keys, mouse and joystick buttons are formed in the build.
const NamedKey kWordNames[] = {
    {8, "backspace"},      {9, "tab"},           {12, "clear"},        {13, "return"},      {19, "pause"},
    {27, "escape"},        {32, "space"},        {127, "delete"},      {266, "[.]"},        {267, "[/]"},
    {268, "[*]"},          {269, "[-]"},         {270, "[+]"},         {271, "enter"},      {272, "equals"},
    {273, "up"},           {274, "down"},        {275, "right"},       {276, "left"},       {277, "insert"},
    {278, "home"},         {279, "end"},         {280, "page up"},     {281, "page down"},  {300, "numlock"},
    {301, "caps lock"},    {302, "scroll lock"}, {303, "right shift"}, {304, "left shift"}, {305, "right ctrl"},
    {306, "left ctrl"},    {307, "right alt"},   {308, "left alt"},    {309, "right cmd"},  {310, "left cmd"},
    {311, "left super"},   {312, "right super"}, {313, "alt gr"},      {314, "compose"},    {315, "help"},
    {316, "print screen"}, {317, "sys req"},     {318, "break"},       {319, "menu"},       {320, "power"},
    {321, "euro"},         {322, "undo"},
};

// BuildKeyNameTable tests the same flag itself; this check only saves the call once the tables
// exist.
void BuildIfNeeded()
{
    if (!Tables().built)
        BuildKeyNameTable();
}

// One default axis: buttons by name ("" for none).
struct DefaultAxis
{
    const char* name;
    InputAxisType type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    // Key axes use gravity as the return speed and sensitivity as the press speed, both in units
    // per second: at 3, a 0.1 s frame moves the value by 0.3, while 1000 reaches full deflection
    // in one frame.
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    SInt32 axis;
};

// Names repeat on purpose: the keyboard and joystick rows of "Horizontal" are separate axes
// answering to one name. Order matters, since a tie between them goes to the earlier row.
const DefaultAxis kDefaultAxes[] = {
    {"Horizontal", KeyOrMouseButton, "right", "left", "d", "a", 3.0f, 0.001f, 3.0f, true, false, 0},
    {"Vertical", KeyOrMouseButton, "up", "down", "w", "s", 3.0f, 0.001f, 3.0f, true, false, 0},
    {"Fire1", KeyOrMouseButton, "left ctrl", "", "mouse 0", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire2", KeyOrMouseButton, "left alt", "", "mouse 1", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire3", KeyOrMouseButton, "left cmd", "", "mouse 2", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Jump", KeyOrMouseButton, "space", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Mouse X", MouseMovement, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 0},
    {"Mouse Y", MouseMovement, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 1},
    {"Mouse ScrollWheel", MouseMovement, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 2},
    {"Window Shake X", WindowMovement, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 0},
    {"Window Shake Y", WindowMovement, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 1},
    {"Horizontal", JoystickAxis, "", "", "", "", 0.0f, 0.19f, 1.0f, false, false, 0},
    {"Vertical", JoystickAxis, "", "", "", "", 0.0f, 0.19f, 1.0f, false, true, 1},
    {"Fire1", KeyOrMouseButton, "joystick button 0", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire2", KeyOrMouseButton, "joystick button 1", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire3", KeyOrMouseButton, "joystick button 2", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Jump", KeyOrMouseButton, "joystick button 3", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
};
} // namespace

int JoystickButtonKeyCode(int joystick, int button)
{
    // Joystick 0 is valid and means any joystick, so the joystick bound is inclusive while the
    // button bound is not.
    if (joystick < 0 || joystick > kJoystickCount || button < 0 || button >= kJoystickButtonCount)
        return 0;
    // Joystick 1, button 3 gives 330 + 20 + 3 = 353; joystick 11, button 19 gives 569, the last
    // valid code.
    return kAnyJoystickButtonCode0 + kJoystickButtonCount * joystick + button;
}

void BuildKeyNameTable()
{
    KeyNameTables& tables = Tables();
    if (tables.built)
        return;
    // Set before the fill, so a nested call would return at the check above instead of starting
    // over.
    tables.built = true;

    auto& names = tables.names;
    // No code here falls in a range filled below, so the order of the blocks does not matter. A
    // new entry must keep clear of those ranges, or the later loop overwrites it.
    for (const NamedKey& key : kWordNames)
        names[key.code] = key.name;
    // The printable ASCII keys are named by their character; there is no '%' key and no upper-case letter.
    for (int code = 33; code <= 64; ++code)
        if (code != '%')
            names[code] = EngineString(1, char(code));
    for (int code = 91; code <= 122; ++code)
        names[code] = EngineString(1, char(code));
    for (int n = 0; n < 96; ++n)
        names[160 + n] = FormatString("world %d", n);
    for (int n = 0; n < 10; ++n)
        names[256 + n] = FormatString("[%d]", n);
    // Starts at 1 because 281 is "page down"; f1 is 282 and f15 is 296.
    for (int n = 1; n <= 15; ++n)
        names[281 + n] = FormatString("f%d", n);
    for (int n = 0; n < kMouseButtonNameCount; ++n)
        names[kMouseButtonCode0 + n] = FormatString("mouse %d", n);
    for (int joystick = 0; joystick <= kJoystickCount; ++joystick)
    {
        for (int button = 0; button < kJoystickButtonCount; ++button)
        {
            names[JoystickButtonKeyCode(joystick, button)] =
                joystick == 0 ? FormatString("joystick button %d", button)
                              : FormatString("joystick %d button %d", joystick, button);
        }
    }

    // Walked in code order, so a name two codes shared would map to the higher one.
    tables.codes.clear();
    for (const auto& [code, name] : names)
        tables.codes[name] = code;
}

int KeyCodeFromName(std::string_view name)
{
    BuildIfNeeded();
    const auto& codes = Tables().codes;
    const auto found = codes.find(name);
    // An unknown name gives the same 0 as an empty one, so callers cannot tell a misspelt button
    // from an unset one.
    return found == codes.end() ? 0 : found->second;
}

EngineString KeyNameFromCode(int code)
{
    BuildIfNeeded();
    const auto& names = Tables().names;
    const auto found = names.find(code);
    return found == names.end() ? EngineString() : found->second;
}

// Appends without clearing, so a second call would leave every default axis in the list twice.
void InstallDefaultAxes(InputManager& manager)
{
    InputManager::Axes& axes = manager.GetAxes();
    for (const DefaultAxis& entry : kDefaultAxes)
    {
        // A fresh axis for each row, so fields not assigned below, such as joyNum, keep the
        // defaults of InputAxis.
        InputAxis axis;
        axis.m_Name = entry.name;
        axis.type = entry.type;
        // "d" resolves to 100, and "" to 0, which leaves that side unbound.
        axis.positiveButton = KeyCodeFromName(entry.positive);
        axis.negativeButton = KeyCodeFromName(entry.negative);
        axis.altPositiveButton = KeyCodeFromName(entry.altPositive);
        axis.altNegativeButton = KeyCodeFromName(entry.altNegative);
        axis.gravity = entry.gravity;
        axis.dead = entry.dead;
        axis.sensitivity = entry.sensitivity;
        axis.snap = entry.snap;
        axis.invert = entry.invert;
        axis.axis = entry.axis;
        axes.push_back(axis);
    }
}
