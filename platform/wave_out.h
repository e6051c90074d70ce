#pragma once
// Waveform audio output with the semantics of the platform's wave-out device family: open with a
// PCM format and a callback, prepare and write buffers, reset, close. Every written buffer is
// reported done (kMmWomDone) exactly once, in the order written. A buffer the device consumed is
// reported from the device's audio thread; the buffers a reset drops are reported by the thread
// calling WaveOutReset before it returns.
//
// The callback must not call WaveOutReset, WaveOutClose, WaveOutPause or WaveOutRestart (the
// device's thread would wait for itself); it should do little and return.
//
// Backed by SDL2 audio. SDL's driver choice applies: SDL_AUDIODRIVER=disk (with
// SDL_DISKAUDIOFILE) records exactly the bytes played, SDL_AUDIODRIVER=dummy discards them at
// real-time pace. The driver is read at an open while no other device is open. Each open
// initialises SDL's audio part and each close releases it; SDL's set-up is not thread-safe, so a
// host that starts other SDL parts should do so before devices open on other threads.
#include <cstdint>
#include <string>

namespace ovix {

struct WaveOut;  // an open output device

// The platform's wave format record (format tag, channels, rate, bytes per second, block align,
// bits per sample, size of extra data).
struct PcmFormat {
  uint16_t format_tag;  // kWaveFormatPcm
  uint16_t channels;    // 1 or 2
  uint32_t samples_per_sec;
  uint32_t avg_bytes_per_sec;  // samples_per_sec * block_align
  uint16_t block_align;        // channels * bits_per_sample / 8
  uint16_t bits_per_sample;    // 8 (unsigned) or 16 (signed little-endian)
  uint16_t extra_size;         // 0
};

constexpr uint16_t kWaveFormatPcm = 1;

// The platform's wave header: the caller owns it and its data; the device uses next and flags
// while the header is queued.
struct WaveHeader {
  uint8_t* data;
  uint32_t buffer_length;
  uint32_t bytes_recorded;
  uintptr_t user;
  uint32_t flags;  // kWhdr*
  uint32_t loops;  // looping is not supported; ignored
  WaveHeader* next;
  uintptr_t reserved;
};

// msg is kMmWomOpen, kMmWomClose or kMmWomDone; for kMmWomDone param1 is the WaveHeader*.
using WaveOutCallback = void (*)(WaveOut* dev, uint32_t msg, uintptr_t instance, uintptr_t param1,
                                 uintptr_t param2);

constexpr uint32_t kMmWomOpen = 0x3BB;
constexpr uint32_t kMmWomClose = 0x3BC;
constexpr uint32_t kMmWomDone = 0x3BD;

// Results.
constexpr uint32_t kMmSysErrNoError = 0;
constexpr uint32_t kMmSysErrAllocated = 4;    // the driver refused to open a device
constexpr uint32_t kMmSysErrInvalHandle = 5;  // null or closing device
constexpr uint32_t kMmSysErrNoDriver = 6;     // no audio driver could be started
constexpr uint32_t kMmSysErrNoMem = 7;
constexpr uint32_t kMmSysErrInvalParam = 11;
constexpr uint32_t kWaveErrBadFormat = 32;
constexpr uint32_t kWaveErrStillPlaying = 33;  // header queued, or close with headers queued
constexpr uint32_t kWaveErrUnprepared = 34;

// Header flags.
constexpr uint32_t kWhdrDone = 0x01;
constexpr uint32_t kWhdrPrepared = 0x02;
constexpr uint32_t kWhdrInQueue = 0x10;

// A PCM format record with its derived fields filled in.
PcmFormat MakePcmFormat(uint16_t channels, uint32_t samples_per_sec, uint16_t bits_per_sample);

// Opens the default output device. On success *out is the device, kMmWomOpen has been sent and
// the result is 0; otherwise *out is null and nothing is sent. The device plays exactly the
// given format (SDL converts if the hardware wants another).
uint32_t WaveOutOpen(WaveOut** out, const PcmFormat& format, WaveOutCallback callback,
                     uintptr_t instance);
uint32_t WaveOutPrepareHeader(WaveOut* dev, WaveHeader* header);
uint32_t WaveOutUnprepareHeader(WaveOut* dev, WaveHeader* header);
// Queues a prepared header behind those already written; playback starts at once.
uint32_t WaveOutWrite(WaveOut* dev, WaveHeader* header);
// Holds playback (the device plays silence) until WaveOutRestart; queued buffers stay queued.
uint32_t WaveOutPause(WaveOut* dev);
uint32_t WaveOutRestart(WaveOut* dev);
// Stops playback and reports every queued buffer done, in order, before returning.
uint32_t WaveOutReset(WaveOut* dev);
// Refused with kWaveErrStillPlaying while buffers are queued (reset first). On success the
// callback has received kMmWomClose and will not be called again.
uint32_t WaveOutClose(WaveOut* dev);

// Mutes (or unmutes) every device opened with this callback instance, open now or later: from its
// next period such a device plays silence in place of its buffers, which it still takes at the
// same pace and reports done as before, so the writer sees no difference. For a host that shows
// several sources and lets one be heard.
void WaveOutMuteInstance(uintptr_t instance, bool muted);
bool WaveOutInstanceMuted(uintptr_t instance);

// Tries, once, whether the default output device opens, with the sound libraries' own complaints
// kept off the terminal. On failure *reason says why in one line, and later opens go to a silent
// device instead, so that a viewer without sound goes on with its picture. Call before any
// WaveOutOpen, from the program's main thread.
bool WaveOutProbe(std::string* reason);

}  // namespace ovix
