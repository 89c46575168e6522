// sound.h: the two sound effects, synthesised as 22050 Hz, 16-bit stereo PCM
// WAV files (the mixer's own format, so it loads them without conversion).
//
// Each sound is one oscillator whose phase runs on without jumps while its
// pitch glides, under an envelope that starts and ends at silence: nothing
// clicks. Both channels carry the same samples.
#pragma once

#include <string>

#include "layout.h"


// "choip": a short, bright chirp that rises; the confirmation.
bool writeChoip(const std::string& path);
// "biwoowoo": a blip, then a falling, wobbling tone; the removal.
bool writeBiwoowoo(const std::string& path);
