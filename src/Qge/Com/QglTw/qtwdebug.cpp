/*
 * Collects debug text and shapes during a frame and draws them in one pass from update list 4. The
 * print functions format a line and pack it into gText, and the add functions copy their arguments
 * into gShapes. DebugUpdateFunction then walks both queues in the order they were filled and
 * empties them, so anything that should stay on screen has to be queued again for each draw. Text
 * is drained only while a character set print function is set, while shapes are drawn either way.
 * qtwDbgOverlayStart must run before callbacks are added.
 */
#include "Qge/Com/QglTw/qtwdebug.h"

#include <cstdarg>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/qgeassert.h"
#include "platform/vslcrtfmt.h"
#include "tessel/im/ttcharset.h"

extern int32_t gQtwPvsVisible, gQtwPvsTotal;

namespace {
constexpr int      kTextQueueBytes = 1024;
constexpr int      kShapes         = 512;
// The low byte is red, so the x axis is red, y green and z blue.
constexpr uint32_t kAxisColours[3] = { 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u };

enum ShapeKind : uint32_t { kAxes, kLine, kTriangle, kSphere, kBox };

struct Shape {
    uint32_t kind;
    QMatrix  m;         // axes: rows and position; box: its matrix
    QVec3    p[3];      // line: start, end; triangle; sphere: centre
    // The minimum is at 0 to 2 and the maximum at 4 to 6; elements 3 and 7 are copied but not
    // read.
    float    box[8];    // minimum and maximum corners
    float    radius;
    uint32_t colour;
    uint16_t flags;     // axes: bit 0 camera axes
    uint16_t drawFlags;
};

bool               gStarted;
char               gFormat[512];
// Packed records: x and y as two int16 values, the text with its terminator, then padding to an
// even offset.
alignas(2) uint8_t gText[kTextQueueBytes];
int32_t            gTextPos;
Shape              gShapes[kShapes];
int32_t            gShapeCount;
// The requested mode plus one, so 0 means that nothing was asked for since the last draw.
uint8_t            gFpsMode;
QtwList            gCallbacks;
QtwUpdateNode*     gOverlayNode;
QtwDbgCharsetPrint gPrint;
int32_t            gCharW, gCharH;
// Unit sphere points, built on first use and shared by all spheres. The vertex arrays below are
// refilled with the colour of each sphere drawn.
QVec3              gSphere[144];
bool               gSphereBuilt;
QtwPrimVertex      gSphereVertices[144];
QtwPrimVertex*     gSphereList[144];
TtCharset*         gCharset;

int32_t printWithCharset(const char* text, int32_t x, int32_t y)
{
    return TtCharsetPrint(gCharset, text, x, y) != nullptr;
}

// Bit 0 passes through unchanged, bit 1 becomes kQtwRenderReset and the other bits are dropped.
uint32_t drawWord(uint16_t flags) { return (flags & 1u) | ((flags & 2u) ? kQtwRenderReset : 0u); }

int32_t queueText(int32_t x, int32_t y, const char* format, va_list args)
{
    int32_t n = crtVsnprintf(gFormat, sizeof gFormat, format, args);
    if (n < 0) n = 0;
    // The formatter may report the full length of a line it had to cut, and the copy below must
    // not read past gFormat.
    if (n > int32_t(sizeof gFormat) - 1) n = int32_t(sizeof gFormat) - 1;  // the line is cut
    // A record needs at most n + 6 bytes: four for the position, the text, its terminator and one
    // byte of padding. A line that does not fit is dropped whole, with a message to the debug
    // output instead of the overlay.
    if (gTextPos + n + 6 >= kTextQueueBytes) {
        gQdebugPrint("qdebugPrint: Out of buffer space printing:'%s'\n", format);
        return 0;
    }
    uint8_t* e  = gText + gTextPos;
    int16_t  xy[2] = { int16_t(x), int16_t(y) };
    std::memcpy(e, xy, 4);
    std::memcpy(e + 4, gFormat, size_t(n) + 1);
    // Moves past the terminator to the next even offset. From 0, a text of 5 characters ends at 10
    // exactly, and one of 4 also ends at 10 with one padding byte. DebugUpdateFunction repeats
    // this sum to find the next record, so the two must change together.
    gTextPos = ((gTextPos + 4 + n) & ~1) + 2;
    return n;
}

int32_t queue(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t queue(int32_t x, int32_t y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t n = queueText(x, y, format, args);
    va_end(args);
    return n;
}

// Claims the next entry, or returns null when all 512 are taken, which the add functions pass on
// as 0. The entry is cleared because it may still hold a shape from an earlier draw.
Shape* newShape(uint32_t kind, uint32_t colour, uint32_t drawFlags)
{
    if (gShapeCount >= kShapes) {
        gQdebugPrint("QtwDbg: Out of buffer space\n");
        return nullptr;
    }
    Shape* s = &gShapes[gShapeCount++];
    std::memset(s, 0, sizeof *s);
    s->kind      = kind;
    s->colour    = colour;
    s->drawFlags = uint16_t(drawFlags);
    return s;
}

// 8 bands pole to pole by 9 meridian points, two rows a band, as one strip.
void buildSphere()
{
    int k = 0;
    for (int band = 0; band < 8; ++band)
        for (int m = 0; m < 9; ++m)
            for (int row = 0; row < 2; ++row) {
                // A full turn is 65536 units, so bands are 22.5 degrees high and meridians 45
                // degrees apart. The ninth meridian point closes the circle. It also puts the last
                // point of a band on the first point of the next, so the strip passes between
                // bands through triangles without area. The total is 8 * 9 * 2 = 144 points.
                int32_t lat = (band + row) * 4096, lon = m * 8192;
                float   r   = float(qmathSin(lat));
                gSphere[k++] = QVec3{ r * float(qmathCos(lon)), float(qmathCos(lat)), r * float(qmathSin(lon)) };
            }
    gSphereBuilt = true;
}

// Vertex colours are the shape's colour bytes in memory order.
QtwPrimVertex vertex(const QVec3& p, uint32_t colour)
{
    QtwPrimVertex v = {};
    v.x = p.x, v.y = p.y, v.z = p.z;
    std::memcpy(&v.r, &colour, 4);
    return v;
}

void line(const QVec3& a, const QVec3& b, uint32_t colour, uint32_t flags)
{
    QtwPrimVertex     va = vertex(a, colour), vb = vertex(b, colour);
    const QtwPrimLine l  = {0, {&va, &vb}};
    gQglPrimInterface.drawLines(flags, &l, 1, nullptr);
}

void drawShape(const Shape& s)
{
    const uint32_t word = drawWord(s.drawFlags);
    switch (s.kind) {
    case kLine: line(s.p[0], s.p[1], s.colour, word); break;
    case kTriangle: {
        QtwPrimVertex         v[3] = {vertex(s.p[0], s.colour), vertex(s.p[1], s.colour), vertex(s.p[2], s.colour)};
        const QtwPrimTriangle t    = {0, {&v[0], &v[1], &v[2]}};
        gQglPrimInterface.drawTriangles(word, &t, 1, nullptr);
        break;
    }
    case kAxes: {
        QMatrix  m     = s.m;
        uint32_t flags = word;
        // Camera axes show the rows of the current camera's view matrix, or of the queued matrix
        // when there is no camera. Their origin is fixed at (0, 0, 5) and kQtwPrimCamera is added
        // to the draw flags.
        if (s.flags & 1) {
            QtwCamera* cam = qtwCameraGetCurrent();
            if (cam) m = cam->view;
            m.m[3][0] = 0.0f, m.m[3][1] = 0.0f, m.m[3][2] = 5.0f;
            flags |= kQtwPrimCamera;
        }
        const QVec3 o = { m.m[3][0], m.m[3][1], m.m[3][2] };
        for (int i = 0; i < 3; ++i) {
            // Each axis is half as long as its matrix row, so a scaled matrix shows scaled axes.
            const QVec3 end = { o.x + 0.5f * m.m[i][0], o.y + 0.5f * m.m[i][1], o.z + 0.5f * m.m[i][2] };
            line(o, end, kAxisColours[i], flags);
        }
        break;
    }
    case kSphere: {
        if (!gSphereBuilt) buildSphere();
        QMatrix m;
        qmatrixIdentity(&m);
        // The radius on the diagonal and the centre in the last row place the shared unit sphere,
        // so its points need no recalculation.
        m.m[0][0] = m.m[1][1] = m.m[2][2] = s.radius;
        m.m[3][0] = s.p[0].x, m.m[3][1] = s.p[0].y, m.m[3][2] = s.p[0].z;
        for (int i = 0; i < 144; ++i) {
            gSphereVertices[i] = vertex(gSphere[i], s.colour);
            gSphereList[i]     = &gSphereVertices[i];
        }
        const QtwPrimStrip strip = {0, gSphereList, 144};
        gQglPrimInterface.drawStrips(word, &strip, 1, &m);
        break;
    }
    case kBox: {
        QVec3 c[8];
        for (int i = 0; i < 8; ++i) {
            // The bits of the corner index choose minimum or maximum for x, y and z. Corner 5 has
            // bits 0 and 2 set and takes box[4], box[1] and box[6].
            const QVec3 local = { s.box[(i & 1) ? 4 : 0], s.box[(i & 2) ? 5 : 1], s.box[(i & 4) ? 6 : 2] };
            qmatrixTransformPoint(&c[i], &s.m, &local);
        }
        for (int i = 0; i < 8; ++i)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(i & bit)) line(c[i], c[i | bit], s.colour, word);
        break;
    }
    default: gQdebugPrint("qtwDbg: Unkown geometry type"); break;
    }
}
}  // namespace

