/*
 * Checks the single-threaded behaviour of the platform layer: semaphore counts and limits, the
 * recursive lock and atomic counter, the replaceable millisecond clock, a seeded random generator,
 * case-insensitive file lookup, 64-bit file positions, the open-file limit and module paths. The
 * file tests share a fixture whose SetUp builds a tree under a fresh temporary folder. Each file
 * there holds its own relative name, so a test can read back which file was opened. Tests that
 * change process-wide state, such as the clock source, the current directory or the open-file
 * limit, put it back before they return.
 */
#include "platform/PlatformAtomic.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformMutex.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformSemaphore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// ---------------------------------------------------------------- semaphore

TEST(PlatformSemaphore, ReleasePastTheMaximumFailsAndKeepsTheCount)
{
    // The count climbs from 0 to the maximum one release at a time; the 1000th release must fail
    // and leave both the count and the maximum as they were.
    PlatformSemaphore semaphore(0, 999);
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE(semaphore.release()) << "release " << i + 1;
    EXPECT_FALSE(semaphore.release());
    EXPECT_EQ(semaphore.getCount(), 999);
    EXPECT_EQ(semaphore.getMaximumCount(), 999);
}

TEST(PlatformSemaphore, ReleaseOfSeveralIsAllOrNothing)
{
    // From 5 of 10, releasing 6 would reach 11, so nothing is added; releasing 5 lands exactly on
    // 10 and succeeds.
    PlatformSemaphore semaphore(5, 10);
    EXPECT_FALSE(semaphore.release(6));
    EXPECT_EQ(semaphore.getCount(), 5);
    EXPECT_TRUE(semaphore.release(5));
    EXPECT_EQ(semaphore.getCount(), 10);
}

TEST(PlatformSemaphore, ReleaseOfNothingOrLessFails)
{
    // A release of zero or of a negative number is refused; it neither succeeds as a no-op nor
    // lowers the count.
    PlatformSemaphore semaphore(3, 10);
    EXPECT_FALSE(semaphore.release(0));
    EXPECT_FALSE(semaphore.release(-1));
    EXPECT_EQ(semaphore.getCount(), 3);
}

TEST(PlatformSemaphore, TakingStopsAtZero)
{
    // tryWait and waitFor(0) each take one of the two counts; once at zero, no zero, negative or
    // short time-out takes anything.
    PlatformSemaphore semaphore(2, 5);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.waitFor(0));
    EXPECT_EQ(semaphore.getCount(), 0);
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.waitFor(0));
    // A negative time-out fails the same way as zero.
    EXPECT_FALSE(semaphore.waitFor(-5));
    EXPECT_FALSE(semaphore.waitFor(2)); // times out: nothing to take
    EXPECT_EQ(semaphore.getCount(), 0);

    ASSERT_TRUE(semaphore.release());
    semaphore.wait(); // returns at once: one is there
    EXPECT_EQ(semaphore.getCount(), 0);
    ASSERT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.waitFor(INT64_MAX)); // an absurd time-out must not overflow
    EXPECT_EQ(semaphore.getCount(), 0);
}

TEST(PlatformSemaphore, ConstructionKeepsCountsConsistent)
{
    // Each case gives constructor arguments and the count and maximum the semaphore must report:
    // the maximum is raised to at least 1 and the count is clamped into 0..maximum, so for 4 and
    // -2 the maximum becomes 1 and the initial 4 is clamped to 1.
    struct Case { int32_t initial, maximum, count, max; };
    const Case cases[] = {
        { 0, 999, 0, 999 },
        { 7, 5, 5, 5 },   // initial above the maximum
        { -3, 5, 0, 5 },  // negative initial
        { 0, 0, 0, 1 },   // a maximum that could never be released to
        { 4, -2, 1, 1 },
    };
    for (const Case& c : cases)
    {
        PlatformSemaphore semaphore(c.initial, c.maximum);
        EXPECT_EQ(semaphore.getCount(), c.count) << c.initial << "/" << c.maximum;
        EXPECT_EQ(semaphore.getMaximumCount(), c.max) << c.initial << "/" << c.maximum;
    }
}

