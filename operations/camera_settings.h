// The camera source as the window's camera dialog edits it: the address with
// its user and password apart, read from and saved to the user's camera.conf
// (the file `tesvano-cli camera` writes), and a short test of a source.
#pragma once

#include <string>
#include <vector>

#include "operations/main_window.h"

namespace tesvano {

struct CameraSourceParts {
    std::string address;  // the source without user and password
    std::string user;
    std::string password;
};

// "rtsp://user:pass@host/x" -> "rtsp://host/x", "user", "pass" (percent-
// decoded). The user information runs to the last "@", as a typed password
// may hold one. A source without "://" (alsa:default) is an address alone.
CameraSourceParts SplitCameraSource(const std::string& source);
// The other way round; user and password percent-encoded where a URL would
// otherwise end or split them.
std::string JoinCameraSource(const CameraSourceParts& parts);

// The source in the user's camera.conf, "" when there is none.
std::string ReadUserCameraSource();
// Writes the user's camera.conf (0600 in a 0700 folder); false with the reason.
bool SaveCameraSource(const std::string& source, std::string* error);

// Opens `source` for a few seconds: true with what it carries (codec, rate,
// level), false with the reason.
bool TestCameraSource(const std::string& source, std::string* report);

// Plays a one-second chime through the speaker of the camera at `source`
// (its ONVIF back channel): true with what was sent, false with the reason.
bool TestCameraSpeaker(const std::string& source, std::string* report);

// The ONVIF cameras that answer a probe on the local network within a few
// seconds: a label each ("name, hardware, address") and the address of its
// device service. False with the reason when none answered.
struct FoundCameraEntry {
    std::string label;
    std::string device;
};
bool FindCamerasNearby(std::vector<FoundCameraEntry>* found, std::string* report);
// Asks the camera at `device` (a device-service URL, or host[:port] as typed)
// for its RTSP address with `user` and `password`: true with the address in
// *address, its audio outputs in *speakers (-1: it would not say) and what
// the camera said (its profile, whether it has a speaker) in *report; false
// with the reason.
bool AskCameraAddress(const std::string& device, const std::string& user, const std::string& password,
                      std::string* address, int* speakers, std::string* report);

// The camera button: the dialog, then the saved source in the log.
OpResult OnCameraSettings(IMainWindow& window);

}  // namespace tesvano
