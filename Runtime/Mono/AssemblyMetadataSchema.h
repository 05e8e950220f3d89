#pragma once
// The metadata tables of an assembly as the tables stream lays them out: each table's columns in order, what each
// column holds (a fixed-width value, an index into a heap, into one table or, through a coded index, into one of
// several), and the width a column takes given the heap-size flags and the row counts of the image. The assembly
// image check reads every row through this one description.

#include <cstdint>

// The tables by number. Numbers 0x2D and up belong to no assembly.
enum AssemblyTable : std::uint8_t
{
    kTableModule = 0x00,
    kTableTypeRef = 0x01,
    kTableTypeDef = 0x02,
    kTableFieldPtr = 0x03,
    kTableField = 0x04,
    kTableMethodPtr = 0x05,
    kTableMethodDef = 0x06,
    kTableParamPtr = 0x07,
    kTableParam = 0x08,
    kTableInterfaceImpl = 0x09,
    kTableMemberRef = 0x0A,
    kTableConstant = 0x0B,
    kTableCustomAttribute = 0x0C,
    kTableFieldMarshal = 0x0D,
    kTableDeclSecurity = 0x0E,
    kTableClassLayout = 0x0F,
    kTableFieldLayout = 0x10,
    kTableStandAloneSig = 0x11,
    kTableEventMap = 0x12,
    kTableEventPtr = 0x13,
    kTableEvent = 0x14,
    kTablePropertyMap = 0x15,
    kTablePropertyPtr = 0x16,
    kTableProperty = 0x17,
    kTableMethodSemantics = 0x18,
    kTableMethodImpl = 0x19,
    kTableModuleRef = 0x1A,
    kTableTypeSpec = 0x1B,
    kTableImplMap = 0x1C,
    kTableFieldRVA = 0x1D,
    kTableEncLog = 0x1E,
    kTableEncMap = 0x1F,
    kTableAssembly = 0x20,
    kTableAssemblyProcessor = 0x21,
    kTableAssemblyOS = 0x22,
    kTableAssemblyRef = 0x23,
    kTableAssemblyRefProcessor = 0x24,
    kTableAssemblyRefOS = 0x25,
    kTableFile = 0x26,
    kTableExportedType = 0x27,
    kTableManifestResource = 0x28,
    kTableNestedClass = 0x29,
    kTableGenericParam = 0x2A,
    kTableMethodSpec = 0x2B,
    kTableGenericParamConstraint = 0x2C,
    kAssemblyTableCount = 0x2D,
};

// The columns of the tables that code outside the schema reads, by position in the row.
enum TypeDefColumn
{
    kTypeDefFlags,
    kTypeDefName,
    kTypeDefNamespace,
    kTypeDefExtends,
    kTypeDefFieldList,
    kTypeDefMethodList
};
enum MethodDefColumn
{
    kMethodDefRVA,
    kMethodDefImplFlags,
    kMethodDefFlags,
    kMethodDefName,
    kMethodDefSignature,
    kMethodDefParamList
};
enum ManifestResourceColumn
{
    kManifestResourceOffset,
    kManifestResourceFlags,
    kManifestResourceName,
    kManifestResourceImplementation
};

// The coded indices: a tag in the low bits picks the table, the rest is the row.
enum CodedIndex : std::uint8_t
{
    kTypeDefOrRef,
    kHasConstant,
    kHasCustomAttribute,
    kHasFieldMarshal,
    kHasDeclSecurity,
    kMemberRefParent,
    kHasSemantics,
    kMethodDefOrRef,
    kMemberForwarded,
    kImplementation,
    kCustomAttributeType,
    kResolutionScope,
    kTypeOrMethodDef,
    kCodedIndexCount
};

enum class ColumnKind : std::uint8_t
{
    kFixed,  // a value of `target` bytes
    kString, // an index into #Strings
    kGuid,   // an index into #GUID, counted from 1; 0 is no GUID
    kBlob,   // an index into #Blob
    kTable,  // a row of table `target`, counted from 1
    kList,   // the first row of a run in table `target`; one past its last row for an empty run at the end
    kCoded,  // a coded index of kind `target`; 0 is no row
};

struct MetadataColumn
{
    ColumnKind kind;
    std::uint8_t target;
    // Whether 0 (no row, no GUID) is refused: the runtime reads the row without asking.
    bool required;
};

// Up to this many columns per table.
constexpr int kMaxMetadataColumns = 9;

struct MetadataTableSchema
{
    const char* name;
    std::uint8_t columnCount;
    MetadataColumn columns[kMaxMetadataColumns];
};

// Marks a tag of a coded index that names no table.
constexpr std::uint8_t kNoTable = 0xFF;

struct CodedIndexSchema
{
    std::uint8_t tagBits;
    std::uint8_t tagCount;
    std::uint8_t tables[22];
};

// The schema of a table; the number must be below kAssemblyTableCount.
const MetadataTableSchema& GetMetadataTableSchema(std::uint8_t table);
// The tables a coded index can name, by tag.
const CodedIndexSchema& GetCodedIndexSchema(CodedIndex kind);

// Column widths of one image: heap indices widen with the heap-size flags, table indices with the row counts.
struct MetadataIndexSizes
{
    std::uint8_t string = 2;
    std::uint8_t guid = 2;
    std::uint8_t blob = 2;
    const std::uint32_t* rowCounts = nullptr; // kAssemblyTableCount entries
};
// The width in bytes of a column.
std::uint32_t MetadataColumnSize(const MetadataColumn& column, const MetadataIndexSizes& sizes);
