// Loads the built VST3 bundle and VST2 library as a host does and checks the
// identity they present, and the names they export, without JUCE on the host
// side.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

namespace
{
struct Library
{
    // RTLD_NOW resolves every undefined symbol at load, so a missing import fails here and shows
    // in dlerror() rather than at the first call; RTLD_LOCAL keeps the library's symbols from
    // resolving references of objects loaded later.
    explicit Library(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        // A failed dlopen leaves handle null, and then there is nothing to close.
        if (handle != nullptr)
            dlclose(handle);
    }
    // Casts whatever dlsym finds to the caller's function type without checking its signature;
    // null when the name is not exported.
    template <typename Fn>
    Fn symbol(const char* name) const
    {
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
    void* handle;
};

// The Linux x86-64 binary inside the bundle folder whose path the build passes in as
// VELLORAN_VST3_BUNDLE.
std::string vst3Binary()
{
    return std::string(VELLORAN_VST3_BUNDLE) + "/Contents/x86_64-linux/VespWin.so";
}

// Writes the 16 bytes in memory order, high nibble first, so byte 0xAB gives "AB" and the result
// is always 32 uppercase digits, compared byte for byte with the expected identifiers.
std::string hex(const Steinberg::TUID id)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i)
    {
        const auto b = static_cast<unsigned char>(id[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
} // namespace

// Follows a host's order: ModuleEntry before the factory is used, every interface released, then
// ModuleExit last.
TEST(PluginIdentityTest, Vst3FactoryPresentsComponentAndController)
{
    using namespace Steinberg;
    Library lib(vst3Binary());
    ASSERT_NE(lib.handle, nullptr) << dlerror();

    auto moduleEntry = lib.symbol<bool (*)(void*)>("ModuleEntry");
    auto moduleExit = lib.symbol<bool (*)()>("ModuleExit");
    auto getFactory = lib.symbol<IPluginFactory* (*)()>("GetPluginFactory");
    ASSERT_NE(moduleEntry, nullptr);
    ASSERT_NE(moduleExit, nullptr);
    ASSERT_NE(getFactory, nullptr);
    ASSERT_TRUE(moduleEntry(lib.handle));

    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Sarvonic");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);

    IPluginFactory2* factory2 = nullptr;
    // queryInterface hands back its own reference, so factory2 is released separately from
    // factory.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    ASSERT_NE(factory2, nullptr);

    // Exactly two classes are expected, in either order; the two flags record which categories
    // were seen.
    ASSERT_EQ(factory2->countClasses(), 2);
    bool sawComponent = false, sawController = false;
    for (int32 i = 0; i < factory2->countClasses(); ++i)
    {
        PClassInfo2 c;
        ASSERT_EQ(factory2->getClassInfo2(i, &c), kResultOk);
        EXPECT_STREQ(c.name, "Palovine");
        EXPECT_STREQ(c.vendor, "Sarvonic");
        EXPECT_STREQ(c.version, "2.8.4");
        EXPECT_STREQ(c.sdkVersion, "VST 3.7.2");
        EXPECT_STREQ(c.subCategories, "Instrument");
        EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(c.classFlags, 2u);
        if (std::strcmp(c.category, "Audio Module Class") == 0)
        {
            sawComponent = true;
            EXPECT_EQ(hex(c.cid), "ABCDEF019182FAEB4B776F62436E6A39");
        }
        else if (std::strcmp(c.category, "Component Controller Class") == 0)
        {
            sawController = true;
            EXPECT_EQ(hex(c.cid), "ABCDEF011234ABCD4B776F62436E6A39");
        }
    }
    EXPECT_TRUE(sawComponent);
    EXPECT_TRUE(sawController);

    // Both references are dropped before ModuleExit, so the module exits with no interface still
    // held.
    factory2->release();
    factory->release();
    EXPECT_TRUE(moduleExit());
}

namespace
{
// The smallest host callback: it answers audioMasterVersion with 2400 and 0 to every other opcode.
VstIntPtr hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float)
{
    return opcode == 1 /* audioMasterVersion */ ? 2400 : 0;
}
} // namespace

TEST(PluginIdentityTest, Vst2EntryPresentsSynthWithThirtyTwoOutputs)
{
    Library lib(VELLORAN_VST2_LIBRARY);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // decltype(&hostCallback) makes the entry's parameter type match the callback passed at the
    // call.
    auto entry = lib.symbol<AEffect* (*)(decltype(&hostCallback))>("VSTPluginMain");
    ASSERT_NE(entry, nullptr);

    AEffect* effect = entry(&hostCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->uniqueID, 0x436E6A39);
    EXPECT_EQ(effect->version, 0x20804);
    EXPECT_EQ(effect->flags, 0x131);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 32);
    EXPECT_EQ(effect->dispatcher(effect, 35 /* effGetPlugCategory */, 0, 0, nullptr, 0.0f), 2 /* synth */);
    EXPECT_EQ(effect->dispatcher(effect, 58 /* effGetVstVersion */, 0, 0, nullptr, 0.0f), 2400);

    // Zero-filled, so the string is terminated even if the plug-in writes nothing; the check then
    // fails on an empty name.
    char vendor[64] = {};
    effect->dispatcher(effect, 47 /* effGetVendorString */, 0, 0, vendor, 0.0f);
    EXPECT_STREQ(vendor, "Sarvonic");

    // effClose ends the instance; the library itself is closed by Library's destructor at the end
    // of the test.
    effect->dispatcher(effect, 1 /* effClose */, 0, 0, nullptr, 0.0f);
}

namespace
{
// The names a shared object exports: the defined global, weak and unique
// symbols of its dynamic symbol table, read from the file itself (a 64-bit
// little-endian ELF file). Empty, with a reason, when the file cannot be read
// that way.
std::set<std::string> exportedNames(const std::string& path, std::string& problem)
{
    // A file that cannot be opened gives an empty vector, which the header check below turns into
    // "no ELF header".
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares size with the bytes left after offset instead of adding offset and size, which
    // could wrap: with 100 bytes, offset 90 and size 20 gives 20 <= 10, so false.
    const auto fits = [&](uint64_t offset, uint64_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
    std::set<std::string> names;

    Elf64_Ehdr header;
    if (!fits(0, sizeof header))
    {
        problem = "no ELF header";
        return names;
    }
    // Copied out rather than cast in place, since the vector's bytes need not be aligned for
    // Elf64_Ehdr.
    std::memcpy(&header, bytes.data(), sizeof header);
    // Once the whole section header table is known to lie inside the file, section() reads in
    // bounds for any index below e_shnum.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shentsize != sizeof(Elf64_Shdr) || !fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
    {
        problem = "not a 64-bit ELF file with section headers";
        return names;
    }
    const auto section = [&](size_t index) {
        Elf64_Shdr entry;
        std::memcpy(&entry, bytes.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof entry);
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        const Elf64_Shdr symbols = section(i);
        // sh_link names the symbol table's string table; it is checked against e_shnum so
        // section() stays in bounds.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        // break rather than continue: a table or string table outside the file ends the search and
        // reports "no dynamic symbol table".
        if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size))
            break;
        // Steps whole entries only; a trailing partial entry is ignored.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const bool exported = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
            // Undefined symbols are imports rather than exports, and an st_name past the string
            // table would point outside it.
            if (!exported || symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            // strnlen stops at the end of the string table, so a name without its terminator
            // cannot run past it.
            names.insert(std::string(name, strnlen(name, size_t(strings.sh_size - symbol.st_name))));
        }
        // Only the first dynamic symbol table is read.
        return names;
    }
    problem = "no dynamic symbol table";
    return names;
}
} // namespace

