/* libQuaboNetSdk: the camera capture library of Tesvano.
 *
 * Two functions with C linkage, bound by name by the program. The library
 * finds the camera itself; the program passes no address. The source is, in
 * this order: the environment variable TESVANO_CAMERA_URL, the first line
 * that is neither blank nor a comment (#) of
 * $XDG_CONFIG_HOME/tesvano/camera.conf (default ~/.config), of
 * /etc/tesvano/camera.conf. A source is
 *   rtsp://user:pass@host:554/path  the camera's stream, audio track only,
 *                                   RTP interleaved over the TCP connection
 *   http://host/audio               an audio stream served over HTTP
 *   alsa:default, pulse:default     a local capture device
 *   /path/file.wav                  a file, read as fast as it decodes
 *
 * Audio reaches the callback as 16-bit little-endian mono PCM at the
 * requested rate, in blocks of 40 ms (the last one may be shorter), one at a
 * time and in time order, on a thread of the library. A network stream that
 * breaks is reopened a few times; what is missed meanwhile is missing. A file
 * ends at its end. Passwords in a source never appear in a message.
 */
#ifndef TESVANO_QUABO_NETSDK_H
#define TESVANO_QUABO_NETSDK_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUABO_NETSDK_API __attribute__((visibility("default")))

/* Results of QUABO_NETSDK_IPC_StartAudioCapture. */
#define QUABO_NETSDK_OK 0
#define QUABO_NETSDK_ERR_NOT_FIND_DEVICE (-9000002)       /* no source configured, unreachable or refusing */
#define QUABO_NETSDK_ERR_OPEN_AUDIOCAPTURE (-9000001)     /* source opens but has no audio we can decode */
#define QUABO_NETSDK_ERR_START_AUDIOCAPTURE (-9000000)    /* decoder or converter fails to start */
#define QUABO_NETSDK_ERR_AUDIO_PARAM (-8999999)           /* not 16 bits, 1 channel, 8000 or 16000 Hz */
#define QUABO_NETSDK_ERR_OUT_OF_MEMORY (-8999994)
#define QUABO_NETSDK_ERR_START_THREAD (-8999990)
#define QUABO_NETSDK_ERR_ALREADY_CAPTURING (-8999986)

/* Receives one block; its bytes are valid only during the call. The return
 * value is ignored. */
typedef int (*QUABO_NETSDK_AudioCallback)(const unsigned char* data, unsigned int length, void* user);

/* Opens the configured source within 5 seconds and starts delivering. Until
 * the stop, a further start is refused, also after a file source ended. */
QUABO_NETSDK_API int QUABO_NETSDK_IPC_StartAudioCapture(int sampleRate, int bitsPerSample, int channels,
                                                        QUABO_NETSDK_AudioCallback callback, void* user);
/* Stops and waits for the capture thread: no callback runs after it returns.
 * Called from inside the callback it only asks the thread to end. Returns 0,
 * also when nothing was capturing. */
QUABO_NETSDK_API int QUABO_NETSDK_IPC_StopAudioCapture(void);

/* The configured source with its password replaced by "***", for showing to
 * the operator: writes at most size bytes, terminated, into buf and returns
 * the full length (as snprintf does); 0 when no source is configured, -1 when
 * a configuration file cannot be read. */
QUABO_NETSDK_API int TesvanoCameraSource(char* buf, int size);

/* Opens `source` (a source as camera.conf holds it) apart from any capture
 * and reads at most `seconds` (1 to 10) of it: 0 when audio came, with what
 * it carries ("pcm_mulaw, 8000 Hz, 1 channel, peak -6.0 dBFS") in report;
 * otherwise a start result with the reason, password hidden. report as
 * TesvanoCameraSource's buf. */
/* The last reason the library wrote to standard error (password hidden),
 * as TesvanoCameraSource hands out its text; "" when there was none. */
QUABO_NETSDK_API int TesvanoCameraLastError(char* buf, int size);

QUABO_NETSDK_API int TesvanoCameraTest(const char* source, int seconds, char* report, int size);

#ifdef __cplusplus
}
#endif

#endif
