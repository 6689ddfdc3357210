#pragma once
// The engine with the model modules and the animation-family plugins (frame
// animation, bones and skinning, level of detail) on a fake device, and
// readers and writers of the objects those plugins extend.
#include <string>

#include "support/fakedevice.h"

struct TwFrame;
struct TpAtomic;

bool animEngineStart(FakeDevice& device);

// A frame's or an atomic's extension chunk (type 3) as the library writes it.
std::string animWriteFrameExtension(const TwFrame* frame);
std::string animWriteAtomicExtension(const TpAtomic* atomic);
