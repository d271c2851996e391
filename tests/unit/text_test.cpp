#include <gtest/gtest.h>

#include "common/system.h"
#include "common/text.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

TEST(ReadWholeFile, ReadsRegularFilesWithinTheLimit) {
    TempDir dir;
    dir.write("small", "abc\n");
    EXPECT_EQ(readWholeFile(dir.file("small")), "abc\n");
    EXPECT_EQ(readWholeFile(dir.file("small"), 4), "abc\n");
    EXPECT_EQ(readWholeFile(dir.file("small"), 3), std::nullopt) << "over the limit";
    EXPECT_EQ(readWholeFile(dir.file("missing")), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.path()), std::nullopt) << "a folder";
}

#ifndef _WIN32
TEST(ReadWholeFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    // Neither waits for a writer nor reads without end.
    EXPECT_EQ(readWholeFile(dir.file("fifo")), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.file("zero")), std::nullopt);
    // Kernel files report a size of 0 or 4096 whatever they hold: they are read to the end.
    std::optional<std::string> status = readWholeFile("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}
#endif

}  // namespace
