#pragma once
// The bad-input table every reader's tests hold: named corruptions of an intact stored form, each fed to the reader,
// each expected to be refused with one log entry of the reader's own text and to leave the object loaded empty.
// Crashes and reads outside the bytes are the sanitizers' to catch, so a table of cases costs nothing but its rows.

#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace transfertest
{
// One row: what the case is, how it spoils the intact stored form, and the entry the reader must log for it (empty
// when the reader refuses in silence).
template <class Stored> struct Corruption
{
    const char* what;
    std::function<void(Stored&)> change;
    // The refusal logged once for the case; empty when the case is only fed (no crash, no overflow).
    std::string refusal{};
};

struct CorruptionOptions
{
    // The byte orders each case is fed in; the feed builds the bytes of the order it is given.
    std::vector<bool> bigEndian{false};
    // The source file (without extension) the refusal is logged from; null accepts any.
    const char* source = nullptr;
};

// Entries of the message in the log text logged from a file whose name (without extension) ends with source, so
// that a build naming files from another folder still matches; any file when source is null.
inline std::size_t CountRefusals(const std::string& text, const std::string& message, const char* source)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
    {
        if (source == nullptr)
        {
            ++count;
            continue;
        }
        const std::size_t file = text.find("(Filename: ", at);
        const std::size_t line = text.find(" Line: ", file);
        const std::size_t length = std::char_traits<char>::length(source);
        if (file != std::string::npos && line != std::string::npos && line >= length &&
            text.compare(line - length, length, source) == 0)
            ++count;
    }
    return count;
}

// Feeds every case to feed(bad, bigEndian, log) under a fresh log capture and expects its refusal logged exactly
// once; feed reads the bad form and checks that nothing of it was kept (through log, not a capture of its own).
template <class Stored, class Feed>
void ExpectEachCorruptionRefused(const Stored& intact, const std::vector<Corruption<Stored>>& cases, Feed feed,
                                 const CorruptionOptions& options = {})
{
    for (const Corruption<Stored>& c : cases)
        for (bool bigEndian : options.bigEndian)
        {
            SCOPED_TRACE(std::string(c.what) + (bigEndian ? " (big-endian)" : ""));
            Stored bad = intact;
            c.change(bad);
            LogCapture log;
            feed(static_cast<const Stored&>(bad), bigEndian, log);
            if (!c.refusal.empty())
            {
                EXPECT_EQ(CountRefusals(log.Text(), c.refusal, options.source), 1u) << log.Text();
            }
        }
}
} // namespace transfertest
