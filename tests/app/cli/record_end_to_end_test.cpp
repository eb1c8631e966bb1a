// tesvano-cli record against servers started on loopback (GStreamer's RTSP
// server, ffmpeg's HTTP listener) and a long file, through the real capture
// library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/audio_tools.h"
#include "tests/support/local_server.h"
#include "tests/support/servers.h"
#include "tests/support/speech_server.h"
#include "tests/support/temp_dir.h"

namespace tesvano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kCli = std::string(TESVANO_BIN_DIR) + "/tesvano-cli";

// Runs tesvano-cli with the camera at `url`; its exit status, output,
// messages, time taken and peak memory.
struct CliRun {
    int status = -1;
    std::string out, err;
    double seconds = 0;
    long peakKiB = 0;
};
CliRun RecordFrom(const std::string& url, std::vector<std::string> args) {
    setenv("TESVANO_CAMERA_URL", url.c_str(), 1);
    CliRun r;
    char outPath[] = "/tmp/tesvano-record-out-XXXXXX";
    char errPath[] = "/tmp/tesvano-record-err-XXXXXX";
    for (char* path : {outPath, errPath}) {
        const int fd = mkstemp(path);
        if (fd < 0) return r;
        close(fd);
    }
    args.insert(args.begin(), {kCli, "record"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto begin = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        rusage usage{};
        if (wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.peakKiB = usage.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    posix_spawn_file_actions_destroy(&actions);
    const auto bytes = test::ReadFileBytes(outPath);
    r.out.assign(bytes.begin(), bytes.end());
    const auto messages = test::ReadFileBytes(errPath);
    r.err.assign(messages.begin(), messages.end());
    fs::remove(outPath);
    fs::remove(errPath);
    unsetenv("TESVANO_CAMERA_URL");
    return r;
}

std::vector<std::string> Mp3sIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (std::regex_match(e.path().filename().string(), std::regex(R"(\d{4}-\d{2}-\d{2}-\d{10}\.mp3)")))
            found.push_back(e.path());
    return found;
}

struct LiveCase {
    const char* name;
    const char* stream;  // the RTSP server's stream, or "http"
    int rate;
};

class RecordLive : public testing::TestWithParam<LiveCase> {};

TEST_P(RecordLive, FiveSecondsFromTheCameraKeepTheirTone) {
    const LiveCase& c = GetParam();
    std::unique_ptr<test::Child> server;
    std::string url;
    if (std::string(c.stream) == "http") {
        const int port = test::FreeLoopbackPort();
        url = "http://viewer:secret@127.0.0.1:" + std::to_string(port) + "/tone.mp3";
        server = std::make_unique<test::Child>(std::vector<std::string>{
            test::FindProgram("ffmpeg"), "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=44100", "-ac", "2", "-t", "30", "-c:a", "libmp3lame", "-b:a", "96k", "-f",
            "mp3", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/tone.mp3"});
        ASSERT_TRUE(test::WaitListening(port, 10s));
    } else {
        server = std::make_unique<test::Child>(
            std::vector<std::string>{std::string(TESVANO_BIN_DIR) + "/camera_rtsp_tone_server", c.stream});
        std::string port;
        ASSERT_TRUE(server->ReadLine(&port, 10s)) << "RTSP server did not start";
        url = "rtsp://viewer:secret@127.0.0.1:" + port + "/tone";
    }
    test::TempDir dir;
    const CliRun run = RecordFrom(url, {"--seconds", "5", "--dir", dir.str(), "--rate", std::to_string(c.rate)});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("secret"), std::string::npos);
    const auto files = Mp3sIn(dir.str());
    ASSERT_EQ(files.size(), 1u) << run.out;
    const auto probe = test::Probe(files[0]);
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channels, 1);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(test::DecodeWithMpg123(files[0], &pcm));
    const double seconds = double(pcm.size()) / c.rate;
    const double hz = test::ToneHz(pcm.data() + c.rate / 2, pcm.size() - size_t(c.rate), c.rate);
    std::printf("%s: %.3f s recorded, tone %.1f Hz\n", c.name, seconds, hz);
    // A loaded machine lets the stream's first packets arrive in a burst:
    // a few tenths of a second more, never a second.
    EXPECT_NEAR(seconds, 5.0, 0.5);
    EXPECT_NEAR(hz, 1000.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, RecordLive,
                         testing::Values(LiveCase{"RtspMulaw", "pcmu", 8000}, LiveCase{"RtspAlaw", "pcma", 16000},
                                         LiveCase{"HttpMp3", "http", 16000}),
                         [](const testing::TestParamInfo<LiveCase>& p) { return std::string(p.param.name); });

TEST(RecordEndToEnd, TermAndInterruptStopAndSave) {
    test::TempDir dir;
    const std::string source = dir / "tone.wav";
    std::string out;
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=16000", "-t", "3", source},
                               &out),
              0);
    for (int sig : {SIGTERM, SIGINT}) {
        const std::string save = dir / ("out" + std::to_string(sig));
        fs::create_directory(save);
        setenv("TESVANO_CAMERA_URL", source.c_str(), 1);
        std::string args[] = {kCli, "record", "--dir", save};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("TESVANO_CAMERA_URL");
        std::this_thread::sleep_for(1s);  // no --seconds: it would wait for ever
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of saving";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Mp3sIn(save).size(), 1u);
    }
}

TEST(RecordEndToEnd, UnreachableCameraIsReportedInTime) {
    test::LocalListener silent;  // accepts, never answers
    const struct {
        std::string url;
        double within;
    } cases[] = {
        {"rtsp://u:p@127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/x", 5.0},
        {"rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/x", 6.0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const CliRun run = RecordFrom(c.url, {"--seconds", "1", "--dir", dir.str()});
        EXPECT_EQ(run.status, 1) << c.url;
        EXPECT_LT(run.seconds, c.within) << c.url;
        EXPECT_NE(run.out.find("0001: "), std::string::npos);
        // The reason follows in the log, as the window shows it, password hidden.
        EXPECT_NE(run.out.find("0002: cannot open rtsp://"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("0003: "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("u:p@"), std::string::npos) << run.out;
        EXPECT_TRUE(Mp3sIn(dir.str()).empty());
    }
}

// A camera address that serves a playlist would have the recorder fetch the
// addresses the playlist names; it is refused with its reason, and the
// address it names is never contacted.
TEST(RecordEndToEnd, APlaylistIsRefusedAndWhatItNamesNeverContacted) {
    test::LocalListener elsewhere;
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:10.0,\nhttp://127.0.0.1:" + std::to_string(elsewhere.port()) +
                                 "/segment0.ts\n#EXT-X-ENDLIST\n";
    test::SpeechServer camera(test::SpeechServer::Answer::kAudio, playlist, "application/vnd.apple.mpegurl");
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.port()) + "/live.m3u8";
    test::TempDir dir;
    const CliRun run = RecordFrom(url, {"--seconds", "1", "--dir", dir.str()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_LT(run.seconds, 5.0);
    EXPECT_NE(run.err.find("camera: cannot open " + url + ": Invalid argument (one audio stream is read: playlists and "
                           "sources that point elsewhere are refused)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(camera.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.Contacted());
    EXPECT_TRUE(Mp3sIn(dir.str()).empty());
}

// A camera's reason line reaches the terminal without its control characters.
TEST(RecordEndToEnd, ACamerasReasonLineIsShownWithoutEscapes) {
    test::SpeechServer camera(test::SpeechServer::Answer::kRaw,
                              "RTSP/1.0 404 Not\x1b]0;owned\x07\x1b[2J Found\r\nCSeq: 1\r\n\r\n");
    test::TempDir dir;
    const CliRun run = RecordFrom("rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/live",
                                  {"--seconds", "1", "--dir", dir.str()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("failed: 404 Not ]0;owned  [2J Found\n"), std::string::npos) << run.err;
    for (char c : run.err) ASSERT_TRUE(static_cast<unsigned char>(c) >= ' ' || c == '\n') << int(c) << " in " << run.err;
}

TEST(RecordEndToEnd, HalfAnHourLosesNoBlockAndMemoryStaysBounded) {
    test::TempDir dir;
    const std::string source = dir / "half-hour.wav";
    std::string out;
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=16000", "-t", "1800", "-c:a", "pcm_mulaw", source},
                               &out),
              0);
    const std::string save = dir / "out";
    fs::create_directory(save);
    // A file is read as fast as it decodes: a few seconds take all of it.
#ifdef TESVANO_SANITIZE
    const char* seconds = "20";
#else
    const char* seconds = "4";
#endif
    const CliRun run = RecordFrom(source, {"--seconds", seconds, "--dir", save});
    ASSERT_EQ(run.status, 3) << run.out;  // half an hour is far above a camera's limit
    const uint64_t pcmBytes = 1800ull * 16000 * 2;
    EXPECT_NE(run.out.find(" " + std::to_string(pcmBytes) + " Bytes\n"), std::string::npos) << run.out;
    EXPECT_EQ(Mp3sIn(save).size(), 1u);
    std::printf("peak memory %ld KiB for %llu bytes of PCM\n", run.peakKiB, static_cast<unsigned long long>(pcmBytes));
#ifndef TESVANO_SANITIZE
    EXPECT_LT(run.peakKiB * 1024.0, 2.0 * pcmBytes + 50.0 * 1048576);
#endif
}

}  // namespace
}  // namespace tesvano