int qtwDbgOverlayStart()
{
    // The list and queues are reset before the graphics check, so callbacks and shapes can be
    // added even when nothing will draw them.
    qtwListInit(&gCallbacks);
    gTextPos     = 0;
    gShapeCount  = 0;
    gFpsMode     = 0;
    gStarted     = true;
    // without the graphics library there are no frames to draw it in
    if (!gQtwInitialized) return 1;
    const TwRGBA white = { 255, 255, 255, 255 };
    gCharset = TtCharsetCreate(&white, &gQtwClearColor);
    QGE_ASSERT(gCharset, "Cannot create raster chraset.");
    TtCharsetDesc desc;
    TtCharsetGetDesc(gCharset, &desc);
    // The cell size sets the step between relative lines and the indent of a labelled matrix.
    qtwDbgSetCharset(printWithCharset, desc.width, desc.height);
    gOverlayNode = qtwRegisterUpdateFunction(4, DebugUpdateFunction, nullptr, 1);
    return gOverlayNode != nullptr;
}

int qtwDbgOverlayStop()
{
    // The update function is taken off its list before the character set it prints with is
    // destroyed. Both handles are tested because a start without graphics creates neither.
    if (gOverlayNode) qtwUnregisterUpdateFunction(gOverlayNode);
    gOverlayNode = nullptr;
    if (gCharset) TtCharsetDestroy(gCharset);
    gCharset = nullptr;
    qtwDbgSetCharset(nullptr, 0, 0);
    gStarted = false;
    return 1;
}

