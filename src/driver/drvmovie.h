#pragma once

// The GDI and DrawDib stand-ins of movie frames; not built yet: each reports itself like a trap.
void vslStandGetDC();
void vslStandReleaseDC();
void vslStandGetClientRect();
void vslStandDrawDibOpen();
void vslStandDrawDibDraw();
void vslStandDrawDibClose();

// Releases the movie path's GPU textures and forgets the movie state.
void drvMovieRelease();
