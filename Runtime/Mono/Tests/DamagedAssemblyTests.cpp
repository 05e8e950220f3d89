// Damaged assemblies never reach the runtime: the structure check accepts every assembly the build compiles and
// the runtime's own core library, refuses a table of typical damage done to the engine assembly and a game
// assembly, and the loader refuses each naming the file while the intact copy loads. The core library is checked
// before the runtime starts.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Mono/AssemblyImageCheck.h"
#include "Runtime/Mono/CoreLibraryCheck.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Reads a whole file of the test data. A missing or empty file records a test failure but still
// returns, so the caller goes on with an empty vector.
Bytes ReadTestFile(const char* relative)
{
    std::ifstream stream(TestDataPath(relative).c_str(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    Bytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << relative;
    return bytes;
}

// Writes the low width bytes of value in little-endian order, as the file format stores them: a
// width of 2 with 0x1234 writes 0x34, then 0x12. The width may be at most 4, the size of value. An
// offset past the end throws from at() and does not write outside the buffer.
void Put(Bytes& bytes, std::uint64_t at, std::uint32_t width, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < width; ++i)
        bytes.at(at + i) = std::uint8_t(value >> (8 * i));
}

// The place and width of the cell come from the check of the undamaged bytes, since index columns
// are 2 or 4 bytes wide depending on the sizes of heaps and tables. Rows count from 1, as in the
// problem texts.
void PutCell(Bytes& bytes, const AssemblyImageCheck& intact, AssemblyTable table, std::uint32_t row, int column,
             std::uint32_t value)
{
    Put(bytes, intact.CellOffset(table, row, column), intact.CellSize(table, column), value);
}

// The reverse of PutCell: collects the cell's bytes from the lowest up. The position again comes
// from the intact layout, so it holds only while the damage has not moved the tables.
std::uint32_t Cell(const Bytes& bytes, const AssemblyImageCheck& intact, AssemblyTable table, std::uint32_t row,
                   int column)
{
    const std::uint64_t at = intact.CellOffset(table, row, column);
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < intact.CellSize(table, column); ++i)
        value |= std::uint32_t(bytes.at(at + i)) << (8 * i);
    return value;
}

// Where the tables stream keeps a table's row count.
std::uint64_t RowCountOffset(const Bytes& bytes, const AssemblyImageLayout& layout, AssemblyTable table)
{
    // The 64-bit mask at byte 8 of the stream has one bit for each table that is present.
    std::uint64_t valid = 0;
    for (int i = 0; i < 8; ++i)
        valid |= std::uint64_t(bytes.at(layout.tables.offset + 8 + i)) << (8 * i);
    // The row counts start at byte 24, four bytes for each present table in the order of the table
    // numbers. A table's count therefore follows those of the present tables with lower numbers,
    // which are the mask bits below its own. TypeDef is table 2: with tables 0 and 1 both present,
    // two bits are set below it and its count lies at 24 + 4 * 2 = 32.
    return layout.tables.offset + 24 + 4 * std::popcount(valid & ((std::uint64_t(1) << table) - 1));
}

// fill_n does not check the range, so at least 32 bytes must follow the offset. This is why the
// damage to the end of #Strings starts 32 bytes before that end.
void Overwrite32Bytes(Bytes& bytes, std::uint64_t at)
{
    std::fill_n(bytes.begin() + std::ptrdiff_t(at), 32, 0xFF);
}

// The PE32 optional header that compilers write: its data directories start 96 bytes in.
std::uint64_t CliDirectoryOffset(const AssemblyImageLayout& layout)
{
    // Skips the 4 bytes of the signature, the 20 of the file header and the 96 before the
    // directories, then 14 directory entries of 8 bytes to reach that of the CLI header: 232 bytes
    // past the signature in total.
    return layout.peSignatureOffset + 4 + 20 + 96 + 14 * 8;
}

