/*
 * Checks that a managed assembly image holds together: its headers, streams, table rows, method
 * bodies, resources and entry point have to lie inside the given bytes and refer to things that
 * exist. The constructor runs the steps as one chain; later steps use the offsets, counts and
 * widths that earlier ones stored, so their order matters, and the first failure ends the chain.
 * Fail keeps that problem's text, and an empty text stands for an image that passed. The small
 * reading helpers do no range check of their own, so a range must be tested before it is read.
 * DefinesType is a query for afterwards.
 */
#include "Runtime/Mono/AssemblyImageCheck.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// PE/COFF.
constexpr std::uint64_t kDosHeaderSize = 64;
// Where the DOS header keeps the file offset of the PE signature. The four bytes end at 64, so the
// first size check of ReadPEHeaders covers them.
constexpr std::uint64_t kPEOffsetField = 0x3C;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint32_t kPE32Magic = 0x10B;
constexpr std::uint32_t kPE32PlusMagic = 0x20B;
// The runtime reads the optional header at exactly these sizes and its data directories at fixed places.
constexpr std::uint32_t kPE32OptionalHeaderSize = 224;
constexpr std::uint32_t kPE32PlusOptionalHeaderSize = 240;
// The directories fill the rest of the optional header: 96 + 16 x 8 = 224 for PE32 and 112 + 16 x
// 8 = 240 for PE32+.
constexpr std::uint64_t kPE32DirectoriesOffset = 96;
constexpr std::uint64_t kPE32PlusDirectoriesOffset = 112;
constexpr std::uint64_t kCliHeaderDirectory = 14;
constexpr std::uint64_t kSectionHeaderSize = 40;
// The system's own loader takes no more; it also bounds the section search each RVA costs.
constexpr std::uint32_t kMaxSections = 96;

// CLI header.
constexpr std::uint32_t kCliHeaderSize = 72;
constexpr std::uint32_t kCliFlagNativeEntryPoint = 0x10;
constexpr std::uint32_t kCliEntryPointField = 20;
constexpr std::uint32_t kCliFlagsField = 16;

// Metadata root.
constexpr std::uint32_t kMetadataSignature = 0x424A5342; // "BSJB"
constexpr std::uint32_t kMaxVersionLength = 255;
constexpr std::uint64_t kMaxStreamNameLength = 32; // terminator included
constexpr std::uint64_t kTablesHeaderSize = 24;
constexpr std::uint32_t kMaxRowCount = 0xFFFFFF; // what a token's row field holds
constexpr std::uint64_t kGuidSize = 16;

// Method bodies.
constexpr std::uint8_t kTinyHeader = 0x2;
constexpr std::uint8_t kFatHeader = 0x3;
constexpr std::uint32_t kFatHeaderSize = 12;
constexpr std::uint32_t kFatMoreSections = 0x8;
constexpr std::uint8_t kSectionExceptionTable = 0x01;
constexpr std::uint8_t kSectionFatFormat = 0x40;
constexpr std::uint32_t kClauseCatch = 0, kClauseFilter = 1, kClauseFinally = 2, kClauseFault = 4;

// Adding 3 and clearing the low two bits rounds up: 5 becomes 8, and 8 stays 8.
std::uint64_t AlignTo4(std::uint64_t value)
{
    return (value + 3) & ~std::uint64_t(3);
}
} // namespace

AssemblyImageCheck::AssemblyImageCheck(const void* bytes, std::size_t size)
    : m_Bytes(static_cast<const std::uint8_t*>(bytes)), m_Image(bytes, size, StoredByteOrder::kLittleEndian)
{
    // Must be in place before the chain runs, because ReadTablesHeader hands indexSizes to
    // MetadataColumnSize. The chain's own result is dropped, since the outcome is kept in
    // m_Problem.
    m_Layout.indexSizes.rowCounts = m_Layout.rowCounts;
    (void)(ReadPEHeaders() && ReadCLIHeader() && ReadMetadataRoot() && ReadTablesHeader() && CheckRows() &&
           CheckEntryPoint());
}

// Returns false in every case, so a check can report and leave in one statement. Only the first
// message is kept; vsnprintf cuts a longer one to the buffer and still terminates it.
bool AssemblyImageCheck::Fail(const char* format, ...)
{
    if (m_Problem[0] != '\0')
        return false;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_Problem, sizeof(m_Problem), format, arguments);
    va_end(arguments);
    // An empty problem would read as sound.
    if (m_Problem[0] == '\0')
        std::snprintf(m_Problem, sizeof(m_Problem), "damaged");
    return false;
}

std::uint32_t AssemblyImageCheck::Read16(std::uint64_t offset) const
{
    return m_Image.At(offset).Read<std::uint16_t>();
}

