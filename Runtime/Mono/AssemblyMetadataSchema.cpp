/*
 * Describes the rows of the metadata tables as constant data: which columns each table has, in
 * order, and what kind of value each column holds. Small constexpr builders make the column
 * descriptions, so the big table reads as one line per metadata table. A second array gives, for
 * each kind of coded index, its tag width and the table behind each tag. Both arrays are indexed
 * directly by enum value, so their order is part of the contract. Widths are not stored for heap
 * and table indices, because they depend on the image; MetadataColumnSize works them out from the
 * sizes passed to it.
 */
#include "Runtime/Mono/AssemblyMetadataSchema.h"

namespace
{
// The second member holds the byte width here, while for table, list and coded columns it holds a
// table number or a coded index kind. Read it only after looking at the column's kind.
constexpr MetadataColumn Fixed(std::uint8_t bytes)
{
    return {ColumnKind::kFixed, bytes, false};
}
constexpr MetadataColumn String()
{
    return {ColumnKind::kString, 0, false};
}
// Of the three Guid columns in the Module row only the first is marked required; the other two may
// be null.
constexpr MetadataColumn Guid(bool required = false)
{
    return {ColumnKind::kGuid, 0, required};
}
constexpr MetadataColumn Blob()
{
    return {ColumnKind::kBlob, 0, false};
}
// A single row is always one that exists: no table column may be null.
constexpr MetadataColumn Row(AssemblyTable table)
{
    return {ColumnKind::kTable, table, true};
}
// Has the same target and width as a single row index, but a kind of its own, so that a reader can
// tell the start of a run of rows from a reference to one row.
constexpr MetadataColumn List(AssemblyTable table)
{
    return {ColumnKind::kList, table, true};
}
// Leaves the required flag off for columns where null has a meaning, such as the base type of a
// TypeDef that has none.
constexpr MetadataColumn Coded(CodedIndex kind)
{
    return {ColumnKind::kCoded, kind, false};
}
constexpr MetadataColumn RequiredCoded(CodedIndex kind)
{
    return {ColumnKind::kCoded, kind, true};
}

// In table-number order.
const MetadataTableSchema kTables[kAssemblyTableCount] = {
    {"Module", 5, {Fixed(2), String(), Guid(true), Guid(), Guid()}},
    {"TypeRef", 3, {Coded(kResolutionScope), String(), String()}},
    {"TypeDef", 6, {Fixed(4), String(), String(), Coded(kTypeDefOrRef), List(kTableField), List(kTableMethodDef)}},
    {"FieldPtr", 1, {Row(kTableField)}},
    {"Field", 3, {Fixed(2), String(), Blob()}},
    {"MethodPtr", 1, {Row(kTableMethodDef)}},
    {"MethodDef", 6, {Fixed(4), Fixed(2), Fixed(2), String(), Blob(), List(kTableParam)}},
    {"ParamPtr", 1, {Row(kTableParam)}},
    {"Param", 3, {Fixed(2), Fixed(2), String()}},
    {"InterfaceImpl", 2, {Row(kTableTypeDef), RequiredCoded(kTypeDefOrRef)}},
    {"MemberRef", 3, {RequiredCoded(kMemberRefParent), String(), Blob()}},
    // The type byte and its padding byte read as one.
    {"Constant", 3, {Fixed(2), RequiredCoded(kHasConstant), Blob()}},
    {"CustomAttribute", 3, {RequiredCoded(kHasCustomAttribute), RequiredCoded(kCustomAttributeType), Blob()}},
    {"FieldMarshal", 2, {RequiredCoded(kHasFieldMarshal), Blob()}},
    {"DeclSecurity", 3, {Fixed(2), RequiredCoded(kHasDeclSecurity), Blob()}},
    {"ClassLayout", 3, {Fixed(2), Fixed(4), Row(kTableTypeDef)}},
    {"FieldLayout", 2, {Fixed(4), Row(kTableField)}},
    {"StandAloneSig", 1, {Blob()}},
    {"EventMap", 2, {Row(kTableTypeDef), List(kTableEvent)}},
    {"EventPtr", 1, {Row(kTableEvent)}},
    {"Event", 3, {Fixed(2), String(), Coded(kTypeDefOrRef)}},
    {"PropertyMap", 2, {Row(kTableTypeDef), List(kTableProperty)}},
    {"PropertyPtr", 1, {Row(kTableProperty)}},
    {"Property", 3, {Fixed(2), String(), Blob()}},
    {"MethodSemantics", 3, {Fixed(2), Row(kTableMethodDef), RequiredCoded(kHasSemantics)}},
    {"MethodImpl", 3, {Row(kTableTypeDef), RequiredCoded(kMethodDefOrRef), RequiredCoded(kMethodDefOrRef)}},
    {"ModuleRef", 1, {String()}},
    {"TypeSpec", 1, {Blob()}},
    {"ImplMap", 4, {Fixed(2), RequiredCoded(kMemberForwarded), String(), Row(kTableModuleRef)}},
    {"FieldRVA", 2, {Fixed(4), Row(kTableField)}},
    {"EncLog", 2, {Fixed(4), Fixed(4)}},
    {"EncMap", 1, {Fixed(4)}},
    {"Assembly", 9, {Fixed(4), Fixed(2), Fixed(2), Fixed(2), Fixed(2), Fixed(4), Blob(), String(), String()}},
    {"AssemblyProcessor", 1, {Fixed(4)}},
    {"AssemblyOS", 3, {Fixed(4), Fixed(4), Fixed(4)}},
    {"AssemblyRef", 9, {Fixed(2), Fixed(2), Fixed(2), Fixed(2), Fixed(4), Blob(), String(), String(), Blob()}},
    {"AssemblyRefProcessor", 2, {Fixed(4), Row(kTableAssemblyRef)}},
    {"AssemblyRefOS", 4, {Fixed(4), Fixed(4), Fixed(4), Row(kTableAssemblyRef)}},
    {"File", 3, {Fixed(4), String(), Blob()}},
    {"ExportedType", 5, {Fixed(4), Fixed(4), String(), String(), RequiredCoded(kImplementation)}},
    {"ManifestResource", 4, {Fixed(4), Fixed(4), String(), Coded(kImplementation)}},
    {"NestedClass", 2, {Row(kTableTypeDef), Row(kTableTypeDef)}},
    {"GenericParam", 4, {Fixed(2), Fixed(2), RequiredCoded(kTypeOrMethodDef), String()}},
    {"MethodSpec", 2, {RequiredCoded(kMethodDefOrRef), Blob()}},
    {"GenericParamConstraint", 2, {Row(kTableGenericParam), RequiredCoded(kTypeDefOrRef)}},
};

// Short alias that keeps the reserved tags below readable.
constexpr std::uint8_t N = kNoTable;
// Entries follow the order of CodedIndex, and a table's position in its list is its tag, so
// reserved tags need a placeholder to keep later ones in place. With the first entry (2 tag bits),
// the value 13 splits into tag 1 and row 3: TypeRef row 3. The tag count can be below what the
// bits can express: 22 of 32 in the third entry.
const CodedIndexSchema kCodedIndices[kCodedIndexCount] = {
    {2, 3, {kTableTypeDef, kTableTypeRef, kTableTypeSpec}},
    {2, 3, {kTableField, kTableParam, kTableProperty}},
    {5, 22, {kTableMethodDef,        kTableField,        kTableTypeRef,
             kTableTypeDef,          kTableParam,        kTableInterfaceImpl,
             kTableMemberRef,        kTableModule,       kTableDeclSecurity,
             kTableProperty,         kTableEvent,        kTableStandAloneSig,
             kTableModuleRef,        kTableTypeSpec,     kTableAssembly,
             kTableAssemblyRef,      kTableFile,         kTableExportedType,
             kTableManifestResource, kTableGenericParam, kTableGenericParamConstraint,
             kTableMethodSpec}},
    {1, 2, {kTableField, kTableParam}},
    {2, 3, {kTableTypeDef, kTableMethodDef, kTableAssembly}},
    {3, 5, {kTableTypeDef, kTableTypeRef, kTableModuleRef, kTableMethodDef, kTableTypeSpec}},
    {1, 2, {kTableEvent, kTableProperty}},
    {1, 2, {kTableMethodDef, kTableMemberRef}},
    {1, 2, {kTableField, kTableMethodDef}},
    {2, 3, {kTableFile, kTableAssemblyRef, kTableExportedType}},
    // Tags 0, 1 and 4 are reserved.
    {3, 5, {N, N, kTableMethodDef, kTableMemberRef, N}},
    {2, 4, {kTableModule, kTableModuleRef, kTableAssemblyRef, kTableTypeRef}},
    {1, 2, {kTableTypeDef, kTableMethodDef}},
};
} // namespace