// One way to damage an assembly, together with the check that has to notice it. The expected text
// matters as much as the refusal: damage that is refused for another reason fails the test.
struct Damage
{
    const char* name;
    // Edits the copy in place, while intact describes the bytes before the damage and supplies the
    // offsets. It is a plain function pointer, so the lambdas cannot capture anything.
    void (*apply)(Bytes& bytes, const AssemblyImageCheck& intact);
    const char* problem; // part of the expected problem text
};

// Values are chosen to sit just past a limit or to strain the arithmetic. A PE offset of
// 0xFFFFFFF0 would wrap if a size were added in 32 bits. A heap index equal to the heap's size is
// the first invalid one. The coded index (rows + 1) << 2 | 1 carries tag 1, TypeRef, in its low
// two bits and names the row after the last. Setting 0x80 in byte 15 sets bit 63 of the table
// mask. Wide heap indices lengthen the rows until the tables no longer fit their stream.
const Damage kDamages[] = {
    {"truncated inside the DOS header", [](Bytes& b, const AssemblyImageCheck&) { b.resize(40); }, "no DOS header"},
    {"truncated after the headers", [](Bytes& b, const AssemblyImageCheck&) { b.resize(0x200); },
     "runs past the end of the file"},
    {"truncated by one byte", [](Bytes& b, const AssemblyImageCheck&) { b.pop_back(); },
     "runs past the end of the file"},
    {"PE header offset past the end", [](Bytes& b, const AssemblyImageCheck&) { Put(b, 0x3C, 4, 0xFFFFFFF0); },
     "no PE signature"},
    {"optional header magic overwritten",
     [](Bytes& b, const AssemblyImageCheck& c) { Put(b, c.GetLayout().peSignatureOffset + 24, 2, 0x1234); },
     "neither PE32 nor PE32+"},
    {"CLI header directory outside the sections",
     [](Bytes& b, const AssemblyImageCheck& c) { Put(b, CliDirectoryOffset(c.GetLayout()), 4, 0x7FFFFF00); },
     "the CLI header at RVA 0x7fffff00 lies outside the sections"},
    {"metadata size overwritten",
     [](Bytes& b, const AssemblyImageCheck& c) { Put(b, c.GetLayout().cliHeaderOffset + 12, 4, 0x7FFFFFFF); },
     "the metadata (0x7fffffff bytes"},
    {"metadata signature overwritten",
     [](Bytes& b, const AssemblyImageCheck& c) { Put(b, c.GetLayout().metadataOffset, 4, 0); },
     "no metadata signature"},
    {"tables stream offset past the end",
     [](Bytes& b, const AssemblyImageCheck& c)
     { Put(b, c.GetLayout().tables.headerOffset, 4, std::uint32_t(c.GetLayout().metadataSize) + 4); },
     "stream #~"},
    {"stream name unprintable, offset past the end",
     [](Bytes& b, const AssemblyImageCheck& c)
     {
         // A stream header begins with its offset, relative to the metadata root, so the
         // metadata's size plus 4 already points past the end.
         Put(b, c.GetLayout().tables.headerOffset, 4, std::uint32_t(c.GetLayout().metadataSize) + 4);
         // The name follows the 4-byte offset and the 4-byte size. 0x7F01 is stored as the bytes
         // 0x01 and 0x7F, neither of them printable, and the problem text has to show each as a
         // question mark.
         Put(b, c.GetLayout().tables.headerOffset + 8, 2, 0x7F01);
     },
     "stream ?? (0x"},
    {"#Strings stream size past the end",
     [](Bytes& b, const AssemblyImageCheck& c)
     { Put(b, c.GetLayout().strings.headerOffset + 4, 4, std::uint32_t(c.GetLayout().metadataSize)); },
     "stream #Strings"},
    {"TypeDef row count raised",
     [](Bytes& b, const AssemblyImageCheck& c)
     { Put(b, RowCountOffset(b, c.GetLayout(), kTableTypeDef), 4, 0xFFFFFF); },
     "table TypeDef (16777215 rows"},
    {"wide heap indices flagged",
     [](Bytes& b, const AssemblyImageCheck& c) { b.at(c.GetLayout().tables.offset + 6) = 7; },
     "runs past the tables stream"},
    {"a table no assembly has",
     [](Bytes& b, const AssemblyImageCheck& c) { b.at(c.GetLayout().tables.offset + 15) |= 0x80; }, "no assembly has"},
    {"string index out of range",
     [](Bytes& b, const AssemblyImageCheck& c)
     { PutCell(b, c, kTableTypeDef, 2, kTypeDefName, std::uint32_t(c.GetLayout().strings.size)); },
     "TypeDef row 2, column 1: string index"},
    {"blob index out of range",
     [](Bytes& b, const AssemblyImageCheck& c)
     { PutCell(b, c, kTableMethodDef, 1, kMethodDefSignature, std::uint32_t(c.GetLayout().blobs.size)); },
     "MethodDef row 1, column 4: blob index"},
    {"blob length past the heap",
     [](Bytes& b, const AssemblyImageCheck& c)
     { b.at(c.GetLayout().blobs.offset + Cell(b, c, kTableMethodDef, 1, kMethodDefSignature)) = 0xBF; },
     "runs past the #Blob heap"},
    {"coded index out of range",
     [](Bytes& b, const AssemblyImageCheck& c)
     { PutCell(b, c, kTableTypeDef, 2, kTypeDefExtends, (c.GetLayout().rowCounts[kTableTypeRef] + 1) << 2 | 1); },
     "of table TypeRef does not exist"},
    {"coded index of a reserved tag",
     [](Bytes& b, const AssemblyImageCheck& c) { PutCell(b, c, kTableCustomAttribute, 1, 1, 1 << 3); },
     "names no table"},
    {"member list going back",
     [](Bytes& b, const AssemblyImageCheck& c)
     { PutCell(b, c, kTableTypeDef, c.GetLayout().rowCounts[kTableTypeDef], kTypeDefMethodList, 1); },
     "before the previous row's"},
    {"method body outside the sections",
     [](Bytes& b, const AssemblyImageCheck& c) { PutCell(b, c, kTableMethodDef, 1, kMethodDefRVA, 0x7FFFFF00); },
     "the method body at RVA 0x7fffff00 lies outside the sections"},
    {"32 bytes over the PE header",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().peSignatureOffset); },
     "no PE signature"},
    {"32 bytes over the CLI header",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().cliHeaderOffset); },
     "the metadata (0xffffffff bytes"},
    {"32 bytes over the metadata root",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().metadataOffset); },
     "no metadata signature"},
    {"32 bytes over the stream headers",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().tables.headerOffset); },
     "runs past the metadata"},
    {"32 bytes over the row counts",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().tables.offset); },
     "no assembly has"},
    {"32 bytes over the TypeDef rows",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().rowsOffset[kTableTypeDef]); },
     "string index"},
    {"32 bytes over the MethodDef rows",
     [](Bytes& b, const AssemblyImageCheck& c) { Overwrite32Bytes(b, c.GetLayout().rowsOffset[kTableMethodDef]); },
     "MethodDef row 1"},
    {"32 bytes over the end of #Strings",
     [](Bytes& b, const AssemblyImageCheck& c)
     { Overwrite32Bytes(b, c.GetLayout().strings.offset + c.GetLayout().strings.size - 32); },
     "does not end with a terminator"},
};