// The caller has to know that the four bytes lie in the image, from Holds, MapRva or the size of a
// stream.
std::uint32_t AssemblyImageCheck::Read32(std::uint64_t offset) const
{
    return m_Image.At(offset).Read<std::uint32_t>();
}

// Any width other than 2 reads four bytes. CheckRows reads fixed columns this way as well, and
// CheckCell ignores their value.
std::uint32_t AssemblyImageCheck::ReadIndex(std::uint64_t offset, std::uint32_t width) const
{
    return width == 2 ? Read16(offset) : Read32(offset);
}

// Needs an index below the heap's size, which CheckCell establishes. The string then ends inside
// the heap, because ReadMetadataRoot requires the heap's last byte to be zero.
const char* AssemblyImageCheck::StringAt(std::uint32_t index) const
{
    return reinterpret_cast<const char*>(m_Bytes + m_Layout.strings.offset + index);
}

// Turns an RVA into a file offset through the first section whose stored bytes contain it. For a
// section at virtual address 0x2000 with 0x400 bytes stored at 0x200, RVA 0x2050 gives offset
// 0x250 and end 0x600. On failure the outputs keep their values. ReadPEHeaders has already checked
// the sections' stored ranges against the file, so a mapped range lies in the file too.
bool AssemblyImageCheck::MapRva(std::uint32_t rva, std::uint64_t size, std::uint64_t& offset, std::uint64_t* end) const
{
    for (std::uint32_t i = 0; i < m_SectionCount; ++i)
    {
        const std::uint64_t header = m_SectionTableOffset + i * kSectionHeaderSize;
        const std::uint32_t virtualAddress = Read32(header + 12);
        const std::uint32_t rawSize = Read32(header + 16);
        const std::uint32_t rawOffset = Read32(header + 20);
        // The first comparison keeps the unsigned subtraction from wrapping. Measuring by the
        // stored size leaves out addresses that exist in memory but have no bytes in the file.
        if (rva < virtualAddress || rva - virtualAddress >= rawSize)
            continue;
        const std::uint32_t within = rva - virtualAddress;
        // The first matching section decides: a range that runs out of it is refused, even if
        // another section follows directly.
        if (size > rawSize - within)
            return false;
        offset = std::uint64_t(rawOffset) + within;
        if (end != nullptr)
            *end = std::uint64_t(rawOffset) + rawSize;
        return true;
    }
    return false;
}

// Walks from the DOS header to the PE signature, the COFF header, the optional header and the
// section table, testing each range before reading it. The section table must be stored and
// checked before the MapRva call at the end, which searches it.
bool AssemblyImageCheck::ReadPEHeaders()
{
    if (!Holds(0, kDosHeaderSize) || m_Bytes[0] != 'M' || m_Bytes[1] != 'Z')
        return Fail("not a PE file: no DOS header");
    const std::uint64_t pe = Read32(kPEOffsetField);
    if (!Holds(pe, 4 + kCoffHeaderSize) || std::memcmp(m_Bytes + pe, "PE\0\0", 4) != 0)
        return Fail("not a PE file: no PE signature at 0x%llx", (unsigned long long)pe);
    m_Layout.peSignatureOffset = pe;
    // Past the 4-byte signature, the COFF header has the section count at 2 and the optional
    // header's size at 16.
    m_SectionCount = Read16(pe + 4 + 2);
    const std::uint32_t optionalSize = Read16(pe + 4 + 16);
    const std::uint64_t optional = pe + 4 + kCoffHeaderSize;
    // Two bytes are the least that holds the magic read next.
    if (!Holds(optional, optionalSize) || optionalSize < 2)
        return Fail("the PE optional header (%u bytes) runs past the end of the file", optionalSize);
    const std::uint32_t magic = Read16(optional);
    std::uint64_t directories = 0;
    // Magic and size must match as a pair, so a PE32 magic with 240 bytes is refused. The exact
    // size also guarantees that the CLI entry can be read: in PE32 it ends at 96 + 14 x 8 + 8 =
    // 216 of 224 bytes.
    if (magic == kPE32Magic && optionalSize == kPE32OptionalHeaderSize)
        directories = optional + kPE32DirectoriesOffset;
    else if (magic == kPE32PlusMagic && optionalSize == kPE32PlusOptionalHeaderSize)
        directories = optional + kPE32PlusDirectoriesOffset;
    else
        return Fail("the PE optional header (magic 0x%x, %u bytes) is neither PE32 nor PE32+", magic, optionalSize);

    m_SectionTableOffset = optional + optionalSize;
    if (m_SectionCount > kMaxSections)
        return Fail("%u sections, more than %u", m_SectionCount, kMaxSections);
    if (!Holds(m_SectionTableOffset, m_SectionCount * kSectionHeaderSize))
        return Fail("the section table (%u sections) runs past the end of the file", m_SectionCount);
    // All sections are checked here, whether or not something points into them, so MapRva need not
    // compare with the file's size again.
    for (std::uint32_t i = 0; i < m_SectionCount; ++i)
    {
        const std::uint64_t header = m_SectionTableOffset + i * kSectionHeaderSize;
        const std::uint32_t rawSize = Read32(header + 16);
        const std::uint32_t rawOffset = Read32(header + 20);
        if (!Holds(rawOffset, rawSize))
            return Fail("section %u (0x%x bytes at 0x%x) runs past the end of the file", i, rawSize, rawOffset);
    }

    // A directory entry is an RVA and a size of four bytes each; an RVA of 0 means that the image
    // has no such part.
    const std::uint32_t cliRva = Read32(directories + kCliHeaderDirectory * 8);
    if (cliRva == 0)
        return Fail("no CLI header: not a managed assembly");
    std::uint64_t cli = 0;
    if (!MapRva(cliRva, kCliHeaderSize, cli))
        return Fail("the CLI header at RVA 0x%x lies outside the sections", cliRva);
    m_Layout.cliHeaderOffset = cli;
    return true;
}

