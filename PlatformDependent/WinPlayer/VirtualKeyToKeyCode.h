#pragma once
// The keyboard messages' virtual keys turned into the engine's key codes (the codes of Runtime/Input/KeyNames.h).
// The table covers the keys a game reads; every other virtual key gives 0, "no key".

#include <cstdint>

// The key code of a virtual key (0-255); 0 for keys without one and for anything outside the range.
int VirtualKeyToKeyCode(std::uint32_t virtualKey);
