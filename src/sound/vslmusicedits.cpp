// The soundtrack's edits: how each game track was cut from its full song.
// No rows are known to this source tree, so no track is ever replaced; the
// renderer itself works from whatever table it is given.
#include "sound/vslmusic.h"

const MusicEdit vslMusicEdits[1] = {};
const int       vslMusicEditCount = 0;