// Reads the CLI header that ReadPEHeaders has located, checks the ranges it names and keeps those
// of the metadata and the resources for later steps.
bool AssemblyImageCheck::ReadCLIHeader()
{
    const std::uint64_t cli = m_Layout.cliHeaderOffset;
    const std::uint32_t headerSize = Read32(cli);
    // A larger claim is accepted. No field beyond the first 72 bytes is read, and MapRva was asked
    // for exactly those.
    if (headerSize < kCliHeaderSize)
        return Fail("the CLI header claims %u bytes, fewer than %u", headerSize, kCliHeaderSize);

    // Every range the CLI header names; only the metadata is required.
    struct Directory
    {
        std::uint32_t field;
        const char* name;
    };
    const Directory directories[] = {{8, "metadata"},
                                     {24, "resources"},
                                     {32, "strong-name signature"},
                                     {40, "code manager table"},
                                     {48, "vtable fixups"},
                                     {56, "export address table jumps"},
                                     {64, "managed native header"}};
    for (const Directory& directory : directories)
    {
        const std::uint32_t rva = Read32(cli + directory.field);
        const std::uint32_t size = Read32(cli + directory.field + 4);
        // An RVA of 0 marks an absent directory and is skipped, except for the metadata at field
        // 8, which goes on to MapRva like any other range.
        if (rva == 0 && directory.field != 8)
            continue;
        std::uint64_t offset = 0;
        if (!MapRva(rva, size, offset))
            return Fail("the %s (0x%x bytes at RVA 0x%x) lie outside the sections", directory.name, size, rva);
        if (directory.field == 8)
        {
            m_Layout.metadataOffset = offset;
            m_Layout.metadataSize = size;
        }
        else if (directory.field == 24)
        {
            m_ResourcesOffset = offset;
            m_ResourcesSize = size;
            m_HasResources = true;
        }
    }
    // With this flag the entry point field holds the address of native code instead of a token, so
    // CheckEntryPoint must not look it up as one.
    m_NativeEntryPoint = (Read32(cli + kCliFlagsField) & kCliFlagNativeEntryPoint) != 0;
    m_EntryPoint = Read32(cli + kCliEntryPointField);
    return true;
}