// Every name a plug-in file exports is visible to everything else the host
// loads: beyond its format's entry points (and what the linker adds for the C
// run time), nothing of the plug-in's may be among them.
TEST(PluginIdentityTest, EachFileExportsOnlyItsEntryPoints)
{
    // Names the linker adds for the C run time, allowed besides the entry points.
    const std::set<std::string> runtime = { "_init", "_fini", "_edata", "_end", "__bss_start" };
    struct Deliverable
    {
        std::string path;
        std::set<std::string> entryPoints;
    };
    const Deliverable deliverables[] = {
        { vst3Binary(), { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { VELLORAN_VST2_LIBRARY, { "VSTPluginMain", "main" } },
    };
    for (const Deliverable& d : deliverables)
    {
        SCOPED_TRACE(d.path);
        std::string problem;
        std::set<std::string> names = exportedNames(d.path, problem);
        // Stops this test when the file could not be read, since an empty set would otherwise fail
        // every entry point.
        ASSERT_TRUE(problem.empty()) << problem;
        for (const std::string& entry : d.entryPoints)
            EXPECT_EQ(names.erase(entry), 1u) << entry << " is not exported";
        for (const std::string& name : names)
            EXPECT_EQ(runtime.count(name), 1u) << "exports " << name;
    }
}

// The engine's process-wide objects are made once per loaded file and never
// torn down: a file a host has closed stays loaded, and opens again as it was.
TEST(PluginIdentityTest, EachFileStaysLoadedAfterTheHostClosesIt)
{
    for (const std::string& path : { vst3Binary(), std::string(VELLORAN_VST2_LIBRARY) })
    {
        SCOPED_TRACE(path);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        ASSERT_EQ(dlclose(handle), 0);
        // RTLD_NOLOAD returns a handle only when the object is still resident, so a non-null
        // result means the earlier dlclose did not unload it.
        void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        EXPECT_NE(again, nullptr);
        // The RTLD_NOLOAD open added a reference of its own, which is released here.
        if (again != nullptr)
            dlclose(again);
    }
}
