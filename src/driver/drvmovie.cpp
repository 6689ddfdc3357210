#include "driver/drvmovie.h"

#include "platform/vsltrap.h"

VSL_STANDIN_PENDING(vslStandGetDC)
VSL_STANDIN_PENDING(vslStandReleaseDC)
VSL_STANDIN_PENDING(vslStandGetClientRect)
VSL_STANDIN_PENDING(vslStandDrawDibOpen)
VSL_STANDIN_PENDING(vslStandDrawDibDraw)
VSL_STANDIN_PENDING(vslStandDrawDibClose)

// No movie frame has a GPU texture yet.
void drvMovieRelease() {}
