// Damaged instrument files: each good file of a small set is cut at every field
// boundary and at a sample of other bytes, has its counts and lengths replaced
// by negative and huge values, and its sample blocks' headers broken. Every
// variant must load or be refused without a crash, a hang or an allocation
// beyond what the file holds, and leave a consistent instrument behind.

#include "EngineFixtures.h"
#include "io/KelEmbeddedSoundFile.h"
#include "model/KelGroup.h"
#include "model/KelInstrument.h"
#include "model/KelZone.h"
#include "ZubFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <filesystem>
#include <functional>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
// CORPUS_TRACKS_ALLOCATIONS is set under either compiler's sign of AddressSanitizer: GCC's
// __SANITIZE_ADDRESS__ or Clang's __has_feature(address_sanitizer). Without it
// installAllocationWatch returns false, and the test skips its allocation limit.
#define CORPUS_TRACKS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORPUS_TRACKS_ALLOCATIONS 1
#endif
#endif

#ifdef CORPUS_TRACKS_ALLOCATIONS
// Declared here by hand so the sanitizer runtime's hook installer can be called. A nonzero return
// means the hooks were installed, and installAllocationWatch tests for exactly that.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace
{
using fixtures::Bytes;
using fixtures::ZubFile;
using fixtures::ZubImage;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Under AddressSanitizer the largest single allocation of a load is watched.
std::atomic<bool> watching { false };
// Reset to 0 before each load and read after it. It is atomic because the malloc hook may run on
// any thread that allocates while a load is watched.
std::atomic<size_t> largestAllocation { 0 };

#ifdef CORPUS_TRACKS_ALLOCATIONS
// Keeps the largest size seen. On failure compare_exchange_weak reloads `seen`, so the loop ends
// once the store succeeds or `size` is no longer larger. For example, with seen 100 and size 300
// it stores 300; if another thread stores 500 first, `seen` becomes 500 and the loop exits.
void onMalloc(const volatile void*, size_t size)
{
    if (!watching.load(std::memory_order_relaxed))
        return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed))
    {
    }
}
// Frees need no record: only the size of each allocation is compared with the limit.
void onFree(const volatile void*) {}

// The function-local static installs the hooks once per process, shared by all three parameter
// runs. Later calls return the first call's result.
bool installAllocationWatch()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#else
bool installAllocationWatch()
{
    return false;
}
#endif

// A load may allocate what the file holds, plus the fixed tables of a group
// (the 128 x 128 zone table) and the small voices and preloads of the light
// settings below; never anything in proportion to a count the file only claims.
constexpr size_t kFixedAllocationAllowance = size_t(1) << 20;

// One variant of a good file. The label goes to SCOPED_TRACE, and `loads` is decided from the
// header alone by headerPasses when the case is added.
struct CorpusCase
{
    std::string label;
    Bytes bytes;
    bool loads; // whether loadInstrument returns true
};

// The good files: a wave-file instrument, a 16-bit streaming embedded one and a
// float embedded one held in memory, each with light sample settings.
struct BaseFile
{
    const char* name;
    // Takes the temporary folder so the wave-file instrument can write its samples beside the
    // .zub. The embedded makers ignore it.
    std::function<ZubFile(const fixtures::TempDir&)> make;
};

// Every base file uses the same fixed small sample settings, so the many loads per run stay cheap.
void lightSettings(ZubFile& file, bool use16Bit, bool streaming)
{
    fixtures::setSampleSettings(file.settings, 64, use16Bit, streaming, 2);
}

// The second group names missing.wav. The test's delegate answers every missing sample empty, so
// that zone is dropped on each load. The stored path sub\b.wav uses a backslash and is resolved
// against the instrument's folder.
ZubFile waveInstrument(const fixtures::TempDir& dir)
{
    std::filesystem::create_directories(dir.file("sub"));
    fixtures::writeWave16(dir, "a.wav", fixtures::rampSamples(100, 1), 1);
    fixtures::writeWave16(dir, "sub/b.wav", fixtures::rampSamples(80, 2), 2);
    ZubFile file;
    lightSettings(file, true, false);
    file.name = "Waves";
    file.extraText = "extra";
    file.image = Bytes(16, 0xAB);
    file.layout = "<Player/>";
    file.strings = { "one", "two" };
    fixtures::ZubGroup& first = file.addGroup("First");
    first.addZone("a.wav", fixtures::zoneRecord(100, 0, 63));
    first.addZone("sub\\b.wav", fixtures::zoneRecord(80, 64, 127));
    fixtures::ZubGroup& second = file.addGroup("Second");
    second.addZone("missing.wav", fixtures::zoneRecord(10));
    second.addZone("a.wav", fixtures::zoneRecord(100));
    return file;
}

