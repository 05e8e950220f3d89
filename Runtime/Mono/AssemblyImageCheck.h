#pragma once
// AssemblyImageCheck: reads the structure of an assembly file before the managed runtime is given its bytes. The
// runtime trusts that structure and ends the process at the first index it finds out of range, so a damaged engine
// or game assembly must be refused here instead.
//
// One pass checks the PE/COFF headers and section table, the CLI header and the ranges it names, the metadata root
// and its streams (#~, #Strings, #US, #GUID, #Blob), the row counts and row widths of the tables stream, and every
// cell of every row: heap indices inside their heaps (each string terminated, each blob's length inside #Blob),
// table and coded indices inside their tables, member lists in order, and method bodies with their exception
// clauses inside their section. Every count and offset is checked against the bytes that remain, in 64-bit
// arithmetic. Structure only: names, signatures and IL are the runtime's to judge.
//
//     AssemblyImageCheck check(bytes, size);
//     if (!check.IsSound())
//         ConsolePrintf("... %s\n", check.GetProblem());
//
// The bytes are not copied: they must outlive the check and stay unchanged.

#include "Runtime/Mono/AssemblyMetadataSchema.h"
#include "Runtime/Serialize/StoredBytesCursor.h"

#include <cstddef>
#include <cstdint>

// Where the structure of a sound image lies in its file; offsets are from the start of the file.
struct AssemblyImageLayout
{
    struct Stream
    {
        std::uint64_t headerOffset = 0; // the stream header (its offset field)
        std::uint64_t offset = 0;       // the stream's bytes
        std::uint64_t size = 0;
    };

    std::uint64_t peSignatureOffset = 0;
    std::uint64_t cliHeaderOffset = 0;
    std::uint64_t metadataOffset = 0;
    std::uint64_t metadataSize = 0;
    Stream tables, strings, userStrings, guids, blobs;
    std::uint32_t rowCounts[kAssemblyTableCount] = {};
    std::uint64_t rowsOffset[kAssemblyTableCount] = {}; // first row of each table
    std::uint32_t rowSizes[kAssemblyTableCount] = {};
    MetadataIndexSizes indexSizes;
};

class AssemblyImageCheck
{
public:
    // Checks the bytes at once.
    AssemblyImageCheck(const void* bytes, std::size_t size);
    AssemblyImageCheck(const AssemblyImageCheck&) = delete;
    AssemblyImageCheck& operator=(const AssemblyImageCheck&) = delete;

    // Whether the runtime may be given the bytes.
    bool IsSound() const { return m_Problem[0] == '\0'; }
    // The first fault found, one line naming the structure and the value; empty for a sound image.
    const char* GetProblem() const { return m_Problem; }

    // Whether a TypeDef row has exactly this namespace and name; false for an image that is not sound.
    bool DefinesType(const char* nameSpace, const char* name) const;

    // The layout of a sound image (partly filled for one that is not).
    const AssemblyImageLayout& GetLayout() const { return m_Layout; }
    // The file offset and width of a cell of a sound image; rows count from 1.
    std::uint64_t CellOffset(AssemblyTable table, std::uint32_t row, int column) const;
    std::uint32_t CellSize(AssemblyTable table, int column) const;

private:
    bool ReadPEHeaders();
    bool ReadCLIHeader();
    bool ReadMetadataRoot();
    bool ReadTablesHeader();
    bool CheckRows();
    bool CheckCell(std::uint8_t table, std::uint32_t row, int column, std::uint32_t value);
    bool CheckMethodBody(std::uint32_t row, std::uint32_t rva);
    bool CheckExceptionClauses(std::uint32_t row, std::uint64_t offset, std::uint64_t end, std::uint32_t codeSize);
    bool CheckResource(std::uint32_t row, std::uint32_t offset);
    bool CheckEntryPoint();
    // Whether the token names an existing row of one of the tables (kNoTable entries are skipped).
    bool TokenNamesRow(std::uint32_t token, std::uint8_t table, std::uint8_t otherTable = kNoTable,
                       std::uint8_t thirdTable = kNoTable) const;

    // The file range of `size` bytes at the RVA, within the first section whose raw data holds the RVA (the
    // runtime maps RVAs the same way); false when there is none or the range leaves it. `end` gets the end of that
    // section's raw data.
    bool MapRva(std::uint32_t rva, std::uint64_t size, std::uint64_t& offset, std::uint64_t* end = nullptr) const;
    // Whether `size` bytes at `offset` lie inside the file.
    bool Holds(std::uint64_t offset, std::uint64_t size) const { return m_Image.Holds(offset, size); }
    // Little-endian numbers at file offsets; 0 past the end (callers check the range first).
    std::uint32_t Read16(std::uint64_t offset) const;
    std::uint32_t Read32(std::uint64_t offset) const;
    std::uint32_t ReadIndex(std::uint64_t offset, std::uint32_t width) const;
    const char* StringAt(std::uint32_t index) const;
    // Records the first fault; always false, so a failed check reads `return Fail(...)`.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::uint8_t* m_Bytes;
    StoredBytesCursor m_Image; // the whole file
    std::uint64_t m_SectionTableOffset = 0;
    std::uint32_t m_SectionCount = 0;
    // Offset of each column within its table's rows.
    std::uint32_t m_ColumnOffsets[kAssemblyTableCount][kMaxMetadataColumns] = {};
    std::uint64_t m_ResourcesOffset = 0;
    std::uint64_t m_ResourcesSize = 0;
    bool m_HasResources = false;
    std::uint32_t m_EntryPoint = 0; // a token, unless the CLI header flags a native entry point
    bool m_NativeEntryPoint = false;
    AssemblyImageLayout m_Layout;
    char m_Problem[256] = {};
};