TtCharset* qtwDbgCharset() { return gCharset; }

void qtwDbgSetCharset(QtwDbgCharsetPrint print, int32_t charWidth, int32_t charHeight)
{
    gPrint = print;
    gCharW = charWidth;
    gCharH = charHeight;
}

int32_t QDebugPrintBlya(int32_t x, int32_t y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t n = queueText(x, y, format, args);
    va_end(args);
    return n;
}

// Bypasses the queue and prints at once; does nothing without a print function.
void qtwDbgPrintDirect(const char* text, int32_t x, int32_t y)
{
    if (gPrint) gPrint(text, x, y);
}

// Numbers are padded to ten characters with four decimals, so 1.5 prints as four spaces and
// 1.5000, and values below each other line up.
void qtwDbgPrintFloat(int32_t x, int32_t y, const char* label, float value)
{
    if (label)
        queue(x, y, "%s% 10.4f", label, double(value));
    else
        queue(x, y, "a:% 10.4f", double(value));
}

void qtwDbgPrintVec3(int32_t x, int32_t y, const char* label, const QVec3* v)
{
    if (label)
        queue(x, y, "%s% 10.4f,% 10.4f,% 10.4f", label, double(v->x), double(v->y), double(v->z));
    else
        queue(x, y, "% 10.4f,% 10.4f,% 10.4f", double(v->x), double(v->y), double(v->z));
}

