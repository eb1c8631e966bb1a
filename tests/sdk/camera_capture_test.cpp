// libQuaboNetSdk driven as the program drives it, against servers the tests
// start on loopback (GStreamer's RTSP server, ffmpeg's HTTP listener) and
// files made by ffmpeg and sox.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/camera/quabo_netsdk.h"
#include "tests/support/local_server.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define CAMERA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAMERA_TEST_SANITIZED 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tesvano::test::RunProgram;
using tesvano::test::TempDir;
using tesvano::test::Child;
using tesvano::test::FindProgram;
using tesvano::test::FreeLoopbackPort;
using tesvano::test::ToneHz;
using tesvano::test::WaitListening;

std::string BinDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Collects what the library delivers and notes what it must never do.
struct Sink {
    std::mutex mutex;
    std::vector<int16_t> samples;
    std::vector<unsigned> blockBytes;
    bool keepSamples = true;
    uint64_t total = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<uint64_t> calls{0};
    int stopAfter = 0;  // >0: calls stop from inside that many-th block
    long rssAtTenth = 0, rssMax = 0;
    uint64_t expectedTotal = 0;

    static long ResidentKiB() {
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    static int Callback(const unsigned char* data, unsigned length, void* user) {
        auto* s = static_cast<Sink*>(user);
        if (s->inside.fetch_add(1) != 0) s->overlapped = true;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->keepSamples) {
                size_t had = s->samples.size();
                s->samples.resize(had + length / 2);
                std::memcpy(s->samples.data() + had, data, length / 2 * 2);
            }
            s->blockBytes.push_back(length);
            s->total += length / 2;
            if (s->expectedTotal && s->blockBytes.size() % 4500 == 0) {
                long rss = ResidentKiB();
                if (!s->rssAtTenth) s->rssAtTenth = rss;
                s->rssMax = std::max(s->rssMax, rss);
            }
        }
        uint64_t n = ++s->calls;
        if (s->stopAfter > 0 && n == uint64_t(s->stopAfter)) {
            EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
        }
        s->inside.fetch_sub(1);
        return 0;
    }
    uint64_t Total() {
        std::lock_guard<std::mutex> lock(mutex);
        return total;
    }
};

// Every whole second of the capture carries the tone.
void ExpectToneEverySecond(const std::vector<int16_t>& pcm, int rate, double hz, double skipSeconds = 0.5) {
    size_t skip = size_t(skipSeconds * rate);
    for (size_t start = skip; start + size_t(rate) <= pcm.size(); start += size_t(rate))
        EXPECT_NEAR(ToneHz(pcm.data() + start, size_t(rate), rate), hz, 5.0) << "second from " << double(start) / rate;
}

void ExpectWholeBlocks(const std::vector<unsigned>& sizes, int rate) {
    const unsigned full = unsigned(rate / 25 * 2);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], full) << "block " << i;
    if (!sizes.empty()) {
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), full);
    }
}

// Standard error of this process into a file, to look for leaked passwords.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

