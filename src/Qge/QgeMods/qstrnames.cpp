/*
 * Keeps three separate lists that map a name to a pointer, so that objects and functions can be
 * registered under a string and later fetched, or called, by it. The public functions pass a table
 * number to one shared add or find. The lists exist between init and shutdown; outside that span
 * adds return 0 and finds return null.
 */
#include <cstring>

#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"

namespace {
constexpr int kNameChars = 64;

struct QNameTableEntry {
    void*    pointer;  // object or function
    char     name[kNameChars];
    uint32_t hash;
};

QList* gTables[3];
bool   gReady;

int add(int table, void* pointer, const char* name)
{
    if (!gReady || !name) return 0;
    QNameTableEntry* e = static_cast<QNameTableEntry*>(qmemAlloc(sizeof(QNameTableEntry)));
    e->pointer = pointer;
    // Names are cut to 63 characters. strncpy leaves no terminator on a longer one, so the next
    // line writes it before the hash is taken.
    std::strncpy(e->name, name, kNameChars - 1);
    e->name[kNameChars - 1] = 0;
    e->hash = qstrHash(e->name);
    qlistInsert(gTables[table], e);
    return 1;
}

QNameTableEntry* find(int table, const char* name)
{
    if (!gReady || !name) return nullptr;
    for (int32_t i = 0; i < qlistCount(gTables[table]); ++i) {
        QNameTableEntry* e = static_cast<QNameTableEntry*>(qlistGet(gTables[table], i));
        // Compares as many characters as add keeps, so an overlong name still finds its cut entry.
        // Among equal names the lowest list index wins.
        if (std::strncmp(e->name, name, kNameChars - 1) == 0) return e;
    }
    return nullptr;
}

int freeEntry(void* entry, void*)
{
    qmemFree(entry);
    return 1;
}
}  // namespace

int qstrNameTablesInit()
{
    gTables[0] = qlistCreate(64);
    gTables[1] = qlistCreate(16);
    gTables[2] = qlistCreate(16);
    gReady     = true;
    return 1;
}

int qstrNameTablesShutdown()
{
    if (!gReady) return 1;
    for (QList*& t : gTables) {
        // Entries belong to the tables and go here; the pointers they carry are left to their
        // owners.
        qlistClear(t, freeEntry, nullptr);
        qlistDestroy(t);
        t = nullptr;
    }
    gReady = false;
    return 1;
}

int qstrNameTable0Add(void* descriptor, const char* name) { return add(0, descriptor, name); }
int qstrNameTable1Add(void* modifier, const char* name) { return add(1, modifier, name); }

int qstrNameTable2Add(void* (*function)(void* a, void* b), const char* name)
{
    return add(2, reinterpret_cast<void*>(function), name);
}

void* qstrNameTable0Find(const char* name)
{
    QNameTableEntry* e = find(0, name);
    return e ? e->pointer : nullptr;
}

void* qstrNameTable1Find(const char* name)
{
    QNameTableEntry* e = find(1, name);
    return e ? e->pointer : nullptr;
}

void* qstrNameTable2Call(const char* name, void* a, void* b)
{
    QNameTableEntry* e = find(2, name);
    if (!e) return nullptr;
    return reinterpret_cast<void* (*)(void*, void*)>(e->pointer)(a, b);
}