void qtwDbgPrintVec4(int32_t x, int32_t y, const char* label, const float* v)
{
    if (label)
        queue(x, y, "%s% 10.4f,% 10.4f,% 10.4f,% 10.4f", label, double(v[0]), double(v[1]), double(v[2]), double(v[3]));
    else
        queue(x, y, "% 10.4f,% 10.4f,% 10.4f,% 10.4f", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}

void qtwDbgPrintAngle(int32_t x, int32_t y, const char* label, QAngle a)
{
    // 360 / 65536 degrees per angle unit: 16384 prints as 90.0000.
    qtwDbgPrintFloat(x, y, label, float(a * 0.0054931640625));
}

void qtwDbgPrintAngles(int32_t x, int32_t y, const char* label, const QAngle* a)
{
    double d[3] = { a[0] * 0.0054931640625, a[1] * 0.0054931640625, a[2] * 0.0054931640625 };
    if (label)
        queue(x, y, "%s% 10.4f,% 10.4f,% 10.4f", label, d[0], d[1], d[2]);
    else
        queue(x, y, "a:% 10.4f,% 10.4f,% 10.4f", d[0], d[1], d[2]);
}

void qtwDbgPrintMatrix(int32_t x, int32_t y, const char* label, const QMatrix* m)
{
    // The later lines are moved right by the label's width to stay under the first: a
    // two-character label with cells 8 wide shifts them by 16.
    int32_t x2 = label ? x + int32_t(std::strlen(label)) * gCharW : x;
    for (int line = 0; line < 4; ++line) {
        double v[3];
        // The first three lines show the matrix transposed, with the x, y and z parts of its first
        // three rows in turn. The fourth shows the position row as it is stored.
        for (int k = 0; k < 3; ++k) v[k] = line < 3 ? m->m[k][line] : m->m[3][k];
        if (line == 0 && label)
            queue(x, y, "%s% 10.4f,% 10.4f,% 10.4f", label, v[0], v[1], v[2]);
        else if (line == 0)
            queue(x, y, "% 10.4f,% 10.4f,% 10.4f", v[0], v[1], v[2]);
        else
            queue(x2, -1, "% 10.4f,% 10.4f,% 10.4f", v[0], v[1], v[2]);
    }
}

// Mode 0 is stored as 1 and shows the FPS line, mode 1 is stored as 2 and also runs the callbacks,
// and -1 cancels the request.
void qtwDbgSetFpsMode(int32_t mode) { gFpsMode = uint8_t(mode + 1); }

QtwUpdateNode* qtwDbgAddCallback(QtwUpdateFunc fn, void* data)
{
    QGE_ASSERT(gStarted, "Not initialized");
    // Added at the front, so the newest callback runs first.
    return qtwAddCallback(&gCallbacks, fn, data, 0);
}

int qtwDbgRemoveCallback(QtwUpdateNode* node) { return qtwUnregisterUpdateFunction(node); }

int qtwDbgAddLine(const QVec3* start, const QVec3* end, uint32_t colour, uint32_t flags)
{
    Shape* s = newShape(kLine, colour, flags);
    if (!s) return 0;
    s->p[0] = *start, s->p[1] = *end;
    return 1;
}

int qtwDbgAddTriangle(const QVec3* a, const QVec3* b, const QVec3* c, uint32_t colour, uint32_t flags)
{
    Shape* s = newShape(kTriangle, colour, flags);
    if (!s) return 0;
    s->p[0] = *a, s->p[1] = *b, s->p[2] = *c;
    return 1;
}

int qtwDbgAddSphere(const QVec3* centre, float radius, uint32_t colour, uint32_t flags)
{
    Shape* s = newShape(kSphere, colour, flags);
    if (!s) return 0;
    s->p[0]   = *centre;
    s->radius = radius;
    return 1;
}

int qtwDbgAddBox(const float* corners, const QMatrix* m, uint32_t colour, uint32_t flags)
{
    Shape* s = newShape(kBox, colour, flags);
    if (!s) return 0;
    // Reads all eight floats, so the caller's array must be that long even though the fourth and
    // eighth are not used.
    std::memcpy(s->box, corners, sizeof s->box);
    // Without a matrix the corners are drawn where they are given.
    if (m)
        s->m = *m;
    else
        qmatrixIdentity(&s->m);
    return 1;
}

int qtwDbgAddAxes(const QMatrix* m, uint32_t flags, uint32_t drawFlags)
{
    // The colour stays 0 because axes are drawn in kAxisColours.
    Shape* s = newShape(kAxes, 0, drawFlags);
    if (!s) return 0;
    if (m)
        s->m = *m;
    else
        qmatrixIdentity(&s->m);
    s->flags = uint16_t(flags);
    return 1;
}

int32_t DebugUpdateFunction(void*)
{
    if (gPrint) {
        // These lines join the end of the queue before it is walked, so they appear in this draw,
        // below the text already queued. Callbacks run here too and can still add text and shapes
        // to the same draw.
        if (gFpsMode) {
            queue(0, -1, "FPS:%02d", int32_t(gQtwFps));
            if (gQtwPvsEnabled) queue(0, -1, "PVS:Saved=%02d", gQtwPvsTotal - gQtwPvsVisible);
            if (gFpsMode >= 2) qtwRunCallbacks(&gCallbacks);
            gFpsMode = 0;
        }
        int32_t current = 0;
        for (int32_t pos = 0; pos < gTextPos;) {
            int16_t xy[2];
            std::memcpy(xy, gText + pos, 4);
            const char* text = reinterpret_cast<const char*>(gText + pos + 4);
            int32_t     n    = int32_t(std::strlen(text));
            int32_t     x    = xy[0] < 0 ? 0 : xy[0];
            // A negative y counts from the line below the last printed text. With cells 16 high
            // and a last text at 32, current is 48: -1 prints at 48, and -2 leaves one line blank
            // and prints at 64.
            int32_t     line = xy[1] >= 0 ? xy[1] : current + (-1 - xy[1]) * gCharH;
            if (line < 0) line = 0;
            gPrint(text, x, line);
            current = line + gCharH;
            pos     = ((pos + 4 + n) & ~1) + 2;
        }
        gTextPos = 0;
    }
    qtwResetRenderState();
    for (int32_t i = 0; i < gShapeCount; ++i) drawShape(gShapes[i]);
    gShapeCount = 0;
    // Zero would make qtwRunCallbacks stop before the rest of the update list.
    return 1;
}
