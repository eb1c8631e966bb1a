#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTranslator>
#include <QToolTip>
#include <QTreeView>
#include <QHeaderView>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <gtest/gtest.h>
#include <thread>

#include "app/gui/camera_dlg.h"
#include "app/gui/tesvano_app.h"
#include "app/gui/tesvano_dlg.h"
#include "operations/window_setup.h"
#include "i18n/language_table.h"
#include "tests/support/local_server.h"
#include "tests/support/private_network.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

namespace tesvano {
namespace {

QApplication& App() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics go first at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Link checks pass; the connection goes to the address given (local only).
NetworkChecks LocalChecks(int delayMs = 0) {
    NetworkChecks c = NetworkChecks::System();
    c.anyInterfaceUp = [] { return true; };
    c.hasDefaultRoute = [] { return true; };
    auto connect = c.canConnect;
    c.canConnect = [connect, delayMs](const std::string& url) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return connect(url);
    };
    return c;
}

std::u16string T(const char* key) { return CLanguageTable::Instance().GetText(key); }

template <typename W>
W* Get(CTesvanoDlg& dlg, int id) {
    auto* w = qobject_cast<W*>(dlg.control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

TEST(MainWindow, StartUpState) {
    App();
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(300));
    std::vector<std::pair<std::u16string, std::u16string>> boxes;
    dlg.messageBoxHook = [&](auto& text, auto& caption) { boxes.emplace_back(text, caption); };

    // Exactly the two start-up lines when initialisation has returned.
    ASSERT_EQ(dlg.log().Lines().size(), 2u);
    EXPECT_EQ(dlg.log().Lines()[0], "0001: " + GetAnsiText("TIPS_NETWORK"));
    EXPECT_EQ(dlg.log().Lines()[1], "0002: " + GetAnsiText("START_NETWORK_CHECK") + ":" + GetAnsiText("SUCCESS"));

    EXPECT_EQ(dlg.windowTitle().toStdU16String(), T("TITLE") + u" V2.0.9_20251119 " + T("AUTHOR"));
    for (int id = IDC_TEXT; id <= IDC_MP3_TO_WAV; ++id) {
        QWidget* w = dlg.control(id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << id;
    }
    EXPECT_EQ(Get<QPlainTextEdit>(dlg, IDC_TEXT)->toPlainText().toStdU16String(), T("DEFAULT_TEXT2"));
    auto* voices = Get<QComboBox>(dlg, IDC_VOICE);
    EXPECT_EQ(voices->count(), 17);
    EXPECT_EQ(voices->currentIndex(), 0);
    EXPECT_FALSE(voices->isEditable());
    EXPECT_EQ(Get<QComboBox>(dlg, IDC_MUSIC)->itemText(0).toStdU16String(), T("TEXT_NONE"));
    EXPECT_EQ(Get<QComboBox>(dlg, IDC_OVERLAY)->count(), 4);
    EXPECT_TRUE(Get<QComboBox>(dlg, IDC_RATE)->isHidden());
    EXPECT_EQ(dlg.GetComboSelectionData(IDC_RATE), 16000);
    auto* slider = Get<QSlider>(dlg, IDC_VOLUME);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_VOLUME_VALUE)->text(), QStringLiteral("50"));
    EXPECT_TRUE(Get<QLineEdit>(dlg, IDC_SAVE_DIR)->isReadOnly());
    EXPECT_EQ(Get<QPushButton>(dlg, IDC_MP3_TO_WAV)->text(), QStringLiteral("MP3->WAV"));
    EXPECT_EQ(Get<QPushButton>(dlg, IDC_GENERATE_MP3)->text().toStdU16String(), T("TEXT_TO_SPEECH"));
    EXPECT_EQ(slider->pageStep(), 20);
    // Tooltips: the key's text in lines of at most 400 pixels, shown for 2 s.
    const QFontMetrics tipFont(QToolTip::font());
    for (auto [id, key] : {std::pair{IDC_GENERATE_MP3, "TIPS_TEXT_VOICE_CREATE"}, std::pair{IDC_RECORD, "TIPS_RECORD"}}) {
        auto* button = Get<QPushButton>(dlg, id);
        EXPECT_EQ(button->toolTipDuration(), 2000);
        QString joined;
        for (const QString& line : button->toolTip().split(u'\n')) {
            EXPECT_LE(tipFont.horizontalAdvance(line), 400) << line.toStdString();
            joined += line;
        }
        QString expected = QString::fromStdU16String(T(key));
        expected.remove(u' ').remove(u'\n');
        EXPECT_EQ(joined.remove(u' '), expected);
    }
    // No empty band above the text box: 7 units from the top, as from the left.
    EXPECT_EQ(dlg.control(IDC_TEXT)->geometry().top(), 7 * QFontMetrics(dlg.font()).height() / 8);

    // The unreachable address arrives later, as line 0003 with a message box.
    ASSERT_TRUE(WaitFor([&] { return dlg.log().Counter() >= 3; }));
    EXPECT_EQ(dlg.log().Lines()[2], "0003: " + GetAnsiText("NETWORK_CHECK_FAILED"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, T("NETWORK_CHECK_FAILED"));
    EXPECT_EQ(boxes[0].second, T("NETWORK_ERROR"));
}

TEST(MainWindow, TextIsReadAsTypedAndListsStartUnselected) {
    App();
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    auto* edit = Get<QPlainTextEdit>(dlg, IDC_TEXT);
    edit->clear();
    // A no-break space and U+2028 stay what they are; Enter's paragraph is a line break.
    edit->insertPlainText(QString::fromUtf16(u"a\u00A0b\u2028c"));
    edit->textCursor().insertBlock();
    edit->insertPlainText(QStringLiteral("d"));
    EXPECT_EQ(dlg.GetItemText(IDC_TEXT), u"a\u00A0b\u2028c\nd");

    auto* music = Get<QComboBox>(dlg, IDC_MUSIC);
    music->clear();
    dlg.AddComboItem(IDC_MUSIC, u"first", 1, false);
    EXPECT_EQ(music->currentIndex(), -1);
    EXPECT_EQ(dlg.GetComboSelectionData(IDC_MUSIC), 0);
    dlg.AddComboItem(IDC_MUSIC, u"second", 2, true);
    EXPECT_EQ(dlg.GetComboSelectionData(IDC_MUSIC), 2);
}

TEST(MainWindow, ReachableLocalAddressGivesOnlyALogLine) {
    App();
    test::LocalListener listener;
    CTesvanoDlg dlg(listener.url(), LocalChecks());
    int boxes = 0;
    dlg.messageBoxHook = [&](auto&, auto&) { ++boxes; };
    ASSERT_TRUE(WaitFor([&] { return dlg.log().Counter() >= 3; }));
    EXPECT_EQ(dlg.log().Lines()[2], "0003: " + GetAnsiText("NETWORK_CHECK_OK"));
    EXPECT_EQ(boxes, 0);
}

TEST(MainWindow, LogKeepsTheNewestHundredLines) {
    App();
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    for (int i = 3; i <= 101; ++i) dlg.AppendLog(u"line");
    const QString text = Get<QPlainTextEdit>(dlg, IDC_LOG)->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("0002: "))) << text.left(20).toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("0101: line")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 99);
}

