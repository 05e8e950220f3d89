#pragma once
// Window messages: the kinds, their word values and the message record that the player shell's window procedures
// handle. The values are those the shell's message tables are written in, so a procedure reads the same here as on
// the system it was designed for; the keyboard and mouse messages carry the word layouts listed beside them.
// The queue that carries them is PlatformMessageQueue.h.

#include <cstdint>

struct PlatformWindow;

using PlatformWParam = std::uintptr_t;
using PlatformLParam = std::intptr_t;
using PlatformResult = std::intptr_t;

// One message as a queue hands it out. A thread message (posted without a window) has a null window.
struct PlatformMessage
{
    PlatformWindow* window = nullptr;
    std::uint32_t message = 0;
    PlatformWParam wParam = 0;
    PlatformLParam lParam = 0;
    // Milliseconds of the platform clock when the message was posted.
    std::uint32_t time = 0;
};

// Message kinds.
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;    // lParam: PlatformCreateStruct*; answer -1 refuses the window
constexpr std::uint32_t WM_DESTROY = 0x0002;   // sent while the window still exists
constexpr std::uint32_t WM_SIZE = 0x0005;      // lParam: width | height << 16 of the client area
constexpr std::uint32_t WM_ACTIVATE = 0x0006;  // wParam low word: WA_ACTIVE or WA_INACTIVE
constexpr std::uint32_t WM_SETFOCUS = 0x0007;  // wParam: the window that lost the focus
constexpr std::uint32_t WM_KILLFOCUS = 0x0008; // wParam: the window that gets the focus
constexpr std::uint32_t WM_PAINT = 0x000F;     // made when the queue is empty and a window needs painting
constexpr std::uint32_t WM_CLOSE = 0x0010;     // the default procedure destroys the window
constexpr std::uint32_t WM_QUIT = 0x0012;      // wParam: the exit code given to PlatformPostQuitMessage
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
// Raw device input: wParam low word the device kind (RIM_TYPEMOUSE), high word the wheel's signed delta (120 a
// notch); lParam the relative motion dx | dy << 16 (signed), unscaled and unclipped by the cursor.
constexpr std::uint32_t WM_INPUT = 0x00FF;
constexpr std::uint32_t WM_KEYDOWN = 0x0100; // wParam: virtual key; lParam: the key word layout below
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;       // wParam: one UTF-16 code unit of typed text
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104; // a key pressed while Alt is held, or F10
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_SYSCHAR = 0x0106;
constexpr std::uint32_t WM_DEADCHAR = 0x0103;
// The input method's composition: start and end enclose any number of WM_IME_COMPOSITION messages, whose lParam
// says which strings changed (GCS_ flags); the strings themselves are read from the window (PlatformInput.h).
constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr std::uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr std::uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112; // wParam & 0xFFF0: an SC_ code
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;  // wParam: MK_ flags; lParam: x | y << 16 in client pixels (signed)
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203; // only for classes with CS_DBLCLKS
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;  // wParam: MK_ flags | delta << 16 (120 a notch, signed)
constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B; // wParam high word: XBUTTON1 or XBUTTON2
constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
constexpr std::uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
// Sent to the window losing the mouse capture; lParam: the window gaining it, or 0.
constexpr std::uint32_t WM_CAPTURECHANGED = 0x0215;
// The input method's notifications (wParam: an IMN_ code) and requests (wParam: an IMR_ code, lParam: its record).
constexpr std::uint32_t WM_IME_NOTIFY = 0x0282;
constexpr std::uint32_t WM_IME_REQUEST = 0x0288;
// The first value free for a program's own messages.
constexpr std::uint32_t WM_USER = 0x0400;

// WM_INPUT device kinds.
constexpr std::uint32_t RIM_TYPEMOUSE = 0;

