// The capture library's configuration lookup and password masking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sdk/camera/source.h"
#include "tests/support/temp_dir.h"

namespace {

using camera::ConfigResult;
using tesvano::test::TempDir;

TEST(CameraSource, MasksPasswordsWhereverTheyStand) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"rtsp://admin:12345@192.0.2.1:554/Streaming/Channels/101", "rtsp://***@192.0.2.1:554/Streaming/Channels/101"},
        {"rtsp://admin:p@ss:w@cam/live", "rtsp://***@cam/live"},
        {"rtsp://admin:a#b/c?d e@cam/live", "rtsp://***@cam/live"},  // typed raw, not percent-encoded
        {"http://user:secret@cam", "http://***@cam"},
        {"rtsp://admin@cam/live", "rtsp://***@cam/live"},
        {"rtsp://cam:554/a@b", "rtsp://***@b"},  // "@" in the path: too much hidden, never too little
        {"rtsp://cam:554/live", "rtsp://cam:554/live"},
        {"http://cam/audio.cgi?user=admin&password=s3cret&ch=1", "http://cam/audio.cgi?user=admin&password=***&ch=1"},
        {"http://cam/a?PWD=x", "http://cam/a?PWD=***"},
        {"http://cam/a?key=&pwd=x&token=", "http://cam/a?key=&pwd=***&token="},  // nothing to hide
        {"http://h/v1?api_key=abc&voice=x&Token=t#f", "http://h/v1?api_key=***&voice=x&Token=***#f"},
        {"cannot open rtsp://a:b@h/x and http://c:d@h/y: refused", "cannot open rtsp://***@h/y: refused"},
        {"cannot open rtsp://a:S3cr#t!@h/x: refused", "cannot open rtsp://***@h/x: refused"},
        {"[tcp @ 0x5] Connection to tcp://u:pw@127.0.0.1:1 failed", "[tcp @ 0x5] Connection to tcp://***@127.0.0.1:1 failed"},
        {"alsa:default", "alsa:default"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(camera::MaskPasswords(c.text), c.masked) << c.text;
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

}  // namespace