TEST(MainWindow, EnterAndEscapeDoNothing) {
    App();
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    auto* edit = Get<QPlainTextEdit>(dlg, IDC_TEXT);
    edit->setPlainText(QStringLiteral("abc"));
    edit->setFocus();
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(edit, key);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(Get<QComboBox>(dlg, IDC_VOICE), Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("abc"));
    EXPECT_TRUE(dlg.isVisible());
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_X);  // other keys still reach the edit
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("abcx"));
}

TEST(MainWindow, OverlayModeAndVolumeControls) {
    App();
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    auto* overlay = Get<QComboBox>(dlg, IDC_OVERLAY);
    auto* slider = Get<QSlider>(dlg, IDC_VOLUME);
    overlay->setCurrentIndex(1);
    for (int id : {IDC_VOLUME_LABEL, IDC_VOLUME, IDC_VOLUME_VALUE}) EXPECT_TRUE(dlg.control(id)->isHidden()) << id;
    overlay->setCurrentIndex(0);
    for (int id : {IDC_VOLUME_LABEL, IDC_VOLUME, IDC_VOLUME_VALUE}) EXPECT_FALSE(dlg.control(id)->isHidden()) << id;

    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_VOLUME_VALUE)->text(), QStringLiteral("100"));
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_VOLUME_VALUE)->text(), QStringLiteral("0"));
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_VOLUME_VALUE)->text(), QStringLiteral("1"));
}