// The engine assembly and a game assembly.
const char* const kDamagedAssemblies[] = {"TavixEngine.dll", "TestGame.dll"};
} // namespace

TEST(AssemblyImageCheckTest, EveryAssemblyTheBuildCompilesAndTheCoreLibraryAreSound)
{
    struct Case
    {
        const char* path;
        const char* nameSpace;
        const char* definedType;
    };
    const Case cases[] = {
        {"Managed/TavixEngine.dll", "TavixEngine", "MonoBehaviour"},
        {"Managed/TestGame.dll", "Game", "Player"},
        {"Managed/ScriptCalls.dll", "Calls", "Animal"},
        {"Managed/Behaviours.dll", "Behaviours", "Lifecycle"},
        {"Managed/TwinA.dll", "Calls", "Twin"},
        {"Mono/mscorlib.dll", "System", "Object"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path);
        const Bytes bytes = ReadTestFile(test.path);
        AssemblyImageCheck check(bytes.data(), bytes.size());
        EXPECT_TRUE(check.IsSound()) << check.GetProblem();
        // A sound image has an empty problem text, not a null one.
        EXPECT_STREQ(check.GetProblem(), "");
        EXPECT_TRUE(check.DefinesType(test.nameSpace, test.definedType));
        // Namespace and name both count.
        EXPECT_FALSE(check.DefinesType("Elsewhere", test.definedType));
        // Of these files only the core library defines System.Object. The others derive from it by
        // reference, which must not count as a definition.
        EXPECT_EQ(check.DefinesType("System", "Object"), std::string(test.nameSpace) == "System");
    }

    const Bytes notAnAssembly = ReadTestFile("Managed/NotAnAssembly.dll");
    EXPECT_FALSE(AssemblyImageCheck(notAnAssembly.data(), notAnAssembly.size()).IsSound());
    // An empty input has to be refused without touching the null pointer.
    EXPECT_FALSE(AssemblyImageCheck(nullptr, 0).IsSound());
}

