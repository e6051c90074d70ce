#include "platform/wave_out.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace ovix {

struct WaveOut {
  SDL_AudioDeviceID id = 0;
  WaveOutCallback callback = nullptr;
  uintptr_t instance = 0;
  uint8_t silence = 0;
  // Held while done reports go out, so that the audio thread's reports and a reset's reports
  // leave in write order. Taken before queue_mu, never while calling into SDL.
  std::mutex report_mu;
  std::mutex queue_mu;
  WaveHeader* head = nullptr;  // queued headers, linked through next
  WaveHeader* tail = nullptr;
  uint32_t head_offset = 0;  // bytes of head already handed to the device
  bool closing = false;
};

namespace {

// SDL's subsystem set-up is not thread-safe; every init/open and close/quit goes through here.
std::mutex& SdlMutex() {
  static std::mutex mu;
  return mu;
}

// SDL keeps per-thread data (its error text, set by a refused open among others) that it frees
// only for threads it created itself; free it when any other thread that called in here ends.
struct SdlThreadData {
  ~SdlThreadData() { SDL_TLSCleanup(); }
};
void NoteSdlThread() {
  thread_local SdlThreadData data;
  (void)data;
}

// The callback instances whose devices play silence (WaveOutMuteInstance).
std::mutex g_mute_mu;
std::unordered_set<uintptr_t> g_muted;

bool Muted(uintptr_t instance) {
  std::lock_guard<std::mutex> lock(g_mute_mu);
  return g_muted.count(instance) != 0;
}

void Send(WaveOut* dev, uint32_t msg, uintptr_t param1) {
  if (dev->callback != nullptr) dev->callback(dev, msg, dev->instance, param1, 0);
}

// Marks each header of a detached list done and reports it. Caller holds report_mu.
void ReportDone(WaveOut* dev, WaveHeader* h) {
  while (h != nullptr) {
    WaveHeader* next = h->next;  // h belongs to the caller again once reported
    h->next = nullptr;
    h->flags = (h->flags & ~kWhdrInQueue) | kWhdrDone;
    Send(dev, kMmWomDone, reinterpret_cast<uintptr_t>(h));
    h = next;
  }
}

// SDL's audio thread: copy queued bytes into the period, silence when starved. A muted device
// takes its bytes at the same pace and plays silence in their place.
void SDLCALL FillPeriod(void* userdata, Uint8* stream, int len) {
  auto* dev = static_cast<WaveOut*>(userdata);
  const bool muted = Muted(dev->instance);
  std::lock_guard<std::mutex> report(dev->report_mu);
  WaveHeader* done_first = nullptr;
  WaveHeader* done_last = nullptr;
  {
    std::lock_guard<std::mutex> lock(dev->queue_mu);
    const uint32_t size = len > 0 ? static_cast<uint32_t>(len) : 0;
    uint32_t pos = 0;
    while (pos < size && dev->head != nullptr) {
      WaveHeader* h = dev->head;
      const uint32_t n = std::min(h->buffer_length - dev->head_offset, size - pos);
      if (n > 0) std::memcpy(stream + pos, h->data + dev->head_offset, n);
      pos += n;
      dev->head_offset += n;
      if (dev->head_offset == h->buffer_length) {
        dev->head = h->next;
        if (dev->head == nullptr) dev->tail = nullptr;
        dev->head_offset = 0;
        h->next = nullptr;
        if (done_last != nullptr) {
          done_last->next = h;
        } else {
          done_first = h;
        }
        done_last = h;
      }
    }
    if (pos < size) std::memset(stream + pos, dev->silence, size - pos);
    if (muted) std::memset(stream, dev->silence, size);
  }
  ReportDone(dev, done_first);
}

bool FormatSupported(const PcmFormat& f) {
  if (f.format_tag != kWaveFormatPcm) return false;
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.bits_per_sample != 8 && f.bits_per_sample != 16) return false;
  if (f.block_align != f.channels * f.bits_per_sample / 8) return false;
  if (f.samples_per_sec < 1000 || f.samples_per_sec > 192000) return false;
  return f.avg_bytes_per_sec == f.samples_per_sec * f.block_align;
}

// About 46 ms per period at 11025 Hz: short enough for a prompt reset, long enough for SDL.
uint16_t PeriodFrames(uint32_t rate) {
  uint16_t frames = 64;
  while (frames < 4096 && frames * 2u <= rate / 20) frames = static_cast<uint16_t>(frames * 2);
  return frames;
}

}  // namespace

PcmFormat MakePcmFormat(uint16_t channels, uint32_t samples_per_sec, uint16_t bits_per_sample) {
  PcmFormat f{};
  f.format_tag = kWaveFormatPcm;
  f.channels = channels;
  f.samples_per_sec = samples_per_sec;
  f.block_align = static_cast<uint16_t>(channels * bits_per_sample / 8);
  f.avg_bytes_per_sec = samples_per_sec * f.block_align;
  f.bits_per_sample = bits_per_sample;
  f.extra_size = 0;
  return f;
}