// The number is not range-checked: it must be below kAssemblyTableCount. The reference is to
// constant static data and stays valid.
const MetadataTableSchema& GetMetadataTableSchema(std::uint8_t table)
{
    return kTables[table];
}

const CodedIndexSchema& GetCodedIndexSchema(CodedIndex kind)
{
    return kCodedIndices[kind];
}

// The result depends on the heap index widths and row counts in sizes, so those must be filled in
// for all tables first, including tables that come later in the file.
std::uint32_t MetadataColumnSize(const MetadataColumn& column, const MetadataIndexSizes& sizes)
{
    switch (column.kind)
    {
    case ColumnKind::kFixed:
        return column.target;
    case ColumnKind::kString:
        return sizes.string;
    case ColumnKind::kGuid:
        return sizes.guid;
    case ColumnKind::kBlob:
        return sizes.blob;
    case ColumnKind::kTable:
    case ColumnKind::kList:
        // Rows count from 1, so 65535 rows still fit two bytes and 65536 need four.
        return sizes.rowCounts[column.target] < (1u << 16) ? 2 : 4;
    case ColumnKind::kCoded:
    {
        // Two bytes while every table it can name fits the bits the tag leaves.
        const CodedIndexSchema& coded = kCodedIndices[column.target];
        // One large table widens the index for every row, even rows that name a small table.
        for (int tag = 0; tag < coded.tagCount; ++tag)
        {
            // With 2 tag bits the limit is 1 << 14: row 16383 with tag 3 encodes as 65535, the
            // last two-byte value, so 16384 rows need four bytes. With 5 tag bits the limit drops
            // to 2048 rows. Reserved tags are tested first because kNoTable is no valid index into
            // rowCounts.
            if (coded.tables[tag] != kNoTable && sizes.rowCounts[coded.tables[tag]] >= (1u << (16 - coded.tagBits)))
                return 4;
        }
        return 2;
    }
    }
    // Reached only for a kind that no case handles.
    return 0;
}