TEST(MainWindow, TypingAndClickingGenerateWritesTheMp3) {
    App();
    test::TempDir dir;
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    std::vector<std::u16string> opened;
    dlg.show();
    Get<QLineEdit>(dlg, IDC_SAVE_DIR)->setText(QString::fromStdString(dir.str()));
    auto* edit = Get<QPlainTextEdit>(dlg, IDC_TEXT);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("Hello, camera."));
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_GENERATE_MP3), Qt::LeftButton);

    const std::string path = dir / "Hello camera.mp3";
    const auto bytes = test::ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty());
    const auto& lines = dlg.log().Lines();
    ASSERT_EQ(lines.size(), 6u);  // two start-up lines, then exactly the operation's four
    EXPECT_EQ(lines[2], "0003: " + GetAnsiText("VOICE_WORKING"));
    EXPECT_EQ(lines[3].rfind("0004: " + GetAnsiText("TEXT_CREATE_VOICE_OK"), 0), 0u);
    EXPECT_EQ(lines[4], "0005: MP3" + GetAnsiText("FILE_SAVE_OK") + ":" + path);
    EXPECT_EQ(lines[5], "0006: MP3" + GetAnsiText("FILE_SIZE") + ":" + std::to_string(bytes.size()) + " Bytes.");
}

// Answers the next file dialog the window opens with `paths`; records its filters.
// `opened` gets the folder it opened on, `sized` whether its columns fit their contents.
void AnswerFileDialog(const QStringList& paths, QStringList* filters, QString* opened = nullptr,
                      bool* sized = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, paths, filters, opened, sized] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;

            *filters = dialog->nameFilters();
            if (opened) *opened = dialog->directory().absolutePath();
            if (auto* tree = dialog->findChild<QTreeView*>(); tree && sized)
                *sized = tree->header()->sectionResizeMode(1) == QHeaderView::ResizeToContents;
            // As a person does: go to the folder, type the names.
            dialog->setDirectory(QFileInfo(paths[0]).absolutePath());
            QString typed;
            for (const auto& p : paths) typed += "\"" + QFileInfo(p).fileName() + "\" ";
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (edit) edit->setText(paths.size() == 1 ? QFileInfo(paths[0]).fileName() : typed.trimmed());
            static_cast<QDialog*>(dialog)->accept();  // as the Open button does
            poll->stop();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
    // Never hang the suite: a dialog still open after 10 s is cancelled.
    QTimer::singleShot(10000, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) d->reject();
    });
}