uint32_t WaveOutOpen(WaveOut** out, const PcmFormat& format, WaveOutCallback callback,
                     uintptr_t instance) {
  if (out == nullptr) return kMmSysErrInvalParam;
  *out = nullptr;
  if (!FormatSupported(format)) return kWaveErrBadFormat;
  auto* dev = new (std::nothrow) WaveOut;
  if (dev == nullptr) return kMmSysErrNoMem;
  dev->callback = callback;
  dev->instance = instance;

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.samples_per_sec);
  want.format = format.bits_per_sample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = PeriodFrames(format.samples_per_sec);
  want.callback = FillPeriod;
  want.userdata = dev;
  SDL_AudioSpec have{};
  NoteSdlThread();
  {
    std::lock_guard<std::mutex> lock(SdlMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      delete dev;
      return kMmSysErrNoDriver;
    }
    // No allowed changes: SDL converts to whatever the hardware takes, so the bytes written
    // are the bytes played.
    dev->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev->id == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      delete dev;
      return kMmSysErrAllocated;
    }
  }
  dev->silence = have.silence;
  *out = dev;
  Send(dev, kMmWomOpen, 0);
  SDL_PauseAudioDevice(dev->id, 0);
  return kMmSysErrNoError;
}

uint32_t WaveOutPrepareHeader(WaveOut* dev, WaveHeader* header) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  if (header == nullptr) return kMmSysErrInvalParam;
  std::lock_guard<std::mutex> lock(dev->queue_mu);
  if (header->flags & kWhdrInQueue) return kWaveErrStillPlaying;
  header->flags |= kWhdrPrepared;
  return kMmSysErrNoError;
}

uint32_t WaveOutUnprepareHeader(WaveOut* dev, WaveHeader* header) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  if (header == nullptr) return kMmSysErrInvalParam;
  std::lock_guard<std::mutex> lock(dev->queue_mu);
  if (header->flags & kWhdrInQueue) return kWaveErrStillPlaying;
  header->flags &= ~kWhdrPrepared;
  return kMmSysErrNoError;
}

uint32_t WaveOutWrite(WaveOut* dev, WaveHeader* header) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  if (header == nullptr) return kMmSysErrInvalParam;
  if (header->data == nullptr && header->buffer_length != 0) return kMmSysErrInvalParam;
  std::lock_guard<std::mutex> lock(dev->queue_mu);
  if (dev->closing) return kMmSysErrInvalHandle;
  if (!(header->flags & kWhdrPrepared)) return kWaveErrUnprepared;
  if (header->flags & kWhdrInQueue) return kWaveErrStillPlaying;
  header->flags = (header->flags & ~kWhdrDone) | kWhdrInQueue;
  header->next = nullptr;
  if (dev->tail != nullptr) {
    dev->tail->next = header;
  } else {
    dev->head = header;
    dev->head_offset = 0;
  }
  dev->tail = header;
  return kMmSysErrNoError;
}

uint32_t WaveOutPause(WaveOut* dev) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  SDL_PauseAudioDevice(dev->id, 1);
  return kMmSysErrNoError;
}

uint32_t WaveOutRestart(WaveOut* dev) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  SDL_PauseAudioDevice(dev->id, 0);
  return kMmSysErrNoError;
}

uint32_t WaveOutReset(WaveOut* dev) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  std::lock_guard<std::mutex> report(dev->report_mu);
  WaveHeader* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(dev->queue_mu);
    dropped = dev->head;
    dev->head = nullptr;
    dev->tail = nullptr;
    dev->head_offset = 0;
  }
  ReportDone(dev, dropped);
  return kMmSysErrNoError;
}

uint32_t WaveOutClose(WaveOut* dev) {
  if (dev == nullptr) return kMmSysErrInvalHandle;
  {
    std::lock_guard<std::mutex> lock(dev->queue_mu);
    if (dev->closing) return kMmSysErrInvalHandle;
    if (dev->head != nullptr) return kWaveErrStillPlaying;
    dev->closing = true;
  }
  NoteSdlThread();
  {
    // Joins SDL's audio thread, so a report in progress finishes first and none follows.
    std::lock_guard<std::mutex> lock(SdlMutex());
    SDL_CloseAudioDevice(dev->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  Send(dev, kMmWomClose, 0);
  delete dev;
  return kMmSysErrNoError;
}

void WaveOutMuteInstance(uintptr_t instance, bool muted) {
  std::lock_guard<std::mutex> lock(g_mute_mu);
  if (muted) {
    g_muted.insert(instance);
  } else {
    g_muted.erase(instance);
  }
}

bool WaveOutInstanceMuted(uintptr_t instance) {
  return Muted(instance);
}

bool WaveOutProbe(std::string* reason) {
  // The sound libraries write their failures straight to file descriptor 2; hold it on
  // /dev/null for the probe.
  fflush(stderr);
  const int saved = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, 2);
  std::string why;
  {
    std::lock_guard<std::mutex> lock(SdlMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = std::string("no sound driver: ") + SDL_GetError();
    } else {
      SDL_AudioSpec want{};
      want.freq = 8000;
      want.format = AUDIO_S16LSB;
      want.channels = 1;
      want.samples = 512;
      SDL_AudioSpec have{};
      const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (id == 0) {
        why = std::string("no sound device: ") + SDL_GetError();
      } else {
        SDL_CloseAudioDevice(id);
      }
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!why.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  }
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  if (null_fd >= 0) close(null_fd);
  if (reason != nullptr) *reason = why;
  return why.empty();
}

}  // namespace ovix
