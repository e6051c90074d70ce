#pragma once
// Items of the audio queue besides decoded slots.
namespace ovix {

// The end-of-sound marker: the receiver queues this very address, and the player recognises it
// by address, so a slot whose first samples happen to read "STOP" is still played.
extern const char kAudioStopMarker[5];

}  // namespace ovix
