#pragma once
// BinaryReadSwapped: BinaryRead for big-endian data. Every 2-, 4- and 8-byte value (counts included) is reversed
// after reading; bytes and raw blocks are taken as stored.

#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"

class BinaryReadSwapped : public BinaryReader<BinaryReadSwapped, true>
{
public:
    using BinaryReader::BinaryReader;
};