// Finds the metadata streams by name and stores their places as file offsets. The position at
// counts from the metadata root and never exceeds size when a subtraction uses it.
bool AssemblyImageCheck::ReadMetadataRoot()
{
    const std::uint64_t root = m_Layout.metadataOffset;
    const std::uint64_t size = m_Layout.metadataSize;
    // Sixteen bytes reach through the version length at offset 12, the last field read before the
    // next check.
    if (size < 16 || Read32(root) != kMetadataSignature)
        return Fail("no metadata signature");
    const std::uint32_t versionLength = Read32(root + 12);
    // The extra 4 bytes are the flags and the stream count behind the string. With a version
    // length of 12, the count is read at 16 + 12 + 2 = 30 and the stream headers begin at 32.
    if (versionLength > kMaxVersionLength || versionLength % 4 != 0 || 16 + std::uint64_t(versionLength) + 4 > size)
        return Fail("the metadata version string claims %u bytes", versionLength);
    std::uint64_t at = 16 + std::uint64_t(versionLength);
    const std::uint32_t streamCount = Read16(root + at + 2);
    at += 4;

    struct KnownStream
    {
        const char* name;
        AssemblyImageLayout::Stream* stream;
    };
    const KnownStream known[] = {{"#~", &m_Layout.tables},
                                 {"#Strings", &m_Layout.strings},
                                 {"#US", &m_Layout.userStrings},
                                 {"#GUID", &m_Layout.guids},
                                 {"#Blob", &m_Layout.blobs}};
    // Runs parallel to known, so seen[0] stands for the tables stream in the test after the loop.
    bool seen[sizeof(known) / sizeof(known[0])] = {};
    for (std::uint32_t i = 0; i < streamCount; ++i)
    {
        if (size - at < 8)
            return Fail("stream header %u runs past the metadata", i);
        const std::uint32_t offset = Read32(root + at);
        const std::uint32_t streamSize = Read32(root + at + 4);
        const char* name = reinterpret_cast<const char*>(m_Bytes + root + at + 8);
        // The search for the terminator ends at the metadata's end or after 32 bytes, whichever
        // comes first. Once it is found, the strcmp calls below cannot run past the metadata.
        const std::uint64_t nameRoom = size - at - 8 < kMaxStreamNameLength ? size - at - 8 : kMaxStreamNameLength;
        const void* terminator = std::memchr(name, '\0', nameRoom);
        if (terminator == nullptr)
            return Fail("stream header %u has no name within %llu bytes", i, (unsigned long long)kMaxStreamNameLength);
        // Applies to streams with unknown names too. Testing offset first keeps the subtraction
        // from wrapping.
        if (offset > size || streamSize > size - offset)
        {
            // The name comes from the file: the log gets printable ASCII only.
            char shown[kMaxStreamNameLength] = {};
            // The terminator lies within 32 bytes, so at most 31 characters are copied and shown
            // keeps a zero at its end.
            for (std::size_t c = 0; name[c] != '\0'; ++c)
                shown[c] = name[c] >= 0x20 && name[c] < 0x7F ? name[c] : '?';
            return Fail("stream %s (0x%x bytes at 0x%x) runs past the metadata (0x%llx bytes)", shown, streamSize,
                        offset, (unsigned long long)size);
        }
        // The uncompressed form reaches members through pointer tables, which this check does not follow.
        if (std::strcmp(name, "#-") == 0)
            return Fail("uncompressed metadata tables (#-) are not supported");
        for (std::size_t k = 0; k < sizeof(known) / sizeof(known[0]); ++k)
        {
            if (std::strcmp(name, known[k].name) != 0)
                continue;
            // The runtime would take the last of two; the check must see what it sees, so there may be one.
            if (seen[k])
                return Fail("stream %s appears twice", name);
            seen[k] = true;
            // Stream offsets in the file count from the metadata root; adding root makes them file
            // offsets, as the reading helpers expect.
            known[k].stream->headerOffset = root + at;
            known[k].stream->offset = root + offset;
            known[k].stream->size = streamSize;
        }
        const std::uint64_t nameLength = static_cast<const char*>(terminator) - name;
        // A name is padded to a multiple of four with its terminator: #Strings takes 8 + 1 = 9
        // bytes, rounded up to 12, so its header is 20 bytes long.
        at += 8 + AlignTo4(nameLength + 1);
        if (at > size)
            return Fail("stream header %u runs past the metadata", i);
    }
    if (!seen[0])
        return Fail("no tables stream (#~)");
    const AssemblyImageLayout::Stream& strings = m_Layout.strings;
    // Every string index below the heap's size then reads a terminated string.
    if (strings.size != 0 && m_Bytes[strings.offset + strings.size - 1] != 0)
        return Fail("the #Strings heap does not end with a terminator");
    return true;
}

