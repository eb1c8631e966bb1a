#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace tesvano {
namespace {

TEST(ProgramDirectory, LastSeparatorRule) {
    struct Case {
        std::string path, dir;
    } cases[] = {
        {"/opt/tesvano/tesvano", "/opt/tesvano"},
        {"/opt/a\\b/tesvano", "/opt/a\\b"},  // "\\" is part of a Linux name
        {"/opt/dir\\tesvano", "/opt"},
        {"/caf\xE9/tesvano", "/caf\xE9"},  // not UTF-8: the bytes stay
        {"/tesvano", ""},                  // root folder: joins to "/file"
        {"tesvano", "tesvano"},
    };
    for (const auto& c : cases) EXPECT_EQ(DirectoryOfPath(c.path), c.dir);
}

TEST(ProgramDirectory, IsTheFolderOfTheTestBinary) {
    const std::string dir = GetProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    struct stat st;
    EXPECT_EQ(stat((dir + "/platform_tests").c_str(), &st), 0);
}

TEST(TickCount, WrapsAt32BitsAndCanBeReplaced) {
    uint32_t t = 0xFFFFFFF0u;
    SetTickSourceForTesting([&] { return t; });
    uint32_t start = GetTickCount32();
    t += 0x20;  // wraps
    EXPECT_EQ(GetTickCount32() - start, 0x20u);
    SetTickSourceForTesting(nullptr);
    uint32_t a = GetTickCount32();
    SleepMilliseconds(20);
    uint32_t elapsed = GetTickCount32() - a;
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(DesktopOpen, TestHandlerReceivesThePath) {
    std::string seen;
    SetDesktopOpenerForTesting([&](const std::string& p) {
        seen = p;
        return true;
    });
    EXPECT_TRUE(OpenWithDesktop("/tmp/a b.mp3"));
    EXPECT_EQ(seen, "/tmp/a b.mp3");
    SetDesktopOpenerForTesting(nullptr);
}

TEST(DesktopOpen, PathReachesXdgOpenAsOneArgumentWithoutShell) {
    test::TempDir dir;
    const std::string log = dir / "args.txt";
    const std::string fake = dir / "xdg-open";
    {
        std::ofstream s(fake);
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << log << "'\n";
    }
    chmod(fake.c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (dir.str() + ":" + saved).c_str(), 1);
    unsetenv("TESVANO_NO_DESKTOP_OPEN");

    const std::string tricky = dir / "$(touch pwned) 'q' \"x\".mp3";
    EXPECT_TRUE(OpenWithDesktop(tricky));
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::getline(in, got);
    }
    setenv("PATH", saved.c_str(), 1);
    setenv("TESVANO_NO_DESKTOP_OPEN", "1", 1);
    EXPECT_EQ(got, "1|" + tricky + "|");
    struct stat st;
    EXPECT_NE(stat((dir / "pwned").c_str(), &st), 0);
}

// The opener, and the player it starts, never see the camera's password or
// the speech server's key.
TEST(DesktopOpen, TheOpenerGetsNoSecrets) {
    test::TempDir dir;
    const std::string log = dir / "env.txt";
    const std::string fake = dir / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\nenv > '" << log << ".part' && mv '" << log << ".part' '" << log << "'\n";
    chmod(fake.c_str(), 0755);
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"TESVANO_CAMERA_URL", false}, {"TESVANO_TTS_KEY", false}, {"OPENAI_API_KEY", false},
        {"GITHUB_TOKEN", false},       {"APP_SECRET", false},      {"DB_PASSWORD", false},
        {"KEYBOARD", true},            {"TOKEN_FILE", true},       {"TESVANO_VOICES", true},
    };
    for (const auto& c : cases) setenv(c.name, "rtsp://admin:s3cret@cam", 1);
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.str() + ":" + saved).c_str(), 1);
    unsetenv("TESVANO_NO_DESKTOP_OPEN");
    EXPECT_TRUE(OpenWithDesktop("/tmp/clip.mp3"));
    struct stat st;
    for (int i = 0; i < 500 && stat(log.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", saved.c_str(), 1);
    setenv("TESVANO_NO_DESKTOP_OPEN", "1", 1);
    for (const auto& c : cases) unsetenv(c.name);

    std::ifstream in(log);
    std::string env((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NE(env.find("PATH="), std::string::npos) << "the opener did not run";
    for (const auto& c : cases)
        EXPECT_EQ(env.find(std::string("\n") + c.name + "=") != std::string::npos || env.starts_with(std::string(c.name) + "="), c.kept)
            << c.name;
}

TEST(DesktopOpen, EnvironmentSwitchKeepsTestsQuiet) {
    setenv("TESVANO_NO_DESKTOP_OPEN", "1", 1);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_TRUE(OpenWithDesktop("/tmp/whatever.mp3"));
}

}  // namespace
}  // namespace tesvano
