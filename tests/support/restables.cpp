#include "support/restables.h"

#include "support/iffwriter.h"
#include "support/tempdir.h"

std::string resTableFile(const char* headerId, const char* recordsId, uint32_t count, uint32_t recordSize,
                         const std::string& records, uint32_t headerBytes)
{
    std::string h = iffWords({count, recordSize});
    h.resize(headerBytes);
    return IffWriter().begin("FORM").chunk(headerId, h).chunk(recordsId, records).end().data();
}

QalLibrary resOneAsset(uint32_t group, const std::string& bytes)
{
    QalLibrary lib;
    lib.groups.push_back({group, {qalPlain(bytes)}});
    return lib;
}

void resWriteLibraries(TempDir& game)
{
    game.write("Assets/MiscData.QAL", qalBuild(resOneAsset(1, resTableFile("PLHD", "PLYR", 5, 24, std::string(5 * 24, '\0')))));
    game.write("Assets/Tables.QAL", qalBuild(resOneAsset(0, resTableFile("QMHD", "QMAP", 1, 100, std::string(100, '\0')))));
    game.write("Assets/Replay.QAL", qalBuild(resOneAsset(0, "replay")));
    game.write("Assets/Material.QAL", qalBuild(resOneAsset(9, "image")));
}