TEST(AssemblyImageCheckTest, DamagedAssembliesAreRefusedByTheLoaderNamingTheFileWhileTheIntactOnesLoad)
{
    // The loader needs a running runtime, which the structure check alone does not.
    ASSERT_TRUE(StartTestRuntime());
    TemporaryFolder folder;
    for (const char* name : kDamagedAssemblies)
    {
        SCOPED_TRACE(name);
        const Bytes intact = ReadTestFile((std::string("Managed/") + name).c_str());
        // Kept for all the damages of this assembly, as the source of their offsets. It describes
        // the intact bytes, so each damage is applied to a fresh copy and never to these.
        const AssemblyImageCheck layout(intact.data(), intact.size());
        ASSERT_TRUE(layout.IsSound()) << layout.GetProblem();
        const EngineString path = folder.Path(name);
        for (const Damage& damage : kDamages)
        {
            SCOPED_TRACE(damage.name);
            Bytes damaged = intact;
            damage.apply(damaged, layout);
            AssemblyImageCheck check(damaged.data(), damaged.size());
            EXPECT_FALSE(check.IsSound());
            EXPECT_NE(std::string(check.GetProblem()).find(damage.problem), std::string::npos) << check.GetProblem();

            // Each damaged copy replaces the one before it under the same path, so the loader
            // meets every kind of damage in a file of the same name.
            folder.Write(name, damaged);
            LogCapture log;
            EXPECT_EQ(LoadAssemblyFromFile(path.c_str()), nullptr);
            const std::string text = log.Text();
            // Searched for as one piece: the reason and the loader's own failure line have to
            // follow each other directly, both with the path that was passed in.
            const std::string expected = "The assembly " + std::string(path.c_str()) +
                                         " is damaged: " + check.GetProblem() + "\nFailed loading assembly " +
                                         path.c_str() + "\n";
            EXPECT_NE(text.find(expected), std::string::npos) << text;
            EXPECT_EQ(text.find("Tavix Child Domain"), std::string::npos) << text;
        }
        // Comes last and uses the same path, so the refusals above are shown to depend on the
        // file's content and not on its name or on an earlier failure.
        folder.Write(name, intact);
        EXPECT_NE(LoadAssemblyFromFile(path.c_str()), nullptr);
    }
}

