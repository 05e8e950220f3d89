/*
 * Gives each event record its own heap copy of the command name, so that copies can be changed and
 * destroyed independently; the other fields are copied by value.
 */
#include "Runtime/Input/InputEvent.h"

#include <cstring>

namespace
{
char* DuplicateName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(name);
    // One extra char for the terminator, which the memcpy below carries over too.
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    return copy;
}
} // namespace

Event::Event(const Event& other)
    : type(other.type), mousePosition(other.mousePosition), delta(other.delta), button(other.button),
      modifiers(other.modifiers), pressure(other.pressure), clickCount(other.clickCount), character(other.character),
      keyCode(other.keyCode), commandName(DuplicateName(other.commandName))
{
}

Event& Event::operator=(const Event& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    // The name can't be copied as a pointer like the fields above: both destructors would then
    // delete the same array.
    SetCommandName(other.commandName);
    return *this;
}

Event::~Event()
{
    delete[] commandName;
}

void Event::SetCommandName(const char* name)
{
    // Copied before the old name goes, so a name taken from this very record survives.
    char* copy = DuplicateName(name);
    delete[] commandName;
    commandName = copy;
}
