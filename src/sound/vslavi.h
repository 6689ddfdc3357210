#pragma once

// The AVI reader stand-ins; not built yet: each reports itself like a trap.
void vslStandAVIFileInit();
void vslStandAVIFileExit();
void vslStandAVIFileOpenA();
void vslStandAVIFileRelease();
void vslStandAVIFileGetStream();
void vslStandAVIStreamAddRef();
void vslStandAVIStreamRelease();
void vslStandAVIStreamInfoA();
void vslStandAVIStreamReadFormat();
void vslStandAVIStreamStart();
void vslStandAVIStreamLength();
void vslStandAVIStreamTimeToSample();
void vslStandAVIStreamSampleToTime();
void vslStandAVIStreamRead();
void vslStandAVIStreamGetFrameOpen();
void vslStandAVIStreamGetFrame();
void vslStandAVIStreamGetFrameClose();
void vslStandAVISaveOptionsFree();