TEST(MainWindow, ConvertsARealFileThroughItsDialog) {
    App();
    test::TempDir dir;
    const std::string input = dir / "chime.mp3";
    std::string out;
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=660:duration=2", "-ac", "2", "-ar", "44100", "-b:a", "96k", input},
                               &out),
              0);
    const std::string saveDir = dir / "out";
    std::filesystem::create_directory(saveDir);
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    Get<QLineEdit>(dlg, IDC_SAVE_DIR)->setText(QString::fromStdString(saveDir));
    QStringList filters;
    AnswerFileDialog({QString::fromStdString(input)}, &filters);
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_CONVERT), Qt::LeftButton);

    EXPECT_EQ(filters, (QStringList{"MP3 (*.mp3)", "All files (*)"}));
    // The next dialog opens where this one chose, with columns that fit.
    QString opened;
    bool sized = false;
    AnswerFileDialog({QString::fromStdString(input)}, &filters, &opened, &sized);
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_CONVERT), Qt::LeftButton);
    EXPECT_EQ(opened, QFileInfo(QString::fromStdString(input)).absolutePath());
    EXPECT_TRUE(sized);
    const std::string output = saveDir + "/chime.mp3";
    const auto bytes = test::ReadFileBytes(output);
    ASSERT_FALSE(bytes.empty());
    const auto& lines = dlg.log().Lines();
    ASSERT_EQ(lines.size(), 6u);  // two start-up lines, twice the decode line and the saved line
    EXPECT_EQ(lines[4].rfind("0005: " + GetAnsiText("MP3_DECODE_OK"), 0), 0u);
    EXPECT_EQ(lines[5], "0006: MP3" + GetAnsiText("FILE_SAVE_OK") + ":" + output + " " +
                            std::to_string(bytes.size()) + " Bytes");
}

TEST(MainWindow, RecordsFromALoopbackCamera) {
    App();
    test::Child server({std::string(TESVANO_BIN_DIR) + "/camera_rtsp_tone_server", "pcmu"});
    std::string port;
    ASSERT_TRUE(server.ReadLine(&port, std::chrono::seconds(10))) << "RTSP server did not start";
    setenv("TESVANO_CAMERA_URL", ("rtsp://127.0.0.1:" + port + "/tone").c_str(), 1);
    test::TempDir dir;
    {
        CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
        dlg.show();
        Get<QLineEdit>(dlg, IDC_SAVE_DIR)->setText(QString::fromStdString(dir.str()));
        auto* record = Get<QPushButton>(dlg, IDC_RECORD);
        QTest::mouseClick(record, Qt::LeftButton);
        EXPECT_EQ(record->text().toStdU16String(), T("STOP"));
        EXPECT_EQ(dlg.log().Lines().back(), "0003: " + GetAnsiText("RECORD_START_OK"));
        // The window stays responsive meanwhile, and the button counts the seconds.
        EXPECT_TRUE(WaitFor([&] { return record->text().toStdU16String() == T("STOP") + u" 0:01"; }, 3000))
            << record->text().toStdString();
        QTest::mouseClick(record, Qt::LeftButton);
        EXPECT_EQ(record->text().toStdU16String(), T("RECORD"));
        const auto& lines = dlg.log().Lines();
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[4].rfind("0005: " + GetAnsiText("RECORD_PCM_DATALENGTH"), 0), 0u);
    }
    unsetenv("TESVANO_CAMERA_URL");
    size_t mp3s = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".mp3" && std::filesystem::file_size(e.path()) > 1000) ++mp3s;
    EXPECT_EQ(mp3s, 1u);

    // Closing the window while it records discards the recording.
    setenv("TESVANO_CAMERA_URL", ("rtsp://127.0.0.1:" + port + "/tone").c_str(), 1);
    test::TempDir other;
    {
        CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
        dlg.show();
        Get<QLineEdit>(dlg, IDC_SAVE_DIR)->setText(QString::fromStdString(other.str()));
        QTest::mouseClick(Get<QPushButton>(dlg, IDC_RECORD), Qt::LeftButton);
        WaitFor([] { return false; }, 300);
        dlg.close();
    }
    unsetenv("TESVANO_CAMERA_URL");
    EXPECT_TRUE(std::filesystem::is_empty(other.path()));
}

