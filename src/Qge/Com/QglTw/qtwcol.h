#pragma once

// Collision queries; the collision module fills these in.
int qtwColSystemInitialize();
int qtwColSystemShutdown();

// Starts tag info and sets the tag-info flag.
int qtwcolEnableIfTagInfo();
