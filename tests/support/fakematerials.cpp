/*
 * Replaces the material operations used by the overlay code with ones that only keep a name and a
 * size. One record plays both material and texture, so the pointers handed out are casts of the
 * same FakeMaterial. The records belong to a global list and die with the FakeMaterials object.
 */
#include "support/fakematerials.h"

#include "com/qge/LmIF/lmifqres.h"

namespace {
std::vector<FakeMaterial*> gMade;

QtwMaterial* fakeLoad(const void* bytes, uint32_t size, const char* name, int32_t type)
{
    if (size < 4 || type != 0)
        return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Sizes are stored low byte first: 0x40 0x01 reads as 320.
    gMade.push_back(new FakeMaterial{name, uint32_t(p[0] | p[1] << 8), uint32_t(p[2] | p[3] << 8)});
    return reinterpret_cast<QtwMaterial*>(gMade.back());
}
QtwTexture* fakeTexture(const QtwMaterial* m, uint32_t pass)
{
    return pass == 0 ? reinterpret_cast<QtwTexture*>(const_cast<QtwMaterial*>(m)) : nullptr;
}
uint32_t     fakeWidth(const QtwTexture* t) { return reinterpret_cast<const FakeMaterial*>(t)->width; }
uint32_t     fakeHeight(const QtwTexture* t) { return reinterpret_cast<const FakeMaterial*>(t)->height; }
Slot32Handle fakeHandle(QtwMaterial* m)
{
    FakeMaterial* f = reinterpret_cast<FakeMaterial*>(m);
    // The slot is taken on the first request and the same handle is returned after that.
    if (!f->handle)
        f->handle = vslSlot32Put(f);
    return f->handle;
}
const LmifqresMaterialOps kFakeMaterials = {fakeLoad, fakeTexture, fakeWidth, fakeHeight, fakeHandle};
}  // namespace

std::string fakeOverlayImage(uint16_t w, uint16_t h)
{
    return std::string{char(w & 0xFF), char(w >> 8), char(h & 0xFF), char(h >> 8), 'i', 'm', 'g', '!'};
}

FakeMaterials::FakeMaterials() { lmifqresSetMaterialOps(&kFakeMaterials); }

FakeMaterials::~FakeMaterials()
{
    // The operations are withdrawn before the records they use are deleted.
    lmifqresSetMaterialOps(nullptr);
    for (FakeMaterial* m : gMade)
        delete m;
    gMade.clear();
}

const std::vector<FakeMaterial*>& FakeMaterials::made() const { return gMade; }