// Works out where each table's rows lie and how wide they are. Heap index widths come first, then
// all row counts, then the row sizes that depend on both.
bool AssemblyImageCheck::ReadTablesHeader()
{
    const AssemblyImageLayout::Stream& stream = m_Layout.tables;
    if (stream.size < kTablesHeaderSize)
        return Fail("the tables stream (0x%llx bytes) is shorter than its header", (unsigned long long)stream.size);
    const std::uint8_t heapSizes = m_Bytes[stream.offset + 6];
    MetadataIndexSizes& sizes = m_Layout.indexSizes;
    // A set bit means 4-byte indices into that heap. A value of 0x05 gives wide string and blob
    // indices and 2-byte GUID indices.
    sizes.string = (heapSizes & 0x01) != 0 ? 4 : 2;
    sizes.guid = (heapSizes & 0x02) != 0 ? 4 : 2;
    sizes.blob = (heapSizes & 0x04) != 0 ? 4 : 2;
    // One bit for each table, stored low word first; bit n says that table n is present.
    const std::uint64_t valid = std::uint64_t(Read32(stream.offset + 8)) | std::uint64_t(Read32(stream.offset + 12))
                                                                               << 32;
    // A table without a schema has no known row size, so the tables could not be measured past it.
    if ((valid >> kAssemblyTableCount) != 0)
        return Fail("the tables stream lists tables (mask 0x%llx) that no assembly has", (unsigned long long)valid);
    const std::uint64_t tableCount = std::popcount(valid);
    // Room for all the counts is checked once here, so the loop below reads them without further
    // tests.
    if (!StoredBytesCursor::CountFits(SInt64(tableCount), 4, stream.size - kTablesHeaderSize))
        return Fail("the row counts of %llu tables run past the tables stream", (unsigned long long)tableCount);

    std::uint64_t at = stream.offset + kTablesHeaderSize;
    // Counts are stored in table order for present tables only: with mask 0x5, the first count
    // belongs to table 0 and the second to table 2.
    for (std::uint8_t table = 0; table < kAssemblyTableCount; ++table)
    {
        if ((valid & (std::uint64_t(1) << table)) == 0)
            continue;
        const std::uint32_t rows = Read32(at);
        at += 4;
        if (rows > kMaxRowCount)
            return Fail("table %s claims %u rows", GetMetadataTableSchema(table).name, rows);
        m_Layout.rowCounts[table] = rows;
    }
    if (m_Layout.rowCounts[kTableModule] != 1)
        return Fail("the Module table has %u rows instead of one", m_Layout.rowCounts[kTableModule]);

    const std::uint64_t end = stream.offset + stream.size;
    // A second pass is needed because the width of a column that points into another table depends
    // on that table's row count, which may be stored later in the list.
    for (std::uint8_t table = 0; table < kAssemblyTableCount; ++table)
    {
        const MetadataTableSchema& schema = GetMetadataTableSchema(table);
        std::uint32_t rowSize = 0;
        for (int column = 0; column < schema.columnCount; ++column)
        {
            // The offset is the sum of the widths before it: columns of 2, 4 and 2 bytes start at
            // 0, 2 and 6, and the row takes 8.
            m_ColumnOffsets[table][column] = rowSize;
            rowSize += MetadataColumnSize(schema.columns[column], sizes);
        }
        m_Layout.rowSizes[table] = rowSize;
        m_Layout.rowsOffset[table] = at;
        // Each table is checked before at moves over it, so at stays within the stream and end -
        // at cannot wrap.
        if (!StoredBytesCursor::CountFits(m_Layout.rowCounts[table], rowSize, end - at))
            return Fail("table %s (%u rows of %u bytes) runs past the tables stream", schema.name,
                        m_Layout.rowCounts[table], rowSize);
        at += std::uint64_t(m_Layout.rowCounts[table]) * rowSize;
    }
    return true;
}

// Rows count from 1, so row 0 must not be passed. With 8-byte rows, row 3 and a column offset of 2
// give 2 x 8 + 2 = 18 bytes past the table's start.
std::uint64_t AssemblyImageCheck::CellOffset(AssemblyTable table, std::uint32_t row, int column) const
{
    return m_Layout.rowsOffset[table] + std::uint64_t(row - 1) * m_Layout.rowSizes[table] +
           m_ColumnOffsets[table][column];
}

std::uint32_t AssemblyImageCheck::CellSize(AssemblyTable table, int column) const
{
    return MetadataColumnSize(GetMetadataTableSchema(table).columns[column], m_Layout.indexSizes);
}

// Checks every cell of every row, and for methods and embedded resources also the data outside the
// tables that the row points to. References to later tables can be judged at once, since the row
// counts are all known by now.
bool AssemblyImageCheck::CheckRows()
{
    for (std::uint8_t table = 0; table < kAssemblyTableCount; ++table)
    {
        const MetadataTableSchema& schema = GetMetadataTableSchema(table);
        // The runtime takes a member run's end from the next row's start, so the starts may not go back.
        std::uint32_t previousListStart[kMaxMetadataColumns] = {};
        for (std::uint32_t row = 1; row <= m_Layout.rowCounts[table]; ++row)
        {
            for (int column = 0; column < schema.columnCount; ++column)
            {
                const MetadataColumn& kind = schema.columns[column];
                const std::uint32_t value = ReadIndex(CellOffset(AssemblyTable(table), row, column),
                                                      MetadataColumnSize(kind, m_Layout.indexSizes));
                if (!CheckCell(table, row, column, value))
                    return false;
                if (kind.kind != ColumnKind::kList)
                    continue;
                // Equal starts are allowed and mean an empty run: 1, 4, 4 passes, while 1, 4, 3
                // fails. CheckCell has already limited the start to one past the target's last
                // row.
                if (value < previousListStart[column])
                    return Fail("%s row %u: its %s list starts at row %u, before the previous row's (%u)", schema.name,
                                row, GetMetadataTableSchema(kind.target).name, value, previousListStart[column]);
                previousListStart[column] = value;
            }
            if (table == kTableMethodDef)
            {
                const std::uint32_t rva = Read32(CellOffset(kTableMethodDef, row, kMethodDefRVA));
                // An RVA of 0 means a method without a body here, such as an abstract one.
                if (rva != 0 && !CheckMethodBody(row, rva))
                    return false;
            }
            else if (table == kTableManifestResource &&
                     ReadIndex(CellOffset(kTableManifestResource, row, kManifestResourceImplementation),
                               CellSize(kTableManifestResource, kManifestResourceImplementation)) == 0)
            {
                // No implementation: the resource lies in this file's resources.
                if (!CheckResource(row, Read32(CellOffset(kTableManifestResource, row, kManifestResourceOffset))))
                    return false;
            }
        }
    }
    return true;
}

