#pragma once
// The fixture of the name-matching reader's tests.

#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Testing/Serialize/StoredLayout.h"

namespace serializetest
{
// Tests of this reader start from the built-in renamed types and converters.
class SafeBinaryReadTest : public SerializeObjectTest
{
protected:
    void SetUp() override
    {
        SerializeObjectTest::SetUp();
        SafeBinaryRead::RegisterRenamedTypesAndConverters();
    }
};
} // namespace serializetest