TEST(MainWindow, CameraDialogTestsTheStreamAndSavesIt) {
    App();
    test::Child server({std::string(TESVANO_BIN_DIR) + "/camera_rtsp_tone_server", "pcmu"});
    std::string port;
    ASSERT_TRUE(server.ReadLine(&port, std::chrono::seconds(10))) << "RTSP server did not start";
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
    unsetenv("TESVANO_CAMERA_URL");
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    QStringList reports;
    dlg.cameraDialogHook = [&](CCameraDlg& camera) {
        camera.findChild<QLineEdit*>("address")->setText(QString::fromStdString("rtsp://127.0.0.1:" + port + "/tone"));
        camera.findChild<QLineEdit*>("user")->setText(QStringLiteral("admin"));
        camera.findChild<QLineEdit*>("password")->setText(QStringLiteral("p#ss"));
        EXPECT_EQ(camera.findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
        // A wrong address first, then the right one; Save once the stream answered.
        QTimer::singleShot(0, &camera, [&camera, &reports] {
            auto* address = camera.findChild<QLineEdit*>("address");
            const QString good = address->text();
            address->setText(QStringLiteral("rtsp://127.0.0.1:9/none"));
            QTest::mouseClick(camera.findChild<QPushButton*>("test"), Qt::LeftButton);
            WaitFor([&] { return camera.findChild<QPushButton*>("test")->isEnabled(); }, 15000);
            reports << camera.testReport();
            address->setText(good);
            QTest::mouseClick(camera.findChild<QPushButton*>("test"), Qt::LeftButton);
            WaitFor([&] { return camera.findChild<QPushButton*>("test")->isEnabled(); }, 15000);
            reports << camera.testReport();
            QTest::mouseClick(camera.findChild<QPushButton*>("save"), Qt::LeftButton);
        });
    };
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_CAMERA), Qt::LeftButton);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("127.0.0.1:9"))) << reports[0].toStdString();
    EXPECT_TRUE(reports[1].contains(QStringLiteral("pcm_mulaw, 8000 Hz, 1 channel, peak -"))) << reports[1].toStdString();
    const auto conf = test::ReadFileBytes(config / "tesvano/camera.conf");
    const std::string text(conf.begin(), conf.end());
    EXPECT_NE(text.find("rtsp://admin:p%23ss@127.0.0.1:" + port + "/tone"), std::string::npos) << text;
    EXPECT_NE(dlg.log().Lines().back().find("rtsp://***@127.0.0.1:" + port + "/tone"), std::string::npos)
        << dlg.log().Lines().back();
}

TEST(MainWindow, CameraDialogPlaysAChimeOnTheCamerasSpeaker) {
    App();
    test::TempDir dir;
    const std::string received = dir / "received.raw";
    test::Child server({std::string(TESVANO_BIN_DIR) + "/talk_onvif_server", "pcmu", received});
    std::string port;
    ASSERT_TRUE(server.ReadLine(&port, std::chrono::seconds(10))) << "ONVIF server did not start";
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    QString report;
    dlg.cameraDialogHook = [&](CCameraDlg& camera) {
        camera.findChild<QLineEdit*>("address")->setText(QString::fromStdString("rtsp://127.0.0.1:" + port + "/camera"));
        QTimer::singleShot(0, &camera, [&camera, &report] {
            QTest::mouseClick(camera.findChild<QPushButton*>("speaker"), Qt::LeftButton);
            WaitFor([&] { return camera.findChild<QPushButton*>("speaker")->isEnabled(); }, 15000);
            report = camera.testReport();
            camera.reject();  // a test saves nothing
        });
    };
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_CAMERA), Qt::LeftButton);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(report, QStringLiteral("1.0 s sent as PCMU at 8000 Hz"));
    // What the camera decoded: a second of chime, within a packet or two.
    WaitFor([] { return false; }, 300);
    EXPECT_NEAR(double(test::ReadFileBytes(received).size()) / 2 / 8000, 1.0, 0.1);
    EXPECT_FALSE(std::filesystem::exists(config / "tesvano/camera.conf"));
}