// Judges one cell by its column's kind: a heap index must lie in its heap, and a row number must
// exist in its table. A 0 passes as "none" for GUID and coded columns that are not marked
// required.
bool AssemblyImageCheck::CheckCell(std::uint8_t table, std::uint32_t row, int column, std::uint32_t value)
{
    const MetadataTableSchema& schema = GetMetadataTableSchema(table);
    const MetadataColumn& kind = schema.columns[column];
    switch (kind.kind)
    {
    case ColumnKind::kFixed:
        return true;
    case ColumnKind::kString:
        // With an empty heap even index 0 is refused, so an accepted index has a terminated string
        // behind it.
        if (value >= m_Layout.strings.size)
            return Fail("%s row %u, column %d: string index 0x%x is beyond the #Strings heap (0x%llx bytes)",
                        schema.name, row, column, value, (unsigned long long)m_Layout.strings.size);
        return true;
    case ColumnKind::kGuid:
        // GUID indices count from 1 in 16-byte entries, so index 2 needs a heap of at least 32
        // bytes.
        if (value == 0 ? kind.required : value * kGuidSize > m_Layout.guids.size)
            return Fail("%s row %u, column %d: GUID index %u is not in the #GUID heap (0x%llx bytes)", schema.name, row,
                        column, value, (unsigned long long)m_Layout.guids.size);
        return true;
    case ColumnKind::kBlob:
    {
        const std::uint64_t heapSize = m_Layout.blobs.size;
        // Ensures that at least one byte remains, which the length decoding below reads without a
        // further test.
        if (value >= heapSize)
            return Fail("%s row %u, column %d: blob index 0x%x is beyond the #Blob heap (0x%llx bytes)", schema.name,
                        row, column, value, (unsigned long long)heapSize);
        // The blob's length comes first, in one, two or four bytes.
        const std::uint8_t* blob = m_Bytes + m_Layout.blobs.offset + value;
        const std::uint64_t remaining = heapSize - value;
        std::uint64_t header = 0, length = 0;
        // The top bits of the first byte choose the form: 0x05 is length 5 in one byte, 0x81 0x02
        // is 0x102 = 258 in two, and 0xC0 0x00 0x40 0x00 is 0x4000 = 16384 in four.
        if ((blob[0] & 0x80) == 0)
        {
            header = 1;
            length = blob[0];
        }
        else if ((blob[0] & 0xC0) == 0x80 && remaining >= 2)
        {
            header = 2;
            length = std::uint64_t(blob[0] & 0x3F) << 8 | blob[1];
        }
        else if ((blob[0] & 0xE0) == 0xC0 && remaining >= 4)
        {
            header = 4;
            length = std::uint64_t(blob[0] & 0x1F) << 24 | std::uint64_t(blob[1]) << 16 | std::uint64_t(blob[2]) << 8 |
                     blob[3];
        }
        // header is still 0 when the first byte fits no form or its length bytes are cut off.
        // Otherwise it is no larger than remaining, so the subtraction cannot wrap.
        if (header == 0 || length > remaining - header)
            return Fail("%s row %u, column %d: the blob at 0x%x runs past the #Blob heap", schema.name, row, column,
                        value);
        return true;
    }
    case ColumnKind::kTable:
    case ColumnKind::kList:
    {
        // A list may start one past the last row: an empty run at the end.
        const std::uint64_t last = std::uint64_t(m_Layout.rowCounts[kind.target]) + (kind.kind == ColumnKind::kList);
        // In a table of 5 rows a plain reference may be 1 to 5 and a list start 1 to 6.
        if (value == 0 || value > last)
            return Fail("%s row %u, column %d: row %u of table %s does not exist (%u rows)", schema.name, row, column,
                        value, GetMetadataTableSchema(kind.target).name, m_Layout.rowCounts[kind.target]);
        return true;
    }
    case ColumnKind::kCoded:
    {
        const CodedIndexSchema& coded = GetCodedIndexSchema(CodedIndex(kind.target));
        // The low bits choose the table and the others give the row: with 2 tag bits, 0x0D splits
        // into tag 1 and row 3.
        const std::uint32_t tag = value & ((1u << coded.tagBits) - 1);
        const std::uint32_t index = value >> coded.tagBits;
        // The tag is compared with tagCount first, so it cannot index past the schema's tables.
        // Some tags within the range have no table assigned.
        if (tag >= coded.tagCount || coded.tables[tag] == kNoTable)
            return Fail("%s row %u, column %d: coded index 0x%x names no table", schema.name, row, column, value);
        const std::uint8_t target = coded.tables[tag];
        if (index == 0 ? kind.required : index > m_Layout.rowCounts[target])
            return Fail("%s row %u, column %d: row %u of table %s does not exist (%u rows)", schema.name, row, column,
                        index, GetMetadataTableSchema(target).name, m_Layout.rowCounts[target]);
        return true;
    }
    }
    return true;
}

