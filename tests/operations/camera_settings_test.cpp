// The camera button through the in-memory window: what the dialog is shown,
// what Save writes and how the log shows it.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "operations/buttons.h"
#include "operations/camera_settings.h"
#include "platform/text.h"
#include "tests/support/memory_window.h"
#include "tests/support/temp_dir.h"

namespace tesvano {
namespace {

TEST(CameraSource, SplitAndJoinKeepWhatAPasswordHolds) {
    const struct {
        const char* source;
        CameraSourceParts parts;
    } cases[] = {
        {"rtsp://admin:abc@192.0.2.10:554/stream1", {"rtsp://192.0.2.10:554/stream1", "admin", "abc"}},
        {"rtsp://192.0.2.10/x", {"rtsp://192.0.2.10/x", "", ""}},
        {"alsa:default", {"alsa:default", "", ""}},
        {"rtsp://admin@h/x", {"rtsp://h/x", "admin", ""}},
    };
    for (const auto& c : cases) {
        const CameraSourceParts parts = SplitCameraSource(c.source);
        EXPECT_EQ(parts.address, c.parts.address) << c.source;
        EXPECT_EQ(parts.user, c.parts.user) << c.source;
        EXPECT_EQ(parts.password, c.parts.password) << c.source;
        EXPECT_EQ(JoinCameraSource(parts), c.source);
    }
    // Whatever the fields hold comes back whole through the joined source.
    for (const char* password : {"S3cr#t!", "a/b?c", "p@ss:w rd", "100%", "\xE5\xAF\x86\xE7\xA0\x81"}) {
        const std::string joined = JoinCameraSource({"rtsp://cam:554/live", "ad:min", password});
        const CameraSourceParts back = SplitCameraSource(joined);
        EXPECT_EQ(back.user, "ad:min") << joined;
        EXPECT_EQ(back.password, password) << joined;
        EXPECT_EQ(back.address, "rtsp://cam:554/live") << joined;
    }
}

class CameraButton : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1);
        unsetenv("TESVANO_CAMERA_URL");
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    std::string Conf() const {
        std::ifstream in(dir / "tesvano/camera.conf");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    test::TempDir dir;
    test::MemoryWindow w;
};

TEST_F(CameraButton, SavesWhatTheDialogGivesOwnerOnly) {
    w.cameraAnswers.push_back({"rtsp://192.0.2.10:554/stream1", "admin", "S3cr#t @x"});
    OpResult result;
    ASSERT_TRUE(RunButton(w, IDC_CAMERA, &result));
    EXPECT_EQ(result, OpResult::kDone);
    ASSERT_EQ(w.cameraShown.size(), 1u);
    EXPECT_EQ(w.cameraShown[0], "||");  // nothing saved yet
    EXPECT_NE(Conf().find("\nrtsp://admin:S3cr%23t%20%40x@192.0.2.10:554/stream1\n"), std::string::npos) << Conf();
    struct stat st;
    ASSERT_EQ(stat((dir / "tesvano/camera.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_FALSE(w.logTexts.empty());
    const std::string line = WideToAnsi(w.logTexts.back());
    EXPECT_EQ(line.find("S3cr"), std::string::npos) << line;
    EXPECT_NE(line.find("rtsp://***@192.0.2.10:554/stream1"), std::string::npos) << line;

    // Opened again, the dialog shows the saved parts; closing it changes nothing.
    const std::string saved = Conf();
    ASSERT_TRUE(RunButton(w, IDC_CAMERA, &result));
    ASSERT_EQ(w.cameraShown.size(), 2u);
    EXPECT_EQ(w.cameraShown[1], "rtsp://192.0.2.10:554/stream1|admin|S3cr#t @x");
    EXPECT_EQ(Conf(), saved);
}

TEST_F(CameraButton, AFailedSaveSaysWhy) {
    std::ofstream(dir / "tesvano") << "a file where the folder should be";
    w.cameraAnswers.push_back({"rtsp://cam/x", "u", "p"});
    OpResult result;
    ASSERT_TRUE(RunButton(w, IDC_CAMERA, &result));
    EXPECT_EQ(result, OpResult::kFailed);
    ASSERT_GE(w.logTexts.size(), 2u);
    EXPECT_NE(WideToAnsi(w.logTexts.back()).find("tesvano"), std::string::npos) << WideToAnsi(w.logTexts.back());
}

}  // namespace
}  // namespace tesvano
