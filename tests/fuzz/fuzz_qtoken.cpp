// The token reader and the database parser on random text. The text includes
// itself through "inc.txt", so includes nest to their limit; the first byte
// picks the token buffer's size.
#include "Qge/QgeMods/qtoken.h"
#include "fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size < 1 || size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzInFolder in;
    fuzzWriteFile("main.txt", text);
    fuzzWriteFile("INC.TXT", text);
    fuzzStartScene(text.c_str());
    const uint32_t tokenSize = 2 + data[0] % 64;
    // an include name the file functions cannot hold ends the program by design
    fuzzCatching([&] {
        if (qtokenOpen("main.txt")) {
            char token[80];
            for (int i = 0; i < 4096 && qtokenNext(token, tokenSize); i++) {
            }
        }
    });
    qtokenClose();
    fuzzCatching([&] { qsceneInitialize(nullptr); });
    fuzzStopScene();
    return 0;
}