bool AssemblyImageCheck::TokenNamesRow(std::uint32_t token, std::uint8_t table, std::uint8_t otherTable,
                                       std::uint8_t thirdTable) const
{
    // A token has its table in the top byte and its row in the low three: 0x06000003 is row 3 of
    // table 6. The table number is bounded below before it indexes rowCounts.
    const std::uint32_t tokenTable = token >> 24;
    const std::uint32_t row = token & kMaxRowCount;
    // kNoTable stands for an unused choice, never for a table a token may name.
    if (tokenTable >= kAssemblyTableCount ||
        (tokenTable != table && tokenTable != otherTable && tokenTable != thirdTable))
        return false;
    return row != 0 && row <= m_Layout.rowCounts[tokenTable];
}

// Checks a body's header, code range, locals signature and exception table. The code bytes
// themselves are not examined.
bool AssemblyImageCheck::CheckMethodBody(std::uint32_t row, std::uint32_t rva)
{
    std::uint64_t offset = 0, end = 0;
    // Asks for a single byte because the body's length is not known yet; the section's end then
    // limits everything that follows.
    if (!MapRva(rva, 1, offset, &end))
        return Fail("MethodDef row %u: the method body at RVA 0x%x lies outside the sections", row, rva);
    const std::uint8_t first = m_Bytes[offset];
    if ((first & 0x3) == kTinyHeader)
    {
        // The low two bits are the format and the upper six the code size, so 0x2A is a tiny
        // header with 10 bytes of code.
        const std::uint32_t codeSize = first >> 2;
        if (codeSize > end - offset - 1)
            return Fail("MethodDef row %u: the method body at RVA 0x%x runs past its section", row, rva);
        return true;
    }
    if ((first & 0x3) != kFatHeader || end - offset < kFatHeaderSize)
        return Fail("MethodDef row %u: the method body at RVA 0x%x has no valid header", row, rva);
    const std::uint32_t flags = Read16(offset);
    const std::uint32_t codeSize = Read32(offset + 4);
    const std::uint32_t localsToken = Read32(offset + 8);
    // The top four bits give the header's length in 4-byte words: flags 0x3013 give 3 x 4 = 12,
    // the one length accepted.
    if ((flags >> 12) * 4 != kFatHeaderSize)
        return Fail("MethodDef row %u: the method header at RVA 0x%x claims %u bytes", row, rva, (flags >> 12) * 4);
    if (codeSize > end - offset - kFatHeaderSize)
        return Fail("MethodDef row %u: the method body at RVA 0x%x (0x%x bytes of code) runs past its section", row,
                    rva, codeSize);
    // A locals token of 0 means that the method has no local variables.
    if (localsToken != 0 && !TokenNamesRow(localsToken, kTableStandAloneSig))
        return Fail("MethodDef row %u: the locals token 0x%08x names no signature", row, localsToken);
    if ((flags & kFatMoreSections) == 0)
        return true;
    // The table begins at the next 4-byte boundary after the code: a body at 0x250 with 0x15 bytes
    // of code ends at 0x271, so the table is at 0x274. Rounding up can pass the section's end,
    // which the called method tests first.
    return CheckExceptionClauses(row, AlignTo4(offset + kFatHeaderSize + codeSize), end, codeSize);
}