// The second "k" zone and the last "k" zone carry no block of their own and share the first "k"
// zone's block. The zone with an empty name has its own stereo block. 16-bit blocks hold a ramp;
// float blocks hold the constant 0.25.
ZubFile embeddedInstrument(bool use16Bit, bool streaming)
{
    ZubFile file;
    lightSettings(file, use16Bit, streaming);
    file.embedded = 1;
    file.name = use16Bit ? "Blocks16" : "BlocksFloat";
    file.image = Bytes(8, 0x11);
    file.layout = "<Player/>";
    file.strings = { "s" };
    auto block = [use16Bit](int32_t frames, int32_t channels) {
        if (use16Bit)
            return fixtures::sampleBlock16(fixtures::rampSamples(frames, channels), channels);
        std::vector<float> samples(size_t(frames * channels), 0.25f);
        return fixtures::sampleBlockFloat(samples, channels);
    };
    fixtures::ZubGroup& first = file.addGroup("First");
    first.addZone("k", fixtures::zoneRecord(12, 0, 40), block(12, 1));
    first.addZone("k", fixtures::zoneRecord(12, 41, 80));
    first.addZone("", fixtures::zoneRecord(9, 81, 127), block(9, 2));
    fixtures::ZubGroup& second = file.addGroup("Second");
    second.addZone("j", fixtures::zoneRecord(20), block(20, 2));
    second.addZone("k", fixtures::zoneRecord(12));
    return file;
}

// The order must match the names in baseFileName, since one parameter index picks both.
const BaseFile kBaseFiles[] = {
    { "wave files", waveInstrument },
    { "embedded 16-bit streaming", [](const fixtures::TempDir&) { return embeddedInstrument(true, true); } },
    { "embedded float in memory", [](const fixtures::TempDir&) { return embeddedInstrument(false, false); } },
};

// Predicts loadInstrument's answer from the header: the four magic bytes, then a version assembled
// little-endian from bytes 4..7. For example, C8 00 00 00 gives 200. Any variant whose header
// passes is expected to load, so every other kind of damage must still let the load return true.
bool headerPasses(const Bytes& bytes)
{
    // "ZUB " and a version of 200 or more, whole.
    if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 4, "ZUB "))
        return false;
    const int32_t version = int32_t(uint32_t(bytes[4]) | (uint32_t(bytes[5]) << 8) | (uint32_t(bytes[6]) << 16)
                                    | (uint32_t(bytes[7]) << 24));
    return version >= 200;
}