class CameraCapture : public testing::Test {
protected:
    void SetUp() override {
        Save("TESVANO_CAMERA_URL");
        Save("XDG_CONFIG_HOME");
        Save("http_proxy");
        // Loopback servers only: no proxy, and no configuration of the person running the tests.
        unsetenv("http_proxy");
        setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
        unsetenv("TESVANO_CAMERA_URL");
    }
    void TearDown() override {
        QUABO_NETSDK_IPC_StopAudioCapture();
        for (auto& [name, value] : saved_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Use(const std::string& url) { setenv("TESVANO_CAMERA_URL", url.c_str(), 1); }
    int Start(int rate, Sink* sink) { return QUABO_NETSDK_IPC_StartAudioCapture(rate, 16, 1, &Sink::Callback, sink); }

    // Captures about `seconds` and checks the contract on the way: nothing
    // after stop, never two blocks at once, whole blocks only.
    // The capture runs from the start call on: the library keeps what it
    // read while opening.
    void CaptureFor(double seconds, int rate, Sink* sink, double* measured) {
        auto begin = Clock::now();
        ASSERT_EQ(Start(rate, sink), QUABO_NETSDK_OK);
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(seconds));
        *measured = Seconds(Clock::now() - begin);
        auto stopping = Clock::now();
        EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
        EXPECT_LT(Seconds(Clock::now() - stopping), 1.0) << "stop waits for the stream";
        uint64_t callsAtStop = sink->calls.load();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(sink->calls.load(), callsAtStop) << "callback after stop returned";
        EXPECT_FALSE(sink->overlapped.load());
        ExpectWholeBlocks(sink->blockBytes, rate);
    }

    // A tool's output made at test time; skips the test when the tool is missing.
    std::string Make(const std::string& name, const std::vector<std::string>& argv) {
        std::string path = files_ / name;
        std::vector<std::string> full = argv;
        full.push_back(path);
        EXPECT_EQ(RunProgram(full), 0) << argv[0] << " could not make " << name;
        return path;
    }

    TempDir config_, files_;

private:
    void Save(const char* name) {
        const char* v = std::getenv(name);
        saved_.push_back({name, {v != nullptr, v ? v : ""}});
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

std::vector<std::string> FfmpegArgs(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    return args;
}

// ---- Live servers -------------------------------------------------------

struct LiveCase {
    const char* name;
    const char* server;  // "rtsp" or "http"
    const char* stream;  // the RTSP server's stream, or the HTTP stream's format
    int rate;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class CameraLive : public CameraCapture, public testing::WithParamInterface<LiveCase> {};

TEST_P(CameraLive, FiveSecondsOfTheOneKilohertzTone) {
    const LiveCase& c = GetParam();
    std::unique_ptr<Child> server;
    std::string url;
    const std::string password = "Tone-Secret-7";
    if (std::string(c.server) == "rtsp") {
        server = std::make_unique<Child>(std::vector<std::string>{BinDir() + "/camera_rtsp_tone_server", c.stream});
        std::string port;
        ASSERT_TRUE(server->ReadLine(&port, 10s)) << "RTSP server did not start";
        url = "rtsp://viewer:" + password + "@127.0.0.1:" + port + "/tone";
    } else {
        std::string ffmpeg = FindProgram("ffmpeg");
        ASSERT_FALSE(ffmpeg.empty());
        int port = FreeLoopbackPort();
        url = "http://viewer:" + password + "@127.0.0.1:" + std::to_string(port) + "/tone.mp3";
        // Played in real time, as a camera would, to exactly one listener.
        server = std::make_unique<Child>(std::vector<std::string>{
            ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=22050", "-ac", "2", "-t", "30", "-c:a", "libmp3lame", "-b:a", "64k",
            "-f", "mp3", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/tone.mp3"});
        ASSERT_TRUE(WaitListening(port, 10s)) << "ffmpeg did not listen";
    }
    ASSERT_TRUE(server->started());
    Use(url);

    char shown[256];
    ASSERT_GT(TesvanoCameraSource(shown, sizeof shown), 0);
    EXPECT_EQ(std::string(shown).find(password), std::string::npos);
    EXPECT_NE(std::string(shown).find("://***@127.0.0.1"), std::string::npos) << shown;

    Sink sink;
    double measured = 0;
    StderrCapture err(files_ / "stderr.txt");
    CaptureFor(5.0, c.rate, &sink, &measured);
    std::string messages = err.Text();
    EXPECT_EQ(messages.find(password), std::string::npos) << messages;
    if (HasFailure()) std::printf("library's messages:\n%s", messages.c_str());

    double got = double(sink.samples.size()) / c.rate;
    double hz = ToneHz(sink.samples.data(), sink.samples.size(), c.rate);
    std::printf("%s: %.3f s of audio for %.3f s of capture, tone %.2f Hz\n", c.name, got, measured, hz);
    EXPECT_NEAR(got, measured, 0.3) << "seconds of audio for " << measured << " s of capture";
    EXPECT_NEAR(hz, 1000.0, 2.0);
    ExpectToneEverySecond(sink.samples, c.rate, 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Servers, CameraLive,
                         testing::Values(LiveCase{"RtspMulaw8k", "rtsp", "pcmu", 8000},
                                         LiveCase{"RtspAlaw16k", "rtsp", "pcma", 16000},
                                         LiveCase{"RtspMulawBesideVideo", "rtsp", "pcmu+video", 8000},
                                         LiveCase{"HttpMp3Stereo22kTo16k", "http", "mp3", 16000}),
                         [](const testing::TestParamInfo<LiveCase>& i) { return std::string(i.param.name); });

TEST_F(CameraCapture, BrokenStreamIsReopenedAndDeliveryGoesOn) {
    int port = FreeLoopbackPort();
    const std::vector<std::string> argv{BinDir() + "/camera_rtsp_tone_server", "pcmu", std::to_string(port)};
    auto server = std::make_unique<Child>(argv);
    std::string line;
    ASSERT_TRUE(server->ReadLine(&line, 10s));
    Use("rtsp://127.0.0.1:" + std::to_string(port) + "/tone");
    Sink sink;
    ASSERT_EQ(Start(8000, &sink), QUABO_NETSDK_OK);
    auto begin = Clock::now();
    std::this_thread::sleep_for(2s);
    server.reset();  // the camera goes away...
    uint64_t beforeBreak = sink.Total();
    std::this_thread::sleep_for(1s);
    server = std::make_unique<Child>(argv);  // ...and comes back
    ASSERT_TRUE(server->ReadLine(&line, 10s));
    std::this_thread::sleep_until(begin + 9s);
    // Gone for good: the stop comes while the library waits to reopen.
    server.reset();
    std::this_thread::sleep_for(500ms);
    auto stopping = Clock::now();
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    EXPECT_LT(Seconds(Clock::now() - stopping), 1.0) << "stop waits for the reopening";

    std::lock_guard<std::mutex> lock(sink.mutex);
    double total = double(sink.total) / 8000;
    std::printf("%.3f s before the break, %.3f s in all over 9.5 s\n", double(beforeBreak) / 8000, total);
    EXPECT_GT(double(beforeBreak) / 8000, 1.5);
    // Down for about 2 s (1 s away, then the pause before reopening), and
    // again for the last half second.
    EXPECT_GT(total, 4.0);
    EXPECT_LT(total, 8.0);
    ASSERT_GT(sink.samples.size(), 8000u);
    EXPECT_NEAR(ToneHz(sink.samples.data() + sink.samples.size() - 8000, 8000, 8000), 1000.0, 5.0);
    EXPECT_FALSE(sink.overlapped.load());
}

// ---- Sources that fail ----------------------------------------------------

TEST_F(CameraCapture, UnreachableSourcesAreNotFoundInTime) {
    tesvano::test::LocalListener silent;  // accepts and never says a word
    std::string closed = tesvano::test::ClosedLocalUrl();
    std::string closedPort = closed.substr(closed.rfind(':') + 1);
    closedPort.pop_back();
    struct Case {
        std::string url;
        double within;
    };
    const std::string silentPort = std::to_string(silent.port());
    const Case cases[] = {
        {"rtsp://admin:Refused-Pw@127.0.0.1:" + closedPort + "/live", 5.0},
        {"http://admin:Refused-Pw@127.0.0.1:" + closedPort + "/audio", 5.0},
        {"rtsp://admin:Silent-Pw@127.0.0.1:" + silentPort + "/live", 6.0},
        {"http://127.0.0.1:" + silentPort + "/audio?user=admin&password=Silent-Pw", 6.0},
        {files_ / "no-such-file.wav", 1.0},
        {"alsa:tesvano_no_such_device", 2.0},
    };
    for (const Case& c : cases) {
        Use(c.url);
        Sink sink;
        StderrCapture err(files_ / "stderr.txt");
        auto begin = Clock::now();
        int result = Start(8000, &sink);
        double took = Seconds(Clock::now() - begin);
        std::string messages = err.Text();
        EXPECT_EQ(result, QUABO_NETSDK_ERR_NOT_FIND_DEVICE) << c.url << "\n" << messages;
        EXPECT_LT(took, c.within) << c.url;
        EXPECT_EQ(messages.find("-Pw"), std::string::npos) << messages;
        EXPECT_EQ(sink.calls.load(), 0u);
    }
}

TEST_F(CameraCapture, NoSourceConfiguredIsNotFound) {
    if (std::filesystem::exists("/etc/tesvano/camera.conf")) GTEST_SKIP() << "this machine has a system camera source";
    Sink sink;
    EXPECT_EQ(Start(8000, &sink), QUABO_NETSDK_ERR_NOT_FIND_DEVICE);
    char shown[16] = "x";
    EXPECT_EQ(TesvanoCameraSource(shown, sizeof shown), 0);
    EXPECT_STREQ(shown, "");

    // The user's file names it once the environment does not.
    std::filesystem::create_directories(config_.path() / "tesvano");
    std::string tone = Make("tone.wav", FfmpegArgs({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000:duration=1"}));
    std::ofstream(config_.path() / "tesvano" / "camera.conf") << "# desk test\n" << tone << "\n";
    EXPECT_EQ(Start(8000, &sink), QUABO_NETSDK_OK);
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    EXPECT_EQ(TesvanoCameraSource(shown, sizeof shown), int(tone.size()));
    EXPECT_EQ(std::string(shown), tone.substr(0, sizeof shown - 1));  // cut like snprintf
}

TEST_F(CameraCapture, SourcesWithoutAudioWeCanDecode) {
    std::string video = Make("video.avi", FfmpegArgs({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-c:v", "mjpeg"}));
    std::string garbage = files_ / "garbage.wav";
    std::vector<uint8_t> noise(20000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    tesvano::test::WriteFileBytes(garbage, noise);
    Child server({BinDir() + "/camera_rtsp_tone_server", "video"});
    std::string port;
    ASSERT_TRUE(server.ReadLine(&port, 10s)) << "RTSP server did not start";
    for (const std::string& path : {video, garbage, "rtsp://127.0.0.1:" + port + "/tone"}) {
        Use(path);
        Sink sink;
        EXPECT_EQ(Start(8000, &sink), QUABO_NETSDK_ERR_OPEN_AUDIOCAPTURE) << path;
        EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    }
}

TEST_F(CameraCapture, ParametersOtherThan16BitMono8kOr16kAreRefused) {
    Use(Make("tone.wav", FfmpegArgs({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000:duration=1"})));
    struct Case {
        int rate, bits, channels;
        bool callback;
    };
    const Case cases[] = {{16000, 8, 1, true},  {16000, 16, 2, true}, {44100, 16, 1, true}, {0, 16, 1, true},
                          {-8000, 16, 1, true}, {8000, 24, 1, true},  {8000, 16, 0, true},  {8000, 16, 1, false}};
    Sink sink;
    for (const Case& c : cases) {
        EXPECT_EQ(QUABO_NETSDK_IPC_StartAudioCapture(c.rate, c.bits, c.channels, c.callback ? &Sink::Callback : nullptr, &sink),
                  QUABO_NETSDK_ERR_AUDIO_PARAM)
            << c.rate << " Hz " << c.bits << " bits " << c.channels << " channels";
        EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    }
    EXPECT_EQ(sink.calls.load(), 0u);
}

// ---- One capture at a time ----------------------------------------------

TEST_F(CameraCapture, SecondStartIsRefusedUntilStop) {
    Use(Make("tone.wav", FfmpegArgs({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000:duration=2"})));
    Sink first, second;
    ASSERT_EQ(Start(8000, &first), QUABO_NETSDK_OK);
    EXPECT_EQ(Start(16000, &second), QUABO_NETSDK_ERR_ALREADY_CAPTURING);
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);  // a second stop is harmless
    ASSERT_EQ(Start(16000, &second), QUABO_NETSDK_OK);
    for (auto end = Clock::now() + 10s; second.Total() < 32000 && Clock::now() < end;) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    EXPECT_EQ(second.Total(), 32000u);
    EXPECT_EQ(second.calls.load(), 50u);
}

TEST_F(CameraCapture, StopFromInsideTheCallbackEndsDeliveryThere) {
    Use(Make("tone.wav", FfmpegArgs({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000:duration=20"})));
    Sink sink;
    sink.stopAfter = 10;
    ASSERT_EQ(Start(8000, &sink), QUABO_NETSDK_OK);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink.calls.load(), 10u);
    Sink next;
    ASSERT_EQ(Start(8000, &next), QUABO_NETSDK_OK);  // the old thread is joined here
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    EXPECT_EQ(sink.calls.load(), 10u);
}

// ---- Files: exact samples and endurance -----------------------------------

struct FileCase {
    const char* name;
    const char* tool;  // "ffmpeg" or "sox"
    std::vector<std::string> make;
    const char* file;
    int rate;
    int maxDifference;  // against ffmpeg's own decoding and conversion
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class CameraFile : public CameraCapture, public testing::WithParamInterface<FileCase> {};

TEST_P(CameraFile, DeliversWhatFfmpegDecodes) {
    const FileCase& c = GetParam();
    std::vector<std::string> argv = std::string(c.tool) == "ffmpeg" ? FfmpegArgs(c.make) : c.make;
    std::string path = files_ / c.file;
    if (std::string(c.tool) == "sox")
        argv.insert(argv.end() - 4, path);  // sox -n OPTIONS OUT synth 3 sine 1000
    else
        argv.push_back(path);
    ASSERT_EQ(RunProgram(argv), 0);
    std::string reference;
    ASSERT_EQ(RunProgram(FfmpegArgs({"-i", path, "-f", "s16le", "-ac", "1", "-ar", std::to_string(c.rate), "-"}), &reference), 0);
    ASSERT_GT(reference.size(), 0u);

    Use(path);
    Sink sink;
    ASSERT_EQ(Start(c.rate, &sink), QUABO_NETSDK_OK);
    size_t want = reference.size() / 2;
    for (auto end = Clock::now() + 20s; sink.Total() < want && Clock::now() < end;) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);  // nothing more may come
    EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
    ExpectWholeBlocks(sink.blockBytes, c.rate);
    ASSERT_EQ(sink.samples.size(), want);
    int worst = 0;
    for (size_t i = 0; i < want; ++i) {
        int16_t r;
        std::memcpy(&r, reference.data() + 2 * i, 2);
        worst = std::max(worst, std::abs(int(sink.samples[i]) - int(r)));
    }
    EXPECT_LE(worst, c.maxDifference);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CameraFile,
    testing::Values(FileCase{"MulawWav8kAt8k", "ffmpeg", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=3", "-c:a", "pcm_mulaw"}, "tone.wav", 8000, 0},
                    FileCase{"AlawWav8kAt16k", "ffmpeg", {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=8000:duration=3", "-c:a", "pcm_alaw"}, "tone.wav", 16000, 1},
                    FileCase{"SoxStereoFlac44kAt16k", "sox", {"sox", "-n", "-r", "44100", "-c", "2", "synth", "3", "sine", "1000"}, "tone.flac", 16000, 1},
                    FileCase{"AacAdts22kAt16k", "ffmpeg", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=22050:duration=3", "-c:a", "aac", "-b:a", "32k", "-f", "adts"}, "tone.aac", 16000, 1},
                    FileCase{"Mp3At8k", "ffmpeg", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000:duration=3", "-c:a", "libmp3lame", "-b:a", "32k"}, "tone.mp3", 8000, 1}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The byte count of a WAV file's data chunk, read from its header.
uint64_t WavDataBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12)) return 0;
    char head[8];
    while (in.read(head, 8)) {
        uint32_t size;
        std::memcpy(&size, head + 4, 4);
        if (std::memcmp(head, "data", 4) == 0) return size;
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return 0;
}

TEST_F(CameraCapture, HalfAnHourFromAFileLosesNoBlock) {
    // 30 minutes of G.711 at 8 kHz: 14.4 MB, decoded in moments.
    std::string path = Make("long.wav", FfmpegArgs({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000", "-t", "1800", "-c:a", "pcm_mulaw"}));
    Use(path);
    uint64_t samples = WavDataBytes(path);
    ASSERT_EQ(samples, 1800u * 8000u);
    for (int rate : {8000, 16000}) {
        Sink sink;
        sink.keepSamples = false;
        sink.expectedTotal = samples * uint64_t(rate) / 8000;
        auto begin = Clock::now();
        ASSERT_EQ(Start(rate, &sink), QUABO_NETSDK_OK);
        for (auto end = begin + 60s; sink.Total() < sink.expectedTotal && Clock::now() < end;) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(QUABO_NETSDK_IPC_StopAudioCapture(), 0);
        double took = Seconds(Clock::now() - begin);
        EXPECT_EQ(sink.Total(), sink.expectedTotal) << rate << " Hz";
        EXPECT_EQ(sink.blockBytes.size(), sink.expectedTotal / uint64_t(rate / 25)) << rate << " Hz";
        ExpectWholeBlocks(sink.blockBytes, rate);
        EXPECT_FALSE(sink.overlapped.load());
        std::printf("30 min at %d Hz delivered in %.2f s; resident %ld KiB at a tenth, at most %ld KiB\n", rate, took,
                    sink.rssAtTenth, sink.rssMax);
#ifndef CAMERA_TEST_SANITIZED
        // The library keeps nothing of what it delivered.
        EXPECT_LT(sink.rssMax - sink.rssAtTenth, 8 * 1024) << rate << " Hz";
#endif
    }
}

}  // namespace