// ---------------------------------------------------------------- locks and counter

TEST(PlatformRecursiveLock, TheHolderMayTakeItAgain)
{
    PlatformRecursiveLock lock;
    // The holder's tryLock succeeds and the scoped lock takes a third hold, which it gives back on
    // leaving its block; two unlocks then remain for the two explicit holds.
    lock.lock();
    EXPECT_TRUE(lock.tryLock());
    {
        PlatformScopedLock<PlatformRecursiveLock> third(lock);
    }
    lock.unlock();
    lock.unlock();
    // With every hold given back, the lock can be taken afresh.
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(PlatformAtomicCounter, ReturnsTheNewValue)
{
    // increment and decrement return the value after the change: 5 to 6, then back to 5, then 4.
    PlatformAtomicCounter counter(5);
    EXPECT_EQ(counter.increment(), 6);
    EXPECT_EQ(counter.decrement(), 5);
    EXPECT_EQ(counter.decrement(), 4);
    counter.set(-1);
    EXPECT_EQ(counter.get(), -1);
}

// ---------------------------------------------------------------- clock

double fixedClock1()
{
    return 1234.0;
}

double fixedClock2()
{
    return 98765.0;
}

TEST(PlatformClock, ReplacementAndRestore)
{
    // Each replacement takes effect on the next read; the second source overrides the first
    // without a restore in between.
    setPlatformClockSource(&fixedClock1);
    EXPECT_EQ(platformTimeMs(), 1234.0);
    setPlatformClockSource(&fixedClock2);
    EXPECT_EQ(platformTimeMs(), 98765.0);

    // nullptr brings back the real clock, which must read in whole milliseconds of the steady
    // clock, bracketed by two floored steady_clock readings taken just before and just after.
    setPlatformClockSource(nullptr);
    using namespace std::chrono;
    const double before = double(floor<milliseconds>(steady_clock::now().time_since_epoch()).count());
    const double t = platformTimeMs();
    const double after = double(floor<milliseconds>(steady_clock::now().time_since_epoch()).count());
    EXPECT_EQ(t, std::floor(t)); // whole milliseconds
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
    EXPECT_LE(t, platformTimeMs()); // never goes back
}

// ---------------------------------------------------------------- random

uint32_t lcgStep(uint32_t state)
{
    // One step of the linear congruential generator that platformRand is expected to follow;
    // lcgValue takes bits 16 to 30 of the new state, so every value lies in 0..32767.
    return state * 214013u + 2531011u;
}

int lcgValue(uint32_t state)
{
    return int((state >> 16) & 0x7FFF);
}

TEST(PlatformRandom, SequenceFromSeedOne)
{
    // From seed 1 the first step gives 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, the
    // first expected value.
    platformSrand(1);
    const int expected[] = { 41, 18467, 6334, 26500, 19169 };
    for (int value : expected)
        EXPECT_EQ(platformRand(), value);

    // Seed 0 gives state 2531011 after one step, and 2531011 >> 16 = 38.
    platformSrand(0);
    EXPECT_EQ(platformRand(), 38);
    EXPECT_EQ(platformRand(), 7719);
    EXPECT_EQ(platformRand(), 21238);
}

TEST(PlatformRandom, IndependentOfTheCLibraryGenerator)
{
    // Seeding and drawing from std::rand in between must not move platformRand's own state.
    platformSrand(1);
    std::srand(12345);
    (void)std::rand();
    EXPECT_EQ(platformRand(), 41);
    std::srand(1);
    EXPECT_EQ(platformRand(), 18467);
}

TEST(PlatformRandom, ValuesCoverExactlyZeroTo32767)
{
    platformSrand(1);
    int lowest = 32767, highest = 0;
    // Over 2^20 draws every value stays within 0..32767 and both ends are reached, so the whole
    // 15-bit range comes out.
    for (int i = 0; i < (1 << 20); ++i)
    {
        const int value = platformRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

TEST(PlatformRandom, SeedingFromTimeUsesWallClockSeconds)
{
    // The seed is read from std::time during the call, so the test tries each second between the
    // two readings; this covers a second boundary crossed during the call. It passes if one seed's
    // first two steps reproduce both draws.
    const uint32_t before = uint32_t(std::time(nullptr));
    platformSeedRandomFromTime();
    const uint32_t after = uint32_t(std::time(nullptr));
    const int first = platformRand();
    const int second = platformRand();
    bool matched = false;
    for (uint32_t seed = before; seed <= after && !matched; ++seed)
    {
        const uint32_t s1 = lcgStep(seed);
        matched = lcgValue(s1) == first && lcgValue(lcgStep(s1)) == second;
    }
    EXPECT_TRUE(matched);
}

// ---------------------------------------------------------------- files

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder
{
public:
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder; on
    // failure path stays empty, which SetUp turns into a failed assertion and the destructor into
    // no removal.
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velloran-platform-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempFolder()
    {
        if (!path.empty())
        {
            // The error_code overload reports failures through ignored instead of throwing, so the
            // destructor cannot throw.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
};

void writeText(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, so readAll can later compare exact contents.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string readAll(FILE* file)
{
    std::string text;
    char buffer[256];
    size_t n;
    // Reads in 256-byte chunks until fread returns 0, at end of file or on an error.
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// Restores the current directory when it leaves scope.
class CurrentDirectory
{
public:
    // The previous folder is saved before the change, so the destructor returns there even when a
    // failed assertion leaves the test early.
    explicit CurrentDirectory(const std::string& folder) : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentDirectory() { std::filesystem::current_path(saved); }

private:
    std::filesystem::path saved;
};

class PlatformFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If no temporary folder could be made, every file test fails here before any file is
        // written.
        ASSERT_FALSE(temp.path.empty());
        root = temp.path;
        namespace fs = std::filesystem;
        // Each file holds its own name, so a test can see which one was opened.
        fs::create_directories(root + "/Samples/Piano");
        writeText(root + "/Samples/Piano/C4.WAV", "Samples/Piano/C4.WAV");
        writeText(root + "/ab.wav", "ab.wav");
        // ab.wav, AB.wav and Ab.wav differ only in case; with no exact match the byte-wise
        // smallest wins, which is AB.wav because 'A' sorts before 'a' and 'B' before 'b'.
        writeText(root + "/AB.wav", "AB.wav");
        writeText(root + "/Ab.wav", "Ab.wav");
        writeText(root + "/Kit", "Kit"); // a file whose name also matches the folder below
        fs::create_directories(root + "/kit");
        writeText(root + "/kit/snare.wav", "kit/snare.wav");
        writeText(root + "/notes.txt", "notes.txt");
        fs::create_directories(root + "/Only.wav"); // a folder, never opened as a file
        writeText(root + "/file.wav", "file.wav");
        fs::create_directories(root + "/Dir");      // sorts before "dir" but lacks the file
        fs::create_directories(root + "/dir");
        writeText(root + "/dir/x.wav", "dir/x.wav");
    }

    TempFolder temp;
    std::string root;
};

TEST_F(PlatformFileTest, FindsFilesWhateverTheSeparatorsAndCase)
{
    struct Case { std::string request; const char* found; };  // found relative to the folder, nullptr: none
    // For "/DIR/x.wav", "DIR" matches both "Dir" and "dir" with neither exact, so the byte-wise
    // smallest, "Dir", is chosen; it lacks x.wav and the lookup does not go on to "dir". For
    // "/KIT/SNARE.WAV" the file "Kit" cannot be a middle component, so the folder "kit" is used.
    const Case cases[] = {
        { "/Samples/Piano/C4.WAV", "/Samples/Piano/C4.WAV" },
        { "\\Samples\\Piano\\C4.WAV", "/Samples/Piano/C4.WAV" },
        { "\\samples\\piano\\c4.wav", "/Samples/Piano/C4.WAV" },
        { "/SAMPLES/piano\\C4.wav", "/Samples/Piano/C4.WAV" },
        { "//samples\\\\piano//c4.wav", "/Samples/Piano/C4.WAV" },          // empty components skipped
        { "/Samples/./piano/c4.wav", "/Samples/./Piano/C4.WAV" },           // "." kept
        { "/samples/../SAMPLES/Piano/c4.wav", "/Samples/../Samples/Piano/C4.WAV" }, // ".." kept
        { "/ab.wav", "/ab.wav" },                                           // exact name first
        { "/AB.wav", "/AB.wav" },
        { "/aB.wav", "/AB.wav" },                                           // else the byte-wise smallest
        { "/AB.WAV", "/AB.wav" },
        { "/KIT/SNARE.WAV", "/kit/snare.wav" },                             // skips the file "Kit"
        { "/dir/X.WAV", "/dir/x.wav" },                                     // an exact folder name first
        { "/DIR/x.wav", nullptr },                                          // "Dir" is taken, and lacks it
        { "/kit", "/Kit" },                                                 // the last component must be a file
        { "/Samples/Piano/C5.WAV", nullptr },                               // missing
        { "/nowhere/c4.wav", nullptr },
        { "/notes.txt/c4.wav", nullptr },                                   // a file used as a folder
        { "/NOTES.TXT/c4.wav", nullptr },
        { "/Samples/Piano", nullptr },                                      // a folder
        { "/only.wav", nullptr },
        { "/Samples/Piano/C4.WAV/", nullptr },                              // a trailing separator names a folder
        { "/Samples/Piano/C4.WAV/..", nullptr },
        { "/Samples/Piano/C4.WAV/.", nullptr },
    };
    for (const Case& c : cases)
    {
        const std::string request = root + c.request;
        // An empty string from findFileUtf8 means nothing was found.
        const std::string expected = c.found ? root + c.found : std::string();
        EXPECT_EQ(findFileUtf8(request), expected) << c.request;
        FILE* file = openFileUtf8(request);
        EXPECT_EQ(file != nullptr, c.found != nullptr) << c.request;
        if (file != nullptr)
        {
            // The file holds its plain relative name, so the two results that keep "." or ".." are
            // mapped back to that name before the contents are compared.
            std::string name = c.found;
            name.erase(0, 1);
            if (name == "Samples/./Piano/C4.WAV" || name == "Samples/../Samples/Piano/C4.WAV")
                name = "Samples/Piano/C4.WAV";
            EXPECT_EQ(readAll(file), name) << c.request;
            fclose(file);
        }
    }
}

TEST_F(PlatformFileTest, RelativePathsStartAtTheCurrentFolder)
{
    CurrentDirectory here(root);
    // A relative request is resolved from the current folder and the answer stays relative,
    // keeping a leading "." and any ".." as given.
    EXPECT_EQ(findFileUtf8("samples\\piano\\c4.wav"), "Samples/Piano/C4.WAV");
    EXPECT_EQ(findFileUtf8(".\\KIT\\snare.WAV"), "./kit/snare.wav");
    EXPECT_EQ(findFileUtf8("Samples/../Kit/SNARE.wav"), "Samples/../kit/snare.wav");
    // A drive-letter path from Windows names nothing here.
    EXPECT_EQ(findFileUtf8("C:\\Samples\\Piano\\C4.WAV"), "");
    EXPECT_EQ(openFileUtf8("C:\\Samples\\Piano\\C4.WAV"), nullptr);
}

TEST_F(PlatformFileTest, RefusesPathsThatNameNothing)
{
    // Empty input, bare separators and the folder itself name no file; a string with a NUL inside
    // is refused as a whole and not cut short at the NUL, which would name file.wav.
    EXPECT_EQ(openFileUtf8(""), nullptr);
    EXPECT_EQ(openFileUtf8("/"), nullptr);
    EXPECT_EQ(openFileUtf8("\\\\"), nullptr);
    EXPECT_EQ(openFileUtf8(root), nullptr);
    EXPECT_EQ(openFileUtf8(root + "/file.wav" + std::string(1, '\0') + "x"), nullptr); // NUL inside
    EXPECT_EQ(findFileUtf8(root + std::string("/file.wav\0", 10)), "");
}

TEST_F(PlatformFileTest, NeverOpensAPipe)
{
    // mkfifo makes a named pipe, and opening it for reading would wait for a writer, so the lookup
    // must turn it away, whether named exactly or by a case-insensitive match.
    ASSERT_EQ(mkfifo((root + "/pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(openFileUtf8(root + "/pipe.wav"), nullptr); // would block if it were opened
    EXPECT_EQ(openFileUtf8(root + "/PIPE.WAV"), nullptr);
}

// Builds root + "/" + `step` repeated + "file.wav" with exactly `length` bytes,
// padding with "./" (the step's length must divide what is left, checked by the caller).
std::string pathOfLength(const std::string& root, const std::string& step, size_t length)
{
    // Steps are added while a whole step and the tail still fit; the rest is filled with single
    // "/" characters, empty components that the lookup skips, so the result is exactly length
    // bytes.
    std::string path = root + "/";
    const std::string tail = "file.wav";
    while (path.size() + step.size() + tail.size() <= length)
        path += step;
    while (path.size() + tail.size() < length)
        path += "/";
    return path + tail;
}

TEST_F(PlatformFileTest, LongPathsAreBoundedAndRefusedPastTheLimit)
{
    // Hundreds of components, every "samples" found only by a folder scan.
    const std::string deep = pathOfLength(root, "samples/../", 4000);
    ASSERT_EQ(deep.size(), 4000u);
    const std::string found = findFileUtf8(deep);
    // The found path begins with the first step in its on-disk case, "/Samples/../" (12 bytes
    // after root), and ends with the file.
    ASSERT_GT(found.size(), root.size() + 12);
    EXPECT_EQ(found.substr(0, root.size() + 12), root + "/Samples/../");
    EXPECT_EQ(found.substr(found.size() - 9), "/file.wav");
    FILE* file = openFileUtf8(deep);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), "file.wav");
    fclose(file);

    // A path of exactly maxFileUtf8PathBytes opens, while one byte more is refused by both
    // functions, and so are 100000-byte strings of separators or of one long name.
    const std::string longest = pathOfLength(root, "./", maxFileUtf8PathBytes);
    ASSERT_EQ(longest.size(), maxFileUtf8PathBytes);
    file = openFileUtf8(longest);
    ASSERT_NE(file, nullptr);
    fclose(file);

    const std::string tooLong = pathOfLength(root, "./", maxFileUtf8PathBytes + 1);
    ASSERT_EQ(tooLong.size(), maxFileUtf8PathBytes + 1);
    EXPECT_EQ(findFileUtf8(tooLong), "");
    EXPECT_EQ(openFileUtf8(tooLong), nullptr);
    EXPECT_EQ(openFileUtf8(std::string(100000, '/') + "x"), nullptr);
    EXPECT_EQ(openFileUtf8(std::string(100000, 'a')), nullptr);
}

TEST_F(PlatformFileTest, SixtyFourBitPositionsOnASparseFile)
{
    const std::string path = root + "/Big.raw";
    const int64_t mark = (int64_t(4) << 30) + 7;          // past 4 GiB
    const int64_t size = (int64_t(5) << 30) + 123;
    // ftruncate makes a sparse file of just over 5 GiB, and pwrite puts four marker bytes past the
    // 4 GiB boundary, where positions no longer fit in 32 bits; if either call fails the test is
    // skipped.
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool made = ftruncate(fd, off_t(size)) == 0 && pwrite(fd, "VELL", 4, off_t(mark)) == 4;
    close(fd);
    if (!made)
        GTEST_SKIP() << "the temporary file system holds no file of 5 GiB";

    // Opened by a backslashed, upper-case name, so the lookup also runs here.
    FILE* file = openFileUtf8(root + "\\BIG.RAW");
    ASSERT_NE(file, nullptr);
    // Moving to position 10 first shows that fileSize64 leaves the position where it was.
    ASSERT_TRUE(fileSeek64(file, 10));
    EXPECT_EQ(fileSize64(file), size);
    EXPECT_EQ(fileTell64(file), 10); // the size leaves the position alone

    ASSERT_TRUE(fileSeek64(file, mark));
    EXPECT_EQ(fileTell64(file), mark);
    char bytes[4] = {};
    ASSERT_EQ(fread(bytes, 1, 4, file), 4u);
    EXPECT_EQ(std::string(bytes, 4), "VELL");
    EXPECT_EQ(fileTell64(file), mark + 4);
    // Relative seeks move both ways past 4 GiB: back 4 to the marker, then forward 1 GiB.
    ASSERT_TRUE(fileSeekRelative64(file, -4));
    EXPECT_EQ(fileTell64(file), mark);
    ASSERT_TRUE(fileSeekRelative64(file, int64_t(1) << 30));
    EXPECT_EQ(fileTell64(file), mark + (int64_t(1) << 30));

    EXPECT_FALSE(fileSeek64(file, -1));
    // Both seeks ask for a position before the start: -1 absolute, and (mark + 1 GiB) - (mark + 2
    // GiB) = -1 GiB relative.
    EXPECT_FALSE(fileSeekRelative64(file, -(mark + (int64_t(2) << 30))));
    EXPECT_EQ(fileTell64(file), mark + (int64_t(1) << 30)); // failed seeks move nothing
    fclose(file);
}

TEST(PlatformFile, NoFileMeansNoPosition)
{
    // A null FILE gives -1 for a position or size and false for either seek.
    EXPECT_EQ(fileTell64(nullptr), -1);
    EXPECT_EQ(fileSize64(nullptr), -1);
    EXPECT_FALSE(fileSeek64(nullptr, 0));
    EXPECT_FALSE(fileSeekRelative64(nullptr, 0));
}

TEST(PlatformFile, OpenFileLimitIsRaisedButNeverLowered)
{
    rlimit original {};
    // The hard limit must allow at least 512, enough room for the soft limit to be set to 256 and
    // then raised to 400.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 512)
        GTEST_SKIP() << "hard limit too low to test";

    rlimit lowered = original;
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // raiseOpenFileLimit only ever raises the soft limit, leaving the hard limit as it was.
    raiseOpenFileLimit(100); // lower than now: unchanged
    rlimit now {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, 256u);

    raiseOpenFileLimit(400);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, 400u);
    EXPECT_EQ(now.rlim_max, original.rlim_max);

    // Only a finite hard limit below 2^20 lets a request of 2^30 show that the soft limit is
    // capped at the hard limit.
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < rlim_t(1) << 20)
    {
        raiseOpenFileLimit(1 << 30); // capped at the hard limit
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, original.rlim_max);
    }
    // The original limits are put back so later tests run with the limits the process started
    // with.
    setrlimit(RLIMIT_NOFILE, &original);
}

// ---------------------------------------------------------------- module path

int functionInThisProgram()
{
    return 7;
}

TEST(PlatformModule, PathOfTheTestProgram)
{
    // /proc/self/exe is this test program; canonical resolves symbolic links, so the comparison
    // uses the real path.
    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    // program_invocation_short_name is the program's base name, so the path must end in "/"
    // followed by it.
    const std::string name = std::string("/") + program_invocation_short_name;

    const std::string path = getModulePathOf(reinterpret_cast<const void*>(&functionInThisProgram));
    EXPECT_EQ(path, exe);
    ASSERT_GT(path.size(), name.size());
    EXPECT_EQ(path.substr(path.size() - name.size()), name);
    // The engine library is linked into the program.
    EXPECT_EQ(getModulePathOf(reinterpret_cast<const void*>(&platformRand)), exe);
}

TEST(PlatformModule, SharedLibraryAndUnknownAddresses)
{
    // std::terminate lives in the shared C++ runtime, so its module is that library's file,
    // returned already in canonical form.
    const std::string library = getModulePathOf(reinterpret_cast<const void*>(&std::terminate));
    EXPECT_NE(library.find("libstdc++"), std::string::npos) << library;
    EXPECT_EQ(library, std::filesystem::canonical(library).string());

    // Null and a heap address lie in no loaded module and give an empty string.
    EXPECT_EQ(getModulePathOf(nullptr), "");
    const std::vector<char> heap(64);
    EXPECT_EQ(getModulePathOf(heap.data()), "");
}
}