// WM_IME_COMPOSITION flags: the composition string, the committed result string.
constexpr std::uint32_t GCS_COMPSTR = 0x0008;
constexpr std::uint32_t GCS_RESULTSTR = 0x0800;
// WM_IME_NOTIFY codes.
constexpr std::uint32_t IMN_CHANGECANDIDATE = 0x0003;
constexpr std::uint32_t IMN_CLOSECANDIDATE = 0x0004;
constexpr std::uint32_t IMN_OPENCANDIDATE = 0x0005;
constexpr std::uint32_t IMN_SETCONVERSIONMODE = 0x0006;
// WM_IME_REQUEST codes; a request for the character position carries a PlatformImeCharPosition.
constexpr std::uint32_t IMR_QUERYCHARPOSITION = 0x0006;
// The conversion status bit of an input method that composes native text.
constexpr std::uint32_t IME_CMODE_NATIVE = 0x0001;

// Where the input method places its candidate window: the window procedure fills point (screen pixels) and answers 1.
struct PlatformImeCharPosition
{
    std::uint32_t charPos = 0;
    int x = 0, y = 0;
    int lineHeight = 0;
};

// WM_ACTIVATE states (low word of wParam).
constexpr std::uint32_t WA_INACTIVE = 0;
constexpr std::uint32_t WA_ACTIVE = 1;

// WM_SYSCOMMAND codes.
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_KEYMENU = 0xF100;
constexpr std::uint32_t SC_SCREENSAVE = 0xF140;
constexpr std::uint32_t SC_MONITORPOWER = 0xF170;

// Mouse-message key and button flags (wParam).
constexpr std::uint32_t MK_LBUTTON = 0x0001;
constexpr std::uint32_t MK_RBUTTON = 0x0002;
constexpr std::uint32_t MK_SHIFT = 0x0004;
constexpr std::uint32_t MK_CONTROL = 0x0008;
constexpr std::uint32_t MK_MBUTTON = 0x0010;
constexpr std::uint32_t MK_XBUTTON1 = 0x0020;
constexpr std::uint32_t MK_XBUTTON2 = 0x0040;
constexpr std::uint32_t XBUTTON1 = 0x0001;
constexpr std::uint32_t XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;

// Key-message lParam layout: bits 0-15 repeat count (always 1 here), 16-23 the key's scan code, 24 extended key,
// 29 Alt held, 30 the key was already down (a repeat), 31 the key is being released.
constexpr PlatformLParam kKeyExtendedBit = PlatformLParam(1) << 24;
constexpr PlatformLParam kKeyAltDownBit = PlatformLParam(1) << 29;
constexpr PlatformLParam kKeyPreviousStateBit = PlatformLParam(1) << 30;
constexpr PlatformLParam kKeyTransitionBit = PlatformLParam(1) << 31;

// Virtual keys named by the shell; letters and digits are their upper-case ASCII codes. The rest of the table is
// in PlatformMessageKeys.h.
constexpr std::uint32_t VK_BACK = 0x08;
constexpr std::uint32_t VK_TAB = 0x09;
constexpr std::uint32_t VK_RETURN = 0x0D;
constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
constexpr std::uint32_t VK_MENU = 0x12; // Alt
constexpr std::uint32_t VK_ESCAPE = 0x1B;
constexpr std::uint32_t VK_SPACE = 0x20;
constexpr std::uint32_t VK_F4 = 0x73;
constexpr std::uint32_t VK_F10 = 0x79;

// Word helpers.
constexpr std::uint32_t PlatformLowWord(std::uintptr_t value)
{
    return std::uint32_t(value & 0xFFFF);
}
constexpr std::uint32_t PlatformHighWord(std::uintptr_t value)
{
    return std::uint32_t((value >> 16) & 0xFFFF);
}
// Packs two signed 16-bit values as mouse and size messages carry them.
constexpr PlatformLParam PlatformMakeLParam(int low, int high)
{
    return PlatformLParam(std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16));
}
constexpr int PlatformSignedLowWord(PlatformLParam value)
{
    return std::int16_t(value & 0xFFFF);
}
constexpr int PlatformSignedHighWord(PlatformLParam value)
{
    return std::int16_t((value >> 16) & 0xFFFF);
}
