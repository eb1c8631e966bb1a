// tesvano-cli and its secrets and configuration files: camera.conf written
// owner-only from standard input, passwords hidden wherever a URL is shown,
// configuration readers that refuse a FIFO or an endless registry file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "speech/voice_table.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace tesvano {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCli = std::string(TESVANO_BIN_DIR) + "/tesvano-cli";

struct CliRun {
    int status = -1;  // -1: killed at the time limit
    std::string out, err;
    double seconds = 0;
    long peakKiB = 0;
};

// tesvano-cli with `env` ("NAME=value" set, "NAME" removed) over this
// process's environment, `input` on standard input, killed after 30 s.
CliRun Cli(const test::TempDir& dir, std::vector<std::string> args, const std::vector<std::string>& env,
        const std::string& input = "") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "TESVANO_CAMERA_URL";
        for (const std::string& change : env) replaced |= change.substr(0, change.find('=')) == name;
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& change : env)
        if (change.find('=') != std::string::npos) environment.push_back(change);
    const std::string in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    std::ofstream(in) << input;
    args.insert(args.begin(), kCli);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CliRun r;
    const auto begin = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int wstatus = 0;
        rusage usage{};
        while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
            if (Clock::now() - begin > std::chrono::seconds(30)) {
                kill(pid, SIGKILL);
                wait4(pid, &wstatus, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.peakKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const auto o = test::ReadFileBytes(out), e = test::ReadFileBytes(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    for (const std::string& f : {in, out, err}) fs::remove(f);
    return r;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string ClosedPort() {
    const std::string url = test::ClosedLocalUrl();  // http://127.0.0.1:PORT/
    return url.substr(17, url.size() - 18);
}

TEST(SecretsEndToEnd, CameraConfIsOwnerOnlyWhereverTheReaderLooks) {
    struct Case {
        const char* name;
        const char* xdg;       // XDG_CONFIG_HOME: null unset, "" the test's folder
        const char* expected;  // the folder under the test's that holds tesvano/camera.conf
    } cases[] = {
        {"unset", nullptr, "home/.config"},
        {"relative", "relative-config", "home/.config"},
        {"absolute", "", "xdg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::vector<std::string> env = {"HOME=" + (dir / "home"), "XDG_CONFIG_HOME"};
        if (c.xdg) env.back() = std::string("XDG_CONFIG_HOME=") + (*c.xdg ? c.xdg : (dir / "xdg").c_str());
        const std::string folder = dir / c.expected + "/tesvano", conf = folder + "/camera.conf";

        const CliRun set = Cli(dir, {"camera", "-"}, env, "rtsp://admin:abc#123@127.0.0.1:554/live\r\nrest\n");
        ASSERT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, "rtsp://***@127.0.0.1:554/live\n");
        EXPECT_EQ(ModeOf(conf), 0600u);
        EXPECT_EQ(ModeOf(folder), 0700u);
        const auto bytes = test::ReadFileBytes(conf);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\nrtsp://admin:abc#123@127.0.0.1:554/live\n"),
                  std::string::npos);

        const CliRun again = Cli(dir, {"camera", "rtsp://viewer:x y@127.0.0.1:8554/a"}, env);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(ModeOf(conf), 0600u);
        const CliRun shown = Cli(dir, {"camera"}, env);
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, "rtsp://***@127.0.0.1:8554/a\n");
        EXPECT_FALSE(fs::exists("relative-config"));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no part file left

        // Longer than a line may be, or not text: refused, the old source kept.
        EXPECT_EQ(Cli(dir, {"camera", "-"}, env, "rtsp://" + std::string(5000, 'a') + "\n").status, 1);
        EXPECT_EQ(Cli(dir, {"camera", "-"}, env, std::string("rtsp://a\0b@cam/x\n", 17)).status, 2);
        EXPECT_EQ(Cli(dir, {"camera", "-"}, env, "").status, 2);
        EXPECT_EQ(Cli(dir, {"camera"}, env).out, shown.out);
    }
}

TEST(SecretsEndToEnd, PasswordsAreHiddenWhereverAUrlIsShown) {
    test::TempDir dir;
    const std::string port = ClosedPort();
    const std::string passwords[] = {"abc#123", "S3cr#t!", "a/b", "what?now", "two words", "p@ss@word", "x:y/z?w#v"};
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        const std::string host = "127.0.0.1:" + port;
        const std::vector<std::string> env = {"TESVANO_CAMERA_URL=rtsp://admin:" + password + "@" + host + "/live",
                                              "HOME=" + dir.str()};

        const CliRun listed = Cli(dir, {"camera"}, env);
        EXPECT_EQ(listed.out, "rtsp://***@" + host + "/live\n");

        const CliRun record = Cli(dir, {"record", "--seconds", "1", "--dir", dir.str()}, env);
        EXPECT_EQ(record.status, 1) << record.out << record.err;
        EXPECT_NE(record.err.find("rtsp://***@" + host), std::string::npos) << record.err;
        EXPECT_EQ((record.out + record.err).find(password), std::string::npos) << record.err;

        // voices.conf takes no blank and reads "#" as a comment.
        if (password.find_first_of(" #") != std::string::npos) continue;
        std::ofstream(dir / "voices.conf") << "[server]\nurl = http://admin:" << password << "@" << host
                                           << "/v1/audio/speech?api_key=k3y\n[voices]\nhenry = alloy\n";
        const CliRun said = Cli(dir, {"say", "Door open.", "--voice", "henry", "--dir", dir.str()},
                             {"TESVANO_VOICES=" + (dir / "voices.conf"), "HOME=" + dir.str()});
        EXPECT_EQ(said.status, 1);
        EXPECT_NE(said.err.find("http://***@" + host + "/v1/audio/speech?api_key=***"), std::string::npos)
            << said.err;
        EXPECT_EQ((said.out + said.err).find(password), std::string::npos) << said.err;
    }
}