// Each good file yields cuts, count and length overwrites, block header damage and settings
// damage. Every variant is labelled so a failure names the exact damage.
std::vector<CorpusCase> buildCorpus(const ZubImage& good)
{
    std::vector<CorpusCase> cases;
    auto add = [&cases](std::string label, Bytes bytes) {
        const bool loads = headerPasses(bytes);
        cases.push_back(CorpusCase { std::move(label), std::move(bytes), loads });
    };

    add("whole file", good.bytes);

    // Cut at every field boundary and a byte either side, then every 11th byte.
    std::vector<uint64_t> cuts;
    // Each boundary contributes itself and the bytes either side; the negative one at offset 0 is
    // skipped. Sorting and unique then drop duplicates, and offsets at or past the size are left
    // out, because cutting there would give the whole file again.
    for (uint64_t boundary : good.boundaries())
        for (int64_t delta : { -1, 0, 1 })
            if (int64_t(boundary) + delta >= 0)
                cuts.push_back(uint64_t(int64_t(boundary) + delta));
    for (uint64_t at = 0; at < good.bytes.size(); at += 11)
        cuts.push_back(at);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (uint64_t at : cuts)
        if (at < good.bytes.size())
            add("cut at " + std::to_string(at), fixtures::truncated(good.bytes, size_t(at)));

    // Every count and length replaced.
    const int32_t fileSize = int32_t(good.bytes.size());
    // Each count field gets -1, the int32 extremes, a large round count, the file size, one past
    // it, and 0.
    const int32_t countValues[] = { -1, kInt32Min, kInt32Max, 0x10000000, fileSize, fileSize + 1, 0 };
    for (const fixtures::ZubField& field : good.fields)
    {
        // A field counts as a count if it is one of the three named fields or any per-group field
        // whose name contains "zoneCount".
        const bool isCount = field.name == "imageLength" || field.name == "stringCount" || field.name == "groupCount"
                             || field.name.find("zoneCount") != std::string::npos;
        if (!isCount)
            continue;
        for (int32_t value : countValues)
        {
            ZubImage damaged = good;
            EXPECT_TRUE(fixtures::overwriteInt32(damaged, field.name, value));
            add(field.name + " = " + std::to_string(value), damaged.bytes);
        }
    }

    // Broken sample block headers, and blocks that run past the end of the file.
    const int64_t pastTheEnd = int64_t(good.bytes.size());
    // Each entry fills some of the block header's four values and gives the rest as {}. The last
    // values include 2^40, the int64 extremes and the file size, so a block claims to reach past
    // the end of the file.
    const fixtures::BlockHeaderDamage blockDamage[] = {
        { 0, {}, {}, {} },
        { 3, {}, {}, {} },
        { -1, {}, {}, {} },
        { {}, 0, {}, {} },
        { {}, -44100, {}, {} },
        { {}, {}, 0, {} },
        { {}, {}, -1, {} },
        { {}, {}, 3, {} },
        { {}, {}, kInt32Max, {} },
        { {}, {}, kInt32Min, {} },
        { {}, {}, {}, 0 },
        { {}, {}, {}, -1 },
        { {}, {}, {}, kInt64Max },
        { {}, {}, {}, kInt64Min },
        { {}, {}, {}, int64_t(1) << 40 },
        { {}, {}, {}, pastTheEnd },
        { {}, {}, kInt32Max, kInt64Max },
        { {}, {}, -2, -3 },
    };
    for (const fixtures::ZubField& field : good.fields)
    {
        if (field.name.find(".block") == std::string::npos)
            continue;
        for (size_t d = 0; d < std::size(blockDamage); ++d)
        {
            ZubImage damaged = good;
            EXPECT_TRUE(fixtures::damageBlockHeader(damaged, field.name, blockDamage[d]));
            add(field.name + " damage " + std::to_string(d), damaged.bytes);
        }
        // The block's header cut off by the end of the file.
        add(field.name + " header cut", fixtures::truncated(good.bytes, size_t(field.offset + 10)));
    }

    // Damaged sample settings: polyphony and stream length outside their bounds.
    const struct
    {
        const char* name;
        // A byte offset within KelInstrumentParams, added to the "settings" field's offset by
        // overwriteInt32.
        size_t offset;
        int32_t value;
    } settingsDamage[] = {
        { "requestedPolyphony", offsetof(KelInstrumentParams, requestedPolyphony), 0 },
        { "requestedPolyphony", offsetof(KelInstrumentParams, requestedPolyphony), -5 },
        { "requestedPolyphony", offsetof(KelInstrumentParams, requestedPolyphony), kInt32Max },
        { "requestedStreamFrames", offsetof(KelInstrumentParams, requestedStreamFrames), 0 },
        { "requestedStreamFrames", offsetof(KelInstrumentParams, requestedStreamFrames), -1 },
        { "requestedUse16Bit", offsetof(KelInstrumentParams, requestedUse16Bit), 7 },
    };
    // requestedUse16Bit = 7 is neither 0 nor 1; the other values are zero, negative or the int32
    // maximum.
    for (const auto& damage : settingsDamage)
    {
        ZubImage damaged = good;
        EXPECT_TRUE(fixtures::overwriteInt32(damaged, "settings", damage.value, damage.offset));
        add(std::string(damage.name) + " = " + std::to_string(damage.value), damaged.bytes);
    }
    return cases;
}

