#pragma once
// Test encoders for the asset libraries' two compression methods, written
// from the decoders' rules: a stream they make decodes back exactly.
#include <string>

// Method 1: a flag word, then items under 16-bit control words, with the
// decoder's 4096-slot table mirrored; stored = true writes the stored form.
std::string hashedEncode(const std::string& in, bool stored = false);

// Method 2: LZO1X instructions, every kind the decoder knows (literal runs of
// all lengths, 2- and 3-byte near matches, the three match classes with
// extended lengths), then the end marker.
std::string lzoEncode(const std::string& in);