namespace
{
// A MonoManager on the running runtime whose data folder is a temporary one the test fills.
class DamagedAssemblyReloadTest : public ScriptTest
{
protected:
    // A fatal failure inside the helper leaves only the helper, so the macro is needed to end
    // SetUp as well. The base folder is set after the start, and from then on relative paths such
    // as "Managed/TestGame.dll" lead into the temporary folder.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScriptTest({}));
        SetBaseFolder(m_Folder.Path(""));
        std::filesystem::create_directories(m_Folder.Root() / "Managed");
    }
    void TearDown() override { StopScriptTest(); }

    // As a member it outlives TearDown, so the files are still there while the script test stops.
    TemporaryFolder m_Folder;
};
} // namespace

TEST_F(DamagedAssemblyReloadTest, ADamagedEngineOrGameAssemblyFailsItsLoadWithTheReason)
{
    struct Case
    {
        const char* damaged;
        AssemblyLoadResult result;
    };
    const Case cases[] = {{"TavixEngine.dll", kEngineAssemblyFailed}, {"TestGame.dll", kGameAssemblyFailed}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.damaged);
        // Writes both assemblies in every round, since the one damaged in the previous round has
        // to be intact again in this one.
        for (const char* name : kDamagedAssemblies)
        {
            Bytes bytes = ReadTestFile((std::string("Managed/") + name).c_str());
            if (std::string(name) == test.damaged)
            {
                // The check has to run before the edit, because it supplies the cell's place and
                // the heap size. That size, used as a string index, is the first value out of
                // range.
                const AssemblyImageCheck intact(bytes.data(), bytes.size());
                PutCell(bytes, intact, kTableTypeDef, 2, kTypeDefName, std::uint32_t(intact.GetLayout().strings.size));
            }
            m_Folder.Write(std::string("Managed/") + name, bytes);
        }
        MonoManager* manager = static_cast<MonoManager*>(
            Object::CreateObjectOfClass(MonoManager::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
        ASSERT_NE(manager, nullptr);
        // The engine assembly takes slot 0 and the game assembly slot 2; the empty name leaves
        // slot 1 without a file.
        manager->SetAssemblyNames({"TavixEngine.dll", "", "TestGame.dll"});

        LogCapture log;
        EXPECT_EQ(manager->ReloadAssembly(manager->BuildAssemblyMask()), test.result);
        const std::string text = log.Text();
        const std::string path = std::string("Managed/") + test.damaged;
        EXPECT_NE(text.find("The assembly " + path + " is damaged: TypeDef row 2, column 1: string index"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Loading script assembly \"" + path + "\" failed!"), std::string::npos) << text;
        // The engine assembly loads first, so its image in slot 0 is present when only the game
        // assembly is damaged and null when the engine assembly itself is refused.
        EXPECT_EQ(manager->GetAssemblyImages()[0] != nullptr, test.result == kGameAssemblyFailed);
        // Removes this round's manager, so that the next round creates its own and sees no image
        // from this one.
        DestroyAllObjects();
    }
}

TEST(CoreLibraryCheckTest, TheCoreLibraryTheRuntimeWouldLoadIsCheckedBeforeItStarts)
{
    TemporaryFolder folder;
    const Bytes coreLibrary = ReadTestFile("Mono/mscorlib.dll");
    const Bytes engine = ReadTestFile("Managed/TavixEngine.dll");
    const EngineString managed = folder.Path("Managed");
    const EngineString mono = folder.Path("Mono");
    std::filesystem::create_directories(managed.c_str());
    std::filesystem::create_directories(mono.c_str());

    struct Case
    {
        const char* name;
        Bytes managedCoreLibrary; // none when empty
        Bytes monoCoreLibrary;
        const char* problem; // the whole message with "%s" for the path; null when the runtime may start
        // The folder whose copy the message has to name; not used when no problem is expected.
        const char* checkedFolder;
    };
    // Half of the file keeps the headers at its front, so they still describe sections that now
    // run past the end. This is why the expected message goes on with "section".
    Bytes truncated(coreLibrary.begin(), coreLibrary.begin() + std::ptrdiff_t(coreLibrary.size() / 2));
    const Case cases[] = {
        {"the runtime's own", {}, coreLibrary, nullptr, "Mono"},
        {"another assembly in its place",
         {},
         engine,
         "'%s' is not a core library: it does not define System.Object",
         "Mono"},
        {"a damaged one", {}, truncated, "The core library '%s' is damaged: section", "Mono"},
        // The runtime searches the folders in order: a copy in the first folder is the one it loads.
        {"another assembly in an earlier folder", engine, coreLibrary,
         "'%s' is not a core library: it does not define System.Object", "Managed"},
        {"none in any folder", {}, {}, nullptr, "Mono"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Clears what the previous case wrote, or its core library would be found in a case that
        // expects none. Removing a file that does not exist is no error, so the first round passes
        // too.
        std::filesystem::remove(folder.Root() / "Managed" / kCoreLibraryFileName);
        std::filesystem::remove(folder.Root() / "Mono" / kCoreLibraryFileName);
        if (!test.managedCoreLibrary.empty())
            folder.Write(std::string("Managed/") + kCoreLibraryFileName, test.managedCoreLibrary);
        if (!test.monoCoreLibrary.empty())
            folder.Write(std::string("Mono/") + kCoreLibraryFileName, test.monoCoreLibrary);

        EngineString problem;
        // The order of the list is the search order, with Managed before Mono. A folder without a
        // core library is passed over, and finding none at all counts as no problem.
        EXPECT_EQ(CheckCoreLibrary({managed, mono}, problem), test.problem == nullptr);
        if (test.problem == nullptr)
        {
            EXPECT_EQ(problem, "");
            continue;
        }
        const std::string path = std::string(folder.Path(test.checkedFolder).c_str()) + "/" + kCoreLibraryFileName;
        std::string expected = test.problem;
        // Every expected message must contain "%s": without it find returns npos and replace
        // throws.
        expected.replace(expected.find("%s"), 2, path);
        // Compares only as much as the expected text holds, because the message about a damaged
        // library goes on with details after "section".
        EXPECT_EQ(std::string(problem.c_str()).substr(0, expected.size()), expected) << problem.c_str();
    }
}

// The runtime loads its native helper from the core library's folder as it starts, and the system loader faults on
// a damaged one: it is refused first, by name, and an intact one passes.
TEST(CoreLibraryCheckTest, TheNativeHelperBesideTheCoreLibraryIsCheckedBeforeTheRuntimeStarts)
{
    TemporaryFolder folder;
    const EngineString mono = folder.Path("Mono");
    std::filesystem::create_directories(mono.c_str());
    // The core library is intact in both halves of the test, so only the helper beside it can
    // decide the result.
    folder.Write(std::string("Mono/") + kCoreLibraryFileName, ReadTestFile("Mono/mscorlib.dll"));
    const Bytes helper = ReadTestFile((std::string("Mono/") + kCoreLibraryNativeHelperName).c_str());

    EngineString problem;
    folder.Write(std::string("Mono/") + kCoreLibraryNativeHelperName, helper);
    EXPECT_TRUE(CheckCoreLibrary({mono}, problem)) << problem.c_str();

    // Cutting the helper in half leaves its headers readable while they describe segments that the
    // file no longer holds, which is the reason expected in the message.
    folder.Write(std::string("Mono/") + kCoreLibraryNativeHelperName,
                 Bytes(helper.begin(), helper.begin() + std::ptrdiff_t(helper.size() / 2)));
    EXPECT_FALSE(CheckCoreLibrary({mono}, problem));
    EXPECT_EQ(problem, "The runtime's native library '" + JoinPath(mono, kCoreLibraryNativeHelperName) +
                           "' is damaged: a segment lies past the end of the file");
}