// What must hold after any load, good or damaged.
void expectConsistent(const KelInstrument& instrument, bool loaded, uint64_t fileSize)
{
    // The image is bounded even after a refusal. Name and layout are only checked when the load
    // succeeded, because a refused file leaves them as an earlier load set them, and that load may
    // have read a longer file.
    EXPECT_LE(instrument.imageData.size(), fileSize);
    if (loaded)
    {
        EXPECT_LE(instrument.layoutXml.size(), fileSize);
        EXPECT_LE(instrument.name.size(), fileSize);
    }
    EXPECT_LE(uint64_t(instrument.getNumGroups()), fileSize);
    // The current group is always the first group, or null when there are none.
    EXPECT_EQ(instrument.getCurrentGroup(), instrument.groups.empty() ? nullptr : instrument.groups.front());
    // The const_cast is needed because getActiveGroups is called through a non-const instrument.
    const std::vector<KelGroup*> active = const_cast<KelInstrument&>(instrument).getActiveGroups();
    EXPECT_EQ(active.empty(), instrument.groups.empty());
    for (const KelGroup* group : instrument.groups)
    {
        const bool listed = std::find(active.begin(), active.end(), group) != active.end();
        EXPECT_EQ(group->params.active, listed ? 1 : 0);
        for (const KelZone* zone : group->zones)
        {
            // A failed ASSERT here returns from expectConsistent only; the test's loop goes on to
            // the next case.
            ASSERT_TRUE(zone->isOpened());
            EXPECT_EQ(zone->group, group);
            const KelZoneParams& p = zone->params;
            const int64_t length = zone->getSoundFile()->getLengthInFrames();
            // With max(length, 2), a zone of 0 or 1 frames may still have sampleEnd 1. Together
            // with sampleStart < sampleEnd, that leaves 0..1 as the smallest valid range.
            EXPECT_LT(p.sampleEnd, std::max<int64_t>(length, 2));
            EXPECT_LT(p.sampleStart, p.sampleEnd);
            EXPECT_LT(p.loopStart, p.loopEnd);
            EXPECT_LE(p.loopEnd, p.sampleEnd);
            if (auto* block = dynamic_cast<KelEmbeddedSoundFile*>(zone->getSoundFile()))
            {
                // An embedded block's offset plus its byte size must lie within the file that was
                // loaded.
                EXPECT_LE(uint64_t(block->getBlockOffset() + block->getByteSize()), fileSize);
            }
        }
    }
}

// The parameter is an index into kBaseFiles.
class InstrumentFileCorpusTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(InstrumentFileCorpusTest, DamagedFilesLoadOrAreRefusedSafely)
{
    const BaseFile& base = kBaseFiles[GetParam()];
    SCOPED_TRACE(base.name);
    fixtures::TempDir dir;
    const ZubImage good = fixtures::buildZub(base.make(dir));
    const std::vector<CorpusCase> corpus = buildCorpus(good);
    const bool tracking = installAllocationWatch();

    // One instrument serves every case, so each load starts from whatever the previous variant
    // left. This checks that loading resets state.
    KelInstrument instrument;
    fixtures::RecordingDelegate delegate; // every missing sample answered empty
    instrument.setDelegate(&delegate);
    const std::string path = dir.file("damaged.zub");
    for (const CorpusCase& c : corpus)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(fixtures::writeFile(path, c.bytes));
        // forget() clears the delegate's counts, so the missing-sample limit of 3 applies per
        // case.
        delegate.forget();

        largestAllocation.store(0);
        // The watch spans both loadInstrument and readInstrumentInfo, so both readers are held to
        // the same allocation limit.
        watching.store(true);
        const bool loaded = instrument.loadInstrument(path);
        std::string text;
        KelInstrument::readInstrumentInfo(path, text, false);
        watching.store(false);

        EXPECT_EQ(loaded, c.loads);
        EXPECT_LE(delegate.missingSampleCount.load(), 3);
        expectConsistent(instrument, loaded, c.bytes.size());
        EXPECT_LE(text.size(), c.bytes.size());
        if (tracking)
        {
            EXPECT_LE(largestAllocation.load(), c.bytes.size() + kFixedAllocationAllowance);
        }
    }
    // After all the damage the same instrument still loads the good file in full.
    ASSERT_TRUE(fixtures::writeFile(path, good.bytes));
    ASSERT_TRUE(instrument.loadInstrument(path));
    EXPECT_EQ(instrument.getNumGroups(), 2);
}

// Names in kBaseFiles order, made of letters only, as gtest parameter names require.
std::string baseFileName(const ::testing::TestParamInfo<size_t>& info)
{
    static const char* const names[] = { "WaveFiles", "Embedded16BitStreaming", "EmbeddedFloatInMemory" };
    return names[info.param];
}

// The range is half-open: indices 0..2, one per base file.
INSTANTIATE_TEST_SUITE_P(BaseFiles, InstrumentFileCorpusTest, ::testing::Range(size_t(0), std::size(kBaseFiles)),
                         baseFileName);
} // namespace
