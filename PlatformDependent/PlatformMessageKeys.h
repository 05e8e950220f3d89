#pragma once
// Virtual keys and scan codes of the keyboard messages. A key message names its key twice: the virtual key
// (wParam) follows the keyboard layout for letters and digits, the scan code (lParam bits 16-23, with the extended
// bit) names the physical key, so left and right Shift and the number pad stay apart.

#include "PlatformDependent/PlatformMessage.h"

#include <cstdint>

constexpr std::uint32_t VK_LBUTTON = 0x01;
constexpr std::uint32_t VK_RBUTTON = 0x02;
constexpr std::uint32_t VK_MBUTTON = 0x04;
constexpr std::uint32_t VK_PAUSE = 0x13;
constexpr std::uint32_t VK_CAPITAL = 0x14;
constexpr std::uint32_t VK_PRIOR = 0x21; // Page Up
constexpr std::uint32_t VK_NEXT = 0x22;  // Page Down
constexpr std::uint32_t VK_END = 0x23;
constexpr std::uint32_t VK_HOME = 0x24;
constexpr std::uint32_t VK_LEFT = 0x25;
constexpr std::uint32_t VK_UP = 0x26;
constexpr std::uint32_t VK_RIGHT = 0x27;
constexpr std::uint32_t VK_DOWN = 0x28;
constexpr std::uint32_t VK_SNAPSHOT = 0x2C;
constexpr std::uint32_t VK_INSERT = 0x2D;
constexpr std::uint32_t VK_DELETE = 0x2E;
constexpr std::uint32_t VK_LWIN = 0x5B;
constexpr std::uint32_t VK_RWIN = 0x5C;
constexpr std::uint32_t VK_APPS = 0x5D;
constexpr std::uint32_t VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
constexpr std::uint32_t VK_MULTIPLY = 0x6A;
constexpr std::uint32_t VK_ADD = 0x6B;
constexpr std::uint32_t VK_SUBTRACT = 0x6D;
constexpr std::uint32_t VK_DECIMAL = 0x6E;
constexpr std::uint32_t VK_DIVIDE = 0x6F;
constexpr std::uint32_t VK_F1 = 0x70; // to VK_F24 = 0x87
constexpr std::uint32_t VK_NUMLOCK = 0x90;
constexpr std::uint32_t VK_SCROLL = 0x91;
// The sides of Shift, Control and Alt: the keyboard messages name only the key (VK_SHIFT, ...), the key state asks
// for each side.
constexpr std::uint32_t VK_LSHIFT = 0xA0;
constexpr std::uint32_t VK_RSHIFT = 0xA1;
constexpr std::uint32_t VK_LCONTROL = 0xA2;
constexpr std::uint32_t VK_RCONTROL = 0xA3;
constexpr std::uint32_t VK_LMENU = 0xA4;
constexpr std::uint32_t VK_RMENU = 0xA5;
constexpr std::uint32_t VK_OEM_1 = 0xBA; // ;
constexpr std::uint32_t VK_OEM_PLUS = 0xBB;
constexpr std::uint32_t VK_OEM_COMMA = 0xBC;
constexpr std::uint32_t VK_OEM_MINUS = 0xBD;
constexpr std::uint32_t VK_OEM_PERIOD = 0xBE;
constexpr std::uint32_t VK_OEM_2 = 0xBF; // /
constexpr std::uint32_t VK_OEM_3 = 0xC0; // `
constexpr std::uint32_t VK_OEM_4 = 0xDB; // [
constexpr std::uint32_t VK_OEM_5 = 0xDC; // backslash
constexpr std::uint32_t VK_OEM_6 = 0xDD; // ]
constexpr std::uint32_t VK_OEM_7 = 0xDE; // '

// A system key as the keyboard messages name it.
struct PlatformKey
{
    std::uint32_t virtualKey = 0; // 0: a key the messages do not carry
    std::uint32_t scanCode = 0;
    bool extended = false;
};

// The key behind a system key event (its SDL scan code and key code).
PlatformKey TranslateSystemKey(int scancode, int keycode);
