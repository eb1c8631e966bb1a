// The capture library's configuration lookup, source kinds and password
// masking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sdk/camera/source.h"
#include "tests/support/temp_dir.h"

namespace {

using camera::ConfigResult;
using camera::SourceKind;
using tesvano::test::TempDir;

TEST(CameraSource, MasksPasswordsWhereverTheyStand) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"rtsp://admin:12345@192.0.2.1:554/Streaming/Channels/101", "rtsp://admin:***@192.0.2.1:554/Streaming/Channels/101"},
        {"rtsp://admin:p@ss:w@cam/live", "rtsp://admin:***@cam/live"},
        {"http://user:secret@cam", "http://user:***@cam"},
        {"rtsp://admin@cam/live", "rtsp://admin@cam/live"},  // no password
        {"rtsp://cam:554/a@b", "rtsp://cam:554/a@b"},        // @ in the path
        {"http://cam/audio.cgi?user=admin&password=s3cret&ch=1", "http://cam/audio.cgi?user=admin&password=***&ch=1"},
        {"http://cam/a?PWD=x", "http://cam/a?PWD=***"},
        {"cannot open rtsp://a:b@h/x and http://c:d@h/y: refused", "cannot open rtsp://a:***@h/x and http://c:***@h/y: refused"},
        {"[tcp @ 0x5] Connection to tcp://u:pw@127.0.0.1:1 failed", "[tcp @ 0x5] Connection to tcp://u:***@127.0.0.1:1 failed"},
        {"alsa:default", "alsa:default"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(camera::MaskPasswords(c.text), c.masked) << c.text;
}

TEST(CameraSource, KindAndWhatFfmpegOpens) {
    struct Case {
        const char* url;
        SourceKind kind;
        const char* openName;
        const char* device;
        bool rtsp, http;
    };
    const Case cases[] = {
        {"rtsp://u:p@cam:554/live", SourceKind::kNetwork, "rtsp://u:p@cam:554/live", "", true, false},
        {"RTSP://cam/live", SourceKind::kNetwork, "RTSP://cam/live", "", true, false},
        {"http://cam/audio", SourceKind::kNetwork, "http://cam/audio", "", false, true},
        {"udp://127.0.0.1:5000", SourceKind::kNetwork, "udp://127.0.0.1:5000", "", false, false},
        {"alsa:default", SourceKind::kDevice, "default", "alsa", false, false},
        {"pulse:", SourceKind::kDevice, "default", "pulse", false, false},
        {"/tmp/a:b.wav", SourceKind::kFile, "file:/tmp/a:b.wav", "", false, false},
        {"file:///tmp/x.wav", SourceKind::kFile, "file:///tmp/x.wav", "", false, false},
    };
    for (const Case& c : cases) {
        camera::Source s = camera::ClassifySource(c.url);
        EXPECT_EQ(s.kind, c.kind) << c.url;
        EXPECT_EQ(s.openName, c.openName) << c.url;
        EXPECT_EQ(s.deviceFormat, c.device) << c.url;
        EXPECT_EQ(s.rtsp, c.rtsp) << c.url;
        EXPECT_EQ(s.http, c.http) << c.url;
    }
}

TEST(CameraSource, FirstPlaceThatNamesASourceWins) {
    TempDir dir;
    const std::string user = dir / "user.conf", system = dir / "system.conf", folder = dir / "folder.conf";
    auto write = [](const std::string& path, const std::string& text) {
        tesvano::test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    write(user, "# camera of the front door\r\n\n   \t\n  rtsp://a:b@cam/live  \r\nhttp://second\n");
    write(system, "\n# comment only\n/srv/tone.wav\n");
    std::filesystem::create_directory(folder);
    const std::string commentsOnly = dir / "comments.conf";
    write(commentsOnly, "# nothing here\n#rtsp://disabled\n");

    struct Case {
        const char* name;
        std::string env, userFile, systemFile;
        ConfigResult result;
        std::string source;
    };
    const Case cases[] = {
        {"environment first", " rtsp://env/x ", user, system, ConfigResult::kFound, "rtsp://env/x"},
        {"blank environment is unset", "  ", user, system, ConfigResult::kFound, "rtsp://a:b@cam/live"},
        {"user file's first source line", "", user, system, ConfigResult::kFound, "rtsp://a:b@cam/live"},
        {"comments only: on to the system file", "", commentsOnly, system, ConfigResult::kFound, "/srv/tone.wav"},
        {"no user file", "", dir / "missing.conf", system, ConfigResult::kFound, "/srv/tone.wav"},
        {"no home at all", "", "", system, ConfigResult::kFound, "/srv/tone.wav"},
        {"nothing anywhere", "", dir / "missing.conf", dir / "none.conf", ConfigResult::kNone, ""},
        {"unreadable user file is an error", "", folder, system, ConfigResult::kUnreadable, ""},
    };
    for (const Case& c : cases) {
        std::string source, error;
        ConfigResult r = camera::FindSource({c.env, c.userFile, c.systemFile}, &source, &error);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == ConfigResult::kFound) {
            EXPECT_EQ(source, c.source) << c.name;
        }
        if (r == ConfigResult::kUnreadable) {
            EXPECT_NE(error.find(folder), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(CameraSource, UserFileFollowsXdgConfigHome) {
    struct Case {
        const char* xdg;  // null: unset
        const char* home;
        const char* userFile;
    };
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/tesvano/camera.conf"},
        {nullptr, "/home/u", "/home/u/.config/tesvano/camera.conf"},
        {"relative/cfg", "/home/u", "/home/u/.config/tesvano/camera.conf"},  // relative ones do not count
        {"", "/home/u", "/home/u/.config/tesvano/camera.conf"},
    };
    std::string savedXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    bool hadXdg = getenv("XDG_CONFIG_HOME") != nullptr;
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        camera::ConfigPlaces p = camera::ProcessConfigPlaces();
        EXPECT_EQ(p.userFile, c.userFile) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(p.systemFile, "/etc/tesvano/camera.conf");
    }
    if (hadXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