TEST(SecretsEndToEnd, AFifoInPlaceOfAConfigFileIsRefusedPromptly) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* fifo;  // under the test's folder
        const char* variable;  // names the file, or null for camera.conf's place
        int status;
    } cases[] = {
        {"camera.conf", {"camera"}, "home/.config/tesvano/camera.conf", nullptr, 1},
        {"voices.conf", {"voices"}, "voices.conf", "TESVANO_VOICES", 0},
        {"registry", {"voices"}, "registry.reg", "TESVANO_REGISTRY", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string fifo = dir / c.fifo;
        fs::create_directories(fs::path(fifo).parent_path());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> env = {"HOME=" + (dir / "home"), "XDG_CONFIG_HOME"};
        if (c.variable) env.push_back(std::string(c.variable) + "=" + fifo);
        const CliRun r = Cli(dir, c.args, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_LT(r.seconds, 5.0);
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
}

// A key path of thousands of levels once cost memory by the square of its
// length. Deep keys beyond Windows' limits are skipped; the product's key
// still counts.
TEST(SecretsEndToEnd, AHugeRegistryFileIsReadInLinearMemory) {
    std::string deep, many;
    for (int i = 0; i < 16000; ++i) deep += "a\\";
    for (int k = 0; k < 900; ++k) {
        many += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(k);
        for (int i = 0; i < 500; ++i) many += "\\a";
        many += "]\n";
    }
    struct Case {
        const char* name;
        std::string keys;
    } cases[] = {{"32 KB, one key 16000 levels deep", "[HKEY_LOCAL_MACHINE\\" + deep + "]\n"},
                 {"900 KB, 900 keys 501 levels deep", many}};
    // Measured against a run with a one-key file: a spawned child's peak
    // starts from this test's own (shared until exec), which the sanitizers
    // make far larger than anything the parser should take.
    long baselineKiB = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (baselineKiB == 0) {
            std::ofstream(dir / "small.reg")
                << "Windows Registry Editor Version 5.00\n\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuaboDevTools]\n"
                   "\"Language\"=\"Simplified Chinese\"\n";
            const CliRun small =
                Cli(dir, {"voices"}, {"TESVANO_REGISTRY=" + (dir / "small.reg"), "HOME=" + dir.str()});
            ASSERT_EQ(small.status, 0) << small.err;
            baselineKiB = small.peakKiB;
        }
        std::ofstream(dir / "registry.reg")
            << "Windows Registry Editor Version 5.00\n\n"
            << c.keys
            << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuaboDevTools]\n"
               "\"Language\"=\"Simplified Chinese\"\n";
        const CliRun r = Cli(dir, {"voices"}, {"TESVANO_REGISTRY=" + (dir / "registry.reg"), "HOME=" + dir.str()});
        std::printf("%s: %.2f s, peak %ld KiB (one key: %ld KiB)\n", c.name, r.seconds, r.peakKiB, baselineKiB);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(kVoiceTable[0].chineseName), std::string::npos) << r.out;
        EXPECT_LT(r.seconds, 10.0);
        EXPECT_LT(r.peakKiB - baselineKiB, 64 * 1024);
    }
}

}  // namespace
}  // namespace tesvano