// Found by a probe, asked with user and password: the address is filled in,
// and the speaker test is offered only by the camera that has a speaker.
TEST(MainWindow, CameraDialogFindsCamerasAndAsksForTheirAddress) {
    ENTER_PRIVATE_NETWORK();
    App();
    const std::string bin = TESVANO_BIN_DIR;
    const std::string password = "p#ss word";
    struct Camera {
        const char* mode;
        const char* rtsp;
        std::unique_ptr<test::Child> device;
        std::string port;
    } cameras[] = {{"media", "rtsp://127.0.0.1:8554/with-speaker", nullptr, ""},
                   {"digest", "rtsp://127.0.0.1:8554/without", nullptr, ""}};
    for (Camera& c : cameras) {
        c.device = std::make_unique<test::Child>(
            std::vector<std::string>{bin + "/onvif_test_device", c.mode, password, c.rtsp, c.mode});
        ASSERT_TRUE(c.device->ReadLine(&c.port, std::chrono::seconds(5))) << c.mode;
    }
    test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
    CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(60000));
    dlg.show();
    struct Asked {
        QString address;
        bool speakerOffered;
    };
    std::vector<Asked> asked;
    int found = 0;
    dlg.cameraDialogHook = [&](CCameraDlg& camera) {
        QTimer::singleShot(0, &camera, [&] {
            auto* list = camera.findChild<QComboBox*>("found");
            auto* find = camera.findChild<QPushButton*>("find");
            QTest::mouseClick(find, Qt::LeftButton);
            WaitFor([&] { return find->isEnabled(); }, 10000);
            found = list->count();
            camera.findChild<QLineEdit*>("user")->setText(QStringLiteral("admin"));
            camera.findChild<QLineEdit*>("password")->setText(QString::fromStdString(password));
            for (const Camera& c : cameras) {
                const int index = list->findText(QStringLiteral(":%1/").arg(QString::fromStdString(c.port)),
                                                  Qt::MatchContains);
                if (index < 0) continue;
                list->setCurrentIndex(index);
                QTest::mouseClick(camera.findChild<QPushButton*>("ask"), Qt::LeftButton);
                WaitFor([&] { return find->isEnabled(); }, 10000);
                asked.push_back({camera.findChild<QLineEdit*>("address")->text(),
                                 camera.findChild<QPushButton*>("speaker")->isEnabled()});
            }
            camera.reject();
        });
    };
    QTest::mouseClick(Get<QPushButton>(dlg, IDC_CAMERA), Qt::LeftButton);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(found, 2);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].address.toStdString(), cameras[0].rtsp);
    EXPECT_TRUE(asked[0].speakerOffered);
    EXPECT_EQ(asked[1].address.toStdString(), cameras[1].rtsp);
    EXPECT_FALSE(asked[1].speakerOffered);
    EXPECT_FALSE(std::filesystem::exists(config / "tesvano/camera.conf"));
}

TEST(MainWindow, QtsOwnDialogsSpeakTheWindowsLanguage) {
    App();
    const auto buttonTexts = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList texts;
        for (auto* b : dialog.findChildren<QPushButton*>()) texts << b->text();
        return texts.join(u'|');
    };
    const QString english = buttonTexts();
    ASSERT_TRUE(english.contains(QStringLiteral("Cancel"))) << english.toStdString();
    for (const char16_t* code : {u"zh-cn", u"zh-tw", u"ko-ko", u"pl-pl"}) {
        QTranslator translator;
        ASSERT_TRUE(LoadQtTranslation(translator, code)) << QString::fromUtf16(code).toStdString();
        const QString translated = buttonTexts();
        EXPECT_FALSE(translated.contains(QStringLiteral("Cancel"))) << translated.toStdString();
        QCoreApplication::removeTranslator(&translator);
    }
    QTranslator none;
    EXPECT_FALSE(LoadQtTranslation(none, u"en-us"));
}

TEST(MainWindow, ResultForAClosedWindowIsDropped) {
    App();
    {
        CTesvanoDlg dlg(test::ClosedLocalUrl(), LocalChecks(100));
        dlg.show();
        dlg.close();
    }
    // The worker posts after the window is gone: nothing may reach it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QApplication::processEvents();
    SUCCEED();
}

}  // namespace
}  // namespace tesvano