// Reads the clauses in their small or fat form into the same variables, so that one set of checks
// serves both.
bool AssemblyImageCheck::CheckExceptionClauses(std::uint32_t row, std::uint64_t offset, std::uint64_t end,
                                               std::uint32_t codeSize)
{
    if (offset > end || end - offset < 4)
        return Fail("MethodDef row %u: the exception table runs past its section", row);
    const std::uint8_t kind = m_Bytes[offset];
    // Compilers write one section, the exception table; the runtime reads a chain of sections differently from
    // how it is laid out, so a chain is refused rather than checked one way and read another.
    if ((kind & ~kSectionFatFormat) != kSectionExceptionTable)
        return Fail("MethodDef row %u: extra method section of kind 0x%02x", row, kind);
    const bool fat = (kind & kSectionFatFormat) != 0;
    // The fat form has a 3-byte size, the small form one byte, and both include the 4-byte section
    // header. Bytes 41 1C 00 00 are a fat table of 28 bytes, which holds (28 - 4) / 24 = 1 clause.
    const std::uint32_t dataSize =
        fat ? Read16(offset + 1) | std::uint32_t(m_Bytes[offset + 3]) << 16 : std::uint32_t(m_Bytes[offset + 1]);
    if (dataSize < 4 || dataSize > end - offset)
        return Fail("MethodDef row %u: the exception table (%u bytes) runs past its section", row, dataSize);
    const std::uint32_t clauseSize = fat ? 24 : 12;
    // The division rounds down, so bytes behind the last whole clause are not read.
    const std::uint32_t clauseCount = (dataSize - 4) / clauseSize;
    for (std::uint32_t i = 0; i < clauseCount; ++i)
    {
        const std::uint64_t clause = offset + 4 + std::uint64_t(i) * clauseSize;
        std::uint32_t flags, tryOffset, tryLength, handlerOffset, handlerLength, tokenOrFilter;
        if (fat)
        {
            flags = Read32(clause);
            tryOffset = Read32(clause + 4);
            tryLength = Read32(clause + 8);
            handlerOffset = Read32(clause + 12);
            handlerLength = Read32(clause + 16);
            tokenOrFilter = Read32(clause + 20);
        }
        else
        {
            // The small fields are 2, 1, 2, 1 and 4 bytes wide after the 2-byte flags, 12 in all,
            // so the handler offset sits at the odd position 5.
            flags = Read16(clause);
            tryOffset = Read16(clause + 2);
            tryLength = m_Bytes[clause + 4];
            handlerOffset = Read16(clause + 5);
            handlerLength = m_Bytes[clause + 7];
            tokenOrFilter = Read32(clause + 8);
        }
        // Added in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and seem to
        // fit.
        if (std::uint64_t(tryOffset) + tryLength > codeSize || std::uint64_t(handlerOffset) + handlerLength > codeSize)
            return Fail("MethodDef row %u: exception clause %u covers code beyond the body's 0x%x bytes", row, i,
                        codeSize);
        bool sound = false;
        // The flags are compared as a whole, so a value that is not one of the four kinds leaves
        // sound false and is refused.
        switch (flags)
        {
        case kClauseCatch:
            // The last field depends on the kind: a catch names the caught type there, and a
            // filter gives the code offset where its filter begins. Finally and fault clauses do
            // not use it.
            sound = TokenNamesRow(tokenOrFilter, kTableTypeDef, kTableTypeRef, kTableTypeSpec);
            break;
        case kClauseFilter:
            sound = tokenOrFilter < codeSize;
            break;
        case kClauseFinally:
        case kClauseFault:
            sound = true;
            break;
        }
        if (!sound)
            return Fail("MethodDef row %u: exception clause %u (kind %u, 0x%08x) is not valid", row, i, flags,
                        tokenOrFilter);
    }
    return true;
}

// offset counts from the start of the resources. The tests run in this order so that the length is
// read only when its four bytes are inside: with 100 bytes of resources and offset 60, the length
// may be at most 100 - 60 - 4 = 36.
bool AssemblyImageCheck::CheckResource(std::uint32_t row, std::uint32_t offset)
{
    // Each resource is its length followed by its bytes.
    if (!m_HasResources || offset > m_ResourcesSize || m_ResourcesSize - offset < 4 ||
        Read32(m_ResourcesOffset + offset) > m_ResourcesSize - offset - 4)
        return Fail("ManifestResource row %u: the resource at 0x%x runs past the resources (0x%llx bytes)", row, offset,
                    (unsigned long long)m_ResourcesSize);
    return true;
}

// A token of 0 is accepted, as a library has no entry point. Otherwise it names a method of this
// image or a row of the File table, when the entry point lies in another file of the assembly.
bool AssemblyImageCheck::CheckEntryPoint()
{
    if (m_NativeEntryPoint || m_EntryPoint == 0 || TokenNamesRow(m_EntryPoint, kTableMethodDef, kTableFile))
        return true;
    return Fail("the entry point token 0x%08x names no method", m_EntryPoint);
}

// Searches the TypeDef rows one by one, comparing bytes exactly, upper and lower case included.
// False means either that no row matches or that the image has a problem.
bool AssemblyImageCheck::DefinesType(const char* nameSpace, const char* name) const
{
    // After a failed check the row offsets and string indices may be unset or unchecked, so they
    // must not be followed.
    if (!IsSound())
        return false;
    const std::uint32_t width = m_Layout.indexSizes.string;
    for (std::uint32_t row = 1; row <= m_Layout.rowCounts[kTableTypeDef]; ++row)
    {
        if (std::strcmp(StringAt(ReadIndex(CellOffset(kTableTypeDef, row, kTypeDefName), width)), name) == 0 &&
            std::strcmp(StringAt(ReadIndex(CellOffset(kTableTypeDef, row, kTypeDefNamespace), width)), nameSpace) == 0)
            return true;
    }
    return false;
}
